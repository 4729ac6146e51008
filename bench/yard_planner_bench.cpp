// The yard planner's reads and the lifting service's slot booking on SQLite (a file, as in
// production):
//
// - OpenPlanTasks + ApprovedHours over 5,000 open tasks (500 orders) and 200 employees with a
//   month of approved time: two statements whatever the counts (the "statements" counter;
//   the bound is 4).
// - Booking a 4-hour window takes its 16 machine slots in one statement ("statements").
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "migrations/runner.h"
#include "statement_counter.h"
#include "store/db/db.h"
#include "store/db/testdb.h"
#include "store/employees.h"
#include "store/equipment.h"
#include "store/equipment_slots.h"
#include "store/timesheets.h"
#include "store/work_tasks.h"
#include "store/yard_planner.h"

namespace vorlo {
namespace {

// These sizes fix the load: 500 orders of 10 tasks give 5,000 tasks, and 200 employees over 30
// days give 6,000 timesheets.
constexpr int kYardOrders = 500;
constexpr int kYardTasksPerOrder = 10;
constexpr int kYardEmployees = 200;
constexpr int kYardDays = 30;

// What the seeding hands to a benchmark: the database, the scope to query it with, the id of the
// one machine and the first day of the timesheets. The database sits behind a pointer, so
// returning the struct does not move it.
struct YardFloor {
  std::unique_ptr<store::TestDB> db;
  store::MarinaScope scope;
  std::string machine;
  calendar::Date first_day = calendar::Date::FromCivil(2025, 6, 1);
  Time now{};
};

// Seeds a new database on each call, so the benchmarks share no rows. Organization, marina and
// customer go in first; the rest refers to them and is written in one transaction to avoid a
// commit per row.
YardFloor NewYardFloor() {
  YardFloor f;
  Context ctx;
  f.db = std::make_unique<store::TestDB>(store::Kind::kSQLite, true);
  store::DB& db = f.db->db();
  migrations::Migrate(ctx, db);
  std::string org = store::NewID(), marina = store::NewID(), customer = store::NewID();
  f.now = store::UTC(std::chrono::system_clock::now());
  f.scope = store::MarinaScope::Unchecked(marina, org);
  db.Exec(ctx, "INSERT INTO organizations (id, name, created_at, updated_at) VALUES (?, 'O', ?, ?)",
          {org, f.now, f.now});
  db.Exec(ctx,
          "INSERT INTO marinas (id, organization_id, slug, name, created_at, updated_at) "
          "VALUES (?, ?, 'bench', 'Bench', ?, ?)",
          {marina, org, f.now, f.now});
  db.Exec(ctx,
          "INSERT INTO customers (id, marina_id, kind, last_name, created_at, updated_at) "
          "VALUES (?, ?, 'person', 'Rossi', ?, ?)",
          {customer, marina, f.now, f.now});
  db.RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    std::vector<std::string> employees;
    for (int i = 0; i < kYardEmployees; ++i) {
      store::Employee e;
      e.id = store::NewID();
      e.code = "W" + std::to_string(i);
      e.first_name = "Mario";
      e.last_name = "Rossi";
      e.created_at = e.updated_at = f.now;
      store::InsertEmployee(c, tx, f.scope, e);
      employees.push_back(e.id);
    }
    std::vector<std::string> orders;
    for (int o = 0; o < kYardOrders; ++o) {
      // Each order has a vessel of its own, while all orders share the one customer.
      std::string vessel = store::NewID(), order = store::NewID();
      tx.Exec(c,
              "INSERT INTO vessels (id, marina_id, name, loa_cm, beam_cm, created_at, "
              "updated_at) VALUES (?, ?, 'Aria', 1000, 350, ?, ?)",
              {vessel, marina, f.now, f.now});
      // Numbers run from 1 to 500. Planned deliveries repeat every 60 orders, from 1 June to 30
      // July 2025, so order 61 falls on 1 June again.
      tx.Exec(c,
              "INSERT INTO work_orders (id, marina_id, number, year, customer_id, vessel_id, "
              "planned_delivery_on, status, created_at, updated_at) VALUES (?, ?, ?, 2025, ?, ?, "
              "?, 'in_progress', ?, ?)",
              {order, marina, o + 1, customer, vessel, f.first_day.AddDays(o % 60), f.now, f.now});
      orders.push_back(order);
      for (int t = 1; t <= kYardTasksPerOrder; ++t) {
        store::WorkTask task;
        task.id = store::NewID();
        task.work_order_id = order;
        task.seq = t;
        task.title = "Task";
        task.status = "todo";
        task.created_at = task.updated_at = f.now;
        store::InsertWorkTask(c, tx, f.scope, task);
      }
    }
    for (int e = 0; e < kYardEmployees; ++e) {
      for (int d = 0; d < kYardDays; ++d) {
        store::Timesheet t;
        t.id = store::NewID();
        t.employee_id = employees[static_cast<size_t>(e)];
        // Consecutive days go to consecutive orders, wrapping at 500: employee 16 on day 20 gives
        // 480 + 20 = 500, which is order index 0. The 6,000 sheets spread evenly, 12 to an order.
        t.work_order_id = orders[static_cast<size_t>((e * kYardDays + d) % kYardOrders)];
        t.work_date = f.first_day.AddDays(d);
        t.hours_milli = 8000;
        t.source = "manual";
        t.status = "approved";
        t.cost_rate_cents = 3000;
        // Agrees with the two values above: 8,000 thousandths are 8 hours, and 8 × 3,000 cents
        // make 24,000. A change to the hours or the rate needs this changed too.
        t.cost_cents = 24000;
        t.created_at = t.updated_at = f.now;
        store::InsertTimesheet(c, tx, f.scope, t);
      }
    }
    store::Equipment m;
    m.id = store::NewID();
    m.code = "TL1";
    m.name = "Travel lift";
    m.kind = "travel_lift";
    m.bookable = true;
    m.created_at = m.updated_at = f.now;
    store::InsertEquipment(c, tx, f.scope, m);
    // Kept for the booking benchmark, which reserves slots on this machine.
    f.machine = m.id;
  });
  return f;
}

