// The maintenance service: the equipment register, periodic plans over harbour elements, the
// tasks that plans, the office, dock staff and sensor alerts open, their scheduling against the
// occupancy ledger, and the files attached to tasks. Every operation authorises its caller;
// every write holds its rows, its deadline, one audit entry and its event in one transaction.
// The service keeps no state after wiring and is shared by every thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/log.h"
#include "base/time.h"
#include "calendar/date.h"
#include "domain/auth/errors.h"
#include "domain/auth/principal.h"
#include "domain/maintenance/due/due.h"
#include "domain/maintenance/errors.h"
#include "domain/occupancy/search.h"
#include "store/db/db.h"
#include "store/equipment.h"
#include "store/maintenance_plans.h"
#include "store/maintenance_tasks.h"

namespace vorlo::clock {
// Forward declarations are enough because this header only holds pointers and references to these
// types. A source file that calls into one of them has to include its full header.
class Clock;
}  // namespace vorlo::clock
namespace vorlo::audit {
class Writer;
struct Actor;
}  // namespace vorlo::audit
namespace vorlo::event {
class Outbox;
}  // namespace vorlo::event
namespace vorlo::crypto {
class KeyRing;
}  // namespace vorlo::crypto
namespace vorlo::filestore {
class Store;
}  // namespace vorlo::filestore
namespace vorlo::occupancy {
class Service;
}  // namespace vorlo::occupancy
namespace vorlo::deadline {
class Service;
}  // namespace vorlo::deadline

