/*
 * Gathers the rows behind the yard reports: approved time entries, staff with their calendars and
 * absences, planned and actual hours per day, work orders with all that belongs to them, and
 * equipment bookings. The hour reads share one row shape, a key, a day and a sum, whether the key
 * is an employee or a place. The order read works in stages, each fed by the ids the one before it
 * found. Periods given as dates include both ends, while the invoice window is given as instants
 * and leaves out its end.
 */
#include "store/report_yard.h"

#include <algorithm>
#include <utility>

#include "store/identity_sql.h"

namespace vorlo::store {
namespace {

// Runs a statement whose columns must be the key, the day and the summed hours, in that order, as
// they are read by position.
std::vector<ReportYardDayHours> YardDayHours(const Context& ctx, Runner& runner,
                                             const Statement& s) {
  return internal::QueryAll(ctx, runner, s, [](const Row& r) {
    return ReportYardDayHours{r.Text(0), r.DateAt(1), r.Int(2)};
  });
}

// Builds the hours per employee and day from either table. The table name goes into the SQL text
// and is not bound, so callers must pass a fixed name. Several rows of one day become one: 3000
// and 5000 for the same employee give 8000. There is no ORDER BY, so callers must not count on the
// order of the rows.
Statement YardPeriodHours(std::string_view table, const MarinaScope& scope, calendar::Date from,
                          calendar::Date to, bool approved) {
  Statement s("SELECT employee_id AS key, work_date, SUM(hours_milli) AS hours_milli FROM ");
  s.Add(table);
  s.Where("marina_id = ?", {scope.ID()});
  // Asked for with time entries only; planned assignments are summed without a look at any status.
  if (approved) s.Where("status = ?", {"approved"});
  s.Where("work_date >= ?", {from});
  s.Where("work_date <= ?", {to});
  s.Add(" GROUP BY employee_id, work_date");
  return s;
}

}  // namespace

std::vector<ReportYardEntryRow> ReportYardEntries(const Context& ctx, Runner& runner,
                                                  const MarinaScope& scope, calendar::Date from,
                                                  calendar::Date to) {
  // The work type is the task's own, else the order's, and the join to work_types repeats that
  // same COALESCE so that id and code belong together. An entry without a task is kept by the left
  // join, whereas employee and order must exist in the marina. Ids are cast to text first, since
  // '' would not fit a column with a stricter id type.
  Statement s(
      "SELECT e.id, e.work_date, e.employee_id, em.code AS employee_code, em.first_name,"
      " em.last_name, em.department, e.work_order_id, o.year AS order_year,"
      " o.number AS order_number,"
      " COALESCE(CAST(COALESCE(t.work_type_id, o.work_type_id) AS TEXT), '') AS work_type_id,"
      " COALESCE(wt.code, '') AS work_type_code,"
      " COALESCE(CAST(t.qualification_id AS TEXT), '') AS qualification_id, e.hours_milli,"
      " COALESCE(e.cost_cents, 0) AS cost_cents"
      " FROM timesheets AS e"
      " JOIN employees AS em ON em.id = e.employee_id AND em.marina_id = e.marina_id"
      " JOIN work_orders AS o ON o.id = e.work_order_id AND o.marina_id = e.marina_id"
      " LEFT JOIN work_tasks AS t ON t.id = e.task_id AND t.marina_id = e.marina_id"
      " LEFT JOIN work_types AS wt ON wt.id = COALESCE(t.work_type_id, o.work_type_id)"
      " AND wt.marina_id = e.marina_id");
  s.Where("e.marina_id = ?", {scope.ID()});
  s.Where("e.status = ?", {"approved"});
  s.Where("e.work_date >= ?", {from});
  s.Where("e.work_date <= ?", {to});
  // The id settles the order among entries of one day, so repeated runs list them alike.
  s.Add(" ORDER BY e.work_date, e.id");
  return internal::QueryAll(ctx, runner, s, [](const Row& r) {
    return ReportYardEntryRow{r.Text(0),  r.DateAt(1), r.Text(2),  r.Text(3),  r.Text(4),
                              r.Text(5),  r.Text(6),   r.Text(7),  r.Int(8),   r.Int(9),
                              r.Text(10), r.Text(11),  r.Text(12), r.Int(13), r.Int(14)};
  });
}

// Only the absences are limited to the period; employees, calendars and qualifications are read
// without it, so the caller has to match them to the days itself.
ReportYardStaff ReportYardStaffOf(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                  calendar::Date from, calendar::Date to) {
  ReportYardStaff out;
  out.employees = ActiveEmployees(ctx, runner, scope, "");
  out.calendars = EmployeeCalendars(ctx, runner, scope, std::nullopt);
  out.absences = ListAbsences(ctx, runner, scope, std::nullopt, from, to);
  out.qualifications = EmployeeQualifications(ctx, runner, scope, std::nullopt);
  return out;
}

std::vector<ReportYardDayHours> ReportYardAssigned(const Context& ctx, Runner& runner,
                                                   const MarinaScope& scope,
                                                   calendar::Date from, calendar::Date to) {
  return YardDayHours(ctx, runner, YardPeriodHours("task_assignments", scope, from, to, false));
}

std::vector<ReportYardDayHours> ReportYardActual(const Context& ctx, Runner& runner,
                                                 const MarinaScope& scope, calendar::Date from,
                                                 calendar::Date to) {
  return YardDayHours(ctx, runner, YardPeriodHours("timesheets", scope, from, to, true));
}

// Sums planned hours by the place where the order's boat or job is allocated, reached from
// assignment to task, order and allocation.
std::vector<ReportYardDayHours> ReportYardBayAssigned(const Context& ctx, Runner& runner,
                                                      const MarinaScope& scope,
                                                      calendar::Date from, calendar::Date to) {
  // The resource type in each join condition lets at most one of the three place tables match, so
  // COALESCE picks that one's code. Work on an order without an allocation, or whose place is not
  // found, is kept and summed under the empty key. Places of different kinds that share a code
  // fall into one row.
  Statement s(
      "SELECT COALESCE(b.code, da.code, lr.code, '') AS key, a.work_date,"
      " SUM(a.hours_milli) AS hours_milli"
      " FROM task_assignments AS a"
      " JOIN work_tasks AS t ON t.id = a.task_id AND t.marina_id = a.marina_id"
      " JOIN work_orders AS o ON o.id = t.work_order_id AND o.marina_id = t.marina_id"
      " LEFT JOIN allocations AS al ON al.id = o.allocation_id AND al.marina_id = o.marina_id"
      " LEFT JOIN berths AS b ON al.resource_type = 'berth' AND b.id = al.resource_id"
      " LEFT JOIN dynamic_areas AS da ON al.resource_type = 'dynamic_area'"
      " AND da.id = al.resource_id"
      " LEFT JOIN land_resources AS lr ON al.resource_type = 'land_resource'"
      " AND lr.id = al.resource_id");
  s.Where("a.marina_id = ?", {scope.ID()});
  s.Where("a.work_date >= ?", {from});
  s.Where("a.work_date <= ?", {to});
  // Repeats the key expression of the select list; the two must stay the same.
  s.Add(" GROUP BY COALESCE(b.code, da.code, lr.code, ''), a.work_date");
  return YardDayHours(ctx, runner, s);
}

// First finds the orders with activity in the period, then the ids of the orders to show, then the
// orders and their details, and last the marina-wide lists needed to value them.
ReportYardOrderData ReportYardOrders(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                     calendar::Date from, calendar::Date to, Time invoiced_from,
                                     Time invoiced_to) {
  ReportYardOrderData out;
  // An order is active through approved time, a stock movement or an external cost dated in the
  // period. UNION drops repeated ids. The values are bound by position, so marina and dates are
  // given again for each part.
  Statement activity(
      "SELECT work_order_id FROM timesheets"
      " WHERE marina_id = ? AND status = ? AND work_date >= ? AND work_date <= ?"
      " UNION SELECT work_order_id FROM stock_movements"
      " WHERE marina_id = ? AND moved_on >= ? AND moved_on <= ?"
      " UNION SELECT work_order_id FROM work_order_external_costs"
      " WHERE marina_id = ? AND incurred_on >= ? AND incurred_on <= ?",
      {scope.ID(), "approved", from, to, scope.ID(), from, to, scope.ID(), from, to});
  runner.QueryEach(ctx, activity, [&out](const Row& r) {
    // A row that names no order, such as a movement outside any order, must not put an empty id
    // into the set.
    if (!r.IsNull(0)) out.active.insert(r.Text(0));
  });

  // The ids of the orders to show, then the orders themselves by id.
  Statement s("SELECT id FROM work_orders");
  s.Where("marina_id = ?", {scope.ID()});
  // Applies on top of the alternatives below, so a cancelled order is not shown even with
  // activity; its id can still be in `active`.
  s.Where("status <> ?", {"cancelled"});
  // Orders in the four listed statuses are shown whatever their age. Others need an invoice time
  // from invoiced_from up to, but not including, invoiced_to, or activity in the period. The id
  // list joins the text only when there are ids, which avoids an empty IN list.
  std::string open = "(status IN (?) OR (invoiced_at >= ? AND invoiced_at < ?)";
  if (!out.active.empty()) open += " OR id IN (?)";
  open += ")";
  Value statuses = internal::IDList({"planned", "in_progress", "on_hold", "completed"});
  if (out.active.empty()) {
    s.Where(open, {statuses, invoiced_from, invoiced_to});
  } else {
    std::vector<std::string> ids(out.active.begin(), out.active.end());
    // The values follow the placeholders in `open`, so the ids come last, as their condition does.
    s.Where(open, {statuses, invoiced_from, invoiced_to, internal::IDList(ids)});
  }
  std::vector<std::string> shown;
  runner.QueryEach(ctx, s, [&shown](const Row& r) { shown.push_back(r.Text(0)); });
  if (!shown.empty()) out.orders = WorkOrdersByIDs(ctx, runner, scope, shown);
  // Puts the orders in year and number order whatever order the lookup returned: number 40 of 2025
  // comes before number 3 of 2026.
  std::stable_sort(out.orders.begin(), out.orders.end(),
                   [](const WorkOrder& a, const WorkOrder& b) {
                     return std::pair(a.year, a.number) < std::pair(b.year, b.number);
                   });

  // Without orders the detail lists stay empty and their reads are skipped.
  if (!out.orders.empty()) {
    std::vector<std::string> ids;
    ids.reserve(out.orders.size());
    // Taken from the orders actually loaded, so the details match `out.orders` and not just the
    // ids selected before.
    for (const WorkOrder& o : out.orders) ids.push_back(o.id);
    out.lines = WorkOrderLines(ctx, runner, scope, ids);
    out.tasks = WorkTasksOfOrders(ctx, runner, scope, ids);
    out.entries = ApprovedEntriesOfOrders(ctx, runner, scope, ids);
    out.movements = StockMovementsOfOrders(ctx, runner, scope, ids);
    out.external = ExternalCostsOfOrders(ctx, runner, scope, ids);
  }
  // Reads all items of the marina, not just those that the movements or lines name.
  Statement items = Select(kItemRecordColumns, "items");
  items.Where("marina_id = ?", {scope.ID()});
  out.items = internal::QueryAll(ctx, runner, items, ScanItem);
  // An item without a settings row gets no entry here, so a reader of the map must allow for a
  // missing item instead of expecting a zero.
  runner.QueryEach(ctx,
                   Statement("SELECT item_id, cost_cents FROM yard_item_settings"
                             " WHERE marina_id = ?",
                             {scope.ID()}),
                   [&out](const Row& r) { out.item_costs[r.Text(0)] = r.Int(1); });
  out.employee_quals = EmployeeQualifications(ctx, runner, scope, std::nullopt);
  out.work_types = ListWorkTypes(ctx, runner, scope, std::nullopt);
  // The flag is set only along with the settings, so a caller must test it before relying on them.
  if (std::optional<YardSettings> settings = WorkOrderYardSettings(ctx, runner, scope)) {
    out.settings = std::move(*settings);
    out.has_settings = true;
  }
  return out;
}

// Returns the bookings of the period and, separately, the equipment that can be booked. The second
// list does not depend on the first: equipment without a booking is in it, and a booking may name
// equipment that is no longer active or bookable.
ReportYardBookingData ReportYardBookings(const Context& ctx, Runner& runner,
                                         const MarinaScope& scope, calendar::Date from,
                                         calendar::Date to) {
  ReportYardBookingData out;
  Statement s(
      "SELECT b.id, b.equipment_id, eq.code AS equipment_code, b.date, b.from_slot, b.to_slot,"
      " b.purpose, b.status,"
      " COALESCE(CAST(b.work_order_id AS TEXT), '') AS work_order_id"
      " FROM equipment_bookings AS b"
      " JOIN equipment AS eq ON eq.id = b.equipment_id AND eq.marina_id = b.marina_id");
  s.Where("b.marina_id = ?", {scope.ID()});
  // Bookings in any other status are left out, so they do not count as use of the equipment.
  s.Where("b.status IN (?)", {internal::IDList({"booked", "done"})});
  s.Where("b.date >= ?", {from});
  s.Where("b.date <= ?", {to});
  // Keeps the bookings of one day and one piece of equipment together, in slot order.
  s.Add(" ORDER BY b.date, eq.code, b.from_slot");
  out.bookings = internal::QueryAll(ctx, runner, s, [](const Row& r) {
    return ReportYardBookingRow{r.Text(0), r.Text(1), r.Text(2), r.DateAt(3), r.Int(4),
                                r.Int(5),  r.Text(6), r.Text(7), r.Text(8)};
  });
  Statement eq("SELECT id FROM equipment");
  eq.Where("marina_id = ?", {scope.ID()});
  eq.Where("bookable = ?", {true});
  eq.Where("active = ?", {true});
  eq.Add(" ORDER BY id");
  runner.QueryEach(ctx, eq, [&out](const Row& r) { out.equipment.push_back(r.Text(0)); });
  return out;
}

}  // namespace vorlo::store
