// Maintenance tasks: views, the shared write routines, and the office and field operations.
#include <map>

#include <nlohmann/json.hpp>

#include "domain/audit/audit.h"
#include "domain/deadline/sync_document.h"
#include "domain/maintenance/internal.h"
#include "domain/maintenance/service.h"
#include "domain/occupancy/errors.h"
#include "domain/occupancy/service.h"
#include "store/allocations.h"
#include "store/closures.h"

namespace vorlo::maintenance {

using namespace internal;
using TaskJson = nlohmann::ordered_json;

namespace {

// Works in place: the cleaned title, description and defaulted priority are written back into t
// even when they fail. Problems are gathered in v and nothing is thrown here, so a caller must run
// v.ThrowIfAny() before t is stored.
void ValidateTaskText(store::MaintenanceTask& t, auth::ValidationError& v) {
  auto [title, title_ok] = Clean(t.title, 200);
  t.title = title;
  if (title.empty() || !title_ok) v.Add("title", "invalid");
  auto [desc, desc_ok] = Clean(t.description, 2000);
  t.description = desc;
  if (!desc_ok) v.Add("description", "too_long");
  // The default is set before the list check, so an omitted priority passes. A patch that sends an
  // empty priority therefore resets the task to normal.
  if (t.priority.empty()) t.priority = "normal";
  if (!OneOf(t.priority, kPriorities)) v.Add("priority", "invalid");
  // Both coordinates are given or neither. The test is for presence, not value, so x = 0 with y =
  // 0 is a complete position while x = 120 alone is refused.
  if (t.position_x_cm.has_value() != t.position_y_cm.has_value()) {
    v.Add("position_x_cm", "position_incomplete");
  }
  // This runs before CheckTarget can derive a map from the element, so a position needs a map_id
  // named by the caller even when an element is given.
  if (t.position_x_cm && t.map_id.empty()) v.Add("map_id", "required");
  if (t.element_id.empty() && t.map_id.empty()) v.Add("element", "required");
}

// A report-only principal sees a task that is unassigned, its own, or (when `reported` counts)
// reported by it.
void CheckVisible(const Principal& p, bool manager, const store::MaintenanceTask& t,
                  bool reported) {
  if (manager) return;
  if (t.assignee_user_id.empty() || t.assignee_user_id == p.user_id) return;
  // Without the empty check, a principal with no user id would match a task that has no reporter
  // recorded.
  if (reported && !p.user_id.empty() && t.reported_by_user_id == p.user_id) return;
  throw Error(auth::kErrForbidden);
}

// The write operations on an existing task call this first inside their transaction, so their
// version, status and visibility checks look at the same row that SaveTask then updates. Store
// errors leave through VersionErr, as they do in View and SaveTask.
store::MaintenanceTask LockTask(const Context& ctx, store::Runner& r,
                                const store::MarinaScope& scope, std::string_view id) {
  try {
    return store::LockMaintenanceTask(ctx, r, scope, id);
  } catch (const Error& e) {
    throw VersionErr(e);
  }
}

}  // namespace

// Loads files and element details once for the whole list instead of once per task, then joins
// them in memory. Output order follows input order, and the rows are moved out of the by-value
// argument.
std::vector<TaskView> Service::Views(const Context& ctx, store::Runner& r,
                                     const store::MarinaScope& scope,
                                     std::vector<store::MaintenanceTask> tasks) const {
  std::vector<TaskView> out;
  // An empty list costs no queries. The callers that take front() on the result pass exactly one
  // task, so they never reach this return.
  if (tasks.empty()) return out;
  calendar::Date today = Today(ctx, r, scope);
  std::vector<std::string> ids;
  std::map<std::string, std::vector<std::string>> by_type;
  for (const auto& t : tasks) {
    ids.push_back(t.id);
    if (!t.element_id.empty()) by_type[t.element_type].push_back(t.element_id);
  }
  std::map<std::string, std::vector<store::MaintenanceTaskFileWithFile>> files;
  for (auto& f : store::MaintenanceTaskFiles(ctx, r, scope, ids)) {
    // The map slot is looked up by f.task_id before push_back moves f's contents, so the key is
    // still intact.
    files[f.task_id].push_back(std::move(f));
  }
  auto infos = store::ElementInfos(ctx, r, scope, by_type);
  out.reserve(tasks.size());
  for (auto& t : tasks) {
    TaskView v;
    // A task without files gets an empty list, because operator[] creates the missing entry.
    v.files = std::move(files[t.id]);
    // The comparison is strict: a live task due on 10 May is not overdue on 10 May but is on 11
    // May. A zero due_on means no due date and must be ruled out before comparing.
    v.overdue = IsLive(t.status) && !t.due_on.IsZero() && t.due_on.Before(today);
    if (!t.element_id.empty()) {
      // The "type:id" key has to match the one ElementInfos builds; Map uses the same form. An
      // element that is not found leaves the code unset rather than failing the view.
      auto it = infos.find(t.element_type + ":" + t.element_id);
      if (it != infos.end()) v.code = it->second.code;
    }
    // The row is moved last because the lines above still read t.
    v.row = std::move(t);
    out.push_back(std::move(v));
  }
  return out;
}

// Reads through the database handle, not a transaction, so write operations call it only after
// RunInTx has returned. It does no visibility check; callers must do their own.
TaskView Service::View(const Context& ctx, const store::MarinaScope& scope,
                       std::string_view id) const {
  store::MaintenanceTask t;
  try {
    t = store::GetMaintenanceTask(ctx, *d_.db, scope, id);
  } catch (const Error& e) {
    throw VersionErr(e);
  }
  return Views(ctx, *d_.db, scope, {std::move(t)}).front();
}

// Takes t by reference because it may fill in map_id. Run it before the insert so the derived map
// is stored with the task.
void Service::CheckTarget(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                          store::MaintenanceTask& t) const {
  // Either half of the pair triggers the check, so a type without an id, or an id without a type,
  // does not slip past.
  if (!t.element_id.empty() || !t.element_type.empty()) {
    auto infos = CheckElements(ctx, r, scope, {{t.element_type, t.element_id}});
    // An explicit map_id wins over the element's own map. begin() relies on CheckElements
    // returning an entry for the one pair it was given.
    if (t.map_id.empty()) t.map_id = infos.begin()->second.map_id;
  }
  // Covers a map taken from the element as well as one sent by the caller.
  if (!t.map_id.empty() && !store::ClosureScopeExists(ctx, r, scope, "map", t.map_id, "")) {
    throw Error(kErrElementInvalid);
  }
}

// The insert, deadline sync, audit entry and change notice share the runner r, so passing a
// transaction ties them together. The row goes in first because the later steps describe it.
void Service::InsertTask(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                         const audit::Actor& actor, store::MaintenanceTask& t,
                         std::string_view action) const {
  try {
    store::InsertMaintenanceTask(ctx, r, scope, t);
  } catch (const Error& e) {
    // A reference to a row that does not exist is reported as an invalid element, whichever column
    // caused it.
    if (store::IsForeignKeyViolation(e)) throw Error(kErrElementInvalid);
    throw;
  }
  deadline::SyncMaintenanceTask(ctx, r, scope, t, Now());
  TaskJson diff{{"source", t.source}, {"element_type", t.element_type}, {"priority", t.priority}};
  Audit(ctx, r, scope, actor, action, "maintenance_task", t.id, diff.dump());
  Changed(ctx, r, scope, "task", t.id, t.element_type, t.element_id, t.status);
}

// The caller's version goes to the store as the expected one. Foreign key failures are picked out
// first, and everything else goes through VersionErr. Deadline, audit and change notice then use
// the same runner as the update.
void Service::SaveTask(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                       const audit::Actor& actor, store::MaintenanceTask& t, int64_t version,
                       std::string_view action, std::string diff_json) const {
  try {
    store::UpdateMaintenanceTask(ctx, r, scope, t, version, Now());
  } catch (const Error& e) {
    if (store::IsForeignKeyViolation(e)) throw Error(kErrElementInvalid);
    throw VersionErr(e);
  }
  deadline::SyncMaintenanceTask(ctx, r, scope, t, Now());
  // diff_json must be empty or a JSON object, since status is added to it. For example,
  // {"started":true} gains a status key, and an empty string yields an object holding status
  // alone.
  TaskJson diff = diff_json.empty() ? TaskJson::object() : TaskJson::parse(diff_json);
  diff["status"] = t.status;
  Audit(ctx, r, scope, actor, action, "maintenance_task", t.id, diff.dump());
  Changed(ctx, r, scope, "task", t.id, t.element_type, t.element_id, t.status);
}

// Truncates every allocation the task holds, starting at the given date, on the caller's runner so
// that the release belongs to the same transaction as the task change.
void Service::ReleaseFrom(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                          const store::MaintenanceTask& t, calendar::Date from) const {
  std::vector<std::string> ids = AllocationIDsOf(t);
  if (ids.empty()) return;
  // Checked only after the empty return, so tasks without allocations work even when no occupancy
  // service is set.
  if (d_.occupancy == nullptr) throw Error("maintenance: occupancy not wired");
  for (const std::string& id : ids) {
    try {
      d_.occupancy->TruncateTx(ctx, r, scope, id, from);
    } catch (const Error& e) {
      // An allocation that is no longer active has nothing left to release, so it must not block
      // the remaining ones.
      if (errors::Is(e, occupancy::kErrAllocationNotActive)) continue;
      throw;
    }
  }
}

std::pair<std::vector<TaskView>, std::string> Service::ListTasks(const Context& ctx,
                                                                 const Principal& p,
                                                                 std::string_view marina,
                                                                 const TaskFilter& f) const {
  Access a = AuthorizeAny(ctx, p, marina);
  auth::ValidationError v;
  // Empty filter fields mean no filter, so only filled ones are checked against their lists.
  if (!f.status.empty() && !OneOf(f.status, kTaskStatuses)) v.Add("status", "invalid");
  if (!f.priority.empty() && !OneOf(f.priority, kPriorities)) v.Add("priority", "invalid");
  if (!f.element_type.empty() && !OneOf(f.element_type, kElementTypes)) {
    v.Add("element_type", "invalid");
  }
  v.ThrowIfAny();
  store::MaintenanceTaskFilter sf;
  if (!f.status.empty()) sf.statuses = {f.status};
  sf.priority = f.priority;
  sf.element_type = f.element_type;
  sf.element_id = f.element_id;
  sf.plan_id = f.plan_id;
  sf.assignee_user_id = f.assignee_user_id;
  sf.cursor = f.cursor;
  if (f.overdue_only) sf.overdue_before = Today(ctx, *d_.db, a.scope);
  if (!a.manager) {
    // An empty assignee is also how a request without an assignee filter arrives, so passing an
    // empty user id on would not narrow the list. Such a caller gets an empty page instead.
    if (p.user_id.empty()) return {{}, ""};
    // Overwrites whatever assignee was asked for: a non-manager filtering by a colleague gets
    // their own tasks, not an error. This is narrower than CheckVisible, which also admits
    // unassigned tasks.
    sf.assignee_user_id = p.user_id;
  }
  auto page = store::ListMaintenanceTasks(ctx, *d_.db, a.scope, f.limit, sf);
  return {Views(ctx, *d_.db, a.scope, std::move(page.items)), page.next_cursor};
}

TaskView Service::GetTask(const Context& ctx, const Principal& p, std::string_view marina,
                          std::string_view id) const {
  Access a = AuthorizeAny(ctx, p, marina);
  TaskView v = View(ctx, a.scope, id);
  // The check needs the loaded row, so it follows the read. Passing true lets reporters read their
  // own report after it is assigned to someone else.
  CheckVisible(p, a.manager, v.row, true);
  return v;
}

TaskView Service::CreateTask(const Context& ctx, const Principal& p, std::string_view marina,
                             const TaskInput& in) const {
  store::MarinaScope scope =
      p.Authorize(ctx, *d_.db, marina, auth::Permission::kMaintenanceManage);
  store::MaintenanceTask t;
  // The id is made here rather than by the insert, so the final View can find the row without the
  // transaction returning anything.
  t.id = store::NewID();
  t.source = "office";
  t.status = "open";
  t.title = in.title;
  t.description = in.description;
  t.priority = in.priority;
  t.out_of_service = in.out_of_service;
  t.assignee_user_id = in.assignee_user_id;
  t.follows_task_id = in.follows_task_id;
  t.map_id = in.map_id;
  t.position_x_cm = in.x;
  t.position_y_cm = in.y;
  if (in.element) {
    t.element_type = in.element->type;
    t.element_id = in.element->id;
  }
  if (in.due_on) t.due_on = *in.due_on;
  t.reported_by_user_id = p.user_id;
  t.created_at = t.updated_at = Now();
  auth::ValidationError v;
  ValidateTaskText(t, v);
  if (!t.assignee_user_id.empty() && !IsUUID(t.assignee_user_id)) {
    v.Add("assignee_user_id", "invalid");
  }
  v.ThrowIfAny();
  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    // The callback changes a copy, so each run of it starts from the validated input.
    store::MaintenanceTask w = t;
    CheckTarget(c, tx, scope, w);
    // A follow-up must point at a task in the same scope; an unknown one is reported as an invalid
    // element, not as not found.
    if (!w.follows_task_id.empty()) {
      store::MaintenanceTask followed;
      try {
        followed = store::GetMaintenanceTask(c, tx, scope, w.follows_task_id);
      } catch (const Error& e) {
        if (errors::Is(e, store::kErrNotFound)) throw Error(kErrElementInvalid);
        throw;
      }
      // A follow-up sent with just a map takes over the followed task's element; one that names
      // its own element keeps it. The element-or-map rule has already been applied, so
      // follows_task_id alone does not satisfy it.
      if (w.element_id.empty()) {
        w.element_type = followed.element_type;
        w.element_id = followed.element_id;
      }
      w.intervention = followed.intervention;
      w.plan_id.clear();
    }
    InsertTask(c, tx, scope, p.Actor(), w, "maintenance_task.create");
  });
  return View(ctx, scope, t.id);
}

