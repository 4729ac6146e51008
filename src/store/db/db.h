// The database handle and transactions.
//
// One DB is opened at start-up and shared by every thread; it is a Runner itself (each
// statement on a pooled connection) and opens transactions:
//
//   Customer c = db.RunInTx(ctx, [&](const Context& ctx, Tx& tx) {
//     store::UpdateCustomer(ctx, tx, scope, after, version);
//     store::AfterCommit(ctx, [&] { wake.Raise(); });  // runs only once the commit succeeded
//     return after;
//   });
//
// On SQLite all writes of a handle pass through its write queue (store/db/write_queue.h):
// a write transaction, a bare write on the handle (Exec) and a query with a RETURNING clause
// on the handle wait for the ticket; reads and read-only transactions do not. A thread inside
// a write transaction makes all its writes through that transaction: a write on the handle or
// a nested RunInTx on the same thread is a programming error and throws a Panic at once.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

#include "base/context.h"
#include "store/db/errors.h"
#include "store/db/runner.h"

namespace vorlo::store {

namespace internal {
class Conn;
}

// An open transaction: a Runner bound to one connection, valid only inside the function given
// to RunInTx or ReadTx and only on the thread that runs it.
class Tx final : public Runner {
 public:
  Tx(const Tx&) = delete;
  Tx& operator=(const Tx&) = delete;

  Kind kind() const override { return kind_; }
  bool read_only() const { return read_only_; }

 protected:
  ExecResult DoExec(const Context& ctx, std::string_view sql, std::span<const Value> args) override;
  void DoQuery(const Context& ctx, std::string_view sql, std::span<const Value> args,
               const RowFunc& fn) override;

 private:
  friend class DB;
  Tx(internal::Conn& conn, Kind kind, bool read_only)
      : conn_(conn), kind_(kind), read_only_(read_only) {}
  internal::Conn& conn_;
  Kind kind_;
  bool read_only_;
};

class DB final : public Runner {
 public:
  // Opens PostgreSQL when `database_url` is not empty, else SQLite: a private shared in-memory
  // database when `in_memory` is set (every handle its own), else the file at `sqlite_path`,
  // whose directory is created (mode 0700) where missing.
  //
  // PostgreSQL: a pool of at most 25 connections, 10 idle, idle ones closed after 5 minutes;
  // the server is pinged up to 5 times with waits of 200, 400, ... 1000 ms after each failure.
  // SQLite: a pool of 8 connections, all kept; every connection gets busy_timeout 10000,
  // foreign_keys on, and for a file journal_mode WAL and synchronous NORMAL.
  //
  // Errors: "store: connect to postgres: <cause>" (or the context's error during a wait),
  // "store: no database configured", "store: create data dir: <cause>",
  // "store: open sqlite: <cause>".
  static DB Open(const Context& ctx, std::string_view database_url, std::string_view sqlite_path,
                 bool in_memory);

  DB(DB&&) noexcept;
  DB& operator=(DB&&) noexcept;
  ~DB() override;  // closes the pool; no transaction or lease may be outstanding

  Kind kind() const override;
  bool IsPostgres() const { return kind() == Kind::kPostgres; }

  // SQLite only: the whole database as one image of its pages, and the database replaced by
  // such an image (taken from a database of the same page size), waiting for the writer's
  // turn. Migrations copy a freshly migrated schema this way instead of building it again.
  std::string SQLiteImage(const Context& ctx);
  void LoadSQLiteImage(const Context& ctx, std::string_view image);

