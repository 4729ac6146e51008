/*
 * Builds the yard report in one of several views: hours worked, load, margins by order or by work
 * type, and lifting bookings. BuildYard picks the builder for the view, which filters the input,
 * fills only the record fields that view uses and sorts them. FoldYard then reads those same
 * fields for the totals and again for each group, so a builder and its branch in FoldYard must
 * change together. YardGroups says which groupings a view accepts, and YardKeys turns a record
 * into its group keys. Only the hours and margins builders write daily facts.
 */
#include "domain/report/calc/yard.h"

#include <algorithm>
#include <map>

namespace vorlo::report::calc {
namespace {

constexpr std::string_view kYardDefaultView = "hours";

// The map is created on first use and never freed, so it stays usable during program exit.
// std::less<> lets YardGroupAllowed look up a string_view without building a string. A grouping
// added here also needs a branch in YardKeys, which otherwise returns no key.
const std::map<std::string, std::vector<std::string>, std::less<>>& YardGroups() {
  static const auto* const kGroups =
      new std::map<std::string, std::vector<std::string>, std::less<>>{
          {"hours", {"employee", "order", "work_type", "qualification", "month", "week"}},
          {"load", {"employee", "department", "qualification", "bay", "week", "month"}},
          {"margins", {"status", "month"}},
          {"margins_by_work_type", {"work_type", "order"}},
          {"lifting", {"equipment", "status", "month"}},
      };
  return *kGroups;
}

std::string YardOrNone(const std::string& s) { return s.empty() ? std::string("none") : s; }

template <class Less>
void YardSort(std::vector<YardRecord>& rs, Less less) {
  std::stable_sort(rs.begin(), rs.end(), less);
}

// The three filters combine, and an empty one keeps all entries. The daily figure is summed from
// the entries that pass, so it agrees with the records.
void YardHours(const YardInput& in, std::vector<YardRecord>& out, Facts& facts) {
  Daily& daily = facts["yard_hours"];
  for (const YardEntry& e : in.entries) {
    if (!InPeriod(e.date, in.from, in.to)) continue;
    if (!in.employee_id.empty() && in.employee_id != e.employee_id) continue;
    if (!in.work_order_id.empty() && in.work_order_id != e.work_order_id) continue;
    if (!in.work_type_id.empty() && in.work_type_id != e.work_type_id) continue;
    YardRecord r;
    r.date = e.date;
    r.employee_id = e.employee_id;
    r.employee_code = e.employee_code;
    r.employee_name = e.employee_name;
    r.department = e.department;
    r.work_order_id = e.work_order_id;
    r.work_order_number = e.work_order_number;
    r.work_type_id = e.work_type_id;
    r.work_type_code = e.work_type_code;
    r.qualification_id = e.qualification_id;
    r.hours_milli = Opt::Of(e.hours_milli);
    r.cost = OptCents::Of(e.cost);
    r.ref = Ref{"work_order", e.work_order_id, e.work_order_number};
    daily[e.date].num += e.hours_milli;
    out.push_back(std::move(r));
  }
  YardSort(out, [](const YardRecord& a, const YardRecord& b) {
    if (a.date != b.date) return a.date < b.date;
    return CompareKeys({a.employee_code, a.work_order_number},
                       {b.employee_code, b.work_order_number}) < 0;
  });
}

// Serves the load view grouped by bay. Only the assigned time is known here: capacity stays not
// OK, which makes FoldYard leave out the capacity and load totals. The employee filter does not
// apply, and the ref has a label but no id.
void YardBays(const YardInput& in, std::vector<YardRecord>& out) {
  for (const YardBayDay& d : in.bay_days) {
    if (!InPeriod(d.date, in.from, in.to)) continue;
    YardRecord r;
    r.date = d.date;
    r.bay = d.bay;
    r.assigned = Opt::Of(d.assigned_milli);
    r.ref = Ref{"work_order", "", d.bay};
    out.push_back(std::move(r));
  }
  YardSort(out, [](const YardRecord& a, const YardRecord& b) {
    int c = CompareKeys({a.bay}, {b.bay});
    if (c != 0) return c < 0;
    return a.date < b.date;
  });
}

void YardLoad(const YardInput& in, std::vector<YardRecord>& out) {
  for (const YardEmployeeDay& d : in.days) {
    if (!InPeriod(d.date, in.from, in.to)) continue;
    if (!in.employee_id.empty() && in.employee_id != d.employee_id) continue;
    YardRecord r;
    r.date = d.date;
    r.employee_id = d.employee_id;
    r.employee_code = d.employee_code;
    r.employee_name = d.employee_name;
    r.department = d.department;
    r.qualifications = d.qualifications;
    r.capacity = Opt::Of(d.capacity_milli);
    r.assigned = Opt::Of(d.assigned_milli);
    r.actual = Opt::Of(d.actual_milli);
    // Set apart from load_bp, which has no value on a day without capacity: work assigned on such
    // a day is still an overload. With capacity 8000, 6000 assigned gives 7500 bp, and 10000 gives
    // 12500 bp and an overload.
    r.overload = d.capacity_milli < d.assigned_milli;
    if (d.capacity_milli > 0) r.load_bp = Scaled(d.assigned_milli, d.capacity_milli, 10000);
    r.ref = Ref{"employee", d.employee_id, d.employee_code};
    out.push_back(std::move(r));
  }
  YardSort(out, [](const YardRecord& a, const YardRecord& b) {
    int c = CompareKeys({a.employee_code}, {b.employee_code});
    if (c != 0) return c < 0;
    return a.date < b.date;
  });
}

// Cancelled orders never appear. For the rest, open_only wins over invoiced_in_period: it takes
// the four open statuses if created by the end of the period. Next comes invoiced_in_period, and
// with neither set an order is taken when active or invoiced in the period. by_type gives one
// record per work type of an order instead of one per order.
void YardMargins(const YardInput& in, bool by_type, std::vector<YardRecord>& out,
                 Facts& facts) {
  Daily margins;
  for (const YardOrder& o : in.orders) {
    if (o.status == "cancelled") continue;
    if (!in.work_order_id.empty() && in.work_order_id != o.id) continue;
    bool invoiced = !o.invoiced_on.IsZero() && InPeriod(o.invoiced_on, in.from, in.to);
    bool take = false;
    if (in.open_only) {
      take = (o.status == "planned" || o.status == "on_hold" || o.status == "in_progress" ||
              o.status == "completed") &&
             !o.created_on.After(in.to);
    } else if (in.invoiced_in_period) {
      take = invoiced;
    } else {
      take = o.active || invoiced;
    }
    if (!take) continue;
    Ref ref{"work_order", o.id, o.number};
    auto head = [&](YardRecord& r) {
      r.work_order_id = o.id;
      r.work_order_number = o.number;
      r.work_order_status = o.status;
      r.billing_mode = o.billing_mode;
      r.ref = ref;
    };
    if (!by_type) {
      YardRecord r;
      head(r);
      // Zero for an order not yet invoiced; YardKeys then files it under "none" when grouping by
      // month.
      r.date = o.invoiced_on;
      r.hours_milli = Opt::Of(o.hours_milli);
      r.revenue = OptCents::Of(o.revenue);
      r.cost = OptCents::Of(o.cost);
      r.cost_labour = OptCents::Of(o.cost_labour);
      r.cost_material = OptCents::Of(o.cost_mat);
      r.cost_service = OptCents::Of(o.cost_service);
      r.cost_external = OptCents::Of(o.cost_ext);
      r.quote_net = OptCents::Of(o.quote_net);
      int64_t margin = o.revenue.value() - o.cost.value();
      r.margin = OptCents::Of(Cents(margin));
      // Margin as a share of revenue: 50000 revenue and 40000 cost leave 10000, which is 2000 bp.
      r.margin_bp = Scaled(margin, o.revenue.value(), 10000);
      r.delta_net = OptCents::Of(Cents(o.revenue.value() - o.quote_net.value()));
      // An active order can be listed without being invoiced in the period; its margin stays out
      // of the daily figure.
      if (invoiced) margins[o.invoiced_on].num += margin;
      out.push_back(std::move(r));
      continue;
    }
    for (const YardWorkTypeFigures& w : o.by_work_type) {
      if (!in.work_type_id.empty() && in.work_type_id != w.work_type_id) continue;
      YardRecord r;
      head(r);
      r.work_type_id = w.work_type_id;
      r.work_type_code = w.work_type_code;
      r.revenue = OptCents::Of(w.revenue);
      r.cost = OptCents::Of(w.cost);
      int64_t margin = w.revenue.value() - w.cost.value();
      r.margin = OptCents::Of(Cents(margin));
      r.margin_bp = Scaled(margin, w.revenue.value(), 10000);
      out.push_back(std::move(r));
    }
  }
  // Published only for the per-order view when invoiced orders were asked for; otherwise the
  // collected margins are dropped.
  if (!by_type && in.invoiced_in_period) facts["yard_margin"] = std::move(margins);
  YardSort(out, [](const YardRecord& a, const YardRecord& b) {
    return CompareKeys({a.work_order_number, a.work_type_code},
                       {b.work_order_number, b.work_type_code}) < 0;
  });
}

void YardLifting(const YardInput& in, std::vector<YardRecord>& out) {
  for (const YardBooking& b : in.bookings) {
    if (!InPeriod(b.date, in.from, in.to)) continue;
    if (!in.equipment_id.empty() && in.equipment_id != b.equipment_id) continue;
    // Bookings in another status neither appear nor add to the booked slots.
    if (b.status != "booked" && b.status != "done") continue;
    YardRecord r;
    r.date = b.date;
    r.equipment_id = b.equipment_id;
    r.equipment_code = b.equipment_code;
    r.from_slot = b.from_slot;
    r.to_slot = b.to_slot;
    r.purpose = b.purpose;
    r.booking_status = b.status;
    r.work_order_id = b.work_order_id;
    r.ref = Ref{"equipment_booking", b.id, b.equipment_code};
    out.push_back(std::move(r));
  }
  YardSort(out, [](const YardRecord& a, const YardRecord& b) {
    if (a.date != b.date) return a.date < b.date;
    int c = CompareKeys({a.equipment_code}, {b.equipment_code});
    if (c != 0) return c < 0;
    // A booking without a start slot sorts as slot 0.
    return a.from_slot.value_or(0) < b.from_slot.value_or(0);
  });
}

}  // namespace

// Minutes become thousandths of an hour: 480 minutes with 120 absent leave 360, which is 6000.
// Absence longer than the working time gives 0, not a negative capacity.
int64_t YardCapacityMilli(int64_t minutes, int64_t absent) {
  int64_t d = std::max<int64_t>(minutes - absent, 0);
  return Scaled(d, 60, 1000).value;
}

// An hours entry has its one qualification, while an employee day can carry several and then
// yields a key for each. Sums over qualification groups therefore need not add up to the totals.
std::vector<std::string> YardQualKeys(const YardRecord& r) {
  if (!r.qualification_id.empty()) return {r.qualification_id};
  if (!r.qualifications.empty()) return r.qualifications;
  return {"none"};
}

// No grouping is fine for any view, even an unknown one. The view must already be resolved, since
// an empty name is not in the map; BuildYard puts in the default first.
bool YardGroupAllowed(std::string_view view, std::string_view group_by) {
  if (group_by.empty()) return true;
  const auto& groups = YardGroups();
  auto it = groups.find(view);
  if (it == groups.end()) return false;
  return std::find(it->second.begin(), it->second.end(), group_by) != it->second.end();
}

std::vector<std::string> YardKeys(std::string_view group_by, const YardRecord& r) {
  if (group_by == "employee") return {YardOrNone(r.employee_code)};
  if (group_by == "department") return {YardOrNone(r.department)};
  if (group_by == "order") return {YardOrNone(r.work_order_number)};
  if (group_by == "work_type") return {YardOrNone(r.work_type_code)};
  // Joining the two is safe because a record has at most one of them: margins set the order
  // status, lifting the booking status.
  if (group_by == "status") return {YardOrNone(r.work_order_status + r.booking_status)};
  if (group_by == "equipment") return {YardOrNone(r.equipment_code)};
  if (group_by == "bay") return {YardOrNone(r.bay)};
  if (group_by == "week") return {r.date.IsZero() ? std::string("none") : WeekKey(r.date)};
  if (group_by == "month") return {r.date.IsZero() ? std::string("none") : MonthKey(r.date)};
  if (group_by == "qualification") return YardQualKeys(r);
  return {};
}

// Sums only the fields that the view's builder sets and leaves the other totals as they start.
// Ratios are taken from the sums, not averaged over the records.
YardTotals FoldYard(std::string_view view, const std::vector<const YardRecord*>& records,
                    const YardInput& in) {
  YardTotals t;
  t.records = static_cast<int64_t>(records.size());
  if (view == "hours") {
    int64_t cost = 0;
    for (const YardRecord* r : records) {
      t.hours_milli += r->hours_milli.value;
      cost += r->cost.value.value();
    }
    t.cost = OptCents::Of(Cents(cost));
  } else if (view == "load") {
    int64_t assigned = 0, capacity = 0;
    bool has_capacity = false;
    for (const YardRecord* r : records) {
      assigned += r->assigned.value;
      // In the load view hours_milli holds the actual time worked.
      t.hours_milli += r->actual.value;
      if (r->capacity.ok) {
        has_capacity = true;
        capacity += r->capacity.value;
      }
    }
    t.assigned = Opt::Of(assigned);
    // Bay records have no capacity, and a total of 0 would read as a yard with no staff time, so
    // both figures stay not OK.
    if (has_capacity) {
      t.capacity = Opt::Of(capacity);
      t.load_bp = Scaled(assigned, capacity, 10000);
    }
  } else if (view == "margins" || view == "margins_by_work_type") {
    int64_t revenue = 0, cost = 0, quote = 0;
    for (const YardRecord* r : records) {
      revenue += r->revenue.value.value();
      cost += r->cost.value.value();
      quote += r->quote_net.value.value();
      t.hours_milli += r->hours_milli.value;
    }
    t.revenue = OptCents::Of(Cents(revenue));
    t.cost = OptCents::Of(Cents(cost));
    t.margin = OptCents::Of(Cents(revenue - cost));
    t.margin_bp = Scaled(revenue - cost, revenue, 10000);
    // Records by work type carry no quote, so a sum there would be a misleading zero.
    if (view == "margins") t.quote_net = OptCents::Of(Cents(quote));
  } else if (view == "lifting") {
    int64_t booked = 0;
    // The end slot is not counted: a booking from 8 to 12 takes 4 slots.
    for (const YardRecord* r : records) booked += r->to_slot.value_or(0) - r->from_slot.value_or(0);
    t.booked_slots = Opt::Of(booked);
    // Both ends of the period count. A week with 20 slots a day and 2 units offers 20 × 7 × 2 =
    // 280 slots; filtering on one piece of equipment makes it a single unit.
    int64_t days = in.from.DaysUntil(in.to) + 1;
    int64_t units = in.equipment_id.empty() ? static_cast<int64_t>(in.equipment.size()) : 1;
    t.window_slots = Opt::Of(in.window_slots * days * units);
  }
  return t;
}

// An unknown view gives no records, and a grouping the view does not accept gives no groups;
// neither is reported as an error.
YardBuilt BuildYard(const YardInput& in) {
  std::string view = in.view.empty() ? std::string(kYardDefaultView) : in.view;
  YardBuilt out;
  std::vector<YardRecord>& records = out.result.records;
  if (view == "hours") {
    YardHours(in, records, out.facts);
  } else if (view == "load" && in.group_by == "bay") {
    YardBays(in, records);
  } else if (view == "load") {
    YardLoad(in, records);
  } else if (view == "margins" || view == "margins_by_work_type") {
    YardMargins(in, view == "margins_by_work_type", records, out.facts);
  } else if (view == "lifting") {
    YardLifting(in, records);
  }
  std::vector<const YardRecord*> all;
  all.reserve(records.size());
  // Taken once the builder has filled and sorted the records; a later push or sort would spoil
  // these pointers.
  for (const YardRecord& r : records) all.push_back(&r);
  out.result.totals = FoldYard(view, all, in);
  if (!in.group_by.empty() && YardGroupAllowed(view, in.group_by)) {
    out.result.groups = GroupRecords(
        records, [&in](const YardRecord& r) { return YardKeys(in.group_by, r); },
        [&](const std::vector<const YardRecord*>& rs) { return FoldYard(view, rs, in); });
  }
  return out;
}

}  // namespace vorlo::report::calc
