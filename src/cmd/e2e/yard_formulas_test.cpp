// The yard's formulas end to end, through the built executable: the settings saved under their
// optional version, a band table and derived and job variables checked against each other, a
// change that would break a formula refused, the formula check, a variable in use kept, and the
// audit entries of the changes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cmd/e2e/harness.h"
#include "store/db/types.h"

namespace vorlo::cmd {
namespace {

using nlohmann::json;

// Parses without throwing: a body that is not JSON comes back as a discarded value. The status is
// an EXPECT, so on a mismatch the raw body is printed and the caller still gets a value to work
// on.
json YardBody(const e2e::Response& r, int status) {
  EXPECT_EQ(r.status, status) << r.body;
  return json::parse(r.body, nullptr, false);
}

// Stricter than YardBody: a refusal must also carry the problem content type and the expected
// "type". The parsed problem is returned so that the caller can look into "errors" or "details".
// On a body that is not a JSON object, value() throws and the test ends there.
json YardProblem(const e2e::Response& r, int status, std::string_view type) {
  EXPECT_EQ(r.status, status) << r.body;
  EXPECT_EQ(r.Header("Content-Type"), "application/problem+json") << r.body;
  json p = json::parse(r.body, nullptr, false);
  EXPECT_EQ(p.value("type", ""), type) << r.body;
  return p;
}

// The fixture has no state of its own. The parameter is the store kind handed to the server, so
// the whole walk runs once for each kind in the list at the bottom.
class YardFormulasEndToEndTest : public ::testing::TestWithParam<store::Kind> {};

// The steps build on each other. The table and the variables made early are the ones the later
// refusals depend on, and the audit counts at the end assume exactly these creations.
TEST_P(YardFormulasEndToEndTest, SettingsVariablesTablesAndCheck) {
  e2e::Server server(GetParam());
  e2e::Client c(server);
  ASSERT_EQ(c.Login().status, 200);
  const std::string yard = c.MarinaPath() + "/yard";

  // Settings never saved: the defaults at version 0, whose tag a client may echo once.
  e2e::Response got = c.Get(yard + "/settings");
  json settings = YardBody(got, 200);
  // Version 0 stands for settings without a saved row. Its tag "0" can be sent back in If-Match,
  // so a first save is guarded like a later one.
  EXPECT_EQ(settings["version"], 0);
  EXPECT_EQ(got.Header("ETag"), "\"0\"");
  EXPECT_EQ(settings["test_vessel"]["loa_cm"], 1200);
  EXPECT_EQ(settings["quote_validity_days"], 30);
  e2e::Response put = c.Put(yard + "/settings", R"({"quote_validity_days":45})",
                            {{"If-Match", "\"0\""}});
  // The first save takes the tag from "0" to "1". The next request repeats "0" and gets 412, since
  // that tag is now stale, while leaving If-Match out altogether gets 428.
  EXPECT_EQ(YardBody(put, 200)["version"], 1);
  EXPECT_EQ(put.Header("ETag"), "\"1\"");
  YardProblem(c.Put(yard + "/settings", R"({"quote_validity_days":40})", {{"If-Match", "\"0\""}}),
              412, "version_conflict");
  YardProblem(c.Put(yard + "/settings", R"({"quote_validity_days":40})"), 428,
              "precondition_required");
  json lift = YardProblem(
      c.Put(yard + "/settings", R"({"lift_from_slot":76})", {{"If-Match", "\"1\""}}), 400,
      "validation_failed");
  // The request sends only the start of the lift window, but the one error is placed on its end:
  // the two slots are judged as a pair.
  ASSERT_EQ(lift["errors"].size(), 1u) << lift.dump();
  EXPECT_EQ(lift["errors"][0]["field"], "lift_to_slot");
  // Still 45: none of the three refused saves, two of which asked for 40, left anything behind.
  EXPECT_EQ(YardBody(c.Get(yard + "/settings"), 200)["quote_validity_days"], 45);

  // A band table and three variables that read it and each other.
  e2e::Response table =
      c.Post(yard + "/formula-tables",
             json{{"name", "hull_band"},
                  {"rows", {{{"up_to_milli", 10000}, {"value_milli", 1000}},
                            {{"up_to_milli", 15000}, {"value_milli", 2000}}}}}
                 .dump());
  // Bands are in thousandths. A length of 12 m is 12000, past the first row's 10000 and within the
  // second's 15000, so it reads the value 2000, that is 2.
  json band = YardBody(table, 201);
  EXPECT_EQ(table.Header("ETag"), "\"1\"");
  ASSERT_EQ(band["rows"].size(), 2u) << band.dump();
  const std::string table_path = yard + "/formula-tables/" + band["id"].get<std::string>();
  // Must exist before "surcharge", which reads it. For the test vessel it is worth 48, the figure
  // the price check further down relies on.
  json area = YardBody(c.Post(yard + "/formula-variables",
                              json{{"name", "area"},
                                   {"source", "derived"},
                                   {"kind", "number"},
                                   {"unit", "m2"},
                                   {"expression", "loa * beam"}}
                                  .dump()),
                       201);
  EXPECT_FALSE(area["builtin"]);
  // Reads both the table and "area", so the two are now in use. For the test vessel it is 2 from
  // the band plus 48 from the area, which makes 50.
  YardBody(c.Post(yard + "/formula-variables", json{{"name", "surcharge"},
                                                    {"source", "derived"},
                                                    {"kind", "number"},
                                                    {"expression", "band(loa, hull_band) + area"}}
                                                   .dump()),
           201);
  // A job variable has a default in place of an expression; 2000 thousandths is 2.
  json coats = YardBody(c.Post(yard + "/formula-variables", json{{"name", "coats"},
                                                                 {"source", "job"},
                                                                 {"kind", "number"},
                                                                 {"default_milli", 2000}}
                                                                .dump()),
                        201);
  EXPECT_EQ(coats["default_milli"], 2000);

  // A derived variable cannot read a job input.
  json refused = YardProblem(c.Post(yard + "/formula-variables", json{{"name", "paint"},
                                                                     {"source", "derived"},
                                                                     {"kind", "number"},
                                                                     {"expression", "coats * 2"}}
                                                                    .dump()),
                             422, "formula_invalid");
  // An assertion, because the next lines index the first issue and there would be nothing to read
  // in an empty list.
  ASSERT_FALSE(refused["details"]["issues"].empty()) << refused.dump();
  // "coats" does exist, yet to a derived variable it counts as unknown. The "reason" parameter is
  // there to tell this case from a name that was never defined.
  EXPECT_EQ(refused["details"]["issues"][0]["code"], "unknown_variable");
  EXPECT_TRUE(refused["details"]["issues"][0]["params"].contains("reason")) << refused.dump();

  // Cutting the table below the test vessel's length would break "surcharge": refused, the
  // rows as they were.
  json cut = YardProblem(
      c.Patch(table_path, json{{"rows", {{{"up_to_milli", 10000}, {"value_milli", 1000}}}}}.dump(),
              {{"If-Match", "\"1\""}}),
      422, "formula_invalid");
  // The list may hold several issues in any order, so the loop looks for the one that matters. It
  // is filed under the variable that would break, not under the table being changed: with one row
  // up to 10000, a length of 12000 finds no band.
  bool no_row = false;
  for (const json& i : cut["details"]["issues"]) {
    no_row |= i["code"] == "band_no_row" && i["field"] == "variables.surcharge";
  }
  EXPECT_TRUE(no_row) << cut.dump();
  json tables = YardBody(c.Get(yard + "/formula-tables"), 200);
  ASSERT_EQ(tables["items"].size(), 1u);
  EXPECT_EQ(tables["items"][0]["rows"].size(), 2u);
  // Version 1 along with two rows shows that the refused change did not touch the table at all.
  EXPECT_EQ(tables["items"][0]["version"], 1);

  // The formula check: a price, a syntax error (answered, not refused), a bad purpose and a
  // value that is not a formula value.
  json price = YardBody(c.Post(yard + "/formulas/validate",
                               json{{"formula", "round(area * list_price / 10, 2)"},
                                    {"purpose", "price"},
                                    {"vars", {{"list_price", 10000}}}}
                                   .dump()),
                        200);
  EXPECT_TRUE(price["valid"]) << price.dump();
  // The variable list_price is sent as 10000 thousandths, that is 10. The formula gives 48 * 10 /
  // 10 = 48.00, or 4800 cents.
  EXPECT_EQ(price["price_cents"], 4800) << price.dump();
  json syntax = YardBody(
      c.Post(yard + "/formulas/validate", json{{"formula", "loa + * 2"}}.dump()), 200);
  EXPECT_FALSE(syntax["valid"]);
  ASSERT_FALSE(syntax["issues"].empty()) << syntax.dump();
  // The position counts from zero: in "loa + * 2" the stray asterisk is the character at index 6.
  EXPECT_EQ(syntax["issues"][0]["pos"], 6) << syntax.dump();
  json long_one = YardBody(c.Post(yard + "/formulas/validate",
                                  json{{"formula", "1" + std::string(500, ' ')}}.dump()),
                           200);
  // A single digit followed by 500 spaces is harmless arithmetic, so the refusal comes from the
  // length of 501 characters. Like the syntax error, it is answered with 200 and valid set to
  // false.
  EXPECT_FALSE(long_one["valid"]);
  EXPECT_EQ(long_one["issues"][0]["code"], "formula_too_complex") << long_one.dump();
  json many_rows = json::array();
  // The bounds rise from 1000 to 51000, so the rows are in good order and their number is what the
  // single error on "rows" is about.
  for (int i = 1; i <= 51; ++i) many_rows.push_back({{"up_to_milli", i * 1000}, {"value_milli", i}});
  json rows = YardProblem(c.Post(yard + "/formula-tables",
                                 json{{"name", "too_many"}, {"rows", many_rows}}.dump()),
                          400, "validation_failed");
  ASSERT_EQ(rows["errors"].size(), 1u) << rows.dump();
  EXPECT_EQ(rows["errors"][0]["field"], "rows");
  json purpose = YardProblem(c.Post(yard + "/formulas/validate",
                                    json{{"formula", "loa"}, {"purpose", "Price"}}.dump()),
                             400, "validation_failed");
  // The purpose is matched with its case: "price" was accepted above, "Price" is not.
  EXPECT_EQ(purpose["errors"][0]["field"], "purpose");
  YardProblem(c.Post(yard + "/formulas/validate",
                     R"({"formula":"coats * 2","vars":{"coats":1.5}})"),
              400, "bad_request");

  // "area" is read by "surcharge": kept; a delete needs a version.
  const std::string area_path = yard + "/formula-variables/" + area["id"].get<std::string>();
  // The tag is the right one, so the 409 comes from "surcharge" reading the variable and not from
  // the version.
  YardProblem(c.Delete(area_path, {{"If-Match", "\"1\""}}), 409, "conflict");
  // The variable is still in use here, but the missing tag is reported first.
  YardProblem(c.Delete(area_path), 428, "precondition_required");

  // The built-ins first, the test vessel's length among them.
  json vars = YardBody(c.Get(yard + "/formula-variables"), 200);
  // Three variables were created above, so more than three items means that built-ins are listed
  // too.
  ASSERT_GT(vars["items"].size(), 3u);
  EXPECT_TRUE(vars["items"][0]["builtin"]);
  // A built-in has no id, so a client has nothing to build an edit or delete path from.
  EXPECT_FALSE(vars["items"][0].contains("id"));
  bool loa = false;
  for (const json& v : vars["items"]) {
    // The default test vessel is 1200 cm long, which is 12 m and therefore 12000 in thousandths.
    if (v["name"] == "loa") loa = v["test_value"] == 12000;
  }
  EXPECT_TRUE(loa) << vars.dump();
  EXPECT_FALSE(vars["items"].back()["builtin"]);

  e2e::Response audit = c.Get(c.MarinaPath() + "/audit-log");
  ASSERT_EQ(audit.status, 200) << audit.body;
  std::vector<std::string> actions;
  // The items are copied into a named value before the loop. Looping straight over a member of the
  // parsed temporary would leave the loop reading a destroyed object.
  const json entries = json::parse(audit.body)["items"];
  for (const json& e : entries) actions.push_back(e["action"]);
  EXPECT_THAT(actions, ::testing::IsSupersetOf({"yard_settings.update", "formula_table.create",
                                                "formula_variable.create"}))
      << audit.body;
  // One entry each for "area", "surcharge" and "coats". The refused "paint" left none, and the
  // next line checks the same for the refused table change.
  EXPECT_EQ(std::count(actions.begin(), actions.end(), "formula_variable.create"), 3);
  EXPECT_EQ(std::count(actions.begin(), actions.end(), "formula_table.update"), 0);
  EXPECT_TRUE(server.Stop()) << server.Log();
}

// The namer turns the store kind into the test's suffix, so a failure shows which engine it
// happened on.
INSTANTIATE_TEST_SUITE_P(Engines, YardFormulasEndToEndTest,
                         ::testing::ValuesIn(store::TestKinds()), store::KindNamer());

}  // namespace
}  // namespace vorlo::cmd
