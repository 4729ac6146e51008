/*
 * Exercises the time-entry store against a real database, one behaviour per test: lookups and
 * versioned updates, reads by id, the running-timer limit, paging, and the reads that join tasks
 * and marinas. The fixture gives each test one order and one employee, and entries are built in
 * memory first so a test can alter fields before inserting them. Tests compare whole records, so
 * they also check what the store writes back into the caller's struct. Where a malformed argument
 * must be answered without touching the database, a counting runner confirms that no statement was
 * issued.
 */
#include "store/timesheets.h"

#include "store/db/errors.h"
#include "store/yard_work_fixture_test.h"

namespace vorlo::store {
namespace {

using idtest::ExpectErr;
using std::chrono::hours;
using std::chrono::minutes;

// The base fixture supplies the context, database, clock value and the two marinas. `marina_` owns
// the data made here, and `other_` serves to show that reads do not cross marinas.
class TimesheetsStoreTest : public YardWorkStoreTest {
 protected:
  // The base set-up must come first, because the order and the employee are stored through what it
  // prepares.
  void SetUp() override {
    YardWorkStoreTest::SetUp();
    order_ = AddOrder(1);
    employee_ = AddEmployee(marina_, "W1");
  }

  // Builds an unsaved entry that fits its status. Marina and version stay unset because
  // InsertTimesheet fills them in. Callers that change the status afterwards must also adjust the
  // fields that depend on it.
  Timesheet NewEntry(std::string_view status = "submitted", int64_t hours_milli = 1500) {
    Timesheet t;
    t.id = NewID();
    t.employee_id = employee_;
    t.work_order_id = order_;
    t.work_date = Day(6, 15);
    t.hours_milli = hours_milli;
    t.source = status == "running" ? "timer" : "manual";
    t.status = status;
    if (status == "running") t.started_at = now_;
    // An approved entry needs its cost. The figures fit the default hours: 1500 thousandths of an
    // hour at 3500 cents an hour is 5250 cents. They do not follow a different `hours_milli`.
    if (status == "approved") {
      t.cost_rate_cents = 3500;
      t.cost_cents = 5250;
    }
    t.created_at = now_;
    t.updated_at = now_;
    return t;
  }

  // Returns the record as InsertTimesheet left it, with marina and version 1 set, so it can be
  // compared directly with what a read returns.
  Timesheet AddEntry(std::string_view status = "submitted", int64_t hours_milli = 1500) {
    Timesheet t = NewEntry(status, hours_milli);
    InsertTimesheet(ctx_, db(), marina_, t);
    return t;
  }

