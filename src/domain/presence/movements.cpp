// The movements board: expected arrivals and departures from the day's allocations, vessels out
// from their states, and the recorded arrivals and departures, joined in memory after one read
// per kind of row.
#include <map>
#include <set>

#include "calendar/location.h"
#include "clock/clock.h"
#include "domain/occupancy/allocation_views.h"
#include "domain/presence/service.h"
#include "store/allocations.h"
#include "store/occupancy_settings.h"

namespace vorlo::presence {
namespace {

bool OneOf(std::string_view v, std::initializer_list<std::string_view> list) {
  for (std::string_view x : list) {
    if (v == x) return true;
  }
  return false;
}

// The lookups a board's lines are built from.
struct BoardIndex {
  // Keyed by contract id and, like the maps below, filled before the first call to Line.
  std::map<std::string, store::Contract> contracts;
  std::map<std::string, store::Vessel> vessels;
  // Keyed by resource id, covering both the planned allocations and those named by recorded
  // events.
  std::map<std::string, store::ResourceRef> refs;
  // Holds just the allocations that recorded presences name; planned lines carry their allocation
  // with them.
  std::map<std::string, store::Allocation> allocations;

  // Joins one board line from ids already read, without touching the store. A vessel or contract
  // absent from the maps leaves its part of the line unset, and a null allocation leaves the
  // allocation id and resource unset, so a recorded event without an allocation still gets a line.
  Movement Line(const std::string& vessel_id, const std::string& contract_id,
                const store::Allocation* a) const {
    Movement m;
    if (auto v = vessels.find(vessel_id); v != vessels.end()) m.vessel = v->second;
    if (auto c = contracts.find(contract_id); c != contracts.end()) {
      m.contract = c->second;
      m.contract_code = occupancy::ContractCode(c->second.kind, c->second.year, c->second.number);
    }
    if (a != nullptr) {
      m.allocation_id = a->id;
      if (auto r = refs.find(a->resource_id); r != refs.end()) {
        m.resource = r->second;
      } else {
        // With no reference for the resource, the line still says where the vessel lies, from the
        // allocation's own type, resource id and map.
        m.resource = store::ResourceRef{a->resource_type, a->resource_id, "", a->map_id};
      }
    }
    return m;
  }
};

}  // namespace

// Authorizes before opening the read transaction, then runs the board's reads inside that one
// transaction.
presence::Movements Service::Movements(const Context& ctx, const auth::Principal& p,
                                       std::string_view marina_id,
                                       std::optional<calendar::Date> day,
                                       std::string_view map_id) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kMapView);
  return d_.db->ReadTx(ctx, [&](const Context& c, store::Tx& tx) {
    return MovementsTx(c, tx, scope, day, map_id);
  });
}

