/*
 * Checks the backup primitives at two levels: the functions that convert a single value, and the
 * functions that list, fill and dump whole tables. The conversion tests walk tables of cases, and
 * a refused input is mostly checked by its exact error text, so rewording a message breaks them.
 * The table tests share a fixture that opens a migrated database before each test and run once per
 * engine that TestKinds() yields. Their data goes from column discovery through import and insert
 * to a dump, whose portable text is compared with one expectation for both engines.
 */
#include "store/backup/backup.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "migrations/testdb.h"
#include "store/backup/backup_tables.h"
#include "store/db/testdb.h"
#include "store/db/types.h"

namespace vorlo::store {
namespace {

TEST(BackupTables, FixedListAndFreshCopies) {
  std::vector<std::string> a = BackupTables();
  ASSERT_EQ(a.size(), 203u);
  EXPECT_EQ(a.front(), "organizations");
  // marinas rows carry an organization_id, so organizations has to stand before marinas for a
  // restore to insert in list order.
  EXPECT_EQ(a[1], "marinas");
  EXPECT_EQ(a.back(), "walk_positions");
  // The caller may change its copy; the next call must still start with "organizations".
  a[0] = "changed";
  EXPECT_EQ(BackupTables()[0], "organizations");
  for (std::string_view skipped : {"sessions", "idempotency_keys", "move_undo_log",
                                   "signature_otps", "payment_provider_events",
                                   "customer_portal_links", "customer_portal_sessions",
                                   "channel_events", "sensor_readings", "auth_throttle"}) {
    EXPECT_FALSE(IsBackupTable(skipped)) << skipped;
  }
  EXPECT_EQ(DumpOrderKey("number_sequences"), "marina_id, series, year");
  // The ordering key is looked up independently of the backup list: sensor_readings is not backed
  // up, yet its natural key is known.
  EXPECT_EQ(DumpOrderKey("sensor_readings"), "device_id, observed_at");
  EXPECT_EQ(DumpOrderKey("customers"), "id");
  EXPECT_TRUE(IsBoolColumn("marinas", "booking_enabled"));
  EXPECT_TRUE(IsJSONColumn("marina_profiles", "description"));
  EXPECT_FALSE(IsJSONColumn("marinas", "name"));
}

TEST(BackupTime, ParseAndFormat) {
  struct Case {
    std::string_view in;
    std::string_view want;  // empty: unparsable
  };
  // Offsets are folded into UTC: 10:15 at +02:00 becomes 08:15Z, and 00:30 at -01:30 becomes
  // 02:00Z. A time without an offset is taken as UTC and a bare date as midnight. The refused
  // forms include a day the calendar lacks, hour 25, an offset without its colon, a dot with no
  // digits and a tenth fraction digit.
  const Case cases[] = {
      {"2026-03-01T09:15:00.5Z", "2026-03-01T09:15:00.5Z"},
      {"2026-03-01 10:15:00+02:00", "2026-03-01T08:15:00Z"},
      {"2026-03-01 10:15:00Z", "2026-03-01T10:15:00Z"},
      {"2026-03-01 10:15:00.123456+00:00", "2026-03-01T10:15:00.123456Z"},
      {"2026-03-01 10:15:00", "2026-03-01T10:15:00Z"},
      {"2026-03-01T10:15:00.000000001", "2026-03-01T10:15:00.000000001Z"},
      {"2026-03-01T00:30:00-01:30", "2026-03-01T02:00:00Z"},
      {"2026-03-01", "2026-03-01T00:00:00Z"},
      {"01/03/2026", ""},
      {"2026-02-30", ""},
      {"2026-03-01 25:00:00", ""},
      {"2026-03-01T10:15:00+0200", ""},
      {"2026-03-01T10:15:00.", ""},
      {"2026-03-01T10:15:00.1234567890Z", ""},
  };
  for (const Case& c : cases) {
    if (c.want.empty()) {
      try {
        ParseBackupTime(c.in);
        // ADD_FAILURE records the failure without throwing an Error, so a wrongly accepted input
        // cannot slip into the catch block and pass.
        ADD_FAILURE() << c.in << " parsed";
      } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), "unparsable time \"" + std::string(c.in) + "\"");
      }
      continue;
    }
    EXPECT_EQ(FormatBackupTime(ParseBackupTime(c.in)), c.want) << c.in;
  }
}

