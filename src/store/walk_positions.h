// Where a scheduled walk over one marina's records goes on at its next run: the SEPA debits,
// the pending provider refunds and the card authorisations to settle each go round their
// records a batch at a time. The position is stored, so any process that runs the job next
// goes on where the last run stopped, and a restart keeps it. Every function filters by the
// scope's marina and runs in the caller's runner.
#pragma once

#include <string>
#include <string_view>

#include "base/context.h"
#include "base/time.h"
#include "store/db/runner.h"
#include "store/db/types.h"

namespace vorlo::store {

// The walks that keep a position.
inline constexpr std::string_view kWalkSEPADebits = "sepa_debits";
inline constexpr std::string_view kWalkProviderRefunds = "provider_refunds";
inline constexpr std::string_view kWalkAuthorizations = "authorizations";

// The stored position of the walk, "" when it starts from the beginning.
std::string WalkPosition(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         std::string_view walk);
// Stores the position; "" forgets it, so the next run starts from the beginning.
void SetWalkPosition(const Context& ctx, Runner& runner, const MarinaScope& scope,
                     std::string_view walk, std::string_view position, Time now);

}  // namespace vorlo::store
