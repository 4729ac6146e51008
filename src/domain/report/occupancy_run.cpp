/*
 * Loads the input of an occupancy-side report for the asked period, copies the requested
 * dimensions into it and hands it to the matching calculation. Occupancy and efficiency share one
 * loading step, while the other reports name their own resource families. The waste run does more:
 * it joins allocations to their rows, nights and berths, prices wasteful stays when the caller has
 * full access, and builds the waste result. Its suggestion part then reads the records of that
 * result together with the allocations and berths gathered before, so it has to come last.
 */
#include "domain/report/occupancy_run.h"

#include <set>

#include "domain/pricelist/service.h"
#include "domain/report/occupancy_input.h"
#include "domain/report/swap/swap.h"

namespace vorlo::report {
namespace {

// The input of the occupancy and efficiency reports: one family, berths when none is asked.
calc::OccupancyInput FamilyInput(Run& run, const Params& p, bool contractual) {
  OccupancyLoader loader(run);
  // An empty family loads berths, but in.family below keeps the empty text, so the calculation can
  // still tell that none was asked.
  auto [in, rows] = loader.Input(p.from, p.to, contractual, 0,
                                 {p.family.empty() ? std::string("berth") : p.family});
  in.family = p.family;
  in.resource_type = p.resource_type;
  in.dims = CalcDims(p.dims);
  in.group_by = p.group_by;
  // in is a structured binding, so a plain return would copy the whole input.
  return std::move(in);
}

}  // namespace

std::pair<calc::OccupancyResult, calc::Facts> RunOccupancy(Run& run, const Params& p) {
  // An empty variant loads as not contractual, while in.variant below receives the text unchanged.
  bool contractual = p.variant == "contractual";
  calc::OccupancyInput in = FamilyInput(run, p, contractual);
  in.variant = p.variant;
  return calc::BuildOccupancy(in);
}

std::pair<calc::EfficiencyResult, calc::Facts> RunEfficiency(Run& run, const Params& p) {
  // The variant is not read here: efficiency loads with contractual set to false whatever the
  // request says.
  return calc::BuildEfficiency(FamilyInput(run, p, false));
}

calc::VesselsResult RunVessels(Run& run, const Params& p) {
  OccupancyLoader loader(run);
  // The families are fixed, so the request's family and resource type have no effect on this
  // report.
  auto [in, rows] = loader.Input(p.from, p.to, false, 0, {"berth", "land", "linear_area"});
  in.dims = CalcDims(p.dims);
  return calc::BuildVessels(p.group_by, in);
}

std::pair<calc::BerthRevenueResult, calc::Facts> RunBerthRevenue(Run& run, const Params& p) {
  OccupancyLoader loader(run);
  auto [in, rows] = loader.Input(p.from, p.to, false, 0, {"berth"});
  in.dims = CalcDims(p.dims);
  return calc::BuildBerthRevenue(p.group_by, in);
}

std::unique_ptr<pricelist::ReportQuoter> QuoterOf(Run& run) {
  const pricelist::Service* prices = run.service().deps().prices;
  if (prices == nullptr) throw Error(kErrNoPriceListService);
  const store::MarinaScope& scope = run.access().scope;
  return std::make_unique<pricelist::ReportQuoter>(
      prices->NewReportQuoter(run.ctx(), run.tx(), scope.ID(), scope.OrgID()));
}

calc::WasteResult RunWaste(Run& run, const Params& p) {
  OccupancyLoader loader(run);
  const geo::fit::Rules& rules = loader.FitRules();
  // The rule's figure is subtracted from 10000 because the threshold is compared with waste, not
  // with fill: a rule of 7000 gives 3000. A requested 0 is kept, since presence is tested and not
  // the value.
  int64_t threshold = p.threshold_bp ? *p.threshold_bp : 10000 - rules.waste_threshold_bp;
  bool suggest = !p.no_suggestions;
  int64_t margin = suggest ? 366 : 0;
  // The night query below must cover the same widened window as the loader's margin. With
  // suggestions on, 2025-01-01 to 2025-01-31 becomes 2024-01-01 to 2026-02-01.
  calendar::Date first = p.from.AddDays(-margin), last = p.to.AddDays(margin);
  auto [in, rows] = loader.Input(p.from, p.to, false, margin, {});

  std::map<std::string, std::vector<calendar::Date>, std::less<>> nights;
  std::map<std::string, std::map<calendar::Date, std::string>> occupied;
  for (const store::ReportNightRow& r :
       store::ReportBerthNights(run.ctx(), run.tx(), run.access().scope, first, last)) {
    // nights takes the occupying kinds alone, but occupied takes every row, so a berth night held
    // by another kind still reaches the swap search as taken.
    if (calc::Occupies(r.kind)) nights[r.allocation_id].push_back(r.night);
    occupied[r.resource_id][r.night] = r.allocation_id;
  }
  std::vector<calc::Resource> berths;
  std::set<std::string, std::less<>> berth_ids;
  calc::EachResource(in, [&](const calc::Resource& r) {
    if (r.type != "berth") return;
    berths.push_back(r);
    berth_ids.insert(r.id);
  });
  // Without full access no quoter is built, so a service lacking a price list can still run the
  // report.
  bool money = run.access().full;
  std::unique_ptr<pricelist::ReportQuoter> quoter;
  if (money) quoter = QuoterOf(run);
  // The map points into berths, which must not grow or be moved from after this.
  std::map<std::string, const calc::Resource*, std::less<>> berth_of;
  for (const calc::Resource& b : berths) berth_of.emplace(b.id, &b);

  calc::WasteInput win;
  win.from = p.from;
  win.to = p.to;
  win.threshold_bp = threshold;
  win.show_money = money;
  win.group_by = p.group_by;
  win.dims = CalcDims(p.dims);
  std::vector<const calc::Allocation*> allocations;
  calc::EachAllocation(in, [&allocations](const calc::Allocation& a) { allocations.push_back(&a); });
  for (const calc::Allocation* each : allocations) {
    const calc::Allocation& a = *each;
    auto row = rows.find(a.id);
    // Passing this test guarantees that the berth_of lookup below finds its key.
    if (row == rows.end() || berth_ids.count(a.resource_id) == 0 ||
        row->second->resource_type != "berth" || !calc::Occupies(a.kind)) {
      continue;
    }
    const calc::Resource& berth = *berth_of.at(a.resource_id);
    calc::WasteAllocation wa;
    wa.allocation = a;
    wa.berth_id = a.resource_id;
    wa.first = row->second->first_night;
    wa.last = row->second->last_night;
    if (auto n = nights.find(a.id); n != nights.end()) wa.nights = n->second;
    wa.vessel = VesselOfRow(*row->second);
    int64_t waste = 10000 - calc::BerthFillBP(wa.vessel, berth.length, berth.width);
    std::string type = QuotedContractType(row->second->contract_kind, row->second->contract_term);
    // Waste equal to the threshold is not priced: at 4000, a fill of 6000 stays unpriced and 5999
    // is quoted.
    if (waste > threshold && quoter && a.kind != "owner" && !type.empty()) {
      pricelist::ReportQuote q;
      q.contract_type = type;
      q.arrival = wa.first;
      // last is a night slept, so the departure is the day after: nights 10 to 12 give departure
      // 13.
      q.departure = wa.last.AddDays(1);
      q.category = berth.category;
      q.berth_length_cm = berth.length;
      q.berth_width_cm = berth.width;
      q.group_ids = berth.group_ids;
      q.loa_cm = berth.max_loa;
      q.beam_cm = berth.max_beam;
      q.quoted_on = wa.first;
      try {
        wa.list_total = calc::OptCents::Of(quoter->Total(run.ctx(), q));
      } catch (const Error&) {
        // A stay the price list cannot quote stays unpriced; the report goes on.
      }
    }
    win.allocations.push_back(std::move(wa));
  }
  // Copied rather than moved, because berth_of and the suggestion loop still need berths.
  win.berths = berths;
  calc::WasteResult res = calc::BuildWaste(win);
  if (!suggest) return res;

  swap::SuggestInput sin;
  std::set<std::string, std::less<>> listed;
  for (const calc::WasteRecord& r : res.records) listed.insert(r.allocation_id);
  for (const calc::Resource& b : berths) {
    // A berth without a target is left out of the candidates, though its allocations are still
    // passed on below.
    std::optional<geo::fit::Target> t = loader.BerthTarget(b.id);
    if (!t) continue;
    sin.berths.push_back(swap::Berth{b.id, b.code, b.map_id, *t});
    std::vector<calendar::Date> closed = calc::ClosedNights(b, in.closures, first, last);
    if (!closed.empty()) sin.closed[b.id] = std::set<calendar::Date>(closed.begin(), closed.end());
  }
  for (const calc::WasteAllocation& wa : win.allocations) {
    const calc::Resource& berth = *berth_of.at(wa.berth_id);
    sin.allocs.push_back(swap::Alloc{wa.allocation.id, wa.berth_id, berth.map_id,
                                     wa.allocation.kind, wa.nights, wa.vessel,
                                     listed.count(wa.allocation.id) > 0, wa.allocation.vessel_id});
  }
  sin.occupied = std::move(occupied);
  sin.rules = rules;
  sin.today = run.today();
  auto [suggestions, truncated] = swap::Suggest(sin);
  res.suggestions = std::move(suggestions);
  if (truncated) res.envelope.notes.push_back(calc::Note{"truncated_suggestions", 1});
  return res;
}

}  // namespace vorlo::report
