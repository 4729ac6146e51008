// The work-order service of the boatyard: its collaborators, its construction and late wiring,
// and the shared routines every work-order operation uses (the current instant, the
// marina-local day, the read check, audit entries, outbox events, the yard settings and
// catalogue prices). Every write follows one shape: authorise and check the input outside the
// transaction; in one transaction lock the row worked on (the work order before any task),
// compare the expected version, check the status, write, audit, and emit as the last step;
// after the commit read the result again. Thread-safe once wired.
#pragma once

#include <cstdint>
#include <functional>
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
#include "domain/workorder/view_rules.h"
#include "domain/workorder/tasks.h"
#include "domain/yardquote/build.h"
#include "domain/yardquote/price/snapshot.h"
#include "domain/yardquote/service.h"
#include "money/cents.h"
#include "pricing/chargeplan.h"
#include "store/db/db.h"
#include "store/catalog.h"
#include "store/charges.h"
#include "store/employees.h"
#include "store/task_assignments.h"
#include "store/timesheets.h"
#include "store/work_order_billing.h"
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

// A priced line on its way into an order's budget: the line's prices, quantities, texts and
// quote line as they will be stored, and the task the line asks for, if any.
struct PricedLine {
  store::WorkOrderLine line;
  std::optional<yardquote::price::TaskSpec> task;
};

// The budget lines and tasks made from priced lines, not yet stored.
struct BudgetRows {
  std::vector<store::WorkOrderLine> lines;
  std::vector<store::WorkTask> tasks;
};

// Numbers priced lines from `first_line` and their tasks from `first_task` as rows of `order`
// with `origin` (and `variation_id` for "variation"). A line without a qualification or cost
// takes the item's from the snapshot; a line gets a task when it has a task specification or
// its item is labour.
BudgetRows QuoteLines(const store::WorkOrder& order, std::string_view origin,
                      std::string_view variation_id, int64_t first_line, int64_t first_task,
                      const std::vector<PricedLine>& lines,
                      const yardquote::price::Snapshot& snap, Time now);

// The text of a locale map to show: "it", else "en", else the alphabetically first key's.
std::string I18nPick(const std::map<std::string, std::string>& texts);

// The user behind an actor: its id when it is a user with a well-formed id, else empty.
std::string ActorUser(const audit::Actor& actor);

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

// One consumed quantity of a budget line: absent clears it, so that the budget quantity applies.
struct ConsumedPatch {
  std::string line_id;
  std::optional<int64_t> consumed;  // thousandths
};

