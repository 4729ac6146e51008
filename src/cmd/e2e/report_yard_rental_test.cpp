// The rental and yard reports end to end, through the built executable. Rental: a unit with
// a booking and a block on one day and nothing the next, seen by a rental clerk (reports.rental
// only) as utilisation, as revenue of a charge raised for the booking, and refused on the yard
// report. Yard: an employee's Monday and Tuesday against the calendar, an absence and an
// assignment, an approved timesheet entry, the lift window of three machines, and a CSV.
#include <gtest/gtest.h>

#include <tuple>

#include <nlohmann/json.hpp>

#include "base/time.h"
#include "cmd/e2e/harness.h"
#include "cmd/e2e/rental.h"
#include "store/db/types.h"

namespace vorlo::cmd {
namespace {

using nlohmann::json;

// The status check is an EXPECT, so a mismatch is recorded with the body printed and the test goes
// on. Parsing runs with exceptions off: a body that is not JSON comes back as a discarded value,
// not as a thrown parse error.
json Answer(const e2e::Response& r, int status) {
  EXPECT_EQ(r.status, status) << r.body;
  return json::parse(r.body, nullptr, false);
}

// The problem's type, and that it names `field`.
void Refused(const e2e::Response& r, int status, std::string_view type,
             std::string_view field = {}) {
  EXPECT_EQ(r.status, status) << r.body;
  json doc = json::parse(r.body, nullptr, false);
  EXPECT_EQ(doc.value("type", ""), type) << r.body;
  if (!field.empty()) {
    // The field is searched for as plain text anywhere in the body, so this proves that the answer
    // mentions it, not which error entry carries it. Callers that leave `field` out skip the
    // check.
    EXPECT_NE(r.body.find(field), std::string::npos) << r.body;
  }
}

// Holds no state of its own. The parameter is the database engine, and the test body starts its
// own server on it, so the engines share no rows.
class YardRentalReportEndToEndTest : public ::testing::TestWithParam<store::Kind> {};

TEST_P(YardRentalReportEndToEndTest, RentalAndYardReportsByTheirOwnGrants) {
  e2e::Server server(GetParam());
  e2e::Client c(server);
  // An ASSERT, because the marina path, the seeding and the later requests of this client need the
  // session.
  ASSERT_EQ(c.Login().status, 200);
  const std::string m = c.MarinaPath();
  store::DB& db = server.db();
  Context ctx;
  Time now = store::UTC(std::chrono::system_clock::now());
  // A rental clerk (reports.rental only) and an office member (reports.operational only).
  e2e::AddMember(server, c.MarinaID(), "clerk@example.com", "rental");
  e2e::AddMember(server, c.MarinaID(), "office@example.com", "office");
  e2e::Client clerk(server);
  ASSERT_EQ(clerk.Login("clerk@example.com", e2e::kOwnerPassword).status, 200);
  e2e::Client office(server);
  ASSERT_EQ(office.Login("office@example.com", e2e::kOwnerPassword).status, 200);

  // The fleet: unit U1 and an hourly formula; the default window 16–38 gives 22 slots.
  const calendar::Date day = e2e::NightAhead(2);
  // The prices run from five days before to thirty days after the report day, so the booking made
  // on `day` falls inside them.
  const e2e::RentalPrices prices = e2e::SeedRentalPrices(c, day.AddDays(-5), day.AddDays(30));
  // The vessel serves twice: the rental unit is built on it here, and the work order of the yard
  // half names it later.
  json vessel = Answer(c.Post(m + "/vessels", R"({"name":"Gabbiano","hull_type":"monohull_motor",)"
                                              R"("loa_cm":600,"beam_cm":250})"),
                       201);
  json unit = Answer(c.Post(m + "/rental/units",
                            json{{"vessel_id", vessel["id"]}, {"code", "U1"}, {"category", "rib"},
                                 {"seats", 6}, {"licence", "never"}, {"fuel_type", "petrol"},
                                 {"tank_milli", 60000}, {"deposit_cents", 50000},
                                 {"item_id", prices.boat}}
                                .dump()),
                     201);
  json hourly = Answer(c.Post(m + "/rental/formulas", json{{"code", "ORA"},
                                                           {"name", {{"it", "Ora"}}},
                                                           {"kind", "hourly"}}
                                                          .dump()),
                       201);
  // A point is a date and a slot number on it. Ends are exclusive: the booking from 20 to 29 takes
  // 9 slots, and the block from 16 to 20 is accepted although the booking starts at slot 20.
  auto point = [&](int64_t slot) { return json{{"date", day.String()}, {"slot", slot}}; };
  json booking = Answer(c.Post(m + "/rental/bookings",
                               json{{"unit_id", unit["id"]}, {"formula_id", hourly["id"]},
                                    {"start", point(20)}, {"end", point(29)},
                                    {"renter", {{"name", "Ugo"}}}}
                                   .dump()),
                        201);
  // Creating the booking must already confirm it, with no further step. The slot counts below
  // build on that, so the test stops here otherwise.
  ASSERT_EQ(booking["status"], "confirmed") << booking.dump();
  // The block takes 4 of the day's 22 slots out of what can be rented, and this is where the 18
  // available slots of the report come from.
  Answer(c.Post(m + "/rental/blocks", json{{"unit_id", unit["id"]}, {"from", point(16)},
                                           {"to", point(20)}, {"reason", "maintenance"}}
                                          .dump()),
         201);

  // Both ends of the period count: `day` to `day` + 1 is two days, and with one unit that makes
  // two records.
  const std::string period = "?from=" + day.String() + "&to=" + day.AddDays(1).String();
  const std::string rental = m + "/reports/rental" + period;
  // No view is asked for, so this also fixes utilisation as the default view of the rental report.
  json r = Answer(clerk.Get(rental), 200);
  EXPECT_EQ(r["report"], "rental");
  EXPECT_EQ(r["view"], "utilisation");
  ASSERT_EQ(r["records"].size(), 2u) << r.dump();
  const json& d0 = r["records"][0];
  EXPECT_EQ(d0["date"], day.String());
  EXPECT_EQ(d0["unit_code"], "U1");
  // 22 slots less the 4 blocked leave 18, and the booking fills 9 of them: 9 * 10000 / 18 = 5000
  // basis points. The booking does not lower the available count, only the block does.
  EXPECT_EQ(d0["available_slots"], 18);
  EXPECT_EQ(d0["rented_slots"], 9);
  EXPECT_EQ(d0["utilisation_bp"], 5000);
  EXPECT_EQ(d0["ref"], (json{{"id", unit["id"]}, {"label", "U1"}, {"type", "rental_unit"}}));
  // The utilisation view carries neither money nor booking numbers. Those belong to the revenue
  // view, which in turn has no slot counts.
  EXPECT_FALSE(d0.contains("net_cents"));
  EXPECT_FALSE(d0.contains("booking_number"));
  const json& d1 = r["records"][1];
  // The day with neither booking nor block still gets a record, with the full 22 slots and a
  // utilisation of 0.
  EXPECT_EQ(d1["available_slots"], 22);
  EXPECT_EQ(d1["rented_slots"], 0);
  EXPECT_EQ(d1["utilisation_bp"], 0);
  // The total is worked out from the summed slots, 9 * 10000 / (18 + 22) = 2250. The mean of the
  // two daily figures would be 2500, so the expected value tells the two methods apart.
  EXPECT_EQ(r["totals"], (json{{"records", 2}, {"available_slots", 40}, {"rented_slots", 9},
                               {"utilisation_bp", 2250}}));

  // A receipt raised for the booking (a walk-in renter): its lines are the revenue view.
  const std::string charge = store::NewID();
  // The charge is written straight to the database and has no customer. `origin_type` and
  // `origin_id` are its only tie to the booking, and `issued_on` is `day`, inside the report's
  // period.
  db.Exec(ctx, "INSERT INTO charges (id, marina_id, number, origin_type, origin_id, issued_on, "
               "due_on, total_cents, net_cents, vat_cents, fiscal_mode, created_at, updated_at) "
               "VALUES (?, ?, 'A-R1', 'rental', ?, ?, ?, 12200, 10000, 2200, 'receipt', ?, ?)",
          {charge, c.MarinaID(), booking["id"].get<std::string>(), day, day, now, now});
  int seq = 0;
  // The two nets add up to the charge's 10000. At 22 % their VAT is 1760 and 440, together 2200,
  // and their gross 9760 and 2440, together 12200, so the lines agree with the header row above.
  for (auto [item, net, plan] : {std::tuple{prices.boat, int64_t{8000}, "boat"},
                                 std::tuple{std::string(), int64_t{2000}, "rental:fuel"}}) {
    db.Exec(ctx, "INSERT INTO charge_lines (id, marina_id, charge_id, seq, description, "
                 "item_id, net_cents, vat_cents, gross_cents, vat_rate_bp, plan_key, "
                 "created_at, updated_at) VALUES (?, ?, ?, ?, 'Noleggio', ?, ?, ?, ?, 2200, ?, "
                 "?, ?)",
            {store::NewID(), c.MarinaID(), charge, ++seq, store::Value::OrNull(item), net,
             net * 22 / 100, net * 122 / 100, plan, now, now});
  }
  // Assigning to `r` destroys the document that `d0` and `d1` refer into, so neither may be used
  // from here on.
  r = Answer(clerk.Get(rental + "&view=revenue"), 200);
  EXPECT_EQ(r["view"], "revenue");
  ASSERT_EQ(r["records"].size(), 2u) << r.dump();
  int64_t net = 0;
  for (const json& line : r["records"]) {
    // Summing the nets checks the amounts without depending on the order of the lines, which is
    // checked separately below.
    net += line["net_cents"].get<int64_t>();
    EXPECT_EQ(line["booking_number"], booking["number"]);
    EXPECT_EQ(line["booking_number"].get<std::string>().substr(0, 2), "NL");
    // The number is "NL", four characters and then "-000001", the first of its series. The four
    // characters in between are not checked here.
    EXPECT_EQ(line["booking_number"].get<std::string>().substr(6), "-000001");
    EXPECT_FALSE(line.contains("available_slots"));
  }
  EXPECT_EQ(net, 10000);
  // Two lines of one charge on one day come out in order of line kind.
  EXPECT_EQ(r["records"][0]["line_kind"], "fuel");
  // The boat line was inserted first, with seq 1, yet comes second. The plan key "rental:fuel" is
  // reported as kind "fuel" and "boat" as "unit", and "fuel" sorts before "unit".
  EXPECT_EQ(r["records"][1]["line_kind"], "unit");
  EXPECT_EQ(r["totals"]["net_cents"], 10000);

  // A grouping is checked against the chosen view: `line_kind` is refused for damages, and the
  // answer blames `group_by`, not `view`.
  Refused(clerk.Get(rental + "&view=damages&group_by=line_kind"), 422, "invalid_report_filter",
          "group_by");
  Refused(clerk.Get(rental + "&unit_id=" + std::string(40, 'a')), 422, "invalid_report_filter",
          "unit_id");
  // View names are case-sensitive: "revenue" was accepted above, "Revenue" is refused.
  Refused(clerk.Get(rental + "&view=Revenue"), 422, "invalid_report_filter", "view");
  Refused(clerk.Get(rental + "&category=" + std::string(65, 'k')), 422, "invalid_report_filter",
          "category");
  // A well-formed category that no unit has is no error. It gives an empty list with 200, unlike
  // the 65-character one just refused.
  EXPECT_TRUE(Answer(clerk.Get(rental + "&category=kayak"), 200)["records"].empty());
  // A period that ends before it starts has a problem type of its own, and no field is asked for
  // here.
  Refused(clerk.Get(m + "/reports/rental?from=" + day.AddDays(1).String() + "&to=" +
                    day.String()),
          422, "invalid_period");
  Refused(clerk.Get(m + "/reports/yard" + period), 403, "forbidden");
  // A bad view still answers 403 and not 422: the grant is checked before the parameters, so a
  // caller without it learns nothing about them.
  Refused(clerk.Get(m + "/reports/yard" + period + "&view=x"), 403, "forbidden");
  // The operational reports' grant opens neither, also with a malformed parameter.
  for (const char* report : {"/reports/rental", "/reports/yard"}) {
    Refused(office.Get(m + report + period), 403, "forbidden");
    Refused(office.Get(m + report + period + "&view=x"), 403, "forbidden");
  }

  // The yard: employee E, 480 minutes on Mondays and Tuesdays, 120 minutes off on Monday, 9000
  // assigned on Tuesday, an approved entry of 1500 at 35.00 an hour.
  calendar::Date monday = e2e::NightAhead(7);
  while (monday.ISOWeekday() != 1) monday = monday.AddDays(1);
  // The loop above moves forward by at most six days to reach a Monday, so the weekdays hold
  // whatever day the test runs on.
  const calendar::Date tuesday = monday.AddDays(1);
  json customer =
      Answer(c.Post(m + "/customers", json{{"kind", "person"}, {"first_name", "Ada"},
                                          {"last_name", "Rossi"}}
                                          .dump()),
             201)["customer"];
  // The ids are made up front because later rows name earlier ones: the task its order, the
  // assignment and the timesheet entry the task and the employee.
  const std::string order = store::NewID(), task = store::NewID(), emp = store::NewID();
  // Number 1 and year 2026 are written as fixed values, so the report's "C2026-000001" does not
  // change with the current date.
  db.Exec(ctx, "INSERT INTO work_orders (id, marina_id, number, year, customer_id, vessel_id, "
               "status, created_at, updated_at) VALUES (?, ?, 1, 2026, ?, ?, 'in_progress', ?, ?)",
          {order, c.MarinaID(), customer["id"].get<std::string>(),
           vessel["id"].get<std::string>(), now, now});
  db.Exec(ctx, "INSERT INTO work_tasks (id, marina_id, work_order_id, seq, title, created_at, "
               "updated_at) VALUES (?, ?, ?, 1, 'Carena', ?, ?)",
          {task, c.MarinaID(), order, now, now});
  db.Exec(ctx, "INSERT INTO employees (id, marina_id, code, first_name, last_name, department, "
               "hourly_cost_cents, created_at, updated_at) VALUES (?, ?, 'E', 'Eva', 'Neri', "
               "'yard', 3500, ?, ?)",
          {emp, c.MarinaID(), now, now});
  // Weekdays are numbered as in ISO, Monday 1 and Tuesday 2, matching the loop that looked for
  // Monday.
  for (int weekday : {1, 2}) {
    db.Exec(ctx, "INSERT INTO employee_calendars (employee_id, weekday, marina_id, minutes) "
                 "VALUES (?, ?, ?, 480)",
            {emp, weekday, c.MarinaID()});
  }
  // The absence covers Monday alone and takes 120 of its 480 minutes. The 360 left are 6 hours,
  // the capacity of 6000 expected below.
  db.Exec(ctx, "INSERT INTO employee_absences (id, marina_id, employee_id, from_on, to_on, kind, "
               "minutes_per_day, created_at, updated_at) VALUES (?, ?, ?, ?, ?, 'leave', 120, "
               "?, ?)",
          {store::NewID(), c.MarinaID(), emp, monday, monday, now, now});
  db.Exec(ctx, "INSERT INTO task_assignments (id, marina_id, task_id, employee_id, work_date, "
               "hours_milli, created_at, updated_at) VALUES (?, ?, ?, ?, ?, 9000, ?, ?)",
          {store::NewID(), c.MarinaID(), task, emp, tuesday, now, now});
  // The cost is stored with the entry, not computed by this insert: 1.5 hours at 3500 cents an
  // hour is 5250. Rate, hours and cost must be changed together.
  db.Exec(ctx, "INSERT INTO timesheets (id, marina_id, employee_id, work_order_id, task_id, "
               "work_date, hours_milli, source, status, cost_rate_cents, cost_cents, created_at, "
               "updated_at) VALUES (?, ?, ?, ?, ?, ?, 1500, 'manual', 'approved', 3500, 5250, ?, "
               "?)",
          {store::NewID(), c.MarinaID(), emp, order, task, monday, now, now});

  const std::string week = "?from=" + monday.String() + "&to=" + tuesday.String();
  const std::string yard = m + "/reports/yard";
  json load = Answer(c.Get(yard + week + "&view=load"), 200);
  EXPECT_EQ(load["view"], "load");
  ASSERT_EQ(load["records"].size(), 2u) << load.dump();
  EXPECT_EQ(load["records"][0]["capacity_milli"], 6000);
  EXPECT_EQ(load["records"][0]["overload"], false);
  EXPECT_EQ(load["records"][0]["employee_name"], "Eva Neri");
  EXPECT_EQ(load["records"][1]["capacity_milli"], 8000);
  EXPECT_EQ(load["records"][1]["assigned_milli"], 9000);
  // 480 minutes are 8000 thousandths of an hour, and 9000 assigned against them gives 9000 * 10000
  // / 8000 = 11250. Anything above 10000 means more work than capacity, hence the overload flag on
  // Tuesday.
  EXPECT_EQ(load["records"][1]["load_bp"], 11250);
  EXPECT_EQ(load["records"][1]["overload"], true);
  EXPECT_EQ(load["records"][1]["ref"], (json{{"id", emp}, {"label", "E"}, {"type", "employee"}}));
  // Without a view the yard report shows hours. Only the timesheet entry counts there, so
  // Tuesday's assignment adds no record.
  json hours = Answer(c.Get(yard + week), 200);
  EXPECT_EQ(hours["view"], "hours");
  ASSERT_EQ(hours["records"].size(), 1u) << hours.dump();
  EXPECT_EQ(hours["records"][0]["hours_milli"], 1500);
  EXPECT_EQ(hours["records"][0]["cost_cents"], 5250);
  EXPECT_EQ(hours["records"][0]["work_order_number"], "C2026-000001");
  EXPECT_FALSE(hours["records"][0].contains("overload"));
  EXPECT_EQ(hours["totals"]["hours_milli"], 1500);

  for (const char* code : {"TL1", "TL2", "CR1"}) {
    db.Exec(ctx, "INSERT INTO equipment (id, marina_id, code, name, kind, bookable, active, "
                 "created_at, updated_at) VALUES (?, ?, ?, 'Mezzo', 'travel_lift', ?, ?, ?, ?)",
            {store::NewID(), c.MarinaID(), std::string(code), true, true, now, now});
  }
  // The equipment filter takes an id, not a code, so the id of TL1 is read back. The row was
  // inserted just above, so the query has a result to dereference.
  const std::string one = db.QueryRow(ctx, "SELECT id FROM equipment WHERE marina_id = ? AND "
                                           "code = 'TL1'",
                                      {c.MarinaID()})
                              ->Text(0);
  const std::string ten =
      "?from=" + monday.String() + "&to=" + monday.AddDays(9).String() + "&view=lifting";
  json lifting = Answer(c.Get(yard + ten), 200);
  // Three machines over ten days, both ends included, at 48 slots a day: 3 * 10 * 48 = 1440. The
  // filter on one machine leaves 10 * 48 = 480. No lift was booked, so the booked total is 0.
  EXPECT_EQ(lifting["totals"]["window_slots"], 1440);
  EXPECT_EQ(lifting["totals"]["booked_slots"], 0);
  EXPECT_EQ(Answer(c.Get(yard + ten + "&equipment_id=" + one), 200)["totals"]["window_slots"],
            480);

  e2e::Response csv = c.Get(yard + week + "&format=csv");
  ASSERT_EQ(csv.status, 200) << csv.body;
  const std::string disposition = csv.Header("Content-Disposition");
  EXPECT_NE(disposition.find("vorlo-yard-"), std::string::npos) << disposition;
  EXPECT_NE(disposition.find(".csv"), std::string::npos) << disposition;
  // The file name carries the report's name but not the view's, although this file holds the hours
  // view.
  EXPECT_EQ(disposition.find("hours"), std::string::npos) << disposition;
  // `rfind` from position 0 can match only at the very start, so this requires the UTF-8 byte
  // order mark there. The next search starts behind its three bytes and proves that it is not
  // written twice.
  EXPECT_EQ(csv.body.rfind("\xEF\xBB\xBF", 0), 0u);
  EXPECT_EQ(csv.body.find("\xEF\xBB\xBF", 3), std::string::npos);
  EXPECT_NE(csv.body.find(';'), std::string::npos);

  Refused(c.Get(yard + week + "&view=hours&group_by=bay"), 422, "invalid_report_filter",
          "group_by");
  // Grouping by employee is refused for margins just as grouping by bay is for hours: each view
  // has its own set.
  Refused(c.Get(yard + week + "&view=margins&group_by=employee"), 422, "invalid_report_filter",
          "group_by");
  Refused(c.Get(yard + week + "&employee_id=" + std::string(40, 'e')), 422,
          "invalid_report_filter", "employee_id");
  // A malformed boolean is the router's.
  EXPECT_EQ(c.Get(yard + week + "&open_only=yes").status, 400);
}

// Runs the test once for each engine that `TestKinds` returns, with `KindNamer` supplying the name
// shown for each run.
INSTANTIATE_TEST_SUITE_P(Engines, YardRentalReportEndToEndTest,
                         ::testing::ValuesIn(store::TestKinds()), store::KindNamer());

}  // namespace
}  // namespace vorlo::cmd
