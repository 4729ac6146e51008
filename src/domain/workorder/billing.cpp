// Billings of an order: the share of the account to charge, the charge and the billing row.
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "domain/audit/audit.h"
#include "domain/auth/errors.h"
#include "domain/charge/service.h"
#include "domain/event/payloads.h"
#include "domain/workorder/service.h"
#include "domain/workorder/tasks.h"
#include "store/charges.h"
#include "store/db/errors.h"
#include "store/work_order_billing.h"
#include "store/work_orders.h"

namespace vorlo::workorder {
namespace {

namespace cp = pricing::chargeplan;

// Checked money sums: a large order fails instead of wrapping.
money::Cents plus(money::Cents a, money::Cents b) {
  int64_t out = 0;
  if (__builtin_add_overflow(a.value(), b.value(), &out)) throw Error(money::kErrOverflow);
  return money::Cents(out);
}

// May return a negative amount: 30% of a budget of 100000 less 40000 already charged is -10000,
// which the progress branch of billTx then refuses.
money::Cents minus(money::Cents a, money::Cents b) {
  int64_t out = 0;
  if (__builtin_sub_overflow(a.value(), b.value(), &out)) throw Error(money::kErrOverflow);
  return money::Cents(out);
}

// Parts can carry negative amounts, so the sum can be zero or negative, and billTx treats both
// cases separately.
money::Cents sumGross(const std::vector<cp::Part>& parts) {
  money::Cents total;
  for (const auto& p : parts) total = plus(total, p.gross);
  return total;
}

// Any kind other than the three named gets the adjustment label. billTx rejects unknown kinds
// before it asks for a description, so from there only an adjustment falls through.
std::string_view kindLabel(std::string_view kind) {
  if (kind == "advance") return "acconto";
  if (kind == "progress") return "stato avanzamento";
  if (kind == "final") return "saldo";
  return "conguaglio";
}

BillingView billingView(std::string charge_number, store::WorkOrderBilling row) {
  BillingView v;
  // With exceptions off, malformed text yields a discarded value that is not an object. The view
  // then simply lacks the request fields, and one bad row does not fail a whole listing.
  const nlohmann::json req =
      nlohmann::json::parse(row.requested.bytes(), nullptr, /*allow_exceptions=*/false);
  if (req.is_object()) {
    // A value of another type, such as a string or a fraction, is ignored instead of being
    // converted.
    if (auto it = req.find("percent_bp"); it != req.end() && it->is_number_integer()) {
      v.percent_bp = it->get<int64_t>();
    }
    if (auto it = req.find("amount_cents"); it != req.end() && it->is_number_integer()) {
      v.amount = money::Cents(it->get<int64_t>());
    }
  }
  // The row is moved only after its request text has been parsed.
  v.row = std::move(row);
  v.charge_number = std::move(charge_number);
  return v;
}

// The description of one charge part: the account's description of its key, else its item's
// name, else what its charged line said, else the key.
std::string partDescription(const AccountData& data, const cp::Part& part) {
  // An entry that exists but is empty counts as no description, so the search goes on to the item.
  // loadAccount does store such entries for external costs.
  if (auto it = data.desc.find(part.line.key); it != data.desc.end()) {
    std::string d = Clip(it->second, 500);
    if (!d.empty()) return d;
  }
  if (auto it = data.items.find(part.line.item_id); it != data.items.end()) {
    return Clip(ItemName(it->second.name.bytes(), it->second.code), 500);
  }
  if (!part.line.description.empty()) return part.line.description;
  return part.line.key;
}

// Turns the computed parts into input for the charge service, copying the amounts unchanged and
// adding the codes a charge line needs.
std::vector<charge::LineInput> chargeLines(const Context& ctx, store::Runner& r,
                                           const store::MarinaScope& scope,
                                           const AccountData& data,
                                           const std::vector<cp::Part>& parts) {
  std::vector<std::string> classes;
  for (const auto& [id, item] : data.items) {
    if (!item.revenue_class_id.empty()) classes.push_back(item.revenue_class_id);
  }
  // Revenue class codes are fetched in one query for all items, and not at all when no item has a
  // class.
  const std::map<std::string, std::string> codes =
      classes.empty() ? std::map<std::string, std::string>{}
                      : store::WORevenueClassCodes(ctx, r, scope, classes);
  std::vector<charge::LineInput> out;
  for (const cp::Part& p : parts) {
    charge::LineInput l;
    l.item_id = p.line.item_id;
    // A loaded item supplies its current codes. Otherwise the part keeps those on its plan line,
    // which for a key charged earlier are the ones ChargedLines read back.
    if (auto it = data.items.find(p.line.item_id); it != data.items.end()) {
      l.item_code = it->second.code;
      auto code = codes.find(it->second.revenue_class_id);
      l.revenue_class_code = code == codes.end() ? std::string() : code->second;
      l.external_code = it->second.external_code;
    } else {
      l.item_code = p.line.item_code;
      l.revenue_class_code = p.line.revenue_class;
      l.external_code = p.line.external_code;
    }
    l.description = partDescription(data, p);
    l.qty = p.qty.value();
    l.unit = p.unit.value();
    l.net = p.net.value();
    l.vat = p.vat.value();
    l.gross = p.gross.value();
    // VAT terms come from the part even when the item is loaded, so the rate stays with the net,
    // VAT and gross figures it travelled with.
    l.vat_rate_bp = p.line.vat_rate_bp;
    l.vat_nature = p.line.vat_nature;
    l.price_includes_vat = p.line.price_includes_vat;
    // ChargedLines reads this key back at the next billing. Without it, the amount could not be
    // matched to its line in the account.
    l.plan_key = p.line.key;
    out.push_back(std::move(l));
  }
  return out;
}

}  // namespace

std::string BillingDescription(const store::WorkOrder& order, std::string_view kind) {
  return "Commessa " + OrderNumber(order.year, order.number) + " \u2013 " +
         std::string(kindLabel(kind));
}

// Computes the parts for the given kind, checks the total, and unless it is a preview writes the
// charge, billing row, status, audit entry and events through tx. It opens no transaction of its
// own, so the caller's must undo the earlier writes if a later step throws. The order is taken by
// value because a final billing changes it.
BillingResult Service::billTx(const Context& ctx, store::Runner& tx,
                              const store::MarinaScope& scope, const audit::Actor& actor,
                              store::WorkOrder order, const BillingInput& in, bool preview,
                              bool allow_negative) const {
  const AccountData data = loadAccount(ctx, tx, scope, order);
  const Charged charged = ChargedLines(ctx, tx, scope, order.id);
  money::Cents charged_gross;
  for (const auto& l : charged.lines) charged_gross = plus(charged_gross, l.gross_cents);
  // The budget target rests on the budget lines alone. Advances are split over it and percentages
  // are taken of it, while progress, final and adjustment parts are split over the target of the
  // built account.
  const std::vector<account::TargetLine> budget =
      account::BudgetTarget(data.in.budget, data.in.item_vat, order.work_type_id);
  money::Cents budget_gross;
  for (const auto& t : budget) budget_gross = plus(budget_gross, t.gross);

  std::vector<cp::Part> parts;
  if (in.kind == "advance") {
    try {
      // A missing amount counts as zero. Any error from the split is reported as nothing to bill.
      parts = account::Partial(budget, charged.lines, in.amount.value_or(money::Cents(0)));
    } catch (const Error&) {
      throw Error(kErrNothingToBill);
    }
  } else if (in.kind == "progress") {
    if (!IsOpenForWork(order.status) && order.status != kStatusDelivered) {
      throw Error(kErrInvalidTransition);
    }
    const account::Account acc = account::Build(data.in);
    money::Cents amount;
    // An explicit amount wins, then a percentage, then the order's completion. The first is
    // charged as given; the other two are cumulative, so what was already charged is taken off.
    if (in.amount) {
      amount = *in.amount;
    } else if (in.percent_bp) {
      // Basis points over 10000: 5000 of a budget of 200000 is 100000, and with 60000 already
      // charged the amount is 40000. Asking for the same percentage again gives zero and is
      // refused below.
      amount = minus(budget_gross.MulRatChecked(*in.percent_bp, 10000), charged_gross);
    } else {
      // Completion stands in for an amount only in progress mode; in the other modes the caller
      // has to name one.
      if (order.billing_mode != account::kModeProgress) {
        throw auth::MakeValidationError("amount_cents", "required");
      }
      amount = minus(budget_gross.MulRatChecked(order.completion_bp, 10000), charged_gross);
    }
    if (amount.value() <= 0) throw Error(kErrNothingToBill);
    try {
      parts = account::Partial(acc.target, charged.lines, amount);
    } catch (const Error& e) {
      // Only this error needs telling apart; the rest pass through unchanged.
      if (!errors::Is(e, account::kErrAmountAboveRemaining)) throw;
      // Whether anything at all remains to charge.
      try {
        // A trial split of one cent, with its result thrown away. If even that fails, nothing is
        // left to charge; if it works, the amount asked for was too high and the caller gets a
        // field error instead.
        account::Partial(acc.target, charged.lines, money::Cents(1));
      } catch (const Error&) {
        throw Error(kErrNothingToBill);
      }
      throw auth::MakeValidationError("amount_cents", "above_remaining");
    }
  } else if (in.kind == "final" || in.kind == "adjustment") {
    // A final billing leaves the order invoiced, which rules out a second final and is the very
    // status an adjustment requires.
    const bool ok = in.kind == "final"
                        ? (order.status == kStatusCompleted || order.status == kStatusDelivered)
                        : order.status == kStatusInvoiced;
    if (!ok) throw Error(kErrInvalidTransition);
    // No amount goes in: the target and the lines already charged decide the parts, so the total
    // may be zero or negative.
    parts = account::Final(account::Build(data.in).target, charged.lines);
  } else {
    throw auth::MakeValidationError("kind", "invalid");
  }

  BillingResult res;
  res.dry_run = preview;
  res.kind = in.kind;
  res.gross = sumGross(parts);
  for (const cp::Part& p : parts) {
    res.lines.push_back(BillingLine{.plan_key = p.line.key,
                                    .description = partDescription(data, p),
                                    .net = p.net,
                                    .vat = p.vat,
                                    .gross = p.gross,
                                    .vat_rate_bp = p.line.vat_rate_bp});
  }
  // A zero adjustment is refused, but a zero final goes on, because it still has to mark the order
  // as invoiced.
  if (in.kind == "adjustment" && res.gross.value() == 0) throw Error(kErrNothingToBill);
  // Adjustments and negative totals point to the last charge in the list. A positive final or
  // progress billing corrects nothing, and without earlier charges the id stays empty.
  if ((in.kind == "adjustment" || res.gross.value() < 0) && !charged.charges.empty()) {
    res.corrects_charge_id = charged.charges.back().id;
  }
  // This stands before the preview return, so a preview of a negative billing needs the same right
  // as the billing itself.
  if (res.gross.value() < 0 && !allow_negative) throw Error(auth::kErrForbidden);
  // Everything below writes or takes a sequence number, so a preview has to leave here.
  if (preview) return res;

  const Time now = Now();
  store::WorkOrderBilling b;
  b.id = store::NewID();
  b.work_order_id = order.id;
  b.seq = store::NextWOBillingSeq(ctx, tx, scope, order.id);
  b.kind = in.kind;
  // Keeps what the caller asked for, not the amount worked out from it. The object stays empty if
  // neither was given, and billingView reads the same two keys back.
  nlohmann::ordered_json requested = nlohmann::ordered_json::object();
  if (in.percent_bp) requested["percent_bp"] = *in.percent_bp;
  if (in.amount) requested["amount_cents"] = in.amount->value();
  b.requested = store::JSON(requested.dump());
  // The starting status, replaced only once a charge has really been made. A zero total therefore
  // still leaves a billing row, without a charge id.
  b.status = "skipped_zero";
  if (actor.type == "user" && store::ValidID(actor.id)) b.created_by_user_id = actor.id;
  b.created_at = now;
  // Parts of 5000 and -5000 add up to zero, so no charge is made even though there are lines.
  if (res.gross.value() != 0 && !parts.empty()) {
    // The charge service is needed only at this point, so a billing with a zero total works
    // without one.
    if (d_.charges == nullptr) throw Error(kErrNotImplemented);
    charge::CreateInput ci;
    ci.origin_type = "work_order";
    // The charge refers to the billing by an id created above, before the row exists. The row is
    // inserted afterwards, so it can hold the charge's id and total from the start.
    ci.origin_id = b.id;
    ci.customer_id = order.customer_id;
    ci.vessel_id = order.vessel_id;
    ci.due_on = in.due_on;
    ci.corrects_charge_id = res.corrects_charge_id;
    if (!ci.corrects_charge_id.empty()) ci.correction_kind = "delta";
    ci.description = BillingDescription(order, in.kind);
    ci.lines = chargeLines(ctx, tx, scope, data, parts);
    const charge::Created made = d_.charges->CreateTx(ctx, tx, scope, actor, std::move(ci));
    if (!made.Empty()) {
      b.status = "charged";
      b.charge_id = made.charge.id;
      // The amount recorded is the total of the charge as created, not the sum computed here.
      b.gross_cents = made.charge.total_cents;
      res.charge_id = made.charge.id;
    }
  }
  store::InsertWOBilling(ctx, tx, scope, b);
  if (in.kind == "final") {
    // The old status is copied before it is overwritten because the event reports both.
    const std::string from = order.status;
    order.status = std::string(kStatusInvoiced);
    order.invoiced_at = now;
    store::UpdateWorkOrder(ctx, tx, scope, order, order.version, now,
                           {"status", "invoiced_at"});
    // Within this block the name data hides the account data loaded at the top.
    event::WorkOrderStatusChangedData data;
    data.work_order_id = order.id;
    data.from = from;
    data.to = order.status;
    Emit(ctx, tx, scope, "work_order.status_changed", data);
  }
  const nlohmann::ordered_json diff = {{"billing_id", b.id},
                                       {"kind", b.kind},
                                       {"status", b.status},
                                       {"charge_id", b.charge_id},
                                       {"gross_cents", b.gross_cents},
                                       {"corrects_charge_id", res.corrects_charge_id}};
  Audit(ctx, tx, scope, actor, "work_order.bill", "work_order", order.id, diff.dump());
  event::WorkOrderBilledData billed;
  billed.work_order_id = order.id;
  billed.billing_id = b.id;
  billed.kind = b.kind;
  billed.charge_id = b.charge_id;
  billed.gross_cents = b.gross_cents;
  Emit(ctx, tx, scope, "work_order.billed", billed);
  // The row is moved last, since the audit entry and the event still read it. The charge number
  // stays empty here; ListBillings fills it in.
  res.billing = billingView("", std::move(b));
  return res;
}

// Checks permission and input before any transaction is opened, then runs billTx on a freshly
// loaded order. An advance is refused here although billTx can handle it.
BillingResult Service::CreateBilling(const Context& ctx, const Principal& p,
                                     std::string_view marina_id, std::string_view order_id,
                                     bool preview, const BillingInput& in) const {
  const store::MarinaScope scope =
      p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kChargesManage);
  if (in.kind != "progress" && in.kind != "final" && in.kind != "adjustment") {
    throw auth::MakeValidationError("kind", "invalid");
  }
  // Progress takes a percentage, an amount or neither, but not both. Final and adjustment take
  // neither, so a final with 3000 basis points ends in "not_allowed".
  if (in.kind == "progress" || (!in.percent_bp && !in.amount)) {
    if (in.percent_bp && in.amount) throw auth::MakeValidationError("amount_cents", "exclusive");
    // From 0.01% to 100%, in basis points.
    if (in.percent_bp && (*in.percent_bp < 1 || *in.percent_bp > 10000)) {
      throw auth::MakeValidationError("percent_bp", "invalid");
    }
    if (in.amount && in.amount->value() <= 0) {
      throw auth::MakeValidationError("amount_cents", "invalid");
    }
  } else {
    throw auth::MakeValidationError("amount_cents", "not_allowed");
  }
  // The principal is not passed to billTx, so the right to bill a negative total is worked out
  // here and handed over as a flag.
  const bool refunds = p.Can(scope.OrgID(), scope.ID(), auth::Permission::kRefundsIssue);
  const audit::Actor actor = p.Actor();
  BillingResult out;
  auto body = [&](const Context& c, store::Tx& tx) {
    store::WorkOrder o;
    try {
      // A preview only reads the order. A real billing gets it through LockWorkOrder, and this has
      // to come before billTx sums up earlier charges, since the new amount depends on them.
      o = preview ? store::GetWorkOrder(c, tx, scope, order_id)
                  : store::LockWorkOrder(c, tx, scope, order_id);
    } catch (const Error& e) {
      throw VersionErr(e);
    }
    out = billTx(c, tx, scope, actor, std::move(o), in, preview, refunds);
  };
  if (preview) {
    d_.db->ReadTx(ctx, body);
  } else {
    d_.db->RunInTx(ctx, body);
  }
  return out;
}

