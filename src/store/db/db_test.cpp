/*
 * Runs the store's database layer against live engines: the handle and its transactions, the row
 * getters, the statement builder, the error classifiers and the scope lookups. The first fixture
 * runs its tests once per engine kind and gives each test a fresh database with an items table;
 * tests that make sense for PostgreSQL alone skip themselves on SQLite. The second fixture is
 * about SQLite's write queue and runs once in memory and once on a file. Tests of concurrency line
 * their threads up with atomics and a latch, join them, and read the shared results afterwards.
 * The closing tests open handles directly to check the errors of opening.
 */
#include "store/db/db.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <limits>
#include <optional>
#include <random>
#include <set>
#include <thread>

#include "store/db/conn.h"
#include "store/db/testdb.h"
#include "store/db/types.h"

namespace vorlo::store {
namespace {

using namespace std::chrono_literals;

// An engine error of the serialization class, as the engine of `kind` reports it.
Error SerializationFailure(Kind kind) {
  // The error is built from the same DBError fields an engine would fill, so it passes through the
  // real classification in EngineError. PostgreSQL is recognised by its SQLSTATE text, SQLite by
  // its numeric result code, where 5 is SQLITE_BUSY.
  DBError info;
  if (kind == Kind::kPostgres) {
    info.engine = DBError::Engine::kPostgres;
    info.sqlstate = "40001";
    info.message = "could not serialize access due to concurrent update";
  } else {
    info.sqlite_code = 5;
    info.message = "database is locked";
  }
  return internal::EngineError(info);
}

// Tests reach the engine under test through GetParam() and use pg() where SQL or behaviour
// differs. Each test starts on its own empty items table, so counts can be compared with exact
// numbers.
class DBTest : public ::testing::TestWithParam<Kind> {
 protected:
  // SetUp makes the default, non-file database. A test that needs a file on SQLite calls
  // Fresh(true) itself, which throws this one away.
  void SetUp() override { Fresh(false); }
  // A fresh database with the items table; on SQLite in a file when `file` is set.
  void Fresh(bool file) {
    // The old database is dropped first because make_unique on the next line would otherwise build
    // the new one while the old is still alive.
    tdb_.reset();
    tdb_ = std::make_unique<TestDB>(GetParam(), file);
    // Only id and name are required, so InsertItem can leave the rest NULL. Both variants have the
    // same nine columns in the same order; tests that read by position or count columns depend on
    // that. The UNIQUE name is what the constraint tests provoke.
    db().Exec(ctx_, pg() ? "CREATE TABLE items (id UUID PRIMARY KEY, name TEXT NOT NULL UNIQUE, "
                           "n BIGINT, flag BOOLEAN, data BYTEA, at TIMESTAMPTZ, day DATE, "
                           "doc JSONB, tags JSONB)"
                         : "CREATE TABLE items (id TEXT PRIMARY KEY, name TEXT NOT NULL UNIQUE, "
                           "n INTEGER, flag INTEGER, data BLOB, at TIMESTAMP, day DATE, "
                           "doc TEXT, tags TEXT)");
  }
  DB& db() { return tdb_->db(); }
  bool pg() const { return GetParam() == Kind::kPostgres; }
  // Takes a Runner so that a test chooses the view: through a Tx it counts that transaction's own
  // uncommitted rows, through the handle what a separate statement sees. The result is
  // dereferenced unchecked because COUNT(*) without GROUP BY returns exactly one row.
  int64_t Count(Runner& r) { return r.QueryRow(ctx_, "SELECT COUNT(*) FROM items")->Int(0); }
  // The id is new on every call, so a unique violation from here comes from a repeated name.
  void InsertItem(const Context& ctx, Runner& r, std::string_view name) {
    r.Exec(ctx, "INSERT INTO items (id, name) VALUES (?, ?)", {NewID(), name});
  }

