// The yard orders step: the draft job quotes of the yard catalogue accepted into orders that
// stand planned, in progress or on hold, three orders entered by hand and brought to completed,
// delivered and invoiced, with their extra tasks, stock issues and returns, supplier costs,
// approved timesheets and task progress; then the lift bookings of the travel lift and the
// crane, the past haul-outs made and completed on a second application set back in time.
#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>

#include "app/app.h"
#include "app/components.h"
#include "calendar/location.h"
#include "clock/clock.h"
#include "demo/seed.h"
#include "demo/seed_lists.h"
#include "demo/seed_yard.h"
#include "domain/lifting/service.h"
#include "domain/workorder/service.h"
#include "domain/yardquote/quotes.h"
#include "domain/yardquote/service.h"
#include "store/contracts.h"
#include "store/db/db.h"
#include "store/employees.h"
#include "store/work_order_billing.h"
#include "store/work_orders.h"
#include "store/yard_catalog.h"
#include "store/yard_quotes.h"

namespace vorlo::demo {

// Integer division does the rounding down. With 6400 estimated, 6000 logged and a cap of 6 hours,
// 400 are left and the result is 250; the next call has 150 left, less than a quarter of an hour,
// and returns 0, which ends the task's days. Hours logged beyond the estimate also give 0.
int64_t seedDayHours(int64_t estimated, int64_t logged, int64_t cap_hours) {
  const int64_t left = std::min(estimated - logged, cap_hours * 1000);
  return left <= 0 ? 0 : left / 250 * 250;
}

namespace {

// The two suppliers of the orders' outside work.
constexpr std::string_view kSmallSupplier = "Eliche Tirrenia S.r.l.";
// Used by external() for costs above 30000 cents; the smaller ones go to the other supplier.
constexpr std::string_view kLargeSupplier = "Meccanica Navale Ligure S.p.A.";

// Days are counted from today. `target` is the state that advance() brings the order to.
struct OrderPlanRow {
  int start, delivery;
  std::string_view target;
  int64_t external_cents;  // 0: none
};
// Row i plans the i-th draft quote by number, and the number of rows also limits how many drafts
// are accepted. The days repeat the first five rows of the catalogue's kQuotePlan.
constexpr OrderPlanRow kOrderPlan[] = {{-6, 5, "in_progress", 15000},
                                       {-3, 8, "in_progress", 0},
                                       {-8, 6, "on_hold", 42000},
                                       {1, 10, "planned", 0},
                                       {3, 14, "planned", 0}};

// Hours are whole hours here and become thousandths in task(). Work type and qualification are
// codes that the yard catalogue step creates.
struct TaskRow {
  std::string_view title, work_type, qualification;
  int64_t hours;
};
struct PlanTasks {
  size_t row;  // from 1
  TaskRow task;
};
// Extra work on the accepted orders. prepare() scans the whole table for its row number, so the
// rows of one order need not stand together, but they are created in table order.
constexpr PlanTasks kPlanTasks[] = {
    {1, {"Revisione motore e invertitore", "MECH", "hand", 20}},
    {1, {"Lucidatura opera morta", "HULL", "hand", 16}},
    {1, {"Sostituzione anodi", "HULL", "hand", 6}},
    {2, {"Tagliando motore", "MECH", "hand", 16}},
    {2, {"Ripristino gelcoat a prua", "HULL", "painter", 20}},
    {3, {"Sostituzione cuscinetto asse", "MECH", "hand", 10}},
    {4, {"Revisione winch e stopper", "MECH", "hand", 16}},
    {4, {"Trattamento teak in coperta", "HULL", "painter", 24}},
    {4, {"Sostituzione tientibene", "HULL", "hand", 12}},
    {5, {"Verniciatura fondo pozzetto", "HULL", "painter", 20}},
    {5, {"Controllo impianto elettrico", "MECH", "hand", 12}},
    {5, {"Revisione impianto idraulico", "MECH", "hand", 10}},
};

// Start, delivery and last_logged are days counted from today; last_logged is the last day on
// which hours may be booked.
struct ManualRow {
  int boat;  // position among the yard boats; -1: the first quote's
  int start, delivery, last_logged;
  std::string_view notes;
  TaskRow task;
  std::string_view final_state;
};
// The first row starts 12 days ago and books from the day after, at most 6 hours a day, so its
// task of 12 hours is done in two working days. A boat position beyond the boats found falls back
// to the first quote's boat, as -1 does.
constexpr ManualRow kManualOrders[] = {
    {8, -12, -1, -1, "Alaggio, carena e varo", {"Pulizia carena e zinchi", "HULL", "hand", 12},
     "completed"},
    {7, -20, -8, -9, "Rimessaggio motore fuoribordo", {"Tagliando fuoribordo", "MECH", "hand", 6},
     "delivered"},
    {-1, -10, -2, -3, "Alaggio e varo per ispezione", {"Ispezione opera viva", "HULL", "hand", 4},
     "invoiced"},
};

// From and to are slots of the given day, `op` a position among the lift's operators that wraps
// round.
struct CraneRow {
  int day;
  int64_t from, to;
  size_t vessel;  // other vessel k, from 1; 0: none
  size_t op;
  std::string_view note;
};
constexpr CraneRow kCraneJobs[] = {{0, 36, 40, 1, 1, "Sbarco albero"},
                                   {1, 44, 48, 2, 2, "Imbarco motore revisionato"},
                                   {2, 40, 44, 3, 3, "Sbarco albero"},
                                   {4, 36, 40, 0, 4, "Reimbarco albero"}};

// Refusals that depend on what the marina already holds, such as a slot taken by another booking.
// The callers drop that one booking and go on; any other error stops the step.
bool LiftTolerated(const Error& e) {
  return errors::Is(e, lifting::kErrOutOfService) || errors::Is(e, lifting::kErrSlotTaken) ||
         errors::Is(e, lifting::kErrOperatorBusy) ||
         errors::Is(e, lifting::kErrCapacityExceeded);
}

// What lifts() needs to know of an order. `status` is the state intended by the plan tables, noted
// when the order is prepared, and is not read back from the store.
struct seedYardOrder {
  std::string id;
  std::string vessel;
  calendar::Date start;
  calendar::Date delivery;
  std::string status;
};

// The state of one run. The plain fields must be set before load(), and `past` before lifts().
// prepare() and manualOrders() then append to `orders`, which lifts() reads last. `a` and `p` are
// borrowed and must outlive it.
struct seedYard {
  app::App* a = nullptr;
  ClockApp past;
  Context ctx;
  const auth::Principal* p = nullptr;
  std::string m;
  store::MarinaScope scope;
  std::shared_ptr<const calendar::Location> loc;
  calendar::Date today;
  Time now;
  std::vector<store::Employee> emps;
  std::map<std::string, std::string> quals;
  std::map<std::string, std::string> workTypes;
  std::string lift;
  std::string crane;
  std::vector<std::string> operators;
  std::vector<seedYardOrder> orders;
  // The trades of each employee, read once per run; a failed read leaves it empty.
  std::map<std::string, std::vector<std::string>> trades;

