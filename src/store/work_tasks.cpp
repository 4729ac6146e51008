/*
 * Stores the tasks of a work order, the dependencies between them and the files attached to them.
 * Each function takes a marina scope and puts its id in the statement or in the row it writes, so
 * rows of another marina are not reached. Reads build a Statement and hand it to a shared query
 * helper with a Scan function that turns columns into a struct by position. Task updates and
 * deletes go through the versioned yard helpers and need the version the caller last saw. No
 * transaction is opened here, so callers that combine steps must bring their own.
 */
#include "store/work_tasks.h"

#include <algorithm>
#include <tuple>

#include "store/db/errors.h"
#include "store/identity_sql.h"
#include "store/yard_common.h"
#include "store/yard_work_sql.h"

namespace vorlo::store {
namespace {

// The order is a contract: WorkTaskValues lists its values and ScanWorkTask reads its indexes 0 to
// 17 in this same sequence. A column added or moved here has to be added or moved in both, or
// values land in the wrong fields.
constexpr std::string_view kWorkTaskColumns[] = {
    "id",           "marina_id",      "work_order_id", "seq",
    "title",        "qualification_id", "work_type_id", "estimated_hours_milli",
    "status",       "progress_bp",    "checklist",     "planned_from",
    "planned_to",   "source_line_id", "client_ref",    "version",
    "created_at",   "updated_at"};
// Used for inserting only; InsertWorkTaskFile lists its values in this order. Reads of files
// select their own columns.
constexpr std::string_view kWorkTaskFileColumns[] = {"id",         "marina_id",  "task_id",
                                                     "file_id",    "kind",       "client_ref",
                                                     "created_by_user_id",       "created_at"};

// Works on the caller's task, so after an insert or update the caller holds the values that were
// written. An empty checklist becomes an empty JSON array, which spares readers a separate case.
void NormaliseWorkTask(WorkTask& t) {
  if (t.checklist.empty()) t.checklist = JSON("[]");
  t.created_at = UTC(t.created_at);
  t.updated_at = UTC(t.updated_at);
}

// Gives the values of all the columns, even for an update that writes a few; UpdateWorkTask picks
// from them by name. The optional references go through Value::OrNull, the rest are bound as they
// are.
std::vector<Value> WorkTaskValues(const WorkTask& t) {
  return {t.id,
          t.marina_id,
          t.work_order_id,
          t.seq,
          t.title,
          Value::OrNull(t.qualification_id),
          Value::OrNull(t.work_type_id),
          t.estimated_hours_milli,
          t.status,
          t.progress_bp,
          t.checklist,
          t.planned_from,
          t.planned_to,
          Value::OrNull(t.source_line_id),
          Value::OrNull(t.client_ref),
          t.version,
          t.created_at,
          t.updated_at};
}

WorkTask ScanWorkTask(const Row& r) {
  WorkTask t;
  t.id = r.Text(0);
  t.marina_id = r.Text(1);
  t.work_order_id = r.Text(2);
  t.seq = r.Int(3);
  t.title = r.Text(4);
  t.qualification_id = r.Text(5);
  t.work_type_id = r.Text(6);
  t.estimated_hours_milli = r.Int(7);
  t.status = r.Text(8);
  t.progress_bp = r.Int(9);
  t.checklist = r.JsonAt(10);
  t.planned_from = r.DateAt(11);
  t.planned_to = r.DateAt(12);
  t.source_line_id = r.Text(13);
  t.client_ref = r.Text(14);
  t.version = r.Int(15);
  t.created_at = r.TimeAt(16);
  t.updated_at = r.TimeAt(17);
  return t;
}

// Shared by the plain and the locking read, so both apply the same checks. A malformed id is
// reported as a missing row before any statement is built.
WorkTask ReadWorkTask(const Context& ctx, Runner& runner, const MarinaScope& scope,
                      std::string_view id, bool lock) {
  if (!ValidID(id)) throw Error(kErrNotFound);
  Statement s = Select(kWorkTaskColumns, "work_tasks");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {id});
  // Added last because a locking clause has to follow the conditions. The runner is passed in to
  // choose the clause.
  if (lock) s.Add(internal::YardLockClause(runner));
  return internal::QueryOne(ctx, runner, s, ScanWorkTask);
}

// Fills the struct by position, so both dependency queries have to select the task, the task it
// depends on and the marina in that order.
WorkTaskDep ScanWorkTaskDep(const Row& r) { return {r.Text(0), r.Text(1), r.Text(2)}; }

// Common start of both file reads; the callers add their own condition and order. The join also
// compares the marina, so an attachment shows up only if its stored file exists in the same
// marina. The selected columns match the indexes in ScanWorkTaskFileRow.
Statement WorkTaskFileQuery(const MarinaScope& scope) {
  Statement s(
      "SELECT f.task_id, f.file_id, f.kind, COALESCE(f.client_ref, '') AS client_ref, "
      "f.created_at, sf.content_type, sf.size_bytes, sf.sha256, sf.storage_key FROM "
      "work_task_files AS f JOIN stored_files AS sf ON sf.id = f.file_id AND sf.marina_id = "
      "f.marina_id");
  s.Where("f.marina_id = ?", {scope.ID()});
  return s;
}

WorkTaskFileRow ScanWorkTaskFileRow(const Row& r) {
  WorkTaskFileRow f;
  f.task_id = r.Text(0);
  f.file_id = r.Text(1);
  f.kind = r.Text(2);
  f.client_ref = r.Text(3);
  f.created_at = r.TimeAt(4);
  f.content_type = r.Text(5);
  f.size_bytes = r.Int(6);
  f.sha256 = r.Text(7);
  f.storage_key = r.Text(8);
  return f;
}

}  // namespace