  Context ctx_;
  // Owns the database behind db(). A reference obtained from db() must not be kept across Fresh(),
  // which destroys the object it points to.
  std::unique_ptr<TestDB> tdb_;
};

// Writes one row with every column filled and one with only the required columns, then reads both
// back through the typed getters: the first shows that values survive, the second what the getters
// make of NULL.
TEST_P(DBTest, ValuesRoundTrip) {
  using namespace std::chrono;
  std::string id = NewID();
  // 09:30:00.123456, a fraction that uses all six microsecond digits, so a column or format that
  // rounds to milliseconds would fail the comparison below.
  vorlo::Time at = UTC(sys_days(2024y / 5 / 1) + 9h + 30min + microseconds(123456));
  calendar::Date day = calendar::Parse("2024-05-02");
  // The length is given because the data starts with a zero byte; the constructor without a length
  // would stop there and yield an empty string. The quotes check that bytes are not mangled as SQL
  // text.
  std::string bytes("\x00\x01\xff'\"", 5);
  // The integer is 2^40 = 1099511627776, too large for 32 bits, and the name holds a quote that
  // would end a literal if it were pasted into the SQL.
  db().Exec(ctx_,
            "INSERT INTO items (id, name, n, flag, data, at, day, doc, tags) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
            {id, "it's", int64_t{1} << 40, true, Value::Bytes(bytes), at, day,
             JSON("{\"a\": [1, \"x\"]}"), Strings{"p", "q"}});
  db().Exec(ctx_, "INSERT INTO items (id, name) VALUES (?, ?)", {NewID(), "empty"});

  auto row = db().QueryRow(ctx_,
                           "SELECT id, name, n, flag, data, at, day, doc, tags FROM items "
                           "WHERE id = ?",
                           {id});
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(row->Text(0), id);
  EXPECT_EQ(row->Text(1), "it's");
  EXPECT_EQ(row->Int(2), int64_t{1} << 40);
  EXPECT_TRUE(row->Bool(3));
  EXPECT_EQ(row->Bytes(4), bytes);
  EXPECT_EQ(row->TimeAt(5), at);
  EXPECT_EQ(row->DateAt(6), day);
  // Compared in compact form because the stored layout is not the same everywhere: JSONB prints
  // with its own spacing, while a TEXT column keeps the text it was given.
  EXPECT_EQ(row->JsonAt(7).Compact().bytes(), "{\"a\":[1,\"x\"]}");
  EXPECT_EQ(row->StringsAt(8), (Strings{"p", "q"}));

  auto empty = db().QueryRow(
      ctx_, "SELECT n, flag, data, at, day, doc, tags FROM items WHERE name = ?", {"empty"});
  ASSERT_TRUE(empty.has_value());
  // IsNull is what tells NULL from a real zero. The plain getters below turn NULL into an empty
  // value (false, zero time, empty list) without throwing, and OptInt keeps the difference.
  for (size_t i = 0; i < empty->size(); ++i) EXPECT_TRUE(empty->IsNull(i)) << i;
  EXPECT_EQ(empty->OptInt(0), std::nullopt);
  EXPECT_FALSE(empty->Bool(1));
  EXPECT_TRUE(IsZero(empty->TimeAt(3)));
  EXPECT_TRUE(empty->DateAt(4).IsZero());
  EXPECT_TRUE(empty->JsonAt(5).empty());
  EXPECT_TRUE(empty->StringsAt(6).empty());

  // Times compare in time order on both engines; lists expand for IN.
  auto later = db().Query(ctx_, "SELECT name FROM items WHERE at > ? AND name IN (?)",
                          {at - 1us, Value::List({"it's", "other"})});
  // One microsecond below the stored time is enough for the strict comparison to match, so
  // precision must also hold in the bound parameter. The two-element list becomes two values
  // inside IN (?).
  ASSERT_EQ(later.size(), 1u);
  // An empty list must still produce valid SQL and match nothing, although IN () is not accepted
  // by PostgreSQL.
  EXPECT_TRUE(db().Query(ctx_, "SELECT name FROM items WHERE name IN (?)", {Value::List({})})
                  .empty());
}

// What a row's getters make of each kind of cell, read in the row callback (the row borrows
// the engine's result) and again from kept copies after the statement has moved on.
TEST_P(DBTest, RowConversionsBorrowedAndKept) {
  using namespace std::chrono;
  // The ends of the 64-bit range: a conversion that passes through double or a narrower type would
  // change them.
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  vorlo::Time at = UTC(sys_days(2024y / 5 / 1) + 9h + 30min + microseconds(500000));
  vorlo::Time whole = UTC(sys_days(1999y / 12 / 31) + 23h + 59min + 59s);
  db().Exec(ctx_, "INSERT INTO items (id, name, n, at, day) VALUES (?, 'max', ?, ?, ?)",
            {NewID(), kMax, at, calendar::Parse("2024-02-29")});
  db().Exec(ctx_, "INSERT INTO items (id, name, n, at) VALUES (?, 'min', ?, ?)",
            {NewID(), kMin, whole});
  db().Exec(ctx_, "INSERT INTO items (id, name, flag, data) VALUES (?, 'null', ?, ?)",
            {NewID(), false, Value::Bytes(std::string("\0a\xff", 3))});

  // One value per row and what each getter makes of it; "!" marks a getter that throws.
  struct Want {
    std::string name;
    bool null;
    std::string text;    // Text
    std::string as_int;  // Int, or "!"
  };
  // In the order of the query's ORDER BY name (max, min, null), since rows are matched to
  // expectations by position.
  const std::vector<Want> want = {
      {"max", false, std::to_string(kMax), std::to_string(kMax)},
      {"min", false, std::to_string(kMin), std::to_string(kMin)},
      {"null", true, "", "0"},
  };
  // Works for a borrowed and for a kept row alike. The columns are 0 name, 1 n, 2 at, 3 day, 4
  // flag and 5 data; which of the later ones are checked depends on what the named row has filled.
  auto check = [&](const Row& r, const Want& w) {
    SCOPED_TRACE(w.name);
    EXPECT_EQ(r.Text(0), w.name);
    EXPECT_EQ(r.IsNull(1), w.null);
    EXPECT_EQ(r.Text(1), w.text);
    if (w.as_int == "!") {
      EXPECT_THROW(r.Int(1), Error);
    } else {
      EXPECT_EQ(std::to_string(r.Int(1)), w.as_int);
    }
    EXPECT_EQ(r.OptInt(1).has_value(), !w.null);
    if (w.name == "max") {
      EXPECT_EQ(r.TimeAt(2), at);
      EXPECT_EQ(r.DateAt(2).String(), "2024-05-01");  // the day part of a stored time
      EXPECT_EQ(r.DateAt(3).String(), "2024-02-29");
      EXPECT_THROW(r.TimeAt(1), Error);                // an integer is no time
    } else if (w.name == "min") {
      EXPECT_EQ(r.TimeAt(2), whole);                   // no fraction in PostgreSQL's text
      EXPECT_TRUE(r.DateAt(3).IsZero());
    } else {
      EXPECT_TRUE(IsZero(r.TimeAt(2)));
      EXPECT_FALSE(r.OptTime(2).has_value());
      EXPECT_FALSE(r.Bool(4));
      // A stored false is not NULL, though Bool returns false for both; only IsNull separates
      // them.
      EXPECT_FALSE(r.IsNull(4));
      EXPECT_EQ(r.Bytes(5), std::string("\0a\xff", 3));
      EXPECT_EQ(r.cell(5).text, std::string("\0a\xff", 3));
    }
  };
  const char* sql = "SELECT name, n, at, day, flag, data FROM items ORDER BY name";
  size_t seen = 0;
  db().QueryEach(ctx_, sql, {}, [&](const Row& r) { check(r, want[seen++]); });
  // Guards against a callback that ran too seldom: without it, an empty result would pass with no
  // check made.
  EXPECT_EQ(seen, want.size());
  Rows kept = db().Query(ctx_, sql);
  ASSERT_EQ(kept.size(), want.size());
  Rows copies = kept;  // a copy of a kept row shares its texts
  // Drops the original rows before the copies are read, so the copies have to keep the shared
  // texts alive on their own.
  kept.clear();
  for (size_t i = 0; i < want.size(); ++i) check(copies[i], want[i]);

  // Texts, numbers in text and what is not a number, on both engines alike.
  struct TextCase {
    std::string expr;
    std::string text;
    std::optional<int64_t> as_int;   // nullopt: Int throws
    std::optional<double> as_double; // nullopt: Double throws
    std::optional<bool> as_bool;     // nullopt: Bool throws
  };
  // The edges of text conversion. '9223372036854775808' is 2^63, one more than int64 holds, so Int
  // throws while Double can represent it. ' 7' with a leading space is refused by Int but read as
  // 7.0 by Double. Bool takes 't' and '0' but not '42'.
  const TextCase texts[] = {
      {"''", "", std::nullopt, std::nullopt, std::nullopt},
      {"'42'", "42", 42, 42.0, std::nullopt},
      {"'-9223372036854775808'", "-9223372036854775808", kMin, -9223372036854775808.0,
       std::nullopt},
      {"'9223372036854775808'", "9223372036854775808", std::nullopt, 9223372036854775808.0,
       std::nullopt},
      {"'12abc'", "12abc", std::nullopt, std::nullopt, std::nullopt},
      {"' 7'", " 7", std::nullopt, 7.0, std::nullopt},
      {"'2.5'", "2.5", std::nullopt, 2.5, std::nullopt},
      {"'t'", "t", std::nullopt, std::nullopt, true},
      {"'0'", "0", 0, 0.0, false},
  };
  for (const TextCase& c : texts) {
    SCOPED_TRACE(c.expr);
    // The cast makes the cell text on both engines, so the getters must convert from text and
    // cannot lean on a numeric column type. The second column supplies a text NULL beside it.
    std::string q = "SELECT CAST(" + c.expr + " AS TEXT), CAST(NULL AS TEXT)";
    // Counts callback runs, because a query that returned no row would otherwise skip the checks
    // silently.
    int calls = 0;
    auto read = [&](const Row& r) {
      ++calls;
      EXPECT_EQ(r.Text(0), c.text);
      EXPECT_FALSE(r.IsNull(0));
      EXPECT_EQ(r.OptText(0), std::optional<std::string>(c.text));
      if (c.as_int) {
        EXPECT_EQ(r.Int(0), *c.as_int);
      } else {
        EXPECT_THROW(r.Int(0), Error);
      }
      if (c.as_double) {
        EXPECT_EQ(r.Double(0), *c.as_double);
      } else {
        EXPECT_THROW(r.Double(0), Error);
      }
      if (c.as_bool) {
        EXPECT_EQ(r.Bool(0), *c.as_bool);
      } else {
        EXPECT_THROW(r.Bool(0), Error);
      }
      EXPECT_THROW(r.TimeAt(0), Error);
      EXPECT_TRUE(r.IsNull(1));
      EXPECT_EQ(r.OptText(1), std::nullopt);
      // JsonAt hands out the text as it is stored, without validating it: even 12abc comes back
      // unchanged.
      EXPECT_EQ(r.JsonAt(0).bytes(), c.text);
    };
    db().QueryEach(ctx_, q, {}, read);
    EXPECT_EQ(calls, 1);
    std::optional<Row> row = db().QueryRow(ctx_, q);
    ASSERT_TRUE(row.has_value());
    // The same checks again on a row that outlives its statement.
    read(*row);
  }
}

TEST_P(DBTest, StatementBuilder) {
  static constexpr std::string_view kColumns[] = {"id", "name", "n"};
  std::string id = NewID();
  db().Exec(ctx_, Insert("items", kColumns, {id, "a", 1}));
  // subspan(1) leaves out id, so the SET list is name and n and lines up with the two values
  // given. Columns and values are paired by position.
  Statement up = Update("items", std::span(kColumns).subspan(1), {"b", 2});
  up.Where("id = ?", {id});
  ExpectOne(db().Exec(ctx_, up));
  Statement sel = Select(kColumns, "items");
  // Both conditions have to hold, and the arguments follow the order of the calls: id first, then
  // 1. The row passes since the update set n to 2.
  sel.Where("id = ?", {id}).Where("n > ?", {1}).Add(" ORDER BY id");
  auto rows = db().Query(ctx_, sel);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].Text(1), "b");
  EXPECT_EQ(rows[0].ColumnName(2), "n");
  Statement del = Delete("items");
  // A new id that no row has, so the delete succeeds with zero affected rows and it is ExpectOne
  // that turns this into kErrNotFound.
  del.Where("id = ?", {NewID()});
  try {
    ExpectOne(db().Exec(ctx_, del));
    ADD_FAILURE() << "deleting nothing must fail";
  } catch (const Error& e) {
    EXPECT_TRUE(errors::Is(e, kErrNotFound));
  }
  InsertItem(ctx_, db(), "c");
  // ExpectOne refuses zero rows but lets more than one pass. The statement has no WHERE and
  // touches both b and c.
  EXPECT_NO_THROW(ExpectOne(db().Exec(ctx_, "UPDATE items SET n = 5")));  // two rows
}

