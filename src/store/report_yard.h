// The read-only rows behind the yard report: approved timesheet entries with their employee,
// order, work type and qualification (hours view); the active staff with calendars, absences
// and qualifications, and the hours assigned and worked per employee and day, or assigned per
// bay and day (load view); the work orders of the margin views with everything their accounts
// are made of; and the lift bookings with the bookable equipment (lifting view). Run inside
// the report's read transaction; every statement filters by the marina first and is the same
// text on both engines; the order loader reads the orders' rows by id list, never per order.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "calendar/date.h"
#include "store/catalog.h"
#include "store/db/runner.h"
#include "store/db/types.h"
#include "store/employees.h"
#include "store/timesheets.h"
#include "store/work_order_billing.h"
#include "store/work_orders.h"
#include "store/work_tasks.h"
#include "store/yard_catalog.h"

namespace vorlo::store {

struct ReportYardEntryRow {
  std::string id;
  calendar::Date work_date;
  std::string employee_id;
  std::string employee_code;
  std::string first_name;
  std::string last_name;
  std::string department;
  std::string work_order_id;
  int64_t order_year = 0;
  int64_t order_number = 0;
  std::string work_type_id;    // the task's, else the order's; empty when neither has one
  std::string work_type_code;
  std::string qualification_id;  // the task's; empty without a task
  int64_t hours_milli = 0;
  int64_t cost_cents = 0;  // 0 when no cost was recorded
};

// Hours summed per key (employee id or bay code) and day.
struct ReportYardDayHours {
  std::string key;
  calendar::Date work_date;
  int64_t hours_milli = 0;
};

struct ReportYardStaff {
  std::vector<Employee> employees;                                  // active, by code
  std::map<std::string, WeekMinutes> calendars;                     // by employee
  std::vector<EmployeeAbsence> absences;                            // touching the period
  std::map<std::string, std::vector<std::string>> qualifications;  // by employee, ascending
};

struct ReportYardOrderData {
  std::vector<WorkOrder> orders;  // by year and number
  std::vector<WorkOrderLine> lines;
  std::vector<WorkTask> tasks;
  std::vector<ApprovedEntryRow> entries;
  std::vector<StockMovement> movements;
  std::vector<WorkOrderExternalCost> external;
  std::vector<Item> items;                     // every catalogue item of the marina
  std::map<std::string, int64_t> item_costs;   // item → yard cost in cents
  std::map<std::string, std::vector<std::string>> employee_quals;  // ascending
  std::vector<WorkType> work_types;
  YardSettings settings;  // the defaults when the marina has none
  bool has_settings = false;
  std::set<std::string> active;  // orders with approved hours, movements or costs in the period
};

struct ReportYardBookingRow {
  std::string id;
  std::string equipment_id;
  std::string equipment_code;
  calendar::Date date;
  int64_t from_slot = 0;  // quarter hours of the local day
  int64_t to_slot = 0;    // excluded
  std::string purpose;
  std::string status;  // booked, done
  std::string work_order_id;  // empty when none
};

struct ReportYardBookingData {
  std::vector<ReportYardBookingRow> bookings;  // by day, equipment code, first slot
  std::vector<std::string> equipment;          // bookable and active, by id
};

// Approved entries of from..to (inactive employees included), by day and id.
std::vector<ReportYardEntryRow> ReportYardEntries(const Context& ctx, Runner& runner,
                                                  const MarinaScope& scope, calendar::Date from,
                                                  calendar::Date to);
ReportYardStaff ReportYardStaffOf(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                  calendar::Date from, calendar::Date to);
// Assigned hours per employee and day, whatever the state of the task or order.
std::vector<ReportYardDayHours> ReportYardAssigned(const Context& ctx, Runner& runner,
                                                   const MarinaScope& scope,
                                                   calendar::Date from, calendar::Date to);
// Approved hours per employee and day.
std::vector<ReportYardDayHours> ReportYardActual(const Context& ctx, Runner& runner,
                                                 const MarinaScope& scope, calendar::Date from,
                                                 calendar::Date to);
// Assigned hours per bay (the code of the resource the order's vessel lies on; empty without
// one) and day.
std::vector<ReportYardDayHours> ReportYardBayAssigned(const Context& ctx, Runner& runner,
                                                      const MarinaScope& scope,
                                                      calendar::Date from, calendar::Date to);
// The orders not cancelled that are open, invoiced in [invoiced_from, invoiced_to) or active
// in from..to, with their rows and the marina's catalogue, trades, work types and settings.
ReportYardOrderData ReportYardOrders(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                     calendar::Date from, calendar::Date to, Time invoiced_from,
                                     Time invoiced_to);
ReportYardBookingData ReportYardBookings(const Context& ctx, Runner& runner,
                                         const MarinaScope& scope, calendar::Date from,
                                         calendar::Date to);

}  // namespace vorlo::store