Cell TextCell(std::string s) {
  Cell c;
  c.type = Cell::Type::kText;
  c.text = std::move(s);
  return c;
}

Cell IntCell(int64_t v) {
  Cell c;
  c.type = Cell::Type::kInt;
  c.int_value = v;
  return c;
}

// Goes through conversion and rendering together, so a case compares the text that would stand in
// an archive, not the intermediate PortableValue.
std::string Exported(ColumnKind kind, const Cell& cell, Kind engine = Kind::kSQLite) {
  std::string out;
  AppendPortableValue(out, ExportValue(kind, cell, engine));
  return out;
}

TEST(ExportValue, PortableForms) {
  Cell blob;
  blob.type = Cell::Type::kBytes;
  // The explicit length is needed because the data starts with a NUL byte; built from the bare
  // literal the string would be empty. The three bytes 00 ff 3c encode to "AP88".
  blob.text = std::string("\x00\xff<", 3);
  Cell real;
  real.type = Cell::Type::kDouble;
  real.double_value = 1.5;
  struct Case {
    ColumnKind kind;
    Cell cell;
    Kind engine;
    std::string_view want;  // JSON text, or the error message after "!"
  };
  // A few rows pin choices that are easy to break: booleans held as text match exact lower-case
  // spellings, so "TRUE" exports as false; JSON keeps its key order and the literals 1.50 and 2e3
  // while losing its whitespace; and a number found in a text column is exported as a string
  // instead of being refused.
  const Case cases[] = {
      {ColumnKind::kInt, Cell{}, Kind::kSQLite, "null"},
      {ColumnKind::kInt, IntCell(-7), Kind::kSQLite, "-7"},
      {ColumnKind::kInt, TextCell("7"), Kind::kSQLite, "!unexpected string for kind int"},
      {ColumnKind::kBool, IntCell(1), Kind::kSQLite, "true"},
      {ColumnKind::kBool, IntCell(0), Kind::kSQLite, "false"},
      {ColumnKind::kBool, TextCell("t"), Kind::kPostgres, "true"},
      {ColumnKind::kBool, TextCell("TRUE"), Kind::kSQLite, "false"},
      {ColumnKind::kBool, real, Kind::kSQLite, "!unexpected float64 for kind bool"},
      {ColumnKind::kDate, TextCell("2026-03-01T00:00:00Z"), Kind::kSQLite, "\"2026-03-01\""},
      {ColumnKind::kDate, TextCell("2026-3-1"), Kind::kSQLite, "!unexpected string for kind date"},
      {ColumnKind::kTime, TextCell("2026-03-01 10:15:00+02:00"), Kind::kSQLite,
       "\"2026-03-01T08:15:00Z\""},
      {ColumnKind::kTime, TextCell("2026-03-01 09:15:00.5+00"), Kind::kPostgres,
       "\"2026-03-01T09:15:00.5Z\""},
      {ColumnKind::kTime, TextCell("01/03/2026"), Kind::kSQLite,
       "!unparsable time \"01/03/2026\""},
      {ColumnKind::kJSON, TextCell("{\"b\": [1.50, 2e3], \"a\": \"<\"}"), Kind::kSQLite,
       "{\"b\":[1.50,2e3],\"a\":\"\\u003c\"}"},
      {ColumnKind::kJSON, TextCell("{oops"), Kind::kSQLite, "!invalid JSON"},
      {ColumnKind::kBytes, blob, Kind::kSQLite, "\"AP88\""},
      {ColumnKind::kBytes, TextCell("hi"), Kind::kSQLite, "\"aGk=\""},
      {ColumnKind::kBytes, IntCell(1), Kind::kSQLite, "!unexpected int64 for kind bytes"},
      {ColumnKind::kText, IntCell(42), Kind::kSQLite, "\"42\""},
      {ColumnKind::kText, real, Kind::kSQLite, "\"1.5\""},
      {ColumnKind::kText, TextCell("a&b"), Kind::kSQLite, "\"a\\u0026b\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(ColumnKindName(c.kind)) + " " + c.cell.text);
    // No JSON text starts with "!", so the marker cannot be confused with an expected value.
    if (c.want.starts_with("!")) {
      try {
        ExportValue(c.kind, c.cell, c.engine);
        ADD_FAILURE() << "converted";
      } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), c.want.substr(1));
      }
      continue;
    }
    EXPECT_EQ(Exported(c.kind, c.cell, c.engine), c.want);
  }
}

