/*
 * Works out how much storage surface boats held over a period, against how much was available.
 * BuildStorage sums availability by area and by day, then passes the night rows through one filter
 * that either lowers availability or adds cells to an allocation's StorageAcc. The accumulators
 * become records, which feed the daily facts and, once sorted, the totals and groups. Each Held
 * points into the accumulators, so these must not grow or move once records are being built.
 */
#include "domain/report/calc/storage.h"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <set>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace vorlo::report::calc {
namespace {

// Adds `v` to an OK sum; a sum past 64 bits is no longer computable.
void AddCents(OptCents& sum, const OptCents& v) {
  int64_t out = 0;
  // A sum that is no longer OK stays so, because the first test stops there. The overflow check
  // comes last, as it needs both values.
  if (!sum.ok || !v.ok || __builtin_add_overflow(sum.value.value(), v.value.value(), &out)) {
    sum.ok = false;
    return;
  }
  sum.value = Cents(out);
}

// The cells an allocation held in the period, in all and night by night.
struct StorageAcc {
  std::string id;  // the allocation
  const StorageAllocation* alloc = nullptr;
  int64_t cells = 0;
  std::vector<std::pair<Date, int64_t>> nights;  // ascending, each night once

  // The rows of one allocation mostly come night after night: those go on the end.
  void Add(Date night, int64_t n) {
    cells += n;
    if (nights.empty() || nights.back().first.Before(night)) {
      nights.emplace_back(night, n);
      return;
    }
    // A repeat of the last night also lands here, since Before is strict. With nights 1 and 3
    // stored, a row for night 2 goes between them and another for night 3 adds its cells, so the
    // entries still count distinct nights.
    auto it = std::lower_bound(nights.begin(), nights.end(), night,
                               [](const auto& e, Date d) { return e.first.Before(d); });
    if (it != nights.end() && it->first == night) {
      it->second += n;
    } else {
      nights.insert(it, {night, n});
    }
  }
};

// What the month groups need of a record beyond the record itself.
struct Held {
  const StorageAcc* acc = nullptr;
  int64_t cell2 = 0;
};

// A kept record with what the month groups still need of it.
struct Stored {
  StorageRecord rec;
  Held held;
};

// One group per labelled key, also without records, sorted by label then key.
std::vector<Group<StorageTotals>> StorageGroups(
    const std::vector<StorageRecord>& records, bool full,
    std::string (*key)(const StorageRecord&), const std::map<std::string, std::string>& labels,
    const std::map<std::string, int64_t>& available) {
  std::map<std::string, std::vector<const StorageRecord*>> buckets;
  for (const StorageRecord& r : records) buckets[key(r)].push_back(&r);
  std::vector<Group<StorageTotals>> out;
  for (const auto& [k, label] : labels) {
    auto b = buckets.find(k);
    auto a = available.find(k);
    out.push_back(Group<StorageTotals>{
        k, label,
        FoldStorage(b == buckets.end() ? std::vector<const StorageRecord*>{} : b->second,
                    a == available.end() ? 0 : a->second, full)});
  }
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    if (a.label != b.label) return a.label < b.label;
    return a.key < b.key;
  });
  return out;
}

// The production sum is kept apart because it must start as an OK 0, while the one in the totals
// must stay not ok without full access.
struct MonthSums {
  StorageTotals t;
  OptCents prod = OptCents::Of(Cents(0));
};