TaskView Service::UpdateTask(const Context& ctx, const Principal& p, std::string_view marina,
                             std::string_view id, int64_t version, const TaskPatch& patch) const {
  store::MarinaScope scope =
      p.Authorize(ctx, *d_.db, marina, auth::Permission::kMaintenanceManage);
  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::MaintenanceTask t = LockTask(c, tx, scope, id);
    // Compared before the status, so a caller holding stale data learns that first instead of
    // getting a transition error.
    if (t.version != version) throw Error(kErrVersionMismatch);
    if (!IsLive(t.status)) throw Error(kErrInvalidTransition);
    if (patch.title) t.title = *patch.title;
    if (patch.description) t.description = *patch.description;
    if (patch.priority) t.priority = *patch.priority;
    auth::ValidationError v;
    // Validates the merged task, not just the patched fields, so stored values are cleaned and
    // checked again on each update.
    ValidateTaskText(t, v);
    // Clearing comes before setting, here and for the assignee, so if a patch carries both the new
    // value wins.
    if (patch.clear_due) t.due_on = calendar::Date();
    if (patch.due_on) t.due_on = *patch.due_on;
    if (patch.clear_assignee) t.assignee_user_id.clear();
    if (patch.assignee_user_id) {
      t.assignee_user_id = *patch.assignee_user_id;
      if (!IsUUID(t.assignee_user_id)) v.Add("assignee_user_id", "invalid");
    }
    if (patch.supplier_ref) {
      auto [ref, ok] = Clean(*patch.supplier_ref, 100);
      t.supplier_ref = ref;
      if (!ok) v.Add("supplier_ref", "too_long");
    }
    if (patch.out_of_service) t.out_of_service = *patch.out_of_service;
    // Thrown after all fields are merged, so the caller gets every problem at once and nothing has
    // been saved yet.
    v.ThrowIfAny();
    SaveTask(c, tx, scope, p.Actor(), t, version, "maintenance_task.update", "");
  });
  return View(ctx, scope, id);
}

