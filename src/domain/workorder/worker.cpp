// Worker access: which permission admits a caller to tasks and time, and the employee it acts as.
#include "domain/auth/errors.h"
#include "domain/workorder/service.h"
#include "domain/workorder/tasks.h"
#include "reqctx/reqctx.h"
#include "store/db/errors.h"
#include "store/task_assignments.h"
#include "store/timesheets.h"

namespace vorlo::workorder {

WorkerAccess Service::WorkerScope(const Context& ctx, const Principal& p,
                                  std::string_view marina_id,
                                  const std::vector<auth::Permission>& extra) const {
  // "yard.timesheets" comes before the wider permissions: a yard worker also reads the yard,
  // and must still see and touch only the tasks assigned to them.
  std::vector<auth::Permission> ps = {auth::Permission::kYardManage,
                                      auth::Permission::kYardTimesheets};
  ps.insert(ps.end(), extra.begin(), extra.end());
  auto [scope, permission] = p.AuthorizeAny(ctx, *d_.db, marina_id, ps);
  WorkerAccess w{scope, permission, std::nullopt};
  if (!p.user_id.empty()) {
    try {
      w.employee = store::WOEmployeeByUser(ctx, *d_.db, scope, p.user_id);
    } catch (const Error& e) {
      if (!errors::Is(e, store::kErrNotFound)) throw;
    }
  }
  if (!w.employee && permission == auth::Permission::kYardTimesheets) {
    throw Error(kErrNoEmployee);
  }
  return w;
}

void Service::AssignedTask(const Context& ctx, store::Runner& r, const WorkerAccess& w,
                           std::string_view task_id) const {
  if (w.permission != auth::Permission::kYardTimesheets) return;
  if (!w.employee || !store::WorkTaskAssignedTo(ctx, r, w.scope, task_id, w.employee->id)) {
    throw Error(auth::kErrForbidden);
  }
}

bool Service::IsOffline(const Context& ctx) {
  return reqctx::From(ctx)->offline_queued_at != Time{};
}

void Service::CheckDeviceTime(const Context& ctx, Time instant) const {
  const Time queued = reqctx::From(ctx)->offline_queued_at;
  CheckDeviceTimeAt(instant, queued == Time{} ? std::nullopt : std::optional<Time>(queued), Now());
}

}  // namespace vorlo::workorder
