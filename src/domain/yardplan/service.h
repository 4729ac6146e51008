// The yard planning service: the yard's staff (employees, their trades, weekly calendars and
// absences) and the frame every planning operation shares (the current instant, the marina's
// day, the read check, audit entries, the "yard_plan.changed" event and the date range of the
// planner views). Reads need "yard.read" or "yard.manage", writes "yard.manage"; every write
// holds its rows, one audit entry and its event in one transaction. Keeps no state after
// construction and is shared by every thread.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/log.h"
#include "base/time.h"
#include "calendar/date.h"
#include "domain/auth/errors.h"
#include "domain/auth/principal.h"
#include "domain/yardplan/errors.h"
#include "domain/yardplan/auto/auto.h"
#include "domain/yardplan/load/load.h"
#include "store/db/db.h"
#include "store/employees.h"
#include "store/task_assignments.h"
#include "store/yard_planner.h"

namespace vorlo::clock {
class Clock;
}  // namespace vorlo::clock
namespace vorlo::audit {
class Writer;
struct Actor;
}  // namespace vorlo::audit
namespace vorlo::event {
class Outbox;
}  // namespace vorlo::event

namespace vorlo::yardplan {

using Principal = auth::Principal;

struct Deps {
  store::DB* db = nullptr;                // required
  const clock::Clock* clock = nullptr;    // required
  const audit::Writer* audit = nullptr;   // required for writes
  const event::Outbox* outbox = nullptr;  // absent: no events
  log::Logger log;                        // unset: discards everything
};

// A day of the weekly calendar: ISO weekday (1 = Monday) and its working minutes.
struct CalendarDay {
  int64_t weekday = 0;
  int64_t minutes = 0;
};

struct EmployeeInput {
  std::string code;
  std::string first_name;
  std::string last_name;
  std::string user_id;  // empty: no linked user
  std::string department;
  std::optional<int64_t> hourly_cost_cents;  // absent: 0
  std::optional<bool> active;                // absent: true
  std::vector<std::string> qualification_ids;
  std::optional<std::vector<CalendarDay>> calendar;  // absent: the default week
};

struct EmployeePatch {
  std::optional<std::string> code;
  std::optional<std::string> first_name;
  std::optional<std::string> last_name;
  std::optional<std::string> user_id;
  std::optional<std::string> department;
  bool clear_user = false;  // wins over user_id
  std::optional<int64_t> hourly_cost_cents;
  std::optional<bool> active;
  std::optional<std::vector<std::string>> qualification_ids;  // present: replaces the set
};

struct AbsenceInput {
  calendar::Date from;  // zero: not given
  calendar::Date to;    // zero: not given
  std::string kind;
  std::optional<int64_t> minutes_per_day;  // absent: the whole day
  std::string note;
};

struct EmployeeView {
  store::Employee row;
  std::vector<std::string> qualification_ids;  // ascending
  store::WeekMinutes week{};                   // Monday first
};

struct EmployeePage {
  std::vector<EmployeeView> items;
  std::string next_cursor;  // empty: nothing follows
};

// One planned change: `hours` thousandths of an hour of the employee on the task that day (0
// removes the assignment), made against the task's version as the client saw it.
struct AssignmentChange {
  std::string task_id;
  std::string employee_id;
  calendar::Date date;
  int64_t hours = 0;
  int64_t task_version = 0;
};

struct BatchInput {
  std::vector<AssignmentChange> changes;
  bool force_qualification = false;
  bool allow_overload = false;
};

struct AssignmentView {
  store::TaskAssignment row;
  std::string work_order_id;
};

struct TaskVersion {
  std::string task_id;
  int64_t version = 0;
};

struct BatchResult {
  std::vector<AssignmentView> assignments;  // of the batch's tasks, by day, employee and task
  std::vector<TaskVersion> tasks;           // by task id
};

// The capacity data of employees over a range: their planning records in the order given and
// their absence rows by employee id.
struct LoadedEmployees {
  std::vector<load::Employee> employees;
  std::map<std::string, std::vector<store::EmployeeAbsence>> absences;
};

// An open order that is late or short of qualified hours before its delivery.
struct AtRiskOrder {
  std::string work_order_id;
  std::string number;       // "C<year>-<number, six digits>"
  std::string vessel_name;  // empty when none
  calendar::Date delivery;
  bool late = false;
  std::vector<load::Risk> risks;
};

struct AtRiskView {
  calendar::Date today;
  std::vector<AtRiskOrder> items;
};

// One day of an employee on the planner board: the day's figures and the kind of absence
// covering it ("" when none).
struct PlannerDay {
  calendar::Date date;
  load::Cell cell;
  std::string absence;
};

struct PlannerRow {
  store::Employee employee;
  std::vector<std::string> qualification_ids;  // ascending; empty when none
  std::vector<PlannerDay> days;                // one per day of the range
};

// An open task in the planner's tray: its remaining hours, the hours assigned from today on
// and the tasks it depends on (ascending).
struct PlannerTask {
  store::PlanTask task;
  std::string number;  // "C<year>-<number, six digits>"
  qty::Milli remaining;
  qty::Milli assigned;
  std::vector<std::string> depends_on;
};

struct PlannerView {
  calendar::Date from;
  calendar::Date to;
  calendar::Date today;
  std::vector<PlannerRow> rows;
  std::vector<AssignmentView> assignments;
  std::vector<PlannerTask> tasks;
};

struct LoadCell {
  calendar::Date period_start;
  load::Cell cell;
};

struct LoadRow {
  std::string key;
  std::string label;
  std::vector<LoadCell> cells;  // by period start
  load::Cell total;
};

struct LoadView {
  calendar::Date from;
  calendar::Date to;
  std::string group_by;  // employee, department, qualification or bay
  std::string period;    // day, week or month
  std::vector<LoadRow> rows;  // by label, then key
};

struct ProposalInput {
  calendar::Date from;  // zero: tomorrow
  int64_t horizon_days = 0;  // 0: 14 days
  std::optional<std::vector<std::string>> work_order_ids;  // absent: every open order
};

// A plan that is shown, never stored: its changes go back as one assignment batch.
struct ProposalView {
  calendar::Date from;
  calendar::Date to;
  std::vector<AssignmentChange> changes;
  std::vector<autoplan::Unplaced> unplaced;
};

// The most changes one batch may carry, and the most hours of one change.
inline constexpr size_t kMaxBatchChanges = 500;
inline constexpr int64_t kMaxChangeHoursMilli = 16000;

// A date range of a planner view, both ends included.
struct DateRange {
  calendar::Date from;
  calendar::Date to;
};

// The week of an employee created without a calendar: 8 hours Monday to Friday.
inline constexpr store::WeekMinutes kDefaultWeek{480, 480, 480, 480, 480, 0, 0};

// The week given by `days` (weekdays it does not name have 0 minutes); adds ("calendar",
// "invalid_weekday") for a weekday outside 1..7 or named twice, ("calendar",
// "invalid_minutes") for minutes outside 0..960.
store::WeekMinutes WeekOf(const std::vector<CalendarDay>& days, auth::ValidationError& v);

// The range of a planner view: today's Monday to Sunday when neither end is given, seven days
// from the one end given, else as given; ("to", "before_from") or ("to", "range_too_long")
// beyond 93 days.
std::pair<DateRange, std::optional<auth::ValidationError>> RangeOrWeek(calendar::Date today,
                                                                       calendar::Date from,
                                                                       calendar::Date to);

class Service {
 public:
  explicit Service(Deps deps);
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // ---- Staff ----