TaskView Service::Start(const Context& ctx, const Principal& p, std::string_view marina,
                        std::string_view id, int64_t version) const {
  Access a = AuthorizeAny(ctx, p, marina);
  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::MaintenanceTask t = LockTask(c, tx, a.scope, id);
    // Passing false means that having reported a task gives no right to start it once it is
    // assigned to someone else. Complete applies the same rule.
    CheckVisible(p, a.manager, t, false);
    if (t.version != version) throw Error(kErrVersionMismatch);
    // Starting changes only the status; an unassigned task stays unassigned.
    t.status = Apply(t.status, "start");
    SaveTask(c, tx, a.scope, p.Actor(), t, version, "maintenance_task.start", "");
  });
  return View(ctx, a.scope, id);
}

// Takes no version from the caller. Repeated requests are recognised by client_ref instead, which
// lets a client resend a completion whose answer it never received.
TaskView Service::Complete(const Context& ctx, const Principal& p, std::string_view marina,
                           std::string_view id, const CompleteInput& in) const {
  Access a = AuthorizeAny(ctx, p, marina);
  auth::ValidationError v;
  if (!OneOf(in.outcome, kOutcomes)) v.Add("outcome", "invalid");
  auto [notes, notes_ok] = Clean(in.notes, 2000);
  if (!notes_ok) v.Add("notes", "too_long");
  auto [supplier, supplier_ok] = Clean(in.supplier_ref, 100);
  if (!supplier_ok) v.Add("supplier_ref", "too_long");
  // Absent is allowed, and both 0 and 1000000 are accepted.
  if (in.internal_minutes && (*in.internal_minutes < 0 || *in.internal_minutes > 1000000)) {
    v.Add("internal_minutes", "invalid");
  }
  if (in.external_cost_cents && *in.external_cost_cents < 0) {
    v.Add("external_cost_cents", "invalid");
  }
  if (in.client_ref.size() > 100) v.Add("client_ref", "too_long");
  v.ThrowIfAny();
  try {
    d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
      store::MaintenanceTask t = LockTask(c, tx, a.scope, id);
      CheckVisible(p, a.manager, t, false);
      if (t.status == "done") {
        // If "a1" completed the task, a resend with "a1" ends quietly in the catch below and gets
        // the current view, while "b2" or an empty ref gets kErrTaskAlreadyDone. The rest of the
        // resent input is not compared.
        if (!in.client_ref.empty() && in.client_ref == t.outcome_client_ref) {
          throw Error(kErrSameResult);
        }
        throw Error(kErrTaskAlreadyDone);
      }
      bool started = false;
      // A task not yet in progress passes through both transitions in one save, and the audit diff
      // records that with started.
      if (t.status != "in_progress") {
        t.status = Apply(t.status, "start");
        started = true;
      }
      t.status = Apply(t.status, "complete");
      auto keys = ChecklistOf(t.checklist);
      std::vector<ChecklistResult> results;
      bool bad = false;
      // With keys oil and belt, sending oil twice or an unknown key fails the whole request, while
      // leaving out belt is accepted. Results keep the order in which they were sent.
      for (const ChecklistResult& r : in.checklist) {
        bool known = std::any_of(keys.begin(), keys.end(),
                                 [&](const ChecklistEntry& e) { return e.key == r.key; });
        bool repeated = std::any_of(results.begin(), results.end(),
                                    [&](const ChecklistResult& x) { return x.key == r.key; });
        auto [note, note_ok] = Clean(r.note, 200);
        if (!known || repeated || !note_ok) bad = true;
        results.push_back({r.key, r.done, note});
      }
      if (bad) throw auth::MakeValidationError("checklist_results", "invalid");
      t.outcome = in.outcome;
      t.outcome_notes = notes;
      t.outcome_client_ref = in.client_ref;
      t.checklist_results = ResultsJSON(results);
      t.internal_minutes = in.internal_minutes;
      t.external_cost_cents = in.external_cost_cents;
      // An empty value keeps the supplier reference stored earlier, unlike the outcome fields
      // above, which are overwritten.
      if (!supplier.empty()) t.supplier_ref = supplier;
      t.done_at = Now();
      t.done_by_user_id = p.user_id;
      TaskJson diff{{"outcome", t.outcome}};
      if (started) diff["started"] = true;
      // The version just read under LockTask serves as the expected one, since the caller supplied
      // none.
      SaveTask(c, tx, a.scope, p.Actor(), t, t.version, "maintenance_task.complete", diff.dump());
    });
  } catch (const Error& e) {
    // Only the repeated result is swallowed; any other error still reaches the caller.
    if (!errors::Is(e, kErrSameResult)) throw;
  }
  return View(ctx, a.scope, id);
}