TEST_P(DBTest, CommitRollbackAndHooks) {
  std::vector<std::string> ran;
  int result = db().RunInTx(ctx_, [&](const Context& ctx, Tx& tx) {
    InsertItem(ctx, tx, "a");
    AfterCommit(ctx, [&] { ran.push_back("first"); });
    AfterCommit(ctx, [&] { ran.push_back("second"); });
    // Registering must not run a hook: at this point the insert is not yet committed and could
    // still be undone.
    EXPECT_TRUE(ran.empty());
    return 7;
  });
  EXPECT_EQ(result, 7);
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(Count(db()), 1);

  int calls = 0;
  try {
    db().RunInTx(ctx_, [&](const Context& ctx, Tx& tx) {
      ++calls;
      InsertItem(ctx, tx, "b");
      AfterCommit(ctx, [&] { ran.push_back("never"); });
      // Not a serialization failure, so it must end the call after one attempt, undo the insert,
      // drop the hook and reach the caller with its text unchanged.
      throw Error("domain: refused");
    });
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "domain: refused");
  }
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(ran.size(), 2u);
  EXPECT_EQ(Count(db()), 1);

  // A constraint error of a statement rolls back too, and is not retried.
  calls = 0;
  try {
    // The insert of c succeeds and the second collides with the a committed above. The count
    // staying at 1 shows that c was undone as well.
    db().RunInTx(ctx_, [&](const Context& ctx, Tx& tx) {
      ++calls;
      InsertItem(ctx, tx, "c");
      InsertItem(ctx, tx, "a");
    });
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_TRUE(IsUniqueViolation(e)) << e.what();
    EXPECT_FALSE(IsSerializationFailure(e));
  }
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(Count(db()), 1);

  bool at_once = false;
  // ctx_ was not handed out by RunInTx, so there is no commit to wait for and the hook runs inside
  // this call.
  AfterCommit(ctx_, [&] { at_once = true; });
  EXPECT_TRUE(at_once);
}

