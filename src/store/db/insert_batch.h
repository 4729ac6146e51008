// Batched inserts: many rows of one table in a few multi-row statements instead of one
// statement each. A change that writes an audit entry and an outbox event per row it touches
// would otherwise add two statements per row (a round trip each on PostgreSQL); collected,
// they are a handful per change.
//
//   store::BatchedInserts batch(tx, {"audit_log", "outbox_events"});
//   for (...) {
//     audit.Write(ctx, batch, entry);         // collected, not yet written
//     outbox.Write(ctx, batch, scope, type, data);
//   }
//   batch.Flush(ctx);                         // before the transaction commits
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "store/db/runner.h"
#include "store/db/value.h"

namespace vorlo::store {

// The row counts of InsertBatch's statements, largest first.
inline constexpr size_t kInsertBatchRows[] = {256, 64, 16, 4, 1};
// The most columns a table written by InsertBatch may have.
inline constexpr size_t kInsertBatchMaxColumns = 100;

// Inserts rows into `table` in the order given: `values` holds them one after another,
// columns.size() values each. The rows go in multi-row statements of the sizes of
// kInsertBatchRows, each as many times as fits before the next smaller one: a fixed handful of
// statement texts per table, so each is prepared once per connection and stays in its cache,
// and the largest (256 rows) binds 256 values per column, far inside SQLite's limit of 32766
// and PostgreSQL's of 65535 for a table of up to 100 columns. Nothing happens for no rows. A
// database error ends the call, with the rows of earlier statements written, as any failed
// statement leaves its transaction to be rolled back. Panics when values.size() is not a
// multiple of columns.size() or there are more than 100 columns. `tail` follows the rows of
// every statement (" ON CONFLICT DO NOTHING"). Returns the rows the statements affected.
int64_t InsertBatch(const Context& ctx, Runner& runner, std::string_view table, Columns columns,
                    std::span<const Value> values, std::string_view tail = {});

// A runner that collects the single-row INSERTs into the tables it was made for and writes them
// on Flush, table by table in the order the tables were first written, each table's rows in the
// order they came, through InsertBatch. The writers that go through it (the audit writer, the
// outbox) build their rows, identifiers and times exactly as they would on the transaction, so
// the rows, their order and their identifiers do not change; only the statements do.
//
// Meant for tables that nothing in the transaction reads back and whose rows reference nothing
// written after them (the audit log, the outbox). Any other statement through it is a
// programming error and panics, so a writer can never see its SELECT or UPDATE run out of
// order. Rows not flushed are never written: call Flush before the transaction commits, and
// before anything writes to one of its tables around it (another service's writer on the
// transaction itself), or rows would be stored out of the order of their identifiers (SQLite's
// rowid is the order of insertion; readers go by the identifiers, which never change).
// One transaction's; not for concurrent use. `runner` must outlive it.
class BatchedInserts final : public Runner {
 public:
  BatchedInserts(Runner& runner, std::initializer_list<std::string_view> tables);
  BatchedInserts(const BatchedInserts&) = delete;
  BatchedInserts& operator=(const BatchedInserts&) = delete;

  Kind kind() const override { return runner_.kind(); }

  // Writes the collected rows through the runner and forgets them; nothing when none were
  // collected. Database errors pass unchanged (the rows are forgotten either way).
  void Flush(const Context& ctx);

  // How many rows wait for Flush.
  size_t pending() const;

 protected:
  ExecResult DoExec(const Context& ctx, std::string_view sql,
                    std::span<const Value> args) override;
  void DoQuery(const Context& ctx, std::string_view sql, std::span<const Value> args,
               const RowFunc& fn) override;
  // The row's values are moved into the batch instead of copied.
  ExecResult DoExecTaking(const Context& ctx, Statement& s) override;

 private:
  // Collects the row of an INSERT; its values are moved from `owned` when given.
  ExecResult collect(std::string_view sql, std::span<const Value> args,
                     std::vector<Value>* owned);

  struct Table {
    std::string name;
    std::string prefix;  // "INSERT INTO <name> ("
    std::string tail;  // what follows the prefix in its statements: "a, b) VALUES (?, ?)"
    std::vector<std::string> columns;
    std::vector<Value> values;
    size_t order = 0;  // when its first row came; 0 before
  };

  Runner& runner_;
  std::vector<Table> tables_;
  size_t written_ = 0;
};

}  // namespace vorlo::store
