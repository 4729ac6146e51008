/*
 * Checks the stay engine from its small helpers up to the choice of a base rule, mostly with
 * tables whose rows hold an input and the wanted result. The engine tests start from
 * testing::BaseCatalog, change settings, bands or rules, and then build an Engine over an input
 * and that catalogue. Tests whose amounts depend on a length store the result of ResolveDims in
 * the engine before they call UnitAmount or SelectBase. Failures are compared as short texts that
 * Failure makes from the thrown error.
 */
#include "pricing/engine.h"

#include <gtest/gtest.h>

#include "pricing/dates.h"
#include "pricing/test_fixture.h"

namespace vorlo::pricing {
namespace {

using testing::Base;
using testing::D;
using testing::Failure;

// In half_even mode a tie goes to the even multiple of the step: 1225 / 50 is 24.5 and gives 24
// steps, 1200, while 1275 / 50 is 25.5 and gives 26 steps, 1300. An empty mode rounds up like
// "up", and a step of 0 returns the value unchanged.
TEST(RoundLength, Table) {
  struct Case { int64_t v, step; std::string_view mode; int64_t want; };
  const Case cases[] = {
      {1234, 50, "up", 1250},  {1234, 50, "half_even", 1250}, {1225, 50, "half_even", 1200},
      {1275, 50, "half_even", 1300}, {125, 10, "half_even", 120}, {135, 10, "half_even", 140},
      {1200, 10, "up", 1200},  {1201, 10, "up", 1210},        {7, 0, "up", 7},
      {1201, 10, "", 1210},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RoundLength(c.v, c.step, c.mode), c.want) << c.v << " " << c.step << " " << c.mode;
  }
}

// A day that the target month lacks is clamped to that month's last day, leap years included.
// Negative counts may cross several year ends: 13 months back from January 2025 is December 2023.
TEST(AddMonths, Table) {
  struct Case { std::string_view from; int64_t n; std::string_view want; };
  const Case cases[] = {
      {"2025-01-31", 1, "2025-02-28"}, {"2024-01-31", 1, "2024-02-29"},
      {"2024-02-29", 12, "2025-02-28"}, {"2025-03-31", -1, "2025-02-28"},
      {"2024-03-31", -1, "2024-02-29"}, {"2025-01-15", -13, "2023-12-15"},
      {"2025-12-31", 2, "2026-02-28"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AddMonths(D(c.from), c.n).String(), c.want) << c.from << " + " << c.n;
  }
}

// A negative RuleCmp result means the first rule ranks ahead. The steps change one field at a
// time, so each assertion shows the newly changed field overruling the one that decided before it:
// id, then seq, then specificity, then priority.
TEST(RuleOrder, PrioritySpecificitySeqID) {
  Rule a = Base("b", "x", "night", 1), b = Base("a", "x", "night", 1);
  EXPECT_GT(RuleCmp(a, b), 0);  // equal but id
  a.seq = 2;
  EXPECT_LT(RuleCmp(a, b), 0);  // higher seq first
  b.scope.time_bands = {"am"};  // specificity counts time bands too
  EXPECT_GT(RuleCmp(a, b), 0);
  // Rule a now wins on priority, although b is still the more specific of the two.
  a.priority = 1;
  EXPECT_LT(RuleCmp(a, b), 0);
}

// Starts with an empty scope, which matches every context, and then restricts one list at a time.
// The context has neither a resource category nor a customer category, so any scope that names one
// of those must fail.
TEST(Scope, Matching) {
  std::vector<std::string> groups{"g1"};
  RuleContext ctx{"transit", "", &groups, "desk", "", "high"};
  Scope s;
  EXPECT_TRUE(Matches(s, ctx));
  s.categories = {""};
  EXPECT_FALSE(Matches(s, ctx)) << "a resource without category never matches categories";
  s = {};
  // An empty entry matches nothing by itself, but it doesn't stop a real group id next to it from
  // matching.
  s.group_ids = {"", "g1"};
  EXPECT_TRUE(Matches(s, ctx));
  s.group_ids = {""};
  EXPECT_FALSE(Matches(s, ctx));
  s = {};
  s.periods = {"high"};
  s.time_bands = {"am"};
  EXPECT_TRUE(Matches(s, ctx)) << "time bands are not tested by the stay engine";
  s.customer_categories = {"member"};
  EXPECT_FALSE(Matches(s, ctx));
}

// On 2025-06-05 all four periods apply and regatta_a wins: events go before seasons, and among
// events the smaller code wins, whatever the list order. Two days later only regatta_b is left as
// an event. A day in no period gives an empty code.
TEST(PeriodIndex, EventsBeforeSeasonsSmallerCodeFirst) {
  std::vector<RatePeriod> ps = {
      {"low", "season", {{D("2025-01-01"), D("2025-12-31")}}},
      {"regatta_b", "event", {{D("2025-06-01"), D("2025-06-10")}}},
      {"regatta_a", "event", {{D("2025-06-05"), D("2025-06-06")}}},
      {"odd", "other", {{D("2025-01-01"), D("2025-12-31")}}},
  };
  PeriodIndex idx(ps);
  EXPECT_EQ(idx.Of(D("2025-06-05")), "regatta_a");
  EXPECT_EQ(idx.Of(D("2025-06-07")), "regatta_b");
  EXPECT_EQ(idx.Of(D("2025-03-01")), "low");
  EXPECT_EQ(idx.Of(D("2026-01-01")), "");
}

// One row of the ResolveDims table. An empty source leaves the setting at its default, and a want
// of {} is a default Dims, the result expected when no usable dimensions exist.
struct EngineCase {
  std::string name;
  std::string source;
  std::optional<Vessel> vessel;
  Resource resource;
  Dims want;
};

// With "max", each dimension is taken separately: a 1200 x 380 vessel in a 1400 x 350 berth gives
// 1400 x 380. A side without a length is left out entirely, so the beam of 380 is ignored when the
// vessel length is 0. The default source needs a vessel length, accepts a beam of 0 and doesn't
// fall back to the berth.
TEST(ResolveDims, Table) {
  const EngineCase cases[] = {
      {"max both", "max", Vessel{1200, 380, ""}, {"", 1400, 350, {}}, {true, "max", 1400, 380}},
      {"max vessel only", "max", Vessel{1200, 380, ""}, {}, {true, "vessel", 1200, 380}},
      {"max berth only", "max", Vessel{0, 380, ""}, {"", 1400, 350, {}}, {true, "berth", 1400, 350}},
      {"max none", "max", std::nullopt, {}, {}},
      {"berth", "berth", Vessel{1200, 380, ""}, {"", 1400, 350, {}}, {true, "berth", 1400, 350}},
      {"berth missing", "berth", Vessel{1200, 380, ""}, {}, {}},
      {"default vessel", "", Vessel{1200, 0, ""}, {"", 1400, 350, {}}, {true, "vessel", 1200, 0}},
      {"vessel of length 0", "", Vessel{0, 300, ""}, {"", 1400, 350, {}}, {}},
  };
  for (const auto& c : cases) {
    Catalog cat = testing::BaseCatalog();
    cat.price_list.settings.dimension_source = c.source;
    Input in;
    in.vessel = c.vessel;
    in.resource = c.resource;
    Engine e(in, cat);
    Dims d = e.ResolveDims();
    EXPECT_EQ(d.ok, c.want.ok) << c.name;
    EXPECT_EQ(d.source, c.want.source) << c.name;
    EXPECT_EQ(d.l, c.want.l) << c.name;
    EXPECT_EQ(d.b, c.want.b) << c.name;
  }
}

// Prices one rule of each basis for a vessel and berth and reports amount or status.
TEST(UnitAmount, Bases) {
  // Here qty is in thousandths of a unit, and roundings is the number of entries expected in
  // UnitPrice::rounded.
  struct Case {
    std::string name;
    Rule rule;
    Vessel vessel;
    Resource resource;
    std::optional<Ratio> ratio;
    int64_t qty;
    AmountStatus want_status;
    int64_t want_amount;
    size_t roundings;
  };
  // Only S and M have amounts, so a vessel in band L finds its band but no price, which is a
  // different status from a length beyond every band.
  Rule band = Base("r", "berth", "night", 0, "length_band");
  band.amount_cents.reset();
  band.amounts = {{"S", Cents(1000)}, {"M", Cents(2000)}};
  // The general amount steps in when no band fits: 9999 is above the largest limit of 3000, so the
  // result is 5000.
  Rule band_fallback = band;
  band_fallback.amount_cents = Cents(5000);
  Rule berth = Base("r", "berth", "night", 700, "per_berth");
  berth.amounts = {{"A", Cents(900)}};
  Rule m2_berth = Base("r", "berth", "night", 100, "per_m2_berth");
  // per_meter first rounds 1234 cm up to 1240 and then charges 12.4 x 1500 = 18600, recording one
  // rounding. per_m2 widens the beam to 1200 / 3 = 400 and charges 12 m x 4 m x 100 = 4800.
  // Metered is the basis that already includes the quantity: 1999 x 2.5 = 4997.5, which becomes
  // 4998.
  const Case cases[] = {
      {"flat", Base("r", "berth", "night", 4200), {}, {}, {}, 1000, AmountStatus::kPriced, 4200, 0},
      {"per_meter rounds up", Base("r", "berth", "night", 1500, "per_meter"), {1234, 300, ""}, {},
       {}, 1000, AmountStatus::kPriced, 18600, 1},
      {"per_meter without vessel", Base("r", "berth", "night", 1500, "per_meter"), {}, {}, {},
       1000, AmountStatus::kNoDims, 0, 0},
      {"per_m2 minimum beam", Base("r", "berth", "night", 100, "per_m2"), {1200, 300, ""}, {},
       Ratio{1, 3}, 1000, AmountStatus::kPriced, 4800, 0},
      {"per_m2_berth", m2_berth, {}, {"", 1200, 400, {}}, {}, 1000, AmountStatus::kPriced, 4800, 0},
      {"per_m2_berth without width", m2_berth, {1200, 400, ""}, {"", 1200, 0, {}}, {}, 1000,
       AmountStatus::kNoDims, 0, 0},
      {"metered", Base("r", "svc", "stay", 1999, "metered"), {}, {}, {}, 2500,
       AmountStatus::kPriced, 4998, 0},
      {"per_berth category", berth, {}, {"A", 0, 0, {}}, {}, 1000, AmountStatus::kPriced, 900, 0},
      {"per_berth fallback", berth, {}, {"B", 0, 0, {}}, {}, 1000, AmountStatus::kPriced, 700, 0},
      {"band S", band, {450, 0, ""}, {}, {}, 1000, AmountStatus::kPriced, 1000, 0},
      {"band without amount", band, {2000, 0, ""}, {}, {}, 1000,
       AmountStatus::kNoAmount, 0, 0},
      {"no band", band, {9999, 0, ""}, {}, {}, 1000, AmountStatus::kNoBand, 0, 0},
      {"no band, fallback", band_fallback, {9999, 0, ""}, {}, {}, 1000, AmountStatus::kPriced,
       5000, 0},
      {"band without dims", band, {}, {}, {}, 1000, AmountStatus::kNoDims, 0, 0},
      {"unknown basis", Base("r", "berth", "night", 1, "per_foot"), {}, {}, {}, 1000,
       AmountStatus::kNoAmount, 0, 0},
  };
  for (const auto& c : cases) {
    Catalog cat = testing::BaseCatalog();
    cat.price_list.bands = {{"S", 500, ""}, {"M", 1000, ""}, {"L", 3000, ""}};
    cat.price_list.settings.min_beam_ratio = c.ratio;
    Input in;
    // Case holds a plain Vessel, so a length of 0 stands for a stay without a vessel.
    if (c.vessel.loa_cm > 0) in.vessel = c.vessel;
    in.resource = c.resource;
    Engine e(in, cat);
    // UnitAmount is called directly, so the dimensions it prices from must be stored in the engine
    // first.
    e.dims = e.ResolveDims();
    UnitPrice up;
    EXPECT_EQ(e.UnitAmount(c.rule, c.qty, up), c.want_status) << c.name;
    EXPECT_EQ(up.amount, c.want_amount) << c.name;
    EXPECT_EQ(up.rounded.size(), c.roundings) << c.name;
    if (c.name == "per_m2 minimum beam") {
      // Stops the test here when no minimum beam was recorded, because the next lines dereference
      // it. The pair holds the real beam and then the raised one.
      ASSERT_TRUE(up.min_beam) << c.name;
      EXPECT_EQ(up.min_beam->first, 300);
      EXPECT_EQ(up.min_beam->second, 400);
    }
  }
}

// When no rule can price the item, SelectBase reports the failure of the candidate that came
// closest: a missing unit, then an excluding scope, then a missing amount, and above these missing
// dimensions, which the caller can supply.
TEST(SelectBase, MostTellingFailure) {
  struct Case {
    std::string name;
    std::vector<Rule> rules;
    std::string source;
    std::string want;
    std::string want_band;
  };
  Rule scoped = Base("s", "berth", "night", 100);
  scoped.scope.contract_types = {"annual"};
  // Prices band M only. The 400 cm vessel given to this row falls in S, so the error must name S
  // as the band without an amount.
  Rule band = Base("b", "berth", "night", 0, "length_band");
  band.amount_cents.reset();
  band.amounts = {{"M", Cents(1)}};
  Rule no_amount = Base("n", "berth", "night", 0);
  no_amount.amount_cents.reset();
  Rule metre = Base("m", "berth", "night", 100, "per_meter");
  const Case cases[] = {
      {"no rule at all", {}, "", "no_price:unit_missing", ""},
      {"other unit only", {Base("w", "berth", "week", 1)}, "", "no_price:unit_missing", ""},
      {"scope excludes", {scoped}, "", "no_price:no_rule", ""},
      {"band without amount", {band}, "", "no_price:no_amount", "S"},
      {"dims outrank amount", {no_amount, metre}, "", "vessel/dimensions_required", ""},
      {"berth source blames resource", {metre}, "berth", "resource/dimensions_required", ""},
  };
  for (const auto& c : cases) {
    Catalog cat = testing::BaseCatalog();
    cat.price_list.bands = {{"S", 500, ""}, {"M", 1000, ""}};
    cat.price_list.settings.dimension_source = c.source;
    cat.rules = c.rules;
    Input in = testing::Stay("transit", "2025-05-01", "2025-05-02");
    if (c.name == "band without amount") in.vessel = Vessel{400, 100, ""};
    Engine e(in, cat);
    e.dims = e.ResolveDims();
    // Only night rules are asked for, so a catalogue with just a week rule counts as lacking the
    // unit.
    const std::string_view units[] = {"night"};
    EXPECT_EQ(Failure([&] { e.SelectBase(cat.items[0], units, in.arrival, 1000); }), c.want)
        << c.name;
    // Runs the same call again to read the payload, which the text doesn't show in full. Rows that
    // expect an input error carry no NoPriceError and skip these checks.
    try {
      e.SelectBase(cat.items[0], units, in.arrival, 1000);
    } catch (const Error& err) {
      if (const auto* np = errors::As<NoPriceError>(err)) {
        EXPECT_EQ(np->band, c.want_band) << c.name;
        EXPECT_EQ(np->unit, "night") << c.name;
      }
    }
  }
}

// One matching scope entry outranks the plain rule's seq of 9. The inactive rule would win by its
// priority of 10, but it is dropped before ranking and isn't counted, which leaves 2 candidates.
TEST(SelectBase, ScopedWinsAndCountsCandidates) {
  Catalog cat = testing::BaseCatalog();
  Rule plain = Base("plain", "berth", "night", 100);
  plain.seq = 9;
  Rule scoped = Base("scoped", "berth", "night", 200);
  scoped.scope.contract_types = {"transit"};
  Rule inactive = Base("off", "berth", "night", 300);
  inactive.active = false;
  inactive.priority = 10;
  cat.rules = {plain, scoped, inactive};
  Engine e(testing::Stay("transit", "2025-05-01", "2025-05-02"), cat);
  const std::string_view units[] = {"night"};
  UnitPrice up = e.SelectBase(cat.items[0], units, D("2025-05-01"), 1000);
  EXPECT_EQ(up.rule->id, "scoped");
  EXPECT_EQ(up.amount, 200);
  EXPECT_EQ(up.candidates, 2);
}

// 100 cents per square metre for 12 m x 4 m is 4800. A negative side and a product of 2^80, far
// beyond 64 bits, both raise the overflow error instead of giving a wrong amount.
TEST(Area, RefusesNegativeAndOverflow) {
  EXPECT_EQ(Area(100, 1200, 400), 4800);
  EXPECT_EQ(Failure([] { Area(100, -1, 400); }), "pricing: amount overflow");
  EXPECT_EQ(Failure([] { Area(100, int64_t{1} << 40, int64_t{1} << 40); }),
            "pricing: amount overflow");
}

// The item id is left empty, hence the two spaces in the expected text. Each error must match its
// own sentinel and not the other one.
TEST(Errors, TextsAndIdentity) {
  NoPriceError np;
  np.contract_type = "transit";
  np.night = D("2025-05-01");
  np.reason = "no_primary_item";
  Error e = MakeError(np);
  EXPECT_EQ(e.message(), "pricing: no price for item  (transit) on 2025-05-01: no_primary_item");
  EXPECT_TRUE(errors::Is(e, kErrNoPrice));
  EXPECT_FALSE(errors::Is(e, kErrInvalidInput));
  Error ie = MakeInputError("departure", "too_many_nights");
  EXPECT_EQ(ie.message(), "pricing: invalid input departure: too_many_nights");
  EXPECT_TRUE(errors::Is(ie, kErrInvalidInput));
  EXPECT_FALSE(errors::Is(ie, kErrNoPrice));
}

}  // namespace
}  // namespace vorlo::pricing
