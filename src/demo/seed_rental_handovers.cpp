// The rental handovers step: nine rentals of the last three days taken through the whole
// hand-over (identity, photos, the contract signed on screen, a card deposit, check-out,
// check-in, close), and the check-out of the first four of today's confirmed bookings, two of
// them back already, one with a damage. Every action happens at the instant it would have
// happened, on a clock application whose clock the step moves before each one.
#include <fmt/format.h>

#include <chrono>
#include <map>

#include "app/app.h"
#include "app/components.h"
#include "calendar/location.h"
#include "clock/clock.h"
#include "demo/seed.h"
#include "demo/seed_lists.h"
#include "demo/seed_rental.h"
#include "domain/auth/errors.h"
#include "domain/cash/errors.h"
#include "domain/cash/service.h"
#include "domain/profile/image.h"
#include "domain/rental/fleet/service.h"
#include "domain/rental/handover/service.h"
#include "domain/rental/reservation/service.h"
#include "domain/rental/slots/slots.h"
#include "store/db/db.h"
#include "store/deadlines.h"
#include "store/rental_bookings.h"
#include "store/rental_fleet.h"
#include "store/rental_handovers.h"

namespace vorlo::demo {

namespace handover = rental::handover;

namespace {

// A rental that starts and ends on the same day, `day` being a negative offset from today and the
// two ends half-hour slots.
struct PastRental {
  int day;
  std::string_view unit, formula;
  int start, end;
  bool damage;
};
// Each unit appears once, so no row depends on another having been checked in. A new row must also
// stay clear of yesterday's no-show on GOM65, from slot 20 to 24.
constexpr PastRental kPastRentals[] = {
    {-3, "GOM58", "GIORNATA", 16, 38, false},       {-3, "SUP1", "ORARIA", 20, 24, false},
    {-3, "OPEN60", "MEZZA-MATTINA", 16, 26, false}, {-2, "GOM65", "MEZZA-MATTINA", 16, 26, true},
    {-2, "OPEN55", "MEZZA-POMERIGGIO", 28, 38, false}, {-2, "VELA32", "GIORNATA", 16, 38, false},
    {-1, "VELA26", "GIORNATA", 16, 38, false},      {-1, "GOM50", "ORARIA", 22, 26, false},
    {-1, "SUP2", "ORARIA", 28, 32, false},
};

// Shared by the damage record and the note on the hull line of the checklist, so the two agree.
constexpr std::string_view kDamage = "Graffio sul tubolare di dritta";

// Midnight of `day` in the zone plus `hours`.
Time LocalAt(calendar::Date day, int hours, const calendar::Location* zone) {
  // The hours are elapsed time, not a wall-clock reading: on a day when the clocks go forward
  // during the night, 9 gives 10:00 local time.
  return rental::slots::Instant(day, 0, zone) + std::chrono::hours(hours);
}

// The field errors of a validation failure as "[field code, …]"; empty for other errors.
std::string FieldList(const Error& e) {
  // Two field errors come out as "[field code, field code]". A validation error without fields
  // still gives "[]", so an empty result means only that the error was of another kind.
  const auto* v = errors::As<auth::ValidationError>(e);
  if (v == nullptr) return "";
  std::string out;
  for (const auth::FieldError& f : v->fields) {
    out += (out.empty() ? "" : ", ") + f.field + " " + f.code;
  }
  return "[" + out + "]";
}

// An id of twelve characters or fewer is returned whole.
std::string LastTwelve(const std::string& id) {
  return id.size() > 12 ? id.substr(id.size() - 12) : id;
}

// Carries out the desk's work on one booking at whatever instant the application's clock shows, so
// the caller sets the clock before each call. It holds references to the context, application,
// principal and settings, which must outlive it.
struct Desk {
  const Context& ctx;
  app::App& app;  // the clock application
  const auth::Principal& p;
  std::string marina;
  const rental::fleet::Settings& settings;

  handover::Service& Handover() const { return *app.components().rental_handover; }
  Time Now() const { return store::UTC(app.clock().Now()); }

