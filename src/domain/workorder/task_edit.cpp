// Task creation and dependencies. Every write locks the work order before the task.
#include <nlohmann/json.hpp>

#include "base/utf8.h"
#include "domain/audit/audit.h"
#include "domain/auth/errors.h"
#include "domain/event/payloads.h"
#include "domain/workorder/service.h"
#include "domain/workorder/tasks.h"
#include "store/timesheets.h"
#include "store/work_tasks.h"

namespace vorlo::workorder {
namespace {

// The order of a task write, locked; "workorder: work order closed" unless open for work.
store::WorkOrder lockOpenOrder(const Context& ctx, store::Runner& r,
                               const store::MarinaScope& scope, std::string_view order_id) {
  store::WorkOrder o;
  try {
    o = store::LockWorkOrder(ctx, r, scope, order_id);
  } catch (const Error& e) {
    throw VersionErr(e);
  }
  // The status is tested on the locked row, so no other transaction can close the order between
  // this test and the caller's write.
  if (!IsOpenForWork(o.status)) throw Error(kErrOrderClosed);
  return o;
}

// An empty id means the task has no such reference and skips the lookup. Other ids are looked up
// within the marina's scope, and the error names the field that failed.
void checkTaskRefs(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                   const std::string& qualification_id, const std::string& work_type_id) {
  if (!qualification_id.empty() &&
      !store::WOQualificationsExist(ctx, r, scope, {qualification_id})) {
    throw auth::MakeValidationError("qualification_id", "invalid");
  }
  if (!work_type_id.empty() && !store::WOWorkTypesExist(ctx, r, scope, {work_type_id})) {
    throw auth::MakeValidationError("work_type_id", "invalid");
  }
}

// The status is a separate argument because DeleteTask reports kTaskCancelled while the task it
// passes still holds its last stored status. Progress is taken from the task itself, so callers
// pass the task after applying their changes. The event goes through the caller's runner,
// alongside the task write.
void emitTaskChanged(const Service& s, const Context& ctx, store::Runner& r,
                     const store::MarinaScope& scope, const store::WorkTask& t,
                     std::string_view status) {
  event::WorkTaskChangedData data;
  data.work_order_id = t.work_order_id;
  data.task_id = t.id;
  data.status = status;
  data.progress_bp = t.progress_bp;
  s.Emit(ctx, r, scope, "work_task.changed", data);
}

// Reads the task, then locks its order and the task in that order, compares the version and
// requires an open order.
std::pair<store::WorkOrder, store::WorkTask> lockTaskForEdit(const Context& ctx, store::Runner& r,
                                                             const store::MarinaScope& scope,
                                                             std::string_view task_id,
                                                             int64_t expected_version) {
  store::WorkOrder o;
  store::WorkTask t;
  try {
    // This first read takes no lock and serves to find the order's id. The task is read again
    // under its lock below, so the version compared is the current one. Locking the task before
    // the order could deadlock against a writer that holds the order and waits for the task.
    t = store::GetWorkTask(ctx, r, scope, task_id);
    o = store::LockWorkOrder(ctx, r, scope, t.work_order_id);
    t = store::LockWorkTask(ctx, r, scope, t.id);
  } catch (const Error& e) {
    throw VersionErr(e);
  }
  // The version is compared before the order's status, so a stale caller gets a version mismatch
  // even when the order has also been closed.
  if (t.version != expected_version) throw Error(kErrVersionMismatch);
  if (!IsOpenForWork(o.status)) throw Error(kErrOrderClosed);
  return {std::move(o), std::move(t)};
}

}  // namespace

// Applies a partial edit: fields absent from the patch keep their stored values. All validation
// runs on the locked copy before the first write, so a rejected field leaves the row untouched.
// The returned view is read after the transaction ends, and may therefore already include a later
// edit by someone else.
TaskView Service::UpdateTask(const Context& ctx, const Principal& p, std::string_view marina_id,
                             std::string_view task_id, int64_t expected_version,
                             const TaskPatch& patch) const {
  const store::MarinaScope scope =
      p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kYardManage);
  const audit::Actor actor = p.Actor();
  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    auto [o, t] = lockTaskForEdit(c, tx, scope, task_id, expected_version);
    // An absent title is left alone, but one that is present and blank is refused. The limit
    // counts runes after trimming, so 200 accented letters with spaces around them still pass
    // although they take more than 200 bytes.
    if (patch.title) {
      std::string title(TrimSpace(*patch.title));
      if (title.empty() || CountRunes(title) > 200) {
        throw auth::MakeValidationError("title", "invalid");
      }
      t.title = std::move(title);
    }
    // An empty string in the patch clears the reference, while an absent field keeps it.
    if (patch.qualification_id) t.qualification_id = *patch.qualification_id;
    if (patch.work_type_id) t.work_type_id = *patch.work_type_id;
    // The merged values are checked, so a stored reference the patch did not touch is looked up
    // again and can also cause a rejection.
    checkTaskRefs(c, tx, scope, t.qualification_id, t.work_type_id);
    if (patch.estimated_hours) {
      if (*patch.estimated_hours < 0) {
        throw auth::MakeValidationError("estimated_hours_milli", "negative");
      }
      t.estimated_hours_milli = *patch.estimated_hours;
    }
    if (patch.checklist) t.checklist = store::JSON(ChecklistJSON(ValidateChecklist(*patch.checklist)));
    // Progress follows from the new status and the progress stored so far. A patch without a
    // status leaves both as they were.
    if (patch.status) {
      if (!IsTaskStatus(*patch.status)) throw auth::MakeValidationError("status", "invalid");
      t.progress_bp = ProgressForStatus(*patch.status, t.progress_bp);
      t.status = *patch.status;
    }
    try {
      // The list names every column a patch can change, whether or not this one did, and unchanged
      // columns carry the values read under the lock. A new patchable field needs its column added
      // here too.
      store::UpdateWorkTask(c, tx, scope, t, expected_version, Now(),
                            {"title", "qualification_id", "work_type_id", "estimated_hours_milli",
                             "checklist", "status", "progress_bp"});
    } catch (const Error& e) {
      throw VersionErr(e);
    }
    // Runs after the task write and in the same transaction, so the order's completion is worked
    // out from the new task values.
    recomputeCompletion(c, tx, scope, o.id);
    const nlohmann::ordered_json diff = {{"status", t.status},
                                         {"progress_bp", t.progress_bp},
                                         {"estimated_hours_milli", t.estimated_hours_milli}};
    Audit(c, tx, scope, actor, "work_task.update", "work_task", t.id, diff.dump());
    emitTaskChanged(*this, c, tx, scope, t, t.status);
  });
  return taskView(ctx, *d_.db, scope, task_id);
}

