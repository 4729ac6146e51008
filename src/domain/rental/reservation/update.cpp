// Changing a held or confirmed booking: what actually differs decides whether it is checked
// against its resources again, re-priced and given new slot rows.
#include <nlohmann/json.hpp>

#include "base/utf8.h"
#include "domain/rental/reservation/allocate.h"
#include "domain/rental/reservation/service.h"
#include "store/customers.h"

namespace vorlo::rental::reservation {

namespace {

// The limit counts code points of the trimmed text, not bytes. Text that is too long is recorded
// in v and still returned, so the caller can collect errors from several fields before throwing.
std::string Trimmed(auth::ValidationError& v, std::string_view field, std::string_view text,
                    size_t max) {
  std::string out(TrimSpace(text));
  if (CountRunes(out) > max) v.Add(std::string(field), "too_long");
  return out;
}

}  // namespace

BookingView Service::Update(const Context& ctx, const Principal& p, std::string_view marina,
                            std::string_view id, int64_t version, Patch in) const {
  store::MarinaScope scope = Authorize(ctx, p, marina, {{"rental_bookings", id}});
  // Keeping the old price needs the configure permission on top of the booking access checked
  // above.
  if (in.keep_price) p.Authorize(ctx, *d_.db, marina, auth::Permission::kMarinaConfigure);
  auth::ValidationError v;
  std::optional<Renter> renter;
  if (in.renter) {
    renter = Renter{Trimmed(v, "renter.name", in.renter->name, 80),
                    Trimmed(v, "renter.phone", in.renter->phone, 40),
                    Trimmed(v, "renter.email", in.renter->email, 254)};
    if (!renter->email.empty() && renter->email.find('@') == std::string::npos) {
      v.Add("renter.email", "invalid");
    }
  }
  std::optional<std::string> note;
  if (in.note) note = Trimmed(v, "note", *in.note, 500);
  if (in.party_size && (*in.party_size < 1 || *in.party_size > 99)) v.Add("party_size", "invalid");
  if (in.range && !slots::WellFormed(*in.range)) v.Add("end", "invalid");
  // The field errors gathered so far go out together, before the customer lookup, whose failure is
  // reported on its own.
  v.ThrowIfAny();
  // An empty customer_id skips the lookup. Further down it differs from the id of a booking that
  // has a customer, so it clears the customer just as clear_customer does.
  if (in.customer_id && !in.customer_id->empty()) {
    try {
      store::GetCustomer(ctx, *d_.db, scope, *in.customer_id);
    } catch (const Error& e) {
      if (!errors::Is(e, store::kErrNotFound)) throw;
      throw auth::MakeValidationError("customer_id", "not_found");
    }
  }
  // Read once, so the hold check, the extras rows, the allocation and the state write all work
  // with the same time.
  const Time now = Now();
  const Actor actor = auth::ActorOf(&p);
  d_.db->RunInTx(ctx, [&](const Context& ctx, store::Tx& tx) {
    store::RentalBooking b;
    try {
      b = store::LockRentalBooking(ctx, tx, scope, id);
    } catch (const Error& e) {
      if (errors::Is(e, store::kErrNotFound)) throw Error(auth::kErrNotFound);
      throw;
    }
    if (version != b.version) throw Error(kErrVersionMismatch);
    // The transition runs for each update, even one that only changes the note, and the hold check
    // below reads the status it returns. A hold that expires exactly at now still passes.
    b.status = NextStatus(b.status, "reschedule");
    if (b.status == "held" && b.hold_expires_at < now) throw Error(kErrHoldExpired);
    // Copied before the patch is applied: its version guards the write below, and RepricedTx
    // receives it beside the changed booking.
    const store::RentalBooking previous = b;

    bool reschedule = false, reprice = false, payer = false;
    if (in.unit_id && *in.unit_id != b.unit_id) {
      b.unit_id = *in.unit_id;
      reschedule = true;
    }
    if (in.formula_id && *in.formula_id != b.formula_id) {
      b.formula_id = *in.formula_id;
      reschedule = true;
    }
    if (in.clear_skipper && !b.skipper_id.empty()) {
      b.skipper_id.clear();
      reschedule = true;
    }
    // Comes after the clear, so a patch with both ends with the given skipper. Clearing "s1" and
    // sending "s1" again still leaves reschedule true.
    if (in.skipper_id && *in.skipper_id != b.skipper_id) {
      b.skipper_id = *in.skipper_id;
      reschedule = true;
    }
    if (in.range) {
      const slots::Range& r = *in.range;
      if (r.start.date != b.starts_on || r.start.slot != b.start_slot ||
          r.end.date != b.ends_on || r.end.slot != b.end_slot) {
        b.starts_on = r.start.date;
        b.start_slot = r.start.slot;
        b.ends_on = r.end.date;
        b.end_slot = r.end.slot;
        reschedule = true;
      }
    }
    if (in.allow_outside_hours && *in.allow_outside_hours != b.allow_outside_hours) {
      b.allow_outside_hours = *in.allow_outside_hours;
      // The flag is stored either way, but forces a new check only when the booking, after the
      // skipper changes above, has a skipper.
      if (!b.skipper_id.empty()) reschedule = true;
    }
    if (in.clear_customer && !b.customer_id.empty()) {
      b.customer_id.clear();
      payer = true;
    }
    if (in.customer_id && *in.customer_id != b.customer_id) {
      b.customer_id = *in.customer_id;
      payer = true;
    }
    // Computed before the invoice block sets payer: an invoice change alone does not price the
    // booking again, yet it still reaches RepricedTx.
    reprice = reschedule || in.extras_set || payer;
    if (renter) b.renter_enc = SealRenter(b.id, renter);
    if (in.clear_party_size) b.party_size.reset();
    if (in.party_size) b.party_size = in.party_size;
    if (note) b.note = *note;
    if (in.invoice_requested && *in.invoice_requested != b.invoice_requested) {
      if (store::RentalBookingHasExportedCharge(ctx, tx, scope, b.id)) {
        throw auth::MakeValidationError("invoice_requested", "charge_exported");
      }
      b.invoice_requested = *in.invoice_requested;
      payer = true;
    }
    // Tests the resulting booking, not the patch. Removing the customer from an invoiced booking
    // fails, while sending invoice and customer together passes.
    if (b.invoice_requested && b.customer_id.empty()) throw Error(kErrCustomerRequired);

    std::optional<Plan> plan;
    // These conditions cover the later uses of plan, by the extras and by the allocation. A
    // reschedule also holds an unchanged party size against the seats of the new unit.
    if (reschedule || in.extras_set || in.party_size) {
      plan = PrepareTx(ctx, tx, scope, b, reschedule);
      if (b.party_size && *b.party_size > plan->unit.seats) {
        throw auth::MakeValidationError("party_size", "exceeds_seats");
      }
    }
    std::vector<ExtraQty> extras;
    if (in.extras_set) {
      extras = in.extras;
      std::vector<store::RentalBookingExtra> rows = ExtrasTx(ctx, tx, scope, plan->unit, extras);
      store::ReplaceRentalBookingExtras(ctx, tx, scope, b.id, "booking", std::move(rows), now);
    } else if (reprice && !in.keep_price) {
      extras = BookingExtras(ctx, tx, scope, b.id);
    }
    const bool priced = reprice && !in.keep_price;
    if (priced) PriceTx(ctx, tx, scope, b, extras);
    if (reschedule) AllocateTx(ctx, tx, scope, b, plan->settings.row.buffer_slots, now);
    try {
      store::WriteRentalBookingState(ctx, tx, scope, b, previous.version, now);
    } catch (const Error& e) {
      if (errors::Is(e, store::kErrVersionMismatch)) throw Error(kErrVersionMismatch);
      if (errors::Is(e, store::kErrNotFound)) throw Error(auth::kErrNotFound);
      throw;
    }
    Audit(ctx, tx, scope, actor, "rental_booking.update", b,
          {{"rescheduled", reschedule ? "true" : "false"},
           {"keep_price", in.keep_price ? "true" : "false"},
           {"allow_outside_hours", b.allow_outside_hours ? "true" : "false"}});
    Emit(ctx, tx, scope, "rental.changed", "rescheduled", b);
    // Also runs for a payer change under keep_price, when no new price was computed.
    if (priced || payer) RepricedTx(ctx, tx, scope, actor, previous, b);
  });
  return ViewTx(ctx, *d_.db, scope, id);
}

}  // namespace vorlo::rental::reservation
