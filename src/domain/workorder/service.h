// The work-order service of the boatyard: its collaborators, its construction and late wiring,
// and the shared routines every work-order operation uses (the current instant, the
// marina-local day, the read check, audit entries, outbox events, the yard settings and
// catalogue prices). Every write follows one shape: authorise and check the input outside the
// transaction; in one transaction lock the row worked on (the work order before any task),
// compare the expected version, check the status, write, audit, and emit as the last step;
// after the commit read the result again. Thread-safe once wired.
#pragma once

#include <cstdint>
#include <optional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/log.h"
#include "base/time.h"
#include "calendar/date.h"
#include "domain/auth/principal.h"
#include "domain/workorder/errors.h"
#include "domain/workorder/machine.h"
#include "domain/yardquote/build.h"
#include "domain/yardquote/price/snapshot.h"
#include "money/cents.h"
#include "store/db/db.h"
#include "store/catalog.h"
#include "store/employees.h"
#include "store/work_orders.h"
#include "store/work_tasks.h"
#include "store/yard_catalog.h"

namespace vorlo::clock {
class Clock;
}  // namespace vorlo::clock
namespace vorlo::audit {
class Writer;
struct Actor;
}  // namespace vorlo::audit
namespace vorlo::event {
class Outbox;
struct Payload;
}  // namespace vorlo::event
namespace vorlo::crypto {
class KeyRing;
}  // namespace vorlo::crypto
namespace vorlo::filestore {
class Store;
}  // namespace vorlo::filestore
namespace vorlo::calendar {
class Location;
}  // namespace vorlo::calendar
namespace vorlo::charge {
class Service;
}  // namespace vorlo::charge
namespace vorlo::pricelist {
class Service;
}  // namespace vorlo::pricelist
namespace vorlo::docs {
class Service;
}  // namespace vorlo::docs
namespace vorlo::yardquote {
class Service;
class LinePricer;
}  // namespace vorlo::yardquote

namespace vorlo::workorder {

using Principal = auth::Principal;

// Cancels the lift bookings of a cancelled work order from `day` on, in the caller's
// transaction. The lifting service implements it.
class BookingCanceller {
 public:
  virtual ~BookingCanceller() = default;
  virtual void CancelForWorkOrderTx(const Context& ctx, store::Runner& r,
                                    const store::MarinaScope& scope, const audit::Actor& actor,
                                    std::string_view work_order_id, calendar::Date day) = 0;
};

struct Deps {
  store::DB* db = nullptr;                        // required
  const clock::Clock* clock = nullptr;            // required
  const audit::Writer* audit = nullptr;           // required for writes
  const event::Outbox* outbox = nullptr;          // absent: no events
  log::Logger log;                                // unset: discards everything
  const crypto::KeyRing* keys = nullptr;          // absent: no task-file links
  const filestore::Store* files = nullptr;        // absent: no task files
  charge::Service* charges = nullptr;             // the charges of billings
  const pricelist::Service* prices = nullptr;     // held
  docs::Service* docs = nullptr;                  // absent: no work-order documents
  yardquote::Service* quotes = nullptr;           // absent: stored settings, no variations
  BookingCanceller* bookings = nullptr;           // set by SetBookingCanceller while wiring
};

// A work order after a move, with the warnings of the move ("tasks_incomplete").
struct TransitionResult {
  store::WorkOrder order;
  std::vector<std::string> warnings;
};

// Who acts on tasks and time: the marina, the permission that admitted the caller and the
// employee linked to the caller's user, when there is one.
struct WorkerAccess {
  store::MarinaScope scope;
  auth::Permission permission = auth::Permission::kYardManage;
  std::optional<store::Employee> employee;
};

// A hand-made order: customer and vessel are required, every other member may be empty.
struct OrderInput {
  std::string customer_id;
  std::string vessel_id;
  std::string work_type_id;  // also the default work type of the manual lines
  std::string responsible_user_id;
  std::string billing_mode;  // "actual", "fixed" or "progress"; empty: "actual"
  calendar::Date planned_start_on;
  calendar::Date planned_delivery_on;
  std::string allocation_id;
  std::string position_note;
  std::string notes;
  std::vector<yardquote::ManualLine> manual_lines;
  std::vector<yardquote::price::Selection> selections;
  yardquote::price::Values job_inputs;
};

// An order as the API shows it. Lists leave `lines` and `items` empty.
struct OrderView {
  store::WorkOrder row;
  std::vector<store::WorkOrderLine> lines;
  std::map<std::string, store::Item> items;
  std::string vessel_name;
  int64_t hours_approved = 0;   // thousandths
  int64_t hours_estimated = 0;  // thousandths
  std::vector<std::string> warnings;
};

struct OrderFilter {
  std::string status;
  bool open_only = false;
  std::string customer_id;
  std::string vessel_id;
  std::string q;
  std::string cursor;
  int64_t limit = 0;  // 0 or less: 50; at most 200
};

struct OrderPage {
  std::vector<OrderView> items;
  std::string next_cursor;  // empty on the last page
};

struct BoardCard {
  store::WorkOrder order;
  std::string vessel_name;
  std::optional<int64_t> loa_cm;
  std::optional<int64_t> delay_days;
  int64_t hours_approved = 0;
  int64_t hours_estimated = 0;
};

struct BoardColumn {
  std::string status;
  std::vector<BoardCard> cards;
};

// The yard board: one column per status of kBoardStatuses, in that order.
struct Board {
  calendar::Date today;
  std::vector<BoardColumn> columns;
};

inline constexpr std::string_view kBoardStatuses[] = {"planned",   "in_progress", "on_hold",
                                                      "completed", "delivered",   "invoiced"};

// A task with its predecessors (ordered by id) and its approved and assigned hours.
struct TaskView {
  store::WorkTask row;
  std::vector<std::string> depends_on;
  int64_t hours_approved = 0;  // thousandths
  int64_t hours_assigned = 0;  // thousandths
  std::vector<std::string> warnings;
};

struct TaskInput {
  std::string title;
  std::string qualification_id;
  std::string work_type_id;
  int64_t estimated_hours = 0;  // thousandths
  std::vector<std::string> checklist;  // labels
  std::vector<std::string> depends_on;
};

class Service {
 public:
  explicit Service(Deps deps);
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // Wiring, before any request is served.
  void SetLinePricer(const yardquote::LinePricer* pricer) { pricer_ = pricer; }
  void SetBookingCanceller(BookingCanceller* bookings) { d_.bookings = bookings; }