TEST_P(DBTest, SerializationFailuresAreRetried) {
  std::vector<int> hooks;
  int calls = 0;
  auto start = std::chrono::steady_clock::now();
  db().RunInTx(ctx_, [&](const Context& ctx, Tx& tx) {
    ++calls;
    // Each attempt uses its own name (x1, x2, x3), so rows left over from failed attempts would
    // not collide but show up in the count.
    InsertItem(ctx, tx, "x" + std::to_string(calls));
    // The attempt number is captured by value. By reference, every hook would report the final
    // count, and a hook surviving from attempt 1 would look like one from attempt 3.
    AfterCommit(ctx, [&, n = calls] { hooks.push_back(n); });
    // Attempts 1 and 2 fail after their insert and hook registration; attempt 3 returns and
    // commits.
    if (calls < 3) throw SerializationFailure(GetParam());
  });
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(hooks, std::vector<int>{3});
  EXPECT_EQ(Count(db()), 1);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);  // waits of 10 and 40 ms

  calls = 0;
  start = std::chrono::steady_clock::now();
  try {
    db().RunInTx(ctx_, [&](const Context&, Tx&) {
      ++calls;
      // Fails every time, so the attempts run out: four calls with waits of 10 + 40 + 90 = 140 ms
      // between them, and the last error reaches the caller.
      throw SerializationFailure(GetParam());
    });
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_TRUE(IsSerializationFailure(e));
  }
  EXPECT_EQ(calls, 4);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 140ms);
}

TEST_P(DBTest, CancelDuringRetryWaitReturnsTheTransactionError) {
  auto [cctx, cancel] = ctx_.WithCancel();
  int calls = 0;
  try {
    db().RunInTx(cctx, [&](const Context&, Tx&) {
      // The caller goes away while the first attempt fails: the wait before the next attempt
      // ends at once, and no further attempt runs.
      if (++calls == 1) cancel();
      throw SerializationFailure(GetParam());
    });
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    // The caller learns why the attempt failed. Reporting the cancellation instead would hide the
    // engine's error.
    EXPECT_TRUE(IsSerializationFailure(e)) << e.what();
    EXPECT_FALSE(errors::Is(e, kErrCanceled));
  }
  EXPECT_EQ(calls, 1);
}

TEST_P(DBTest, ReadTxIsReadOnlyAndSeesCommittedRows) {
  InsertItem(ctx_, db(), "a");
  int64_t n = db().ReadTx(ctx_, [&](const Context& ctx, Tx& tx) {
    EXPECT_TRUE(tx.read_only());
    // Read before the refused insert, because PostgreSQL rejects further statements in a
    // transaction once one has failed.
    int64_t count = Count(tx);
    // Last: on PostgreSQL a failed statement ends the transaction's usefulness.
    EXPECT_THROW(InsertItem(ctx, tx, "b"), Error);
    return count;
  });
  EXPECT_EQ(n, 1);
  // Every kind of write is refused, whether run or queried; a read after a refusal still runs
  // on SQLite (on PostgreSQL the refusal ends the transaction).
  const std::string writes[] = {
      "UPDATE items SET name = 'z'",
      "DELETE FROM items",
      "INSERT INTO items (id, name) VALUES ('" + NewID() + "', 'q') RETURNING id",
  };
  for (const std::string& sql : writes) {
    db().ReadTx(ctx_, [&](const Context& ctx, Tx& tx) {
      EXPECT_THROW(tx.Exec(ctx, sql), Error) << sql;
      if (!pg()) EXPECT_EQ(Count(tx), 1) << sql;
    });
    // A new transaction for Query: on PostgreSQL the refused Exec has already aborted the first
    // one, so Query would fail there for that reason and its own refusal would go untested.
    db().ReadTx(ctx_, [&](const Context& ctx, Tx& tx) {
      EXPECT_THROW(tx.Query(ctx, sql), Error) << sql;
    });
  }
  // The connection is writable again afterwards, also by the statements refused before.
  db().RunInTx(ctx_, [&](const Context& ctx, Tx& tx) { InsertItem(ctx, tx, "c"); });
  // Rows a and c. None of the refused updates, deletes or inserts left a trace.
  EXPECT_EQ(Count(db()), 2);
  db().RunInTx(ctx_, [&](const Context& ctx, Tx& tx) {
    // Both rows count as affected although no value changes: the engines count rows the update
    // matched.
    EXPECT_EQ(tx.Exec(ctx, "UPDATE items SET name = name").rows_affected, 2);
  });
}

TEST_P(DBTest, Classifiers) {
  // item_id has the type of items.id on each engine; PostgreSQL will not create a foreign key
  // between UUID and TEXT.
  std::string table_sql =
      pg() ? "CREATE TABLE children (id TEXT PRIMARY KEY, item_id UUID REFERENCES items(id))"
           : "CREATE TABLE children (id TEXT PRIMARY KEY, item_id TEXT REFERENCES items(id))";
  db().Exec(ctx_, table_sql);
  try {
    // The item id is new and so refers to no row. SQLite checks this only on connections with
    // foreign_keys switched on, so the test also depends on the handle's connection set-up.
    db().Exec(ctx_, "INSERT INTO children (id, item_id) VALUES (?, ?)", {"c", NewID()});
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_TRUE(IsForeignKeyViolation(e)) << e.what();
    EXPECT_FALSE(IsUniqueViolation(e));
  }
  // item_id stays NULL, which satisfies the foreign key, so repeating the insert can fail on the
  // primary key alone.
  db().Exec(ctx_, "INSERT INTO children (id) VALUES ('p')");
  try {
    db().Exec(ctx_, "INSERT INTO children (id) VALUES ('p')");
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_TRUE(IsUniqueViolation(e)) << e.what();  // primary key
  }
  // A domain conflict that carries no engine error must not be taken for a constraint violation.
  EXPECT_FALSE(IsUniqueViolation(Error(kErrConflict)));
}

