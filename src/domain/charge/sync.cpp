// Transits into charges and charges kept in line with a changed price: the transit's charge at
// confirmation, the rewrite of an untouched charge or an adjustment charge for the difference,
// and the cancellation or give-back when a transit closes.
#include <fmt/format.h>

#include "base/json.h"
#include "domain/auth/errors.h"
#include "domain/charge/service.h"
#include "domain/contract/records.h"
#include "domain/contract/service.h"
#include "domain/event/outbox.h"
#include "domain/event/payloads.h"
#include "money/cents.h"
#include "store/db/errors.h"
#include "store/locks.h"

namespace vorlo::charge {
namespace {

namespace plan = pricing::chargeplan;

bool SyncNotBilled(const Error& e) {
  return errors::Is(e, plan::kErrTargetMismatch) || errors::Is(e, kErrBillingItemMissing);
}

int64_t SyncGross(const std::vector<plan::Part>& parts) {
  int64_t sum = 0;
  for (const plan::Part& p : parts) {
    if (__builtin_add_overflow(sum, p.gross.value(), &sum)) {
      throw Error("charge: plan sum out of range");
    }
  }
  return sum;
}

std::vector<LineInput> SyncLines(const std::vector<plan::Part>& parts) {
  std::vector<LineInput> out;
  for (const plan::Part& p : parts) out.push_back(LineOfPart(p));
  return out;
}

int64_t LiveTotal(const std::vector<store::Charge>& live) {
  int64_t sum = 0;
  for (const store::Charge& ch : live) {
    if (__builtin_add_overflow(sum, ch.total_cents, &sum)) {
      throw Error("charge: plan sum out of range");
    }
  }
  return sum;
}

// The lines of `primary` scaled down to a give-back of `amount` (positive), as negative lines
// of the same items, rates and plan keys: the shares follow the lines' gross amounts.
std::vector<LineInput> ScaledBack(const std::vector<store::ChargeLine>& primary,
                                  int64_t amount) {
  std::vector<int64_t> weights;
  for (const store::ChargeLine& l : primary) weights.push_back(std::max<int64_t>(l.gross_cents, 0));
  std::vector<money::Cents> shares = money::Allocate(money::Cents(amount), weights);
  std::vector<LineInput> out;
  for (size_t i = 0; i < primary.size(); ++i) {
    if (shares[i].value() == 0) continue;
    const store::ChargeLine& l = primary[i];
    money::VATParts split = money::VATSplit(shares[i], l.vat_rate_bp);
    LineInput in;
    in.item_id = l.item_id;
    in.item_code = l.item_code;
    in.description = l.description;
    in.unit = -shares[i].value();
    in.gross = -shares[i].value();
    in.net = -split.net.value();
    in.vat = -split.vat.value();
    in.vat_rate_bp = l.vat_rate_bp;
    in.vat_nature = l.vat_nature;
    in.price_includes_vat = true;
    in.revenue_class_code = l.revenue_class_code;
    in.external_code = l.external_code;
    in.service_from = l.service_from;
    in.service_to = l.service_to;
    in.plan_key = l.plan_key;
    out.push_back(std::move(in));
  }
  return out;
}

// Lines outside the contract's plan: what the terms keep of a cheaper stay, or a give-back of
// such kept money. They are shares of `lines`' items and rates like `ScaledBack`'s, `amount`
// positive for money kept, negative for money given back; the plan check does not count them.
std::vector<LineInput> OutsidePlan(const std::vector<store::ChargeLine>& lines, int64_t amount) {
  std::vector<LineInput> out = ScaledBack(lines, amount < 0 ? -amount : amount);
  for (LineInput& l : out) {
    if (amount > 0) {
      l.unit = -l.unit;
      l.gross = -l.gross;
      l.net = -l.net;
      l.vat = -l.vat;
    }
    l.plan_key.clear();
  }
  return out;
}

}  // namespace

void Service::OnTransitConfirmedTx(const Context& ctx, store::Runner& tx,
                                   const store::MarinaScope& scope, const audit::Actor& actor,
                                   const store::Contract& c) const {
  // The guest paid the booking channel: the stay owes the marina nothing more, and a charge
  // at the marina's price would be due at arrival and chased by dunning. The office raises a
  // charge by hand when the channel's terms leave something to collect.
  if (c.confirmation_source == "channel") return;
  if (!PrimaryOf(ctx, tx, scope, "transit", c.id).id.empty()) {
    SyncTransitTx(ctx, tx, scope, actor, c);
    return;
  }
  std::vector<plan::Line> target;
  try {
    target = ContractTargetOf(ctx, tx, scope, c);
  } catch (const Error& e) {
    if (!SyncNotBilled(e)) throw;
    NotBilledTx(ctx, tx, scope, e, c.id, "v" + std::to_string(c.version),
                "charge: transit not charged", {{"contract_id", c.id}});
    return;
  }
  std::vector<plan::Part> parts = plan::All(plan::Remaining(target, {}));
  if (SyncGross(parts) <= 0) return;
  calendar::Date due = c.pay_at_departure ? c.ends_on : c.starts_on;
  calendar::Date today = TodayTx(ctx, tx, scope);
  if (due < today) due = today;
  CreateInput in;
  in.origin_type = "transit";
  in.origin_id = c.id;
  in.contract_id = c.id;
  in.customer_id = c.billing_customer_id.empty() ? c.customer_id : c.billing_customer_id;
  in.vessel_id = c.vessel_id;
  in.due_on = due;
  in.description = Describe(ctx, tx, scope, "transit", contract::Code(c), 0);
  in.lines = SyncLines(parts);
  DescribeLines(ctx, tx, scope, in.lines, in.description);
  CreateTx(ctx, tx, scope, actor, std::move(in));
}

void Service::OnContractRepricedTx(const Context& ctx, store::Runner& tx,
                                   const store::MarinaScope& scope, const audit::Actor& actor,
                                   const store::Contract& c, std::string_view) const {
  if (c.kind != "transit") {
    TrueUpIfLastTx(ctx, tx, scope, actor, c);
    return;
  }
  if (PrimaryOf(ctx, tx, scope, "transit", c.id).id.empty()) return;
  SyncTransitTx(ctx, tx, scope, actor, c);
}

void Service::OnContractClosedTx(const Context& ctx, store::Runner& tx,
                                 const store::MarinaScope& scope, const audit::Actor& actor,
                                 const store::Contract& c, std::string_view change) const {
  if (c.kind != "transit" || change == "terminated") return;
  store::Charge primary = PrimaryOf(ctx, tx, scope, "transit", c.id);
  if (primary.id.empty()) return;
  std::vector<store::Charge> live = store::ChargesOfOrigin(ctx, tx, scope, "transit", c.id, true);
  if (live.size() == 1 && CancelIfPossibleTx(ctx, tx, scope, actor, primary, change)) return;
  if (contract::GivenBackByCaller(ctx, c.id)) {
    SettleGivenBackTx(ctx, tx, scope, actor, live, primary, LiveTotal(live));
    return;
  }
  SyncToTargetTx(ctx, tx, scope, actor, c, {}, live, primary, change);
}

void Service::SyncTransitTx(const Context& ctx, store::Runner& tx,
                            const store::MarinaScope& scope, const audit::Actor& actor,
                            const store::Contract& c) const {
  std::vector<plan::Line> target;
  try {
    target = ContractTargetOf(ctx, tx, scope, c);
  } catch (const Error& e) {
    if (!SyncNotBilled(e)) throw;
    NotBilledTx(ctx, tx, scope, e, c.id, "v" + std::to_string(c.version),
                "charge: transit sync skipped", {{"contract_id", c.id}});
    return;
  }
  std::vector<store::Charge> live = store::ChargesOfOrigin(ctx, tx, scope, "transit", c.id, true);
  store::Charge primary = store::LivePrimaryCharge(ctx, tx, scope, "transit", c.id);
  if (contract::GivenBackByCaller(ctx, c.id) && primary.paid_amount_cents + primary.credited_cents > 0) {
    // A cheaper stay whose difference the caller has given back as far as the terms allow:
    // the stay is charged at its new price and what the terms kept stays charged beside it.
    std::vector<std::string> ids;
    for (const store::Charge& ch : live) ids.push_back(ch.id);
    std::vector<plan::Part> diffs =
        plan::All(plan::Remaining(target, ChargedOf(store::ChargeLinesOf(ctx, tx, scope, ids))));
    if (int64_t cut = -SyncGross(diffs); cut > 0) {
      SettleGivenBackTx(ctx, tx, scope, actor, live, primary, cut, diffs);
      return;
    }
  }
  SyncToTargetTx(ctx, tx, scope, actor, c, target, live, primary, "reprice");
}

void Service::SettleGivenBackTx(const Context& ctx, store::Runner& tx,
                                const store::MarinaScope& scope, const audit::Actor& actor,
                                const std::vector<store::Charge>& live,
                                const store::Charge& primary, int64_t cap,
                                const std::vector<plan::Part>& repriced) const {
  std::vector<store::Charge> order{primary};
  for (const store::Charge& ch : live) {
    if (ch.id != primary.id && ch.total_cents > 0) order.push_back(ch);
  }
  std::vector<int64_t> settled;
  int64_t left = cap;
  for (store::Charge& ch : order) {
    ch = Mapped([&] { return store::LockCharge(ctx, tx, scope, ch.id); });
    settled.push_back(std::max<int64_t>(std::min(ch.ResidualCents(), left), 0));
    left -= settled.back();
  }
  auto adjust = [&](const store::Charge& of, std::vector<LineInput> lines) {
    CreateInput in;
    in.origin_type = "adjustment";
    in.origin_id = of.id;
    in.corrects_charge_id = of.id;
    in.correction_kind = "delta";
    in.customer_id = of.customer_id;
    in.contract_id = of.contract_id;
    in.vessel_id = of.vessel_id;
    in.fiscal_mode = of.fiscal_mode;
    in.due_on = DueDefaultTx(ctx, tx, scope);
    in.description = Describe(ctx, tx, scope, "adjustment", of.number, 0);
    in.lines = std::move(lines);
    DescribeLines(ctx, tx, scope, in.lines, in.description);
    return CreateTx(ctx, tx, scope, actor, std::move(in)).charge;
  };
  for (size_t i = 0; i < order.size(); ++i) {
    const store::Charge& now = order[i];
    const bool moves_plan = i == 0 && !repriced.empty();
    if (!moves_plan && settled[i] == 0) continue;
    std::vector<store::ChargeLine> lines = store::ChargeLinesOf(ctx, tx, scope, {now.id});
    if (moves_plan) {
      // The stay's lines move to the new plan; what is not settled of the cut is kept, as
      // lines outside the plan. With nothing open to settle the kept money is a charge of its
      // own that the plan's difference then offsets.
      std::vector<LineInput> moved = SyncLines(repriced);
      if (settled[0] > 0) {
        for (LineInput& l : OutsidePlan(lines, cap - settled[0])) moved.push_back(std::move(l));
        adjust(now, std::move(moved));
      } else {
        adjust(adjust(now, OutsidePlan(lines, cap)), std::move(moved));
      }
      continue;
    }
    // What a later charge settles of a repriced stay comes out of the kept money.
    adjust(now, repriced.empty() ? ScaledBack(lines, settled[i]) : OutsidePlan(lines, -settled[i]));
  }
}

void Service::SyncToTargetTx(const Context& ctx, store::Runner& tx,
                             const store::MarinaScope& scope, const audit::Actor& actor,
                             const store::Contract& c, const std::vector<plan::Line>& target,
                             const std::vector<store::Charge>& live,
                             const store::Charge& primary, std::string_view reason) const {
  std::vector<std::string> ids;
  for (const store::Charge& ch : live) ids.push_back(ch.id);
  std::vector<store::ChargeLine> lines;
  if (!ids.empty()) lines = store::ChargeLinesOf(ctx, tx, scope, ids);
  std::vector<plan::Part> diffs = plan::All(plan::Remaining(target, ChargedOf(lines)));
  // A transit closed without a give-back of its caller gives back what its terms had kept of
  // a cheaper stay as well: everything charged goes.
  std::vector<LineInput> outside;
  if (target.empty()) {
    for (const store::ChargeLine& l : lines) {
      if (l.plan_key.empty() && l.gross_cents != 0) outside.push_back(ReversalOf(l));
    }
  }
  if (diffs.empty() && outside.empty()) return;
  if (live.size() == 1 && live.front().id == primary.id && EditableTx(ctx, tx, scope, primary)) {
    // Nothing else is live, so what the primary charge should bill is the whole target.
    std::vector<plan::Part> whole = plan::All(plan::Remaining(target, {}));
    if (SyncGross(whole) > 0) {
      std::vector<LineInput> in = SyncLines(whole);
      DescribeLines(ctx, tx, scope, in, primary.description);
      store::Charge ch = primary;
      RewriteTx(ctx, tx, scope, actor, ch, std::move(in));
      return;
    }
    if (whole.empty()) {
      CancelIfPossibleTx(ctx, tx, scope, actor, primary, reason);
      return;
    }
  }
  int64_t sum = SyncGross(diffs);
  for (const LineInput& l : outside) sum += l.gross;
  if (sum == 0) {
    NotBilledTx(ctx, tx, scope, Error(plan::kErrTargetMismatch), c.id,
                "v" + std::to_string(c.version), "charge: per-line differences cancel out",
                {{"contract_id", c.id}, {"charge_id", primary.id}});
    return;
  }
  CreateInput in;
  in.origin_type = "adjustment";
  in.origin_id = primary.id;
  in.corrects_charge_id = primary.id;
  in.correction_kind = "delta";
  in.customer_id = primary.customer_id;
  in.contract_id = primary.contract_id;
  in.vessel_id = primary.vessel_id;
  in.fiscal_mode = primary.fiscal_mode;
  in.due_on = DueDefaultTx(ctx, tx, scope);
  in.description = Describe(ctx, tx, scope, "adjustment", primary.number, 0);
  in.lines = SyncLines(diffs);
  for (LineInput& l : outside) in.lines.push_back(std::move(l));
  DescribeLines(ctx, tx, scope, in.lines, in.description);
  CreateTx(ctx, tx, scope, actor, std::move(in));
}

void Service::RewriteTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                        const audit::Actor& actor, store::Charge& c,
                        std::vector<LineInput> lines) const {
  Time now = Now();
  store::ChargeEdit edit;
  std::vector<store::ChargeLine> stored;
  int64_t total = 0, net = 0, vat = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    const LineInput& l = lines[i];
    int64_t sum = 0;
    if (__builtin_add_overflow(l.net, l.vat, &sum) || sum != l.gross) {
      throw Error(fmt::format("charge: line {} net + vat != gross", i + 1));
    }
    if (__builtin_add_overflow(total, l.gross, &total) ||
        __builtin_add_overflow(net, l.net, &net) || __builtin_add_overflow(vat, l.vat, &vat)) {
      throw Error("charge: plan sum out of range");
    }
    if (!l.service_from.IsZero() &&
        (edit.service_from.IsZero() || l.service_from < edit.service_from)) {
      edit.service_from = l.service_from;
    }
    if (!l.service_to.IsZero() && (edit.service_to.IsZero() || edit.service_to < l.service_to)) {
      edit.service_to = l.service_to;
    }
    stored.push_back(StoredLine(l, scope.ID(), c.id, static_cast<int64_t>(i) + 1, now));
  }
  if (total <= 0) throw Error("charge: rewrite to a non-positive total");
  int64_t count = static_cast<int64_t>(stored.size());
  edit.lines = std::move(stored);
  edit.total = total;
  edit.net = net;
  edit.vat = vat;
  Mapped([&] { store::EditCharge(ctx, tx, scope, c.id, c.version, edit, now); });
  json::Writer w;
  w.BeginObject();
  w.Key("total_cents").Int(total).Key("previous_total_cents").Int(c.total_cents);
  w.Key("lines").Int(count).Key("reason").String("sync");
  w.EndObject();
  Write(ctx, tx, scope, actor, "charge.update", "charge", c.id, w.Take());
  c.total_cents = total;
  c.net_cents = net;
  c.vat_cents = vat;
  c.version += 1;
  event::ChargeChangedData ev;
  ev.charge_id = c.id;
  ev.change = "updated";
  d_.outbox->Write(ctx, tx, scope, "charge.changed", ev);
}

bool Service::CancelTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                       const audit::Actor& actor, const store::Charge& c,
                       std::string_view reason) const {
  if (c.payment_status == "cancelled") return false;
  if (store::HasMatches(ctx, tx, scope, c.id)) return false;
  return CancelIfPossibleTx(ctx, tx, scope, actor, c, reason);
}

void Service::SyncOriginTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                           const audit::Actor& actor, std::string_view origin_type,
                           std::string_view contract_id) const {
  store::Contract c;
  try {
    c = store::GetContract(ctx, tx, scope, contract_id);
  } catch (const Error& e) {
    if (errors::Is(e, store::kErrNotFound)) throw Error(auth::kErrNotFound);
    throw;
  }
  if (origin_type == "installment" || origin_type == "contract_trueup") {
    TrueUpIfLastTx(ctx, tx, scope, actor, c);
  } else if (origin_type == "transit") {
    SyncTransitTx(ctx, tx, scope, actor, c);
  } else {
    throw Error(fmt::format("charge: no sync for origin {}", origin_type));
  }
}

}  // namespace vorlo::charge
