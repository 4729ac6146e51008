// Time entries on work orders: timers an employee starts and stops, and manual entries, with
// their approval, rejection and voiding. Also the reads of the yard staff that the work-order
// service needs beside them. An employee has at most one running timer in the whole database.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "calendar/date.h"
#include "store/db/runner.h"
#include "store/db/types.h"
#include "store/employees.h"

namespace vorlo::store {

struct Timesheet {
  std::string id;
  std::string marina_id;
  std::string employee_id;
  std::string work_order_id;
  std::string task_id;  // empty when none
  calendar::Date work_date;
  Time started_at{};  // zero when none
  Time ended_at{};    // zero when none
  int64_t hours_milli = 0;
  std::string source;  // timer, manual
  std::string status;  // running, submitted, approved, rejected, voided
  std::optional<int64_t> cost_rate_cents;  // frozen at approval
  std::optional<int64_t> cost_cents;
  std::string note;
  bool late = false;
  std::string approved_by_user_id;
  Time approved_at{};
  std::string reject_reason;
  Time voided_at{};
  std::string voided_by_user_id;
  std::string voids_id;
  std::string client_ref;
  std::string stop_client_ref;
  std::string created_by_user_id;
  int64_t version = 0;
  Time created_at{};
  Time updated_at{};

  bool operator==(const Timesheet&) const = default;
};

// An approved entry with the classification of its task (empty when the entry has no task or
// the task has none).
struct ApprovedEntryRow {
  std::string id;
  std::string employee_id;
  std::string work_order_id;
  std::string task_id;
  calendar::Date work_date;
  int64_t hours_milli = 0;
  int64_t cost_cents = 0;
  bool late = false;
  std::string qualification_id;
  std::string work_type_id;

  bool operator==(const ApprovedEntryRow&) const = default;
};

// Empty or zero members do not filter.
struct TimesheetListFilter {
  std::string employee_id;
  std::string work_order_id;
  std::string status;
  calendar::Date from;
  calendar::Date to;
  std::string cursor;
};

// Sets the scope's marina and version 1 when 0, passes the instants through UTC and inserts
// every column. A second running timer of the employee or a reused client reference is the
// database's unique violation, unchanged.
void InsertTimesheet(const Context& ctx, Runner& runner, const MarinaScope& scope, Timesheet& t);
// kErrNotFound for a malformed id or no row of the marina.
Timesheet GetTimesheet(const Context& ctx, Runner& runner, const MarinaScope& scope,
                       std::string_view id);
// As GetTimesheet, and locks the row until the transaction ends (PostgreSQL).
Timesheet LockTimesheet(const Context& ctx, Runner& runner, const MarinaScope& scope,
                        std::string_view id);
// The entries of the ids that are rows of the marina, in id order; malformed and unknown ids
// are left out, so a caller that needs every one compares the counts. With `lock` the rows stay
// locked until the transaction ends (PostgreSQL), taken in id order.
std::vector<Timesheet> TimesheetsByIDs(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                       const std::vector<std::string>& ids, bool lock);
// The (id, work_order_id) of each id that is an entry of the marina, in id order; malformed and
// unknown ids are left out, as in TimesheetsByIDs.
std::vector<std::pair<std::string, std::string>> TimesheetOrdersByIDs(
    const Context& ctx, Runner& runner, const MarinaScope& scope,
    const std::vector<std::string>& ids);
// The entry recorded under the (stop) client reference; kErrNotFound when none.
Timesheet TimesheetByClientRef(const Context& ctx, Runner& runner, const MarinaScope& scope,
                               std::string_view client_ref);
Timesheet TimesheetByStopClientRef(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                   std::string_view stop_client_ref);
// The employee's running timer in the marina; kErrNotFound when there is none or the id is
// malformed.
Timesheet RunningTimer(const Context& ctx, Runner& runner, const MarinaScope& scope,
                       std::string_view employee_id);
// Writes `columns` (never updated_at or version) from the record, then updated_at = now, and
// raises the version, when the row is at `expected`; kErrNotFound or kErrVersionMismatch
// otherwise. On success t.version is expected + 1.
void UpdateTimesheet(const Context& ctx, Runner& runner, const MarinaScope& scope, Timesheet& t,
                     int64_t expected, Time now, const std::vector<std::string>& columns);
// One page of entries, newest first. A malformed cursor is kErrInvalidCursor; a malformed
// employee or order filter is an empty page.
Page<Timesheet> ListTimesheets(const Context& ctx, Runner& runner, const MarinaScope& scope,
                               const TimesheetListFilter& filter, int64_t limit);
// The approved entries of the orders, by id; malformed ids are dropped.
std::vector<ApprovedEntryRow> ApprovedEntriesOfOrders(const Context& ctx, Runner& runner,
                                                      const MarinaScope& scope,
                                                      const std::vector<std::string>& order_ids);
// Running timers of every marina started before `cutoff`, by marina then id, at most 1000.
std::vector<Timesheet> StaleRunningTimers(const Context& ctx, Runner& runner, Time cutoff);
// The employee by id, or by linked user; kErrNotFound for a malformed id or no row.
Employee WOEmployee(const Context& ctx, Runner& runner, const MarinaScope& scope,
                    std::string_view employee_id);
Employee WOEmployeeByUser(const Context& ctx, Runner& runner, const MarinaScope& scope,
                          std::string_view user_id);
// The employee's qualification ids, ascending.
std::vector<std::string> WOEmployeeQualifications(const Context& ctx, Runner& runner,
                                                  const MarinaScope& scope,
                                                  std::string_view employee_id);
// Whether a time entry of any status, or a stock movement, refers to the task (false for a
// malformed id, without a statement).
bool WorkTaskHasEntries(const Context& ctx, Runner& runner, const MarinaScope& scope,
                        std::string_view task_id);

}  // namespace vorlo::store
