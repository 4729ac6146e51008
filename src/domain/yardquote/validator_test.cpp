/*
 * Tests the validator on a small catalogue, and the decoding of stored test cases and package
 * lines. A sample validator is built, one check is run on it, and the issues it has collected are
 * flattened into a string and compared with the expected text. Issues pile up inside a validator,
 * so a fresh one is built wherever a case must be judged alone.
 */
#include <gtest/gtest.h>

#include "domain/yardquote/validator.h"

namespace vorlo::yardquote {
namespace {

store::FormulaVariable VVar(std::string name, std::string source, std::string expr,
                            std::string kind = "number") {
  store::FormulaVariable v;
  v.name = std::move(name);
  v.source = std::move(source);
  v.kind = std::move(kind);
  v.expression = std::move(expr);
  return v;
}

// The test vessel 12 × 4 m; "coats" a job variable without default; "hull_band" covers up to
// 10 m only.
Validator SampleValidator() {
  CatalogEnv ce;
  ce.SetVar(VVar("area", "derived", "loa * beam"));
  ce.SetVar(VVar("coats", "job", ""));
  ce.SetTable("hull_band", {{qty::Milli(10000), qty::Milli(5000)}});
  // The environment is computed from the catalogue, so it has to be built before the catalogue is
  // moved into the validator.
  formula::Env env = ce.TestEnv(2026, TestVessel{});
  return Validator(std::move(ce), std::move(env));
}

// Each issue becomes "code field ref@pos" followed by its parameters as " key=value", joined by ";
// ". An empty reference leaves a blank before the @, as in "type_mismatch qty_formula @0
// want=number".
std::string VIssues(const Validator& v) {
  std::string out;
  for (const Issue& i : v.Issues()) {
    if (!out.empty()) out += "; ";
    out += i.code + " " + i.field + " " + i.ref + "@" + std::to_string(i.pos);
    for (const auto& [k, val] : i.params) out += " " + k + "=" + val;
  }
  return out;
}

TEST(YardValidator, LineFormulas) {
  struct Case {
    std::string qty;
    std::string price;
    std::optional<TestCase> test_case;
    std::optional<money::Cents> list_price;
    std::string want;
  };
  TestCase expect_1500{{}, qty::Milli(1500), std::nullopt};
  TestCase expect_1000{{}, qty::Milli(1000), std::nullopt};
  TestCase expect_2000{{}, qty::Milli(2000), std::nullopt};
  // The case's own quantity of 3 replaces the 2 that the quantity formula gives. With a list price
  // of 100 cents the result is 3 * 1 euro = 300 cents, as expected; with 200 cents it is 600.
  TestCase price_case{{{"qty", {"number", qty::Milli(3000), false, ""}}}, std::nullopt, money::Cents(300)};
  // An empty quantity formula counts as 1, hence "expected=2 got=1". The formula "1 / (loa - 12)"
  // has no static problem and fails only on the 12 m test vessel. The row with "1 +" shows that a
  // broken quantity formula does not stop the price formula from being checked.
  const Case cases[] = {
      {"coats * area", "", std::nullopt, std::nullopt, ""},
      {"band(loa, hull_band)", "", std::nullopt, std::nullopt, "band_no_row qty_formula hull_band@0"},
      {"list_price", "", std::nullopt, std::nullopt, "unknown_variable qty_formula list_price@0"},
      {"", "qty * list_price", std::nullopt, std::nullopt, ""},
      {"loa > 1", "", std::nullopt, std::nullopt, "type_mismatch qty_formula @0 want=number"},
      {"1.25", "", expect_1500, std::nullopt, "test_case_mismatch qty_formula @0 expected=1.5 got=1.25"},
      {"", "", expect_1000, std::nullopt, ""},
      {"", "", expect_2000, std::nullopt, "test_case_mismatch qty_formula @0 expected=2 got=1"},
      {"2", "qty * list_price", price_case, money::Cents(100), ""},
      {"2", "qty * list_price", price_case, money::Cents(200), "test_case_mismatch price_formula @0 expected=300 got=600"},
      {"0 - 1", "", std::nullopt, std::nullopt, "negative_quantity qty_formula @0"},
      {"1 +", "0 - qty", std::nullopt, std::nullopt, "syntax qty_formula @3; negative_price price_formula @0"},
      {"1 / (loa - 12)", "", std::nullopt, std::nullopt, "div_by_zero qty_formula @2"},
  };
  for (const auto& c : cases) {
    Validator v = SampleValidator();
    v.LineFormulas("", c.qty, c.price, c.test_case, c.list_price);
    EXPECT_EQ(VIssues(v), c.want) << c.qty << " | " << c.price;
  }
  Validator v = SampleValidator();
  v.SetRef("HAUL");
  v.LineFormulas("packages.HAUL.lines[0].", "nope", "", std::nullopt, std::nullopt);
  // An issue that has a reference of its own, here the unknown name, keeps it; the reference set
  // with SetRef goes to an issue without one, such as the syntax error below.
  EXPECT_EQ(VIssues(v), "unknown_variable packages.HAUL.lines[0].qty_formula nope@0");
  v.LineFormulas("packages.HAUL.lines[1].", "1 +", "", std::nullopt, std::nullopt);
  EXPECT_EQ(v.Issues().back().ref, "HAUL");
  ASSERT_TRUE(v.Err().has_value());
  EXPECT_TRUE(errors::Is(*v.Err(), kErrFormulaInvalid));
  // Both calls wrote to the same validator, so the error carries the issues of both lines.
  EXPECT_EQ(errors::As<FormulaError>(*v.Err())->issues.size(), 2u);
  EXPECT_FALSE(SampleValidator().Err().has_value());
}

TEST(YardValidator, DerivedVariables) {
  Validator v = SampleValidator();
  // A derived variable may read vessel and derived variables but no job variable, so coats is
  // refused while area passes.
  v.Derived("expression", "twice", "coats * 2 + area", formula::Kind::kNumber);
  EXPECT_EQ(VIssues(v), "unknown_variable expression coats@0 reason=not_vessel_or_derived");

  Validator cyc = SampleValidator();
  // SetVar replaces the sample's area, which closes the loop area, back, area.
  cyc.Env().SetVar(VVar("area", "derived", "back"));
  cyc.Env().SetVar(VVar("back", "derived", "area"));
  cyc.Derived("expression", "back", "area", formula::Kind::kNumber);
  EXPECT_EQ(VIssues(cyc), "derived_cycle expression area@0");

  Validator kind = SampleValidator();
  kind.Derived("expression", "big", "loa > 10", formula::Kind::kNumber);
  EXPECT_EQ(VIssues(kind), "type_mismatch expression @0 want=number");
  Validator ok = SampleValidator();
  ok.Derived("expression", "big", "loa > 10", formula::Kind::kBool);
  EXPECT_EQ(VIssues(ok), "");
}

TEST(YardValidator, StoredTestCasesAndLines) {
  EXPECT_FALSE(DecodeTestCase(store::JSON()).has_value());
  EXPECT_FALSE(DecodeTestCase(store::JSON("null")).has_value());
  EXPECT_FALSE(DecodeTestCase(store::JSON("[1]")).has_value());
  const std::string text = R"({"vars":{"coats":{"kind":"number","num":3000}},"expect_qty_milli":1500,"expect_price_cents":1200})";
  std::optional<TestCase> t = DecodeTestCase(store::JSON(text));
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(t->vars.at("coats").num.value(), 3000);
  // The text must come back byte for byte, which fixes the key order and the storage of numbers in
  // thousandths.
  EXPECT_EQ(TestCaseJSON(*t), text);

  std::vector<PackageLine> lines = DecodeLines(store::JSON(
      R"([{"seq":1,"item_id":"i1","qty_formula":"loa","task":{"title":{"it":"Alaggio","en":"Lift"},"checklist":["a"]},"test_case":{"expect_qty_milli":12000}},)"
      R"({"seq":2,"item_id":"i2","qty_formula":"1","price_formula":"list_price","notes":"n"}])"));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].task->title_en, "Lift");
  EXPECT_EQ(lines[0].test_case->expect_qty, qty::Milli(12000));
  EXPECT_EQ(lines[1].price_formula, "list_price");
  // Text that is not JSON gives an empty list instead of an error.
  EXPECT_TRUE(DecodeLines(store::JSON("{")).empty());
}

}  // namespace
}  // namespace vorlo::yardquote
