/*
 * Runs the SQL text helpers on literal statements and compares their results; no database is
 * opened. Most tests loop over a local table of cases and stream the input on failure, so a broken
 * row can be told from its neighbours. Bind, HasReturning and SplitStatements share one scanner,
 * so a change to how it skips literals or comments can fail tests of more than one helper.
 */
#include "store/db/sql.h"

#include <gtest/gtest.h>

namespace vorlo::store {
namespace {

TEST(Bind, RewritesPlaceholdersOutsideLiteralsAndComments) {
  struct Case {
    Kind kind;
    std::string_view in;
    std::vector<Value> args;
    std::string_view want;
  };
  const Case cases[] = {
      {Kind::kPostgres, "SELECT * FROM t WHERE a = ? AND b = ?", {1, 2},
       "SELECT * FROM t WHERE a = $1 AND b = $2"},
      {Kind::kPostgres, "SELECT '?', \"a?\", ? -- why?\n, ? /* ? */", {1, 2},
       "SELECT '?', \"a?\", $1 -- why?\n, $2 /* ? */"},
      {Kind::kPostgres, "SELECT 'it''s ?', ?", {1}, "SELECT 'it''s ?', $1"},
      {Kind::kPostgres, "SELECT E'\\'?', ?", {1}, "SELECT E'\\'?', $1"},
      {Kind::kPostgres, "SELECT $$ ? $$, $fn$ ? $fn$, ?", {1}, "SELECT $$ ? $$, $fn$ ? $fn$, $1"},
      {Kind::kPostgres, "SELECT /* a /* nested ? */ still ? */ ?", {1},
       "SELECT /* a /* nested ? */ still ? */ $1"},
      {Kind::kPostgres, "SELECT x FROM t WHERE id IN (?) AND m = ?",
       {Value::List({"a", "b", "c"}), "m"}, "SELECT x FROM t WHERE id IN ($1, $2, $3) AND m = $4"},
      {Kind::kPostgres, "WHERE id IN (?)", {Value::List({})}, "WHERE id IN (NULL)"},
      {Kind::kSQLite, "WHERE a = ? AND id IN (?) AND b = '?'", {1, Value::List({"x", "y"})},
       "WHERE a = ? AND id IN (?, ?) AND b = '?'"},
      {Kind::kSQLite, "SELECT `a?`, [b?], ?", {Value::List({1})}, "SELECT `a?`, [b?], ?"},
      {Kind::kSQLite, "SELECT ?", {1}, "SELECT ?"},
      // Without arguments the text is left alone (PostgreSQL's jsonb "?" operator).
      {Kind::kPostgres, "SELECT doc ? 'key' FROM t", {}, "SELECT doc ? 'key' FROM t"},
  };
  // Only the rewritten text is compared here; the flat argument list is checked separately below.
  for (const Case& c : cases) {
    BoundStatement b = Bind(c.kind, c.in, c.args);
    EXPECT_EQ(b.sql, c.want) << c.in;
  }
  // The list flattens in place: the text becomes "IN ($1, $2) OR $3" and the arguments 7, 8, 9, so
  // the scalar after the list moves from index 1 to index 2.
  std::vector<Value> args = {Value::List({7, 8}), 9};
  BoundStatement expanded = Bind(Kind::kPostgres, "IN (?) OR ?", args);
  ASSERT_EQ(expanded.args.size(), 3u);
  EXPECT_EQ(expanded.args[2].int_value(), 9);
}

// Where BindsUnchanged holds, Bind returns the text and the arguments as they came.
TEST(Bind, UnchangedOnlyWithoutRewriting) {
  struct Case {
    Kind kind;
    std::vector<Value> args;
    bool unchanged;
  };
  const Case cases[] = {
      {Kind::kSQLite, {}, true},
      {Kind::kPostgres, {}, true},
      {Kind::kSQLite, {1, "a", Value()}, true},
      {Kind::kSQLite, {1, Value::List({"x"})}, false},
      {Kind::kPostgres, {1}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BindsUnchanged(c.kind, c.args), c.unchanged) << c.args.size();
    std::string sql = "SELECT ?";
    // One placeholder per argument, as the text starts with the first: three arguments give
    // "SELECT ?, ?, ?".
    for (size_t i = 1; i < c.args.size(); ++i) sql += ", ?";
    if (c.unchanged && !c.args.empty()) {
      BoundStatement b = Bind(c.kind, sql, c.args);
      EXPECT_EQ(b.sql, sql);
      EXPECT_EQ(b.args.size(), c.args.size());
    }
  }
}

// PostgreSQL is used because Bind returns early for SQLite without a list, before it counts
// anything.
TEST(Bind, CountMismatchIsAProgrammingError) {
  std::vector<Value> one = {1};
  // The count goes on past the last argument, so the check after the scan sees 2 placeholders for
  // 1 argument.
  EXPECT_THROW(Bind(Kind::kPostgres, "SELECT ?, ?", one), Panic);
  std::vector<Value> two = {1, 2};
  // The quoted mark is not counted, which leaves 1 placeholder for 2 arguments.
  EXPECT_THROW(Bind(Kind::kPostgres, "SELECT ? , '?'", two), Panic);
}

TEST(HasReturning, KeywordInCodeOnly) {
  struct Case {
    std::string_view sql;
    bool want;
  };
  const Case cases[] = {
      {"INSERT INTO t (a) VALUES (?) RETURNING id", true},
      {"update t set a = 1 returning *", true},
      {"DELETE FROM t\nReturning\tid", true},
      {"SELECT returning_rate FROM t", false},
      {"SELECT a_returning FROM t", false},
      {"INSERT INTO t (note) VALUES ('returning soon')", false},
      {"SELECT \"returning\" FROM t", false},
      {"SELECT 1 -- returning\n", false},
      {"SELECT /* RETURNING */ 1", false},
      {"SELECT 1", false},
  };
  // Rows with the word inside a longer name, a literal or a comment pass the cheap substring test,
  // so it is the scan that must reject them.
  for (const Case& c : cases) EXPECT_EQ(HasReturning(c.sql), c.want) << c.sql;
}

TEST(SplitStatements, SplitsAtSemicolonsInCode) {
  auto got = SplitStatements(Kind::kSQLite,
                             "CREATE TABLE a (x TEXT DEFAULT ';');\n-- note; here\n"
                             "INSERT INTO a VALUES ('x;y') ;  \n-- trailing comment\n");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], "CREATE TABLE a (x TEXT DEFAULT ';')");
  // A comment ahead of a statement stays in its piece, while the trailing one has no code beside
  // it and is dropped.
  EXPECT_EQ(got[1], "-- note; here\nINSERT INTO a VALUES ('x;y')");

  auto pg = SplitStatements(Kind::kPostgres,
                            "CREATE FUNCTION f() RETURNS trigger AS $$ BEGIN RAISE 'x'; END; $$ "
                            "LANGUAGE plpgsql; SELECT 1");
  // Both semicolons inside the $$ body are skipped, and the last statement counts without a
  // closing one.
  ASSERT_EQ(pg.size(), 2u);
  EXPECT_EQ(pg[1], "SELECT 1");
}

}  // namespace
}  // namespace vorlo::store
