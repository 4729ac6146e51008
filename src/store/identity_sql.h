// Small statement helpers shared by the identity store files (organisations, users, sessions,
// credentials, access links). Not part of the store's public surface.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "store/db/errors.h"
#include "store/db/runner.h"
#include "store/db/types.h"
#include "store/db/value.h"

namespace vorlo::store::internal {

// Runs an insert; a unique-key violation throws kErrConflict, anything else passes unchanged.
void InsertUnique(const Context& ctx, Runner& runner, const Statement& insert);

// The texts (ids, statuses, kinds) as one List argument for "IN (?)".
Value IDList(const std::vector<std::string>& ids);

// The first row of the query scanned by `scan`; kErrNotFound when there is none.
template <class Scan>
auto QueryOne(const Context& ctx, Runner& runner, const Statement& query, Scan&& scan) {
  auto row = runner.QueryRow(ctx, query);
  if (!row) throw Error(kErrNotFound);
  return scan(*row);
}

// Every row of the query scanned by `scan`, in order.
template <class Scan>
auto QueryAll(const Context& ctx, Runner& runner, const Statement& query, Scan&& scan) {
  std::vector<decltype(scan(std::declval<const Row&>()))> out;
  runner.QueryEach(ctx, query, [&](const Row& r) { out.push_back(scan(r)); });
  return out;
}

// The row `id` of `table` with `columns` (the caller's fixed names) in the scope's marina; with
// `lock`, held FOR UPDATE on PostgreSQL until the transaction ends (SQLite's write transaction
// already excludes every other writer). kErrNotFound for a malformed id (no statement) or no row.
Row MarinaRowByID(const Context& ctx, Runner& runner, const MarinaScope& scope,
                  std::string_view table, Columns columns, std::string_view id, bool lock);

// Deletes the one-time rows of `table` (a fixed name) expired or used at or before `cutoff`,
// and returns how many went.
int64_t DeleteUsedOrExpired(const Context& ctx, Runner& runner, std::string_view table,
                            Time cutoff);

}  // namespace vorlo::store::internal
