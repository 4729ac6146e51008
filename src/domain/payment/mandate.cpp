// Mandate settlement: the holders of a right are paid the owners' share of the revenue that the
// marina earned reselling their berth, as customer credits or as bank-transfer payouts. Each
// settlement pays the whole entitlement up to its date less everything settled before, so a
// revenue row rewritten after it was paid is absorbed by the next settlement.
#include "base/json.h"
#include "domain/audit/audit.h"
#include "domain/auth/errors.h"
#include "domain/event/outbox.h"
#include "domain/event/payloads.h"
#include "domain/payment/errors.h"
#include "domain/payment/service.h"
#include "money/cents.h"
#include "store/berth_rights.h"
#include "store/db/errors.h"
#include "store/mandates.h"
#include "store/payments.h"
#include "store/refunds.h"

namespace vorlo::payment {
namespace {

// Adds cents and throws on overflow; plain signed addition would be undefined there.
int64_t SettleAdd(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_add_overflow(a, b, &r)) throw Error(money::kErrOverflow);
  return r;
}

}  // namespace

// Checks the permission, then that the mandate exists in the marina, then the input, and only then
// opens the transaction. It asks for the right to issue refunds, since a payout sends money out.
SettleMandateResult Service::SettleMandate(const Context& ctx, const auth::Principal& p,
                                           std::string_view marina_id,
                                           std::string_view mandate_id, calendar::Date through,
                                           std::string_view mode) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kRefundsIssue);
  // Called only to fail on an unknown mandate; the row used for the sums is read again under its
  // lock.
  store::GetMandate(ctx, *d_.db, scope, mandate_id);
  auth::ValidationError v;
  // Both problems are collected before throwing, so a missing date and a bad mode are reported
  // together.
  if (through.IsZero()) v.Add("through", "required");
  if (mode != "credit" && mode != "payout") v.Add("mode", "invalid");
  v.ThrowIfAny();
  const audit::Actor actor = p.Actor();
  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    return SettleMandateTx(c, tx, scope, actor, mandate_id, through, mode);
  });
}

