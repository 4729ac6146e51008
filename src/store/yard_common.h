// Statement helpers shared by the yard store files (catalogue, formulas, quotes, work orders
// and what hangs off them). Not part of the store's public surface.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "store/db/runner.h"
#include "store/db/types.h"
#include "store/db/value.h"
#include "store/rights_sql.h"

namespace vorlo::store::internal {

// The versioned update of one yard row: sets `columns` to `values`, raises the version and
// matches the scope's marina, `key_column` = `key` and the expected version. When nothing
// changed, the row is counted: present means kErrVersionMismatch, absent kErrNotFound.
// `table` and the column names are fixed texts of the caller.
void YardVersionedUpdate(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         int64_t expected_version, std::string_view table,
                         std::string_view key_column, std::string_view key, Columns columns,
                         std::vector<Value> values);

// Runs a versioned delete by id and, when it removed nothing, tells a missing row
// (kErrNotFound) from one under another version (kErrVersionMismatch).
void YardVersionedDelete(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         std::string_view table, int64_t expected_version, std::string_view id);

// The code of a code-keyed list's cursor ("c1:" + code in unpadded base64url); empty for the
// first page. kErrInvalidCursor when it does not decode or lacks the prefix.
std::string DecodeCodeCursor(std::string_view cursor);
std::string EncodeCodeCursor(std::string_view code);

}  // namespace vorlo::store::internal