  // Gathers identity, photos, signature, deposit and checklist before the check-out itself. `n`
  // makes the papers differ between rentals: 10 gives CA10010DE and LN-DEMO-010. Today's rentals
  // use 0 to 3 and past ones 10 to 18, so the numbers do not meet.
  void CheckOut(const store::RentalBooking& b, int n, std::string_view deposit_mode) const {
    store::MarinaScope scope = store::ResolveMarinaScope(ctx, app.db(), marina);
    store::RentalUnit unit = store::GetRentalUnit(ctx, app.db(), scope, b.unit_id);
    // Counted from the moved clock, about four years after the rental, so the papers are valid on
    // the day.
    const calendar::Date expires = calendar::In(Now(), nullptr).AddDays(1500);
    Handover().PutIdentity(
        ctx, p, marina, b.id,
        handover::IdentityInput{.document_type = "identity_card",
                                .document_number = fmt::format("CA{:05d}DE", 10000 + n),
                                .document_expires_on = expires,
                                .licence_number = fmt::format("LN-DEMO-{:03d}", n),
                                .licence_category = "Entro 12 miglia",
                                .licence_expires_on = expires});
    std::vector<std::string> kinds = {"id_document", "licence"};
    // At least one boat photo is taken even if the settings ask for none.
    for (int64_t k = 0; k < std::max<int64_t>(1, settings.row.checkout_min_photos); ++k) {
      kinds.push_back("boat");
    }
    for (size_t k = 0; k < kinds.size(); ++k) {
      // The shade keeps only the low eight bits: photo 1 of rental 13 gives 261, stored as 5.
      Handover().UploadPhoto(ctx, p, marina, b.id, handover::kCheckout,
                             handover::PhotoInput{.kind = kinds[k],
                                                  .content_type = "image/png",
                                                  .body = seedPhoto(static_cast<uint8_t>(
                                                      static_cast<int>(k) + 20 * n))});
    }
    // The subtraction wraps in eight bits, which amounts to adding 200: rental 0 gets shade 200
    // and rental 10 gets 210.
    Handover().SignContract(ctx, p, marina, b.id,
                            handover::SignInput{.driver = "screen",
                                                .png = seedPhoto(static_cast<uint8_t>(n - 56)),
                                                .device_label = "Telefono pontile"});
    // A unit without a deposit skips this; each unit of the fleet step has one.
    if (unit.deposit_cents > 0) {
      Handover().StartDeposit(ctx, p, marina, b.id,
                              handover::DepositInput{.mode = std::string(deposit_mode)});
    }
    handover::ChecklistInput list;
    // Built from the booking id, with different prefixes for check-out and check-in, so the two
    // checklists of a booking have different references.
    list.client_ref = "seed-co-" + LastTwelve(b.id);
    list.items = seedChecklist(settings, unit.category, true);
    list.fuel_eighths = 8;
    // Thousandths of an hour: half an hour above the unit's stored reading.
    list.engine_hours_milli = unit.engine_hours_milli + 500;
    Handover().SaveChecklist(ctx, p, marina, b.id, handover::kCheckout, std::move(list));
    // `b` was read before the calls above, which may have changed the booking, so the version is
    // read again.
    const int64_t version = store::GetRentalBooking(ctx, app.db(), scope, b.id).version;
    Handover().CheckOut(ctx, p, marina, b.id, version, Time{}, "");
  }