// Works inside the caller's transaction, and a throw relies on the caller to roll it back. The
// mode must already be checked: whatever is not "credit" is paid out as a transfer.
SettleMandateResult Service::SettleMandateTx(const Context& ctx, store::Runner& tx,
                                             const store::MarinaScope& scope,
                                             const audit::Actor& actor,
                                             std::string_view mandate_id, calendar::Date through,
                                             std::string_view mode) const {
  SettleMandateResult out;
  // Locked before the sums are read. Two settlements at once could otherwise both see the same
  // settled total and pay the same amount twice.
  store::ManagementMandate m = store::LockMandate(ctx, tx, scope, mandate_id);
  int64_t entitlement = 0;
  std::vector<std::string> unsettled;
  for (const store::MandateRevenue& r : store::MandateRevenues(ctx, tx, scope, m.id, through,
                                                                false)) {
    // Settled rows count too, because the entitlement is cumulative and earlier settlements are
    // subtracted below. Only rows without a settlement time are kept for marking.
    entitlement = SettleAdd(entitlement, r.owner_share_cents);
    if (r.settled_at == Time{}) unsettled.push_back(r.id);
  }
  const bool final =
      through >= m.to_on || (!m.ended_on.IsZero() && through >= m.ended_on);
  // The guarantee is a floor for the final settlement alone. With 30000 earned and already settled
  // and 100000 guaranteed, the last one is due 70000.
  if (final && entitlement < m.min_guaranteed_cents) entitlement = m.min_guaranteed_cents;
  int64_t due;
  // May be negative: a row settled at 500 and later lowered to 300, with a new one of 100, gives
  // 400 - 500 = -100.
  if (__builtin_sub_overflow(entitlement, store::MandateSettledCents(ctx, tx, scope, m.id),
                             &due)) {
    throw Error(money::kErrOverflow);
  }
  // When nothing is due but rows are waiting, the run goes on so that they are marked; nothing is
  // taken back from the holders.
  if (due < 1 && unsettled.empty()) throw Error(kErrNothingToSettle);
  const Time now = Now();
  if (due >= 1) {
    store::BerthRight right = store::GetBerthRight(ctx, tx, scope, m.right_id);
    std::vector<store::BerthRightHolder> holders =
        store::HoldersOfRights(ctx, tx, scope, {right.id});
    if (holders.empty()) throw Error(kErrNothingToSettle);
    std::vector<int64_t> weights;
    for (const auto& h : holders) weights.push_back(h.share_millis);
    // Splits by share without losing a cent: 10001 between two equal holders gives 5001 and 5000,
    // the odd cent following the holders' order.
    std::vector<money::Cents> parts = money::Allocate(money::Cents(due), weights);
    const calendar::Date today = TodayTx(ctx, tx, scope);
    for (size_t i = 0; i < holders.size(); ++i) {
      const int64_t amount = parts[i].value();
      // A tiny amount can leave a holder with nothing, as when 1 cent is split in two; no empty
      // credit or payout is written.
      if (amount <= 0) continue;
      if (mode == "credit") {
        RecordInput in;
        in.customer_id = holders[i].customer_id;
        in.kind = "credit";
        in.source = "mandate";
        in.amount = amount;
        in.received_on = today;
        // The mandate's id on the credit, as on the payout below, is what ties it to the total
        // settled so far, which the next settlement subtracts.
        in.mandate_id = m.id;
        RecordTx(ctx, tx, scope, actor, std::move(in));
        out.credited = SettleAdd(out.credited, amount);
        continue;
      }
      store::Refund r;
      r.id = store::NewID();
      r.marina_id = scope.ID();
      // One number per payout, drawn in the same transaction as its row, in the year of the
      // marina's current day.
      r.number = LedgerNumber("R", today.Year(),
                              store::NextLedgerNumber(ctx, tx, scope, today.Year(), "refund"));
      r.kind = "payout";
      r.method = "bank_transfer";
      r.source = "manual";
      // Stored as completed at once; no transfer is started from here.
      r.status = "succeeded";
      r.amount_cents = amount;
      r.reason = "mandate";
      r.business_date = today;
      r.mandate_id = m.id;
      r.customer_id = holders[i].customer_id;
      r.recorded_by_user_id = UserOf(actor);
      r.recorded_by_actor = ActorString(actor);
      r.version = 1;
      r.created_at = r.updated_at = r.completed_at = now;
      store::InsertRefund(ctx, tx, r);
      event::PaymentRefundedData ev;
      ev.refund_id = r.id;
      ev.kind = "payout";
      ev.amount_cents = amount;
      ev.status = "succeeded";
      d_.outbox->Write(ctx, tx, scope, "payment.refunded", ev);
      out.paid_out = SettleAdd(out.paid_out, amount);
    }
  }
  // Fewer rows marked than were read means that they changed meanwhile. The throw then undoes the
  // credits and payouts written above.
  const int64_t marked = store::MarkMandateRevenuesSettled(ctx, tx, scope, unsettled, now);
  if (marked != static_cast<int64_t>(unsettled.size())) throw Error(store::kErrConflict);
  json::Writer w;
  w.BeginObject()
      .Key("through").String(through.String())
      .Key("mode").String(mode)
      .Key("credited_cents").Int(out.credited)
      .Key("paid_out_cents").Int(out.paid_out)
      .Key("revenues").Int(marked)
      .Key("closed").Bool(final)
      .EndObject();
  d_.audit->Write(ctx, tx,
                  audit::InMarina(scope, actor, "mandate.settle", "management_mandate", m.id,
                                  w.Take()));
  event::BillingChangedData ev;
  ev.entity = "mandate";
  ev.entity_id = m.id;
  ev.change = "settled";
  d_.outbox->Write(ctx, tx, scope, "billing.changed", ev);
  return out;
}

}  // namespace vorlo::payment
