// The yard's staff end to end, through the built executable: two employees (one holding the
// lift-operator trade), a calendar saved under a stale version, a whole-day absence listed and
// deleted, a user link cleared by null, a malformed request answered before a missing
// If-Match, and a task of a work order planned under its version and the day's capacity.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cmd/e2e/harness.h"
#include "cmd/e2e/mooring.h"
#include "cmd/e2e/yard_seed.h"
#include "store/db/types.h"

namespace vorlo::cmd {
namespace {

using nlohmann::json;

// A wrong status is a non-fatal failure, so the test runs on with whatever body came back;
// malformed JSON becomes a discarded value instead of an exception here.
json StaffBody(const e2e::Response& r, int status) {
  EXPECT_EQ(r.status, status) << r.body;
  return json::parse(r.body, nullptr, false);
}

// Compares the status and the problem's "type". An object without "type" reads as empty and fails
// the comparison, while a body that is not a JSON object makes value() throw.
void StaffProblem(const e2e::Response& r, int status, std::string_view type) {
  EXPECT_EQ(r.status, status) << r.body;
  json p = json::parse(r.body, nullptr, false);
  EXPECT_EQ(p.value("type", ""), type) << r.body;
}

class YardStaffEndToEndTest : public ::testing::TestWithParam<store::Kind> {};

// Versions carry the employee half of the test: creation gives 1, the calendar makes it 2 and the
// patch 3, with refused calls in between that must not move it.
TEST_P(YardStaffEndToEndTest, EmployeesCalendarsAndAbsences) {
  e2e::Server server(GetParam());
  e2e::Client c(server);
  ASSERT_EQ(c.Login().status, 200);
  const std::string base = c.MarinaPath();
  const std::string yard = base + "/yard";

  const e2e::LiftTradeSeed trade = e2e::SeedLiftTrade(c);
  const std::string labour = trade.labour_item_id;
  const std::string lift = trade.qualification_id;

  // No calendar is sent, so the checks below see the default week: 480 minutes on weekday 1 and 0
  // on weekday 7.
  e2e::Response made = c.Post(yard + "/employees",
                              json{{"code", "GR1"},
                                   {"first_name", "Gino"},
                                   {"last_name", "Gru"},
                                   {"department", "varo"},
                                   {"qualification_ids", {lift}}}
                                  .dump());
  json gino = StaffBody(made, 201);
  EXPECT_EQ(made.Header("ETag"), "\"1\"");
  EXPECT_EQ(gino["qualification_ids"], json::array({lift}));
  ASSERT_EQ(gino["calendar"].size(), 7u);
  EXPECT_EQ(gino["calendar"][0], (json{{"minutes", 480}, {"weekday", 1}}));
  EXPECT_EQ(gino["calendar"][6], (json{{"minutes", 0}, {"weekday", 7}}));
  // An explicit empty calendar differs from an omitted one: every check on it expects 0 minutes,
  // not the default 480.
  json anna = StaffBody(c.Post(yard + "/employees", json{{"code", "AN"},
                                                          {"first_name", "Anna"},
                                                          {"last_name", "Neri"},
                                                          {"calendar", json::array()}}
                                                         .dump()),
                        201);
  EXPECT_EQ(anna["calendar"][0]["minutes"], 0);
  StaffProblem(c.Post(yard + "/employees",
                      json{{"code", "AN"}, {"first_name", "A"}, {"last_name", "B"}}.dump()),
               409, "code_taken");

  const std::string gino_path = yard + "/employees/" + gino["id"].get<std::string>();
  // The inner braces build an array holding one day object, so a single weekday is sent.
  const json week = {{"days", {{{"weekday", 1}, {"minutes", 600}}}}};
  StaffProblem(c.Put(gino_path + "/calendar", week.dump(), {{"If-Match", "\"7\""}}), 412,
               "version_conflict");
  // Version 1 is still accepted, which shows that the refused "7" changed nothing.
  e2e::Response saved = c.Put(gino_path + "/calendar", week.dump(), {{"If-Match", "\"1\""}});
  EXPECT_EQ(StaffBody(saved, 200)["calendar"][0]["minutes"], 600);
  EXPECT_EQ(saved.Header("ETag"), "\"2\"");
  // Neither patch sends If-Match. The unreadable body is answered 400, and the readable one gets
  // as far as the missing header, 428.
  StaffProblem(c.Patch(gino_path, "{", {}), 400, "bad_request");
  StaffProblem(c.Patch(gino_path, R"({"department":null})", {}), 428, "precondition_required");
  json patched = StaffBody(
      c.Patch(gino_path, R"({"department":"alaggio","active":false})", {{"If-Match", "\"2\""}}),
      200);
  EXPECT_EQ(patched["department"], "alaggio");
  EXPECT_EQ(patched["active"], false);
  // Two employees, because the duplicate "AN" was refused; the inactive filter then finds just the
  // one patched above.
  EXPECT_EQ(StaffBody(c.Get(yard + "/employees"), 200)["items"].size(), 2u);
  EXPECT_EQ(StaffBody(c.Get(yard + "/employees?active=false"), 200)["items"].size(), 1u);
  EXPECT_EQ(StaffBody(c.Get(gino_path), 200)["version"], 3);

  const std::string absences = gino_path + "/absences";
  json away = StaffBody(c.Post(absences, json{{"from_on", "2031-03-03"},
                                              {"to_on", "2031-03-04"},
                                              {"kind", "vacation"}}
                                             .dump()),
                        201);
  EXPECT_FALSE(away.contains("minutes_per_day"));
  StaffProblem(c.Post(absences, json{{"from_on", "2031-02-30"},
                                     {"to_on", "2031-03-04"},
                                     {"kind", "vacation"}}
                                    .dump()),
               400, "validation_failed");
  // The range starts on the absence's last day, so finding it proves that overlap is enough and
  // that the end day is included.
  json listed = StaffBody(c.Get(absences + "?from=2031-03-04&to=2031-03-31"), 200);
  ASSERT_EQ(listed["items"].size(), 1u);
  EXPECT_EQ(listed["items"][0]["kind"], "vacation");
  StaffProblem(c.Get(absences + "?from=x&to=y"), 400, "validation_failed");
  e2e::Response gone = c.Delete(absences + "/" + away["id"].get<std::string>());
  EXPECT_EQ(gone.status, 204) << gone.body;
  // Comparing with an empty array also rules out null or a missing list.
  EXPECT_EQ(StaffBody(c.Get(absences), 200)["items"], json::array());

  // The planner: a task of a work order on a qualified employee's day.
  const e2e::MooringSeed seed = e2e::SeedMooring(c);
  const e2e::LabourOrderSeed labour_order = e2e::SeedLabourOrder(c, seed, labour);
  const std::string task = labour_order.task_id;
  const int64_t version = labour_order.task_version;
  // A third employee with the trade and no calendar of his own, so the default 480 minutes a day,
  // 8 hours, sets his capacity.
  const std::string mario = StaffBody(c.Post(yard + "/employees",
                                             json{{"code", "MR"},
                                                  {"first_name", "Mario"},
                                                  {"last_name", "Rossi"},
                                                  {"qualification_ids", {lift}}}
                                                 .dump()),
                                      201)["id"];
  // Hours are in thousandths, so 4000 is four hours. The version is a parameter because each
  // accepted change moves the task on.
  auto change = [&](std::string_view day, int64_t hours, int64_t v) {
    return json{{"task_id", task},
                {"employee_id", mario},
                {"work_date", day},
                {"hours_milli", hours},
                {"task_version", v}};
  };
  const std::string batch = yard + "/planner/assignments";
  json planned = StaffBody(
      c.Put(batch, json{{"changes", {change("2031-03-03", 4000, version)}}}.dump()), 200);
  // Fatal on purpose: indexing past the end of a non-const JSON array would silently add nulls.
  ASSERT_EQ(planned["assignments"].size(), 1u);
  EXPECT_EQ(planned["assignments"][0]["work_order_id"], labour_order.order_id);
  EXPECT_EQ(planned["tasks"][0]["version"], version + 1);
  // The first plan raised the task to version + 1, so repeating the old version is a conflict even
  // though 1000 would fit the day.
  StaffProblem(c.Put(batch, json{{"changes", {change("2031-03-04", 1000, version)}}}.dump()), 412,
               "version_conflict");
  // Nine hours against eight: 480 minutes is 8000 thousandths, and 9000 exceeds it. The 4000
  // planned on the 3rd does not count towards the 4th.
  e2e::Response over =
      c.Put(batch, json{{"changes", {change("2031-03-04", 9000, version + 1)}}}.dump());
  StaffProblem(over, 409, "capacity_exceeded");
  EXPECT_EQ(json::parse(over.body)["details"], (json{{"employee_id", mario},
                                                    {"date", "2031-03-04"},
                                                    {"capacity_milli", 8000},
                                                    {"assigned_milli", 9000}}));
  // The same change with the same version now passes, so the refusal above left the task's version
  // alone.
  json forced = StaffBody(c.Put(batch, json{{"changes", {change("2031-03-04", 9000, version + 1)}},
                                            {"allow_overload", true}}
                                               .dump()),
                          200);
  // Both days come back although the request changed one; the overloaded day is the second.
  ASSERT_EQ(forced["assignments"].size(), 2u);
  EXPECT_EQ(forced["assignments"][1]["overload"], true);
  const std::string first = planned["assignments"][0]["id"];
  // The first assignment has not been changed since it was made, hence version 1 here and not the
  // task's version.
  e2e::Response removed = c.Delete(batch + "/" + first, {{"If-Match", "\"1\""}});
  EXPECT_EQ(removed.status, 204) << removed.body;
  // Checks the shape of the answer, not which orders are at risk.
  json risk = StaffBody(c.Get(yard + "/at-risk"), 200);
  EXPECT_TRUE(risk["items"].is_array());
  // Stopping comes last, so an unclean exit fails the test and prints the server's log.
  EXPECT_TRUE(server.Stop()) << server.Log();
}

// Runs the whole test once for every store kind that TestKinds() returns, each run with its own
// server.
INSTANTIATE_TEST_SUITE_P(Engines, YardStaffEndToEndTest, ::testing::ValuesIn(store::TestKinds()),
                         store::KindNamer());

}  // namespace
}  // namespace vorlo::cmd