void InsertWorkTask(const Context& ctx, Runner& runner, const MarinaScope& scope, WorkTask& t) {
  // The scope decides the marina, whatever the caller had put in the task.
  t.marina_id = scope.ID();
  // Only an unset version becomes 1; a version the caller has set is kept.
  if (t.version == 0) t.version = 1;
  NormaliseWorkTask(t);
  runner.Exec(ctx, Insert("work_tasks", kWorkTaskColumns, WorkTaskValues(t)));
}

WorkTask GetWorkTask(const Context& ctx, Runner& runner, const MarinaScope& scope,
                     std::string_view id) {
  return ReadWorkTask(ctx, runner, scope, id, false);
}

// A row lock lasts until its transaction ends, so call this inside the transaction that goes on to
// change the task.
WorkTask LockWorkTask(const Context& ctx, Runner& runner, const MarinaScope& scope,
                      std::string_view id) {
  return ReadWorkTask(ctx, runner, scope, id, true);
}

void UpdateWorkTask(const Context& ctx, Runner& runner, const MarinaScope& scope, WorkTask& t,
                    int64_t expected, Time now, const std::vector<std::string>& columns) {
  if (!ValidID(t.id)) throw Error(kErrNotFound);
  // Set before the values are collected below; otherwise the old time would be written.
  t.updated_at = UTC(now);
  NormaliseWorkTask(t);
  std::vector<std::string> names = columns;
  // Callers name only the columns they changed, and the time of the change is written along with
  // them.
  names.push_back("updated_at");
  std::vector<Value> values = internal::YardPickColumns(kWorkTaskColumns, WorkTaskValues(t), names);
  // The views point into the strings of names, so they are made after the last push_back and names
  // has to stay unchanged until the update has run.
  std::vector<std::string_view> name_views(names.begin(), names.end());
  internal::YardVersionedUpdate(ctx, runner, scope, expected, "work_tasks", "id", t.id,
                                name_views, std::move(values));
  // Reached only if the update did not throw: with 4 expected, the task now says 5 and can be
  // updated again. After an error the task keeps its version, although its updated_at has already
  // moved.
  t.version = expected + 1;
}