  // Dereferences without a check: seedYardOrders returns before building this struct when the
  // service is absent.
  workorder::Service& wo() const { return *a->components().work_orders; }

  // Reads once what the later methods look up repeatedly. Uses a, ctx, p, m and scope, so these
  // have to be set first.
  void load() {
    store::DB& db = a->db();
    emps = store::ActiveEmployees(ctx, db, scope, "");
    for (const store::YardQualification& q :
         store::ListYardQualifications(ctx, db, scope, std::nullopt)) {
      quals[q.code] = q.id;
    }
    for (const store::WorkType& t : store::ListWorkTypes(ctx, db, scope, std::nullopt)) {
      workTypes[t.code] = t.id;
    }
    for (const store::Equipment& e : store::BookableEquipment(ctx, db, scope)) {
      // The first piece of each kind wins; further lifts or cranes are ignored.
      if (e.kind == "travel_lift" && lift.empty()) lift = e.id;
      if (e.kind == "crane" && crane.empty()) crane = e.id;
    }
    // Without a lift or the lifting service the list stays empty, and operatorAt() then gives an
    // empty id.
    if (!lift.empty() && a->components().lifting) {
      operators = a->components().lifting->ListOperators(ctx, *p, m, lift);
    }
    std::vector<std::string> ids;
    for (const store::Employee& e : emps) ids.push_back(e.id);
    // A failed read is not fatal: with an empty map employeeFor() finds nobody for a task that
    // asks for a qualification, so logPast() books no hours on it.
    try {
      trades = store::EmployeeQualifications(ctx, db, scope, ids);
    } catch (const Error&) {
      trades.clear();
    }
  }

