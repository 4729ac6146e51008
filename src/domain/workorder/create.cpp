// Orders opened by hand: their numbering, budget lines, tasks and frozen rates.
#include <nlohmann/json.hpp>

#include "base/utf8.h"
#include "domain/audit/audit.h"
#include "domain/auth/errors.h"
#include "domain/event/payloads.h"
#include "domain/workorder/service.h"
#include "domain/workorder/tasks.h"
#include "domain/yardquote/service.h"
#include "qty/milli.h"
#include "store/db/errors.h"
#include "store/numbering.h"
#include "store/work_tasks.h"

namespace vorlo::workorder {

// The text is trimmed first and then cut at n characters, not bytes: DecodeRune moves i past one
// whole UTF-8 sequence per step, so a multi-byte letter is never split. With n = 200, a
// description of 250 letters keeps its first 200, and shorter text comes back whole.
std::string Clip(std::string_view text, size_t n) {
  const std::string_view t = TrimSpace(text);
  size_t i = 0;
  size_t runes = 0;
  while (i < t.size() && runes < n) {
    DecodeRune(t, i);
    ++runes;
  }
  return std::string(t.substr(0, i));
}

namespace {

// The empty string is not a mode here. CreateOrder lets it through before asking, and newOrder
// turns it into "actual".
bool isBillingMode(std::string_view m) {
  return m == "actual" || m == "fixed" || m == "progress";
}

}  // namespace

// Field errors are collected and thrown together at the end, so the caller learns of all of them
// in one answer. The order is also changed: both notes are trimmed in place, and those trimmed
// values are what newOrder stores.
void Service::validateOrderRefs(const Context& ctx, store::Runner& r,
                                const store::MarinaScope& scope, store::WorkOrder& o) const {
  auth::ValidationError v;
  if (!o.work_type_id.empty() && !store::WOWorkTypesExist(ctx, r, scope, {o.work_type_id})) {
    v.Add("work_type_id", "invalid");
  }
  // The format check comes first, so a malformed id short-circuits and never reaches the query.
  if (!o.responsible_user_id.empty() &&
      (!store::ValidID(o.responsible_user_id) ||
       !store::WOUserInMarina(ctx, r, scope, o.responsible_user_id))) {
    v.Add("responsible_user_id", "invalid");
  }
  // The allocation is looked up together with the order's vessel, so vessel_id must be set before
  // this method runs.
  if (!o.allocation_id.empty() &&
      !store::WOAllocationOfVessel(ctx, r, scope, o.allocation_id, o.vessel_id)) {
    v.Add("allocation_id", "invalid");
  }
  // The dates are compared only when both are given, and starting and delivering on the same day
  // is allowed.
  if (!o.planned_start_on.IsZero() && !o.planned_delivery_on.IsZero() &&
      o.planned_delivery_on.Before(o.planned_start_on)) {
    v.Add("planned_delivery_on", "before_start");
  }
  o.position_note = std::string(TrimSpace(o.position_note));
  o.notes = std::string(TrimSpace(o.notes));
  if (CountRunes(o.position_note) > 200) v.Add("position_note", "too_long");
  if (CountRunes(o.notes) > 2000) v.Add("notes", "too_long");
  v.ThrowIfAny();
}

// Rows are loaded in bulk, then the lines are checked one by one in input order, and the first bad
// line throws. The returned lines have no work_order_id or seq yet, because the order does not
// exist at this point; CreateOrder fills both in.
std::vector<store::WorkOrderLine> Service::manualLines(
    const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
    const std::vector<yardquote::ManualLine>& lines, std::string_view default_work_type) const {
  std::vector<store::WorkOrderLine> out;
  if (lines.empty()) return out;
  std::vector<std::string> item_ids;
  std::vector<std::string> work_types;
  for (const auto& l : lines) {
    item_ids.push_back(l.item_id);
    if (!l.work_type_id.empty()) work_types.push_back(l.work_type_id);
  }
  std::map<std::string, store::Item> items;
  for (store::Item& it : store::ItemsByIDs(ctx, r, scope, store::ValidIDs(item_ids))) {
    // The key is copied out first, since it lives inside the object that is moved into the map.
    std::string id = it.id;
    items.emplace(std::move(id), std::move(it));
  }
  const std::map<std::string, int64_t> costs = store::WOItemCosts(ctx, r, scope, item_ids);
  // A labour item is billed by the qualification that names it; the last in sort order wins.
  std::map<std::string, std::string> qual_of_item;
  for (const store::YardQualification& q : store::WOActiveQualifications(ctx, r, scope)) {
    if (!q.labour_item_id.empty()) qual_of_item[q.labour_item_id] = q.id;
  }
  // std::unique only drops equal neighbours, hence the sort before it.
  std::sort(work_types.begin(), work_types.end());
  work_types.erase(std::unique(work_types.begin(), work_types.end()), work_types.end());
  // The work types are checked as one set, so this error carries no line index, unlike those
  // raised in the loop.
  if (!store::WOWorkTypesExist(ctx, r, scope, work_types)) {
    throw auth::MakeValidationError("manual_lines.work_type_id", "invalid");
  }
  const Time now = Now();
  for (size_t i = 0; i < lines.size(); ++i) {
    const yardquote::ManualLine& in = lines[i];
    const std::string at = "manual_lines[" + std::to_string(i) + "]";
    auto item = items.find(in.item_id);
    // An id that brought back no row, whether malformed or unknown, is caught here and reported
    // with its line index.
    if (item == items.end()) throw auth::MakeValidationError(at + ".item_id", "invalid");
    const std::string work_type =
        in.work_type_id.empty() ? std::string(default_work_type) : in.work_type_id;
    if (work_type.empty()) throw auth::MakeValidationError(at + ".work_type_id", "required");
    // With negatives refused here and larger discounts refused below, the total always lies
    // between 0 and the amount.
    if (in.qty.value() < 0 || in.unit.value() < 0 || in.discount.value() < 0) {
      throw auth::MakeValidationError(at, "negative");
    }
    money::Cents amount;
    try {
      // The quantity is in thousandths: 1500 at 1000 cents gives 1500 cents. A discount of 500
      // then leaves 1000.
      amount = in.qty.MulCents(in.unit);
    } catch (const Error&) {
      throw auth::MakeValidationError(at + ".qty_milli", "overflow");
    }
    if (in.discount > amount) throw auth::MakeValidationError(at + ".discount_cents", "too_large");
    const money::Cents total = amount - in.discount;
    const account::VAT vat{item->second.vat_rate_bp, item->second.vat_nature,
                           item->second.price_includes_vat};
    account::NetVAT nv;
    int64_t gross = 0;
    try {
      // The item's flag decides how the total is split. At 2200 basis points, 1000 becomes 1000 +
      // 220 when the price excludes VAT, and 820 + 180 when it includes it.
      nv = account::vatOf(total, vat);
      // Net and VAT can each fit in 64 bits while their sum does not. The throw lands in the catch
      // just below, so both failures give the same field error.
      if (__builtin_add_overflow(nv.net.value(), nv.vat.value(), &gross)) {
        throw Error(money::kErrOverflow);
      }
    } catch (const Error&) {
      throw auth::MakeValidationError(at + ".qty_milli", "overflow");
    }
    store::WorkOrderLine l;
    l.id = store::NewID();
    l.origin = "manual";
    l.item_id = in.item_id;
    l.work_type_id = work_type;
    l.description = Clip(in.description, 500);
    l.qty_milli = in.qty.value();
    l.unit_cents = in.unit.value();
    l.discount_cents = in.discount.value();
    l.net_cents = nv.net.value();
    l.vat_cents = nv.vat.value();
    l.gross_cents = gross;
    l.vat_rate_bp = vat.rate_bp;
    l.vat_nature = vat.nature;
    l.price_includes_vat = vat.price_includes_vat;
    if (auto c = costs.find(in.item_id); c != costs.end()) l.unit_cost_cents = c->second;
    // A labour quantity is read as hours, so 2500 means 2.5 hours. A labour item that no active
    // qualification names still gets its hours, only without a qualification.
    if (item->second.item_type == "labour") {
      if (auto q = qual_of_item.find(in.item_id); q != qual_of_item.end()) {
        l.qualification_id = q->second;
      }
      l.estimated_hours_milli = in.qty.value();
    }
    l.created_at = l.updated_at = now;
    out.push_back(std::move(l));
  }
  return out;
}

// Year and number come from the marina's local date, not from UTC. The insert runs in the caller's
// transaction, so a later throw takes the row back, and o.id is valid for lines and tasks only
// after this call.
void Service::newOrder(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                       store::WorkOrder& o) const {
  const calendar::Date today = Today(ctx, r, scope);
  o.year = today.Year();
  o.number = store::NextNumber(ctx, r, scope, today.Year(), "work_order");
  o.id = store::NewID();
  o.status = std::string(kStatusPlanned);
  if (o.billing_mode.empty()) o.billing_mode = "actual";
  o.created_at = o.updated_at = Now();
  o.version = 0;
  store::InsertWorkOrder(ctx, r, scope, o);
}

// Catalogue prices only fill gaps: an item that already has a unit price in the snapshot keeps it.
// Callers must therefore put the budget line prices in first.
void Service::labourRates(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                          RateSnapshot& snap, calendar::Date day) const {
  for (const store::YardQualification& q : store::WOActiveQualifications(ctx, r, scope)) {
    if (q.labour_item_id.empty()) continue;
    snap.labour_items[q.id] = q.labour_item_id;
    // The link from qualification to item is recorded before this skip, so it exists even when the
    // price came from a line.
    if (snap.units.contains(q.labour_item_id)) continue;
    auto [price, found] = CatalogPrice(ctx, r, scope, q.labour_item_id, day);
    if (found) snap.units[q.labour_item_id] = price;
  }
}

// Lines go in before tasks because a task names its line in source_line_id. Completion comes last,
// since it reads the stored tasks back.
void Service::insertBudget(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                           const store::WorkOrder& o, std::vector<store::WorkOrderLine>& lines,
                           std::vector<store::WorkTask>& tasks) const {
  try {
    store::InsertWorkOrderLines(ctx, r, scope, lines);
  } catch (const Error& e) {
    // A reference broken at insert time becomes a field error; every other database error passes
    // through unchanged.
    if (store::IsForeignKeyViolation(e)) throw auth::MakeValidationError("lines", "invalid");
    throw;
  }
  for (store::WorkTask& t : tasks) store::InsertWorkTask(ctx, r, scope, t);
  recomputeCompletion(ctx, r, scope, o.id);
}

// Cancelled tasks are left out of both vectors, so index i means the same task in each. An order
// without tasks passes two empty vectors.
void Service::recomputeCompletion(const Context& ctx, store::Runner& r,
                                  const store::MarinaScope& scope,
                                  std::string_view order_id) const {
  std::vector<int64_t> progress;
  std::vector<qty::Milli> estimates;
  for (const store::WorkTask& t :
       store::WorkTasksOfOrders(ctx, r, scope, {std::string(order_id)})) {
    if (t.status == kTaskCancelled) continue;
    progress.push_back(t.progress_bp);
    estimates.emplace_back(t.estimated_hours_milli);
  }
  store::SetWorkOrderCompletion(ctx, r, scope, account::Completion(progress, estimates),
                                order_id);
}

// Checks that need no transaction come first. Inside it, references and prices are settled before
// newOrder takes a number, then lines, tasks and rates are written, and the audit entry and event
// share the same commit. The view is read back after the commit.
OrderView Service::CreateOrder(const Context& ctx, const Principal& p, std::string_view marina_id,
                               const OrderInput& in) const {
  const store::MarinaScope scope =
      p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kYardManage);
  if (!in.billing_mode.empty() && !isBillingMode(in.billing_mode)) {
    throw auth::MakeValidationError("billing_mode", "invalid");
  }
  if (!in.selections.empty() && pricer_ == nullptr) {
    throw auth::MakeValidationError("selections", "unavailable");
  }
  const audit::Actor actor = p.Actor();

