/*
 * Checks the formula catalogue in memory, without a store: variables and tables are put into a
 * CatalogEnv by hand instead of being loaded. The first tests cover the free functions that turn
 * vessel data and stored JSON into formula values. The last one builds a whole environment,
 * evaluates it on the default test vessel and then adds a cycle. Expected numbers are in
 * thousandths, so 12500 means 12.5.
 */
#include <gtest/gtest.h>

#include <limits>

#include "domain/yardquote/catalog_env.h"

namespace vorlo::yardquote {
namespace {

// Leaves limits and defaults unset; a test that needs a default sets it afterwards.
store::FormulaVariable CEVar(std::string name, std::string source, std::string expr,
                             std::string kind = "number") {
  store::FormulaVariable v;
  v.name = std::move(name);
  v.source = std::move(source);
  v.kind = std::move(kind);
  v.expression = std::move(expr);
  return v;
}

TEST(YardCatalogEnv, FoldMaterial) {
  // "Ñ" is not among the folded letters: it becomes a leading "_" and is dropped, which gives
  // "andu".
  const std::pair<std::string, std::string> cases[] = {
      {"  Vetroresina (GRP) ", "vetroresina_grp"},
      {"Légno", "legno"},
      {"Acciaio/Alluminio", "acciaio_alluminio"},
      {"___", ""},
      {"", ""},
      {"Ñandú", "andu"},
      {std::string(40, 'a'), std::string(32, 'a')},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(FoldMaterial(in), want) << in;
}

TEST(YardCatalogEnv, VesselVars) {
  VesselData v;
  v.loa_cm = 1250;
  v.beam_cm = 400;
  v.displacement_kg = 8500;
  // One engine more than there are powers: the count gives 3000, while the sum uses the two known
  // powers, 110 + 110 = 220 kW.
  v.engines = 3;
  v.engines_kw = {110, 110};
  v.year_built = 2010;
  price::Values vars = VesselVars(2026, v);
  EXPECT_EQ(vars.at("loa").num.value(), 12500);
  EXPECT_FALSE(vars.contains("draft"));
  EXPECT_EQ(vars.at("displacement").num.value(), 8500);
  EXPECT_EQ(vars.at("engines").num.value(), 3000);
  EXPECT_EQ(vars.at("kw_total").num.value(), 220000);
  EXPECT_EQ(vars.at("hull_type").enum_text, "other");
  EXPECT_EQ(vars.at("material").kind, "enum");
  EXPECT_EQ(vars.at("material").enum_text, "");
  EXPECT_EQ(vars.at("age").num.value(), 16000);
  EXPECT_EQ(VesselVars(2000, v).at("age").num.value(), 0);
  v.year_built = 0;
  EXPECT_FALSE(VesselVars(2026, v).contains("age"));

  // Sizes whose thousandths do not fit are left out like unrecorded ones.
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  VesselData huge;
  huge.loa_cm = kMax / 5;
  // The two halves still add up within range; it is the conversion to thousandths that overflows.
  huge.engines_kw = {kMax / 2, kMax / 2};
  huge.engines = kMax;
  vars = VesselVars(2026, huge);
  EXPECT_FALSE(vars.contains("loa"));
  EXPECT_FALSE(vars.contains("kw_total"));
  EXPECT_FALSE(vars.contains("engines"));
  EXPECT_EQ(VesselVars(2026, VesselData{}).at("kw_total").num.value(), 0);
}

TEST(YardCatalogEnv, TableRowsRoundTrip) {
  const store::JSON stored(R"([{"up_to_milli":10000,"value_milli":5000},{"up_to_milli":null,"value_milli":8000}])");
  std::vector<formula::Row> rows = TableRows(stored);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].up_to, qty::Milli(10000));
  EXPECT_FALSE(rows[1].up_to.has_value());
  EXPECT_EQ(RowsJSON(rows), stored);
  EXPECT_TRUE(TableRows(store::JSON()).empty());
  // The string element ends decoding, and the row before it is kept.
  EXPECT_EQ(TableRows(store::JSON(R"([{"value_milli":1},"x"])")).size(), 1u);
}

TEST(YardCatalogEnv, TestEnvDerivedJobDefaultsAndClosure) {
  CatalogEnv ce;
  ce.SetVar(CEVar("zz_area", "derived", "loa * beam"));
  // Sorts before zz_area but reads it, so a right value shows that evaluation follows dependencies
  // and not names.
  ce.SetVar(CEVar("aa_twice", "derived", "zz_area * 2"));
  ce.SetVar(CEVar("reads_job", "derived", "coats + 1"));
  store::FormulaVariable coats = CEVar("coats", "job", "");
  coats.default_milli = 2000;
  ce.SetVar(coats);
  ce.SetVar(CEVar("surcharge", "derived", "band(loa, hull_band)"));
  ce.SetTable("hull_band", {{qty::Milli(20000), qty::Milli(7000)}});

  formula::Env env = ce.TestEnv(2026, TestVessel{});
  EXPECT_EQ(env.vars.at("zz_area").num.value(), 48000);  // 12 m × 4 m
  EXPECT_EQ(env.vars.at("aa_twice").num.value(), 96000);
  EXPECT_FALSE(env.vars.contains("reads_job"));  // job defaults come after the derived ones
  EXPECT_EQ(env.vars.at("coats").num.value(), 2000);
  // The length of 12 m lies under the band's limit of 20, so the band gives 7.
  EXPECT_EQ(env.vars.at("surcharge").num.value(), 7000);
  EXPECT_EQ(env.vars.at("age").num.value(), 16000);
  EXPECT_EQ(ce.Decls().at("hull_type").enum_values.size(), 7u);
  EXPECT_FALSE(ce.Decls().contains("qty"));

  // The empty formula and the one that does not parse add nothing. The first reaches loa and beam
  // through aa_twice and zz_area.
  CatalogEnv::Closure c = ce.ClosureOf({"aa_twice + surcharge", "", "1 +"});
  EXPECT_EQ(c.vars, (std::set<std::string>{"aa_twice", "beam", "loa", "surcharge", "zz_area"}));
  EXPECT_EQ(c.tables, std::set<std::string>{"hull_band"});

  // A cycle leaves the test environment without derived values.
  ce.SetVar(CEVar("zz_area", "derived", "aa_twice"));
  env = ce.TestEnv(2026, TestVessel{});
  EXPECT_FALSE(env.vars.contains("surcharge"));
  EXPECT_EQ(ce.ClosureOf({"zz_area"}).vars, (std::set<std::string>{"aa_twice", "zz_area"}));
}

}  // namespace
}  // namespace vorlo::yardquote
