/*
 * Checks the employee store against a real database through the fixture's db(), with a second
 * marina, other_, to show that rows do not leak between scopes. The tests build on their own
 * earlier steps: versions rise from one call to the next and later counts depend on rows added
 * before, so the order of statements matters. Where a rule is enforced by the database rather than
 * the store, the test expects an Error from the statement. A CountingRunner shows which inputs are
 * answered without any SQL.
 */
#include "store/employees.h"

#include "store/db/errors.h"
#include "store/timesheets.h"
#include "store/yard_work_fixture_test.h"

namespace vorlo::store {
namespace {

using idtest::ExpectErr;

// Adds nothing to the base fixture, which supplies ctx_, db(), the marinas and the helpers. It
// exists to give these tests a suite name of their own.
class EmployeesStoreTest : public YardWorkStoreTest {};
VORLO_STORE_SUITE(EmployeesStoreTest);

TEST(PlanUniqSorted, DropsEmptiesAndRepeatsAndSorts) {
  EXPECT_EQ(PlanUniqSorted({"b", "", "a", "b", "c"}), (std::vector<std::string>{"a", "b", "c"}));
  // Input made only of empty texts must give an empty list, since callers use that to skip their
  // statement.
  EXPECT_TRUE(PlanUniqSorted({"", ""}).empty());
}

TEST_P(EmployeesStoreTest, InsertUpdateTouchAndLookups) {
  Employee e = NewEmployee("W1");
  e.user_id = user_id_;
  InsertEmployee(ctx_, db(), marina_, e);
  EXPECT_EQ(GetEmployee(ctx_, db(), marina_, e.id), e);
  EXPECT_EQ(LockEmployee(ctx_, db(), marina_, e.id), e);
  EXPECT_EQ(WOEmployee(ctx_, db(), marina_, e.id), e);
  EXPECT_EQ(WOEmployeeByUser(ctx_, db(), marina_, user_id_).id, e.id);
  // The same user id in the other marina finds nothing: the link is looked up inside the scope.
  ExpectErr([&] { WOEmployeeByUser(ctx_, db(), other_, user_id_); }, kErrNotFound);
  ExpectErr([&] { GetEmployee(ctx_, db(), other_, e.id); }, kErrNotFound);
  ExpectErr([&] { GetEmployee(ctx_, db(), marina_, "not-a-uuid"); }, kErrNotFound);

  // The code differs from the first employee's, so the shared user is what makes this insert
  // collide.
  Employee second = NewEmployee("W2");
  second.user_id = user_id_;
  try {
    InsertEmployee(ctx_, db(), marina_, second);
    // Reached only when the insert did not throw. A plain try is used because the error has to be
    // passed to IsUniqueViolation.
    ADD_FAILURE() << "one employee per user and marina";
  } catch (const Error& err) {
    EXPECT_TRUE(IsUniqueViolation(err)) << err.what();
  }

  Employee changed = e;
  // An emptied user link is stored as NULL and must read back as empty for the comparison below to
  // hold.
  changed.user_id.clear();
  changed.active = false;
  changed.department = "";
  // The insert left the row at version 1, so 1 is expected here and 2 is the result.
  UpdateEmployee(ctx_, db(), marina_, changed, 1, now_ + std::chrono::minutes(1));
  EXPECT_EQ(changed.version, 2);
  EXPECT_EQ(GetEmployee(ctx_, db(), marina_, e.id), changed);
  // UpdateEmployee writes updated_at into its argument before the version check, so the failing
  // call gets a copy and changed keeps the stored values for the checks below.
  Employee stale = changed;
  ExpectErr([&] { UpdateEmployee(ctx_, db(), marina_, stale, 1, now_); }, kErrVersionMismatch);

  Time later = now_ + std::chrono::minutes(9);
  ExpectErr([&] { TouchEmployee(ctx_, db(), marina_, 1, e.id, later); }, kErrVersionMismatch);
  EXPECT_EQ(GetEmployee(ctx_, db(), marina_, e.id).updated_at, changed.updated_at)
      << "a stale touch changes nothing";
  TouchEmployee(ctx_, db(), marina_, 2, e.id, later);
  Employee touched = GetEmployee(ctx_, db(), marina_, e.id);
  EXPECT_EQ(touched.version, 3);
  EXPECT_EQ(touched.updated_at, later);
  // Version 3 is the current one, which leaves the wrong marina as the reason for the failure.
  ExpectErr([&] { TouchEmployee(ctx_, db(), other_, 3, e.id, later); }, kErrNotFound);

  Employee long_name = NewEmployee("W3");
  // InsertEmployee does not check lengths, so the refusal of 61 characters comes from running the
  // statement.
  long_name.first_name = std::string(61, 'a');
  EXPECT_THROW(InsertEmployee(ctx_, db(), marina_, long_name), Error);

  // Having been linked to an employee does not make the user a member; only the membership
  // inserted next does.
  EXPECT_FALSE(UserExists(ctx_, db(), marina_, user_id_)) << "not a member yet";
  db().Exec(ctx_,
            "INSERT INTO memberships (id, user_id, organization_id, marina_id, role, created_at, "
            "updated_at) VALUES (?, ?, ?, ?, 'yard', ?, ?)",
            {NewID(), user_id_, org_id_, marina_.ID(), now_, now_});
  EXPECT_TRUE(UserExists(ctx_, db(), marina_, user_id_));
  EXPECT_FALSE(UserExists(ctx_, db(), other_, user_id_));
  EXPECT_FALSE(UserExists(ctx_, db(), marina_, "x"));
}

TEST_P(EmployeesStoreTest, ListPagesByCodeAndFilters) {
  // W2 is added before W1, so a list in insertion order would fail the checks below.
  std::string w2 = AddEmployee(marina_, "W2");
  std::string w1 = AddEmployee(marina_, "W1");
  Employee w3 = NewEmployee("W3");
  w3.department = "vele";
  InsertEmployee(ctx_, db(), marina_, w3);
  // W0 would sort ahead of the others if the marina condition were missing.
  AddEmployee(other_, "W0");

  Page<Employee> first = ListEmployees(ctx_, db(), marina_, {}, "", 2);
  ASSERT_EQ(first.items.size(), 2u);
  EXPECT_EQ(first.items[0].id, w1);
  EXPECT_EQ(first.items[1].id, w2);
  // The first page ended at W2, so the cursor has to resume at W3 without repeating or skipping a
  // row.
  Page<Employee> rest = ListEmployees(ctx_, db(), marina_, {}, first.next_cursor, 2);
  ASSERT_EQ(rest.items.size(), 1u);
  EXPECT_EQ(rest.items[0].id, w3.id);
  EXPECT_TRUE(rest.next_cursor.empty());

  std::string q = AddQualification(marina_, "MEC");
  ReplaceEmployeeQualifications(ctx_, db(), marina_, w2, {q});
  EmployeeFilter by_trade;
  by_trade.qualification_id = q;
  EXPECT_EQ(ListEmployees(ctx_, db(), marina_, by_trade, "", 0).items.size(), 1u);
  EmployeeFilter by_department;
  by_department.department = "vele";
  EXPECT_EQ(ListEmployees(ctx_, db(), marina_, by_department, "", 0).items.size(), 1u);
  EXPECT_EQ(ActiveEmployees(ctx_, db(), marina_, "vele").size(), 1u);
  EXPECT_EQ(ActiveEmployees(ctx_, db(), marina_, "").size(), 3u);

  CountingRunner counting(db());
  EmployeeFilter bad_trade;
  // A trade's code is not a valid id, so this filter yields an empty page instead of an error.
  bad_trade.qualification_id = "MEC";
  EXPECT_TRUE(ListEmployees(ctx_, counting, marina_, bad_trade, "", 0).items.empty());
  EmployeeFilter no_ids;
  no_ids.ids = std::vector<std::string>{};
  EXPECT_TRUE(ListEmployees(ctx_, counting, marina_, no_ids, "", 0).items.empty());
  ExpectErr([&] { ListEmployees(ctx_, counting, marina_, {}, "c1:nope", 0); }, kErrInvalidCursor);
  // All three calls above must finish before any SQL: the malformed trade, the empty id list and
  // the malformed cursor.
  EXPECT_EQ(counting.statements, 0);
}

TEST_P(EmployeesStoreTest, LockSortedTradesAndCalendars) {
  std::string a = AddEmployee(marina_, "A");
  std::string b = AddEmployee(marina_, "B");
  // The repeated b and the empty text are dropped, so two rows are expected from four inputs.
  std::vector<Employee> locked = LockEmployeesSorted(ctx_, db(), marina_, {b, a, b, ""});
  ASSERT_EQ(locked.size(), 2u);
  // Compares the ids with each other because it is not known in advance whether a or b is the
  // smaller one.
  EXPECT_LT(locked[0].id, locked[1].id);
  // A new id is well formed but has no row, which exercises the row count check; "x" in the next
  // call fails the format check instead.
  ExpectErr([&] { LockEmployeesSorted(ctx_, db(), marina_, {a, NewID()}); }, kErrNotFound);
  ExpectErr([&] { LockEmployeesSorted(ctx_, db(), marina_, {a, "x"}); }, kErrNotFound);
  EXPECT_TRUE(LockEmployeesSorted(ctx_, db(), marina_, {""}).empty());

  std::string mec = AddQualification(marina_, "MEC");
  std::string lift = AddQualification(marina_, "GRU", true);
  // Shares its code with mec but belongs to the other marina, so only its id and scope tell them
  // apart.
  std::string foreign = AddQualification(other_, "MEC");
  ReplaceEmployeeQualifications(ctx_, db(), marina_, a, {lift, mec, lift});
  ReplaceEmployeeQualifications(ctx_, db(), marina_, b, {mec});
  auto trades = EmployeeQualifications(ctx_, db(), marina_, std::nullopt);
  EXPECT_EQ(trades[a], PlanUniqSorted({mec, lift}));
  EXPECT_EQ(WOEmployeeQualifications(ctx_, db(), marina_, a), PlanUniqSorted({mec, lift}));
  // Employee b holds only mec, so b must be absent from the map rather than present as false.
  EXPECT_EQ(LiftOperatorQualified(ctx_, db(), marina_, {a, b}),
            (std::map<std::string, bool>{{a, true}}));
  EXPECT_TRUE(QualificationsExist(ctx_, db(), marina_, {}));
  EXPECT_TRUE(QualificationsExist(ctx_, db(), marina_, {mec, lift, mec}));
  EXPECT_FALSE(QualificationsExist(ctx_, db(), marina_, {mec, foreign}));
  EXPECT_FALSE(QualificationsExist(ctx_, db(), marina_, {mec, "MEC"}));
  // The delete of the old trades runs before the insert fails. Without the surrounding transaction
  // b would be left with none, and the next check would not find its single trade.
  EXPECT_THROW(db().RunInTx(ctx_,
                            [&](const Context& c, Tx& tx) {
                              ReplaceEmployeeQualifications(c, tx, marina_, b, {foreign});
                            }),
               Error);
  EXPECT_EQ(EmployeeQualifications(ctx_, db(), marina_, std::vector<std::string>{b})[b].size(),
            1u)
      << "the rollback keeps the old trades";
  ReplaceEmployeeQualifications(ctx_, db(), marina_, b, {});
  EXPECT_EQ(EmployeeQualifications(ctx_, db(), marina_, std::nullopt).count(b), 0u);

  ReplaceEmployeeCalendar(ctx_, db(), marina_, a, {480, 480, 480, 480, 240, 0, 0});
  // Replaces the first week with zeros, which still leaves seven rows. The count of 7 below shows
  // that the earlier rows were deleted and that zero days are stored.
  ReplaceEmployeeCalendar(ctx_, db(), marina_, a, {0, 0, 0, 0, 0, 0, 0});
  auto calendars = EmployeeCalendars(ctx_, db(), marina_, std::nullopt);
  ASSERT_EQ(calendars.size(), 1u) << "an employee without rows is absent";
  EXPECT_EQ(calendars[a], (WeekMinutes{0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(db().QueryRow(ctx_, "SELECT COUNT(*) FROM employee_calendars")->Int(0), 7);
  // 961 is one minute above what the table accepts for a day.
  EXPECT_THROW(ReplaceEmployeeCalendar(ctx_, db(), marina_, b, {961, 0, 0, 0, 0, 0, 0}), Error);
  EXPECT_TRUE(EmployeeCalendars(ctx_, db(), marina_, std::vector<std::string>{}).empty());
}

TEST_P(EmployeesStoreTest, AbsencesOverlapTheRange) {
  std::string a = AddEmployee(marina_, "A");
  std::string b = AddEmployee(marina_, "B");
  // Returns the absence as InsertAbsence left it, with the marina filled in, so it can be compared
  // directly with what is read back.
  auto add = [&](const std::string& emp, calendar::Date from, calendar::Date to,
                 std::optional<int64_t> minutes = std::nullopt) {
    EmployeeAbsence x;
    x.id = NewID();
    x.employee_id = emp;
    x.from_on = from;
    x.to_on = to;
    x.kind = "vacation";
    x.minutes_per_day = minutes;
    x.created_at = now_;
    x.updated_at = now_;
    InsertAbsence(ctx_, db(), marina_, x);
    return x;
  };
  // Touches the queried range, 10 to 12 March, on its first day only; the next one touches it on
  // its last day. Together they prove that both ends are inclusive.
  EmployeeAbsence ends_on_start = add(a, Day(3, 1), Day(3, 10), 120);
  EmployeeAbsence starts_on_end = add(a, Day(3, 12), Day(3, 20));
  // Ends one day before the range and must be left out.
  add(b, Day(3, 1), Day(3, 9));
  EXPECT_THROW(add(b, Day(3, 5), Day(3, 4)), Error) << "an absence ending before it starts";

  std::vector<EmployeeAbsence> got =
      ListAbsences(ctx_, db(), marina_, std::nullopt, Day(3, 10), Day(3, 12));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], ends_on_start);
  EXPECT_EQ(got[1], starts_on_end);
  // Zero dates leave both sides open. Three rows also show that the refused absence was not
  // stored.
  EXPECT_EQ(ListAbsences(ctx_, db(), marina_, std::nullopt, {}, {}).size(), 3u);
  EXPECT_EQ(ListAbsences(ctx_, db(), marina_, std::vector<std::string>{b}, {}, {}).size(), 1u);
  EXPECT_TRUE(ListAbsences(ctx_, db(), marina_, std::vector<std::string>{}, {}, {}).empty());

  EXPECT_EQ(GetAbsence(ctx_, db(), marina_, a, ends_on_start.id), ends_on_start);
  ExpectErr([&] { GetAbsence(ctx_, db(), marina_, b, ends_on_start.id); }, kErrNotFound);
  DeleteAbsence(ctx_, db(), marina_, ends_on_start.id);
  DeleteAbsence(ctx_, db(), marina_, ends_on_start.id);  // nothing left: no error
  ExpectErr([&] { GetAbsence(ctx_, db(), marina_, a, ends_on_start.id); }, kErrNotFound);
}

}  // namespace
}  // namespace vorlo::store
