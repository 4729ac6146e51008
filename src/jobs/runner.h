// The job runner: each registered job runs in a loop of its own thread, once at start when it
// asks for it, then each time its interval has passed since the end of its previous run, and
// early whenever its wake signal is raised. A run never overlaps another run of the same job:
// an in-process lock of the job is tried, and so is the named lock "vorlo.job.<name>", which
// on PostgreSQL also excludes other server processes sharing the database. A run that fails
// or panics is logged and the job simply runs again at its next tick.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/log.h"
#include "base/time.h"
#include "jobs/wake.h"

namespace vorlo::jobs {

inline constexpr Sentinel kErrRegisterAfterStart{"jobs: register after start"};
// Carried by "jobs: invalid job %q".
inline constexpr Sentinel kErrInvalidJob{"jobs: invalid job"};
// Carried by "jobs: duplicate job %q".
inline constexpr Sentinel kErrDuplicateJob{"jobs: duplicate job"};
// Another run of the job holds one of its locks; the tick is skipped without a log line.
inline constexpr Sentinel kErrJobAlreadyRunning{"jobs: job already running"};

struct Job {
  // Non-empty and unique within a runner; the `job` field of its log lines and the end of its
  // lock key.
  std::string name;
  // The pause between the end of one run and the next timer run; must be positive.
  Duration every{};
  bool run_at_start = false;
  // The work; throws on failure. It receives the runner's context and should return soon once
  // that is cancelled.
  std::function<void(const Context&)> run;
  // Raised by the service that owns the job to run it at once; absent: never woken.
  std::shared_ptr<WakeSignal> wake;
};

// The named lock of a run, which on PostgreSQL spans processes (the database's advisory lock).
class Locker {
 public:
  virtual ~Locker() = default;
  // Tries the lock `key` without waiting. Returns the release function when it was obtained
  // (called exactly once, after the run), nullopt when another holder has it; throws when the
  // lock could not be asked for. Called from several job threads at once.
  virtual std::optional<std::function<void()>> TryLock(const Context& ctx,
                                                       std::string_view key) = 0;
};

// A Locker over anything with the database's `TryAdvisoryLock(ctx, name)`: the wiring's
// `LockerOf<store::AdvisoryLocks>`, which must outlive the runner.
template <class Locks>
class LockerOf final : public Locker {
 public:
  explicit LockerOf(Locks& locks) : locks_(locks) {}
  std::optional<std::function<void()>> TryLock(const Context& ctx, std::string_view key) override {
    return locks_.TryAdvisoryLock(ctx, key);
  }

 private:
  Locks& locks_;
};

// "vorlo.job." followed by the job's name.
std::string LockKey(std::string_view job_name);

class Runner {
 public:
  Runner(log::Logger log, std::shared_ptr<Locker> locker);
  // Cancels the loops that are still running and waits for them.
  ~Runner();
  Runner(const Runner&) = delete;
  Runner& operator=(const Runner&) = delete;

  // Throws kErrRegisterAfterStart, kErrInvalidJob or kErrDuplicateJob (in that order of
  // checks); the runner stays as it was.
  void Register(Job job);

  // Starts one loop per job, in registration order, and returns at once. The loops end when
  // `ctx` is cancelled. A second call does nothing.
  void Start(const Context& ctx);

  // Waits until every loop has ended (the start context must be cancelled for that).
  void Wait();

  // The registered names, in registration order.
  std::vector<std::string> Names() const;

 private:
  struct Entry {
    Job job;
    std::mutex running;  // only ever tried
    std::shared_ptr<WakeSignal> wake;
  };

  void Loop(Entry& entry, const Context& ctx);
  void RunOnce(Entry& entry, const Context& ctx, std::string_view trigger);
  // One run; throws its error.
  void Run(Entry& entry, const Context& ctx, std::string_view trigger);

  log::Logger log_;
  std::shared_ptr<Locker> locker_;

  mutable std::mutex mu_;
  std::map<std::string, std::unique_ptr<Entry>, std::less<>> jobs_;
  std::vector<std::string> order_;
  bool started_ = false;

  std::mutex threads_mu_;
  std::vector<std::jthread> threads_;
  CancelFunc cancel_;
};

}  // namespace vorlo::jobs
