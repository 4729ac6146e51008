/*
 * Builds and runs the small statements that the identity stores share: a unique insert, id lists
 * for IN, a scoped row lookup and a clean-up delete. Values are bound as arguments, while table
 * and column names go into the SQL text, so those must be fixed names of the calling code.
 */
#include "store/identity_sql.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <utility>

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

std::vector<Value> IDBatches(const std::vector<std::string>& ids, size_t batch) {
  // A batch of 0 would never advance the loop below.
  if (batch == 0) batch = 1;
  auto lower = [](std::string_view id) {
    std::string out(id);
    // std::tolower is undefined for negative values, which a plain char can hold.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
  };
  std::vector<std::pair<std::string, std::string>> keyed;  // (lower-case form, id)
  keyed.reserve(ids.size());
  for (const std::string& id : ids) keyed.emplace_back(lower(id), id);
  std::sort(keyed.begin(), keyed.end());
  // std::unique drops only neighbours, hence the sort first. The ids b, A, b become (a, A), (b,
  // b), and the list binds A, b in their original spelling. Five distinct ids with a batch of 2
  // give lists of 2, 2 and 1.
  keyed.erase(std::unique(keyed.begin(), keyed.end()), keyed.end());
  std::vector<Value> out;
  for (size_t at = 0; at < keyed.size(); at += batch) {
    const size_t end = std::min(keyed.size(), at + batch);
    std::vector<Value> values;
    values.reserve(end - at);
    for (size_t i = at; i < end; ++i) values.emplace_back(keyed[i].second);
    out.push_back(Value::List(std::move(values)));
  }
  return out;
}

int64_t DeleteUsedOrExpired(const Context& ctx, Runner& runner, std::string_view table,
                            Time cutoff) {
  // A row whose used_at is NULL fails the second comparison, so an unused one goes only by its
  // expiry.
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
