/*
 * Reads the time from the system clock or a mutex-guarded value, rounding down: 1500 ns reads as 1
 * us, -1 ns as -1 us.
 */
#include "clock/clock.h"

namespace vorlo::clock {

vorlo::Time System::Now() const {
  return std::chrono::floor<std::chrono::microseconds>(std::chrono::system_clock::now());
}

vorlo::Time Fake::Now() const {
  std::lock_guard lock(mu_);
  return std::chrono::floor<std::chrono::microseconds>(now_);
}

void Fake::Set(vorlo::Time t) {
  std::lock_guard lock(mu_);
  now_ = t;
}

void Fake::Advance(vorlo::Duration d) {
  std::lock_guard lock(mu_);
  now_ += d;
}

}  // namespace vorlo::clock
