// Test support for backups: a table's rows in their portable form, and a copy of every
// backed-up table from one database into another through that form.
#pragma once

#include <memory>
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

// Copies every backed-up table that holds rows, parents first, into the empty database `to`.
void CopyBackupTables(const Context& ctx, DB& from, DB& to);

// Copies every backed-up table of the SQLite database `from` to a fresh PostgreSQL database and
// from there to a fresh SQLite one, expects each of `tables` to hold rows and to read the same
// at every stop, and returns the final SQLite copy for further checks.
std::unique_ptr<TestDB> ExpectBackupRoundTrip(const Context& ctx, DB& from,
                                              const std::vector<std::string_view>& tables);

}  // namespace vorlo::store
