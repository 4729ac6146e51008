/*
 * Measures how much of the occupied space vessels filled, and lists the vessels hosted, from the
 * nights held in the occupancy grid. BuildEfficiency walks one grid and fills two tallies
 * together: a record per allocation on a resource, used for totals and dimension groups, and a sum
 * per night, used for daily facts and time groups. BuildVessels walks a grid per family and merges
 * what it finds by vessel id. Efficiency ratios are worked out from summed units at each level, so
 * groups and totals are not averages of averages.
 */
#include "domain/report/calc/efficiency.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

namespace vorlo::report::calc {

std::pair<EfficiencyResult, Facts> BuildEfficiency(const OccupancyInput& in) {
  Grid g = BuildGrid(in);
  std::string family = in.family.empty() ? "berth" : in.family;
  // Only linear_area compares lengths; the other families compare products of two lengths, hence
  // square centimetres.
  std::string unit = family == "linear_area" ? "cm_night" : "cm2_night";
  struct NT {
    int64_t nights = 0, v = 0, r = 0;
  };
  // One slot per night, indexed by its offset from in.from. Slots that no vessel reaches stay
  // zero.
  std::vector<NT> nt(static_cast<size_t>(g.n));
  std::set<std::string> no_vessel;
  std::vector<EfficiencyRecord> records;

  for (size_t r = 0; r < g.res.size(); ++r) {
    const Resource& res = *g.res[r];
    if (!res.holds_boat) continue;
    for (const auto& [key, nights] : g.by_alloc[r]) {
      const Allocation* a = g.alloc_of[static_cast<size_t>(key)];
      std::string_view alloc_id = g.alloc_ids[static_cast<size_t>(key)];
      // Both dimensions must be positive for a ratio to mean anything. A skipped allocation adds
      // to neither records nor nights, which keeps the two tallies equal; the set counts it once
      // even if it lies on several resources.
      if (a == nullptr || !a->has_vessel || a->loa <= 0 || a->beam <= 0) {
        no_vessel.emplace(alloc_id);
        continue;
      }
      EfficiencyRecord rec;
      rec.resource_id = res.id;
      rec.resource_code = res.code;
      rec.resource_type = res.type;
      rec.allocation_id = alloc_id;
      rec.kind = a->kind;
      rec.contract_id = a->contract_id;
      rec.contract_number = a->contract_number;
      rec.vessel_id = a->vessel_id;
      rec.vessel_name = a->vessel_name;
      rec.loa = a->loa;
      rec.beam = a->beam;
      rec.ref = AllocationRef(a);
      for (const AllocNight& e : nights) {
        int64_t k = 0, j = 0;
        if (family == "linear_area") {
          // Footprint against the length of the cells taken: 450 over 5 cells of 100 cm is 450 of
          // 500, or 9000 at the scale of 10000.
          k = a->footprint;
          j = e.cells * res.cell_cm;
        } else if (family == "surface_area") {
          k = a->loa * a->beam;
          // A cell is a square of side cell_cm, so the side is multiplied in twice: 40 cells of 50
          // cm make 100000 cm2.
          j = e.cells * res.cell_cm * res.cell_cm;
        } else {
          k = a->loa * a->beam;
          // The whole resource counts, whatever e.cells says: a 1200 x 400 vessel on a 1500 x 500
          // berth is 480000 of 750000, or 6400.
          j = res.length * res.width;
        }
        rec.nights += 1;
        rec.vessel_units += k;
        rec.resource_units += j;
        // The same k and j go to the record and to the night, so time groups add up to the same
        // units as the totals.
        NT& t = nt[static_cast<size_t>(e.i)];
        t.nights += 1;
        t.v += k;
        t.r += j;
      }
      rec.efficiency_bp = Scaled(rec.vessel_units, rec.resource_units, 10000);
      records.push_back(std::move(rec));
    }
  }
  SortEfficiency(records);

  Facts facts;
  Daily& daily = facts["efficiency"];
  // Nights with no counted vessel still get a zero fact, so the daily series has no gaps.
  for (int64_t k = 0; k < g.n; ++k) {
    // The nights ascend: each goes on the end of the map without a search.
    daily.emplace_hint(daily.end(), in.from.AddDays(k),
                       Fact{nt[static_cast<size_t>(k)].v, nt[static_cast<size_t>(k)].r});
  }
  EfficiencyResult res;
  res.family = family;
  res.records = std::move(records);
  // These pointers refer into res.records, which must already be sorted and must not grow while
  // they are in use.
  std::vector<const EfficiencyRecord*> all;
  for (const EfficiencyRecord& r : res.records) all.push_back(&r);
  res.totals = FoldEfficiency(unit, all);
  if (!no_vessel.empty()) {
    res.envelope.notes.push_back(Note{"no_vessel", static_cast<int64_t>(no_vessel.size())});
  }
  // A record does not keep which nights it covers, and a stay may cross a week or month boundary,
  // so time groups are summed from nt. The ratio is left to the last callback because it needs the
  // finished sums.
  if (in.group_by == "night" || in.group_by == "week" || in.group_by == "month") {
    EfficiencyTotals start;
    start.unit = unit;
    res.groups = TimeGroups(
        in.from, g.n, in.group_by, start,
        [&](EfficiencyTotals& t, int64_t k) {
          const NT& n = nt[static_cast<size_t>(k)];
          t.nights += n.nights;
          t.vessel_units += n.v;
          t.resource_units += n.r;
        },
        [](EfficiencyTotals& t) { t.efficiency_bp = Scaled(t.vessel_units, t.resource_units, 10000); });
  } else if (!in.group_by.empty()) {
    res.groups = DimGroups(res.records, g.res, in.group_by, &EfficiencyRecord::resource_id,
                           [&](const std::vector<const EfficiencyRecord*>& rs) {
                             return FoldEfficiency(unit, rs);
                           });
  }
  return {std::move(res), std::move(facts)};
}

// Divides once, after summing, so larger spaces weigh more: 50 of 100 and 900 of 1000 give 950 of
// 1100, about 8636, where averaging 5000 and 9000 would give 7000.
EfficiencyTotals FoldEfficiency(std::string_view unit,
                                const std::vector<const EfficiencyRecord*>& rs) {
  EfficiencyTotals t;
  t.unit = std::string(unit);
  for (const EfficiencyRecord* r : rs) {
    t.nights += r->nights;
    t.vessel_units += r->vessel_units;
    t.resource_units += r->resource_units;
  }
  t.efficiency_bp = Scaled(t.vessel_units, t.resource_units, 10000);
  return t;
}

void SortEfficiency(std::vector<EfficiencyRecord>& rs) {
  // The resource id separates resources that share a code, keeping the records of each together.
  std::stable_sort(rs.begin(), rs.end(), [](const EfficiencyRecord& a, const EfficiencyRecord& b) {
    return CompareKeys({a.resource_code, a.resource_id, a.contract_number, a.allocation_id},
                       {b.resource_code, b.resource_id, b.contract_number, b.allocation_id}) < 0;
  });
}

// Each limit belongs to the band above it: 799 is "lt8" and 800 is "m8_10". The tests must stay in
// ascending order, since each checks only its upper limit. A zero length also falls in "lt8".
std::string LengthBand(int64_t loa) {
  if (loa < 800) return "lt8";
  if (loa < 1000) return "m8_10";
  if (loa < 1200) return "m10_12";
  if (loa < 1500) return "m12_15";
  if (loa < 2000) return "m15_20";
  if (loa < 2500) return "m20_25";
  return "ge25";
}

VesselsResult BuildVessels(std::string_view group_by, const OccupancyInput& in) {
  // A vessel's nights are counted once each, on whichever resource: one flag per night of the
  // period.
  const int64_t n = std::max<int64_t>(in.from.DaysUntil(in.to) + 1, 0);
  // The counts in kinds add up to nights, because both grow only when a flag in seen is first set.
  struct Acc {
    VesselsRecord rec;
    std::vector<char> seen;
    int64_t nights = 0;
    std::map<std::string, int64_t> kinds;
  };
  std::vector<Acc> accs;
  // Holds positions in accs, not pointers, because accs may move its elements as it grows.
  std::unordered_map<std::string, size_t> at;
  // The order matters: the first allocation found for a vessel supplies its descriptive fields,
  // and a night found in two families goes to the kind met first.
  for (const char* family : {"berth", "land", "linear_area", "surface_area"}) {
    // The family's resources of any type, under the input's dimensions.
    Grid g = BuildGrid(in, family, "");
    for (size_t r = 0; r < g.res.size(); ++r) {
      for (const auto& [key, nights] : g.by_alloc[r]) {
        const Allocation* known = g.alloc_of[static_cast<size_t>(key)];
        if (known == nullptr) continue;
        const Allocation& a = *known;
        // Unlike in BuildEfficiency, a vessel without dimensions still counts here. An empty id
        // must be skipped, or unrelated vessels would merge into one record.
        if (!a.has_vessel || a.vessel_id.empty()) continue;
        // accs.size() is the position a new entry will take, so the push below must happen before
        // the next lookup.
        auto [pos, fresh] = at.try_emplace(a.vessel_id, accs.size());
        if (fresh) {
          Acc acc;
          acc.rec.vessel_id = a.vessel_id;
          acc.rec.name = a.vessel_name;
          acc.rec.loa = a.loa;
          acc.rec.beam = a.beam;
          acc.rec.hull_type = a.hull_type;
          acc.rec.flag = a.flag;
          acc.rec.length_band = LengthBand(a.loa);
          acc.rec.ref = Ref{"vessel", a.vessel_id, a.vessel_name};
          acc.seen.assign(static_cast<size_t>(n), 0);
          accs.push_back(std::move(acc));
        }
        Acc& acc = accs[pos->second];
        // This creates the kind at zero even if all its nights turn out to be already seen, which
        // is why zero counts are skipped when choosing the kind.
        int64_t& kind_nights = acc.kinds[a.kind];
        for (const AllocNight& e : nights) {
          char& seen = acc.seen[static_cast<size_t>(e.i)];
          // A vessel on a berth for nights 0 to 4 and on land for nights 3 to 6 gets 5 + 2 = 7
          // nights, not 9.
          if (seen) continue;
          seen = 1;
          acc.nights += 1;
          kind_nights += 1;
        }
      }
    }
  }
  VesselsResult res;
  res.records.reserve(accs.size());
  for (Acc& acc : accs) {
    acc.rec.nights = acc.nights;
    int64_t best = -1;
    for (const auto& [kind, count] : acc.kinds) {  // ascending kinds: ties keep the smallest
      if (count == 0) continue;  // a kind whose nights were all counted under another
      if (count > best) {
        best = count;
        acc.rec.kind = kind;
      }
    }
    res.records.push_back(std::move(acc.rec));
  }
  SortVessels(res.records);
  std::vector<const VesselsRecord*> all;
  for (const VesselsRecord& r : res.records) all.push_back(&r);
  res.totals = FoldVessels(all);
  if (group_by == "hull_type" || group_by == "length_band" || group_by == "flag" ||
      group_by == "kind") {
    res.groups = GroupRecords(
        res.records, [&](const VesselsRecord& r) { return VesselKeys(r, group_by); },
        [](const std::vector<const VesselsRecord*>& rs) { return FoldVessels(rs); });
  }
  return res;
}

std::vector<std::string> VesselKeys(const VesselsRecord& r, std::string_view group_by) {
  if (group_by == "hull_type") return {r.hull_type};
  if (group_by == "length_band") return {r.length_band};
  // Vessels without a flag share the key "none"; the other fields are passed on as they are, even
  // when empty.
  if (group_by == "flag") return {r.flag.empty() ? std::string("none") : r.flag};
  if (group_by == "kind") return {r.kind};
  return {};
}

VesselsTotals FoldVessels(const std::vector<const VesselsRecord*>& rs) {
  VesselsTotals t;
  t.vessels = static_cast<int64_t>(rs.size());
  for (const VesselsRecord* r : rs) {
    t.nights += r->nights;
    t.loa_sum += r->loa;
  }
  // Each vessel weighs the same however long it stayed: lengths 900 and 1500 average 1200, even
  // with 1 and 30 nights.
  t.avg_loa = Scaled(t.loa_sum, t.vessels, 1);
  return t;
}

void SortVessels(std::vector<VesselsRecord>& rs) {
  // Vessels with the same name are ordered by id, which BuildVessels keeps unique among its
  // records.
  std::sort(rs.begin(), rs.end(), [](const VesselsRecord& a, const VesselsRecord& b) {
    return CompareKeys({a.name, a.vessel_id}, {b.name, b.vessel_id}) < 0;
  });
}

}  // namespace vorlo::report::calc
