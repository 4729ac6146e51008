// Maintenance tasks and their files (tables maintenance_tasks and maintenance_task_files), the
// element lookup across the harbour, yard and sensor tables, the berths of a structure, a
// meter's value at an instant, and the equipment a task takes out of service. Conventions as
// in store/utility_meters.h. The store enforces no status transition: the maintenance service
// owns them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "calendar/date.h"
#include "store/db/runner.h"
#include "store/db/types.h"

namespace vorlo::store {

// The statuses of a task still to be done; "done" and "cancelled" close a task.
inline constexpr std::string_view kLiveTaskStatuses[] = {"open", "scheduled", "in_progress"};
std::vector<std::string> LiveTaskStatuses();

struct MaintenanceTask {
  std::string id;
  std::string marina_id;
  std::string element_type;  // empty = NULL; berth, structure, dynamic_area, land_resource,
                             // pedestal, equipment, sensor
  std::string element_id;    // empty = NULL exactly when element_type is
  std::string plan_id;       // empty = NULL
  std::string intervention;  // empty = NULL
  std::string source;        // plan, office, report, sensor
  std::string title;
  std::string description;  // never NULL
  std::string priority = "normal";
  std::string status = "open";
  calendar::Date due_on;          // zero = NULL
  calendar::Date scheduled_from;  // zero = NULL
  calendar::Date scheduled_to;    // zero = NULL
  bool out_of_service = false;
  std::string map_id;  // empty = NULL
  std::optional<int64_t> position_x_cm;
  std::optional<int64_t> position_y_cm;
  JSON checklist;          // JSON arrays; "[]" when written empty
  JSON checklist_results;
  std::string outcome;             // empty = NULL
  std::string outcome_notes;       // empty = NULL
  std::string outcome_client_ref;  // empty = NULL
  std::optional<int64_t> internal_minutes;
  std::optional<int64_t> external_cost_cents;
  std::string supplier_ref;         // empty = NULL
  std::string assignee_user_id;     // empty = NULL
  std::string reported_by_user_id;  // empty = NULL
  JSON allocation_ids;
  std::string follows_task_id;  // empty = NULL
  std::string client_ref;       // empty = NULL
  Time done_at{};               // zero = NULL
  std::string done_by_user_id;  // empty = NULL
  std::string cancel_reason;    // empty = NULL
  int64_t version = 0;
  Time created_at{};
  Time updated_at{};

  bool operator==(const MaintenanceTask&) const = default;
};

struct MaintenanceTaskFile {
  std::string id;
  std::string marina_id;
  std::string task_id;
  std::string file_id;
  std::string kind;                // photo, document
  std::string created_by_user_id;  // empty = NULL
  Time created_at{};

  bool operator==(const MaintenanceTaskFile&) const = default;
};

// A task file with what the view needs of its stored file.
struct MaintenanceTaskFileWithFile {
  std::string id;
  std::string marina_id;
  std::string task_id;
  std::string file_id;
  std::string kind;
  std::string created_by_user_id;
  Time created_at{};
  std::string content_type;
  std::string sha256;  // hex digest of the plaintext
  std::string storage_key;

  bool operator==(const MaintenanceTaskFileWithFile&) const = default;
};

struct MaintenanceTaskFilter {
  std::vector<std::string> statuses;
  std::string priority;
  std::string element_type;
  std::string element_id;
  std::string plan_id;
  std::string assignee_user_id;
  calendar::Date overdue_before;  // live tasks due strictly before it; zero = no condition
  std::string cursor;             // the task list's own "t1:" cursor
};

struct MaintenanceTaskPage {
  std::vector<MaintenanceTask> items;
  std::string next_cursor;
};

// One found element of the lookup.
struct ElementInfo {
  std::string type;
  std::string id;
  std::string code;
  std::string map_id;        // empty when NULL
  std::string structure_id;  // berths and dynamic areas only; empty otherwise