// The planning fields of an order and the consumed quantities of its lines; absent fields stay.
struct OrderPatch {
  std::optional<std::string> responsible_user_id;
  std::optional<calendar::Date> planned_start_on;
  std::optional<calendar::Date> planned_delivery_on;
  std::optional<std::string> allocation_id;
  std::optional<std::string> position_note;
  std::optional<std::string> notes;
  std::optional<std::string> work_type_id;
  std::vector<ConsumedPatch> consumed;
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

// A manager's edit of a task; absent fields stay. The checklist replaces the whole list.
struct TaskPatch {
  std::optional<std::string> title;
  std::optional<std::string> qualification_id;  // empty clears it
  std::optional<std::string> work_type_id;      // empty clears it
  std::optional<int64_t> estimated_hours;       // thousandths
  std::optional<std::vector<ChecklistItem>> checklist;
  std::optional<std::string> status;
};

// A checklist flag set by a progress report.
struct ChecklistMark {
  std::string key;
  bool done = false;
};

// A progress report of a task, from the office or a yard device.
struct ProgressInput {
  std::string client_ref;  // 1..64 bytes; checked, not stored
  std::optional<int64_t> progress_bp;
  std::optional<bool> done;
  std::vector<ChecklistMark> checklist;
  Time recorded_at;  // zero: not given
};

// A signed download link of a task file, valid for five minutes and for its caller only.
struct FileLink {
  std::string url;
  Time expires_at{};
};

// A task file read back for download.
struct File {
  std::string content;
  std::string content_type;
  std::string file_name;
};

inline constexpr int64_t kMaxUploadBytes = 8388608;

// A material issued to an order or returned from it. Absent prices come from the catalogue.
struct MovementInput {
  std::string work_order_id;
  std::string task_id;  // optional
  std::string item_id;
  std::string kind;     // "issue" or "return"
  int64_t qty = 0;      // thousandths, above zero
  std::optional<int64_t> unit_cost;   // cents
  std::optional<int64_t> unit_price;  // cents; given: the price is overridden
  calendar::Date moved_on;            // zero: the marina's today
  std::string note;
};

struct MovementView {
  store::StockMovement row;
  std::string item_code;  // empty when the item is gone
};

struct MovementFilter {
  std::string work_order_id;
  std::string item_id;
  calendar::Date from;
  calendar::Date to;
  std::string cursor;
  int64_t limit = 0;  // 0 or less: 50; at most 200
};

struct MovementPage {
  std::vector<MovementView> items;
  std::string next_cursor;
};

// A supplier's cost passed on to the customer. Without a price it is the cost with the marina's
// markup; without an item, the settings' external item.
struct ExternalInput {
  std::string supplier_name;
  std::string reference;
  calendar::Date incurred_on;  // zero: the marina's today
  std::string description;
  std::string work_type_id;
  int64_t cost = 0;  // cents
  std::optional<bool> billable;  // absent: true
  std::optional<int64_t> price;  // cents
  std::string item_id;
};

// A change of an external cost; absent fields stay. A new cost without a price is re-priced.
struct ExternalPatch {
  std::optional<std::string> supplier_name;
  std::optional<std::string> reference;
  std::optional<calendar::Date> incurred_on;
  std::optional<std::string> description;
  std::optional<std::string> work_type_id;
  std::optional<int64_t> cost;
  std::optional<bool> billable;
  std::optional<int64_t> price;
  std::optional<std::string> item_id;
};

// A time entry as callers see it: the row, its order's number ("C%04d-%06d", empty when the
// order cannot be read) and the warnings of a timer start ("dependencies_open").
struct EntryView {
  store::Timesheet row;
  std::string order_number;
  std::vector<std::string> warnings;
};

struct EntryFilter {
  std::string employee_id;
  std::string work_order_id;
  std::string status;
  calendar::Date from;
  calendar::Date to;
  std::string cursor;
  int64_t limit = 0;  // 0 or less: 50; at most 200
};

struct EntryPage {
  std::vector<EntryView> items;
  std::string next_cursor;
};

// One planned assignment of the worker's day.
struct MyAssignment {
  store::MyAssignmentRow row;
  std::string order_number;
  std::string position;  // the allocation's code, else the order's position note
  std::vector<ChecklistItem> checklist;
};

// The worker's days from a week before today to a week after, and the running timer.
struct MyWork {
  calendar::Date today;
  std::string employee_id;  // empty when the caller has no employee
  std::vector<MyAssignment> assignments;
  std::optional<EntryView> running_timer;
};

// A time entry entered by hand: hours on a day, or a start and an end.
struct EntryInput {
  std::string client_ref;   // 1..64 bytes
  std::string employee_id;  // empty: the caller's employee
  std::string task_id;
  std::string work_order_id;  // may be empty when a task is named
  calendar::Date work_date;   // zero: today, for hours
  std::optional<int64_t> hours;  // thousandths
  std::optional<Time> started_at;
  std::optional<Time> ended_at;
  std::string note;
};

// A change of a submitted or rejected entry; absent values stay, an empty task clears it.
struct EntryPatch {
  std::optional<std::string> task_id;
  std::optional<calendar::Date> work_date;
  std::optional<int64_t> hours;
  std::optional<Time> started_at;
  std::optional<Time> ended_at;
  std::optional<std::string> note;
};

// An entry of an approval batch and the version the caller last saw.
struct EntryVersion {
  std::string id;
  int64_t version = 0;
};

// The hours of a measured interval: its whole minutes over 60, to hundredths of an hour.
int64_t TimerHours(Time start, Time end);

// The final account of an order as the office sees it.
struct AccountView {
  store::WorkOrder order;
  account::Account account;
  std::vector<VATBucket> buckets;
  money::Cents charged_gross;    // the live charges of the order's billings
  money::Cents remaining_gross;  // the account's target gross less what was charged
  std::map<std::string, store::Item> items;
  std::map<std::string, std::string> descriptions;  // by plan key
};

// What an account is built from, with the items it touches and a description per plan key.
struct AccountData {
  account::Input in;
  std::map<std::string, store::Item> items;
  std::map<std::string, std::string> desc;
  std::vector<store::WorkOrderLine> lines;
};

// What the order's billings have charged: the charge lines of their live charges and the
// charges.
struct Charged {
  std::vector<pricing::chargeplan::ChargedLine> lines;
  std::vector<store::Charge> charges;
};

// The charge lines of the live charges of the order's billings, by billing then charge.
Charged ChargedLines(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                     std::string_view order_id);

// What a billing of an order asks for: its kind ("progress", "final" or "adjustment"; the
// advance of an accepted quote also passes here), a share of the budget or an amount (progress
// only) and the due day of its charge.
struct BillingInput {
  std::string kind;
  std::optional<int64_t> percent_bp;
  std::optional<money::Cents> amount;
  calendar::Date due_on;  // zero: the ledger's default
};

// One charge line of a billing.
struct BillingLine {
  std::string plan_key;
  std::string description;
  money::Cents net;
  money::Cents vat;
  money::Cents gross;
  int64_t vat_rate_bp = 0;
};

struct BillingView {
  store::WorkOrderBilling row;
  std::string charge_number;  // empty when none or not looked up
  std::optional<int64_t> percent_bp;
  std::optional<money::Cents> amount;
};

struct BillingResult {
  bool dry_run = false;
  std::string kind;
  money::Cents gross;
  std::vector<BillingLine> lines;
  std::optional<BillingView> billing;  // absent in a preview
  std::string charge_id;
  std::string corrects_charge_id;
};

// The description of a billing's charge: "Commessa C2026-000042 – stato avanzamento".
std::string BillingDescription(const store::WorkOrder& order, std::string_view kind);

class Service final : public yardquote::OrderCreator {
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

