// Matrix, coverage, unit price, rental pricing, renewal and diff.
#include "pricing/matrix.h"

#include <gtest/gtest.h>

#include "pricing/quote.h"
#include "pricing/rental.h"
#include "pricing/renew.h"
#include "pricing/test_fixture.h"
#include "pricing/unit_price.h"

namespace vorlo::pricing {
namespace {

using testing::Base;
using testing::D;
using testing::Failure;

// Bands S, M and the open-ended L, with night prices for S and M only, so that L is the gap. The
// period "low" starts before the list's validity and "off" lies after it, which exercises the
// clamping and the skipping of columns.
Catalog BandCatalog() {
  Catalog c = testing::BaseCatalog();
  c.price_list.contract_types = {"transit", "annual"};
  c.price_list.bands = {{"S", 800, "A"}, {"M", 1200, ""}, {"L", std::nullopt, ""}};
  c.price_list.periods = {{"low", "season", {{D("2024-10-01"), D("2025-05-31")}}},
                          {"high", "season", {{D("2025-06-01"), D("2025-09-30")}}},
                          {"off", "season", {{D("2026-01-01"), D("2026-05-31")}}}};
  Rule n = Base("n", "berth", "night", 0, "length_band");
  n.amount_cents.reset();
  n.amounts = {{"S", Cents(2000)}, {"M", Cents(3000)}};
  c.rules = {n};
  return c;
}

TEST(Matrix, RowsColumnsCells) {
  Catalog c = BandCatalog();
  MatrixSpec spec{"transit", "", "", {}, "", "", {}};
  MatrixResult m = Matrix(c, spec);
  ASSERT_EQ(m.rows.size(), 3u);
  // L has no limit, so its probe is 1 cm longer than M's 1200.
  EXPECT_EQ(m.rows[2].probe_loa_cm, 1201);
  // 800 / 3 is 266.67, rounded to 267.
  EXPECT_EQ(m.rows[0].probe_beam_cm, 267);
  ASSERT_EQ(m.columns.size(), 2u) << "a period outside the validity has no column";
  // Both periods are seasons, so the code decides the order, not the date or the place in the
  // list.
  EXPECT_EQ(m.columns[0].key, "high");
  EXPECT_EQ(m.columns[1].key, "low");
  // "low" begins in 2024; its probe arrives on the first day the list is valid and stays one
  // night.
  EXPECT_EQ(m.columns[1].arrival.String(), "2025-01-01");
  EXPECT_EQ(m.columns[1].departure.String(), "2025-01-02");
  ASSERT_EQ(m.cells.size(), 6u);
  // Cells run row by row: with two columns, index 1 is row 0, column 1, and index 4 below is row
  // 2, column 0, the L band in "high".
  EXPECT_EQ(m.cells[1].row, 0);
  EXPECT_EQ(m.cells[1].col, 1);
  EXPECT_EQ(m.cells[0].breakdown->total.value(), 2000);
  EXPECT_EQ(m.cells[0].probe.channel, "desk");
  EXPECT_EQ(m.cells[0].breakdown->catalog_hash, CatalogHash(c));
  EXPECT_EQ(m.cells[4].error, "no_price:no_amount");
  EXPECT_EQ(m.item_id, "berth");

  // An annual stay is billed by the year, and the catalogue has only a night rule, so the unit is
  // missing. The column runs twelve months from the start of validity.
  MatrixSpec annual{"annual", "", "bands", {}, "", "", {}};
  m = Matrix(c, annual);
  ASSERT_EQ(m.columns.size(), 1u);
  EXPECT_EQ(m.columns[0].key, "year");
  EXPECT_EQ(m.columns[0].departure.String(), "2026-01-01");
  EXPECT_EQ(m.cells[0].error, "no_price:unit_missing");

  // A list without rate periods still gets one column, under the key "all".
  c.price_list.periods.clear();
  m = Matrix(c, spec);
  ASSERT_EQ(m.columns.size(), 1u);
  EXPECT_EQ(m.columns[0].key, "all");

  // Each spec breaks one field, and the error names that field instead of ending up in a cell.
  EXPECT_EQ(Failure([&] { Matrix(c, {"monthly", "", "", {}, "", "", {}}); }),
            "contract_type/contract_type_not_served");
  EXPECT_EQ(Failure([&] { Matrix(c, {"transit", "", "", {}, "kiosk", "", {}}); }),
            "channel/invalid_channel");
  EXPECT_EQ(Failure([&] { Matrix(c, {"transit", "", "band", {}, "", "", {}}); }),
            "rows/invalid_rows");

  // A has no vessel length, and under the default source its berth of 900 x 300 doesn't replace
  // it, so the length band can't be found. B is 1000 cm long, falls in M and costs 3000. With the
  // periods cleared there is one column, so cell 1 is row B.
  MatrixSpec cats{"transit", "", "categories", {{"A", 0, 0, 900, 300}, {"B", 1000, 350, 0, 0}},
                  "", "", {}};
  m = Matrix(c, cats);
  EXPECT_EQ(m.cells[0].error, "invalid_input:dimensions_required");
  EXPECT_FALSE(m.cells[0].probe.vessel.has_value());
  EXPECT_EQ(m.cells[1].breakdown->total.value(), 3000);
}

// Lengths are rounded to the nearest centimetre, with ties going to the even number: 150 / 4 =
// 37.5 gives 38, and 250 / 4 = 62.5 gives 62.
TEST(Matrix, ProbeBeam) {
  ListSettings s;
  EXPECT_EQ(ProbeBeam(s, 1200), 400);
  EXPECT_EQ(ProbeBeam(s, 1000), 333);
  EXPECT_EQ(ProbeBeam(s, 500), 167);
  s.min_beam_ratio = Ratio{1, 4};
  EXPECT_EQ(ProbeBeam(s, 150), 38);
  EXPECT_EQ(ProbeBeam(s, 250), 62);
}

TEST(Coverage, GapsInOrder) {
  Catalog c = BandCatalog();
  int probes = 0;
  auto gaps = Coverage({{"A", 700, 250, 0, 0}}, {}, c, &probes);
  // annual: 1 category + 3 bands, one column each; transit: (1 + 3) × 2 columns.
  EXPECT_EQ(probes, 12);
  // Annual gaps come first although the catalogue lists transit first, and categories come before
  // bands within a contract type. The period is empty because "year" is not a rate period. The
  // last gap is the last band in the last column.
  ASSERT_FALSE(gaps.empty());
  EXPECT_EQ(gaps[0].contract_type, "annual");
  EXPECT_EQ(gaps[0].category, "A");
  EXPECT_EQ(gaps[0].period, "");
  EXPECT_EQ(gaps[0].reason, "unit_missing");
  EXPECT_EQ(gaps.back().contract_type, "transit");
  EXPECT_EQ(gaps.back().band, "L");
  EXPECT_EQ(gaps.back().period, "low");
  EXPECT_EQ(gaps.back().reason, "no_amount");
}

// Covers the ranking of rules within one list and across several. The price is the rule's
// unit_cents where that is set, 150 for the plain rule, and otherwise its amount, 8000 for the
// member rule.
TEST(UnitPrice, Ranking) {
  Catalog a = testing::BaseCatalog();
  a.price_list.id = "A";
  Rule plain = Base("p", "berth", "night", 9000);
  plain.unit_cents = Cents(150);
  Rule member = Base("m", "berth", "night", 8000);
  member.scope.customer_categories = {"member"};
  Rule online = Base("o", "berth", "night", 7000);
  online.scope.channels = {"online"};
  online.seq = 5;
  a.rules = {plain, member, online};
  Catalog b = a;
  // List B holds no items, so a rule that wins from it can't take the VAT flag from an item, and
  // the result reports false.
  b.price_list.id = "B";
  b.items.clear();
  Rule prio = Base("hi", "berth", "night", 100);
  prio.priority = 1;
  b.rules = {prio};
  // The member rule is out because no customer category is given. Once "member" is passed, it wins
  // even over the online rule with its seq of 5.
  EXPECT_EQ(UnitPrice({a}, "berth", D("2025-05-01"), "").rule_id, "o");
  EXPECT_EQ(UnitPrice({a}, "berth", D("2025-05-01"), "member").unit_cents.value(), 8000);
  // Priority decides across lists as well: the rule in B has priority 1 and beats all those in A.
  auto r = UnitPrice({a, b}, "berth", D("2025-05-01"), "");
  EXPECT_EQ(r.rule_id, "hi");
  EXPECT_EQ(r.price_list_id, "B");
  EXPECT_FALSE(r.price_includes_vat);
  a.rules = {plain};
  EXPECT_EQ(UnitPrice({a}, "berth", D("2025-05-01"), "").unit_cents.value(), 150);
  EXPECT_TRUE(UnitPrice({a}, "berth", D("2025-05-01"), "").price_includes_vat);
  // The date lies outside the list's validity, which is reported as no_rule. The contract type in
  // the text is empty because a unit price has none. FAIL catches the case where nothing is
  // thrown.
  try {
    UnitPrice({a}, "berth", D("2026-05-01"), "");
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.message(), "pricing: no price for item berth () on 2026-05-01: no_rule");
  }
}

// One boat with hour, week, day and half-day rules, and a fuel extra. Day prices change between
// 2025-06-01 and 2025-06-02. The tests address rules by index, so their order matters: hour is 0,
// and the two day rules are 2 and 3.
Catalog RentalCatalog() {
  Catalog c = testing::BaseCatalog();
  c.items.push_back(testing::ServiceItem("boat"));
  c.items.back().revenue_class = "rental";
  c.items.push_back(testing::ServiceItem("fuel"));
  c.price_list.periods = {{"low", "season", {{D("2025-01-01"), D("2025-06-01")}}},
                          {"high", "season", {{D("2025-06-02"), D("2025-12-31")}}}};
  Rule hour = Base("h", "boat", "hour", 2500);
  Rule week = Base("w", "boat", "week", 70000);
  Rule day_low = Base("dl", "boat", "day", 12000);
  day_low.scope.periods = {"low"};
  Rule day_high = Base("dh", "boat", "day", 15000);
  day_high.scope.periods = {"high"};
  Rule pm = Base("pm", "boat", "half_day", 5000);
  pm.scope.time_bands = {"afternoon"};
  Rule fuel = Base("f", "fuel", "stay", 300);
  c.rules = {hour, week, day_low, day_high, pm, fuel};
  return c;
}

// Rows with an error check only the failure text; the others check the total and the first line,
// which is the rented item itself.
TEST(Rental, Quotes) {
  struct Case {
    std::string name;
    RentalInput in;
    int64_t total;
    int64_t qty;
    int64_t unit;
    std::vector<std::string> rules;
    std::string error;
  };
  auto req = [](std::string kind, std::string start, int64_t days, int64_t slots) {
    RentalInput in;
    in.item_id = "boat";
    in.kind = std::move(kind);
    in.start = D(start);
    in.days = days;
    in.slots = slots;
    return in;
  };
  RentalInput extras = req("multi_day", "2025-05-01", 4, 0);
  // The first extra is charged per day, 2 x 4 x 300 = 2400. The second is charged once, and its
  // quantity of 0 counts as one unit, 300.
  extras.extras = {{"fuel", Milli(2000), true}, {"fuel", Milli(0), false}};
  RentalInput morning = req("half_day", "2025-05-01", 0, 0);
  morning.band = "morning";
  // Five slots are 2.5 hours at 2500, which makes 6250. Three days from 31 May take the low price
  // twice and the high price once, 39000, so the unit price is the average of 13000. Ten days in
  // weeks are one week and three low days, 70000 + 36000 = 106000. Both ends of the slot range are
  // tested, with 0 and 49 refused.
  const Case cases[] = {
      {"hourly 5 slots", req("hourly", "2025-05-01", 0, 5), 6250, 2500, 2500, {"h"}, ""},
      {"day ignores days", req("day", "2025-05-01", 5, 0), 12000, 1000, 12000, {"dl"}, ""},
      {"multi day across seasons", req("multi_day", "2025-05-31", 3, 0), 39000, 3000, 13000,
       {"dl", "dh"}, ""},
      {"week of 10 days", req("week", "2025-03-01", 10, 0), 106000, 10000, 10600,
       {"w", "dl"}, ""},
      {"per-day extra", extras, 48000 + 2400 + 300, 4000, 12000, {"dl"}, ""},
      {"band not served", morning, 0, 0, 0, {}, "no_price:no_rule"},
      {"slots 0", req("hourly", "2025-05-01", 0, 0), 0, 0, 0, {}, "slots/invalid_slots"},
      {"slots 49", req("hourly", "2025-05-01", 0, 49), 0, 0, 0, {}, "slots/invalid_slots"},
      {"days 3661", req("week", "2025-05-01", 3661, 0), 0, 0, 0, {}, "days/invalid_days"},
      {"no kind", req("daily", "2025-05-01", 1, 0), 0, 0, 0, {}, "kind/invalid_rental_kind"},
  };
  for (const auto& c : cases) {
    if (!c.error.empty()) {
      EXPECT_EQ(Failure([&] { RentalQuote({RentalCatalog()}, c.in); }), c.error) << c.name;
      continue;
    }
    RentalBreakdown b = RentalQuote({RentalCatalog()}, c.in);
    EXPECT_EQ(b.total.value(), c.total) << c.name;
    EXPECT_EQ(b.lines[0].qty.value(), c.qty) << c.name;
    EXPECT_EQ(b.lines[0].unit_cents.value(), c.unit) << c.name;
    EXPECT_EQ(b.lines[0].rule_ids, c.rules) << c.name;
    EXPECT_EQ(b.lines[0].revenue_class, "rental") << c.name;
  }
  Catalog no_days = RentalCatalog();
  // Removes both day rules, so the three days beyond the first week can't be priced singly. They
  // are charged as a second full week: 2 x 70000 = 140000.
  no_days.rules.erase(no_days.rules.begin() + 2, no_days.rules.begin() + 4);
  RentalInput ten;
  ten.item_id = "boat";
  ten.kind = "week";
  ten.start = D("2025-03-01");
  ten.days = 10;
  EXPECT_EQ(RentalQuote({no_days}, ten).total.value(), 140000);
  // Two slots are one hour, so the total equals the hourly amount. 10,000,000,000 cents is still
  // accepted, and one cent more raises the overflow error.
  RentalInput big = ten;
  big.kind = "hourly";
  big.slots = 2;
  Catalog huge = RentalCatalog();
  huge.rules[0].amount_cents = Cents(10'000'000'000);
  EXPECT_EQ(RentalQuote({huge}, big).total.value(), 10'000'000'000);
  huge.rules[0].amount_cents = Cents(10'000'000'001);
  EXPECT_EQ(Failure([&] { RentalQuote({huge}, big); }), "pricing: amount overflow");
}

// Follows each kind of stored amount through a renewal: a plain amount, amounts by berth category,
// amounts by band, and a modifier's effect.
TEST(Renew, AmountsAndDates) {
  Catalog c = testing::BaseCatalog();
  c.price_list.valid_from = D("2024-02-29");
  c.price_list.valid_to = D("2025-02-28");
  c.price_list.periods = {{"p", "season", {{D("2024-02-29"), {}}}}};
  c.price_list.bands = {{"S", 800, "A"}};
  Rule flat = Base("f", "berth", "night", 800);
  Rule berth = Base("b", "berth", "month", 1000, "per_berth");
  berth.amounts = {{"A", Cents(1000)}, {"Z", Cents(1000)}};
  Rule band = Base("l", "berth", "week", 1000, "length_band");
  band.amounts = {{"S", Cents(1000)}};
  Rule mod = testing::Modifier("m", std::nullopt, 800);
  c.rules = {flat, berth, band, mod};

  RenewOptions o;
  o.shift_years = 1;
  o.istat_bp = 150;
  o.code = "2026";
  // The more specific adjustment replaces the general one and is not added to it: category A gets
  // one cent and not the 5 percent as well.
  o.adjustments = {{"all", "", "", 500, std::nullopt}, {"category", "", "A", std::nullopt, Cents(1)}};
  Catalog r = Renew(c, o);
  EXPECT_EQ(r.price_list.id, "");
  EXPECT_EQ(r.price_list.code, "2026");
  // 29 February doesn't exist in 2025, so the shifted start is clamped to the 28th. The open end
  // of the period, a zero date, must stay zero and not be shifted.
  EXPECT_EQ(r.price_list.valid_from.String(), "2025-02-28");
  EXPECT_EQ(r.price_list.valid_to.String(), "2026-02-28");
  EXPECT_TRUE(r.price_list.periods[0].ranges[0].to.IsZero());
  // 800 x 1.015 = 812, and 812 x 1.05 = 852.6, rounded to 853.
  EXPECT_EQ(r.rules[0].amount_cents->value(), 853);
  EXPECT_EQ(r.rules[0].id, "");
  EXPECT_EQ(r.rules[1].amount_cents->value(), 1066);
  // 1000 x 1.015 = 1015, plus the one cent for category A. Z has no adjustment of its own and
  // takes the 5 percent: 1065.75, rounded to 1066. Band S below belongs to category A and so also
  // ends at 1016.
  EXPECT_EQ(r.rules[1].amounts.at("A").value(), 1016);
  EXPECT_EQ(r.rules[1].amounts.at("Z").value(), 1066);
  EXPECT_EQ(r.rules[2].amounts.at("S").value(), 1016);
  // Modifier amounts are not raised by a renewal.
  EXPECT_EQ(r.rules[3].effect.amount_cents->value(), 800);
  EXPECT_EQ(c.rules[0].amount_cents->value(), 800) << "the source is untouched";
  // Rounding goes to the nearest step and not always up: about 853 becomes 900 in whole euros but
  // 850 in steps of ten cents.
  o.amount_rounding = "euro";
  EXPECT_EQ(Renew(c, o).rules[0].amount_cents->value(), 900);
  o.amount_rounding = "ten_cents";
  EXPECT_EQ(Renew(c, o).rules[0].amount_cents->value(), 850);

  // The item adjustment takes the place of the deduction for all, so 800 rises by 10 percent to
  // 880.
  RenewOptions item;
  item.adjustments = {{"all", "", "", std::nullopt, Cents(-200000)},
                      {"item", "berth", "", 1000, std::nullopt}};
  EXPECT_EQ(Renew(c, item).rules[0].amount_cents->value(), 880);
  // 150000 - 200000 would be negative, and the result is held at 0.
  RenewOptions floor;
  floor.adjustments = {{"all", "", "", std::nullopt, Cents(-200000)}};
  c.rules[0].amount_cents = Cents(150000);
  EXPECT_EQ(Renew(c, floor).rules[0].amount_cents->value(), 0);
  // Default options change neither amounts nor dates.
  EXPECT_EQ(Renew(c, RenewOptions{}).rules[0].amount_cents->value(), 150000);
  EXPECT_EQ(Renew(c, RenewOptions{}).price_list.valid_from.String(), "2024-02-29");

  struct Bad { RenewOptions o; std::string field; };
  // Each option set breaks one rule: a shift of 6 years, a negative istat_bp, an unknown rounding,
  // an adjustment with both a percentage and an amount, and an item adjustment without an item id.
  RenewOptions b1, b2, b3, b4, b5;
  b1.shift_years = 6;
  b2.istat_bp = -1;
  b3.amount_rounding = "five_euro";
  b4.adjustments = {{"all", "", "", 10, Cents(1)}};
  b5.adjustments = {{"item", "", "", 10, std::nullopt}};
  for (const auto& [opts, field] : std::vector<Bad>{{b1, "shift_years"}, {b2, "istat_bp"},
                                                    {b3, "amount_rounding"}, {b4, "adjustments"},
                                                    {b5, "adjustments"}}) {
    EXPECT_EQ(Failure([&] { Renew(c, opts); }), field + "/out_of_range");
  }
}

// Band S rises from 4000 to 5000, so the delta is 1000 and 1000 / 4000 is 2500 basis points. Band
// M was priced at 0 and then loses its price: the old value is present as 0, while the new value
// and the relative change are absent.
TEST(Diff, CellByCell) {
  Catalog before = testing::BaseCatalog();
  before.price_list.contract_types = {"transit"};
  before.price_list.bands = {{"S", 800, ""}, {"M", 1200, ""}};
  Rule n = Base("n", "berth", "night", 0, "length_band");
  n.amount_cents.reset();
  n.amounts = {{"S", Cents(4000)}, {"M", Cents(0)}};
  before.rules = {n};
  Catalog after = before;
  after.rules[0].amounts = {{"S", Cents(5000)}};
  MatrixDiff d = Diff(before, after, {"transit", "", "", {}, "", "", {}});
  ASSERT_EQ(d.cells.size(), 2u);
  EXPECT_EQ(d.cells[0].old_cents->value(), 4000);
  EXPECT_EQ(d.cells[0].new_cents->value(), 5000);
  EXPECT_EQ(d.cells[0].delta_cents->value(), 1000);
  EXPECT_EQ(*d.cells[0].delta_bp, 2500);
  EXPECT_EQ(d.cells[1].old_cents->value(), 0);
  EXPECT_FALSE(d.cells[1].new_cents.has_value());
  EXPECT_FALSE(d.cells[1].delta_bp.has_value());
  // Both catalogues must serve the contract type; otherwise Diff throws and returns no partial
  // comparison.
  after.price_list.contract_types = {"annual"};
  EXPECT_EQ(Failure([&] { Diff(before, after, {"transit", "", "", {}, "", "", {}}); }),
            "contract_type/contract_type_not_served");
}

}  // namespace
}  // namespace vorlo::pricing