  // ---- Orders ----

  // Opens an order by hand ("yard.manage"): its number, budget lines, tasks and frozen rates in
  // one transaction; returns GetOrder of the new order.
  OrderView CreateOrder(const Context& ctx, const Principal& p, std::string_view marina_id,
                        const OrderInput& in) const;
  // One order with its lines ("yard.read" or "yard.manage"); "auth: not found" when absent.
  OrderView GetOrder(const Context& ctx, const Principal& p, std::string_view marina_id,
                     std::string_view order_id) const;
  // A page of orders, newest first, without lines.
  OrderPage ListOrders(const Context& ctx, const Principal& p, std::string_view marina_id,
                       const OrderFilter& f) const;
  // The orders on the yard board, by status column.
  workorder::Board Board(const Context& ctx, const Principal& p,
                         std::string_view marina_id) const;

  // Applies `action` to the order under the client's `expected_version` ("yard.manage"): the
  // move of the transition table with the dates and reasons it sets, audit
  // "work_order.<action>" and the event; a cancellation refuses an order with live charges and
  // releases its lift bookings in the same transaction. Returns the order read again and the
  // warnings of the attempt that committed.
  TransitionResult Transition(const Context& ctx, const Principal& p, std::string_view marina_id,
                              std::string_view order_id, int64_t expected_version,
                              std::string_view action, std::string_view reason) const;

  // ---- Tasks ----

  // The order's tasks by seq ("yard.manage", "yard.read", or "yard.timesheets" for the tasks
  // assigned to the caller's employee).
  std::vector<TaskView> ListTasks(const Context& ctx, const Principal& p,
                                  std::string_view marina_id, std::string_view order_id) const;
  // A new task at the end of an open order ("yard.manage").
  TaskView CreateTask(const Context& ctx, const Principal& p, std::string_view marina_id,
                      std::string_view order_id, const TaskInput& in) const;
  // Replaces the task's predecessors; the order's tasks stay acyclic ("yard.manage").
  TaskView SetDependencies(const Context& ctx, const Principal& p, std::string_view marina_id,
                           std::string_view task_id, int64_t expected_version,
                           const std::vector<std::string>& depends_on) const;

  // ---- Worker access ----

