// The views of tasks and their listing under the worker scope.
#include <map>

#include "domain/workorder/service.h"
#include "domain/workorder/tasks.h"
#include "store/db/errors.h"
#include "store/task_assignments.h"

namespace vorlo::workorder {

// Loads dependencies and hours once for the whole batch and matches them to the rows by id,
// keeping the row order. A given order_id selects by order instead of by task ids, so the rows
// must then belong to that order.
std::vector<TaskView> Service::taskViews(const Context& ctx, store::Runner& r,
                                         const store::MarinaScope& scope,
                                         std::vector<store::WorkTask> rows,
                                         std::string_view order_id) const {
  std::vector<TaskView> out;
  if (rows.empty()) return out;
  std::vector<std::string> ids;
  if (order_id.empty()) {
    for (const auto& t : rows) ids.push_back(t.id);
  }
  std::map<std::string, std::vector<std::string>> deps;
  for (store::WorkTaskDep& d : order_id.empty()
                                   ? store::WorkTaskDepsOf(ctx, r, scope, ids)
                                   : store::WorkTaskDepsOfOrder(ctx, r, scope, order_id)) {
    deps[d.task_id].push_back(std::move(d.depends_on_task_id));
  }
  const auto hours = order_id.empty() ? store::WorkTaskHours(ctx, r, scope, ids)
                                      : store::WorkTaskHoursOfOrder(ctx, r, scope, order_id);
  out.reserve(rows.size());
  for (store::WorkTask& t : rows) {
    TaskView v;
    // The list is moved out of the map, so a task appearing twice in rows would get its
    // predecessors only the first time.
    if (auto it = deps.find(t.id); it != deps.end()) v.depends_on = std::move(it->second);
    if (auto it = hours.find(t.id); it != hours.end()) {
      v.hours_approved = it->second.approved;
      v.hours_assigned = it->second.assigned;
    }
    // Moved last, because the lookups above still need t.id.
    v.row = std::move(t);
    out.push_back(std::move(v));
  }
  return out;
}

TaskView Service::taskView(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                           std::string_view task_id) const {
  store::WorkTask t;
  try {
    t = store::GetWorkTask(ctx, r, scope, task_id);
  } catch (const Error& e) {
    throw VersionErr(e);
  }
  // One row always gives one view, so front() is valid.
  return std::move(taskViews(ctx, r, scope, {t}).front());
}

std::vector<TaskView> Service::ListTasks(const Context& ctx, const Principal& p,
                                         std::string_view marina_id,
                                         std::string_view order_id) const {
  const WorkerAccess w = WorkerScope(ctx, p, marina_id, {auth::Permission::kYardRead});
  try {
    // The result is dropped; the call makes an unknown order an error instead of an empty list.
    store::GetWorkOrder(ctx, *d_.db, w.scope, order_id);
  } catch (const Error& e) {
    throw VersionErr(e);
  }
  std::vector<store::WorkTask> rows =
      store::WorkTasksOfOrders(ctx, *d_.db, w.scope, {std::string(order_id)});
  // Under this permission only tasks assigned to the employee are kept, at one query per task.
  if (w.permission == auth::Permission::kYardTimesheets) {
    std::vector<store::WorkTask> kept;
    for (store::WorkTask& t : rows) {
      if (store::WorkTaskAssignedTo(ctx, *d_.db, w.scope, t.id, w.employee->id)) {
        kept.push_back(std::move(t));
      }
    }
    rows = std::move(kept);
  }
  // Dependencies are loaded for the whole order, so a worker's view can name predecessors that are
  // not in the list.
  return taskViews(ctx, *d_.db, w.scope, std::move(rows), order_id);
}

}  // namespace vorlo::workorder
