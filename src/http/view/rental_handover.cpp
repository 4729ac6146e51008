/*
 * Converts the results of the rental handover service into API records, field by field. Each
 * function reads one domain view and returns a fresh record, so there is no shared state and no
 * required call order. Optional texts, days and times go through OptionalText, OptionalDate and
 * At, while the rest is copied or turned into an enumeration. Handovers and damages share one file
 * converter, and the two records that carry a link draw its QR code through QROf.
 */
#include "http/view/rental_handover.h"

#include "http/view/rental_bookings.h"
#include "http/view/view.h"
#include "qrsvg/qrsvg.h"
#include "store/db/types.h"

namespace vorlo::http::view {

namespace handover = rental::handover;

namespace {

// Times are put in UTC before the optional conversion, so actual, completion and expiry times all
// reach the API in the same form.
std::optional<Time> At(Time t) { return OptionalTime(store::UTC(t)); }

}  // namespace

// A failed encoding costs the caller the picture and nothing else: an exception derived from
// std::exception becomes no value, and the record still carries the link as text.
std::optional<std::string> QROf(std::string_view text) {
  // No link is an ordinary case, so it is settled here without asking the encoder.
  if (text.empty()) return std::nullopt;
  try {
    return qrsvg::Render(text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

api::RentalHandoverFile RentalHandoverFile(const handover::FileView& f) {
  api::RentalHandoverFile out;
  out.id = f.file.id;
  out.file_id = f.file.file_id;
  out.kind = api::RentalFileKind(f.file.kind);
  out.damage_id = OptionalText(f.file.damage_id);
  out.content_type = f.content_type;
  out.created_at = store::UTC(f.file.created_at);
  return out;
}

// Keeps the order of the input. No files gives an empty list, not an absent one.
std::vector<api::RentalHandoverFile> RentalHandoverFiles(
    const std::vector<handover::FileView>& files) {
  std::vector<api::RentalHandoverFile> out;
  out.reserve(files.size());
  for (const handover::FileView& f : files) out.push_back(RentalHandoverFile(f));
  return out;
}

api::RentalHandover RentalHandover(const handover::View& v) {
  const store::RentalHandover& h = v.handover;
  api::RentalHandover out;
  out.id = OptionalText(h.id);
  out.booking_id = h.booking_id;
  out.phase = api::RentalPhase(h.phase);
  for (const handover::ChecklistEntry& e : v.checklist) {
    out.checklist.push_back({.key = e.key, .note = OptionalText(e.note), .ok = e.ok});
  }
  out.fuel_eighths = h.fuel_eighths;
  out.engine_hours_milli = h.engine_hours_milli;
  out.refuel_milli = h.refuel_milli;
  out.notes = h.notes;
  out.actual_at = At(h.actual_at);
  // The identity member is set only when the view carries a summary. It is built in a local record
  // first and then moved in, so a purged one and a full one leave by the same path.
  if (v.identity) {
    const handover::IdentitySummary& s = *v.identity;
    api::RentalIdentitySummary id;
    // Once purged, nothing is read from the summary except the flag. The document type is fixed to
    // "other" and the numbers and dates keep their defaults, so leftover values in the summary
    // cannot reach the client.
    if (s.purged) {
      id.document_type = api::RentalIdentitySummaryDocumentType("other");
      id.purged = true;
    } else {
      id.document_type = api::RentalIdentitySummaryDocumentType(s.document_type);
      id.document_number_masked = s.document_number_masked;
      // A zero document expiry is written as an empty text, whereas the licence expiry below goes
      // through OptionalDate.
      id.document_expires_on = s.document_expires_on.IsZero() ? "" : s.document_expires_on.String();
      id.licence_number_masked = OptionalText(s.licence_number_masked);
      id.licence_category = OptionalText(s.licence_category);
      id.licence_expires_on = OptionalDate(s.licence_expires_on);
    }
    out.identity = std::move(id);
  }
  out.contract_signed = v.contract_signed;
  out.files = RentalHandoverFiles(v.files);
  for (const std::string& m : v.missing) out.missing.push_back(api::RentalHandoverMissing(m));
  out.completed_at = At(h.completed_at);
  out.version = h.version;
  return out;
}

// The amounts are copied as the service worked them out; nothing is added up or checked here.
api::RentalDeposit RentalHandoverDeposit(const handover::DepositView& v) {
  api::RentalDeposit out;
  // An empty mode leaves the member at its default instead of building an enumeration value from
  // an empty text. The status has no such test and is converted every time.
  if (!v.mode.empty()) out.mode = api::RentalDepositMode(v.mode);
  out.status = api::RentalDepositStatus(v.status);
  out.amount_cents = v.amount;
  out.retained_cents = v.retained;
  out.decision_cents = v.decision;
  out.payment_id = OptionalText(v.payment_id);
  out.intent_id = OptionalText(v.intent_id);
  out.checkout_url = OptionalText(v.checkout_url);
  // Drawn from the same link as the line above, so the two agree. The code can still be absent
  // beside a present link when encoding fails.
  out.checkout_qr_svg = QROf(v.checkout_url);
  out.expires_at = At(v.expires_at);
  out.waive_reason = OptionalText(v.waive_reason);
  return out;
}

api::RentalSignature RentalSignature(const handover::SignatureView& v) {
  api::RentalSignature out;
  out.request_id = v.request_id;
  out.driver = api::RentalSignatureDriver(v.driver);
  out.status = v.status;
  out.document_id = v.document_id;
  out.signed_document_id = OptionalText(v.signed_document_id);
  return out;
}

api::RentalDamage RentalDamage(const handover::DamageView& v) {
  const store::RentalDamage& d = v.damage;
  api::RentalDamage out;
  out.id = d.id;
  out.booking_id = d.booking_id;
  out.description = d.description;
  out.estimate_cents = d.estimate_cents;
  out.status = api::RentalDamageStatus(d.status);
  out.retained_cents = d.retained_cents;
  out.charged_cents = d.charged_cents;
  out.waive_reason = OptionalText(d.waive_reason);
  // The files come from the view, not from the stored damage row, which supplies the other
  // members.
  out.files = RentalHandoverFiles(v.files);
  out.version = d.version;
  out.created_at = store::UTC(d.created_at);
  return out;
}

api::RentalCheckInPreview RentalCheckInPreview(const handover::CheckInPreview& p) {
  api::RentalCheckInPreview out;
  out.late_minutes = p.late_minutes;
  out.late_fee_cents = p.late_fee_cents;
  out.fuel_litres_milli = p.fuel_litres_milli;
  out.fuel_cents = p.fuel_cents;
  out.extras_cents = p.extras_cents;
  out.damage_estimate_cents = p.damage_estimate_cents;
  out.damage_excess_cents = p.damage_excess_cents;
  out.return_total_cents = p.return_total_cents;
  out.deposit_cents = p.deposit_cents;
  out.deposit_proposal_cents = p.deposit_proposal_cents;
  // Lines are numbered here from 1 in the order of the preview: three lines get 1, 2 and 3.
  // Reordering p.lines therefore changes the numbers a client sees.
  int64_t seq = 0;
  for (const handover::PreviewLine& l : p.lines) {
    api::RentalPriceLine line;
    line.seq = ++seq;
    line.kind = api::RentalPriceLineKind(l.kind);
    line.item_id = l.item_id;
    line.item_code = l.item_code;
    line.qty_milli = l.qty_milli;
    line.unit_cents = l.unit_cents;
    line.amount_cents = l.amount_cents;
    // Set for every preview line. The domain line is not consulted, so amounts put into a preview
    // have to include VAT.
    line.price_includes_vat = true;
    out.lines.push_back(std::move(line));
  }
  return out;
}

api::RentalQuickCashResult RentalQuickCashResult(const handover::QuickCashResult& r) {
  api::RentalQuickCashResult out;
  for (const rental::reservation::ChargeRef& c : r.charges) {
    out.charges.push_back(RentalChargeRef(c));
  }
  out.payment_id = OptionalText(r.payment_id);
  out.fiscal_document_ids = r.fiscal_document_ids;
  out.receipt_url = OptionalText(r.receipt_url);
  out.link_url = OptionalText(r.link_url);
  // As for a deposit, the link stays usable as text when no code can be drawn for it.
  out.link_qr_svg = QROf(r.link_url);
  out.link_expires_at = At(r.link_expires_at);
  return out;
}

}  // namespace vorlo::http::view
