// Check-out: a confirmed booking with nothing missing on its check-out draft is handed over.
// In one transaction the main charge is ensured, the booking checked out, the draft completed
// and the check-out report composed; any failure leaves none of it.
#include <nlohmann/json.hpp>

#include "base/utf8.h"
#include "domain/auth/errors.h"
#include "domain/docs/service.h"
#include "domain/rental/handover/errors.h"
#include "domain/rental/handover/service.h"
#include "store/db/value.h"

namespace vorlo::rental::handover {

// Turns a confirmed booking and its check-out draft into a completed handover. CheckOut validates
// the note and the time before opening its transaction, then locks the booking, loads the draft
// and runs the refusals before anything is written. The writes depend on their order: charge,
// booking status, handover row, then the report, which is built from that row. The returned view
// is read only after the commit.
std::string AppendNote(std::string_view notes, std::string_view note) {
  if (note.empty()) return std::string(notes);
  // With no earlier notes the joined text starts with a newline, and the trim removes it: "" and
  // "ok" give "ok", while "a" and "ok" give two lines.
  return std::string(TrimSpace(std::string(notes) + "\n" + std::string(note)));
}

void Service::ComposeReportTx(const Context& ctx, store::Tx& tx,
                              const store::MarinaScope& scope, const store::RentalHandover& h,
                              Time at) const {
  // A service wired without documents still checks the boat out; there is just no report.
  if (d_.docs == nullptr) return;
  docs::ComposeRequest req;
  req.kind = "rental_handover";
  req.subject_type = "rental_booking";
  req.subject_id = h.id;
  req.created_by = h.completed_by_user_id;
  req.at = at;
  d_.docs->ComposeTx(ctx, tx, scope, req);
}

reservation::BookingView Service::CheckOut(const Context& ctx, const Principal& p,
                                           std::string_view marina, std::string_view booking_id,
                                           int64_t expected, Time actual,
                                           std::string_view note_in) const {
  store::MarinaScope scope = Authorize(ctx, p, marina, {{"rental_bookings", booking_id}});
  std::string note(TrimSpace(note_in));
  if (CountRunes(note) > kMaxNote) throw auth::MakeValidationError("note", "too_long");
  Time now = Now();
  // A zero time means the handover happens now. Otherwise actual_at keeps the given time while
  // completed_at keeps the clock: a 09:30 handover entered at 10:05 stores both.
  Time at = IsZero(actual) ? now : store::UTC(actual);
  if (at > now + kFutureSkew) throw auth::MakeValidationError("actual_at", "in_future");
  audit::Actor actor = p.Actor();
  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    // The draft is loaded after this lock, so the checks below judge a booking that is already
    // held for this change.
    store::RentalBooking b = Lock(c, tx, scope, booking_id, expected, {"confirmed"});
    Draft d = LoadDraft(c, tx, scope, b, kCheckout);
    std::vector<std::string> missing = Missing(d, kCheckout);
    if (!missing.empty()) throw MakeIncompleteError(std::move(missing));
    // The reading is compared only when the unit has fuel and the draft carries hours. An equal
    // reading passes: 120000 against a stored 120000 is accepted, 119999 is refused.
    if (d.unit.fuel_type != "none" && d.handover->engine_hours_milli &&
        d.unit.engine_hours_milli > *d.handover->engine_hours_milli) {
      throw Error(kErrEngineHoursDecreasing);
    }
    // The licence must last through the booking's final day. One that expires on ends_on itself
    // passes, one that expires the day before does not.
    if (d.identity && !d.identity->licence_expires_on.IsZero() &&
        d.identity->licence_expires_on < b.ends_on) {
      throw Error(kErrLicenceExpired);
    }
    EnsureMainChargeTx(c, tx, scope, actor, b);
    d_.reservations->CheckOutTx(c, tx, scope, actor, b.id, expected, at);
    store::RentalHandover h = *d.handover;
    h.actual_at = at;
    h.completed_at = now;
    // An actor that is not a user leaves the field empty, and the report is then printed without
    // an operator.
    h.completed_by_user_id = actor.type == "user" ? actor.id : "";
    h.notes = AppendNote(h.notes, note);
    store::UpdateRentalHandover(c, tx, scope, h, now);
    ComposeReportTx(c, tx, scope, h, at);
    nlohmann::ordered_json diff = {
        {"booking_id", b.id}, {"phase", kCheckout}, {"actual_at", store::FormatTime(at)}};
    Audit(c, tx, scope, actor, "rental_handover.complete", "rental_handover", h.id, diff.dump());
  });
  return BookingOf(ctx, p, marina, booking_id);
}

}  // namespace vorlo::rental::handover