namespace vorlo::maintenance {

using Principal = auth::Principal;



// The task transition table: (from, event) → to. No row: kErrInvalidTransition.
struct Transition {
  // Views, not strings: they must point at text that lives as long as the program, as the literals
  // in kTransitions do.
  std::string_view from;
  std::string_view event;
  std::string_view to;
};
// The size is fixed both here and in the definition, so a new row means changing the two together.
extern const Transition kTransitions[8];
// The status `event` leads to from `from`; throws kErrInvalidTransition when no row allows it.
std::string_view Apply(std::string_view from, std::string_view event);

// Used both to validate equipment and to check the list filter. A new kind also needs a decision
// in LiftingKind, otherwise it defaults to not bookable.
inline constexpr std::string_view kEquipmentKinds[] = {"travel_lift", "crane",   "forklift",
                                                       "trailer",     "vehicle", "plant",
                                                       "other"};
// "sensor" is not in this list: a plan that targets one is refused, although tasks opened from
// sensor alerts do carry that element type.
inline constexpr std::string_view kElementTypes[] = {"berth",         "structure",
                                                     "dynamic_area",  "land_resource",
                                                     "pedestal",      "equipment"};
inline constexpr std::string_view kInterventions[] = {
    "underwater_inspection", "pennant_replacement", "chain_check", "rcd_test", "general",
    "custom"};
// These spellings have to match the from and to columns of kTransitions, since Apply compares
// plain text.
inline constexpr std::string_view kTaskStatuses[] = {"open", "scheduled", "in_progress", "done",
                                                     "cancelled"};
// An unknown value such as "critical" is refused as priority:invalid when a sensor task is
// created.
inline constexpr std::string_view kPriorities[] = {"low", "normal", "high", "urgent"};
inline constexpr std::string_view kOutcomes[] = {"ok", "fixed", "needs_followup", "not_done"};
// The patchable plan fields, in their fixed order.
inline constexpr std::string_view kPlanFields[] = {
    "name",          "intervention",     "intervention_label", "targets",
    "periodicity",   "lead_days",        "assignee_user_id",   "supplier_name",
    "checklist",     "requires_free",    "nights",             "active"};

// ---- Equipment ----

struct EquipmentInput {
  // Cleaned before it is checked, so " GRU-1 " is stored as "GRU-1". It must not end up empty, and
  // 33 letters are too many.
  std::string code;
  std::string name;
  std::string kind;
  std::string map_id;
  // Goes into the row's x_cm; x and y must come together and need a map_id.
  std::optional<int64_t> x;
  std::optional<int64_t> y;
  // Absent is allowed and stays empty; a given value must be at least 1.
  std::optional<int64_t> capacity_kg;
  // Absent means true.
  std::optional<bool> active;
  // Absent means it follows the kind: true for the lifting kinds, false for the others.
  std::optional<bool> bookable;
  // Absent means 30. A given value must be a multiple of 15 between 15 and 1440.
  std::optional<int64_t> default_minutes;
};

// An absent field leaves the stored value alone. That is why emptying a position or a capacity
// needs a flag of its own: an empty optional already means "unchanged".
struct EquipmentPatch {
  std::optional<std::string> code;
  std::optional<std::string> name;
  std::optional<std::string> kind;
  std::optional<std::string> map_id;  // empty clears the map
  // Empties x and y but keeps the map. When x and y are given as well, they win over the flag.
  bool clear_position = false;
  std::optional<int64_t> x;
  std::optional<int64_t> y;
  std::optional<int64_t> capacity_kg;
  // Loses against a capacity_kg given in the same patch.
  bool clear_capacity = false;
  std::optional<bool> active;
  std::optional<bool> bookable;
  std::optional<int64_t> default_minutes;
};

// Out of service is worked out from the live tasks on each read and is not stored with the
// equipment, so it can change from one day to the next without a write.
struct EquipmentView {
  store::Equipment row;
  bool out_of_service = false;  // for the marina's current day
};

// ---- Plans ----

struct Element {
  // Matches the "type:id" form used for out-of-service keys. A plan given the same pair twice
  // keeps one target.
  std::string type;
  std::string id;
  bool operator==(const Element&) const = default;
};

struct ChecklistEntry {
  // Must be unique within a plan's checklist, because results refer to entries by key.
  std::string key;
  std::string label;
  bool operator==(const ChecklistEntry&) const = default;
};

struct ChecklistResult {
  // Has to name an entry of the task's own checklist: a key the task does not have is refused as
  // checklist_results:invalid.
  std::string key;
  bool done = false;
  std::string note;
  bool operator==(const ChecklistResult&) const = default;
};

std::vector<ChecklistEntry> ChecklistOf(const store::JSON& stored);
std::vector<ChecklistResult> ResultsOf(const store::JSON& stored);
// A task scheduled on a single berth yields one ID here.
std::vector<std::string> AllocationIDsOf(const store::MaintenanceTask& task);

// Serves both creating and updating. On an update only the fields named in the separate set count,
// so the defaults left in the others do no harm.
struct PlanInput {
  std::string name;
  std::string intervention;
  std::string intervention_label;
  std::vector<Element> targets;
  // On an update without a start date the stored start is kept, so the interval can change without
  // moving the base of the cycle.
  due::Periodicity periodicity;
  std::string meter_id;  // the meter of a "cycles" plan
  // How many days before the due date the job may open the task: due on 10 July with 30 means from
  // 10 June on.
  int64_t lead_days = 0;
  std::string assignee_user_id;
  std::string supplier_name;
  std::vector<ChecklistEntry> checklist;
  bool requires_free = false;
  // Zero is raised to 1 when the plan needs the berth free, since such work takes at least one
  // night.
  int64_t nights = 0;
  std::optional<bool> active;
};

struct PlanView {
  store::MaintenancePlan row;
  std::vector<store::MaintenancePlanTarget> targets;
};

// ---- Tasks ----

struct TaskView {
  store::MaintenanceTask row;
  std::vector<store::MaintenanceTaskFileWithFile> files;
  bool overdue = false;
  std::string code;  // the element's display code
};

// A default filter lists whatever the caller may see. A report-only user still gets a narrowed
// list, for example the tasks assigned to that user.
struct TaskFilter {
  std::string status;
  std::string priority;
  std::string element_type;
  std::string element_id;
  std::string plan_id;
  std::string assignee_user_id;
  bool overdue_only = false;
  std::string cursor;
  int64_t limit = 0;
};

struct TaskInput {
  std::optional<Element> element;
  std::string title;
  std::string description;
  std::string priority;
  std::optional<calendar::Date> due_on;
  std::string assignee_user_id;
  bool out_of_service = false;
  std::string follows_task_id;
  // May stay empty when an element is given: a task on a berth takes the berth's map.
  std::string map_id;
  std::optional<int64_t> x;
  std::optional<int64_t> y;
};

// Follows the same rule as EquipmentPatch: an absent field is left unchanged, and the clear flags
// empty a value.
struct TaskPatch {
  std::optional<std::string> title;
  std::optional<std::string> description;
  std::optional<std::string> priority;
  std::optional<calendar::Date> due_on;
  bool clear_due = false;
  std::optional<std::string> assignee_user_id;
  bool clear_assignee = false;
  std::optional<std::string> supplier_ref;
  std::optional<bool> out_of_service;
};

struct CompleteInput {
  std::string outcome;
  std::string notes;
  std::vector<ChecklistResult> checklist;
  // Has an upper bound as well: 1000001 is refused.
  std::optional<int64_t> internal_minutes;
  // In cents; a negative amount is refused.
  std::optional<int64_t> external_cost_cents;
  std::string supplier_ref;
  // Makes completing repeatable. The same reference on a finished task returns it unchanged with
  // no new audit entry, while a different one fails with "task already done".
  std::string client_ref;
};

struct ReportInput {
  // Makes reporting repeatable: a second report with the same reference returns the first task.
  // The caller must still be allowed to read that task, otherwise the replay is forbidden.
  std::string client_ref;
  std::optional<Element> element;
  std::string map_id;
  std::optional<int64_t> x;
  std::optional<int64_t> y;
  std::string title;
  std::string description;
  std::string priority;
};

// Counts are kept per element, so several tasks on one berth share a single entry.
struct MapEntry {
  std::string element_type;
  std::string element_id;
  int64_t open = 0;
  int64_t overdue = 0;
  bool out_of_service = false;
};

struct MapResult {
  std::string map_id;
  calendar::Date day;
  std::vector<MapEntry> entries;
};

struct Worklist {
  std::vector<TaskView> items;
  calendar::Date today;
};

// Both ends are nights and both are included, so 1 to 10 July takes ten nights. A span of 367
// nights, 1 January 2026 to 2 January 2027, is refused as to_night:invalid.
struct ScheduleInput {
  calendar::Date from;
  calendar::Date to;
  std::optional<bool> out_of_service;
  std::vector<std::string> occupy_berth_ids;
};

struct SensorTaskInput {
  std::string device_id;
  std::string device_code;
  std::string map_id;
  int64_t x_cm = 0;
  int64_t y_cm = 0;
  // Identifies the alert: a second call with the same ID returns the task already opened and
  // writes no further audit entry.
  std::string alert_id;
  // Any other kind is refused as an invalid element.
  std::string alert_kind;  // "device_silent" or "battery_low"
  // Empty lets the service choose; a battery_low alert then gets "normal".
  std::string priority;
};

// ---- Files ----

struct FileUpload {
  // Compared without regard to case or parameters, so "image/PNG; x=1" is taken as a PNG. The
  // bytes must agree with the declared type.
  std::string content_type;
  std::string data;
};

struct FileLink {
  // Carries the signature in its sig parameter.
  std::string url;
  Time expires_at{};
};

struct File {
  std::string content;
  std::string content_type;
  // A generic name with an extension that fits the type, such as "maintenance-file.png"; an upload
  // carries no name of its own.
  std::string file_name;
};

// 8 * 1024 * 1024 bytes, that is 8 MiB. One byte more is refused as too large.
inline constexpr int64_t kMaxUploadBytes = 8388608;

// Borrowed pointers: whoever wires the service keeps these objects alive for as long as it exists.
// The clock and the database are used without a null check, while Audit and Changed return early
// when their writer is absent.
struct Deps {
  store::DB* db = nullptr;                       // required
  const clock::Clock* clock = nullptr;           // required
  const audit::Writer* audit = nullptr;          // absent: no audit entries
  const event::Outbox* outbox = nullptr;         // absent: no events
  log::Logger log;                               // unset: discards everything
  const crypto::KeyRing* keys = nullptr;         // absent: no file links
  const filestore::Store* files = nullptr;       // absent: no uploads
  const occupancy::Service* occupancy = nullptr; // absent: no maintenance allocations
  const deadline::Service* deadlines = nullptr;  // held; task deadlines follow SyncMaintenanceTask
};

// Every operation is const and gets its caller and marina as arguments. The private helpers that
// take a store::Runner work on whichever connection or transaction they are handed, so they can
// join a write already under way.
class Service {
 public:
  explicit Service(Deps deps);
  // Deleting the copies also leaves the class without a move, so it is handed around through the
  // unique_ptr from NewService.
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // ---- Equipment: reads need "maintenance.manage" or "maintenance.report", writes the first.
  std::pair<std::vector<EquipmentView>, std::string> ListEquipment(
      const Context& ctx, const Principal& p, std::string_view marina, std::string_view kind,
      std::optional<bool> active, std::string_view cursor, int64_t limit) const;
  EquipmentView CreateEquipment(const Context& ctx, const Principal& p, std::string_view marina,
                                const EquipmentInput& in) const;
  EquipmentView GetEquipment(const Context& ctx, const Principal& p, std::string_view marina,
                             std::string_view id) const;
  // The version must equal the stored one or the call fails with kErrVersionMismatch. The returned
  // view holds the new version to use for the next update.
  EquipmentView UpdateEquipment(const Context& ctx, const Principal& p, std::string_view marina,
                                std::string_view id, int64_t version,
                                const EquipmentPatch& patch) const;

