// Price lists end to end, through the built executable: a draft saved under its version and
// validated, activated with its predecessor shortened and an overlapping list refused, the
// active list frozen, a stay priced on it for a berth and a vessel, its matrix and coverage,
// a renewal previewed then made, and the list archived while an active one cannot be deleted.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/time.h"
#include "cmd/e2e/harness.h"
#include "store/db/types.h"

namespace vorlo::cmd {
namespace {

using nlohmann::json;

// Reports a wrong status and goes on: a gtest ASSERT cannot be used in a function that returns a
// value, so this is an EXPECT. With exceptions off, a body that is no JSON comes back as a
// discarded value rather than throwing here.
json PriceListBody(const e2e::Response& r, int status) {
  EXPECT_EQ(r.status, status) << r.body;
  return json::parse(r.body, nullptr, false);
}

// The counterpart for a refusal: status, media type and the problem's "type" must match. value()
// throws when the body is no JSON object, so such an answer ends the test at this point.
json PriceListProblem(const e2e::Response& r, int status, std::string_view type) {
  EXPECT_EQ(r.status, status) << r.body;
  EXPECT_EQ(r.Header("Content-Type"), "application/problem+json") << r.body;
  json p = json::parse(r.body, nullptr, false);
  EXPECT_EQ(p.value("type", ""), type) << r.body;
  return p;
}

// The helpers are static and share no state, but their codes must agree: L12 is the berth's price
// class, the band's category and the berth category the test creates. Draft sends the document of
// Save, which takes its two rules from Rule.
class PriceListEndToEndTest : public ::testing::TestWithParam<store::Kind> {
 protected:
  // A berth of class L12 and a vessel, written straight into the server's database.
  static std::pair<std::string, std::string> AddBerthAndVessel(e2e::Server& server,
                                                               const std::string& marina_id) {
    Context ctx;
    Time now = store::UTC(std::chrono::system_clock::now());
    // The ids are made before the inserts, so the berth can name its map and the caller gets them
    // without reading anything back.
    std::string map_id = store::NewID(), berth = store::NewID(), vessel = store::NewID();
    server.db().Exec(ctx,
                     "INSERT INTO maps (id, marina_id, kind, name, width_cm, height_cm, "
                     "created_at, updated_at) VALUES (?, ?, 'water', '\"Molo\"', 10000, 10000, "
                     "?, ?)",
                     {map_id, marina_id, now, now});
    // After the map, since this row refers to it. The price class L12 is what the simulation later
    // reports as the stay's category.
    server.db().Exec(ctx,
                     "INSERT INTO berths (id, marina_id, map_id, code, anchor_x_cm, anchor_y_cm, "
                     "rotation_dd, width_cm, length_cm, max_loa_cm, max_beam_cm, mooring_type, "
                     "price_class, created_at, updated_at) VALUES (?, ?, ?, 'A1', 0, 0, 0, 400, "
                     "1200, 1200, 400, 'finger', 'L12', ?, ?)",
                     {berth, marina_id, map_id, now, now});
    // 1000 by 350 cm fits the berth's limits of 1200 by 400 and the band's 1200. The length comes
    // back as the resolved loa_cm.
    server.db().Exec(ctx,
                     "INSERT INTO vessels (id, marina_id, name, loa_cm, beam_cm, created_at, "
                     "updated_at) VALUES (?, ?, 'Aria', 1000, 350, ?, ?)",
                     {vessel, marina_id, now, now});
    return {berth, vessel};
  }

  // Builds one of two rules from a common frame: "base" is a flat price per night of the item, any
  // other stage a surcharge on the high season that leaves item and cents unused.
  static json Rule(std::string_view key, std::string_view stage, const std::string& item,
                   int64_t cents) {
    json r = {{"id", ""},         {"seq", 0},           {"stage", stage},
              {"name", key},      {"priority", 0},      {"stackable", false},
              {"conditions", json::object()},           {"effect", json::object()},
              {"scope", json::object()},                {"key", key}};
    if (stage == "base") {
      r["item_id"] = item;
      r["basis"] = "flat";
      r["unit"] = "night";
      r["amount_cents"] = cents;
    } else {
      // Replaces the empty scope of the frame. The period is named by its code HIGH, not by its
      // key p1.
      r["scope"] = {{"periods", {"HIGH"}}};
      // 2000 basis points are 20 %: a night of 5000 cents becomes 6000.
      r["effect"] = {{"percent_bp", 2000}};
    }
    return r;
  }