// `held` runs beside `records`.
std::vector<Group<StorageTotals>> StorageMonths(const std::vector<StorageRecord>& records,
                                                const std::vector<Held>& held,
                                                const std::map<Date, int64_t>& daily, bool full) {
  std::map<std::string, MonthSums> months;
  // Seeds each month of the period, so a month without boats still gets a group with its own
  // availability.
  for (const auto& [d, avail] : daily) months[MonthKey(d)].t.available_cm2_nights += avail;
  for (size_t i = 0; i < records.size(); ++i) {
    const StorageRecord& rec = records[i];
    const Held& h = held[i];
    std::set<std::string> met;
    for (const auto& [d, cells] : h.acc->nights) {
      std::string key = MonthKey(d);
      MonthSums& m = months[key];
      m.t.occupied_cm2_nights += h.cell2 * cells;
      m.t.hull_cm2_nights += rec.loa * rec.beam;
      // A boat counts once in each month where it holds cells, so the months' boats can add up to
      // more than the report's total.
      if (met.insert(key).second) m.t.boats += 1;
    }
    if (!h.acc->nights.empty()) {
      // The amount is not split by night: all of it goes to the month of the first held night, so
      // that it is not counted twice.
      AddCents(months[MonthKey(h.acc->nights.begin()->first)].prod, rec.production);
    }
    if (rec.exit_blocked) months[MonthKey(rec.exit_on)].t.exits_blocked += 1;
  }
  std::vector<Group<StorageTotals>> out;
  out.reserve(months.size());
  for (auto& [key, m] : months) {
    StorageTotals t = m.t;
    // Converted only now, from the month's full sum, since a record can span several months and
    // has no rounded figure for each.
    t.available_m2_milli = CmToM2Milli(t.available_cm2_nights);
    t.occupied_m2_milli = CmToM2Milli(t.occupied_cm2_nights);
    t.hull_m2_milli = CmToM2Milli(t.hull_cm2_nights);
    t.occupancy_bp = Scaled(t.occupied_m2_milli, t.available_m2_milli, 10000);
    if (full) t.production = m.prod;
    out.push_back(Group<StorageTotals>{key, key, t});
  }
  return out;
}

}  // namespace

// A square metre is 10000 cm², so a thousandth of it is 10 cm². The divisor is never 0, so the
// value is read without a check.
int64_t CmToM2Milli(int64_t cm2) { return Scaled(cm2, 10, 1).value; }

// Availability comes from the caller because it does not depend on which records are passed in.
// The thousandths are summed from the records' rounded figures, so they match the sum of the
// records shown. With no availability the occupancy is not ok.
StorageTotals FoldStorage(const std::vector<const StorageRecord*>& records, int64_t available,
                          bool full) {
  StorageTotals t;
  t.available_cm2_nights = available;
  t.available_m2_milli = CmToM2Milli(available);
  OptCents prod = OptCents::Of(Cents(0));
  for (const StorageRecord* r : records) {
    t.boats += 1;
    t.occupied_cm2_nights += r->footprint_cm2_nights;
    t.hull_cm2_nights += r->hull_cm2_nights;
    t.occupied_m2_milli += r->footprint_m2_milli;
    t.hull_m2_milli += r->hull_m2_milli;
    if (r->exit_blocked) t.exits_blocked += 1;
    AddCents(prod, r->production);
  }
  t.occupancy_bp = Scaled(t.occupied_m2_milli, t.available_m2_milli, 10000);
  if (full) t.production = prod;
  return t;
}