void BM_YardOpenTasksAndApprovedHours(benchmark::State& state) {
  YardFloor f = NewYardFloor();
  Context ctx;
  // One counter spans the whole loop and adds up over all iterations, so the total is divided by
  // the iterations at the end.
  bench::StatementCounter counter(f.db->db());
  size_t tasks = 0;
  for (auto _ : state) {
    tasks = store::OpenPlanTasks(ctx, counter, f.scope, std::nullopt).size();
    // Ends on day 29 after the first, 30 June, which is the last day with timesheets; the range
    // covers the whole seeded month.
    auto hours = store::ApprovedHours(ctx, counter, f.scope, f.first_day,
                                      f.first_day.AddDays(kYardDays - 1));
    benchmark::DoNotOptimize(hours);
  }
  state.counters["tasks"] = static_cast<double>(tasks);
  state.counters["statements"] =
      static_cast<double>(counter.statements) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_YardOpenTasksAndApprovedHours)->Unit(benchmark::kMillisecond);

void BM_YardBookFourHourWindow(benchmark::State& state) {
  YardFloor f = NewYardFloor();
  Context ctx;
  std::vector<int64_t> slots;
  // Slots 28 to 43 are 16 in a row, a quarter of an hour each for the 4-hour window.
  for (int64_t s = 28; s < 44; ++s) slots.push_back(s);
  int64_t statements = 0;
  int day = 0;
  for (auto _ : state) {
    f.db->db().RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
      store::EquipmentBooking b;
      b.id = store::NewID();
      b.purpose = "other";
      b.created_at = b.updated_at = f.now;
      // The booking comes before its slots, which carry its id. It is sent through the transaction
      // itself, so it is timed but not counted.
      store::InsertEquipmentBooking(c, tx, f.scope, b);
      // Wraps the transaction only now, so that just the statements of the slot insert are
      // counted.
      bench::StatementCounter counter(tx);
      // Each iteration takes the next day, so the same machine is never booked twice for the same
      // slots: the first run books 1 June, the third 3 June.
      store::InsertEquipmentSlots(c, counter, f.scope, b.id, f.machine,
                                  f.first_day.AddDays(day++), slots);
      statements += counter.statements;
    });
  }
  // Each iteration added its own count to the sum, so this is the average per booking.
  state.counters["statements"] =
      static_cast<double>(statements) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_YardBookFourHourWindow)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vorlo
