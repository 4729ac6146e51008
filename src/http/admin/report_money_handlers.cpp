// The admin endpoints of the money reports: charges, revenue classes, payments, receivables
// and rights, each a thin binding of its report to the shared report flow.
#include "exporting/money.h"
#include "http/admin/frame.h"
#include "http/admin/operations.h"
#include "http/admin/report_handlers.h"
#include "http/view/report_money.h"

namespace vorlo::http::admin {
namespace {

using api::PathValues;
namespace calc = report::calc;

// A const member of report::Service with the one signature that AddReport can bind: context,
// principal, marina id and the Params by value. A report method that takes other arguments can't
// be registered through it.
template <class R>
using ReportMethod = R (report::Service::*)(const Context&, const auth::Principal*,
                                            std::string_view, report::Params) const;

// Registers `op`: the flow runs `method` of the report service for `key` and answers through
// `view`.
template <class R>
void AddReport(OperationTable& ops, const char* op, std::string_view key, ReportMethod<R> method,
               ReportView<R> view) {
  // The key is captured as a string_view, not as copied text, so its characters must outlive the
  // operation table; the string literals passed below do. The method pointer and the view are held
  // by value.
  ops[op] = [key, method, view](const Handler& h, const Context& ctx, ResponseWriter& w,
                                Request& req, const PathValues& path, const std::any&) {
    // ServeReport keeps a string_view of this id in its ReportExchange and the run function refers
    // to it too, so the string has to live until ServeReport returns.
    std::string marina_id(path.Get("marinaId"));
    ServeReport<R>(
        h, ctx, w, req, marina_id, key,
        [&](const report::Params& p) { return (h.reports->*method)(ctx, Principal(ctx), marina_id, p); },
        view);
  };
}

// ResultView takes a plain function pointer and deduces the totals and record types from its
// return type. ChargesResult is converted here to a reference to its calc::Result part, so nothing
// is copied.
const calc::Result<calc::ChargesTotals, calc::ChargesRecord>& ChargesInner(
    const calc::ChargesResult& r) {
  return r;
}
// No conversion is needed for these three: the result type itself is a calc::Result, which lets
// ResultView deduce its two type arguments.
const calc::PaymentsResult& PaymentsInner(const calc::PaymentsResult& r) { return r; }
const calc::ReceivablesResult& ReceivablesInner(const calc::ReceivablesResult& r) { return r; }
const calc::RightsResult& RightsInner(const calc::RightsResult& r) { return r; }

}  // namespace

void AddMoneyReportOperations(const Handler& handler, OperationTable& ops) {
  // With no report service none of the five operations is registered, and they rely on that, since
  // they call through h.reports without testing it again.
  if (handler.reports == nullptr) return;
  {
    // `env` and `count` read the envelope and the record count through ChargesInner, so a result
    // that holds 40 records counts 40, for a page and for an export alike.
    auto [env, count] = ResultView(&ChargesInner);
    AddReport<calc::ChargesResult>(
        ops, "getChargesReport", "charges", &report::Service::Charges,
        {env, count,
         [](ResponseWriter& w, const calc::ChargesResult& r) {
           WriteRecord(w, 200, view::ChargesReportJSON(r));
         },
         [](const calc::ChargesResult& r, std::string_view lang) {
           return exporting::Charges(r, lang);
         }});
  }
  // The export limit of revenue classes counts their charge-line records, not the classes.
  AddReport<calc::RevenueClassesResult>(
      ops, "getRevenueClassesReport", "revenue-classes", &report::Service::RevenueClasses,
      {[](const calc::RevenueClassesResult& r) -> const calc::Envelope& { return r.envelope; },
       [](const calc::RevenueClassesResult& r) { return static_cast<int64_t>(r.records.size()); },
       [](ResponseWriter& w, const calc::RevenueClassesResult& r) {
         WriteRecord(w, 200, view::RevenueClassesJSON(r));
       },
       [](const calc::RevenueClassesResult& r, std::string_view lang) {
         return exporting::RevenueClasses(r, lang);
       }});
  {
    auto [env, count] = ResultView(&PaymentsInner);
    AddReport<calc::PaymentsResult>(
        ops, "getPaymentsReport", "payments", &report::Service::Payments,
        {env, count,
         [](ResponseWriter& w, const calc::PaymentsResult& r) {
           WriteRecord(w, 200, view::PaymentsReportJSON(r));
         },
         [](const calc::PaymentsResult& r, std::string_view lang) {
           return exporting::Payments(r, lang);
         }});
  }
  {
    auto [env, count] = ResultView(&ReceivablesInner);
    AddReport<calc::ReceivablesResult>(
        ops, "getReceivablesReport", "receivables", &report::Service::Receivables,
        {env, count,
         [](ResponseWriter& w, const calc::ReceivablesResult& r) {
           WriteRecord(w, 200, view::ReceivablesReportJSON(r));
         },
         [](const calc::ReceivablesResult& r, std::string_view lang) {
           return exporting::Receivables(r, lang);
         }});
  }
  {
    auto [env, count] = ResultView(&RightsInner);
    AddReport<calc::RightsResult>(
        ops, "getRightsReport", "rights", &report::Service::Rights,
        {env, count,
         [](ResponseWriter& w, const calc::RightsResult& r) {
           WriteRecord(w, 200, view::RightsReportJSON(r));
         },
         [](const calc::RightsResult& r, std::string_view lang) {
           return exporting::Rights(r, lang);
         }});
  }
}

}  // namespace vorlo::http::admin
