/*
 * Sends customer requests through the real router and handlers to a customer service on the
 * fixture's database, and checks statuses, problem types, ETags, bodies and stored rows. SetUp
 * builds that chain anew for each test, with an authenticator that knows one API key, and Do sends
 * each request with this key. Several tests follow one customer through a run of writes in which
 * each success raises its version by one. The If-Match values and expected ETags therefore depend
 * on the order of the statements, and a write added in between shifts those after it.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "crypto/keyring.h"
#include "domain/customer/service.h"
#include "domain/marina/tenancy_fixture_test.h"
#include "http/admin/handler.h"
#include "http/middleware/auth.h"
#include "http/middleware/testing.h"
#include "http/router/router.h"

namespace vorlo::http::admin {
namespace {

using middleware::TestServer;
using nlohmann::json;

// Do sends this token and CustomerTestAuth compares against it, so both have to use this one
// constant.
constexpr std::string_view kCustomerToken = "vo_live_customers_secret";

// Stands in for real authentication: the one known API key yields the principal given at
// construction, and any other key is refused. Device and session logins throw without looking at
// their token, so a request can succeed here only through the API key.
class CustomerTestAuth : public middleware::Authenticator {
 public:
  explicit CustomerTestAuth(auth::Principal p) : principal_(std::move(p)) {}
  auth::Principal AuthenticateAPIKey(const Context&, std::string_view token) override {
    if (token == kCustomerToken) return principal_;
    throw Error(auth::kErrUnauthenticated);
  }
  auth::Principal AuthenticateDevice(const Context&, std::string_view) override {
    throw Error(auth::kErrUnauthenticated);
  }
  auth::Principal AuthenticateSession(const Context&, std::string_view) override {
    throw Error(auth::kErrUnauthenticated);
  }

 private:
  auth::Principal principal_;
};

class CustomerHandlerTest : public tenancytest::TenancyDBTest {
 protected:
  void SetUp() override {
    // The fixture goes first, as the lines below need its database, organisation, marina and
    // clock.
    TenancyDBTest::SetUp();
    user_ = AddUser("desk@porto.it", "Desk");
    // The membership has no marina and the role owner, which agrees with the principal built for
    // auth_ below: an empty marina and kOwner. Change the two together.
    db().Exec(ctx_,
              "INSERT INTO memberships (id, user_id, organization_id, marina_id, role, "
              "created_at, updated_at) VALUES (?, ?, ?, NULL, 'owner', ?, ?)",
              {store::NewID(), user_, org_id_, now_, now_});
    // The database, clock, audit and outbox are lent by the fixture as plain pointers. The key
    // ring is made from a fresh key for each test, so no test can rely on encrypted values of
    // another.
    customer::Deps deps;
    deps.db = &db();
    deps.clock = &clock_;
    deps.keys = crypto::ParseKeyRing(crypto::GenerateKey());
    deps.audit = &audit_;
    deps.outbox = &outbox_;
    customers_ = std::make_unique<customer::Service>(std::move(deps));
    auth_ = std::make_unique<CustomerTestAuth>(UserWith(user_, org_id_, "", auth::Role::kOwner));
    router::RouterDeps d;
    d.clock = &clock_;
    // The router gets plain pointers to the authenticator and the service, while the fixture keeps
    // owning both. They must outlive the server.
    d.auth = auth_.get();
    d.ready = [](const Context&) -> int64_t { return 1; };
    d.admin = NewArea({.clock = &clock_, .customers = customers_.get()});
    srv_ = std::make_unique<TestServer>(router::AsHandler(router::NewRouter(std::move(d))));
    base_ = "/marinas/" + marina_.ID() + "/customers";
  }

  TestServer::Response Do(std::string_view method, const std::string& path,
                          TestServer::HeaderList headers = {}, std::string_view body = {}) {
    // The headers are taken by value, so adding to them leaves the caller's list as it was.
    // Content-Type goes along only with a body, and a POST without one, such as an archive, has
    // neither.
    headers.emplace_back("Authorization", "Bearer " + std::string(kCustomerToken));
    if (!body.empty()) headers.emplace_back("Content-Type", "application/json");
    return srv_->Do(method, "/api/admin/v1" + path, headers, body);
  }
  static json Body(const TestServer::Response& r) {
    // An empty body, as in a 204, is read as JSON null, because parsing empty text would throw.
    return json::parse(r.body.empty() ? "null" : r.body);
  }
  static std::string ProblemType(const TestServer::Response& r) {
    json b = Body(r);
    // A missing type gives empty text instead of an exception, so the comparison in the test fails
    // and shows what was expected.
    return b.is_object() && b.contains("type") ? b["type"].get<std::string>() : "";
  }
  // The "field/code" pairs of a validation answer, in order.
  static std::vector<std::string> FieldErrors(const TestServer::Response& r) {
    std::vector<std::string> out;
    json b = Body(r);
    // An answer without "errors" gives an empty list. The order of the entries is kept, and the
    // tests compare it too.
    if (!b.is_object() || !b.contains("errors")) return out;
    for (const json& e : b["errors"]) {
      out.push_back(e["field"].get<std::string>() + "/" + e["code"].get<std::string>());
    }
    return out;
  }
  std::string Create(std::string_view body) {
    auto r = Do("POST", base_, {}, body);
    // An EXPECT is used because ASSERT macros need a function returning void. If the create was
    // refused, reading the id in the next line throws, which ends the test.
    EXPECT_EQ(r.status, 201) << r.body;
    return Body(r)["customer"]["id"].get<std::string>();
  }
  // Counts over the whole table, in whichever marina a row may be.
  int64_t CustomerRows() { return Count("SELECT COUNT(*) FROM customers"); }

  // Members are destroyed in reverse order, so the server goes first, then the authenticator and
  // the service that its router points to. Keep srv_ last.
  std::string user_;
  std::string base_;
  std::unique_ptr<customer::Service> customers_;
  std::unique_ptr<CustomerTestAuth> auth_;
  std::unique_ptr<TestServer> srv_;
};
VORLO_TENANCY_SUITE(CustomerHandlerTest);

// Follows one customer from version 1 to 5 through four patches, then checks that refused patches
// leave it there.
TEST_P(CustomerHandlerTest, CreateReadAndPatchWithFieldPresence) {
  auto created = Do("POST", base_, {},
                    R"({"kind":"person","first_name":"Mario","last_name":"Rossi",)"
                    R"("fiscal_code":"RSSMRA85T10A562S","nationality":"it","category":"member",)"
                    R"("billing_address":{"line1":"Via Roma 1","city":"Genova"},)"
                    R"("emails":[{"label":"casa","value":"Mario@Example.org"}],)"
                    R"("payment_terms":{"days":30,"end_of_month":true},)"
                    R"("iban":"IT60X0542811101000000123456","notes":"n"})");
  ASSERT_EQ(created.status, 201) << created.body;
  EXPECT_EQ(created.headers.Get("ETag"), "\"1\"");
  json c = Body(created);
  EXPECT_EQ(c["possible_duplicates"], json::array());
  std::string id = c["customer"]["id"];
  EXPECT_EQ(c["customer"]["iban_masked"].get<std::string>().substr(0, 2), "IT");
  // Looks for a run of digits from the middle of the IBAN in the whole answer, so a leak in any
  // member would be found, not just in iban_masked.
  EXPECT_EQ(created.body.find("0542811101"), std::string::npos) << "the IBAN only masked";

  std::string one = base_ + "/" + id;
  auto got = Do("GET", one);
  ASSERT_EQ(got.status, 200);
  EXPECT_EQ(got.headers.Get("ETag"), "\"1\"");
  EXPECT_EQ(Body(got)["emails"][0]["value"], "mario@example.org");

  // Null clears what can be cleared and leaves the rest; an object address replaces the whole.
  auto patched = Do("PATCH", one, {{"If-Match", "W/\"1\""}},
                    R"({"fiscal_code":null,"first_name":null,"locale":null,"category":null,)"
                    R"("billing_address":{"city":"Savona"},"emails":[],"payment_terms":null,)"
                    R"("iban":null})");
  ASSERT_EQ(patched.status, 200) << patched.body;
  EXPECT_EQ(patched.headers.Get("ETag"), "\"2\"");
  json p = Body(patched);
  EXPECT_TRUE(p["fiscal_code"].is_null());
  EXPECT_EQ(p["first_name"], "Mario");
  // The create sent no locale, so "it" is the value the registry chose, and a null doesn't remove
  // it.
  EXPECT_EQ(p["locale"], "it");
  EXPECT_TRUE(p["category"].is_null());
  // The whole object is compared to show that "Via Roma 1" from the create is gone: the address is
  // replaced, not merged member by member.
  EXPECT_EQ(p["billing_address"],
            json::parse(R"({"city":"Savona","country":"","line1":"","line2":"",)"
                        R"("postal_code":"","province":""})"));
  EXPECT_EQ(p["emails"], json::array());
  EXPECT_TRUE(p["payment_terms"].is_null());
  EXPECT_TRUE(p["iban_masked"].is_null());
  EXPECT_EQ(p["nationality"], "IT") << "absent: unchanged";

  auto nulled = Do("PATCH", one, {{"If-Match", "2"}}, R"({"billing_address":null,"emails":null})");
  ASSERT_EQ(nulled.status, 200) << nulled.body;
  EXPECT_EQ(Body(nulled)["billing_address"]["city"], "");
  // This VAT number is stored for the duplicate check further down, where the second customer
  // sends the same one in lower case.
  auto empty = Do("PATCH", one, {{"If-Match", "3"}}, R"({"vat_number":"IT01234567897"})");
  ASSERT_EQ(empty.status, 200) << empty.body;
  EXPECT_EQ(empty.headers.Get("ETag"), "\"4\"");
  auto nothing = Do("PATCH", one, {{"If-Match", "4"}}, "{}");
  ASSERT_EQ(nothing.status, 200) << nothing.body;
  EXPECT_EQ(nothing.headers.Get("ETag"), "\"5\"") << "an empty patch still raises the version";

  // Refusals, none of which changes the customer.
  struct Refusal {
    TestServer::HeaderList headers;
    std::string body;
    int status;
    std::string type;
  };
  // The first case has neither If-Match nor valid JSON, and 428 proves that the precondition is
  // looked at first. The two stale versions come with a valid body, so only the version can be at
  // fault. The last three carry the current version 5 and fail on an unknown member, a wrong JSON
  // type and values that the registry refuses.
  const Refusal refusals[] = {
      {{}, "{not json", 428, "precondition_required"},
      {{{"If-Match", "0"}}, "{}", 412, "version_conflict"},
      {{{"If-Match", "3"}}, "{}", 412, "version_conflict"},
      {{{"If-Match", "5"}}, R"({"nickname":"x"})", 400, "bad_request"},
      {{{"If-Match", "5"}}, R"({"tags":"vip"})", 400, "bad_request"},
      {{{"If-Match", "5"}}, R"({"vat_number":"01234567890","sdi_code":"x"})", 400,
       "validation_failed"},
  };
  for (const Refusal& r : refusals) {
    auto res = Do("PATCH", one, r.headers, r.body);
    EXPECT_EQ(res.status, r.status) << r.body << " " << res.body;
    EXPECT_EQ(ProblemType(res), r.type) << r.body;
  }
  EXPECT_EQ(Do("GET", one).headers.Get("ETag"), "\"5\"");
  // One audit row for each patch that succeeded, from version 1 to 5, the empty patch included and
  // the six refusals left out.
  EXPECT_EQ(AuditRows("customer.update"), 4);

  // A second customer with the same code is created and pointed at the first.
  auto twin = Do("POST", base_, {},
                 R"({"kind":"company","company_name":"Bianchi Srl","fiscal_code":null,)"
                 R"("vat_number":"it01234567897"})");
  ASSERT_EQ(twin.status, 201) << twin.body;
  json dup = Body(twin)["possible_duplicates"];
  // "it01234567897" matches the stored "IT01234567897", so the registry normalises the number
  // before it looks for duplicates.
  ASSERT_EQ(dup.size(), 1u) << twin.body;
  EXPECT_EQ(dup[0]["id"], id);
  EXPECT_TRUE(Body(twin)["customer"]["fiscal_code"].is_null());

  // An id that is no UUID gets the same 404 as an unknown customer.
  EXPECT_EQ(Do("GET", base_ + "/not-a-uuid").status, 404);
  std::string foreign = AddCustomer(foreign_);
  // A customer of another marina is not found through the caller's own marina, nor below through
  // the marina it belongs to, where the caller has no membership. Both answer 404 and so don't
  // reveal that it exists.
  EXPECT_EQ(Do("GET", base_ + "/" + foreign).status, 404);
  EXPECT_EQ(Do("PATCH", "/marinas/" + foreign_.ID() + "/customers/" + foreign,
               {{"If-Match", "1"}}, "{}")
                .status,
            404);
}

TEST_P(CustomerHandlerTest, RefusedCreateStoresNothing) {
  auto none = Do("POST", base_, {}, R"({"last_name":"Rossi"})");
  EXPECT_EQ(none.status, 400);
  // The handler passes a missing kind on as empty text, and the registry reports it as required.
  EXPECT_EQ(FieldErrors(none), std::vector<std::string>{"kind/required"});

  // The fiscal code ends in X where the valid one used above ends in S, and the IBAN has check
  // digits 61 instead of 60. All five errors come in one answer, with last_name, which a person
  // needs, at the end.
  auto many = Do("POST", base_, {},
                 R"({"kind":"person","fiscal_code":"RSSMRA85T10A562X","vat_number":"1",)"
                 R"("locale":"de","iban":"IT61X0542811101000000123456"})");
  EXPECT_EQ(many.status, 400) << many.body;
  EXPECT_EQ(ProblemType(many), "validation_failed");
  EXPECT_EQ(FieldErrors(many),
            (std::vector<std::string>{"fiscal_code/fiscal_code_invalid", "vat_number/vat_invalid",
                                      "locale/invalid", "iban/iban_invalid",
                                      "last_name/required"}));
  // A second JSON value after the first makes the body invalid, even though the first would be
  // accepted alone.
  EXPECT_EQ(Do("POST", base_, {}, R"({"kind":"person","last_name":"R"} {})").status, 400);
  EXPECT_EQ(Do("POST", base_, {}, "").status, 400);
  // Four creates were refused above. None may leave a customer, an audit row or an event.
  EXPECT_EQ(CustomerRows(), 0);
  EXPECT_EQ(AuditRows("customer.create"), 0);
  EXPECT_EQ(Events("customer.created"), 0);
}

TEST_P(CustomerHandlerTest, ArchiveListAndPages) {
  // The order of creation matters: the lists below are newest first, so c comes before b and b
  // before a.
  std::string a = Create(R"({"kind":"person","last_name":"Alfa","category":"member","tags":["vip"]})");
  std::string b = Create(R"({"kind":"company","company_name":"Beta Srl"})");
  std::string c = Create(R"({"kind":"person","last_name":"Gamma"})");

  EXPECT_EQ(Do("POST", base_ + "/" + b + "/archive").status, 204);
  auto again = Do("POST", base_ + "/" + b + "/archive");
  EXPECT_EQ(again.status, 409);
  EXPECT_EQ(ProblemType(again), "conflict");

  auto live = Body(Do("GET", base_));
  // Two of the three are left, as b has been archived and the plain list leaves it out.
  ASSERT_EQ(live["items"].size(), 2u);
  EXPECT_EQ(live["items"][0]["id"], c) << "newest first";
  EXPECT_TRUE(live["next_cursor"].is_null());
  auto archived = Body(Do("GET", base_ + "?archived=true"));
  // With archived=true the archived customers are listed instead of the live ones, not in
  // addition.
  ASSERT_EQ(archived["items"].size(), 1u);
  EXPECT_EQ(archived["items"][0]["id"], b);
  EXPECT_EQ(Body(Do("GET", base_ + "?q=alfa"))["items"][0]["id"], a);
  EXPECT_EQ(Body(Do("GET", base_ + "?tag=vip&category=member"))["items"].size(), 1u);

  // The live customers are c and a. A limit of 1 gives c and a cursor, and the second page goes on
  // with a, passing over the archived b.
  auto first = Body(Do("GET", base_ + "?limit=1"));
  ASSERT_EQ(first["items"].size(), 1u);
  ASSERT_TRUE(first["next_cursor"].is_string());
  // The cursor is put into the URL without escaping, so this also relies on it being made of
  // characters a query can carry.
  auto second =
      Body(Do("GET", base_ + "?limit=1&cursor=" + first["next_cursor"].get<std::string>()));
  ASSERT_EQ(second["items"].size(), 1u);
  EXPECT_EQ(second["items"][0]["id"], a);

  auto bad_category = Do("GET", base_ + "?category=vip");
  EXPECT_EQ(bad_category.status, 400);
  EXPECT_EQ(FieldErrors(bad_category), std::vector<std::string>{"category/invalid"});
  // The query decodes to "zz!", which is no cursor the registry can read. That is refused as a bad
  // request, not as a field error like the category above.
  auto bad_cursor = Do("GET", base_ + "?cursor=zz%21");
  EXPECT_EQ(bad_cursor.status, 400);
  EXPECT_EQ(ProblemType(bad_cursor), "bad_request");

  EXPECT_EQ(Do("POST", base_ + "/" + b + "/unarchive").status, 204);
  EXPECT_EQ(Do("POST", base_ + "/" + b + "/unarchive").status, 409);
  // Version 1 from the create, 2 after the archive and 3 after the unarchive. The two refused
  // calls add nothing.
  EXPECT_EQ(Do("GET", base_ + "/" + b).headers.Get("ETag"), "\"3\"");
}

TEST_P(CustomerHandlerTest, MergedAndAnonymisedCustomersAreFinal) {
  std::string target = Create(R"({"kind":"person","last_name":"Alfa"})");
  std::string merged = Create(R"({"kind":"person","last_name":"Beta"})");
  std::string gone = Create(R"({"kind":"person","last_name":"Gamma"})");
  // The final states are written straight into the table, which leaves the versions at 1 and needs
  // no merge or anonymisation request.
  db().Exec(ctx_, "UPDATE customers SET merged_into_id = ?, archived_at = ? WHERE id = ?",
            {target, now_, merged});
  db().Exec(ctx_, "UPDATE customers SET anonymized_at = ? WHERE id = ?", {now_, gone});

  struct Final {
    std::string method, path;
    TestServer::HeaderList headers;
    std::string body, type;
  };
  // The merged customer is patched with version 99, which is not its own, and still gets
  // customer_merged, not a version conflict: the final state is checked before the version.
  const Final finals[] = {
      {"PATCH", merged, {{"If-Match", "99"}}, "{}", "customer_merged"},
      {"POST", merged + "/unarchive", {}, "", "customer_merged"},
      {"PATCH", gone, {{"If-Match", "1"}}, R"({"notes":"x"})", "customer_anonymized"},
      {"POST", gone + "/archive", {}, "", "customer_anonymized"},
      {"POST", gone + "/consents", {},
       R"({"kind":"privacy","policy_version":"1","granted":true,"source":"desk"})",
       "customer_anonymized"},
  };
  for (const Final& f : finals) {
    auto r = Do(f.method, base_ + "/" + f.path, f.headers, f.body);
    EXPECT_EQ(r.status, 409) << f.method << " " << f.path << " " << r.body;
    EXPECT_EQ(ProblemType(r), f.type) << f.path;
  }
  EXPECT_EQ(Do("GET", base_ + "/" + gone + "/consents").status, 200)
      << "the history of a final customer is still read";
}

TEST_P(CustomerHandlerTest, ConsentHistory) {
  std::string id = Create(R"({"kind":"person","last_name":"Rossi"})");
  std::string path = base_ + "/" + id + "/consents";
  auto granted = Do("POST", path, {},
                    R"({"kind":"marketing","policy_version":" 2025-1 ","granted":true,)"
                    R"("source":"desk"})");
  ASSERT_EQ(granted.status, 201) << granted.body;
  EXPECT_EQ(granted.headers.Get("ETag"), "");
  json g = Body(granted);
  // The spaces around " 2025-1 " are trimmed before the version is stored.
  EXPECT_EQ(g["policy_version"], "2025-1");
  EXPECT_EQ(g["recorded_by"]["name"], "Desk");
  // The clock moves on so that the two consents have different times and "newest first" below has
  // one right answer.
  clock_.Set(now_ + std::chrono::minutes(1));
  // Withdrawing a consent adds a second record with granted set to false, and the first stays in
  // the history.
  ASSERT_EQ(Do("POST", path, {},
               R"({"kind":"marketing","policy_version":"2025-1","granted":false,"source":"api"})")
                .status,
            201);

  auto terms = Do("POST", path, {},
                  R"({"kind":"terms","policy_version":"","granted":true,"source":"web"})");
  EXPECT_EQ(terms.status, 400);
  // The three errors come in the registry's order, kind, source and policy version, which is not
  // the order of the members in the request.
  EXPECT_EQ(FieldErrors(terms), (std::vector<std::string>{"kind/invalid", "source/invalid",
                                                          "policy_version/invalid"}));

  auto list = Do("GET", path);
  ASSERT_EQ(list.status, 200);
  json items = Body(list)["items"];
  // Two records from three posts: the refused one was not stored.
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0]["granted"], false) << "newest first";
  EXPECT_EQ(items[1]["granted"], true);
  EXPECT_EQ(Do("GET", base_ + "/" + id).headers.Get("ETag"), "\"1\"")
      << "a consent leaves the customer's version";
  // Unlike an anonymised customer, whose history can be read, one of another marina gets 404 here.
  EXPECT_EQ(Do("GET", base_ + "/" + AddCustomer(foreign_) + "/consents").status, 404);
}

}  // namespace
}  // namespace vorlo::http::admin
