#include "store/locks.h"

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "store/db/errors.h"
#include "store/identity_sql.h"

namespace vorlo::store {

struct LocalLocks::State {
  std::mutex mu;
  std::set<std::string, std::less<>> held;
};

LocalLocks::LocalLocks() : state_(std::make_shared<State>()) {}

std::optional<std::function<void()>> LocalLocks::Try(std::string_view name) {
  {
    std::lock_guard lock(state_->mu);
    if (!state_->held.emplace(name).second) return std::nullopt;
  }
  auto once = std::make_shared<std::once_flag>();
  return [state = state_, name = std::string(name), once] {
    std::call_once(*once, [&] {
      std::lock_guard lock(state->mu);
      state->held.erase(name);
    });
  };
}

// The dedicated lock session. A keeper thread checks one connection out of the pool and holds
// it (a session-level advisory lock belongs to the connection that took it) until the session
// is dropped; callers run their statements on it one at a time under `mu`.
struct AdvisoryLocks::Session {
  std::mutex mu;
  std::condition_variable_any cv;
  Runner* runner = nullptr;  // the open session, or none
  uint64_t generation = 0;   // raised with every new session
  std::set<int64_t> keys;    // the keys the open session holds
  bool drop = false;         // asks the keeper to end the session
  bool keeper_done = true;   // no keeper thread is running
  std::optional<Error> error;  // why the last keeper could not open a session
  std::jthread keeper;

