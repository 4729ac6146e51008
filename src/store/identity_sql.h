// Small statement helpers shared by the identity store files (organisations, users, sessions,
// credentials, access links). Not part of the store's public surface.
#pragma once

#include <array>
#include <cstddef>
#include <span>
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

// Gives the user a new access stamp (users.access_stamp): called after every write that
// changes what the user's principal holds, in the writer's runner, so a principal kept by any
// process is read anew on its next request. A missing user is no error.
void RenewAccessStamp(const Context& ctx, Runner& runner, std::string_view user_id);

// The texts (ids, statuses, kinds) as one List argument for "IN (?)".
Value IDList(const std::vector<std::string>& ids);

// A statement that starts with a table of `rows` rows written out in VALUES, "WITH moves (id,
// delta) AS (VALUES (?, ?), (?, ?))", for an UPDATE ... FROM that joins it on its keys. `table`
// names it and its columns; `row` is one row's placeholders as the runner's engine needs them
// (PostgreSQL types the rows of VALUES from their texts, so its uuid and integer columns take
// casts: "(CAST(? AS uuid), CAST(? AS bigint))"); `args(i)` gives row i's arguments, a
// std::array of Value.
template <class Args>
Statement ValuesTable(std::string_view table, std::string_view row, size_t rows, Args&& args) {
  Statement s("WITH ");
  s.Add(table).Add(" AS (VALUES ");
  for (size_t i = 0; i < rows; ++i) {
    if (i > 0) s.Add(", ");
    const auto values = args(i);
    s.Add(row).AddArgs(std::span<const Value>(values));
  }
  s.Add(")");
  return s;
}

// The most ids one statement binds: far below the engines' limits on bind parameters
// (PostgreSQL 65,535, SQLite 32,766), with room for the statement's other arguments.
inline constexpr size_t kIDBatch = 10000;

// The distinct `ids` in ascending order of their lower-case form (the order of UUIDs on
// PostgreSQL and of the stored ids on SQLite), cut into List arguments for "IN (?)" of at most
// `batch` ids each (at least 1). Rows read batch after batch with "ORDER BY id" are therefore in
// id order overall.
std::vector<Value> IDBatches(const std::vector<std::string>& ids, size_t batch = kIDBatch);

// Runs the statement `build(list)` for each batch of IDBatches(ids, batch) and hands every row
// to `each`, batch after batch. A read by ids of any length goes through here.
template <class Build, class Each>
void QueryEachByIDs(const Context& ctx, Runner& runner, const std::vector<std::string>& ids,
                    Build&& build, Each&& each, size_t batch = kIDBatch) {
  for (const Value& list : IDBatches(ids, batch)) {
    const Statement s = build(list);
    runner.QueryEach(ctx, s, [&](const Row& r) { each(r); });
  }
}

// Every row of QueryEachByIDs scanned by `scan`, batch after batch.
template <class Build, class Scan>
auto QueryAllByIDs(const Context& ctx, Runner& runner, const std::vector<std::string>& ids,
                   Build&& build, Scan&& scan, size_t batch = kIDBatch) {
  std::vector<decltype(scan(std::declval<const Row&>()))> out;
  QueryEachByIDs(
      ctx, runner, ids, build, [&](const Row& r) { out.push_back(scan(r)); }, batch);
  return out;
}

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
