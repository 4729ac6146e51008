// Materials and supplier costs of an order: stock movements, which freeze their unit cost and
// price when recorded, and external costs, priced with the marina's markup when no price is
// given. Both lock the order first, so that returns are compared with what was issued one after
// the other and nothing is added while the order is invoiced or cancelled.
#include <nlohmann/json.hpp>

#include "base/utf8.h"
#include "domain/audit/audit.h"
#include "domain/auth/errors.h"
#include "domain/event/payloads.h"
#include "domain/workorder/service.h"
#include "store/catalog.h"
#include "store/db/errors.h"
#include "store/work_order_billing.h"

namespace vorlo::workorder {

namespace {

// The callers pass their open transaction as the runner and come here last, once the row and its
// audit entry are written.
void emitOrderChange(const Service& svc, const Context& ctx, store::Runner& r,
                     const store::MarinaScope& scope, std::string_view order_id,
                     std::string_view entity, std::string_view entity_id) {
  event::WorkOrderChangedData data;
  data.work_order_id = std::string(order_id);
  data.entity = std::string(entity);
  data.entity_id = std::string(entity_id);
  svc.Emit(ctx, r, scope, "work_order.changed", data);
}

// The store's row or "auth: not found".
store::WorkOrder orderOrNotFound(const Context& ctx, store::Runner& r,
                                 const store::MarinaScope& scope, std::string_view id) {
  // A malformed id gets the same answer as a missing order, before any query is made.
  if (!store::ValidID(id)) throw Error(auth::kErrNotFound);
  try {
    return store::GetWorkOrder(ctx, r, scope, id);
  } catch (const Error& e) {
    throw VersionErr(e);
  }
}

}  // namespace

// Locks the order and decides whether material or cost may still be added to it. The flag in the
// result marks the addition as late: false for an order open for work, true for an invoiced one
// when the caller acts as yard manager. In any other case, a delivered or cancelled order
// included, it throws kErrOrderClosed. Must run inside the transaction that writes the row, since
// the lock has to hold until then.
std::pair<store::WorkOrder, bool> Service::materialTarget(const Context& ctx, store::Runner& r,
                                                          const store::MarinaScope& scope,
                                                          auth::Permission acting,
                                                          std::string_view order_id) const {
  store::WorkOrder o;
  try {
    if (!store::ValidID(order_id)) throw Error(store::kErrNotFound);
    o = store::LockWorkOrder(ctx, r, scope, order_id);
  } catch (const Error& e) {
    if (errors::Is(e, store::kErrNotFound)) {
      // Here the order id is treated as a field of the input, so a missing order is a validation
      // error and not "not found".
      throw auth::MakeValidationError("work_order_id", "invalid");
    }
    throw;
  }
  if (IsOpenForWork(o.status)) return {std::move(o), false};
  if (o.status == kStatusInvoiced && acting == auth::Permission::kYardManage) {
    return {std::move(o), true};
  }
  throw Error(kErrOrderClosed);
}

// Records one issue or return of stock. Input and worker rights are checked before the transaction
// opens; whatever depends on the order, its task, the item or earlier movements is checked inside
// it, after the order is locked.
MovementView Service::CreateMovement(const Context& ctx, const Principal& p,
                                     std::string_view marina_id, const MovementInput& in) const {
  const WorkerAccess w = WorkerScope(ctx, p, marina_id, {});
  auth::ValidationError v;
  if (in.kind != "issue" && in.kind != "return") v.Add("kind", "invalid");
  // The quantity is positive for returns as well; the direction is carried by kind alone.
  if (in.qty <= 0) v.Add("qty_milli", "invalid");
  if ((in.unit_cost && *in.unit_cost < 0) || (in.unit_price && *in.unit_price < 0)) {
    v.Add("unit_price_cents", "negative");
  }
  const std::string note(TrimSpace(in.note));
  if (CountRunes(note) > 500) v.Add("note", "too_long");
  v.ThrowIfAny();
  // Someone acting with the timesheet permission needs the marina's setting and must name a task.
  // AssignedTask is called for its check alone, its result is not used.
  if (w.permission == auth::Permission::kYardTimesheets) {
    if (!Settings(ctx, *d_.db, w.scope).workers_issue_materials || in.task_id.empty()) {
      throw Error(auth::kErrForbidden);
    }
    // A malformed task id is answered with the same error as a missing permission, before the
    // lookup.
    if (!store::ValidID(in.task_id)) throw Error(auth::kErrForbidden);
    AssignedTask(ctx, *d_.db, w, in.task_id);
  }
  const audit::Actor actor = p.Actor();
  MovementView out;
  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    const store::MarinaScope& scope = w.scope;
    // Comes first in the transaction: the lock taken here keeps a second return from being
    // compared with the same issued quantity at the same time.
    auto [order, late] = materialTarget(c, tx, scope, w.permission, in.work_order_id);
    if (!in.task_id.empty()) {
      bool ok = store::ValidID(in.task_id);
      if (ok) {
        try {
          // The task has to belong to this very order. A task of another order and one that does
          // not exist give the same error.
          ok = store::GetWorkTask(c, tx, scope, in.task_id).work_order_id == order.id;
        } catch (const Error& e) {
          if (!errors::Is(e, store::kErrNotFound)) throw;
          ok = false;
        }
      }
      if (!ok) throw auth::MakeValidationError("task_id", "invalid");
    }
    store::Item item;
    try {
      if (!store::ValidID(in.item_id)) throw Error(store::kErrNotFound);
      item = store::GetItem(c, tx, scope, in.item_id);
    } catch (const Error& e) {
      if (!errors::Is(e, store::kErrNotFound)) throw;
      throw auth::MakeValidationError("item_id", "invalid");
    }
    // Other item types cannot be moved as stock and are reported like an unknown item.
    if (item.item_type != "material" && item.item_type != "product") {
      throw auth::MakeValidationError("item_id", "invalid");
    }
    // With a net issued quantity of 3000, a return of 3000 passes and one of 3001 is refused. The
    // sum covers the order and item as a whole, not the task named in the input.
    if (in.kind == "return" &&
        store::NetIssuedQty(c, tx, scope, order.id, item.id) < in.qty) {
      throw Error(kErrReturnExceedsIssued);
    }
    store::StockMovement m;
    m.id = store::NewID();
    m.work_order_id = order.id;
    m.task_id = in.task_id;
    m.item_id = item.id;
    m.kind = in.kind;
    m.qty_milli = in.qty;
    // A missing date becomes the marina's current day, and the catalogue price below is looked up
    // for that date.
    m.moved_on = in.moved_on.IsZero() ? Today(c, tx, scope) : in.moved_on;
    if (in.unit_cost) {
      m.unit_cost_cents = *in.unit_cost;
    } else {
      // An item without a known cost does not stop the movement; the row then keeps its initial
      // unit cost.
      const auto costs = store::WOItemCosts(c, tx, scope, {item.id});
      if (auto it = costs.find(item.id); it != costs.end()) m.unit_cost_cents = it->second;
    }
    // The price comes from the first source that has one: the input, the order's rate snapshot,
    // then the catalogue on the day of the movement. If the snapshot holds 4500 for the item, 4500
    // is stored whatever the catalogue says now. Only a price from the input sets
    // price_overridden.
    if (in.unit_price) {
      m.unit_price_cents = *in.unit_price;
      m.price_overridden = true;
    } else {
      // A snapshot that is empty or cannot be read yields empty maps, which leads on to the
      // catalogue.
      const RateSnapshot snap = RateSnapshotOf(order.rate_snapshot.bytes());
      if (auto it = snap.units.find(item.id); it != snap.units.end()) {
        m.unit_price_cents = it->second.value();
      } else {
        auto [price, found] = CatalogPrice(c, tx, scope, item.id, m.moved_on);
        // Without any price the movement is refused, not stored at zero, and this holds for
        // returns too.
        if (!found) throw Error(kErrNoPrice);
        m.unit_price_cents = price.value();
      }
    }
    m.note = note;
    m.late = late;
    m.created_by_user_id = p.user_id;
    m.created_at = Now();
    store::InsertStockMovement(c, tx, scope, m);
    const nlohmann::ordered_json diff = {{"work_order_id", m.work_order_id},
                                         {"item_id", m.item_id},
                                         {"kind", m.kind},
                                         {"qty_milli", m.qty_milli},
                                         {"unit_cost_cents", m.unit_cost_cents},
                                         {"unit_price_cents", m.unit_price_cents},
                                         {"price_overridden", m.price_overridden},
                                         {"late", m.late}};
    Audit(c, tx, scope, actor, "stock_movement.create", "stock_movement", m.id, diff.dump());
    emitOrderChange(*this, c, tx, scope, order.id, "stock_movement", m.id);
    // The row is moved out last because the audit entry and the event above still read its id.
    out = MovementView{.row = std::move(m), .item_code = item.code};
  });
  return out;
}

