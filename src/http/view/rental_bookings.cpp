/*
 * Turns the reservation service's views into API records for bookings, blocks, the planner, the
 * availability search and the day board. Each public function copies plain fields, wraps status
 * and kind texts in API enums, and hands nested parts to the small converters in the anonymous
 * namespace or to the rental fleet views. Stored instants go through store::UTC before they are
 * answered. No state is kept between calls, and nothing is priced or looked up in a store: what an
 * answer needs must already be in the view.
 */
#include "http/view/rental_bookings.h"

#include "http/view/rental_fleet.h"
#include "http/view/view.h"

namespace vorlo::http::view {

namespace {

namespace reservation = rental::reservation;

// Slot points are stored as two columns, a date and a slot number; this joins them for bookings
// and blocks, and RentalSlotPoint uses it for the domain's own point type.
api::RentalSlotPoint StoredPoint(const calendar::Date& date, int64_t slot) {
  return {.date = date.String(), .slot = slot};
}

// For instants that may be unset: the value is brought to UTC first and then made optional.
// Required instants call store::UTC directly.
std::optional<Time> StoredTime(Time t) { return OptionalTime(store::UTC(t)); }

// Gathers the deposit from two places: amounts, decision and ids are columns of the booking, while
// the checkout link and the expiry come from the view around it.
api::RentalDeposit Deposit(const reservation::BookingView& v) {
  const store::RentalBooking& b = v.booking;
  api::RentalDeposit out;
  // The mode may still be empty and is then left out. The status has no such test, so the row must
  // always carry one.
  if (!b.deposit_mode.empty()) out.mode = api::RentalDepositMode(b.deposit_mode);
  out.status = api::RentalDepositStatus(b.deposit_status);
  out.amount_cents = b.deposit_cents;
  out.retained_cents = b.deposit_retained_cents;
  out.decision_cents = b.deposit_decision_cents;
  out.payment_id = OptionalText(b.deposit_payment_id);
  out.intent_id = OptionalText(b.deposit_intent_id);
  out.checkout_url = OptionalText(v.checkout_url);
  out.expires_at = StoredTime(v.deposit_expires_at);
  out.waive_reason = OptionalText(b.deposit_waive_reason);
  return out;
}

api::RentalDayEntry DayEntry(const reservation::DayEntry& e) {
  api::RentalDayEntry out;
  out.booking_id = e.booking_id;
  out.number = e.number;
  out.status = api::RentalBookingStatus(e.status);
  out.unit_id = e.unit_id;
  out.unit_code = e.unit_code;
  out.skipper_id = OptionalText(e.skipper_id);
  out.renter_name = OptionalText(e.renter_name);
  out.start = RentalSlotPoint(e.range.start);
  out.end = RentalSlotPoint(e.range.end);
  out.starts_at = store::UTC(e.starts_at);
  out.ends_at = store::UTC(e.ends_at);
  out.late = e.late;
  // The minutes are sent only with the late flag, so a client never sees a delay on an entry that
  // is not late.
  if (e.late) out.late_minutes = e.late_minutes;
  out.deposit_status = api::RentalDepositStatus(e.deposit_status);
  // Only a positive debt is shown: 1500 is sent as 1500, while zero or a negative amount leaves
  // the member absent.
  if (e.unpaid_cents > 0) out.unpaid_cents = e.unpaid_cents;
  return out;
}

// One segment type serves bookings and blocks alike, so the ids, number and reason are each
// optional and are left out when empty.
api::RentalPlannerSegment Segment(const reservation::Segment& s) {
  api::RentalPlannerSegment out;
  out.kind = api::RentalSlotKind(s.kind);
  out.from = RentalSlotPoint(s.from);
  out.to = RentalSlotPoint(s.to);
  out.booking_id = OptionalText(s.booking_id);
  out.number = OptionalText(s.number);
  // A segment without a booking has no booking status, and an enum must not be built from the
  // empty text.
  if (!s.status.empty()) out.status = api::RentalBookingStatus(s.status);
  out.block_id = OptionalText(s.block_id);
  out.reason = OptionalText(s.reason);
  return out;
}

}  // namespace

api::RentalSlotPoint RentalSlotPoint(const rental::slots::Point& p) {
  return StoredPoint(p.date, p.slot);
}

api::RentalBookingChargeRef RentalChargeRef(const reservation::ChargeRef& c) {
  // Designated initializers have to follow the order in which the record declares its members,
  // here and in the other braces of these views.
  return {.charge_id = c.charge_id,
          .fiscal_mode = c.fiscal_mode,
          .kind = api::RentalBookingChargeRefKind(c.kind),
          .paid_amount_cents = c.paid_cents,
          .status = c.status,
          .total_cents = c.total_cents};
}

// Combines the stored booking with what the service resolved around it, such as codes, formula
// kind, renter, extras and charges. Start and end are given twice: as slot points from the row and
// as instants from the view.
api::RentalBooking RentalBooking(const reservation::BookingView& v) {
  const store::RentalBooking& b = v.booking;
  api::RentalBooking out;
  out.id = b.id;
  // Zero means that no number has been assigned yet, and the member is then absent. Otherwise the
  // number shown is formed from both year and number.
  if (b.number != 0) out.number = reservation::BookingNumber(b.year, b.number);
  out.status = api::RentalBookingStatus(b.status);
  out.channel = api::RentalChannel(b.channel);
  out.unit_id = b.unit_id;
  out.unit_code = v.unit_code;
  out.formula_id = b.formula_id;
  out.formula_code = v.formula_code;
  out.kind = api::RentalFormulaKind(v.kind);
  out.skipper_id = OptionalText(b.skipper_id);
  out.start = StoredPoint(b.starts_on, b.start_slot);
  out.end = StoredPoint(b.ends_on, b.end_slot);
  out.starts_at = store::UTC(v.starts_at);
  out.ends_at = store::UTC(v.ends_at);
  out.hold_expires_at = StoredTime(b.hold_expires_at);
  // The row keeps the moment the slots were lost, but the answer only says whether it happened; a
  // zero time means it did not.
  out.slots_lost = b.slots_lost_at != Time{};
  out.customer_id = OptionalText(b.customer_id);
  // The renter object is absent when the view has none. When it is there, each of its three texts
  // can still be missing on its own.
  if (v.renter) {
    out.renter = api::RentalRenter{.email = OptionalText(v.renter->email),
                                   .name = OptionalText(v.renter->name),
                                   .phone = OptionalText(v.renter->phone)};
  }
  out.party_size = b.party_size;
  out.invoice_requested = b.invoice_requested;
  out.fiscal_mode = api::RentalFiscalMode(v.fiscal_mode);
  out.licence_required = v.licence_required;
  out.allow_outside_hours = b.allow_outside_hours;
  out.total_cents = b.total_cents;
  out.engine_version = b.engine_version;
  // The lines are those of the price snapshot held in the view, so the answer repeats the stored
  // breakdown and does not calculate a new one.
  for (const pricing::RentalLine& l : v.snapshot.breakdown.lines) {
    out.lines.push_back(RentalPriceLine(l));
  }
  for (const store::RentalBookingExtra& x : v.extras) {
    // The item belonging to an extra is looked up in a map by extra id. An extra without an entry
    // is still listed, with an empty item_id, so no booked extra drops out of the answer.
    auto item = v.extra_items.find(x.extra_id);
    out.extras.push_back({.extra_id = x.extra_id,
                          .item_id = item == v.extra_items.end() ? "" : item->second,
                          .qty_milli = x.qty_milli,
                          .source = api::RentalBookingExtraSource(x.source)});
  }
  out.deposit = Deposit(v);
  for (const reservation::ChargeRef& c : v.charges) out.charges.push_back(RentalChargeRef(c));
  out.checked_out_at = StoredTime(b.checked_out_at);
  out.returned_at = StoredTime(b.returned_at);
  out.closed_at = StoredTime(b.closed_at);
  out.cancelled_at = StoredTime(b.cancelled_at);
  out.no_show_at = StoredTime(b.no_show_at);
  out.cancel_reason = OptionalText(b.cancel_reason);
  out.note = b.note;
  out.version = b.version;
  out.created_at = store::UTC(b.created_at);
  out.updated_at = store::UTC(b.updated_at);
  return out;
}

api::RentalBlock RentalBlock(const store::RentalBlock& b) {
  api::RentalBlock out;
  out.id = b.id;
  // A block can name a unit, a skipper or both; an empty id leaves its member out.
  if (!b.unit_id.empty()) out.unit_id = b.unit_id;
  if (!b.skipper_id.empty()) out.skipper_id = b.skipper_id;
  out.from = StoredPoint(b.from_on, b.from_slot);
  out.to = StoredPoint(b.to_on, b.to_slot);
  out.reason = b.reason;
  out.note = b.note;
  out.version = b.version;
  out.created_at = store::UTC(b.created_at);
  out.updated_at = store::UTC(b.updated_at);
  return out;
}

// Joins the opening hours, buffer and bands from the settings with the rows, so a client can draw
// the grid from this one answer.
api::RentalPlanner RentalPlanner(const reservation::PlannerView& v) {
  api::RentalPlanner out;
  out.from = v.from.String();
  out.to = v.to.String();
  out.view = api::RentalPlannerView(v.view);
  out.open_from_slot = v.settings.row.open_from_slot;
  out.open_to_slot = v.settings.row.open_to_slot;
  out.buffer_slots = v.settings.row.buffer_slots;
  for (const store::RentalBand& b : v.settings.bands) {
    out.bands.push_back({.code = b.code,
                         .from_slot = b.from_slot,
                         .label = RentalI18n(b.label),
                         .to_slot = b.to_slot});
  }
  for (const reservation::PlannerRow& r : v.rows) {
    api::RentalPlannerRow row;
    row.kind = api::RentalPlannerRowKind(r.kind);
    row.id = r.id;
    row.code = r.code;
    // Category, status and seats are filled for unit rows only. For another kind of row they are
    // not read at all, which keeps an empty text out of the enums.
    if (r.kind == "unit") {
      row.category = api::RentalCategory(r.category);
      row.status = api::RentalUnitStatus(r.status);
      row.seats = r.seats;
    }
    row.segments = Map<api::RentalPlannerSegment>(r.segments, Segment);
    out.rows.push_back(std::move(row));
  }
  return out;
}

// Copies the units and skippers as the search returned them; no filtering takes place here, and
// within_hours is passed on for the client to judge.
api::RentalAvailability RentalAvailability(const reservation::AvailabilityView& v) {
  api::RentalAvailability out;
  for (const reservation::AvailableUnit& u : v.units) {
    out.units.push_back({.category = api::RentalCategory(u.category),
                         .code = u.code,
                         .formula_ids = u.formula_ids,
                         .licence_required = u.licence_required,
                         .seats = u.seats,
                         .unit_id = u.unit_id});
  }
  for (const reservation::AvailableSkipper& s : v.skippers) {
    out.skippers.push_back(
        {.name = s.name, .skipper_id = s.skipper_id, .within_hours = s.within_hours});
  }
  return out;
}

// The four lists are converted independently and nothing is deduplicated, so a booking that the
// service puts in both returns_due and late appears in both.
api::RentalDay RentalDay(const reservation::DayView& v) {
  api::RentalDay out;
  out.date = v.date.String();
  out.pickups = Map<api::RentalDayEntry>(v.pickups, DayEntry);
  out.out = Map<api::RentalDayEntry>(v.out, DayEntry);
  out.returns_due = Map<api::RentalDayEntry>(v.returns_due, DayEntry);
  out.late = Map<api::RentalDayEntry>(v.late, DayEntry);
  return out;
}

}  // namespace vorlo::http::view
