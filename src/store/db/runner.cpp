/*
 * Builds SQL text together with its arguments, and gathers the rows a runner streams. Select,
 * Insert, Update and Delete start a Statement, which Add, AddArgs and Where then extend at the
 * end. Arguments match placeholders by position alone, so text and values must be appended in the
 * same order. Table and column names go into the text verbatim; only values are bound.
 */
#include "store/db/runner.h"

#include <iterator>
#include <utility>

#include "store/db/errors.h"

namespace vorlo::store {

std::string_view KindName(Kind kind) { return kind == Kind::kPostgres ? "postgres" : "sqlite"; }

Rows Runner::Collect(const Context& ctx, std::string_view sql, std::span<const Value> args) {
  Rows rows;
  DoQuery(ctx, sql, args, [&](const Row& row) { rows.push_back(row); });
  return rows;
}

std::optional<Row> Runner::First(const Context& ctx, std::string_view sql,
                                 std::span<const Value> args) {
  std::optional<Row> first;
  DoQuery(ctx, sql, args, [&](const Row& row) {
    // Later rows are still read and ignored, so a query that can match many should carry its own
    // LIMIT.
    if (!first) first = row;
  });
  return first;
}

void ExpectOne(const ExecResult& result) {
  if (result.rows_affected <= 0) throw Error(kErrNotFound);
}

Statement::Statement(std::string_view sql, std::initializer_list<Value> args)
    : sql_(sql), args_(args) {}

Statement& Statement::Add(std::string_view sql, std::initializer_list<Value> args) {
  sql_ += sql;
  args_.insert(args_.end(), args.begin(), args.end());
  return *this;
}

Statement& Statement::AddArgs(std::span<const Value> args) {
  args_.insert(args_.end(), args.begin(), args.end());
  return *this;
}

Statement& Statement::AddArgs(std::vector<Value>&& args) {
  // An empty list takes over the whole vector; otherwise the values are moved in one by one behind
  // the existing ones.
  if (args_.empty()) {
    args_ = std::move(args);
  } else {
    args_.insert(args_.end(), std::make_move_iterator(args.begin()),
                 std::make_move_iterator(args.end()));
  }
  return *this;
}

Statement& Statement::Where(std::string_view cond, std::initializer_list<Value> args) {
  // Only conditions added here are tracked, not a WHERE written through Add. The condition isn't
  // parenthesised: "a = ?" followed by "b = ? OR c = ?" reads as (a AND b) OR c, so a caller must
  // bracket an OR.
  sql_ += has_where_ ? " AND " : " WHERE ";
  has_where_ = true;
  return Add(cond, args);
}

std::string ColumnList(Columns columns, std::string_view qualifier) {
  std::string out;
  for (size_t i = 0; i < columns.size(); ++i) {
    if (i > 0) out += ", ";
    if (!qualifier.empty()) {
      out += qualifier;
      out += '.';
    }
    out += columns[i];
  }
  return out;
}

Statement Select(Columns columns, std::string_view from) {
  Statement s;
  s.Add("SELECT ").Add(ColumnList(columns)).Add(" FROM ").Add(from);
  return s;
}

Statement Insert(std::string_view table, Columns columns, std::vector<Value> values) {
  if (values.size() != columns.size()) throw Panic("store: insert with a value per column");
  std::string sql = "INSERT INTO ";
  sql += table;
  sql += " (";
  sql += ColumnList(columns);
  sql += ") VALUES (";
  for (size_t i = 0; i < columns.size(); ++i) sql += i > 0 ? ", ?" : "?";
  sql += ')';
  Statement s(sql);
  s.AddArgs(std::move(values));
  return s;
}

Statement Update(std::string_view table, Columns columns, std::vector<Value> values) {
  // The SET values come first in the arguments: two columns with 1 and 2, then Where("id = ?",
  // {7}), bind 1, 2, 7.
  if (values.size() != columns.size()) throw Panic("store: update with a value per column");
  std::string sql = "UPDATE ";
  sql += table;
  sql += " SET ";
  for (size_t i = 0; i < columns.size(); ++i) {
    if (i > 0) sql += ", ";
    sql += columns[i];
    sql += " = ?";
  }
  Statement s(sql);
  s.AddArgs(std::move(values));
  return s;
}

// Without a following Where, the statement removes every row.
Statement Delete(std::string_view table) {
  std::string sql = "DELETE FROM ";
  sql += table;
  return Statement(sql);
}

}  // namespace vorlo::store
