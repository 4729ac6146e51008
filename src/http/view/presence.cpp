/*
 * Turns presence records and the day's movements from the domain service into API records. The
 * single-item converters do the work, and the list functions apply them in order, so results line
 * up with their input. Empty domain texts become absent optional members, and both paths share one
 * vessel conversion.
 */
#include "http/view/presence.h"

#include "domain/occupancy/allocation_views.h"

namespace vorlo::http::view {
namespace {

// The domain's own brief is built first, so which vessel data is shown is decided there and this
// step only changes the type.
api::VesselBrief PresenceVessel(const store::Vessel& vessel) {
  occupancy::VesselBrief v = occupancy::VesselBriefOf(vessel);
  return api::VesselBrief{.beam_cm = v.beam_cm,
                          .draft_cm = v.draft_cm,
                          .hull_type = api::HullType(v.hull_type),
                          .id = v.id,
                          .loa_cm = v.loa_cm,
                          .name = v.name};
}

// The domain marks a missing text by an empty string, the API by an absent member.
std::optional<std::string> PresenceText(const std::string& v) {
  if (v.empty()) return std::nullopt;
  return v;
}

// Contract and resource are each optional on their own, so a movement may carry either, both or
// neither.
api::Movement MovementOf(const presence::Movement& m) {
  api::Movement out;
  out.vessel = PresenceVessel(m.vessel);
  if (m.contract) {
    const store::Contract& k = *m.contract;
    out.contract = api::ContractBrief{
        .code = occupancy::ContractCode(k.kind, k.year, k.number),
        .id = k.id,
        .kind = api::ContractKind(k.kind),
        .status = api::ContractStatus(k.status)};
    // Set afterwards, because a contract without a term must leave the member unset and not hold a
    // ContractTerm made from empty text.
    if (!k.term.empty()) out.contract->term = api::ContractTerm(k.term);
  }
  if (m.resource) {
    out.resource = api::MovementResource{.code = m.resource->code,
                                         .id = m.resource->id,
                                         .type = api::ResourceType(m.resource->type)};
    // A resource that is not on a map has no map id.
    if (!m.resource->map_id.empty()) out.resource->map_id = m.resource->map_id;
  }
  if (!m.expected_time.empty()) out.expected_time = m.expected_time;
  if (!m.presence_id.empty()) out.presence_id = m.presence_id;
  if (!m.allocation_id.empty()) out.allocation_id = m.allocation_id;
  return out;
}

}  // namespace

api::Presence Presence(const presence::View& v) {
  const store::Presence& r = v.row;
  return api::Presence{.allocation_id = PresenceText(r.allocation_id),
                       .at = r.at,
                       .contract_id = PresenceText(r.contract_id),
                       .event = api::PresenceEvent(r.event),
                       .has_photo = v.has_photo,
                       .id = r.id,
                       .night = r.night.String(),
                       .notes = PresenceText(r.notes),
                       .source = api::PresenceSource(r.source),
                       .user_id = PresenceText(r.user_id),
                       .vessel = PresenceVessel(v.vessel)};
}

std::vector<api::Presence> Presences(const std::vector<presence::View>& list) {
  std::vector<api::Presence> out;
  out.reserve(list.size());
  for (const presence::View& v : list) out.push_back(Presence(v));
  return out;
}

std::vector<api::Movement> Movements(const std::vector<presence::Movement>& list) {
  std::vector<api::Movement> out;
  out.reserve(list.size());
  for (const presence::Movement& m : list) out.push_back(MovementOf(m));
  return out;
}

// The calls inside pick the list overload by argument type. A group without movements comes out as
// an empty list, not as a missing member.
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
