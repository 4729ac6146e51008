/*
 * Keeps a single flag under a mutex: Raise sets it, and Wait or TryTake clears it on taking the
 * signal.
 */
#include "jobs/wake.h"

namespace vorlo::jobs {

void WakeSignal::Raise() {
  {
    std::lock_guard lock(mu_);
    pending_ = true;
  }
  cv_.notify_one();
}

WakeSignal::Outcome WakeSignal::Wait(std::stop_token stop,
                                     std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mu_);
  cv_.wait_until(lock, stop, deadline, [&] { return pending_; });
  // Returns with pending_ untouched, so a signal survives a stop.
  if (stop.stop_requested()) return Outcome::kStopped;
  if (!pending_) return Outcome::kTimeout;
  pending_ = false;
  return Outcome::kWoken;
}

bool WakeSignal::TryTake() {
  std::lock_guard lock(mu_);
  bool was = pending_;
  pending_ = false;
  return was;
}

}  // namespace vorlo::jobs
