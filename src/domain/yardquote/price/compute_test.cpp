/*
 * Prices small hand-built snapshots with Compute and compares the resulting lines, issues and
 * totals with figures worked out by hand. Short builders supply items, prices and line specs, and
 * the tests then change single fields to reach a particular rule. Several tests alter the same
 * snapshot and compute again, so their later steps depend on what earlier ones left in it. Deposit
 * and the value conversions are tested directly, without a snapshot.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "domain/yardquote/price/snapshot.h"

namespace vorlo::yardquote::price {
namespace {

// The argument is in thousandths: Num(12000) is the number 12.
VariableValue Num(int64_t m) { return VariableValue{"number", Milli(m), false, {}}; }

// The VAT flag is false here because a price that is found decides it; tests of VAT-inclusive
// amounts set it through Price.
ItemData Item(std::string id, std::string type, int64_t rate_bp, std::string nature = "") {
  return ItemData{id, id, std::move(type), "h", ItemVAT{rate_bp, std::move(nature), false},
                  Cents(500), ""};
}

// Marks the price as found. A test of an unpriced item leaves the price out or builds a UnitPrice
// with that flag unset.
UnitPrice Price(std::string id, int64_t cents, bool incl = false) {
  return UnitPrice{id, Cents(cents), "pl1", "", incl, true};
}

// Left empty, the formulas mean quantity 1 and the list price. Manual quantity and unit stay
// unset, so a test that needs them sets them afterwards.
LineSpec Spec(int64_t seq, std::string item, std::string qty = "", std::string price = "") {
  LineSpec l;
  l.seq = seq;
  l.source = "item";
  l.item_id = std::move(item);
  l.work_type_id = "wt";
  l.qty_formula = std::move(qty);
  l.price_formula = std::move(price);
  return l;
}

// Writes an issue as "code field@position reference". One without a reference ends in a space,
// which is why some expected texts below do too.
std::string IssuesOf(const Line& l) {
  std::string out;
  for (const auto& i : l.issues) {
    out += (out.empty() ? "" : "; ") + i.code + " " + i.field + "@" + std::to_string(i.pos) + " " + i.ref;
  }
  return out;
}

// Puts one kind of failure on each faulty line, beside lines that work, to show that a bad formula
// affects its own line only.
TEST(PriceCompute, LineQuantitiesPricesAndIssues) {
  Snapshot s;
  // Length 12, so "loa - 20" gives -8, which is not a valid quantity.
  s.vessel["loa"] = Num(12000);
  s.items["a"] = Item("a", "service", 2200);
  s.items["b"] = Item("b", "service", 2200);
  s.prices["a"] = Price("a", 1234);
  s.prices["b"] = UnitPrice{"b", Cents(99), "", "", false, false};  // not found: no price
  s.lines = {
      Spec(1, "a"),                                       // quantity 1, list price
      Spec(2, "a", "2.5"),                                // 2.5 × 1234 = 3085
      Spec(3, "b", "", "list_price * 2"),                 // no price: no_price, not missing_variable
      Spec(4, "b"),                                       // no price formula, no price
      Spec(5, "a", "loa - 20"),                           // negative_quantity
      Spec(6, "a", "nope"),                               // missing_variable at 0
      Spec(7, "a", "1 +"),                                // syntax at 3
      Spec(8, "a", "", "list_price / 2 + qty"),           // 6.17 + 1 euro = 717 cents
      Spec(9, "a", "loa > 1"),                            // type_mismatch
      Spec(10, "a", "", "0 - list_price"),                // negative_price
  };
  Priced p = Compute(s);
  ASSERT_EQ(p.lines.size(), 10u);
  struct Want {
    int64_t qty, unit, net;
    std::string issues;
  };
  // One row per spec above, in the same order. A failed quantity leaves the unit at 1234 and a
  // failed price leaves the quantity at 1000; in both cases the net is 0.
  const Want want[] = {
      {1000, 1234, 1234, ""},
      {2500, 1234, 3085, ""},
      {1000, 0, 0, "no_price unit_cents@0 b"},
      {1000, 0, 0, "no_price unit_cents@0 b"},
      {0, 1234, 0, "negative_quantity qty_formula@0 "},
      {0, 1234, 0, "missing_variable qty_formula@0 nope"},
      {0, 1234, 0, "syntax qty_formula@3 "},
      {1000, 717, 717, ""},
      {0, 1234, 0, "type_mismatch qty_formula@0 "},
      {1000, 0, 0, "negative_price price_formula@0 "},
  };
  for (size_t i = 0; i < p.lines.size(); ++i) {
    const Line& l = p.lines[i];
    EXPECT_EQ(l.qty.value(), want[i].qty) << "line " << l.spec.seq;
    EXPECT_EQ(l.unit.value(), want[i].unit) << "line " << l.spec.seq;
    EXPECT_EQ(l.net.value(), want[i].net) << "line " << l.spec.seq;
    EXPECT_EQ(IssuesOf(l), want[i].issues) << "line " << l.spec.seq;
  }
  EXPECT_TRUE(p.totals.blocking);
  EXPECT_EQ(p.lines[0].price_list_id, "pl1");
  EXPECT_EQ(p.lines[0].vat.value(), 271);  // 1234 × 22 % = 271.48

  // Overriding the unit prices of the failing lines clears their price issues only.
  s.overrides = {{3, std::nullopt, Cents(100), std::nullopt, std::nullopt, false},
                 {4, std::nullopt, Cents(100), Cents(0), std::nullopt, false}};
  s.lines.resize(4);
  p = Compute(s);
  EXPECT_FALSE(p.totals.blocking);
  EXPECT_TRUE(p.lines[2].price_overridden);
  EXPECT_EQ(p.lines[2].unit.value(), 100);
}

// Uses amounts that fall exactly on half a cent, where rounding to even differs from rounding up:
// 2.5 becomes 2 and 3.5 becomes 4.
TEST(PriceCompute, RoundingVATAndBuckets) {
  Snapshot s;
  s.items["x"] = Item("x", "service", 2200);
  s.items["y"] = Item("y", "service", 1000);
  s.items["z"] = Item("z", "service", 0);
  s.items["zn"] = Item("zn", "service", 0, "N2");
  s.items["inc"] = Item("inc", "service", 2200);
  s.prices["x"] = Price("x", 1);
  s.prices["y"] = Price("y", 25);
  s.prices["z"] = Price("z", 35);
  s.prices["zn"] = Price("zn", 10);
  // The one price that includes VAT: 12200 has to split into 10000 and 2200.
  s.prices["inc"] = Price("inc", 12200, true);
  // "zn" comes before "z" on purpose: the bucket order checked below then has to come from
  // sorting, not from the order of the lines.
  s.lines = {Spec(1, "x", "0.5"), Spec(2, "x", "1.5"), Spec(3, "y"), Spec(4, "zn"),
             Spec(5, "z"), Spec(6, "inc")};
  s.lines.push_back(Spec(7, "y"));
  s.lines.back().manual_unit = Cents(35);
  Priced p = Compute(s);
  ASSERT_EQ(p.lines.size(), 7u);
  EXPECT_EQ(p.lines[0].net.value(), 0);   // 0.5 cent, to even
  EXPECT_EQ(p.lines[1].net.value(), 2);   // 1.5 cents, to even
  EXPECT_EQ(p.lines[2].vat.value(), 2);   // 25 at 10 %
  EXPECT_EQ(p.lines[6].vat.value(), 4);   // 35 at 10 %
  EXPECT_EQ(p.lines[5].net.value(), 10000);
  EXPECT_EQ(p.lines[5].vat.value(), 2200);
  EXPECT_EQ(p.lines[5].gross.value(), 12200);
  // Seven lines fall into four buckets: 22 %, 10 %, and 0 % once without a nature and once with
  // "N2".
  ASSERT_EQ(p.totals.buckets.size(), 4u);
  EXPECT_EQ(p.totals.buckets[0].rate_bp, 2200);
  // The two "x" lines and the inclusive one: 0 + 2 + 10000.
  EXPECT_EQ(p.totals.buckets[0].net.value(), 10002);
  EXPECT_EQ(p.totals.buckets[1].rate_bp, 1000);
  EXPECT_EQ(p.totals.buckets[2].nature, "");
  EXPECT_EQ(p.totals.buckets[3].nature, "N2");
  EXPECT_EQ(p.totals.gross.value(), p.totals.net.value() + p.totals.vat.value());
}

// The lines are given as 3, 1, 2, so the result also shows the sorting by seq.
TEST(PriceCompute, OverridesRemovalAndDiscount) {
  Snapshot s;
  s.items["a"] = Item("a", "labour", 0);
  s.items["a"].qualification_id = "q1";
  s.prices["a"] = Price("a", 1000);
  s.lines = {Spec(3, "a", "2"), Spec(1, "a", "1"), Spec(2, "a", "4")};
  s.overrides = {
      {2, std::nullopt, std::nullopt, std::nullopt, std::nullopt, true},  // removed
      {1, Milli(500), std::nullopt, Cents(0), std::string(""), false},
      {1, Milli(3000), std::nullopt, Cents(0), std::string(""), false},   // the later counts
      {3, std::nullopt, std::nullopt, Cents(999999), std::nullopt, false},
      {42, Milli(1), std::nullopt, std::nullopt, std::nullopt, true},      // no such line
  };
  // Index 1 is the line with seq 1, as the snapshot is still unsorted. The override's empty text
  // must replace this description.
  s.lines[1].description = "gone";
  Priced p = Compute(s);
  ASSERT_EQ(p.lines.size(), 2u);
  EXPECT_EQ(p.lines[0].spec.seq, 1);
  EXPECT_EQ(p.lines[0].qty.value(), 3000);
  EXPECT_TRUE(p.lines[0].qty_overridden);
  EXPECT_FALSE(p.lines[0].price_overridden);  // discount 0 changes nothing
  EXPECT_EQ(p.lines[0].spec.description, "");
  EXPECT_EQ(p.lines[0].estimated_hours.value(), 3000);
  // Quantity 2 at 1000 gives 2000, the most that can be taken off.
  EXPECT_EQ(p.lines[1].discount.value(), 2000);  // lowered to the amount
  EXPECT_EQ(p.lines[1].net.value(), 0);
  EXPECT_TRUE(p.lines[1].price_overridden);
  EXPECT_EQ(p.totals.net.value(), 3000);
  EXPECT_EQ(p.totals.estimated_hours.at("q1").value(), 5000);
}

// Lists "double_area" before the "area" it reads, so the right result needs the derived formulas
// to be put in order first.
TEST(PriceCompute, DerivedVariables) {
  Snapshot s;
  s.vessel["loa"] = Num(10000);
  s.vessel_overrides["loa"] = Num(12000);
  s.job_inputs["area"] = Num(1);  // a job input never changes a derived value
  s.derived = {{"double_area", "area * 2", {}}, {"area", "loa * 2", {}}};
  s.items["a"] = Item("a", "service", 0);
  s.prices["a"] = Price("a", 100);
  s.lines = {Spec(1, "a", "double_area")};
  Priced p = Compute(s);
  // The overridden length 12 gives an area of 24, doubled to 48. With the vessel's own length it
  // would be 40.
  EXPECT_EQ(p.lines[0].qty.value(), 48000);

  // Two formulas that read each other have no valid order, so the whole computation must fail.
  s.derived = {{"x", "y", {}}, {"y", "x", {}}};
  try {
    Compute(s);
    // Reached only if Compute returns; without it, a missing exception would let the test pass.
    ADD_FAILURE() << "cycle priced";
  } catch (const Error& e) {
    EXPECT_TRUE(errors::Is(e, kErrDerivedCycle));
  }
  // One derived text that does not parse leaves the others working.
  s.derived = {{"bad", "1 +", {}}, {"area", "loa", {}}};
  s.lines = {Spec(1, "a", "area"), Spec(2, "a", "bad")};
  p = Compute(s);
  EXPECT_EQ(p.lines[0].qty.value(), 1);  // the job input "area" replaces the derived value
  // A derived text that does not parse yields no variable, so the line reading it reports the name
  // as missing rather than a syntax error.
  EXPECT_EQ(IssuesOf(p.lines[1]), "missing_variable qty_formula@0 bad");
}

// Overflows in three places: the sum of the lines, the conversion of a list price, and quantity
// times unit.
TEST(PriceCompute, OverflowsEndTheComputation) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  Snapshot s;
  s.items["a"] = Item("a", "service", 0);
  s.lines = {Spec(1, "a"), Spec(2, "a")};
  // Each amount fits by itself, but two of them add up to one more than the largest 64-bit value.
  s.lines[0].manual_unit = Cents(kMax / 2 + 1);
  s.lines[1].manual_unit = Cents(kMax / 2 + 1);
  try {
    Compute(s);
    ADD_FAILURE() << "sum wrapped";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "money: overflow");
  }
  s.lines = {Spec(1, "a", "", "list_price")};
  // A list price in cents takes ten times as many thousandths of a euro, so the largest cent value
  // cannot be converted for the formula.
  s.prices["a"] = Price("a", kMax);
  try {
    Compute(s);
    ADD_FAILURE() << "list price fitted";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "formula: overflow");
  }
  // Without a price no conversion takes place, so the failure has to come from the amount.
  s.prices.clear();
  // The largest quantity that thousandths can hold. It is valid by itself; only the product with
  // the unit below is too large.
  s.lines = {Spec(1, "a", "9223372036854775.807")};
  s.lines[0].manual_unit = Cents(kMax);
  try {
    Compute(s);
    ADD_FAILURE() << "amount fitted";
  } catch (const Error& e) {
    EXPECT_TRUE(errors::Is(e, money::kErrOverflow));
    // The same error has to match both the money and the quantity overflow, so callers may test
    // for either.
    EXPECT_TRUE(errors::Is(e, qty::kErrOverflow));
  }
}

// Covers a rate above 100 %, a negative rate, amounts above the gross and below zero, both
// settings at once, neither, and gross totals of zero and below.
TEST(PriceDeposit, Table) {
  struct Case {
    int64_t gross;
    std::optional<int64_t> bp;
    std::optional<int64_t> amount;
    int64_t want;
  };
  // With both given, the amount of 100 wins over the 3015 that the rate would yield.
  const Case cases[] = {
      {0, 3000, std::nullopt, 0},       {10050, 3000, std::nullopt, 3015},
      {10050, 20000, std::nullopt, 10050}, {10050, -5, std::nullopt, 0},
      {10050, std::nullopt, 20000, 10050}, {10050, 3000, 100, 100},
      {10050, std::nullopt, -1, 0},     {10050, std::nullopt, std::nullopt, 0},
      {-10, std::nullopt, 5, 0},
  };
  for (const auto& c : cases) {
    std::optional<Cents> amount;
    if (c.amount) amount = Cents(*c.amount);
    // The gross is printed on failure, but many cases share 10050, so the wanted and actual values
    // are what tell them apart.
    EXPECT_EQ(Deposit(Cents(c.gross), c.bp, amount).value(), c.want) << c.gross;
  }
}

// Fields that do not belong to the kind are ignored, like the 5 beside a bool, and an empty kind
// is read as a number.
TEST(PriceValues, ToAndFrom) {
  EXPECT_EQ(ToValue({"bool", Milli(5), true, ""}), formula::Bool(true));
  EXPECT_EQ(ToValue({"enum", Milli(), false, "sail"}), formula::Enum("sail"));
  EXPECT_EQ(ToValue({"", Milli(7), false, ""}), formula::Number(Milli(7)));
  EXPECT_EQ(FromValue(formula::Number(Milli(7))), Num(7));
  EXPECT_EQ(FromValue(formula::Enum("x")).kind, "enum");
  EXPECT_EQ(FromValue(formula::Bool(true)).b, true);
}

}  // namespace
}  // namespace vorlo::yardquote::price
