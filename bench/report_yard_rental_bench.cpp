// The yard and rental reports on SQLite (a file, as in production).
//
// The yard: 50 employees of five trades with a calendar of 8 hours on weekdays, a catalogue of
// `items` items with their yard cost, and `orders` open work orders of 2025, each with one
// task, one budget line, an assignment and an approved timesheet entry of its employee on its
// day (employees and days taken in turn):
//
// - BM_YardHours, BM_YardMargins: the hours view (one record per entry) and the margins view
//   (one record per order) over 2025, beside BM_YardHoursYardstick and
//   BM_YardMarginsYardstick, the same rows read and decoded by the store and nothing else
//   (each at most 1.5×). Argument: the orders; 20,000 against 10,000 at most 2.2×.
// - BM_YardMarginsCatalogue: the margins view over 10,000 orders with 20 and with 400 items in
//   the catalogue: one account per order with lookup tables made once should not cost more
//   for a larger catalogue.
// - BM_YardLoad: the load view of the 50 employees over 400 days (20,000 records), beside
//   BM_YardLoadYardstick, its three reads and the same records built from a map of hours by
//   (employee, day) prepared before the loop (at most 1.5×).
// - BM_YardStatements: each view over 30 and over 365 days; "statements" the same for both.
//
// The rental: `units` units, each booked for eight slots of the open window on every day of
// 2025 by a booking of its own with a held deposit (one slot-day record and one deposit record
// per unit and day; 28 units make 10,220 of each):
//
// - BM_RentalUtilisation, BM_RentalDeposits over 2025 beside their yardsticks, the slot days
//   counted by the store and the deposit rows read (each at most 1.5×). Argument: the units;
//   56 against 28 at most 2.2×.
// - BM_RentalStatements: each view over 30 and over 365 days.
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "calendar/location.h"
#include "clock/clock.h"
#include "domain/report/calc/yard.h"
#include "domain/report/run.h"
#include "domain/report/service.h"
#include "marina_fixture.h"
#include "report_step.h"
#include "statement_counter.h"
#include "store/employees.h"
#include "store/rental_fleet.h"
#include "store/rental_settings.h"
#include "store/rental_slots.h"
#include "store/report_rental.h"
#include "store/report_yard.h"

namespace vorlo {
namespace {

using calendar::Date;

// Keep it a multiple of kTrades. Yard picks the employee of order o by o % 50 and its trade by o %
// 5, and the two agree only because 5 divides 50: order 57 goes to employee 7, whose trade is 7 %
// 5 = 2, and 57 % 5 is 2 as well.
constexpr int kEmployees = 50;
// Also the number of labour items at the head of the catalogue, one for each trade.
constexpr int kTrades = 5;
// From 1 January 2025 this runs to 4 February 2026, past the last entry of the book, so the last
// 35 days have calendar hours but nothing assigned or worked.
constexpr int kLoadDays = 400;
constexpr int kFirstSlot = 20;  // the booked slots of a rental day, inside the 16..38 window
// Slots 20 to 27; a booking stores 28 as its end_slot, the first slot after it.
constexpr int kBookedSlots = 8;

const Date kYearStart = Date::FromCivil(2025, 1, 1);

// One database with the clock, service and owner that the runs need. The service is given pointers
// to the database and to `clock`, so a Marina has to stay where it was made: Yard and Fleet create
// it on the heap and keep it until the process ends.
struct Marina {
  std::unique_ptr<bench::BenchMarina> marina;
  clock::Fake clock{Time{}};
  std::unique_ptr<report::Service> reports;
  auth::Principal owner;
  std::string customer;
  // What the "records" counter shows: Yard sets the orders, Fleet the units times 365.
  int64_t records = 0;

