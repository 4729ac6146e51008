// The read of one rental row by id, shared by the rental store files. Not part of the store's
// public surface.
#pragma once

#include <string_view>

#include "base/context.h"
#include "store/db/errors.h"
#include "store/db/runner.h"
#include "store/db/types.h"

namespace vorlo::store::internal {

// The row `id` of `table` (a fixed name) in the scope's marina, scanned by `scan`; with `lock`,
// held FOR UPDATE until the transaction ends on PostgreSQL (SQLite write transactions already
// exclude each other). kErrNotFound for a malformed id, without a statement, or no row.
template <class Scan>
auto ReadRentalRow(const Context& ctx, Runner& runner, const MarinaScope& scope,
                   std::string_view table, Columns columns, std::string_view id, bool lock,
                   Scan&& scan) {
  if (!ValidID(id)) throw Error(kErrNotFound);
  Statement s = Select(columns, table);
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {id});
  if (lock && IsPostgres(runner)) s.Add(" FOR UPDATE");
  auto row = runner.QueryRow(ctx, s);
  if (!row) throw Error(kErrNotFound);
  return scan(*row);
}

}  // namespace vorlo::store::internal
