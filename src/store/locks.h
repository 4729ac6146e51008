// Named locks that never wait: the job runner takes one around every run of a scheduled job,
// so that each job has at most one run in progress.
//
//   AdvisoryLocks locks(db);                        // one per database handle, wired at start-up
//   if (auto release = locks.TryAdvisoryLock(ctx, "vorlo.job.outbox.dispatch")) {
//     Dispatch(ctx);
//     (*release)();
//   }                                               // nullopt: another holder has it
//
// On SQLite the lock spans the threads of the process. On PostgreSQL it also spans every
// process that shares the database: a name free in this process is then asked of the server
// as a session-level advisory lock on the 32-bit text hash of the name, so names with the same
// hash exclude each other. All locks of a handle live on one dedicated session (one connection
// held for the handle's lifetime), never one connection per held lock: a process whose jobs
// hold dozens of locks still leaves the rest of the pool to the work those jobs do. If that
// session is lost, the server frees its locks with it and the next call opens a new one.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "store/cash.h"
#include "store/charges.h"
#include "store/db/db.h"
#include "store/payments.h"

namespace vorlo::store {

// The in-process lock table: a set of held names. Thread-safe.
class LocalLocks {
 public:
  LocalLocks();

  // Takes `name` when it is free and returns its release function, which frees the name on
  // its first call only (later calls, also after another holder took the name, do nothing).
  // Returns nullopt at once when the name is held. The release function may outlive this table.
  std::optional<std::function<void()>> Try(std::string_view name);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

class AdvisoryLocks {
 public:
  // `db` must outlive this object; destroy it before closing the handle.
  explicit AdvisoryLocks(DB& db);
  // Ends the lock session, which frees on the server every lock still held; release functions
  // called afterwards only free the local names.
  ~AdvisoryLocks();
  AdvisoryLocks(const AdvisoryLocks&) = delete;
  AdvisoryLocks& operator=(const AdvisoryLocks&) = delete;

  // Tries the lock `name` without waiting for it. Returns the release function when the lock
  // was obtained: call it once after the work; further calls do nothing, and it may be called
  // from any thread, also after `ctx` has ended. Returns nullopt when another thread of this
  // process or another session holds the name (or a name with the same hash).
  //
  // Throws "store: advisory lock: <cause>" when the server cannot be asked (no connection, a
  // failed query); the name is then not held. Only opening the lock session, on the first call
  // or after the session was lost, may wait (for a connection, up to ctx's end).
  // Thread-safe.
  std::optional<std::function<void()>> TryAdvisoryLock(const Context& ctx, std::string_view name);

 private:
  struct Session;
  // The lock session's runner, opened when there is none; called with Session::mu held.
  Runner& SessionRunner(const Context& ctx, std::unique_lock<std::mutex>& lock);

  DB& db_;
  LocalLocks local_;
  std::shared_ptr<Session> session_;  // PostgreSQL only
};

// Row locks on charges, taken before a caller decides on them: FOR UPDATE on PostgreSQL until
// the transaction ends; on SQLite a plain read, since the write transaction already excludes
// every other writer.
//
// LockChargesSorted locks the distinct ids in ascending order (so two transactions that lock
// overlapping sets never wait on each other in a circle) and returns the charges in that
// order. Ids are lower-cased first, so either letter case names the same charge. A malformed id
// is kErrNotFound at once; an empty list is empty without a statement;
// an id without a charge in the marina is kErrNotFound.
std::vector<Charge> LockChargesSorted(const Context& ctx, Runner& runner,
                                      const MarinaScope& scope, std::vector<std::string> ids);
// The one charge, locked as above; kErrNotFound for a malformed id or none in the marina.
Charge LockCharge(const Context& ctx, Runner& runner, const MarinaScope& scope,
                  std::string_view id);

// The payment, locked as above until the transaction ends; the payments ledger takes it before
// the charges it matches or reverses. kErrNotFound for a malformed id (no statement) or none
// in the marina.
Payment LockPayment(const Context& ctx, Runner& runner, const MarinaScope& scope,
                    std::string_view id);

// The cash session, locked as above before a movement is added to it or it is closed;
// kErrNotFound for a malformed id (without a statement) or none in the marina.
CashSession LockCashSession(const Context& ctx, Runner& runner, const MarinaScope& scope,
                            std::string_view id);

}  // namespace vorlo::store
