// The plan check: every active allocation's night rows must equal the plan its resource,
// placement, vessel footprint, nights and active releases produce, and a booked vessel must
// fit unless a person overrode the misfit with a reason. Rows of allocations that are no longer
// active, and rows whose allocation is gone, are reported too. A pure reader.
#include <algorithm>
#include <map>
#include <tuple>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "domain/occupancy/service.h"
#include "store/occupancy_reads.h"
#include "store/vessels.h"

namespace vorlo::occupancy {
namespace {

using calendar::Date;

// Stored and planned rows are both reduced to this form, so that whole vectors can be compared
// with ==. That comparison goes position by position and therefore needs both sides sorted with
// PlanCheckLess.
struct PlanCheckRow {
  std::string resource;
  int64_t cell = 0;
  Date night;
  bool operator==(const PlanCheckRow&) const = default;
};

// Night comes before cell, so the first row of a sorted allocation on one resource belongs to its
// earliest stored night. CheckBlockRows relies on this.
bool PlanCheckLess(const PlanCheckRow& x, const PlanCheckRow& y) {
  return std::tie(x.resource, x.night, x.cell) < std::tie(y.resource, y.night, y.cell);
}

// Rows of a vessel-less allocation: every planned night must carry exactly the cells of the
// first stored night. Empty when they do.
std::string CheckBlockRows(const std::vector<PlanCheckRow>& stored, const engine::AllocSpec& spec) {
  // Without a vessel there is no footprint to compute cells from, so the stored rows serve as
  // their own pattern. For nights 1..3 with night 2 released and cells 4 and 5 on night 1, the
  // plan is two nights times two cells, four rows; a missing row gives "block rows 3, plan 4".
  std::vector<Date> nights;
  for (Date n = spec.first; n <= spec.last; n = n.AddDays(1)) {
    bool released = false;
    for (const engine::NightRange& r : spec.released) released = released || (n >= r.from && n <= r.to);
    if (!released) nights.push_back(n);
  }
  // No rows is correct when every night has been released.
  if (stored.empty()) return nights.empty() ? "" : "block without rows";
  std::vector<int64_t> cells;
  for (const PlanCheckRow& r : stored) {
    if (r.night == stored.front().night) cells.push_back(r.cell);
  }
  std::vector<PlanCheckRow> want;
  for (Date n : nights) {
    for (int64_t c : cells) want.push_back({spec.resource_id, c, n});
  }
  std::sort(want.begin(), want.end(), PlanCheckLess);
  if (want == stored) return "";
  return fmt::format("block rows {}, plan {}", stored.size(), want.size());
}

}  // namespace

// Loads everything for the marina once and then judges each allocation in memory. An allocation
// that cannot be judged becomes a finding and the loop goes on, so one bad record does not hide
// the others.
std::vector<store::Violation> CheckPlans(const Context& ctx, store::Runner& runner,
                                         const std::string& marina_id, Time now) {
  store::MarinaScope scope = store::MarinaScope::Unchecked(marina_id, "");
  std::vector<store::Violation> out;
  // Holds the rows not yet claimed by an allocation. The main loop takes entries out as it goes,
  // and what remains at the end belongs to no allocation.
  std::map<std::string, std::vector<PlanCheckRow>> rows_of;
  for (store::SnapshotRow& r : store::OccupancyRowsOfMarina(ctx, runner, marina_id)) {
    rows_of[r.allocation_id].push_back({std::move(r.resource), r.cell, r.night});
  }
  std::map<std::string, Resource> resources;
  store::MapResources all = store::LoadMapResources(ctx, runner, scope, "", false);
  for (const store::Berth& b : all.berths) resources.emplace(b.id, BerthResource(b));
  for (const store::LandResource& l : all.lands) resources.emplace(l.id, LandResourceOf(l));
  for (const store::DynamicArea& d : all.areas) {
    try {
      resources.emplace(d.id, AreaResource(d));
    } catch (const Error&) {
      // An area that cannot be laid out is no place to hold anything: "resource missing".
    }
  }
  std::vector<store::Allocation> allocations = store::ListAllocations(ctx, runner, scope, {});
  std::vector<std::string> active_ids, vessel_ids;
  for (const store::Allocation& a : allocations) {
    if (a.status != "active") continue;
    active_ids.push_back(a.id);
    if (!a.vessel_id.empty()) vessel_ids.push_back(a.vessel_id);
  }
  // A vessel with several allocations is asked for once; the sort is needed because std::unique
  // drops only neighbouring duplicates.
  std::sort(vessel_ids.begin(), vessel_ids.end());
  vessel_ids.erase(std::unique(vessel_ids.begin(), vessel_ids.end()), vessel_ids.end());
  std::vector<store::Release> releases = store::ActiveReleasesOf(ctx, runner, scope, active_ids);
  auto insured = store::InsuranceUntil(ctx, runner, scope, vessel_ids);
  std::map<std::string, VesselInfo> vessels;
  for (const store::Vessel& v : store::VesselsByIDs(ctx, runner, scope, vessel_ids)) {
    auto it = insured.find(v.id);
    vessels.emplace(v.id, VesselOf(v, it == insured.end() ? std::nullopt
                                                          : std::optional<Date>(it->second)));
  }
  FitSettings fs = LoadFitSettings(ctx, runner, scope, now);
  for (const store::Allocation& a : allocations) {
    auto rows_it = rows_of.find(a.id);
    std::vector<PlanCheckRow> stored;
    if (rows_it != rows_of.end()) {
      stored = std::move(rows_it->second);
      // The entry is removed before the status is looked at; otherwise rows of an inactive
      // allocation would be reported a second time as rows without allocation.
      rows_of.erase(rows_it);
    }
    if (a.status != "active") {
      if (!stored.empty()) {
        out.push_back({"Q15", {a.id}, fmt::format("{} rows of a {} allocation", stored.size(), a.status)});
      }
      continue;
    }
    auto res = resources.find(a.resource_id);
    // A resource found under the id but of another type counts as missing too, since its plan
    // would be made for the wrong kind of place.
    if (res == resources.end() || res->second.type != a.resource_type) {
      out.push_back({"Q15", {a.id}, "resource missing"});
      continue;
    }
    const Resource& r = res->second;
    // Must come before both comparisons below, the block check and the one against the computed
    // plan.
    std::sort(stored.begin(), stored.end(), PlanCheckLess);
    engine::AllocSpec spec = Service::SpecOf(a, releases);
    if (a.vessel_id.empty()) {
      std::string finding = CheckBlockRows(stored, spec);
      if (!finding.empty()) out.push_back({"Q15", {a.id}, std::move(finding)});
      continue;
    }
    auto v = vessels.find(a.vessel_id);
    if (v == vessels.end()) {
      out.push_back({"Q15", {a.id}, "vessel missing"});
      continue;
    }
    std::vector<PlanCheckRow> plan;
    try {
      // Only dynamic areas pass an area; berths and land pass null. A plan that throws is reported
      // with its message, and the fit check is skipped for that allocation.
      for (const store::OccRow& p : engine::Plan(r.area ? &*r.area : nullptr, v->second.layout.loa,
                                                 v->second.layout.beam, spec)) {
        plan.push_back({p.resource, p.cell, p.night});
      }
    } catch (const Error& e) {
      out.push_back({"Q15", {a.id}, fmt::format("plan: {}", e.what())});
      continue;
    }
    std::sort(plan.begin(), plan.end(), PlanCheckLess);
    // The counts in the message can be equal, for example "6 rows, plan 6", when the boat is
    // recorded on other cells than planned. There is no continue here, so the same allocation can
    // also get a fit finding.
    if (plan != stored) {
      out.push_back({"Q15", {a.id}, fmt::format("{} rows, plan {}", stored.size(), plan.size())});
    }
    // The target is taken at the allocation's own placement, and the check is made for its last
    // night.
    geo::fit::Result fit = geo::fit::Check(v->second.fit, r.TargetAt(spec.placement, v->second.layout),
                                           a.last_night, fs.rules);
    if (fit.ok) continue;
    std::optional<FitOverride> o = DecodeFitOverride(a.fit_override.bytes());
    // An override counts only with a reason and a user or API key behind it. A reason alone, or a
    // person alone, still leaves the misfit reported with its blocking codes.
    if (o && !o->reason.empty() && (!o->user_id.empty() || !o->api_key_id.empty())) continue;
    out.push_back({"Q14", {a.id}, fmt::format("[{}]", fmt::join(geo::fit::BlockingCodeList(fit), " "))});
  }
  for (const auto& [id, rows] : rows_of) {
    out.push_back({"Q15", {id}, fmt::format("{} rows without allocation", rows.size())});
  }
  return out;
}

}  // namespace vorlo::occupancy