  std::string order_;
  std::string employee_;
};
VORLO_STORE_SUITE(TimesheetsStoreTest);

TEST_P(TimesheetsStoreTest, InsertUpdateAndLookups) {
  Timesheet t = NewEntry("running");
  t.client_ref = "start-1";
  // The odd microsecond shows that the start time survives storage at that precision, since the
  // whole record is compared below.
  t.started_at = now_ + std::chrono::microseconds(1);
  InsertTimesheet(ctx_, db(), marina_, t);
  EXPECT_EQ(GetTimesheet(ctx_, db(), marina_, t.id), t);
  EXPECT_EQ(LockTimesheet(ctx_, db(), marina_, t.id), t);
  EXPECT_EQ(TimesheetByClientRef(ctx_, db(), marina_, "start-1").id, t.id);
  EXPECT_EQ(RunningTimer(ctx_, db(), marina_, employee_).id, t.id);
  // The same employee id under the other marina finds nothing, so the lookup is bound to the scope
  // and not just to the employee.
  ExpectErr([&] { RunningTimer(ctx_, db(), other_, employee_); }, kErrNotFound);
  ExpectErr([&] { GetTimesheet(ctx_, db(), marina_, "abc"); }, kErrNotFound);
  ExpectErr([&] { TimesheetByStopClientRef(ctx_, db(), marina_, "stop-1"); }, kErrNotFound);

  Timesheet stop = t;
  stop.status = "submitted";
  stop.ended_at = now_ + hours(2);
  stop.hours_milli = 2000;
  stop.stop_client_ref = "stop-1";
  // The expected version is 1, as set by the insert. The comparison after it holds only if the
  // call also puts the new `updated_at` and version into `stop`.
  UpdateTimesheet(ctx_, db(), marina_, stop, 1, now_ + hours(2),
                  {"status", "ended_at", "hours_milli", "stop_client_ref"});
  EXPECT_EQ(stop.version, 2);
  EXPECT_EQ(GetTimesheet(ctx_, db(), marina_, t.id), stop);
  EXPECT_EQ(TimesheetByStopClientRef(ctx_, db(), marina_, "stop-1").id, t.id);
  ExpectErr([&] { RunningTimer(ctx_, db(), marina_, employee_); }, kErrNotFound);
  // The row is now at version 2, so expecting 1 is a mismatch. The next check expects the right
  // version from the wrong marina, which must report a missing row instead.
  ExpectErr([&] { UpdateTimesheet(ctx_, db(), marina_, stop, 1, now_, {"note"}); },
            kErrVersionMismatch);
  ExpectErr([&] { UpdateTimesheet(ctx_, db(), other_, stop, 2, now_, {"note"}); }, kErrNotFound);

  struct Case {
    const char* what;
    // A plain function pointer accepts only lambdas without captures, so the cases cannot use
    // `now_` and build a fixed, non-zero instant from `Time{}` instead.
    void (*change)(Timesheet&);
  };
  const Case refused[] = {
      {"approved without cost", [](Timesheet& x) { x.status = "approved"; }},
      {"running with an end",
       [](Timesheet& x) {
         x.status = "running";
         x.started_at = Time{} + hours(500000);
         x.ended_at = x.started_at + hours(1);
       }},
      {"end before start",
       [](Timesheet& x) {
         x.started_at = Time{} + hours(500000);
         x.ended_at = x.started_at - hours(1);
       }},
      {"note of 501", [](Timesheet& x) { x.note = std::string(501, 'n'); }},
  };
  for (const Case& c : refused) {
    // Each case starts from a fresh, acceptable submitted entry, so what is refused comes from the
    // change applied to it.
    Timesheet x = NewEntry();
    c.change(x);
    EXPECT_THROW(InsertTimesheet(ctx_, db(), marina_, x), Error) << c.what;
  }
}

TEST_P(TimesheetsStoreTest, ByIDsInIDOrderLeavingOutWhatIsNotTheMarinas) {
  std::vector<Timesheet> added = {AddEntry(), AddEntry("approved"), AddEntry()};
  // The expected list is sorted here because the read promises id order, whatever order the
  // entries were added in.
  std::sort(added.begin(), added.end(),
            [](const Timesheet& a, const Timesheet& b) { return a.id < b.id; });
  // Six ids are asked for and three entries come back: the malformed one and the unknown one drop
  // out, and the repeated one is returned once.
  const std::vector<std::string> asked = {added[2].id, "abc", added[0].id, NewID(), added[1].id,
                                          added[0].id};
  for (bool lock : {false, true}) {
    EXPECT_EQ(TimesheetsByIDs(ctx_, db(), marina_, asked, lock), added) << lock;
    EXPECT_TRUE(TimesheetsByIDs(ctx_, db(), other_, asked, lock).empty()) << lock;
  }
  CountingRunner counting(db());
  EXPECT_TRUE(TimesheetsByIDs(ctx_, counting, marina_, {"abc"}, true).empty());
  EXPECT_EQ(counting.statements, 0);
}

TEST_P(TimesheetsStoreTest, OneRunningTimerPerEmployeeEverywhere) {
  Timesheet first = AddEntry("running");
  // Two starts of the employee at once; a start refused by the index is a lost race.
  auto race_starts = [&] {
    return idtest::Race(db(), 2, [&](const Context& c, Tx& tx) {
      Timesheet t = NewEntry("running");
      try {
        InsertTimesheet(c, tx, marina_, t);
        return true;
      } catch (const Error& e) {
        // Only a unique violation counts as losing the race. Any other error is rethrown so it
        // cannot pass for an expected refusal.
        if (IsUniqueViolation(e)) return false;
        throw;
      }
    });
  };
  EXPECT_EQ(race_starts(), 0) << "a timer already runs";
  first.status = "submitted";
  // Moving the first timer out of `running` frees the employee's single slot, so exactly one of
  // the next two starts can succeed.
  UpdateTimesheet(ctx_, db(), marina_, first, 1, now_, {"status"});
  EXPECT_EQ(race_starts(), 1) << "two racing starts: one timer";
  // These entries are submitted, not running, so the refusal of the second comes from the shared
  // client reference and not from the timer limit.
  Timesheet dup = NewEntry();
  dup.client_ref = "c-1";
  InsertTimesheet(ctx_, db(), marina_, dup);
  Timesheet again = NewEntry();
  again.client_ref = "c-1";
  EXPECT_THROW(InsertTimesheet(ctx_, db(), marina_, again), Error);
}

TEST_P(TimesheetsStoreTest, ListPagesNewestFirst) {
  std::vector<std::string> ids;
  // The three entries differ only in their id, so the order expected below relies on later ids
  // ranking as newer.
  for (int i = 0; i < 3; ++i) ids.push_back(AddEntry().id);
  Timesheet approved = AddEntry("approved");
  ids.push_back(approved.id);

  TimesheetListFilter filter;
  filter.employee_id = employee_;
  Page<Timesheet> first = ListTimesheets(ctx_, db(), marina_, filter, 3);
  ASSERT_EQ(first.items.size(), 3u);
  EXPECT_EQ(first.items[0].id, ids[3]);
  // Four entries at three a page leave one for the second page, the oldest. The empty cursor there
  // marks the end.
  filter.cursor = first.next_cursor;
  Page<Timesheet> rest = ListTimesheets(ctx_, db(), marina_, filter, 3);
  ASSERT_EQ(rest.items.size(), 1u);
  EXPECT_EQ(rest.items[0].id, ids[0]);
  EXPECT_TRUE(rest.next_cursor.empty());

  TimesheetListFilter by_status;
  by_status.status = "approved";
  by_status.from = Day(6, 15);
  by_status.to = Day(6, 15);
  // Both date bounds are inclusive, as a range from 15 to 15 June finds the entry of that day. A
  // limit of 0 does not mean an empty page.
  EXPECT_EQ(ListTimesheets(ctx_, db(), marina_, by_status, 0).items.size(), 1u);
  // The start now lies after the end, which gives an empty page and not an error.
  by_status.from = Day(6, 16);
  EXPECT_TRUE(ListTimesheets(ctx_, db(), marina_, by_status, 0).items.empty());

  CountingRunner counting(db());
  TimesheetListFilter bad;
  bad.employee_id = "abc";
  EXPECT_TRUE(ListTimesheets(ctx_, counting, marina_, bad, 0).items.empty());
  // Cleared so that the cursor is the only malformed part of the filter.
  bad.employee_id.clear();
  bad.cursor = "zz";
  ExpectErr([&] { ListTimesheets(ctx_, counting, marina_, bad, 0); }, kErrInvalidCursor);
  EXPECT_EQ(counting.statements, 0);
}

TEST_P(TimesheetsStoreTest, ApprovedEntriesStaleTimersAndTaskEntries) {
  WorkTask task = NewTask(order_, 1);
  task.qualification_id = AddQualification(marina_, "MEC");
  InsertWorkTask(ctx_, db(), marina_, task);
  Timesheet with_task = NewEntry("approved");
  with_task.task_id = task.id;
  with_task.late = true;
  InsertTimesheet(ctx_, db(), marina_, with_task);
  Timesheet without_task = NewEntry("approved");
  InsertTimesheet(ctx_, db(), marina_, without_task);
  // Written directly to put the row in a state of its own, bypassing the version check. Status and
  // cost change together, since an approved row without a cost is refused.
  db().Exec(ctx_, "UPDATE timesheets SET cost_cents = NULL, status = 'voided' WHERE id = ?",
            {without_task.id});
  Timesheet no_cost = NewEntry("submitted");
  InsertTimesheet(ctx_, db(), marina_, no_cost);

  std::vector<ApprovedEntryRow> rows =
      ApprovedEntriesOfOrders(ctx_, db(), marina_, {order_, "x"});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].task_id, task.id);
  EXPECT_EQ(rows[0].qualification_id, task.qualification_id);
  EXPECT_EQ(rows[0].work_type_id, "");
  EXPECT_TRUE(rows[0].late);
  EXPECT_EQ(rows[0].cost_cents, 5250);
  db().Exec(ctx_, "UPDATE timesheets SET status = 'approved', cost_cents = 0 WHERE id = ?",
            {without_task.id});
  rows = ApprovedEntriesOfOrders(ctx_, db(), marina_, {order_});
  ASSERT_EQ(rows.size(), 2u);
  // Rows come back by id, and which of the two ids is lower is not fixed here, so the entry is
  // picked by its id.
  const ApprovedEntryRow& bare = rows[0].id == without_task.id ? rows[0] : rows[1];
  EXPECT_EQ(bare.task_id, "");
  EXPECT_EQ(bare.qualification_id, "");