MovementPage Service::ListMovements(const Context& ctx, const Principal& p,
                                    std::string_view marina_id, const MovementFilter& f) const {
  const store::MarinaScope scope = ReadScope(ctx, p, marina_id);
  // Zero or a negative limit means 50, and larger requests are cut: 500 becomes 200.
  const int64_t limit = f.limit <= 0 ? 50 : std::min<int64_t>(f.limit, 200);
  store::Page<store::StockMovement> page = store::ListStockMovements(
      ctx, *d_.db, scope, limit,
      store::StockMovementFilter{.work_order_id = f.work_order_id,
                                 .item_id = f.item_id,
                                 .from = f.from,
                                 .to = f.to,
                                 .cursor = f.cursor});
  std::vector<std::string> ids;
  for (const auto& m : page.items) ids.push_back(m.item_id);
  std::map<std::string, std::string> codes;
  // The codes of the whole page are fetched in one call, not row by row.
  for (const store::Item& it : store::ItemsByIDs(ctx, *d_.db, scope, store::ValidIDs(ids))) {
    codes[it.id] = it.code;
  }
  MovementPage out;
  out.next_cursor = std::move(page.next_cursor);
  for (store::StockMovement& m : page.items) {
    auto code = codes.find(m.item_id);
    // An item that the lookup did not return leaves the code empty; the movement is still listed.
    std::string item_code = code == codes.end() ? std::string() : code->second;
    out.items.push_back(MovementView{.row = std::move(m), .item_code = std::move(item_code)});
  }
  return out;
}