JsonValue Parsed(std::string_view text) { return ParseJsonValue(text); }

TEST(ImportValue, Conversions) {
  // Parsing JSON text never yields kBytes, since JSON has no such type. The value is therefore
  // built by hand, as a caller must do after decoding the base64 string.
  JsonValue bytes;
  bytes.type = JsonValue::Type::kBytes;
  bytes.text = "\x01\x02";
  Value v = ImportValue(ColumnKind::kInt, Parsed("12"));
  EXPECT_EQ(v.type(), Value::Type::kInt);
  EXPECT_EQ(v.int_value(), 12);
  // The magnitude of the smallest int64 does not fit a positive int64, so this fails if the sign
  // is ever split off before conversion.
  EXPECT_EQ(ImportValue(ColumnKind::kInt, Parsed("-9223372036854775808")).int_value(), INT64_MIN);
  EXPECT_TRUE(ImportValue(ColumnKind::kTime, Parsed("null")).IsNull());
  EXPECT_EQ(ImportValue(ColumnKind::kBool, Parsed("true")).type(), Value::Type::kBool);
  EXPECT_EQ(ImportValue(ColumnKind::kBytes, bytes).type(), Value::Type::kBytes);
  // Keys come out sorted at every depth, and of the repeated "b" only the last value stays: 1.50
  // is dropped and 3 is written.
  EXPECT_EQ(ImportValue(ColumnKind::kJSON, Parsed("{\"b\":1.50,\"a\":{\"d\":1,\"c\":2},\"b\":3}")).text(),
            "{\"a\":{\"c\":2,\"d\":1},\"b\":3}");
  // Dates are not checked on import; any string passes through unchanged.
  EXPECT_EQ(ImportValue(ColumnKind::kDate, Parsed("\"not a date\"")).text(), "not a date");
  EXPECT_EQ(ImportValue(ColumnKind::kTime, Parsed("\"2026-03-01T08:15:00.5Z\"")).text(),
            "2026-03-01 08:15:00.500000+00:00");

  struct Bad {
    ColumnKind kind;
    std::string_view json;
    std::string_view message;
  };
  // 9223372036854775808 is one past the int64 maximum but still valid JSON, so the parser accepts
  // it and the conversion refuses it. 1e3 is refused although its value is whole, because only
  // plain digits with an optional minus count as an integer.
  const Bad bad[] = {
      {ColumnKind::kInt, "1.5", "invalid integer \"1.5\""},
      {ColumnKind::kInt, "1e3", "invalid integer \"1e3\""},
      {ColumnKind::kInt, "9223372036854775808", "integer out of range \"9223372036854775808\""},
      {ColumnKind::kInt, "\"12\"", "unexpected string for kind int"},
      {ColumnKind::kText, "12", "unexpected json.Number for kind text"},
      {ColumnKind::kBool, "\"true\"", "unexpected string for kind bool"},
      {ColumnKind::kBytes, "\"AQI=\"", "unexpected string for kind bytes"},
      {ColumnKind::kDate, "[]", "unexpected []interface {} for kind date"},
      {ColumnKind::kTime, "\"yesterday\"", "unparsable time \"yesterday\""},
  };
  for (const Bad& b : bad) {
    try {
      ImportValue(b.kind, Parsed(b.json));
      ADD_FAILURE() << b.json << " converted";
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), b.message) << b.json;
    }
  }
}

