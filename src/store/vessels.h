// Vessels of a marina and the parties that link customers to them. Vessels are archived,
// never deleted. Parties carry no version of their own: whoever changes them raises the
// vessel's version (UpdateVessel after ReplaceVesselParties, BumpVesselVersion after a merge
// moved them), so the vessel's version covers its parties.
//
// The rules (dimensions, shares, search text) belong to the vessel service; these functions
// write what they are given, inside the caller's transaction. Safe from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "store/db/runner.h"
#include "store/db/types.h"

namespace vorlo::store {

// A row of "vessels", one field per column in the table's order. Text fields marked "empty is
// NULL" and integers marked "0 is NULL" are stored as NULL when empty and read back so.
struct Vessel {
  std::string id;
  std::string marina_id;
  std::string name;
  std::string registration;     // empty is NULL
  std::string registry_office;  // empty is NULL
  std::string flag;             // two characters; empty is NULL
  std::string home_port;        // empty is NULL
  std::string hull_type;        // written as held: the caller sets it
  std::string model;            // empty is NULL
  std::string builder;          // empty is NULL
  int64_t year_built = 0;       // 0 is NULL
  std::string hull_color;       // empty is NULL
  std::string hull_material;    // empty is NULL
  int64_t loa_cm = 0;
  int64_t lwl_cm = 0;  // 0 is NULL
  int64_t beam_cm = 0;
  int64_t draft_cm = 0;               // 0 is NULL
  int64_t air_draft_cm = 0;           // 0 is NULL
  int64_t displacement_kg = 0;        // 0 is NULL
  int64_t measured_loa_cm = 0;        // 0 is NULL
  int64_t measured_beam_cm = 0;       // 0 is NULL
  int64_t measured_draft_cm = 0;      // 0 is NULL
  int64_t measured_air_draft_cm = 0;  // 0 is NULL
  Time measured_at{};                 // zero is NULL
  std::string measured_by_user_id;    // empty is NULL
  std::string dimensions_source;      // "declared" or "measured"
  JSON engines;                       // NOT NULL column: "[]" at least
  std::string fuel;                   // empty is NULL
  int64_t power_required_a = 0;       // 0 is NULL
  std::string notes;
  std::string search_text;  // folded, composed by the caller
  Time archived_at{};       // zero is NULL
  int64_t version = 1;
  Time created_at{};
  Time updated_at{};
};

// A row of "vessel_parties". share_millis is the owner's share in thousandths; 0 is NULL.
struct VesselParty {
  std::string id;
  std::string marina_id;
  std::string vessel_id;
  std::string customer_id;
  std::string role;  // "owner", "operator", "skipper", "billing" or "contact"
  int64_t share_millis = 0;
  Time created_at{};
  Time updated_at{};
};

// The filter of ListVessels; empty fields add no condition.
struct VesselFilter {
  std::string search;       // folded term matched against the vessel's own search text
  std::string customer_id;  // vessels on which the customer has any role
  std::string hull_type;
  bool archived = false;  // the archived list instead of the live one
};

// Inserts all 35 columns from the record; database errors pass unchanged.
void InsertVessel(const Context& ctx, Runner& runner, const Vessel& v);
// The vessel `id` of the scope's marina; kErrNotFound when none (or the id is malformed).
Vessel GetVessel(const Context& ctx, Runner& runner, const MarinaScope& scope,
                 std::string_view id);
// The vessels of the marina among `ids` (malformed ones dropped), ascending id.
std::vector<Vessel> VesselsByIDs(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                 const std::vector<std::string>& ids);
// Writes every column but id, marina_id, version and created_at from `v` when the row's
// version is `expected_version`, and raises the version; on success v.version becomes
// expected_version + 1. kErrNotFound for a missing row, kErrVersionMismatch for a stale one.
void UpdateVessel(const Context& ctx, Runner& runner, const MarinaScope& scope,
                  int64_t expected_version, Vessel& v);
// One page of the marina's live (or archived) vessels, newest first. A customer filter that
// is not a UUID gives an empty page. kErrInvalidCursor for a malformed cursor.
Page<Vessel> ListVessels(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         const VesselFilter& filter, int64_t limit, std::string_view cursor);

// The parties of the given vessels, by vessel, role and id.
std::vector<VesselParty> PartiesOfVessels(const Context& ctx, Runner& runner,
                                          const MarinaScope& scope,
                                          const std::vector<std::string>& vessel_ids);
// The parties of the given customers, by customer, vessel and role.
std::vector<VesselParty> PartiesOfCustomers(const Context& ctx, Runner& runner,
                                            const MarinaScope& scope,
                                            const std::vector<std::string>& customer_ids);
// Deletes every party of the vessel and inserts `parties` (filled by the caller) in one
// statement. A duplicate (vessel, customer, role) or id gives kErrConflict; the delete stands
// or falls with the caller's transaction.
void ReplaceVesselParties(const Context& ctx, Runner& runner, const MarinaScope& scope,
                          std::string_view vessel_id, const std::vector<VesselParty>& parties);
// Deletes one party; kErrNotFound when no row matched.
void DeleteVesselParty(const Context& ctx, Runner& runner, const MarinaScope& scope,
                       std::string_view party_id);
// Hands a party to `customer_id` with the given share (0 writes NULL); kErrNotFound when no
// row matched. A unique violation passes unchanged.
void UpdateVesselParty(const Context& ctx, Runner& runner, const MarinaScope& scope,
                       int64_t share_millis, std::string_view party_id,
                       std::string_view customer_id, Time now);
// Deletes every party of the customer; none is no error.
void DeletePartiesOfCustomer(const Context& ctx, Runner& runner, const MarinaScope& scope,
                             std::string_view customer_id);
// Raises the vessel's version without a version test and stamps updated_at; kErrNotFound
// when no row matched.
void BumpVesselVersion(const Context& ctx, Runner& runner, const MarinaScope& scope,
                       std::string_view vessel_id, Time now);

// Upper-cased registration → id of the vessel whose upper-cased registration is one of `registrations` (passed upper-cased), archived
// ones too; the oldest id wins a shared registration. No query for an empty list.
std::map<std::string, std::string> VesselIDsByRegistration(const Context& ctx, Runner& runner,
                                                   const MarinaScope& scope,
                                                   const std::vector<std::string>& values);

// The upper-cased registrations among `values` (passed upper-cased) that more than one vessel
// of the marina carries, archived ones too. No query for an empty list.
std::set<std::string> SharedRegistrations(const Context& ctx, Runner& runner,
                                          const MarinaScope& scope,
                                          const std::vector<std::string>& values);

}  // namespace vorlo::store
