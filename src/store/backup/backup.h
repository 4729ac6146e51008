// The table-level primitives of backup and restore: column discovery with a portable kind per
// column, row counting, a streaming dump that turns every value into its portable form, the
// conversion of an archived value back into what the database accepts, and the two statements
// that write rows back. The archive around the rows lives in backup/.
//
// The portable form is the same on both engines, so a dump taken on SQLite restores into
// PostgreSQL and back:
//
//   kind   portable form (its JSON text in the archive)
//   int    64-bit integer          bool  true / false
//   date   "YYYY-MM-DD"            time  RFC 3339 in UTC, "2026-03-01T09:15:00.5Z"
//   json   the document itself     bytes standard base64 with "=" fill
//   text   a string
//
// Table and column names written into SQL are always quoted identifiers; the tables come from
// the fixed list of backup_tables.h. Nothing here retries, logs or keeps state.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "store/db/runner.h"
#include "store/db/value.h"

namespace vorlo::store {

enum class ColumnKind { kText, kInt, kBool, kDate, kTime, kJSON, kBytes };

// "text", "int", "bool", "date", "time", "json", "bytes".
std::string_view ColumnKindName(ColumnKind kind);

struct Column {
  std::string name;
  ColumnKind kind = ColumnKind::kText;
};

// A JSON value as decoded from an archive: numbers keep their literal text, so an integer
// column is read exactly and a JSON document keeps its numbers as written. The archive code
// turns a bytes column's base64 string into kBytes before ImportValue.
struct JsonValue {
  enum class Type { kNull, kBool, kNumber, kString, kBytes, kArray, kObject };

  // Declared here and defined where JsonValue is complete: the members below hold the type
  // itself, which some standard libraries refuse to instantiate while it is incomplete.
  JsonValue();
  JsonValue(const JsonValue&);
  JsonValue(JsonValue&&) noexcept;
  JsonValue& operator=(const JsonValue&);
  JsonValue& operator=(JsonValue&&) noexcept;
  ~JsonValue();

  Type type = Type::kNull;
  bool bool_value = false;
  std::string text;  // the number's literal, the string, the bytes
  std::vector<JsonValue> items;
  std::vector<std::pair<std::string, JsonValue>> members;  // in document order, as written

  // The member named `key` (the last one when a key repeats), or nullptr.
  const JsonValue* Find(std::string_view key) const;
};

// Parses one JSON document (whitespace around it allowed, nothing else). Malformed text, and
// nesting deeper than `max_depth`, throw an error whose message is "invalid JSON".
JsonValue ParseJsonValue(std::string_view text, int max_depth = 64);

// Appends `value` as compact JSON with the system's escaping. With `sort_keys` object members
// come in byte order of their names and a repeated key keeps its last value; without, they
// are written as they are.
void AppendJsonValue(std::string& out, const JsonValue& value, bool sort_keys);

// One value of a dumped row in its portable form.
struct PortableValue {
  enum class Type { kNull, kInt, kBool, kText, kJSON, kBytes };
  Type type = Type::kNull;
  int64_t int_value = 0;
  bool bool_value = false;
  std::string text;  // kText; kJSON: the compact document; kBytes: the raw bytes
};

// Appends the value's JSON text: kJSON embedded as a document, kBytes as a base64 string.
void AppendPortableValue(std::string& out, const PortableValue& value);

// True when the current schema holds a table of that name.
bool TableExists(const Context& ctx, Runner& runner, Kind dialect, std::string_view table);

// The table's columns in declaration order with their kinds. PostgreSQL: from the declared
// type; SQLite: the boolean and JSON lists of backup_tables.h first, then the declared type
// compared whole ("BLOB", "DATE", "BIGINT"/"INTEGER", "DATETIME"/"TIMESTAMP"; anything else,
// VARCHAR(20) included, is text). A table without columns throws
// "store: table <table> not found".
std::vector<Column> TableColumns(const Context& ctx, Runner& runner, Kind dialect,
                                 std::string_view table);

// The number of rows of the table.
int64_t CountRows(const Context& ctx, Runner& runner, std::string_view table);

using DumpRowFunc = std::function<void(std::span<const PortableValue>)>;

// Calls `fn` once per row, in dump order (DumpOrderKey), with the row's values converted to
// their portable form in column order. Rows are streamed: on PostgreSQL inside a transaction
// they are fetched through a cursor in batches, so a table is never held in memory whole.
// A value that does not convert throws "store: <table>.<column>: <cause>"; database errors and
// whatever `fn` throws pass unchanged.
void DumpTable(const Context& ctx, Runner& runner, std::string_view table,
               std::span<const Column> columns, const DumpRowFunc& fn);

// The export conversion of one value read from `engine`. Throws "unexpected <type> for kind
// <kind>", "invalid JSON" or "unparsable time <quoted text>".
PortableValue ExportValue(ColumnKind kind, const Cell& cell, Kind engine);

// The import conversion: a value read back from an archive into what the database accepts for
// `kind` (null → NULL; an int from a decimal literal without fraction or exponent; a JSON
// document re-encoded compactly with sorted keys; a time parsed into UTC; a date unchanged).
// Any other combination throws "unexpected <type> for kind <kind>"; a bad integer or time its
// parse error.
Value ImportValue(ColumnKind kind, const JsonValue& value);

// INSERT INTO "table" ("a", "b") VALUES (?, ?). `values` correspond to `columns` by position.
void InsertRow(const Context& ctx, Runner& runner, std::string_view table,
               std::span<const std::string> columns, std::span<const Value> values);

// UPDATE "table" SET "column" = ? WHERE id = ?; only for tables with an `id` column.
void SetColumnByID(const Context& ctx, Runner& runner, std::string_view table,
                   std::string_view column, std::string_view id, const Value& value);

// The same for several columns of one row in one statement, so that a guard trigger sees the
// row move from one valid state to the next in a single step.
void SetColumnsByID(const Context& ctx, Runner& runner, std::string_view table,
                    std::span<const std::string> columns, std::span<const Value> values,
                    std::string_view id);

// `name` in double quotes, every double quote inside doubled.
std::string QuoteIdentifier(std::string_view name);

// An instant with nanoseconds, as archived times carry up to nine fractional digits. Whole
// seconds and the fraction are kept apart: 64 bits of nanoseconds reach only from 1677 to
// 2262, the system stores years 0001 to 9999.
struct BackupTime {
  std::chrono::sys_seconds seconds{};
  int32_t nanos = 0;  // [0, 999999999]

  BackupTime() = default;
  explicit BackupTime(std::chrono::sys_seconds s, int32_t n = 0) : seconds(s), nanos(n) {}
  // From the database's microsecond resolution.
  explicit BackupTime(std::chrono::sys_time<std::chrono::microseconds> t);
  // The instant at the database's resolution, the fraction below a microsecond dropped.
  std::chrono::sys_time<std::chrono::microseconds> Micros() const;

  friend bool operator==(const BackupTime&, const BackupTime&) = default;
};

// Reads a time in the first of these forms that fits, in UTC: RFC 3339; date, blank, time and
// a numeric offset; the same with "Z"; date, blank and time without zone; date, "T" and time
// without zone; the date alone (midnight). The time may carry up to nine fractional digits; an
// offset is written with a colon. Anything else throws "unparsable time <quoted text>"; a time
// that falls outside the years 0001 to 9999 in UTC throws "time out of range <quoted text>".
BackupTime ParseBackupTime(std::string_view text);

// RFC 3339 in UTC with up to nine fractional digits, trailing zeros dropped, and "Z".
std::string FormatBackupTime(BackupTime t);

}  // namespace vorlo::store