  // `marina` has to be made before `reports`, because db() reads through it. The clock stands at 2
  // January 2026, when all of 2025 is past, and the same instant stamps the rows written later.
  Marina() {
    Time now = Time(std::chrono::sys_days(std::chrono::year(2026) / 1 / 2));
    clock.Set(now);
    // No berths: the books below need only the scope, the context, the database and the vessel of
    // the BenchMarina.
    marina = std::make_unique<bench::BenchMarina>(store::Kind::kSQLite, 0, now);
    reports = std::make_unique<report::Service>(report::Deps{.db = &db(), .clock = &clock});
    const store::MarinaScope& scope = marina->scope;
    owner = auth::Principal{.kind = "user", .user_id = store::NewID(),
                            .grants = {{scope.OrgID(), scope.ID(), auth::Role::kOwner}}};
    customer = store::NewID();
    db().Exec(marina->ctx, "INSERT INTO customers (id, marina_id, kind, last_name, created_at,"
                           " updated_at) VALUES (?, ?, 'person', 'Rossi', ?, ?)",
              {customer, scope.ID(), now, now});
  }
  store::DB& db() { return marina->db(); }
  const store::MarinaScope& scope() const { return marina->scope; }
};

// Multi-row inserts of one table, sent every 200 rows.
class Rows {
 public:
  // Keeps references to the context and the runner, so a Rows must not outlive the transaction
  // callback it is made in.
  Rows(const Context& c, store::Runner& tx, std::string head)
      : c_(c), tx_(tx), head_(std::move(head)), s_(head_) {}
  // Sends what is left, but locals are destroyed in reverse order of declaration, which would
  // write child rows before their parents. Code that fills related tables therefore calls Flush
  // itself, parents first, and leaves nothing to do here.
  ~Rows() { Flush(); }
  // `values` is one parenthesised row with a placeholder for each of `args`; the comma between
  // rows is added here. The widest row, a rental booking, binds 11 values, so a full statement
  // carries 2,200.
  void Add(std::string_view values, std::initializer_list<store::Value> args) {
    s_.Add(std::string(n_ == 0 ? "" : ", ") + std::string(values), args);
    if (++n_ == 200) Flush();
  }
  void Flush() {
    // A head without rows is not valid SQL. This also makes a second Flush, or the destructor
    // after one, do nothing.
    if (n_ == 0) return;
    tx_.Exec(c_, s_);
    // Starts again from the bare head; otherwise the next statement would repeat the rows already
    // sent.
    s_ = store::Statement(head_);
    n_ = 0;
  }