void DeleteWorkTask(const Context& ctx, Runner& runner, const MarinaScope& scope,
                    int64_t expected, std::string_view id) {
  internal::YardVersionedDelete(ctx, runner, scope, "work_tasks", expected, id);
}

std::vector<WorkTask> WorkTasksOfOrders(const Context& ctx, Runner& runner,
                                        const MarinaScope& scope,
                                        const std::vector<std::string>& order_ids) {
  std::vector<std::string> ids = ValidIDs(order_ids);
  // Malformed ids have been dropped by now. If none is left, the answer is empty without a
  // statement, and no empty IN list is sent.
  if (ids.empty()) return {};
  Statement s = Select(kWorkTaskColumns, "work_tasks");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("work_order_id IN (?)", {internal::IDList(ids)});
  s.Add(" ORDER BY work_order_id, seq");
  return internal::QueryAll(ctx, runner, s, ScanWorkTask);
}

std::vector<WorkTask> WorkTasksByIDs(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                     const std::vector<std::string>& task_ids) {
  std::vector<std::string> ids = ValidIDs(task_ids);
  if (ids.empty()) return {};
  // The lambda makes a fresh statement for the list of ids it is handed. There is no ORDER BY, so
  // callers should match the tasks by id and not by position.
  return internal::QueryAllByIDs(
      ctx, runner, ids,
      [&](const Value& list) {
        Statement s = Select(kWorkTaskColumns, "work_tasks");
        s.Where("marina_id = ?", {scope.ID()});
        s.Where("id IN (?)", {list});
        return s;
      },
      ScanWorkTask);
}

// MAX over no rows is NULL but still comes back as one row, so COALESCE makes it 0 and the first
// task can take 1. Nothing is reserved: callers that go on to insert have to keep others from
// reading the same maximum.
int64_t MaxWorkTaskSeq(const Context& ctx, Runner& runner, const MarinaScope& scope,
                       std::string_view order_id) {
  auto row = runner.QueryRow(
      ctx,
      "SELECT COALESCE(MAX(seq), 0) FROM work_tasks WHERE marina_id = ? AND work_order_id = ?",
      {scope.ID(), order_id});
  return row ? row->Int(0) : 0;
}

// Writes the completion alone and leaves the order's version and updated_at untouched, so someone
// editing the order does not meet a version mismatch because a task progressed.
void SetWorkOrderCompletion(const Context& ctx, Runner& runner, const MarinaScope& scope,
                            int64_t completion_bp, std::string_view order_id) {
  runner.Exec(ctx, "UPDATE work_orders SET completion_bp = ? WHERE marina_id = ? AND id = ?",
              {completion_bp, scope.ID(), order_id});
}

std::vector<WorkTaskDep> WorkTaskDepsOfOrder(const Context& ctx, Runner& runner,
                                             const MarinaScope& scope,
                                             std::string_view order_id) {
  // Led by the order's tasks, whose dependencies are then read from the primary key alone. The
  // marina condition is an expression so that SQLite does not take the (marina_id, status)
  // index and walk every task of the marina; a dependency shares its task's marina.
  Statement s(
      "SELECT d.task_id, d.depends_on_task_id, t.marina_id FROM work_tasks AS t JOIN "
      "work_task_deps AS d ON d.task_id = t.id");
  s.Where("t.marina_id || '' = ?", {scope.ID()});
  s.Where("t.work_order_id = ?", {order_id});
  // Sorted here rather than by an ORDER BY: the rows come in the order of the tasks' index, so
  // the engine sorted them in a temporary tree that cost a third of the statement. The ids
  // are UUIDs on PostgreSQL, whose order is that of their lower-case text.
  std::vector<WorkTaskDep> out = internal::QueryAll(ctx, runner, s, ScanWorkTaskDep);
  // Compares the task first and the dependency second, the same order WorkTaskDepsOf asks the
  // database for: (a, c) comes before (b, a).
  std::sort(out.begin(), out.end(), [](const WorkTaskDep& a, const WorkTaskDep& b) {
    return std::tie(a.task_id, a.depends_on_task_id) < std::tie(b.task_id, b.depends_on_task_id);
  });
  return out;
}

