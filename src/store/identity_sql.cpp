#include "store/identity_sql.h"

#include <fmt/format.h>

#include "store/db/errors.h"

namespace vorlo::store::internal {

void InsertUnique(const Context& ctx, Runner& runner, const Statement& insert) {
  try {
    runner.Exec(ctx, insert);
  } catch (const Error& e) {
    // The sentinel alone: the engine's text names the constraint, which callers must not
    // depend on, and its details may echo the values.
    if (IsUniqueViolation(e)) throw Error(kErrConflict);
    throw;
  }
}

Value IDList(const std::vector<std::string>& ids) {
  std::vector<Value> values;
  values.reserve(ids.size());
  for (const std::string& id : ids) values.emplace_back(id);
  return Value::List(std::move(values));
}

int64_t DeleteUsedOrExpired(const Context& ctx, Runner& runner, std::string_view table,
                            Time cutoff) {
  return runner
      .Exec(ctx, fmt::format("DELETE FROM {} WHERE expires_at <= ? OR used_at <= ?", table),
            {cutoff, cutoff})
      .rows_affected;
}

Row MarinaRowByID(const Context& ctx, Runner& runner, const MarinaScope& scope,
                  std::string_view table, Columns columns, std::string_view id, bool lock) {
  if (!ValidID(id)) throw Error(kErrNotFound);
  Statement s = Select(columns, table);
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {id});
  if (lock && IsPostgres(runner)) s.Add(" FOR UPDATE");
  auto row = runner.QueryRow(ctx, s);
  if (!row) throw Error(kErrNotFound);
  return *row;
}

}  // namespace vorlo::store::internal
