/*
 * Writes small sets of rows and checks what the yard report's loaders return for them. The fixture
 * adds inserts for entries, assignments, work types and bookings; orders, tasks, employees and
 * equipment come from the base fixture. Every test fills the tables first, then calls the loaders
 * for a period in March and compares the rows kept, their sums and their order. Rows sit on or
 * just past the edges of the period, and rows with the wrong status lie inside it, so a lost
 * filter shows up as an extra row or a wrong sum. The order test also counts the statements that
 * are run.
 */
#include "store/report_yard.h"

#include <gtest/gtest.h>

#include "store/equipment.h"
#include "store/yard_work_fixture_test.h"

namespace vorlo::store {
namespace {

class ReportYardTest : public YardWorkStoreTest {
 protected:
  // An empty task is stored as NULL, which is how an entry booked directly on the order looks.
  // Returns the new id so that a test can find its row again.
  std::string AddEntry(std::string_view employee, std::string_view order, std::string_view task,
                       calendar::Date day, int64_t hours, std::string_view status = "approved") {
    std::string id = NewID();
    // Only an approved entry gets a rate and a cost. The rate is 3500 cents an hour and the hours
    // are in thousandths, so 1500 gives 1500 * 35 / 10 = 5250 cents.
    bool approved = status == "approved";
    db().Exec(ctx_,
              "INSERT INTO timesheets (id, marina_id, employee_id, work_order_id, task_id, "
              "work_date, hours_milli, source, status, cost_rate_cents, cost_cents, created_at, "
              "updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, 'manual', ?, ?, ?, ?, ?)",
              {id, marina_.ID(), employee, order, Value::OrNull(task), day, hours, status,
               approved ? Value(3500) : Value(), approved ? Value(hours * 35 / 10) : Value(),
               now_, now_});
    return id;
  }
  // Each call adds a separate row, so two calls for one employee and day on different tasks give
  // the loader something to sum.
  void Assign(std::string_view task, std::string_view employee, calendar::Date day,
              int64_t hours) {
    db().Exec(ctx_,
              "INSERT INTO task_assignments (id, marina_id, task_id, employee_id, work_date, "
              "hours_milli, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
              {NewID(), marina_.ID(), task, employee, day, hours, now_, now_});
  }
  std::string AddWorkType(std::string_view code) {
    std::string id = NewID();
    db().Exec(ctx_,
              "INSERT INTO work_types (id, marina_id, code, name, created_at, updated_at) "
              "VALUES (?, ?, ?, '{\"it\": \"Lavoro\"}', ?, ?)",
              {id, marina_.ID(), code, now_, now_});
    return id;
  }
  // Slots are quarter hours with the end excluded: 40 to 44 is 10:00 to 11:00. No work order is
  // written, so the loader must turn the NULL into an empty id.
  void Book(std::string_view equipment, calendar::Date day, int64_t from, int64_t to,
            std::string_view status) {
    db().Exec(ctx_,
              "INSERT INTO equipment_bookings (id, marina_id, equipment_id, date, from_slot, "
              "to_slot, purpose, status, created_at, updated_at) "
              "VALUES (?, ?, ?, ?, ?, ?, 'other', ?, ?, ?)",
              {NewID(), marina_.ID(), equipment, day, from, to, status, now_, now_});
  }
};
VORLO_STORE_SUITE(ReportYardTest);

TEST_P(ReportYardTest, EntriesAndHoursPerDay) {
  std::string paint = AddWorkType("PAINT"), engine = AddWorkType("ENG");
  std::string order = AddOrder(1, "in_progress");
  // The order and its first task get different work types, so the result shows which of the two
  // was used. The second order keeps none, to cover the empty case.
  db().Exec(ctx_, "UPDATE work_orders SET work_type_id = ? WHERE id = ?", {paint, order});
  std::string bare = AddOrder(2, "in_progress");
  std::string qual = AddQualification(marina_, "MEC");
  std::string task = AddTask(order, 1);
  db().Exec(ctx_, "UPDATE work_tasks SET work_type_id = ?, qualification_id = ? WHERE id = ?",
            {engine, qual, task});
  std::string task2 = AddTask(order, 2);
  std::string ada = AddEmployee(marina_, "E1"), bo = AddEmployee(marina_, "E2");
  // Being inactive must hide bo from the staff list but not from the entries, since hours already
  // worked still belong in the report.
  db().Exec(ctx_, "UPDATE employees SET active = ? WHERE id = ?", {false, bo});

  std::string with_task = AddEntry(ada, order, task, Day(3, 3), 1500);
  std::string no_task = AddEntry(ada, order, "", Day(3, 3), 500);
  std::string no_type = AddEntry(bo, bare, "", Day(3, 4), 2000);
  // Left out for its status alone, as its day lies inside the period; the next entry is left out
  // for its day alone.
  AddEntry(ada, order, task, Day(3, 4), 700, "submitted");
  AddEntry(ada, order, task, Day(3, 6), 700);  // after the period

  auto rows = ReportYardEntries(ctx_, db(), marina_, Day(3, 3), Day(3, 5));
  ASSERT_EQ(rows.size(), 3u);
  // Both entries fall on the same day and are then ordered by id. The test doesn't rely on which
  // generated id is smaller, so it picks them by id.
  const ReportYardEntryRow& a = rows[0].id == with_task ? rows[0] : rows[1];
  const ReportYardEntryRow& b = rows[0].id == with_task ? rows[1] : rows[0];
  EXPECT_EQ(a.work_type_id, engine);
  EXPECT_EQ(a.work_type_code, "ENG");
  EXPECT_EQ(a.qualification_id, qual);
  EXPECT_EQ(a.employee_code, "E1");
  EXPECT_EQ(a.first_name, "Mario");
  EXPECT_EQ(a.department, "meccanica");
  EXPECT_EQ(a.order_year, 2025);
  EXPECT_EQ(a.order_number, 1);
  EXPECT_EQ(a.cost_cents, 5250);
  EXPECT_EQ(b.id, no_task);
  EXPECT_EQ(b.work_type_id, paint);  // the order's
  EXPECT_EQ(b.qualification_id, "");
  EXPECT_EQ(rows[2].id, no_type);  // an inactive employee's entry still counts
  EXPECT_EQ(rows[2].work_type_id, "");
  EXPECT_EQ(rows[2].work_type_code, "");

  Assign(task, ada, Day(3, 3), 3000);
  Assign(task2, ada, Day(3, 3), 1000);
  Assign(task, bo, Day(3, 4), 500);
  // The two tasks of ada on one day must merge into a single row, 3000 + 1000 = 4000, while bo
  // keeps 500.
  auto assigned = ReportYardAssigned(ctx_, db(), marina_, Day(3, 3), Day(3, 5));
  ASSERT_EQ(assigned.size(), 2u);
  for (const ReportYardDayHours& h : assigned) {
    EXPECT_EQ(h.hours_milli, h.key == ada ? 4000 : 500);
  }
  // Submitted hours don't count: ada has 1500 + 500 = 2000 on the first day, and bo has 2000 on
  // the next.
  auto actual = ReportYardActual(ctx_, db(), marina_, Day(3, 3), Day(3, 5));
  ASSERT_EQ(actual.size(), 2u);
  for (const ReportYardDayHours& h : actual) {
    EXPECT_EQ(h.hours_milli, h.key == ada ? 2000 : 2000);
  }
  // No vessel has a berth here, so every assigned hour must land under the empty key rather than
  // be dropped: 4000 + 500 = 4500 over the two days.
  auto bays = ReportYardBayAssigned(ctx_, db(), marina_, Day(3, 3), Day(3, 5));
  int64_t none = 0;
  for (const ReportYardDayHours& h : bays) {
    EXPECT_EQ(h.key, "");  // no allocation
    none += h.hours_milli;
  }
  EXPECT_EQ(none, 4500);

  ReplaceEmployeeCalendar(ctx_, db(), marina_, ada, {480, 480, 480, 480, 480, 0, 0});
  // Ends on the first day of the period and so still touches it; the sick leave below ends one day
  // earlier and must be missing.
  EmployeeAbsence touching{.employee_id = ada, .from_on = Day(3, 2), .to_on = Day(3, 3),
                           .kind = "leave", .minutes_per_day = 120};
  touching.id = NewID();
  InsertAbsence(ctx_, db(), marina_, touching);
  EmployeeAbsence before{.employee_id = ada, .from_on = Day(3, 1), .to_on = Day(3, 2),
                         .kind = "sick"};
  before.id = NewID();
  InsertAbsence(ctx_, db(), marina_, before);
  ReplaceEmployeeQualifications(ctx_, db(), marina_, ada, {qual});
  ReportYardStaff staff = ReportYardStaffOf(ctx_, db(), marina_, Day(3, 3), Day(3, 5));
  ASSERT_EQ(staff.employees.size(), 1u);  // the inactive one is missing
  EXPECT_EQ(staff.employees[0].id, ada);
  EXPECT_EQ(staff.calendars.at(ada)[0], 480);
  ASSERT_EQ(staff.absences.size(), 1u);
  EXPECT_EQ(staff.absences[0].id, touching.id);
  EXPECT_EQ(staff.qualifications.at(ada), std::vector<std::string>{qual});
}

TEST_P(ReportYardTest, OrdersShownByActivityInvoiceAndStatus) {
  std::string open = AddOrder(3, "in_progress");
  std::string quiet = AddOrder(1, "delivered");
  std::string returned = AddOrder(2, "delivered");
  std::string billed = AddOrder(4, "delivered");
  std::string late = AddOrder(5, "delivered");
  std::string dropped = AddOrder(6, "cancelled");
  Time from = Day(3, 1).Time(nullptr), to = Day(4, 1).Time(nullptr);
  // Invoiced exactly when the window opens, and exactly when it closes.
  db().Exec(ctx_, "UPDATE work_orders SET status = 'invoiced', invoiced_at = ? WHERE id = ?",
            {from, billed});
  db().Exec(ctx_, "UPDATE work_orders SET status = 'invoiced', invoiced_at = ? WHERE id = ?",
            {to, late});
  std::string item =
      db().QueryRow(ctx_, "SELECT labour_item_id FROM yard_qualifications WHERE id = ?",
                    {AddQualification(marina_, "MEC")})
          ->Text(0);
  db().Exec(ctx_,
            "INSERT INTO yard_item_settings (item_id, marina_id, cost_cents, created_at, "
            "updated_at) VALUES (?, ?, 1200, ?, ?)",
            {item, marina_.ID(), now_, now_});
  // A movement in the period makes an order active. That is enough to show the delivered order,
  // but not the cancelled one.
  for (const std::string& o : {returned, dropped}) {
    db().Exec(ctx_,
              "INSERT INTO stock_movements (id, marina_id, work_order_id, item_id, kind, "
              "qty_milli, unit_cost_cents, unit_price_cents, moved_on, created_at) "
              "VALUES (?, ?, ?, ?, 'return', 1000, 1200, 2000, ?, ?)",
              {NewID(), marina_.ID(), o, item, Day(3, 10), now_});
  }

  CountingRunner counted(db());
  ReportYardOrderData data =
      ReportYardOrders(ctx_, counted, marina_, Day(3, 1), Day(3, 31), from, to);
  std::vector<std::string> ids;
  for (const WorkOrder& o : data.orders) ids.push_back(o.id);
  // Sorted by number: 2 by its movement, 3 as open, 4 as invoiced at the opening instant. Order 1
  // is delivered with no activity, 5 was invoiced at the excluded end and 6 is cancelled.
  EXPECT_EQ(ids, (std::vector<std::string>{returned, open, billed}));
  // The cancelled order stays in the active set although it isn't among the orders, so a caller
  // can't take every id in the set for a loaded order. Its movement isn't loaded either.
  EXPECT_EQ(data.active, (std::set<std::string>{returned, dropped}));
  ASSERT_EQ(data.movements.size(), 1u);
  EXPECT_EQ(data.movements[0].work_order_id, returned);
  EXPECT_EQ(data.item_costs.at(item), 1200);
  EXPECT_FALSE(data.has_settings);
  EXPECT_GE(data.items.size(), 1u);
  int64_t statements = counted.statements;

  // Without orders nothing is read by id.
  db().Exec(ctx_, "UPDATE work_orders SET status = 'cancelled', cancelled_at = ? WHERE id <> ?",
            {now_, quiet});
  CountingRunner empty(db());
  data = ReportYardOrders(ctx_, empty, marina_, Day(3, 1), Day(3, 31), from, to);
  EXPECT_TRUE(data.orders.empty());
  EXPECT_TRUE(data.lines.empty());
  // The only order not cancelled is the quiet one, which doesn't qualify. With an empty id list
  // the six statements that read by order id must be skipped, while the others still run.
  EXPECT_EQ(empty.statements, statements - 6);
}

TEST_P(ReportYardTest, BookingsAndBookableEquipment) {
  std::string lift = AddEquipment(marina_, "TL1");
  std::string crane = AddEquipment(marina_, "CR1");
  std::string idle = AddEquipment(marina_, "OLD");
  db().Exec(ctx_, "UPDATE equipment SET active = ? WHERE id = ?", {false, idle});
  Book(lift, Day(3, 3), 40, 44, "done");
  Book(lift, Day(3, 3), 30, 34, "booked");
  Book(crane, Day(3, 3), 30, 32, "booked");
  Book(idle, Day(3, 4), 30, 32, "booked");
  Book(lift, Day(3, 4), 30, 32, "cancelled");
  Book(lift, Day(3, 6), 30, 32, "booked");
  ReportYardBookingData data = ReportYardBookings(ctx_, db(), marina_, Day(3, 3), Day(3, 5));
  ASSERT_EQ(data.bookings.size(), 4u);
  // Day comes first, then equipment code, then slot: CR1 at 30, TL1 at 30, TL1 at 40, then OLD on
  // the following day. The cancelled booking and the one on the 6th are gone.
  EXPECT_EQ(data.bookings[0].equipment_code, "CR1");
  EXPECT_EQ(data.bookings[1].from_slot, 30);
  EXPECT_EQ(data.bookings[2].from_slot, 40);
  EXPECT_EQ(data.bookings[2].status, "done");
  EXPECT_EQ(data.bookings[2].work_order_id, "");
  EXPECT_EQ(data.bookings[3].equipment_code, "OLD");  // listed, though not bookable now
  std::vector<std::string> want = {lift, crane};
  // The ids are generated, so the expected list has to be sorted to match the loader's order by
  // id.
  std::sort(want.begin(), want.end());
  EXPECT_EQ(data.equipment, want);
}

}  // namespace
}  // namespace vorlo::store
