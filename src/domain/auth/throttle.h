// Sliding-window limits that slow down password guessing: per account (keyed by a hash, so no
// e-mail address is held in clear) and per client network (PeerKey). Wired on the database, the
// windows are shared by every process on it and survive a restart, so N processes still allow
// each account its five failures; the in-memory window serves tests and tools.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <list>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/time.h"

namespace vorlo::clock {
class Clock;
}  // namespace vorlo::clock

namespace vorlo::store {
class DB;
}  // namespace vorlo::store

namespace vorlo::auth {

struct ThrottleDecision {
  bool allowed = false;
  Duration retry_after{};  // when refused: at least one second
};

// At most `limit` events per key within the last `window`, attempts in progress reserved.
class Window {
 public:
  virtual ~Window() = default;
  // Takes one in-flight reservation when events + reservations stay below the limit. Refused
  // after one second while reservations fill the budget, else after the wait for a slot.
  virtual ThrottleDecision Reserve(std::string_view key) = 0;
  // Gives one reservation of the key back.
  virtual void Release(std::string_view key) = 0;
  // Records an event unless the key is at its limit.
  virtual ThrottleDecision Take(std::string_view key) = 0;
  // Records an event without a limit check.
  virtual void Add(std::string_view key) = 0;
  // Forgets the key's events (its reservations stay).
  virtual void Reset(std::string_view key) = 0;
};

// The wait until the oldest of the events that fill a window leaves it: whole seconds, at
// least one.
Duration RetryAfter(Time oldest, Duration window, Time now);

// The window in this process's memory. Every operation holds the window's mutex from start to
// end, so a check and its bookkeeping are atomic; safe from any thread.
//
// Keys whose events have all expired are dropped a few at a time by every Take and Add (keys
// are kept in the order of their newest event), so memory stays bounded by the keys active
// within one window and no single call pays for a burst of others.
class SlidingWindow final : public Window {
 public:
  SlidingWindow(const clock::Clock& clock, int limit, Duration window);
  SlidingWindow(const SlidingWindow&) = delete;
  SlidingWindow& operator=(const SlidingWindow&) = delete;

  ThrottleDecision Reserve(std::string_view key) override;
  void Release(std::string_view key) override;
  ThrottleDecision Take(std::string_view key) override;
  void Add(std::string_view key) override;
  void Reset(std::string_view key) override;

  // Keys holding events, expired ones not yet dropped included (for tests and benchmarks).
  size_t KeyCount() const;

 private:
  struct Entry {
    std::vector<Time> events;  // oldest first, never more than the limit plus reservations
    std::list<std::string>::iterator order;
  };
  using Map = std::unordered_map<std::string, Entry>;

  // Drops expired events of the key; erases it when none is left. Returns the entry or null.
  Entry* Prune(Map::iterator it, Time now);
  // Drops a few keys at the front of the order whose newest event has expired.
  void Sweep(Time now);
  void Append(std::string_view key, Time now);

  const clock::Clock& clock_;
  const size_t limit_;
  const Duration window_;
  mutable std::mutex mu_;
  Map events_;
  std::list<std::string> order_;  // keys by their newest event, oldest first
  std::unordered_map<std::string, int> inflight_;
};

// The window counted in the database (table auth_throttle) under `name`: every process on the
// database counts the same attempts, exactly (each check locks its key), and a restart keeps
// them. Keys are stored as their SHA-256. A reservation left by a process that died counts for
// two minutes at most. Safe from any thread.
class SharedWindow final : public Window {
 public:
  SharedWindow(store::DB& db, const clock::Clock& clock, std::string name, int limit,
               Duration window);

  ThrottleDecision Reserve(std::string_view key) override;
  void Release(std::string_view key) override;
  ThrottleDecision Take(std::string_view key) override;
  void Add(std::string_view key) override;
  void Reset(std::string_view key) override;

 private:
  ThrottleDecision Count(std::string_view key, bool reserve, bool check);

  store::DB& db_;
  const clock::Clock& clock_;
  const std::string name_;
  const size_t limit_;
  const Duration window_;
  std::atomic<uint32_t> calls_ = 0;  // every 64th write sweeps the expired rows
};

// "account:" + the identifier trimmed and lower-cased, as lower-case hex SHA-256.
std::string AccountKey(std::string_view identifier);

// Failed logins per account (5 in 15 minutes, attempts in progress included) and attempts per
// client network (the configured limit, 30 when not positive, per 60 seconds).
class LoginThrottle {
 public:
  // Counted in `db` when given (shared by every process on it), else in memory.
  LoginThrottle(const clock::Clock& clock, int attempts_per_ip, store::DB* db = nullptr);

  // Reserves the account, then counts the attempt on the address. An address refusal gives the
  // reservation back. An allowed attempt must end with Release, on every way out.
  ThrottleDecision Check(std::string_view client_ip, std::string_view account);
  void Release(std::string_view account);
  // A failed attempt: one event on the account (the address counted it in Check).
  void Failure(std::string_view client_ip, std::string_view account);
  // A successful login clears the account's failures.
  void Success(std::string_view account);

 private:
  std::unique_ptr<Window> accounts_;
  std::unique_ptr<Window> ips_;
};

// Password-reset requests: 10 per hour per client network, then 3 per hour per account.
class ResetThrottle {
 public:
  // Counted in `db` when given, else in memory.
  explicit ResetThrottle(const clock::Clock& clock, store::DB* db = nullptr);
  ThrottleDecision Take(std::string_view client_ip, std::string_view email);

 private:
  std::unique_ptr<Window> accounts_;
  std::unique_ptr<Window> ips_;
};

}  // namespace vorlo::auth
