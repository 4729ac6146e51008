/*
 * Turns many single-row inserts into a few multi-row statements. BatchedInserts parses the INSERT
 * texts sent through it and appends their values to one flat list per table; Flush then hands each
 * non-empty list to InsertBatch, which cuts it into blocks of fixed sizes. The first insert into a
 * table settles its columns and statement text, and later ones must match them exactly.
 */
#include "store/db/insert_batch.h"

#include <algorithm>
#include <iterator>
#include <numeric>

#include <fmt/format.h>

#include "base/error.h"

namespace vorlo::store {

int64_t InsertBatch(const Context& ctx, Runner& runner, std::string_view table, Columns columns,
                    std::span<const Value> values, std::string_view tail) {
  const size_t width = columns.size();
  // The zero test comes first so that the modulo, and the division below, never divide by zero.
  if (width == 0 || width > kInsertBatchMaxColumns || values.size() % width != 0) {
    throw Panic("store: batched insert with a value per column");
  }
  size_t left = values.size() / width;
  size_t at = 0;
  std::string head = "INSERT INTO ";
  head += table;
  head += " (";
  head += ColumnList(columns);
  head += ") VALUES ";
  std::string group = "(";
  for (size_t i = 0; i < width; ++i) group += i > 0 ? ", ?" : "?";
  group += ')';
  int64_t affected = 0;
  // Greedy split: 21 rows skip 256 and 64, then go as 16, 4 and 1. The final size of 1 guarantees
  // that no row is left over.
  for (size_t rows : kInsertBatchRows) {
    if (left < rows) continue;
    std::string sql = head;
    sql.reserve(head.size() + rows * (group.size() + 2) + tail.size());
    for (size_t i = 0; i < rows; ++i) {
      if (i > 0) sql += ", ";
      sql += group;
    }
    sql += tail;
    for (; left >= rows; left -= rows, at += rows * width) {
      affected += runner.Exec(ctx, sql, values.subspan(at, rows * width)).rows_affected;
    }
  }
  return affected;
}

BatchedInserts::BatchedInserts(Runner& runner, std::initializer_list<std::string_view> tables)
    : runner_(runner) {
  for (std::string_view name : tables) {
    Table t;
    t.name = name;
    // The trailing " (" keeps a table name from matching a longer one that starts the same way.
    t.prefix = fmt::format("INSERT INTO {} (", name);
    tables_.push_back(std::move(t));
  }
}

size_t BatchedInserts::pending() const {
  size_t n = 0;
  for (const Table& t : tables_) {
    // A table has no columns until its first insert, and dividing by their count would then be a
    // division by zero.
    if (!t.columns.empty()) n += t.values.size() / t.columns.size();
  }
  return n;
}

ExecResult BatchedInserts::DoExec(const Context&, std::string_view sql,
                                  std::span<const Value> args) {
  return collect(sql, args, nullptr);
}

ExecResult BatchedInserts::DoExecTaking(const Context&, Statement& s) {
  return collect(s.sql(), s.args(), &s.mutable_args());
}

ExecResult BatchedInserts::collect(std::string_view sql, std::span<const Value> args,
                                   std::vector<Value>* owned) {
  auto keep = [&](Table& t) {
    if (owned != nullptr) {
      t.values.insert(t.values.end(), std::make_move_iterator(owned->begin()),
                      std::make_move_iterator(owned->end()));
    } else {
      t.values.insert(t.values.end(), args.begin(), args.end());
    }
  };
  // The statement Insert() writes: "INSERT INTO t (a, b) VALUES (?, ?)".
  for (Table& t : tables_) {
    if (!sql.starts_with(t.prefix)) continue;
    std::string_view rest = sql.substr(t.prefix.size());
    if (!t.columns.empty()) {
      // Leaving the loop leads to the Panic below, so a mismatched row is not stored.
      if (rest != t.tail || args.size() != t.columns.size()) break;
      keep(t);
      return ExecResult{1};
    }
    // For "a, b) VALUES (?, ?)" close is 4, leaving "a, b" as the columns and, past the 10
    // characters of the separator, "?, ?)" as the marks.
    const size_t close = rest.find(") VALUES (");
    if (close == std::string_view::npos) break;
    std::string_view columns = rest.substr(0, close);
    std::string_view marks = rest.substr(close + 10);
    std::vector<std::string> names;
    // The last name sets comma to the end, so at lands two past it and the loop stops.
    for (size_t at = 0; at <= columns.size();) {
      size_t comma = columns.find(", ", at);
      if (comma == std::string_view::npos) comma = columns.size();
      names.emplace_back(columns.substr(at, comma - at));
      at = comma + 2;
    }
    std::string want;
    for (size_t i = 0; i < names.size(); ++i) want += i > 0 ? ", ?" : "?";
    want += ')';
    // The table is changed only after this check, so a refused first statement does not settle its
    // columns.
    if (marks != want || args.size() != names.size()) break;
    t.columns = std::move(names);
    t.tail = rest;
    t.order = ++written_;
    keep(t);
    return ExecResult{1};
  }
  throw Panic(fmt::format("store: statement not collected by a batch: {}", sql.substr(0, 80)));
}

void BatchedInserts::DoQuery(const Context&, std::string_view sql, std::span<const Value>,
                             const RowFunc&) {
  throw Panic(fmt::format("store: query through a batch of inserts: {}", sql.substr(0, 80)));
}

void BatchedInserts::Flush(const Context& ctx) {
  std::vector<size_t> order(tables_.size());
  std::iota(order.begin(), order.end(), size_t{0});
  // Tables not yet written have order 0 and sort first, but they hold no values and are skipped
  // below.
  std::sort(order.begin(), order.end(),
            [&](size_t a, size_t b) { return tables_[a].order < tables_[b].order; });
  std::vector<std::vector<Value>> taken;
  std::vector<size_t> which;
  for (size_t i : order) {
    Table& t = tables_[i];
    if (t.values.empty()) continue;
    // All lists are taken before the first statement runs, so a failing insert still leaves
    // nothing pending.
    taken.push_back(std::move(t.values));
    t.values.clear();
    which.push_back(i);
  }
  for (size_t k = 0; k < taken.size(); ++k) {
    const Table& t = tables_[which[k]];
    std::vector<std::string_view> columns(t.columns.begin(), t.columns.end());
    InsertBatch(ctx, runner_, t.name, columns, taken[k]);
  }
}

}  // namespace vorlo::store
