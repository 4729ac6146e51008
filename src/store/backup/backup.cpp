/*
 * Discovers the columns of a table on either engine, streams its rows out in portable form and
 * writes rows back, with the SQL put together at run time from table and column names.
 * TableColumns yields the column list that DumpTable takes; DumpTable selects those columns in the
 * given order and passes each cell through ExportValue before the callback sees the row. InsertRow
 * and the UPDATE functions go the other way and bind their values as parameters. The caller's
 * Runner sets the transaction, and on PostgreSQL that also decides how DumpTable reads.
 */
#include "store/backup/backup.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/error.h"
#include "store/backup/backup_tables.h"
#include "store/db/db.h"

namespace vorlo::store {
namespace {

// PostgreSQL rows come through a cursor in batches of this many, so that a dump holds at most
// one batch in memory (the engine layer receives a whole result before handing rows out).
constexpr int kFetchBatch = 1000;

std::string Upper(std::string_view s) {
  std::string out(s);
  // The cast to unsigned char comes first because toupper is undefined for negative values, which
  // a plain char holding a non-ASCII byte can be.
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

ColumnKind PostgresKind(std::string_view data_type) {
  std::string t = Lower(data_type);
  if (t == "date") return ColumnKind::kDate;
  if (t == "json" || t == "jsonb") return ColumnKind::kJSON;
  if (t == "bytea") return ColumnKind::kBytes;
  if (t == "bigint" || t == "integer" || t == "smallint") return ColumnKind::kInt;
  if (t == "boolean") return ColumnKind::kBool;
  if (t == "timestamp with time zone" || t == "timestamp without time zone") {
    return ColumnKind::kTime;
  }
  // Types without a kind of their own, such as numeric, uuid and character varying, travel as
  // text.
  return ColumnKind::kText;
}

// The lists must be asked before the declared type: berths.water declared INTEGER would otherwise
// come out as kInt and be archived as a number instead of true or false.
ColumnKind SQLiteKind(std::string_view table, std::string_view column, std::string_view declared) {
  if (IsBoolColumn(table, column)) return ColumnKind::kBool;
  if (IsJSONColumn(table, column)) return ColumnKind::kJSON;
  std::string t = Upper(declared);
  if (t == "BLOB") return ColumnKind::kBytes;
  if (t == "DATE") return ColumnKind::kDate;
  if (t == "BIGINT" || t == "INTEGER") return ColumnKind::kInt;
  if (t == "DATETIME" || t == "TIMESTAMP") return ColumnKind::kTime;
  return ColumnKind::kText;
}

std::string QuotedList(std::span<const std::string> names) {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += QuoteIdentifier(names[i]);
  }
  return out;
}

}  // namespace

std::string QuoteIdentifier(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

bool TableExists(const Context& ctx, Runner& runner, Kind dialect, std::string_view table) {
  std::string_view sql =
      dialect == Kind::kPostgres
          ? "SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = current_schema() "
            "AND table_name = ?"
          : "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ?";
  std::optional<Row> row = runner.QueryRow(ctx, sql, {table});
  return row && row->Int(0) > 0;
}

std::vector<Column> TableColumns(const Context& ctx, Runner& runner, Kind dialect,
                                 std::string_view table) {
  std::vector<Column> columns;
  if (dialect == Kind::kPostgres) {
    runner.QueryEach(ctx,
                     Statement("SELECT column_name, data_type FROM information_schema.columns "
                               "WHERE table_schema = current_schema() AND table_name = ? "
                               "ORDER BY ordinal_position",
                               {table}),
                     [&](const Row& row) {
                       columns.push_back({row.Text(0), PostgresKind(row.Text(1))});
                     });
  } else {
    runner.QueryEach(
        ctx, Statement("SELECT name, type FROM pragma_table_info(?) ORDER BY cid", {table}),
        [&](const Row& row) {
          std::string name = row.Text(0);
          ColumnKind kind = SQLiteKind(table, name, row.Text(1));
          columns.push_back({std::move(name), kind});
        });
  }
  // Both catalog queries answer an unknown table with zero rows, not an error, so the empty list
  // is the only sign of it.
  if (columns.empty()) throw Error(fmt::format("store: table {} not found", table));
  return columns;
}

int64_t CountRows(const Context& ctx, Runner& runner, std::string_view table) {
  std::optional<Row> row = runner.QueryRow(ctx, "SELECT COUNT(*) FROM " + QuoteIdentifier(table));
  return row ? row->Int(0) : 0;
}

void DumpTable(const Context& ctx, Runner& runner, std::string_view table,
               std::span<const Column> columns, const DumpRowFunc& fn) {
  std::string select = "SELECT ";
  for (size_t i = 0; i < columns.size(); ++i) {
    if (i > 0) select += ", ";
    select += QuoteIdentifier(columns[i].name);
  }
  // The order key goes in unquoted because it can be a list such as "berth_id, night", which
  // quoting would turn into one column name.
  select += " FROM " + QuoteIdentifier(table) + " ORDER BY " + std::string(DumpOrderKey(table));

  const Kind engine = runner.kind();
  // One buffer serves all rows, so `fn` must copy what it wants to keep past its call.
  std::vector<PortableValue> values(columns.size());
  auto convert = [&](const Row& row) {
    for (size_t i = 0; i < columns.size(); ++i) {
      try {
        values[i] = ExportValue(columns[i].kind, row.cell(i), engine);
      } catch (const Error& e) {
        throw errors::Wrap(fmt::format("store: {}.{}", table, columns[i].name), e);
      }
    }
    fn(values);
  };

  // A PostgreSQL cursor declared without WITH HOLD exists only inside a transaction, so a runner
  // that is not a Tx takes the plain query.
  if (engine != Kind::kPostgres || dynamic_cast<Tx*>(&runner) == nullptr) {
    runner.QueryEach(ctx, select, {}, convert);
    return;
  }
  // The cursor name is fixed, so `fn` must not start another DumpTable on the same transaction
  // while this one is open.
  runner.Exec(ctx, "DECLARE vorlo_dump NO SCROLL CURSOR FOR " + select);
  const std::string fetch = fmt::format("FETCH FORWARD {} FROM vorlo_dump", kFetchBatch);
  bool more = true;
  while (more) {
    int n = 0;
    runner.QueryEach(ctx, fetch, {}, [&](const Row& row) {
      ++n;
      convert(row);
    });
    // A short batch ends the loop: 2500 rows take fetches of 1000, 1000 and 500, while 2000 rows
    // take a third fetch that returns nothing.
    more = n == kFetchBatch;
  }
  runner.Exec(ctx, "CLOSE vorlo_dump");
}

void InsertRow(const Context& ctx, Runner& runner, std::string_view table,
               std::span<const std::string> columns, std::span<const Value> values) {
  std::string sql = "INSERT INTO " + QuoteIdentifier(table) + " (" + QuotedList(columns) +
                    ") VALUES (";
  // Placeholders are counted from `values` and names from `columns`, so both must have the same
  // length.
  for (size_t i = 0; i < values.size(); ++i) sql += i == 0 ? "?" : ", ?";
  sql += ")";
  runner.Exec(ctx, sql, values);
}

void SetColumnByID(const Context& ctx, Runner& runner, std::string_view table,
                   std::string_view column, std::string_view id, const Value& value) {
  std::string name(column);
  SetColumnsByID(ctx, runner, table, std::span<const std::string>(&name, 1),
                 std::span<const Value>(&value, 1), id);
}

void SetColumnsByID(const Context& ctx, Runner& runner, std::string_view table,
                    std::span<const std::string> columns, std::span<const Value> values,
                    std::string_view id) {
  // `columns` must not be empty, since SET without an assignment is not valid SQL.
  std::string sql = "UPDATE " + QuoteIdentifier(table) + " SET ";
  for (size_t i = 0; i < columns.size(); ++i) {
    if (i > 0) sql += ", ";
    sql += QuoteIdentifier(columns[i]) + " = ?";
  }
  sql += " WHERE id = ?";
  std::vector<Value> args(values.begin(), values.end());
  // The id is bound last because its placeholder follows those of the SET list.
  args.emplace_back(id);
  runner.Exec(ctx, sql, args);
}

}  // namespace vorlo::store