  // Takes an id and reads the booking itself, because the caller's copy dates from before the
  // check-out.
  void CheckIn(const std::string& booking_id, bool damage) const {
    store::MarinaScope scope = store::ResolveMarinaScope(ctx, app.db(), marina);
    store::RentalBooking b = store::GetRentalBooking(ctx, app.db(), scope, booking_id);
    store::RentalUnit unit = store::GetRentalUnit(ctx, app.db(), scope, b.unit_id);
    handover::ChecklistInput list;
    list.client_ref = "seed-ci-" + LastTwelve(b.id);
    list.items = seedChecklist(settings, unit.category, !damage);
    // The boat left with 8 eighths, so a quarter of the tank has been used.
    list.fuel_eighths = 6;
    list.engine_hours_milli = unit.engine_hours_milli + 3500;
    Handover().SaveChecklist(ctx, p, marina, b.id, handover::kCheckin, std::move(list));
    for (int64_t k = 0; k < std::max<int64_t>(1, settings.row.checkin_min_photos); ++k) {
      Handover().UploadPhoto(
          ctx, p, marina, b.id, handover::kCheckin,
          handover::PhotoInput{.kind = "boat",
                               .content_type = "image/png",
                               .body = seedPhoto(static_cast<uint8_t>(k + 150))});
    }
    handover::CheckInInput in;
    in.returned_at = Now();
    in.deposit_decision = "release";
    // The estimate is capped by the deposit, so the amount retained cannot exceed it: a deposit of
    // 30000 gives 8000 and one of 5000 gives 5000. With no deposit nothing is recorded as damage,
    // though the hull line of the checklist still fails.
    if (damage && b.deposit_cents > 0) {
      const int64_t estimate = std::min<int64_t>(b.deposit_cents, 8000);
      // Created before its photo, which has to carry the damage id.
      handover::DamageView d = Handover().CreateDamage(
          ctx, p, marina, b.id,
          handover::DamageInput{.description = std::string(kDamage), .estimate_cents = estimate});
      Handover().UploadPhoto(ctx, p, marina, b.id, handover::kCheckin,
                             handover::PhotoInput{.kind = "damage",
                                                  .damage_id = d.damage.id,
                                                  .content_type = "image/png",
                                                  .body = seedPhoto(177)});
      in.deposit_decision = "retain";
      in.retain_cents = estimate;
    }
    Handover().CheckIn(ctx, p, marina, b.id, b.version, std::move(in));
  }
};

// Each row moves the shared clock three times: to the booking, the check-out and the check-in. The
// services come from the desk's application, the one that reads this clock, so the records get
// those past instants.
void seedPastRentals(const Context& ctx, const Desk& desk, const store::MarinaScope& scope,
                     const calendar::Location* zone, calendar::Date today, clock::Fake& clock) {
  app::Components& c = desk.app.components();
  std::map<std::string, std::string, std::less<>> units, formulas;
  for (const rental::fleet::UnitView& u :
       c.rental_fleet->ListUnits(ctx, desk.p, desk.marina, {.limit = 1000}).first) {
    units[u.unit.code] = u.unit.id;
  }
  for (const store::RentalFormula& f : c.rental_fleet->ListFormulas(ctx, desk.p, desk.marina, true)) {
    formulas[f.code] = f.id;
  }
  for (size_t i = 0; i < std::size(kPastRentals); ++i) {
    const PastRental& row = kPastRentals[i];
    auto unit = units.find(row.unit);
    auto formula = formulas.find(row.formula);
    if (unit == units.end() || formula == formulas.end()) continue;
    const calendar::Date day = today.AddDays(row.day);
    // Booked two days ahead at 18:00. The clock also jumps back between rows: the first ends three
    // days ago in the evening, and the second is booked on the evening five days ago.
    clock.Set(LocalAt(day.AddDays(-2), 18, zone));
    rental::reservation::CreateInput in;
    in.unit_id = unit->second;
    in.formula_id = formula->second;
    in.range = rental::slots::Range{.start = {day, row.start}, .end = {day, row.end}};
    in.allow_outside_hours = true;
    // Names go on from number 23, after those of the planner, and the remainder wraps round to the
    // start of the list if it is shorter.
    in.renter = rental::reservation::Renter{
        .name = std::string(kRenterNames[(i + 23) % kRenterNames.size()]),
        .phone = fmt::format("+39 000 00001{:02d}", i)};
    rental::reservation::BookingView made = seedWrapped(fmt::format("past rental {}", i), [&] {
      return c.rental_bookings->Create(ctx, desk.p, desk.marina, in);
    });
    // `Create` returns a view, while the check-out works on the stored row.
    store::RentalBooking b = store::GetRentalBooking(ctx, desk.app.db(), scope, made.booking.id);
    // A start at slot 16 is checked out at 07:50, and an end at slot 38 is checked in at 18:55,
    // inside the booked time and so not late.
    clock.Set(rental::slots::Instant(day, row.start, zone) - std::chrono::minutes(10));
    seedWrapped(fmt::format("past rental check-out {}", i),
                [&] { desk.CheckOut(b, static_cast<int>(i) + 10, "card_pos"); });
    clock.Set(rental::slots::Instant(day, row.end, zone) - std::chrono::minutes(5));
    seedWrapped(fmt::format("past rental check-in {}", i),
                [&] { desk.CheckIn(b.id, row.damage); });
    // Read again for the status and version the check-in left. If the booking cannot be read, or
    // is not "returned", it stays unclosed and the loop goes on.
    store::RentalBooking back;
    try {
      back = store::GetRentalBooking(ctx, desk.app.db(), scope, b.id);
    } catch (const Error&) {
      continue;
    }
    if (back.status != "returned") continue;
    seedWrapped(fmt::format("past rental close {}", i), [&] {
      return c.rental_handover->Close(ctx, desk.p, desk.marina, b.id, back.version);
    });
  }
}

}  // namespace

// Ten minutes before the start and five before the end, but not later than `now`, so no handover
// is dated in the future. At 10:00 a rental from 08:30 to 13:00 goes out at 08:20 and is back at
// 10:00; at 07:00 both instants are 07:00.
std::pair<Time, Time> seedHandoverTimes(Time start, Time end, Time now) {
  Time out = std::min(start - std::chrono::minutes(10), now);
  Time in = std::min(end - std::chrono::minutes(5), now);
  // Keeps the return from coming before the check-out even if the end given lies before the start.
  return {out, std::max(in, out)};
}

// The settings and category decide the keys. With `all_ok` false only the "hull" entry fails, so a
// category without that key still gets a full list of passes.
std::vector<handover::ChecklistEntry> seedChecklist(const rental::fleet::Settings& settings,
                                                    std::string_view category, bool all_ok) {
  std::vector<handover::ChecklistEntry> out;
  for (const std::string& key : handover::ChecklistKeys(settings, category)) {
    if (!all_ok && key == "hull") {
      out.push_back({.key = key, .ok = false, .note = std::string(kDamage)});
    } else {
      out.push_back({.key = key, .ok = true});
    }
  }
  return out;
}

// A plain opaque PNG of 24 by 16 pixels. `v` is the red channel, so a different value gives a
// different picture.
std::string seedPhoto(uint8_t v) {
  profile::Image8 img;
  img.width = 24;
  img.height = 16;
  img.rgba.reserve(24 * 16 * 4);
  for (int i = 0; i < 24 * 16; ++i) {
    img.rgba.insert(img.rgba.end(), {v, 120, 160, 255});
  }
  return profile::encodePNG(img);
}

// Comes after the bookings step, whose confirmed rentals of today it hands over. Past rentals go
// first, then today's, all on one application with a movable clock.
void seedRentalHandovers(const Context& ctx, app::App& a, const auth::Principal& p,
                         SeedResult& r) {
  app::Components& c = a.components();
  if (!c.rental_handover || !c.rental_bookings || !c.rental_fleet) return;
  const std::string& m = r.marina_id;
  if (store::CountRentalHandovers(ctx, a.db(), seedDoneScope(r)) > 0) return;
  store::MarinaScope scope = store::ResolveMarinaScope(ctx, a.db(), m);
  std::shared_ptr<const calendar::Location> zone =
      calendar::LoadLocation(store::MarinaTimezone(ctx, a.db(), scope));
  const calendar::Date today = calendar::In(a.clock().Now(), zone.get());
  // On a planner fresh from the bookings step the first four are GOM58 and VELA26 at 08:00, OPEN55
  // at 08:30 and SUP1 at 09:00. Holds are left out by the status filter.
  std::vector<store::RentalBooking> todays =
      store::ListRentalBookings(
          ctx, a.db(), scope,
          store::RentalBookingFilter{.status = "confirmed", .starts_on = today, .by_start = true})
          .first;
  // Leaves the past rentals out as well, so they appear only together with today's.
  if (todays.empty()) return;
  const rental::fleet::Settings settings = c.rental_fleet->LoadSettingsTx(ctx, a.db(), scope);
  // Today's deposits are taken in cash, so a cash session is opened first. One that is already
  // open will do; any other error stops the step.
  if (c.cash) {
    try {
      c.cash->OpenSession(ctx, p, m, "", 0);
    } catch (const Error& e) {
      if (!errors::Is(e, cash::kErrSessionOpen)) {
        throw errors::Wrap("rental handover cash session", e);
      }
    }
  }
  // Six days back at 09:00 lies before the earliest past booking, which is made five days back at
  // 18:00.
  ClockApp past = seedClockApp(ctx, a, LocalAt(today.AddDays(-6), 9, zone.get()));
  const Desk desk{ctx, *past.app, p, m, settings};
  seedPastRentals(ctx, desk, scope, zone.get(), today, *past.clock);

  // Read from the real application, since the other clock has been moved by the past rentals.
  const Time now = a.clock().Now();
  for (size_t n = 0; n < todays.size() && n < 4; ++n) {
    const store::RentalBooking& b = todays[n];
    auto [out, in] = seedHandoverTimes(
        rental::slots::Instant(b.starts_on, b.start_slot, zone.get()),
        rental::slots::Instant(b.ends_on, b.end_slot, zone.get()), now);
    past.clock->Set(out);
    try {
      desk.CheckOut(b, static_cast<int>(n), "cash");
    } catch (const Error& e) {
      // A validation failure is reported with its field codes, which the plain message may not
      // show; other errors are only wrapped with the rental's number.
      const std::string fields = FieldList(e);
      if (fields.empty()) throw errors::Wrap(fmt::format("rental check-out {}", n), e);
      throw Error(fmt::format("rental check-out {}: {} {}", n, e.what(), fields), {e});
    }
    // The first two rentals stay out on the water. The third comes back with the damage, which for
    // OPEN55 keeps 80.00 of its 300.00 deposit, and the fourth comes back without any.
    if (n < 2) continue;
    past.clock->Set(in);
    seedWrapped(fmt::format("rental check-in {}", n), [&] { desk.CheckIn(b.id, n == 2); });
  }
}

}  // namespace vorlo::demo
