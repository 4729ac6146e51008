// The final account of an order: what it is built from, what was charged, its VAT buckets.
#include <algorithm>

#include <nlohmann/json.hpp>

#include "domain/auth/errors.h"
#include "domain/workorder/service.h"
#include "store/charges.h"
#include "store/timesheets.h"
#include "store/work_order_billing.h"
#include "store/work_orders.h"
#include "store/work_tasks.h"

namespace vorlo::workorder {
namespace {

// The builtin reports a wrap of the 64-bit sum, and the wrap becomes kErrOverflow, so a total that
// does not fit stops the call instead of showing up as an amount.
money::Cents addCents(money::Cents a, money::Cents b) {
  int64_t out = 0;
  if (__builtin_add_overflow(a.value(), b.value(), &out)) throw Error(money::kErrOverflow);
  return money::Cents(out);
}

// The result may go below zero without being an error; only a wrap throws. accountView needs this
// when more was charged than the target asks for.
money::Cents subCents(money::Cents a, money::Cents b) {
  int64_t out = 0;
  if (__builtin_sub_overflow(a.value(), b.value(), &out)) throw Error(money::kErrOverflow);
  return money::Cents(out);
}

}  // namespace

// Reads the live charges of the order first, then the lines of just those charges, and returns
// both. accountView and billTx compare the lines with the account's target, while ListBillings
// uses only the charges.
Charged ChargedLines(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                     std::string_view order_id) {
  Charged out;
  out.charges = store::LiveChargesOfWorkOrder(ctx, r, scope, order_id);
  // An order without live charges ends here, so the line query is not run with an empty id list.
  if (out.charges.empty()) return out;
  std::vector<std::string> ids;
  for (const auto& c : out.charges) ids.push_back(c.id);
  for (const store::ChargeLine& l : store::ChargeLinesOf(ctx, r, scope, ids)) {
    // Codes, description and VAT terms come from the charge line's own fields, not from the item
    // as it is now, so an amount stays paired with the terms stored beside it.
    pricing::chargeplan::Line line;
    line.key = l.plan_key;
    line.item_id = l.item_id;
    line.item_code = l.item_code;
    line.description = l.description;
    line.revenue_class = l.revenue_class_code;
    line.external_code = l.external_code;
    line.vat_rate_bp = l.vat_rate_bp;
    line.vat_nature = l.vat_nature;
    line.price_includes_vat = l.price_includes_vat;
    out.lines.push_back(pricing::chargeplan::ChargedLine{.key = l.plan_key,
                                                         .gross_cents = money::Cents(l.gross_cents),
                                                         .vat_cents = money::Cents(l.vat_cents),
                                                         .line = std::move(line)});
  }
  return out;
}

// Gathers the order's rows, loads the items they mention, converts it all into an account::Source
// and has it assembled. Every read goes through r, so billTx gets its figures inside its own
// transaction.
AccountData Service::loadAccount(const Context& ctx, store::Runner& r,
                                 const store::MarinaScope& scope,
                                 const store::WorkOrder& order) const {
  AccountData out;
  const store::YardSettings settings = Settings(ctx, r, scope);
  const std::vector<std::string> ids = {order.id};
  out.lines = store::WorkOrderLines(ctx, r, scope, ids);
  const std::vector<store::ApprovedEntryRow> entries =
      store::ApprovedEntriesOfOrders(ctx, r, scope, ids);
  const std::vector<store::StockMovement> movements =
      store::StockMovementsOfOrders(ctx, r, scope, ids);
  const std::vector<store::WorkOrderExternalCost> external =
      store::ExternalCostsOfOrders(ctx, r, scope, ids);
  const std::vector<store::WorkTask> tasks = store::WorkTasksOfOrders(ctx, r, scope, ids);
  // Units, labour items and their VAT are taken from the snapshot stored on the order, not from
  // the current settings loaded above.
  const RateSnapshot snap = RateSnapshotOf(order.rate_snapshot.bytes());

  // Items can be mentioned by budget lines, labour in the snapshot, stock movements and external
  // costs. An id left out here would have no type, VAT, cost or name further down.
  std::vector<std::string> item_ids;
  for (const auto& l : out.lines) item_ids.push_back(l.item_id);
  for (const auto& [qual, item] : snap.labour_items) item_ids.push_back(item);
  for (const auto& m : movements) item_ids.push_back(m.item_id);
  for (const auto& e : external) {
    if (!e.item_id.empty()) item_ids.push_back(e.item_id);
  }
  // unique drops only neighbouring duplicates, so the sort has to come first: b, a, b becomes a,
  // b, b and then a, b.
  std::sort(item_ids.begin(), item_ids.end());
  item_ids.erase(std::unique(item_ids.begin(), item_ids.end()), item_ids.end());

  account::Source src;
  for (store::Item& it : store::ItemsByIDs(ctx, r, scope, store::ValidIDs(item_ids))) {
    src.item_type[it.id] = it.item_type;
    src.item_vat[it.id] = account::VAT{.rate_bp = it.vat_rate_bp,
                                       .nature = it.vat_nature,
                                       .price_includes_vat = it.price_includes_vat};
    // The id is copied out before the item is moved, so the map key does not depend on an object
    // being moved from in the same call.
    std::string id = it.id;
    out.items.emplace(std::move(id), std::move(it));
  }
  for (const auto& [item, cost] : store::WOItemCosts(ctx, r, scope, item_ids)) {
    src.item_cost[item] = money::Cents(cost);
  }
  src.mode = order.billing_mode;
  src.fixed_includes_external = settings.fixed_includes_external;
  src.order_work_type = order.work_type_id;
  src.units = snap.units;
  src.labour_items = snap.labour_items;
  src.snapshot_vat = snap.vat;

  // A budget line without a work type is keyed under the order's own one. accountView and
  // partDescription look descriptions up by key, so a change to this fallback would detach the
  // texts from their lines.
  for (const store::WorkOrderLine& l : out.lines) {
    src.lines.push_back(BudgetLineOf(l));
    // The first described budget line of a key names it.
    const std::string key =
        account::ItemKey(l.item_id, l.work_type_id.empty() ? order.work_type_id : l.work_type_id);
    // With three lines of one key described as blank, "Hull" and "Keel", the key ends up as
    // "Hull": the blank is passed over and the later text cannot replace it.
    if (!out.desc.contains(key) && !l.description.empty()) out.desc[key] = l.description;
  }
  for (const store::WorkTask& t : tasks) src.task_work_type[t.id] = t.work_type_id;
  for (const store::ApprovedEntryRow& e : entries) {
    // Qualifications are needed only where an entry names none itself. The contains check keeps it
    // to one query per employee, even if ten such entries belong to the same person.
    if (e.qualification_id.empty() && !src.employee_quals.contains(e.employee_id)) {
      src.employee_quals[e.employee_id] =
          store::WOEmployeeQualifications(ctx, r, scope, e.employee_id);
    }
    src.entries.push_back(account::SourceEntry{.id = e.id,
                                               .employee_id = e.employee_id,
                                               .task_id = e.task_id,
                                               .qualification_id = e.qualification_id,
                                               .work_type_id = e.work_type_id,
                                               .hours = qty::Milli(e.hours_milli),
                                               .cost_cents = money::Cents(e.cost_cents),
                                               .late = e.late});
  }
  // Only the kind "return" sets is_return; any other kind counts as a normal movement. The
  // quantity is passed on with the sign it is stored with.
  for (const store::StockMovement& m : movements) {
    src.movements.push_back(account::SourceMovement{.id = m.id,
                                                    .task_id = m.task_id,
                                                    .item_id = m.item_id,
                                                    .is_return = m.kind == "return",
                                                    .qty = qty::Milli(m.qty_milli),
                                                    .unit_cost = money::Cents(m.unit_cost_cents),
                                                    .unit_price = money::Cents(m.unit_price_cents),
                                                    .late = m.late});
  }
  for (const store::WorkOrderExternalCost& e : external) {
    src.external.push_back(account::ExternalCost{.id = e.id,
                                                 .item_id = e.item_id,
                                                 .work_type_id = e.work_type_id,
                                                 .cost = money::Cents(e.cost_cents),
                                                 .billable = e.billable,
                                                 .price = money::Cents(e.price_cents),
                                                 .late = e.late});
    std::string d = e.description;
    if (d.empty() && !e.item_id.empty()) {
      auto it = out.items.find(e.item_id);
      if (it != out.items.end()) d = ItemName(it->second.name.bytes(), it->second.code);
    }
    // The prefix and the cost's id give each external cost its own key. An entry is written even
    // when d is empty: accountView then leaves it alone, while partDescription skips the blank and
    // tries the item.
    out.desc["ext:" + e.id] = std::move(d);
  }
  // Assemble receives no context or runner, so whatever it needs from the store must already be in
  // src.
  out.in = account::Assemble(src);
  return out;
}

AccountView Service::accountView(const Context& ctx, store::Runner& r,
                                 const store::MarinaScope& scope,
                                 const store::WorkOrder& order) const {
  AccountData data = loadAccount(ctx, r, scope, order);
  AccountView v;
  v.account = account::Build(data.in);
  const Charged charged = ChargedLines(ctx, r, scope, order.id);
  // These are gross amounts, the same measure as the target total below, so the two can be
  // subtracted.
  for (const auto& l : charged.lines) v.charged_gross = addCents(v.charged_gross, l.gross_cents);
  // Fills in names only for keys that loadAccount left undescribed. A line whose item was not
  // loaded gets an empty text.
  for (const account::Line& l : v.account.lines) {
    if (data.desc.contains(l.key) || l.item_id.empty()) continue;
    auto it = data.items.find(l.item_id);
    data.desc[l.key] = it == data.items.end() ? std::string() : ItemName(it->second.name.bytes(), it->second.code);
  }
  v.buckets = Buckets(v.account.lines);
  money::Cents target;
  for (const auto& t : v.account.target) target = addCents(target, t.gross);
  // A target of 120000 cents with 50000 charged leaves 70000; with 130000 charged it is -10000,
  // meaning the account has fallen below what was charged.
  v.remaining_gross = subCents(target, v.charged_gross);
  v.order = order;
  // The maps are moved out last because the description loop above still reads both.
  v.items = std::move(data.items);
  v.descriptions = std::move(data.desc);
  return v;
}

AccountView Service::Account(const Context& ctx, const Principal& p, std::string_view marina_id,
                             std::string_view order_id) const {
  const store::MarinaScope scope = ReadScope(ctx, p, marina_id);
  store::WorkOrder o;
  // A failed load is rethrown through VersionErr, as in CreateBilling and ListBillings, so the
  // three calls report it alike.
  try {
    o = store::GetWorkOrder(ctx, *d_.db, scope, order_id);
  } catch (const Error& e) {
    throw VersionErr(e);
  }
  return accountView(ctx, *d_.db, scope, o);
}

}  // namespace vorlo::workorder
