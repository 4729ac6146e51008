/*
 * Builds the API records for charge exports and invoice reconciliations: the preview, the stored
 * export, its detail with items, and the pages. Totals, filters and report rows of stored records
 * are obtained through charge helpers such as TotalsOfExport and ReportOf, and are then copied
 * field by field. ChargeExport serves both the page and the detail, so an export looks the same in
 * both.
 */
#include "http/view/charge_export.h"

#include "http/view/view.h"

namespace vorlo::http::view {
namespace {

// Shared by the preview and the stored export, so both show VAT in the same form. The order of the
// buckets is kept.
std::vector<api::VatBucket> Buckets(const std::vector<pricing::VATBucket>& buckets) {
  std::vector<api::VatBucket> out;
  out.reserve(buckets.size());
  for (const auto& b : buckets) {
    out.push_back(api::VatBucket{.gross_cents = b.gross.value(),
                                 .net_cents = b.net.value(),
                                 .vat_cents = b.vat.value(),
                                 .vat_nature = OptionalText(b.nature),
                                 .vat_rate_bp = b.rate_bp});
  }
  return out;
}

}  // namespace

api::ExportPreview ExportPreview(const charge::Preview& p) {
  api::ExportPreview a;
  a.count = p.totals.charge_count;
  a.total_cents = p.totals.charge_totals;
  // Origins and warnings are appended in the order given, with no sorting or merging here.
  for (const charge::OriginTotal& o : p.totals.by_origin) {
    a.totals_by_origin.push_back(api::OriginTotal{
        .count = o.count, .origin_type = api::ChargeOriginType(o.key), .total_cents = o.total});
  }
  a.totals_by_vat = Buckets(p.totals.by_vat);
  for (const charge::Warning& w : p.warnings) {
    a.warnings.push_back(api::ExportWarning{.charge_ids = w.charge_ids,
                                            .code = api::ExportWarningCode(w.code),
                                            .customer_id = OptionalText(w.customer_id)});
  }
  return a;
}

api::ChargeExport ChargeExport(const store::ChargeExport& e) {
  charge::ExportTotals t = charge::TotalsOfExport(e);
  api::ChargeExport a;
  a.charge_count = e.charge_count;
  a.created_at = e.created_at;
  a.delivery = api::ChargeExportDelivery(e.delivery);
  a.delivery_error = OptionalText(e.delivery_error);
  a.delivery_status = api::ChargeExportDeliveryStatus(e.delivery_status);
  a.exporter_code = OptionalText(e.exporter_code);
  // The list is the same for each export. It names the formats and does not look up any existing
  // files.
  for (const char* f : {"csv", "xlsx", "pdf"}) a.files.push_back(api::ChargeExportFiles(f));
  // A zero start date means that the export has no period filter, so the whole filters object is
  // left out and the stored filters are not read.
  if (!e.period_from.IsZero()) {
    charge::ExportFilter f = charge::ExportFiltersOf(e);
    api::ExportFilter af;
    af.customer_id = OptionalText(f.customer_id);
    // Left absent when empty, so that no restriction on origins is not mistaken for a list that
    // allows none.
    if (!f.origin_types.empty()) af.origin_types = f.origin_types;
    af.period_from = f.period_from.String();
    af.period_to = f.period_to.String();
    af.revenue_class = OptionalText(f.revenue_class);
    a.filters = std::move(af);
  }
  a.id = e.id;
  a.kind = api::ChargeExportKind(e.kind);
  a.line_count = e.line_count;
  a.number = e.number;
  a.period_from = OptionalDate(e.period_from);
  a.period_to = OptionalDate(e.period_to);
  a.reexport_of = OptionalText(e.reexport_of);
  a.total_cents = t.gross;
  a.totals_by_vat = Buckets(t.by_vat);
  a.version = e.version;
  return a;
}

api::ChargeExportPage ChargeExportPage(const std::vector<store::ChargeExport>& exports,
                                       const std::string& next_cursor) {
  api::ChargeExportPage p;
  for (const auto& e : exports) p.items.push_back(ChargeExport(e));
  p.next_cursor = NextCursor(next_cursor);
  return p;
}

api::ChargeExportDetail ChargeExportDetail(const charge::ExportDetail& d) {
  api::ChargeExportDetail a;
  // The trailing underscore is needed because export is a C++ keyword.
  a.export_ = ChargeExport(d.export_);
  for (const store::ExportItemRow& it : d.items) {
    api::ChargeExportItem item;
    item.charge_id = it.charge_id;
    // There are three outcomes: no customer id gives no customer, an id without a usable name
    // gives a customer with the id alone, and a known name gives both.
    if (!it.customer_id.empty()) {
      std::optional<std::string> name;
      if (auto n = d.names.find(it.customer_id); n != d.names.end()) name = OptionalText(n->second);
      item.customer = api::CustomerBrief{.display_name = name, .id = it.customer_id};
    }
    item.first = it.is_first;
    item.number = it.number;
    item.total_cents = it.total_cents;
    a.items.push_back(std::move(item));
  }
  a.next_cursor = NextCursor(d.next_cursor);
  return a;
}

// A caller that already has the report rows passes them in; a null pointer makes the function take
// them from the stored reconciliation. An empty list is not the same as null: it gives an empty
// report.
api::InvoiceReconciliation InvoiceReconciliation(const store::InvoiceReconciliation& r,
                                                 const std::vector<charge::ReportRow>* rows) {
  api::InvoiceReconciliation a;
  a.created_at = r.created_at;
  a.dry_run = r.dry_run;
  a.id = r.id;
  a.matched_count = r.matched_count;
  // Declared outside the if because rows may point to it, and it must live until the loop below
  // has ended.
  std::vector<charge::ReportRow> stored;
  if (rows == nullptr) {
    stored = charge::ReportOf(r);
    rows = &stored;
  }
  for (const charge::ReportRow& row : *rows) {
    a.report.push_back(api::InvoiceReconciliationRow{
        .charge_number = OptionalText(row.charge_number),
        .outcome = api::InvoiceReconciliationRowOutcome(row.outcome),
        .row = row.row});
  }
  a.row_count = r.row_count;
  a.source = api::InvoiceReconciliationSource(r.source);
  return a;
}

api::InvoiceReconciliationPage InvoiceReconciliationPage(
    const std::vector<store::InvoiceReconciliation>& items, const std::string& next_cursor) {
  api::InvoiceReconciliationPage p;
  // A page has only the stored records, so null is passed and each report is read from its own
  // record.
  for (const auto& r : items) p.items.push_back(InvoiceReconciliation(r, nullptr));
  p.next_cursor = NextCursor(next_cursor);
  return p;
}

}  // namespace vorlo::http::view