  std::string id;
  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    // A bad vessel is reported under customer_id too, because the pair is checked as one.
    if (!store::ValidID(in.customer_id) || !store::ValidID(in.vessel_id) ||
        !store::WOCustomerVesselExist(c, tx, scope, in.customer_id, in.vessel_id)) {
      throw auth::MakeValidationError("customer_id", "invalid");
    }
    store::WorkOrder o;
    o.customer_id = in.customer_id;
    o.vessel_id = in.vessel_id;
    o.work_type_id = in.work_type_id;
    o.responsible_user_id = in.responsible_user_id;
    o.billing_mode = in.billing_mode;
    o.planned_start_on = in.planned_start_on;
    o.planned_delivery_on = in.planned_delivery_on;
    o.allocation_id = in.allocation_id;
    o.position_note = in.position_note;
    o.notes = in.notes;
    o.created_by_user_id = p.user_id;
    validateOrderRefs(c, tx, scope, o);

    const calendar::Date today = Today(c, tx, scope);
    std::vector<store::WorkOrderLine> manual =
        manualLines(c, tx, scope, in.manual_lines, in.work_type_id);
    yardquote::PricedOrderLines priced;
    if (!in.selections.empty()) {
      priced = pricer_->PriceOrderLinesTx(c, tx, scope, in.customer_id, in.vessel_id, today,
                                          in.selections, in.job_inputs);
    }
    newOrder(c, tx, scope, o);
    const Time now = Now();