  // Adds the hours to the start that the day has in the marina's location; lifts() uses it to set
  // the past clock.
  Time at(calendar::Date day, int hours) const {
    return day.Time(loc.get()) + std::chrono::hours(hours);
  }

  // Picks by turns among the employees who hold the qualification, or among all of them when it is
  // empty. With three candidates, index 4 gives the second one. Returns an empty id when nobody
  // fits, and the caller must handle that.
  std::string employeeFor(const std::string& qualification, size_t index) const {
    std::vector<const store::Employee*> candidates;
    for (const store::Employee& e : emps) {
      if (!qualification.empty()) {
        auto it = trades.find(e.id);
        if (it == trades.end() ||
            std::find(it->second.begin(), it->second.end(), qualification) == it->second.end()) {
          continue;
        }
      }
      candidates.push_back(&e);
    }
    if (candidates.empty()) return "";
    return candidates[index % candidates.size()]->id;
  }

  // Turns the whole hours of the row into thousandths, 20 into 20000, and its codes into the ids
  // gathered by load().
  void task(const std::string& order_id, const TaskRow& row) const {
    workorder::TaskInput in{.title = std::string(row.title),
                            .qualification_id = seedIDOf(quals, row.qualification),
                            .work_type_id = seedIDOf(workTypes, row.work_type),
                            .estimated_hours = row.hours * 1000};
    seedWrapped("seed task", [&] { return wo().CreateTask(ctx, *p, m, order_id, in); });
  }

  // `version` must be the order's present one, so callers read the order again after steps that
  // may have moved it. The result carries the new version for a following transition.
  workorder::TransitionResult transition(const std::string& order_id, int64_t version,
                                         std::string_view action, std::string_view reason) const {
    return seedWrapped(fmt::format("seed {}", action), [&] {
      return wo().Transition(ctx, *p, m, order_id, version, action, reason);
    });
  }

  // Sets the dates and the land allocation of an accepted order, adds its extra tasks and notes it
  // for lifts(). `row` counts from 1, as in kPlanTasks.
  workorder::OrderView prepare(const std::string& order_id, const std::string& allocation,
                               size_t row) {
    const OrderPlanRow& plan = kOrderPlan[row - 1];
    workorder::OrderView o = wo().GetOrder(ctx, *p, m, order_id);
    workorder::OrderPatch patch;
    patch.planned_start_on = today.AddDays(plan.start);
    patch.planned_delivery_on = today.AddDays(plan.delivery);
    // Empty for a boat afloat; the order's allocation is then left out of the patch.
    if (!allocation.empty()) patch.allocation_id = allocation;
    workorder::OrderView updated = seedWrapped("seed order update", [&] {
      return wo().UpdateOrder(ctx, *p, m, order_id, o.row.version, patch);
    });
    for (const PlanTasks& t : kPlanTasks) {
      if (t.row == row) task(order_id, t.task);
    }
    // Holds the target state before advance() has reached it, which is fine because lifts() runs
    // after all orders are done.
    orders.push_back({order_id, updated.row.vessel_id, *patch.planned_start_on,
                      *patch.planned_delivery_on, std::string(plan.target)});
    // Read again because tasks were added after the update, so the caller starts from the order as
    // it stands now.
    return wo().GetOrder(ctx, *p, m, order_id);
  }

