// The rental bookings step: the rental planner around today, with 22 desk bookings from
// yesterday to thirteen days ahead (confirmed, held, one cancelled, one no-show), a hold that
// has already expired, a maintenance block on a paddle board and a skipper's day off, all
// through the reservation service.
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
#include "domain/rental/fleet/service.h"
#include "domain/rental/reservation/service.h"
#include "store/db/db.h"
#include "store/rental_bookings.h"

namespace vorlo::demo {
namespace {

// One planner row. Days are offsets from today, so -1 is yesterday, and slots count half hours
// from midnight: 16 is 08:00, 38 is 19:00 and 48 is the end of the day.
struct BookingRow {
  // Codes fixed by the fleet step; a row whose unit or formula is not found is skipped.
  std::string_view unit, formula;
  int start_day, start_slot, end_day, end_slot;
  // Position in the skipper list as the fleet service returns it, not an id.
  int skipper;  // -1: none
  bool hold, extra;
  // Action applied right after the booking is made; empty leaves it as created.
  std::string_view then;
};
// No two rows overlap on the same unit or the same skipper, and a new row has to keep to that. The
// position of a row also picks its renter name and phone, so inserting one in the middle shifts
// those of the rows after it.
constexpr BookingRow kBookings[] = {
    {"GOM58", "ORARIA", 0, 16, 0, 19, -1, false, true, ""},
    {"VELA26", "GIORNATA", 0, 16, 0, 38, 1, false, true, ""},
    {"OPEN55", "ORARIA", 0, 17, 0, 26, 0, false, false, ""},
    {"SUP1", "ORARIA", 0, 18, 0, 20, -1, false, false, ""},
    {"GOM70", "ORARIA", 0, 34, 0, 38, -1, false, false, ""},
    {"GOM50", "ORARIA", 0, 35, 0, 38, -1, false, true, ""},
    {"OPEN60", "ORARIA", 0, 36, 0, 38, -1, false, false, ""},
    {"SUP2", "ORARIA", 0, 36, 0, 38, -1, true, false, ""},
    {"GOM65", "GIORNATA", 1, 16, 1, 38, 2, false, false, ""},
    {"GOM58", "MEZZA-POMERIGGIO", 1, 28, 1, 38, -1, true, false, ""},
    {"VELA32", "PIU-GIORNI", 1, 18, 3, 36, 0, false, true, ""},
    {"OPEN55", "GIORNATA", 1, 16, 1, 38, -1, false, true, ""},
    {"VELA26", "PIU-GIORNI", 2, 18, 4, 36, 1, false, true, ""},
    {"GOM70", "MEZZA-MATTINA", 2, 16, 2, 26, 2, false, false, ""},
    {"SUP1", "ORARIA", 2, 20, 2, 24, -1, false, false, ""},
    {"GOM50", "GIORNATA", 3, 16, 3, 38, -1, false, false, ""},
    {"OPEN60", "MEZZA-POMERIGGIO", 4, 28, 4, 38, -1, true, false, ""},
    {"GOM58", "ORARIA", 5, 22, 5, 28, -1, true, false, ""},
    {"GOM65", "MEZZA-MATTINA", 5, 16, 5, 26, 0, false, false, ""},
    {"GOM58", "SETTIMANA", 7, 16, 13, 38, -1, false, false, ""},
    {"OPEN55", "ORARIA", 3, 20, 3, 24, -1, false, false, "cancel"},
    {"GOM65", "ORARIA", -1, 20, -1, 24, -1, false, false, "no_show"},
};

// Both ends count from the same `today`, so a range may cross midnight or a month end: (1, 18, 3,
// 36) runs from tomorrow at 09:00 to 18:00 two days later.
rental::slots::Range DayRange(calendar::Date today, int start_day, int start_slot, int end_day,
                              int end_slot) {
  return rental::slots::Range{.start = {today.AddDays(start_day), start_slot},
                              .end = {today.AddDays(end_day), end_slot}};
}

}  // namespace

// Runs after the fleet step, whose units, formulas, skippers and extras it looks up by code or
// position. One booking found in the done scope ends the whole step, so the rows are not added a
// second time.
void seedRentalBookings(const Context& ctx, app::App& a, const auth::Principal& p, SeedResult& r) {
  app::Components& c = a.components();
  if (!c.rental_bookings || !c.rental_fleet) return;
  rental::reservation::Service& bookings = *c.rental_bookings;
  rental::fleet::Service& fleet = *c.rental_fleet;
  const std::string& m = r.marina_id;
  if (!store::ListRentalBookings(ctx, a.db(), seedDoneScope(r), {.limit = 1}).first.empty()) {
    return;
  }
  store::MarinaScope scope = store::ResolveMarinaScope(ctx, a.db(), m);
  std::map<std::string, std::string> units, formulas;
  for (const rental::fleet::UnitView& u : fleet.ListUnits(ctx, p, m, {.limit = 1000}).first) {
    units[u.unit.code] = u.unit.id;
  }
  // Without units no row could be booked, and the hold and the block further down need them too.
  if (units.empty()) return;
  for (const store::RentalFormula& f : fleet.ListFormulas(ctx, p, m, true)) {
    formulas[f.code] = f.id;
  }
  std::vector<std::string> skippers;
  for (const rental::fleet::SkipperView& s : fleet.ListSkippers(ctx, p, m, true, "", 100).first) {
    skippers.push_back(s.skipper.id);
  }
  // The rows are anchored on the marina's own calendar date, which near midnight can differ from
  // the date in UTC.
  std::shared_ptr<const calendar::Location> loc =
      calendar::LoadLocation(store::MarinaTimezone(ctx, a.db(), scope));
  const calendar::Date today = calendar::In(a.clock().Now(), loc.get());
  std::vector<rental::fleet::ExtraView> extras = fleet.ListExtras(ctx, p, m, std::nullopt);

  for (size_t j = 0; j < std::size(kBookings); ++j) {
    const BookingRow& row = kBookings[j];
    // `find` keeps a missing code from being inserted as an empty id, which `operator[]` would do.
    auto unit = units.find(std::string(row.unit));
    auto formula = formulas.find(std::string(row.formula));
    if (unit == units.end() || formula == formulas.end()) continue;
    rental::reservation::CreateInput in;
    in.unit_id = unit->second;
    in.formula_id = formula->second;
    // An index past the end of the list, as when fewer skippers exist, leaves the booking without
    // a skipper rather than reading out of bounds.
    if (row.skipper >= 0 && static_cast<size_t>(row.skipper) < skippers.size()) {
      in.skipper_id = skippers[static_cast<size_t>(row.skipper)];
    }
    in.range = DayRange(today, row.start_day, row.start_slot, row.end_day, row.end_slot);
    in.hold = row.hold;
    in.allow_outside_hours = true;
    // Rows 1 and 2 swap renter names; the phone below still follows the row number.
    const size_t name = j == 1 ? 2 : j == 2 ? 1 : j;
    in.renter = rental::reservation::Renter{.name = std::string(kRenterNames[name]),
                                            .phone = fmt::format("+39 000 00000{:02d}", j)};
    // Quantities are in thousandths, so 1000 is one piece of the first extra listed.
    if (row.extra && !extras.empty()) {
      in.extras.push_back(
          rental::fleet::ExtraQty{.extra_id = extras.front().id, .qty_milli = 1000});
    }
    rental::reservation::BookingView made = seedWrapped(
        fmt::format("rental booking {}", j), [&] { return bookings.Create(ctx, p, m, in); });
    if (row.then.empty()) continue;
    // The transition needs the id and version `Create` has just returned. Only a cancellation
    // carries a reason text; a no-show sends an empty one.
    seedWrapped(fmt::format("rental booking {} {}", j, row.then), [&] {
      return bookings.Transition(
          ctx, p, m, made.booking.id, made.booking.version,
          rental::reservation::TransitionInput{
              .action = std::string(row.then),
              .reason = row.then == "cancel" ? std::string("Meteo avverso") : std::string()});
    });
  }

  {
    // The hold is made by a copy of the service whose clock runs two hours late, so a desk hold
    // shorter than two hours is already over by the real clock. `earlier` is declared before
    // `past` and therefore outlives it.
    clock::Fake earlier(a.clock().Now() - std::chrono::hours(2));
    std::unique_ptr<rental::reservation::Service> past = bookings.WithClock(earlier);
    rental::reservation::CreateInput in;
    in.unit_id = units["GOM65"];
    in.formula_id = formulas["ORARIA"];
    // Day 6 is free for this unit: its table rows fall on days -1, 1 and 5.
    in.range = DayRange(today, 6, 20, 6, 24);
    in.hold = true;
    // The table uses names 0 to 21, so this is the next one.
    in.renter = rental::reservation::Renter{.name = std::string(kRenterNames[22])};
    seedWrapped("rental expired hold", [&] { return past->Create(ctx, p, m, in); });
  }
  // Covers two whole days, from the start of day 8 to the end of day 9. The board's own bookings
  // are on days 0 and 2, so nothing collides.
  seedWrapped("rental unit block", [&] {
    return bookings.CreateBlock(
        ctx, p, m,
        rental::reservation::BlockInput{.unit_id = units["SUP1"],
                                        .range = DayRange(today, 8, 0, 9, 48),
                                        .reason = "maintenance",
                                        .note = "Revisione"});
  });
  // `front()` needs a list that is not empty. This is the skipper with index 0 in the table, whose
  // last booking there is on day 5, well before the day off.
  if (!skippers.empty()) {
    seedWrapped("rental skipper block", [&] {
      return bookings.CreateBlock(
          ctx, p, m,
          rental::reservation::BlockInput{.skipper_id = skippers.front(),
                                          .range = DayRange(today, 10, 0, 10, 48),
                                          .reason = "day_off"});
    });
  }
}

}  // namespace vorlo::demo
