#include "jobs/runner.h"

#include <execinfo.h>

#include <chrono>
#include <cstdlib>
#include <exception>
#include <typeinfo>
#include <utility>

#include <fmt/format.h>

#include "base/quote.h"

namespace vorlo::jobs {
namespace {

using SteadyClock = std::chrono::steady_clock;

// The current thread's stack as text, one frame a line. Taken where the panic is caught: the
// frames of the job loop and the run, which is what tells which job and trigger it was.
std::string StackText() {
  void* frames[64];
  int n = backtrace(frames, 64);
  char** symbols = backtrace_symbols(frames, n);
  std::string out;
  if (symbols == nullptr) return out;
  for (int i = 0; i < n; ++i) {
    out += symbols[i];
    out += '\n';
  }
  std::free(symbols);  // NOLINT(cppcoreguidelines-no-malloc): backtrace_symbols allocates
  return out;
}

}  // namespace

std::string LockKey(std::string_view job_name) { return fmt::format("vorlo.job.{}", job_name); }

Runner::Runner(log::Logger log, std::shared_ptr<Locker> locker)
    : log_(std::move(log)), locker_(std::move(locker)) {}

Runner::~Runner() {
  cancel_();
  Wait();
}

void Runner::Register(Job job) {
  std::lock_guard lock(mu_);
  if (started_) throw Error(kErrRegisterAfterStart);
  if (job.name.empty() || !job.run || job.every <= Duration::zero()) {
    throw Error(fmt::format("jobs: invalid job {}", Quote(job.name))).WithSentinel(kErrInvalidJob);
  }
  if (jobs_.contains(job.name)) {
    throw Error(fmt::format("jobs: duplicate job {}", Quote(job.name)))
        .WithSentinel(kErrDuplicateJob);
  }
  auto entry = std::make_unique<Entry>();
  // A job without a wake signal waits on one that nobody raises, so every loop waits alike.
  entry->wake = job.wake ? job.wake : std::make_shared<WakeSignal>();
  entry->job = std::move(job);
  order_.push_back(entry->job.name);
  std::string name = entry->job.name;
  jobs_.emplace(std::move(name), std::move(entry));
}

void Runner::Start(const Context& ctx) {
  std::vector<Entry*> entries;
  {
    std::lock_guard lock(mu_);
    if (started_) return;
    started_ = true;
    for (const std::string& name : order_) entries.push_back(jobs_.find(name)->second.get());
  }
  auto [loop_ctx, cancel] = ctx.WithCancel();
  std::lock_guard lock(threads_mu_);
  cancel_ = cancel;
  for (Entry* entry : entries) {
    threads_.emplace_back([this, entry, loop_ctx = loop_ctx] { Loop(*entry, loop_ctx); });
  }
}

void Runner::Wait() {
  std::lock_guard lock(threads_mu_);
  for (std::jthread& t : threads_) {
    if (t.joinable()) t.join();
  }
}

std::vector<std::string> Runner::Names() const {
  std::lock_guard lock(mu_);
  return order_;
}

void Runner::Loop(Entry& entry, const Context& ctx) {
  const Job& job = entry.job;
  if (job.run_at_start && !ctx.Done()) RunOnce(entry, ctx, "start");
  // The interval is measured from the end of the last run, whatever triggered it, so a wake
  // restarts the full interval and never causes an extra timer run.
  auto due = SteadyClock::now() + job.every;
  while (!ctx.Done()) {
    switch (entry.wake->Wait(ctx.StopToken(), due)) {
      case WakeSignal::Outcome::kStopped:
        return;
      case WakeSignal::Outcome::kTimeout:
        RunOnce(entry, ctx, "timer");
        break;
      case WakeSignal::Outcome::kWoken:
        RunOnce(entry, ctx, "wake");
        break;
    }
    due = SteadyClock::now() + job.every;
  }
}

void Runner::RunOnce(Entry& entry, const Context& ctx, std::string_view trigger) {
  try {
    Run(entry, ctx, trigger);
  } catch (const Error& e) {
    if (errors::Is(e, kErrJobAlreadyRunning) || ctx.Done()) return;
    log_.Error("job failed", {{"job", entry.job.name}, {"trigger", trigger}, {"error", e}});
  } catch (const std::exception& e) {
    // Only a locker can get here (the target's exceptions are recovered in Run).
    if (ctx.Done()) return;
    log_.Error("job failed", {{"job", entry.job.name}, {"trigger", trigger}, {"error", e}});
  }
}

void Runner::Run(Entry& entry, const Context& ctx, std::string_view trigger) {
  const Job& job = entry.job;
  std::unique_lock running(entry.running, std::try_to_lock);
  if (!running.owns_lock()) throw Error(kErrJobAlreadyRunning);
  // An error of the named lock ends the run before the target, unwinding the entry's lock.
  std::optional<std::function<void()>> release = locker_->TryLock(ctx, LockKey(job.name));
  if (!release) throw Error(kErrJobAlreadyRunning);

  auto start = SteadyClock::now();
  std::optional<Error> failure;
  std::string panic_text;
  bool panicked = false;
  try {
    job.run(ctx);
  } catch (const Error& e) {
    failure = e;
  } catch (const std::exception& e) {
    // A Panic, or any other exception that escaped the target: a programming error, recovered
    // so that the process and the job go on.
    panicked = true;
    panic_text = e.what();
  } catch (...) {
    panicked = true;
    panic_text = "unknown exception";
  }
  if (panicked) {
    failure = Error(fmt::format("jobs: {} panicked: {}", job.name, panic_text));
    log_.Error("job panicked", {{"job", job.name}, {"panic", panic_text}, {"stack", StackText()}});
  }
  auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start);
  log_.Debug("job run", {{"job", job.name},
                         {"trigger", trigger},
                         {"duration_ms", static_cast<int64_t>(elapsed.count())},
                         {"ok", !failure.has_value()}});
  if (*release) (*release)();
  running.unlock();
  if (failure) throw *failure;
}

}  // namespace vorlo::jobs
