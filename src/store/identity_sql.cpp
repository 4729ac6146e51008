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

}  // namespace vorlo::store::internal