  // ---- Plans: "maintenance.manage".
  std::pair<std::vector<PlanView>, std::string> ListPlans(
      const Context& ctx, const Principal& p, std::string_view marina, std::optional<bool> active,
      std::string_view element_type, std::string_view cursor, int64_t limit) const;
  PlanView CreatePlan(const Context& ctx, const Principal& p, std::string_view marina,
                      PlanInput in) const;
  PlanView GetPlan(const Context& ctx, const Principal& p, std::string_view marina,
                   std::string_view id) const;
  // `fields` names the patchable fields to apply (kPlanFields).
  PlanView UpdatePlan(const Context& ctx, const Principal& p, std::string_view marina,
                      std::string_view id, int64_t version, PlanInput in,
                      const std::set<std::string, std::less<>>& fields) const;

  // ---- Tasks.
  std::pair<std::vector<TaskView>, std::string> ListTasks(const Context& ctx, const Principal& p,
                                                          std::string_view marina,
                                                          const TaskFilter& f) const;
  TaskView GetTask(const Context& ctx, const Principal& p, std::string_view marina,
                   std::string_view id) const;
  TaskView CreateTask(const Context& ctx, const Principal& p, std::string_view marina,
                      const TaskInput& in) const;
  TaskView UpdateTask(const Context& ctx, const Principal& p, std::string_view marina,
                      std::string_view id, int64_t version, const TaskPatch& patch) const;
  // A report-only user is refused when the task is assigned to somebody else.
  TaskView Start(const Context& ctx, const Principal& p, std::string_view marina,
                 std::string_view id, int64_t version) const;
  // Takes no version, unlike Start and Cancel; repeats are told apart by client_ref instead. It
  // also finishes a task that is still "open".
  TaskView Complete(const Context& ctx, const Principal& p, std::string_view marina,
                    std::string_view id, const CompleteInput& in) const;
  // Also dismisses the task's open deadline.
  TaskView Cancel(const Context& ctx, const Principal& p, std::string_view marina,
                  std::string_view id, int64_t version, std::string_view reason) const;
  TaskView Report(const Context& ctx, const Principal& p, std::string_view marina,
                  const ReportInput& in) const;
  Worklist GetWorklist(const Context& ctx, const Principal& p, std::string_view marina) const;
  // A map ID that does not exist in the marina gives "not found" rather than an empty result.
  MapResult Map(const Context& ctx, const Principal& p, std::string_view marina,
                std::string_view map_id, std::optional<calendar::Date> day) const;

