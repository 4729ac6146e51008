// The server's scheduled jobs, in one table: name, interval, whether the job runs at start and
// whether a service wakes it. The application binds each job to the operation of the service
// that owns it; a job is registered once its service exists (each service's wiring adds the
// binding of its job), always in table order.
#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/time.h"
#include "jobs/runner.h"
#include "jobs/wake.h"

namespace vorlo::jobs {

struct JobSpec {
  std::string_view name;
  Duration every;
  bool run_at_start;
  // The service whose wake signal wakes the job; empty: never woken.
  std::string_view woken_by;
  // The operation the job calls, for the reader.
  std::string_view target;
};

extern const std::array<JobSpec, 39> kJobTable;

// What a service hands over for its job: the operation and, for a woken job, its signal.
struct JobBinding {
  std::function<void(const Context&)> run;
  std::shared_ptr<WakeSignal> wake;
};

// Registers, in table order, every job of the table that has a binding, with the table's
// interval and start flag; the wake signal is taken only for the jobs that the table marks as
// woken. The first refused registration is thrown unchanged. A binding for a name that the
// table lacks is a programming error (Panic).
void RegisterJobs(Runner& runner, const std::map<std::string, JobBinding, std::less<>>& bindings);

}  // namespace vorlo::jobs