presence::Movements Service::MovementsTx(const Context& c, store::Runner& tx,
                                         const store::MarinaScope& scope,
                                         std::optional<calendar::Date> day,
                                         std::string_view map_id) const {
  // Taken once, so the default day and the settings in force are judged at the same instant.
  Time now = Now();
  // Without a requested day the board shows today in the marina's time zone, which near midnight
  // can differ from the UTC date.
  calendar::Date d = day ? *day : calendar::In(now, Zone(c, tx, scope).get());
  store::OccupancySettings settings = store::ContractOccupancySettings(c, tx, scope, now);
  std::vector<store::ContractAllocation> starting =
      store::MovementAllocations(c, tx, scope, true, d, map_id);
  // Allocations are stored by nights, so leaving on a day means the last night was the day before:
  // a board for 2025-06-20 asks for allocations ending on the night of 2025-06-19.
  std::vector<store::ContractAllocation> ending =
      store::MovementAllocations(c, tx, scope, false, d.AddDays(-1), map_id);
  std::vector<store::Presence> rows = store::PresencesOn(c, tx, scope, d);
  // This read takes no day: the list starts from vessels whose recorded state is out now, and the
  // requested day enters through the covering allocations below.
  std::vector<store::VesselPresence> out = store::VesselsInState(c, tx, scope, "out");
  std::vector<std::string> out_vessels;
  for (const store::VesselPresence& v : out) out_vessels.push_back(v.vessel_id);
  std::vector<store::ContractAllocation> covering =
      out_vessels.empty()
          ? std::vector<store::ContractAllocation>{}
          : store::VesselAllocationsCovering(c, tx, scope, out_vessels, d);

  // Sets merge the ids of the three allocation lists and the recorded rows, so an id that occurs
  // several times is asked for once.
  std::set<std::string> contract_ids, vessel_ids, resource_ids, allocation_ids;
  for (const auto* list : {&starting, &ending, &covering}) {
    for (const store::ContractAllocation& a : *list) {
      contract_ids.insert(a.contract_id);
      vessel_ids.insert(a.allocation.vessel_id);
      resource_ids.insert(a.allocation.resource_id);
    }
  }
  for (const store::Presence& r : rows) {
    contract_ids.insert(r.contract_id);
    vessel_ids.insert(r.vessel_id);
    allocation_ids.insert(r.allocation_id);
  }
  // Drops the empty id, which a presence recorded without a contract or allocation puts into the
  // sets.
  auto list_of = [](const std::set<std::string>& ids) {
    std::vector<std::string> v;
    for (const std::string& id : ids) {
      if (!id.empty()) v.push_back(id);
    }
    return v;
  };
  BoardIndex ix;
  // This read must come before the resource references, because it adds the resources of recorded
  // events to resource_ids.
  for (store::Allocation& a : store::AllocationsByIDs(c, tx, scope, list_of(allocation_ids))) {
    resource_ids.insert(a.resource_id);
    // The key is copied out first because the same object is moved in the emplace call.
    std::string id = a.id;
    ix.allocations.emplace(std::move(id), std::move(a));
  }
  for (store::Contract& k : store::ContractsByIDs(c, tx, scope, list_of(contract_ids))) {
    std::string id = k.id;
    ix.contracts.emplace(std::move(id), std::move(k));
  }
  for (store::Vessel& v : store::VesselsByIDs(c, tx, scope, list_of(vessel_ids))) {
    std::string id = v.id;
    ix.vessels.emplace(std::move(id), std::move(v));
  }
  ix.refs = store::ResourceRefs(c, tx, scope, list_of(resource_ids));

  presence::Movements board;
  board.date = d;
  // Filled while walking the recorded events and consulted by the two expected lists, so the
  // recorded events have to be handled first.
  std::set<std::string> arrived, departed;
  for (const store::Presence& r : rows) {
    const store::Allocation* a = nullptr;
    if (auto it = ix.allocations.find(r.allocation_id); it != ix.allocations.end()) {
      a = &it->second;
    }
    // PresencesOn is not given the map, so the filter is applied here; an event without an
    // allocation belongs to no map and is left out when one is asked for.
    if (!map_id.empty() && (a == nullptr || a->map_id != map_id)) continue;
    Movement m = ix.Line(r.vessel_id, r.contract_id, a);
    m.presence_id = r.id;
    if (r.event == "arrived") {
      arrived.insert(r.vessel_id);
      // A walk-in's transit is held and has no customer until the office completes it.
      bool booked = m.contract && !(m.contract->kind == "transit" &&
                                    m.contract->customer_id.empty() &&
                                    m.contract->status == "held");
      // Copied, not moved, because the same line also goes into the arrived list below: an arrival
      // without a booking appears in both.
      if (!booked) board.arrived_without_booking.push_back(m);
      board.arrived.push_back(std::move(m));
    } else if (r.event == "departed") {
      departed.insert(r.vessel_id);
      board.departed.push_back(std::move(m));
    }
  }
  for (const store::ContractAllocation& a : starting) {
    // An arrival is expected when the allocation begins on the contract's first day. For a
    // contract starting on 2025-06-15, an allocation whose first night is 2025-06-18 is a change
    // of place during the stay, not an arrival.
    auto k = ix.contracts.find(a.contract_id);
    if (k == ix.contracts.end() ||
        !OneOf(k->second.status, {"held", "draft", "active", "confirmed"}) ||
        arrived.count(a.allocation.vessel_id) > 0 ||
        a.allocation.first_night != k->second.starts_on) {
      continue;
    }
    Movement m = ix.Line(a.allocation.vessel_id, a.contract_id, &a.allocation);
    // The contract's own time wins over the marina's default.
    m.expected_time = k->second.expected_arrival_time.empty()
                          ? settings.default_arrival_time
                          : k->second.expected_arrival_time;
    board.arrivals_expected.push_back(std::move(m));
  }
  for (const store::ContractAllocation& a : ending) {
    // The mirror of the arrivals test: last night 2025-06-19 plus one day must equal an end date
    // of 2025-06-20, so a stay that continues on another allocation is not a departure. Status
    // arrived is accepted here but not above, since such a contract has its departure still ahead.
    auto k = ix.contracts.find(a.contract_id);
    if (k == ix.contracts.end() ||
        !OneOf(k->second.status, {"held", "draft", "active", "arrived", "confirmed"}) ||
        departed.count(a.allocation.vessel_id) > 0 ||
        a.allocation.last_night.AddDays(1) != k->second.ends_on) {
      continue;
    }
    Movement m = ix.Line(a.allocation.vessel_id, a.contract_id, &a.allocation);
    m.expected_time = k->second.expected_departure_time.empty()
                          ? settings.default_departure_time
                          : k->second.expected_departure_time;
    board.departures_expected.push_back(std::move(m));
  }
  for (const store::ContractAllocation& a : covering) {
    // A vessel that is out gets a line through a contract allocation covering the day; without one
    // it is not listed.
    if (a.allocation.kind != "contract") continue;
    if (!map_id.empty() && a.allocation.map_id != map_id) continue;
    board.vessels_out.push_back(ix.Line(a.allocation.vessel_id, a.contract_id, &a.allocation));
  }
  return board;
}

}  // namespace vorlo::presence
