// Small statement helpers shared by the identity store files (organisations, users, sessions,
// credentials, access links). Not part of the store's public surface.
#pragma once

#include <string>
#include <vector>

#include "base/context.h"
#include "store/db/runner.h"
#include "store/db/value.h"

namespace vorlo::store::internal {

// Runs an insert; a unique-key violation throws kErrConflict, anything else passes unchanged.
void InsertUnique(const Context& ctx, Runner& runner, const Statement& insert);

// The ids as one List argument for "IN (?)".
Value IDList(const std::vector<std::string>& ids);

// "?" placeholders for a comma-separated list: "?, ?, ?".
std::string Placeholders(size_t n);

}  // namespace vorlo::store::internal