  // A complete document with one band, one period and two rules. The base rule stands first, and
  // the renewal check below relies on that when it reads rules[0]. The zero given to the modifier
  // is ignored by Rule.
  static json Save(std::string_view code, std::string_view from, std::string_view to,
                   const std::string& item, int64_t cents) {
    // The extra braces around a single object matter: they make "periods", "ranges" and "bands"
    // arrays of one element, where one pair less would yield a plain object.
    return {{"code", code},
            {"name", {{"it", "Listino"}, {"en", "Price list"}}},
            {"valid_from", from},
            {"valid_to", to},
            {"contract_types", {"transit"}},
            {"settings",
             {{"dimension_source", "vessel"},
              {"length_rounding", {{"step_cm", 1}, {"mode", "up"}}},
              {"primary_items", {{"transit", item}}}}},
            {"periods",
             {{{"key", "p1"},
               {"code", "HIGH"},
               {"name", {{"it", "Alta"}}},
               {"kind", "season"},
               {"ranges", {{{"from", "2027-07-01"}, {"to", "2027-08-31"}}}}}}},
            {"bands", {{{"key", "b1"}, {"code", "S"}, {"max_cm", 1200}, {"category", "L12"}}}},
            {"rules", {Rule("night", "base", item, cents), Rule("high", "modifier", item, 0)}}};
  }

