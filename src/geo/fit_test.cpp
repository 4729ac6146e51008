/*
 * Exercises Check, FillBP and Worse from one base boat and one base berth that fit each other
 * without issues. The table test changes a fresh copy of both for each case and compares the
 * complete issue lists, so an unexpected extra issue fails as well as a missing one. The other
 * tests cover the early returns, the fill arithmetic and the ranking of results.
 */
#include "geo/fit.h"

#include <gtest/gtest.h>

namespace vorlo::geo::fit {
namespace {

using calendar::Date;

}  // namespace

// Stands outside the unnamed namespaces so that argument-dependent lookup finds it beside Issue;
// GoogleTest then prints issues readably when a comparison fails.
void PrintTo(const Issue& i, std::ostream* os) { *os << i.code << "(" << i.limit << "/" << i.actual << ")"; }

namespace {

// The boat's cover ends on this same day, so the base case sits on the last date that gives no
// insurance warning.
const Date kLastNight = Date::FromCivil(2025, 8, 31);

Vessel Boat() {
  Vessel v;
  v.loa = 1000;
  v.beam = 300;
  v.insurance_until = kLastNight;
  return v;
}

// Sets no length, beam, depth or weight limits, so a case meets only the limits its setup adds.
Target Berth() {
  Target t;
  t.kind = "berth";
  t.length = 1200;
  t.width = 400;
  return t;
}

// In field order: length tolerance 50, safety clearance 30, depth warning margin 30, and a waste
// threshold of 0, which keeps the fill warning out of the table.
const Rules kRules{50, 30, 30, 0};

TEST(Fit, TableOfCases) {
  struct Case {
    std::string name;
    // Changes the base boat and berth in place, so a case names only what differs.
    std::function<void(Vessel&, Target&)> setup;
    std::vector<Issue> blocking;
    std::vector<Issue> warnings;
    bool overridable;
  };
  const Case cases[] = {
      {"fits", [](Vessel&, Target&) {}, {}, {}, true},
      {"overhang", [](Vessel& v, Target& t) { t.max_loa = 1200; v.loa = 1250; }, {},
       {{"overhang", 1200, 1250}}, true},
      {"overhang allowed", [](Vessel& v, Target& t) {
         // 1250 is still within 1200 + 50, so with overhang allowed neither the block nor the
         // warning appears.
         t.max_loa = 1200; v.loa = 1250; t.overhang_allowed = true; }, {}, {}, true},
      {"loa exceeds", [](Vessel& v, Target& t) { t.max_loa = 1200; v.loa = 1251; },
       {{"loa_exceeds", 1250, 1251}}, {}, true},
      {"loa at limit", [](Vessel& v, Target& t) { t.max_loa = 1200; v.loa = 1200; }, {}, {}, true},
      {"depth near", [](Vessel& v, Target& t) { t.depth = 300; v.draft = 250; }, {},
       {{"depth_near_limit", 300, 280}}, true},
      {"draft exceeds", [](Vessel& v, Target& t) { t.depth = 300; v.draft = 271; },
       {{"draft_exceeds", 300, 301}}, {}, true},
      {"deep enough", [](Vessel& v, Target& t) { t.depth = 300; v.draft = 240; }, {}, {}, true},
      {"no depth", [](Vessel& v, Target&) { v.draft = 900; }, {}, {}, true},
      {"air draft", [](Vessel& v, Target& t) { t.max_air_draft = 1000; v.air_draft = 1001; },
       {{"air_draft_exceeds", 1000, 1001}}, {}, true},
      {"support", [](Vessel& v, Target& t) {
         // Two issues at once show the order by code, and the refused support makes the result
         // final. The zeros in beam_exceeds are filled in by the loop below.
         v.support = "trailer"; t.supports = {"cradle", "rack"}; t.max_beam = 250; },
       {{"beam_exceeds", 0, 0}, {"support_not_allowed", 0, 0}}, {}, false},
      {"weight and beam", [](Vessel& v, Target& t) {
         // Excess weight blocks but can be overridden, unlike a refused support.
         v.displacement_kg = 5000; t.max_weight_kg = 4000; t.max_beam = 250; },
       {{"beam_exceeds", 250, 300}, {"weight_exceeds", 0, 0}}, {}, true},
      {"multihull", [](Vessel& v, Target&) { v.hull = "catamaran"; },
       {{"multihull_not_allowed", 0, 0}}, {}, true},
      {"insurance expires", [](Vessel& v, Target&) { v.insurance_until = kLastNight.AddDays(-1); },
       {}, {{"insurance_expires_in_period", 0, 0}}, true},
      {"insurance missing and power", [](Vessel& v, Target& t) {
         // The berth offers 10 against the 16 required, and the cover date is removed altogether,
         // which is reported differently from one that has expired.
         v.insurance_until.reset(); v.power_required_a = 16; t.power_a = 10; },
       {}, {{"insurance_missing", 0, 0}, {"power_insufficient", 0, 0}}, true},
      {"power enough", [](Vessel& v, Target& t) { v.power_required_a = 16; t.power_a = 16; },
       {}, {}, true},
  };
  for (const auto& c : cases) {
    // Fresh copies keep one case's setup from leaking into the next.
    Vessel v = Boat();
    Target t = Berth();
    c.setup(v, t);
    const Result r = Check(v, t, kLastNight, kRules);
    // Fix the limits of beam_exceeds where the case could not name them.
    std::vector<Issue> want = c.blocking;
    for (Issue& i : want) {
      // Only a zero limit is replaced, so the case that states 250 and 300 itself is still checked
      // as written.
      if (i.code == "beam_exceeds" && i.limit == 0) i = {"beam_exceeds", t.max_beam, v.beam};
    }
    EXPECT_EQ(r.blocking, want) << c.name;
    EXPECT_EQ(r.warnings, c.warnings) << c.name;
    // A case passes exactly when it expects no blocking issue; warnings do not affect ok.
    EXPECT_EQ(r.ok, want.empty()) << c.name;
    EXPECT_EQ(r.overridable, c.overridable) << c.name;
  }
}

TEST(Fit, InvalidVesselLandAndFill) {
  Vessel v = Boat();
  v.loa = 0;
  Target t = Berth();
  // The beam of 300 would exceed this limit too, but an invalid vessel is reported alone.
  t.max_beam = 1;
  Result r = Check(v, t, kLastNight, kRules);
  EXPECT_EQ(BlockingCodeList(r), (std::vector<std::string>{"vessel_invalid"}));
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(r.overridable);
  EXPECT_TRUE(r.warnings.empty());

  Target parking;
  // A parking place carries no boat, so it passes unmeasured with a fill of 0.
  parking.kind = "land";
  parking.land_kind = "parking";
  r = Check(Boat(), parking, kLastNight, kRules);
  EXPECT_TRUE(r.ok && r.overridable && r.blocking.empty() && r.warnings.empty());
  EXPECT_EQ(r.fill_bp, 0);

  Target cradle = parking;
  cradle.land_kind = "cradle";
  cradle.length = 1200;
  cradle.width = 400;
  cradle.max_loa = 900;
  Vessel needy = Boat();
  needy.power_required_a = 32;
  // The limit is 900 + 50 = 950, so 1000 is blocked. The fill of 6250 is below 9000 and no power
  // is given, yet neither warns, because those warnings are not for land.
  r = Check(needy, cradle, kLastNight, Rules{50, 30, 30, 9000});
  EXPECT_EQ(BlockingCodeList(r), (std::vector<std::string>{"loa_exceeds"}));
  EXPECT_TRUE(r.warnings.empty());
  EXPECT_EQ(r.fill_bp, 6250);

  EXPECT_EQ(FillBP(Boat(), Berth()), 6250);
  Target small = Berth();
  // 900 x 300 = 270000 is smaller than the boat's 300000, so the fill is capped.
  small.length = 900;
  small.width = 300;
  EXPECT_EQ(FillBP(Boat(), small), 10000);
  Target linear;
  linear.kind = "linear_area";
  EXPECT_EQ(FillBP(Boat(), linear), 10000);
  Vessel huge = Boat();
  // The largest sizes give equal products, which must be compared in 128 bits without wrapping.
  huge.loa = huge.beam = INT64_MAX;
  Target vast = Berth();
  vast.length = vast.width = INT64_MAX;
  EXPECT_EQ(FillBP(huge, vast), 10000);
  // The base fill of 6250 is under 7000, so a berth that fits still gets a warning.
  r = Check(Boat(), Berth(), kLastNight, Rules{50, 30, 30, 7000});
  EXPECT_EQ(WarningCodeList(r), (std::vector<std::string>{"fill_below_threshold"}));
}

TEST(Fit, Worse) {
  Result ok_warned;
  ok_warned.ok = true;
  ok_warned.warnings.resize(3);
  Result blocked;
  blocked.blocking.resize(1);
  // Addresses are compared because Worse returns one of its arguments. One block outweighs three
  // warnings, in either argument order.
  EXPECT_EQ(&Worse(ok_warned, blocked), &blocked);
  EXPECT_EQ(&Worse(blocked, ok_warned), &blocked);
  Result a, b;
  a.ok = b.ok = true;
  a.fill_bp = 5000;
  // With equal issue counts the emptier place ranks as worse.
  b.fill_bp = 4000;
  EXPECT_EQ(&Worse(a, b), &b);
  b.fill_bp = 5000;
  // A complete tie goes to the first argument.
  EXPECT_EQ(&Worse(a, b), &a);
}

}  // namespace
}  // namespace vorlo::geo::fit
