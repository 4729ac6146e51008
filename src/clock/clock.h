// The source of the current time. Every service reads "now" from an injected Clock, never from
// the system directly, so that demo data can be created on back-dated days and tests can pin
// the time.
#pragma once

#include <chrono>
#include <mutex>

#include "base/time.h"

namespace vorlo::clock {

class Clock {
 public:
  virtual ~Clock() = default;
  // The current instant, in UTC. Safe to call from several threads.
  virtual vorlo::Time Now() const = 0;
};

// The production clock: the system's wall clock. Stateless.
class System final : public Clock {
 public:
  vorlo::Time Now() const override;
};

// A settable clock. It starts at the zero instant; Set and Advance move it. Shared by every
// thread of the instance that uses it: each operation holds the lock for the whole read or
// update, so concurrent Advance calls lose no update.
class Fake final : public Clock {
 public:
  Fake() = default;
  explicit Fake(vorlo::Time now) : now_(now) {}
  Fake(const Fake&) = delete;
  Fake& operator=(const Fake&) = delete;

  vorlo::Time Now() const override;
  // Stores `t` (instants are UTC already).
  void Set(vorlo::Time t);
  // Moves the clock by `d`; a negative duration moves it back. Advances below a microsecond
  // add up: the clock keeps nanoseconds and reports them truncated to the instant resolution.
  void Advance(vorlo::Duration d);

 private:
  mutable std::mutex mu_;
  std::chrono::sys_time<std::chrono::nanoseconds> now_{};
};

}  // namespace vorlo::clock
