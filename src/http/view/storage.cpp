#include "http/view/storage.h"

#include <map>

#include "domain/contract/service.h"
#include "http/view/contracts.h"

namespace vorlo::http::view {
namespace {

std::vector<api::FitCode> StFitCodes(const std::vector<std::string>& codes) {
  std::vector<api::FitCode> out;
  for (const std::string& c : codes) out.emplace_back(c);
  return out;
}

api::StoragePlanItem StPlanItem(const storage::SnapshotItem& it) {
  const store::Allocation& a = it.allocation;
  api::StoragePlanItem out;
  out.allocation_id = a.id;
  out.kind = api::AllocationKind(a.kind);
  if (!it.contract_id.empty()) {
    api::ContractBrief b{.code = it.contract_code,
                         .id = it.contract_id,
                         .kind = api::ContractKind(it.contract_kind),
                         .status = api::ContractStatus(it.contract_status)};
    if (!it.contract_term.empty()) b.term = api::ContractTerm(it.contract_term);
    out.contract = b;
  }
  if (!a.vessel_id.empty()) out.vessel = CtrVesselBrief(it.vessel);
  if (!it.support.empty()) out.support = api::StorageSupport(it.support);
  if (it.displacement) out.displacement_kg = *it.displacement;
  out.x_cm = a.x_cm.value_or(0);
  out.y_cm = a.y_cm.value_or(0);
  out.rotation_dd = api::SurfaceRotationDd(a.rotation_dd.value_or(0));
  out.cells = it.cells;
  out.first_night = a.first_night.String();
  out.last_night = a.last_night.String();
  out.arrival_on = it.arrival_on.String();
  out.exit_on = it.exit_on.String();
  out.version = a.version;
  return out;
}

}  // namespace

std::optional<std::string> StDatePtr(calendar::Date d) {
  if (d.IsZero()) return std::nullopt;
  return d.String();
}

api::StorageIndicators StIndicators(const storage::Indicators& in) {
  api::StorageIndicators out;
  out.usable_cm2 = in.usable_cm2;
  out.used_hull_cm2 = in.used_hull_cm2;
  out.used_footprint_cm2 = in.used_footprint_cm2;
  out.moves = in.moves;
  out.unplaced = in.unplaced;
  out.overlaps = in.overlaps;
  out.exits_blocked = in.exits_blocked;
  out.arrivals_blocked = in.arrivals_blocked;
  out.largest_free_rect_cm2 = in.largest_free_rect_cm2;
  for (const storage::DateBlocked& d : in.blocked_by_date) {
    out.blocked_by_date.push_back({.arrivals_blocked = d.arrivals_blocked,
                                   .date = d.date.String(),
                                   .exits_blocked = d.exits_blocked});
  }
  return out;
}

std::vector<api::StorageAccessEntry> StAccess(const std::vector<storage::Access>& in) {
  std::vector<api::StorageAccessEntry> out;
  for (const storage::Access& a : in) {
    api::StorageAccessEntry e;
    e.allocation_id = a.id;
    e.event = api::StorageAccessEntryEvent(a.event);
    e.on = a.on.String();
    e.accessible = a.accessible;
    e.blocking = a.blocking;
    if (a.order > 0) e.order = a.order;
    if (!a.vessel_id.empty()) e.vessel_id = a.vessel_id;
    out.push_back(std::move(e));
  }
  return out;
}

std::vector<api::StorageItemIssue> StIssues(const std::vector<storage::ItemIssue>& in) {
  std::vector<api::StorageItemIssue> out;
  for (const storage::ItemIssue& i : in) {
    api::StorageItemIssue e;
    e.allocation_id = i.allocation_id;
    e.reason = api::StorageItemIssueReason(i.reason);
    if (!i.fit_codes.empty()) e.fit_codes = StFitCodes(i.fit_codes);
    if (!i.with_allocation_id.empty()) e.with_allocation_ids = i.with_allocation_id;
    out.push_back(std::move(e));
  }
  return out;
}

std::vector<api::StorageLayoutItem> StLayoutItems(const std::vector<optimizer::ItemResult>& in) {
  std::vector<api::StorageLayoutItem> out;
  for (const optimizer::ItemResult& r : in) {
    api::StorageLayoutItem e;
    e.allocation_id = r.id;
    if (r.at) {
      e.x_cm = r.at->x;
      e.y_cm = r.at->y;
      e.rotation_dd = api::SurfaceRotationDd(r.at->rotation);
    } else if (!r.unplaced_reason.empty()) {
      e.unplaced_reason = api::StorageLayoutItemUnplacedReason(r.unplaced_reason);
    }
    if (!r.fit_codes.empty()) e.fit_codes = StFitCodes(r.fit_codes);
    out.push_back(std::move(e));
  }
  return out;
}

api::StorageArea StorageArea(const storage::AreaSummary& s) {
  api::StorageArea out;
  out.id = s.area.id;
  out.map_id = s.area.map_id;
  out.map_kind = api::MapKind(s.map_kind);
  out.code = s.area.code;
  if (!s.area.price_class.empty()) out.price_class = s.area.price_class;
  out.cell_cm = s.cell_cm;
  out.cols = s.cols;
  out.rows = s.rows;
  out.usable_cells = s.usable_cells;
  out.usable_cm2 = s.usable_cm2;
  out.occupied_cells_today = s.occupied_cells_today;
  out.boats_today = s.boats_today;
  out.exits_blocked_next_30 = s.exits_blocked_next30;
  out.draft_scenarios = s.draft_scenarios;
  out.gates_valid = s.gates_valid;
  return out;
}

api::StoragePlan StoragePlan(const storage::PlanView& v) {
  const storage::Snapshot& s = v.snapshot;
  api::StoragePlan out;
  out.area = StorageArea(v.summary);
  out.from = s.from.String();
  out.to = s.to.String();
  std::map<int, std::string> issues;
  for (const optimizer::GateIssue& g : s.gates) issues[g.gate] = g.reason;
  for (size_t i = 0; i < s.grid.gates.size(); ++i) {
    api::StorageGate g;
    g.index = static_cast<int64_t>(i);
    g.cells = s.grid.gates[i];
    auto issue = issues.find(static_cast<int>(i));
    g.valid = issue == issues.end();
    if (!g.valid) g.issue = api::StorageGateIssue(issue->second);
    out.gates.push_back(std::move(g));
  }
  for (const storage::SnapshotItem& it : s.items) {
    if (it.on_area) out.items.push_back(StPlanItem(it));
  }
  for (const storage::Obstacle& o : s.obstacles) {
    out.obstacles.push_back({.allocation_id = o.id,
                             .cells = o.cells,
                             .first_night = o.first.String(),
                             .kind = api::AllocationKind(o.kind),
                             .last_night = o.last.String()});
  }
  out.access = StAccess(v.access);
  return out;
}

api::StorageAccessibility StorageAccessibility(const storage::AccessView& v) {
  return {.area_id = v.area_id,
          .date = v.date.String(),
          .entries = StAccess(v.entries),
          .extraction_order = v.extraction_order};
}

}  // namespace vorlo::http::view