TEST(ParseJsonValue, RefusesMalformedAndDeepInput) {
  for (std::string_view text : {"", "{", "{} x", "[1,]", "{\"a\" 1}", "nul"}) {
    EXPECT_THROW(ParseJsonValue(text), Error) << text;
  }
  // A hundred nested arrays probe both sides of the limit: with 64 the parse stops at the 65th
  // bracket, and with 100 the deepest array is still allowed, so the limit is inclusive.
  std::string deep(100, '[');
  deep += std::string(100, ']');
  EXPECT_THROW(ParseJsonValue(deep, 64), Error);
  EXPECT_NO_THROW(ParseJsonValue(deep, 100));
}

class BackupPrimitivesTest : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    // Two of the tests create a table of the same name, so each test needs a database without the
    // tables of the one before.
    db_ = migrations::MigratedTestDB(GetParam());
  }
  DB& db() { return db_->db(); }
  bool pg() const { return GetParam() == Kind::kPostgres; }

  Context ctx_;
  std::unique_ptr<TestDB> db_;
};

TEST_P(BackupPrimitivesTest, ColumnsAndKinds) {
  ASSERT_TRUE(TableExists(ctx_, db(), GetParam(), "marinas"));
  EXPECT_FALSE(TableExists(ctx_, db(), GetParam(), "no_such_table"));
  std::vector<Column> cols = TableColumns(ctx_, db(), GetParam(), "marinas");
  // A missing column gives nullopt, which equals no ColumnKind, so a renamed or dropped column
  // fails its check instead of matching a default.
  auto kind_of = [&](std::string_view name) -> std::optional<ColumnKind> {
    for (const Column& c : cols) {
      if (c.name == name) return c.kind;
    }
    return std::nullopt;
  };
  EXPECT_EQ(cols.front().name, "id");
  EXPECT_EQ(kind_of("id"), ColumnKind::kText);  // UUID on PostgreSQL
  EXPECT_EQ(kind_of("booking_enabled"), ColumnKind::kBool);
  EXPECT_EQ(kind_of("settings"), ColumnKind::kJSON);
  EXPECT_EQ(kind_of("settings_version"), ColumnKind::kInt);
  EXPECT_EQ(kind_of("concession_expires_on"), ColumnKind::kDate);
  EXPECT_EQ(kind_of("created_at"), ColumnKind::kTime);
  EXPECT_EQ(kind_of("name"), ColumnKind::kText);

  // The table's real name is we"ird; SQL needs the inner quote doubled, while the functions under
  // test receive the raw name. Any of them that pastes the name into SQL without quoting it fails
  // here.
  db().Exec(ctx_, pg() ? "CREATE TABLE \"we\"\"ird\" (id TEXT, v VARCHAR(20), n NUMERIC, b BYTEA)"
                       : "CREATE TABLE \"we\"\"ird\" (id TEXT, v VARCHAR(20), n NUMERIC, b BLOB)");
  std::vector<Column> weird = TableColumns(ctx_, db(), GetParam(), "we\"ird");
  ASSERT_EQ(weird.size(), 4u);
  EXPECT_EQ(weird[1].kind, ColumnKind::kText);
  // NUMERIC is classed as text, which leaves int for columns whose values fit an int64.
  EXPECT_EQ(weird[2].kind, ColumnKind::kText);
  EXPECT_EQ(weird[3].kind, ColumnKind::kBytes);
  EXPECT_EQ(CountRows(ctx_, db(), "we\"ird"), 0);
  try {
    TableColumns(ctx_, db(), GetParam(), "no_such_table");
    ADD_FAILURE() << "found";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "store: table no_such_table not found");
  }
}