  EmployeePage ListEmployees(const Context& ctx, const Principal& p, std::string_view marina_id,
                             std::string_view cursor, int64_t limit,
                             const store::EmployeeFilter& filter) const;
  EmployeeView GetEmployee(const Context& ctx, const Principal& p, std::string_view marina_id,
                           std::string_view id) const;
  // A new employee at version 1; audit "employee.create".
  EmployeeView CreateEmployee(const Context& ctx, const Principal& p, std::string_view marina_id,
                              const EmployeeInput& in) const;
  // Applies the patch under `expected_version`; audit "employee.update".
  EmployeeView UpdateEmployee(const Context& ctx, const Principal& p, std::string_view marina_id,
                              std::string_view id, int64_t expected_version,
                              const EmployeePatch& patch) const;
  // Replaces the whole week and raises the version; audit "employee.calendar".
  EmployeeView PutEmployeeCalendar(const Context& ctx, const Principal& p,
                                   std::string_view marina_id, std::string_view id,
                                   int64_t expected_version,
                                   const std::vector<CalendarDay>& days) const;
  // The employee's absences overlapping [from, to] (a zero date leaves its side open).
  std::vector<store::EmployeeAbsence> ListAbsences(const Context& ctx, const Principal& p,
                                                   std::string_view marina_id,
                                                   std::string_view employee_id,
                                                   calendar::Date from, calendar::Date to) const;
  store::EmployeeAbsence CreateAbsence(const Context& ctx, const Principal& p,
                                       std::string_view marina_id, std::string_view employee_id,
                                       const AbsenceInput& in) const;
  void DeleteAbsence(const Context& ctx, const Principal& p, std::string_view marina_id,
                     std::string_view employee_id, std::string_view absence_id) const;

