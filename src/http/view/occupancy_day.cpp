/*
 * Converts the planner's domain records into API records: a map's day, a map's allocations over a
 * range of nights, and one allocation in detail. DayView walks the elements, area placements and
 * unplaced vessels in the order given and hands each to a builder, which assembles its optional
 * parts with the small helpers. MapOccupancy and AllocationDetail start from the shared Allocation
 * conversion instead and copy its members into their own flat records, so the rules for a row's
 * optional members live in one place. A part that is absent in the source stays absent in the
 * answer.
 */
#include "http/view/occupancy_day.h"

#include "http/view/occupancy.h"

namespace vorlo::http::view {
namespace {

// The zero date stands for "not set" and becomes an absent member instead of a formatted date.
std::optional<std::string> DayDate(calendar::Date d) {
  if (d.IsZero()) return std::nullopt;
  return d.String();
}

// Linear areas give the first and last cell, surfaces every cell; no cells give `{}`.
api::CellsRange DayCells(const std::vector<int64_t>& cells, bool linear) {
  api::CellsRange out;
  // Returning here leaves every member unset and keeps front() and back() off an empty vector,
  // where they are undefined.
  if (cells.empty()) return out;
  if (linear) {
    // Cells 4, 5, 6 give first 4 and last 6, and a single cell 4 gives 4 for both. The cells
    // between are only implied, so the list must arrive ascending and without gaps.
    out.first = cells.front();
    out.last = cells.back();
  } else {
    out.indexes = cells;
  }
  return out;
}

std::optional<api::VesselBrief> DayVesselOpt(const std::optional<occupancy::VesselBrief>& v) {
  if (!v) return std::nullopt;
  return DayVessel(*v);
}

std::optional<api::CustomerBrief> DayCustomer(const std::optional<occupancy::CustomerBrief>& c) {
  if (!c) return std::nullopt;
  return api::CustomerBrief{.display_name = c->display_name, .id = c->id};
}

std::optional<api::DayPresence> DayPresenceOf(const std::optional<occupancy::DayPresence>& p) {
  if (!p) return std::nullopt;
  return api::DayPresence{.away_days = p->away_days,
                          .expected_return_on = DayDate(p->expected_return_on),
                          .since = p->since,
                          .state = api::PresenceState(p->state)};
}

// An absent fit and a fit with no blocking codes are different answers: the first leaves the
// member out, the second still carries the fill and the override flag.
std::optional<api::DayFit> DayFitOf(const std::optional<occupancy::DayFit>& f) {
  if (!f) return std::nullopt;
  api::DayFit out{.fill_bp = f->fill_bp, .override = f->override_given};
  for (const std::string& c : f->blocking_codes) out.blocking_codes.push_back(api::FitCode(c));
  return out;
}

std::vector<api::AnomalyCode> DayAnomalies(const std::vector<std::string>& codes) {
  std::vector<api::AnomalyCode> out;
  for (const std::string& c : codes) out.push_back(api::AnomalyCode(c));
  return out;
}

api::DayElement DayElementOf(const occupancy::DayElement& e) {
  api::DayElement out;
  out.resource_type = api::ResourceType(e.resource_type);
  out.resource_id = e.resource_id;
  out.code = e.code;
  out.status = api::DayStatus(e.status);
  // The allocation's id, version and kind are set together or not at all; an empty id marks an
  // element that no allocation holds.
  if (!e.allocation_id.empty()) {
    out.allocation_id = e.allocation_id;
    out.allocation_version = e.allocation_version;
    out.kind = api::AllocationKind(e.kind);
  }
  if (!IsZero(e.hold_expires_at)) out.hold_expires_at = e.hold_expires_at;
  out.contract = DayContract(e.contract);
  out.vessel = DayVesselOpt(e.vessel);
  out.customer = DayCustomer(e.customer);
  out.presence = DayPresenceOf(e.presence);
  if (e.release) {
    out.release = api::DayRelease{.from = e.release->from.String(),
                                  .id = e.release->id,
                                  .resold = e.release->resold,
                                  .to = e.release->to.String()};
  }
  out.arrival_today = e.arrival_today;
  out.departure_today = e.departure_today;
  out.fit = DayFitOf(e.fit);
  // Once there are deadlines, both states are written; only the contract's end can be missing, and
  // DayDate then leaves it out.
  if (e.deadlines) {
    out.deadlines = api::DayDeadlines{.contract_ends_on = DayDate(e.deadlines->contract_ends_on),
                                      .documents = api::DeadlineState(e.deadlines->documents),
                                      .insurance = api::DeadlineState(e.deadlines->insurance)};
  }
  if (e.utilities) {
    api::DayUtilities u{.power_a = e.utilities->power_a, .water = e.utilities->water};
    // Checked apart from the other two members, so an element with power but no stated phase still
    // reports its amperes and water.
    if (!e.utilities->power_phase.empty()) u.power_phase = api::PowerPhase(e.utilities->power_phase);
    out.utilities = u;
  }
  out.anomalies = DayAnomalies(e.anomalies);
  return out;
}

// Unlike a day element, a placement has its allocation and vessel unconditionally, so neither is
// tested for absence here.
api::AreaPlacement AreaPlacementOf(const occupancy::AreaPlacement& p) {
  api::AreaPlacement out;
  out.area_id = p.area_id;
  out.allocation_id = p.allocation_id;
  out.allocation_version = p.allocation_version;
  out.x_cm = p.placement.x;
  // On a linear area the position along x is enough. At x 1200 only x_cm 1200 is written and any
  // stored y is ignored; on a surface y is written even when it is 0.
  if (!p.linear) out.y_cm = p.placement.y;
  out.rotation_dd = p.placement.rotation;
  out.cells = DayCells(p.cells, p.linear);
  out.status = api::DayStatus(p.status);
  out.kind = api::AllocationKind(p.kind);
  out.contract = DayContract(p.contract);
  out.vessel = DayVessel(p.vessel);
  out.customer = DayCustomer(p.customer);
  out.presence = DayPresenceOf(p.presence);
  out.fit = DayFitOf(p.fit);
  out.anomalies = DayAnomalies(p.anomalies);
  return out;
}

}  // namespace

std::optional<api::ContractBrief> DayContract(const std::optional<occupancy::ContractBrief>& c) {
  if (!c) return std::nullopt;
  api::ContractBrief out{.code = c->code,
                         .id = c->id,
                         .kind = api::ContractKind(c->kind),
                         .status = api::ContractStatus(c->status)};
  // An empty term leaves the member unset rather than wrapping an empty string as a ContractTerm.
  if (!c->term.empty()) out.term = api::ContractTerm(c->term);
  return out;
}

api::VesselBrief DayVessel(const occupancy::VesselBrief& v) {
  return api::VesselBrief{.beam_cm = v.beam_cm,
                          .draft_cm = v.draft_cm,
                          .hull_type = api::HullType(v.hull_type),
                          .id = v.id,
                          .loa_cm = v.loa_cm,
                          .name = v.name};
}

api::DayView DayView(const occupancy::DayView& d) {
  api::DayView out;
  out.map_id = d.map_id;
  out.date = d.date.String();
  out.map_version = d.map_version;
  out.generated_at = d.generated_at;
  for (const occupancy::DayElement& e : d.elements) out.elements.push_back(DayElementOf(e));
  for (const occupancy::AreaPlacement& p : d.area_placements) {
    out.area_placements.push_back(AreaPlacementOf(p));
  }
  for (const occupancy::UnplacedVessel& u : d.unplaced) {
    out.unplaced.push_back(api::UnplacedVessel{.presence_id = u.presence_id,
                                               .reason = api::UnplacedVesselReason(u.reason),
                                               .vessel = DayVessel(u.vessel)});
  }
  // The count is the domain's own figure, not a sum of the anomaly lists converted above.
  out.counts.anomalies = d.anomaly_count;
  return out;
}

api::MapOccupancy MapOccupancy(const occupancy::MapOccupancy& m) {
  api::MapOccupancy out;
  out.from = m.from.String();
  out.to = m.to.String();
  for (const occupancy::MapAllocation& ma : m.allocations) {
    api::Allocation a = Allocation(ma.allocation);
    api::MapAllocation x;
    x.id = a.id;
    x.resource_type = a.resource_type;
    x.resource_id = a.resource_id;
    x.x_cm = a.x_cm;
    x.y_cm = a.y_cm;
    x.rotation_dd = a.rotation_dd;
    // DayCells returns a record even for no cells, so without this test a berth would carry an
    // empty `cells` object instead of none. The test reads the domain row, where the type is still
    // plain text.
    if (ma.allocation.row.resource_type == "dynamic_area") x.cells = DayCells(ma.cells, ma.linear);
    x.first_night = a.first_night;
    x.last_night = a.last_night;
    x.kind = a.kind;
    x.status = a.status;
    x.expires_at = a.expires_at;
    x.version = a.version;
    // `a` is built anew on each pass and its list is not read again, so it can be moved out.
    x.released = std::move(a.released);
    x.vessel = DayVesselOpt(ma.vessel);
    x.contract = DayContract(ma.contract);
    out.allocations.push_back(std::move(x));
  }
  return out;
}

// The API detail is flat and does not contain an Allocation, so a member added to Allocation also
// needs a line here or it is silently missing from the detail.
api::AllocationDetail AllocationDetail(const occupancy::AllocationDetail& d) {
  api::Allocation a = Allocation(d.allocation);
  api::AllocationDetail out;
  out.id = std::move(a.id);
  out.contract_id = std::move(a.contract_id);
  out.contract_line_id = std::move(a.contract_line_id);
  out.vessel_id = std::move(a.vessel_id);
  out.resource_type = a.resource_type;
  out.resource_id = std::move(a.resource_id);
  out.resource_code = std::move(a.resource_code);
  out.map_id = std::move(a.map_id);
  out.x_cm = a.x_cm;
  out.y_cm = a.y_cm;
  out.rotation_dd = a.rotation_dd;
  out.first_night = std::move(a.first_night);
  out.last_night = std::move(a.last_night);
  out.kind = a.kind;
  out.status = a.status;
  out.expires_at = a.expires_at;
  out.fit_override = std::move(a.fit_override);
  out.block_reason = std::move(a.block_reason);
  out.moved_from_id = std::move(a.moved_from_id);
  out.released = std::move(a.released);
  out.version = a.version;
  out.contract = DayContract(d.contract);
  out.releases = Releases(d.releases);
  // The chain is copied in the service's order; no earlier allocation is looked up here.
  out.moved_from_chain = d.moved_from_ids;
  return out;
}

}  // namespace vorlo::http::view