  bool operator==(const ElementInfo&) const = default;
};

void InsertMaintenanceTask(const Context& ctx, Runner& runner, const MarinaScope& scope,
                           MaintenanceTask& task);
// False, without error, when the id, the plan's element and due date or the marina's client
// reference is already taken; check and foreign-key violations throw.
bool InsertMaintenanceTaskIfAbsent(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                   MaintenanceTask& task);
MaintenanceTask GetMaintenanceTask(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                   std::string_view id);
// As GetMaintenanceTask, held FOR UPDATE on PostgreSQL until the transaction ends.
MaintenanceTask LockMaintenanceTask(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                    std::string_view id);
MaintenanceTask MaintenanceTaskByClientRef(const Context& ctx, Runner& runner,
                                           const MarinaScope& scope, std::string_view client_ref);
// Writes the mutable columns; element, plan, source, checklist, reporter, follow-up and client
// reference keep their inserted values.
void UpdateMaintenanceTask(const Context& ctx, Runner& runner, const MarinaScope& scope,
                           MaintenanceTask& task, int64_t expected_version, Time now);
// By due date (undated last), then id.
MaintenanceTaskPage ListMaintenanceTasks(const Context& ctx, Runner& runner,
                                         const MarinaScope& scope, int64_t limit,
                                         const MaintenanceTaskFilter& filter);
bool LiveTaskOfTarget(const Context& ctx, Runner& runner, const MarinaScope& scope,
                      std::string_view plan_id, std::string_view element_type,
                      std::string_view element_id);
// The latest done task of the plan's target; kErrNotFound when it was never done.
MaintenanceTask LastDoneTaskOfTarget(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                     std::string_view plan_id, std::string_view element_type,
                                     std::string_view element_id);
// The task of the plan's target due on `due_on` (at most one: the plan's unique key);
// kErrNotFound when there is none.
MaintenanceTask TaskOfTargetDueOn(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                  std::string_view plan_id, std::string_view element_type,
                                  std::string_view element_id, calendar::Date due_on);
// The user's live tasks and every live task due by `horizon`, at most 200.
std::vector<MaintenanceTask> MaintenanceWorklist(const Context& ctx, Runner& runner,
                                                 const MarinaScope& scope,
                                                 std::string_view user_id,
                                                 calendar::Date horizon);
std::vector<MaintenanceTask> LiveTasksWithElement(const Context& ctx, Runner& runner,
                                                  const MarinaScope& scope);

void InsertMaintenanceTaskFile(const Context& ctx, Runner& runner, const MarinaScope& scope,
                               MaintenanceTaskFile& file);
std::vector<MaintenanceTaskFileWithFile> MaintenanceTaskFiles(
    const Context& ctx, Runner& runner, const MarinaScope& scope,
    const std::vector<std::string>& task_ids);

// The elements that exist in the marina, keyed "<type>:<id>"; unknown types, malformed ids
// and missing elements have no entry. One statement per element type.
std::map<std::string, ElementInfo> ElementInfos(
    const Context& ctx, Runner& runner, const MarinaScope& scope,
    const std::map<std::string, std::vector<std::string>>& ids_by_type);
// Active and inactive berths of the structure, by id.
std::vector<std::string> BerthsOfStructure(const Context& ctx, Runner& runner,
                                           const MarinaScope& scope,
                                           std::string_view structure_id);
// The value of the newest non-void reading at or before `at` (any time for the zero time).
struct MeterValue {
  int64_t value_milli = 0;
  bool found = false;
};
MeterValue MeterValueAt(const Context& ctx, Runner& runner, const MarinaScope& scope,
                        std::string_view meter_id, Time at);

// The equipment that a scheduled or running out-of-service task takes away on `day`.
std::map<std::string, bool> EquipmentOutOfService(const Context& ctx, Runner& runner,
                                                  const MarinaScope& scope, calendar::Date day);

}  // namespace vorlo::store