  // Edits the planning fields and consumed quantities of any order but a cancelled one under
  // the client's `expected_version` ("yard.manage"); audit "work_order.update".
  OrderView UpdateOrder(const Context& ctx, const Principal& p, std::string_view marina_id,
                        std::string_view order_id, int64_t expected_version,
                        const OrderPatch& patch) const;
  // A variation quote (extra works) on a planned, running, held or completed order, on the
  // order's customer and vessel ("yard.manage"); the order changes only once it is accepted.
  yardquote::QuoteView CreateVariation(const Context& ctx, const Principal& p,
                                       std::string_view marina_id, std::string_view order_id,
                                       const yardquote::QuoteInput& in) const;

  // ---- Orders from quotes ----

  // The order of an accepted job quote, in the acceptance transaction: its budget, tasks,
  // frozen rates and, when the settings ask for it, the advance charge of its deposit.
  yardquote::OrderRef CreateFromQuoteTx(const Context& ctx, store::Tx& tx,
                                        const store::MarinaScope& scope,
                                        const audit::Actor& actor,
                                        const yardquote::AcceptedQuote& q) override;
  // Appends an accepted variation quote to its open order, in the acceptance transaction.
  yardquote::OrderRef ApplyVariationTx(const Context& ctx, store::Tx& tx,
                                       const store::MarinaScope& scope,
                                       const audit::Actor& actor,
                                       const yardquote::AcceptedQuote& q) override;

  // ---- Account ----

  // The order's final account ("yard.read" or "yard.manage"); read without a transaction.
  AccountView Account(const Context& ctx, const Principal& p, std::string_view marina_id,
                      std::string_view order_id) const;
  // The final account of `order` in `r`.
  AccountView accountView(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                          const store::WorkOrder& order) const;
  // Everything the account of `order` is built from, read in `r`.
  AccountData loadAccount(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                          const store::WorkOrder& order) const;