 private:
  const Context& c_;
  store::Runner& tx_;
  // Must stay declared before s_: members are initialised in the order of declaration, and the
  // constructor builds s_ from head_.
  std::string head_;
  store::Statement s_;
  int n_ = 0;
};

// Builds the book on the first call for a pair of sizes and returns the same one afterwards, as
// the library may call a benchmark function several times and many benchmarks share a book. The
// benchmarks only read it. `items` must be greater than kTrades: the first five are the labour
// items, and the budget lines share out the rest.
Marina& Yard(int orders, int items) {
  static std::map<std::pair<int, int>, Marina*> yards;
  // A reference into the map: a new key starts as null, and the assignment below fills the cache
  // entry itself.
  Marina*& m = yards[{orders, items}];
  if (m != nullptr) return *m;
  m = new Marina;
  const Time now = m->clock.Now();
  const std::string marina = m->scope().ID();
  m->db().RunInTx(m->marina->ctx, [&](const Context& c, store::Tx& tx) {
    const std::string rc = store::NewID();
    tx.Exec(c, "INSERT INTO revenue_classes (id, marina_id, code, name, created_at, updated_at)"
               " VALUES (?, ?, 'YARD', '{\"it\": \"Cantiere\"}', ?, ?)",
            {rc, marina, now, now});
    std::vector<std::string> item_ids, trades, work_types, employees;
    {
      Rows it(c, tx, "INSERT INTO items (id, marina_id, code, name, item_type, unit,"
                     " vat_rate_bp, revenue_class_id, created_at, updated_at) VALUES ");
      Rows cost(c, tx, "INSERT INTO yard_item_settings (item_id, marina_id, cost_cents,"
                       " created_at, updated_at) VALUES ");
      for (int i = 0; i < items; ++i) {
        item_ids.push_back(store::NewID());
        // Items 0 to 4 are labour, one a trade; from 5 on they are material.
        it.Add("(?, ?, ?, '{\"it\": \"Voce\"}', ?, 'hour', 2200, ?, ?, ?)",
               {item_ids.back(), marina, fmt::format("I{}", i),
                std::string(i < kTrades ? "labour" : "material"), rc, now, now});
        // Each item has a cost of its own, from 1,000 cents for item 0 to 1,019 for the last of
        // 20.
        cost.Add("(?, ?, ?, ?, ?)", {item_ids.back(), marina, 1000 + i, now, now});
      }
      // Items go before the settings that name them. With 20 items neither batch reaches 200 rows,
      // so both are sent only here, and the destructors would send `cost` first.
      it.Flush();
      cost.Flush();
    }
    for (int t = 0; t < kTrades; ++t) {
      trades.push_back(store::NewID());
      tx.Exec(c, "INSERT INTO yard_qualifications (id, marina_id, code, name, labour_item_id,"
                 " lift_operator, created_at, updated_at) VALUES (?, ?, ?, '{\"it\": \"Q\"}',"
                 " ?, 0, ?, ?)",
              {trades.back(), marina, fmt::format("Q{}", t), item_ids[static_cast<size_t>(t)],
               now, now});
      // Work type t goes with trade t, so one index picks both for an order.
      work_types.push_back(store::NewID());
      tx.Exec(c, "INSERT INTO work_types (id, marina_id, code, name, created_at, updated_at)"
                 " VALUES (?, ?, ?, '{\"it\": \"Lavoro\"}', ?, ?)",
              {work_types.back(), marina, fmt::format("W{}", t), now, now});
    }
    for (int e = 0; e < kEmployees; ++e) {
      store::Employee emp;
      emp.id = store::NewID();
      emp.code = fmt::format("E{:02d}", e);
      emp.first_name = "Mario";
      emp.last_name = fmt::format("Rossi {}", e);
      emp.department = "meccanica";
      emp.hourly_cost_cents = 3500;
      emp.created_at = emp.updated_at = now;
      store::InsertEmployee(c, tx, m->scope(), emp);
      // Minutes for each day of the week, Monday first: 480 is 8 hours, and the weekend has none.
      store::ReplaceEmployeeCalendar(c, tx, m->scope(), emp.id, {480, 480, 480, 480, 480, 0, 0});
      tx.Exec(c, "INSERT INTO employee_qualifications (employee_id, qualification_id,"
                 " marina_id) VALUES (?, ?, ?)",
              {emp.id, trades[static_cast<size_t>(e % kTrades)], marina});
      employees.push_back(emp.id);
    }
    // The five batches are declared parents first, and the loop adds one row to each in the same
    // order. They thus fill up in the same pass: at o = 199 the orders are sent, then their tasks,
    // then the rows that name those tasks. A second task per order would fill `tasks` at o = 99,
    // before its orders were written.
    Rows wo(c, tx, "INSERT INTO work_orders (id, marina_id, number, year, customer_id,"
                   " vessel_id, status, work_type_id, created_at, updated_at) VALUES ");
    Rows tasks(c, tx, "INSERT INTO work_tasks (id, marina_id, work_order_id, seq, title,"
                      " estimated_hours_milli, work_type_id, qualification_id, created_at,"
                      " updated_at) VALUES ");
    Rows lines(c, tx, "INSERT INTO work_order_lines (id, marina_id, work_order_id, seq,"
                      " origin, item_id, work_type_id, description, qty_milli, unit_cents,"
                      " net_cents, vat_cents, gross_cents, vat_rate_bp, created_at, updated_at)"
                      " VALUES ");
    Rows assigned(c, tx, "INSERT INTO task_assignments (id, marina_id, task_id, employee_id,"
                         " work_date, hours_milli, created_at, updated_at) VALUES ");
    Rows entries(c, tx, "INSERT INTO timesheets (id, marina_id, employee_id, work_order_id,"
                        " task_id, work_date, hours_milli, source, status, cost_rate_cents,"
                        " cost_cents, created_at, updated_at) VALUES ");
    for (int o = 0; o < orders; ++o) {
      const std::string order = store::NewID(), task = store::NewID();
      const std::string& employee = employees[static_cast<size_t>(o % kEmployees)];
      const size_t trade = static_cast<size_t>(o % kTrades);
      // Days wrap after 365 orders and employees after 50, so a pair of employee and day comes
      // back every 3,650 orders: two or three times in a book of 10,000. Weekends are not skipped;
      // order 3 falls on Saturday 4 January, when the calendar gives no hours.
      const Date day = kYearStart.AddDays(o % 365);
      wo.Add("(?, ?, ?, 2025, ?, ?, 'in_progress', ?, ?, ?)",
             {order, marina, o + 1, m->customer, m->marina->vessel_id, work_types[trade], now,
              now});
      tasks.Add("(?, ?, ?, 1, 'Antivegetativa', 4000, ?, ?, ?, ?)",
                {task, marina, order, work_types[trade], trades[trade], now, now});
      // The amounts agree with each other: 2.000 units at 4,500 cents make 9,000 net, 22% VAT adds
      // 1,980, and the gross is 10,980. The item goes round the material ones only: with 20 items,
      // order 17 takes 5 + 17 % 15 = item 7.
      lines.Add("(?, ?, ?, 1, 'manual', ?, ?, 'Vernice', 2000, 4500, 9000, 1980, 10980, 2200,"
                " ?, ?)",
                {store::NewID(), marina, order,
                 item_ids[kTrades + static_cast<size_t>(o) % (item_ids.size() - kTrades)],
                 work_types[trade], now, now});
      // Four hours planned, as the task estimates, against the three and a half worked below, so
      // planned and actual hours differ in the load view.
      assigned.Add("(?, ?, ?, ?, ?, 4000, ?, ?)",
                   {store::NewID(), marina, task, employee, day, now, now});
      // 3.5 hours at the employee's hourly cost of 3,500 cents make the 12,250 cents of the entry.
      entries.Add("(?, ?, ?, ?, ?, ?, 3500, 'manual', 'approved', 3500, 12250, ?, ?)",
                  {store::NewID(), marina, employee, order, task, day, now, now});
    }
    // Sends the remainders, parents first. With 10,000 or 20,000 orders the last Add has already
    // sent everything; other counts need this.
    for (Rows* r : {&wo, &tasks, &lines, &assigned, &entries}) r->Flush();
  });
  m->records = orders;
  return *m;
}

// The rental counterpart of Yard, with one cached book for each number of units.
Marina& Fleet(int units) {
  static std::map<int, Marina*> fleets;
  Marina*& m = fleets[units];
  if (m != nullptr) return *m;
  m = new Marina;
  const Time now = m->clock.Now();
  const std::string marina = m->scope().ID();
  m->db().RunInTx(m->marina->ctx, [&](const Context& c, store::Tx& tx) {
    const std::string rc = store::NewID(), item = store::NewID(), formula = store::NewID();
    tx.Exec(c, "INSERT INTO rental_settings (marina_id, created_at, updated_at) VALUES (?, ?, ?)",
            {marina, now, now});
    tx.Exec(c, "INSERT INTO revenue_classes (id, marina_id, code, name, created_at, updated_at)"
               " VALUES (?, ?, 'RENT', '{\"it\": \"Noleggio\"}', ?, ?)",
            {rc, marina, now, now});
    tx.Exec(c, "INSERT INTO items (id, marina_id, code, name, item_type, unit, vat_rate_bp,"
               " revenue_class_id, created_at, updated_at) VALUES (?, ?, 'RENT',"
               " '{\"it\": \"Noleggio\"}', 'berth_fee', 'night', 2200, ?, ?, ?)",
            {item, marina, rc, now, now});
    tx.Exec(c, "INSERT INTO rental_formulas (id, marina_id, code, name, kind, created_at,"
               " updated_at) VALUES (?, ?, 'HALF', '{\"it\":\"Mezza giornata\"}', 'day', ?, ?)",
            {formula, marina, now, now});
    // Runs on across the units, so that no two bookings of the year share a number: the second
    // unit starts at 366.
    int64_t number = 0;
    for (int u = 0; u < units; ++u) {
      const std::string vessel = store::NewID(), unit = store::NewID();
      tx.Exec(c, "INSERT INTO vessels (id, marina_id, name, loa_cm, beam_cm, created_at,"
                 " updated_at) VALUES (?, ?, 'R', 600, 250, ?, ?)",
              {vessel, marina, now, now});
      tx.Exec(c, "INSERT INTO rental_units (id, marina_id, vessel_id, code, category, seats,"
                 " fuel_type, tank_milli, item_id, created_at, updated_at) VALUES (?, ?, ?, ?,"
                 " ?, 6, 'petrol', 60000, ?, ?, ?)",
              {unit, marina, vessel, fmt::format("U{:02d}", u),
               std::string(u % 2 == 0 ? "rib" : "sail"), item, now, now});
      std::vector<store::RentalSlot> slots;
      // One batch per unit: its 365 bookings go as 200 and then 165.
      Rows bookings(c, tx, "INSERT INTO rental_bookings (id, marina_id, number, year, unit_id,"
                           " formula_id, starts_on, start_slot, ends_on, end_slot, status,"
                           " deposit_mode, deposit_cents, deposit_status, created_at,"
                           " updated_at) VALUES ");
      for (int d = 0; d < 365; ++d) {
        const std::string booking = store::NewID();
        const Date day = kYearStart.AddDays(d);
        // Starts and ends on the same day, so each booking gives one slot-day and no night is
        // crossed.
        bookings.Add("(?, ?, ?, 2025, ?, ?, ?, ?, ?, ?, 'returned', 'cash', 20000, 'held', ?,"
                     " ?)",
                     {booking, marina, ++number, unit, formula, day, kFirstSlot, day,
                      kFirstSlot + kBookedSlots, now, now});
        for (int s = 0; s < kBookedSlots; ++s) {
          slots.push_back({unit, day, kFirstSlot + s, "", booking, "", "booked", {}});
        }
      }
      // The slots carry booking ids, so the last 165 bookings have to be written before the unit's
      // 2,920 slots.
      bookings.Flush();
      store::InsertRentalSlots(c, tx, m->scope(), std::move(slots));
    }
  });
  m->records = static_cast<int64_t>(units) * 365;
  return *m;
}

// Both ends are included: 30 days are 1 to 30 June, and 365 are 1 January to 31 December. `view`
// chooses which of its reports RunYard or RunRental makes.
report::Params Period(int days, std::string view) {
  report::Params p;
  p.from = days >= 365 ? kYearStart : Date::FromCivil(2025, 6, 1);
  p.to = p.from.AddDays(days - 1);
  p.as_of = p.to;
  p.view = std::move(view);
  return p;
}

// "records" is the size of the book, not a count of the output: a run over 30 days still shows all
// of it. The book is an argument, so it is built before the timed loop starts.
template <class Step>
void RunStep(benchmark::State& state, Marina& m, const report::Params& p, Step step) {
  bench::RunReportStep(state, m.db(), *m.reports, m.owner, m.scope(), p, step);
  state.counters["records"] = static_cast<double>(m.records);
}

// Opens one read transaction per iteration, as RunStep does, so that the comparison leaves out
// only the report's own work.
template <class Reads>
void RunReads(benchmark::State& state, Marina& m, Reads reads) {
  Context ctx;
  for (auto _ : state) {
    m.db().ReadTx(ctx, [&](const Context& c, store::Tx& tx) {
      reads(c, tx, m.scope());
      return 0;
    });
  }
  state.counters["records"] = static_cast<double>(m.records);
}

// Five labour and fifteen material items. Benchmarks with the same orders and this catalogue share
// one book.
constexpr int kItems = 20;

// Argument: the orders, each with one entry.
void BM_YardHours(benchmark::State& state) {
  RunStep(state, Yard(static_cast<int>(state.range(0)), kItems), Period(365, "hours"),
          report::RunYard);
}
BENCHMARK(BM_YardHours)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_YardHoursYardstick(benchmark::State& state) {
  const report::Params p = Period(365, "hours");
  RunReads(state, Yard(static_cast<int>(state.range(0)), kItems),
           [&](const Context& c, store::Runner& tx, const store::MarinaScope& scope) {
             benchmark::DoNotOptimize(store::ReportYardEntries(c, tx, scope, p.from, p.to));
           });
}
BENCHMARK(BM_YardHoursYardstick)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_YardMargins(benchmark::State& state) {
  RunStep(state, Yard(static_cast<int>(state.range(0)), kItems), Period(365, "margins"),
          report::RunYard);
}
BENCHMARK(BM_YardMargins)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_YardMarginsYardstick(benchmark::State& state) {
  const report::Params p = Period(365, "margins");
  Marina& m = Yard(static_cast<int>(state.range(0)), kItems);
  // The orders are read by dates and by instants as well; the instants run from midnight UTC on
  // the first day to midnight after the last, here 1 January 2026.
  const Time from = p.from.Time(&calendar::Location::UTC());
  const Time to = p.to.AddDays(1).Time(&calendar::Location::UTC());
  RunReads(state, m, [&](const Context& c, store::Runner& tx, const store::MarinaScope& scope) {
    benchmark::DoNotOptimize(store::ReportYardOrders(c, tx, scope, p.from, p.to, from, to));
  });
}
BENCHMARK(BM_YardMarginsYardstick)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

// Argument: the items of the catalogue, on 10,000 orders.
void BM_YardMarginsCatalogue(benchmark::State& state) {
  // Only the catalogue differs: the lines go round 15 or 395 material items, while the orders,
  // tasks and entries keep their number and pattern.
  RunStep(state, Yard(10000, static_cast<int>(state.range(0))), Period(365, "margins"),
          report::RunYard);
}
BENCHMARK(BM_YardMarginsCatalogue)->Arg(20)->Arg(400)->Unit(benchmark::kMillisecond);

// Takes the year's period and moves only its end; `as_of` remains 31 December 2025.
report::Params LoadPeriod() {
  report::Params p = Period(365, "load");
  p.to = p.from.AddDays(kLoadDays - 1);
  return p;
}

void BM_YardLoad(benchmark::State& state) {
  RunStep(state, Yard(10000, kItems), LoadPeriod(), report::RunYard);
  // Has to follow RunStep, which sets the counter to the 10,000 orders of the book.
  state.counters["records"] = static_cast<double>(kEmployees * kLoadDays);
}
BENCHMARK(BM_YardLoad)->Unit(benchmark::kMillisecond);

// The yardstick: the load view's reads, and its 20,000 records built from a map of the hours by
// (employee, day) made before the loop.
void BM_YardLoadYardstick(benchmark::State& state) {
  Marina& m = Yard(10000, kItems);
  const report::Params p = LoadPeriod();
  using DayKey = std::pair<std::string, Date>;
  // Assigned hours in `first`, worked hours in `second`, in thousandths of an hour.
  std::map<DayKey, std::pair<int64_t, int64_t>> hours;
  // Fills the map outside the timed loop, so that the yardstick pays for its reads and for
  // building records, but not for grouping the hours.
  m.db().ReadTx(m.marina->ctx, [&](const Context& c, store::Tx& tx) {
    for (const auto& d : store::ReportYardAssigned(c, tx, m.scope(), p.from, p.to)) {
      // Adds rather than assigns, so rows that share an employee and a day are summed.
      hours[{d.key, d.work_date}].first += d.hours_milli;
    }
    for (const auto& d : store::ReportYardActual(c, tx, m.scope(), p.from, p.to)) {
      hours[{d.key, d.work_date}].second += d.hours_milli;
    }
    return 0;
  });
  size_t records = 0;
  RunReads(state, m, [&](const Context& c, store::Runner& tx, const store::MarinaScope& scope) {
    store::ReportYardStaff staff = store::ReportYardStaffOf(c, tx, scope, p.from, p.to);
    benchmark::DoNotOptimize(store::ReportYardAssigned(c, tx, scope, p.from, p.to));
    benchmark::DoNotOptimize(store::ReportYardActual(c, tx, scope, p.from, p.to));
    std::vector<report::calc::YardEmployeeDay> days;
    for (const store::Employee& e : staff.employees) {
      const auto& cal = staff.calendars[e.id];
      const auto& quals = staff.qualifications[e.id];
      for (Date d = p.from; !d.After(p.to); d = d.AddDays(1)) {
        // Most pairs have no entry: the order pattern reaches an employee on 73 days of the year.
        // Those days still give a record, with zero hours.
        auto it = hours.find({e.id, d});
        // ISO weekdays run from 1 for Monday to 7, the calendar from 0.
        int64_t minutes = cal[d.ISOWeekday() - 1];
        // Minutes become thousandths of an hour, multiplied before the division to keep the
        // fraction: 480 gives 8,000, and 450 would give 7,500 where dividing first would give
        // 7,000.
        days.push_back(report::calc::YardEmployeeDay{
            e.id, e.code, e.first_name + " " + e.last_name, e.department, quals, d,
            minutes * 1000 / 60, it == hours.end() ? 0 : it->second.first,
            it == hours.end() ? 0 : it->second.second});
      }
    }
    records = days.size();
    benchmark::DoNotOptimize(days);
  });
  // Replaces the number of orders that RunReads has put in the counter.
  state.counters["records"] = static_cast<double>(records);
}
BENCHMARK(BM_YardLoadYardstick)->Unit(benchmark::kMillisecond);

// Argument: the days of the period, on 10,000 orders.
void YardStatements(benchmark::State& state, const char* view) {
  // The book is the same for both periods, so a difference in "statements" can come only from the
  // length of the period.
  RunStep(state, Yard(10000, kItems), Period(static_cast<int>(state.range(0)), view),
          report::RunYard);
}
void BM_YardStatementsHours(benchmark::State& state) { YardStatements(state, "hours"); }
BENCHMARK(BM_YardStatementsHours)->Arg(30)->Arg(365)->Unit(benchmark::kMillisecond);
void BM_YardStatementsLoad(benchmark::State& state) { YardStatements(state, "load"); }
BENCHMARK(BM_YardStatementsLoad)->Arg(30)->Arg(365)->Unit(benchmark::kMillisecond);
void BM_YardStatementsMargins(benchmark::State& state) { YardStatements(state, "margins"); }
BENCHMARK(BM_YardStatementsMargins)->Arg(30)->Arg(365)->Unit(benchmark::kMillisecond);
// Yard writes no lifts, so this one is about the statements and not about the cost of rows.
void BM_YardStatementsLifting(benchmark::State& state) { YardStatements(state, "lifting"); }
BENCHMARK(BM_YardStatementsLifting)->Arg(30)->Arg(365)->Unit(benchmark::kMillisecond);

// Argument: the units, each with a booking a day.
void BM_RentalUtilisation(benchmark::State& state) {
  RunStep(state, Fleet(static_cast<int>(state.range(0))), Period(365, "utilisation"),
          report::RunRental);
}
BENCHMARK(BM_RentalUtilisation)->Arg(28)->Arg(56)->Unit(benchmark::kMillisecond);

void BM_RentalUtilisationYardstick(benchmark::State& state) {
  const report::Params p = Period(365, "utilisation");
  RunReads(state, Fleet(static_cast<int>(state.range(0))),
           [&](const Context& c, store::Runner& tx, const store::MarinaScope& scope) {
             // The units are read apart from the counts, as a unit without bookings has no slot
             // day to appear in.
             benchmark::DoNotOptimize(store::AllRentalUnits(c, tx, scope));
             // 16 and 38 are the open window; the booked slots 20 to 27 lie inside it, so all
             // eight of a day count.
             benchmark::DoNotOptimize(
                 store::ReportRentalSlotDays(c, tx, scope, p.from, p.to, 16, 38));
           });
}
BENCHMARK(BM_RentalUtilisationYardstick)->Arg(28)->Arg(56)->Unit(benchmark::kMillisecond);

void BM_RentalDeposits(benchmark::State& state) {
  RunStep(state, Fleet(static_cast<int>(state.range(0))), Period(365, "deposits"),
          report::RunRental);
}
BENCHMARK(BM_RentalDeposits)->Arg(28)->Arg(56)->Unit(benchmark::kMillisecond);

void BM_RentalDepositsYardstick(benchmark::State& state) {
  const report::Params p = Period(365, "deposits");
  RunReads(state, Fleet(static_cast<int>(state.range(0))),
           [&](const Context& c, store::Runner& tx, const store::MarinaScope& scope) {
             // One row a booking: 10,220 for 28 units, each deposit held at 20,000 cents.
             benchmark::DoNotOptimize(store::ReportRentalDeposits(c, tx, scope, p.from, p.to));
           });
}
BENCHMARK(BM_RentalDepositsYardstick)->Arg(28)->Arg(56)->Unit(benchmark::kMillisecond);

void RentalStatements(benchmark::State& state, const char* view) {
  // Uses the book of 28 units that the timed rental benchmarks also build, so it is made once.
  RunStep(state, Fleet(28), Period(static_cast<int>(state.range(0)), view), report::RunRental);
}
void BM_RentalStatementsUtilisation(benchmark::State& state) {
  RentalStatements(state, "utilisation");
}
BENCHMARK(BM_RentalStatementsUtilisation)->Arg(30)->Arg(365)->Unit(benchmark::kMillisecond);
void BM_RentalStatementsRevenue(benchmark::State& state) { RentalStatements(state, "revenue"); }
BENCHMARK(BM_RentalStatementsRevenue)->Arg(30)->Arg(365)->Unit(benchmark::kMillisecond);
// Fleet writes bookings and slots but no damages; what matters here is the number of statements.
void BM_RentalStatementsDamages(benchmark::State& state) { RentalStatements(state, "damages"); }
BENCHMARK(BM_RentalStatementsDamages)->Arg(30)->Arg(365)->Unit(benchmark::kMillisecond);
void BM_RentalStatementsDeposits(benchmark::State& state) {
  RentalStatements(state, "deposits");
}
BENCHMARK(BM_RentalStatementsDeposits)->Arg(30)->Arg(365)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vorlo
