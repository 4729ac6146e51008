/*
 * Checks the state machine by value, with no clock or storage. StepAll threads one state through a
 * list of readings and collects changes and outcomes, and a table compares these with the expected
 * end state. The second test calls Silence and Moved directly on a state with an open candidate
 * run, then feeds their results back in to show that neither reports the same fall to unknown
 * twice.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "domain/sensor/hysteresis/hysteresis.h"

namespace vorlo::sensor::hysteresis {
namespace {

using namespace std::chrono_literals;

const Time kT0{std::chrono::seconds(1700000000)};  // "10:00:00"

struct Reading {
  Duration at;  // after kT0
  std::string state;
};

struct RunResult {
  State state;
  std::vector<Change> changes;
  std::vector<Outcome> outcomes;
};

RunResult StepAll(State s, int64_t n, Duration d, const std::vector<Reading>& readings) {
  RunResult out;
  // Each result's state is moved into the next call, so a run of readings can build up across
  // steps. Stale readings leave an outcome too, which keeps outcomes in line with readings by
  // position.
  for (const auto& r : readings) {
    auto res = Step(kT0 + std::chrono::duration_cast<std::chrono::microseconds>(r.at), r.state, n,
                    d, std::move(s));
    s = std::move(res.state);
    if (res.change) out.changes.push_back(*res.change);
    out.outcomes.push_back(res.outcome);
  }
  out.state = std::move(s);
  return out;
}

// The physical state begins an hour before kT0, so readings at kT0 are not stale for lying before
// it. last_observed stays zero, so the first reading has nothing to be compared with.
State Free() {
  State s;
  s.physical = "free";
  s.physical_since = kT0 - 1h;
  return s;
}

TEST(Hysteresis, Step) {
  struct Case {
    std::string name;
    State start;
    int64_t n;
    Duration d;
    std::vector<Reading> readings;
    std::vector<Change> changes;
    std::string physical;
    std::string candidate;
    int64_t count;
  };
  // In the case with D of 30 s, the reading at 40 s would already confirm if 30 s were used as
  // given. The minimum of a minute holds it back until 60 s, and the change is still dated kT0.
  std::vector<Case> cases = {
      {"two readings confirm", Free(), 2, 5min, {{0s, "occupied"}, {30s, "occupied"}},
       {{"free", "occupied", kT0, "readings"}}, "occupied", "", 0},
      {"duration confirms", Free(), 3, 5min, {{0s, "occupied"}, {6min, "occupied"}},
       {{"free", "occupied", kT0, "duration"}}, "occupied", "", 0},
      {"return to physical clears the run", Free(), 2, 5min,
       {{0s, "occupied"}, {10s, "free"}, {20s, "occupied"}}, {}, "free", "occupied", 1},
      {"each new text starts a run", Free(), 2, 5min,
       {{0s, "occupied"}, {10s, "unknown"}, {20s, "occupied"}}, {}, "free", "occupied", 1},
      {"N of 0 acts as 1", Free(), 0, 5min, {{0s, "occupied"}},
       {{"free", "occupied", kT0, "readings"}}, "occupied", "", 0},
      {"D of 30 s acts as a minute", Free(), 5, 30s,
       {{0s, "occupied"}, {40s, "occupied"}, {60s, "occupied"}},
       {{"free", "occupied", kT0, "duration"}}, "occupied", "", 0},
      {"same time is stale", Free(), 2, 5min, {{0s, "occupied"}, {0s, "occupied"}}, {}, "free",
       "occupied", 1},
      {"fresh state reads as unknown", State{}, 2, 5min, {{0s, "unknown"}}, {}, "unknown", "", 0},
      {"bad reading text is unknown", Free(), 1, 5min, {{0s, "bogus"}},
       {{"free", "unknown", kT0, "readings"}}, "unknown", "", 0},
      {"first run of a new device", State{}, 2, 5min, {{0s, "free"}, {1s, "free"}},
       {{"unknown", "free", kT0, "readings"}}, "free", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r = StepAll(c.start, c.n, c.d, c.readings);
    EXPECT_EQ(r.changes, c.changes);
    EXPECT_EQ(r.state.physical, c.physical);
    EXPECT_EQ(r.state.candidate, c.candidate);
    EXPECT_EQ(r.state.candidate_count, c.count);
  }
  // Stale outcomes: not newer than the last observation, or before the physical state began.
  RunResult same = StepAll(Free(), 2, 5min, {{0s, "occupied"}, {0s, "free"}});
  EXPECT_EQ(same.outcomes, (std::vector<Outcome>{Outcome::kApplied, Outcome::kStale}));
  State late = Free();
  late.physical_since = kT0 + 1h;
  RunResult before = StepAll(late, 1, 5min, {{0s, "occupied"}});
  EXPECT_EQ(before.outcomes, (std::vector<Outcome>{Outcome::kStale}));
  // A reading from before the physical state still moves last_observed, while the state itself
  // stays as it was.
  EXPECT_EQ(before.state.last_observed, kT0);
  EXPECT_EQ(before.state.physical, "free");
  EXPECT_TRUE(before.changes.empty());
  // A confirmed change moves PhysicalSince to the run's start.
  RunResult confirmed = StepAll(Free(), 2, 5min, {{0s, "occupied"}, {30s, "occupied"}});
  EXPECT_EQ(confirmed.state.physical_since, kT0);
  EXPECT_EQ(confirmed.state.last_observed, kT0 + 30s);
  EXPECT_TRUE(IsZero(confirmed.state.candidate_since));
}

TEST(Hysteresis, SilenceAndMove) {
  State s = Free();
  s.last_observed = kT0;
  s.candidate = "occupied";
  s.candidate_since = kT0;
  s.candidate_count = 1;
  EXPECT_FALSE(Silence(kT0 + 30min - 1us, 30min, s).change);
  // The comparison uses the silence in full: exactly 30 minutes have passed, which is 1 ns short.
  // Only the time of a change is cut to microseconds.
  EXPECT_FALSE(Silence(kT0 + 30min, 30min + 1ns, s).change);
  Transition t = Silence(kT0 + 2h, 30min, s);
  ASSERT_TRUE(t.change);
  // The change is dated when the silence ran out, 30 minutes after the last observation, although
  // the call comes at two hours.
  EXPECT_EQ(*t.change, (Change{"free", "unknown", kT0 + 30min, "silence"}));
  EXPECT_EQ(t.state.physical, "unknown");
  EXPECT_EQ(t.state.physical_since, kT0 + 30min);
  EXPECT_EQ(t.state.last_observed, kT0);
  EXPECT_TRUE(t.state.candidate.empty());
  EXPECT_FALSE(Silence(kT0 + 3h, 30min, t.state).change);  // already unknown
  State never = Free();
  EXPECT_FALSE(Silence(kT0 + 100h, 30min, never).change);  // never observed
  // A late reading from before the silence instant cannot undo it.
  auto late = Step(kT0 + 10min, "free", 1, 5min, t.state);
  // Ten minutes is newer than last_observed at kT0 but earlier than physical_since at 30 minutes,
  // so the second stale check in Step catches it.
  EXPECT_EQ(late.outcome, Outcome::kStale);

  Transition m = Moved(s, kT0 + 5min);
  ASSERT_TRUE(m.change);
  EXPECT_EQ(*m.change, (Change{"free", "unknown", kT0 + 5min, "device_moved"}));
  EXPECT_EQ(m.state.physical_since, kT0 + 5min);
  Transition again = Moved(m.state, kT0 + 6min);
  EXPECT_FALSE(again.change);
  // A second move reports no change but still restarts the unknown state at the later time.
  EXPECT_EQ(again.state.physical_since, kT0 + 6min);
  EXPECT_FALSE(Moved(State{}, kT0).change);
}

}  // namespace
}  // namespace vorlo::sensor::hysteresis