  // Bills the order ("charges.manage"; a negative total also "refunds.issue"), or previews the
  // billing without writing anything.
  BillingResult CreateBilling(const Context& ctx, const Principal& p, std::string_view marina_id,
                              std::string_view order_id, bool preview,
                              const BillingInput& in) const;
  // The order's billings by seq, with the gross of its live charges ("yard.read").
  std::pair<std::vector<BillingView>, money::Cents> ListBillings(
      const Context& ctx, const Principal& p, std::string_view marina_id,
      std::string_view order_id) const;
  // The billing of `order` (read in `tx`, locked unless a preview) in the caller's transaction.
  BillingResult billTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                       const audit::Actor& actor, store::WorkOrder order,
                       const BillingInput& in, bool preview, bool allow_negative) const;

  // ---- Materials and external costs ----

  // Records a stock movement ("yard.manage"; or "yard.timesheets" on an assigned task when the
  // settings let workers issue materials). Late on an invoiced order, office only.
  MovementView CreateMovement(const Context& ctx, const Principal& p, std::string_view marina_id,
                              const MovementInput& in) const;
  // A page of the marina's movements, newest first ("yard.read" or "yard.manage").
  MovementPage ListMovements(const Context& ctx, const Principal& p, std::string_view marina_id,
                             const MovementFilter& f) const;
  // Records a supplier cost on an order ("yard.manage"); late on an invoiced order.
  store::WorkOrderExternalCost CreateExternal(const Context& ctx, const Principal& p,
                                              std::string_view marina_id,
                                              std::string_view order_id,
                                              const ExternalInput& in) const;
  // Changes a cost of an open order under `expected_version` ("yard.manage").
  store::WorkOrderExternalCost UpdateExternal(const Context& ctx, const Principal& p,
                                              std::string_view marina_id,
                                              std::string_view cost_id, int64_t expected_version,
                                              const ExternalPatch& patch) const;
  // Deletes a cost of an open order under `expected_version` ("yard.manage").
  void DeleteExternal(const Context& ctx, const Principal& p, std::string_view marina_id,
                      std::string_view cost_id, int64_t expected_version) const;
  // The order's external costs in the order of their creation ("yard.read" or "yard.manage").
  std::vector<store::WorkOrderExternalCost> ListExternal(const Context& ctx, const Principal& p,
                                                         std::string_view marina_id,
                                                         std::string_view order_id) const;

  // ---- Time entries ----

  // The marina's entries, newest first ("yard.manage", "yard.read"; a worker sees only their
  // own employee's, and an empty page when naming a colleague).
  EntryPage ListEntries(const Context& ctx, const Principal& p, std::string_view marina_id,
                        const EntryFilter& f) const;
  // The worker's assignments of a week either side of today and the running timer.
  workorder::MyWork MyWork(const Context& ctx, const Principal& p,
                           std::string_view marina_id) const;
  // Starts a timer for the acting employee; a replayed client reference returns its entry.
  EntryView StartTimer(const Context& ctx, const Principal& p, std::string_view marina_id,
                       std::string_view client_ref, std::string_view employee_id,
                       std::string_view task_id, std::string_view work_order_id,
                       std::optional<Time> started_at) const;
  // Stops a running timer, which becomes a submitted entry; a replayed stop returns it.
  EntryView StopTimer(const Context& ctx, const Principal& p, std::string_view marina_id,
                      std::string_view entry_id, std::string_view client_ref,
                      std::optional<Time> ended_at, std::optional<std::string> note) const;
  // A submitted entry entered by hand; a replayed client reference returns its entry.
  EntryView CreateEntry(const Context& ctx, const Principal& p, std::string_view marina_id,
                        const EntryInput& in) const;
  // Changes a submitted or rejected entry, which is submitted again.
  EntryView UpdateEntry(const Context& ctx, const Principal& p, std::string_view marina_id,
                        std::string_view entry_id, int64_t expected_version,
                        const EntryPatch& patch) const;
  // Approves 1..200 submitted entries, all or none ("yard.manage"): freezes their cost and
  // starts their planned orders. The views in ascending id order.
  std::vector<EntryView> Approve(const Context& ctx, const Principal& p,
                                 std::string_view marina_id,
                                 const std::vector<EntryVersion>& entries) const;
  // Rejects a submitted entry with a reason ("yard.manage").
  EntryView Reject(const Context& ctx, const Principal& p, std::string_view marina_id,
                   std::string_view entry_id, int64_t expected_version,
                   std::string_view reason) const;
  // Voids an approved entry of an order neither invoiced nor cancelled ("yard.manage").
  EntryView Void(const Context& ctx, const Principal& p, std::string_view marina_id,
                 std::string_view entry_id, int64_t expected_version,
                 std::string_view reason) const;
  // Logs a warning for every timer running longer than 16 hours; writes nothing.
  void RunTimersGuard(const Context& ctx) const;

