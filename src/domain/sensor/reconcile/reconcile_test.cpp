/*
 * Checks the reconcile rules without a database or clock: every subject is built in memory around
 * one fixed instant in Rome. Small builders supply a berth, an annual stay and a transit stay, and
 * each table row changes only what its case needs. The tests climb from the expectation alone,
 * through the verdicts per alert kind, to the diff against alerts already open, and end with
 * staleness and discrepancy. Verdicts are reduced to short codes so that a row can tell holding,
 * clear and neutral apart. Many rows sit exactly on or just beside a default threshold, so
 * changing a default in RuleSettings shifts their outcome.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "domain/sensor/reconcile/reconcile.h"

namespace vorlo::sensor::reconcile {
namespace {

using namespace std::chrono_literals;

// The static owner keeps the zone loaded until the program ends, so the raw pointer stays valid in
// each Input built from it. Because it is created on first call, kNow can already use it during
// static initialisation.
const calendar::Location* Rome() {
  static auto rome = calendar::LoadLocation("Europe/Rome");
  return rome.get();
}

// 2026-03-10 14:00 in Rome (13:00 UTC).
Time Local(int day, int hour, int minute = 0) {
  return Rome()->FromCivil(calendar::CivilTime{2026, 3, day, hour, minute});
}
// At 14:00 the default departure cutoff of 720 minutes, 12:00, has passed, so yesterday's stays no
// longer soften the expectation unless a case passes an earlier time.
const Time kNow = Local(10, 14);
// Must stay the Rome calendar day of kNow, since releases and transit nights are laid out relative
// to it.
const Date kToday = Date::FromCivil(2026, 3, 10);

// Covers the whole of 2026, so the same stay serves as today's and as yesterday's. An empty vessel
// gives a contract without a boat, and the with_consent policy leaves release proposals possible.
Stay Annual(std::string vessel = "v1") {
  return Stay{.allocation_id = "a1", .contract_id = "c1", .contract_kind = "mooring",
              .contract_term = "annual", .status = "active", .vessel_id = std::move(vessel),
              .first_night = Date::FromCivil(2026, 1, 1), .last_night = Date::FromCivil(2026, 12, 31),
              .allocation_kind = "contract", .release_policy = "with_consent"};
}

// Runs from the first night to three days later: a start on 9 March ends with the night of 12
// March, so it still covers today.
Stay Transit(std::string status, Date first) {
  return Stay{.allocation_id = "a2", .contract_id = "c2", .contract_kind = "transit",
              .status = std::move(status), .vessel_id = "v2", .first_night = first,
              .last_night = first.AddDays(3), .allocation_kind = "transit"};
}

// A contact one minute ago keeps device_silent clear, and the unset battery keeps battery_low
// neutral, so neither disturbs cases about occupancy.
Subject Berth(std::string physical, Time since) {
  return Subject{.device_id = "d1", .resource_type = "berth", .resource_id = "b1",
                 .created_at = Local(1, 0), .physical = std::move(physical),
                 .physical_since = since, .last_contact_at = kNow - 1min};
}

// Copies the subject, so later changes to the caller's object do not reach the input's list.
Input In(const Subject& s, RuleSettings set = {}) {
  return Input{.now = kNow, .loc = Rome(), .settings = set, .subjects = {s}};
}

// "H:<key>", "C" or "N" per kind.
std::string Code(const Verdict& v) { return v.holds ? "H:" + v.key : v.clear ? "C" : "N"; }

TEST(ReconcileTest, ExpectationOfTheStaysOnTheResource) {
  // Covers only tonight and only allocation a1, the one Annual() returns; both must match for the
  // release to lift that stay's expectation.
  Release rel{.id = "r1", .allocation_id = "a1", .from_night = kToday, .to_night = kToday};
  Stay resale = Transit("arrived", kToday);
  resale.allocation_id = "a9";
  struct Case {
    std::string name;
    std::function<void(Subject&)> setup;
    Time now;
    std::string want;
  };
  // The row "annual in port" sets no presence at all: a vessel without a presence row counts as
  // being in its berth. The last two rows bracket the cutoff, 11:59 being minute 719 and 12:00
  // minute 720, which no longer counts as before it.
  std::vector<Case> cases = {
      {"nothing", [](Subject&) {}, kNow, "free"},
      {"informational", [](Subject& s) { s.informational = true; }, kNow, "none"},
      {"annual in port", [](Subject& s) { s.facts.today = {Annual()}; }, kNow, "occupied"},
      {"annual out",
       [](Subject& s) {
         s.facts.today = {Annual()};
         s.facts.presences["v1"] = Presence{.vessel_id = "v1", .state = "out"};
       },
       kNow, "free"},
      {"no vessel", [](Subject& s) { s.facts.today = {Annual("")}; }, kNow, "free"},
      {"block",
       [](Subject& s) {
         // Keeps the contract and vessel of the annual stay, so only the allocation kind turns the
         // expectation from occupied to free.
         Stay b = Annual();
         b.allocation_kind = "block";
         s.facts.today = {b};
       },
       kNow, "free"},
      {"hold",
       [](Subject& s) {
         Stay h = Annual();
         h.allocation_kind = "hold";
         s.facts.today = {h};
       },
       kNow, "either"},
      {"released", [&](Subject& s) {
         s.facts.today = {Annual()};
         s.facts.releases = {rel};
       }, kNow, "free"},
      {"released and resold to an arrived transit", [&](Subject& s) {
         s.facts.today = {Annual()};
         // A copy, because rel is captured by reference and shared with the case above.
         Release r = rel;
         r.resold = true;
         r.resale_stay = resale;
         s.facts.releases = {r};
       }, kNow, "occupied"},
      {"transit confirmed", [](Subject& s) { s.facts.today = {Transit("confirmed", kToday)}; }, kNow,
       "either"},
      {"transit arrived", [](Subject& s) { s.facts.today = {Transit("arrived", kToday)}; }, kNow,
       "occupied"},
      {"transit no show", [](Subject& s) { s.facts.today = {Transit("no_show", kToday)}; }, kNow,
       "free"},
      {"last night's boat before the cutoff", [](Subject& s) { s.facts.yesterday = {Annual()}; },
       Local(10, 11, 59), "either"},
      {"last night's boat at the cutoff", [](Subject& s) { s.facts.yesterday = {Annual()}; },
       Local(10, 12, 0), "free"},
  };
  for (const auto& c : cases) {
    Subject s = Berth("free", kNow - 1h);
    c.setup(s);
    EXPECT_EQ(Expect(c.now, Rome(), s, RuleSettings{}), c.want) << c.name;
  }
  // With a cutoff of 0 there is no morning grace: one minute past midnight, last night's boat
  // already leaves the berth expected free.
  Subject s = Berth("free", kNow - 1h);
  s.facts.yesterday = {Annual()};
  EXPECT_EQ(Expect(Local(10, 0, 1), Rome(), s, RuleSettings{.departure_cutoff_minutes = 0}),
            "free");
}

TEST(ReconcileTest, VerdictsOfTheRules) {
  // The key is built from the start of the state, here 13:40 in Rome, giving
  // occ:2026-03-10T12:40:00Z. It therefore stays the same from run to run while the boat lies
  // there, and a new occupancy gets a new key.
  const std::string occKey = "occ:" + TimeKey(kNow - 20min);
  struct Case {
    std::string name;
    std::function<void(Subject&, RuleSettings&)> setup;
    std::map<std::string, std::string> want;  // kinds not named are not checked
    std::string presence;                     // "", "arrived" or "departed"
  };
  // Rows start from a berth occupied for 20 minutes with no stays. The battery rows show a gap
  // between raising and clearing: 19 holds, 20 and 24 are neutral, 25 clears, so a reading
  // hovering around 20 does not make the alert flap.
  std::vector<Case> cases = {
      {"occupied free berth after the threshold",
       [](Subject& s, RuleSettings&) { s.physical_since = kNow - 20min; },
       {{"unexpected_occupied", occKey}, {"early_return", "C"}, {"transit_arrival", "C"}},
       ""},
      {"occupied free berth exactly at the threshold",
       [](Subject& s, RuleSettings&) { s.physical_since = kNow - 15min; },
       {{"unexpected_occupied", "H:occ:" + TimeKey(kNow - 15min)}}, ""},
      {"occupied free berth below the threshold",
       [](Subject& s, RuleSettings&) { s.physical_since = kNow - 14min; },
       {{"unexpected_occupied", "N"}}, ""},
      {"unknown state",
       [](Subject& s, RuleSettings&) {
         // An unknown state ends unexpected_occupied but is neutral for early_return, even with a
         // matching release, so an open early return survives a sensor dropout.
         s.physical = "unknown";
         s.facts.releases = {Release{.id = "r1", .allocation_id = "a1", .from_night = kToday,
                                     .to_night = kToday}};
       },
       {{"unexpected_occupied", "C"}, {"early_return", "N"}}, ""},
      {"informational",
       [](Subject& s, RuleSettings&) {
         // Only the five occupancy kinds go clear; silence and battery concern the device itself
         // and are still judged. Without any contact the key ends in "never" instead of a time.
         s.informational = true;
         s.battery_pct = 10;
         s.last_contact_at.reset();
       },
       {{"unexpected_occupied", "C"}, {"early_return", "C"}, {"transit_arrival", "C"},
        {"return_detected", "C"}, {"release_proposal", "C"}, {"device_silent", "H:silent:never"},
        {"battery_low", "H:battery"}},
       ""},
      {"inactive",
       [](Subject& s, RuleSettings&) {
         // Inactivity outranks the reading: 10 percent would hold on an active device.
         s.active = false;
         s.battery_pct = 10;
       },
       {{"unexpected_occupied", "C"}, {"device_silent", "C"}, {"battery_low", "C"}}, ""},
      {"early return on released nights",
       [](Subject& s, RuleSettings&) {
         // Two releases cover tonight, and the key names r1 although r2 is listed first. The
         // released berth is expected free, yet unexpected_occupied is clear, so one boat does not
         // raise two alerts.
         s.facts.today = {Annual()};
         s.facts.releases = {Release{.id = "r2", .allocation_id = "a1", .from_night = kToday,
                                     .to_night = kToday},
                             Release{.id = "r1", .allocation_id = "a1", .from_night = kToday,
                                     .to_night = kToday}};
       },
       {{"early_return", "H:release:r1"}, {"unexpected_occupied", "C"}}, ""},
      {"resale arrived",
       [](Subject& s, RuleSettings&) {
         // The boat in the berth is taken for the resale guest, so it is no early return.
         s.facts.releases = {Release{.id = "r1", .allocation_id = "a1", .from_night = kToday,
                                     .to_night = kToday, .resold = true,
                                     .resale_status = "arrived"}};
       },
       {{"early_return", "C"}}, ""},
      {"transit confirmed yesterday, occupied since 23:00 of its first night",
       [](Subject& s, RuleSettings&) {
         // The occupancy began on 9 March, the stay's first day, so it can be the guest's arrival.
         s.physical_since = Local(9, 23);
         s.facts.today = {Transit("confirmed", kToday.AddDays(-1))};
       },
       {{"transit_arrival", "H:contract:c2"}}, ""},
      {"transit confirmed, occupied since before its first night",
       [](Subject& s, RuleSettings&) {
         // One hour before 9 March begins: this boat was there before the stay, so the rule gives
         // no opinion.
         s.physical_since = Local(8, 23);
         s.facts.today = {Transit("confirmed", kToday.AddDays(-1))};
       },
       {{"transit_arrival", "N"}}, ""},
      {"transit confirmed, just arrived",
       [](Subject& s, RuleSettings&) {
         // One minute is enough here; the 15 minute threshold of unexpected_occupied does not
         // apply to arrivals.
         s.physical_since = kNow - 1min;
         s.facts.today = {Transit("confirmed", kToday)};
       },
       {{"transit_arrival", "H:contract:c2"}}, ""},
      {"two boats make the single-stay rules clear",
       [](Subject& s, RuleSettings&) {
         // With two allocations the sensor cannot tell whose boat it sees. The verdicts are clear
         // rather than neutral, so alerts opened while there was one stay go away.
         Stay t = Transit("confirmed", kToday);
         Stay t2 = t;
         t2.allocation_id = "a3";
         s.facts.today = {t, t2};
       },
       {{"transit_arrival", "C"}, {"return_detected", "C"}, {"release_proposal", "C"}}, ""},
      {"vessel out came back",
       [](Subject& s, RuleSettings&) {
         // Out since 12:00 and occupied since 13:40: the occupancy is younger than the departure,
         // so it counts as a return.
         s.facts.today = {Annual()};
         s.facts.presences["v1"] = Presence{.vessel_id = "v1", .state = "out",
                                            .presence_id = "p1", .since = kNow - 2h};
       },
       {{"return_detected", "H:presence:p1"}, {"unexpected_occupied", "C"}}, ""},
      {"vessel out came back, sensor departure: automatic arrival",
       [](Subject& s, RuleSettings& set) {
         // The departure came from the sensor and the effect is enabled, so an arrival record
         // takes the place of the alert.
         set.presence_effect_enabled = true;
         s.facts.today = {Annual()};
         s.facts.presences["v1"] = Presence{.vessel_id = "v1", .state = "out",
                                            .last_source = "sensor", .presence_id = "p1",
                                            .since = kNow - 2h};
       },
       {{"return_detected", "C"}}, "arrived"},
      {"vessel out, occupied since before it left",
       [](Subject& s, RuleSettings&) {
         // The berth was occupied 19 minutes before the vessel was recorded as out, so the state
         // proves no return.
         s.facts.today = {Annual()};
         s.facts.presences["v1"] = Presence{.vessel_id = "v1", .state = "out",
                                            .presence_id = "p1", .since = kNow - 1min};
       },
       {{"return_detected", "N"}}, ""},
      {"free for six hours: automatic departure",
       [](Subject& s, RuleSettings& set) {
         // Exactly the default of six hours, which already counts. No presence row is needed for
         // the vessel to be recorded as departed.
         set.presence_effect_enabled = true;
         s.physical = "free";
         s.physical_since = kNow - 6h;
         s.facts.today = {Annual()};
       },
       {{"release_proposal", "N"}}, "departed"},
      {"free a little less than six hours: no departure",
       [](Subject& s, RuleSettings& set) {
         set.presence_effect_enabled = true;
         s.physical = "free";
         s.physical_since = kNow - 6h + 1s;
         s.facts.today = {Annual()};
       },
       {}, ""},
      {"out for days: release proposal up to the day before the return",
       [](Subject& s, RuleSettings&) {
         // Three days is the default wait and is met exactly. The key joins the allocation and the
         // start of the free state: alloc:a1:2026-03-07T13:00:00Z.
         s.physical = "free";
         s.physical_since = kNow - 72h;
         s.facts.today = {Annual()};
         s.facts.presences["v1"] = Presence{.vessel_id = "v1", .state = "out",
                                            .expected_return_on = kToday.AddDays(4)};
       },
       {{"release_proposal", "H:alloc:a1:" + TimeKey(kNow - 72h)}}, ""},
      {"out for days, back tomorrow: neutral",
       [](Subject& s, RuleSettings&) {
         // Only the return date differs from the case above. Neutral means no new proposal, while
         // one already open stays.
         s.physical = "free";
         s.physical_since = kNow - 72h;
         s.facts.today = {Annual()};
         s.facts.presences["v1"] = Presence{.vessel_id = "v1", .state = "out",
                                            .expected_return_on = kToday.AddDays(1)};
       },
       {{"release_proposal", "N"}}, ""},
      {"release policy never",
       [](Subject& s, RuleSettings&) {
         Stay st = Annual();
         st.release_policy = "never";
         s.facts.today = {st};
       },
       {{"release_proposal", "C"}}, ""},
      {"silent since the threshold",
       [](Subject& s, RuleSettings&) { s.last_contact_at = kNow - 180min; },
       {{"device_silent", "H:silent:" + TimeKey(kNow - 180min)}}, ""},
      {"battery at 19", [](Subject& s, RuleSettings&) { s.battery_pct = 19; },
       {{"battery_low", "H:battery"}}, ""},
      {"battery at 20", [](Subject& s, RuleSettings&) { s.battery_pct = 20; },
       {{"battery_low", "N"}}, ""},
      {"battery at 24", [](Subject& s, RuleSettings&) { s.battery_pct = 24; },
       {{"battery_low", "N"}}, ""},
      {"battery at 25", [](Subject& s, RuleSettings&) { s.battery_pct = 25; },
       {{"battery_low", "C"}, {"device_silent", "C"}}, ""},
  };
  for (const auto& c : cases) {
    Subject s = Berth("occupied", kNow - 20min);
    RuleSettings set;
    c.setup(s, set);
    // The input is built after setup because it copies both the subject and the settings.
    Verdicts v = EvaluateSubject(In(s, set), s);
    for (const auto& [kind, want] : c.want) {
      // Bare keys such as occKey get the "H:" prefix here, so a row may write a holding verdict
      // either way.
      std::string w = want == "C" || want == "N" || want.starts_with("H:") ? want : "H:" + want;
      // Indexing inserts a default verdict for a missing kind, which reads as "N", the same as
      // neutral.
      EXPECT_EQ(Code(v.by_kind[kind]), w) << c.name << " " << kind;
    }
    // Checked in each row, so rows with an empty string also prove that no presence record slips
    // out.
    EXPECT_EQ(v.presence ? v.presence->event : "", c.presence) << c.name;
    if (v.presence) {
      // The record carries the moment the state began, not the time of the run: after six free
      // hours at 14:00 the departure is dated 08:00.
      EXPECT_EQ(v.presence->at, s.physical_since) << c.name;
    }
  }
}

TEST(ReconcileTest, EvaluateDiffsAgainstTheUnclearedAlerts) {
  Subject s = Berth("occupied", kNow - 20min);
  // High enough for a clear verdict instead of the neutral one an absent reading gives, which the
  // last row needs to clear its open battery alert.
  s.battery_pct = 50;
  const std::string key = "occ:" + TimeKey(kNow - 20min);
  // Actions are compared member by member, so a ref other than physical_since being filled would
  // fail the test. The lambda reads s by reference; s must stay unchanged until the last call.
  auto open = [&](std::string k) { return Action{.open = OpenAlert{"d1", "unexpected_occupied", k,
                                                                   Refs{.physical_since = s.physical_since}}}; };
  // A clearing names device and kind but no condition key, so it ends all open alerts of that
  // kind. That is why a current key found beside an older one is cleared and then opened again.
  auto clear = [](std::string kind) { return Action{.clear = ClearCondition{"d1", std::move(kind)}}; };
  struct Case {
    std::string name;
    std::vector<AlertKey> uncleared;
    std::vector<Action> want;
  };
  // Clear verdicts yield no action unless an alert of that kind is open, as the first row shows.
  // In the last row the clearings follow the order of kKinds, not that of the open list.
  std::vector<Case> cases = {
      {"nothing open", {}, {open(key)}},
      {"same key open", {{"d1", "unexpected_occupied", key}}, {}},
      {"older key open", {{"d1", "unexpected_occupied", "occ:old"}},
       {clear("unexpected_occupied"), open(key)}},
      {"same and older key", {{"d1", "unexpected_occupied", key}, {"d1", "unexpected_occupied", "occ:old"}},
       {clear("unexpected_occupied"), open(key)}},
      {"cleared conditions and a neutral one",
       {{"d1", "battery_low", "battery"}, {"d1", "early_return", "release:r1"}, {"d1", "release_proposal", "x"}},
       {clear("release_proposal"), clear("early_return"), clear("battery_low"), open(key)}},
  };
  for (const auto& c : cases) {
    Input in = In(s);
    in.open = c.uncleared;
    EXPECT_EQ(Evaluate(in), c.want) << c.name;
  }

  // Subjects by device id, each once; clearings, openings, then the presence record.
  Subject a = Berth("free", kNow - 7h);
  // Sorts before d1 although it stands second in the input, so its actions must come first.
  a.device_id = "d0";
  a.facts.today = {Annual()};
  Subject b = s;
  // A second entry for d1 with another state. The opening expected at the end shows that the first
  // entry wins and this one is dropped.
  b.physical = "free";
  Input in{.now = kNow, .loc = Rome(), .settings = RuleSettings{.presence_effect_enabled = true},
           .subjects = {s, a, b}, .open = {{"d0", "battery_low", "battery"}}};
  a.battery_pct = 30;
  // The input took its copy of a before the battery was set, so it is replaced; without a reading
  // the open battery alert would stay.
  in.subjects[1] = a;
  std::vector<Action> got = Evaluate(in);
  // Stops the test on a wrong count, since the lines below index three elements.
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], (Action{.clear = ClearCondition{"d0", "battery_low"}}));
  ASSERT_TRUE(got[1].presence);
  EXPECT_EQ(got[1].presence->event, "departed");
  EXPECT_EQ(got[2], open(key));
}

TEST(ReconcileTest, StaleAndExpectedPhysical) {
  Subject s = Berth("occupied", kNow - 20min);
  Input in = In(s);
  EXPECT_FALSE(Stale("unexpected_occupied", "occ:" + TimeKey(kNow - 20min), in, s));
  // The rule still holds, but under another key, so the alert describes an earlier occupancy.
  EXPECT_TRUE(Stale("unexpected_occupied", "occ:older", in, s));
  EXPECT_FALSE(Stale("battery_low", "battery", in, s));  // neutral without a reading
  // An unknown kind is not stale, so it gives no ground for dropping an alert.
  EXPECT_FALSE(Stale("no_such_kind", "", in, s));
  s.physical = "free";
  // The verdict is now clear, which makes any key stale. The input still lists the occupied copy;
  // the subject passed in decides.
  EXPECT_TRUE(Stale("unexpected_occupied", "occ:x", in, s));

  struct Case {
    std::string physical;
    std::chrono::minutes stable;
    bool annual;
    std::string expect;
    bool discrepancy;
  };
  // The default 15 minutes count from the exact minute on, and in both directions: a free berth
  // that should be occupied is a discrepancy too. An unknown state contradicts nothing, however
  // long it lasts.
  for (const Case& c : std::vector<Case>{{"occupied", 15min, false, "free", true},
                                         {"occupied", 14min, false, "free", false},
                                         {"free", 20min, true, "occupied", true},
                                         {"unknown", 20min, true, "occupied", false},
                                         {"occupied", 20min, true, "occupied", false}}) {
    Subject x = Berth(c.physical, kNow - c.stable);
    if (c.annual) x.facts.today = {Annual()};
    auto [e, d] = ExpectedPhysical(In(x), x);
    // The expectation is returned even when the state is too young to count as a contradiction.
    EXPECT_EQ(e, c.expect) << c.physical;
    EXPECT_EQ(d, c.discrepancy) << c.physical << " " << c.stable.count();
  }
}

}  // namespace
}  // namespace vorlo::sensor::reconcile
