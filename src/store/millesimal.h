// Thousandths tables: each berth's share, in thousandths, of a common charge. A table is
// edited as a draft; once activated (or archived) its entries are frozen by a guard trigger.
// Also the two berth lookups of the rights domain, by code and by id. Every function filters
// by the scope's marina first and runs inside the caller's transaction.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "store/db/runner.h"
#include "store/db/types.h"
#include "store/maps.h"

namespace vorlo::store {

struct MillesimalTable {
  std::string id;
  std::string marina_id;
  std::string name;
  std::string code;
  std::string status;      // "draft", "active", "archived"
  Time activated_at{};     // zero is NULL
  Time archived_at{};      // zero is NULL
  int64_t version = 1;
  Time created_at{};
  Time updated_at{};

  bool operator==(const MillesimalTable&) const = default;
};

struct MillesimalEntry {
  std::string id;
  std::string marina_id;
  std::string table_id;
  std::string berth_id;
  int64_t millis = 0;  // 0..1000
  Time created_at{};
  Time updated_at{};

  bool operator==(const MillesimalEntry&) const = default;
};

struct MillesimalTableStats {
  std::string table_id;
  int64_t count = 0;
  int64_t sum = 0;

  bool operator==(const MillesimalTableStats&) const = default;
};

// kErrConflict when the marina already uses the code.
void InsertMillesimalTable(const Context& ctx, Runner& runner, const MarinaScope& scope,
                           MillesimalTable& table);
MillesimalTable GetMillesimalTable(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                   std::string_view id);
MillesimalTable LockMillesimalTable(const Context& ctx, Runner& runner,
                                    const MarinaScope& scope, std::string_view id);
// Writes name, status, activated_at, archived_at and updated_at at version `expected`.
void UpdateMillesimalTable(const Context& ctx, Runner& runner, const MarinaScope& scope,
                           MillesimalTable& table, int64_t expected);
// kErrConflict while a budget item names the table.
void DeleteMillesimalTable(const Context& ctx, Runner& runner, const MarinaScope& scope,
                           int64_t expected, std::string_view id);
// Every table of the marina, by code.
std::vector<MillesimalTable> ListMillesimalTables(const Context& ctx, Runner& runner,
                                                  const MarinaScope& scope);
// Count and sum of the entries per table; a table without entries has no key.
std::map<std::string, MillesimalTableStats> MillesimalStats(
    const Context& ctx, Runner& runner, const MarinaScope& scope,
    const std::vector<std::string>& table_ids);
// Replaces the table's entries, 500 per insert: kErrImmutable unless the table is a draft,
// kErrConflict for a berth listed twice.
void ReplaceMillesimalEntries(const Context& ctx, Runner& runner, const MarinaScope& scope,
                              std::string_view table_id, std::vector<MillesimalEntry> entries);
// Per table, by berth id; a table without entries has no key.
std::map<std::string, std::vector<MillesimalEntry>> EntriesOfTables(
    const Context& ctx, Runner& runner, const MarinaScope& scope,
    const std::vector<std::string>& table_ids);
// Every berth of the marina (any map, active or not) by its code; of two berths of different
// maps sharing a code, one is kept, and the code goes into `shared` when given, so that a
// caller can refuse a code that names more than one berth.
std::map<std::string, Berth> RightsBerthCodes(const Context& ctx, Runner& runner,
                                              const MarinaScope& scope,
                                              std::set<std::string>* shared = nullptr);
std::map<std::string, Berth> RightsBerthsByIDs(const Context& ctx, Runner& runner,
                                               const MarinaScope& scope,
                                               const std::vector<std::string>& berth_ids);

}  // namespace vorlo::store
