/*
 * Serves the marina reports of the admin API as JSON, CSV or XLSX. AddReportOperations fills the
 * operation table with closures, each of which binds a report::Service method to its JSON
 * converter and export builder and hands them to ServeReport. PrepareReport turns the query, the
 * Accept header and the caller's locale into parameters, and AnswerReport writes the result in the
 * chosen format and logs it. A ReportExchange carries the request, the writer, the report key and
 * an optional access check to both. PrepareReport must have succeeded before AnswerReport can rely
 * on the format.
 */
#include "http/admin/report_handlers.h"

#include "base/utf8.h"
#include "domain/report/errors.h"
#include "exporting/cash.h"
#include "exporting/rental.h"
#include "exporting/sensors.h"
#include "exporting/storage.h"
#include "exporting/yard.h"
#include "exporting/demand.h"
#include "exporting/table.h"
#include "exporting/upkeep.h"
#include "http/admin/frame.h"
#include "http/admin/operations.h"
#include "http/api/binding.h"
#include "http/respond/respond.h"
#include "http/server/headers.h"
#include "http/view/report.h"
#include "http/view/report_demand.h"
#include "http/view/report_storage.h"

namespace vorlo::http::admin {
namespace {

using api::PathValues;

constexpr std::string_view kXLSXType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";

// The result itself: a plain report's envelope accessor and record counter read it directly.
template <class R>
const R& Itself(const R& r) {
  // Hands back the caller's own object without a copy, so the reference is good only as long as
  // that result lives.
  return r;
}

// The access check of a report with a rule of its own, asked before a parameter fault is told.
using ReportCheck = void (report::Service::*)(const Context&, const auth::Principal*,
                                              std::string_view) const;

// A report whose handler only names its key, its service method, its converter and its export
// builder, and its own access check when it has one. The table keeps `operation` as a view: it
// must outlive the table (a literal).
template <class R, class Run, class ToJSON, class ToTable>
void AddPlainReport(OperationTable& ops, std::string_view operation, std::string key, Run run,
                    ToJSON to_json, ToTable to_table, ReportCheck check = nullptr) {
  // The closure stays in the table after this function returns, so it captures by value. The
  // lambdas inside it refer to locals of a single request and must not be kept beyond the
  // ServeReport call.
  ops[operation] = [key, run, to_json, to_table, check](const Handler& h, const Context& ctx,
                                                        ResponseWriter& w, Request& req,
                                                        const PathValues& path, const std::any&) {
    std::string marina_id(path.Get("marinaId"));
    auto [env, count] = ResultView(&Itself<R>);
    // Stays empty when the report has no rule of its own; PrepareReport tests for that and falls
    // back to the general report check.
    std::function<void()> own_check;
    if (check != nullptr) own_check = [&] { (h.reports->*check)(ctx, Principal(ctx), marina_id); };
    ServeReport<R>(
        h, ctx, w, req, marina_id, key,
        [&](const report::Params& p) { return ((*h.reports).*run)(ctx, Principal(ctx), marina_id, p); },
        ReportView<R>{env, count,
                      [to_json](ResponseWriter& rw, const R& r) { WriteRecord(rw, 200, to_json(r)); },
                      [to_table](const R& r, std::string_view lang) { return to_table(r, lang); }},
        std::move(own_check));
  };
}

// The view a request names, or the report's default; the parser admits only listed views.
std::string ViewOf(const Request& req, std::string_view fallback) {
  // A missing view and an empty one ("?view=") both give the fallback, and of several values the
  // first counts. The name is not validated here, but the converters use it only once there is a
  // result to convert.
  report::Query q = api::QueryValues(req.raw_query());
  auto it = q.find("view");
  if (it == q.end() || it->second.empty() || it->second.front().empty()) {
    return std::string(fallback);
  }
  return it->second.front();
}

// The operation of a report with an access rule of its own whose records and export columns
// depend on the view: the view is decided once, from the query, for the JSON converter and the
// table builder, and a parameter fault is answered after the report's own access check.
template <class R, class JSON>
Bound ViewReport(std::string_view key, std::string_view default_view,
                 R (report::Service::*run)(const Context&, const auth::Principal*,
                                           std::string_view, report::Params) const,
                 void (report::Service::*check)(const Context&, const auth::Principal*,
                                                std::string_view) const,
                 JSON (*to_json)(const R&, std::string_view),
                 exporting::Table (*to_table)(const R&, std::string_view, std::string_view)) {
  // The copy capture copies key and default_view as views, not their characters, so both must
  // point to text that outlives the table, such as the literals passed below.
  return [=](const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
             const PathValues& path, const std::any&) {
    std::string marina_id(path.Get("marinaId"));
    std::string view = ViewOf(req, default_view);
    auto [env, count] = ResultView(&Itself<R>);
    ServeReport<R>(
        h, ctx, w, req, marina_id, key,
        [&](const report::Params& p) {
          return (h.reports->*run)(ctx, Principal(ctx), marina_id, p);
        },
        ReportView<R>{env, count,
                      [&](ResponseWriter& rw, const R& r) {
                        WriteRecord(rw, 200, to_json(r, view));
                      },
                      [&](const R& r, std::string_view lang) { return to_table(r, view, lang); }},
        [&] { (h.reports->*check)(ctx, Principal(ctx), marina_id); });
  };
}

}  // namespace

bool AcceptsCSV(std::string_view accept) {
  while (true) {
    size_t comma = accept.find(',');
    std::string_view range = accept.substr(0, comma);
    range = TrimSpace(range.substr(0, range.find(';')));
    if (server::EqualFold(range, "text/csv")) return true;
    if (comma == std::string_view::npos) return false;
    // The comma was found, so comma + 1 is at most the length. After a trailing comma an empty
    // range is left, which ends the loop with false.
    accept.remove_prefix(comma + 1);
  }
}

// Any format other than "xlsx" is written as CSV, so callers decide beforehand whether a file is
// wanted at all.
void WriteTableFile(ResponseWriter& w, const exporting::Table& t, std::string_view format) {
  const bool xlsx = format == "xlsx";
  // The whole file is built before WriteDownload touches the response, so when building throws,
  // the caller can still answer with an error.
  std::string bytes = xlsx ? exporting::XLSXBytes(t) : exporting::CSVBytes(t);
  WriteDownload(w, t.Filename(xlsx ? "xlsx" : "csv"),
                xlsx ? kXLSXType : std::string_view("text/csv; charset=utf-8"), bytes);
}

// False means that an error answer has already been written and the caller must stop; p is ready
// for use only after true. Access is checked here only when parsing fails. Otherwise that is left
// to the service method, which receives the principal.
bool PrepareReport(const ReportExchange& x, report::Params& p) {
  const auth::Principal* principal = Principal(x.ctx);
  report::Query query = api::QueryValues(x.req.raw_query());
  try {
    p = report::ParseParams(x.key, query);
  } catch (const Error& fault) {
    // A caller without any report access learns nothing about its parameters.
    try {
      // A report's own check replaces the general one; the two are not combined.
      if (x.check) {
        x.check();
      } else {
        x.h.reports->Check(x.ctx, principal, x.marina_id);
      }
    } catch (const Error& denied) {
      respond::Error(x.w, x.ctx, x.req, denied);
      return false;
    }
    respond::Error(x.w, x.ctx, x.req, fault);
    return false;
  }
  // Set after parsing, because the assignment from ParseParams replaces the whole of p.
  p.report = std::string(x.key);
  auto fmt = query.find("format");
  // Asks the query itself whether a format was named, so "format=json" stands even when the header
  // accepts text/csv, while an empty "format=" leaves the choice to the header.
  bool format_given = fmt != query.end() && !fmt->second.empty() && !fmt->second.front().empty();
  if (!format_given && AcceptsCSV(x.req.headers().Get("Accept"))) p.format = "csv";
  if (p.lang.empty() && principal != nullptr) p.lang = principal->locale;
  // The language comes from the query, then from the caller's locale, and anything but exactly
  // "en" ends as "it": a locale of "de" or "en-GB" gives "it".
  if (p.lang != "en") p.lang = "it";
  return true;
}

// The table comes as a callback so that it is built only for a file format and only after the
// record limit has been checked.
void AnswerReport(const ReportExchange& x, const report::Params& p,
                  const report::calc::Envelope& env, int64_t count,
                  const std::function<void()>& json,
                  const std::function<exporting::Table()>& table, Time start) {
  const log::Logger& logger = respond::Logger(x.ctx);
  // Run after the answer, so the duration includes building and writing it. Needs a clock in the
  // handler.
  auto served = [&] {
    // Both ends count: 1 to 31 March is 30 days apart and logged as 31.
    int64_t days = env.from.DaysUntil(env.to) + 1;
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(x.h.clock->Now() - start);
    logger.Info("report served", {{"report", std::string(x.key)},
                                   {"format", p.format},
                                   {"period_days", days},
                                   {"records", count},
                                   {"duration_ms", static_cast<int64_t>(ms.count())}});
  };
  if (p.format == "csv" || p.format == "xlsx") {
    try {
      // The limit holds for files only: 200000 records still pass, 200001 are refused. Throwing
      // inside the try sends the refusal through the same error answer as a failed export.
      if (count > 200000) throw Error(report::kErrTooManyRecords);
      WriteTableFile(x.w, table(), p.format);
    } catch (const Error& e) {
      respond::Error(x.w, x.ctx, x.req, e);
    }
    // Also reached after the catch, so a refused or failed export is logged as well.
    served();
    return;
  }
  json();
  served();
}

// Without a report service nothing is registered, the occupancy and dashboard operations included.
// The closures use the service without testing for null, so this guard must stay ahead of them.
void AddReportOperations(const Handler& handler, OperationTable& ops) {
  if (handler.reports == nullptr) return;
  AddPlainReport<report::calc::CashResult>(ops, "getCashReport", "cash", &report::Service::Cash,
                                           &view::CashReportJSON, &exporting::Cash);
  AddPlainReport<report::calc::MaintenanceResult>(
      ops, "getMaintenanceReport", "maintenance", &report::Service::Maintenance,
      &view::MaintenanceReportJSON, &exporting::Maintenance);
  AddPlainReport<report::calc::UtilitiesResult>(ops, "getUtilitiesReport", "utilities",
                                                &report::Service::Utilities,
                                                &view::UtilitiesReportJSON, &exporting::Utilities);
  AddPlainReport<report::calc::StorageResult>(ops, "getStorageReport", "storage",
                                              &report::Service::Storage, &view::StorageReportJSON,
                                              &exporting::Storage);
  AddPlainReport<report::calc::LostDemandResult>(ops, "getLostDemandReport", "lost-demand",
                                                 &report::Service::LostDemand,
                                                 &view::LostDemandJSON, &exporting::LostDemand);
  AddPlainReport<report::calc::CustomersResult>(ops, "getCustomersReport", "customers",
                                                &report::Service::Customers, &view::CustomersJSON,
                                                &exporting::Customers);
  AddPlainReport<report::calc::ProductionResult>(ops, "getProductionReport", "production",
                                                 &report::Service::Production,
                                                 &view::ProductionJSON, &exporting::Production);
  AddPlainReport<report::calc::AccrualsResult>(ops, "getAccrualsReport", "accruals",
                                               &report::Service::Accruals, &view::AccrualsJSON,
                                               &exporting::Accruals);
  AddPlainReport<report::calc::PresencesResult>(ops, "getPresencesReport", "presences",
                                                &report::Service::Presences,
                                                &view::PresencesReportJSON, &exporting::Presences);
  AddOccupancyReportOperations(ops);
  AddDashboardOperations(ops);
  // Rental and yard go through ViewReport because their converters take the view as an extra
  // argument; "utilisation" and "hours" apply when the query names none.
  ops["getRentalReport"] = ViewReport<report::calc::RentalResult>(
      "rental", "utilisation", &report::Service::Rental, &report::Service::CheckRental,
      &view::RentalReportJSON, &exporting::Rental);
  ops["getYardReport"] = ViewReport<report::calc::YardResult>(
      "yard", "hours", &report::Service::Yard, &report::Service::CheckYard,
      &view::YardReportJSON, &exporting::Yard);
  // Has an access rule of its own but no views, so it stays a plain report and passes its check as
  // the last argument.
  AddPlainReport<report::calc::SensorsResult>(ops, "getSensorsReport", "sensors",
                                              &report::Service::Sensors, &view::SensorsReportJSON,
                                              &exporting::Sensors, &report::Service::CheckSensors);
}

}  // namespace vorlo::http::admin
