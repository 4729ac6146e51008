// The quote pipeline end to end: preconditions, line order, trace, service and included
// lines, overflow, the breakdown JSON and the canonical catalogue hash.
#include "pricing/quote.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>

#include "pricing/test_fixture.h"

namespace vorlo::pricing {
namespace {

using testing::Base;
using testing::D;
using testing::Failure;

// Replaces the fixture's rules with a single one, 1000 cents per night for the berth, so expected
// amounts can be worked out by hand: three nights make 3000.
Catalog NightCatalog() {
  Catalog cat = testing::BaseCatalog();
  cat.rules = {Base("n", "berth", "night", 1000)};
  return cat;
}

// Changes one thing per case in a request that otherwise prices. The expected text is field/code
// for a rejected input, no_price:reason when no price is found, and empty when Quote returns
// normally.
TEST(Quote, Preconditions) {
  struct Case {
    std::string name;
    std::function<void(Input&, Catalog&)> tweak;
    std::string want;
  };
  // The rows around a limit belong together: a vessel of 200000 passes and 200001 does not, and a
  // length of 0 is accepted where a negative width is refused. A primary item listed under * alone
  // does not serve a transit stay.
  const Case cases[] = {
      {"ok", [](Input&, Catalog&) {}, ""},
      {"no arrival", [](Input& in, Catalog&) { in.arrival = {}; }, "arrival/departure_before_arrival"},
      {"no departure", [](Input& in, Catalog&) { in.departure = {}; },
       "departure/departure_before_arrival"},
      {"zero nights", [](Input& in, Catalog&) { in.departure = in.arrival; },
       "departure/departure_before_arrival"},
      {"3661 nights", [](Input& in, Catalog&) { in.departure = in.arrival.AddDays(3661); },
       "departure/too_many_nights"},
      {"not served", [](Input& in, Catalog&) { in.contract_type = "houseboat"; },
       "contract_type/contract_type_not_served"},
      {"empty contract type", [](Input& in, Catalog&) { in.contract_type = ""; },
       "contract_type/contract_type_not_served"},
      {"phone channel", [](Input& in, Catalog&) { in.channel = "phone"; }, "channel/invalid_channel"},
      {"vessel of length 0", [](Input& in, Catalog&) { in.vessel = Vessel{0, 0, ""}; }, ""},
      {"vessel too long", [](Input& in, Catalog&) { in.vessel = Vessel{200001, 0, ""}; },
       "vessel/dimensions_required"},
      {"vessel at the limit", [](Input& in, Catalog&) { in.vessel = Vessel{200000, 200000, ""}; },
       ""},
      {"negative width", [](Input& in, Catalog&) { in.resource.width_cm = -1; },
       "resource/dimensions_required"},
      {"only a * primary item",
       [](Input&, Catalog& cat) { cat.price_list.settings.primary_items = {{"*", "berth"}}; },
       "no_price:no_primary_item"},
      {"unknown item", [](Input& in, Catalog&) { in.item_id = "nope"; }, "item_id/unknown_item"},
      {"inactive item", [](Input&, Catalog& cat) { cat.items[0].active = false; },
       "item_id/unknown_item"},
      {"before validity", [](Input& in, Catalog&) { in.arrival = D("2024-12-31"); },
       "no_price:outside_validity"},
      {"arrival on valid_to", [](Input& in, Catalog&) {
         // Validity is tested on the arrival day, so arriving on the last valid day is accepted
         // although the two later nights fall outside the list.
         in.arrival = D("2025-12-31");
         in.departure = D("2026-01-03");
       }, ""},
  };
  for (const auto& c : cases) {
    Catalog cat = NightCatalog();
    // The long validity keeps the 3661-night case from touching the end of the list: counted from
    // 2025-05-01, that stay departs on 2035-05-10.
    cat.price_list.valid_to = D("2035-12-31");
    if (c.name == "arrival on valid_to") cat.price_list.valid_to = D("2025-12-31");
    Input in = testing::Stay("transit", "2025-05-01", "2025-05-03");
    c.tweak(in, cat);
    EXPECT_EQ(Failure([&] { Quote(in, cat); }), c.want) << c.name;
  }
}

TEST(Quote, NoPrimaryItemErrorText) {
  Catalog cat = NightCatalog();
  cat.price_list.settings.primary_items.clear();
  try {
    Quote(testing::Stay("transit", "2025-05-01", "2025-05-02"), cat);
    FAIL();
  } catch (const Error& e) {
    // The gap after "item" is an empty id: without a primary item no id was resolved, and the
    // message still gives the contract type and the arrival date.
    EXPECT_EQ(e.message(), "pricing: no price for item  (transit) on 2025-05-01: no_primary_item");
  }
}

// Runs one stay through the whole pipeline. Three nights on a list that ends on the second give
// the warning, the berth rule brings two included items, and the crane is requested as a service.
TEST(Quote, PipelineOrderAndTrace) {
  Catalog cat = NightCatalog();
  cat.price_list.valid_to = D("2025-05-02");
  cat.items.push_back(testing::ServiceItem("water"));
  cat.items.push_back(testing::ServiceItem("crane"));
  cat.items.push_back(testing::ServiceItem("old"));
  cat.items.back().active = false;
  // A quantity of 0 in an inclusion stands for one unit, 1000 thousandths. The inactive item is
  // still included, whereas an inactive requested service is an error in ServiceLines and an
  // unknown inclusion is one in UnknownInclusionFails.
  cat.rules[0].includes = {{"water", Milli(0)}, {"old", Milli(2000)}};
  cat.rules.push_back(Base("crane_rule", "crane", "stay", 1999));
  Input in = testing::Stay("transit", "2025-05-01", "2025-05-04");
  in.vessel = Vessel{1200, 400, "monohull_sail"};
  in.services = {{"crane", Milli(2500)}};
  Breakdown b = Quote(in, cat);

  ASSERT_EQ(b.lines.size(), 4u);
  std::vector<std::string> kinds;
  for (const auto& l : b.lines) kinds.push_back(l.kind + std::to_string(l.seq));
  EXPECT_EQ(kinds, (std::vector<std::string>{"berth1", "included2", "included3", "service4"}));
  EXPECT_EQ(b.lines[1].qty.value(), 1000);
  EXPECT_EQ(b.lines[2].qty.value(), 2000);
  // An included line carries the id of the rule that brought it, and its unit is stay even though
  // that rule prices per night.
  EXPECT_EQ(b.lines[1].blocks[0].rule_id, "n");
  EXPECT_EQ(b.lines[1].blocks[0].unit, "stay");
  EXPECT_EQ(b.lines[3].amount.value(), 4998);  // 2.5 × 1999, half to even
  // service_to is the last night, 2025-05-03, not the departure day 2025-05-04.
  for (const auto& l : b.lines) EXPECT_EQ(l.service_to.String(), "2025-05-03");
  EXPECT_EQ(b.warnings, std::vector<std::string>{"stay_exceeds_validity"});
  EXPECT_EQ(b.catalog_hash, CatalogHash(cat));
  EXPECT_EQ(b.total.value(), 3000 + 4998);

  std::vector<std::string> codes;
  for (const auto& t : b.trace) codes.push_back(t.code);
  // The period, rule and block steps appear once for each of the three nights, before the
  // inclusions, and once more for the crane. A new trace step also moves the index used below.
  const std::vector<std::string> want = {
      "list.selected", "item.resolved", "warning.stay_exceeds_validity", "dimensions.resolved",
      "split.exact",
      "period.selected", "rule.selected", "block.priced",
      "period.selected", "rule.selected", "block.priced",
      "period.selected", "rule.selected", "block.priced",
      "service.included", "service.included",
      "period.selected", "rule.selected", "block.priced", "service.added",
      "vat.line", "vat.line"};
  EXPECT_EQ(codes, want);
  // Index 19 is the service.added entry, counting from 0. Its line is 3 because trace steps use
  // the position in lines, while that same line carries seq 4.
  const TraceStep& added = b.trace[19];
  EXPECT_EQ(added.line, 3);
  EXPECT_EQ(added.rule_id, "crane_rule");
  EXPECT_EQ(added.params, (std::map<std::string, std::string>{
                              {"item_id", "crane"}, {"qty_milli", "2500"}, {"amount_cents", "4998"}}));
}

TEST(Quote, ServiceLines) {
  struct Case {
    std::string name;
    Rule rule;
    int64_t qty;
    bool active;
    int64_t want_qty;
    int64_t want_amount;
    std::string want_unit;
    std::string error;
  };
  // A quantity of 0 or below is taken as one unit. The nightly rule multiplies by nights and
  // quantity, 500 × 7 × 2 = 7000, and the metered one by quantity alone, 150 × 2.5 = 375. A
  // service with nothing but a weekly rule has no price, even though the stay is exactly one week
  // long.
  const Case cases[] = {
      {"no quantity", Base("r", "svc", "stay", 700), 0, true, 1000, 700, "stay", ""},
      {"negative quantity", Base("r", "svc", "stay", 700), -5, true, 1000, 700, "stay", ""},
      {"per night", Base("r", "svc", "night", 500), 2000, true, 2000, 7000, "night", ""},
      {"metered", Base("r", "svc", "stay", 150, "metered"), 2500, true, 2500, 375, "stay", ""},
      {"inactive", Base("r", "svc", "stay", 700), 0, false, 0, 0, "", "services/unknown_item"},
      {"too many", Base("r", "svc", "stay", 700), 1000000001, true, 0, 0, "",
       "pricing: amount overflow"},
      {"no rule", Base("r", "svc", "week", 700), 0, true, 0, 0, "", "no_price:unit_missing"},
  };
  for (const auto& c : cases) {
    Catalog cat = NightCatalog();
    cat.items.push_back(testing::ServiceItem("svc"));
    cat.items.back().active = c.active;
    cat.rules.push_back(c.rule);
    Input in = testing::Stay("transit", "2025-05-01", "2025-05-08");
    in.services = {{"svc", Milli(c.qty)}};
    if (!c.error.empty()) {
      EXPECT_EQ(Failure([&] { Quote(in, cat); }), c.error) << c.name;
      continue;
    }
    Breakdown b = Quote(in, cat);
    const Line& l = b.lines.at(1);
    EXPECT_EQ(l.qty.value(), c.want_qty) << c.name;
    EXPECT_EQ(l.amount.value(), c.want_amount) << c.name;
    EXPECT_EQ(l.blocks.at(0).unit, c.want_unit) << c.name;
    EXPECT_EQ(l.blocks.at(0).nights, 7) << c.name;
  }
}

TEST(Quote, UnknownInclusionFails) {
  Catalog cat = NightCatalog();
  cat.rules[0].includes = {{"ghost", Milli(0)}};
  EXPECT_EQ(Failure([&] { Quote(testing::Stay("transit", "2025-05-01", "2025-05-02"), cat); }),
            "includes/unknown_item");
}

TEST(Quote, OverflowIsAnErrorNeverAWrongAmount) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  struct Case {
    std::string name;
    int64_t night;
    int64_t nights;
    int64_t vat;
    bool incl;
    std::string want;
  };
  // kMax / 2 + 1 is 2^62, so two nights come to 2^63, one more than kMax. VAT of 10001 basis
  // points on top slightly more than doubles kMax / 2 and passes the limit too. With VAT included
  // nothing is added to the gross, so the maximum still prices.
  const Case cases[] = {
      {"one night at the maximum", kMax, 1, 0, true, ""},
      {"two nights past the maximum", kMax / 2 + 1, 2, 0, true, "pricing: amount overflow"},
      {"VAT on top past the maximum", kMax / 2, 1, 10001, false, "pricing: amount overflow"},
      {"VAT included at the maximum", kMax, 1, 2200, true, ""},
  };
  for (const auto& c : cases) {
    Catalog cat = NightCatalog();
    cat.rules[0].amount_cents = Cents(c.night);
    cat.items[0].vat_rate_bp = c.vat;
    cat.items[0].price_includes_vat = c.incl;
    Input in = testing::Stay("transit", "2025-05-01", "2025-05-01");
    in.departure = in.arrival.AddDays(c.nights);
    EXPECT_EQ(Failure([&] { Quote(in, cat); }), c.want) << c.name;
  }
  Catalog cat = NightCatalog();
  cat.rules[0].amount_cents = Cents(kMax);
  Rule m = testing::Modifier("up", std::nullopt, 1);
  cat.rules.push_back(m);
  EXPECT_EQ(Failure([&] { Quote(testing::Stay("transit", "2025-05-01", "2025-05-02"), cat); }),
            "pricing: amount overflow");
}

TEST(Quote, JSONWritesEmptyListsAsArrays) {
  Catalog cat = NightCatalog();
  cat.items[0].vat_rate_bp = 0;
  Breakdown b = Quote(testing::Stay("transit", "2025-05-01", "2025-05-02"), cat);
  std::string j = ToJSON(b);
  EXPECT_NE(j.find("\"warnings\":[]"), std::string::npos) << j;
  EXPECT_NE(j.find("\"discounts\":[]"), std::string::npos) << j;
  EXPECT_NE(j.find("\"modifiers\":[]"), std::string::npos) << j;
  // rfind with position 0 can match only at the start, which makes this a prefix test and fixes
  // the order of the first keys.
  EXPECT_EQ(j.rfind("{\"engine_version\":1,\"price_list_id\":\"pl1\",\"catalog_hash\":\"", 0), 0u);
  EXPECT_NE(j.find("\"service_from\":\"2025-05-01\",\"service_to\":\"2025-05-01\""),
            std::string::npos);
  EXPECT_NE(j.find("{\"code\":\"list.selected\",\"line\":-1,\"block\":-1,\"params\":"
                   "{\"price_list_id\":\"pl1\"}}"),
            std::string::npos);
  Input in = testing::Stay("transit", "2025-05-01", "2025-05-02");
  // The whole string is compared, so unset parts show their form: resource becomes an empty
  // object, quoted_on becomes null, and vessel and services leave no key.
  EXPECT_EQ(ToJSON(in),
            "{\"contract_type\":\"transit\",\"arrival\":\"2025-05-01\",\"departure\":"
            "\"2025-05-02\",\"resource\":{},\"quoted_on\":null}");
}

// The entries are listed out of canonical order: low before high, transit before *, and r0 last
// among the rules. This gives the sorting something to do.
Catalog HashFixture() {
  Catalog cat = testing::BaseCatalog();
  cat.price_list.contract_types = {"transit"};
  cat.price_list.settings.primary_items = {{"transit", "berth"}};
  cat.price_list.settings.split = {{"transit", "best_combination"}, {"*", "pro_rata_daily"}};
  cat.price_list.periods = {{"low", "season", {{D("2025-01-01"), D("2025-05-31")}}},
                            {"high", "season", {{D("2025-06-01"), D("2025-09-30")}}}};
  cat.price_list.bands = {{"S", 800, ""}, {"L", std::nullopt, "B"}};
  cat.items.push_back(testing::ServiceItem("water"));
  Rule r = Base("r1", "berth", "night", 1000);
  r.seq = 1;
  r.name = "Night & <day>";
  Rule d = testing::Discount("r2", "automatic", 1000, std::nullopt);
  d.seq = 2;
  d.conditions.min_nights = 0;
  cat.rules = {r, d, Base("r0", "water", "stay", 5)};
  return cat;
}

TEST(CatalogHash, CanonicalForm) {
  Catalog cat = HashFixture();
  cat.price_list.valid_to = {};
  std::string j = CanonicalJSON(cat);
  // The expected text stops in the middle of a word because it is a prefix; it reaches just far
  // enough to show * sorted before transit in split.
  EXPECT_EQ(j.rfind(
            "{\"price_list\":{\"id\":\"pl1\",\"code\":\"2025\",\"valid_from\":\"2025-01-01\","
            "\"valid_to\":null,\"contract_types\":[\"transit\"],\"settings\":{\"dimension_source\""
            ":\"\",\"length_rounding\":{\"step_cm\":0,\"mode\":\"\"},\"split\":{\"*\":\"pro_rata_d",
                    0),
            0u);
  EXPECT_NE(j.find("\"periods\":[{\"code\":\"high\""), std::string::npos);
  // Bands keep their given order. An empty category and a missing maximum are left out instead of
  // being written empty.
  EXPECT_NE(j.find("\"bands\":[{\"code\":\"S\",\"max_cm\":800},{\"code\":\"L\",\"category\":\"B\"}]"),
            std::string::npos);
  EXPECT_NE(j.find("\"name\":\"Night \\u0026 \\u003cday\\u003e\""), std::string::npos);
  EXPECT_NE(j.find("\"conditions\":{},\"effect\":{},\"scope\":{}"), std::string::npos);
  // A min_nights set to 0 is written, while the unset one of the base rule above leaves an empty
  // object.
  EXPECT_NE(j.find("\"conditions\":{\"min_nights\":0},\"effect\":{\"percent_bp\":1000},"
                   "\"discount_kind\":\"automatic\",\"scope\":{}"),
            std::string::npos);
  // Rules by stage, then seq: the base rules r0 (seq 0) and r1 (seq 1), then the discount.
  EXPECT_LT(j.find("\"id\":\"r0\""), j.find("\"id\":\"r1\""));
  EXPECT_LT(j.find("\"id\":\"r1\""), j.find("\"id\":\"r2\""));
  EXPECT_EQ(j.back(), '}');
}

TEST(CatalogHash, OrderAndContent) {
  const Catalog base = HashFixture();
  const std::string h = CatalogHash(base);
  ASSERT_EQ(h.size(), 64u);
  EXPECT_TRUE(std::all_of(h.begin(), h.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
  }));
  struct Case {
    std::string name;
    std::function<void(Catalog&)> change;
    bool same;
  };
  // Reordering items, rules or periods keeps the hash; reversing the bands does not, because their
  // order is part of the content.
  const Case cases[] = {
      {"items reversed", [](Catalog& c) { std::reverse(c.items.begin(), c.items.end()); }, true},
      {"rules reversed", [](Catalog& c) { std::reverse(c.rules.begin(), c.rules.end()); }, true},
      {"periods reversed",
       [](Catalog& c) { std::reverse(c.price_list.periods.begin(), c.price_list.periods.end()); },
       true},
      {"bands reversed",
       [](Catalog& c) { std::reverse(c.price_list.bands.begin(), c.price_list.bands.end()); },
       false},
      {"rule renamed", [](Catalog& c) { c.rules[0].name = "x"; }, false},
      {"external code", [](Catalog& c) { c.items[0].external_code = "A1"; }, false},
      {"list code", [](Catalog& c) { c.price_list.code = "2026"; }, false},
      {"list id", [](Catalog& c) { c.price_list.id = "pl2"; }, false},
      {"same-code periods swapped",
       [](Catalog& c) {
         // With both periods coded high, the code no longer decides their order, so swapping them
         // alters the hash. The inner comparison tests that; the row's own false already follows
         // from the changed code.
         c.price_list.periods[0].code = "high";
         Catalog d = c;
         std::swap(d.price_list.periods[0], d.price_list.periods[1]);
         EXPECT_NE(CatalogHash(c), CatalogHash(d));
       },
       false},
  };
  for (const auto& c : cases) {
    Catalog cat = base;
    c.change(cat);
    EXPECT_EQ(CatalogHash(cat) == h, c.same) << c.name;
  }
}

TEST(CatalogHash, InvalidUTF8BecomesReplacementBytes) {
  Catalog cat = HashFixture();
  cat.rules[0].name = std::string("caf\xC3\xA9 \xFF");
  std::string j = CanonicalJSON(cat);
  EXPECT_NE(j.find("\"name\":\"caf\xC3\xA9 \xEF\xBF\xBD\""), std::string::npos);
}

}  // namespace
}  // namespace vorlo::pricing