std::vector<WorkTaskDep> WorkTaskDepsOf(const Context& ctx, Runner& runner,
                                        const MarinaScope& scope,
                                        const std::vector<std::string>& task_ids) {
  std::vector<std::string> ids = ValidIDs(task_ids);
  if (ids.empty()) return {};
  Statement s("SELECT task_id, depends_on_task_id, marina_id FROM work_task_deps");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("task_id IN (?)", {internal::IDList(ids)});
  s.Add(" ORDER BY task_id, depends_on_task_id");
  return internal::QueryAll(ctx, runner, s, ScanWorkTaskDep);
}

// Replaces the whole set: the old rows go first, then the new ones are inserted in one statement.
// Run it in a transaction, or a failed insert leaves the task with no dependencies at all.
void ReplaceWorkTaskDeps(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         std::string_view task_id, const std::vector<std::string>& depends_on) {
  runner.Exec(ctx, "DELETE FROM work_task_deps WHERE marina_id = ? AND task_id = ?",
              {scope.ID(), task_id});
  // An empty list means "no dependencies", which the delete has already achieved; going on would
  // send an INSERT with nothing after VALUES.
  if (depends_on.empty()) return;
  Statement s("INSERT INTO work_task_deps (task_id, depends_on_task_id, marina_id) VALUES ");
  for (size_t i = 0; i < depends_on.size(); ++i) {
    // Adds one group of three values per dependency, with a comma before each but the first. Two
    // dependencies give "(?, ?, ?), (?, ?, ?)" and six bound values.
    s.Add(i == 0 ? "(?, ?, ?)" : ", (?, ?, ?)", {task_id, depends_on[i], scope.ID()});
  }
  runner.Exec(ctx, s);
}

// The caller supplies the id; the marina comes from the scope. An attachment has no version
// column, unlike a task.
void InsertWorkTaskFile(const Context& ctx, Runner& runner, const MarinaScope& scope,
                        WorkTaskFile& f) {
  f.marina_id = scope.ID();
  f.created_at = UTC(f.created_at);
  runner.Exec(ctx, Insert("work_task_files", kWorkTaskFileColumns,
                          {f.id, f.marina_id, f.task_id, f.file_id, f.kind,
                           Value::OrNull(f.client_ref), Value::OrNull(f.created_by_user_id),
                           f.created_at}));
}

std::vector<WorkTaskFileRow> WorkTaskFiles(const Context& ctx, Runner& runner,
                                           const MarinaScope& scope,
                                           const std::vector<std::string>& task_ids) {
  std::vector<std::string> ids = ValidIDs(task_ids);
  if (ids.empty()) return {};
  Statement s = WorkTaskFileQuery(scope);
  s.Where("f.task_id IN (?)", {internal::IDList(ids)});
  // The file id settles the order of attachments created at the same moment, so repeated reads
  // list them alike.
  s.Add(" ORDER BY f.created_at, f.file_id");
  return internal::QueryAll(ctx, runner, s, ScanWorkTaskFileRow);
}

WorkTaskFileRow WorkTaskFileByClientRef(const Context& ctx, Runner& runner,
                                        const MarinaScope& scope, std::string_view client_ref) {
  Statement s = WorkTaskFileQuery(scope);
  // Compares the stored column and not the COALESCE from the select list, so attachments saved
  // with a NULL reference do not match, even for an empty client_ref.
  s.Where("f.client_ref = ?", {client_ref});
  s.Add(" LIMIT 1");
  return internal::QueryOne(ctx, runner, s, ScanWorkTaskFileRow);
}

}  // namespace vorlo::store
