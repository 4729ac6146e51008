// Statement helpers shared by the yard's staff, equipment, task, timesheet and planner store
// files. Not part of the store's public surface.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "store/db/runner.h"
#include "store/db/types.h"
#include "store/db/value.h"

namespace vorlo::store::internal {

// " FOR UPDATE" on PostgreSQL; nothing on SQLite, whose write transaction already holds the
// database's single write lock.
std::string_view YardLockClause(const Runner& runner);

// The values of `names` picked from a record's full column list and values, in the order of
// `names`. A name outside the list is a programming error (Panic): only the record's fixed
// column names ever reach the SQL text.
std::vector<Value> YardPickColumns(Columns all, const std::vector<Value>& values,
                                   const std::vector<std::string>& names);

// The non-empty ids of `ids` that are well-formed, de-duplicated and sorted.
std::vector<std::string> YardValidSorted(const std::vector<std::string>& ids);

}  // namespace vorlo::store::internal