TEST_P(BackupPrimitivesTest, InsertDumpAndUpdateInOrder) {
  db().Exec(ctx_, pg() ? "CREATE TABLE \"we\"\"ird\" (id TEXT PRIMARY KEY, b BYTEA, d JSONB, "
                         "t TIMESTAMPTZ, ok BOOLEAN, n BIGINT)"
                       : "CREATE TABLE \"we\"\"ird\" (id TEXT PRIMARY KEY, b BLOB, d TEXT, "
                         "t TIMESTAMP, ok INTEGER, n INTEGER)");
  std::vector<Column> cols = TableColumns(ctx_, db(), GetParam(), "we\"ird");
  if (!pg()) {  // not in the fixed lists of SQLite booleans and documents
    // The positions follow the CREATE TABLE above: index 2 is d and index 4 is ok. Adding or
    // moving a column there means changing them here.
    cols[2].kind = ColumnKind::kJSON;
    cols[4].kind = ColumnKind::kBool;
  }
  std::vector<std::string> names;
  for (const Column& c : cols) names.push_back(c.name);
  const char* lines[] = {
      R"({"id":"b","b":"AP8=","d":{"z":1,"a":[true,null]},"t":"2026-03-01T10:00:00.25Z","ok":true,"n":5})",
      R"({"id":"a","b":null,"d":null,"t":null,"ok":false,"n":-1})",
  };
  for (const char* line : lines) {
    JsonValue row = ParseJsonValue(line);
    std::vector<Value> values;
    for (const Column& c : cols) {
      // Find returns null for an absent key, so each line has to name every column of the table.
      // The copy lets the bytes case below change the value without touching the parsed row.
      JsonValue v = *row.Find(c.name);
      // ImportValue refuses a plain string for a bytes column. The test puts in the two bytes that
      // "AP8=" encodes instead of decoding it; the null in row "a" is not a string and passes
      // through as null.
      if (c.kind == ColumnKind::kBytes && v.type == JsonValue::Type::kString) {
        v.type = JsonValue::Type::kBytes;
        v.text = std::string("\x00\xff", 2);
      }
      values.push_back(ImportValue(c.kind, v));
    }
    InsertRow(ctx_, db(), "we\"ird", names, values);
  }
  // Row "a" was inserted with n = -1, so the 7 in the dump shows that the update reached that row,
  // and the 5 left in row "b" that it reached no other.
  SetColumnByID(ctx_, db(), "we\"ird", "n", "a", Value(7));
  std::vector<std::string> dumped;
  db().ReadTx(ctx_, [&](const Context& ctx, Tx& tx) {
    DumpTable(ctx, tx, "we\"ird", cols, [&](std::span<const PortableValue> values) {
      std::string line;
      for (const PortableValue& v : values) {
        line += line.empty() ? "" : " ";
        AppendPortableValue(line, v);
      }
      dumped.push_back(line);
    });
  });
  ASSERT_EQ(dumped.size(), 2u);
  // "a" was inserted second and comes out first, which shows the dump sorts by id and does not
  // follow insertion order.
  EXPECT_EQ(dumped[0], "\"a\" null null null false 7");
  // Documents are written with sorted keys, so both engines give them back the same way.
  EXPECT_EQ(dumped[1], R"("b" "AP8=" {"a":[true,null],"z":1} "2026-03-01T10:00:00.25Z" true 5)");
}