  // Stale timers across marinas, marina then id.
  Timesheet old_timer = NewEntry("running");
  old_timer.started_at = now_ - hours(20);
  InsertTimesheet(ctx_, db(), marina_, old_timer);
  // The timer began 20 hours ago: a cutoff 16 hours back includes it, while one 21 hours back does
  // not.
  std::vector<Timesheet> stale = StaleRunningTimers(ctx_, db(), now_ - hours(16));
  ASSERT_EQ(stale.size(), 1u);
  EXPECT_EQ(stale[0].id, old_timer.id);
  EXPECT_TRUE(StaleRunningTimers(ctx_, db(), now_ - hours(21)).empty());

  // A timer of another marina, on that marina's own employee and order, comes first or
  // second by marina id.
  std::string other_employee = AddEmployee(other_, "W1");
  std::string other_order = NewID();
  db().Exec(ctx_,
            "INSERT INTO work_orders (id, marina_id, number, year, customer_id, vessel_id, "
            "created_at, updated_at) VALUES (?, ?, 1, 2025, ?, ?, ?, ?)",
            {other_order, other_.ID(), AddCustomer(other_), AddVessel(other_), now_, now_});
  Timesheet other_timer = NewEntry("running");
  // NewEntry filled in the employee and order of `marina_`. Both are replaced, also because that
  // employee already has a running timer.
  other_timer.employee_id = other_employee;
  other_timer.work_order_id = other_order;
  other_timer.started_at = now_ - hours(30);
  InsertTimesheet(ctx_, db(), other_, other_timer);
  stale = StaleRunningTimers(ctx_, db(), now_ - hours(16));
  ASSERT_EQ(stale.size(), 2u);
  // Which marina has the lower id is not known in advance, so the order is checked against the
  // smaller and the larger.
  EXPECT_EQ(stale[0].marina_id, std::min(marina_.ID(), other_.ID()));
  EXPECT_EQ(stale[1].marina_id, std::max(marina_.ID(), other_.ID()));

  std::string bare_task = AddTask(order_, 2);
  EXPECT_TRUE(WorkTaskHasEntries(ctx_, db(), marina_, task.id));
  EXPECT_FALSE(WorkTaskHasEntries(ctx_, db(), marina_, bare_task));
  EXPECT_FALSE(WorkTaskHasEntries(ctx_, db(), other_, task.id));
  // A stock movement alone is an entry too.
  std::string item =
      db().QueryRow(ctx_, "SELECT labour_item_id FROM yard_qualifications WHERE id = ?",
                    {task.qualification_id})
          ->Text(0);
  // No time entry names `bare_task`, so the final check can only be satisfied by this movement.
  db().Exec(ctx_,
            "INSERT INTO stock_movements (id, marina_id, work_order_id, task_id, item_id, kind, "
            "qty_milli, unit_cost_cents, unit_price_cents, moved_on, created_at) VALUES (?, ?, "
            "?, ?, ?, 'issue', 1000, 100, 150, ?, ?)",
            {NewID(), marina_.ID(), order_, bare_task, item, Day(6, 15), now_});
  EXPECT_TRUE(WorkTaskHasEntries(ctx_, db(), marina_, bare_task));
}

}  // namespace
}  // namespace vorlo::store