  // ---- Assignments ----

  // Applies the whole batch or nothing: the tasks at the versions given and open, the
  // employees active and qualified (unless forced), the tasks' dependencies kept and no
  // employee-day raised above its capacity (unless overload is allowed). Every task named
  // is refreshed, audited "task.assignments" and raised by one version.
  BatchResult PutAssignments(const Context& ctx, const Principal& p, std::string_view marina_id,
                             const BatchInput& in) const;
  // Deletes one assignment at its own `expected_version`; audit "task.assignment_delete".
  void DeleteAssignment(const Context& ctx, const Principal& p, std::string_view marina_id,
                        std::string_view assignment_id, int64_t expected_version) const;

  // ---- Views ----

  // The board of the range (this week by default, at most 93 days): one row per active
  // employee (of the department when given) with each day's capacity, planned and approved
  // hours and absence; the assignments of the range; every open task still to plan.
  PlannerView GetPlanner(const Context& ctx, const Principal& p, std::string_view marina_id,
                         calendar::Date from, calendar::Date to,
                         std::string_view department) const;
  // Capacity, planned and approved hours of the range summed by employee (default),
  // department, qualification or bay, and by day (default), week or month.
  LoadView GetYardLoad(const Context& ctx, const Principal& p, std::string_view marina_id,
                       std::string_view group_by, std::string_view period, calendar::Date from,
                       calendar::Date to) const;

  // ---- Forecasts ----

  // The open orders with a delivery day that are late today or, for some qualification, have
  // more remaining task hours than the qualified staff has free before that day (looking at
  // most 366 days ahead).
  AtRiskView GetAtRiskOrders(const Context& ctx, const Principal& p,
                             std::string_view marina_id) const;
  // The automatic planner's proposal for the open tasks (of the given orders) from `from` over
  // the horizon, filling only the free capacity; nothing is written.
  ProposalView ProposeYardPlan(const Context& ctx, const Principal& p, std::string_view marina_id,
                               const ProposalInput& in) const;

  // ---- Frame ----

  Time Now() const;
  // Today in the marina's time zone (UTC when the zone is unknown).
  calendar::Date Today(const Context& ctx, store::Runner& r,
                       const store::MarinaScope& scope) const;
  store::MarinaScope Read(const Context& ctx, const Principal& p,
                          std::string_view marina_id) const;
  // One "yard_plan.changed" event with the sorted distinct non-zero dates.
  void Changed(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
               std::string_view entity, std::string_view entity_id,
               const std::vector<calendar::Date>& dates) const;

 private:
  void audit(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
             const audit::Actor& actor, std::string_view action, std::string_view entity_type,
             std::string_view entity_id, std::string diff) const;
  void checkRefs(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                 std::string_view user_id, const std::vector<std::string>* qualification_ids,
                 auth::ValidationError& v) const;
  std::vector<EmployeeView> employeeViews(const Context& ctx, store::Runner& r,
                                          const store::MarinaScope& scope,
                                          std::vector<store::Employee> rows) const;
  EmployeeView employeeView(const Context& ctx, store::Runner& r,
                            const store::MarinaScope& scope, std::string_view id) const;

  LoadedEmployees loadEmployees(const Context& ctx, store::Runner& r,
                                const store::MarinaScope& scope,
                                const std::vector<store::Employee>& rows, calendar::Date from,
                                calendar::Date to) const;
  std::vector<std::string> applyBatch(const Context& ctx, store::Runner& r,
                                      const store::MarinaScope& scope, const Principal& p,
                                      const BatchInput& in) const;

  Deps d_;
};

std::unique_ptr<Service> NewService(Deps deps);

// "store: version mismatch" as "yardplan: version mismatch", "store: not found" as
// "auth: not found"; any other error unchanged.
Error VersionErr(const Error& err);

}  // namespace vorlo::yardplan