  // Returns an empty type for an item the view does not carry, which matches none of the types
  // compared by the callers.
  std::string itemType(const workorder::OrderView& o, const store::WorkOrderLine& l) const {
    auto it = o.items.find(l.item_id);
    return it == o.items.end() ? std::string() : it->second.item_type;
  }

  // Takes a prepared order to its target state. Planned orders stop at once, orders in progress
  // stop after stock and outside costs, and only the one on hold gets past hours and the last
  // transition.
  void advance(const workorder::OrderView& o, size_t row) {
    const OrderPlanRow& plan = kOrderPlan[row - 1];
    if (plan.target == "planned") return;
    transition(o.row.id, o.row.version, "start", "");
    for (const store::WorkOrderLine& l : o.lines) {
      const std::string type = itemType(o, l);
      if (type != "material" && type != "product") continue;
      // One unit more than the line needs is issued and then returned, so the net use equals the
      // line: for 4000 the issue is 5000 and the return 1000. The issue comes first, so that there
      // is something to return.
      for (auto [kind, qty] : {std::pair<std::string_view, int64_t>{"issue", l.qty_milli + 1000},
                               {"return", 1000}}) {
        seedWrapped(fmt::format("seed {}", kind), [&] {
          return wo().CreateMovement(ctx, *p, m,
                                     workorder::MovementInput{.work_order_id = o.row.id,
                                                              .item_id = l.item_id,
                                                              .kind = std::string(kind),
                                                              .qty = qty});
        });
      }
    }
    if (plan.external_cents > 0) external(o, plan.external_cents);
    if (plan.target != "on_hold") return;
    std::vector<workorder::TaskView> tasks = wo().ListTasks(ctx, *p, m, o.row.id);
    // From 8 to 2 days ago are seven days, one of them a Sunday, so at one hour a day each task
    // gets at most six hours and the work stays visibly unfinished.
    logPast(tasks, today.AddDays(plan.start), 1, today.AddDays(-2));
    // Movements, costs and approved time may each move the order's version: hold it at the
    // version it has now.
    workorder::OrderView fresh = wo().GetOrder(ctx, *p, m, o.row.id);
    transition(o.row.id, fresh.row.version, "hold", "In attesa del cuscinetto dal fornitore");
  }

  // Books the cost on the item named in the yard settings, else on the item of the order's first
  // service line. If neither exists, no cost is booked.
  void external(const workorder::OrderView& o, int64_t cents) {
    std::string item;
    if (std::optional<store::YardSettings> s =
            store::WorkOrderYardSettings(ctx, a->db(), scope)) {
      item = s->external_item_id;
    }
    if (item.empty()) {
      for (const store::WorkOrderLine& l : o.lines) {
        if (itemType(o, l) == "service") {
          item = l.item_id;
          break;
        }
      }
    }
    if (item.empty()) return;
    // In cents: 15000 goes to the small supplier and 42000 to the large one, each with a
    // description that fits.
    const bool small = cents <= 30000;
    workorder::ExternalInput in;
    in.supplier_name = std::string(small ? kSmallSupplier : kLargeSupplier);
    in.description = small ? "Lucidatura e bilanciatura elica" : "Cuscinetto e boccola asse elica";
    // prepare() has already added this order to `orders`, so the first order gets number 101 and
    // the third 103, provided each earlier draft gave an order.
    in.reference = fmt::format("FT {}/{}", orders.size() + 100, today.Year());
    in.incurred_on = today.AddDays(-2);
    in.work_type_id = o.row.work_type_id;
    in.cost = cents;
    in.item_id = item;
    seedWrapped("seed external", [&] { return wo().CreateExternal(ctx, *p, m, o.row.id, in); });
  }

