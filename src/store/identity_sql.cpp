#include "store/identity_sql.h"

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

std::string Placeholders(size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += i == 0 ? "?" : ", ?";
  return out;
}

}  // namespace vorlo::store::internal
