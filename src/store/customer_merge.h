// The two store steps of a customer merge. The service moves the merged customers'
// documents, deadlines and consents to the survivor, moves their vessel parties itself
// (vessel_parties has a unique key on customer and role, see store/vessels.h) and marks each
// merged customer; all of it in one transaction of the caller, so a failure moves nothing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "store/db/runner.h"
#include "store/db/types.h"

namespace vorlo::store {

// Hands the documents, deadlines and consents of `merged_ids` (malformed ones dropped) to
// `survivor_id`, stamping updated_at of the first two with `now`; their versions stay.
void MoveCustomerRecords(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         const std::vector<std::string>& merged_ids,
                         std::string_view survivor_id, Time now);
// Archives the customer as merged into `survivor_id` and raises its version without testing
// it; kErrNotFound when no row matched.
void MarkCustomerMerged(const Context& ctx, Runner& runner, const MarinaScope& scope,
                        std::string_view merged_id, std::string_view survivor_id, Time now);

}  // namespace vorlo::store