TEST_P(DBTest, GuardTriggersAndMapImmutable) {
  if (pg()) {
    // The guard speaks through its message text, which is what the classifiers look for. RETURN
    // NEW is needed because a BEFORE trigger that returns NULL makes PostgreSQL skip the row's
    // update silently.
    db().Exec(ctx_,
              "CREATE FUNCTION vorlo_test_guard() RETURNS trigger AS $$ BEGIN "
              "IF OLD.name = 'frozen' THEN RAISE EXCEPTION 'price_list_immutable'; END IF; "
              "IF OLD.name = 'other' THEN RAISE EXCEPTION 'charge_immutable'; END IF; "
              "RETURN NEW; END; $$ LANGUAGE plpgsql");
    db().Exec(ctx_,
              "CREATE TRIGGER items_guard BEFORE UPDATE ON items FOR EACH ROW "
              "EXECUTE FUNCTION vorlo_test_guard()");
  } else {
    // SQLite has no stored functions, so each message gets its own trigger with a WHEN condition.
    // ABORT undoes the failing statement.
    db().Exec(ctx_,
              "CREATE TRIGGER items_guard_update BEFORE UPDATE ON items "
              "WHEN OLD.name = 'frozen' BEGIN SELECT RAISE(ABORT, 'price_list_immutable'); END");
    db().Exec(ctx_,
              "CREATE TRIGGER items_other_update BEFORE UPDATE ON items "
              "WHEN OLD.name = 'other' BEGIN SELECT RAISE(ABORT, 'charge_immutable'); END");
  }
  InsertItem(ctx_, db(), "frozen");
  InsertItem(ctx_, db(), "other");
  try {
    db().Exec(ctx_, "UPDATE items SET n = 1 WHERE name = 'frozen'");
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_TRUE(IsImmutableViolation(e)) << e.what();
    Error mapped = MapImmutable(e);
    EXPECT_TRUE(errors::Is(mapped, kErrImmutable));
    // Mapping adds the domain error without losing the cause: the engine's DBError can still be
    // found in the mapped error.
    EXPECT_NE(errors::As<DBError>(mapped), nullptr);
    EXPECT_TRUE(std::string_view(mapped.what()).starts_with("store: immutable: ")) << mapped.what();
  }
  try {
    db().Exec(ctx_, "UPDATE items SET n = 1 WHERE name = 'other'");
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_FALSE(IsImmutableViolation(e));
    EXPECT_TRUE(IsGuardViolation(e, "charge_immutable"));
    // A guard with another message is left alone: MapImmutable returns the error with the same
    // text and without kErrImmutable.
    Error same = MapImmutable(e);
    EXPECT_FALSE(errors::Is(same, kErrImmutable));
    EXPECT_STREQ(same.what(), e.what());
  }
}

TEST_P(DBTest, ScopesAndOrganisationLock) {
  db().Exec(ctx_, "CREATE TABLE organizations (id TEXT PRIMARY KEY)");
  db().Exec(ctx_,
            "CREATE TABLE marinas (id TEXT PRIMARY KEY, organization_id TEXT NOT NULL, "
            "archived_at TEXT)");
  std::string org = NewID(), live = NewID(), archived = NewID();
  db().Exec(ctx_, "INSERT INTO organizations (id) VALUES (?)", {org});
  db().Exec(ctx_, "INSERT INTO marinas (id, organization_id) VALUES (?, ?)", {live, org});
  // Any non-NULL archived_at marks the marina as archived.
  db().Exec(ctx_, "INSERT INTO marinas (id, organization_id, archived_at) VALUES (?, ?, ?)",
            {archived, org, FormatTime(vorlo::Time{} + std::chrono::hours(1))});

  MarinaScope s = ResolveMarinaScope(ctx_, db(), live);
  EXPECT_EQ(s.ID(), live);
  EXPECT_EQ(s.OrgID(), org);
  EXPECT_FALSE(s.IsZero());
  // The system lookup accepts an archived marina, which ResolveMarinaScope refuses below; an
  // unknown id fails in both.
  EXPECT_EQ(SystemMarinaScope(ctx_, db(), archived).ID(), archived);
  EXPECT_EQ(ResolveOrgScope(ctx_, db(), org).ID(), org);
  // Expects fn to fail with kErrNotFound, so that a malformed id, an unknown one and an archived
  // marina all look the same to a caller.
  auto not_found = [&](auto&& fn) {
    try {
      fn();
      ADD_FAILURE() << "resolved";
    } catch (const Error& e) {
      EXPECT_TRUE(errors::Is(e, kErrNotFound)) << e.what();
    }
  };
  not_found([&] { ResolveMarinaScope(ctx_, db(), archived); });
  not_found([&] { ResolveMarinaScope(ctx_, db(), "abc"); });
  not_found([&] { SystemMarinaScope(ctx_, db(), NewID()); });
  not_found([&] { ResolveOrgScope(ctx_, db(), NewID()); });
  EXPECT_TRUE(MarinaScope().IsZero());

  db().RunInTx(ctx_, [&](const Context& ctx, Tx& tx) { LockOrganization(ctx, tx, org); });
  if (pg()) {
    not_found([&] {
      db().RunInTx(ctx_, [&](const Context& ctx, Tx& tx) {
        // Cutting off the first character leaves an id that is no UUID. It must end as not found,
        // not as a syntax error from the engine.
        LockOrganization(ctx, tx, org.substr(1));
      });
    });
    not_found([&] {
      db().RunInTx(ctx_, [&](const Context& ctx, Tx& tx) { LockOrganization(ctx, tx, NewID()); });
    });
  } else {
    LockOrganization(ctx_, db(), "x");  // SQLite: nothing to lock, any id
  }
}

TEST_P(DBTest, CancellationInterruptsARunningQuery) {
  // Far shorter than either query: pg_sleep would take 10 s, and the recursive query has no
  // stopping condition. The deadline must therefore interrupt a statement that is already running.
  auto [tctx, cancel] = ctx_.WithTimeout(100ms);
  auto start = std::chrono::steady_clock::now();
  try {
    if (pg()) {
      db().Query(tctx, "SELECT pg_sleep(10)");
    } else {
      db().Query(tctx,
                 "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) "
                 "SELECT max(x) FROM c");
    }
    ADD_FAILURE() << "query ran to its end";
  } catch (const Error& e) {
    EXPECT_TRUE(errors::Is(e, kErrDeadlineExceeded)) << e.what();
  }
  // Well under the 10 s of pg_sleep, so the error cannot be one that was noticed only after the
  // query had finished.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  // The connection is usable again.
  EXPECT_EQ(db().QueryRow(ctx_, "SELECT 1")->Int(0), 1);
}

