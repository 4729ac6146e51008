/*
 * Checks the exact issues, in order, that Validate and ValidateCategories report for a pricing
 * catalog, plus the scope key and the JSON form of an issue. The Validate tables start from one
 * catalog that yields no issues, let a lambda alter it, and compare the outcome as flat strings.
 * RunCases drives that path, from Clean through the change to Texts. Because whole lists are
 * compared, reordering the checks or reporting one issue too many fails a case just as a missing
 * issue does.
 */
#include "pricing/validate.h"

#include <gtest/gtest.h>

#include <functional>

#include "base/json.h"
#include "pricing/test_fixture.h"

namespace vorlo::pricing {
namespace {

using testing::Base;
using testing::D;

// Flattens each issue to "code severity kind:id:field" followed by " key=value" for each param, so
// a failed comparison prints readable text. An empty id leaves two adjacent colons, as in
// "settings::split".
std::vector<std::string> Texts(const std::vector<Issue>& issues) {
  std::vector<std::string> out;
  for (const auto& i : issues) {
    std::string s = i.code + " " + i.severity + " " + i.ref.kind + ":" + i.ref.id + ":" + i.ref.field;
    for (const auto& [k, v] : i.params) s += " " + k + "=" + v;
    out.push_back(s);
  }
  return out;
}

// A clean list: transit only, one period over the validity, one band, a nightly base rule.
Catalog Clean() {
  Catalog c = testing::BaseCatalog();
  c.price_list.contract_types = {"transit"};
  c.price_list.settings.primary_items = {{"transit", "berth"}};
  c.price_list.periods = {{"all", "season", {{D("2025-01-01"), D("2025-12-31")}}}};
  c.price_list.bands = {{"S", 800, ""}, {"L", std::nullopt, ""}};
  // Several cases lean on this rule: it is the "n" in other=n and rule:n, and it supplies the
  // nightly base price that keeps transit covered.
  Rule r = Base("n", "berth", "night", 1000);
  c.rules = {r};
  return c;
}

// One table row: change edits a clean catalog in place, and want is the complete list of issues
// afterwards, with an empty list meaning that the edit is acceptable.
struct Case {
  std::string name;
  std::function<void(Catalog&)> change;
  std::vector<std::string> want;
};

void RunCases(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    // The catalog is rebuilt for each row, so an edit cannot leak into the next one.
    Catalog cat = Clean();
    c.change(cat);
    EXPECT_EQ(Texts(Validate(cat)), c.want) << c.name;
  }
}

TEST(Validate, ListAndSettings) {
  RunCases({
      {"clean", [](Catalog&) {}, {}},
      {"one-day validity", [](Catalog& c) { c.price_list.valid_to = c.price_list.valid_from; },
       {"period_outside_validity warning period:all:ranges from=2025-01-01 to=2025-12-31"}},
      {"validity reversed",
       [](Catalog& c) {
         // The end now lies before the start. The periods are cleared as well, and the reversed
         // range is then the sole issue expected, with no coverage warning on top.
         c.price_list.valid_to = D("2024-12-31");
         c.price_list.periods.clear();
       },
       {"range_invalid error list:pl1:valid_to"}},
      {"split keys",
       [](Catalog& c) {
         // "*" is accepted as a key but its value is still checked. The unknown key houseboat is
         // expected ahead of both value errors, although "*" sorts before it, so keys are reported
         // before values.
         c.price_list.settings.split = {{"*", "weekly"}, {"houseboat", "nope"}, {"transit", "whole_months"}};
       },
       {"contract_type_unknown error settings::split contract_type=houseboat",
        "amount_out_of_range error settings::split contract_type=*",
        "amount_out_of_range error settings::split contract_type=houseboat"}},
      {"deposits",
       [](Catalog& c) {
         // The annual entry sets both members and the transit entry is negative; each gives one
         // issue. The "*" entry sets just the first member, and 10000 is accepted there.
         c.price_list.settings.deposits = {{"*", {10000, std::nullopt}},
                                           {"annual", {100, Cents(5)}},
                                           {"transit", {std::nullopt, Cents(-1)}}};
       },
       {"amount_out_of_range error settings::deposits contract_type=annual",
        "amount_out_of_range error settings::deposits contract_type=transit"}},
      {"length rounding step 0 with mode",
       [](Catalog& c) { c.price_list.settings.length_rounding = {0, "up"}; },
       {"amount_out_of_range error settings::length_rounding"}},
      {"ratio 11/1", [](Catalog& c) { c.price_list.settings.min_beam_ratio = Ratio{11, 1}; },
       {"amount_out_of_range error settings::min_beam_ratio"}},
      {"ratio 10/1", [](Catalog& c) { c.price_list.settings.min_beam_ratio = Ratio{10, 1}; }, {}},
      {"ratio -1/5", [](Catalog& c) { c.price_list.settings.min_beam_ratio = Ratio{-1, 5}; },
       {"amount_out_of_range error settings::min_beam_ratio"}},
      {"only * primary",
       [](Catalog& c) { c.price_list.settings.primary_items = {{"*", "berth"}}; },
       {"primary_item_missing error settings::primary_items contract_type=transit"}},
      {"seasonal without window",
       [](Catalog& c) {
         // The primary item is added along with the type so that its absence is not reported too.
         // The nightly rule does not count as a season price, hence the second issue.
         c.price_list.contract_types.push_back("seasonal");
         c.price_list.settings.primary_items["seasonal"] = "berth";
       },
       {"seasonal_without_window error settings::season_window",
        "no_base_rule_for_contract_type warning settings::primary_items contract_type=seasonal "
        "unit=season"}},
      {"inactive primary", [](Catalog& c) { c.items[0].active = false; },
       {"rule_item_inactive error settings::primary_items contract_type=transit item_id=berth",
        "rule_item_inactive error rule:n:item_id item_id=berth"}},
      {"2001 rules",
       [](Catalog& c) {
         // The 2000 rules added here join the one from Clean, making 2001, one more than the
         // max=2000 in the expected issue.
         for (int i = 0; i < 2000; ++i) {
           c.rules.push_back(Base("x" + std::to_string(i), "berth", "week", 1));
           // The remainder keeps priorities within 0 to 999; a priority of 1001 is refused in the
           // Rules test and would add issues here.
           c.rules.back().priority = i % 1000;
           // A channel of its own gives each added rule a different scope, so no duplicate_rule
           // warnings join the expected list.
           c.rules.back().scope.channels = {std::to_string(i)};
         }
       },
       {"amount_out_of_range error list:pl1:rules max=2000"}},
  });
}

TEST(Validate, PeriodsAndBands) {
  RunCases({
      {"shared boundary night",
       [](Catalog& c) {
         // Ranges include both end dates, so 30 June belongs to both. The overlap is found inside
         // a single period, which is why the period is named as its own counterpart.
         c.price_list.periods[0].ranges = {{D("2025-01-01"), D("2025-06-30")},
                                           {D("2025-06-30"), D("2025-12-31")}};
       },
       {"period_overlap error period:all:ranges other=all"}},
      {"season and event never conflict",
       [](Catalog& c) {
         // The event lies wholly inside the season, yet nothing is expected: overlap matters
         // between periods of the same kind.
         c.price_list.periods.push_back({"regatta", "event", {{D("2025-06-01"), D("2025-06-05")}}});
       },
       {}},
      {"B overlaps both ranges of A once",
       [](Catalog& c) {
         // B meets A in March and again in July. One issue is expected for the pair, placed on the
         // later period and naming the earlier.
         c.price_list.periods = {
             {"A", "season", {{D("2025-01-01"), D("2025-03-31")}, {D("2025-07-01"), D("2025-12-31")}}},
             {"B", "season", {{D("2025-03-01"), D("2025-07-31")}}}};
       },
       {"period_overlap error period:B:ranges other=A"}},
      {"gap on the 10th night",
       [](Catalog& c) {
         // Period b has an unknown kind, so besides being reported it does not count towards
         // coverage. The first uncovered night is therefore 10 January, the day after a ends.
         c.price_list.periods = {{"a", "season", {{D("2025-01-01"), D("2025-01-09")}}},
                                 {"b", "odd", {{D("2025-01-10"), D("2025-12-31")}}}};
       },
       {"range_invalid error period:b:kind",
        "validity_not_covered_by_periods warning list:pl1:periods night=2025-01-10"}},
      {"reversed range",
       [](Catalog& c) { c.price_list.periods[0].ranges.push_back({D("2025-02-02"), D("2025-02-01")}); },
       {"range_invalid error period:all:ranges from=2025-02-02 to=2025-02-01"}},
      {"bands 500, open, 400",
       [](Catalog& c) {
         // Two separate issues result: the open band is not last, and b with 400 is out of order
         // after a with 500.
         c.price_list.bands = {{"a", 500, ""}, {"open", std::nullopt, ""}, {"b", 400, ""}};
       },
       {"band_open_not_last error band:open:max_cm", "band_order error band:b:max_cm"}},
      {"bands 0 and 0",
       [](Catalog& c) { c.price_list.bands = {{"a", 0, ""}, {"b", 0, ""}}; },
       {"amount_out_of_range error band:a:max_cm", "amount_out_of_range error band:b:max_cm",
        "band_order error band:b:max_cm"}},
  });
}

// Takes the rule by value, so the caller's rule keeps its settings and just the returned copy is
// altered.
Rule With(Rule r, const std::function<void(Rule&)>& f) {
  f(r);
  return r;
}

TEST(Validate, Rules) {
  Item rental = testing::ServiceItem("boat");
  rental.revenue_class = "rental";
  // Builds the change for a row that merely appends rules and items. The inner lambda captures by
  // value because it runs after this call has returned and its parameters are gone.
  auto add = [](std::vector<Rule> rules, std::vector<Item> items = {}) {
    return [rules, items](Catalog& c) {
      for (const auto& i : items) c.items.push_back(i);
      for (const auto& r : rules) c.rules.push_back(r);
    };
  };
  // Both fields are empty, but the expected texts differ: the unit issue carries no param, while
  // the basis issue carries an empty one and so ends in "basis=".
  Rule empty_unit = Base("e", "berth", "", 1);
  empty_unit.basis = "";
  // One rule with three faults: a day unit on an item that is not a rental, a basis that does not
  // go with that unit, and no unit price for per_meter.
  Rule day = Base("d", "svc", "day", 1, "per_meter");
  day.unit_cents.reset();
  // The boat item has the rental revenue class, so the week unit is accepted here and the basis
  // alone is at fault.
  Rule week = Base("w", "boat", "week", 100, "per_meter");
  Rule inactive = Base("i", "gone", "night", 1);
  // It shares item, unit and scope with rule n, so a duplicate warning follows the unknown band
  // even though the basis differs. The missing amounts for S and L are not reported.
  Rule band = Base("b", "berth", "night", 1, "length_band");
  band.amounts = {{"XL", Cents(5)}};
  // Two entries with amounts of -1 and 0 lead to a single amount issue for the rule, while the
  // unknown item is named by its id.
  Rule inc = Base("inc", "berth", "week", 1);
  inc.includes = {{"ghost", Milli(-1)}, {"berth", Milli(0)}};
  Rule mod = testing::Modifier("m", -100000, std::nullopt);
  Rule disc0 = testing::Discount("z", "automatic", 0, std::nullopt);
  Rule both = testing::Discount("both", "", 10, 10);
  Rule promo = testing::Discount("p", "promo", 10, std::nullopt);
  // Blanks alone count as no promo code.
  promo.promo_code = "   ";
  Rule tb = testing::Modifier("tb", 10, std::nullopt);
  tb.scope.time_bands = {"am"};
  Rule cust = testing::Discount("c", "customer", 10, std::nullopt);
  // Item, unit and scope match rule n, yet no duplicate warning is expected: the stage differs.
  Rule stage = Base("s", "berth", "night", 1);
  stage.stage = "bonus";
  // Three independent faults in one rule fix the reporting order: priority first, then the scope's
  // contract types, then its periods.
  Rule scoped = Base("sc", "berth", "week", 1);
  scoped.scope.contract_types = {"houseboat"};
  scoped.scope.periods = {"nope"};
  scoped.priority = 1001;
  RunCases({
      {"empty unit and basis", add({empty_unit}),
       {"rule_unit_invalid error rule:e:unit", "rule_basis_invalid error rule:e:basis basis="}},
      {"rental day on a non-rental item", add({day}, {testing::ServiceItem("svc")}),
       {"rule_unit_invalid error rule:d:unit unit=day",
        "rule_basis_invalid error rule:d:basis basis=per_meter unit=day",
        "rule_basis_invalid error rule:d:unit_cents basis=per_meter"}},
      {"rental week not flat", add({week}, {rental}),
       {"rule_basis_invalid error rule:w:basis basis=per_meter"}},
      {"stay for a berth fee", add({Base("st", "berth", "stay", 1)}),
       {"rule_unit_invalid error rule:st:unit unit=stay"}},
      {"unknown item, inactive rule",
       add({With(inactive, [](Rule& r) { r.active = false; })}),
       {"rule_item_unknown error rule:i:item_id item_id=gone"}},
      {"negative flat", add({Base("neg", "berth", "week", -1)}),
       {"amount_out_of_range error rule:neg:amounts"}},
      {"band code unknown", add({band}),
       {"band_code_unknown error rule:b:amounts band=XL",
        "duplicate_rule warning rule:b:scope other=n"}},
      {"includes", add({inc}),
       {"rule_item_unknown error rule:inc:includes item_id=ghost",
        "amount_out_of_range error rule:inc:includes"}},
      {"modifier -100000 passes", add({mod}), {}},
      {"discount of 0 bp", add({disc0}), {"rule_effect_invalid error rule:z:effect.percent_bp"}},
      {"both effects", add({both}), {"rule_effect_invalid error rule:both:effect"}},
      {"promo of blanks", add({promo}), {"promo_without_code error rule:p:promo_code"}},
      {"time bands on a modifier", add({tb}), {"rule_unit_invalid error rule:tb:scope.time_bands"}},
      {"customer without categories", add({cust}),
       {"customer_discount_without_category error rule:c:scope.customer_categories"}},
      {"unknown stage", add({stage}), {"rule_basis_invalid error rule:s:stage"}},
      {"scope checks", add({scoped}),
       {"amount_out_of_range error rule:sc:priority",
        "contract_type_unknown error rule:sc:scope.contract_types contract_type=houseboat",
        "period_code_unknown error rule:sc:scope.periods period=nope"}},
  });
}

TEST(Validate, CoverageAndDuplicates) {
  RunCases({
      {"annual whole months without month rule",
       [](Catalog& c) {
         // The yearly rule satisfies the need for a base price, but whole_months also needs a
         // month price, which is the one warning. The next row drops the split entry and expects
         // nothing.
         c.price_list.contract_types = {"annual"};
         c.price_list.settings.primary_items = {{"annual", "berth"}};
         c.price_list.settings.split = {{"annual", "whole_months"}};
         c.rules = {Base("y", "berth", "year", 1)};
       },
       {"split_unit_missing warning settings::split contract_type=annual unit=month"}},
      {"annual pro rata", 
       [](Catalog& c) {
         c.price_list.contract_types = {"annual"};
         c.price_list.settings.primary_items = {{"annual", "berth"}};
         c.rules = {Base("y", "berth", "year", 1)};
       },
       {}},
      {"best combination with weeks only",
       [](Catalog& c) {
         // The split is set under "*", yet the warning names transit, the type it is applied to.
         // The weekly rule is enough as a base price, so just the missing night unit is reported.
         c.price_list.settings.split = {{"*", "best_combination"}};
         c.rules = {Base("w", "berth", "week", 1)};
       },
       {"split_unit_missing warning settings::split contract_type=transit unit=night"}},
      {"storage rule scoped to monthly",
       [](Catalog& c) {
         c.price_list.contract_types = {"storage"};
         c.price_list.settings.primary_items = {{"storage", "berth"}};
         c.rules = {Base("m", "berth", "month", 1)};
         // The rule has the right item and unit but is limited to another contract type, so it
         // does not serve storage.
         c.rules[0].scope.contract_types = {"monthly"};
       },
       {"no_base_rule_for_contract_type warning settings::primary_items contract_type=storage "
        "unit=month"}},
      {"three duplicates",
       [](Catalog& c) {
         // All three use the week unit, which keeps them apart from the nightly rule n.
         Rule a = Base("a", "berth", "week", 1);
         a.scope.contract_types = {"transit", "annual"};
         Rule b = a, d = a;
         b.id = "b";
         // The same set of types in another order and with a repeat must still match a, so the
         // comparison ignores both.
         b.scope.contract_types = {"annual", "transit", "annual"};
         d.id = "d";
         // A different basis does not make a rule distinct. Both b and d are reported against a,
         // the first of the group, and not against each other.
         d.basis = "per_berth";
         c.rules.push_back(a);
         c.rules.push_back(b);
         c.rules.push_back(d);
       },
       {"duplicate_rule warning rule:b:scope other=a", "duplicate_rule warning rule:d:scope other=a"}},
  });
  // An unrestricted scope gives seven empty parts joined by six bars.
  EXPECT_EQ(ScopeKey(Scope{}), "||||||");
}

TEST(ValidateCategories, OncePerObject) {
  Catalog c = Clean();
  // Two bands share the code S and the unknown category X, which must give one issue, not two.
  c.price_list.bands = {{"S", 800, "X"}, {"S", 900, "X"}, {"M", 1000, "A"}};
  Rule r = Base("pb", "berth", "night", 1, "per_berth");
  // The repeated Q is reported once and the empty category is skipped.
  r.scope.categories = {"Q", "Q", ""};
  // Q is unknown here as well but was already reported for this rule under its scope, so just R is
  // new; A is in the known list.
  r.amounts = {{"Q", Cents(1)}, {"R", Cents(2)}, {"A", Cents(3)}};
  c.rules = {r};
  EXPECT_EQ(Texts(ValidateCategories({"A"}, c)),
            (std::vector<std::string>{"category_unknown warning band:S:category category=X",
                                      "category_unknown warning rule:pb:scope.categories category=Q",
                                      "category_unknown warning rule:pb:amounts category=R"}));
  EXPECT_TRUE(ValidateCategories({"A", "X", "Q", "R"}, c).empty());
}

TEST(Validate, IssueJSON) {
  json::Writer w;
  // With no params the "params" member is left out of the JSON altogether rather than written as
  // an empty object.
  WriteJSON(w, Issue{"band_order", "error", {"band", "b", "max_cm"}, {}});
  EXPECT_EQ(w.str(), "{\"code\":\"band_order\",\"severity\":\"error\",\"ref\":{\"kind\":\"band\","
                     "\"id\":\"b\",\"field\":\"max_cm\"}}");
}

}  // namespace
}  // namespace vorlo::pricing
