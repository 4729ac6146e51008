// The desk's read side: the planner of units and skippers, the availability search and the
// day board. Nothing here writes or locks; the slot rows decide at booking time.
#include <algorithm>
#include <set>

#include <nlohmann/json.hpp>

#include "base/utf8.h"
#include "calendar/location.h"
#include "store/customers.h"
#include "store/deadlines.h"
#include "domain/rental/reservation/service.h"

namespace vorlo::rental::reservation {

namespace {

// Decides whether a formula may be used with a category. The parse runs with exceptions off, so
// malformed text is simply not an array; that case and an empty list both mean no restriction and
// return true.
bool FitsCategory(const store::JSON& categories, std::string_view category) {
  nlohmann::json a = nlohmann::json::parse(categories.bytes(), nullptr, false);
  if (!a.is_array() || a.empty()) return true;
  // Entries that are not strings never match, so a list holding nothing but numbers fits no
  // category, unlike an empty list.
  return std::any_of(a.begin(), a.end(),
                     [&](const nlohmann::json& c) { return c.is_string() && c == category; });
}

// A day has slots 0 to 47, so slot 47 on one date is followed by slot 0 on the next. Both rows
// must come in date and slot order: 18 after 17 joins, 17 after 18 does not.
bool Contiguous(const store::RentalWindowRow& prev, const store::RentalWindowRow& next) {
  if (next.date == prev.date) return next.slot == prev.slot + 1;
  return prev.slot == 47 && next.slot == 0 && next.date == prev.date.AddDays(1);
}

}  // namespace

// Folds sorted rows into unbroken runs. The resource is not compared, so the caller must pass the
// rows of one resource only, as Planner does through its map.
std::vector<Segment> Segments(const std::vector<store::RentalWindowRow>& rows) {
  std::vector<Segment> out;
  for (size_t i = 0; i < rows.size();) {
    const store::RentalWindowRow& first = rows[i];
    size_t j = i + 1;
    // Contiguity is tested against the row just before, identity against the first row of the run.
    // Back-to-back bookings therefore stay apart even with no gap between them.
    while (j < rows.size() && Contiguous(rows[j - 1], rows[j]) &&
           rows[j].booking_id == first.booking_id && rows[j].block_id == first.block_id &&
           rows[j].kind == first.kind) {
      ++j;
    }
    const store::RentalWindowRow& last = rows[j - 1];
    // The end is exclusive: rows for slots 16, 17 and 18 give start 16 and end 19. A run that
    // reaches the end of a day ends at slot 48 of that date, not at slot 0 of the next. Status and
    // reason come from the first row.
    out.push_back({first.booking_id, first.block_id,
                   first.number != 0 ? BookingNumber(first.year, first.number) : "",
                   first.status, first.kind, first.reason, {first.date, first.slot},
                   {last.date, last.slot + 1}});
    i = j;
  }
  return out;
}

// True when no live owner holds one of the wanted slots. An empty owner list counts as free.
bool FreeFor(const std::vector<store::RentalSlotOwner>& owners,
             const std::vector<slots::Key>& keys, Time now) {
  // Owners are fetched for whole dates, so they can include slots outside the request; the set
  // narrows them to the exact date and slot pairs.
  std::set<std::pair<calendar::Date, int64_t>> wanted;
  for (const slots::Key& k : keys) wanted.emplace(k.date, k.slot);
  return std::none_of(owners.begin(), owners.end(), [&](const store::RentalSlotOwner& o) {
    if (!wanted.contains({o.date, o.slot})) return false;
    // An owner without an expiry blocks for good. One with an expiry still blocks at that very
    // instant and lets go only once the time has passed.
    return IsZero(o.expires_at) || !(o.expires_at < now);
  });
}

PlannerView Service::Planner(const Context& ctx, const Principal& p, std::string_view marina,
                             PlannerQuery q) const {
  store::MarinaScope scope = Authorize(ctx, p, marina);
  auth::ValidationError v;
  if (q.from.IsZero()) v.Add("from", "required");
  if (q.to.IsZero()) v.Add("to", "required");
  // The span is judged only when both dates are given, so a missing date yields just its own
  // error. From 1 March, 2 May is 62 days away and passes; 3 May is refused.
  if (!q.from.IsZero() && !q.to.IsZero() &&
      (q.to < q.from || q.from.DaysUntil(q.to) > 62)) {
    v.Add("to", "out_of_range");
  }
  if (!q.view.empty() && q.view != "days" && q.view != "hours" && q.view != "half_days") {
    v.Add("view", "invalid");
  }
  v.ThrowIfAny();
  PlannerView out;
  out.from = q.from;
  out.to = q.to;
  out.view = q.view.empty() ? "days" : q.view;
  out.settings = SettingsTx(ctx, *d_.db, scope);
  std::vector<store::RentalUnit> units =
      store::ListRentalUnitsForPlanner(ctx, *d_.db, scope, false, q.category);
  std::vector<store::RentalSkipper> skippers =
      store::ListRentalSkippersForPlanner(ctx, *d_.db, scope);
  std::map<std::string, std::vector<store::RentalWindowRow>> by_resource;
  // Two passes, units then skippers, fill the same map, which is keyed by resource id alone.
  for (bool skipper : {false, true}) {
    // The rows come by resource: the resource's entry is looked up once per run of them.
    std::vector<store::RentalWindowRow>* into = nullptr;
    for (store::RentalWindowRow& r :
         store::ListRentalWindowRows(ctx, *d_.db, scope, skipper, q.from, q.to)) {
      // The pointer is set only just before a row is pushed, so back() always has a row to look
      // at. Map entries do not move when others are added, so it also stays valid.
      if (into == nullptr || into->back().resource_id != r.resource_id) {
        into = &by_resource[r.resource_id];
      }
      into->push_back(std::move(r));
    }
  }
  // A resource without rows gets an empty list and still appears on the planner. Rows of a
  // resource outside the lists read above, say one filtered out by category, are never looked up.
  auto segments = [&](const std::string& id) {
    auto it = by_resource.find(id);
    return it == by_resource.end() ? std::vector<Segment>{} : Segments(it->second);
  };
  for (const store::RentalUnit& u : units) {
    out.rows.push_back({"unit", u.id, u.code, u.category, u.status, u.seats, segments(u.id)});
  }
  for (const store::RentalSkipper& s : skippers) {
    out.rows.push_back({"skipper", s.id, s.name, "", "", 0, segments(s.id)});
  }
  return out;
}

// Narrows the formulas first, then keeps the units that fit at least one and are free, then looks
// at skippers if asked.
AvailabilityView Service::Availability(const Context& ctx, const Principal& p,
                                       std::string_view marina,
                                       const AvailabilityQuery& q) const {
  store::MarinaScope scope = Authorize(ctx, p, marina);
  // This must come before the range is expanded: the reads below take the first and last key and
  // so need at least one.
  if (!slots::WellFormed(q.range)) throw auth::MakeValidationError("ends_on", "invalid");
  const Time now = Now();
  const fleet::Settings settings = SettingsTx(ctx, *d_.db, scope);
  std::vector<store::RentalFormula> formulas =
      store::ListRentalFormulasForBooking(ctx, *d_.db, scope);
  // A formula id not in the list is an error, while a known formula that does not suit the range
  // just leads to an empty result.
  if (!q.formula_id.empty()) {
    std::erase_if(formulas, [&](const store::RentalFormula& f) { return f.id != q.formula_id; });
    if (formulas.empty()) throw auth::MakeValidationError("formula_id", "not_found");
  }
  const slots::Settings slot_settings = settings.Slots();
  // ValidateRange reports a misfit by throwing, so the catch turns it into a filter. A formula
  // without a slot maximum passes 0.
  std::erase_if(formulas, [&](const store::RentalFormula& f) {
    try {
      slots::ValidateRange(f.kind, f.band_code, f.min_slots, f.max_slots.value_or(0), f.min_days,
                           f.max_days, slot_settings, q.range);
      return false;
    } catch (const Error&) {
      return true;
    }
  });
  // The keys cover the range plus its buffer. The split below relies on the range's own slots
  // coming first: 4 slots with a buffer of 2 give 6 keys, and the first 4 are the range itself.
  const std::vector<slots::Key> keys = slots::Expand(q.range, settings.row.buffer_slots);
  const auto n = static_cast<size_t>(slots::Count(q.range));
  const std::vector<slots::Key> own(keys.begin(), keys.begin() + static_cast<ptrdiff_t>(n));
  AvailabilityView out;
  for (const store::RentalUnit& u :
       store::ListRentalUnitsForPlanner(ctx, *d_.db, scope, false, q.category)) {
    if (u.status != "available") continue;
    std::vector<std::string> ids;
    for (const store::RentalFormula& f : formulas) {
      if (FitsCategory(f.categories, u.category)) ids.push_back(f.id);
    }
    // A unit that no remaining formula fits is dropped before its slots are read, which spares the
    // query.
    if (ids.empty()) continue;
    // Units must be free for the buffer too. The dates come from the keys, not the range, because
    // the buffer can run into the next day.
    if (!FreeFor(store::RentalSlotOwners(ctx, *d_.db, scope, false, u.id, keys.front().date,
                                         keys.back().date),
                 keys, now)) {
      continue;
    }
    int64_t kw = 0;
    if (u.licence == "threshold") {
      try {
        kw = store::EngineKWMilli(store::RentalVesselEnginesJSON(ctx, *d_.db, scope, u.vessel_id));
      } catch (const Error&) {
        kw = 0;
      }
    }
    out.units.push_back({u.id, u.code, u.category, u.seats,
                         fleet::LicenceRequired(u.licence, kw,
                                                settings.row.licence_threshold_kw_milli),
                         std::move(ids)});
  }
  if (!q.skippers) return out;
  for (const store::RentalSkipper& s : store::ListRentalSkippersForPlanner(ctx, *d_.db, scope)) {
    // A licence that expires on the last day still counts: for a range ending 10 June, 10 June
    // passes and 9 June does not. A skipper with no expiry date recorded is kept.
    if (!s.licence_expires_on.IsZero() && s.licence_expires_on < q.range.end.date) continue;
    // Skippers are checked against the range alone, so one who is busy only during the unit's
    // buffer is still offered.
    if (!FreeFor(store::RentalSlotOwners(ctx, *d_.db, scope, true, s.id, keys.front().date,
                                         keys.back().date),
                 own, now)) {
      continue;
    }
    // Working hours do not exclude a skipper; the result is passed on as a flag.
    out.skippers.push_back(
        {s.id, s.name,
         WithinHours(store::ListRentalSkipperHours(ctx, *d_.db, scope, s.id), q.range)});
  }
  return out;
}

DayView Service::Day(const Context& ctx, const Principal& p, std::string_view marina,
                     calendar::Date date) const {
  store::MarinaScope scope = Authorize(ctx, p, marina);
  const Time now = Now();
  auto zone = store::MarinaLocation(ctx, *d_.db, scope);
  // Today is taken in the marina's zone, since around midnight the UTC date can differ from the
  // local one.
  if (date.IsZero()) date = calendar::In(now, zone.get());
  const fleet::Settings settings = SettingsTx(ctx, *d_.db, scope);
  store::RentalBookingFilter starting;
  starting.starts_on = date;
  starting.statuses = {"held", "confirmed"};
  starting.by_start = true;
  std::vector<store::RentalBooking> rows =
      store::ListRentalBookings(ctx, *d_.db, scope, starting).first;
  store::RentalBookingFilter out_at_sea;
  // No date is set here, so a boat that went out days ago and is still out also shows on the
  // board.
  out_at_sea.status = "checked_out";
  out_at_sea.by_start = true;
  for (store::RentalBooking& b : store::ListRentalBookings(ctx, *d_.db, scope, out_at_sea).first) {
    rows.push_back(std::move(b));
  }
  DayView out;
  out.date = date;
  std::map<std::string, std::string> names;
  // The booking's own renter contact wins over the customer record. Names are cached by customer
  // id, failed lookups included as empty, so each customer is read at most once.
  auto renter_name = [&](const BookingView& v) -> std::string {
    if (v.renter && !v.renter->name.empty()) return v.renter->name;
    const std::string& id = v.booking.customer_id;
    if (id.empty()) return "";
    auto it = names.find(id);
    if (it != names.end()) return it->second;
    std::string name;
    try {
      store::Customer c = store::GetCustomer(ctx, *d_.db, scope, id);
      std::string company(TrimSpace(c.company_name));
      name = !company.empty() ? company : std::string(TrimSpace(c.first_name + " " + c.last_name));
    } catch (const Error&) {
      name.clear();
    }
    return names.emplace(id, name).first->second;
  };
  for (const BookingView& v : Views(ctx, *d_.db, scope, std::move(rows))) {
    const store::RentalBooking& b = v.booking;
    DayEntry e;
    e.booking_id = b.id;
    e.number = b.number != 0 ? BookingNumber(b.year, b.number) : "";
    e.status = b.status;
    e.unit_id = b.unit_id;
    e.unit_code = v.unit_code;
    e.skipper_id = b.skipper_id;
    e.renter_name = renter_name(v);
    e.range = v.Range();
    e.starts_at = v.starts_at;
    e.ends_at = v.ends_at;
    e.deposit_status = b.deposit_status;
    bool main = false;
    // Adds up what is still owed charge by charge. A total of 10000 with 4000 paid adds 6000; an
    // overpaid charge adds nothing and does not lower the others.
    for (const ChargeRef& c : v.charges) {
      if (c.status == "cancelled" || c.kind == "replaced") continue;
      if (c.kind == "main") main = true;
      if (c.total_cents - c.paid_cents > 0) e.unpaid_cents += c.total_cents - c.paid_cents;
    }
    // With no live main charge, the booking's own total is still owed, except for a hold. A
    // cancelled main charge was skipped above and so does not count.
    if (!main && b.status != "held") e.unpaid_cents += b.total_cents;
    auto minutes = [&](Time from) {
      return std::chrono::duration_cast<std::chrono::minutes>(now - from).count();
    };
    if (b.status == "held" || b.status == "confirmed") {
      // The grace period decides whether a pickup is late, but the minutes run from the start.
      // With 30 minutes' grace and a 10:00 start, 10:30 is not late and 10:45 is late by 45.
      if (now > v.starts_at + std::chrono::minutes(settings.row.no_show_after_minutes)) {
        e.late = true;
        e.late_minutes = minutes(v.starts_at);
      }
      out.pickups.push_back(std::move(e));
      continue;
    }
    // Returns get no grace. Minutes are cut to whole ones, so a boat 40 seconds over is late by 0.
    if (now > v.ends_at) {
      e.late = true;
      e.late_minutes = minutes(v.ends_at);
    }
    // Copied rather than moved, because one entry can land in all three lists. Late pickups carry
    // only the flag and never reach the late list.
    out.out.push_back(e);
    if (b.ends_on == date) out.returns_due.push_back(e);
    if (e.late) out.late.push_back(e);
  }
  return out;
}

}  // namespace vorlo::rental::reservation
