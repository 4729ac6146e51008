// Orders from accepted yard quotes: a job quote opens an order, a variation extends its order.
// Both run in the acceptance transaction of the quote service and commit nothing of their own.
#include <nlohmann/json.hpp>

#include "base/utf8.h"
#include "domain/audit/audit.h"
#include "domain/auth/errors.h"
#include "domain/event/payloads.h"
#include "domain/workorder/service.h"
#include "domain/workorder/tasks.h"
#include "store/db/errors.h"
#include "store/work_tasks.h"

namespace vorlo::workorder {

namespace {

// A quote line's stored task: absent, null or undecodable JSON mean none.
std::optional<yardquote::price::TaskSpec> storedTask(const store::JSON& task) {
  if (task.empty()) return std::nullopt;
  // With exceptions off, broken JSON parses to a discarded value, which is no object and so falls
  // out at the next check.
  const nlohmann::json j = nlohmann::json::parse(task.bytes(), nullptr, false);
  if (!j.is_object()) return std::nullopt;
  // From here the result counts as a task even if nothing below is usable: a stored {} gives an
  // empty spec, and QuoteLines then makes a task titled from the line's description.
  yardquote::price::TaskSpec spec;
  if (auto t = j.find("title"); t != j.end() && t->is_object()) {
    for (const auto& [lang, text] : t->items()) {
      if (text.is_string()) spec.title[lang] = text.get<std::string>();
    }
  }
  if (auto c = j.find("checklist"); c != j.end() && c->is_array()) {
    for (const auto& label : *c) {
      if (label.is_string()) spec.checklist.push_back(label.get<std::string>());
    }
  }
  return spec;
}

// Copies the amounts of the accepted quote as they stand instead of pricing again, so order and
// quote agree to the cent. Ids, sequence numbers, origin and timestamps stay unset; QuoteLines
// fills them.
std::vector<PricedLine> pricedOfQuote(const yardquote::AcceptedQuote& q) {
  std::vector<PricedLine> out;
  out.reserve(q.lines.size());
  for (const store::YardQuoteLine& ql : q.lines) {
    PricedLine p;
    store::WorkOrderLine& l = p.line;
    l.quote_line_id = ql.id;
    l.item_id = ql.item_id;
    l.work_type_id = ql.work_type_id;
    l.qualification_id = ql.qualification_id;
    l.description = ql.description;
    l.qty_milli = ql.qty_milli;
    l.unit_cents = ql.unit_cents;
    l.discount_cents = ql.discount_cents;
    l.net_cents = ql.net_cents;
    l.vat_cents = ql.vat_cents;
    l.gross_cents = ql.gross_cents;
    l.vat_rate_bp = ql.vat_rate_bp;
    l.vat_nature = ql.vat_nature;
    l.price_includes_vat = ql.price_includes_vat;
    l.unit_cost_cents = ql.unit_cost_cents;
    l.estimated_hours_milli = ql.estimated_hours_milli;
    p.task = storedTask(ql.task);
    out.push_back(std::move(p));
  }
  return out;
}

std::string diffOf(std::initializer_list<std::pair<const char*, nlohmann::ordered_json>> kv) {
  nlohmann::ordered_json d = nlohmann::ordered_json::object();
  for (const auto& [k, v] : kv) d[k] = v;
  return d.dump();
}

}  // namespace

// Italian first, then English, skipping empty texts; otherwise the first entry in key order, which
// may itself be empty. An empty "it" beside "en" = "Hull" gives Hull; "de" = "Rumpf" beside "fr" =
// "Coque" gives Rumpf.
std::string I18nPick(const std::map<std::string, std::string>& texts) {
  for (const char* lang : {"it", "en"}) {
    auto it = texts.find(lang);
    if (it != texts.end() && !it->second.empty()) return it->second;
  }
  return texts.empty() ? std::string() : texts.begin()->second;
}

std::string ActorUser(const audit::Actor& actor) {
  return actor.type == "user" && store::ValidID(actor.id) ? actor.id : std::string();
}

// Builds the rows in memory only; the callers write them with insertBudget. Sequence numbers
// continue from first_line and first_task, which the caller must choose clear of rows already on
// the order.
BudgetRows QuoteLines(const store::WorkOrder& order, std::string_view origin,
                      std::string_view variation_id, int64_t first_line, int64_t first_task,
                      const std::vector<PricedLine>& lines,
                      const yardquote::price::Snapshot& snap, Time now) {
  BudgetRows out;
  int64_t task_seq = first_task;
  for (const PricedLine& p : lines) {
    const yardquote::price::ItemData* data = nullptr;
    if (auto it = snap.items.find(p.line.item_id); it != snap.items.end()) data = &it->second;
    store::WorkOrderLine l = p.line;
    l.id = store::NewID();
    l.work_order_id = order.id;
    l.seq = first_line + static_cast<int64_t>(out.lines.size());
    l.origin = std::string(origin);
    l.variation_id = std::string(variation_id);
    // Gaps are filled from the item data in the quote's snapshot, not from a fresh lookup. A cost
    // of zero counts as unset.
    if (l.qualification_id.empty() && data != nullptr) l.qualification_id = data->qualification_id;
    if (l.unit_cost_cents == 0 && data != nullptr) l.unit_cost_cents = data->cost_cents.value();
    l.created_at = l.updated_at = now;
    if (p.task || (data != nullptr && data->item_type == "labour")) {
      // The title falls back in steps: the stored task's text, the line's description, the item's
      // code, and at the end kNoTaskTitle.
      std::string title = p.task ? I18nPick(p.task->title) : std::string();
      if (TrimSpace(title).empty()) title = l.description;
      if (TrimSpace(title).empty() && data != nullptr) title = data->code;
      title = Clip(title, 200);
      std::vector<ChecklistItem> checklist;
      if (p.task) {
        for (const std::string& label : p.task->checklist) {
          checklist.push_back(
              ChecklistItem{"c" + std::to_string(checklist.size() + 1), label, false});
        }
      }
      store::WorkTask t;
      t.id = store::NewID();
      t.work_order_id = order.id;
      t.seq = task_seq++;
      t.title = title.empty() ? std::string(kNoTaskTitle) : std::move(title);
      // Read from l rather than p.line, so that a qualification filled in from the snapshot above
      // reaches the task.
      t.qualification_id = l.qualification_id;
      t.work_type_id = l.work_type_id;
      t.estimated_hours_milli = l.estimated_hours_milli;
      t.status = std::string(kTaskTodo);
      t.checklist = store::JSON(ChecklistJSON(checklist));
      t.source_line_id = l.id;
      t.created_at = t.updated_at = now;
      out.tasks.push_back(std::move(t));
    }
    // Moved only now, since the task above reads the line's id and fields.
    out.lines.push_back(std::move(l));
  }
  return out;
}

yardquote::OrderRef Service::CreateFromQuoteTx(const Context& ctx, store::Tx& tx,
                                               const store::MarinaScope& scope,
                                               const audit::Actor& actor,
                                               const yardquote::AcceptedQuote& q) {
  const store::YardQuote& quote = q.quote;
  if (quote.kind != "job") throw Error(kErrInvalidTransition);
  try {
    // A hit means the quote already has its order. The throw lands in the catch below, which
    // passes it on because it is not a not-found error; only not-found lets the method continue.
    store::WorkOrderByQuote(ctx, tx, scope, quote.id);
    throw Error(kErrInvalidTransition);
  } catch (const Error& e) {
    if (!errors::Is(e, store::kErrNotFound)) throw;
  }
  store::WorkOrder o;
  o.quote_id = quote.id;
  o.customer_id = quote.customer_id;
  o.vessel_id = quote.vessel_id;
  if (!q.lines.empty()) o.work_type_id = q.lines.front().work_type_id;
  o.planned_start_on = quote.planned_start_on;
  o.planned_delivery_on = quote.planned_delivery_on;
  o.billing_mode = quote.billing_mode;
  o.deposit_cents = quote.deposit_amount_cents;
  o.notes = Clip(quote.notes, 2000);
  o.created_by_user_id = ActorUser(actor);
  try {
    newOrder(ctx, tx, scope, o);
  } catch (const Error& e) {
    // A unique violation is answered like the lookup above, which cannot see an order inserted
    // after it ran.
    if (store::IsUniqueViolation(e)) throw Error(kErrInvalidTransition);
    throw;
  }
  const Time now = Now();
  BudgetRows rows = QuoteLines(o, "quote", "", 1, 1, pricedOfQuote(q), q.snapshot, now);

  RateSnapshot snap;
  for (const auto& [item_id, price] : q.snapshot.prices) {
    if (price.found) snap.units[price.item_id.empty() ? item_id : price.item_id] = price.unit_cents;
  }
  // Line prices go in after the snapshot's prices and overwrite them: an item priced there at 5000
  // cents but quoted at 4500 is frozen at 4500. If two lines share an item, the later one wins.
  for (const store::WorkOrderLine& l : rows.lines) {
    snap.units[l.item_id] = money::Cents(l.unit_cents);
    snap.vat[l.item_id] = account::VAT{l.vat_rate_bp, l.vat_nature, l.price_includes_vat};
  }
  labourRates(ctx, tx, scope, snap, Today(ctx, tx, scope));
  o.rate_snapshot = store::JSON(RateSnapshotJSON(snap));
  try {
    store::UpdateWorkOrder(ctx, tx, scope, o, o.version, now, {"rate_snapshot"});
  } catch (const Error& e) {
    throw VersionErr(e);
  }
  insertBudget(ctx, tx, scope, o, rows.lines, rows.tasks);

  Audit(ctx, tx, scope, actor, "work_order.create", "work_order", o.id,
        diffOf({{"number", OrderNumber(o.year, o.number)},
                {"quote_id", quote.id},
                {"billing_mode", o.billing_mode},
                {"lines", rows.lines.size()},
                {"tasks", rows.tasks.size()},
                {"via", q.via}}));
  event::WorkOrderStatusChangedData data;
  data.work_order_id = o.id;
  data.to = o.status;
  Emit(ctx, tx, scope, "work_order.status_changed", data);

  yardquote::OrderRef ref{.work_order_id = o.id, .number = OrderNumber(o.year, o.number)};
  // The deposit is tested first, so orders without one skip the settings lookup. With no advance
  // billed, advance_charge_id stays at its default.
  if (o.deposit_cents >= 1 && Settings(ctx, tx, scope).advance_on_accept) {
    BillingInput in{.kind = "advance", .amount = money::Cents(o.deposit_cents)};
    ref.advance_charge_id = billTx(ctx, tx, scope, actor, o, in, false, true).charge_id;
  }
  return ref;
}

yardquote::OrderRef Service::ApplyVariationTx(const Context& ctx, store::Tx& tx,
                                              const store::MarinaScope& scope,
                                              const audit::Actor& actor,
                                              const yardquote::AcceptedQuote& q) {
  const store::YardQuote& quote = q.quote;
  if (quote.kind != "variation" || quote.work_order_id.empty()) {
    throw Error(kErrInvalidTransition);
  }
  // A malformed id is answered as not found before it reaches a query.
  if (!store::ValidID(quote.work_order_id)) throw Error(auth::kErrNotFound);
  store::WorkOrder o;
  try {
    // The order is locked before its status, snapshot and highest sequence numbers are used, so
    // that two variations accepted at once do not pick the same numbers.
    o = store::LockWorkOrder(ctx, tx, scope, quote.work_order_id);
  } catch (const Error& e) {
    throw VersionErr(e);
  }
  if (!IsOpenForWork(o.status)) throw Error(kErrOrderClosed);
  const Time now = Now();
  store::WorkOrderVariation v;
  v.id = store::NewID();
  v.work_order_id = o.id;
  v.quote_id = quote.id;
  v.accepted_at = q.accepted_at == Time{} ? now : q.accepted_at;
  v.created_at = now;
  try {
    // Comes before the lines, which carry v.id. A unique violation is refused as an invalid
    // transition.
    store::InsertWorkOrderVariation(ctx, tx, scope, v);
  } catch (const Error& e) {
    if (store::IsUniqueViolation(e)) throw Error(kErrInvalidTransition);
    throw;
  }
  const int64_t max_line = store::MaxWorkOrderLineSeq(ctx, tx, scope, o.id);
  const int64_t max_task = store::MaxWorkTaskSeq(ctx, tx, scope, o.id);
  BudgetRows rows = QuoteLines(o, "variation", v.id, max_line + 1, max_task + 1,
                               pricedOfQuote(q), q.snapshot, now);

  RateSnapshot snap = RateSnapshotOf(o.rate_snapshot.bytes());
  for (const store::WorkOrderLine& l : rows.lines) {
    // try_emplace keeps what the order already froze, unlike CreateFromQuoteTx, which overwrites.
    // An item frozen at 4500 cents stays there even if the variation charges 5000; the new line
    // keeps its own 5000. Only items new to the snapshot are added.
    snap.units.try_emplace(l.item_id, money::Cents(l.unit_cents));
    snap.vat.try_emplace(l.item_id,
                         account::VAT{l.vat_rate_bp, l.vat_nature, l.price_includes_vat});
  }
  o.rate_snapshot = store::JSON(RateSnapshotJSON(snap));
  try {
    store::UpdateWorkOrder(ctx, tx, scope, o, o.version, now, {"rate_snapshot"});
  } catch (const Error& e) {
    throw VersionErr(e);
  }
  insertBudget(ctx, tx, scope, o, rows.lines, rows.tasks);

  Audit(ctx, tx, scope, actor, "work_order.variation", "work_order", o.id,
        diffOf({{"quote_id", quote.id},
                {"variation_id", v.id},
                {"lines", rows.lines.size()},
                {"tasks", rows.tasks.size()},
                {"via", q.via}}));
  // One event covers the variation, however many lines and tasks it added.
  event::WorkOrderChangedData data;
  data.work_order_id = o.id;
  data.entity = "line";
  data.entity_id = v.id;
  Emit(ctx, tx, scope, "work_order.changed", data);
  return yardquote::OrderRef{.work_order_id = o.id, .number = OrderNumber(o.year, o.number)};
}

}  // namespace vorlo::workorder
