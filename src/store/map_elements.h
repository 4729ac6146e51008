// Saving the element rows of a map. A map is edited as one document and saved whole: the map
// service turns the new document into the wanted rows of the six families and hands them,
// with the rows now stored (loaded under the map's lock in the same transaction), to
// SaveMapElements, which brings the tables in line by a difference per family. Unchanged rows
// cost no statement, and identifiers of kept elements never change, so everything that refers
// to an element stays attached to it across saves.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "base/context.h"
#include "store/db/runner.h"
#include "store/db/types.h"
#include "store/maps.h"

namespace vorlo::store {

// Rows added, updated and removed by one save, by family key ("structure", "pedestal",
// "berth", "dynamic_area", "land_resource", "decoration"); a family with no row has no entry.
struct MapSaveCounts {
  std::map<std::string, int64_t> added;
  std::map<std::string, int64_t> updated;
  std::map<std::string, int64_t> removed;
};

// Writes the difference between `stored` and `wanted` for the map `map_id`. Every wanted row is
// first stamped with the scope's marina and the map (the caller's records change). Removed rows
// go first (dependent families before structures, at most 100 ids per statement), then codes
// that change are parked on TempCode, then inserts (100 rows per statement) and updates,
// structures first (quays and the like, then piers, then fingers) and decorations last. So codes
// may move between elements, and two elements may swap codes, within one save.
//
// Throws kErrConflict when a wanted row repeats a code of its family on the map or reuses a
// taken id; kErrNotFound when a row to update is not found; a foreign-key error of a delete
// (another table still names the element) passes unchanged, before anything is parked,
// inserted or updated. On any failure rows already written stay changed inside the caller's
// transaction, which the caller rolls back. The caller holds LockMap (or created the map in the
// same transaction) and writes the group memberships afterwards.
MapSaveCounts SaveMapElements(const Context& ctx, Runner& runner, const MarinaScope& scope,
                              std::string_view map_id, const MapElements& stored,
                              MapElements& wanted);

// The parking code of a row: "~" and the id, or its last 31 characters when longer; 32
// characters for a UUID, the longest code the tables accept, and distinct per row.
std::string TempCode(std::string_view id);

// Whether two rows of one family hold the same values, times aside. JSON columns compare by
// their content, so white space and the member order that PostgreSQL's jsonb chooses do not
// count as a change; JSON that does not parse compares byte for byte.
bool SameRow(const HarborStructure& a, const HarborStructure& b);
bool SameRow(const Pedestal& a, const Pedestal& b);
bool SameRow(const Berth& a, const Berth& b);
bool SameRow(const DynamicArea& a, const DynamicArea& b);
bool SameRow(const LandResource& a, const LandResource& b);
bool SameRow(const MapDecoration& a, const MapDecoration& b);

}  // namespace vorlo::store