  // Books hours on each task day by day from `first` to `last`, both included, until the estimate
  // is used up or nobody fits. It then sets the task's progress from the hours booked and approves
  // all entries together at the end.
  void logPast(const std::vector<workorder::TaskView>& tasks, calendar::Date first,
               int64_t cap_hours, calendar::Date last) {
    std::vector<workorder::EntryVersion> made;
    for (size_t i = 0; i < tasks.size(); ++i) {
      const store::WorkTask& t = tasks[i].row;
      int64_t logged = 0;
      size_t n = 0;
      // `n` moves on with every calendar day, Sundays included, because the skip below still runs
      // the loop's step.
      for (calendar::Date d = first; !d.After(last); d = d.AddDays(1), ++n) {
        // No work is booked on Sundays.
        if (d.ISOWeekday() == 7) continue;
        const int64_t hours = seedDayHours(t.estimated_hours_milli, logged, cap_hours);
        if (hours <= 0) break;
        // Adding the task's position to the day's puts different people on the tasks of one day,
        // as long as there are enough candidates, and changes the person from day to day.
        const std::string employee = employeeFor(t.qualification_id, i + n);
        if (employee.empty()) break;
        workorder::EntryView e = seedWrapped("seed entry", [&] {
          // One entry per task and day, so the two together make a distinct client reference.
          return wo().CreateEntry(
              ctx, *p, m,
              workorder::EntryInput{.client_ref = fmt::format("seed-{}-{}", t.id, d.String()),
                                    .employee_id = employee,
                                    .task_id = t.id,
                                    .work_date = d,
                                    .hours = hours});
        });
        // Approval needs each entry's version, so it is kept along with the id.
        made.push_back({e.row.id, e.row.version});
        logged += hours;
      }
      // Guards the division and leaves tasks without any booked hours untouched.
      if (t.estimated_hours_milli > 0 && logged > 0) {
        // In ten-thousandths of the estimate: 6000 booked of 10000 gives 6000, that is 60 percent.
        // Never above 10000.
        const int64_t bp = std::min<int64_t>(logged * 10000 / t.estimated_hours_milli, 10000);
        seedWrapped("seed progress", [&] {
          return wo().UpdateProgress(
              ctx, *p, m, t.id,
              workorder::ProgressInput{.client_ref = "seed-p-" + t.id, .progress_bp = bp});
        });
      }
    }
    // With no entries there is nothing to approve, so the call is left out.
    if (!made.empty()) {
      seedWrapped("seed approve", [&] { return wo().Approve(ctx, *p, m, made); });
    }
  }

