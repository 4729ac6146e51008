// The tasks of a work order, their finish-to-start dependencies and the files attached to
// them. Deleting a task takes its dependencies, files and planned assignments with it; time
// entries and stock movements keep a task from being deleted.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "calendar/date.h"
#include "store/db/runner.h"
#include "store/db/types.h"

namespace vorlo::store {

struct WorkTask {
  std::string id;
  std::string marina_id;
  std::string work_order_id;
  int64_t seq = 0;
  std::string title;
  std::string qualification_id;  // empty when none
  std::string work_type_id;      // empty when none
  int64_t estimated_hours_milli = 0;
  std::string status;  // todo, in_progress, done, cancelled
  int64_t progress_bp = 0;
  JSON checklist;              // array of {"key", "label", "done"}; empty is written as "[]"
  calendar::Date planned_from;  // kept by RefreshTaskPlan; zero when unplanned
  calendar::Date planned_to;
  std::string source_line_id;  // empty when none
  std::string client_ref;      // empty when none
  int64_t version = 0;
  Time created_at{};
  Time updated_at{};

  bool operator==(const WorkTask&) const = default;
};

struct WorkTaskDep {
  std::string task_id;             // the dependent task
  std::string depends_on_task_id;  // the task that comes first
  std::string marina_id;

  bool operator==(const WorkTaskDep&) const = default;
};

struct WorkTaskFile {
  std::string id;
  std::string marina_id;
  std::string task_id;
  std::string file_id;
  std::string kind;        // photo, document
  std::string client_ref;  // empty when none
  std::string created_by_user_id;
  Time created_at{};
};

// A task's file with the data of its stored file.
struct WorkTaskFileRow {
  std::string task_id;
  std::string file_id;
  std::string kind;
  std::string client_ref;  // empty when none
  std::string content_type;
  int64_t size_bytes = 0;
  std::string sha256;
  std::string storage_key;
  Time created_at{};

  bool operator==(const WorkTaskFileRow&) const = default;
};

// Sets the scope's marina and version 1 when 0, normalises (an empty checklist becomes "[]",
// instants through UTC) and inserts every column. Check and unique violations pass unchanged.
void InsertWorkTask(const Context& ctx, Runner& runner, const MarinaScope& scope, WorkTask& t);
// kErrNotFound for a malformed id or no row of the marina.
WorkTask GetWorkTask(const Context& ctx, Runner& runner, const MarinaScope& scope,
                     std::string_view id);
// As GetWorkTask, and locks the row until the transaction ends (PostgreSQL).
WorkTask LockWorkTask(const Context& ctx, Runner& runner, const MarinaScope& scope,
                      std::string_view id);
// Writes `columns` (column names of the task, never updated_at or version) from the record,
// then updated_at = now, and raises the version, when the row is at `expected`; kErrNotFound
// or kErrVersionMismatch otherwise. On success t.version is expected + 1.
void UpdateWorkTask(const Context& ctx, Runner& runner, const MarinaScope& scope, WorkTask& t,
                    int64_t expected, Time now, const std::vector<std::string>& columns);
// Deletes the task when it is at `expected`; kErrNotFound or kErrVersionMismatch otherwise.
void DeleteWorkTask(const Context& ctx, Runner& runner, const MarinaScope& scope,
                    int64_t expected, std::string_view id);
// The tasks of the orders, by order id then seq; malformed ids are dropped.
std::vector<WorkTask> WorkTasksOfOrders(const Context& ctx, Runner& runner,
                                        const MarinaScope& scope,
                                        const std::vector<std::string>& order_ids);
// The tasks with these ids, in no defined order; malformed ids are dropped.
std::vector<WorkTask> WorkTasksByIDs(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                     const std::vector<std::string>& ids);
// The highest seq of the order's tasks, 0 without tasks.
int64_t MaxWorkTaskSeq(const Context& ctx, Runner& runner, const MarinaScope& scope,
                       std::string_view order_id);
// Sets the order's completion; its version and updated_at stay. A missing order is no error.
void SetWorkOrderCompletion(const Context& ctx, Runner& runner, const MarinaScope& scope,
                            int64_t completion_bp, std::string_view order_id);
// The dependencies whose dependent task belongs to the order, by task then predecessor.
std::vector<WorkTaskDep> WorkTaskDepsOfOrder(const Context& ctx, Runner& runner,
                                             const MarinaScope& scope, std::string_view order_id);
// The dependencies of the tasks, by task then predecessor; malformed ids are dropped.
std::vector<WorkTaskDep> WorkTaskDepsOf(const Context& ctx, Runner& runner,
                                        const MarinaScope& scope,
                                        const std::vector<std::string>& task_ids);
// Deletes the task's dependencies and inserts the given ones in one statement, in order. A
// repeated id, the task itself or a foreign task fails on the table; the caller rolls back.
void ReplaceWorkTaskDeps(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         std::string_view task_id, const std::vector<std::string>& depends_on);
// Sets the scope's marina and created_at through UTC, then inserts the row. The same stored
// file twice on a task, or a reused client reference, is a unique violation.
void InsertWorkTaskFile(const Context& ctx, Runner& runner, const MarinaScope& scope,
                        WorkTaskFile& f);
// The files of the tasks with their stored-file data, by created_at then file id.
std::vector<WorkTaskFileRow> WorkTaskFiles(const Context& ctx, Runner& runner,
                                           const MarinaScope& scope,
                                           const std::vector<std::string>& task_ids);
// The marina's file row with this client reference; kErrNotFound when none.
WorkTaskFileRow WorkTaskFileByClientRef(const Context& ctx, Runner& runner,
                                        const MarinaScope& scope, std::string_view client_ref);

}  // namespace vorlo::store