void Service::DeleteTask(const Context& ctx, const Principal& p, std::string_view marina_id,
                         std::string_view task_id, int64_t expected_version) const {
  const store::MarinaScope scope =
      p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kYardManage);
  const audit::Actor actor = p.Actor();
  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    auto [o, t] = lockTaskForEdit(c, tx, scope, task_id, expected_version);
    // Recorded time blocks deletion. The test runs with the order and task locked, before anything
    // is removed.
    if (store::WorkTaskHasEntries(c, tx, scope, t.id)) throw Error(kErrTaskHasTimeEntries);
    try {
      store::DeleteWorkTask(c, tx, scope, expected_version, t.id);
    } catch (const Error& e) {
      throw VersionErr(e);
    }
    recomputeCompletion(c, tx, scope, o.id);
    // The diff keeps the order's id, since the task row that linked to it is gone by now.
    const nlohmann::ordered_json diff = {{"work_order_id", o.id}};
    Audit(c, tx, scope, actor, "work_task.delete", "work_task", t.id, diff.dump());
    // Uses the copy read before the delete, so the event still carries the task's id, order and
    // last progress.
    emitTaskChanged(*this, c, tx, scope, t, kTaskCancelled);
  });
}

// Checks that need no database run before the transaction, so malformed input never takes the
// order's lock. References and dependencies are checked inside it, against the locked order.
TaskView Service::CreateTask(const Context& ctx, const Principal& p, std::string_view marina_id,
                             std::string_view order_id, const TaskInput& in) const {
  const store::MarinaScope scope =
      p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kYardManage);
  const std::string title(TrimSpace(in.title));
  if (title.empty() || CountRunes(title) > 200) throw auth::MakeValidationError("title", "invalid");
  if (in.estimated_hours < 0) throw auth::MakeValidationError("estimated_hours_milli", "negative");
  std::vector<ChecklistItem> items;
  // Plain labels are wrapped as checklist items so that creation passes through the same
  // ValidateChecklist as UpdateTask.
  for (const std::string& label : in.checklist) items.push_back(ChecklistItem{"", label, false});
  const std::vector<ChecklistItem> checklist = ValidateChecklist(items);
  const audit::Actor actor = p.Actor();

  std::string id;
  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    const store::WorkOrder o = lockOpenOrder(c, tx, scope, order_id);
    checkTaskRefs(c, tx, scope, in.qualification_id, in.work_type_id);
    std::vector<store::WorkTask> tasks = store::WorkTasksOfOrders(c, tx, scope, {o.id});
    int64_t seq = 0;
    // The new number is the highest in use plus one, not the count: tasks numbered 1, 2 and 5 give
    // 6, and an order without tasks gives 1. Deleting the highest task frees its number for reuse.
    // The order's lock keeps two concurrent creations from picking the same number.
    for (const auto& t : tasks) seq = std::max(seq, t.seq);
    const Time now = Now();
    store::WorkTask t;
    t.id = store::NewID();
    t.work_order_id = o.id;
    t.seq = seq + 1;
    t.title = title;
    t.qualification_id = in.qualification_id;
    t.work_type_id = in.work_type_id;
    t.estimated_hours_milli = in.estimated_hours;
    t.status = std::string(kTaskTodo);
    t.checklist = store::JSON(ChecklistJSON(checklist));
    t.created_at = t.updated_at = now;
    if (!in.depends_on.empty()) {
      std::vector<std::string> ids;
      for (const auto& x : tasks) ids.push_back(x.id);
      // The new task is not stored yet, so its id is added by hand to the ids that CheckDeps
      // receives.
      ids.push_back(t.id);
      CheckDeps(t.id, in.depends_on, ids, store::WorkTaskDepsOfOrder(c, tx, scope, o.id));
    }
    // The task row goes in before the dependency rows that refer to it.
    store::InsertWorkTask(c, tx, scope, t);
    if (!in.depends_on.empty()) store::ReplaceWorkTaskDeps(c, tx, scope, t.id, in.depends_on);
    recomputeCompletion(c, tx, scope, o.id);
    const nlohmann::ordered_json diff = {{"work_order_id", o.id},
                                         {"estimated_hours_milli", t.estimated_hours_milli},
                                         {"depends_on", in.depends_on.size()}};
    Audit(c, tx, scope, actor, "work_task.create", "work_task", t.id, diff.dump());
    emitTaskChanged(*this, c, tx, scope, t, t.status);
    // Carries the generated id out of the lambda for the read that follows the transaction.
    id = t.id;
  });
  return taskView(ctx, *d_.db, scope, id);
}