    std::vector<store::WorkOrderLine> lines;
    std::vector<store::WorkTask> tasks;
    // The sequence follows the size of the task list, so manual tasks continue after the priced
    // ones. The line is read by reference and must not have been moved from yet.
    auto addTask = [&](const store::WorkOrderLine& l, std::string title,
                       std::vector<ChecklistItem> checklist) {
      store::WorkTask t;
      t.id = store::NewID();
      t.work_order_id = o.id;
      t.seq = static_cast<int64_t>(tasks.size()) + 1;
      t.title = std::move(title);
      t.qualification_id = l.qualification_id;
      t.work_type_id = l.work_type_id;
      t.estimated_hours_milli = l.estimated_hours_milli;
      t.status = std::string(kTaskTodo);
      t.checklist = store::JSON(ChecklistJSON(checklist));
      t.source_line_id = l.id;
      t.created_at = t.updated_at = now;
      tasks.push_back(std::move(t));
    };
    std::vector<PricedLine> priced_lines;
    for (const yardquote::price::Line& pl : priced.lines) {
      // One unpriced line refuses the whole order; the throw also rolls back the order row
      // inserted above.
      if (!pl.issues.empty()) throw Error(kErrNoPrice);
      PricedLine row;
      store::WorkOrderLine& l = row.line;
      l.item_id = pl.spec.item_id;
      l.work_type_id = pl.spec.work_type_id;
      l.qualification_id = pl.qualification_id;
      l.description = pl.spec.description;
      l.qty_milli = pl.qty.value();
      l.unit_cents = pl.unit.value();
      l.discount_cents = pl.discount.value();
      l.net_cents = pl.net.value();
      l.vat_cents = pl.vat.value();
      l.gross_cents = pl.gross.value();
      l.vat_rate_bp = pl.vat_data.rate_bp;
      l.vat_nature = pl.vat_data.nature;
      l.price_includes_vat = pl.vat_data.price_includes_vat;
      l.unit_cost_cents = pl.unit_cost.value();
      l.estimated_hours_milli = pl.estimated_hours.value();
      row.task = pl.spec.task;
      priced_lines.push_back(std::move(row));
    }
    BudgetRows rows = QuoteLines(o, "manual", "", 1, 1, priced_lines, priced.snapshot, now);
    lines = std::move(rows.lines);
    tasks = std::move(rows.tasks);
    // Manual lines follow the priced ones: after two priced lines the first manual line gets seq
    // 3. The task is built before the line is moved into the list.
    for (store::WorkOrderLine& l : manual) {
      l.work_order_id = o.id;
      l.seq = static_cast<int64_t>(lines.size()) + 1;
      // A plain material line has neither a qualification nor hours, so it creates no task.
      if (!l.qualification_id.empty() || l.estimated_hours_milli > 0) {
        std::string title = Clip(l.description, 200);
        addTask(l, title.empty() ? std::string(kNoTaskTitle) : std::move(title), {});
      }
      lines.push_back(std::move(l));
    }
    // An order without a work type of its own takes that of its first line, which is a priced one
    // if there are any.
    if (o.work_type_id.empty() && !lines.empty()) o.work_type_id = lines.front().work_type_id;