  // Creates the orders of kManualOrders and runs each through start, past hours and completion,
  // then on to delivery or final billing. They borrow the service lines and work type of the first
  // accepted order; if it has no service line, none of them is created.
  void manualOrders(const workorder::OrderView& first, const std::vector<seedYardBoat>& boats,
                    const store::YardQuote& first_quote) {
    std::vector<yardquote::ManualLine> lines;
    for (const store::WorkOrderLine& l : first.lines) {
      // Two lines are enough for an order entered by hand.
      if (lines.size() == 2) break;
      if (itemType(first, l) != "service") continue;
      lines.push_back(yardquote::ManualLine{.item_id = l.item_id,
                                            .work_type_id = l.work_type_id,
                                            .qty = qty::Milli(l.qty_milli),
                                            .unit = money::Cents(l.unit_cents)});
    }
    if (lines.empty()) return;
    for (const ManualRow& row : kManualOrders) {
      workorder::OrderInput in;
      if (row.boat >= 0 && static_cast<size_t>(row.boat) < boats.size()) {
        in.customer_id = boats[row.boat].customer_id;
        in.vessel_id = boats[row.boat].vessel_id;
      } else {
        in.customer_id = first_quote.customer_id;
        in.vessel_id = first_quote.vessel_id;
      }
      in.work_type_id = first.row.work_type_id;
      in.billing_mode = "actual";
      in.planned_start_on = today.AddDays(row.start);
      in.planned_delivery_on = today.AddDays(row.delivery);
      in.notes = std::string(row.notes);
      in.manual_lines = lines;
      workorder::OrderView o =
          seedWrapped("seed order", [&] { return wo().CreateOrder(ctx, *p, m, in); });
      task(o.row.id, row.task);
      transition(o.row.id, o.row.version, "start", "");
      std::vector<workorder::TaskView> tasks = wo().ListTasks(ctx, *p, m, o.row.id);
      // Starts the day after the planned start, with at most 6 hours a day, and ends on the row's
      // last logged day.
      logPast(tasks, in.planned_start_on.AddDays(1), 6, today.AddDays(row.last_logged));
      // Approved hours may have moved the version, so the completion uses a fresh one.
      workorder::OrderView fresh = wo().GetOrder(ctx, *p, m, o.row.id);
      workorder::TransitionResult done = transition(o.row.id, fresh.row.version, "complete", "");
      // Noted with the row's final state, although the order is only completed at this point.
      // lifts() books a launch for the completed one and none for the delivered or invoiced ones.
      orders.push_back({o.row.id, o.row.vessel_id, in.planned_start_on, in.planned_delivery_on,
                        std::string(row.final_state)});
      // An order with neither of these states stays completed. The invoiced one gets a final
      // billing due in 30 days, the delivered one a further transition with the version that the
      // completion returned.
      if (row.final_state == "invoiced") {
        seedWrapped("seed final billing", [&] {
          return wo().CreateBilling(
              ctx, *p, m, o.row.id, false,
              workorder::BillingInput{.kind = "final", .due_on = today.AddDays(30)});
        });
      } else if (row.final_state == "delivered") {
        transition(o.row.id, done.order.version, "deliver", "");
      }
    }
  }

  // Picks up to `n` vessels without an order from this run, for lift jobs that have nothing to do
  // with the yard. They need a known draft and at most 20000 kg of displacement. Only the first 40
  // by name are looked at, so fewer than `n` can come back.
  std::vector<std::string> otherVessels(size_t n) const {
    std::vector<std::string> out;
    try {
      std::vector<store::Vessel> vessels;
      for (store::Vessel& v : store::AllVessels(ctx, a->db(), scope)) {
        if (v.draft_cm > 0 && v.displacement_kg <= 20000) vessels.push_back(std::move(v));
      }
      std::sort(vessels.begin(), vessels.end(), [](const store::Vessel& x, const store::Vessel& y) {
        return std::tie(x.name, x.id) < std::tie(y.name, y.id);
      });
      if (vessels.size() > 40) vessels.resize(40);
      std::set<std::string> busy;
      for (const seedYardOrder& o : orders) busy.insert(o.vessel);
      for (const store::Vessel& v : vessels) {
        if (out.size() == n) break;
        if (busy.count(v.id) == 0) out.push_back(v.id);
      }
    } catch (const Error&) {
      out.clear();
    }
    return out;
  }

  // Goes round the operators by turns; an empty id when the lift has none.
  std::string operatorAt(size_t k) const {
    return operators.empty() ? std::string() : operators[k % operators.size()];
  }

