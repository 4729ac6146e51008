// Progress reports of tasks from the office and from yard devices.
#include <nlohmann/json.hpp>

#include "domain/audit/audit.h"
#include "domain/auth/errors.h"
#include "domain/event/payloads.h"
#include "domain/workorder/service.h"
#include "domain/workorder/tasks.h"
#include "store/work_tasks.h"

namespace vorlo::workorder {

// Rejects bad input before the transaction, then reads the task again and does the work under the
// locks, so the early read decides only whether the task exists.
TaskView Service::UpdateProgress(const Context& ctx, const Principal& p,
                                 std::string_view marina_id, std::string_view task_id,
                                 const ProgressInput& in) const {
  const WorkerAccess w = WorkerScope(ctx, p, marina_id, {});
  const store::MarinaScope& scope = w.scope;
  try {
    store::GetWorkTask(ctx, *d_.db, scope, task_id);
  } catch (const Error& e) {
    throw VersionErr(e);
  }
  if (in.client_ref.empty() || in.client_ref.size() > 64) {
    throw auth::MakeValidationError("client_ref", "invalid");
  }
  if (in.progress_bp && (*in.progress_bp < 0 || *in.progress_bp > 10000)) {
    throw auth::MakeValidationError("progress_bp", "invalid");
  }
  if (in.recorded_at != Time{}) CheckDeviceTime(ctx, in.recorded_at);
  const bool offline = IsOffline(ctx);
  // Only an online caller acting with "yard.manage" may lower the progress; a manager's report
  // replayed from the offline queue may not.
  const bool never_lower = offline || w.permission == auth::Permission::kYardTimesheets;
  const audit::Actor actor = p.Actor();

  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::WorkTask t;
    try {
      // This read is unlocked and serves to find the order, which must be locked before its task.
      // The read under lock below replaces it, so the update works on current values.
      t = store::GetWorkTask(c, tx, scope, task_id);
    } catch (const Error& e) {
      throw VersionErr(e);
    }
    // Checked before the order and task are locked, so a refused worker never holds them.
    AssignedTask(c, tx, w, t.id);
    store::WorkOrder o;
    try {
      o = store::LockWorkOrder(c, tx, scope, t.work_order_id);
      t = store::LockWorkTask(c, tx, scope, t.id);
    } catch (const Error& e) {
      throw VersionErr(e);
    }
    if (!IsOpenForWork(o.status)) throw Error(kErrOrderClosed);
    if (t.status == kTaskCancelled) throw Error(kErrInvalidTransition);
    const int64_t from_bp = t.progress_bp;
    if (!in.checklist.empty()) {
      std::vector<ChecklistItem> items = ChecklistOf(t.checklist.bytes());
      for (const ChecklistMark& m : in.checklist) {
        // Every item with the key is marked, and of two marks for one key the last wins. An
        // unknown key throws, which drops the marks already applied along with the transaction.
        bool found = false;
        for (ChecklistItem& item : items) {
          if (item.key == m.key) {
            item.done = m.done;
            found = true;
          }
        }
        if (!found) throw auth::MakeValidationError("checklist.key", "invalid");
      }
      t.checklist = store::JSON(ChecklistJSON(items));
    }
    ReportedProgress next =
        ApplyProgress(t.status, t.progress_bp, in.progress_bp, in.done, never_lower);
    t.progress_bp = next.progress_bp;
    t.status = std::move(next.status);
    try {
      // The report carries no version, so the one just read under lock is used.
      store::UpdateWorkTask(c, tx, scope, t, t.version, Now(),
                            {"checklist", "progress_bp", "status"});
    } catch (const Error& e) {
      throw VersionErr(e);
    }
    // Runs after the update because the order's completion is computed from the stored tasks.
    recomputeCompletion(c, tx, scope, o.id);
    const nlohmann::ordered_json diff = {{"from_bp", from_bp},
                                         {"progress_bp", t.progress_bp},
                                         {"status", t.status},
                                         {"offline", offline}};
    Audit(c, tx, scope, actor, "work_task.progress", "work_task", t.id, diff.dump());
    event::WorkTaskChangedData data;
    data.work_order_id = t.work_order_id;
    data.task_id = t.id;
    data.status = t.status;
    data.progress_bp = t.progress_bp;
    Emit(c, tx, scope, "work_task.changed", data);
  });
  // Read outside the transaction, so the view shows the committed state.
  return taskView(ctx, *d_.db, scope, task_id);
}

}  // namespace vorlo::workorder
