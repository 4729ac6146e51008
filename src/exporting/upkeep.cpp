/*
 * Describes the maintenance and utilities exports as data and leaves the assembly to Build. Each
 * function fills a Spec with columns, read from one record, and totals, read from the totals
 * struct, then passes it on with the result and the language. The two lists are tied by name: the
 * third field of a column is the key of the total shown beneath it, so renaming a total means
 * changing both places. Neither function sums, sorts or filters; figures arrive already
 * calculated.
 */
#include "exporting/upkeep.h"

#include "exporting/build.h"

namespace vorlo::exporting {
namespace {

using report::calc::MaintenanceRecord;
using report::calc::MaintenanceTotals;
using report::calc::UtilitiesRecord;
using report::calc::UtilitiesTotals;

}  // namespace

Table Maintenance(const report::calc::MaintenanceResult& res, std::string_view lang) {
  using R = MaintenanceRecord;
  using T = MaintenanceTotals;
  Spec<R, T> spec;
  // List order is the column order of the table. An empty third field leaves the total row blank
  // there. The total need not share the column's name: status shows the task count, so with tasks
  // = 12 the total row has 12 under status, and overdue_days shows the overdue total. Dates use a
  // lambda because they must pass through Day.
  spec.cols = {
      {"element_type", Type::kText, "", TextOf(&R::element_type),
       codes::kLabelMaintenanceElement},
      {"element_code", Type::kText, "", TextOf(&R::element_code)},
      {"intervention", Type::kText, "", TextOf(&R::intervention),
       codes::kLabelMaintenanceIntervention},
      {"source", Type::kText, "", TextOf(&R::source), codes::kLabelMaintenanceSource},
      {"priority", Type::kText, "", TextOf(&R::priority), codes::kLabelMaintenancePriority},
      {"status", Type::kText, "tasks", TextOf(&R::status), codes::kLabelMaintenanceStatus},
      {"due_on", Type::kDate, "", [](const R& r) { return Day(r.due_on); }},
      {"done_on", Type::kDate, "", [](const R& r) { return Day(r.done_on); }},
      {"overdue_days", Type::kInteger, "overdue", IntOf(&R::overdue_days)},
      {"internal_minutes", Type::kInteger, "internal_minutes", IntOf(&R::internal_minutes)},
      {"external_cost_cents", Type::kCents, "external_cost_cents", OptCentsOf(&R::external_cost)},
  };
  // The counts by status, such as tasks_open, are named by no column, so they have no cell in the
  // total row and serve the summary by group.
  spec.totals = {
      {"tasks", Type::kInteger, IntOf(&T::tasks)},
      {"tasks_open", Type::kInteger, IntOf(&T::open)},
      {"tasks_scheduled", Type::kInteger, IntOf(&T::scheduled)},
      {"tasks_in_progress", Type::kInteger, IntOf(&T::in_progress)},
      {"tasks_done", Type::kInteger, IntOf(&T::done)},
      {"tasks_cancelled", Type::kInteger, IntOf(&T::cancelled)},
      {"overdue", Type::kInteger, IntOf(&T::overdue)},
      {"internal_minutes", Type::kInteger, IntOf(&T::internal_minutes)},
      {"external_cost_cents", Type::kCents, OptCentsOf(&T::external_cost)},
  };
  return Build(res, lang, spec);
}

Table Utilities(const report::calc::UtilitiesResult& res, std::string_view lang) {
  using R = UtilitiesRecord;
  using T = UtilitiesTotals;
  Spec<R, T> spec;
  // qty_milli names no total because its rows can measure different resources, which the totals
  // keep apart as power, water, hours and cycles. Only the two money columns have a total cell.
  spec.cols = {
      {"meter_code", Type::kText, "", TextOf(&R::meter_code)},
      {"kind", Type::kText, "", TextOf(&R::kind), codes::kLabelUtilityKind},
      {"resource_type", Type::kText, "", TextOf(&R::resource_type), codes::kLabelResourceType},
      {"contract_code", Type::kText, "", TextOf(&R::contract_code)},
      {"first_night", Type::kDate, "", [](const R& r) { return Day(r.first); }},
      {"last_night", Type::kDate, "", [](const R& r) { return Day(r.last); }},
      {"nights", Type::kInteger, "", IntOf(&R::nights)},
      {"qty_milli", Type::kMilli, "", IntOf(&R::qty_milli)},
      {"status", Type::kText, "", TextOf(&R::status), codes::kLabelConsumptionStatus},
      {"utility_charged_cents", Type::kCents, "utility_charged_cents", OptCentsOf(&R::charged)},
      {"pending_value_cents", Type::kCents, "pending_value_cents", OptCentsOf(&R::pending_value)},
  };
  // Quantities are in thousandths, so 1500 stands for 1.5 units, while money is in cents; the type
  // given here must match the unit of the field it reads.
  spec.totals = {
      {"power_milli", Type::kMilli, IntOf(&T::power_milli)},
      {"water_milli", Type::kMilli, IntOf(&T::water_milli)},
      {"hours_milli", Type::kMilli, IntOf(&T::hours_milli)},
      {"cycles_milli", Type::kMilli, IntOf(&T::cycles_milli)},
      {"pending_milli", Type::kMilli, IntOf(&T::pending_milli)},
      {"unassigned_milli", Type::kMilli, IntOf(&T::unassigned_milli)},
      {"charged_milli", Type::kMilli, IntOf(&T::charged_milli)},
      {"utility_charged_cents", Type::kCents, OptCentsOf(&T::charged)},
      {"pending_value_cents", Type::kCents, OptCentsOf(&T::pending_value)},
  };
  return Build(res, lang, spec);
}

}  // namespace vorlo::exporting