    RateSnapshot snap;
    // A later line overwrites an earlier one for the same item: a priced line at 5000 followed by
    // a manual one at 4000 freezes 4000.
    for (const store::WorkOrderLine& l : lines) {
      snap.units[l.item_id] = money::Cents(l.unit_cents);
      snap.vat[l.item_id] = account::VAT{l.vat_rate_bp, l.vat_nature, l.price_includes_vat};
    }
    // This runs after the loop above so that the line prices win over the catalogue.
    labourRates(c, tx, scope, snap, today);
    o.rate_snapshot = store::JSON(RateSnapshotJSON(snap));
    try {
      // The row was inserted before its rates were known, so a second write limited to these two
      // columns completes it.
      store::UpdateWorkOrder(c, tx, scope, o, o.version, now, {"rate_snapshot", "work_type_id"});
    } catch (const Error& e) {
      throw VersionErr(e);
    }
    insertBudget(c, tx, scope, o, lines, tasks);

    const nlohmann::ordered_json diff = {{"number", OrderNumber(o.year, o.number)},
                                         {"billing_mode", o.billing_mode},
                                         {"lines", lines.size()},
                                         {"tasks", tasks.size()}};
    Audit(c, tx, scope, actor, "work_order.create", "work_order", o.id, diff.dump());
    event::WorkOrderStatusChangedData data;
    data.work_order_id = o.id;
    data.to = o.status;
    Emit(c, tx, scope, "work_order.status_changed", data);
    id = o.id;
  });
  return GetOrder(ctx, p, marina_id, id);
}

}  // namespace vorlo::workorder