StorageOutcome BuildStorage(const StorageReportInput& in) {
  StorageOutcome out;
  std::unordered_map<std::string, const StorageArea*> areas;
  for (const StorageArea& a : in.areas) areas.emplace(a.id, &a);
  const int64_t n = in.from.DaysUntil(in.to) + 1;

  // Availability is kept twice, by area and by day. Each change must go to both, or the totals and
  // the daily facts would disagree.
  std::map<std::string, int64_t> available;
  std::map<Date, int64_t> daily;
  for (int64_t i = 0; i < n; ++i) daily[in.from.AddDays(i)] = 0;
  for (const StorageArea& a : in.areas) {
    const int64_t per_night = a.usable_cells * a.cell_cm * a.cell_cm;
    available[a.id] += per_night * n;
    for (auto& [d, v] : daily) v += per_night;
  }

  // By allocation, in the order first met; the final sort settles the order of the records.
  // The rows come area by area, so the last area looked up is kept at hand.
  struct Seen {
    const StorageAllocation* alloc = nullptr;  // null when not among the allocations
    size_t acc = SIZE_MAX;                     // its entry in accs, once a row counts
  };
  std::vector<StorageAcc> accs;
  std::unordered_map<std::string_view, Seen> seen;
  const SharedNightRows* last_rows = nullptr;
  int32_t last_area_key = 0;
  const StorageArea* last_area = nullptr;
  const int32_t first_day = DayNumber(in.from), last_day = DayNumber(in.to);
  auto take = [&](const SharedNightRows& rows, const NightKey& row) {
    // An area key is resolved through its own set of rows, so the shortcut also requires the same
    // set. last_area is cleared before the lookup, so an unknown area leaves no stale match for
    // the next row.
    if (last_area == nullptr || last_rows != &rows || row.resource != last_area_key) {
      last_area = nullptr;
      auto area = areas.find(rows.ResourceID(row));
      if (area == areas.end()) return;
      last_rows = &rows;
      last_area_key = row.resource;
      last_area = area->second;
    }
    // The daily map and held_by_day rely on this test: a day outside the period would add an entry
    // to the first and index outside the second.
    if (row.day < first_day || row.day > last_day) return;
    const int64_t cell2 = last_area->cell_cm * last_area->cell_cm;
    if (OutOfService(row.kind)) {
      available[rows.ResourceID(row)] -= row.cells * cell2;
      daily[DayDate(row.day)] -= row.cells * cell2;
      return;
    }
    if (!Occupies(row.kind)) return;
    const std::string& allocation_id = rows.AllocationID(row);
    // The keys are views of ids in the row sets, which must stay alive while seen is in use. An id
    // missing from the allocations is remembered as null, so it is looked up once.
    auto [at, added] = seen.try_emplace(allocation_id);
    Seen& e = at->second;
    if (added) {
      auto alloc = in.allocations.find(allocation_id);
      if (alloc != in.allocations.end()) e.alloc = &alloc->second;
    }
    if (e.alloc == nullptr || e.alloc->area_id != rows.ResourceID(row)) return;
    // An entry is opened only when a row counts, so an allocation without counted nights gets no
    // record. It is kept as an index because accs may move as it grows.
    if (e.acc == SIZE_MAX) {
      e.acc = accs.size();
      accs.push_back(StorageAcc{allocation_id, e.alloc});
    }
    accs[e.acc].Add(DayDate(row.day), row.cells);
  };
  auto take_all = [&](const SharedNightRows& rows) {
    for (const NightKey& row : rows.rows) take(rows, row);
  };
  const std::shared_ptr<const SharedNightRows> own = OwnNights(in.nights);
  if (own != nullptr) take_all(*own);
  if (in.shared_nights != nullptr) take_all(*in.shared_nights);

  std::vector<Stored> stored;
  stored.reserve(accs.size());
  // From here on accs no longer grows, so the pointers kept in held stay valid.
  for (const StorageAcc& acc : accs) {
    const std::string& id = acc.id;
    const StorageAllocation& a = *acc.alloc;
    // This finds an area for each entry, since take opened entries only for rows whose area was
    // found and is the allocation's own.
    const StorageArea& area = *areas.at(a.area_id);
    Stored s;
    s.held.acc = &acc;
    s.held.cell2 = area.cell_cm * area.cell_cm;
    StorageRecord& r = s.rec;
    r.allocation_id = id;
    r.area_id = area.id;
    r.area_code = area.code;
    r.map_kind = area.map_kind;
    r.vessel_id = a.vessel_id;
    r.loa = a.loa;
    r.beam = a.beam;
    r.contract_id = a.contract_id;
    r.contract_kind = a.contract_kind;
    r.contract_code = a.contract_code;
    r.nights = static_cast<int64_t>(acc.nights.size());
    // The hull counts loa times beam, the footprint whole cells: 1000 by 400 on 8 cells of 250 cm
    // is 400000 against 500000 cm² a night.
    r.hull_cm2_nights = r.nights * a.loa * a.beam;
    r.footprint_cm2_nights = s.held.cell2 * acc.cells;
    r.hull_m2_milli = CmToM2Milli(r.hull_cm2_nights);
    r.footprint_m2_milli = CmToM2Milli(r.footprint_cm2_nights);
    r.exit_on = a.exit_on;
    r.exit_blocked = a.exit_blocked && !a.exit_on.IsZero() && InPeriod(a.exit_on, in.from, in.to);
    // A missing amount becomes 0, since one value that is not ok would spoil the whole sum.
    // Without full access the field keeps its default.
    if (in.full) r.production = a.production.ok ? a.production : OptCents::Of(Cents(0));
    if (a.contract_id.empty()) {
      r.ref = Ref{"allocation", id, ""};
    } else {
      r.ref = Ref{a.contract_kind == "transit" ? "transit" : "contract", a.contract_id,
                  a.contract_code};
    }
    // A dropped record leaves the totals and the daily use, while availability stays whole.
    if (in.exits_blocked_only && !r.exit_blocked) continue;
    stored.push_back(std::move(s));
  }

  Daily& occupancy = out.facts["storage_occupancy"];
  for (const auto& [d, v] : daily) occupancy[d].den = v;
  Daily& blocked = out.facts["storage_exits_blocked"];
  // The max keeps a negative day count from turning into a huge unsigned size.
  std::vector<int64_t> held_by_day(static_cast<size_t>(std::max<int64_t>(n, 0)), 0);
  for (const Stored& s : stored) {
    for (const auto& [d, cells] : s.held.acc->nights) {
      held_by_day[static_cast<size_t>(in.from.DaysUntil(d))] += s.held.cell2 * cells;
    }
    if (s.rec.exit_blocked) blocked[s.rec.exit_on].num += 1;
  }
  for (size_t i = 0; i < held_by_day.size(); ++i) {
    if (held_by_day[i] == 0) continue;
    occupancy[in.from.AddDays(static_cast<int64_t>(i))].num += held_by_day[i];
  }

  // By area code, area, exit day (as text) and allocation; the records move once, after the
  // order is known.
  std::vector<std::string_view> codes, ids;
  std::vector<Date> exits;
  codes.reserve(stored.size());
  ids.reserve(stored.size());
  exits.reserve(stored.size());
  for (const Stored& s : stored) {
    codes.push_back(s.rec.area_code);
    ids.push_back(s.rec.area_id);
    exits.push_back(s.rec.exit_on);
  }
  const std::vector<int32_t> code_rank = TextRanks(codes), id_rank = TextRanks(ids);
  const DayTextOrder exit_order(exits);
  std::vector<size_t> order(stored.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) {
    if (code_rank[x] != code_rank[y]) return code_rank[x] < code_rank[y];
    if (id_rank[x] != id_rank[y]) return id_rank[x] < id_rank[y];
    if (int c = exit_order.Compare(x, y); c != 0) return c < 0;
    return stored[x].rec.allocation_id < stored[y].rec.allocation_id;
  });
  StorageResult& res = out.result;
  res.records.reserve(stored.size());
  std::vector<Held> held;
  held.reserve(stored.size());
  for (size_t i : order) {
    res.records.push_back(std::move(stored[i].rec));
    // Pushed in step with the records, because StorageMonths pairs the two by index.
    held.push_back(stored[i].held);
  }

  int64_t whole = 0;
  for (const auto& [id, v] : available) whole += v;
  std::vector<const StorageRecord*> all;
  all.reserve(res.records.size());
  for (const StorageRecord& r : res.records) all.push_back(&r);
  res.totals = FoldStorage(all, whole, in.full);

  if (in.group_by == "area") {
    std::map<std::string, std::string> labels;
    for (const StorageArea& a : in.areas) labels[a.id] = a.code;
    res.groups = StorageGroups(
        res.records, in.full, [](const StorageRecord& r) { return r.area_id; }, labels,
        available);
  } else if (in.group_by == "map_kind") {
    std::map<std::string, std::string> labels;
    std::map<std::string, int64_t> by_kind;
    for (const StorageArea& a : in.areas) {
      labels[a.map_kind] = a.map_kind;
      by_kind[a.map_kind] += available[a.id];
    }
    res.groups = StorageGroups(
        res.records, in.full, [](const StorageRecord& r) { return r.map_kind; }, labels, by_kind);
  } else if (in.group_by == "month") {
    res.groups = StorageMonths(res.records, held, daily, in.full);
  } else if (in.group_by == "contract_kind") {
    res.groups = GroupRecords(
        res.records,
        [](const StorageRecord& r) { return std::vector<std::string>{OrNone(r.contract_kind)}; },
        [&](const std::vector<const StorageRecord*>& rs) {
          // A contract kind has no surface of its own, so each group is measured against the whole
          // availability.
          return FoldStorage(rs, whole, in.full);
        });
  }
  return out;
}

}  // namespace vorlo::report::calc
