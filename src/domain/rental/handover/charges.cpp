// The rental's charges in the ledger: the main charge from the price snapshot, the return
// charge of the check-in, and the adjustments after a re-pricing or a cancellation. Every
// charge has origin "rental" and the booking as origin; a link row names its role, and the
// ledger's cancel hook keeps those roles right whoever cancels a charge.
#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "domain/auth/errors.h"
#include "domain/charge/errors.h"
#include "domain/charge/service.h"
#include "domain/rental/handover/errors.h"
#include "domain/rental/handover/service.h"
#include "store/db/errors.h"
#include "store/payment_matches.h"
#include "store/rental_charges.h"

namespace vorlo::rental::handover {

namespace {

// The strings are compared with the stored fiscal_mode in AdjustMainChargeTx, so changing one here
// would make existing main charges look out of mode.
std::string FiscalModeOf(const store::RentalBooking& b) {
  return b.invoice_requested ? "invoice" : "receipt";
}

// Returns a pointer into `all`, so the vector must outlive it; null means no main charge is live.
// A charge relinked as "replaced" no longer matches, whatever its payment status.
const store::RentalLinkedCharge* LiveMain(const std::vector<store::RentalLinkedCharge>& all) {
  for (const auto& c : all) {
    if (c.link_kind == "main" && c.payment_status != "cancelled") return &c;
  }
  return nullptr;
}

// Matching on corrects_charge_id keeps out the corrections of an earlier main charge of the same
// booking. The pointers lead into `all`, which must not change while they are in use.
std::vector<const store::RentalLinkedCharge*> LiveAdjustments(
    const std::vector<store::RentalLinkedCharge>& all, std::string_view of) {
  std::vector<const store::RentalLinkedCharge*> out;
  for (const auto& c : all) {
    if (c.link_kind == "adjustment" && c.payment_status != "cancelled" &&
        c.corrects_charge_id == of) {
      out.push_back(&c);
    }
  }
  return out;
}

}  // namespace

// Year 2025 and number 42 give "Noleggio NL2025-000042", and a return charge adds " - rientro". A
// main charge keeps the bare number.
std::string ChargeDescription(const store::RentalBooking& b, std::string_view kind) {
  std::string d = fmt::format("Noleggio NL{:04d}-{:06d}", b.year, b.number);
  if (kind == "return") d += " - rientro";
  if (kind == "adjustment") d += " - rettifica";
  return d;
}

// An empty snapshot yields no lines, which CreateLinkedTx takes as nothing to bill, not as an
// error.
std::vector<ItemLine> MainLines(const store::RentalBooking& b) {
  std::vector<ItemLine> out;
  if (b.price_snapshot.empty()) return out;
  for (const pricing::RentalLine& l : Service::SnapshotOf(b).breakdown.lines) {
    out.push_back(ItemLine{l.item_id, l.qty.value(), l.unit_cents.value(), l.amount.value(), ""});
  }
  return out;
}

// Turns computed amounts into ledger lines without letting quantity times unit price change them.
// Quantities are in thousandths: 1500 at 2000 cents is 3000 and passes as it is, while 333 at 3000
// cents is 999 and cannot stand for an amount of 1000, so that line becomes quantity 1000 at 1000
// cents.
std::vector<charge::LineInput> Service::ChargeLines(const Context& ctx, store::Runner& tx,
                                                    const store::MarinaScope& scope,
                                                    const store::RentalBooking& b,
                                                    const std::vector<ItemLine>& lines) const {
  std::vector<charge::ItemLine> items;
  for (const ItemLine& l : lines) {
    if (l.amount == 0) continue;
    int64_t qty = l.qty, unit = l.unit;
    bool exact = false;
    // A zero or negative quantity skips the test and takes the one-unit form below, as does a
    // product that overflows.
    if (qty > 0) {
      try {
        exact = money::Cents(unit).MulRatChecked(qty, 1000).value() == l.amount;
      } catch (const Error&) {
        exact = false;
      }
    }
    if (!exact) {
      qty = 1000;
      unit = l.amount;
    }
    charge::ItemLine item;
    item.item_id = l.item_id;
    item.qty = qty;
    item.unit = unit;
    item.description = l.description;
    item.service_from = b.starts_on;
    item.service_to = b.ends_on;
    items.push_back(std::move(item));
  }
  // Hands CreateLinkedTx the empty list on which it creates no charge.
  if (items.empty()) return {};
  return d_.charges->PriceLines(ctx, tx, scope, items, true);
}

// Main, return and adjustment charges all pass through here, so that the charge, its link row and
// the audit entry are written with the same runner. An empty result means nothing was billed, and
// then no link or audit entry is written either.
std::optional<store::Charge> Service::CreateLinkedTx(const Context& ctx, store::Runner& tx,
                                                     const store::MarinaScope& scope,
                                                     const audit::Actor& actor,
                                                     const store::RentalBooking& b,
                                                     std::string_view kind,
                                                     std::string_view corrects,
                                                     std::vector<charge::LineInput> lines) const {
  if (lines.empty()) return std::nullopt;
  std::string mode = FiscalModeOf(b);
  // Tested before the ledger is called. The ledger's own refusal for a missing customer is
  // translated further down, so callers see the same handover error in both cases.
  if (mode == "invoice" && b.customer_id.empty()) throw Error(kErrCustomerRequired);
  calendar::Date today = Today(ctx, tx, scope);
  charge::CreateInput in;
  in.origin_type = "rental";
  in.origin_id = b.id;
  in.customer_id = b.customer_id;
  try {
    in.vessel_id = store::GetRentalUnit(ctx, tx, scope, b.unit_id).vessel_id;
  } catch (const Error&) {
    // Billed without a vessel.
  }
  in.issued_on = today;
  in.due_on = today;
  in.fiscal_mode = mode;
  // A non-empty `corrects` makes the charge a delta on another one; main and return charges pass
  // it empty.
  if (!corrects.empty()) {
    in.corrects_charge_id = std::string(corrects);
    in.correction_kind = "delta";
  }
  in.description = ChargeDescription(b, kind);
  in.lines = std::move(lines);
  charge::Created created;
  try {
    created = d_.charges->CreateTx(ctx, tx, scope, actor, std::move(in));
  } catch (const Error& e) {
    if (errors::Is(e, charge::kErrCustomerRequired)) throw Error(kErrCustomerRequired);
    throw;
  }
  if (created.Empty()) return std::nullopt;
  // The kind stored here is the role that later decides whether LiveMain or LiveAdjustments picks
  // the charge up.
  store::InsertRentalBookingCharge(
      ctx, tx, store::RentalBookingCharge{b.id, created.charge.id, scope.ID(), std::string(kind),
                                          Now()});
  nlohmann::ordered_json diff = {{"charge_id", created.charge.id},
                                 {"kind", kind},
                                 {"total_cents", created.charge.total_cents},
                                 {"fiscal_mode", created.charge.fiscal_mode}};
  Audit(ctx, tx, scope, actor, "rental_booking.charge", "rental_booking", b.id, diff.dump());
  return created.charge;
}

// Can be repeated: a live main charge is returned as it stands, without comparing it with the
// snapshot, which AdjustMainChargeTx does. A held or cancelled booking is refused even when a
// charge exists.
std::optional<store::Charge> Service::EnsureMainChargeTx(const Context& ctx, store::Runner& tx,
                                                         const store::MarinaScope& scope,
                                                         const audit::Actor& actor,
                                                         const store::RentalBooking& b) const {
  if (b.status == "held" || b.status == "cancelled") throw Error(kErrInvalidTransition);
  std::vector<store::RentalLinkedCharge> all = store::RentalChargesOf(ctx, tx, scope, b.id);
  // The cast leaves the link fields behind and the charge is copied into the result, which
  // therefore outlives `all`.
  if (const auto* live = LiveMain(all)) return static_cast<const store::Charge&>(*live);
  return CreateLinkedTx(ctx, tx, scope, actor, b, "main", "",
                        ChargeLines(ctx, tx, scope, b, MainLines(b)));
}

// The store lookup for matches stands last, so it runs just for charges that already pass the
// field tests.
bool Service::Untouched(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                        const store::Charge& c) const {
  return c.payment_status == "open" && c.invoicing_status == "to_invoice" &&
         c.paid_amount_cents == 0 && c.credited_cents == 0 &&
         !store::HasMatches(ctx, tx, scope, c.id);
}

// The adjustments count too, because cancelling the main charge takes them along in
// OnChargeCancelledTx. One paid adjustment is enough to rule out a replacement.
bool Service::ReplaceableTx(const Context& ctx, store::Runner& tx,
                            const store::MarinaScope& scope, const store::Charge& main,
                            const std::vector<store::RentalLinkedCharge>& all) const {
  if (!Untouched(ctx, tx, scope, main)) return false;
  for (const auto* adj : LiveAdjustments(all, main.id)) {
    if (!Untouched(ctx, tx, scope, *adj)) return false;
  }
  return true;
}

// A refused cancellation is raised as a conflict, so a caller cannot go on as if the main charge
// were gone and bill or return the wrong one.
void Service::CancelMainTx(const Context& ctx, store::Runner& tx,
                           const store::MarinaScope& scope, const audit::Actor& actor,
                           const store::Charge& c, std::string_view reason) const {
  if (!d_.charges->CancelTx(ctx, tx, scope, actor, c, reason)) throw Error(store::kErrConflict);
}

// One line of the unit's catalogue item for `amount`, correcting the main charge.
std::optional<store::Charge> Service::AdjustmentTx(const Context& ctx, store::Runner& tx,
                                                   const store::MarinaScope& scope,
                                                   const audit::Actor& actor,
                                                   const store::RentalBooking& b,
                                                   const store::Charge& main,
                                                   int64_t amount) const {
  store::RentalUnit unit = store::GetRentalUnit(ctx, tx, scope, b.unit_id);
  // Quantity 1000 is one unit, so the unit price equals the amount and ChargeLines keeps it. The
  // amount may be negative, as CancelMainChargeTx passes it.
  return CreateLinkedTx(ctx, tx, scope, actor, b, "adjustment", main.id,
                        ChargeLines(ctx, tx, scope, b, {{unit.item_id, 1000, amount, amount, ""}}));
}

// Brings the billed sum in line with the snapshot. With a main charge of 50000, an adjustment of
// -5000 and a new total of 48000, billed is 45000 and the difference 3000. If nothing has touched
// the charges they are replaced by a new main charge of 48000; otherwise an adjustment of 3000 is
// added.
std::optional<store::Charge> Service::AdjustMainChargeTx(const Context& ctx, store::Runner& tx,
                                                         const store::MarinaScope& scope,
                                                         const audit::Actor& actor,
                                                         const store::RentalBooking& b) const {
  std::vector<store::RentalLinkedCharge> all = store::RentalChargesOf(ctx, tx, scope, b.id);
  const store::RentalLinkedCharge* live = LiveMain(all);
  if (live == nullptr) return std::nullopt;
  store::Charge main = *live;
  int64_t billed = main.total_cents;
  for (const auto* adj : LiveAdjustments(all, main.id)) billed += adj->total_cents;
  int64_t diff = SnapshotOf(b).Total().value() - billed;
  bool same_mode = main.fiscal_mode == FiscalModeOf(b);
  // A changed customer or fiscal mode asks for a replacement even when the total is the same.
  bool in_line = same_mode && main.customer_id == b.customer_id;
  if (diff == 0 && in_line) return std::nullopt;
  if (ReplaceableTx(ctx, tx, scope, main, all)) {
    // The cancellation must come first: EnsureMainChargeTx reads the charges again and would hand
    // back the old main charge if it were still live.
    CancelMainTx(ctx, tx, scope, actor, main, "Sostituito dopo modifica della prenotazione");
    return EnsureMainChargeTx(ctx, tx, scope, actor, b);
  }
  // An adjustment cannot turn a receipt into an invoice or back, so a changed mode is refused once
  // the charge cannot be replaced. A changed customer alone leaves the charge as it was billed.
  if (!same_mode) throw auth::MakeValidationError("invoice_requested", "charge_paid");
  if (diff == 0) return std::nullopt;
  return AdjustmentTx(ctx, tx, scope, actor, b, main, diff);
}

// A main charge with a paid amount is left alone here. An untouched one is cancelled, and one that
// is unpaid but otherwise touched is offset by a negative adjustment.
void Service::CancelMainChargeTx(const Context& ctx, store::Runner& tx,
                                 const store::MarinaScope& scope, const audit::Actor& actor,
                                 const store::RentalBooking& b) const {
  std::vector<store::RentalLinkedCharge> all = store::RentalChargesOf(ctx, tx, scope, b.id);
  const store::RentalLinkedCharge* live = LiveMain(all);
  if (live == nullptr || live->paid_amount_cents != 0) return;
  store::Charge main = *live;
  if (ReplaceableTx(ctx, tx, scope, main, all)) {
    CancelMainTx(ctx, tx, scope, actor, main, "Prenotazione annullata");
    return;
  }
  // A total of 50000 with 10000 credited and an adjustment of 3000 leaves 43000, so the new
  // adjustment is -43000. At zero or below there is nothing to offset.
  int64_t open = main.total_cents - main.credited_cents;
  for (const auto* adj : LiveAdjustments(all, main.id)) open += adj->total_cents;
  if (open > 0) AdjustmentTx(ctx, tx, scope, actor, b, main, -open);
}

// Finds the role of the cancelled charge through the booking in its origin_id. Adjustments,
// charges already marked "replaced" and charges without a link end at the first return, so the
// nested cancellations of adjustments cannot start another round.
void Service::OnChargeCancelledTx(const Context& ctx, store::Runner& tx,
                                  const store::MarinaScope& scope, const audit::Actor& actor,
                                  const store::Charge& c) const {
  std::vector<store::RentalLinkedCharge> all = store::RentalChargesOf(ctx, tx, scope, c.origin_id);
  std::string kind;
  for (const auto& l : all) {
    if (l.id == c.id) kind = l.link_kind;
  }
  if (kind != "main" && kind != "return") return;
  if (kind == "main") {
    for (const auto* adj : LiveAdjustments(all, c.id)) {
      // Throwing here keeps a correction from staying live after the main charge it corrects is
      // gone.
      if (!d_.charges->CancelTx(ctx, tx, scope, actor, *adj, "Rettifica del documento annullato")) {
        throw Error(charge::kErrImmutable);
      }
    }
  }
  // Once the link says "replaced", LiveMain skips the charge and a new main charge can be created.
  // The audit entry keeps the former role.
  store::SetRentalBookingChargeKind(ctx, tx, scope, c.origin_id, c.id, "replaced");
  nlohmann::ordered_json diff = {{"charge_id", c.id}, {"kind", kind}};
  Audit(ctx, tx, scope, actor, "rental_booking.charge_replaced", "rental_booking", c.origin_id,
        diff.dump());
}

}  // namespace vorlo::rental::handover