  // Runs fn(ctx, tx) in a read-write transaction and returns what fn returns. On SQLite the
  // transaction first takes the write queue's ticket and begins with BEGIN IMMEDIATE.
  //
  // fn may run up to 4 times: when the attempt fails with a serialization failure (deadlock,
  // SQLite busy or locked) it is retried after 10, 40 and 90 ms, unless the caller's context
  // has ended. Work outside the database belongs in AfterCommit hooks, registered with the
  // context fn receives: after a successful commit they run in order on this thread before
  // RunInTx returns; the hooks of a failed attempt are dropped. Whatever fn throws rolls the
  // transaction back; the error of the last attempt (fn's own, begin's or commit's) is thrown
  // unchanged, never the context's error for a cancelled retry wait. A Panic rolls back and
  // propagates without retry. RunInTx always begins a new transaction; code already inside
  // one passes its Tx on (the ...Tx functions) instead.
  template <class F>
  auto RunInTx(const Context& ctx, F&& fn) -> std::invoke_result_t<F&, const Context&, Tx&> {
    using R = std::invoke_result_t<F&, const Context&, Tx&>;
    if constexpr (std::is_void_v<R>) {
      RunInTxImpl(ctx, [&](const Context& c, Tx& tx) { fn(c, tx); });
    } else {
      std::optional<R> result;
      RunInTxImpl(ctx, [&](const Context& c, Tx& tx) { result.emplace(fn(c, tx)); });
      return std::move(*result);
    }
  }

  // Runs fn(runner) with a runner bound to one pooled connection for the whole call, outside
  // any transaction (each statement commits on its own): for session state such as
  // PostgreSQL's session-level advisory locks, which must be released on the connection that
  // took them. On SQLite its statements take the write queue as the handle's own do.
  template <class F>
  auto WithConn(const Context& ctx, F&& fn) -> std::invoke_result_t<F&, Runner&> {
    using R = std::invoke_result_t<F&, Runner&>;
    if constexpr (std::is_void_v<R>) {
      WithConnImpl(ctx, [&](Runner& r) { fn(r); });
    } else {
      std::optional<R> result;
      WithConnImpl(ctx, [&](Runner& r) { result.emplace(fn(r)); });
      return std::move(*result);
    }
  }

  // Runs fn(ctx, tx) once in a read-only transaction that sees one snapshot (REPEATABLE READ
  // on PostgreSQL; on SQLite a plain BEGIN with writes refused, no write ticket). No retries,
  // no hook list of its own.
  template <class F>
  auto ReadTx(const Context& ctx, F&& fn) -> std::invoke_result_t<F&, const Context&, Tx&> {
    using R = std::invoke_result_t<F&, const Context&, Tx&>;
    if constexpr (std::is_void_v<R>) {
      ReadTxImpl(ctx, [&](const Context& c, Tx& tx) { fn(c, tx); });
    } else {
      std::optional<R> result;
      ReadTxImpl(ctx, [&](const Context& c, Tx& tx) { result.emplace(fn(c, tx)); });
      return std::move(*result);
    }
  }

 protected:
  ExecResult DoExec(const Context& ctx, std::string_view sql, std::span<const Value> args) override;
  void DoQuery(const Context& ctx, std::string_view sql, std::span<const Value> args,
               const RowFunc& fn) override;

 private:
  struct Impl;
  explicit DB(std::unique_ptr<Impl> impl);
  using TxFunc = std::function<void(const Context&, Tx&)>;
  void RunInTxImpl(const Context& ctx, const TxFunc& fn);
  void ReadTxImpl(const Context& ctx, const TxFunc& fn);
  void WithConnImpl(const Context& ctx, const std::function<void(Runner&)>& fn);
  // One transaction on one connection: begin, fn, commit; rollback when anything throws.
  void RunOnce(const Context& ctx, const TxFunc& fn, bool read_only);

  std::unique_ptr<Impl> impl_;
};

// Registers fn to run after the surrounding RunInTx attempt commits (ctx must be the context
// RunInTx passed in, or one derived from it). Outside RunInTx fn runs at once. Hooks must not
// throw: by the time they run the transaction is committed.
void AfterCommit(const Context& ctx, std::function<void()> fn);

// On PostgreSQL locks the organisation's row (table "organizations") until the surrounding
// transaction ends; an id that is not a UUID, or no such row, throws kErrNotFound. On SQLite,
// where write transactions never interleave, does nothing.
void LockOrganization(const Context& ctx, Runner& runner, std::string_view org_id);

}  // namespace vorlo::store