TaskView Service::Cancel(const Context& ctx, const Principal& p, std::string_view marina,
                         std::string_view id, int64_t version, std::string_view reason) const {
  store::MarinaScope scope =
      p.Authorize(ctx, *d_.db, marina, auth::Permission::kMaintenanceManage);
  auto [why, ok] = Clean(reason, 500);
  // The reason is judged after cleaning, and before the transaction opens.
  if (why.empty() || !ok) throw auth::MakeValidationError("reason", "invalid");
  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::MaintenanceTask t = LockTask(c, tx, scope, id);
    if (t.version != version) throw Error(kErrVersionMismatch);
    t.status = Apply(t.status, "cancel");
    // Comes after Apply, so a refused transition releases nothing, and uses the current day, so
    // allocation time before today is kept.
    ReleaseFrom(c, tx, scope, t, Today(c, tx, scope));
    t.cancel_reason = why;
    SaveTask(c, tx, scope, p.Actor(), t, version, "maintenance_task.cancel", "");
  });
  return View(ctx, scope, id);
}

// Creates at most one task per client_ref: it looks for an earlier report, inserts if there is
// none, and looks again if another request got in first.
TaskView Service::Report(const Context& ctx, const Principal& p, std::string_view marina,
                         const ReportInput& in) const {
  store::MarinaScope scope =
      p.Authorize(ctx, *d_.db, marina, auth::Permission::kMaintenanceReport);
  store::MaintenanceTask t;
  t.id = store::NewID();
  t.source = "report";
  t.status = "open";
  t.title = in.title;
  t.description = in.description;
  t.priority = in.priority;
  t.map_id = in.map_id;
  t.position_x_cm = in.x;
  t.position_y_cm = in.y;
  if (in.element) {
    t.element_type = in.element->type;
    t.element_id = in.element->id;
  }
  t.client_ref = in.client_ref;
  t.reported_by_user_id = p.user_id;
  t.created_at = t.updated_at = Now();
  auth::ValidationError v;
  ValidateTaskText(t, v);
  // Mandatory here, unlike in Complete, because the lookup and the conditional insert both depend
  // on it.
  if (in.client_ref.empty() || in.client_ref.size() > 100) v.Add("client_ref", "invalid");
  v.ThrowIfAny();
  // A replay answers the task it created, and only to a caller who may read it.
  auto replay = [&](store::MaintenanceTask found) {
    bool manager = p.Can(scope.OrgID(), scope.ID(), auth::Permission::kMaintenanceManage);
    CheckVisible(p, manager, found, true);
    return Views(ctx, *d_.db, scope, {std::move(found)}).front();
  };
  try {
    // Looking first means a repeat is answered without CheckTarget, so it still succeeds if the
    // element has since become invalid. Only not found leads on to the insert.
    return replay(store::MaintenanceTaskByClientRef(ctx, *d_.db, scope, in.client_ref));
  } catch (const Error& e) {
    if (!errors::Is(e, store::kErrNotFound)) throw;
  }
  bool inserted = d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::MaintenanceTask w = t;
    CheckTarget(c, tx, scope, w);
    bool ok = false;
    try {
      ok = store::InsertMaintenanceTaskIfAbsent(c, tx, scope, w);
    } catch (const Error& e) {
      if (store::IsForeignKeyViolation(e)) throw Error(kErrElementInvalid);
      throw;
    }
    // Another request stored the same client_ref after the lookup. Returning here avoids a
    // deadline, audit entry and change notice for an id that was never inserted.
    if (!ok) return false;
    deadline::SyncMaintenanceTask(c, tx, scope, w, Now());
    TaskJson diff{{"source", w.source}, {"element_type", w.element_type}, {"priority", w.priority}};
    Audit(c, tx, scope, p.Actor(), "maintenance_task.report", "maintenance_task", w.id,
          diff.dump());
    Changed(c, tx, scope, "task", w.id, w.element_type, w.element_id, w.status);
    return true;
  });
  if (!inserted) {
    return replay(store::MaintenanceTaskByClientRef(ctx, *d_.db, scope, in.client_ref));
  }
  return View(ctx, scope, t.id);
}

