// In-memory sliding-window limits that slow down password guessing: per account (keyed by a
// hash, so no e-mail address is held in clear) and per client network (PeerKey). The windows
// live in this process only: they are empty after a restart, and several processes on one
// database each keep their own, so the limits multiply with the number of processes.
#pragma once

#include <cstdint>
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

namespace vorlo::auth {

struct ThrottleDecision {
  bool allowed = false;
  Duration retry_after{};  // when refused: at least one second
};

// At most `limit` events per key within the last `window`. Every operation holds the window's
// mutex from start to end, so a check and its bookkeeping are atomic; safe from any thread.
//
// Keys whose events have all expired are dropped a few at a time by every Take and Add (keys
// are kept in the order of their newest event), so memory stays bounded by the keys active
// within one window and no single call pays for a burst of others.
class SlidingWindow {
 public:
  SlidingWindow(const clock::Clock& clock, int limit, Duration window);
  SlidingWindow(const SlidingWindow&) = delete;
  SlidingWindow& operator=(const SlidingWindow&) = delete;

  // Takes one in-flight reservation when events + reservations stay below the limit. Refused
  // after one second while reservations fill the budget, else after the wait for a slot.
  ThrottleDecision Reserve(std::string_view key);
  // Gives one reservation back.
  void Release(std::string_view key);
  // Records an event unless the key is at its limit.
  ThrottleDecision Take(std::string_view key);
  // Records an event without a limit check.
  void Add(std::string_view key);
  // Forgets the key's events (its reservations stay).
  void Reset(std::string_view key);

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
  Duration Delay(const Entry& e, Time now) const;

  const clock::Clock& clock_;
  const size_t limit_;
  const Duration window_;
  mutable std::mutex mu_;
  Map events_;
  std::list<std::string> order_;  // keys by their newest event, oldest first
  std::unordered_map<std::string, int> inflight_;
};

// "account:" + the identifier trimmed and lower-cased, as lower-case hex SHA-256.
std::string AccountKey(std::string_view identifier);

// Failed logins per account (5 in 15 minutes, attempts in progress included) and attempts per
// client network (the configured limit, 30 when not positive, per 60 seconds).
class LoginThrottle {
 public:
  LoginThrottle(const clock::Clock& clock, int attempts_per_ip);

  // Reserves the account, then counts the attempt on the address. An address refusal gives the
  // reservation back. An allowed attempt must end with Release, on every way out.
  ThrottleDecision Check(std::string_view client_ip, std::string_view account);
  void Release(std::string_view account);
  // A failed attempt: one event on the account (the address counted it in Check).
  void Failure(std::string_view client_ip, std::string_view account);
  // A successful login clears the account's failures.
  void Success(std::string_view account);

 private:
  SlidingWindow accounts_;
  SlidingWindow ips_;
};

// Password-reset requests: 10 per hour per client network, then 3 per hour per account.
class ResetThrottle {
 public:
  explicit ResetThrottle(const clock::Clock& clock);
  ThrottleDecision Take(std::string_view client_ip, std::string_view email);

 private:
  SlidingWindow accounts_;
  SlidingWindow ips_;
};

}  // namespace vorlo::auth
