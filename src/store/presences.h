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

// The marina's presence rows in the state, by since, vessel.
std::vector<VesselPresence> VesselsInState(const Context& ctx, Runner& runner,
                                           const MarinaScope& scope, std::string_view state);
// The active allocations of the vessels (any map, any kind) whose nights contain the night, with
// the contract of their line (empty without one), by vessel, id. Malformed ids are dropped;
// none left reads nothing.
std::vector<ContractAllocation> VesselAllocationsCovering(const Context& ctx, Runner& runner,
                                                          const MarinaScope& scope,
                                                          const std::vector<std::string>& vessel_ids,
                                                          calendar::Date night);

}  // namespace vorlo::store