  // Works in two parts. Past haul-outs are booked and completed one by one on the second
  // application, whose clock is set back to the day in question; then today's and later bookings
  // are gathered in a list and made on the normal application.
  void lifts() {
    if (lift.empty() || !a->components().lifting) return;
    lifting::Service& past_lifting = *past.app->components().lifting;
    for (size_t i = 0; i < orders.size(); ++i) {
      const seedYardOrder& o = orders[i];
      if (o.status != "in_progress" && o.status != "on_hold") continue;
      // Set before the booking, so that the haul-out on the order's start day still lies ahead for
      // the service that books it.
      past.clock->Set(at(o.start, 7));
      // Each order gets a window of its own, four slots long: the third order, i = 2, takes slots
      // 40 to 44. Two orders that start on the same day therefore do not collide.
      const int64_t from = 32 + 4 * static_cast<int64_t>(i);
      std::optional<store::BookingView> b;
      try {
        b = past_lifting.CreateBooking(
            ctx, *p, m,
            lifting::BookingInput{.equipment_id = lift,
                                  .date = o.start,
                                  .from_slot = from,
                                  .to_slot = from + 4,
                                  .purpose = "haul_out",
                                  .work_order_id = o.id,
                                  .operator_employee_id = operatorAt(i),
                                  .note = "Alaggio per lavori"});
      } catch (const Error& e) {
        if (!LiftTolerated(e)) throw errors::Wrap("seed past haul-out", e);
      }
      // Empty after a tolerated refusal; there is then nothing to complete.
      if (!b) continue;
      // Moved to later on the same day, so that the completion comes after the booking.
      past.clock->Set(at(o.start, 12));
      seedWrapped("seed haul-out done",
                  [&] { return past_lifting.CompleteBooking(ctx, *p, m, b->id, b->version); });
    }

    std::vector<lifting::BookingInput> list;
    // Only adds to the list; the bookings themselves are made in the last loop.
    auto travel = [&](calendar::Date day, int64_t from, std::string_view purpose,
                      std::string work_order, std::string vessel, size_t op,
                      std::string_view note) {
      list.push_back(lifting::BookingInput{.equipment_id = lift,
                                           .date = day,
                                           .from_slot = from,
                                           .to_slot = from + 4,
                                           .purpose = std::string(purpose),
                                           .vessel_id = std::move(vessel),
                                           .work_order_id = std::move(work_order),
                                           .operator_employee_id = operatorAt(op),
                                           .note = std::string(note)});
    };
    // One booking at most per order, by its noted state: a haul-out on the start day for planned
    // orders, a launch today for completed ones, a launch on the delivery day for those in
    // progress.
    for (size_t i = 0; i < orders.size(); ++i) {
      const seedYardOrder& o = orders[i];
      if (o.status == "planned") {
        travel(o.start, 32, "haul_out", o.id, "", i, "Alaggio per lavori");
      } else if (o.status == "completed") {
        travel(today, 60, "launch", o.id, "", i, "Varo a fine lavori");
      } else if (o.status == "in_progress" && !o.delivery.Before(today) &&
                 o.delivery.Before(today.AddDays(8))) {
        travel(o.delivery, 64, "launch", o.id, "", i, "Varo a fine lavori");
      }
    }
    // Three, because the crane jobs refer to other vessels 1 to 3.
    const std::vector<std::string> others = otherVessels(3);
    if (!others.empty()) {
      // The same vessel is hauled out today and moved tomorrow, so these two belong together.
      travel(today, 40, "haul_out", "", others[0], 0, "Alaggio per controllo elica");
      travel(today.AddDays(1), 52, "move", "", others[0], 1, "Spostamento al capannone");
      // A bare request, with neither equipment nor day, left for planning. With a single other
      // vessel, back() is the one already used above.
      list.push_back(lifting::BookingInput{.purpose = "haul_out",
                                           .vessel_id = others.back(),
                                           .request_only = true,
                                           .note = "Da pianificare"});
    }
    if (!crane.empty()) {
      for (const CraneRow& row : kCraneJobs) {
        // The vessel number counts from 1; 0, or a number beyond the vessels found, makes a
        // booking without a vessel.
        list.push_back(lifting::BookingInput{
            .equipment_id = crane,
            .date = today.AddDays(row.day),
            .from_slot = row.from,
            .to_slot = row.to,
            .purpose = "other",
            .vessel_id = row.vessel > 0 && row.vessel <= others.size() ? others[row.vessel - 1]
                                                                        : std::string(),
            .operator_employee_id = operatorAt(row.op),
            .note = std::string(row.note)});
      }
    }
    lifting::Service& lifting = *a->components().lifting;
    for (size_t i = 0; i < list.size(); ++i) {
      // Each booking is tried on its own, so a tolerated refusal costs just that one. The position
      // in the list goes into the message of any other error.
      try {
        lifting.CreateBooking(ctx, *p, m, list[i]);
      } catch (const Error& e) {
        if (!LiftTolerated(e)) throw errors::Wrap(fmt::format("seed lifting booking {}", i), e);
      }
    }
  }
};

}  // namespace

// Relies on the drafts left by the yard catalogue step and returns without changes when there are
// none.
void seedYardOrders(const Context& ctx, app::App& a, const auth::Principal& p, SeedResult& r) {
  app::Components& c = a.components();
  if (!c.work_orders || !c.yard_quotes) return;
  // A single work order means that the step has run, or that the marina already has orders of its
  // own.
  if (store::CountWorkOrders(ctx, a.db(), seedDoneScope(r)) > 0) return;
  store::MarinaScope scope = store::ResolveMarinaScope(ctx, a.db(), r.marina_id);
  std::vector<store::YardQuote> drafts;
  std::string cursor;
  // Reads all pages, since the sort below has to see every draft; an empty cursor marks the last
  // page.
  do {
    store::Page<store::YardQuote> page = store::ListYardQuotes(
        ctx, a.db(), scope, 200,
        store::YardQuoteFilter{.status = "draft", .kind = "job", .cursor = cursor});
    drafts.insert(drafts.end(), page.items.begin(), page.items.end());
    cursor = page.next_cursor;
  } while (!cursor.empty());
  // Puts the drafts in order of their numbers, so that each one meets its row in kOrderPlan
  // whatever order the pages came in.
  std::sort(drafts.begin(), drafts.end(), [](const store::YardQuote& x, const store::YardQuote& y) {
    return std::tie(x.year, x.number) < std::tie(y.year, y.number);
  });
  // The drafts beyond the table's five rows stay drafts.
  if (drafts.size() > std::size(kOrderPlan)) drafts.resize(std::size(kOrderPlan));
  if (drafts.empty()) return;

  seedYard y;
  y.a = &a;
  y.ctx = ctx;
  y.p = &p;
  y.m = r.marina_id;
  y.scope = scope;
  y.loc = seedPlannerLocation(ctx, a, scope);
  y.now = a.clock().Now();
  y.today = calendar::In(y.now, y.loc.get());
  y.load();
  // The same choice with the same count as in the catalogue step. The boat positions in
  // kManualOrders refer to this list.
  std::vector<seedYardBoat> boats = seedYardBoats(ctx, a, scope, 10, y.today);
  std::map<std::string, std::string> ashore;
  for (const seedYardBoat& b : boats) ashore[b.vessel_id] = b.allocation_id;
  // Released on every way out; it shares the application's database and closes nothing.
  y.past = seedClockApp(ctx, a, y.now);

  std::optional<workorder::OrderView> first;
  for (size_t i = 0; i < drafts.size(); ++i) {
    const store::YardQuote& q = drafts[i];
    yardquote::AcceptResult accepted = seedWrapped(
        "yard quote accept", [&] { return c.yard_quotes->Accept(ctx, p, y.m, q.id, q.version); });
    // Without a work order the draft is passed over. Rows are counted by draft and not by order,
    // so the drafts after it keep their own rows.
    if (accepted.order.work_order_id.empty()) continue;
    workorder::OrderView o = y.prepare(accepted.order.work_order_id,
                                       seedIDOf(ashore, q.vessel_id), i + 1);
    // Kept as it was before advance(), with the lines that manualOrders() copies.
    if (i == 0) first = o;
    y.advance(o, i + 1);
  }
  // Empty when the first draft gave no order; the orders by hand and all lift bookings are then
  // left out.
  if (!first) return;
  y.manualOrders(*first, boats, drafts[0]);
  // Comes last, because it plans the bookings from the orders gathered by both parts above and
  // avoids their vessels when it picks others.
  y.lifts();
}

}  // namespace vorlo::demo
