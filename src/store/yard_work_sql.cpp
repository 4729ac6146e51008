/*
 * Builds the pieces from which yard statements are put together: the row-lock suffix, a subset of
 * a record's values and a cleaned id list.
 */
#include "store/yard_work_sql.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/error.h"
#include "store/employees.h"

namespace vorlo::store::internal {

std::string_view YardLockClause(const Runner& runner) {
  return IsPostgres(runner) ? std::string_view(" FOR UPDATE") : std::string_view();
}

std::vector<Value> YardPickColumns(Columns all, const std::vector<Value>& values,
                                   const std::vector<std::string>& names) {
  std::vector<Value> out;
  out.reserve(names.size());
  for (const std::string& name : names) {
    auto it = std::find(all.begin(), all.end(), name);
    if (it == all.end()) throw Panic(fmt::format("store: unknown column {}", name));
    // A value is found by its column's position, so values must run parallel to all.
    out.push_back(values[static_cast<size_t>(it - all.begin())]);
  }
  return out;
}

std::vector<std::string> YardValidSorted(const std::vector<std::string>& ids) {
  std::vector<std::string> out = PlanUniqSorted(ids);
  // Erasing keeps the order, so the list stays sorted.
  std::erase_if(out, [](const std::string& id) { return !ValidID(id); });
  return out;
}

}  // namespace vorlo::store::internal
