// The yard catalogue end to end, through the built executable: a work type, a qualification
// linked to its labour item, the yard settings of a material pinned by a test case under their
// optional version, the accent-blind item search, a work package saved in two versions and
// switched off, and the audit entries of the changes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cmd/e2e/harness.h"
#include "store/db/types.h"

namespace vorlo::cmd {
namespace {

using nlohmann::json;

// A wrong status is recorded but does not stop the test, and the body is still returned for the
// checks that follow.
json CatalogBody(const e2e::Response& r, int status) {
  EXPECT_EQ(r.status, status) << r.body;
  // With exceptions turned off, a body that is not JSON gives a discarded value instead of
  // throwing here.
  return json::parse(r.body, nullptr, false);
}

// Checks the whole shape of a refusal: status, content type and an exact match on type. The parsed
// problem is returned so that the caller can go on to its errors or details.
json CatalogProblem(const e2e::Response& r, int status, std::string_view type) {
  EXPECT_EQ(r.status, status) << r.body;
  EXPECT_EQ(r.Header("Content-Type"), "application/problem+json") << r.body;
  json p = json::parse(r.body, nullptr, false);
  // An object without a type yields the empty fallback, which then fails the comparison and prints
  // the body.
  EXPECT_EQ(p.value("type", ""), type) << r.body;
  return p;
}

// As the parameter is the store kind, the formulas, versions and searches below are tried on each
// engine in turn.
class YardCatalogEndToEndTest : public ::testing::TestWithParam<store::Kind> {};

TEST_P(YardCatalogEndToEndTest, TypesQualificationsItemsAndPackages) {
  e2e::Server server(GetParam());
  e2e::Client c(server);
  ASSERT_EQ(c.Login().status, 200);
  const std::string base = c.MarinaPath();
  const std::string yard = base + "/yard";

  json classes = CatalogBody(c.Get(base + "/revenue-classes"), 200);
  // The test creates no revenue class and borrows the first one the marina already has. The
  // assertion has to come before the index, since an empty list has no first element.
  ASSERT_FALSE(classes["items"].empty());
  const std::string rc = classes["items"][0]["id"];
  // Creates a catalogue item through the API and returns its id. The four items differ only in
  // code, name, type and unit; they share the revenue class and the price setting.
  auto item = [&](std::string_view code, std::string_view name, std::string_view type,
                  std::string_view unit) {
    json made = CatalogBody(c.Post(base + "/items", json{{"code", code},
                                                         {"name", {{"it", name}}},
                                                         {"item_type", type},
                                                         {"unit", unit},
                                                         {"price_includes_vat", false},
                                                         {"revenue_class_id", rc}}
                                                        .dump()),
                            201);
    return made["id"].get<std::string>();
  };
  // Labour, material and service count as yard items and the berth fee does not. The item search
  // and the refused package near the end both depend on this split.
  const std::string labour = item("LAB", "Ora di lavoro", "labour", "hour");
  const std::string paint = item("PAINT", "Élite vernice", "material", "piece");
  const std::string lift = item("LIFT", "Alaggio", "service", "lump");
  const std::string berth = item("BERTH", "Posto barca", "berth_fee", "night");

  // The variable is created before the package whose formula uses coats. Its default is given in
  // thousandths, so 2000 stands for 2 coats.
  CatalogBody(c.Post(yard + "/formula-variables", json{{"name", "coats"},
                                                       {"source", "job"},
                                                       {"kind", "number"},
                                                       {"default_milli", 2000}}
                                                      .dump()),
              201);

  // Work types: capitals only.
  e2e::Response haul = c.Post(yard + "/work-types",
                              json{{"code", "HAUL"}, {"name", {{"it", "Alaggio"}}}}.dump());
  json work_type = CatalogBody(haul, 201);
  // The ETag is the version number in quotes. The same text goes back as If-Match on the next
  // change.
  EXPECT_EQ(haul.Header("ETag"), "\"1\"");
  const std::string work_type_id = work_type["id"];
  // The code haul is refused for its form, with 400 on the code field, and not as a duplicate of
  // HAUL.
  json lower = CatalogProblem(
      c.Post(yard + "/work-types", json{{"code", "haul"}, {"name", {{"it", "Alaggio"}}}}.dump()),
      400, "validation_failed");
  EXPECT_EQ(lower["errors"][0]["field"], "code");

  // A class set, then cleared by null; a malformed body is refused before the version.
  const std::string wt_path = yard + "/work-types/" + work_type_id;
  e2e::Response classed = c.Patch(wt_path, json{{"revenue_class_id", rc}}.dump(),
                                  {{"If-Match", "\"1\""}});
  EXPECT_EQ(CatalogBody(classed, 200)["revenue_class_id"], rc);
  EXPECT_EQ(classed.Header("ETag"), "\"2\"");
  json cleared = CatalogBody(
      c.Patch(wt_path, R"({"revenue_class_id":null})", {{"If-Match", "\"2\""}}), 200);
  // A cleared class disappears from the answer altogether; it is not shown as null.
  EXPECT_FALSE(cleared.contains("revenue_class_id")) << cleared.dump();
  // No If-Match is sent here, and the answer is still about the unknown member.
  CatalogProblem(c.Patch(wt_path, R"({"colour":"red"})"), 400, "bad_request");
  // Creation gives version 1, setting the class 2 and clearing it 3; the refused patch adds
  // nothing. The refused lower-case code left no row, so the first item is HAUL.
  EXPECT_EQ(CatalogBody(c.Get(yard + "/work-types"), 200)["items"][0]["version"], 3);

  // A qualification names its labour item, whose settings name it back.
  json painter = CatalogBody(c.Post(yard + "/qualifications",
                                    json{{"code", "painter"},
                                         {"name", {{"it", "Verniciatore"}}},
                                         {"labour_item_id", labour},
                                         {"default_cost_cents", 2500}}
                                        .dump()),
                             201);
  // Nobody has saved settings for the labour item. Creating the qualification configured it, which
  // is why it is already at version 1.
  e2e::Response labour_settings = c.Get(yard + "/items/" + labour);
  json ls = CatalogBody(labour_settings, 200);
  EXPECT_TRUE(ls["configured"]);
  EXPECT_EQ(ls["qualification_id"], painter["id"]);
  EXPECT_EQ(labour_settings.Header("ETag"), "\"1\"");
  // The code sander is new, yet the answer is 409 code_taken: what is already in use is the labour
  // item, linked to painter just above.
  CatalogProblem(c.Post(yard + "/qualifications", json{{"code", "sander"},
                                                       {"name", {{"it", "Carteggiatore"}}},
                                                       {"labour_item_id", labour}}
                                                      .dump()),
                 409, "code_taken");

  // The material's settings: a test case that the formula does not meet is refused.
  const std::string paint_path = yard + "/items/" + paint;
  // An item without settings answers 200 with configured false and version 0, and not 404.
  json never = CatalogBody(c.Get(paint_path), 200);
  EXPECT_FALSE(never["configured"]);
  EXPECT_EQ(never["version"], 0);
  // The test case expects 10000 thousandths, which is 10, while the formula loa comes to 12 in
  // this test case. The save is refused as a formula problem, with 422.
  json mismatch = CatalogProblem(
      c.Put(paint_path, json{{"qty_formula", "loa"},
                             {"test_case", {{"expect_qty_milli", 10000}}}}
                            .dump()),
      422, "formula_invalid");
  ASSERT_EQ(mismatch["details"]["issues"].size(), 1u) << mismatch.dump();
  EXPECT_EQ(mismatch["details"]["issues"][0]["code"], "test_case_mismatch");
  // The issue reports plain quantities as text, so 10000 in the request comes back as "10".
  EXPECT_EQ(mismatch["details"]["issues"][0]["params"]["expected"], "10");
  EXPECT_EQ(mismatch["details"]["issues"][0]["params"]["got"], "12");
  // The value 1.5 for coats is refused as a malformed body with 400, and not as a formula that
  // fails its test case with 422.
  CatalogProblem(c.Put(paint_path, json{{"qty_formula", "loa"},
                                        {"test_case", {{"vars", {{"coats", 1.5}}}}}}
                                       .dump()),
                 400, "bad_request");
  // The first save needs no If-Match because the settings are still at version 0; the two refused
  // saves did not move it. The expected 12000 now agrees with the 12 the formula gives, and the
  // version becomes 1.
  e2e::Response saved = c.Put(
      paint_path,
      json{{"qty_formula", "loa"}, {"test_case", {{"expect_qty_milli", 12000}}}}.dump());
  json paint_settings = CatalogBody(saved, 200);
  EXPECT_EQ(saved.Header("ETag"), "\"1\"");
  EXPECT_EQ(paint_settings["test_case"]["expect_qty_milli"], 12000);
  // The settings now exist, so a save without If-Match answers 428 and the category is not stored.
  CatalogProblem(c.Put(paint_path, json{{"category", "vernici"}}.dump()), 428,
                 "precondition_required");

  // The search is blind to case, accents included.
  json found = CatalogBody(c.Get(yard + "/items?q=%C3%89LITE"), 200);
  // The query decodes to ÉLITE, with the accented letter sent as its two UTF-8 bytes. It finds
  // "Élite vernice", so part of the name is enough.
  ASSERT_EQ(found["items"].size(), 1u) << found.dump();
  EXPECT_EQ(found["items"][0]["item_id"], paint);
  EXPECT_TRUE(found["next_cursor"].is_null());
  // An unreadable cursor is a bad request, while a malformed item id in the path is treated as an
  // item that does not exist.
  CatalogProblem(c.Get(yard + "/items?cursor=not-a-cursor"), 400, "bad_request");
  CatalogProblem(c.Get(yard + "/items/not-an-id"), 404, "not_found");
  json all = CatalogBody(c.Get(yard + "/items?limit=500"), 200);
  // The three are labour, paint and lift. Lift has never been given settings, so the list does not
  // depend on an item being configured.
  EXPECT_EQ(all["items"].size(), 3u) << all.dump();  // the berth fee is no yard item

  // A package of three lines asking for the number of coats, then a second version.
  json lines = {{{"seq", 1},
                 {"item_id", labour},
                 {"qty_formula", "coats * 2"},
                 {"task", {{"title", {{"it", "Antivegetativa"}}}, {"checklist", {"carteggiare"}}}}},
                {{"seq", 2}, {"item_id", paint}, {"qty_formula", "loa"}},
                {{"seq", 3}, {"item_id", lift}, {"qty_formula", "1"}, {"notes", " gru "}}};
  // In these brace lists, a list made only of pairs that start with a string becomes a JSON
  // object, and other lists become arrays. So {"coats"} is an array of one name, while {{"it",
  // "Antivegetativa"}} is an object.
  e2e::Response created = c.Post(yard + "/work-packages",
                                 json{{"code", "ANTIFOUL"},
                                      {"name", {{"it", "Antivegetativa"}}},
                                      {"work_type_id", work_type_id},
                                      {"lines", lines},
                                      {"job_vars", {"coats"}}}
                                     .dump());
  json pkg = CatalogBody(created, 201);
  EXPECT_EQ(created.Header("ETag"), "\"1\"");
  EXPECT_EQ(pkg["current_version"], 1);
  ASSERT_EQ(pkg["content"]["lines"].size(), 3u) << pkg.dump();
  // The notes were sent as " gru " and come back without the outer spaces.
  EXPECT_EQ(pkg["content"]["lines"][2]["notes"], "gru");
  EXPECT_EQ(pkg["content"]["job_vars"], json({"coats"}));
  const std::string pkg_path = yard + "/work-packages/" + pkg["id"].get<std::string>();
  // A new version brings its full set of lines: this single one replaces the three of version 1
  // and is not added to them.
  json second_lines = {{{"seq", 1}, {"item_id", lift}, {"qty_formula", "2"}}};
  e2e::Response second = c.Post(pkg_path + "/versions",
                                json{{"lines", second_lines}}.dump(), {{"If-Match", "\"1\""}});
  // Saving a version answers 201, as something new is created, and the ETag moves on with
  // current_version.
  json v2 = CatalogBody(second, 201);
  EXPECT_EQ(v2["current_version"], 2);
  EXPECT_EQ(second.Header("ETag"), "\"2\"");
  EXPECT_EQ(v2["versions"].size(), 2u);
  // The old version can still be read with its three lines. Only the content follows the version
  // asked for; current_version still says 2.
  json v1 = CatalogBody(c.Get(pkg_path + "?version=1"), 200);
  EXPECT_EQ(v1["content"]["lines"].size(), 3u);
  EXPECT_EQ(v1["current_version"], 2);
  json not_yard = CatalogProblem(
      c.Post(yard + "/work-packages",
             json{{"code", "BERTH"},
                  {"name", {{"it", "Posto"}}},
                  {"work_type_id", work_type_id},
                  {"lines", {{{"seq", 1}, {"item_id", berth}, {"qty_formula", "1"}}}}}
                 .dump()),
      400, "validation_failed");
  // The field gives the position of the offending line, counted from zero.
  EXPECT_EQ(not_yard["errors"][0]["field"], "lines[0].item_id");
  EXPECT_EQ(not_yard["errors"][0]["code"], "not_yard_item");

  // Switched off, under its version.
  CatalogProblem(c.Put(pkg_path + "/active", R"({"active":false})"), 428,
                 "precondition_required");
  // The switch is sent with the ETag of the second version. The same request without the header
  // was refused just above, so the package was still active until here.
  json off = CatalogBody(c.Put(pkg_path + "/active", R"({"active":false})",
                               {{"If-Match", "\"2\""}}),
                         200);
  EXPECT_FALSE(off["active"]);
  json inactive = CatalogBody(c.Get(yard + "/work-packages?active=false"), 200);
  ASSERT_EQ(inactive["items"].size(), 1u);
  // The list leaves out the versions, which the answers for a single package carry.
  EXPECT_FALSE(inactive["items"][0].contains("versions"));
  EXPECT_TRUE(inactive["next_cursor"].is_null());

  e2e::Response audit = c.Get(base + "/audit-log");
  ASSERT_EQ(audit.status, 200) << audit.body;
  std::vector<std::string> actions;
  const json entries = json::parse(audit.body)["items"];
  for (const json& e : entries) actions.push_back(e["action"]);
  // Other actions may be in the log as well, so the matcher asks only that these six are among
  // them, in any order.
  EXPECT_THAT(actions, ::testing::IsSupersetOf(
                           {"work_type.create", "yard_qualification.create",
                            "yard_item_settings.save", "work_package.create",
                            "work_package.version", "work_package.active"}))
      << audit.body;
  // Only the accepted save of the paint settings counts. The three refused saves leave no entry,
  // and the labour settings made through the qualification are not logged under this action.
  EXPECT_EQ(std::count(actions.begin(), actions.end(), "yard_item_settings.save"), 1);
  // The stop is part of the test: if it does not succeed, the server's log is printed with the
  // failure.
  EXPECT_TRUE(server.Stop()) << server.Log();
}

// Each store kind gets its own run with its own server, so codes such as HAUL and ANTIFOUL can be
// created anew every time.
INSTANTIATE_TEST_SUITE_P(Engines, YardCatalogEndToEndTest, ::testing::ValuesIn(store::TestKinds()),
                         store::KindNamer());

}  // namespace
}  // namespace vorlo::cmd