// Trims, completes and checks the cost in place, so callers must store the same object they passed
// in. Plain field errors are gathered and thrown together; the checks that need settings or a
// lookup follow and stop at the first error. price_given tells whether price_cents is to be kept
// or worked out from the cost.
void Service::validateExternal(const Context& ctx, store::Runner& r,
                               const store::MarinaScope& scope, store::WorkOrderExternalCost& c,
                               bool price_given) const {
  auth::ValidationError v;
  c.supplier_name = std::string(TrimSpace(c.supplier_name));
  c.reference = std::string(TrimSpace(c.reference));
  c.description = std::string(TrimSpace(c.description));
  // Counted after trimming, so a name made of spaces is refused as empty.
  if (c.supplier_name.empty() || CountRunes(c.supplier_name) > 100) {
    v.Add("supplier_name", "invalid");
  }
  if (CountRunes(c.reference) > 60) v.Add("reference", "too_long");
  if (CountRunes(c.description) > 500) v.Add("description", "too_long");
  if (c.cost_cents < 1) v.Add("cost_cents", "invalid");
  // A price that was not given is not checked, as it is overwritten below.
  if (price_given && c.price_cents < 0) v.Add("price_cents", "negative");
  v.ThrowIfAny();
  const store::YardSettings settings = Settings(ctx, r, scope);
  if (!price_given) {
    // A cost so large that its markup leaves the range of cents is no cost at all.
    try {
      // The markup is in basis points: a cost of 10000 cents with a markup of 1500 gives 10000 *
      // 11500 / 10000 = 11500 cents.
      c.price_cents = money::Cents(c.cost_cents)
                          .MulRatChecked(10000 + settings.external_markup_bp, 10000)
                          .value();
    } catch (const Error&) {
      throw auth::MakeValidationError("cost_cents", "invalid");
    }
  }
  // The marina's default item fills in before the check below, so a billable cost is refused only
  // when neither the input nor the settings name one. A cost that is not billable may go without
  // an item.
  if (c.item_id.empty()) c.item_id = settings.external_item_id;
  if (c.billable && c.item_id.empty()) throw auth::MakeValidationError("item_id", "required");
  if (!c.item_id.empty()) {
    try {
      if (!store::ValidID(c.item_id)) throw Error(store::kErrNotFound);
      // Called only to see whether the item exists; the row is not used.
      store::GetItem(ctx, r, scope, c.item_id);
    } catch (const Error& e) {
      if (!errors::Is(e, store::kErrNotFound)) throw;
      throw auth::MakeValidationError("item_id", "invalid");
    }
  }
  // The work type is optional, and a malformed id is turned away before the query.
  if (!c.work_type_id.empty() &&
      (!store::ValidID(c.work_type_id) ||
       !store::WOWorkTypesExist(ctx, r, scope, {c.work_type_id}))) {
    throw auth::MakeValidationError("work_type_id", "invalid");
  }
}

