/*
 * Guards the job table against accidental edits through its totals and its first and last rows,
 * and checks how bindings become registrations.
 */
#include "jobs/table.h"

#include <set>

#include <gtest/gtest.h>

namespace vorlo::jobs {
namespace {

TEST(JobTable, Shape) {
  std::set<std::string_view> names;
  int woken = 0, at_start = 0;
  for (const JobSpec& spec : kJobTable) {
    // insert reports false for a name already present, which catches duplicates.
    EXPECT_TRUE(names.insert(spec.name).second) << spec.name;
    EXPECT_GT(spec.every.count(), 0) << spec.name;
    woken += !spec.woken_by.empty();
    at_start += spec.run_at_start;
  }
  EXPECT_EQ(woken, 7);
  EXPECT_EQ(at_start, 21);
  EXPECT_EQ(kJobTable.front().name, "outbox.dispatch");
  EXPECT_EQ(kJobTable.back().name, "sensors.reconcile");
}

TEST(JobTable, RegistersBoundJobsInTableOrder) {
  Runner runner(log::Logger(), nullptr);
  auto wake = std::make_shared<WakeSignal>();
  auto noop = [](const Context&) {};
  // The map sorts "sensors.reconcile" before "sessions.cleanup", the reverse of the table, so the
  // expected list below can only come from table order.
  std::map<std::string, JobBinding, std::less<>> bindings = {
      {"sensors.reconcile", {noop, wake}},
      {"outbox.dispatch", {noop, wake}},
      {"sessions.cleanup", {noop, wake}},
  };
  RegisterJobs(runner, bindings);
  EXPECT_EQ(runner.Names(),
            (std::vector<std::string>{"outbox.dispatch", "sessions.cleanup", "sensors.reconcile"}));

  Runner again(log::Logger(), nullptr);
  // One unknown name among three good ones is enough to throw.
  bindings["no.such.job"] = {noop, nullptr};
  EXPECT_THROW(RegisterJobs(again, bindings), Panic);
}

}  // namespace
}  // namespace vorlo::jobs