  // ---- Scheduling against occupancy: "maintenance.manage". A taken window throws
  // kErrOccupancyConflicts carrying a ConflictsError.
  TaskView Schedule(const Context& ctx, const Principal& p, std::string_view marina,
                    std::string_view id, int64_t version, const ScheduleInput& in) const;
  // With last_night set, the booking is shortened instead of dropped: 1 to 10 August released with
  // last_night 5 August keeps the first five nights, on the task and in its allocation.
  TaskView Release(const Context& ctx, const Principal& p, std::string_view marina,
                   std::string_view id, int64_t version,
                   std::optional<calendar::Date> last_night) const;

  // ---- The due-task job.
  void RunSchedule(const Context& ctx) const;
  // The number of tasks opened. A failing plan is logged and skipped; the first such error is
  // thrown after the last plan.
  int64_t ScheduleMarina(const Context& ctx, const store::MarinaScope& scope) const;

  // ---- Sensor alerts: inside the caller's transaction, which commits or rolls back.
  store::MaintenanceTask CreateSensorTaskTx(const Context& ctx, store::Runner& tx,
                                            const store::MarinaScope& scope, const Principal* p,
                                            const SensorTaskInput& in) const;

  // ---- Task files.
  store::MaintenanceTaskFileWithFile UploadFile(const Context& ctx, const Principal& p,
                                                std::string_view marina, std::string_view task_id,
                                                const FileUpload& up) const;
  // The link is tied to the user who asked for it; another user who may read the same task cannot
  // open it.
  FileLink GetFileLink(const Context& ctx, const Principal& p, std::string_view marina,
                       std::string_view task_id, std::string_view file_id) const;
  // exp is in seconds since the epoch and must be passed exactly as it was signed, since a changed
  // value no longer matches sig.
  File OpenFile(const Context& ctx, const Principal& p, std::string_view marina,
                std::string_view task_id, int64_t exp, std::string_view file_id,
                std::string_view sig) const;

