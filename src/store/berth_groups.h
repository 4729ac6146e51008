// Berth groups, the office's berth list and harbour settings.
//
// A berth group is a named set of resources of the marina (the berths of a pier, the transit
// berths, any list the office wants); its members are berths, dynamic areas or land resources
// of any map, and each membership row records the map of its member so that the save of one map
// rewrites that map's memberships alone. Harbour settings are one row per marina: the price
// class rule, the tolerance on a vessel's length overall and the default drawing grid; a marina
// may have none, and the harbour service then works with its defaults.
//
// Every function filters by the scope's marina first, runs on the runner it is given and opens
// no transaction of its own. Safe from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "store/db/runner.h"
#include "store/db/types.h"
#include "store/maps.h"

namespace vorlo::store {

// A row of "berth_groups". The online quota columns are written on insert only (an empty kind
// as "none"); the online booking side owns them afterwards.
struct BerthGroup {
  std::string id;
  std::string marina_id;
  std::string code;
  JSON name;                   // localised text
  std::string kind = "custom";  // "structure", "transit", "area" or "custom"
  int64_t sort_order = 0;
  std::string online_quota_kind = "none";  // "none", "count" or "percent"
  int64_t online_quota_value = 0;
  int64_t version = 1;
  Time created_at;
  Time updated_at;
};

// A row of "berth_group_members": one resource in one group.
struct BerthGroupMember {
  std::string id;
  std::string marina_id;
  std::string group_id;
  std::string map_id;         // the map of the member
  std::string resource_type;  // "berth", "dynamic_area" or "land_resource"
  std::string resource_id;
  Time created_at;
};

// A row of "harbor_settings".
struct HarborSettings {
  std::string id;
  std::string marina_id;
  JSON price_class_rule;
  int64_t loa_tolerance_cm = 50;  // 0 to 500
  int64_t default_grid_cm = 50;   // 1 to 10000
  int64_t version = 1;
  Time created_at;
  Time updated_at;
};

// A berth of the office's list with the code of its structure (empty without one).
struct BerthListRow {
  Berth berth;
  std::string structure_code;
};

// Group id → resource type → number of members; groups and types without members are absent.
using GroupMemberCountMap = std::map<std::string, std::map<std::string, int64_t>>;

// A page of the marina's berths in ascending id order, inactive ones included. Each filter
// applies only when given: the map, the group (its "berth" members), and a code text found
// anywhere in the code, both folded by FoldText (store/search.h) and "%", "_" and "!" taken
// as themselves. A limit
// below 1 becomes 50, above 200 becomes 200. A malformed cursor throws kErrInvalidCursor
// before any statement.
Page<BerthListRow> ListBerths(const Context& ctx, Runner& runner, const MarinaScope& scope,
                              int64_t limit, std::string_view map_id, std::string_view group_id,
                              std::string_view code_text, std::string_view cursor);

// The memberships of the map `map_id`, ordered by id.
std::vector<BerthGroupMember> GroupMembersOfMap(const Context& ctx, Runner& runner,
                                                const MarinaScope& scope,
                                                std::string_view map_id);
// Replaces every membership of the map with `members` (their marina and map are set here; the
// caller fills id, group, resource and created_at), 100 rows per statement. Throws kErrConflict
// for a resource twice in one group or a taken id, kErrNotFound for a group or map that does
// not exist in the marina; the old memberships are then already gone inside the transaction.
void ReplaceGroupMembers(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         std::string_view map_id, std::vector<BerthGroupMember>& members);

// Every group of the marina, ordered by sort_order, then code.
std::vector<BerthGroup> ListBerthGroups(const Context& ctx, Runner& runner,
                                        const MarinaScope& scope);
// The group `id`; kErrNotFound when the marina has none (or the id is malformed).
BerthGroup GetBerthGroup(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         std::string_view id);
// Inserts the group as filled (marina set from the scope). kErrConflict for a code the marina
// already uses or a taken id.
void InsertBerthGroup(const Context& ctx, Runner& runner, const MarinaScope& scope,
                      BerthGroup& group);
// Writes code, name, kind, sort_order and updated_at when the version is `expected_version`,
// and raises it (group.version becomes expected + 1). kErrConflict for a code of another group,
// kErrNotFound when the group is gone, kErrVersionMismatch when it has another version.
void UpdateBerthGroup(const Context& ctx, Runner& runner, const MarinaScope& scope,
                      BerthGroup& group, int64_t expected_version);
// Deletes the group and, by cascade, its memberships. kErrNotFound / kErrVersionMismatch as
// UpdateBerthGroup.
void DeleteBerthGroup(const Context& ctx, Runner& runner, const MarinaScope& scope,
                      int64_t expected_version, std::string_view id);
// Members per group and resource type.
GroupMemberCountMap GroupMemberCounts(const Context& ctx, Runner& runner,
                                      const MarinaScope& scope);

// The marina's settings; kErrNotFound when it has none yet.
HarborSettings GetHarborSettings(const Context& ctx, Runner& runner, const MarinaScope& scope);
// Inserts the settings as filled (marina set from the scope); kErrConflict when the marina
// already has a row.
void InsertHarborSettings(const Context& ctx, Runner& runner, const MarinaScope& scope,
                          HarborSettings& settings);
// Writes the rule, tolerance, grid and updated_at of the marina's row (found by the marina, not
// by settings.id) when its version is `expected_version`; settings.version becomes expected + 1.
// kErrNotFound when the marina has no settings, kErrVersionMismatch when it has another version.
void UpdateHarborSettings(const Context& ctx, Runner& runner, const MarinaScope& scope,
                          HarborSettings& settings, int64_t expected_version);

}  // namespace vorlo::store
