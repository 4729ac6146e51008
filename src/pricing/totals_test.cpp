// Totals, VAT, rounding and deposit, through whole quotes.
#include <gtest/gtest.h>

#include <functional>

#include "pricing/engine.h"
#include "pricing/quote.h"
#include "pricing/test_fixture.h"

namespace vorlo::pricing {
namespace {

using testing::Base;
using testing::D;

// One line to be priced: amount in cents, VAT rate in basis points, whether the amount includes
// VAT, and the VAT nature. The first spec in a list becomes the berth line, later ones become
// services.
struct LineSpec {
  int64_t amount;
  int64_t vat;
  bool incl;
  std::string nature;
};

// A one-night transit whose berth line and service lines have the given amounts and VAT.
Breakdown Priced(const std::vector<LineSpec>& specs, const std::function<void(Catalog&, Input&)>& tweak = {}) {
  Catalog cat = testing::BaseCatalog();
  Input in = testing::Stay("transit", "2025-05-01", "2025-05-02");
  for (size_t i = 0; i < specs.size(); ++i) {
    // Index 0 reuses the berth item that BaseCatalog already holds; later specs add "svc1", "svc2"
    // and so on.
    std::string id = i == 0 ? "berth" : "svc" + std::to_string(i);
    if (i > 0) {
      cat.items.push_back(testing::ServiceItem(id));
      // The quantity of 0 does not zero the line: the cases below expect the full rule amount to
      // be charged.
      in.services.push_back({id, Milli(0)});
    }
    // The last item is the one just added or, on the first pass, the catalogue's single berth
    // item.
    Item& item = cat.items.back();
    item.vat_rate_bp = specs[i].vat;
    item.price_includes_vat = specs[i].incl;
    item.vat_nature = specs[i].nature;
    // The berth is priced per night and the stay has one night, so its amount counts once.
    // Services use "stay", a unit the validator refuses for berth fees.
    cat.rules.push_back(Base("r" + id, id, i == 0 ? "night" : "stay", specs[i].amount));
  }
  // Runs last, so a test can override anything set above, including the rules.
  if (tweak) tweak(cat, in);
  return Quote(in, cat);
}

// Looks at the code alone, whichever line the step belongs to.
bool HasStep(const Breakdown& b, std::string_view code) {
  for (const auto& t : b.trace) {
    if (t.code == code) return true;
  }
  return false;
}

// `step` says whether a "rounding.total" trace step is expected, which is separate from whether
// the total changed.
TEST(Totals, Rounding) {
  struct Case {
    std::string name;
    std::vector<LineSpec> lines;
    std::map<std::string, std::string> rounding;
    std::vector<int64_t> shares;
    int64_t total;
    bool step;
  };
  // In the first case 1234 + 2345 = 3579 rounds to 3600, and 21 split by weight is 7.24 and 13.76,
  // hence 7 and 14. With a step of 500 the sum falls to 3500, and -79 splits into -27 and -52. The
  // ties 250 and 350 go to the even multiples 200 and 400.
  const Case cases[] = {
      {"euro up", {{1234, 2200, true, ""}, {2345, 2200, true, ""}}, {{"transit", "euro"}},
       {7, 14}, 3600, true},
      {"five euro down", {{1234, 2200, true, ""}, {2345, 2200, true, ""}}, {{"*", "five_euro"}},
       {-27, -52}, 3500, true},
      {"tie to even down", {{250, 0, true, ""}}, {{"*", "euro"}}, {-50}, 200, true},
      {"tie to even up", {{350, 0, true, ""}}, {{"*", "euro"}}, {50}, 400, true},
      {"already whole", {{1000, 0, true, ""}, {500, 0, true, ""}}, {{"*", "euro"}}, {0, 0}, 1500,
       true},
      {"empty entry falls back", {{1234, 0, true, ""}}, {{"transit", ""}, {"*", "euro"}}, {-34},
       1200, true},
      {"none", {{1234, 0, true, ""}}, {}, {0}, 1234, false},
  };
  for (const auto& c : cases) {
    Breakdown b = Priced(c.lines, [&](Catalog& cat, Input&) {
      cat.price_list.settings.rounding = c.rounding;
    });
    // The shares must add up to rounding_total, with no cent lost in the split.
    int64_t sum = 0;
    for (size_t i = 0; i < c.shares.size(); ++i) {
      EXPECT_EQ(b.lines[i].rounding_share.value(), c.shares[i]) << c.name << " line " << i;
      EXPECT_EQ(b.lines[i].net.value() + b.lines[i].vat.value(), b.lines[i].gross.value());
      sum += c.shares[i];
    }
    EXPECT_EQ(b.total.value(), c.total) << c.name;
    EXPECT_EQ(b.rounding_total.value(), sum) << c.name;
    EXPECT_EQ(HasStep(b, "rounding.total"), c.step) << c.name;
    EXPECT_EQ(b.net.value() + b.vat.value(), b.total.value()) << c.name;
  }
}

// The same 1000 is read first as a net price, giving a gross of 1220, and then as a gross price,
// giving a net of 820.
TEST(Totals, VATSplitAndSummary) {
  Breakdown excl = Priced({{1000, 2200, false, ""}});
  EXPECT_EQ(excl.lines[0].gross.value(), 1220);
  EXPECT_EQ(excl.lines[0].net.value(), 1000);
  EXPECT_EQ(excl.lines[0].vat.value(), 220);
  Breakdown incl = Priced({{1000, 2200, true, ""}});
  EXPECT_EQ(incl.lines[0].gross.value(), 1000);
  EXPECT_EQ(incl.lines[0].net.value(), 820);
  EXPECT_EQ(incl.lines[0].vat.value(), 180);

  // Four lines make three buckets: 2200 sorts first, the two zero rates follow by nature with
  // "N2.2" before "N4", and the 10% line is worth 0 and opens none.
  Breakdown b = Priced({{1000, 0, true, "N4"}, {500, 2200, true, ""}, {300, 0, true, "N2.2"},
                        {0, 1000, true, ""}});
  ASSERT_EQ(b.vat_summary.size(), 3u);
  EXPECT_EQ(b.vat_summary[0].rate_bp, 2200);
  EXPECT_EQ(b.vat_summary[1].nature, "N2.2");
  EXPECT_EQ(b.vat_summary[2].nature, "N4");
  EXPECT_EQ(b.vat_summary[2].gross.value(), 1000);
  int vat_lines = 0;
  for (const auto& t : b.trace) vat_lines += t.code == "vat.line";
  EXPECT_EQ(vat_lines, 4) << "a service line of 0 still gets its step; only included lines skip";

  // Each rate lies just outside the accepted range of 0 to 100000.
  EXPECT_THROW(Priced({{1000, 100001, true, ""}}), Error);
  EXPECT_THROW(Priced({{1000, -1, true, ""}}), Error);
}

// The water item reaches the quote only through the berth rule's `includes`, so no service is
// requested for it.
TEST(Totals, IncludedLineHasNoVATStepOrBucket) {
  Breakdown b = Priced({{1000, 2200, true, ""}}, [](Catalog& cat, Input&) {
    cat.items.push_back(testing::ServiceItem("water", 1000));
    // Rule 0 is the berth rule, which Priced adds before it calls the tweak.
    cat.rules[0].includes = {{"water", Milli(0)}};
  });
  ASSERT_EQ(b.lines.size(), 2u);
  EXPECT_EQ(b.lines[1].kind, "included");
  EXPECT_EQ(b.vat_summary.size(), 1u);
  for (const auto& t : b.trace) EXPECT_FALSE(t.code == "vat.line" && t.line == 1);
}

// Every case prices a single line of 3600 without VAT or rounding, so `want` follows from the
// policy alone.
TEST(Totals, Deposit) {
  struct Case {
    std::string name;
    std::map<std::string, DepositPolicy> list;
    std::optional<DepositPolicy> input;
    int64_t want;
    bool step;
  };
  // 3000 basis points of 3600 is 1080, and 5000 basis points is 1800 even with a fixed amount
  // beside it. A fixed 5000 is cut to the total and -5 is raised to 0. An empty policy still
  // leaves a trace step; having no policy leaves none.
  const Case cases[] = {
      {"percent", {{"*", {3000, std::nullopt}}}, std::nullopt, 1080, true},
      {"fixed held to total", {{"transit", {std::nullopt, Cents(5000)}}}, std::nullopt, 3600, true},
      {"input overrides", {{"*", {3000, std::nullopt}}}, DepositPolicy{std::nullopt, Cents(100)},
       100, true},
      {"percent wins", {{"*", {5000, Cents(1)}}}, std::nullopt, 1800, true},
      {"empty own key, no fallback", {{"transit", {}}, {"*", {3000, std::nullopt}}}, std::nullopt,
       0, true},
      {"no policy", {}, std::nullopt, 0, false},
      {"negative fixed", {{"*", {std::nullopt, Cents(-5)}}}, std::nullopt, 0, true},
  };
  for (const auto& c : cases) {
    Breakdown b = Priced({{3600, 0, true, ""}}, [&](Catalog& cat, Input& in) {
      cat.price_list.settings.deposits = c.list;
      in.deposit = c.input;
    });
    EXPECT_EQ(b.deposit.value(), c.want) << c.name;
    EXPECT_EQ(HasStep(b, "deposit.computed"), c.step) << c.name;
  }
}

// Exact halves go to the even multiple: 2.5 steps become 2 and 3.5 become 4, with the same result
// mirrored below zero. 853 is no tie and goes to the nearest ten.
TEST(RoundToStep, HalfEven) {
  EXPECT_EQ(RoundToStep(250, 100), 200);
  EXPECT_EQ(RoundToStep(350, 100), 400);
  EXPECT_EQ(RoundToStep(-250, 100), -200);
  EXPECT_EQ(RoundToStep(853, 10), 850);
}

}  // namespace
}  // namespace vorlo::pricing
