/*
 * Tests the price snapshot and the return rules against fixed numbers. Fleet supplies a small
 * catalogue and Input a bare request; the snapshot tests fill in the rest, run Build, and compare
 * the encoded text or the breakdown. The late fee, fuel and return tests call their functions
 * directly with edge values: the grace limit, half-cent rounding, overflow and refused amounts.
 */
#include "domain/rental/price/price.h"

#include <gtest/gtest.h>

#include <chrono>

#include "pricing/test_fixture.h"

namespace vorlo::rental::price {
namespace {

using pricing::testing::Base;
using pricing::testing::D;

// The assignment to c.rules replaces whatever rules the base catalogue had. No rule here prices a
// week, which EngineErrorsPassUnchanged depends on; adding one would break that test.
pricing::Catalog Fleet() {
  pricing::Catalog c = pricing::testing::BaseCatalog();
  c.items.push_back(pricing::testing::ServiceItem("boat"));
  c.items.back().revenue_class = "rental";
  c.items.push_back(pricing::testing::ServiceItem("skip"));
  c.items.back().revenue_class = "rental";
  c.items.push_back(pricing::testing::ServiceItem("ice"));
  pricing::Rule pm = Base("pm", "boat", "half_day", 5000);
  // The half-day price is scoped to this band, so a half-day request in these tests has to name
  // it.
  pm.scope.time_bands = {"afternoon"};
  c.rules = {Base("h", "boat", "hour", 2500), Base("d", "boat", "day", 12000), pm,
             Base("sh", "skip", "hour", 1000), Base("i", "ice", "stay", 300)};
  return c;
}

// Days, slots, band, skipper and extras stay at their defaults; each test sets those its kind
// needs.
BuildInput Input(std::string kind) {
  BuildInput in;
  in.unit_id = "u1";
  in.unit_item_id = "boat";
  in.formula_id = "f1";
  in.formula_code = "F";
  in.kind = std::move(kind);
  in.start = D("2025-05-01");
  in.quoted_on = D("2025-04-01");
  return in;
}

TEST(RentalPrice, SnapshotsPerKindAreGolden) {
  BuildInput day = Input("day");
  day.days = 0;  // counts as one
  day.licence_required = true;
  // Comparing the whole text pins the key order and the left-out slots and band, so a change to
  // the stored form shows up here.
  EXPECT_EQ(EncodeSnapshot(Build({Fleet()}, day)),
            R"({"unit_id":"u1","formula_id":"f1","formula_code":"F","kind":"day",)"
            R"("start":"2025-05-01","days":1,"licence_required":true,"with_skipper":false,)"
            R"("breakdown":{"lines":[{"seq":1,"kind":"unit","item_id":"boat","item_code":"C-boat",)"
            R"("qty_milli":1000,"unit_cents":12000,"amount_cents":12000,"rule_ids":["d"],)"
            R"("price_includes_vat":true,"revenue_class":"rental"}],"total_cents":12000,)"
            R"("engine_version":1,"trace":["rule d day 2025-05-01"]},"engine_version":1})");

  BuildInput half = Input("half_day");
  half.days = 1;
  half.band = "afternoon";
  std::string h = EncodeSnapshot(Build({Fleet()}, half));
  // With band directly after days, the text also shows that slots was not written between them.
  EXPECT_NE(h.find(R"("days":1,"band":"afternoon","licence_required")"), std::string::npos) << h;
  EXPECT_EQ(h.find(R"("slots")"), std::string::npos) << h;

  BuildInput hourly = Input("hourly");
  hourly.days = 1;
  hourly.slots = 4;
  hourly.skipper_item_id = "skip";
  hourly.extras = {{"ice", qty::Milli(2000), false}};
  Snapshot s = Build({Fleet()}, hourly);
  std::string text = EncodeSnapshot(s);
  EXPECT_NE(text.find(R"("days":1,"slots":4,"licence_required":false,"with_skipper":true)"),
            std::string::npos) << text;
  EXPECT_EQ(text.find(R"("band")"), std::string::npos) << text;
  ASSERT_EQ(s.breakdown.lines.size(), 3u);
  EXPECT_EQ(s.breakdown.lines[1].kind, "skipper");
  EXPECT_EQ(s.breakdown.lines[2].kind, "extra");
  // Four slots at 2500 an hour make 5000, so a slot is half an hour. The skipper adds 2 hours at
  // 1000 and the ice 2 pieces at 300.
  EXPECT_EQ(s.Total().value(), 5000 + 2000 + 600);

  // The stored text reads back to the same snapshot; unknown keys are ignored.
  Snapshot back = DecodeSnapshot(text);
  // Encoding again compares every written field at once, with no need for an equality operator on
  // Snapshot.
  EXPECT_EQ(EncodeSnapshot(back), text);
  Snapshot partial = DecodeSnapshot(R"({"kind":"day","future":{"x":1},"days":2})");
  EXPECT_EQ(partial.kind, "day");
  EXPECT_EQ(partial.days, 2);
  EXPECT_TRUE(partial.breakdown.lines.empty());
  EXPECT_THROW(DecodeSnapshot("[1]"), Error);
}

TEST(RentalPrice, EngineErrorsPassUnchanged) {
  BuildInput week = Input("week");
  week.days = 7;
  try {
    Build({Fleet()}, week);
    // Without this line a Build that returned normally would let the test pass.
    ADD_FAILURE() << "priced a week without a rule";
  } catch (const Error& e) {
    EXPECT_TRUE(errors::Is(e, pricing::kErrNoPrice)) << e.message();
  }
}

TEST(RentalPrice, LateFee) {
  Time due = D("2025-05-01").Time(nullptr) + std::chrono::hours(18);
  // Gives the moment the boat is back, as an offset from the due time; a negative offset is early.
  auto at = [&](int minutes, int seconds = 0) {
    return due + std::chrono::minutes(minutes) + std::chrono::seconds(seconds);
  };
  struct Case {
    const char* name;
    Time returned;
    int64_t grace, step, hourly;
    Late want;
  };
  // The two rounding cases use a step of 15: hourly 10 gives 2.5 a step, rounded to 2, and hourly
  // 30 gives 7.5, rounded to 8. In the overflow case 10000 minutes make 667 steps, each an eighth
  // of INT64_MAX, so the product does not fit and the fee alone is 0.
  const Case cases[] = {
      {"within grace", at(14), 15, 30, 4000, {0, 0, Cents(0)}},
      {"at the grace", at(15), 15, 30, 4000, {0, 0, Cents(0)}},
      {"a second past the grace", at(15, 1), 15, 30, 4000, {0, 0, Cents(0)}},
      {"a minute past", at(16), 15, 30, 4000, {1, 1, Cents(2000)}},
      {"five minutes", at(20), 15, 30, 4000, {5, 1, Cents(2000)}},
      {"two steps", at(60), 15, 30, 4000, {45, 2, Cents(4000)}},
      {"step 0 is 30", at(60), 15, 0, 4000, {45, 2, Cents(4000)}},
      {"early", at(-30), 15, 30, 4000, {0, 0, Cents(0)}},
      {"0.025 to even", at(16), 15, 15, 10, {1, 1, Cents(2)}},
      {"0.075 to even", at(16), 15, 15, 30, {1, 1, Cents(8)}},
      {"overflow", at(10000), 0, 15, INT64_MAX / 2, {10000, 667, Cents(0)}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LateFee(due, c.returned, c.grace, c.step, Cents(c.hourly)), c.want) << c.name;
  }
}

TEST(RentalPrice, FuelAndReturn) {
  // Three eighths of 60000 is 22500, and 22.5 litres at 190 cost 4275.
  EXPECT_EQ(Fuel(8, 5, 60000, std::nullopt, Cents(190)), (FuelCharge{22500, Cents(4275)}));
  // A refuelled amount of 0 is a given value, unlike nullopt, so the same gauge drop costs
  // nothing.
  EXPECT_EQ(Fuel(8, 5, 60000, 0, Cents(190)), (FuelCharge{0, Cents(0)}));
  EXPECT_EQ(Fuel(3, 5, 60000, std::nullopt, Cents(190)), (FuelCharge{0, Cents(0)}));
  EXPECT_EQ(Fuel(8, 5, 0, std::nullopt, Cents(190)), (FuelCharge{0, Cents(0)}));
  EXPECT_EQ(Fuel(8, 5, 60000, 10000, Cents(190)), (FuelCharge{10000, Cents(1900)}));
  // A negative refuelled amount is raised to 0, and the full gauge drop is not used in its place.
  EXPECT_EQ(Fuel(8, 0, 60000, -5, Cents(190)), (FuelCharge{0, Cents(0)}));
  EXPECT_EQ(Fuel(8, 0, 60000, std::nullopt, Cents(INT64_MAX)).amount, Cents(0));

  // Damages of 65000 less 50000 kept leave 15000; with 2000 late and 4275 fuel the total is 21275.
  // The proposal stops at the deposit.
  EXPECT_EQ(Return(Cents(2000), Cents(4275), Cents(0), Cents(50000), Cents(65000), Cents(50000)),
            (ReturnTotals{Cents(15000), Cents(21275), Cents(50000)}));
  EXPECT_EQ(Return(Cents(0), Cents(0), Cents(0), Cents(50000), Cents(0), Cents(0)),
            (ReturnTotals{Cents(0), Cents(0), Cents(0)}));
  // Keeping more than the damages brings no credit: excess and total stay 0.
  EXPECT_EQ(Return(Cents(0), Cents(0), Cents(0), Cents(50000), Cents(10000), Cents(50000)),
            (ReturnTotals{Cents(0), Cents(0), Cents(10000)}));
  // Returns an empty text when nothing is thrown, so a call that wrongly succeeds fails the
  // comparison.
  auto refusal = [](auto f) -> std::string {
    try {
      f();
    } catch (const Error& e) {
      return e.message();
    }
    return "";
  };
  // One cent over the deposit and, next, one cent below zero: the nearest values outside the
  // accepted range.
  EXPECT_EQ(refusal([] { Return(Cents(0), Cents(0), Cents(0), Cents(500), Cents(0), Cents(501)); }),
            "rental price: retention exceeds the deposit");
  EXPECT_EQ(refusal([] { Return(Cents(0), Cents(0), Cents(0), Cents(500), Cents(0), Cents(-1)); }),
            "rental price: retention exceeds the deposit");
  EXPECT_EQ(refusal([] { Return(Cents(-1), Cents(0), Cents(0), Cents(500), Cents(0), Cents(0)); }),
            "money: overflow");
  EXPECT_EQ(refusal([] {
              Return(Cents(INT64_MAX), Cents(1), Cents(0), Cents(500), Cents(0), Cents(0));
            }),
            "money: overflow");
}

}  // namespace
}  // namespace vorlo::rental::price