// Adds a supplier cost to an order. The row is prepared once from the input; the date, the price
// and the late flag are settled inside the transaction, under the order's lock.
store::WorkOrderExternalCost Service::CreateExternal(const Context& ctx, const Principal& p,
                                                     std::string_view marina_id,
                                                     std::string_view order_id,
                                                     const ExternalInput& in) const {
  const store::MarinaScope scope =
      p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kYardManage);
  // Answers "not found" for an unknown order. Without this step materialTarget would report it as
  // an invalid field.
  orderOrNotFound(ctx, *d_.db, scope, order_id);
  store::WorkOrderExternalCost cost;
  // Drawn outside the transaction, so that repeated attempts and the read at the end use the same
  // id.
  cost.id = store::NewID();
  cost.work_order_id = std::string(order_id);
  cost.supplier_name = in.supplier_name;
  cost.reference = in.reference;
  cost.incurred_on = in.incurred_on;
  cost.description = in.description;
  cost.work_type_id = in.work_type_id;
  cost.cost_cents = in.cost;
  cost.billable = in.billable.value_or(true);
  // The 0 only stands in for a missing price: validateExternal is told separately whether one was
  // given, so a price of 0 in the input is kept as such.
  cost.price_cents = in.price.value_or(0);
  cost.item_id = in.item_id;
  cost.created_by_user_id = p.user_id;
  const audit::Actor actor = p.Actor();
  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::WorkOrderExternalCost row = cost;  // each attempt starts from the input
    // Authorize has already demanded the manager's permission, so an invoiced order is accepted
    // here and the cost is marked late.
    const bool late =
        materialTarget(c, tx, scope, auth::Permission::kYardManage, order_id).second;
    if (row.incurred_on.IsZero()) row.incurred_on = Today(c, tx, scope);
    validateExternal(c, tx, scope, row, in.price.has_value());
    row.late = late;
    row.created_at = row.updated_at = Now();
    store::InsertExternalCost(c, tx, scope, row);
    const nlohmann::ordered_json diff = {{"work_order_id", row.work_order_id},
                                         {"cost_cents", row.cost_cents},
                                         {"price_cents", row.price_cents},
                                         {"billable", row.billable},
                                         {"late", row.late}};
    Audit(c, tx, scope, actor, "external_cost.create", "external_cost", row.id, diff.dump());
    emitOrderChange(*this, c, tx, scope, row.work_order_id, "external_cost", row.id);
  });
  // Read again after the transaction, so the caller gets the row as stored.
  return store::GetExternalCost(ctx, *d_.db, scope, cost.id);
}

// The common frame of updating and deleting a cost: permission, transaction, order lock, version
// and status checks, then the given change. The change runs inside the transaction and may run
// again on a new attempt, so it must not build on what an earlier run left behind.
void Service::externalChange(
    const Context& ctx, const Principal& p, std::string_view marina_id, std::string_view cost_id,
    int64_t expected_version,
    const std::function<void(const Context&, store::Tx&, const store::MarinaScope&,
                             const audit::Actor&, store::WorkOrderExternalCost&)>& change) const {
  const store::MarinaScope scope =
      p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kYardManage);
  const audit::Actor actor = p.Actor();
  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::WorkOrderExternalCost cost;
    store::WorkOrder order;
    try {
      if (!store::ValidID(cost_id)) throw Error(store::kErrNotFound);
      // The cost has to be read before the lock, since only it names the order. Both callers
      // therefore hand expected_version to the store's write as well, and do not rely on the
      // comparison below alone.
      cost = store::GetExternalCost(c, tx, scope, cost_id);
      order = store::LockWorkOrder(c, tx, scope, cost.work_order_id);
    } catch (const Error& e) {
      throw VersionErr(e);
    }
    if (cost.version != expected_version) throw Error(kErrVersionMismatch);
    // Stricter than materialTarget: an invoiced order can receive a late cost, but its costs can
    // no longer be changed or removed, not even by a manager.
    if (!IsOpenForWork(order.status)) throw Error(kErrOrderClosed);
    change(c, tx, scope, actor, cost);
  });
}

