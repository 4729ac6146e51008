/*
 * Turns the rows of a RentalInput into the records of one view, then sums them into totals and
 * optional groups. BuildRental picks the view, and that view's function filters rows by period and
 * by RentalInput::keep, fills the fields that belong to the view and sorts the result. The
 * utilisation and revenue functions also add to the daily facts while they go through the rows.
 * FoldRental then serves both the overall totals and each group, so the two follow the same
 * arithmetic. It relies on each view's records having set the fields it sums.
 */
#include "domain/report/calc/rental.h"

#include <algorithm>
#include <map>
#include <utility>

namespace vorlo::report::calc {
namespace {

constexpr std::string_view kUtilisation = "utilisation";

// The map is allocated once and never freed, so it stays usable while other static objects are
// destroyed at exit. std::less<> lets RentalGroupAllowed look up a string_view without building a
// string.
const std::map<std::string, std::vector<std::string>, std::less<>>& RentalGroups() {
  static const auto* const kGroups =
      new std::map<std::string, std::vector<std::string>, std::less<>>{
          {"utilisation", {"unit", "category", "day", "week", "month"}},
          {"revenue", {"unit", "category", "formula", "line_kind", "day", "week", "month"}},
          {"damages", {"unit", "category", "status", "month"}},
          {"deposits", {"unit", "category", "formula", "mode", "status", "month"}},
      };
  return *kGroups;
}

std::string RentalOrNone(std::string s) { return s.empty() ? std::string("none") : s; }

Cents RentalMin(Cents a, Cents b) { return a.value() < b.value() ? a : b; }

// Makes one record per unit and day, including days without any slot row, so idle days still weigh
// on the ratio. With 22 slots a day, 4 blocked and 9 rented, a day has 18 available and a
// utilisation of 5000 basis points.
void RentalUtilisationRecords(const RentalInput& in, std::vector<RentalRecord>& out, Facts& facts) {
  std::map<std::pair<std::string, Date>, std::pair<int64_t, int64_t>, std::less<>> slots;
  for (const RentalSlotDay& s : in.slot_days) {
    // Several rows for the same unit and day are added up before any cap applies.
    auto& cell = slots[{s.unit_id, s.date}];
    cell.first += s.rented;
    cell.second += s.blocked;
  }
  int64_t per_day = std::max<int64_t>(in.slots_per_day, 0);
  Daily& daily = facts["rental_utilisation"];
  for (const RentalUnitInfo& u : in.units) {
    // Unit-days have no formula, so any formula filter rejects all units here and the view comes
    // out empty.
    if (!in.keep(u.id, u.category, "")) continue;
    for (Date d = in.from; !d.After(in.to); d = d.AddDays(1)) {
      int64_t rented = 0, blocked = 0;
      if (auto it = slots.find({u.id, d}); it != slots.end()) {
        rented = it->second.first;
        blocked = it->second.second;
      }
      // The creation day itself is open; only earlier days are closed. An unknown creation date
      // closes nothing.
      bool closed = u.retired || (!u.created_on.IsZero() && d.Before(u.created_on));
      // Blocked slots beyond the day's total give 0, not a negative availability.
      int64_t available = closed ? 0 : std::max<int64_t>(in.slots_per_day - blocked, 0);
      int64_t rented_slots = std::min(rented, per_day);
      // A closed day is kept when something was rented on it, with 0 available, so those rentals
      // still reach the totals.
      if (closed && rented_slots == 0 && available == 0) continue;
      RentalRecord r;
      r.date = d;
      r.unit_id = u.id;
      r.unit_code = u.code;
      r.category = u.category;
      r.available_slots = Opt::Of(available);
      r.rented_slots = Opt::Of(rented_slots);
      r.utilisation_bp = Scaled(rented_slots, available, 10000);
      r.ref = Ref{"rental_unit", u.id, u.code};
      // Units share the day's fact: slots rented go to num and slots available to den, summed over
      // the units that pass the filter.
      Fact& f = daily[d];
      f.num += rented_slots;
      f.den += available;
      out.push_back(std::move(r));
    }
  }
  // Codes come first and dates second, so a unit's days stay together. Being stable, the sort
  // keeps input order where both are equal.
  std::stable_sort(out.begin(), out.end(), [](const RentalRecord& a, const RentalRecord& b) {
    int c = CompareKeys({a.unit_code}, {b.unit_code});
    if (c != 0) return c < 0;
    return a.date < b.date;
  });
}

void RentalRevenueRecords(const RentalInput& in, std::vector<RentalRecord>& out, Facts& facts) {
  Daily& daily = facts["rental_revenue"];
  for (const RentalChargeLine& l : in.lines) {
    if (!InPeriod(l.issued_on, in.from, in.to)) continue;
    if (!in.keep(l.unit_id, l.category, l.formula_id)) continue;
    RentalRecord r;
    r.date = l.issued_on;
    r.unit_id = l.unit_id;
    r.unit_code = l.unit_code;
    r.category = l.category;
    r.formula_id = l.formula_id;
    r.formula_code = l.formula_code;
    r.booking_id = l.booking_id;
    r.booking_number = l.booking_number;
    r.line_kind = l.line_kind;
    r.charge_id = l.charge_id;
    r.net = OptCents::Of(l.net);
    r.vat = OptCents::Of(l.vat);
    r.gross = OptCents::Of(l.gross);
    r.ref = Ref{"charge", l.charge_id, l.booking_number};
    // Only num is filled, with net cents; den keeps its default because revenue is an amount and
    // not a ratio.
    daily[l.issued_on].num += l.net.value();
    out.push_back(std::move(r));
  }
  std::stable_sort(out.begin(), out.end(), [](const RentalRecord& a, const RentalRecord& b) {
    if (a.date != b.date) return a.date < b.date;
    // One charge can have several lines, so the line kind comes last to give them a fixed order.
    return CompareKeys({a.booking_number, a.charge_id, a.line_kind},
                       {b.booking_number, b.charge_id, b.line_kind}) < 0;
  });
}

void RentalDamageRecords(const RentalInput& in, std::vector<RentalRecord>& out) {
  for (const RentalDamageRow& d : in.damages) {
    if (!InPeriod(d.date, in.from, in.to)) continue;
    // Damage rows have no formula either, so a formula filter empties this view.
    if (!in.keep(d.unit_id, d.category, "")) continue;
    RentalRecord r;
    r.date = d.date;
    r.unit_id = d.unit_id;
    r.unit_code = d.unit_code;
    r.category = d.category;
    r.booking_id = d.booking_id;
    r.booking_number = d.booking_number;
    r.damage_id = d.id;
    r.damage_status = d.status;
    r.estimate = OptCents::Of(d.estimate);
    r.retained = OptCents::Of(d.retained);
    r.ref = Ref{"rental_booking", d.booking_id, d.booking_number};
    out.push_back(std::move(r));
  }
  std::stable_sort(out.begin(), out.end(), [](const RentalRecord& a, const RentalRecord& b) {
    if (a.date != b.date) return a.date < b.date;
    return CompareKeys({a.booking_number, a.damage_id}, {b.booking_number, b.damage_id}) < 0;
  });
}

void RentalDepositRecords(const RentalInput& in, std::vector<RentalRecord>& out) {
  for (const RentalDepositRow& d : in.deposits) {
    if (!InPeriod(d.date, in.from, in.to)) continue;
    if (!in.keep(d.unit_id, d.category, d.formula_id)) continue;
    // A booking without a deposit mode, or with status "none", gives no record and so does not
    // count in the totals.
    if (d.mode.empty() || d.status == "none") continue;
    RentalRecord r;
    r.date = d.date;
    r.unit_id = d.unit_id;
    r.unit_code = d.unit_code;
    r.category = d.category;
    r.formula_id = d.formula_id;
    r.formula_code = d.formula_code;
    r.booking_id = d.booking_id;
    r.booking_number = d.booking_number;
    r.deposit_mode = d.mode;
    r.deposit_status = d.status;
    // All four amounts start as a known zero, so a waived deposit still shows as a record with
    // zeros instead of unset values.
    r.deposit = r.retained = r.released = r.outstanding = OptCents::Of(Cents(0));
    r.ref = Ref{"rental_booking", d.booking_id, d.booking_number};
    if (d.mode != "waived" && d.status != "waived") {
      r.deposit = OptCents::Of(d.deposit);
      if (d.status == "released" || d.status == "retained" ||
          d.status == "partially_retained") {
        // Capping at the deposit keeps the released part from going negative: 25000 retained of
        // 20000 gives 20000 retained and 0 released, while 5000 of 20000 leaves 15000 released.
        Cents kept = RentalMin(d.retained, d.deposit);
        r.retained = OptCents::Of(kept);
        r.released = OptCents::Of(Cents(d.deposit.value() - kept.value()));
      } else if (d.status == "held" || d.status == "pending" || d.status == "authorized" ||
                 d.status == "capture_pending") {
        // These statuses mean nothing is settled yet, so the whole deposit is outstanding. A
        // status in neither list leaves just the deposit amount set above zero.
        r.outstanding = OptCents::Of(d.deposit);
      }
    }
    out.push_back(std::move(r));
  }
  std::stable_sort(out.begin(), out.end(), [](const RentalRecord& a, const RentalRecord& b) {
    if (a.date != b.date) return a.date < b.date;
    return CompareKeys({a.booking_number}, {b.booking_number}) < 0;
  });
}

// Adds up the field that f points to. It does not look at ok, so callers must pass fields that the
// view's records fill. An empty list gives a known zero.
OptCents RentalSum(const std::vector<const RentalRecord*>& rs, OptCents RentalRecord::*f) {
  int64_t sum = 0;
  for (const RentalRecord* r : rs) sum += (r->*f).value.value();
  return OptCents::Of(Cents(sum));
}

}  // namespace

// An empty filter passes everything and a set one needs an exact match. The second parameter is
// called cat because a parameter named category would hide the member it is compared with.
bool RentalInput::keep(std::string_view unit, std::string_view cat,
                       std::string_view formula) const {
  return (unit_id.empty() || unit_id == unit) && (category.empty() || category == cat) &&
         (formula_id.empty() || formula_id == formula);
}

// The view must already be resolved: an empty name is not read as utilisation here, so it allows
// no grouping except the empty one.
bool RentalGroupAllowed(std::string_view view, std::string_view group_by) {
  if (group_by.empty()) return true;
  const auto& groups = RentalGroups();
  auto it = groups.find(view);
  if (it == groups.end()) return false;
  return std::find(it->second.begin(), it->second.end(), group_by) != it->second.end();
}

std::vector<std::string> RentalKeys(std::string_view group_by, const RentalRecord& r) {
  auto day = [&r](auto&& key) {
    return r.date.IsZero() ? std::string("none") : std::string(key(r.date));
  };
  if (group_by == "unit") return {RentalOrNone(r.unit_code)};
  if (group_by == "category") return {RentalOrNone(r.category)};
  if (group_by == "formula") return {RentalOrNone(r.formula_code)};
  if (group_by == "line_kind") return {RentalOrNone(r.line_kind)};
  // A record comes from a single view, so at most one of the two statuses is filled and joining
  // them yields that one.
  if (group_by == "status") return {RentalOrNone(r.damage_status + r.deposit_status)};
  if (group_by == "mode") return {RentalOrNone(r.deposit_mode)};
  if (group_by == "day") return {day([](Date d) { return d.String(); })};
  if (group_by == "week") return {day([](Date d) { return WeekKey(d); })};
  if (group_by == "month") return {day([](Date d) { return MonthKey(d); })};
  return {};
}

// Fields of other views stay unset, which tells "not part of this view" from a sum of zero.
RentalTotals FoldRental(std::string_view view, const std::vector<const RentalRecord*>& records) {
  RentalTotals t;
  t.records = static_cast<int64_t>(records.size());
  if (view == "revenue") {
    t.net = RentalSum(records, &RentalRecord::net);
    t.vat = RentalSum(records, &RentalRecord::vat);
    t.gross = RentalSum(records, &RentalRecord::gross);
  } else if (view == "damages") {
    t.estimate = RentalSum(records, &RentalRecord::estimate);
    t.retained = RentalSum(records, &RentalRecord::retained);
  } else if (view == "deposits") {
    t.deposit = RentalSum(records, &RentalRecord::deposit);
    t.retained = RentalSum(records, &RentalRecord::retained);
    t.released = RentalSum(records, &RentalRecord::released);
    t.outstanding = RentalSum(records, &RentalRecord::outstanding);
  } else {
    // An unknown view also ends here; without records it gets zero slots and no ratio.
    int64_t available = 0, rented = 0;
    for (const RentalRecord* r : records) {
      available += r->available_slots.value;
      rented += r->rented_slots.value;
    }
    t.available_slots = Opt::Of(available);
    t.rented_slots = Opt::Of(rented);
    // The ratio is taken from the summed slots, not averaged over days, so days with more open
    // slots weigh more.
    t.utilisation_bp = Scaled(rented, available, 10000);
  }
  return t;
}

RentalBuilt BuildRental(const RentalInput& in) {
  std::string view = in.view.empty() ? std::string(kUtilisation) : in.view;
  RentalBuilt out;
  std::vector<RentalRecord>& records = out.result.records;
  if (view == kUtilisation) {
    RentalUtilisationRecords(in, records, out.facts);
  } else if (view == "revenue") {
    RentalRevenueRecords(in, records, out.facts);
  } else if (view == "damages") {
    RentalDamageRecords(in, records);
  } else if (view == "deposits") {
    RentalDepositRecords(in, records);
  }
  // The pointers refer into records, so they may be taken only once the vector is filled and
  // sorted; a later insertion or sort would spoil them.
  std::vector<const RentalRecord*> all;
  all.reserve(records.size());
  for (const RentalRecord& r : records) all.push_back(&r);
  out.result.totals = FoldRental(view, all);
  // A grouping the view does not allow is passed over without an error, and the result simply has
  // no groups.
  if (!in.group_by.empty() && RentalGroupAllowed(view, in.group_by)) {
    out.result.groups = GroupRecords(
        records, [&in](const RentalRecord& r) { return RentalKeys(in.group_by, r); },
        [&view](const std::vector<const RentalRecord*>& rs) { return FoldRental(view, rs); });
  }
  return out;
}

}  // namespace vorlo::report::calc
