// The fixed tables of a backup: which tables it holds and in what order, how each is ordered
// when dumped, and which SQLite columns are booleans or JSON documents although SQLite declares
// them INTEGER and TEXT. All tables are built once at start-up and read-only afterwards.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vorlo::store {

// The 202 backed-up tables, parents before children, so that inserting them in this order never
// meets a foreign key to a table not yet loaded (what cannot be ordered is deferred or written
// later by the restore). A fresh copy the caller may change. Sessions, idempotency keys, undo
// logs, one-time codes, provider and channel event logs, portal links and sessions and sensor
// readings are not backed up.
std::vector<std::string> BackupTables();

// Whether `table` is one of BackupTables().
bool IsBackupTable(std::string_view table);

// The ORDER BY list of a table's dump: its natural key for the tables without an `id`, else
// "id". Written verbatim into SQL, so it only ever comes from the fixed table.
std::string_view DumpOrderKey(std::string_view table);

// Whether "table.column" is declared BOOLEAN, or JSONB, in the PostgreSQL schema.
bool IsBoolColumn(std::string_view table, std::string_view column);
bool IsJSONColumn(std::string_view table, std::string_view column);

}  // namespace vorlo::store
