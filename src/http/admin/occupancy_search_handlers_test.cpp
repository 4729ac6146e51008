/*
 * Exercises the search and the check over HTTP, from the router through the handlers to an
 * occupancy service on a test database. SetUp builds one map with two equal berths and one vessel
 * that fits both; the tests post JSON and compare the parsed answers. Each test reuses and edits
 * its request as it goes, and the check test also books an allocation halfway, so the order of its
 * steps matters.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "domain/marina/service.h"
#include "domain/marina/tenancy_fixture_test.h"
#include "domain/occupancy/service.h"
#include "http/admin/api_key_auth_test.h"
#include "http/admin/handler.h"
#include "http/middleware/auth.h"
#include "http/middleware/testing.h"
#include "http/router/router.h"
#include "store/map_elements.h"
#include "store/maps.h"

namespace vorlo::http::admin {
namespace {

using middleware::TestServer;
using nlohmann::json;

// The first token maps to an owner in the marina's organisation, the second to an office user of
// another marina, which lets a test compare what the two are told.
constexpr std::string_view kSearchOwnerToken = "vo_live_search_owner";
constexpr std::string_view kSearchOutsiderToken = "vo_live_search_outsider";

// Days are offsets from 15 June 2025, so SearchDay(1) is "2025-06-16" and SearchDay(3) is
// "2025-06-18".
std::string SearchDay(int d) {
  return calendar::Date::FromCivil(2025, 6, 15).AddDays(d).String();
}

// One map with the berths B1 and B2 and a vessel; no price-list service, so solutions carry
// no price.
class OccupancySearchHandlerTest : public tenancytest::TenancyDBTest {
 protected:
  void SetUp() override {
    TenancyDBTest::SetUp();
    marinas_ = std::make_unique<marina::Service>(
        marina::Deps{.db = &db(), .clock = &clock_, .audit = &audit_, .outbox = &outbox_});
    ledger_ = std::make_unique<occupancy::Service>(
        occupancy::Deps{.db = &db(), .clock = &clock_, .audit = &audit_, .outbox = &outbox_});
    auth::Principal owner =
        UserWith(AddUser("owner@porto.it", "Olga"), org_id_, "", auth::Role::kOwner);
    auth::Principal outsider =
        UserWith(AddUser("desk@altro.it", "Dario"), org_id_, other_.ID(), auth::Role::kOffice);
    auth_ = std::make_unique<testing::ApiKeyTestAuth>(testing::ApiKeyTestAuth::Tokens{
        {std::string(kSearchOwnerToken), owner}, {std::string(kSearchOutsiderToken), outsider}});
    router::RouterDeps d;
    d.clock = &clock_;
    d.auth = auth_.get();
    d.ready = [](const Context&) -> int64_t { return 1; };
    // The area receives plain pointers, so the services must exist before it is built and outlive
    // the server.
    d.admin = NewArea({.clock = &clock_, .marinas = marinas_.get(), .occupancy = ledger_.get()});
    srv_ = std::make_unique<TestServer>(router::AsHandler(router::NewRouter(std::move(d))));
    base_ = "/marinas/" + marina_.ID();
    store::Map m;
    m.id = map_ = store::NewID();
    m.kind = "water";
    m.name = store::JSON(R"({"it":"Darsena"})");
    m.width_cm = 10000;
    m.height_cm = 8000;
    m.water_polygons = m.land_polygons = store::JSON("[]");
    m.created_at = m.updated_at = now_;
    store::InsertMap(ctx_, db(), marina_, m);
    store::MapElements want;
    for (const char* code : {"B1", "B2"}) {
      store::Berth b;
      b.id = store::NewID();
      b.code = code;
      // Either berth takes a boat up to 1200 by 400 cm. The stored vessel of 1000 by 350 and the
      // 1100 by 380 one sent inline later both fit, which is why searches expect two solutions.
      b.width_cm = 400;
      b.length_cm = b.max_loa_cm = 1200;
      b.max_beam_cm = 400;
      b.mooring_type = "mooring_line";
      b.created_at = b.updated_at = now_;
      want.berths.push_back(b);
      // Ids are kept in the order of the codes, so berths_[0] is B1.
      berths_.push_back(b.id);
    }
    db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
      // Saving takes the stored elements beside the wanted ones, so they are loaded first, in the
      // same transaction.
      store::MapElements stored = store::LoadMapElements(c, tx, marina_, m.id);
      store::SaveMapElements(c, tx, marina_, m.id, stored, want);
    });
    vessel_ = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO vessels (id, marina_id, name, loa_cm, beam_cm, created_at, "
              "updated_at) VALUES (?, ?, 'Aria', 1000, 350, ?, ?)",
              {vessel_, marina_.ID(), now_, now_});
  }

  // The path always names the fixture's own marina; passing the outsider's token therefore asks
  // for a marina that user does not belong to.
  TestServer::Response Post(const std::string& path, const json& body,
                            std::string_view token = kSearchOwnerToken) {
    return srv_->Do("POST", "/api/admin/v1" + base_ + path,
                    {{"Authorization", "Bearer " + std::string(token)},
                     {"Content-Type", "application/json"}},
                    body.dump());
  }
  static json Body(const TestServer::Response& r) {
    // Parsing an empty text would throw, so an empty body is read as JSON null.
    return json::parse(r.body.empty() ? "null" : r.body);
  }
  // Lists the field errors as "field/code" in answer order. The list is also empty for a success
  // or for a refusal without field errors, so an empty result does not prove that the request
  // passed.
  static std::vector<std::string> Fields(const TestServer::Response& r) {
    std::vector<std::string> out;
    json b = Body(r);
    if (!b.is_object() || !b.contains("errors")) return out;
    for (const json& e : b["errors"]) {
      out.push_back(e["field"].get<std::string>() + "/" + e["code"].get<std::string>());
    }
    return out;
  }

  std::string base_, map_, vessel_;
  std::vector<std::string> berths_;
  std::unique_ptr<marina::Service> marinas_;
  std::unique_ptr<occupancy::Service> ledger_;
  std::unique_ptr<testing::ApiKeyTestAuth> auth_;
  // Declared after the services and the auth, so it is destroyed before them and its routes never
  // point to something already gone.
  std::unique_ptr<TestServer> srv_;
};
VORLO_TENANCY_SUITE(OccupancySearchHandlerTest);

TEST_P(OccupancySearchHandlerTest, SearchAnswersSolutionsAndRefusals) {
  json req{{"purpose", "transit"},
           {"vessel_id", vessel_},
           {"arrival", SearchDay(1)},
           {"departure", SearchDay(3)}};
  auto r = Post("/occupancies/search", req);
  ASSERT_EQ(r.status, 200) << r.body;
  json b = Body(r);
  EXPECT_EQ(b["considered"], 2);
  ASSERT_EQ(b["solutions"].size(), 2u);
  json s = b["solutions"][0];
  EXPECT_EQ(s["segments"][0]["code"], "B1");
  EXPECT_EQ(s["segments"][0]["map_id"], map_);
  EXPECT_EQ(s["segments"][0]["first_night"], SearchDay(1));
  // The stay ends on the morning of SearchDay(3), so its last night is SearchDay(2).
  EXPECT_EQ(s["segments"][0]["last_night"], SearchDay(2));
  EXPECT_FALSE(s["segments"][0].contains("x_cm"));
  EXPECT_EQ(s["fit"]["ok"], true);
  EXPECT_TRUE(s["fit"]["blocking"].is_array());
  // With no price-list service the solution carries neither a price nor a pricing error.
  EXPECT_FALSE(s.contains("pricing") || s.contains("pricing_error") ||
               s.contains("requires_release"));

  // The first date is well formed but does not exist, the second is no date; both must come back
  // in one answer.
  json bad{{"purpose", "transit"}, {"arrival", "2025-02-30"}, {"departure", "soon"}};
  r = Post("/occupancies/search", bad);
  EXPECT_EQ(r.status, 400) << r.body;
  EXPECT_EQ(Fields(r), (std::vector<std::string>{"arrival/invalid", "departure/invalid"}));
  // The same body from the outsider must not reveal which fields were wrong.
  EXPECT_TRUE(Fields(Post("/occupancies/search", bad, kSearchOutsiderToken)).empty());

  json no_vessel{{"purpose", "transit"}, {"arrival", SearchDay(1)}, {"departure", SearchDay(3)}};
  r = Post("/occupancies/search", no_vessel);
  EXPECT_EQ(Fields(r), (std::vector<std::string>{"vessel_id/required"})) << r.body;
  // Measurements sent inline replace the missing vessel id, and both berths are offered again.
  no_vessel["vessel"] = {{"loa_cm", 1100}, {"beam_cm", 380}};
  r = Post("/occupancies/search", no_vessel);
  EXPECT_EQ(Body(r)["solutions"].size(), 2u) << r.body;
}

TEST_P(OccupancySearchHandlerTest, CheckAnswersFindings) {
  json req{{"vessel_id", vessel_},
           {"target", {{"resource_type", "berth"}, {"resource_id", berths_[0]}}},
           {"from_night", SearchDay(1)},
           {"to_night", SearchDay(2)}};
  auto r = Post("/occupancies/check", req);
  ASSERT_EQ(r.status, 200) << r.body;
  json b = Body(r);
  EXPECT_EQ(b["ok"], true);
  EXPECT_EQ(b["conflicts"], json::array());
  EXPECT_FALSE(b.contains("placement_error") || b.contains("closure_id"));

  occupancy::NewAllocation n;
  n.kind = "transit";
  n.vessel_id = vessel_;
  n.spec.resource_type = "berth";
  n.spec.resource_id = berths_[0];
  n.spec.first = calendar::Parse(SearchDay(2));
  n.spec.last = calendar::Parse(SearchDay(4));
  std::string id = db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
    return ledger_->AllocateTx(c, tx, marina_, clock_.Now(), n).id;
  });
  b = Body(Post("/occupancies/check", req));
  EXPECT_EQ(b["ok"], false);
  ASSERT_EQ(b["conflicts"].size(), 1u);
  json c = b["conflicts"][0];
  EXPECT_EQ(c["allocation_ids"], json::array({id}));
  // The allocation holds nights 17 to 19 June and the check asks for 16 and 17, so the conflict is
  // cut down to the one shared night, the 17th.
  EXPECT_EQ(c["from"], SearchDay(2));
  EXPECT_EQ(c["to"], SearchDay(2));
  EXPECT_EQ(c["vessel_id"], vessel_);
  EXPECT_FALSE(c.contains("cells"));

  // An x_cm of 0 counts as given and makes a placement, which a berth refuses.
  req["target"]["x_cm"] = 0;
  b = Body(Post("/occupancies/check", req));
  EXPECT_EQ(b["placement_error"], "placement_not_allowed");
  // June has 30 days; only to_night is reported, as from_night is still valid.
  req["to_night"] = "2025-06-31";
  EXPECT_EQ(Fields(Post("/occupancies/check", req)),
            (std::vector<std::string>{"to_night/invalid"}));
}

}  // namespace
}  // namespace vorlo::http::admin
