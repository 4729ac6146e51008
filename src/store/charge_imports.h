// Charge imports: one record per run of an opening-balance import (dry runs included), the
// customers that a file's key column names, the charges an import created, and the lock and
// conditional update that make its undo effective at most once. Every function filters by
// the scope's marina first and runs inside the caller's transaction.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "store/charges.h"
#include "store/db/runner.h"
#include "store/db/types.h"

namespace vorlo::store {

// A row of "charge_imports". Its id is also the origin id of the charges it created.
struct ChargeImport {
  std::string id;
  std::string marina_id;
  std::string status;  // "dry_run", "applied", "undone", "failed"
  std::string file_sha256;
  std::string format;  // "csv", "xlsx"
  JSON mapping;
  JSON report;
  int64_t charge_count = 0;
  std::string created_by_user_id;  // empty is NULL
  Time undone_at{};                // zero is NULL
  int64_t version = 1;
  Time created_at{};
  Time updated_at{};

  bool operator==(const ChargeImport&) const = default;
};

void InsertChargeImport(const Context& ctx, Runner& runner, const ChargeImport& i);
// The import, held FOR UPDATE on PostgreSQL; kErrNotFound for a malformed id (no statement)
// or none in the marina.
ChargeImport LockChargeImport(const Context& ctx, Runner& runner, const MarinaScope& scope,
                              std::string_view id);
// "applied" → "undone" at `expected`; false when the status or version no longer holds.
bool MarkChargeImportUndone(const Context& ctx, Runner& runner, const MarinaScope& scope,
                            int64_t expected, std::string_view id, Time now);
// Newest first; kErrInvalidCursor for a bad cursor.
Page<ChargeImport> ListChargeImports(const Context& ctx, Runner& runner,
                                     const MarinaScope& scope, int64_t limit,
                                     std::string_view cursor);
// The opening balances of the import, cancelled ones included, by number.
std::vector<Charge> ChargesOfImport(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                    std::string_view import_id);
// The live (not merged, not anonymised) customers carrying each key value, by the key as the
// database gives it back (upper case for "fiscal_code" and "vat_number", the id for
// "customer_code"), ids ascending. Another match kind or no value gives an empty map without
// a statement.
std::map<std::string, std::vector<std::string>> CustomerKeys(
    const Context& ctx, Runner& runner, const MarinaScope& scope, std::string_view match_kind,
    const std::vector<std::string>& values);

}  // namespace vorlo::store
