// The staff operations over HTTP where the handlers decide: the default week against an empty
// calendar, the seven calendar entries, a null user unlinking, a malformed body answered before
// a missing If-Match and after the marina check, and the dates of absences.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "domain/marina/service.h"
#include "domain/marina/tenancy_fixture_test.h"
#include "domain/yardplan/service.h"
#include "http/admin/api_key_auth_test.h"
#include "http/admin/handler.h"
#include "http/middleware/testing.h"
#include "http/router/router.h"
#include "store/work_tasks.h"

namespace vorlo::http::admin {
namespace {

using middleware::TestServer;
using nlohmann::json;

// SetUp registers this token for the owner and Do sends it, so both sides must go on using the
// same constant.
constexpr std::string_view kStaffOwnerToken = "vo_live_staff_owner";

// Runs a test server over real marina and yard plan services, with every request made as one
// organization owner. SetUp builds the chain from the bottom up, services, then authentication,
// then router, then server, because each layer takes plain pointers to the ones before it. Tests
// talk to it through Do and read the answers with the static helpers.
class YardStaffHandlerTest : public tenancytest::TenancyDBTest {
 protected:
  void SetUp() override {
    TenancyDBTest::SetUp();
    // Both services work on the fixture's own database, so rows that a test inserts with SQL are
    // visible to the handlers, and rows that the handlers write can be counted.
    marinas_ = std::make_unique<marina::Service>(
        marina::Deps{.db = &db(), .clock = &clock_, .audit = &audit_, .outbox = &outbox_});
    plan_ = yardplan::NewService(
        yardplan::Deps{.db = &db(), .clock = &clock_, .audit = &audit_, .outbox = &outbox_});
    user_ = AddUser("owner@porto.it", "Olga");
    // marina_id is NULL, which ties the owner to the organization and not to one marina; the
    // principal below is likewise built with an empty string in that place.
    db().Exec(ctx_,
              "INSERT INTO memberships (id, user_id, organization_id, marina_id, role, "
              "created_at, updated_at) VALUES (?, ?, ?, NULL, 'owner', ?, ?)",
              {store::NewID(), user_, org_id_, now_, now_});
    auth::Principal owner = UserWith(user_, org_id_, "", auth::Role::kOwner);
    auth_ = std::make_unique<testing::ApiKeyTestAuth>(
        testing::ApiKeyTestAuth::Tokens{{std::string(kStaffOwnerToken), owner}});
    router::RouterDeps d;
    d.clock = &clock_;
    d.auth = auth_.get();
    d.ready = [](const Context&) -> int64_t { return 1; };
    d.admin = NewArea({.clock = &clock_, .marinas = marinas_.get(), .yard_plan = plan_.get()});
    srv_ = std::make_unique<TestServer>(router::AsHandler(router::NewRouter(std::move(d))));
    base_ = "/api/admin/v1/marinas/" + marina_.ID() + "/yard/employees";
  }

  // Takes the headers by value, so the caller's list stays as it was while the token is appended.
  // Content-Type is sent only with a body; a test that needs If-Match passes it itself, and
  // leaving it out is how the 428 answers are provoked.
  TestServer::Response Do(std::string_view method, const std::string& target,
                          std::string_view body = {}, TestServer::HeaderList headers = {}) {
    headers.emplace_back("Authorization", "Bearer " + std::string(kStaffOwnerToken));
    if (!body.empty()) headers.emplace_back("Content-Type", "application/json");
    return srv_->Do(method, target, headers, body);
  }
  // Parsing without exceptions turns an empty or malformed body into a discarded value, so a bad
  // answer shows up as a failed expectation in Type and not as a throw.
  static json Body(const TestServer::Response& r) { return json::parse(r.body, nullptr, false); }
  // Gives an empty string when the body is no object or has no type, so comparing with an expected
  // type fails and prints the difference.
  static std::string Type(const TestServer::Response& r) {
    json b = Body(r);
    return b.is_object() && b.contains("type") ? b["type"].get<std::string>() : "";
  }
  // The (field, code) pairs of a validation problem, in order.
  static json Issues(const TestServer::Response& r) {
    // Starting from an explicit array makes a problem without errors compare as [] and not as
    // null. Each entry becomes a two-element array such as ["from","invalid"].
    json out = json::array();
    json body = Body(r);
    for (const json& e : body["errors"]) out.push_back({e["field"], e["code"]});
    return out;
  }
  // Returns the minutes in the order received and checks on the way that the weekdays count up
  // from 1, so index 5 of the result is weekday 6. The length is not checked here; callers get
  // that by comparing with a seven-element vector.
  static std::vector<int64_t> Minutes(const json& employee) {
    std::vector<int64_t> out;
    for (size_t i = 0; i < employee["calendar"].size(); ++i) {
      EXPECT_EQ(employee["calendar"][i]["weekday"], i + 1);
      out.push_back(employee["calendar"][i]["minutes"].get<int64_t>());
    }
    return out;
  }

