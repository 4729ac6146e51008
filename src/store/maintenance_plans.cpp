/*
 * Stores maintenance plans and the elements they target, always within one marina. Plans travel
 * between struct and row by column position, so the column lists, the scan function and the value
 * builder must change together. Writes fill in defaults and normalise times on the caller's struct
 * before the statement is built, so the caller ends up with what was stored. Updates are guarded
 * by a version number, and the paged list uses the plan id as its cursor. Targets have no update
 * of their own: the set of a plan is deleted and inserted again.
 */
#include "store/maintenance_plans.h"

#include <utility>

#include "store/db/errors.h"
#include "store/identity_sql.h"
#include "store/utility_rows.h"

namespace vorlo::store {
namespace {

// The order is a contract: ScanMaintenancePlan reads by index, and InsertMaintenancePlan relies on
// the block from name (2) to active (16) having the same order as kMaintenancePlanEditable.
constexpr std::string_view kMaintenancePlanColumns[] = {
    "id",           "marina_id",        "name",          "intervention",
    "intervention_label", "period_kind", "period_every",  "period_month_day",
    "period_meter_id", "period_starts_on", "lead_days",   "assignee_user_id",
    "supplier_name", "checklist",       "requires_free", "nights",
    "active",       "version",          "created_at",    "updated_at"};

// The 16 columns an update writes, in this order.
constexpr std::string_view kMaintenancePlanEditable[] = {
    "name",           "intervention",    "intervention_label", "period_kind",
    "period_every",   "period_month_day", "period_meter_id",   "period_starts_on",
    "lead_days",      "assignee_user_id", "supplier_name",     "checklist",
    "requires_free",  "nights",          "active",             "updated_at"};

// The same order is used by the value tuples in ReplaceMaintenancePlanTargets and by the aggregate
// built in MaintenancePlanTargets.
constexpr std::string_view kMaintenancePlanTargetColumns[] = {"plan_id", "marina_id",
                                                              "element_type", "element_id"};

// Each index is a position in kMaintenancePlanColumns; a column inserted in the middle of that
// list shifts every number after it.
MaintenancePlan ScanMaintenancePlan(const Row& r) {
  MaintenancePlan p;
  p.id = r.Text(0);
  p.marina_id = r.Text(1);
  p.name = r.Text(2);
  p.intervention = r.Text(3);
  p.intervention_label = r.Text(4);
  p.period_kind = r.Text(5);
  p.period_every = r.OptInt(6);
  p.period_month_day = r.Text(7);
  p.period_meter_id = r.Text(8);
  p.period_starts_on = r.DateAt(9);
  p.lead_days = r.Int(10);
  p.assignee_user_id = r.Text(11);
  p.supplier_name = r.Text(12);
  p.checklist = r.JsonAt(13);
  p.requires_free = r.Bool(14);
  p.nights = r.Int(15);
  p.active = r.Bool(16);
  p.version = r.Int(17);
  p.created_at = r.TimeAt(18);
  p.updated_at = r.TimeAt(19);
  return p;
}

// The editable columns' values, in kMaintenancePlanEditable order.
std::vector<Value> MaintenancePlanEditableValues(const MaintenancePlan& p) {
  // Optional texts become NULL when empty. updated_at has to stay last, because
  // InsertMaintenancePlan drops the final value and adds its own.
  return {p.name,
          p.intervention,
          Value::OrNull(p.intervention_label),
          p.period_kind,
          p.period_every,
          Value::OrNull(p.period_month_day),
          Value::OrNull(p.period_meter_id),
          p.period_starts_on,
          p.lead_days,
          Value::OrNull(p.assignee_user_id),
          Value::OrNull(p.supplier_name),
          internal::JSONListValue(p.checklist),
          p.requires_free,
          p.nights,
          p.active,
          UTC(p.updated_at)};
}

// Starts a select already limited to the marina; callers add further conditions, then ordering.
Statement PlanSelect(const MarinaScope& scope) {
  Statement s = Select(kMaintenancePlanColumns, "maintenance_plans");
  s.Where("marina_id = ?", {scope.ID()});
  return s;
}

}  // namespace

// The marina comes from the scope, whatever the struct held. Version 0 means unset and becomes 1,
// while a version already set is kept.
void InsertMaintenancePlan(const Context& ctx, Runner& runner, const MarinaScope& scope,
                           MaintenancePlan& plan) {
  plan.marina_id = scope.ID();
  if (plan.version == 0) plan.version = 1;
  if (plan.checklist.empty()) plan.checklist = JSON("[]");
  plan.created_at = UTC(plan.created_at);
  plan.updated_at = UTC(plan.updated_at);
  std::vector<Value> values = {plan.id, plan.marina_id};
  std::vector<Value> editable = MaintenancePlanEditableValues(plan);
  // The row adds up to 20 values: id and marina, 15 editable ones, then version and the two times.
  // In the table's column order version and created_at stand before updated_at, hence the split.
  values.insert(values.end(), editable.begin(), editable.end() - 1);  // all but updated_at
  values.insert(values.end(), {plan.version, plan.created_at, plan.updated_at});
  runner.Exec(ctx, Insert("maintenance_plans", kMaintenancePlanColumns, std::move(values)));
}

MaintenancePlan GetMaintenancePlan(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                   std::string_view id) {
  // An id that is not well formed cannot name a plan, so it gets the same answer as an unknown
  // one, without a query.
  if (!ValidID(id)) throw Error(kErrNotFound);
  Statement s = PlanSelect(scope);
  s.Where("id = ?", {id});
  return internal::QueryOne(ctx, runner, s, ScanMaintenancePlan);
}

// Optimistic locking: the row changes only if it still has expected_version, so of two writers who
// both read version 3 the second one fails. The plan's own version field is not used for the
// check.
void UpdateMaintenancePlan(const Context& ctx, Runner& runner, const MarinaScope& scope,
                           MaintenancePlan& plan, int64_t expected_version, Time now) {
  if (!ValidID(plan.id)) throw Error(kErrNotFound);
  plan.updated_at = UTC(now);
  if (plan.checklist.empty()) plan.checklist = JSON("[]");
  Statement u = Update("maintenance_plans", kMaintenancePlanEditable,
                       MaintenancePlanEditableValues(plan));
  // Extends the SET list, so it has to be added before the first Where.
  u.Add(", version = version + 1");
  u.Where("marina_id = ?", {scope.ID()});
  u.Where("id = ?", {plan.id});
  u.Where("version = ?", {expected_version});
  // The callback reads the plan again so that a missing plan, reported as kErrNotFound, can be
  // told apart from one that exists with another version.
  internal::ExpectVersioned(ctx, runner, u, expected_version, plan.version,
                            [&] { GetMaintenancePlan(ctx, runner, scope, plan.id); });
}

Page<MaintenancePlan> ListMaintenancePlans(const Context& ctx, Runner& runner,
                                           const MarinaScope& scope, int64_t limit,
                                           std::optional<bool> active,
                                           std::string_view element_type,
                                           std::string_view cursor) {
  std::string after = DecodeCursor(cursor);
  int n = ClampLimit(limit);
  Statement s = Select(kMaintenancePlanColumns, "maintenance_plans AS maintenance_plan");
  s.Where("maintenance_plan.marina_id = ?", {scope.ID()});
  if (active) s.Where("maintenance_plan.active = ?", {*active});
  // EXISTS instead of a join keeps a plan with two matching targets from appearing twice, which
  // would also upset the page size.
  if (!element_type.empty()) {
    s.Where("EXISTS (SELECT 1 FROM maintenance_plan_targets AS t WHERE t.plan_id = "
            "maintenance_plan.id AND t.element_type = ?)",
            {element_type});
  }
  if (!after.empty()) s.Where("maintenance_plan.id > ?", {after});
  // One row more than the page holds shows whether another page follows: with n = 50 and 51 plans,
  // 51 rows come back and PageOf returns 50 with a cursor.
  s.Add(" ORDER BY maintenance_plan.id LIMIT ?", {n + 1});
  return PageOf(internal::QueryAll(ctx, runner, s, ScanMaintenancePlan), n,
                &MaintenancePlan::id);
}

// Not paged: returns all active plans of the marina, in id order.
std::vector<MaintenancePlan> ActiveMaintenancePlans(const Context& ctx, Runner& runner,
                                                    const MarinaScope& scope) {
  Statement s = PlanSelect(scope);
  s.Where("active = ?", {true});
  s.Add(" ORDER BY id");
  return internal::QueryAll(ctx, runner, s, ScanMaintenancePlan);
}

void ReplaceMaintenancePlanTargets(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                   std::string_view plan_id,
                                   std::vector<MaintenancePlanTarget>& targets) {
  if (!ValidID(plan_id)) throw Error(kErrNotFound);
  Statement d = Delete("maintenance_plan_targets");
  d.Where("marina_id = ?", {scope.ID()});
  d.Where("plan_id = ?", {plan_id});
  runner.Exec(ctx, d);
  // An empty list clears the plan's targets; going on would build an INSERT with no value tuples.
  if (targets.empty()) return;
  Statement s("INSERT INTO maintenance_plan_targets (" +
              ColumnList(kMaintenancePlanTargetColumns) + ") VALUES ");
  bool first = true;
  for (MaintenancePlanTarget& t : targets) {
    // Plan and marina are written into the caller's targets, overriding whatever they held.
    t.plan_id = std::string(plan_id);
    t.marina_id = scope.ID();
    // Each target adds one tuple, with a comma before all but the first: two targets give two
    // tuples and eight bound values.
    s.Add(first ? "(?, ?, ?, ?)" : ", (?, ?, ?, ?)",
          {t.plan_id, t.marina_id, t.element_type, t.element_id});
    first = false;
  }
  runner.Exec(ctx, s);
}

std::vector<MaintenancePlanTarget> MaintenancePlanTargets(const Context& ctx, Runner& runner,
                                                          const MarinaScope& scope,
                                                          const std::vector<std::string>& plan_ids) {
  // Malformed ids are dropped rather than refused. If none are left the result is empty, so no
  // query runs with an empty IN list.
  std::vector<std::string> valid = ValidIDs(plan_ids);
  if (valid.empty()) return {};
  Statement s = Select(kMaintenancePlanTargetColumns, "maintenance_plan_targets");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("plan_id IN (?)", {internal::IDList(valid)});
  s.Add(" ORDER BY plan_id, element_type, element_id");
  return internal::QueryAll(ctx, runner, s, [](const Row& r) {
    return MaintenancePlanTarget{r.Text(0), r.Text(1), r.Text(2), r.Text(3)};
  });
}

}  // namespace vorlo::store