// Replaces the task's whole dependency set, so an id left out of the list is dropped and an empty
// list clears them all. It follows the same lock order and checks as lockTaskForEdit.
TaskView Service::SetDependencies(const Context& ctx, const Principal& p,
                                  std::string_view marina_id, std::string_view task_id,
                                  int64_t expected_version,
                                  const std::vector<std::string>& depends_on) const {
  const store::MarinaScope scope =
      p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kYardManage);
  const audit::Actor actor = p.Actor();
  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::WorkTask t;
    try {
      t = store::GetWorkTask(c, tx, scope, task_id);
    } catch (const Error& e) {
      throw VersionErr(e);
    }
    // The order first, then the task.
    store::WorkOrder o;
    try {
      o = store::LockWorkOrder(c, tx, scope, t.work_order_id);
      t = store::LockWorkTask(c, tx, scope, t.id);
    } catch (const Error& e) {
      throw VersionErr(e);
    }
    if (t.version != expected_version) throw Error(kErrVersionMismatch);
    if (!IsOpenForWork(o.status)) throw Error(kErrOrderClosed);
    std::vector<std::string> ids;
    for (const auto& x : store::WorkTasksOfOrders(c, tx, scope, {t.work_order_id})) {
      ids.push_back(x.id);
    }
    // Every requested id is a task of the order before any of them reaches a statement.
    CheckDeps(t.id, depends_on, ids, store::WorkTaskDepsOfOrder(c, tx, scope, t.work_order_id));
    store::ReplaceWorkTaskDeps(c, tx, scope, t.id, depends_on);
    try {
      // No column is listed because the task's own fields stay as they are. The call still passes
      // the expected version and the time, so a dependency change is treated as an edit of the
      // task. Completion is not recomputed, as status, progress and estimate have not moved.
      store::UpdateWorkTask(c, tx, scope, t, expected_version, Now(), {});
    } catch (const Error& e) {
      throw VersionErr(e);
    }
    const nlohmann::ordered_json diff = {{"depends_on", depends_on}};
    Audit(c, tx, scope, actor, "work_task.dependencies", "work_task", t.id, diff.dump());
    emitTaskChanged(*this, c, tx, scope, t, t.status);
  });
  return taskView(ctx, *d_.db, scope, task_id);
}

}  // namespace vorlo::workorder
