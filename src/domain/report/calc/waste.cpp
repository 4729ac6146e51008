/*
 * Builds two berth reports from input already in memory. Berth revenue makes one record per
 * selected berth, then walks the nights once and adds each to its berth's record and to the daily
 * figure. Waste goes the other way, from the allocations to their berths, keeps those above the
 * threshold and prices them with PricesOfWaste. In both, the records are finished before pointers
 * to them are collected, and the same fold then serves the totals and the groups, so the two
 * cannot follow different rules.
 */
#include "domain/report/calc/waste.h"

#include <algorithm>
#include <unordered_map>

namespace vorlo::report::calc {

std::pair<BerthRevenueResult, Facts> BuildBerthRevenue(std::string_view group_by,
                                                       const OccupancyInput& in) {
  std::vector<const Resource*> berths = Selected(in, "berth", "");
  std::unordered_map<std::string, size_t> at;
  BerthRevenueResult res;
  res.records.reserve(berths.size());
  for (const Resource* b : berths) {
    // The index is taken before the push, so it is the place this berth's record is about to get.
    at.emplace(b->id, res.records.size());
    BerthRevenueRecord r;
    r.berth_id = b->id;
    r.berth_code = b->code;
    r.category = b->category;
    r.length = b->length;
    r.ref = Ref{"berth", b->id, b->code};
    res.records.push_back(std::move(r));
  }
  std::unordered_map<std::string_view, const Allocation*> allocs;  // keys borrow the input's ids
  EachAllocation(in, [&allocs](const Allocation& a) { allocs.emplace(a.id, &a); });
  Facts facts;
  // Taking the entry up front makes the figure present, though empty, when no night earns revenue.
  Daily& daily = facts["berth_revenue_per_m"];
  // The rows come by resource, a stay's nights one after the other: the berth and the
  // allocation of the previous row are kept aside.
  ResourceLookup berth_at(at);
  const SharedNightRows* last_rows = nullptr;
  int32_t last_alloc = 0;
  const Allocation* alloc = nullptr;
  auto pick = [&berth_at](const std::string& id) { return berth_at.Of(id); };
  const std::shared_ptr<const SharedNightRows> own = OwnNights(in.nights);
  const int32_t first_day = DayNumber(in.from), last_day = DayNumber(in.to);
  EachPickedNight(in, own.get(), pick, [&](const SharedNightRows& rows, const NightKey& n, size_t b) {
    if (!Occupies(n.kind) || n.day < first_day || n.day > last_day) return;
    // The rows are compared as well as the number, because the number is resolved through its own
    // rows and may mean another allocation elsewhere. A failed lookup is kept too: alloc stays
    // null and the following nights of that stay are skipped.
    if (last_rows != &rows || last_alloc != n.allocation) {
      auto a = allocs.find(rows.AllocationID(n));
      alloc = a == allocs.end() ? nullptr : a->second;
      last_rows = &rows;
      last_alloc = n.allocation;
    }
    if (alloc == nullptr) return;
    BerthRevenueRecord& r = res.records[b];
    r.occupied_nights += 1;
    // A stay that does not qualify still counts as occupying the berth; it only adds no revenue.
    if (alloc->qualifying) {
      Date night = DayDate(n.day);
      Cents v = alloc->contract.On(night);
      r.revenue = r.revenue + v;
      daily[night].num += v.value();
    }
  });
  for (BerthRevenueRecord& r : res.records) {
    // Length is in cm, so the factor 100 gives cents per metre: 120000 cents on 1200 cm is 10000.
    Opt per = Scaled(r.revenue.value(), r.length, 100);
    r.revenue_per_m = OptCents{Cents(per.value), per.ok};
  }
  std::vector<const BerthRevenueRecord*> all;
  for (const BerthRevenueRecord& r : res.records) all.push_back(&r);
  res.totals = FoldBerthRevenue(all);
  if (!group_by.empty()) {
    res.groups = DimGroups(res.records, berths, group_by, &BerthRevenueRecord::berth_id,
                           [](const std::vector<const BerthRevenueRecord*>& rs) {
                             return FoldBerthRevenue(rs);
                           });
  }
  return {std::move(res), std::move(facts)};
}

// The rate is worked out from the sums, not averaged over berths. With 100000 cents on 1000 cm and
// nothing on 3000 cm it is 2500 per metre, where the mean of the two rates would be 5000.
BerthRevenueTotals FoldBerthRevenue(const std::vector<const BerthRevenueRecord*>& rs) {
  BerthRevenueTotals t;
  t.berths = static_cast<int64_t>(rs.size());
  for (const BerthRevenueRecord* r : rs) {
    t.length += r->length;
    t.revenue = t.revenue + r->revenue;
  }
  Opt per = Scaled(t.revenue.value(), t.length, 100);
  t.revenue_per_m = OptCents{Cents(per.value), per.ok};
  return t;
}

int64_t BerthFillBP(const geo::fit::Vessel& v, int64_t length, int64_t width) {
  geo::fit::Target t;
  t.kind = "berth";
  t.length = length;
  t.width = width;
  return geo::fit::FillBP(v, t);
}

// An owner's stay gets an applied price of zero and no list price or loss. Other stays always get
// the applied sum; list and lost stay not OK when there is no usable quote.
WastePrices PricesOfWaste(const WasteAllocation& a, const std::vector<Date>& nights) {
  WastePrices p;
  if (a.allocation.kind == "owner") {
    p.applied = OptCents::Of(Cents(0));
    return p;
  }
  int64_t applied = 0;
  for (Date d : nights) applied += a.allocation.contract.On(d).value();
  p.applied = OptCents::Of(Cents(applied));
  if (!a.list_total.ok) return p;
  // A stay without a usable first and last night cannot carry a list price: it stays
  // unpriced rather than divide by a count below one.
  if (a.first.IsZero() || a.last.IsZero()) return p;
  int64_t n = a.first.DaysUntil(a.last) + 1;
  if (n < 1) return p;
  int64_t total = a.list_total.value.value();
  // Whole cents per night, with the remainder on the last night so the full stay adds up to the
  // quote. For 1000 over 3 nights that is 333, 333 and 334; a period holding only the first two
  // gets 666.
  int64_t q = total / n;
  int64_t list = 0;
  for (Date d : nights) {
    int64_t i = a.first.DaysUntil(d);
    if (i < 0 || i >= n) continue;
    list += i == n - 1 ? total - q * (n - 1) : q;
  }
  p.list = OptCents::Of(Cents(list));
  // A stay charged above its list price counts as no loss, not as a negative one.
  p.lost = OptCents::Of(Cents(std::max<int64_t>(list - applied, 0)));
  return p;
}

WasteResult BuildWaste(const WasteInput& in) {
  std::unordered_map<std::string, const Resource*> berths;
  std::vector<const Resource*> listed_berths;
  for (const Resource& r : in.berths) {
    if (r.type != "berth" || !MatchDims(r, in.dims)) continue;
    berths.emplace(r.id, &r);
    listed_berths.push_back(&r);
  }
  WasteResult res;
  for (const WasteAllocation& wa : in.allocations) {
    const Allocation& a = wa.allocation;
    auto b = berths.find(wa.berth_id);
    if (b == berths.end() || !Occupies(a.kind) || !a.has_vessel) continue;
    const Resource& berth = *b->second;
    int64_t fill = BerthFillBP(wa.vessel, berth.length, berth.width);
    int64_t waste = 10000 - fill;
    // Waste equal to the threshold is left out: at 3000, a fill of 7000 is dropped and 6999 is
    // kept.
    if (waste <= in.threshold_bp) continue;
    std::vector<Date> in_period;
    for (Date d : wa.nights) {
      if (InPeriod(d, in.from, in.to)) in_period.push_back(d);
    }
    WasteRecord r;
    r.allocation_id = a.id;
    r.kind = a.kind;
    r.contract_id = a.contract_id;
    r.contract_number = a.contract_number;
    r.berth_id = berth.id;
    r.berth_code = berth.code;
    r.category = berth.category;
    r.vessel_id = a.vessel_id;
    r.vessel_name = a.vessel_name;
    r.loa = wa.vessel.loa;
    r.beam = wa.vessel.beam;
    r.berth_length = berth.length;
    r.berth_width = berth.width;
    r.fill_bp = fill;
    r.waste_bp = waste;
    r.nights_in_period = static_cast<int64_t>(in_period.size());
    r.ref = AllocationRef(&a);
    if (in.show_money) {
      WastePrices p = PricesOfWaste(wa, in_period);
      r.applied = p.applied;
      r.list = p.list;
      r.lost = p.lost;
    }
    res.records.push_back(std::move(r));
  }
  // Has to come before the pointers below are taken, since sorting moves the records they would
  // point to.
  SortWaste(res.records);
  res.threshold_bp = in.threshold_bp;
  std::vector<const WasteRecord*> all;
  for (const WasteRecord& r : res.records) all.push_back(&r);
  res.totals = FoldWaste(in.show_money, all);
  if (res.totals.unpriced > 0) res.envelope.notes.push_back(Note{"unpriced", res.totals.unpriced});
  auto fold = [&](const std::vector<const WasteRecord*>& rs) { return FoldWaste(in.show_money, rs); };
  // The kind belongs to the stay, not to the berth, so it cannot go through DimGroups like the
  // other groupings.
  if (in.group_by == "kind") {
    res.groups = GroupRecords(
        res.records, [](const WasteRecord& r) { return std::vector<std::string>{r.kind}; }, fold);
  } else if (!in.group_by.empty()) {
    res.groups = DimGroups(res.records, listed_berths, in.group_by, &WasteRecord::berth_id, fold);
  }
  return res;
}

WasteTotals FoldWaste(bool show_money, const std::vector<const WasteRecord*>& rs) {
  WasteTotals t;
  t.count = static_cast<int64_t>(rs.size());
  int64_t applied = 0, list = 0, lost = 0;
  for (const WasteRecord* r : rs) {
    t.nights += r->nights_in_period;
    t.waste_bp_nights += r->nights_in_period * r->waste_bp;
    applied += r->applied.value.value();
    if (r->list.ok) list += r->list.value.value();
    if (r->lost.ok) lost += r->lost.value.value();
    // Owners have no list price by design and are not reported as unpriced.
    if (!r->list.ok && r->kind != "owner") t.unpriced += 1;
  }
  // With money hidden no record was priced, so the loop has counted each stay that is not an
  // owner's as unpriced. The reset keeps BuildWaste from adding a false note.
  if (!show_money) {
    t.unpriced = 0;
    return t;
  }
  t.applied = OptCents::Of(Cents(applied));
  t.list = OptCents::Of(Cents(list));
  t.lost = OptCents::Of(Cents(lost));
  return t;
}

// Largest waste first; ties go by berth code, contract number and allocation id.
void SortWaste(std::vector<WasteRecord>& rs) {
  std::stable_sort(rs.begin(), rs.end(), [](const WasteRecord& a, const WasteRecord& b) {
    if (a.waste_bp != b.waste_bp) return a.waste_bp > b.waste_bp;
    return CompareKeys({a.berth_code, a.contract_number, a.allocation_id},
                       {b.berth_code, b.contract_number, b.allocation_id}) < 0;
  });
}

}  // namespace vorlo::report::calc