  // ---- The printed work order ----

  // The view of the kind "yard_work_order" as JSON: head data, customer, vessel, quote number,
  // place, budget lines, tasks that are not cancelled, revenue and charged gross. Quantities
  // print as "2,5" in Italian and "2.5" in English.
  std::string DocViewJSON(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                          const store::WorkOrder& o, std::string_view locale) const;

  // ---- Tasks ----

  // The order's tasks by seq ("yard.manage", "yard.read", or "yard.timesheets" for the tasks
  // assigned to the caller's employee).
  std::vector<TaskView> ListTasks(const Context& ctx, const Principal& p,
                                  std::string_view marina_id, std::string_view order_id) const;
  // A new task at the end of an open order ("yard.manage").
  TaskView CreateTask(const Context& ctx, const Principal& p, std::string_view marina_id,
                      std::string_view order_id, const TaskInput& in) const;
  // Edits a task of an open order under `expected_version` ("yard.manage"); a new status moves
  // the progress with it.
  TaskView UpdateTask(const Context& ctx, const Principal& p, std::string_view marina_id,
                      std::string_view task_id, int64_t expected_version,
                      const TaskPatch& patch) const;
  // Removes a task of an open order that has no time entry and no stock movement
  // ("yard.manage"); its dependencies, assignments and file links go with it.
  void DeleteTask(const Context& ctx, const Principal& p, std::string_view marina_id,
                  std::string_view task_id, int64_t expected_version) const;
  // Applies a progress report ("yard.manage", or "yard.timesheets" on an assigned task): marks
  // checklist items, moves progress and status; an offline report or a worker's never lowers
  // the progress.
  TaskView UpdateProgress(const Context& ctx, const Principal& p, std::string_view marina_id,
                          std::string_view task_id, const ProgressInput& in) const;
  // Replaces the task's predecessors; the order's tasks stay acyclic ("yard.manage").
  TaskView SetDependencies(const Context& ctx, const Principal& p, std::string_view marina_id,
                           std::string_view task_id, int64_t expected_version,
                           const std::vector<std::string>& depends_on) const;

  // ---- Task files ----

  // Attaches a photo or PDF to a task ("yard.manage", or "yard.timesheets" on an assigned
  // task). The same bytes on the task, or a replayed client reference, give back the file
  // already linked; a blob that ends up unlinked is removed again.
  store::WorkTaskFileRow UploadFile(const Context& ctx, const Principal& p,
                                    std::string_view marina_id, std::string_view task_id,
                                    std::string_view content_type, std::string_view data,
                                    std::string_view client_ref) const;
  // The task's files by creation time, then file id.
  std::vector<store::WorkTaskFileRow> ListFiles(const Context& ctx, const Principal& p,
                                                std::string_view marina_id,
                                                std::string_view task_id) const;
  // A download link of one of the task's files, for the calling principal only.
  workorder::FileLink FileLink(const Context& ctx, const Principal& p, std::string_view marina_id,
                               std::string_view task_id, std::string_view file_id) const;
  // The file behind a link made by FileLink for the same principal, before its expiry.
  File OpenFile(const Context& ctx, const Principal& p, std::string_view marina_id,
                std::string_view task_id, int64_t exp, std::string_view file_id,
                std::string_view sig) const;

  // ---- Worker access ----