TEST_P(DBTest, ConcurrentWriters) {
  // Replaces the database from SetUp; an in-memory one has no such journal.
  Fresh(true);  // writers beside readers under the write-ahead journal
  constexpr int kThreads = 8, kEach = 25;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        // Caught inside the thread, since an exception leaving a thread's function would terminate
        // the whole test program.
        try {
          db().RunInTx(ctx_, [&](const Context& ctx, Tx& tx) {
            // Thread and round make the name unique (w3-7), so a unique violation cannot be
            // mistaken for a locking problem.
            InsertItem(ctx, tx, fmt::format("w{}-{}", t, i));
            Count(tx);
          });
          // A read on the handle, outside the transaction, while other threads may be writing.
          Count(db());
        } catch (const std::exception& e) {
          ADD_FAILURE() << e.what();
          ++failures;
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures, 0);
  // 8 * 25 = 200 rows: no write lost and none applied twice.
  EXPECT_EQ(Count(db()), kThreads * kEach);
}

TEST_P(DBTest, DeadlockIsRetried) {
  if (!pg()) GTEST_SKIP() << "SQLite write transactions never interleave";
  std::string a = NewID(), b = NewID();
  db().Exec(ctx_, "INSERT INTO items (id, name, n) VALUES (?, 'a', 0), (?, 'b', 0)", {a, b});
  // locked_first is never reset. When the losing transaction runs again the count is already 2 or
  // more, so it passes the wait at once instead of waiting for a partner that has moved on.
  std::atomic<int> calls{0}, locked_first{0};
  auto worker = [&](const std::string& first, const std::string& second) {
    db().RunInTx(ctx_, [&](const Context& ctx, Tx& tx) {
      ++calls;
      tx.Exec(ctx, "UPDATE items SET n = n + 1 WHERE id = ?", {first});
      // Both hold their first row before either asks for its second: a certain deadlock.
      ++locked_first;
      while (locked_first < 2) std::this_thread::sleep_for(1ms);
      tx.Exec(ctx, "UPDATE items SET n = n + 1 WHERE id = ?", {second});
    });
  };
  // The two workers take the rows in opposite order, which closes the cycle of waits. PostgreSQL
  // ends it by failing one of them.
  std::thread t1(worker, a, b), t2(worker, b, a);
  t1.join();
  t2.join();
  // Two first attempts and at least one repeat.
  EXPECT_GE(calls, 3);  // one of them deadlocked and ran again
  // Two workers add 1 to each of two rows, which makes 4. The loser's first update was rolled
  // back; had it stayed, the sum would be higher.
  EXPECT_EQ(db().QueryRow(ctx_, "SELECT SUM(n) FROM items")->Int(0), 4);
}

// Deadlines that end anywhere in a transaction, the commit included: a call reports success
// exactly when its row was committed, and the hooks ran exactly for those calls.
TEST_P(DBTest, OutcomeOfATransactionWhoseDeadlineEndsAroundTheCommit) {
  Fresh(true);  // on SQLite a file, as the server keeps it
  // hooked belongs to the caller, so it can be read after a throw as well and shows whether the
  // hook ran for a call that failed.
  auto one = [&](const Context& ctx, const std::string& name, bool& hooked) {
    db().RunInTx(ctx, [&](const Context& c, Tx& tx) {
      InsertItem(c, tx, name);
      AfterCommit(c, [&] { hooked = true; });
    });
  };
  // The usual length of one transaction sets the range the deadlines are drawn from.
  auto start = std::chrono::steady_clock::now();
  constexpr int kWarm = 20;
  for (int i = 0; i < kWarm; ++i) {
    bool hooked = false;
    one(ctx_, "warm" + std::to_string(i), hooked);
  }
  auto typical = (std::chrono::steady_clock::now() - start) / kWarm;

  constexpr int kThreads = 8, kEach = 60;
  // Each thread writes only to the inner vectors of its own index, and the main thread reads them
  // after joining, so no lock is needed.
  std::vector<std::vector<char>> reported(kThreads, std::vector<char>(kEach, 0));
  std::vector<std::vector<char>> hooked(kThreads, std::vector<char>(kEach, 0));
  std::atomic<int> unexpected{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // A fixed seed per thread: the threads draw different sequences (seeds 1, 7920, ...). The
      // deadlines still vary between runs because their range is measured.
      std::mt19937 rng(static_cast<unsigned>(t) * 7919u + 1u);
      // From zero to twice the average, so that deadlines fall before, inside and after a
      // transaction. With an average of 2 ms they would spread over 0 to 4 ms.
      std::uniform_int_distribution<int64_t> pick(0, 2 * typical.count());
      for (int i = 0; i < kEach; ++i) {
        auto [tctx, cancel] = ctx_.WithTimeout(std::chrono::steady_clock::duration(pick(rng)));
        bool h = false;
        try {
          one(tctx, fmt::format("s{}-{}", t, i), h);
          reported[t][i] = 1;
        } catch (const Error& e) {
          // A missed deadline is the one failure allowed here; any other error means the
          // interruption was reported as something else.
          if (!errors::Is(e, kErrDeadlineExceeded)) {
            ++unexpected;
            ADD_FAILURE() << e.what();
          }
        }
        // Recorded after failures too, because a hook that ran for a call reported as failed is
        // one of the faults looked for.
        hooked[t][i] = h ? 1 : 0;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(unexpected, 0);

  std::set<std::string> committed;
  // The prefix leaves out the warm rows. This reads what the database really holds, independent of
  // what the calls reported.
  for (const Row& row : db().Query(ctx_, "SELECT name FROM items WHERE name LIKE 's%'")) {
    committed.insert(row.Text(0));
  }
  int successes = 0, failures = 0;
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kEach; ++i) {
      std::string name = fmt::format("s{}-{}", t, i);
      bool ok = reported[t][i] != 0;
      (ok ? successes : failures)++;
      // Checked in both directions: a reported success without a row is a lost write, and a row
      // behind a reported failure would invite the caller to write it twice.
      EXPECT_EQ(ok, committed.contains(name)) << name << (ok ? " reported success" : " failed");
      EXPECT_EQ(ok, hooked[t][i] != 0) << name;
    }
  }
  // Both outcomes occur, or the deadlines missed the transactions.
  EXPECT_GT(successes, 0);
  EXPECT_GT(failures, 0);
}

