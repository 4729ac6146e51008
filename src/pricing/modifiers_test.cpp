// Modifiers and discounts, through whole quotes.
#include <gtest/gtest.h>

#include <numeric>

#include "pricing/quote.h"
#include "pricing/test_fixture.h"

namespace vorlo::pricing {
namespace {

using testing::Base;
using testing::D;
using testing::Discount;
using testing::Failure;
using testing::Modifier;

// List order is kept, so a comparison also checks the order in which modifiers were recorded.
std::vector<std::pair<std::string, int64_t>> Deltas(const std::vector<Applied>& list) {
  std::vector<std::pair<std::string, int64_t>> out;
  for (const auto& a : list) out.emplace_back(a.rule_id, a.delta.value());
  return out;
}

// Losing modifiers are read back from the trace, where the delta is text and has to be parsed. A
// step without "delta_cents" makes at() throw and fails the test.
std::vector<std::pair<std::string, int64_t>> Discarded(const Breakdown& b) {
  std::vector<std::pair<std::string, int64_t>> out;
  for (const auto& t : b.trace) {
    if (t.code == "modifier.discarded") out.emplace_back(t.rule_id, std::stoll(t.params.at("delta_cents")));
  }
  return out;
}

// Works on its own copy, so a shared rule can be reused with another number. In the tables the
// rule with the higher number is expected to come first.
Rule Seq(Rule r, int64_t seq) {
  r.seq = seq;
  return r;
}

// Each case prices a single night, so the quote has one berth block whose base is the case's base.
// The modifiers can then be checked without any effect of splitting the stay.
TEST(Modifiers, OneBlock) {
  struct Case {
    std::string name;
    int64_t base;
    std::vector<Rule> modifiers;
    std::vector<std::pair<std::string, int64_t>> applied;
    std::vector<std::pair<std::string, int64_t>> discarded;
    int64_t amount;
  };
  // A minimum of 0 days would hold for a quote made on the arrival day, yet it is still a
  // condition: without a quote day it must fail, not pass by default.
  Rule lead = Modifier("lead", -1000, std::nullopt);
  lead.conditions.lead_min_days = 0;
  Rule hull = Modifier("cat", 5000, std::nullopt, true);
  hull.conditions.hull_types = {"catamaran"};
  Rule other_item = Modifier("svc", -5000, std::nullopt);
  other_item.target_item_types = {"service"};
  // For the rounding cases, 10 % of 1005 is 100.5 and goes to the even 100, while 10 % of 1015 is
  // 101.5 and goes to the even 102. In the tie case "first" has the higher sequence number, is met
  // first and survives an equal delta. In the stackable case the survivor comes last in the list
  // although it is computed on the same base as the others.
  const Case cases[] = {
      {"lowest non-stackable wins", 10000,
       {Seq(Modifier("m10", -1000, std::nullopt), 2), Seq(Modifier("m15", -1500, std::nullopt), 1)},
       {{"m15", -1500}}, {{"m10", -1000}}, 8500},
      {"reduction beats surcharge", 10000,
       {Seq(Modifier("up", std::nullopt, 500), 2), Seq(Modifier("down", std::nullopt, -300), 1)},
       {{"down", -300}}, {{"up", 500}}, 9700},
      {"equal deltas keep the earlier", 10000,
       {Seq(Modifier("second", std::nullopt, -100), 1), Seq(Modifier("first", std::nullopt, -100), 2)},
       {{"first", -100}}, {{"second", -100}}, 9900},
      {"stackables then the survivor", 1000,
       {Seq(Modifier("p10", 1000, std::nullopt, true), 3),
        Seq(Modifier("plus200", std::nullopt, 200, true), 2),
        Seq(Modifier("m5", -500, std::nullopt), 1)},
       {{"p10", 100}, {"plus200", 200}, {"m5", -50}}, {}, 1250},
      {"held at zero", 1000, {Modifier("big", std::nullopt, -1500)}, {{"big", -1500}}, {}, 0},
      {"half to even down", 1005, {Modifier("p", 1000, std::nullopt)}, {{"p", 100}}, {}, 1105},
      {"half to even up", 1015, {Modifier("p", 1000, std::nullopt)}, {{"p", 102}}, {}, 1117},
      {"empty effect listed", 1000, {Modifier("none", std::nullopt, std::nullopt)}, {{"none", 0}},
       {}, 1000},
      {"lead time without quote day", 1000, {lead}, {}, {}, 1000},
      {"hull type without vessel", 1000, {hull}, {}, {}, 1000},
      {"other item type", 1000, {other_item}, {}, {}, 1000},
  };
  for (const auto& c : cases) {
    Catalog cat = testing::BaseCatalog();
    cat.rules = {Base("n", "berth", "night", c.base)};
    for (const auto& m : c.modifiers) cat.rules.push_back(m);
    Breakdown b = Quote(testing::Stay("transit", "2025-05-01", "2025-05-02"), cat);
    const Block& bl = b.lines[0].blocks[0];
    EXPECT_EQ(Deltas(bl.modifiers), c.applied) << c.name;
    EXPECT_EQ(Discarded(b), c.discarded) << c.name;
    EXPECT_EQ(bl.amount.value(), c.amount) << c.name;
    // The line total reflects the amount really charged, not the sum of the deltas: in the case
    // held at zero it is -1000, although the modifier is listed with -1500.
    EXPECT_EQ(b.lines[0].modifier_total.value(), c.amount - c.base) << c.name;
  }
}

// Ten nights give ten blocks of one night each. Counting nights per block would never reach the
// minimum of 7, so 900 on each block shows that the length of the whole stay is used.
TEST(Modifiers, MinNightsCountsTheWholeStay) {
  Catalog cat = testing::BaseCatalog();
  Rule m = Modifier("long", -1000, std::nullopt);
  m.conditions.min_nights = 7;
  cat.rules = {Base("n", "berth", "night", 1000), m};
  Breakdown b = Quote(testing::Stay("transit", "2025-05-01", "2025-05-11"), cat);
  ASSERT_EQ(b.lines[0].blocks.size(), 10u);
  for (const auto& bl : b.lines[0].blocks) EXPECT_EQ(bl.amount.value(), 900);
  // The departure is exclusive, so this stay has six nights, one short of the minimum, and costs
  // the plain 6 x 1000.
  Input in = testing::Stay("transit", "2025-05-01", "2025-05-07");
  b = Quote(in, cat);
  EXPECT_EQ(b.lines[0].amount.value(), 6000);
}

// An empty trace column means the trace is not compared, not that it must be empty. A non-empty
// error means the quote must throw, and the wanted amounts are then ignored.
struct DiscountCase {
  std::string name;
  std::vector<int64_t> lines;  // berth per-stay amount, then service amounts
  std::vector<Rule> discounts;
  std::string customer_category;
  std::string promo;
  std::vector<int64_t> want;  // line amounts after discounts
  int64_t want_total;
  std::vector<std::string> trace;  // discount codes with their params
  std::string error;
};

// Flattens each discount step to one string: code, rule id, then the parameters in key order,
// which is why cap_cents stands before kind in the expected texts.
std::vector<std::string> DiscountTrace(const Breakdown& b) {
  std::vector<std::string> out;
  for (const auto& t : b.trace) {
    // Searching backwards from position 0 can only match at the start, so this is a prefix test.
    if (t.code.rfind("discount.", 0) != 0) continue;
    std::string s = t.code + " " + t.rule_id;
    for (const auto& [k, v] : t.params) s += " " + k + "=" + v;
    out.push_back(s);
  }
  return out;
}

TEST(Discounts, Table) {
  // Both types must be named, because empty target lists would limit the discount to berth fees.
  Rule all10 = Discount("auto10", "automatic", 1000, std::nullopt);
  all10.target_item_types = {"berth_fee", "service"};
  Rule fixed100 = Discount("fixed100", "automatic", std::nullopt, 100);
  fixed100.target_item_types = {"berth_fee", "service"};
  Rule member = Discount("member", "customer", std::nullopt, 200);
  member.scope.customer_categories = {"member"};
  // Has no customer category in its scope. An empty list elsewhere means "any", but a customer
  // discount is expected not to apply without one.
  Rule no_cat = Discount("nocat", "customer", std::nullopt, 200);
  // The two promo rules spell their code in different case, and the typed code may also carry
  // spaces; all of them have to match.
  Rule promo_a = Discount("promoA", "promo", std::nullopt, 100);
  promo_a.promo_code = "Summer25";
  Rule promo_b = Discount("promoB", "promo", std::nullopt, 300);
  promo_b.promo_code = "SUMMER25";
  // With the largest remainder, 100 over three lines of 1000 is 33.33 each; 33 apiece leaves one
  // cent, which the first line takes, giving 966, 967 and 967. Discounts of different kinds follow
  // one another: 200 off 1000 leaves 800, and 10 % of that is 80, hence 720. Stackable ones share
  // what is left: after 700 only 300 remains for the 600 rule.
  const DiscountCase cases[] = {
      {"percent over two lines", {3000, 1000}, {all10}, "", "", {2700, 900}, 400,
       {"discount.applied auto10 kind=automatic reduction_cents=400"}, ""},
      {"largest remainder", {1000, 1000, 1000}, {fixed100}, "", "", {966, 967, 967}, 100, {}, ""},
      {"fixed held to eligible", {3000},
       {Discount("big", "automatic", std::nullopt, 5000)}, "", "", {0}, 3000,
       {"discount.applied big kind=automatic reduction_cents=3000"}, ""},
      {"customer before automatic", {1000},
       {Seq(all10, 5), member}, "member", "", {720}, 280,
       {"discount.applied member kind=customer reduction_cents=200",
        "discount.applied auto10 kind=automatic reduction_cents=80"}, ""},
      {"stackables capped", {1000},
       {Seq(Discount("s700", "automatic", std::nullopt, 700, true), 2),
        Seq(Discount("s600", "automatic", std::nullopt, 600, true), 1)},
       "", "", {0}, 1000,
       {"discount.applied s700 kind=automatic reduction_cents=700",
        "discount.capped s600 cap_cents=300 kind=automatic",
        "discount.applied s600 kind=automatic reduction_cents=300"}, ""},
      {"customer discount needs categories", {1000}, {no_cat}, "member", "", {1000}, 0, {}, ""},
      {"promo normalised", {1000}, {promo_a}, "", "  summer25 ", {900}, 100,
       {"discount.applied promoA kind=promo reduction_cents=100"}, ""},
      {"promo loser still accepts", {1000}, {Seq(promo_a, 2), Seq(promo_b, 1)}, "", "SUMMER25",
       {700}, 300,
       {"discount.discarded promoA kind=promo reduction_cents=100",
        "discount.applied promoB kind=promo reduction_cents=300"}, ""},
      {"promo unknown", {1000}, {promo_a, all10}, "", "WINTER", {}, 0, {},
       "pricing: promo code not applicable"},
  };
  for (const auto& c : cases) {
    Catalog cat = testing::BaseCatalog();
    cat.rules = {Base("n", "berth", "night", c.lines[0])};
    Input in = testing::Stay("transit", "2025-05-01", "2025-05-02");
    in.customer_category = c.customer_category;
    in.promo_code = c.promo;
    for (size_t i = 1; i < c.lines.size(); ++i) {
      std::string id = "svc" + std::to_string(i);
      cat.items.push_back(testing::ServiceItem(id));
      cat.rules.push_back(Base("r" + id, id, "stay", c.lines[i]));
      in.services.push_back({id, Milli(0)});
    }
    for (const auto& d : c.discounts) cat.rules.push_back(d);
    if (!c.error.empty()) {
      EXPECT_EQ(Failure([&] { Quote(in, cat); }), c.error) << c.name;
      continue;
    }
    Breakdown b = Quote(in, cat);
    std::vector<int64_t> got;
    for (const auto& l : b.lines) got.push_back(l.amount.value());
    EXPECT_EQ(got, c.want) << c.name;
    EXPECT_EQ(b.discount_total.value(), c.want_total) << c.name;
    // Holds the split to the cent: what the lines lost must equal the discount total, so a
    // remainder dropped while sharing out a fixed discount would show here.
    EXPECT_EQ(b.subtotal.value() - b.discount_total.value(),
              std::accumulate(got.begin(), got.end(), int64_t{0}))
        << c.name;
    if (!c.trace.empty()) {
      EXPECT_EQ(DiscountTrace(b), c.trace) << c.name;
    }
  }
}

// The included water line is the only service in the quote, and the discount targets services
// alone. It therefore finds nothing to reduce, and the trace must not mention a discount at all.
TEST(Discounts, IncludedLinesAreNeverReduced) {
  Catalog cat = testing::BaseCatalog();
  cat.items.push_back(testing::ServiceItem("water"));
  Rule base = Base("n", "berth", "night", 1000);
  base.includes = {{"water", Milli(0)}};
  Rule d = Discount("d", "automatic", 1000, std::nullopt);
  d.target_item_types = {"service"};
  cat.rules = {base, d};
  Breakdown b = Quote(testing::Stay("transit", "2025-05-01", "2025-05-02"), cat);
  ASSERT_EQ(b.lines.size(), 2u);
  EXPECT_TRUE(b.lines[1].discounts.empty());
  EXPECT_TRUE(DiscountTrace(b).empty());
}

}  // namespace
}  // namespace vorlo::pricing
