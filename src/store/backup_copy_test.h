// Test support for backups: a table's rows in their portable form, and a copy of every
// backed-up table from one database into another through that form.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "store/db/db.h"
#include "store/db/testdb.h"

namespace vorlo::store {

// Every row of the table in dump order, one line of portable values each, documents with
// sorted keys (PostgreSQL keeps jsonb members in an order of its own).
std::vector<std::string> BackupTableLines(const Context& ctx, DB& db, std::string_view table);

// Checks that every table is backed up and that the backup's boolean and JSON column lists
// match the tables as built on PostgreSQL (`db` must be a PostgreSQL database).
void ExpectBackupColumnLists(const Context& ctx, DB& db,
                             std::span<const std::string_view> tables);

// Copies every backed-up table that holds rows, parents first, into the empty database `to`.
void CopyBackupTables(const Context& ctx, DB& from, DB& to);

// A database's backup taken on its journey SQLite → PostgreSQL → SQLite: both copies are
// fresh migrated databases filled with CopyBackupTables.
struct BackupRoundTrip {
  BackupRoundTrip(const Context& ctx, DB& from);

  // Expects each table to be backed up, to hold rows in `from` and the same dump lines in both
  // copies.
  void ExpectTablesEqual(const Context& ctx, DB& from,
                         std::span<const std::string_view> tables);

  TestDB pg{Kind::kPostgres};
  TestDB back{Kind::kSQLite};
};

}  // namespace vorlo::store
