// Delivery of exports to the marina's accounting system through its exporter extensions, and
// the invoice numbers they report back. The extensions are called outside any transaction, so
// a slow exporter holds no database lock; each outcome is written in a short transaction.
#include <fmt/format.h>

#include "base/json.h"
#include "base/utf8.h"
#include "domain/audit/actor.h"
#include "domain/charge/export.h"
#include "ext/charge_export.h"
#include "store/charges.h"

namespace vorlo::charge {
namespace {

// Limit per marina and per phase: one run delivers at most 20 pending exports and then polls at
// most 20 sent ones.
constexpr int64_t kExporterBatch = 20;
// Counted in characters, not bytes.
constexpr size_t kDeliveryErrorMax = 64;
constexpr const char* kExporterActorID = "charges.exporter";

// A date that is not set becomes empty text, so an exporter can tell it from a real day.
std::string DayText(calendar::Date d) { return d.IsZero() ? std::string() : d.String(); }

// The first `n` characters of `s`.
std::string FirstRunes(std::string_view s, size_t n) {
  size_t i = 0;
  // DecodeRune moves i past one whole character, so the cut never splits one: 64 characters of two
  // bytes keep 128 bytes. A shorter text is returned whole.
  for (size_t count = 0; i < s.size() && count < n; ++count) DecodeRune(s, i);
  return std::string(s.substr(0, i));
}

ext::FiscalParty PartyOf(const FiscalSnapshot& s) {
  ext::FiscalParty p;
  p.name = s.name;
  p.fiscal_code = s.fiscal_code;
  p.vat_number = s.vat_number;
  p.sdi_code = s.sdi_code;
  p.pec = s.pec;
  // The blank joins the two address lines and the trim removes it when one is empty: "Via Roma 1"
  // with an empty second line stays "Via Roma 1", and two empty lines give an empty street.
  p.street = std::string(TrimSpace(s.address.line1 + " " + s.address.line2));
  p.postal_code = s.address.postal_code;
  p.city = s.address.city;
  p.province = s.address.province;
  p.country = s.address.country;
  // Any other kind, including an empty one, counts as not a company.
  p.company = s.kind == "company";
  return p;
}

ext::ExportedLine LineOf(const store::ChargeLine& l) {
  ext::ExportedLine out;
  out.seq = l.seq;
  out.item_code = l.item_code;
  out.external_code = l.external_code;
  out.description = l.description;
  out.qty_milli = l.qty_milli;
  out.unit_cents = l.unit_cents;
  out.discount_cents = l.discount_cents;
  out.net_cents = l.net_cents;
  out.vat_cents = l.vat_cents;
  out.gross_cents = l.gross_cents;
  out.vat_rate_bp = l.vat_rate_bp;
  out.vat_nature = l.vat_nature;
  out.revenue_class = l.revenue_class_code;
  out.service_from = DayText(l.service_from);
  out.service_to = DayText(l.service_to);
  return out;
}

}  // namespace

std::string ExporterErrorCode(const std::exception& err) {
  if (const auto* e = dynamic_cast<const Error*>(&err)) {
    // The search goes through wrapped errors, so an exporter may add context around its failure
    // without losing the code.
    if (const auto* f = errors::As<ext::ExportFailure>(*e)) {
      return FirstRunes(f->Code(), kDeliveryErrorMax);
    }
  }
  return "exporter_error";
}

ext::ChargeBatch BatchOf(const store::ChargeExport& e, const std::vector<ExportCharge>& charges) {
  ext::ChargeBatch b;
  b.marina_id = e.marina_id;
  b.export_id = e.id;
  b.number = e.number;
  b.currency = "EUR";
  for (const ExportRow& row : ExportRows(charges)) {
    const ExportCharge& ec = *row.charge;
    // A new charge begins when the id differs from the last one added. This relies on the rows of
    // a charge standing next to each other; if they were mixed, the same charge would enter the
    // batch twice.
    if (b.charges.empty() || b.charges.back().charge_id != ec.charge.id) {
      ext::ExportedCharge c;
      c.charge_id = ec.charge.id;
      c.number = ec.charge.number;
      c.issued_on = DayText(ec.charge.issued_on);
      c.due_on = DayText(ec.charge.due_on);
      c.origin_type = ec.charge.origin_type;
      c.corrects_number = ec.corrects_number;
      c.commercial_document = !ec.fiscal_document.empty();
      c.customer = PartyOf(ec.fiscal);
      c.total_cents = ec.charge.total_cents;
      c.net_cents = ec.charge.net_cents;
      c.vat_cents = ec.charge.vat_cents;
      b.charges.push_back(std::move(c));
    }
    b.charges.back().lines.push_back(LineOf(row.line));
  }
  return b;
}

// Codes in registration order. Null entries and exporters without a code are skipped.
std::vector<std::string> Service::ExporterCodes() const {
  std::vector<std::string> out;
  for (const auto& x : d_.exporters) {
    if (x == nullptr) continue;
    std::string code = x->Code();
    if (!code.empty()) out.push_back(std::move(code));
  }
  return out;
}

// Handles the marinas one after another. An Error in one is kept with the marina's id and thrown,
// joined with the others, only after the loop, so the remaining marinas still get their turn.
void Service::RunExporter(const Context& ctx) const {
  if (d_.exporters.empty()) return;
  std::vector<Error> failed;
  for (const std::string& marina_id : store::MarinasWithBillingWork(ctx, *d_.db)) {
    store::MarinaScope scope;
    try {
      scope = store::SystemMarinaScope(ctx, *d_.db, marina_id);
    } catch (const Error&) {
      continue;
    }
    try {
      RunExporterMarina(ctx, scope);
    } catch (const Error& e) {
      failed.push_back(errors::Wrap(fmt::format("marina {}", marina_id), e));
    }
  }
  if (!failed.empty()) throw errors::Join("charge: exporter run", std::move(failed));
}

// The first exporter with the code wins, null if there is none. The pointer is borrowed; the
// service's list keeps ownership.
ext::ChargeExporter* Service::ExporterOf(std::string_view code) const {
  for (const auto& x : d_.exporters) {
    if (x != nullptr && x->Code() == code) return x.get();
  }
  return nullptr;
}

// Delivers pending exports first, then polls sent ones. The second query runs after the deliveries
// are stored, so an export sent in this run can already be polled in it.
void Service::RunExporterMarina(const Context& ctx, const store::MarinaScope& scope) const {
  audit::Actor actor{audit::kActorSystem, kExporterActorID};

  for (const store::ChargeExport& e :
       store::ExporterExports(ctx, *d_.db, scope, kExporterBatch, "pending")) {
    ext::ChargeExporter* exporter = ExporterOf(e.exporter_code);
    // Stays pending, for a run in which its exporter is registered.
    if (exporter == nullptr) continue;
    ext::ChargeBatch batch = BatchOf(e, LoadExportCharges(ctx, *d_.db, scope, e.id));
    std::string status = "sent", code, ref;
    try {
      std::optional<ext::ExportReceipt> receipt = exporter->Export(ctx, batch);
      // An answer without a receipt is still a success: the status is "sent" and the reference
      // stays empty.
      if (receipt) ref = receipt->ref;
    } catch (const Panic&) {
      // Handlers are tried in order, so this one must come before the general one, or a panic
      // would be recorded as a failed delivery.
      throw;
    } catch (const std::exception& err) {
      // "failed" takes the export out of the pending query, so later runs do not deliver it again.
      status = "failed";
      code = ExporterErrorCode(err);
    }
    // The outcome and its audit entry are stored together or not at all. If the transaction fails,
    // the export stays pending and the next run hands it over again.
    d_.db->RunInTx(ctx, [&](const Context& tc, store::Tx& tx) {
      store::SetChargeExportDelivery(tc, tx, scope, e.id, status, code, ref, Now());
      json::Writer w;
      w.BeginObject().Key("exporter_code").String(e.exporter_code);
      w.Key("status").String(status).Key("error_code").String(code).EndObject();
      Write(tc, tx, scope, actor, "charge_export.deliver", "charge_export", e.id, w.Take());
    });
  }

  for (const store::ChargeExport& e :
       store::ExporterExports(ctx, *d_.db, scope, kExporterBatch, "sent")) {
    ext::ChargeExporter* exporter = ExporterOf(e.exporter_code);
    if (exporter == nullptr) continue;
    std::vector<ext::InvoiceRef> refs;
    try {
      // The receipt is rebuilt from the stored reference, with the export's last update as the
      // time of sending.
      refs = exporter->Poll(ctx, ext::ExportReceipt{e.delivery_ref, e.updated_at});
    } catch (const Panic&) {
      throw;
    } catch (const std::exception&) {
      continue;  // asked again at the next run
    }
    // An empty answer leaves no reconciliation behind.
    if (refs.empty()) continue;
    std::vector<ReconcileRow> rows;
    rows.reserve(refs.size());
    for (size_t i = 0; i < refs.size(); ++i) {
      // Rows count from 1 in the order of the answer. The number stays empty, so a charge is found
      // by its id alone.
      rows.push_back(ReconcileRow{.row = static_cast<int64_t>(i) + 1,
                                  .charge_id = refs[i].charge_id,
                                  .charge_number = "",
                                  .invoice_number = refs[i].number,
                                  .invoice_date = refs[i].date});
    }
    d_.db->RunInTx(ctx, [&](const Context& tc, store::Tx& tx) {
      // Goes through the shared reconciliation with the source "exporter" and the export's id. The
      // export itself keeps the status "sent", so the next run asks again.
      ReconcileTx(tc, tx, scope, actor, "exporter", "", e.id, rows, false);
    });
  }
}

}  // namespace vorlo::charge
