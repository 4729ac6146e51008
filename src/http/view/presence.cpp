#include "http/view/presence.h"

#include "domain/occupancy/allocation_views.h"

namespace vorlo::http::view {
namespace {

api::Movement MovementOf(const presence::Movement& m) {
  occupancy::VesselBrief v = occupancy::VesselBriefOf(m.vessel);
  api::Movement out;
  out.vessel = api::VesselBrief{.beam_cm = v.beam_cm,
                                .draft_cm = v.draft_cm,
                                .hull_type = api::HullType(v.hull_type),
                                .id = v.id,
                                .loa_cm = v.loa_cm,
                                .name = v.name};
  if (m.contract) {
    const store::Contract& k = *m.contract;
    out.contract = api::ContractBrief{
        .code = occupancy::ContractCode(k.kind, k.year, k.number),
        .id = k.id,
        .kind = api::ContractKind(k.kind),
        .status = api::ContractStatus(k.status)};
    if (!k.term.empty()) out.contract->term = api::ContractTerm(k.term);
  }
  if (m.resource) {
    out.resource = api::MovementResource{.code = m.resource->code,
                                         .id = m.resource->id,
                                         .type = api::ResourceType(m.resource->type)};
    if (!m.resource->map_id.empty()) out.resource->map_id = m.resource->map_id;
  }
  if (!m.expected_time.empty()) out.expected_time = m.expected_time;
  if (!m.presence_id.empty()) out.presence_id = m.presence_id;
  if (!m.allocation_id.empty()) out.allocation_id = m.allocation_id;
  return out;
}

}  // namespace

std::vector<api::Movement> Movements(const std::vector<presence::Movement>& list) {
  std::vector<api::Movement> out;
  out.reserve(list.size());
  for (const presence::Movement& m : list) out.push_back(MovementOf(m));
  return out;
}

api::Movements Movements(const presence::Movements& m) {
  return api::Movements{.arrivals_expected = Movements(m.arrivals_expected),
                        .arrived = Movements(m.arrived),
                        .arrived_without_booking = Movements(m.arrived_without_booking),
                        .date = m.date.String(),
                        .departed = Movements(m.departed),
                        .departures_expected = Movements(m.departures_expected),
                        .vessels_out = Movements(m.vessels_out)};
}

}  // namespace vorlo::http::view
