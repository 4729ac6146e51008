// The query runner: the one interface every store function takes. It is either the database
// handle (each statement on a pooled connection of its own) or an open transaction (every
// statement on the transaction's connection), so the same store function runs inside or
// outside a transaction depending on what the caller passes.
//
// Statements are written with `?` placeholders; the runner rewrites them for its engine (see
// Bind in store/db/sql.h) and expands List arguments for `IN (?)`. Store functions branch on
// IsPostgres(runner) where the two dialects differ.
//
//   ExecResult r = runner.Exec(ctx, "UPDATE t SET name = ? WHERE id = ?", {name, id});
//   ExpectOne(r);                                     // kErrNotFound when no row changed
//   std::optional<Row> row = runner.QueryRow(ctx, "SELECT name FROM t WHERE id = ?", {id});
//
// Errors: a database error throws an Error carrying a DBError payload (see errors.h for the
// classifiers); a cancelled or expired Context interrupts a waiting or running statement and
// throws the context's error.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "store/db/value.h"

namespace vorlo::store {

// The engine behind a handle.
enum class Kind { kSQLite, kPostgres };

// "sqlite" or "postgres", the dialect names of the migration runner.
std::string_view KindName(Kind kind);

struct ExecResult {
  int64_t rows_affected = 0;
};

// Called once per result row, in order. The row is only valid during the call.
using RowFunc = std::function<void(const Row&)>;

// A statement under construction: text and its arguments, appended piece by piece.
//
//   Statement s = Select(kCustomerColumns, "customers");
//   s.Where("marina_id = ?", {scope.ID()});
//   if (!after.empty()) s.Where("id < ?", {after});
//   s.Add(" ORDER BY id DESC LIMIT ?", {limit + 1});
class Statement {
 public:
  Statement() = default;
  explicit Statement(std::string_view sql, std::initializer_list<Value> args = {});

  // Appends text (with its own leading blank where needed) and its arguments.
  Statement& Add(std::string_view sql, std::initializer_list<Value> args = {});
  Statement& AddArgs(std::span<const Value> args);
  Statement& AddArgs(std::vector<Value>&& args);
  // Appends " WHERE <cond>" the first time and " AND <cond>" after that.
  Statement& Where(std::string_view cond, std::initializer_list<Value> args = {});

  const std::string& sql() const { return sql_; }
  const std::vector<Value>& args() const { return args_; }
  // The arguments, for a runner that keeps them past the call (Runner::Exec of a temporary).
  std::vector<Value>& mutable_args() { return args_; }

 private:
  std::string sql_;
  std::vector<Value> args_;
  bool has_where_ = false;
};

// A record's column list, declared once per store file:
//   constexpr std::string_view kCustomerColumns[] = {"id", "marina_id", "name", ...};
using Columns = std::span<const std::string_view>;

// "a, b, c", or "t.a, t.b, t.c" with a qualifier.
std::string ColumnList(Columns columns, std::string_view qualifier = {});
// "SELECT a, b FROM <from>".
Statement Select(Columns columns, std::string_view from);
// "INSERT INTO <table> (a, b) VALUES (?, ?)" with one value per column.
Statement Insert(std::string_view table, Columns columns, std::vector<Value> values);
// "UPDATE <table> SET a = ?, b = ?" with one value per column; add the condition with Where.
Statement Update(std::string_view table, Columns columns, std::vector<Value> values);
// "DELETE FROM <table>"; add the condition with Where.
Statement Delete(std::string_view table);

class Runner {
 public:
  virtual ~Runner() = default;

  virtual Kind kind() const = 0;

  // Runs a statement and returns how many rows it changed. Result rows, if any, are read and
  // dropped. On the handle, on SQLite, every Exec counts as a write and takes the write queue.
  ExecResult Exec(const Context& ctx, std::string_view sql, std::initializer_list<Value> args = {}) {
    return DoExec(ctx, sql, std::span<const Value>(args.begin(), args.size()));
  }
  ExecResult Exec(const Context& ctx, std::string_view sql, std::span<const Value> args) {
    return DoExec(ctx, sql, args);
  }
  ExecResult Exec(const Context& ctx, const Statement& s) { return DoExec(ctx, s.sql(), s.args()); }
  // A statement not used after the call: a runner that keeps its arguments (a batch of
  // inserts) moves them instead of copying them.
  ExecResult Exec(const Context& ctx, Statement&& s) { return DoExecTaking(ctx, s); }

  // Runs a query and calls `fn` for each row as it arrives (rows are not collected).
  void QueryEach(const Context& ctx, std::string_view sql, std::span<const Value> args,
                 const RowFunc& fn) {
    DoQuery(ctx, sql, args, fn);
  }
  void QueryEach(const Context& ctx, const Statement& s, const RowFunc& fn) {
    DoQuery(ctx, s.sql(), s.args(), fn);
  }

  // Runs a query and returns all its rows.
  Rows Query(const Context& ctx, std::string_view sql, std::initializer_list<Value> args = {}) {
    return Collect(ctx, sql, std::span<const Value>(args.begin(), args.size()));
  }
  Rows Query(const Context& ctx, std::string_view sql, std::span<const Value> args) {
    return Collect(ctx, sql, args);
  }
  Rows Query(const Context& ctx, const Statement& s) { return Collect(ctx, s.sql(), s.args()); }

  // The first row of a query, or nullopt when there is none.
  std::optional<Row> QueryRow(const Context& ctx, std::string_view sql,
                              std::initializer_list<Value> args = {}) {
    return First(ctx, sql, std::span<const Value>(args.begin(), args.size()));
  }
  std::optional<Row> QueryRow(const Context& ctx, std::string_view sql, std::span<const Value> args) {
    return First(ctx, sql, args);
  }
  std::optional<Row> QueryRow(const Context& ctx, const Statement& s) {
    return First(ctx, s.sql(), s.args());
  }

 protected:
  virtual ExecResult DoExec(const Context& ctx, std::string_view sql,
                            std::span<const Value> args) = 0;
  virtual void DoQuery(const Context& ctx, std::string_view sql, std::span<const Value> args,
                       const RowFunc& fn) = 0;
  // Exec of a statement whose arguments the runner may take; DoExec unless overridden.
  virtual ExecResult DoExecTaking(const Context& ctx, Statement& s) {
    return DoExec(ctx, s.sql(), s.args());
  }

 private:
  Rows Collect(const Context& ctx, std::string_view sql, std::span<const Value> args);
  std::optional<Row> First(const Context& ctx, std::string_view sql, std::span<const Value> args);
};

// Whether the runner speaks PostgreSQL; store functions choose their dialect's statement
// (row locks, skipping locked rows) with it.
inline bool IsPostgres(const Runner& runner) { return runner.kind() == Kind::kPostgres; }

// Throws kErrNotFound when a change that had to touch a row touched none; two or more rows
// are success.
void ExpectOne(const ExecResult& result);

}  // namespace vorlo::store
