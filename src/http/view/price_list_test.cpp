/*
 * Pins the JSON the price-list views write and the service inputs made from request records. The
 * first two tests fill engine records by hand, pass them through a view, encode the result and
 * look at the JSON. The third goes the other way: a JSON body is decoded and given to
 * SaveRequestIn, then copies of it with one bad date each must be refused, and a quote request is
 * converted directly. Output is checked as JSON and not as record fields, because only there does
 * an absent member differ from an empty one.
 */
#include "http/view/price_list.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "http/api/codec.h"

namespace vorlo::http::view {
namespace {

using PlJSON = nlohmann::ordered_json;

// Encodes with the API codec and parses the text back, so a test sees the members a client would.
// PlJSON is the ordered variant and keeps members as written; plain nlohmann::json would sort them
// itself and make the check on the first split key meaningless.
template <class R>
PlJSON PriceListViewJSON(const R& record) {
  return PlJSON::parse(api::EncodeRecord(record));
}

TEST(PriceListViews, DraftDocumentShowsNoActivationAndRulesWithoutTheirOwnFlag) {
  pricelist::Document d;
  d.id = "pl1";
  d.code = "T25";
  d.name = {"Listino", std::nullopt};
  d.status = "draft";
  d.valid_from = calendar::Parse("2025-01-01");
  d.contract_types = {"transit"};
  d.settings.dimension_source = "vessel";
  d.settings.length_rounding = {1, "up"};
  d.settings.split = {{"transit", "pro_rata_daily"}, {"*", "whole_months"}};
  pricing::Rule r;
  r.id = "r1";
  r.seq = 1;
  r.stage = "base";
  r.name = "Notte";
  r.active = true;
  r.amount_cents = money::Cents(5000);
  // The same rule twice, with the engine's flag true in both. The first entry has no list flag and
  // an empty key, so neither member may appear; the second has false and "k2", so a leaked engine
  // flag would show up as true.
  d.rules = {{r, std::nullopt, ""}, {r, false, "k2"}};
  d.version = 1;
  PlJSON j = PriceListViewJSON(PriceListDocument(d));
  // A missing end date is written as an empty text and missing lists as [], whereas the activation
  // time, hash and source list are left out altogether.
  EXPECT_EQ(j["valid_to"], "");
  EXPECT_EQ(j["periods"], PlJSON::array());
  EXPECT_EQ(j["issues"], PlJSON::array());
  EXPECT_FALSE(j.contains("activated_at"));
  EXPECT_FALSE(j.contains("content_sha256"));
  EXPECT_FALSE(j.contains("source_price_list_id"));
  // "*" was filled in after "transit" but comes out first: the keys are written in sorted order,
  // and "*" sorts before letters.
  EXPECT_EQ(j["settings"]["split"].begin().key(), "*");
  EXPECT_FALSE(j["settings"].contains("rounding"));
  // The engine's own active flag is never written; the list's flag only when set.
  EXPECT_FALSE(j["rules"][0].contains("active")) << j["rules"][0].dump();
  // Untouched conditions and scope are still written, as {} and not as null.
  EXPECT_EQ(j["rules"][0]["conditions"], PlJSON::object());
  EXPECT_EQ(j["rules"][0]["scope"], PlJSON::object());
  EXPECT_FALSE(j["rules"][0].contains("key"));
  EXPECT_EQ(j["rules"][1]["active"], false);
  EXPECT_EQ(j["rules"][1]["key"], "k2");
}

TEST(PriceListViews, BreakdownListsAlwaysPresentAndMatrixCellsWithoutPrice) {
  pricing::Breakdown b;
  b.contract_type = "transit";
  // One default line is enough to show that the lists nested in a line are written as [] too,
  // while its empty VAT nature is dropped.
  b.lines.push_back({});
  PlJSON j = PriceListViewJSON(PriceBreakdown(b, std::nullopt));
  EXPECT_EQ(j["vat_summary"], PlJSON::array());
  EXPECT_EQ(j["trace"], PlJSON::array());
  EXPECT_EQ(j["lines"][0]["blocks"], PlJSON::array());
  EXPECT_EQ(j["lines"][0]["discounts"], PlJSON::array());
  EXPECT_EQ(j["lines"][0]["service_from"], "");
  EXPECT_FALSE(j["lines"][0].contains("vat_nature"));
  EXPECT_FALSE(j.contains("resolved"));
  pricelist::Resolved r{.price_list_id = "pl1", .channel = "desk", .dimension_origin = "none"};
  PlJSON with = PriceListViewJSON(PriceBreakdown(b, r));
  EXPECT_EQ(with["resolved"]["price_list_id"], "pl1");
  EXPECT_FALSE(with["resolved"].contains("loa_cm"));

  pricing::MatrixResult m;
  m.contract_type = "transit";
  pricing::MatrixCell cell;
  cell.probe.contract_type = "transit";
  cell.probe.arrival = calendar::Parse("2025-07-01");
  cell.probe.departure = calendar::Parse("2025-07-02");
  // A cell with an error has no price. Total and unit must then be absent, since a written 0 could
  // be read as a free stay.
  cell.error = "no_price:no_rule";
  m.cells.push_back(cell);
  PlJSON mj = PriceListViewJSON(PriceMatrix("pl1", calendar::Parse("2025-06-15"), m));
  EXPECT_EQ(mj["quoted_on"], "2025-06-15");
  EXPECT_FALSE(mj["cells"][0].contains("total_cents"));
  EXPECT_FALSE(mj["cells"][0].contains("unit"));
  EXPECT_EQ(mj["cells"][0]["error"], "no_price:no_rule");
  // The probe never had a list id set above; "pl1" is the argument given to PriceMatrix. The
  // quoting day appears once, on the matrix, and not in the probe.
  EXPECT_EQ(mj["cells"][0]["probe"]["price_list_id"], "pl1");
  EXPECT_EQ(mj["cells"][0]["probe"]["arrival"], "2025-07-01");
  EXPECT_FALSE(mj["cells"][0]["probe"].contains("quoted_on"));
}

TEST(PriceListViews, RequestsKeepTheirValuesAndRefuseMalformedDates) {
  auto save = [](PlJSON j) { return SaveRequestIn(api::DecodeRecord<api::PriceListSave>(j.dump())); };
  // The accepted body from which each refused one is copied. It has to pass on its own, or the
  // refusals below would not show that the changed date caused them.
  PlJSON ok = {{"code", "T25"},
             {"name", {{"it", "Listino"}}},
             {"valid_from", "2025-01-01"},
             {"valid_to", "2025-12-31"},
             {"contract_types", {"transit"}},
             {"settings", {{"dimension_source", "max"},
                           {"length_rounding", {{"step_cm", 50}, {"mode", "half_even"}}},
                           {"season_window", {{"from", "2025-04-01"}, {"to", "2025-10-31"}}}}},
             {"periods", {{{"key", "p1"}, {"code", "HI"}, {"name", {{"it", "Alta"}}},
                           {"kind", "season"},
                           {"ranges", {{{"from", "2025-07-01"}, {"to", "2025-08-31"}}}}}}},
             {"bands", PlJSON::array()},
             {"rules", {{{"id", ""}, {"seq", 0}, {"priority", 0}, {"stackable", false},
                         {"scope", PlJSON::object()}, {"key", "r1"}, {"stage", "base"}, {"name", "Notte"},
                         {"amounts", {{"S", 4000}}}, {"active", false}, {"effect", PlJSON::object()},
                         {"conditions", {{"min_nights", 2}}}}}}};
  pricelist::SaveRequest r = save(ok);
  EXPECT_EQ(r.settings.length_rounding.step_cm, 50);
  ASSERT_TRUE(r.settings.season_window);
  EXPECT_EQ(r.settings.season_window->to, calendar::Parse("2025-10-31"));
  EXPECT_EQ(r.periods[0].ranges[0].from, calendar::Parse("2025-07-01"));
  EXPECT_EQ(r.rules[0].key, "r1");
  EXPECT_EQ(r.rules[0].active, false);
  EXPECT_EQ(r.rules[0].rule.amounts.at("S").value(), 4000);
  EXPECT_EQ(r.rules[0].rule.conditions.min_nights, 2);

  // An empty text where a date is required, at the top and inside a range; a well-formed text that
  // is no calendar day (30 February); and a day in another notation. The pointers reach nested
  // members without a second body.
  for (auto [path, value] : std::vector<std::pair<PlJSON::json_pointer, std::string>>{
           {PlJSON::json_pointer("/valid_from"), ""},
           {PlJSON::json_pointer("/valid_to"), "2025-02-30"},
           {PlJSON::json_pointer("/settings/season_window/from"), "1.4.2025"},
           {PlJSON::json_pointer("/periods/0/ranges/0/to"), ""}}) {
    PlJSON bad = ok;
    bad[path] = value;
    try {
      save(bad);
      // Records the failure without leaving the test, so the remaining paths are still tried.
      ADD_FAILURE() << path.to_string() << " accepted";
    } catch (const Error& e) {
      EXPECT_TRUE(errors::Is(e, kErrRequestShape)) << e.what();
    }
  }

  api::PricingSimulateRequest q;
  q.contract_type = api::ContractType("transit");
  q.arrival = "2025-07-01";
  q.departure = "2025-07-04";
  q.quoted_on = "";
  q.services = std::vector<api::SimulateService>{{.item_id = "i1", .qty_milli = 2000}};
  pricelist::QuoteRequest in = QuoteRequestIn(q);
  // An empty quoting day is allowed and becomes the zero date. The same empty text as departure is
  // refused at the end of the test.
  EXPECT_TRUE(in.quoted_on.IsZero());
  EXPECT_FALSE(in.group_ids);
  EXPECT_EQ(in.services[0].qty.value(), 2000);
  q.departure.clear();
  EXPECT_THROW(QuoteRequestIn(q), Error);
}

}  // namespace
}  // namespace vorlo::http::view
