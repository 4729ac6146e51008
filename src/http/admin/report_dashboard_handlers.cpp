// The dashboard and the comparison endpoints. Neither goes through the generic report flow:
// no paging, no envelope, no record limit. Both read the raw query with the report service's
// own parser, answer a parse fault only to a caller who may read the marina's reports, and log
// one line before the answer.
#include "domain/report/service.h"
#include "exporting/comparison.h"
#include "http/admin/frame.h"
#include "http/admin/operations.h"
#include "http/admin/report_handlers.h"
#include "http/api/binding.h"
#include "http/respond/respond.h"
#include "http/view/report_dashboard.h"

namespace vorlo::http::admin {
namespace {

using api::PathValues;

// A parse fault is answered only after the caller's access to the marina's reports is
// established: a caller who may not see them learns nothing about the query.
void DashParseError(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                    std::string_view marina_id, const Error& fault) {
  try {
    h.reports->Check(ctx, Principal(ctx), marina_id);
  } catch (const Error& denied) {
    respond::Error(w, ctx, req, denied);
    return;
  }
  respond::Error(w, ctx, req, fault);
}

// Whole milliseconds since `start`; 0 without a clock or a start.
int64_t DashSince(const Handler& h, Time start) {
  if (h.clock == nullptr || start == Time{}) return 0;
  return std::chrono::duration_cast<std::chrono::milliseconds>(h.clock->Now() - start).count();
}

// Days of the period, both ends counted; 0 when either end is unset.
int64_t DashPeriodDays(calendar::Date from, calendar::Date to) {
  if (from.IsZero() || to.IsZero()) return 0;
  return from.DaysUntil(to) + 1;
}

void GetDashboard(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                  const PathValues& path, const std::any&) {
  Time start = h.clock != nullptr ? h.clock->Now() : Time{};
  std::string marina_id(path.Get("marinaId"));
  report::DashboardParams params;
  try {
    params = report::ParseDashboardParams(api::QueryValues(req.raw_query()));
  } catch (const Error& fault) {
    DashParseError(h, ctx, w, req, marina_id, fault);
    return;
  }
  report::calc::Dashboard d;
  try {
    d = h.reports->Dashboard(ctx, Principal(ctx), marina_id, std::move(params));
  } catch (const Error& e) {
    respond::Error(w, ctx, req, e);
    return;
  }
  respond::Logger(ctx).Info("dashboard served", {{"report", std::string("dashboard")},
                                                 {"period_days", DashPeriodDays(d.from, d.to)},
                                                 {"tiles", static_cast<int64_t>(d.tiles.size())},
                                                 {"duration_ms", DashSince(h, start)}});
  WriteRecord(w, 200, view::DashboardJSON(d));
}

void GetReportComparison(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                         const PathValues& path, const std::any&) {
  Time start = h.clock != nullptr ? h.clock->Now() : Time{};
  std::string marina_id(path.Get("marinaId"));
  const auth::Principal* principal = Principal(ctx);
  report::ComparisonParams params;
  try {
    params = report::ParseComparisonParams(api::QueryValues(req.raw_query()));
  } catch (const Error& fault) {
    DashParseError(h, ctx, w, req, marina_id, fault);
    return;
  }
  // A format named in the query wins over the Accept header.
  if (params.format.empty() && AcceptsCSV(req.headers().Get("Accept"))) params.format = "csv";
  const std::string format = params.format;
  std::string lang = params.lang;
  report::calc::Comparison c;
  try {
    c = h.reports->Compare(ctx, principal, marina_id, std::move(params));
  } catch (const Error& e) {
    respond::Error(w, ctx, req, e);
    return;
  }
  // Written before the answer, so also when the file cannot be made.
  respond::Logger(ctx).Info("report served",
                            {{"report", std::string("comparison")},
                             {"period_days", DashPeriodDays(c.current.from, c.current.to)},
                             {"records", static_cast<int64_t>(c.series.size())},
                             {"format", format},
                             {"duration_ms", DashSince(h, start)}});
  if (format != "csv" && format != "xlsx") {
    WriteRecord(w, 200, view::ComparisonJSON(c));
    return;
  }
  if (lang.empty() && principal != nullptr) lang = principal->locale;
  try {
    WriteTableFile(w, exporting::Comparison(c, lang), format);
  } catch (const Error& e) {
    respond::Error(w, ctx, req, e);
  }
}

}  // namespace

void AddDashboardOperations(OperationTable& ops) {
  ops["getDashboard"] = &GetDashboard;
  ops["getReportComparison"] = &GetReportComparison;
}

}  // namespace vorlo::http::admin