  // Creates and saves a draft; returns its id and the ETag of the saved version.
  static std::pair<std::string, std::string> Draft(e2e::Client& c, const std::string& base,
                                                   std::string_view code, std::string_view from,
                                                   std::string_view to, const std::string& item) {
    // Creation takes the head fields alone; settings, periods, bands and rules follow with the
    // PUT.
    e2e::Response made = c.Post(base + "/price-lists",
                                json{{"code", code},
                                     {"name", {{"it", "Listino"}}},
                                     {"valid_from", from},
                                     {"valid_to", to},
                                     {"contract_types", {"transit"}}}
                                    .dump());
    std::string id = PriceListBody(made, 201)["id"];
    EXPECT_EQ(made.Header("ETag"), "\"1\"");
    // The PUT carries the version that creation answered, and sets the night at 5000 cents, the
    // figure behind the amounts expected later.
    e2e::Response saved = c.Put(base + "/price-lists/" + id,
                                Save(code, from, to, item, 5000).dump(), {{"If-Match", "\"1\""}});
    EXPECT_EQ(saved.status, 200) << saved.body;
    // Callers activate with this ETag, the one from the save, not with the "1" of the creation.
    return {id, saved.Header("ETag")};
  }
};

// One long test, as each step needs the state left by those before it. a_etag follows the first
// list through its changes and has to be taken anew after each of them.
TEST_P(PriceListEndToEndTest, DraftToArchive) {
  e2e::Server server(GetParam());
  e2e::Client c(server);
  ASSERT_EQ(c.Login().status, 200);
  const std::string base = c.MarinaPath();

  json classes = PriceListBody(c.Get(base + "/revenue-classes"), 200);
  // Guards the index below: on a mutable json array, operator[] past the end adds nulls instead of
  // failing.
  ASSERT_GT(classes["items"].size(), 1u);
  const std::string transit = classes["items"][1]["id"];
  // Priced per night without VAT, in the same unit as the base rule, whose amounts are then
  // compared as net_cents.
  json item = PriceListBody(c.Post(base + "/items", json{{"code", "MOORING"},
                                                         {"name", {{"it", "Ormeggio"}}},
                                                         {"item_type", "berth_fee"},
                                                         {"unit", "night"},
                                                         {"price_includes_vat", false},
                                                         {"revenue_class_id", transit}}
                                                            .dump()),
                            201);
  const std::string item_id = item["id"];
  ASSERT_EQ(c.Post(base + "/berth-categories",
                   json{{"code", "L12"}, {"name", {{"it", "Fino a 12 m"}}}, {"applies_to", {"berth"}}}
                       .dump())
                .status,
            201);
  auto [berth, vessel] = AddBerthAndVessel(server, c.MarinaID());

  // The draft: saved under its version, then a sent document validated without being stored.
  auto [a, a_etag] = Draft(c, base, "T27", "2027-01-01", "2027-12-31", item_id);
  const std::string a_path = base + "/price-lists/" + a;
  json doc = PriceListBody(c.Get(a_path), 200);
  ASSERT_EQ(doc["rules"].size(), 2u) << doc.dump();
  EXPECT_EQ(doc["periods"][0]["code"], "HIGH");
  EXPECT_EQ(doc["bands"][0]["category"], "L12");
  // The same document with an item id just generated, which belongs to no item.
  json broken = Save("T27", "2027-01-01", "2027-12-31", store::NewID(), 5000);
  // Validation answers 200 even for a faulty document; the findings are in the body.
  json issues = PriceListBody(c.Post(a_path + "/validate", broken.dump()), 200);
  EXPECT_FALSE(issues["issues"].empty()) << issues.dump();
  // An unchanged ETag shows that validating left the stored draft alone.
  EXPECT_EQ(c.Get(a_path).Header("ETag"), a_etag);

  e2e::Response active = c.Post(a_path + "/activate", "", {{"If-Match", a_etag}});
  json act = PriceListBody(active, 200);
  EXPECT_EQ(act["document"]["status"], "active");
  a_etag = active.Header("ETag");
  // The tag is the document's version in double quotes, so header and body must tell the same
  // number.
  EXPECT_EQ(a_etag, "\"" + std::to_string(act["document"]["version"].get<int>()) + "\"");

  // A list that starts before the active one would run over its start: refused.
  auto [x, x_etag] = Draft(c, base, "X26", "2026-10-01", "2027-03-31", item_id);
  // X26 runs to 31 March 2027 and T27 starts on 1 January, so they share three months. The later
  // list is not shortened from its front; the activation fails and names it.
  json overlap = PriceListProblem(c.Post(base + "/price-lists/" + x + "/activate", "",
                                         {{"If-Match", x_etag}}),
                                  409, "price_list_overlap");
  ASSERT_EQ(overlap["details"]["conflicts"].size(), 1u) << overlap.dump();
  EXPECT_EQ(overlap["details"]["conflicts"][0]["id"], a);
  // One from 1 July shortens the active list to 30 June.
  auto [b, b_etag] = Draft(c, base, "B27", "2027-07-01", "2028-06-30", item_id);
  // B27 starts inside T27, which ran to 31 December: this time the older list gives way and ends
  // the day before.
  json b_act = PriceListBody(c.Post(base + "/price-lists/" + b + "/activate", "",
                                    {{"If-Match", b_etag}}),
                             200);
  ASSERT_EQ(b_act["truncated"].size(), 1u) << b_act.dump();
  EXPECT_EQ(b_act["truncated"][0]["id"], a);
  EXPECT_EQ(b_act["truncated"][0]["valid_to"], "2027-06-30");
  e2e::Response a_now = c.Get(a_path);
  EXPECT_EQ(PriceListBody(a_now, 200)["valid_to"], "2027-06-30");
  // Read again because the activation of B changed this list too. With a current tag, the 409
  // below can be put down to the frozen list and not to a stale version.
  a_etag = a_now.Header("ETag");

  // The active list is frozen.
  PriceListProblem(c.Put(a_path, Save("T27", "2027-01-01", "2027-06-30", item_id, 9000).dump(),
                         {{"If-Match", a_etag}}),
                   409, "price_list_immutable");

  // Three March nights for the vessel on the berth: priced on the first list, dimensions from
  // the registry, the category from the berth.
  json stay = {{"contract_type", "transit"},
               {"arrival", "2027-03-01"},
               {"departure", "2027-03-04"},
               {"vessel_id", vessel},
               {"resource", {{"type", "berth"}, {"id", berth}}}};
  json priced = PriceListBody(c.Post(base + "/pricing/simulate", stay.dump()), 200);
  // The nights of 1, 2 and 3 March, the departure day not counted: 3 × 5000. March lies outside
  // HIGH, so no surcharge.
  EXPECT_EQ(priced["net_cents"], 15000) << priced.dump();
  EXPECT_EQ(priced["price_list_id"], a);
  EXPECT_EQ(priced["resolved"]["dimension_origin"], "declared");
  EXPECT_EQ(priced["resolved"]["category"], "L12");
  EXPECT_EQ(priced["resolved"]["loa_cm"], 1000);
  // In August the second list and its high season apply.
  stay["arrival"] = "2027-08-01";
  stay["departure"] = "2027-08-02";
  json august = PriceListBody(c.Post(base + "/pricing/simulate", stay.dump()), 200);
  EXPECT_EQ(august["price_list_id"], b);
  // One night at 5000 plus 20 %. The first list now ends on 30 June, so the second one prices
  // August.
  EXPECT_EQ(august["net_cents"], 6000) << august.dump();

  // The second list's matrix: one band by its one period, the August night of the probe.
  const std::string b_path = base + "/price-lists/" + b;
  json matrix = PriceListBody(c.Get(b_path + "/matrix"), 200);
  EXPECT_EQ(matrix["contract_type"], "transit");
  ASSERT_EQ(matrix["rows"].size(), 1u) << matrix.dump();
  ASSERT_EQ(matrix["columns"].size(), 1u) << matrix.dump();
  EXPECT_EQ(matrix["columns"][0]["key"], "HIGH");
  ASSERT_EQ(matrix["cells"].size(), 1u);
  // The same 6000 as the simulated August night, so matrix and simulation agree.
  EXPECT_EQ(matrix["cells"][0]["net_cents"], 6000) << matrix.dump();
  EXPECT_EQ(matrix["cells"][0]["probe"]["price_list_id"], b);
  json coverage = PriceListBody(c.Get(b_path + "/coverage"), 200);
  // One band by one period leaves a single combination to check.
  EXPECT_EQ(coverage["checked"], 1) << coverage.dump();
  // Comparing with json::array() asks for a list that is present and empty; null would not match.
  EXPECT_EQ(coverage["gaps"], json::array()) << coverage.dump();
  EXPECT_TRUE(coverage["unknown_categories"].empty()) << coverage.dump();

  // A renewal previewed, then made.
  json renewal = {{"dry_run", true},
                  {"code", "T28"},
                  {"name", {{"it", "Listino 2028"}}},
                  {"shift_years", 1},
                  {"istat_bp", 250},
                  {"amount_rounding", "euro"}};
  // A dry run answers 200 without an ETag, as there is no stored version to name.
  e2e::Response preview = c.Post(a_path + "/renewal", renewal.dump());
  json prev = PriceListBody(preview, 200);
  EXPECT_TRUE(preview.Header("ETag").empty());
  EXPECT_EQ(prev["document"]["valid_from"], "2028-01-01");
  // 250 basis points are 2.5 %: 5000 becomes 5125, and rounding to whole euros gives 5100.
  EXPECT_EQ(prev["document"]["rules"][0]["amount_cents"], 5100);
  EXPECT_EQ(prev["summary"]["rules"], 2);
  // The same request with one flag changed. The code T28 is still free, since the preview took
  // nothing.
  renewal["dry_run"] = false;
  e2e::Response renewed = c.Post(a_path + "/renewal", renewal.dump());
  json made = PriceListBody(renewed, 201);
  // The renewal is a list of its own and starts at version 1, whatever the version of its source.
  EXPECT_EQ(renewed.Header("ETag"), "\"1\"");
  EXPECT_EQ(made["status"], "draft");
  EXPECT_EQ(made["source_price_list_id"], a);

  // The first list retires; the second, still active, cannot be deleted.
  json archived = PriceListBody(c.Post(a_path + "/archive", "", {{"If-Match", a_etag}}), 200);
  EXPECT_EQ(archived["status"], "archived");
  // A fresh tag again, so that the refusal is about the active status.
  e2e::Response b_now = c.Get(b_path);
  PriceListProblem(c.Delete(b_path, {{"If-Match", b_now.Header("ETag")}}),
                   409, "price_list_immutable");
  json lists = PriceListBody(c.Get(base + "/price-lists?status=active"), 200);
  // T27 is archived, while X26 and T28 are drafts, which leaves B27 alone.
  ASSERT_EQ(lists["items"].size(), 1u) << lists.dump();
  EXPECT_EQ(lists["items"][0]["id"], b);
  EXPECT_TRUE(server.Stop()) << server.Log();
}

// Runs the whole test once for each database kind that TestKinds returns.
INSTANTIATE_TEST_SUITE_P(Engines, PriceListEndToEndTest, ::testing::ValuesIn(store::TestKinds()),
                         store::KindNamer());

}  // namespace
}  // namespace vorlo::cmd
