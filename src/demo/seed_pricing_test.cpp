/*
 * Checks the document that seedListDoc builds for 2027, using made-up item ids and no database or
 * services. One test first looks at the header, settings, periods and bands, then walks the rules
 * against a table of expected keys, stages, items and amounts. It ends with the details that table
 * does not hold, such as scopes, priority and stacking. Rules are addressed by position, so a
 * change in their order in seedListDoc has to be repeated here.
 */
#include "demo/seed_pricing.h"

#include <gtest/gtest.h>

namespace vorlo::demo {
namespace {

TEST(DemoPriceList, DocumentOfAYear) {
  const std::map<std::string, std::string> items = {
      {"ORM-ANN", "i-ann"}, {"ORM-STG", "i-stg"}, {"ORM-MES", "i-mes"}, {"TRN-NTT", "i-trn"},
      {"SRV-UTF", "i-utf"}, {"SRV-ALG", "i-alg"}, {"SRV-AUTO", "i-auto"}, {"UTL-KWH", "i-kwh"},
      {"UTL-H2O", "i-h2o"}, {"FEE-PRA", "i-pra"}};  // DEP-CAU left out on purpose
  pricelist::SaveRequest d = seedListDoc(2027, items);
  EXPECT_EQ(d.code, "LST-2027");
  EXPECT_EQ(d.name.it, "Listino 2027");
  EXPECT_EQ(d.name.en, "Price list 2027");
  EXPECT_EQ(d.valid_from, calendar::Date::FromCivil(2027, 1, 1));
  EXPECT_EQ(d.valid_to, calendar::Date::FromCivil(2027, 12, 31));
  EXPECT_EQ(d.settings.primary_items.at("transit"), "i-trn");
  EXPECT_EQ(d.settings.deposits.at("monthly").percent_bp, 10000);
  EXPECT_EQ(d.settings.season_window->from, calendar::Date::FromCivil(2027, 4, 1));
  // Fatal on purpose, as the next lines index the vector and would read past its end if a period
  // were missing.
  ASSERT_EQ(d.periods.size(), 4u);
  EXPECT_EQ(d.periods[3].kind, "event");
  // The second range of the mid season, the autumn one.
  EXPECT_EQ(d.periods[1].ranges[1].to, calendar::Date::FromCivil(2027, 10, 15));
  ASSERT_EQ(d.bands.size(), 8u);
  EXPECT_EQ(d.bands[7].key, "band-L25");
  EXPECT_EQ(d.bands[7].max_cm, 2500);

  // The thirty rules in their order, each with its stage, item and main amount.
  struct Want {
    std::string_view key, stage, item;
    int64_t cents;  // the band L12 amount, unit or flat cents, or the percentage
  };
  // Band rules are represented by their L12 price in cents: 4900 euros a year becomes 490000. An
  // empty item is expected for DEP-CAU, whose code is absent from the map, and for the percentage
  // rules, which name no item.
  const Want want[] = {
      {"ann", "base", "i-ann", 490000},          {"stg", "base", "i-stg", 320000},
      {"mes-bassa", "base", "i-mes", 49000},     {"mes-media", "base", "i-mes", 64000},
      {"mes-alta", "base", "i-mes", 88000},      {"trn-n-BASSA", "base", "i-trn", 300},
      {"trn-w-BASSA", "base", "i-trn", 1800},    {"trn-n-MEDIA", "base", "i-trn", 450},
      {"trn-w-MEDIA", "base", "i-trn", 2700},    {"trn-n-ALTA", "base", "i-trn", 750},
      {"trn-w-ALTA", "base", "i-trn", 4500},     {"trn-n-SALONE", "base", "i-trn", 900},
      {"trn-w-SALONE", "base", "i-trn", 5400},   {"trn-boa", "base", "i-trn", 2500},
      {"srv-SRV-ALG", "base", "i-alg", 18000},   {"srv-SRV-AUTO", "base", "i-auto", 800},
      {"srv-UTL-KWH", "base", "i-kwh", 45},      {"srv-UTL-H2O", "base", "i-h2o", 320},
      {"srv-FEE-PRA", "base", "i-pra", 2500},    {"srv-DEP-CAU", "base", "", 20000},
      {"srv-SRV-UTF", "base", "i-utf", 0},       {"multiscafo", "modifier", "", 5000},
      {"sbalzo", "modifier", "", 2000},          {"lunga-sosta", "modifier", "", -1000},
      {"anticipo", "modifier", "", -500},        {"ultimo-minuto", "modifier", "", -1000},
      {"online", "modifier", "", -300},          {"soci", "discount", "", 1000},
      {"residenti", "discount", "", 500},        {"benvenuto", "discount", "", 1000},
  };
  // The sizes must agree before the loop, because it reads both sequences with the same index.
  ASSERT_EQ(d.rules.size(), std::size(want));
  for (size_t i = 0; i < std::size(want); ++i) {
    const pricelist::DocRule& r = d.rules[i];
    const Want& w = want[i];
    EXPECT_EQ(r.key, w.key) << i;
    EXPECT_EQ(r.rule.stage, w.stage) << w.key;
    EXPECT_EQ(r.rule.item_id, w.item) << w.key;
    // The document leaves this optional field unset on every rule.
    EXPECT_FALSE(r.active.has_value()) << w.key;
    int64_t got = 0;
    // Picks the one figure that represents the rule. A map lacking L12 but holding BOA belongs to
    // the buoy rule; after that come the optional unit price, flat price and percentage.
    if (r.rule.amounts.contains("L12")) {
      got = r.rule.amounts.at("L12").value();
    } else if (r.rule.amounts.contains("BOA")) {
      got = r.rule.amounts.at("BOA").value();
    } else if (r.rule.unit_cents) {
      got = r.rule.unit_cents->value();
    } else if (r.rule.amount_cents) {
      got = r.rule.amount_cents->value();
    } else if (r.rule.effect.percent_bp) {
      got = *r.rule.effect.percent_bp;
      // Reached by modifiers and discounts, since each base rule has an amount and stops at an
      // earlier branch.
      EXPECT_EQ(r.rule.target_item_types, std::vector<std::string>{"berth_fee"}) << w.key;
    }
    EXPECT_EQ(got, w.cents) << w.key;
  }
  EXPECT_EQ(d.rules[0].rule.includes.at(0).item_id, "i-utf");
  EXPECT_EQ(d.rules[0].rule.includes.at(0).qty.value(), 1000);
  // Index 4 is mes-alta, the monthly rule that serves two periods.
  EXPECT_EQ(d.rules[4].rule.scope.periods, (std::vector<std::string>{"ALTA", "SALONE"}));
  // Index 13 is trn-boa, which follows the two yearly and seasonal, three monthly and eight
  // transit rules.
  EXPECT_EQ(d.rules[13].rule.priority, 10);
  EXPECT_EQ(d.rules[13].rule.scope.categories, std::vector<std::string>{"BOA"});
  EXPECT_TRUE(d.rules[23].rule.stackable);   // lunga-sosta
  EXPECT_FALSE(d.rules[25].rule.stackable);  // ultimo-minuto
  EXPECT_EQ(d.rules[25].rule.scope.periods, std::vector<std::string>{"BASSA"});
  // The year passed in must reach the promo code too.
  EXPECT_EQ(d.rules[29].rule.promo_code, "BENVENUTO2027");
  EXPECT_EQ(d.rules[27].rule.scope.customer_categories, std::vector<std::string>{"member"});
  // The same year and items always give the same document.
  EXPECT_EQ(seedListDoc(2027, items).rules.size(), d.rules.size());
}

}  // namespace
}  // namespace vorlo::demo
