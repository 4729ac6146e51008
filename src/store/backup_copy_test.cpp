#include "store/backup_copy_test.h"

#include <gtest/gtest.h>

#include <span>

#include "store/backup/backup.h"
#include "store/backup/backup_tables.h"
#include "migrations/runner.h"

namespace vorlo::store {
namespace {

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

std::vector<std::string> BackupTableLines(const Context& ctx, DB& db, std::string_view table) {
  std::vector<Column> cols = TableColumns(ctx, db, db.kind(), table);
  std::vector<std::string> out;
  db.ReadTx(ctx, [&](const Context& c, Tx& tx) {
    DumpTable(c, tx, table, cols, [&](std::span<const PortableValue> values) {
      std::string line;
      for (const PortableValue& v : values) {
        line += line.empty() ? "" : " ";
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
    if (!TableExists(ctx, from, from.kind(), table) || CountRows(ctx, from, table) == 0) continue;
    std::vector<Column> cols = TableColumns(ctx, from, from.kind(), table);
    std::vector<Column> to_cols = TableColumns(ctx, to, to.kind(), table);
    std::vector<std::string> names;
    for (const Column& c : cols) names.push_back(c.name);
    std::vector<std::vector<Value>> rows;
    from.ReadTx(ctx, [&](const Context& c, Tx& tx) {
      DumpTable(c, tx, table, cols, [&](std::span<const PortableValue> values) {
        std::vector<Value> row;
        for (size_t i = 0; i < values.size(); ++i) {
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

std::unique_ptr<TestDB> ExpectBackupRoundTrip(const Context& ctx, DB& from,
                                              const std::vector<std::string_view>& tables) {
  TestDB pg_db(Kind::kPostgres);
  migrations::Migrate(ctx, pg_db.db());
  CopyBackupTables(ctx, from, pg_db.db());
  auto back = std::make_unique<TestDB>(Kind::kSQLite);
  migrations::Migrate(ctx, back->db());
  CopyBackupTables(ctx, pg_db.db(), back->db());
  for (std::string_view table : tables) {
    EXPECT_TRUE(IsBackupTable(table)) << table;
    std::vector<std::string> want = BackupTableLines(ctx, from, table);
    EXPECT_FALSE(want.empty()) << table;
    EXPECT_EQ(BackupTableLines(ctx, pg_db.db(), table), want) << table << " on PostgreSQL";
    EXPECT_EQ(BackupTableLines(ctx, back->db(), table), want) << table << " back on SQLite";
  }
  return back;
}

}  // namespace vorlo::store