  // Admits "yard.manage", then each of `extra` in order, then "yard.timesheets": the first held
  // is the acting permission. Finds the employee linked to the caller's user; a caller admitted
  // by "yard.timesheets" without one fails with kErrNoEmployee.
  WorkerAccess WorkerScope(const Context& ctx, const Principal& p, std::string_view marina_id,
                           const std::vector<auth::Permission>& extra) const;
  // A caller acting with "yard.timesheets" must hold a planner assignment of the task (any
  // day), else "auth: forbidden"; any other acting permission passes without a query.
  void AssignedTask(const Context& ctx, store::Runner& r, const WorkerAccess& w,
                    std::string_view task_id) const;

  // The check of an instant recorded by a device (CheckDeviceTimeAt) against the offline
  // queue instant of the request in `ctx`, else the clock. Throws kErrOfflineTimeOutOfRange.
  void CheckDeviceTime(const Context& ctx, Time instant) const;
  // Whether the request in `ctx` replays an offline operation.
  static bool IsOffline(const Context& ctx);

  // ---- Shared routines ----

  // The clock's instant in the stored form (UTC, microseconds).
  Time Now() const;
  // The marina's time zone; UTC when it cannot be read or loaded.
  std::shared_ptr<const calendar::Location> Location(const Context& ctx, store::Runner& r,
                                                     const store::MarinaScope& scope) const;
  // The marina-local day of Now.
  calendar::Date Today(const Context& ctx, store::Runner& r,
                       const store::MarinaScope& scope) const;
  // The read check: "yard.read", then "yard.manage".
  store::MarinaScope ReadScope(const Context& ctx, const Principal& p,
                               std::string_view marina_id) const;
  // One audit entry of the scope's marina in `r`; `diff` is encoded JSON or empty.
  void Audit(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
             const audit::Actor& actor, std::string_view action, std::string_view entity_type,
             std::string_view entity_id, std::string diff) const;
  // One event into the outbox in `r`; nothing without an outbox.
  void Emit(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
            std::string_view type, const event::Payload& data) const;
  // The yard settings: through the quote service when wired, else the stored row, else the
  // defaults (deposit 3000, advance on accept, markup 2000, the rest off or empty).
  store::YardSettings Settings(const Context& ctx, store::Runner& r,
                               const store::MarinaScope& scope) const;
  // The catalogue base price of an item on `day`: the first active base rule whose body has
  // "unit_cents" (preferred) or "amount_cents"; found false when none has.
  std::pair<money::Cents, bool> CatalogPrice(const Context& ctx, store::Runner& r,
                                             const store::MarinaScope& scope,
                                             std::string_view item_id, calendar::Date day) const;

 private:
  // The views of `orders` in their order, with a fixed number of statements.
  std::vector<OrderView> orderViews(const Context& ctx, store::Runner& r,
                                    const store::MarinaScope& scope,
                                    const std::vector<store::WorkOrder>& orders,
                                    bool with_lines) const;
  OrderView orderView(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                      std::string_view order_id) const;
  // Checks the references and texts of an order about to be written; trims its texts.
  void validateOrderRefs(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                         store::WorkOrder& o) const;
  // The budget lines of manual lines (seq and order left to the caller).
  std::vector<store::WorkOrderLine> manualLines(const Context& ctx, store::Runner& r,
                                                const store::MarinaScope& scope,
                                                const std::vector<yardquote::ManualLine>& lines,
                                                std::string_view default_work_type) const;
  // Numbers and inserts a new order in "planned".
  void newOrder(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                store::WorkOrder& o) const;
  // Adds the labour items of the active qualifications to a rate snapshot.
  void labourRates(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                   RateSnapshot& snap, calendar::Date day) const;
  // Inserts the lines in one statement, then the tasks, then recomputes the completion.
  void insertBudget(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                    const store::WorkOrder& o, std::vector<store::WorkOrderLine>& lines,
                    std::vector<store::WorkTask>& tasks) const;
  std::vector<TaskView> taskViews(const Context& ctx, store::Runner& r,
                                  const store::MarinaScope& scope,
                                  const std::vector<store::WorkTask>& rows) const;
  TaskView taskView(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                    std::string_view task_id) const;
  // Stores the completion of the order's tasks that are not cancelled.
  void recomputeCompletion(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                           std::string_view order_id) const;

  Deps d_;
  const yardquote::LinePricer* pricer_ = nullptr;
};

// Builds the service; never fails.
std::unique_ptr<Service> NewService(Deps deps);

}  // namespace vorlo::workorder