store::WorkOrderExternalCost Service::UpdateExternal(const Context& ctx, const Principal& p,
                                                     std::string_view marina_id,
                                                     std::string_view cost_id,
                                                     int64_t expected_version,
                                                     const ExternalPatch& patch) const {
  store::WorkOrderExternalCost out;
  externalChange(ctx, p, marina_id, cost_id, expected_version,
                 [&](const Context& c, store::Tx& tx, const store::MarinaScope& scope,
                     const audit::Actor& actor, store::WorkOrderExternalCost& cost) {
                   // Fields absent from the patch keep the stored value, and the merged row is
                   // then validated as a whole.
                   if (patch.supplier_name) cost.supplier_name = *patch.supplier_name;
                   if (patch.reference) cost.reference = *patch.reference;
                   if (patch.incurred_on) cost.incurred_on = *patch.incurred_on;
                   if (patch.description) cost.description = *patch.description;
                   if (patch.work_type_id) cost.work_type_id = *patch.work_type_id;
                   if (patch.cost) cost.cost_cents = *patch.cost;
                   if (patch.billable) cost.billable = *patch.billable;
                   if (patch.price) cost.price_cents = *patch.price;
                   if (patch.item_id) cost.item_id = *patch.item_id;
                   // A new cost without a price is priced again with the markup.
                   validateExternal(c, tx, scope, cost, patch.price.has_value() || !patch.cost);
                   try {
                     store::UpdateExternalCost(c, tx, scope, cost, expected_version, Now());
                   } catch (const Error& e) {
                     throw VersionErr(e);
                   }
                   const nlohmann::ordered_json diff = {{"cost_cents", cost.cost_cents},
                                                        {"price_cents", cost.price_cents},
                                                        {"billable", cost.billable}};
                   Audit(c, tx, scope, actor, "external_cost.update", "external_cost", cost.id,
                         diff.dump());
                   emitOrderChange(*this, c, tx, scope, cost.work_order_id, "external_cost",
                                   cost.id);
                   out = cost;
                 });
  return out;
}

void Service::DeleteExternal(const Context& ctx, const Principal& p, std::string_view marina_id,
                             std::string_view cost_id, int64_t expected_version) const {
  externalChange(ctx, p, marina_id, cost_id, expected_version,
                 [&](const Context& c, store::Tx& tx, const store::MarinaScope& scope,
                     const audit::Actor& actor, store::WorkOrderExternalCost& cost) {
                   try {
                     store::DeleteExternalCost(c, tx, scope, expected_version, cost.id);
                   } catch (const Error& e) {
                     throw VersionErr(e);
                   }
                   // The order is named here because the entry itself carries only the id of the
                   // cost.
                   const nlohmann::ordered_json diff = {{"work_order_id", cost.work_order_id}};
                   Audit(c, tx, scope, actor, "external_cost.delete", "external_cost", cost.id,
                         diff.dump());
                   emitOrderChange(*this, c, tx, scope, cost.work_order_id, "external_cost",
                                   cost.id);
                 });
}

std::vector<store::WorkOrderExternalCost> Service::ListExternal(const Context& ctx,
                                                                const Principal& p,
                                                                std::string_view marina_id,
                                                                std::string_view order_id) const {
  const store::MarinaScope scope = ReadScope(ctx, p, marina_id);
  // Makes an unknown order an error; otherwise it would look like an order without costs.
  orderOrNotFound(ctx, *d_.db, scope, order_id);
  return store::ExternalCostsOfOrders(ctx, *d_.db, scope, {std::string(order_id)});
}

}  // namespace vorlo::workorder
