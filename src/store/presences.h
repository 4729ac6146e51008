// Recorded movements of vessels (written once) and the one current presence state of each
// vessel. The presence service writes both inside its own transaction; the day view and the
// search read the states.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "calendar/date.h"
#include "store/contracts.h"
#include "store/db/runner.h"
#include "store/db/types.h"

namespace vorlo::store {

// A row of "presences".
struct Presence {
  std::string id;
  std::string marina_id;
  std::string vessel_id;
  std::string allocation_id;  // empty is NULL
  std::string contract_id;    // empty is NULL
  std::string event;          // "arrived", "departed", "hauled_out", "launched"
  Time at{};
  calendar::Date night;
  std::string source;   // "staff", "sensor", "customer"
  std::string user_id;  // empty is NULL
  std::string notes;
  std::string photo_file_id;    // empty is NULL
  std::string idempotency_key;  // empty is NULL
  std::string idempotency_hash;  // empty is NULL
  Time created_at{};
  Time updated_at{};
};

// The filter of ListPresences: a zero night and an empty vessel add no condition.
struct PresenceFilter {
  calendar::Date night;
  std::string vessel_id;
};

// A row of "vessel_presence".
struct VesselPresence {
  std::string vessel_id;
  std::string marina_id;
  std::string state;  // "in_port", "out", "ashore", "yard"
  Time since{};
  std::string allocation_id;  // empty is NULL
  std::string last_presence_id;
  calendar::Date expected_return_on;  // zero is NULL
  Time updated_at{};
};

// Inserts every column as the record holds it; database errors (a reused idempotency key
// included) pass through unchanged.
void InsertPresence(const Context& ctx, Runner& runner, const Presence& p);
// Inserts the vessel's state, or replaces state, since, allocation, last presence, expected
// return and update time of the row it already has (its marina stays).
void UpsertVesselPresence(const Context& ctx, Runner& runner, const VesselPresence& vp);
// Vessel id → its state, for the valid ids of the marina that have one.
std::map<std::string, VesselPresence> VesselPresences(const Context& ctx, Runner& runner,
                                                      const MarinaScope& scope,
                                                      const std::vector<std::string>& vessel_ids);

// The presence with the id; kErrNotFound for a malformed id or a miss.
Presence GetPresence(const Context& ctx, Runner& runner, const MarinaScope& scope,
                     std::string_view id);
// As GetPresence, locking the row on PostgreSQL until the transaction ends, so that writers of
// its photo take turns.
Presence LockPresence(const Context& ctx, Runner& runner, const MarinaScope& scope,
                      std::string_view id);
// The presence recorded under the idempotency key; kErrNotFound for an empty key or a miss.
Presence PresenceByIdempotencyKey(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                  std::string_view key);
// Attaches the photo and stamps updated_at with UTC(now); kErrNotFound when the marina has no
// presence with the id (a malformed id included).
void SetPresencePhoto(const Context& ctx, Runner& runner, const MarinaScope& scope,
                      std::string_view id, std::string_view file_id, Time now);
// A page of presences, newest first. A malformed cursor throws kErrInvalidCursor; a filter
// vessel that is not an id gives an empty page.
Page<Presence> ListPresences(const Context& ctx, Runner& runner, const MarinaScope& scope,
                             const PresenceFilter& filter, int64_t limit,
                             std::string_view cursor);
// The presences recorded under the contracts (malformed ids dropped), by at, id.
std::vector<Presence> PresencesOfContracts(const Context& ctx, Runner& runner,
                                           const MarinaScope& scope,
                                           const std::vector<std::string>& contract_ids);
// The movements of a night, by at, id.
std::vector<Presence> PresencesOn(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                  calendar::Date night);

// The vessel's current state; kErrNotFound for a malformed id or a vessel without one.
VesselPresence GetVesselPresence(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                 std::string_view vessel_id);
// As GetVesselPresence, locking the row on PostgreSQL until the transaction ends.
VesselPresence LockVesselPresence(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                  std::string_view vessel_id);

// The marina's presence rows in the state, by since, vessel.
std::vector<VesselPresence> VesselsInState(const Context& ctx, Runner& runner,
                                           const MarinaScope& scope, std::string_view state);
// The active contract, transit or hold allocation under which the vessel lies on the night:
// any other kind before a hold, then the latest first night, then the lowest id. kErrNotFound
// for a malformed vessel id or when there is none.
Allocation VesselAllocationOn(const Context& ctx, Runner& runner, const MarinaScope& scope,
                              std::string_view vessel_id, calendar::Date night);
// The arrivals (first night = day) or, with `arrivals` false, the departures (last night = day)
// of active allocations with a vessel and a contract line, on the map (empty: every map), by
// resource, id. A map id that is not an id matches nothing.
std::vector<ContractAllocation> MovementAllocations(const Context& ctx, Runner& runner,
                                                    const MarinaScope& scope, bool arrivals,
                                                    calendar::Date day, std::string_view map_id);
// The active allocations of the vessels (any map, any kind) whose nights contain the night, with
// the contract of their line (empty without one), by vessel, id. Malformed ids are dropped;
// none left reads nothing.
std::vector<ContractAllocation> VesselAllocationsCovering(const Context& ctx, Runner& runner,
                                                          const MarinaScope& scope,
                                                          const std::vector<std::string>& vessel_ids,
                                                          calendar::Date night);

}  // namespace vorlo::store
