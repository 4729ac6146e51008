/*
 * Limits calls per key id in fixed windows, each opened by the key's own first call. Allow and
 * Tracked share the window map under one mutex.
 */
#include "domain/sensor/service.h"

namespace vorlo::sensor {

WindowKeyLimiter::WindowKeyLimiter(const clock::Clock& clock, Duration window,
                                   int64_t device_limit, int64_t gateway_limit)
    : clock_(clock), window_(window), device_limit_(device_limit), gateway_limit_(gateway_limit) {}

KeyLimiter::Verdict WindowKeyLimiter::Allow(std::string_view key_id, bool gateway) {
  Time now = clock_.Now();
  std::lock_guard lock(mu_);
  // Drop the ended windows at most once per window length.
  if (now - last_sweep_ >= window_) {
    std::erase_if(windows_, [&](const auto& kv) { return now - kv.second.start >= window_; });
    last_sweep_ = now;
  }
  auto it = windows_.find(key_id);
  // A start later than now means the clock went back, so the window begins afresh.
  if (it == windows_.end() || now - it->second.start >= window_ || now < it->second.start) {
    it = windows_.insert_or_assign(std::string(key_id), Window{now, 0}).first;
  }
  int64_t limit = gateway ? gateway_limit_ : device_limit_;
  if (it->second.count >= limit) {
    // Refused calls are not counted. A 60 s window opened at 12:00:00 returns 15 s at 12:00:45.
    Duration left = it->second.start + std::chrono::duration_cast<std::chrono::microseconds>(window_) - now;
    return {false, left};
  }
  ++it->second.count;
  return {true, Duration::zero()};
}

// Ended windows still count here until a call to Allow sweeps them.
size_t WindowKeyLimiter::Tracked() {
  std::lock_guard lock(mu_);
  return windows_.size();
}

}  // namespace vorlo::sensor
