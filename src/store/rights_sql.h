// The routines shared by the berth-rights store files (rights, transfers, mandates, holder
// instalments, fees, thousandths, common charges, the concession): the row lock and the
// optimistic update of their versioned tables, chunked multi-row inserts, keyset pages and
// range-checked sums. Not part of the store's public surface.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "store/db/runner.h"
#include "store/db/types.h"
#include "store/db/value.h"

namespace vorlo::store::internal {

// Child rows go in statements of at most this many rows.
inline constexpr size_t kRightsChunk = 500;

// Locks the row `id` of `table` (one of the store's own table names) in the scope's marina
// until the transaction ends: FOR UPDATE on PostgreSQL; on SQLite the read-write transaction
// already holds the database's write lock. kErrNotFound for a malformed id (no statement) or
// no row.
void LockRow(const Context& ctx, Runner& runner, std::string_view table, std::string_view id,
             const MarinaScope& scope);

// Sets `columns` to `values` and raises the version of the row `id` of `table` when it is at
// `expected`. A unique violation is kErrConflict; no row changed is kErrVersionMismatch when
// the row exists in the marina and kErrNotFound otherwise.
void VersionedUpdate(const Context& ctx, Runner& runner, const MarinaScope& scope,
                     int64_t expected, std::string_view table, std::string_view id,
                     Columns columns, std::vector<Value> values);

// Inserts `rows` in order, kRightsChunk rows per statement. The first failing chunk's error
// goes through `map` (when given) and ends the call; earlier chunks stay written.
void InsertChunked(const Context& ctx, Runner& runner, std::string_view table, Columns columns,
                   const std::vector<std::vector<Value>>& rows,
                   const std::function<Error(const Error&)>& map = nullptr);

// A SUM read back as a 64-bit integer: NULL is 0, and a total beyond 64 bits is an error
// ("store: sum out of range") rather than a wrapped number. SQLite refuses such a sum itself.
int64_t SumAt(const Row& row, size_t i);

}  // namespace vorlo::store::internal
