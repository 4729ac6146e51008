/*
 * Reads the rows of the maintenance and utilities reports, with one statement per function, and
 * turns each result row into a plain struct. Columns are read by position, so a select list and
 * the lambda that maps it must change together. Missing values become empty text, zero or a zero
 * date, partly through COALESCE in the SQL and partly in the two helpers for dates and times. The
 * charge ids found on consumption rows are what the line read takes as its list.
 */
#include "store/report_upkeep.h"

#include "store/identity_sql.h"

namespace vorlo::store {
namespace {

// Tests for null before reading, so that a nullable date column ends up as the zero date the row
// structs use for "not set".
calendar::Date DateOrZero(const Row& r, size_t i) {
  return r.IsNull(i) ? calendar::Date() : r.DateAt(i);
}

Time TimeOrZero(const Row& r, size_t i) { return r.IsNull(i) ? Time() : r.TimeAt(i); }

// The code of the task's element: one sub-select per element table, on the task's marina.
constexpr std::string_view kElementCode =
    "COALESCE(CASE t.element_type"
    " WHEN 'berth' THEN (SELECT b.code FROM berths AS b"
    "   WHERE b.id = t.element_id AND b.marina_id = t.marina_id)"
    " WHEN 'structure' THEN (SELECT h.code FROM harbor_structures AS h"
    "   WHERE h.id = t.element_id AND h.marina_id = t.marina_id)"
    " WHEN 'dynamic_area' THEN (SELECT d.code FROM dynamic_areas AS d"
    "   WHERE d.id = t.element_id AND d.marina_id = t.marina_id)"
    " WHEN 'land_resource' THEN (SELECT l.code FROM land_resources AS l"
    "   WHERE l.id = t.element_id AND l.marina_id = t.marina_id)"
    " WHEN 'pedestal' THEN (SELECT p.code FROM pedestals AS p"
    "   WHERE p.id = t.element_id AND p.marina_id = t.marina_id)"
    " WHEN 'equipment' THEN (SELECT e.code FROM equipment AS e"
    "   WHERE e.id = t.element_id AND e.marina_id = t.marina_id)"
    " END, '') AS element_code";

}  // namespace

// Selects more than the tasks due in the period: an open task or one touched since the start may
// matter too, and the caller decides from the dates and the status.
std::vector<ReportMaintenanceTaskRow> ReportMaintenanceTasks(const Context& ctx, Runner& runner,
                                                             const MarinaScope& scope,
                                                             calendar::Date from,
                                                             calendar::Date to, Time start,
                                                             Time end) {
  Statement s("SELECT t.id, COALESCE(t.element_type, '') AS element_type,"
              " t.element_id AS element_id, ");
  // Lands as column 3, between element_id and intervention; the positions in the mapping below
  // count on it.
  s.Add(kElementCode);
  s.Add(", COALESCE(t.intervention, '') AS intervention, t.source, t.priority, t.status,"
        " t.due_on, t.done_at, t.created_at, t.updated_at, t.internal_minutes,"
        " t.external_cost_cents FROM maintenance_tasks AS t");
  s.Where("t.marina_id = ?", {scope.ID()});
  // The outer parentheses keep the OR inside this one condition, so the marina filter holds for
  // both branches. A null due_on fails the first branch, leaving such a task to the second. For 10
  // to 20 May, a task created on the 1st and cancelled on the 11th is selected, one finished on
  // the 5th is not. Changes have no upper bound, so a task closed after the period still comes
  // back.
  s.Where("((t.due_on >= ? AND t.due_on <= ?) OR (t.created_at < ? AND (t.status IN (?)"
          " OR t.updated_at >= ? OR t.done_at >= ?)))",
          {from, to, end, internal::IDList({"open", "scheduled", "in_progress"}), start, start});
  s.Add(" ORDER BY t.id");
  return internal::QueryAll(ctx, runner, s, [](const Row& r) {
    // The last two stay optional, so that an unrecorded amount differs from a recorded zero.
    return ReportMaintenanceTaskRow{r.Text(0),         r.Text(1),       r.Text(2),
                                    r.Text(3),         r.Text(4),       r.Text(5),
                                    r.Text(6),         r.Text(7),       DateOrZero(r, 8),
                                    TimeOrZero(r, 9),  r.TimeAt(10),    r.TimeAt(11),
                                    r.OptInt(12),      r.OptInt(13)};
  });
}

std::vector<ReportConsumptionRow> ReportConsumptions(const Context& ctx, Runner& runner,
                                                     const MarinaScope& scope,
                                                     calendar::Date from, calendar::Date to) {
  // The inner join needs the meter in the same marina, while the left join keeps consumptions
  // without a contract, whose kind, year and number become '' and 0. Resource type and id each
  // fall back to the meter's value on their own.
  Statement s(
      "SELECT u.id, u.meter_id, m.code AS meter_code, m.kind,"
      " m.item_id AS meter_item_id,"
      " COALESCE(u.resource_type, m.resource_type, '') AS resource_type,"
      " COALESCE(u.resource_id, m.resource_id) AS resource_id,"
      " u.contract_id AS contract_id, COALESCE(c.kind, '') AS contract_kind,"
      " COALESCE(c.year, 0) AS contract_year, COALESCE(c.number, 0) AS contract_number,"
      " u.first_night, u.last_night, u.qty_milli, u.status,"
      " u.charge_id AS charge_id"
      " FROM utility_consumptions AS u"
      " JOIN utility_meters AS m ON m.id = u.meter_id AND m.marina_id = u.marina_id"
      " LEFT JOIN contracts AS c ON c.id = u.contract_id AND c.marina_id = u.marina_id");
  s.Where("u.marina_id = ?", {scope.ID()});
  // Together with the next condition this is the overlap test for inclusive ranges: nights 1 to 25
  // meet 10 to 20, while 2 to 9 do not, since 9 is before 10.
  s.Where("u.first_night <= ?", {to});
  s.Where("u.last_night >= ?", {from});
  // Meter codes sort as text, so M10 comes before M9; the id settles ties.
  s.Add(" ORDER BY m.code, u.first_night, u.id");
  return internal::QueryAll(ctx, runner, s, [](const Row& r) {
    return ReportConsumptionRow{r.Text(0),   r.Text(1),   r.Text(2),    r.Text(3),
                                r.Text(4),   r.Text(5),   r.Text(6),    r.Text(7),
                                r.Text(8),   r.Int(9),    r.Int(10),    r.DateAt(11),
                                r.DateAt(12), r.Int(13),  r.Text(14),   r.Text(15)};
  });
}

std::vector<ReportUtilityLineRow> ReportUtilityLines(const Context& ctx, Runner& runner,
                                                     const MarinaScope& scope,
                                                     const std::vector<std::string>& charge_ids) {
  // Returns before a statement is built, so the IN list below is never empty.
  if (charge_ids.empty()) return {};
  Statement s(
      "SELECT charge_id, seq, service_from, service_to, qty_milli, gross_cents FROM charge_lines");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("charge_id IN (?)", {internal::IDList(charge_ids)});
  s.Add(" ORDER BY charge_id, seq");
  return internal::QueryAll(ctx, runner, s, [](const Row& r) {
    return ReportUtilityLineRow{r.Text(0),        r.Int(1), DateOrZero(r, 2),
                                DateOrZero(r, 3), r.Int(4), r.Int(5)};
  });
}

std::pair<std::string, std::string> ReportUtilityItems(const Context& ctx, Runner& runner,
                                                       const MarinaScope& scope) {
  Statement s(
      "SELECT power_item_id, water_item_id FROM utility_settings");
  s.Where("marina_id = ?", {scope.ID()});
  auto row = runner.QueryRow(ctx, s);
  // A marina without settings is a normal case and gives two empty ids, not an error.
  if (!row) return {};
  return {row->Text(0), row->Text(1)};
}

}  // namespace vorlo::store