  // Members are destroyed in reverse order of declaration, so the server goes first, while the
  // authentication and services it points to still exist. Keep srv_ below them.
  std::unique_ptr<marina::Service> marinas_;
  std::unique_ptr<yardplan::Service> plan_;
  std::unique_ptr<testing::ApiKeyTestAuth> auth_;
  std::unique_ptr<TestServer> srv_;
  std::string user_, base_;
};
VORLO_TENANCY_SUITE(YardStaffHandlerTest);

TEST_P(YardStaffHandlerTest, CalendarAndUserLink) {
  auto plain = Do("POST", base_, R"({"code":"MR","first_name":"Mario","last_name":"Rossi"})");
  ASSERT_EQ(plain.status, 201) << plain.body;
  // The request has no calendar field, which gives five days of 480 minutes and two of none. The
  // linked employee below sends an empty list instead, and that means seven zeros, not the
  // default.
  EXPECT_EQ(Minutes(Body(plain)), (std::vector<int64_t>{480, 480, 480, 480, 480, 0, 0}));
  EXPECT_FALSE(Body(plain).contains("user_id"));
  EXPECT_EQ(Body(plain)["qualification_ids"], json::array());
  EXPECT_EQ(plain.headers.Get("ETag"), "\"1\"");

  auto linked = Do("POST", base_,
                   R"({"code":"LB","first_name":"Luca","last_name":"Bianchi","calendar":[],)"
                   R"("user_id":")" + user_ + R"("})");
  ASSERT_EQ(linked.status, 201) << linked.body;
  EXPECT_EQ(Minutes(Body(linked)), std::vector<int64_t>(7, 0));
  EXPECT_EQ(Body(linked)["user_id"], user_);
  std::string id = Body(linked)["id"];

  // A null name changes nothing; a null user unlinks.
  auto kept = Do("PATCH", base_ + "/" + id, R"({"first_name":null})", {{"If-Match", "\"1\""}});
  ASSERT_EQ(kept.status, 200) << kept.body;
  EXPECT_EQ(Body(kept)["first_name"], "Luca");
  EXPECT_EQ(Body(kept)["user_id"], user_);
  // The tag is already 2: the patch with the null name altered no value, yet it was accepted and
  // raised the version from 1.
  auto unlinked = Do("PATCH", base_ + "/" + id, R"({"user_id": null })", {{"If-Match", "\"2\""}});
  ASSERT_EQ(unlinked.status, 200) << unlinked.body;
  // An unlinked employee has no user_id key at all, the same form as one created without a user.
  EXPECT_FALSE(Body(unlinked).contains("user_id"));

  auto week = Do("PUT", base_ + "/" + id + "/calendar",
                 R"({"days":[{"weekday":6,"minutes":240}]})", {{"If-Match", "\"3\""}});
  ASSERT_EQ(week.status, 200) << week.body;
  // One listed day still comes back as a full week: weekday 6 lands at index 5 with 240, and the
  // days not listed are zero.
  EXPECT_EQ(Minutes(Body(week)), (std::vector<int64_t>{0, 0, 0, 0, 0, 240, 0}));
  // The calendar shares the employee's version: 1 on creation, 2 after the name patch, 3 after the
  // unlinking, 4 now. That is why sending 3 again is answered with 412.
  EXPECT_EQ(week.headers.Get("ETag"), "\"4\"");
  auto stale = Do("PUT", base_ + "/" + id + "/calendar", R"({"days":[]})",
                  {{"If-Match", "\"3\""}});
  EXPECT_EQ(stale.status, 412) << stale.body;
  EXPECT_EQ(Type(stale), "version_conflict");

  // Only the active filter hides inactive employees.
  ASSERT_EQ(Do("PATCH", base_ + "/" + id, R"({"active":false})", {{"If-Match", "\"4\""}}).status,
            200);
  auto all = Do("GET", base_);
  ASSERT_EQ(all.status, 200) << all.body;
  EXPECT_EQ(Body(all)["items"].size(), 2u);
  EXPECT_TRUE(Body(all)["next_cursor"].is_null());
  EXPECT_EQ(Body(Do("GET", base_ + "?active=true"))["items"].size(), 1u);
}

TEST_P(YardStaffHandlerTest, RequestFaults) {
  auto made = Do("POST", base_, R"({"code":"MR","first_name":"Mario","last_name":"Rossi"})");
  ASSERT_EQ(made.status, 201) << made.body;
  std::string emp = base_ + "/" + Body(made)["id"].get<std::string>();
  // Pairs the real employee's id with the other marina's path. The cases that use it carry an
  // unreadable body or date as well, so a 404 shows that the marina was checked before either was
  // read.
  std::string foreign = "/api/admin/v1/marinas/" + foreign_.ID() + "/yard/employees/" +
                        Body(made)["id"].get<std::string>();
  // Where a request has two faults, the expected status tells which is answered first. The first
  // case has an unknown field and no If-Match: 400 means the body won, 428 would mean the header
  // did. An If-Match that cannot be read counts as a conflict, not as a missing header.
  struct Case {
    std::string name, method, target, body;
    TestServer::HeaderList headers;
    int status;
    std::string type;
  } cases[] = {
      {"malformed patch before If-Match", "PATCH", emp, R"({"nickname":"x"})", {}, 400,
       "bad_request"},
      {"patch without If-Match", "PATCH", emp, R"({"code":"MX"})", {}, 428,
       "precondition_required"},
      {"unreadable If-Match", "PATCH", emp, R"({"code":"MX"})", {{"If-Match", "\"x\""}}, 412,
       "version_conflict"},
      {"calendar body not JSON", "PUT", emp + "/calendar", "[", {{"If-Match", "\"1\""}}, 400,
       "bad_request"},
      {"bad body in a marina out of reach", "POST", foreign + "/absences", "{", {}, 404,
       "not_found"},
      {"bad date in a marina out of reach", "GET", foreign + "/absences?from=2025-02-30", "", {},
       404, "not_found"},
      {"missing from_on reaches the service", "POST", emp + "/absences",
       R"({"to_on":"2025-07-01","kind":"vacation"})", {}, 400, "validation_failed"},
  };
  // The cases share one employee and must all be refused: a patch that got through would raise the
  // version and make the tag "1" in the calendar case stale.
  for (const Case& c : cases) {
    auto r = Do(c.method, c.target, c.body, c.headers);
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.body;
    EXPECT_EQ(Type(r), c.type) << c.name;
  }
  // The refused patches must leave no audit entry either.
  EXPECT_EQ(AuditRows("employee.update"), 0);

  // Both unreadable dates are named, in the order of the query.
  auto dates = Do("GET", emp + "/absences?from=2025-02-30&to=x");
  ASSERT_EQ(dates.status, 400) << dates.body;
  EXPECT_EQ(Issues(dates), json::parse(R"([["from","invalid"],["to","invalid"]])"));
  auto bad_on = Do("POST", emp + "/absences",
                   R"({"from_on":"2025-13-01","to_on":"2025-07-01","kind":"vacation"})");
  ASSERT_EQ(bad_on.status, 400) << bad_on.body;
  // Month 13 cannot be read, while to_on can, so only from_on is named.
  EXPECT_EQ(Issues(bad_on), json::parse(R"([["from_on","invalid"]])"));
  // Covers the refused POSTs of the table as well as the one just above.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM employee_absences"), 0);
}

TEST_P(YardStaffHandlerTest, Absences) {
  auto made = Do("POST", base_, R"({"code":"MR","first_name":"Mario","last_name":"Rossi"})");
  ASSERT_EQ(made.status, 201) << made.body;
  std::string abs = base_ + "/" + Body(made)["id"].get<std::string>() + "/absences";
  auto whole = Do("POST", abs, R"({"from_on":"2025-07-01","to_on":"2025-07-03","kind":"vacation"})");
  ASSERT_EQ(whole.status, 201) << whole.body;
  // Without minutes_per_day the field is left out of the answer, whereas a missing note comes back
  // as an empty string.
  EXPECT_FALSE(Body(whole).contains("minutes_per_day"));
  EXPECT_EQ(Body(whole)["note"], "");
  // An absence carries no version tag, and accordingly the DELETE below succeeds without If-Match.
  EXPECT_TRUE(whole.headers.Get("ETag").empty());
  auto part = Do("POST", abs,
                 R"({"from_on":"2025-08-01","to_on":"2025-08-01","kind":"leave",)"
                 R"("minutes_per_day":120,"note":"dentista"})");
  ASSERT_EQ(part.status, 201) << part.body;
  EXPECT_EQ(Body(part)["minutes_per_day"], 120);

  auto july = Do("GET", abs + "?from=2025-07-02&to=2025-07-31");
  ASSERT_EQ(july.status, 200) << july.body;
  // The filter selects by overlap: the absence of 1 to 3 July starts before the range but reaches
  // into it, while the one on 1 August lies outside.
  ASSERT_EQ(Body(july)["items"].size(), 1u);
  EXPECT_EQ(Body(july)["items"][0]["from_on"], "2025-07-01");
  // An empty from is read as no bound, not as an unreadable date, so both absences are listed.
  EXPECT_EQ(Body(Do("GET", abs + "?from="))["items"].size(), 2u);

  auto gone = Do("DELETE", abs + "/" + Body(whole)["id"].get<std::string>());
  EXPECT_EQ(gone.status, 204) << gone.body;
  EXPECT_EQ(Body(Do("GET", abs))["items"].size(), 1u);
}

TEST_P(YardStaffHandlerTest, PlannerBatchAndDelete) {
  // The rows are inserted in the order in which they refer to each other: the work order names the
  // customer and the vessel, and the task names the work order.
  const std::string customer = AddCustomer(marina_), vessel = store::NewID(),
                    order = store::NewID();
  db().Exec(ctx_,
            "INSERT INTO vessels (id, marina_id, name, loa_cm, beam_cm, created_at, updated_at) "
            "VALUES (?, ?, 'Aria', 1000, 350, ?, ?)",
            {vessel, marina_.ID(), now_, now_});
  db().Exec(ctx_,
            "INSERT INTO work_orders (id, marina_id, number, year, customer_id, vessel_id, "
            "status, created_at, updated_at) VALUES (?, ?, 1, 2025, ?, ?, 'planned', ?, ?)",
            {order, marina_.ID(), customer, vessel, now_, now_});
  store::WorkTask t;
  t.id = store::NewID();
  t.work_order_id = order;
  t.seq = 1;
  t.title = "Carena";
  t.status = "todo";
  // Thousandths of an hour, so nine hours: one more than the 480 minutes of a default working day,
  // which the planner counts as 8000.
  t.estimated_hours_milli = 9000;
  t.created_at = t.updated_at = now_;
  store::InsertWorkTask(ctx_, db(), marina_, t);
  auto made = Do("POST", base_, R"({"code":"MR","first_name":"Mario","last_name":"Rossi"})");
  ASSERT_EQ(made.status, 201) << made.body;
  const std::string emp = Body(made)["id"];
  const std::string planner = "/api/admin/v1/marinas/" + marina_.ID() + "/yard/planner";
  // Builds a batch with a single change. The extra text goes in right after the opening brace, so
  // it has to be a complete member with a trailing comma, as in "allow_overload":true, and an
  // empty one leaves the JSON untouched.
  auto batch = [&](int64_t hours, int64_t version, std::string_view extra = "") {
    return json{{"changes",
                 {{{"task_id", t.id},
                   {"employee_id", emp},
                   {"work_date", "2025-06-16"},
                   {"hours_milli", hours},
                   {"task_version", version}}}}}
               .dump()
               .insert(1, std::string(extra));
  };

  auto over = Do("PUT", planner + "/assignments", batch(9000, 1));
  ASSERT_EQ(over.status, 409) << over.body;
  EXPECT_EQ(Type(over), "capacity_exceeded");
  EXPECT_EQ(Body(over)["details"], (json{{"employee_id", emp},
                                         {"date", "2025-06-16"},
                                         {"capacity_milli", 8000},
                                         {"assigned_milli", 9000}}));
  // Sends task version 1 again and is accepted, so the refused batch did not raise it.
  auto ok = Do("PUT", planner + "/assignments", batch(9000, 1, R"("allow_overload":true,)"));
  ASSERT_EQ(ok.status, 200) << ok.body;
  EXPECT_EQ(Body(ok)["assignments"][0]["overload"], true);
  // Assigning hours moves the task from version 1 to 2, which makes the next batch, still naming
  // 1, stale.
  EXPECT_EQ(Body(ok)["tasks"], (json::array({{{"task_id", t.id}, {"version", 2}}})));
  auto stale = Do("PUT", planner + "/assignments", batch(1000, 1));
  EXPECT_EQ(stale.status, 412) << stale.body;
  EXPECT_EQ(Type(stale), "version_conflict");

  // Two unreadable days: two issues and nothing applied.
  json two = json::parse(batch(1000, 2));
  two["changes"][0]["work_date"] = "2025-02-30";
  // The copy is taken after the date was changed, so both entries carry the unreadable day. The
  // issues name the field without an index and therefore look alike.
  two["changes"].push_back(two["changes"][0]);
  auto dates = Do("PUT", planner + "/assignments", two.dump());
  ASSERT_EQ(dates.status, 400) << dates.body;
  EXPECT_EQ(Issues(dates),
            json::parse(R"([["changes.work_date","invalid"],["changes.work_date","invalid"]])"));
  const std::string id = Body(ok)["assignments"][0]["id"];
  const std::string foreign = "/api/admin/v1/marinas/" + foreign_.ID() +
                              "/yard/planner/assignments/" + id;
  // Without If-Match the answer is 428 even in a marina out of reach: here the header is checked
  // before the marina, unlike the bodies and dates in RequestFaults.
  EXPECT_EQ(Do("DELETE", foreign).status, 428);
  // Weak tags are accepted and compared by version. The assignment has its own version, still 1,
  // so the task's current version 2 does not match.
  EXPECT_EQ(Do("DELETE", planner + "/assignments/" + id, "", {{"If-Match", "W/\"2\""}}).status,
            412);
  auto gone = Do("DELETE", planner + "/assignments/" + id, "", {{"If-Match", "W/\"1\""}});
  EXPECT_EQ(gone.status, 204) << gone.body;
  // Only one assignment was deleted, so an empty table also proves that the refused batches stored
  // nothing.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM task_assignments"), 0);

  // A late order lists "late" first, then its open hours that no day before delivery can take;
  // a task needing no trade names none.
  db().Exec(ctx_, "UPDATE work_orders SET planned_delivery_on = ? WHERE id = ?",
            {calendar::Date::FromCivil(2025, 6, 10), order});
  auto risk = Do("GET", "/api/admin/v1/marinas/" + marina_.ID() + "/yard/at-risk");
  ASSERT_EQ(risk.status, 200) << risk.body;
  EXPECT_EQ(Body(risk)["today"], "2025-06-15");
  ASSERT_EQ(Body(risk)["items"].size(), 1u);
  // Delivery on 10 June is five days before today, so no free time is left, and with the
  // assignment deleted all 9000 of the estimate are open again.
  EXPECT_EQ(Body(risk)["items"][0]["reasons"],
            json::parse(R"([{"code":"late"},)"
                        R"({"code":"capacity","free_milli":0,"remaining_milli":9000}])"));
  EXPECT_EQ(Body(risk)["items"][0]["planned_delivery_on"], "2025-06-10");
  EXPECT_EQ(Body(risk)["items"][0]["vessel_name"], "Aria");
}

}  // namespace
}  // namespace vorlo::http::admin
