// A one-slot wake signal. A service that queues background work raises it after the commit
// that queued the work; the job that drains the queue waits on it beside its timer. Raising
// never waits for the reader, and raises that come while one is pending coalesce into it, so
// any number of raises during a run lead to exactly one further run.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace vorlo::jobs {

class WakeSignal {
 public:
  WakeSignal() = default;
  WakeSignal(const WakeSignal&) = delete;
  WakeSignal& operator=(const WakeSignal&) = delete;

  // Leaves one pending signal. Safe from any thread.
  void Raise();

  enum class Outcome { kWoken, kTimeout, kStopped };
  // Waits until a signal is pending (and takes it), `deadline` passes or `stop` is requested.
  // A stop wins over a pending signal. Meant for one reader: the job's loop.
  Outcome Wait(std::stop_token stop, std::chrono::steady_clock::time_point deadline);

  // Takes the pending signal without waiting; true when there was one.
  bool TryTake();

 private:
  std::mutex mu_;
  std::condition_variable_any cv_;
  bool pending_ = false;
};

}  // namespace vorlo::jobs
