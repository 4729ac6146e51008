// Charter fleets and the charter part of contracts. A fleet is a named list of a charter
// company's vessels; a vessel is active in one fleet at most (a partial unique index decides
// two fleets taking it at once) and keeps its row, inactive, when it leaves, so that a return
// reuses the row. A charter contract is a contract with its fleet, change-over weekday and
// pricing mode. Every function but the inserts filters by the scope's marina first and runs
// inside the caller's transaction. Safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "store/db/runner.h"
#include "store/db/types.h"

namespace vorlo::store {

// A row of "charter_fleets".
struct CharterFleet {
  std::string id;
  std::string marina_id;
  std::string customer_id;  // the charter company; never changes
  std::string name;         // 1..120 characters
  int64_t version = 1;
  Time created_at{};
  Time updated_at{};

  bool operator==(const CharterFleet&) const = default;
};

// A row of "charter_fleet_vessels".
struct CharterFleetVessel {
  std::string id;
  std::string marina_id;
  std::string fleet_id;
  std::string vessel_id;
  bool active = true;
  Time created_at{};
  Time updated_at{};

  bool operator==(const CharterFleetVessel&) const = default;
};

// A row of "charter_contracts", keyed by its contract.
struct CharterContract {
  std::string contract_id;
  std::string marina_id;
  std::string fleet_id;
  int64_t changeover_weekday = 0;  // ISO, 1 = Monday .. 7 = Sunday
  std::string pricing_mode;        // "per_berth", "per_vessel", "flat"
  JSON out_nights;  // [{"from","to","berth_id"?}], for information; empty is NULL and refused
  int64_t version = 1;
  Time created_at{};
  Time updated_at{};

  bool operator==(const CharterContract&) const = default;
};

// Inserts the fleet as filled (the record carries its marina); database errors pass unchanged.
void InsertCharterFleet(const Context& ctx, Runner& runner, const CharterFleet& f);
// kErrNotFound for a malformed id (no statement) or none in the marina.
CharterFleet GetCharterFleet(const Context& ctx, Runner& runner, const MarinaScope& scope,
                             std::string_view id);
// Renames the fleet (updated_at = UTC(now)) when the version is `expected`; f.version becomes
// expected + 1. kErrVersionMismatch for another version and for a missing fleet.
void UpdateCharterFleet(const Context& ctx, Runner& runner, const MarinaScope& scope,
                        int64_t expected, CharterFleet& f, Time now);
// The marina's fleets (only the customer's when one is given), by name, id.
std::vector<CharterFleet> ListCharterFleets(const Context& ctx, Runner& runner,
                                            const MarinaScope& scope,
                                            std::string_view customer_id);
// The vessel rows of the fleets, active and inactive, by fleet_id, created_at, id; malformed
// ids are dropped (none left: no statement).
std::vector<CharterFleetVessel> FleetVessels(const Context& ctx, Runner& runner,
                                             const MarinaScope& scope,
                                             const std::vector<std::string>& fleet_ids);
// Makes the listed (distinct) vessels the fleet's active ones: leaving vessels turn inactive,
// returning ones are reactivated in their old row, new ones get a row; rows are never deleted.
// kErrConflict when a listed vessel is active in another fleet; the changes made before an error
// stay in the caller's transaction, which must roll back.
void SetFleetVessels(const Context& ctx, Runner& runner, const MarinaScope& scope,
                     std::string_view fleet_id, const std::vector<std::string>& vessel_ids,
                     Time now);
// Inserts the charter part as filled; database errors pass unchanged.
void InsertCharterContract(const Context& ctx, Runner& runner, const CharterContract& c);
// kErrNotFound for a malformed contract id (no statement) or none in the marina.
CharterContract GetCharterContract(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                   std::string_view contract_id);

}  // namespace vorlo::store
