// Internal to the database core: one engine connection and the pool that shares them. Store
// code never sees these; it works through Runner.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "store/db/errors.h"
#include "store/db/runner.h"
#include "store/db/value.h"

namespace vorlo::store::internal {

// One connection. Used by one thread at a time (the pool hands it out exclusively). The SQL
// has its placeholders in the engine's form already (Bind).
class Conn {
 public:
  virtual ~Conn() = default;
  virtual ExecResult Exec(const Context& ctx, std::string_view sql,
                          std::span<const Value> args) = 0;
  virtual void Query(const Context& ctx, std::string_view sql, std::span<const Value> args,
                     const RowFunc& fn) = 0;
  // False once the connection can no longer be trusted (lost, or a rollback failed); the pool
  // then closes it instead of handing it out again.
  virtual bool Healthy() const = 0;
  // Healthy, after reading without waiting whatever the server sent while the connection sat
  // idle: a server that ended the session (a restart, a failover, an administrator) has sent
  // its reason and closed the socket by then. Costs one poll when nothing arrived.
  virtual bool Alive() { return Healthy(); }
  // On SQLite, which has no read-only transaction: while on, every statement that would write
  // fails as on a read-only database (SQLITE_READONLY) before it runs. Unlike the query_only
  // pragma, turning it on or off keeps the connection's prepared statements. Nothing elsewhere.
  virtual void SetQueryOnly(bool /*on*/) {}
  void MarkBroken() { broken_ = true; }

 protected:
  bool broken_ = false;
};

struct PoolLimits {
  int max_open = 0;
  int max_idle = 0;
  std::optional<std::chrono::steady_clock::duration> idle_timeout;  // none: never closed idle
};

class Pool {
 public:
  using Factory = std::function<std::unique_ptr<Conn>()>;

  // A connection checked out of the pool; returned when destroyed.
  class Lease {
   public:
    Lease(Pool* pool, std::unique_ptr<Conn> conn, bool reused)
        : pool_(pool), conn_(std::move(conn)), reused_(reused) {}
    Lease(Lease&&) noexcept = default;
    Lease& operator=(Lease&&) = delete;
    ~Lease() {
      if (conn_) pool_->Put(std::move(conn_));
    }
    Conn& operator*() const { return *conn_; }
    Conn* operator->() const { return conn_.get(); }
    // Whether the connection was idle in the pool before (not opened for this lease): its
    // session may have ended since in a way no check can see yet.
    bool reused() const { return reused_; }

   private:
    Pool* pool_;
    std::unique_ptr<Conn> conn_;
    bool reused_;
  };

  Pool(Factory factory, PoolLimits limits) : factory_(std::move(factory)), limits_(limits) {}
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;
  ~Pool();

  // An idle connection, a new one while fewer than max_open exist, or the next one returned.
  // An idle connection whose session has ended (Conn::Alive) is closed and the next one
  // tried, so the caller never gets one the server has already closed. Throws the context's
  // error when it ends while waiting, and the factory's error.
  Lease Get(const Context& ctx);

  // Closes every idle connection: one of them was found with its session ended in a way the
  // check could not see yet, which as a rule means the server ended them all (a restart).
  void DropIdle();

 private:
  struct Idle {
    std::unique_ptr<Conn> conn;
    std::chrono::steady_clock::time_point since;
  };
  void Put(std::unique_ptr<Conn> conn);

  Factory factory_;
  PoolLimits limits_;
  std::mutex mu_;
  std::condition_variable_any cv_;
  int open_ = 0;
  std::vector<Idle> idle_;  // most recently returned last
};

// Opens an SQLite connection to `uri` (a "file:" URI) with the per-connection settings; the
// journal pragmas only for a database file. Throws "store: open sqlite: ..." errors.
std::unique_ptr<Conn> OpenSQLite(const std::string& uri, bool file);

// The pages of the connection's main database as one image, and the main database replaced by
// the pages of such an image (the connection must be an SQLite one). The image's header is
// written in the rollback-journal format so that it loads into memory and files alike.
std::string SQLiteImage(Conn& conn);
void LoadSQLiteImage(Conn& conn, std::string_view image);

// Connects to PostgreSQL (a URL or key=value connection string) and sets the session to UTC
// with ISO dates. Throws the connection error with its DBError payload.
std::unique_ptr<Conn> OpenPostgres(const std::string& url);

// Builds the Error of an engine failure with its DBError payload.
Error EngineError(DBError info);

}  // namespace vorlo::store::internal
