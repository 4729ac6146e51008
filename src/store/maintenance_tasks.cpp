/*
 * Stores maintenance tasks and their attached files, and answers the lookups that planning needs
 * about elements, berths and meters. Every query is bound to the marina of the scope. Tasks are
 * mapped by column position, so the column list, the scan function and the value builder form one
 * unit. Inserts and updates first normalise the caller's struct, and updates succeed only against
 * the expected version. The paged list orders by due date and then id, with undated tasks last,
 * and its cursor has to follow exactly that order.
 */
#include "store/maintenance_tasks.h"

#include <array>
#include <utility>

#include "base/base64.h"
#include "store/db/errors.h"
#include "store/identity_sql.h"
#include "store/utility_rows.h"

namespace vorlo::store {
namespace {

// ScanMaintenanceTask reads these 37 columns by index and MaintenanceTaskValues supplies them in
// the same order. A new column in the middle means renumbering the one and extending the other at
// the same place.
constexpr std::string_view kMaintenanceTaskColumns[] = {
    "id",              "marina_id",         "element_type",       "element_id",
    "plan_id",         "intervention",      "source",             "title",
    "description",     "priority",          "status",             "due_on",
    "scheduled_from",  "scheduled_to",      "out_of_service",     "map_id",
    "position_x_cm",   "position_y_cm",     "checklist",          "checklist_results",
    "outcome",         "outcome_notes",     "outcome_client_ref", "internal_minutes",
    "external_cost_cents", "supplier_ref",  "assignee_user_id",   "reported_by_user_id",
    "allocation_ids",  "follows_task_id",   "client_ref",         "done_at",
    "done_by_user_id", "cancel_reason",     "version",            "created_at",
    "updated_at"};

// The 21 columns an update writes, in this order.
constexpr std::string_view kMaintenanceTaskEditable[] = {
    "title",          "description",      "priority",       "status",
    "due_on",         "scheduled_from",   "scheduled_to",   "out_of_service",
    "checklist_results", "outcome",       "outcome_notes",  "outcome_client_ref",
    "internal_minutes", "external_cost_cents", "supplier_ref", "assignee_user_id",
    "allocation_ids", "done_at",          "done_by_user_id", "cancel_reason",
    "updated_at"};

// InsertMaintenanceTaskFile lists its values in this order.
constexpr std::string_view kMaintenanceTaskFileColumns[] = {
    "id", "marina_id", "task_id", "file_id", "kind", "created_by_user_id", "created_at"};

// Undated tasks sort after every dated one, in the list order and in its cursor.
constexpr std::string_view kTaskNoDueDate = "9999-12-31";
// The date in this SQL text must equal kTaskNoDueDate. If they differed, a cursor taken from an
// undated task would no longer match its sort key, and the next page would skip or repeat tasks.
constexpr std::string_view kTaskDueKey = "COALESCE(due_on, '9999-12-31')";

// Indexes are positions in kMaintenanceTaskColumns. A NULL done_at is read as the zero time, which
// the writers turn back into NULL.
MaintenanceTask ScanMaintenanceTask(const Row& r) {
  MaintenanceTask t;
  t.id = r.Text(0);
  t.marina_id = r.Text(1);
  t.element_type = r.Text(2);
  t.element_id = r.Text(3);
  t.plan_id = r.Text(4);
  t.intervention = r.Text(5);
  t.source = r.Text(6);
  t.title = r.Text(7);
  t.description = r.Text(8);
  t.priority = r.Text(9);
  t.status = r.Text(10);
  t.due_on = r.DateAt(11);
  t.scheduled_from = r.DateAt(12);
  t.scheduled_to = r.DateAt(13);
  t.out_of_service = r.Bool(14);
  t.map_id = r.Text(15);
  t.position_x_cm = r.OptInt(16);
  t.position_y_cm = r.OptInt(17);
  t.checklist = r.JsonAt(18);
  t.checklist_results = r.JsonAt(19);
  t.outcome = r.Text(20);
  t.outcome_notes = r.Text(21);
  t.outcome_client_ref = r.Text(22);
  t.internal_minutes = r.OptInt(23);
  t.external_cost_cents = r.OptInt(24);
  t.supplier_ref = r.Text(25);
  t.assignee_user_id = r.Text(26);
  t.reported_by_user_id = r.Text(27);
  t.allocation_ids = r.JsonAt(28);
  t.follows_task_id = r.Text(29);
  t.client_ref = r.Text(30);
  t.done_at = r.OptTime(31).value_or(Time{});
  t.done_by_user_id = r.Text(32);
  t.cancel_reason = r.Text(33);
  t.version = r.Int(34);
  t.created_at = r.TimeAt(35);
  t.updated_at = r.TimeAt(36);
  return t;
}

// Values for a whole new row. Texts passed through Value::OrNull are stored as NULL when empty;
// title, description, source, priority and status are written as they are. NormaliseTask has to
// run first, or an empty JSON list would be written as it stands.
std::vector<Value> MaintenanceTaskValues(const MaintenanceTask& t) {
  return {t.id,
          t.marina_id,
          Value::OrNull(t.element_type),
          Value::OrNull(t.element_id),
          Value::OrNull(t.plan_id),
          Value::OrNull(t.intervention),
          t.source,
          t.title,
          t.description,
          t.priority,
          t.status,
          t.due_on,
          t.scheduled_from,
          t.scheduled_to,
          t.out_of_service,
          Value::OrNull(t.map_id),
          t.position_x_cm,
          t.position_y_cm,
          t.checklist,
          t.checklist_results,
          Value::OrNull(t.outcome),
          Value::OrNull(t.outcome_notes),
          Value::OrNull(t.outcome_client_ref),
          t.internal_minutes,
          t.external_cost_cents,
          Value::OrNull(t.supplier_ref),
          Value::OrNull(t.assignee_user_id),
          Value::OrNull(t.reported_by_user_id),
          t.allocation_ids,
          Value::OrNull(t.follows_task_id),
          Value::OrNull(t.client_ref),
          Value::OrNull(t.done_at),
          Value::OrNull(t.done_by_user_id),
          Value::OrNull(t.cancel_reason),
          t.version,
          t.created_at,
          t.updated_at};
}

// Prepares a task for writing: empty JSON lists become "[]", instants are normalised.
void NormaliseTask(MaintenanceTask& t) {
  for (JSON* j : {&t.checklist, &t.checklist_results, &t.allocation_ids}) {
    if (j->empty()) *j = JSON("[]");
  }
  t.done_at = UTC(t.done_at);
  t.created_at = UTC(t.created_at);
  t.updated_at = UTC(t.updated_at);
}

// Shared by both inserts. It changes the caller's task: the marina comes from the scope, version 0
// becomes 1, and lists and times are normalised, so the struct matches the row that is sent.
Statement InsertTaskStatement(const MarinaScope& scope, MaintenanceTask& task) {
  task.marina_id = scope.ID();
  if (task.version == 0) task.version = 1;
  NormaliseTask(task);
  return Insert("maintenance_tasks", kMaintenanceTaskColumns, MaintenanceTaskValues(task));
}

// Starts a select already limited to the marina. Callers add conditions first, then ordering,
// limit or locking.
Statement TaskSelect(const MarinaScope& scope) {
  Statement s = Select(kMaintenanceTaskColumns, "maintenance_tasks");
  s.Where("marina_id = ?", {scope.ID()});
  return s;
}

Value LiveStatusList() { return internal::IDList(LiveTaskStatuses()); }

// The text before encoding is "t1:", the due date, a bar and the id, for example "t1:2025-03-01|"
// plus the id. An undated task gets 9999-12-31, the same value it sorts by. Raw URL Base64 has no
// padding, so the result can go into a query string as it is.
std::string EncodeTaskCursor(const MaintenanceTask& last) {
  std::string due = last.due_on.IsZero() ? std::string(kTaskNoDueDate) : last.due_on.String();
  return Base64Encode("t1:" + due + "|" + last.id, kBase64RawURL);
}

// An empty id means that there is no cursor, so the list starts at the first page.
struct TaskCursor {
  calendar::Date due;
  std::string id;
};

// Reverses EncodeTaskCursor. An empty cursor is valid and means the first page; a failure at any
// step below is reported as kErrInvalidCursor.
TaskCursor DecodeTaskCursor(std::string_view cursor) {
  if (cursor.empty()) return {};
  auto bytes = Base64Decode(cursor, kBase64RawURL);
  if (!bytes) throw Error(kErrInvalidCursor);
  std::string text(bytes->begin(), bytes->end());
  if (!text.starts_with("t1:")) throw Error(kErrInvalidCursor);
  // Skips the three characters of "t1:".
  std::string rest = text.substr(3);
  // The first bar ends the date, since a date contains none; everything after it has to be a valid
  // id.
  size_t bar = rest.find('|');
  if (bar == std::string::npos) throw Error(kErrInvalidCursor);
  TaskCursor c;
  c.id = rest.substr(bar + 1);
  if (!ValidID(c.id)) throw Error(kErrInvalidCursor);
  // The date parser reports errors with exceptions of its own, which callers of the list should
  // not have to know.
  try {
    c.due = calendar::Parse(rest.substr(0, bar));
  } catch (const std::exception&) {
    throw Error(kErrInvalidCursor);
  }
  return c;
}

// Common read behind GetMaintenanceTask and LockMaintenanceTask. A malformed id is answered as not
// found without a query.
MaintenanceTask TaskRow(const Context& ctx, Runner& runner, const MarinaScope& scope,
                        std::string_view id, bool lock) {
  if (!ValidID(id)) throw Error(kErrNotFound);
  Statement s = TaskSelect(scope);
  s.Where("id = ?", {id});
  // FOR UPDATE holds the row until the transaction ends, so it is of use only inside one. On other
  // databases the lock request is a plain read.
  if (lock && IsPostgres(runner)) s.Add(" FOR UPDATE");
  return internal::QueryOne(ctx, runner, s, ScanMaintenanceTask);
}

// has_structure tells whether ElementInfos may read a structure_id column from the table.
struct ElementTable {
  std::string_view type;
  std::string_view table;
  bool has_structure;
};

// The table of each element type. Table names enter the statement text, so only these fixed
// names are ever used.
constexpr std::array<ElementTable, 7> kElementTables = {{
    {"berth", "berths", true},
    {"structure", "harbor_structures", false},
    {"dynamic_area", "dynamic_areas", true},
    {"land_resource", "land_resources", false},
    {"pedestal", "pedestals", false},
    {"equipment", "equipment", false},
    {"sensor", "sensor_devices", false},
}};

}  // namespace

// Returns a copy of the fixed list as strings, in the form that filters and IDList take.
std::vector<std::string> LiveTaskStatuses() {
  return std::vector<std::string>(std::begin(kLiveTaskStatuses), std::end(kLiveTaskStatuses));
}

// A row that is already there is an error here; InsertMaintenanceTaskIfAbsent is the variant that
// accepts it.
void InsertMaintenanceTask(const Context& ctx, Runner& runner, const MarinaScope& scope,
                           MaintenanceTask& task) {
  runner.Exec(ctx, InsertTaskStatement(scope, task));
}

// True when the row was inserted. On false the struct still holds the values that were offered,
// not those of the existing task, so a caller who needs that one has to read it.
bool InsertMaintenanceTaskIfAbsent(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                   MaintenanceTask& task) {
  // No conflict target: the id, the plan's element and due date and the client reference all
  // mean the task is already there.
  Statement s = InsertTaskStatement(scope, task);
  s.Add(" ON CONFLICT DO NOTHING");
  return runner.Exec(ctx, s).rows_affected == 1;
}

MaintenanceTask GetMaintenanceTask(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                   std::string_view id) {
  return TaskRow(ctx, runner, scope, id, false);
}

// Reads a task to change it within the same transaction. On PostgreSQL a second caller locking the
// same task waits until the first transaction ends.
MaintenanceTask LockMaintenanceTask(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                    std::string_view id) {
  return TaskRow(ctx, runner, scope, id, true);
}

// The reference is free text, so there is no id check. An empty reference is stored as NULL, so
// asking for an empty one does not find the tasks that have none.
MaintenanceTask MaintenanceTaskByClientRef(const Context& ctx, Runner& runner,
                                           const MarinaScope& scope,
                                           std::string_view client_ref) {
  Statement s = TaskSelect(scope);
  s.Where("client_ref = ?", {client_ref});
  return internal::QueryOne(ctx, runner, s, ScanMaintenanceTask);
}

// The row is written only while it still has expected_version; the version in the struct plays no
// part in the check. updated_at is set from `now` before normalising, so it is converted to UTC
// with the other times.
void UpdateMaintenanceTask(const Context& ctx, Runner& runner, const MarinaScope& scope,
                           MaintenanceTask& task, int64_t expected_version, Time now) {
  if (!ValidID(task.id)) throw Error(kErrNotFound);
  task.updated_at = now;
  NormaliseTask(task);
  // The 21 values follow kMaintenanceTaskEditable by hand, so both have to change together. Fields
  // outside that list, such as element, plan, source, checklist and client_ref, are fixed at
  // insert: changing them in the struct has no effect on the row.
  Statement u = Update(
      "maintenance_tasks", kMaintenanceTaskEditable,
      {task.title, task.description, task.priority, task.status, task.due_on,
       task.scheduled_from, task.scheduled_to, task.out_of_service, task.checklist_results,
       Value::OrNull(task.outcome), Value::OrNull(task.outcome_notes),
       Value::OrNull(task.outcome_client_ref), task.internal_minutes, task.external_cost_cents,
       Value::OrNull(task.supplier_ref), Value::OrNull(task.assignee_user_id),
       task.allocation_ids, Value::OrNull(task.done_at), Value::OrNull(task.done_by_user_id),
       Value::OrNull(task.cancel_reason), task.updated_at});
  // Continues the SET list and therefore has to come before the first Where.
  u.Add(", version = version + 1");
  u.Where("marina_id = ?", {scope.ID()});
  u.Where("id = ?", {task.id});
  u.Where("version = ?", {expected_version});
  // Reading the task again tells a missing one, which throws not found, from one that has moved on
  // to another version.
  internal::ExpectVersioned(ctx, runner, u, expected_version, task.version,
                            [&] { GetMaintenanceTask(ctx, runner, scope, task.id); });
}

// Set filters are combined with AND and empty ones are left out, so an empty filter lists tasks of
// every status.
MaintenanceTaskPage ListMaintenanceTasks(const Context& ctx, Runner& runner,
                                         const MarinaScope& scope, int64_t limit,
                                         const MaintenanceTaskFilter& filter) {
  // Decoded before anything else, so a bad cursor is an error even when the filter could not match
  // any task.
  TaskCursor cursor = DecodeTaskCursor(filter.cursor);
  int n = ClampLimit(limit);
  for (const std::string* id : {&filter.element_id, &filter.plan_id, &filter.assignee_user_id}) {
    // A malformed id cannot match a task, so the answer is an empty page instead of an error.
    if (!id->empty() && !ValidID(*id)) return {};
  }
  Statement s = TaskSelect(scope);
  if (!filter.statuses.empty()) s.Where("status IN (?)", {internal::IDList(filter.statuses)});
  if (!filter.priority.empty()) s.Where("priority = ?", {filter.priority});
  if (!filter.element_type.empty()) s.Where("element_type = ?", {filter.element_type});
  if (!filter.element_id.empty()) s.Where("element_id = ?", {filter.element_id});
  if (!filter.plan_id.empty()) s.Where("plan_id = ?", {filter.plan_id});
  if (!filter.assignee_user_id.empty()) {
    s.Where("assignee_user_id = ?", {filter.assignee_user_id});
  }
  // Overdue means live and due strictly before the given day: with 10 March, a task due on the 9th
  // counts and one due on the 10th does not. A status filter still applies as well, so asking for
  // overdue tasks with status "done" finds none unless that status is live.
  if (!filter.overdue_before.IsZero()) {
    s.Where("status IN (?)", {LiveStatusList()});
    s.Where("due_on IS NOT NULL");
    s.Where("due_on < ?", {filter.overdue_before});
  }
  // Continues after the last task seen, in the order used below. After a task due 2025-03-01 come
  // those of the same day with a greater id, then all later days, then the undated ones. Changing
  // the sort order means changing this condition and the cursor with it.
  if (!cursor.id.empty()) {
    std::string key(kTaskDueKey);
    s.Where("(" + key + " > ? OR (" + key + " = ? AND id > ?))",
            {cursor.due, cursor.due, cursor.id});
  }
  // Asks for one row beyond the page to learn whether more follow.
  s.Add(" ORDER BY " + std::string(kTaskDueKey) + ", id LIMIT ?", {n + 1});
  MaintenanceTaskPage page;
  page.items = internal::QueryAll(ctx, runner, s, ScanMaintenanceTask);
  if (page.items.size() > static_cast<size_t>(n)) {
    // The extra row is dropped first and the cursor taken from the last row kept. A cursor from
    // the dropped row would lose it, because the next page starts strictly after its cursor.
    page.items.resize(static_cast<size_t>(n));
    page.next_cursor = EncodeTaskCursor(page.items.back());
  }
  return page;
}

// Tells whether the plan already has an open task for this element, whatever its due date.
// Malformed ids simply give false.
bool LiveTaskOfTarget(const Context& ctx, Runner& runner, const MarinaScope& scope,
                      std::string_view plan_id, std::string_view element_type,
                      std::string_view element_id) {
  if (!ValidID(plan_id) || !ValidID(element_id)) return false;
  Statement s("SELECT COUNT(*) FROM maintenance_tasks");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("plan_id = ?", {plan_id});
  s.Where("element_type = ?", {element_type});
  s.Where("element_id = ?", {element_id});
  s.Where("status IN (?)", {LiveStatusList()});
  auto row = runner.QueryRow(ctx, s);
  return row && row->Int(0) > 0;
}

MaintenanceTask LastDoneTaskOfTarget(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                     std::string_view plan_id, std::string_view element_type,
                                     std::string_view element_id) {
  if (!ValidID(plan_id) || !ValidID(element_id)) throw Error(kErrNotFound);
  Statement s = TaskSelect(scope);
  s.Where("plan_id = ?", {plan_id});
  s.Where("element_type = ?", {element_type});
  s.Where("element_id = ?", {element_id});
  s.Where("status = 'done'");
  // The latest completion wins; when two tasks were done at the same instant, the greater id
  // decides, so the result does not vary between calls.
  s.Add(" ORDER BY done_at DESC, id DESC LIMIT 1");
  return internal::QueryOne(ctx, runner, s, ScanMaintenanceTask);
}

MaintenanceTask TaskOfTargetDueOn(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                  std::string_view plan_id, std::string_view element_type,
                                  std::string_view element_id, calendar::Date due_on) {
  // A zero date stands for no due date, and SQL equality never matches NULL, so it is answered as
  // not found at once.
  if (!ValidID(plan_id) || !ValidID(element_id) || due_on.IsZero()) throw Error(kErrNotFound);
  Statement s = TaskSelect(scope);
  s.Where("plan_id = ?", {plan_id});
  s.Where("element_type = ?", {element_type});
  s.Where("element_id = ?", {element_id});
  // Status is not checked, so a finished or cancelled task for that day is found too. This is how
  // it differs from LiveTaskOfTarget.
  s.Where("due_on = ?", {due_on});
  s.Add(" LIMIT 1");
  return internal::QueryOne(ctx, runner, s, ScanMaintenanceTask);
}

// Live tasks that concern a user: those assigned to them, even undated, and anyone's that are due
// up to and including the horizon. Without a valid user id only the second group remains.
std::vector<MaintenanceTask> MaintenanceWorklist(const Context& ctx, Runner& runner,
                                                 const MarinaScope& scope,
                                                 std::string_view user_id,
                                                 calendar::Date horizon) {
  Statement s = TaskSelect(scope);
  s.Where("status IN (?)", {LiveStatusList()});
  if (ValidID(user_id)) {
    s.Where("(assignee_user_id = ? OR (due_on IS NOT NULL AND due_on <= ?))", {user_id, horizon});
  } else {
    s.Where("due_on IS NOT NULL AND due_on <= ?", {horizon});
  }
  // There is no cursor, so tasks beyond the first 200 are not returned. Since undated tasks sort
  // last, they are the first to fall off.
  s.Add(" ORDER BY " + std::string(kTaskDueKey) + ", id LIMIT 200");
  return internal::QueryAll(ctx, runner, s, ScanMaintenanceTask);
}

// Tasks that are only a position on a map have no element and are left out. The result is not
// limited in size.
std::vector<MaintenanceTask> LiveTasksWithElement(const Context& ctx, Runner& runner,
                                                  const MarinaScope& scope) {
  Statement s = TaskSelect(scope);
  s.Where("status IN (?)", {LiveStatusList()});
  s.Where("element_id IS NOT NULL");
  s.Add(" ORDER BY id");
  return internal::QueryAll(ctx, runner, s, ScanMaintenanceTask);
}

// Sets the marina from the scope and converts the time to UTC in the caller's struct before
// writing it.
void InsertMaintenanceTaskFile(const Context& ctx, Runner& runner, const MarinaScope& scope,
                               MaintenanceTaskFile& file) {
  file.marina_id = scope.ID();
  file.created_at = UTC(file.created_at);
  runner.Exec(ctx, Insert("maintenance_task_files", kMaintenanceTaskFileColumns,
                          {file.id, file.marina_id, file.task_id, file.file_id, file.kind,
                           Value::OrNull(file.created_by_user_id), file.created_at}));
}

// Attachments of several tasks in one list, oldest first and not grouped by task; callers can sort
// them out by task id. Malformed task ids are ignored.
std::vector<MaintenanceTaskFileWithFile> MaintenanceTaskFiles(
    const Context& ctx, Runner& runner, const MarinaScope& scope,
    const std::vector<std::string>& task_ids) {
  std::vector<std::string> valid = ValidIDs(task_ids);
  if (valid.empty()) return {};
  // Matching on the marina as well as the file id keeps a stored file of another marina from being
  // joined. The inner join leaves out an attachment that has no such file. The ten columns are in
  // the order in which the aggregate below reads them.
  Statement s(
      "SELECT CAST(mtf.id AS TEXT), CAST(mtf.marina_id AS TEXT), CAST(mtf.task_id AS TEXT), "
      "CAST(mtf.file_id AS TEXT), mtf.kind, COALESCE(CAST(mtf.created_by_user_id AS TEXT), ''), "
      "mtf.created_at, sf.content_type, sf.sha256, sf.storage_key FROM maintenance_task_files "
      "AS mtf JOIN stored_files AS sf ON sf.id = mtf.file_id AND sf.marina_id = mtf.marina_id");
  s.Where("mtf.marina_id = ?", {scope.ID()});
  s.Where("mtf.task_id IN (?)", {internal::IDList(valid)});
  s.Add(" ORDER BY mtf.created_at, mtf.id");
  return internal::QueryAll(ctx, runner, s, [](const Row& r) {
    return MaintenanceTaskFileWithFile{r.Text(0), r.Text(1),   r.Text(2), r.Text(3), r.Text(4),
                                       r.Text(5), r.TimeAt(6), r.Text(7), r.Text(8), r.Text(9)};
  });
}

// Looks up code, map and structure for elements of several types, with one query per type. Keys
// are the type, a colon and the id, as in "berth:" plus the id. Unknown types, malformed ids and
// elements that are not in this marina are missing from the map, so callers must expect gaps.
std::map<std::string, ElementInfo> ElementInfos(
    const Context& ctx, Runner& runner, const MarinaScope& scope,
    const std::map<std::string, std::vector<std::string>>& ids_by_type) {
  std::map<std::string, ElementInfo> out;
  for (const auto& entry : ids_by_type) {
    const std::string& type = entry.first;
    const std::vector<std::string>& ids = entry.second;
    const ElementTable* et = nullptr;
    for (const ElementTable& e : kElementTables) {
      if (e.type == type) et = &e;
    }
    if (!et) continue;
    std::vector<std::string> valid = ValidIDs(ids);
    if (valid.empty()) continue;
    // Every table yields the same four columns, so one reader serves them all; where there is no
    // structure_id an empty text takes its place. The table name is taken from kElementTables, not
    // from the caller's type.
    Statement s(std::string("SELECT CAST(id AS TEXT) AS id, code, COALESCE(CAST(map_id AS TEXT), "
                            "'') AS map_id, ") +
                (et->has_structure ? "COALESCE(CAST(structure_id AS TEXT), '')" : "''") +
                " AS structure_id FROM " + std::string(et->table));
    s.Where("marina_id = ?", {scope.ID()});
    s.Where("id IN (?)", {internal::IDList(valid)});
    runner.QueryEach(ctx, s, [&](const Row& r) {
      ElementInfo info{type, r.Text(0), r.Text(1), r.Text(2), r.Text(3)};
      // The id in the key is the one the database returns, so a caller's id in another letter case
      // would not find its entry.
      out.insert_or_assign(type + ":" + info.id, std::move(info));
    });
  }
  return out;
}

// Ids of the berths attached to a structure, in ascending order; a malformed structure id gives an
// empty list.
std::vector<std::string> BerthsOfStructure(const Context& ctx, Runner& runner,
                                           const MarinaScope& scope,
                                           std::string_view structure_id) {
  if (!ValidID(structure_id)) return {};
  std::vector<std::string> out;
  runner.QueryEach(ctx,
                   "SELECT CAST(id AS TEXT) AS id FROM berths WHERE marina_id = ? AND "
                   "structure_id = ? ORDER BY id",
                   std::vector<Value>{scope.ID(), structure_id},
                   [&](const Row& r) { out.push_back(r.Text(0)); });
  return out;
}

// The newest reading at or before `at`, or the newest of all when `at` is zero. The flag in the
// result separates a real reading of 0 from no reading at all, which returns the default value.
MeterValue MeterValueAt(const Context& ctx, Runner& runner, const MarinaScope& scope,
                        std::string_view meter_id, Time at) {
  if (!ValidID(meter_id)) return {};
  Statement s("SELECT value_milli FROM meter_readings");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("meter_id = ?", {meter_id});
  // Voided readings are passed over, so the one before a voided reading counts again.
  s.Where("status <> 'void'");
  if (!IsZero(at)) s.Where("read_at <= ?", {UTC(at)});
  s.Add(" ORDER BY read_at DESC LIMIT 1");
  auto row = runner.QueryRow(ctx, s);
  if (!row) return {};
  return {row->Int(0), true};
}

// Holds an entry only for equipment that is out of service on the given day; an id that is missing
// is not blocked by any task.
std::map<std::string, bool> EquipmentOutOfService(const Context& ctx, Runner& runner,
                                                  const MarinaScope& scope, calendar::Date day) {
  Statement s(
      "SELECT CAST(element_id AS TEXT), status, scheduled_from, scheduled_to FROM "
      "maintenance_tasks");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("element_type = ?", {"equipment"});
  s.Where("out_of_service = ?", {true});
  s.Where("status IN (?)", {internal::IDList({"scheduled", "in_progress"})});
  std::map<std::string, bool> out;
  runner.QueryEach(ctx, s, [&](const Row& r) {
    // Both ends are inclusive: from the 10th to the 12th blocks the 10th, 11th and 12th. A missing
    // end leaves the block open, and a task in progress without a start day blocks every day up to
    // its end.
    calendar::Date from = r.DateAt(2), to = r.DateAt(3);
    if (!from.IsZero() && day < from) return;
    if (!to.IsZero() && day > to) return;
    // A scheduled task without a start day blocks nothing yet.
    if (from.IsZero() && r.Text(1) == "scheduled") return;
    // Several tasks on the same equipment end up in one entry.
    out[r.Text(0)] = true;
  });
  return out;
}

}  // namespace vorlo::store
