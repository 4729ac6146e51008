/*
 * Drives the occupancy endpoints of the admin API over HTTP: settings, blocks, releases and
 * closures, with the services working on a test database behind the router. The fixture seeds a
 * berth and a vessel, starts the server, and gives the tests a request helper and readers for the
 * JSON answers. Writes return an ETag that the next write quotes in If-Match; leaving it out gives
 * 428 and quoting an outdated one a version conflict. Nights are written as offsets from the
 * fixture's today, so overlaps and boundaries can be checked as small integers. Some rows are put
 * in place through SQL or the ledger instead of a request.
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

// Bearer values that SetUp maps to principals. Do sends the owner's unless a test passes the other
// one.
constexpr std::string_view kOccOwnerToken = "vo_live_occupancy_owner";
constexpr std::string_view kOccOutsiderToken = "vo_live_occupancy_outsider";

// 15 June 2025 is the fixture's today; nights are counted from it.
std::string OccNight(int d) { return calendar::Date::FromCivil(2025, 6, 15).AddDays(d).String(); }

// Holds the whole stack for one test: services on the fixture's database, the token table, the
// router and the server in front of it. SetUp builds them afresh for each test, so versions start
// at 1 and the berth starts with no allocations.
class OccupancyHandlerTest : public tenancytest::TenancyDBTest {
 protected:
  // The base SetUp has to run first, because the lines after it use the database, organisation and
  // marinas. The services come before the router, which takes raw pointers to them.
  void SetUp() override {
    TenancyDBTest::SetUp();
    marinas_ = std::make_unique<marina::Service>(
        marina::Deps{.db = &db(), .clock = &clock_, .audit = &audit_, .outbox = &outbox_});
    ledger_ = std::make_unique<occupancy::Service>(
        occupancy::Deps{.db = &db(), .clock = &clock_, .audit = &audit_, .outbox = &outbox_});
    // The outsider works in the other marina only.
    owner_ = UserWith(AddUser("owner@porto.it", "Olga"), org_id_, "", auth::Role::kOwner);
    // This principal is bound to other_, so a request under base_, which names marina_, comes from
    // somebody without access to it.
    auth::Principal outsider =
        UserWith(AddUser("desk@altro.it", "Dario"), org_id_, other_.ID(), auth::Role::kOffice);
    auth_ = std::make_unique<testing::ApiKeyTestAuth>(testing::ApiKeyTestAuth::Tokens{
        {std::string(kOccOwnerToken), owner_}, {std::string(kOccOutsiderToken), outsider}});
    router::RouterDeps d;
    d.clock = &clock_;
    d.auth = auth_.get();
    d.ready = [](const Context&) -> int64_t { return 1; };
    // The area gets borrowed pointers; marinas_ and ledger_ keep ownership and have to outlive the
    // server.
    d.admin = NewArea({.clock = &clock_, .marinas = marinas_.get(), .occupancy = ledger_.get()});
    srv_ = std::make_unique<TestServer>(router::AsHandler(router::NewRouter(std::move(d))));
    base_ = "/marinas/" + marina_.ID();
    AddHarbour();
  }

  // One map with one berth "B1"; one vessel.
  void AddHarbour() {
    // The map has to be stored before the berth, since the elements are loaded and saved under the
    // map's id.
    store::Map m;
    m.id = store::NewID();
    m.kind = "water";
    m.name = store::JSON(R"({"it":"Darsena"})");
    m.width_cm = 10000;
    m.height_cm = 8000;
    m.water_polygons = m.land_polygons = store::JSON("[]");
    m.created_at = m.updated_at = now_;
    store::InsertMap(ctx_, db(), marina_, m);
    store::MapElements want;
    store::Berth b;
    // The id is kept in berth_ because requests address the berth by id, while answers also show
    // its code.
    b.id = berth_ = store::NewID();
    b.code = "B1";
    b.width_cm = 400;
    b.length_cm = b.max_loa_cm = 1200;
    b.max_beam_cm = 400;
    b.mooring_type = "mooring_line";
    b.created_at = b.updated_at = now_;
    want.berths.push_back(b);
    // Saving takes both the stored elements and the wanted ones. Loading them in the same
    // transaction keeps the two consistent; the map is new, so the wanted set simply adds the
    // berth.
    db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
      store::MapElements stored = store::LoadMapElements(c, tx, marina_, m.id);
      store::SaveMapElements(c, tx, marina_, m.id, stored, want);
    });
    // The vessel is 1000 by 350 cm, within the berth's limits of 1200 and 400, so a contract
    // allocation for it is not held up by its size.
    vessel_ = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO vessels (id, marina_id, name, loa_cm, beam_cm, created_at, "
              "updated_at) VALUES (?, ?, 'Aria', 1000, 350, ?, ?)",
              {vessel_, marina_.ID(), now_, now_});
  }

  // A mooring contract on the berth with an allocation over nights first..last.
  std::string AddContractAllocation(int first, int last) {
    // The contract and its line are inserted first, since the allocation refers to the line by id.
    // ends_on is the day after the last night: for nights 0 to 30 the contract runs from 15 June
    // to 16 July, while the allocation's last night is 15 July.
    std::string contract = store::NewID(), line = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO contracts (id, marina_id, kind, term, number, year, status, "
              "vessel_id, starts_on, ends_on, policy, created_at, updated_at) VALUES "
              "(?, ?, 'mooring', 'annual', 1, 2025, 'active', ?, ?, ?, '{}', ?, ?)",
              {contract, marina_.ID(), vessel_, OccNight(first), OccNight(last + 1), now_, now_});
    db().Exec(ctx_,
              "INSERT INTO contract_lines (id, marina_id, contract_id, seq, line_kind, "
              "resource_type, resource_id, created_at, updated_at) VALUES "
              "(?, ?, ?, 1, 'resource', 'berth', ?, ?, ?)",
              {line, marina_.ID(), contract, berth_, now_, now_});
    occupancy::NewAllocation n;
    n.kind = "contract";
    n.contract_line_id = line;
    n.vessel_id = vessel_;
    n.spec.resource_type = "berth";
    n.spec.resource_id = berth_;
    n.spec.first = calendar::Parse(OccNight(first));
    n.spec.last = calendar::Parse(OccNight(last));
    // AllocateTx joins the transaction it is handed, so the helper opens one and passes the new
    // allocation's id out through it.
    return db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
      return ledger_->AllocateTx(c, tx, marina_, clock_.Now(), n).id;
    });
  }

  // Sends a request below the API prefix with a bearer token. The header list is taken by value,
  // so the additions stay local to the call. Content-Type goes out only with a body, which lets a
  // test send a request that truly has none.
  TestServer::Response Do(std::string_view method, const std::string& path,
                          TestServer::HeaderList headers = {}, std::string_view body = {},
                          std::string_view token = kOccOwnerToken) {
    headers.emplace_back("Authorization", "Bearer " + std::string(token));
    if (!body.empty()) headers.emplace_back("Content-Type", "application/json");
    return srv_->Do(method, "/api/admin/v1" + path, headers, body);
  }
  // An empty body, as a 204 has, is read as JSON null, because parsing an empty string would
  // throw.
  static json Body(const TestServer::Response& r) {
    return json::parse(r.body.empty() ? "null" : r.body);
  }
  // Gives an empty string when the answer is no problem object, so a comparison with an expected
  // type fails as an ordinary assertion.
  static std::string ProblemType(const TestServer::Response& r) {
    json b = Body(r);
    return b.is_object() && b.contains("type") ? b["type"].get<std::string>() : "";
  }
  // Renders each error as field/code, such as "to/invalid", in the order the server sent them. The
  // tests compare whole vectors, so a changed order fails them as well as a missing entry.
  static std::vector<std::string> FieldErrors(const TestServer::Response& r) {
    std::vector<std::string> out;
    json b = Body(r);
    if (!b.is_object() || !b.contains("errors")) return out;
    for (const json& e : b["errors"]) {
      out.push_back(e["field"].get<std::string>() + "/" + e["code"].get<std::string>());
    }
    return out;
  }
  // Both ends are nights that the block takes: BlockBody(2, 5) covers four nights, 17 to 20 June.
  std::string BlockBody(int from, int to, std::string_view reason = "Lavori colonnina") const {
    return json{{"target", {{"resource_type", "berth"}, {"resource_id", berth_}}},
                {"from", OccNight(from)},
                {"to", OccNight(to)},
                {"reason", reason}}
        .dump();
  }

  // Kept as a member because the closures test also calls the ledger directly as this user.
  auth::Principal owner_;
  std::string base_;
  std::string berth_;
  std::string vessel_;
  // Declaration order matters from here on: members are destroyed in reverse, so the server goes
  // first and the services and token table it points to go after it.
  std::unique_ptr<marina::Service> marinas_;
  std::unique_ptr<occupancy::Service> ledger_;
  std::unique_ptr<testing::ApiKeyTestAuth> auth_;
  std::unique_ptr<TestServer> srv_;
};
VORLO_TENANCY_SUITE(OccupancyHandlerTest);

// Follows one settings record through its versions: read at 1, replaced to reach 2, then two
// refused writes that must leave it at 2.
TEST_P(OccupancyHandlerTest, SettingsReadAndReplacedUnderTheirVersion) {
  auto got = Do("GET", base_ + "/occupancy-settings");
  ASSERT_EQ(got.status, 200) << got.body;
  EXPECT_EQ(got.headers.Get("ETag"), "\"1\"");
  json s = Body(got);
  EXPECT_EQ(s["safety_clearance_cm"], 30);
  EXPECT_EQ(s["default_arrival_time"], "14:00");
  EXPECT_EQ(s["release_policy"], "with_consent");
  EXPECT_EQ(s["version"], 1);
  // Counting the members makes an added or dropped one fail here, even though only some are
  // checked by value.
  EXPECT_EQ(s.size(), 13u) << got.body;

  json update = s;
  // The version belongs to the answer; on the way back it travels in If-Match, so the update body
  // goes without it.
  update.erase("version");
  update["safety_clearance_cm"] = 45;
  update["release_policy"] = "never";
  // If-Match is read before the body: a body that does not decode still gets 428.
  auto missing = Do("PUT", base_ + "/occupancy-settings", {}, "{not json");
  EXPECT_EQ(missing.status, 428) << missing.body;
  EXPECT_EQ(ProblemType(missing), "precondition_required");

  auto put = Do("PUT", base_ + "/occupancy-settings", {{"If-Match", "\"1\""}}, update.dump());
  ASSERT_EQ(put.status, 200) << put.body;
  EXPECT_EQ(put.headers.Get("ETag"), "\"2\"");
  EXPECT_EQ(Body(put)["safety_clearance_cm"], 45);
  EXPECT_EQ(Body(put)["release_policy"], "never");
  // The same body that has just succeeded is sent again, so the outdated version is the one thing
  // that can refuse it.
  auto stale = Do("PUT", base_ + "/occupancy-settings", {{"If-Match", "\"1\""}}, update.dump());
  EXPECT_EQ(ProblemType(stale), "version_conflict") << stale.body;

  // Members left out count as zero and empty: the service names what it refuses.
  auto partial = Do("PUT", base_ + "/occupancy-settings", {{"If-Match", "\"2\""}},
                    R"({"safety_clearance_cm":10})");
  EXPECT_EQ(partial.status, 400) << partial.body;
  EXPECT_EQ(ProblemType(partial), "validation_failed");
  // Shows that neither the stale nor the partial write raised the version.
  EXPECT_EQ(Body(Do("GET", base_ + "/occupancy-settings"))["version"], 2);
}

// Sends bad dates to five endpoints, first as the owner and then as the outsider. The owner must
// get the bad fields of a request in one answer; the outsider must get neither a 400 nor a field
// list.
TEST_P(OccupancyHandlerTest, MalformedDatesAnsweredTogetherAfterTheAccessCheck) {
  struct Case {
    std::string method, path, body;
    std::vector<std::string> fields;
  };
  // The dates fail in different ways: month 13, 30 February, a day-first form, a word, a month
  // without its leading zero, the year 0999 and an empty string. The release names a freshly made
  // allocation id that no row has, so its date error has to be answered before that allocation is
  // looked up.
  std::vector<Case> cases = {
      {"POST", "/blocks",
       json{{"target", {{"resource_type", "berth"}, {"resource_id", berth_}}},
            {"from", "2025-13-01"},
            {"to", ""},
            {"reason", "x"}}
           .dump(),
       {"from/invalid", "to/invalid"}},
      {"POST", "/releases",
       json{{"allocation_id", store::NewID()},
            {"from_night", "2025-13-01"},
            {"to_night", OccNight(3)},
            {"source", "office"}}
           .dump(),
       {"from_night/invalid"}},
      {"POST", "/closures",
       json{{"scope_type", "marina"}, {"from_date", "15/06/2025"}, {"to_date", "0999-01-01"},
            {"reason", "x"}}
           .dump(),
       {"from_date/invalid", "to_date/invalid"}},
      {"GET", "/releases?from=2025-02-30&to=tomorrow", "", {"from/invalid", "to/invalid"}},
      {"GET", "/closures?to=2025-6-1", "", {"to/invalid"}},
  };
  for (const Case& c : cases) {
    auto r = Do(c.method, base_ + c.path, {}, c.body);
    EXPECT_EQ(r.status, 400) << c.path << " " << r.body;
    EXPECT_EQ(ProblemType(r), "validation_failed") << c.path;
    EXPECT_EQ(FieldErrors(r), c.fields) << c.path << " " << r.body;
    // A caller who may not read the marina learns nothing about the fields.
    auto outsider = Do(c.method, base_ + c.path, {}, c.body, kOccOutsiderToken);
    EXPECT_NE(outsider.status, 400) << c.path << " " << outsider.body;
    EXPECT_TRUE(FieldErrors(outsider).empty()) << c.path << " " << outsider.body;
  }
  // Neither caller's requests may have left a row behind.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM allocations"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM closures"), 0);
}

// Creates a block, runs a second one into it, tries invalid input, then deletes the first and
// shows that its nights can be taken again.
TEST_P(OccupancyHandlerTest, BlocksTakeNightsAndEndFromToday) {
  auto created = Do("POST", base_ + "/blocks", {}, BlockBody(2, 5));
  ASSERT_EQ(created.status, 201) << created.body;
  EXPECT_EQ(created.headers.Get("ETag"), "\"1\"");
  json a = Body(created);
  EXPECT_EQ(a["kind"], "block");
  EXPECT_EQ(a["status"], "active");
  EXPECT_EQ(a["resource_code"], "B1");
  EXPECT_EQ(a["block_reason"], "Lavori colonnina");
  EXPECT_EQ(a["first_night"], OccNight(2));
  EXPECT_EQ(a["last_night"], OccNight(5));
  EXPECT_EQ(a["released"], json::array());
  // Members that do not apply to a block must be left out entirely; a null value would fail this
  // check.
  for (const char* absent : {"x_cm", "y_cm", "rotation_dd", "vessel_id", "contract_id",
                             "contract_line_id", "expires_at", "fit_override"}) {
    EXPECT_FALSE(a.contains(absent)) << absent;
  }
  const std::string id = a["id"];

  // Nights 5 to 8 meet the existing 2 to 5 on night 5 alone, which proves that the last night is
  // occupied. The conflict names the allocation in the way.
  auto taken = Do("POST", base_ + "/blocks", {}, BlockBody(5, 8));
  EXPECT_EQ(taken.status, 409) << taken.body;
  EXPECT_EQ(ProblemType(taken), "resource_taken");
  EXPECT_EQ(Body(taken)["details"]["allocation_ids"], json::array({id})) << taken.body;

  // 401 nights are one too many; a blank reason is none.
  auto bad = Do("POST", base_ + "/blocks", {}, BlockBody(10, 410, "   "));
  EXPECT_EQ(FieldErrors(bad), (std::vector<std::string>{"reason/required", "to/too_long"}))
      << bad.body;

  // Three attempts in order: without a version, with a wrong one, and with the current one. Only
  // the last may end the block.
  EXPECT_EQ(Do("DELETE", base_ + "/blocks/" + id).status, 428);
  EXPECT_EQ(ProblemType(Do("DELETE", base_ + "/blocks/" + id, {{"If-Match", "\"4\""}})),
            "version_conflict");
  EXPECT_EQ(Do("DELETE", base_ + "/blocks/" + id, {{"If-Match", "\"1\""}}).status, 204);
  // The request that was refused as taken now succeeds, so the deletion gave night 5 back.
  EXPECT_EQ(Do("POST", base_ + "/blocks", {}, BlockBody(5, 8)).status, 201);
}

// Takes a release through creation, listing and four revocations. The one created for nights 5 to
// 14 is cut down step by step, and each If-Match relies on the version left by the step before, so
// the order of the calls cannot change.
TEST_P(OccupancyHandlerTest, ReleasesListedCreatedAndRevoked) {
  // An empty list is a page with [] and no cursor; an empty date is an open end and a
  // resource id that is no identifier matches nothing instead of failing.
  for (const char* query : {"", "?from=&to=", "?resource_id=not-a-uuid", "?status=revoked"}) {
    auto r = Do("GET", base_ + "/releases" + query);
    ASSERT_EQ(r.status, 200) << query << " " << r.body;
    EXPECT_EQ(Body(r), (json{{"items", json::array()}, {"next_cursor", nullptr}})) << query;
  }

  // A release gives back nights of an allocation, so one must exist; nights 0 to 30 leave room for
  // the releases below.
  std::string alloc = AddContractAllocation(0, 30);
  auto release = [&](int from, int to) {
    return Do("POST", base_ + "/releases", {},
              json{{"allocation_id", alloc},
                   {"from_night", OccNight(from)},
                   {"to_night", OccNight(to)},
                   {"source", "customer_phone"},
                   {"notes", "In crociera"}}
                  .dump());
  };
  auto created = release(5, 14);
  ASSERT_EQ(created.status, 201) << created.body;
  EXPECT_EQ(created.headers.Get("ETag"), "\"1\"");
  json r = Body(created);
  EXPECT_EQ(r["allocation_id"], alloc);
  EXPECT_EQ(r["resource_code"], "B1");
  EXPECT_EQ(r["status"], "active");
  EXPECT_EQ(r["notes"], "In crociera");
  EXPECT_FALSE(r.contains("revoked_at"));
  const std::string rel = r["id"];
  // The system's own sources are not for the office.
  for (const char* source : {"system", "customer_link"}) {
    auto refused = Do("POST", base_ + "/releases", {},
                      json{{"allocation_id", alloc},
                           {"from_night", OccNight(20)},
                           {"to_night", OccNight(21)},
                           {"source", source}}
                          .dump());
    EXPECT_EQ(FieldErrors(refused), std::vector<std::string>{"source/invalid"}) << source;
  }

  // The release's last night is 14: a search from 14 still finds it, and one from 15 does not.
  auto listed = Do("GET", base_ + "/releases?from=" + OccNight(14) + "&resource_id=" + berth_);
  ASSERT_EQ(Body(listed)["items"].size(), 1u) << listed.body;
  EXPECT_TRUE(Body(Do("GET", base_ + "/releases?from=" + OccNight(15)))["items"].empty());

  // If-Match comes before the body.
  auto no_match = Do("POST", base_ + "/releases/" + rel + "/revoke", {}, "{broken");
  EXPECT_EQ(no_match.status, 428) << no_match.body;
  // Only from_night: the nights from then to the release's end come back; the rest stays.
  auto part = Do("POST", base_ + "/releases/" + rel + "/revoke", {{"If-Match", "\"1\""}},
                 json{{"from_night", OccNight(10)}}.dump());
  ASSERT_EQ(part.status, 200) << part.body;
  EXPECT_EQ(part.headers.Get("ETag"), "\"2\"");
  json p = Body(part);
  // Nights 10 to 14 come back, 14 - 10 + 1 = 5, and the release keeps 5 to 9.
  EXPECT_EQ(p["restored_nights"], 5);
  EXPECT_EQ(p["release"]["to_night"], OccNight(9));
  EXPECT_FALSE(p.contains("remaining")) << part.body;
  // In the middle: a remaining release for the nights after.
  auto mid = Do("POST", base_ + "/releases/" + rel + "/revoke", {{"If-Match", "\"2\""}},
                json{{"from_night", OccNight(6)}, {"to_night", OccNight(7)}}.dump());
  ASSERT_EQ(mid.status, 200) << mid.body;
  json m = Body(mid);
  // Taking 6 and 7 out of 5 to 9 leaves night 5 with the original release, now at version 3, and
  // nights 8 and 9 with a new one at version 1.
  EXPECT_EQ(m["restored_nights"], 2);
  ASSERT_TRUE(m.contains("remaining")) << mid.body;
  EXPECT_EQ(m["remaining"]["from_night"], OccNight(8));
  EXPECT_EQ(m["remaining"]["to_night"], OccNight(9));
  // No body at all, and {}, each revoke a whole release.
  auto whole = Do("POST", base_ + "/releases/" + m["remaining"]["id"].get<std::string>() +
                              "/revoke",
                  {{"If-Match", "\"1\""}});
  ASSERT_EQ(whole.status, 200) << whole.body;
  EXPECT_EQ(Body(whole)["release"]["status"], "revoked");
  EXPECT_TRUE(Body(whole)["release"].contains("revoked_at"));
  auto empty_object =
      Do("POST", base_ + "/releases/" + rel + "/revoke", {{"If-Match", "\"3\""}}, "{}");
  ASSERT_EQ(empty_object.status, 200) << empty_object.body;
  EXPECT_EQ(Body(empty_object)["release"]["status"], "revoked");
  // Just night 5 was left in the original release, hence one restored night.
  EXPECT_EQ(Body(empty_object)["restored_nights"], 1);
}

// Covers a closure of the whole marina: its answer, the date filter at both edges, and deletion
// with foreign, malformed and valid ids.
TEST_P(OccupancyHandlerTest, ClosuresCreatedListedAndDeleted) {
  auto created = Do("POST", base_ + "/closures", {},
                    json{{"scope_type", "marina"},
                         {"from_date", OccNight(3)},
                         {"to_date", OccNight(6)},
                         {"reason", "Regata"}}
                        .dump());
  ASSERT_EQ(created.status, 201) << created.body;
  EXPECT_EQ(created.headers.Get("ETag"), "\"1\"");
  json c = Body(created);
  EXPECT_FALSE(c.contains("scope_id"));
  EXPECT_FALSE(c.contains("resource_type"));
  const std::string id = c["id"];

  EXPECT_EQ(Body(Do("GET", base_ + "/closures"))["items"].size(), 1u);
  // The closure spans days 3 to 6 with both included: a search up to day 3 finds it, and one from
  // day 7 does not. The empty from leaves that end open.
  EXPECT_EQ(Body(Do("GET", base_ + "/closures?from=&to=" + OccNight(3)))["items"].size(), 1u);
  // The whole body is compared, so this list must carry items alone, without the next_cursor that
  // the releases list has.
  EXPECT_EQ(Body(Do("GET", base_ + "/closures?from=" + OccNight(7))),
            (json{{"items", json::array()}}));

  // Another marina's closure is not found here.
  occupancy::ClosureInput elsewhere{.scope_type = "marina",
                                    .from = calendar::Parse(OccNight(1)),
                                    .to = calendar::Parse(OccNight(2)),
                                    .reason = "Altrove"};
  // Created through the ledger under other_, then addressed below base_, so the id exists but
  // belongs to a different marina.
  store::Closure theirs = ledger_->CreateClosure(ctx_, owner_, other_.ID(), elsewhere);
  EXPECT_EQ(ProblemType(Do("DELETE", base_ + "/closures/" + theirs.id, {{"If-Match", "\"1\""}})),
            "not_found");
  // A malformed identifier is a missing closure, not a database error.
  auto malformed = Do("DELETE", base_ + "/closures/not-a-uuid", {{"If-Match", "\"1\""}});
  EXPECT_EQ(malformed.status, 404) << malformed.body;
  EXPECT_EQ(ProblemType(malformed), "not_found");
  EXPECT_EQ(Do("DELETE", base_ + "/closures/" + id).status, 428);
  EXPECT_EQ(Do("DELETE", base_ + "/closures/" + id, {{"If-Match", "\"1\""}}).status, 204);
  EXPECT_EQ(Body(Do("GET", base_ + "/closures"))["items"].size(), 0u);
}

}  // namespace
}  // namespace vorlo::http::admin