  // Ends the open session after a failed statement: its connection may be gone, and with it
  // the locks; the next call opens a new one.
  void Drop() {
    runner = nullptr;
    drop = true;
    cv.notify_all();
  }
};

namespace {

// The keeper: holds one pooled connection as the lock session until asked to drop it or to
// stop. Before the connection goes back to the pool every advisory lock of the session is
// freed, so no later user of the connection inherits one.
template <class S>
void KeepSession(std::stop_token stop, DB& db, S& s) {
  auto [ctx, cancel] = Context().WithCancel();
  std::stop_callback on_stop(stop, [cancel = cancel] { cancel(); });
  try {
    db.WithConn(ctx, [&](Runner& runner) {
      std::unique_lock lock(s.mu);
      s.runner = &runner;
      ++s.generation;
      s.keys.clear();
      s.cv.notify_all();
      s.cv.wait(lock, stop, [&] { return s.drop; });
      s.runner = nullptr;
      s.keys.clear();
      lock.unlock();
      try {
        runner.Exec(Context(), "SELECT pg_advisory_unlock_all()");
      } catch (const Error&) {
        // A lost connection has freed them already.
      }
    });
  } catch (const Error& e) {
    std::lock_guard lock(s.mu);
    s.error = e;
  }
  std::lock_guard lock(s.mu);
  s.keeper_done = true;
  s.cv.notify_all();
}

}  // namespace

AdvisoryLocks::AdvisoryLocks(DB& db) : db_(db) {
  if (db.IsPostgres()) session_ = std::make_shared<Session>();
}

AdvisoryLocks::~AdvisoryLocks() {
  if (!session_) return;
  std::jthread keeper;
  {
    std::lock_guard lock(session_->mu);
    session_->Drop();
    keeper = std::move(session_->keeper);
  }
  // jthread's destructor asks the keeper to stop (which also ends a wait for a connection)
  // and joins it.
}

Runner& AdvisoryLocks::SessionRunner(const Context& ctx, std::unique_lock<std::mutex>& lock) {
  Session& s = *session_;
  while (s.runner == nullptr) {
    if (s.keeper_done) {
      if (s.keeper.joinable()) s.keeper.join();  // it has finished: the join is immediate
      s.error.reset();
      s.drop = false;
      s.keeper_done = false;
      s.keeper = std::jthread([&db = db_, &s](std::stop_token stop) { KeepSession(stop, db, s); });
    }
    auto ready = [&] { return s.runner != nullptr || s.keeper_done; };
    if (auto deadline = ctx.Deadline()) {
      s.cv.wait_until(lock, ctx.StopToken(), *deadline, ready);
    } else {
      s.cv.wait(lock, ctx.StopToken(), ready);
    }
    if (s.runner != nullptr) break;
    if (s.keeper_done && s.error) {
      Error e = *s.error;
      s.error.reset();
      throw e;
    }
    ctx.ThrowIfDone();
  }
  return *s.runner;
}

std::optional<std::function<void()>> AdvisoryLocks::TryAdvisoryLock(const Context& ctx,
                                                                     std::string_view name) {
  // The local table first: a name held in this process is refused without asking the server.
  std::optional<std::function<void()>> release_local = local_.Try(name);
  if (!release_local || !session_) return release_local;

  std::shared_ptr<Session> s = session_;
  int64_t key = 0;
  uint64_t generation = 0;
  try {
    std::unique_lock lock(s->mu);
    std::optional<Row> row;
    for (int attempt = 1; !row; ++attempt) {
      // A session opened by an earlier call may have been lost since (the server restarted,
      // the network dropped it); that is only found out by using it, and then once more on a
      // new session.
      bool opened_before = s->runner != nullptr;
      Runner& runner = SessionRunner(ctx, lock);
      ctx.ThrowIfDone();
      // One session holds every lock, and a session may take a key it already holds again,
      // so a key this session holds for another name of the same hash is refused here.
      std::vector<Value> held(s->keys.begin(), s->keys.end());
      try {
        // Not cancellable half-way: an answer lost after the server granted the lock would
        // leave it held with nobody to release it.
        row = runner.QueryRow(Context(),
                              "SELECT k, CASE WHEN k IN (?) THEN false "
                              "ELSE pg_try_advisory_lock(k) END "
                              "FROM (SELECT hashtext(?) AS k) AS h",
                              {Value::List(std::move(held)), std::string(name)});
      } catch (const Error&) {
        s->Drop();
        if (!opened_before || attempt > 1) throw;
        continue;
      }
      if (!row) throw Error("store: no answer to the lock query");
    }
    if (!row->Bool(1)) {
      lock.unlock();
      (*release_local)();
      return std::nullopt;
    }
    key = row->Int(0);
    generation = s->generation;
    s->keys.insert(key);
  } catch (const Error& e) {
    (*release_local)();
    throw errors::Wrap("store: advisory lock", e);
  }

  auto once = std::make_shared<std::once_flag>();
  return [s, key, generation, once, release_local = std::move(*release_local)] {
    std::call_once(*once, [&] {
      {
        std::lock_guard lock(s->mu);
        // A lock of a session that has ended was freed by the server with it.
        if (s->runner != nullptr && s->generation == generation) {
          s->keys.erase(key);
          try {
            s->runner->Exec(Context(), "SELECT pg_advisory_unlock(?)", {key});
          } catch (const Error&) {
            s->Drop();  // the server frees the key with the session
          }
        }
      }
      release_local();
    });
  };
}

std::vector<Charge> LockChargesSorted(const Context& ctx, Runner& runner,
                                      const MarinaScope& scope, std::vector<std::string> ids) {
  // Ids are stored in lower case: an upper-case spelling names the same charge, and must sort
  // as it does, or two callers could lock one set in different orders.
  for (std::string& id : ids) {
    std::transform(id.begin(), id.end(), id.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (!ValidID(id)) throw Error(kErrNotFound);
  }
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  if (ids.empty()) return {};
  std::vector<Value> list(ids.begin(), ids.end());
  Statement s = Select(kChargeColumns, "charges");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id IN (?)", {Value::List(std::move(list))});
  s.Add(" ORDER BY id");
  if (IsPostgres(runner)) s.Add(" FOR UPDATE");
  std::vector<Charge> out;
  runner.QueryEach(ctx, s, [&](const Row& r) { out.push_back(ScanCharge(r)); });
  if (out.size() < ids.size()) throw Error(kErrNotFound);
  return out;
}

Charge LockCharge(const Context& ctx, Runner& runner, const MarinaScope& scope,
                  std::string_view id) {
  return LockChargesSorted(ctx, runner, scope, {std::string(id)}).front();
}

namespace {

// One row of `table` by the scope's marina and `id`, locked on PostgreSQL.
template <class Scan>
auto LockOneRow(const Context& ctx, Runner& runner, const MarinaScope& scope, std::string_view id,
                Columns columns, std::string_view table, Scan&& scan) {
  return scan(internal::MarinaRowByID(ctx, runner, scope, table, columns, id, true));
}

}  // namespace

Payment LockPayment(const Context& ctx, Runner& runner, const MarinaScope& scope,
                    std::string_view id) {
  return LockOneRow(ctx, runner, scope, id, kPaymentColumns, "payments",
                    [](const Row& r) { return ScanPayment(r); });
}

CashSession LockCashSession(const Context& ctx, Runner& runner, const MarinaScope& scope,
                            std::string_view id) {
  return LockOneRow(ctx, runner, scope, id, kCashSessionColumns, "cash_sessions",
                    ScanCashSession);
}

}  // namespace vorlo::store