  // Admits "yard.manage", then "yard.timesheets", then each of `extra` in order: the first held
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
  friend std::unique_ptr<Service> NewService(Deps deps);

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
  // With `order_id`, every row is a task of that order, and the dependencies and hours are read
  // through the order instead of a list of the rows' ids.
  std::vector<TaskView> taskViews(const Context& ctx, store::Runner& r,
                                  const store::MarinaScope& scope,
                                  std::vector<store::WorkTask> rows,
                                  std::string_view order_id = {}) const;
  TaskView taskView(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                    std::string_view task_id) const;
  // Stores the completion of the order's tasks that are not cancelled.
  void recomputeCompletion(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                           std::string_view order_id) const;

  // The caller's access to a task and its files: writing admits "yard.manage" then
  // "yard.timesheets", reading also "yard.read"; a worker must be assigned to the task.
  std::pair<WorkerAccess, store::WorkTask> fileScope(const Context& ctx, const Principal& p,
                                                     std::string_view marina_id,
                                                     std::string_view task_id,
                                                     bool write) const;
  // The signature of a task-file link for `subject` until `exp` (Unix seconds).
  std::string fileSignature(std::string_view marina_id, std::string_view task_id,
                            std::string_view file_id, std::string_view subject,
                            int64_t exp) const;

  // Locks the order a material or cost is recorded on: open orders take it, an invoiced one
  // only from the office and marked late. Returns the order and the late flag.
  std::pair<store::WorkOrder, bool> materialTarget(const Context& ctx, store::Runner& r,
                                                   const store::MarinaScope& scope,
                                                   auth::Permission acting,
                                                   std::string_view order_id) const;
  // Checks the fields of an external cost, then completes its price (unless `price_given`)
  // and item from the settings and checks its references.
  void validateExternal(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                        store::WorkOrderExternalCost& c, bool price_given) const;
  // The frame of changing or deleting a cost: the cost, its locked open order and the version.
  void externalChange(const Context& ctx, const Principal& p, std::string_view marina_id,
                      std::string_view cost_id, int64_t expected_version,
                      const std::function<void(const Context&, store::Tx&,
                                               const store::MarinaScope&, const audit::Actor&,
                                               store::WorkOrderExternalCost&)>& change) const;

  // The employee an entry is made for: the caller's own, or any for the office.
  store::Employee entryEmployee(const Context& ctx, const WorkerAccess& w,
                                std::string_view employee_id) const;
  // The locked order (and task) an entry is recorded on, with its late flag.
  struct EntryTarget {
    store::WorkOrder order;
    std::optional<store::WorkTask> task;
    bool late = false;
  };
  EntryTarget entryTarget(const Context& ctx, store::Runner& r, const WorkerAccess& w,
                          std::string_view task_id, std::string_view work_order_id) const;
  // The stored entry of a client reference when it is the employee's; none when absent.
  std::optional<store::Timesheet> replayEntry(const Context& ctx, const store::MarinaScope& scope,
                                              std::string_view client_ref,
                                              std::string_view employee_id) const;
  std::vector<EntryView> entryViews(const Context& ctx, store::Runner& r,
                                    const store::MarinaScope& scope,
                                    std::vector<store::Timesheet> rows) const;
  EntryView entryView(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                      store::Timesheet row, std::vector<std::string> warnings = {}) const;
  void entryChanged(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                    const store::Timesheet& row) const;
  // The hours and day of a manual entry from its hours or its start and end.
  std::pair<int64_t, calendar::Date> entryHours(const Context& ctx, store::Runner& r,
                                                const store::MarinaScope& scope,
                                                std::optional<int64_t> hours,
                                                std::optional<Time> start,
                                                std::optional<Time> end,
                                                calendar::Date day) const;
  // The frame of Reject and Void: the locked order and entry at the expected version in the
  // required status; `change` edits the entry and names the columns it changed.
  EntryView entryTransition(
      const Context& ctx, const Principal& p, std::string_view marina_id,
      std::string_view entry_id, int64_t expected_version, std::string_view required,
      const std::function<std::vector<std::string>(store::Timesheet&, const store::WorkOrder&)>&
          change,
      std::string_view action) const;

  Deps d_;
  const yardquote::LinePricer* pricer_ = nullptr;
};

// Builds the service; never fails. With a document service it serves "yard_work_order".
std::unique_ptr<Service> NewService(Deps deps);

}  // namespace vorlo::workorder