TEST_P(BackupPrimitivesTest, DumpOrdersByNaturalKeyAndStreamsManyRows) {
  std::string org = NewID(), marina = NewID();
  db().Exec(ctx_, "INSERT INTO organizations (id, name, created_at, updated_at) VALUES (?, 'O', ?, ?)",
            {org, "2026-01-01 00:00:00.000000+00:00", "2026-01-01 00:00:00.000000+00:00"});
  db().Exec(ctx_,
            "INSERT INTO marinas (id, organization_id, slug, name, created_at, updated_at) "
            "VALUES (?, ?, 'porto', 'Porto', ?, ?)",
            {marina, org, "2026-01-01 00:00:00.000000+00:00", "2026-01-01 00:00:00.000000+00:00"});
  // Years and series are inserted out of order on purpose, so that only a real sort on marina_id,
  // series, year can give the expected list.
  for (int year : {2027, 2025, 2026}) {
    for (std::string_view series : {"transit", "mooring"}) {
      db().Exec(ctx_, "INSERT INTO number_sequences (marina_id, series, year) VALUES (?, ?, ?)",
                {marina, series, year});
    }
  }
  std::vector<Column> cols = TableColumns(ctx_, db(), GetParam(), "number_sequences");
  std::vector<std::string> keys;
  db().ReadTx(ctx_, [&](const Context& ctx, Tx& tx) {
    DumpTable(ctx, tx, "number_sequences", cols, [&](std::span<const PortableValue> v) {
      // Index 1 is the series and index 2 the year, so this relies on the column order that
      // TableColumns reports for the table.
      keys.push_back(v[1].text + std::to_string(v[2].int_value));
    });
  });
  EXPECT_EQ(keys, (std::vector<std::string>{"mooring2025", "mooring2026", "mooring2027",
                                            "transit2025", "transit2026", "transit2027"}));

  // More rows than one cursor batch, in id order.
  db().Exec(ctx_, "CREATE TABLE many (id TEXT PRIMARY KEY)");
  // The zero padding makes text order equal numeric order: "00010" sorts after "00009", whereas
  // "10" would sort before "9".
  db().RunInTx(ctx_, [&](const Context& ctx, Tx& tx) {
    for (int i = 0; i < 2500; ++i) {
      tx.Exec(ctx, "INSERT INTO many (id) VALUES (?)", {fmt::format("{:05d}", i)});
    }
  });
  std::vector<Column> many_cols = TableColumns(ctx_, db(), GetParam(), "many");
  int n = 0;
  bool ordered = true;
  db().ReadTx(ctx_, [&](const Context& ctx, Tx& tx) {
    DumpTable(ctx, tx, "many", many_cols, [&](std::span<const PortableValue> v) {
      // n is both the number of rows seen so far and the id expected next, so a skipped, repeated
      // or misplaced row turns ordered false, and it stays false.
      ordered = ordered && v[0].text == fmt::format("{:05d}", n);
      ++n;
    });
  });
  EXPECT_EQ(n, 2500);
  EXPECT_TRUE(ordered);
  EXPECT_EQ(CountRows(ctx_, db(), "many"), 2500);
}

TEST_P(BackupPrimitivesTest, ConversionFailureNamesTableAndColumn) {
  // SQLite keeps the document as plain text and accepts the malformed one. PostgreSQL gets a valid
  // "{}" so that the insert succeeds and the test reaches its skip.
  db().Exec(ctx_, "INSERT INTO organizations (id, name, billing_address, created_at, updated_at) "
                  "VALUES (?, 'O', ?, ?, ?)",
            {NewID(), pg() ? "{}" : "{not json", "2026-01-01 00:00:00.000000+00:00",
             "2026-01-01 00:00:00.000000+00:00"});
  if (pg()) GTEST_SKIP() << "PostgreSQL refuses malformed JSON at insert";
  std::vector<Column> cols = TableColumns(ctx_, db(), GetParam(), "organizations");
  try {
    DumpTable(ctx_, db(), "organizations", cols, [](std::span<const PortableValue>) {});
    ADD_FAILURE() << "dumped";
  } catch (const Error& e) {
    // ExportValue itself only says "invalid JSON"; the dump has to add the table and column, or an
    // operator could not find the bad row's column.
    EXPECT_EQ(std::string(e.what()), "store: organizations.billing_address: invalid JSON");
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, BackupPrimitivesTest, ::testing::ValuesIn(TestKinds()),
                         KindNamer());

}  // namespace
}  // namespace vorlo::store
