// The report endpoints of the admin API: one generic flow, ServeReport, serves every report.
// A report handler names its key and hands the flow a ReportView of its result type; the flow
// parses the whole query itself (ParseParams, so one parser serves every report), picks the
// format (csv when no format is given and Accept asks for text/csv) and the label language,
// runs the report through the report service and answers JSON, CSV or XLSX, with one
// "report served" log line.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "domain/report/calc/result.h"
#include "domain/report/params.h"
#include "domain/report/service.h"
#include "exporting/table.h"
#include "http/admin/handler.h"
#include "http/respond/respond.h"

namespace vorlo::http::admin {

// What the flow needs to know of one report result type R.
template <class R>
struct ReportView {
  std::function<const report::calc::Envelope&(const R&)> env;
  std::function<int64_t(const R&)> count;      // records held: the page, or all for an export
  std::function<void(ResponseWriter&, const R&)> json;  // writes the JSON answer (status 200)
  std::function<exporting::Table(const R&, std::string_view lang)> table;
};

// The env and count of a result that is, or holds, a calc::Result; `inner` gives that Result.
template <class R, class T, class Rec>
std::pair<std::function<const report::calc::Envelope&(const R&)>,
          std::function<int64_t(const R&)>>
ResultView(const report::calc::Result<T, Rec>& (*inner)(const R&)) {
  return {[inner](const R& r) -> const report::calc::Envelope& { return inner(r).envelope; },
          [inner](const R& r) { return static_cast<int64_t>(inner(r).records.size()); }};
}

// True when the Accept header names text/csv (parameters and quality ignored; no wildcards).
bool AcceptsCSV(std::string_view accept);

// The table as a download: the workbook for "xlsx", else the CSV file, named by the table.
void WriteTableFile(ResponseWriter& w, const exporting::Table& t, std::string_view format);

using ReportRun = std::function<void(const report::Params&)>;

// The untyped part of the flow, so that each report adds only its thin typed shell.
struct ReportExchange {
  const Handler& h;
  const Context& ctx;
  ResponseWriter& w;
  Request& req;
  std::string_view marina_id;
  std::string_view key;
  // The access check answered before a parameter fault; empty: the operational reports'.
  std::function<void()> check = {};
};
// Steps 1–5: parses, checks access on a parse fault, decides format and language. Returns
// false when it has answered.
bool PrepareReport(const ReportExchange& x, report::Params& p);
// Steps 8–10 once the report ran: the export or the JSON answer and the log line.
void AnswerReport(const ReportExchange& x, const report::Params& p,
                  const report::calc::Envelope& env, int64_t count,
                  const std::function<void()>& json,
                  const std::function<exporting::Table()>& table, Time start);

template <class R>
void ServeReport(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                 std::string_view marina_id, std::string_view key,
                 const std::function<R(const report::Params&)>& run, const ReportView<R>& view,
                 std::function<void()> check = {}) {
  ReportExchange x{h, ctx, w, req, marina_id, key, std::move(check)};
  Time start = h.clock->Now();
  report::Params p;
  if (!PrepareReport(x, p)) return;
  std::optional<R> res;
  try {
    res.emplace(run(p));
  } catch (const Error& e) {
    respond::Error(w, ctx, req, e);
    return;
  }
  AnswerReport(
      x, p, view.env(*res), view.count(*res), [&] { view.json(w, *res); },
      [&] { return view.table(*res, p.lang); }, start);
}

}  // namespace vorlo::http::admin
