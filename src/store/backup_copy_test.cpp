/*
 * Moves table rows between databases as typed portable values, so tests can check that a backup
 * survives a change of database kind. A copy dumps each table, turns every value into the JSON
 * form ImportValue takes, and inserts the result. The round trip chains two such copies, and the
 * comparison dumps the source and both copies as text lines. A target's schema must be migrated
 * before rows are copied into it.
 */
#include "store/backup_copy_test.h"

#include <gtest/gtest.h>

#include <span>

#include "migrations/runner.h"
#include "store/backup/backup.h"
#include "store/backup/backup_tables.h"

namespace vorlo::store {
namespace {

// Integers travel as decimal text, so no digit is lost to a floating-point form. A null leaves j
// as default constructed, and a JSON document replaces j as a whole.
JsonValue PortableJson(const PortableValue& v) {
  JsonValue j;
  switch (v.type) {
    case PortableValue::Type::kNull:
      break;
    case PortableValue::Type::kInt:
      j.type = JsonValue::Type::kNumber;
      j.text = std::to_string(v.int_value);
      break;
    case PortableValue::Type::kBool:
      j.type = JsonValue::Type::kBool;
      j.bool_value = v.bool_value;
      break;
    case PortableValue::Type::kText:
      j.type = JsonValue::Type::kString;
      j.text = v.text;
      break;
    case PortableValue::Type::kJSON:
      j = ParseJsonValue(v.text);
      break;
    case PortableValue::Type::kBytes:
      j.type = JsonValue::Type::kBytes;
      j.text = v.text;
      break;
  }
  return j;
}

}  // namespace

void ExpectBackupColumnLists(const Context& ctx, DB& db,
                             std::span<const std::string_view> tables) {
  for (std::string_view table : tables) {
    EXPECT_TRUE(IsBackupTable(table)) << table;
    for (const Column& c : TableColumns(ctx, db, Kind::kPostgres, table)) {
      // Equality checks both directions: a boolean column absent from the list fails, and so does
      // a listed column of another kind.
      EXPECT_EQ(IsBoolColumn(table, c.name), c.kind == ColumnKind::kBool) << table << "." << c.name;
      EXPECT_EQ(IsJSONColumn(table, c.name), c.kind == ColumnKind::kJSON) << table << "." << c.name;
    }
  }
}

std::vector<std::string> BackupTableLines(const Context& ctx, DB& db, std::string_view table) {
  std::vector<Column> cols = TableColumns(ctx, db, db.kind(), table);
  std::vector<std::string> out;
  db.ReadTx(ctx, [&](const Context& c, Tx& tx) {
    DumpTable(c, tx, table, cols, [&](std::span<const PortableValue> values) {
      std::string line;
      for (const PortableValue& v : values) {
        line += line.empty() ? "" : " ";
        // Parsing again and sorting the keys makes {"b":1,"a":2} and {"a":2,"b":1} yield the same
        // line.
        if (v.type == PortableValue::Type::kJSON) {
          AppendJsonValue(line, ParseJsonValue(v.text), /*sort_keys=*/true);
        } else {
          AppendPortableValue(line, v);
        }
      }
      out.push_back(std::move(line));
    });
  });
  return out;
}

void CopyBackupTables(const Context& ctx, DB& from, DB& to) {
  for (const std::string& table : BackupTables()) {
    // Skipped tables are not looked up in the target at all.
    if (!TableExists(ctx, from, from.kind(), table) || CountRows(ctx, from, table) == 0) continue;
    std::vector<Column> cols = TableColumns(ctx, from, from.kind(), table);
    std::vector<Column> to_cols = TableColumns(ctx, to, to.kind(), table);
    std::vector<std::string> names;
    for (const Column& c : cols) names.push_back(c.name);
    // Buffering the whole table lets the read transaction end before the write transaction starts.
    std::vector<std::vector<Value>> rows;
    from.ReadTx(ctx, [&](const Context& c, Tx& tx) {
      DumpTable(c, tx, table, cols, [&](std::span<const PortableValue> values) {
        std::vector<Value> row;
        for (size_t i = 0; i < values.size(); ++i) {
          // Columns pair up by position: value i takes the kind of target column i but is inserted
          // under source name i, so both databases must list the columns in the same order.
          row.push_back(ImportValue(to_cols[i].kind, PortableJson(values[i])));
        }
        rows.push_back(std::move(row));
      });
    });
    to.RunInTx(ctx, [&](const Context& c, Tx& tx) {
      for (const auto& row : rows) InsertRow(c, tx, table, names, row);
    });
  }
}

BackupRoundTrip::BackupRoundTrip(const Context& ctx, DB& from) {
  migrations::Migrate(ctx, pg.db());
  CopyBackupTables(ctx, from, pg.db());
  migrations::Migrate(ctx, back.db());
  // Reads what the first copy wrote, so the PostgreSQL side must be complete by now.
  CopyBackupTables(ctx, pg.db(), back.db());
}

void BackupRoundTrip::ExpectTablesEqual(const Context& ctx, DB& from,
                                        std::span<const std::string_view> tables) {
  for (std::string_view table : tables) {
    EXPECT_TRUE(IsBackupTable(table)) << table;
    std::vector<std::string> want = BackupTableLines(ctx, from, table);
    // Two empty dumps would compare equal and prove nothing.
    EXPECT_FALSE(want.empty()) << table;
    EXPECT_EQ(BackupTableLines(ctx, pg.db(), table), want) << table << " on PostgreSQL";
    EXPECT_EQ(BackupTableLines(ctx, back.db(), table), want) << table << " back on SQLite";
  }
}

}  // namespace vorlo::store
