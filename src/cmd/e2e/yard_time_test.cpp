// A day of yard work end to end, through the built executable: yard settings that let workers
// issue materials, a worker linked to an employee and assigned to a task, timers started and
// stopped, hours entered by hand, the office's approval that freezes the cost and starts the
// order, materials and external costs, the final account as JSON and as a CSV file, billings
// up to the final invoice, the late records after it, and the worker's own days.
#include <gtest/gtest.h>

#include <chrono>

#include <fmt/chrono.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/time.h"
#include "cmd/e2e/harness.h"
#include "cmd/e2e/mooring.h"
#include "domain/auth/password.h"
#include "store/db/types.h"

namespace vorlo::cmd {
namespace {

using nlohmann::json;

// Reports a wrong status without stopping the test, then parses without throwing; malformed text
// yields a discarded value.
json TimeBody(const e2e::Response& r, int status) {
  EXPECT_EQ(r.status, status) << r.body;
  return json::parse(r.body, nullptr, false);
}

// Returns the parsed problem so that a caller can look further into it, as TimeField does for the
// offending field.
json TimeProblem(const e2e::Response& r, int status, std::string_view type) {
  EXPECT_EQ(r.status, status) << r.body;
  json p = json::parse(r.body, nullptr, false);
  EXPECT_EQ(p.value("type", ""), type) << r.body;
  return p;
}

// Joins the first error's field and code, so {"field": "ended_at", "code": "required"} reads
// "ended_at:required". A problem without errors gives an empty string, which then fails the
// caller's comparison. The key is tested first because indexing a const object by a missing key is
// undefined.
std::string TimeField(const json& problem) {
  if (!problem.contains("errors") || problem["errors"].empty()) return "";
  return problem["errors"][0].value("field", "") + ":" + problem["errors"][0].value("code", "");
}

// Cut to whole seconds, as %S would otherwise print a fraction. The Z is literal text, so the
// value must be in UTC, as the system clock's is.
std::string Instant(std::chrono::system_clock::time_point t) {
  return fmt::format("{:%Y-%m-%dT%H:%M:%S}Z", std::chrono::floor<std::chrono::seconds>(t));
}

class YardTimeEndToEndTest : public ::testing::TestWithParam<store::Kind> {};

// One order is carried through its whole life, and the steps depend on each other: planned, in
// progress on the first approval, completed, then invoiced. Amounts and versions checked late come
// from records made early, so moving a step changes what later checks should expect.
TEST_P(YardTimeEndToEndTest, TimersEntriesApprovalMaterialsAndBilling) {
  e2e::Server server(GetParam());
  e2e::Client c(server);
  ASSERT_EQ(c.Login().status, 200);
  const e2e::MooringSeed seed = e2e::SeedMooring(c);
  const std::string base = c.MarinaPath();
  const std::string yard = base + "/yard";

  const std::string rc = TimeBody(c.Get(base + "/revenue-classes"), 200)["items"][0]["id"];
  // The code doubles as the Italian name. get<std::string>() fixes the lambda's return type as a
  // string, not a JSON value.
  auto item = [&](std::string_view code, std::string_view type, std::string_view unit) {
    return TimeBody(c.Post(base + "/items", json{{"code", code},
                                                 {"name", {{"it", code}}},
                                                 {"item_type", type},
                                                 {"unit", unit},
                                                 {"price_includes_vat", false},
                                                 {"revenue_class_id", rc}}
                                                .dump()),
                    201)["id"]
        .get<std::string>();
  };
  const std::string labour = item("LAB", "labour", "hour");
  const std::string oil = item("OIL", "material", "piece");
  const std::string ext = item("EXT", "service", "lump");
  const std::string work_type =
      TimeBody(c.Post(yard + "/work-types",
                      json{{"code", "ENG"}, {"name", {{"it", "Motore"}}}}.dump()),
               201)["id"];
  // The trade's default cost, 2500, deliberately differs from the employee's 3500 below, so the
  // approved cost shows which of them was used.
  const std::string mech = TimeBody(c.Post(yard + "/qualifications",
                                           json{{"code", "mech"},
                                                {"name", {{"it", "Meccanico"}}},
                                                {"labour_item_id", labour},
                                                {"default_cost_cents", 2500}}
                                               .dump()),
                                    201)["id"];
  // Version 0 is the tag for settings that have not been saved yet. The markup is in basis points,
  // so 2000 is 20 per cent, and the external item must exist before it can be named here. Letting
  // workers issue materials is what the worker's stock movements further down rely on.
  TimeBody(c.Put(yard + "/settings",
                 json{{"workers_issue_materials", true},
                      {"external_markup_bp", 2000},
                      {"external_item_id", ext}}
                     .dump(),
                 {{"If-Match", "\"0\""}}),
           200);

  // Two lines, labour and oil, are expected to give a single task. The oil line's price of 1200 is
  // checked again when the worker issues the material.
  json order = TimeBody(
      c.Post(yard + "/work-orders",
             json{{"customer_id", seed.customer_id},
                  {"vessel_id", seed.vessel_id},
                  {"work_type_id", work_type},
                  {"manual_lines",
                   {{{"item_id", labour}, {"qty_milli", 4000}, {"unit_cents", 4000},
                     {"description", "Tagliando"}},
                    {{"item_id", oil}, {"qty_milli", 4000}, {"unit_cents", 1200}}}}}
                 .dump()),
      201);
  const std::string order_id = order["id"];
  const std::string number = order["number"];
  const std::string order_path = yard + "/work-orders/" + order_id;
  json tasks = TimeBody(c.Get(order_path + "/tasks"), 200);
  ASSERT_EQ(tasks["items"].size(), 1u) << tasks.dump();
  const std::string task = tasks["items"][0]["id"];

  // A worker of the yard, linked to an employee at 3500 an hour and assigned to the task.
  store::DB& db = server.db();
  Context ctx;
  // Taken once and used both for the rows' timestamps and for working out the future date further
  // down.
  const Time now = store::UTC(std::chrono::system_clock::now());
  const std::string worker_user = store::NewID();
  // The user is written straight to the database, with the owner's password hashed so that the
  // worker can sign in with the same constant.
  db.Exec(ctx, "INSERT INTO users (id, email, password_hash, name, created_at, updated_at) "
               "VALUES (?, 'worker@example.com', ?, 'Walter Worker', ?, ?)",
          {worker_user, auth::Hasher().Hash(e2e::kOwnerPassword), now, now});
  const std::string org = db.QueryRow(ctx, "SELECT organization_id FROM marinas WHERE id = ?",
                                      {c.MarinaID()})->Text(0);
  // The membership needs the user row and the marina's organization, so it follows both. It gives
  // the user the "yard" role at this marina.
  db.Exec(ctx, "INSERT INTO memberships (id, user_id, organization_id, marina_id, role, "
               "created_at, updated_at) VALUES (?, ?, ?, ?, 'yard', ?, ?)",
          {store::NewID(), worker_user, org, c.MarinaID(), now, now});
  // The link through user_id ties what the signed-in worker does to this employee, whose own
  // hourly cost prices the approved hours.
  const std::string employee = TimeBody(c.Post(yard + "/employees",
                                               json{{"code", "WW"},
                                                    {"first_name", "Walter"},
                                                    {"last_name", "Worker"},
                                                    {"hourly_cost_cents", 3500},
                                                    {"user_id", worker_user},
                                                    {"qualification_ids", {mech}}}
                                                   .dump()),
                                        201)["id"];
  // Has no user, trade or hours; exists so that the worker can ask for somebody else's timesheets.
  const std::string colleague = TimeBody(c.Post(yard + "/employees",
                                                json{{"code", "CC"},
                                                     {"first_name", "Carla"},
                                                     {"last_name", "Colleague"}}
                                                    .dump()),
                                         201)["id"];
  // The task version comes from the list read above, and nothing has changed the task since. The
  // planned day lies in 2031, yet the worker's hours of today on the same task are accepted below.
  TimeBody(c.Put(yard + "/planner/assignments",
                 json{{"changes", {{{"task_id", task},
                                    {"employee_id", employee},
                                    {"work_date", "2031-03-03"},
                                    {"hours_milli", 4000},
                                    {"task_version", tasks["items"][0]["version"]}}}}}
                     .dump()),
           200);
  // A second session: from here on w acts as the worker and c as the office.
  e2e::Client w(server);
  ASSERT_EQ(w.Login("worker@example.com", e2e::kOwnerPassword).status, 200);

  // Timers: one runs, a second is refused, the first start replays; stopped 40 minutes on.
  const auto started = std::chrono::system_clock::now() - std::chrono::minutes(40);
  // Kept in a variable because the replay below has to send exactly the same body.
  const json start_a = {{"client_ref", "a"}, {"task_id", task}, {"started_at", Instant(started)}};
  e2e::Response a = w.Post(base + "/timesheets/timer", start_a.dump());
  json timer = TimeBody(a, 201);
  EXPECT_EQ(a.Header("ETag"), "\"1\"");
  EXPECT_EQ(timer["status"], "running");
  EXPECT_EQ(timer["work_order_number"], number);
  // A different client_ref makes it a new request, so it meets the timer already running.
  TimeProblem(w.Post(base + "/timesheets/timer", json{{"client_ref", "b"}, {"task_id", task}}.dump()),
              409, "timer_already_running");
  // The repeated client_ref is recognised before the running timer is considered: the answer is
  // again 201 with the same id, not the 409 above.
  EXPECT_EQ(TimeBody(w.Post(base + "/timesheets/timer", start_a.dump()), 201)["id"], timer["id"]);
  const std::string timer_path = base + "/timesheets/" + timer["id"].get<std::string>();
  json stopped = TimeBody(w.Post(timer_path + "/stop", ""), 200);
  EXPECT_EQ(stopped["status"], "submitted");
  // 40 minutes is 0.6667 hours, kept to hundredths: 0.67, or 670 thousandths. The moments the
  // calls take are too short to move the result.
  EXPECT_EQ(stopped["hours_milli"], 670);

  // Hours by hand: refused forms write nothing; 1500 today is entered.
  auto entry = [&](json body) { return w.Post(base + "/timesheets", body.dump()); };
  // The refused forms all use "m0" and the accepted one "m1"; the list of two entries further down
  // confirms that none of the former was stored.
  EXPECT_EQ(TimeField(TimeProblem(entry({{"client_ref", "m0"}, {"task_id", task},
                                         {"hours_milli", 300}}),
                                  400, "validation_failed")),
            "hours_milli:invalid");
  // 16.25 hours is a readable value that is too long, so it has its own problem type and a 422,
  // not a field error.
  TimeProblem(entry({{"client_ref", "m0"}, {"task_id", task}, {"hours_milli", 16250}}), 422,
              "duration_too_long");
  // A start without an end or hours cannot give a duration, and the error names the end that is
  // lacking.
  EXPECT_EQ(TimeField(TimeProblem(entry({{"client_ref", "m0"}, {"task_id", task},
                                         {"started_at", Instant(started)}}),
                                  400, "validation_failed")),
            "ended_at:required");
  // Two days ahead in spite of the name, which leaves room for a marina whose local day runs ahead
  // of the zone used here.
  const std::string tomorrow =
      (calendar::In(now + std::chrono::hours(48), nullptr)).String();
  EXPECT_EQ(TimeField(TimeProblem(entry({{"client_ref", "m0"}, {"task_id", task},
                                         {"hours_milli", 1000}, {"work_date", tomorrow}}),
                                  400, "validation_failed")),
            "work_date:future");
  // A date in another format fails as a bad request, while the well-formed future date above was a
  // validation error on a named field.
  TimeProblem(entry({{"client_ref", "m0"}, {"task_id", task}, {"hours_milli", 1000},
                     {"work_date", "31/01/2025"}}),
              400, "bad_request");
  e2e::Response manual = entry({{"client_ref", "m1"}, {"task_id", task}, {"hours_milli", 1500}});
  json hours = TimeBody(manual, 201);
  EXPECT_EQ(hours["source"], "manual");
  TimeProblem(w.Get(base + "/timesheets?from=2025-13-01"), 400, "bad_request");
  // Asking for a colleague's entries gives an empty list: neither an error nor the worker's own
  // entries.
  EXPECT_EQ(TimeBody(w.Get(base + "/timesheets?employee_id=" + colleague), 200)["items"],
            json::array());
  // The stopped timer and the manual "m1".
  EXPECT_EQ(TimeBody(w.Get(base + "/timesheets"), 200)["items"].size(), 2u);

  // The office approves: a stale version approves none; then the cost is frozen and the order
  // starts.
  const std::string approve = base + "/timesheets/approve";
  // One entry is current and the other is not: stopping the timer took it from version 1 to 2. The
  // batch must fail as a whole.
  TimeProblem(c.Post(approve, json{{"entries", {{{"id", hours["id"]}, {"version", 1}},
                                                {{"id", stopped["id"]}, {"version", 1}}}}}
                                  .dump()),
              412, "version_conflict");
  // Still planned, so the valid half of the refused batch was not approved either.
  EXPECT_EQ(TimeBody(c.Get(order_path), 200)["status"], "planned");
  EXPECT_EQ(TimeField(TimeProblem(c.Post(approve, json{{"entries", json::array()}}.dump()), 400,
                                  "validation_failed")),
            "entries:invalid");
  // The same entry at the same version now passes on its own, which also shows that the failed
  // batch did not touch it.
  json approved =
      TimeBody(c.Post(approve, json{{"entries", {{{"id", hours["id"]}, {"version", 1}}}}}.dump()),
               200);
  ASSERT_EQ(approved["items"].size(), 1u);
  // 1.5 hours at the employee's 3500 is 5250; the trade's default of 2500 would have given 3750.
  EXPECT_EQ(approved["items"][0]["cost_cents"], 5250);
  EXPECT_EQ(approved["items"][0]["cost_rate_cents"], 3500);
  EXPECT_EQ(TimeBody(c.Get(order_path), 200)["status"], "in_progress");
  // A reason of blanks counts as none. The refusal leaves the version at 2, so the next call can
  // send the same tag.
  TimeProblem(c.Post(timer_path + "/reject", json{{"reason", " "}}.dump(), {{"If-Match", "\"2\""}}),
              400, "validation_failed");
  // Rejecting the timer leaves the 1.5 manual hours as the order's approved time, which the
  // account's total depends on.
  EXPECT_EQ(TimeBody(c.Post(timer_path + "/reject", json{{"reason", "troppo"}}.dump(),
                            {{"If-Match", "\"2\""}}),
                     200)["status"],
            "rejected");

  // Materials by the worker, priced from the order; a return beyond the issue is refused.
  const std::string moves = base + "/stock-movements";
  // No price is sent: the 1200 comes from the order's oil line, as the item was created without
  // one, and is not marked as overridden.
  json issued = TimeBody(w.Post(moves, json{{"work_order_id", order_id},
                                            {"task_id", task},
                                            {"item_id", oil},
                                            {"kind", "issue"},
                                            {"qty_milli", 2000}}
                                           .dump()),
                         201);
  EXPECT_EQ(issued["unit_price_cents"], 1200);
  EXPECT_EQ(issued["price_overridden"], false);
  EXPECT_EQ(issued["item_code"], "OIL");
  // 2500 against the 2000 issued, so the return would leave less than nothing on the order.
  TimeProblem(w.Post(moves, json{{"work_order_id", order_id}, {"task_id", task},
                                 {"item_id", oil}, {"kind", "return"}, {"qty_milli", 2500}}
                                .dump()),
              422, "return_exceeds_issued");
  EXPECT_EQ(TimeField(TimeProblem(c.Post(moves, json{{"work_order_id", order_id},
                                                     {"item_id", oil},
                                                     {"kind", "use"},
                                                     {"qty_milli", 1000}}
                                                    .dump()),
                                  400, "validation_failed")),
            "kind:invalid");
  // One movement: the excessive return and the unknown kind stored nothing.
  EXPECT_EQ(TimeBody(c.Get(moves + "?work_order_id=" + order_id), 200)["items"].size(), 1u);

  // An external cost without price takes the markup.
  const std::string costs = order_path + "/external-costs";
  e2e::Response made = c.Post(costs, json{{"supplier_name", "Velerie"}, {"cost_cents", 10000}}.dump());
  json cost = TimeBody(made, 201);
  // 10000 plus the 20 per cent markup from the settings is 12000, and the item is the one the
  // settings name for external costs.
  EXPECT_EQ(cost["price_cents"], 12000);
  EXPECT_EQ(cost["item_id"], ext);
  EXPECT_EQ(made.Header("ETag"), "\"1\"");
  // A price sent by the caller is checked, not replaced by the markup.
  EXPECT_EQ(TimeField(TimeProblem(c.Post(costs, json{{"supplier_name", "X"},
                                                     {"cost_cents", 100},
                                                     {"price_cents", -1}}
                                                    .dump()),
                                  400, "validation_failed")),
            "price_cents:negative");
  EXPECT_EQ(TimeBody(c.Get(costs), 200)["items"].size(), 1u);

  // The final account, as JSON and as a file.
  json account = TimeBody(c.Get(order_path + "/account"), 200);
  EXPECT_EQ(account["work_order_id"], order_id);
  EXPECT_FALSE(account["lines"].empty());
  // Compared whole, so asking for JSON by name must equal the default answer in every value.
  EXPECT_EQ(TimeBody(c.Get(order_path + "/account?format=json"), 200), account);
  e2e::Response csv = c.Get(order_path + "/account?format=csv");
  EXPECT_EQ(csv.status, 200);
  EXPECT_EQ(csv.Header("Content-Type"), "text/csv; charset=utf-8");
  // The order number is part of the file name, which is sent in the extended UTF-8 form.
  EXPECT_EQ(csv.Header("Content-Disposition"),
            "attachment; filename*=UTF-8''vorlo-consuntivo-" + number + ".csv");
  // rfind with position 0 is a starts-with test: the byte order mark must open the file. The next
  // search begins after its three bytes, so a second mark anywhere would be found.
  EXPECT_EQ(csv.body.rfind("\xEF\xBB\xBF", 0), 0u);
  EXPECT_EQ(csv.body.find("\xEF\xBB\xBF", 3), std::string::npos);  // one mark only
  // The owner reads English: English labels and total, decimal commas all the same.
  EXPECT_NE(csv.body.find("Key;Source;Item;Description;Quantity"), std::string::npos) << csv.body;
  // The leading line break pins the label to the start of a row. The fifth column is the quantity:
  // 1,500 is the approved 1.5 hours, without the rejected timer's 0.67 or the two pieces of oil.
  EXPECT_NE(csv.body.find("\r\nTotal;;;;1,500;"), std::string::npos) << csv.body;
  e2e::Response book = c.Get(order_path + "/account?format=xlsx");
  EXPECT_EQ(book.status, 200);
  // An xlsx workbook is a ZIP archive, and those begin with these two letters.
  EXPECT_EQ(book.body.substr(0, 2), "PK");

  // Billings: a dry run writes nothing; progress, then final only once completed.
  const std::string bills = order_path + "/billings";
  const json progress = {{"kind", "progress"}, {"amount_cents", 3000}};
  // A dry run answers 200 where a real billing answers 201, and the empty list read afterwards
  // confirms that nothing was kept.
  json dry = TimeBody(c.Post(bills + "?dry_run=true", progress.dump()), 200);
  EXPECT_EQ(dry["dry_run"], true);
  EXPECT_FALSE(dry.contains("billing"));
  EXPECT_EQ(TimeBody(c.Get(bills), 200)["items"], json::array());
  TimeProblem(c.Post(bills, json{{"kind", "progress"}, {"amount_cents", 3000},
                                 {"due_on", "31/01/2025"}}
                                .dump()),
              400, "bad_request");
  json billed = TimeBody(c.Post(bills, progress.dump()), 201);
  EXPECT_FALSE(billed["charge_id"].get<std::string>().empty());
  // The order is still in progress, so a final billing is refused until the transition below
  // completes it.
  TimeProblem(c.Post(bills, json{{"kind", "final"}}.dump()), 409, "invalid_transition");
  // Read afresh because the steps above may have moved the order's version; a fixed number would
  // break whenever one is added.
  const int64_t version = TimeBody(c.Get(order_path), 200)["version"];
  TimeBody(c.Post(order_path + "/transition", json{{"action", "complete"}}.dump(),
                  {{"If-Match", fmt::format("\"{}\"", version)}}),
           200);
  TimeBody(c.Post(bills, json{{"kind", "final"}}.dump()), 201);
  EXPECT_EQ(TimeBody(c.Get(order_path), 200)["status"], "invoiced");
  // Progress and final: the dry run, the bad date and the early final left no record.
  EXPECT_EQ(TimeBody(c.Get(bills), 200)["items"].size(), 2u);

  // After the invoice: the office's cost is late, the worker's material refused.
  EXPECT_EQ(TimeBody(c.Post(costs, json{{"supplier_name", "Tardi"}, {"cost_cents", 500}}.dump()),
                     201)["late"],
            true);
  TimeProblem(w.Post(moves, json{{"work_order_id", order_id}, {"task_id", task},
                                 {"item_id", oil}, {"kind", "issue"}, {"qty_milli", 1000}}
                                .dump()),
              409, "work_order_closed");
  // Made after the late cost, so there is something to bill beyond the final invoice. The answer
  // has to name the charge it corrects.
  json adjusted = TimeBody(c.Post(bills, json{{"kind", "adjustment"}}.dump()), 201);
  EXPECT_FALSE(adjusted.value("corrects_charge_id", "").empty()) << adjusted.dump();

  // The worker's days: the assignment and no running timer.
  json mine = TimeBody(w.Get(yard + "/my-work"), 200);
  EXPECT_EQ(mine["employee_id"], employee);
  EXPECT_FALSE(mine.contains("running_timer"));
  // The office user is linked to no employee here and gets an empty list with a 200, not an error.
  EXPECT_EQ(TimeBody(c.Get(yard + "/my-work"), 200)["assignments"], json::array());
  EXPECT_TRUE(server.Stop()) << server.Log();
}

// One full run for every store kind that TestKinds() returns; KindNamer supplies the suffix of the
// test's name.
INSTANTIATE_TEST_SUITE_P(Engines, YardTimeEndToEndTest, ::testing::ValuesIn(store::TestKinds()),
                         store::KindNamer());

}  // namespace
}  // namespace vorlo::cmd
