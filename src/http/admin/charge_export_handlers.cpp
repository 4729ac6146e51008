// The exports to the accountant over the admin API: preview, first export, re-export, the list
// and detail of exports, the downloads of their files and the payments download of a period.
// The charge service decides every rule; these handlers convert the records, parse the dates
// and name the files.
#include "domain/charge/export.h"
#include "http/admin/frame.h"
#include "http/admin/handler.h"
#include "http/admin/operations.h"
#include "http/admin/request_helpers.h"
#include "http/api/binding.h"
#include "http/api/records.h"
#include "http/view/charge_export.h"

namespace vorlo::http::admin {
namespace {

using api::PathValues;

// The selection of a preview or an export; a malformed date turns `dates.ok` false.
template <class B>
charge::ExportFilter ExportFilterIn(const B& body, CtrDates& dates) {
  // Works for any body with these five fields, so a preview and an export select by the same
  // rules. It reports bad dates only through `dates`, and its callers must look at dates.ok before
  // they use the filter.
  charge::ExportFilter f;
  // The default Date is a filler that lets parsing go on to period_to. With a malformed
  // period_from the filter still comes back, holding calendar::Date{}, and the caller drops it
  // because dates.ok is false.
  f.period_from = dates.Parse(body.period_from, "period_from").value_or(calendar::Date{});
  f.period_to = dates.Parse(body.period_to, "period_to").value_or(calendar::Date{});
  f.customer_id = body.customer_id.value_or("");
  // Optional conditions lose the difference between absent and empty here: no origin_types and an
  // empty list both arrive at the service as an empty vector.
  f.origin_types = body.origin_types.value_or(std::vector<std::string>{});
  f.revenue_class = body.revenue_class.value_or("");
  return f;
}

}  // namespace

void Handler::ListChargeExports(const Context& ctx, ResponseWriter& w, Request& req,
                                std::string_view marina_id,
                                const api::ListChargeExportsParams& params) const {
  // The lambda holds w, params and the other arguments by reference, so it has to run before the
  // handler returns. The same goes for each Answer call below.
  Answer(ctx, w, req, [&] {
    // An absent cursor is passed as "" and an absent limit as 0; no page size is chosen here, so
    // the service has to settle it.
    auto page = charges->ListExports(ctx, Caller(ctx), marina_id, params.cursor.value_or(""),
                                     params.limit.value_or(0));
    WriteRecord(w, 200, view::ChargeExportPage(page.items, page.next_cursor));
  });
}

// Decodes the body, converts it with ExportFilterIn and asks the service for the preview. The
// answer is a plain 200 record without a version, unlike the one from CreateChargeExport.
void Handler::PreviewChargeExport(const Context& ctx, ResponseWriter& w, Request& req,
                                  std::string_view marina_id) const {
  api::ExportFilter body;
  if (!DecodeBody(w, ctx, req, body)) return;
  CtrDates dates;
  charge::ExportFilter f = ExportFilterIn(body, dates);
  // This must come before Answer: after a failed parse the filter holds a default Date in place of
  // the one sent, and the service would take it for a real bound of the period.
  if (!dates.ok) {
    BadPricingBody(*this, w, ctx, req, marina_id, dates);
    return;
  }
  Answer(ctx, w, req, [&] {
    charge::Preview p = charges->PreviewExport(ctx, Caller(ctx), marina_id, f);
    WriteRecord(w, 200, view::ExportPreview(p));
  });
}

// Takes the same path as the preview, with exporter_code as the one extra input. The new export is
// answered with 201 and its version.
void Handler::CreateChargeExport(const Context& ctx, ResponseWriter& w, Request& req,
                                 std::string_view marina_id) const {
  api::ExportCreate body;
  if (!DecodeBody(w, ctx, req, body)) return;
  CtrDates dates;
  charge::ExportFilter f = ExportFilterIn(body, dates);
  if (!dates.ok) {
    BadPricingBody(*this, w, ctx, req, marina_id, dates);
    return;
  }
  Answer(ctx, w, req, [&] {
    // The exporter code travels beside the filter, not in it. When the body names none, the
    // service receives "" and has to decide what that means.
    store::ChargeExport e = charges->CreateExport(ctx, Caller(ctx), marina_id,
                                                  body.exporter_code.value_or(""), f);
    WriteVersioned(w, 201, e.version, view::ChargeExport(e));
  });
}

void Handler::ReexportCharges(const Context& ctx, ResponseWriter& w, Request& req,
                              std::string_view marina_id) const {
  api::ReexportInput body;
  if (!DecodeBody(w, ctx, req, body)) return;
  Answer(ctx, w, req, [&] {
    // The body may name an export, a list of charges, both or neither. No combination is refused
    // here: a missing id becomes "" and a missing list an empty vector, and the service judges the
    // pair.
    store::ChargeExport e =
        charges->Reexport(ctx, Caller(ctx), marina_id, body.export_id.value_or(""),
                          body.charge_ids.value_or(std::vector<std::string>{}));
    WriteVersioned(w, 201, e.version, view::ChargeExport(e));
  });
}

void Handler::GetChargeExport(const Context& ctx, ResponseWriter& w, Request& req,
                              std::string_view marina_id, std::string_view export_id,
                              const api::GetChargeExportParams& params) const {
  Answer(ctx, w, req, [&] {
    // GetExport takes the limit before the cursor, the reverse of ListExports. Keep this in mind
    // when copying a call from one to the other.
    charge::ExportDetail d = charges->GetExport(ctx, Caller(ctx), marina_id, export_id,
                                                params.limit.value_or(0),
                                                params.cursor.value_or(""));
    // The version sent is that of the export itself, whichever page of the detail was asked for.
    // The member ends in an underscore because export is a C++ keyword.
    WriteVersioned(w, 200, d.export_.version, view::ChargeExportDetail(d));
  });
}

void Handler::DownloadChargeExport(const Context& ctx, ResponseWriter& w, Request& req,
                                   std::string_view marina_id, std::string_view export_id,
                                   const api::DownloadChargeExportParams& params) const {
  // The format is copied out once, so that the service call, the file name and the content type
  // all work from the same text.
  std::string format = params.format ? std::string(params.format->value()) : std::string();
  Answer(ctx, w, req, [&] {
    charge::ExportDownload d =
        charges->DownloadExport(ctx, Caller(ctx), marina_id, export_id, format);
    // The name is made from the export's number, not from the id in the path: number "12" with
    // format "csv" gives "esportazione-12.csv".
    WriteDownload(w, "esportazione-" + d.number + "." + format,
                  DownloadContentTypes().find(format)->second, d.bytes);
  });
}

void Handler::ListInvoiceReconciliations(
    const Context& ctx, ResponseWriter& w, Request& req, std::string_view marina_id,
    const api::ListInvoiceReconciliationsParams& params) const {
  Answer(ctx, w, req, [&] {
    auto page = charges->ListReconciliations(ctx, Caller(ctx), marina_id,
                                             params.cursor.value_or(""), params.limit.value_or(0));
    WriteRecord(w, 200, view::InvoiceReconciliationPage(page.items, page.next_cursor));
  });
}

void Handler::CreateInvoiceReconciliation(const Context& ctx, ResponseWriter& w, Request& req,
                                          std::string_view marina_id) const {
  api::InvoiceReconciliationInput body;
  if (!DecodeBody(w, ctx, req, body)) return;
  // Stays empty when the body has no rows. The service is then handed an empty vector next to the
  // csv text, which itself becomes "" when absent.
  std::vector<charge::ReconcileRow> rows;
  if (body.rows) {
    rows.reserve(body.rows->size());
    for (size_t i = 0; i < body.rows->size(); ++i) {
      const auto& r = (*body.rows)[i];
      // Rows are numbered from 1 in the order sent: the third element has i = 2 and becomes row 3.
      // A charge may be named by id or by number, and whichever is missing is passed as "". The
      // invoice date goes on as it was sent; unlike the dates of the other handlers, it is not
      // parsed here.
      rows.push_back(charge::ReconcileRow{.row = static_cast<int64_t>(i) + 1,
                                          .charge_id = r.charge_id.value_or(""),
                                          .charge_number = r.charge_number.value_or(""),
                                          .invoice_number = r.invoice_number,
                                          .invoice_date = r.invoice_date});
    }
  }
  Answer(ctx, w, req, [&] {
    // The rows are moved into the call, so this lambda can do its work only once. A dry run takes
    // the same path and is also answered with 200.
    charge::Reconciled done = charges->Reconcile(ctx, Caller(ctx), marina_id,
                                                 body.csv.value_or(""), std::move(rows),
                                                 body.dry_run);
    // The report is passed by address; `done` is a local of the lambda and outlives the write.
    WriteRecord(w, 200, view::InvoiceReconciliation(done.reconciliation, &done.report));
  });
}

void Handler::ExportPayments(const Context& ctx, ResponseWriter& w, Request& req,
                             std::string_view marina_id,
                             const api::ExportPaymentsParams& params) const {
  // One CtrDates serves both bounds, so the single check below covers from and to together.
  CtrDates dates;
  calendar::Date from = dates.Parse(params.from.value_or(""), "from").value_or(calendar::Date{});
  calendar::Date to = dates.Parse(params.to.value_or(""), "to").value_or(calendar::Date{});
  if (!dates.ok) {
    BadPricingBody(*this, w, ctx, req, marina_id, dates);
    return;
  }
  // A format or method that was not sent is passed on as an empty string.
  std::string format = params.format ? std::string(params.format->value()) : std::string();
  std::string method = params.method ? std::string(params.method->value()) : std::string();
  Answer(ctx, w, req, [&] {
    std::string bytes =
        charges->PaymentsFile(ctx, Caller(ctx), marina_id, from, to, method, format);
    // The name is built from the parsed dates, not from the raw parameters, so it shows the period
    // the service was actually given.
    WriteDownload(w, "incassi-" + from.String() + "-" + to.String() + "." + format,
                  DownloadContentTypes().find(format)->second, bytes);
  });
}

namespace {

// The method is a template argument, so the lambda captures nothing and each method gets its own
// adapter. The std::any is ignored, which suits only operations without query or header
// parameters.
template <auto M>
Bound ExportByMarina() {
  return [](const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
            const PathValues& p, const std::any&) { (h.*M)(ctx, w, req, p.Get("marinaId")); };
}
// P has to be spelled out because the std::any does not show its type to the compiler. It must be
// the parameter record that the method takes last.
template <auto M, class P>
Bound ExportByMarinaWithParams() {
  return [](const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
            const PathValues& p, const std::any& a) {
    (h.*M)(ctx, w, req, p.Get("marinaId"), api::ParamsOf<P>(a));
  };
}
// For operations on one export: both path names are fixed here, so the route has to call its
// second part exportId.
template <auto M, class P>
Bound ExportByIDWithParams() {
  return [](const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
            const PathValues& p, const std::any& a) {
    (h.*M)(ctx, w, req, p.Get("marinaId"), p.Get("exportId"), api::ParamsOf<P>(a));
  };
}

}  // namespace

void AddChargeExportOperations(const Handler& h, OperationTable& ops) {
  // The methods above use `charges` without testing it, so none of these operations may be entered
  // when the service is missing.
  if (h.charges == nullptr) return;
  ops["listChargeExports"] =
      ExportByMarinaWithParams<&Handler::ListChargeExports, api::ListChargeExportsParams>();
  // The operations that take only a body use the plain adapter; their handlers decode that body
  // from the request themselves.
  ops["previewChargeExport"] = ExportByMarina<&Handler::PreviewChargeExport>();
  ops["createChargeExport"] = ExportByMarina<&Handler::CreateChargeExport>();
  ops["reexportCharges"] = ExportByMarina<&Handler::ReexportCharges>();
  ops["getChargeExport"] =
      ExportByIDWithParams<&Handler::GetChargeExport, api::GetChargeExportParams>();
  ops["downloadChargeExport"] =
      ExportByIDWithParams<&Handler::DownloadChargeExport, api::DownloadChargeExportParams>();
  ops["listInvoiceReconciliations"] =
      ExportByMarinaWithParams<&Handler::ListInvoiceReconciliations,
                               api::ListInvoiceReconciliationsParams>();
  ops["createInvoiceReconciliation"] = ExportByMarina<&Handler::CreateInvoiceReconciliation>();
  ops["exportPayments"] =
      ExportByMarinaWithParams<&Handler::ExportPayments, api::ExportPaymentsParams>();
}

}  // namespace vorlo::http::admin