 private:
  // What an authorised call works with: the marina scope for every store query, and whether the
  // caller manages or may only report.
  struct Access {
    store::MarinaScope scope;
    bool manager = false;
  };

  Time Now() const;
  calendar::Date Today(const Context& ctx, store::Runner& r,
                       const store::MarinaScope& scope) const;
  Access AuthorizeAny(const Context& ctx, const Principal& p, std::string_view marina) const;
  void Audit(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
             const audit::Actor& actor, std::string_view action, std::string_view entity,
             std::string_view entity_id, std::string diff) const;
  void Changed(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
               std::string_view entity, std::string_view id, std::string_view element_type,
               std::string_view element_id, std::string_view status) const;
  std::set<std::string, std::less<>> OutOfServiceSet(const Context& ctx, store::Runner& r,
                                                     const store::MarinaScope& scope,
                                                     calendar::Date day) const;
  std::vector<EquipmentView> EquipmentViews(const Context& ctx, const store::MarinaScope& scope,
                                            std::vector<store::Equipment> rows) const;
  // Version 0 inserts and any other value updates. The row must already be validated, because this
  // only checks that its map exists.
  void WriteEquipment(const Context& ctx, const store::MarinaScope& scope, const Principal& p,
                      store::Equipment& row, int64_t version, std::string_view action) const;

  std::map<std::string, store::ElementInfo> CheckElements(const Context& ctx, store::Runner& r,
                                                          const store::MarinaScope& scope,
                                                          const std::vector<Element>& els) const;
  // Fills the row; returns the target rows and whether targets were given.
  std::pair<std::vector<store::MaintenancePlanTarget>, bool> ApplyPlan(
      const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
      store::MaintenancePlan& row, const PlanInput& in,
      const std::set<std::string, std::less<>>* fields) const;
  std::vector<PlanView> PlanViews(const Context& ctx, store::Runner& r,
                                  const store::MarinaScope& scope,
                                  std::vector<store::MaintenancePlan> rows) const;

  TaskView View(const Context& ctx, const store::MarinaScope& scope, std::string_view id) const;
  std::vector<TaskView> Views(const Context& ctx, store::Runner& r,
                              const store::MarinaScope& scope,
                              std::vector<store::MaintenanceTask> tasks) const;
  void CheckTarget(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                   store::MaintenanceTask& t) const;
  void InsertTask(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                  const audit::Actor& actor, store::MaintenanceTask& t,
                  std::string_view action) const;
  void SaveTask(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                const audit::Actor& actor, store::MaintenanceTask& t, int64_t version,
                std::string_view action, std::string diff_json) const;
  void ReleaseFrom(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                   const store::MaintenanceTask& t, calendar::Date from) const;
  int ScheduleTarget(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                     const store::MaintenancePlan& plan,
                     const store::MaintenancePlanTarget& target, const store::ElementInfo& info,
                     calendar::Date today, const calendar::Location* zone) const;
  std::pair<Access, store::MaintenanceTaskFileWithFile> TaskFile(
      const Context& ctx, const Principal& p, std::string_view marina, std::string_view task_id,
      std::string_view file_id) const;
  // The expiry is an input here, so a link cannot be extended by editing its exp.
  std::string FileSignature(std::string_view marina_id, std::string_view task_id,
                            std::string_view file_id, std::string_view binding,
                            int64_t exp) const;

  // Set once in the constructor and only read by the const methods, which is what lets threads
  // share the service without a lock.
  Deps d_;
};

std::unique_ptr<Service> NewService(Deps deps);

}  // namespace vorlo::maintenance
