// What the storage handlers share: the placements and drafts of their requests.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "domain/storage/service.h"
#include "http/api/records.h"

namespace vorlo::http::admin {

// A placement of a request; none for a rotation beyond the 32-bit range.
std::optional<geo::Placement> StPlacementIn(int64_t x, int64_t y, int64_t rotation);
// The draft of a request; false for an item with only one coordinate or a rotation beyond the
// 32-bit range.
bool StLayoutIn(const std::vector<api::StorageLayoutItemInput>& in,
                std::vector<storage::LayoutItem>& out);

// Seeds cross the wire as signed 64-bit numbers holding the same bits.
std::optional<uint64_t> StSeedIn(const std::optional<int64_t>& seed);
// An iteration limit of a request, kept inside the int range.
int StIterationsIn(const std::optional<int64_t>& max_iterations);

}  // namespace vorlo::http::admin