Worklist Service::GetWorklist(const Context& ctx, const Principal& p,
                              std::string_view marina) const {
  store::MarinaScope scope =
      p.Authorize(ctx, *d_.db, marina, auth::Permission::kMaintenanceReport);
  calendar::Date today = Today(ctx, *d_.db, scope);
  // The bound is seven days ahead: with today at 3 March, the store receives 10 March.
  auto tasks = store::MaintenanceWorklist(ctx, *d_.db, scope, p.user_id, today.AddDays(7));
  return Worklist{Views(ctx, *d_.db, scope, std::move(tasks)), today};
}

// Summarises live tasks per element for one map, or for all maps when map_id is empty. Entries
// appear in the order their first task is met.
MapResult Service::Map(const Context& ctx, const Principal& p, std::string_view marina,
                       std::string_view map_id, std::optional<calendar::Date> day) const {
  Access a = AuthorizeAny(ctx, p, marina);
  if (!map_id.empty() && !store::ClosureScopeExists(ctx, *d_.db, a.scope, "map", map_id, "")) {
    throw Error(auth::kErrNotFound);
  }
  MapResult out;
  out.map_id = map_id;
  out.day = day ? *day : Today(ctx, *d_.db, a.scope);
  auto tasks = store::LiveTasksWithElement(ctx, *d_.db, a.scope);
  std::map<std::string, std::vector<std::string>> by_type;
  for (const auto& t : tasks) by_type[t.element_type].push_back(t.element_id);
  auto infos = store::ElementInfos(ctx, *d_.db, a.scope, by_type);
  // Holds positions rather than pointers, because growing the entries vector would invalidate
  // pointers into it.
  std::map<std::string, size_t> index;
  for (const auto& t : tasks) {
    std::string key = t.element_type + ":" + t.element_id;
    auto info = infos.find(key);
    // Tasks whose element cannot be resolved are left out of the counts, since their map is
    // unknown.
    if (info == infos.end()) continue;
    if (!map_id.empty() && info->second.map_id != map_id) continue;
    // The current size is the position a new entry will take. For tasks on A, B, A, the index gets
    // A at 0 and B at 1, and the third task finds 0 and raises A's open count to 2.
    auto [it, fresh] = index.try_emplace(key, out.entries.size());
    if (fresh) out.entries.push_back(MapEntry{t.element_type, t.element_id, 0, 0, false});
    MapEntry& e = out.entries[it->second];
    ++e.open;
    // Measured against the requested day, not today: a task due on 5 June counts as overdue when
    // the map is asked for 6 June.
    if (!t.due_on.IsZero() && t.due_on.Before(out.day)) ++e.overdue;
    // One matching task is enough, and later tasks on the element never reset the flag.
    if (IsOutOfService(t, out.day)) e.out_of_service = true;
  }
  return out;
}

}  // namespace vorlo::maintenance