// Returns the billing rows with their charge numbers, together with the total of the order's live
// charges.
std::pair<std::vector<BillingView>, money::Cents> Service::ListBillings(
    const Context& ctx, const Principal& p, std::string_view marina_id,
    std::string_view order_id) const {
  const store::MarinaScope scope = ReadScope(ctx, p, marina_id);
  store::WorkOrder o;
  try {
    o = store::GetWorkOrder(ctx, *d_.db, scope, order_id);
  } catch (const Error& e) {
    throw VersionErr(e);
  }
  std::vector<store::WorkOrderBilling> rows = store::WOBillingsOfOrder(ctx, *d_.db, scope, o.id);
  std::vector<std::string> ids;
  for (const auto& b : rows) {
    // Rows that were skipped for a zero total have no charge to look up.
    if (!b.charge_id.empty()) ids.push_back(b.charge_id);
  }
  std::map<std::string, std::string> numbers;
  if (!ids.empty()) {
    for (const store::Charge& c : store::ChargesByIDs(ctx, *d_.db, scope, ids)) {
      numbers[c.id] = c.number;
    }
  }
  money::Cents total;
  // The total is taken from the live charges, not from the billing rows, so it can differ from the
  // sum of the amounts listed.
  for (const store::Charge& c : ChargedLines(ctx, *d_.db, scope, o.id).charges) {
    total = plus(total, money::Cents(c.total_cents));
  }
  std::vector<BillingView> out;
  for (store::WorkOrderBilling& b : rows) {
    // The number is looked up before the row is moved into its view. A row without a charge, or
    // whose charge was not returned, gets an empty number.
    auto it = numbers.find(b.charge_id);
    out.push_back(billingView(it == numbers.end() ? std::string() : it->second, std::move(b)));
  }
  return {std::move(out), total};
}

}  // namespace vorlo::workorder
