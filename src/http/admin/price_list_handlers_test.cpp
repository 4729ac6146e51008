/*
 * Drives the price-list operations end to end: requests pass through the router and its
 * authentication into the admin handlers, which call real marina and price-list services over the
 * fixture's database. The fixture seeds one marina with a billable item, and its helpers build
 * drafts, save documents and send requests. Each test then walks a list through its life, so the
 * order of requests matters: every change must quote the version left by the one before it. One
 * test covers the path from draft to archive, the other the pricing tools, renewal and deletion.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "domain/marina/service.h"
#include "domain/marina/tenancy_fixture_test.h"
#include "domain/pricelist/service.h"
#include "http/admin/api_key_auth_test.h"
#include "http/admin/handler.h"
#include "http/middleware/auth.h"
#include "http/middleware/testing.h"
#include "http/router/router.h"

namespace vorlo::http::admin {
namespace {

using middleware::TestServer;
using nlohmann::json;

// SetUp ties each token to a principal. Do sends the owner's unless a test passes another, so a
// request made as the outsider is visible at the call.
constexpr std::string_view kPlOwnerToken = "vo_live_price_list_owner";
constexpr std::string_view kPlOutsiderToken = "vo_live_price_list_outsider";

class PriceListHandlerTest : public tenancytest::TenancyDBTest {
 protected:
  // The base SetUp has to run first, because the code below uses the database, the organisation
  // and the marinas held by the base class.
  void SetUp() override {
    TenancyDBTest::SetUp();
    marinas_ = std::make_unique<marina::Service>(
        marina::Deps{.db = &db(), .clock = &clock_, .audit = &audit_, .outbox = &outbox_});
    lists_ = std::make_unique<pricelist::Service>(
        pricelist::Deps{.db = &db(), .clock = &clock_, .audit = &audit_, .outbox = &outbox_});
    auth::Principal owner =
        UserWith(AddUser("owner@porto.it", "Olga"), org_id_, "", auth::Role::kOwner);
    // The outsider shares the owner's organisation but is given the id of the other marina and the
    // office role. That makes it a valid login without access to marina_, which is what the
    // simulator's access check needs.
    auth::Principal outsider =
        UserWith(AddUser("desk@altro.it", "Dario"), org_id_, other_.ID(), auth::Role::kOffice);
    auth_ = std::make_unique<testing::ApiKeyTestAuth>(testing::ApiKeyTestAuth::Tokens{
        {std::string(kPlOwnerToken), owner}, {std::string(kPlOutsiderToken), outsider}});
    router::RouterDeps d;
    d.clock = &clock_;
    d.auth = auth_.get();
    d.ready = [](const Context&) -> int64_t { return 1; };
    // Setting price_lists is what makes the price-list operations exist, since their registration
    // is skipped for a null service. The area holds plain pointers, so the services must outlive
    // the server.
    d.admin = NewArea({.clock = &clock_, .marinas = marinas_.get(), .price_lists = lists_.get()});
    srv_ = std::make_unique<TestServer>(router::AsHandler(router::NewRouter(std::move(d))));
    base_ = "/marinas/" + marina_.ID();
    // The revenue class is inserted before the item, which refers to it by id.
    std::string rc = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO revenue_classes (id, marina_id, code, name, created_at, updated_at) "
              "VALUES (?, ?, 'transit', '{\"it\":\"Transiti\"}', ?, ?)",
              {rc, marina_.ID(), now_, now_});
    item_ = store::NewID();
    // The values matter to the simulator test: the unit is the night, as in the rule PlSave
    // builds, and vat_rate_bp 2200 is the 22 % that turns 15000 cents net into 18300.
    db().Exec(ctx_,
              "INSERT INTO items (id, marina_id, code, name, item_type, unit, vat_rate_bp, "
              "revenue_class_id, created_at, updated_at) VALUES (?, ?, 'MOORING', "
              "'{\"it\":\"Ormeggio\"}', 'berth_fee', 'night', 2200, ?, ?, ?)",
              {item_, marina_.ID(), rc, now_, now_});
  }

  // The headers are taken by value because the authorization and, when there is a body, the
  // content type are appended to them. Paths are given without the API prefix.
  TestServer::Response Do(std::string_view method, const std::string& path,
                          TestServer::HeaderList headers = {}, std::string_view body = {},
                          std::string_view token = kPlOwnerToken) {
    headers.emplace_back("Authorization", "Bearer " + std::string(token));
    if (!body.empty()) headers.emplace_back("Content-Type", "application/json");
    return srv_->Do(method, "/api/admin/v1" + path, headers, body);
  }
  static json PlBody(const TestServer::Response& r) {
    // An empty body is parsed as null, since json::parse throws on empty text. A 204 can thus be
    // inspected like any other answer.
    return json::parse(r.body.empty() ? "null" : r.body);
  }
  static std::string PlProblem(const TestServer::Response& r) {
    json b = PlBody(r);
    // Yields an empty string when the answer is no problem document. A comparison then fails with
    // a readable message instead of an exception, but an EXPECT_NE on it also passes for a
    // success, so such a check needs the status beside it.
    return b.is_object() && b.contains("type") ? b["type"].get<std::string>() : "";
  }

  // A draft document with one nightly base rule of `cents` for transit stays.
  json PlSave(std::string_view code, int64_t cents) const {
    // The id is empty because the rule is new. Its key "r1", like the band's "b1", is a temporary
    // name that the save answer maps to the stored id through id_map.
    json rule = {{"id", ""},          {"seq", 0},          {"stage", "base"},
                 {"name", "Notte"},   {"priority", 0},     {"stackable", false},
                 {"item_id", item_},  {"basis", "flat"},   {"unit", "night"},
                 {"amount_cents", cents}, {"conditions", json::object()},
                 {"effect", json::object()}, {"scope", json::object()}, {"key", "r1"}};
    return {{"code", code},
            {"name", {{"it", "Listino"}}},
            {"valid_from", "2025-01-01"},
            {"valid_to", "2025-12-31"},
            {"contract_types", {"transit"}},
            {"settings",
             {{"dimension_source", "vessel"},
              {"length_rounding", {{"step_cm", 1}, {"mode", "up"}}},
              {"primary_items", {{"transit", item_}}}}},
            {"periods", json::array()},
            {"bands", {{{"key", "b1"}, {"code", "S"}, {"max_cm", 1200}}}},
            {"rules", {rule}}};
  }

  std::string CreateDraft(std::string_view code) {
    json body = {{"code", code},
                 {"name", {{"it", "Listino"}}},
                 {"valid_from", "2025-01-01"},
                 {"valid_to", "2025-12-31"},
                 {"contract_types", {"transit"}}};
    auto r = Do("POST", base_ + "/price-lists", {}, body.dump());
    // EXPECT is used because gtest's ASSERT macros return without a value and so do not compile in
    // a function that returns a string.
    EXPECT_EQ(r.status, 201) << r.body;
    // A new list starts at version 1, which is why both tests send "1" with their first save.
    EXPECT_EQ(r.headers.Get("ETag"), "\"1\"");
    return PlBody(r)["id"].get<std::string>();
  }

  std::string item_;
  std::string base_;
  std::unique_ptr<marina::Service> marinas_;
  std::unique_ptr<pricelist::Service> lists_;
  std::unique_ptr<testing::ApiKeyTestAuth> auth_;
  // Declared last so that it is destroyed first: members go in reverse order, and the router
  // inside still points at the services and the authentication above.
  std::unique_ptr<TestServer> srv_;
};
VORLO_TENANCY_SUITE(PriceListHandlerTest);

// Follows one list from draft to archive. The version is 1 after creation and 2 after the save,
// and later steps reuse the ETag returned by the activation. Refused requests in between must
// leave the version alone, or the next step would fail.
TEST_P(PriceListHandlerTest, DraftSavedValidatedAndActivated) {
  std::string id = CreateDraft("T25");
  std::string path = base_ + "/price-lists/" + id;

  // A created draft: empty lists as [], no activation members, settings with their defaults.
  auto got = Do("GET", path);
  ASSERT_EQ(got.status, 200) << got.body;
  json doc = PlBody(got);
  EXPECT_EQ(doc["status"], "draft");
  EXPECT_EQ(doc["rules"], json::array());
  EXPECT_FALSE(doc.contains("activated_at"));
  EXPECT_FALSE(doc.contains("content_sha256"));
  EXPECT_EQ(doc["settings"]["dimension_source"], "vessel");

  // The stored draft is validated when no document is sent.
  auto stored = Do("POST", path + "/validate");
  ASSERT_EQ(stored.status, 200) << stored.body;
  EXPECT_TRUE(PlBody(stored)["issues"].is_array());

  // If-Match comes first; then bodies that hold no document, or one that does not fit.
  EXPECT_EQ(Do("PUT", path, {}, PlSave("T25", 5000).dump()).status, 428);
  // Four bodies that must all be refused alike: empty, null, a blank date, and a band with an
  // unknown member. The lambdas run on the spot, each spoiling one member of an otherwise good
  // document.
  for (std::string bad : {std::string(), std::string("null"),
                          [&] {
                            json b = PlSave("T25", 5000);
                            b["valid_from"] = "";
                            return b.dump();
                          }(),
                          [&] {
                            json b = PlSave("T25", 5000);
                            b["bands"][0]["colour"] = "red";
                            return b.dump();
                          }()}) {
    auto r = Do("PUT", path, {{"If-Match", "\"1\""}}, bad);
    EXPECT_EQ(r.status, 400) << bad << " " << r.body;
    EXPECT_EQ(PlProblem(r), "bad_request") << bad;
  }
  // The version is still 1, so none of the refused bodies was stored.
  EXPECT_EQ(Do("GET", path).headers.Get("ETag"), "\"1\"");

  auto saved = Do("PUT", path, {{"If-Match", "\"1\""}}, PlSave("T25", 5000).dump());
  ASSERT_EQ(saved.status, 200) << saved.body;
  EXPECT_EQ(saved.headers.Get("ETag"), "\"2\"");
  json result = PlBody(saved);
  // Stops the test when a key is absent: operator[] on a mutable json would quietly insert a null
  // and make the comparisons below misleading.
  ASSERT_TRUE(result["id_map"].contains("r1")) << saved.body;
  ASSERT_TRUE(result["id_map"].contains("b1")) << saved.body;
  json rule = result["document"]["rules"][0];
  EXPECT_EQ(rule["id"], result["id_map"]["r1"]);
  EXPECT_EQ(rule["amount_cents"], 5000);
  EXPECT_EQ(rule["conditions"], json::object());
  // PlSave sends no active member, so this checks the default the server gives.
  EXPECT_EQ(rule["active"], true) << rule.dump();
  EXPECT_EQ(result["document"]["bands"][0]["max_cm"], 1200);

  // A sent document is validated as it stands and nothing is stored.
  json other = PlSave("T25", 5000);
  // A fresh id names no stored item, which leaves a document of the right form with at least one
  // issue to report.
  other["rules"][0]["item_id"] = store::NewID();
  auto checked = Do("POST", path + "/validate", {}, other.dump());
  ASSERT_EQ(checked.status, 200) << checked.body;
  EXPECT_FALSE(PlBody(checked)["issues"].empty()) << checked.body;
  EXPECT_EQ(Do("GET", path).headers.Get("ETag"), "\"2\"");

  // A malformed effective date is refused before the service; no body activates from the
  // list's own start.
  auto bad_from = Do("POST", path + "/activate", {{"If-Match", "\"2\""}},
                     R"({"effective_from":"2025-13-01"})");
  EXPECT_EQ(PlProblem(bad_from), "bad_request") << bad_from.body;
  // The same version "2" is accepted here, which also shows that the refused activation before it
  // changed nothing.
  auto active = Do("POST", path + "/activate", {{"If-Match", "\"2\""}});
  ASSERT_EQ(active.status, 200) << active.body;
  json act = PlBody(active);
  EXPECT_EQ(act["document"]["status"], "active");
  EXPECT_EQ(act["document"]["valid_from"], "2025-01-01");
  EXPECT_EQ(act["truncated"], json::array());
  EXPECT_FALSE(act["document"]["content_sha256"].get<std::string>().empty());
  // The header is compared with the version in the body, so the test does not depend on how far an
  // activation advances it.
  EXPECT_EQ(active.headers.Get("ETag"),
            "\"" + std::to_string(act["document"]["version"].get<int>()) + "\"");

  // Saving the active list is refused by its status.
  std::string etag(active.headers.Get("ETag"));
  // The current version is sent, so the 409 comes from the list's status and not from a stale
  // If-Match.
  auto frozen = Do("PUT", path, {{"If-Match", etag}}, PlSave("T25", 6000).dump());
  EXPECT_EQ(frozen.status, 409) << frozen.body;
  EXPECT_EQ(PlProblem(frozen), "price_list_immutable");

  // 1 June 2025 lies within the list's range of 1 January to 31 December, so both filters match
  // this one list.
  auto list = Do("GET", base_ + "/price-lists?status=active&on=2025-06-01");
  ASSERT_EQ(list.status, 200) << list.body;
  ASSERT_EQ(PlBody(list)["items"].size(), 1u);
  EXPECT_EQ(PlBody(list)["items"][0]["rule_count"], 1);
  EXPECT_EQ(PlProblem(Do("GET", base_ + "/price-lists?on=2025-02-30")), "bad_request");

  // The ETag from the activation is still good here, as the refused save left the list as it was.
  auto archived = Do("POST", path + "/archive", {{"If-Match", etag}});
  ASSERT_EQ(archived.status, 200) << archived.body;
  EXPECT_EQ(PlBody(archived)["status"], "archived");
  EXPECT_TRUE(PlBody(archived).contains("archived_at"));
}

// Uses one active list with a flat rule of 5000 cents a night. Amounts and dates expected below
// all derive from that rule and the list's range in 2025.
TEST_P(PriceListHandlerTest, ToolsSimulateMatrixCoverageAndRenewal) {
  std::string id = CreateDraft("T25");
  std::string path = base_ + "/price-lists/" + id;
  ASSERT_EQ(Do("PUT", path, {{"If-Match", "\"1\""}}, PlSave("T25", 5000).dump()).status, 200);
  ASSERT_EQ(Do("POST", path + "/activate", {{"If-Match", "\"2\""}}).status, 200);

  // Arrival on the 1st and departure on the 4th make three nights, as the day of departure is not
  // charged. The length of 1000 cm fits the single band, which reaches 1200.
  json stay = {{"contract_type", "transit"},
               {"arrival", "2025-07-01"},
               {"departure", "2025-07-04"},
               {"vessel", {{"loa_cm", 1000}, {"beam_cm", 350}}}};
  auto sim = Do("POST", base_ + "/pricing/simulate", {}, stay.dump());
  ASSERT_EQ(sim.status, 200) << sim.body;
  json b = PlBody(sim);
  // Three nights at 5000 cents give 15000 net; 22 % of that is 3300, hence the total of 18300.
  EXPECT_EQ(b["net_cents"], 15000);
  EXPECT_EQ(b["total_cents"], 18300);  // 22 % VAT on top
  EXPECT_EQ(b["nights"], 3);
  EXPECT_EQ(b["lines"][0]["blocks"][0]["modifiers"], json::array());
  EXPECT_EQ(b["resolved"]["price_list_id"], id);
  EXPECT_EQ(b["resolved"]["dimension_origin"], "input");
  EXPECT_EQ(b["resolved"]["channel"], "desk");
  EXPECT_FALSE(b["resolved"].contains("berth_length_cm"));

  // Bodies that do not fit: a member the vessel lacks, a day that does not exist, no arrival.
  json extra = stay;
  extra["vessel"]["draft_cm"] = 180;
  json no_day = stay;
  no_day["arrival"] = "2025-02-30";
  json no_arrival = stay;
  no_arrival.erase("arrival");
  for (const json& bad : {extra, no_day}) {
    auto r = Do("POST", base_ + "/pricing/simulate", {}, bad.dump());
    EXPECT_EQ(PlProblem(r), "bad_request") << bad.dump() << " " << r.body;
  }
  // A required member left out is the caller's to supply.
  EXPECT_EQ(PlProblem(Do("POST", base_ + "/pricing/simulate", {}, no_arrival.dump())),
            "validation_failed");
  // Whoever may not read the marina learns nothing about the body.
  auto outsider = Do("POST", base_ + "/pricing/simulate", {}, no_day.dump(), kPlOutsiderToken);
  EXPECT_NE(PlProblem(outsider), "bad_request") << outsider.body;
  EXPECT_TRUE(outsider.status == 403 || outsider.status == 404) << outsider.body;
  // A stay that no active list serves.
  json winter = stay;
  // January 2026 falls after the list's last day, 31 December 2025, and no other list exists.
  winter["arrival"] = "2026-01-10";
  winter["departure"] = "2026-01-12";
  EXPECT_EQ(PlProblem(Do("POST", base_ + "/pricing/simulate", {}, winter.dump())), "no_price");

  // The matrix without a query: the first contract type, rows by band, the desk channel.
  auto m = Do("GET", path + "/matrix");
  ASSERT_EQ(m.status, 200) << m.body;
  json mat = PlBody(m);
  EXPECT_EQ(mat["price_list_id"], id);
  EXPECT_EQ(mat["contract_type"], "transit");
  EXPECT_EQ(mat["quoted_on"], "2025-06-15");
  ASSERT_EQ(mat["rows"].size(), 1u);
  EXPECT_EQ(mat["rows"][0]["kind"], "band");
  ASSERT_FALSE(mat["cells"].empty());
  EXPECT_EQ(mat["cells"][0]["probe"]["price_list_id"], id);
  EXPECT_EQ(mat["cells"][0]["probe"]["channel"], "desk");
  EXPECT_TRUE(mat["cells"][0].contains("total_cents")) << m.body;
  EXPECT_FALSE(mat["cells"][0].contains("breakdown"));
  // Month and day need two digits, so 2025-6-1 is malformed although it reads as a real day.
  EXPECT_EQ(PlProblem(Do("GET", path + "/matrix?quoted_on=2025-6-1")), "bad_request");
  EXPECT_EQ(PlProblem(Do("GET", path + "/matrix?customer_category=guest")), "validation_failed");

  auto cov = Do("GET", path + "/coverage?quoted_on=2025-06-01");
  ASSERT_EQ(cov.status, 200) << cov.body;
  json c = PlBody(cov);
  EXPECT_GT(c["checked"].get<int>(), 0);
  EXPECT_EQ(c["elements_without_category"]["berths"], 0);
  EXPECT_EQ(c["unknown_categories"], json::array());

  // The shift moves the start from 2025-01-01 to 2026-01-01. istat_bp 1000 adds 10 %, so 5000
  // cents become 5500, already a whole euro that the rounding leaves alone.
  json renewal = {{"dry_run", true},          {"code", "T26"},
                  {"name", {{"it", "2026"}}}, {"shift_years", 1},
                  {"istat_bp", 1000},         {"amount_rounding", "euro"}};
  auto dry = Do("POST", path + "/renewal", {}, renewal.dump());
  ASSERT_EQ(dry.status, 200) << dry.body;
  EXPECT_EQ(dry.headers.Get("ETag"), "");
  json prev = PlBody(dry);
  EXPECT_EQ(prev["document"]["valid_from"], "2026-01-01");
  EXPECT_EQ(prev["document"]["rules"][0]["amount_cents"], 5500);
  EXPECT_EQ(prev["summary"]["amounts_changed"], 1);
  ASSERT_EQ(prev["diffs"].size(), 1u);
  EXPECT_EQ(prev["diffs"][0]["before"]["price_list_id"], id);
  // The renewed side has no id because a dry run stores nothing; the row count below confirms it.
  EXPECT_EQ(prev["diffs"][0]["after"]["price_list_id"], "");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM price_lists", {}), 1);
  renewal["valid_to"] = "2026-12-32";
  EXPECT_EQ(PlProblem(Do("POST", path + "/renewal", {}, renewal.dump())), "bad_request");

  // The bad date must go before the real renewal, which otherwise reuses the same body and would
  // be refused too.
  renewal.erase("valid_to");
  renewal["dry_run"] = false;
  auto made = Do("POST", path + "/renewal", {}, renewal.dump());
  ASSERT_EQ(made.status, 201) << made.body;
  EXPECT_EQ(made.headers.Get("ETag"), "\"1\"");
  EXPECT_EQ(PlBody(made)["status"], "draft");
  EXPECT_EQ(PlBody(made)["source_price_list_id"], id);

  // A deletion needs the version; an active list is not deleted.
  EXPECT_EQ(Do("DELETE", path).status, 428);
  // If-Match is present this time, so the refusal concerns the active list and not the missing
  // header answered with 428 above.
  auto del = Do("DELETE", path, {{"If-Match", "\"3\""}});
  EXPECT_EQ(del.status, 409) << del.body;
  // The draft made by the renewal is still at version 1 and is not active, so the same operation
  // succeeds on it.
  auto del_draft = Do("DELETE", base_ + "/price-lists/" + PlBody(made)["id"].get<std::string>(),
                      {{"If-Match", "\"1\""}});
  EXPECT_EQ(del_draft.status, 204) << del_draft.body;
}

}  // namespace
}  // namespace vorlo::http::admin