// The server ends every session of a handle (as a restart or a failover does): the next
// transaction and statements succeed on new connections, whether the ended sessions have
// already closed their sockets or are just closing them.
TEST_P(DBTest, SessionsEndedByTheServerAreReplaced) {
  if (!pg()) GTEST_SKIP() << "an SQLite connection has no server session";
  // A random suffix keeps sessions of other tests or runs on the same server out of the count and
  // out of the termination.
  const std::string app = "vorlo_test_" + NewID().substr(24);
  // The parameter is appended with &, so the test database's URL must already have a query part.
  // The second handle leaves db() untouched when its sessions are ended.
  DB handle = DB::Open(ctx_, tdb_->url() + "&application_name=" + app, "", false);
  auto sessions = [&] {
    return db()
        .QueryRow(ctx_, "SELECT COUNT(*) FROM pg_stat_activity WHERE application_name = ?", {app})
        ->Int(0);
  };
  // Ten idle connections in the pool: ten transactions open at once.
  auto fill = [&] {
    // No transaction can finish until all ten have arrived, so none can reuse another's connection
    // and ten have to be open together. Ten is also the number of idle connections the pool keeps.
    std::latch inside(10);
    std::vector<std::thread> threads;
    for (int i = 0; i < 10; ++i) {
      threads.emplace_back([&] {
        handle.ReadTx(ctx_, [&](const Context&, Tx& tx) {
          inside.arrive_and_wait();
          Count(tx);
        });
      });
    }
    for (auto& th : threads) th.join();
    ASSERT_EQ(sessions(), 10);
  };
  auto terminate = [&] {
    db().Query(ctx_,
               "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name = ?",
               {app});
  };

  // In the first round the old sessions are gone before the handle is used; in the second it is
  // used straight after the request, when a connection may still look alive.
  for (bool wait_until_gone : {true, false}) {
    SCOPED_TRACE(wait_until_gone ? "closed" : "closing");
    fill();
    terminate();
    if (wait_until_gone) {
      while (sessions() > 0) std::this_thread::sleep_for(1ms);
    }
    bool hooked = false;
    EXPECT_NO_THROW(handle.RunInTx(ctx_, [&](const Context& c, Tx& tx) {
      InsertItem(c, tx, wait_until_gone ? "after-closed" : "after-closing");
      AfterCommit(c, [&] { hooked = true; });
    }));
    EXPECT_TRUE(hooked);
    if (wait_until_gone) {
      // Twelve statements, more than the ten connections pooled, give dead connections still in
      // the pool a chance to be handed out.
      for (int i = 0; i < 12; ++i) {
        EXPECT_NO_THROW(handle.QueryRow(ctx_, "SELECT 1")) << i;
      }
    }
  }
  // One row from each round: replacing connections neither lost a transaction nor ran one twice.
  EXPECT_EQ(Count(db()), 2);
}

// Statements a connection keeps prepared: a table that changes its columns under a kept
// statement, and more distinct statements than the connection keeps.
TEST_P(DBTest, KeptStatementsFollowSchemaChangesAndStayBounded) {
  if (!pg()) GTEST_SKIP() << "the PostgreSQL connection's statement cache";
  InsertItem(ctx_, db(), "a");
  // Prepared statements belong to a session, so all steps must run on the same connection; through
  // the handle each could land on another one.
  db().WithConn(ctx_, [&](Runner& conn) {
    EXPECT_EQ(conn.QueryRow(ctx_, "SELECT * FROM items WHERE name = ?", {"a"})->size(), 9u);
    conn.Exec(ctx_, "ALTER TABLE items ADD COLUMN extra TEXT");
    // The same SQL text as before, whose kept plan still describes nine columns. PostgreSQL
    // refuses to run a plan whose result columns changed, so the statement has to be prepared
    // again to return ten.
    EXPECT_EQ(conn.QueryRow(ctx_, "SELECT * FROM items WHERE name = ?", {"a"})->size(), 10u);
    for (int i = 0; i < 600; ++i) {
      // The number is written into the SQL instead of being bound, which makes 600 different
      // statement texts. With one row in the table, i = 41 gives 42.
      auto row = conn.QueryRow(ctx_, fmt::format("SELECT {} + COUNT(*) FROM items", i));
      ASSERT_EQ(row->Int(0), i + 1) << i;
    }
    EXPECT_EQ(conn.QueryRow(ctx_, "SELECT * FROM items WHERE name = ?", {"a"})->size(), 10u);
    // This view lists the statements of the session that asks, so it has to be read on the same
    // connection. 600 texts were run, so a count of at most 300 shows that old ones are let go.
    auto kept = conn.QueryRow(ctx_, "SELECT COUNT(*) FROM pg_prepared_statements")->Int(0);
    EXPECT_LE(kept, 300);
  });
  // Inside a transaction the stale plan fails that transaction only; the next one works.
  db().Exec(ctx_, "ALTER TABLE items ADD COLUMN more TEXT");
  for (int i = 0; i < 2; ++i) {
    try {
      db().RunInTx(ctx_, [&](const Context& c, Tx& tx) {
        EXPECT_EQ(tx.QueryRow(c, "SELECT * FROM items WHERE name = ?", {"a"})->size(), 11u);
      });
    } catch (const Error& e) {
      // An error is accepted in the first round only. Whether it occurs there depends on whether
      // the pooled connection still kept the statement.
      EXPECT_EQ(i, 0) << e.what();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, DBTest, ::testing::ValuesIn(TestKinds()),
                         KindNamer());

// SQLite's write queue as the handle uses it.
class SQLiteQueueTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    tdb_ = std::make_unique<TestDB>(Kind::kSQLite, GetParam());
    // The second column has returning in its name, to check that the search for a RETURNING clause
    // does not take an identifier for one.
    db().Exec(ctx_, "CREATE TABLE t (id INTEGER PRIMARY KEY, returning_note TEXT)");
  }
  DB& db() { return tdb_->db(); }
  Context ctx_;
  std::unique_ptr<TestDB> tdb_;
};

