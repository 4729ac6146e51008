// The report views: the envelope that begins every report answer and the report bodies. Pure
// functions: one result in, one response record out; no arithmetic, no rounding, no sorting.
// Which keys a record carries depends on its section; lists are never written as null.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calendar/date.h"
#include "domain/report/calc/cash.h"
#include "domain/report/calc/rental.h"
#include "domain/report/calc/sensors.h"
#include "domain/report/calc/yard.h"
#include "domain/report/calc/result.h"
#include "domain/report/calc/upkeep.h"
#include "http/api/records.h"

namespace vorlo::http::view {

// The nine envelope fields of every report answer.
api::ReportEnvelope EnvJSON(const report::calc::Envelope& env);
// Copies the envelope fields into a report record composed of ReportEnvelope.
template <class R>
void PutEnvelope(const report::calc::Envelope& env, R& out) {
  api::ReportEnvelope e = EnvJSON(env);
  out.report = std::move(e.report);
  out.period = std::move(e.period);
  out.today = std::move(e.today);
  out.filters = std::move(e.filters);
  out.ignored_filters = std::move(e.ignored_filters);
  out.group_by = std::move(e.group_by);
  out.section = std::move(e.section);
  out.page = e.page;
  out.notes = std::move(e.notes);
}
// The text; none when it is empty.
std::optional<std::string> TextOrAbsent(const std::string& s);
// The enumeration value of the text; none when it is empty.
template <class E>
std::optional<E> EnumOrAbsent(const std::string& s) {
  if (s.empty()) return std::nullopt;
  return E(s);
}
// An amount the caller may see, else none (written absent or null by the record).
std::optional<int64_t> CentsOrAbsent(const report::calc::OptCents& v);
// A figure when it is computable, else none.
inline std::optional<int64_t> FigureOrAbsent(const report::calc::Opt& v) { return v.Ptr(); }
inline std::optional<int64_t> FigureOrAbsent(const report::calc::OptCents& v) {
  return CentsOrAbsent(v);
}
// The groups of a result as the record `G`, their totals through `conv`.
template <class G, class T, class Conv>
std::vector<G> GroupsJSON(const std::vector<report::calc::Group<T>>& groups, Conv&& conv) {
  std::vector<G> out;
  out.reserve(groups.size());
  for (const auto& g : groups) out.push_back(G{.key = g.key, .label = g.label, .totals = conv(g.totals)});
  return out;
}
// The day as YYYY-MM-DD; none for the zero date.
std::optional<std::string> RpD(calendar::Date d);
// The link of a record; an empty label is left out.
api::ReportRef RefJSON(const report::calc::Ref& r);

api::CashReport CashReportJSON(const report::calc::CashResult& res);
api::MaintenanceReport MaintenanceReportJSON(const report::calc::MaintenanceResult& res);
api::UtilitiesReport UtilitiesReportJSON(const report::calc::UtilitiesResult& res);
// The rental report of `view`: each record carries only the fields its view filled.
api::RentalReport RentalReportJSON(const report::calc::RentalResult& res, std::string_view view);
// The yard report of `view`: each record carries only the fields its view filled.
api::YardReport YardReportJSON(const report::calc::YardResult& res, std::string_view view);
// The sensors report: coverage_bp only when nights were compared; group totals carry neither
// nights_compared nor coverage_bp.
api::SensorsReport SensorsReportJSON(const report::calc::SensorsResult& res);

}  // namespace vorlo::http::view