TEST_P(SQLiteQueueTest, WritesWaitForTheHolderReadsDoNot) {
  std::atomic<bool> release{false}, in_tx{false};
  std::thread holder([&] {
    db().RunInTx(ctx_, [&](const Context& ctx, Tx& tx) {
      tx.Exec(ctx, "INSERT INTO t (id) VALUES (1)");
      // Set after the insert, so whoever sees it knows that the transaction holds the ticket and
      // has an uncommitted row.
      in_tx = true;
      while (!release) std::this_thread::sleep_for(1ms);
    });
  });
  while (!in_tx) std::this_thread::sleep_for(1ms);

  // On a file, reads, read-only transactions and a column merely named "returning..." run
  // beside the writer under the write-ahead journal (an in-memory database has no such
  // journal: its readers wait for the writer's lock).
  if (GetParam()) {
    // No rows: the holder's insert is not committed and stays invisible to the reader.
    EXPECT_EQ(db().Query(ctx_, "SELECT returning_note FROM t").size(), 0u);
    db().ReadTx(ctx_, [&](const Context& ctx, Tx& tx) { tx.Query(ctx, "SELECT * FROM t"); });
  }

  std::atomic<bool> returned{false};
  std::thread writer([&] {
    auto rows = db().Query(ctx_, "INSERT INTO t (id) VALUES (2) RETURNING id");
    EXPECT_EQ(rows.size(), 1u);
    returned = true;
  });
  // Time enough for the writer to finish if nothing held it back.
  std::this_thread::sleep_for(50ms);
  // An EXPECT, not an ASSERT: leaving the test here would destroy threads not yet joined, which
  // terminates the process.
  EXPECT_FALSE(returned) << "a RETURNING statement ran while the ticket was held";
  // Must come before the joins, since the holder loops until it sees this and the writer waits for
  // the holder.
  release = true;
  holder.join();
  writer.join();
  EXPECT_TRUE(returned);
  EXPECT_EQ(db().QueryRow(ctx_, "SELECT COUNT(*) FROM t")->Int(0), 2);
}

TEST_P(SQLiteQueueTest, WriteOnTheHoldingThreadFailsAtOnce) {
  // The handle's write would wait for a ticket its own thread holds and gives back only after fn
  // returns, so it could never proceed. Hence a Panic instead of a wait.
  EXPECT_THROW(db().RunInTx(ctx_,
                            [&](const Context& ctx, Tx&) {
                              db().Exec(ctx, "INSERT INTO t (id) VALUES (1)");
                            }),
               Panic);
  EXPECT_THROW(db().RunInTx(ctx_,
                            [&](const Context& ctx, Tx&) {
                              db().RunInTx(ctx, [](const Context&, Tx&) {});
                            }),
               Panic);
  // Nothing was left behind: the queue and the connection work.
  db().Exec(ctx_, "INSERT INTO t (id) VALUES (3)");
  // Only id 3 is there; the transactions that panicked were rolled back.
  EXPECT_EQ(db().QueryRow(ctx_, "SELECT COUNT(*) FROM t")->Int(0), 1);
}

TEST_P(SQLiteQueueTest, CancelledWhileWaitingForTheTicket) {
  std::atomic<bool> release{false}, in_tx{false};
  std::thread holder([&] {
    db().RunInTx(ctx_, [&](const Context&, Tx&) {
      in_tx = true;
      while (!release) std::this_thread::sleep_for(1ms);
    });
  });
  while (!in_tx) std::this_thread::sleep_for(1ms);
  // The holder keeps the ticket until release is set, which happens after the attempt, so only the
  // deadline can end this wait.
  auto [tctx, cancel] = ctx_.WithTimeout(30ms);
  try {
    db().Exec(tctx, "INSERT INTO t (id) VALUES (9)");
    ADD_FAILURE() << "wrote while the ticket was held";
  } catch (const Error& e) {
    EXPECT_TRUE(errors::Is(e, kErrDeadlineExceeded)) << e.what();
  }
  release = true;
  holder.join();
  // The same id as the cancelled insert: it would hit the primary key if that write had gone
  // through after all, and would hang if its place in the queue still blocked others.
  db().Exec(ctx_, "INSERT INTO t (id) VALUES (9)");
}

INSTANTIATE_TEST_SUITE_P(MemoryAndFile, SQLiteQueueTest, ::testing::Bool(),
                         [](const auto& p) { return p.param ? "file" : "memory"; });

TEST(Open, Errors) {
  Context ctx;
  try {
    DB::Open(ctx, "", "", false);
    ADD_FAILURE() << "opened";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "store: no database configured");
  }
  try {
    // /dev/null is not a directory, so nothing can be created beneath it, whatever rights the test
    // runs with.
    DB::Open(ctx, "", "/dev/null/sub/vorlo.db", false);
    ADD_FAILURE() << "opened";
  } catch (const Error& e) {
    EXPECT_TRUE(std::string_view(e.what()).starts_with("store: create data dir: ")) << e.what();
  }
  // Two in-memory handles are two databases.
  DB a = DB::Open(ctx, "", "", true);
  DB b = DB::Open(ctx, "", "", true);
  a.Exec(ctx, "CREATE TABLE only_in_a (x INTEGER)");
  // The table exists in a alone, so finding it through b would mean that the two handles share
  // memory.
  EXPECT_THROW(b.Exec(ctx, "SELECT * FROM only_in_a"), Error);
  EXPECT_EQ(a.kind(), Kind::kSQLite);
}

TEST(Open, UnreachablePostgresFailsAfterFivePings) {
  Context ctx;
  auto start = std::chrono::steady_clock::now();
  try {
    // The host is a socket directory that does not exist, so each ping fails at once without
    // touching a network and the measured time is almost entirely the waits.
    DB::Open(ctx, "postgres://nobody@/nowhere?host=/nonexistent-vorlo-socket-dir", "", false);
    ADD_FAILURE() << "opened";
  } catch (const Error& e) {
    EXPECT_TRUE(std::string_view(e.what()).starts_with("store: connect to postgres: "))
        << e.what();
  }
  // The waits after the five failures add up to 200 + 400 + 600 + 800 + 1000 = 3000 ms, so the
  // last failure is followed by a wait too.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 3s);
}

}  // namespace
}  // namespace vorlo::store
