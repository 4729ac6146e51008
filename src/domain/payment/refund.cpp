// Refunds: money of a payment given back, manual at once or pending through the provider.
#include <algorithm>

#include "base/json.h"
#include "base/utf8.h"
#include "domain/audit/audit.h"
#include "domain/auth/errors.h"
#include "domain/event/outbox.h"
#include "domain/event/payloads.h"
#include "domain/payment/service.h"
#include "store/db/errors.h"
#include "store/locks.h"

namespace vorlo::payment {
namespace {

// The comparison is exact and case-sensitive, so "Cash" is refused. The list both checks a method
// the caller asks for and decides whether the payment's own method can be reused for a manual
// refund.
bool ManualMethod(std::string_view m) {
  return m == "cash" || m == "card_pos" || m == "bank_transfer" || m == "cheque" ||
         m == "other";
}

// Collects the faults of all fields before throwing once, and changes its argument: the trimmed
// reason is what RefundTx later stores.
void CheckRefund(RefundInput& in) {
  auth::ValidationError v;
  if (in.amount < 1) v.Add("amount_cents", "positive");
  in.reason = std::string(TrimSpace(in.reason));
  if (in.reason.empty()) {
    // The limit is in characters, not bytes, so 500 accented letters still pass.
    v.Add("reason", "required");
  } else if (CountRunes(in.reason) > 500) {
    v.Add("reason", "too_long");
  }
  if (!in.method.empty() && !ManualMethod(in.method)) v.Add("method", "invalid");
  if (in.unmatch.size() > 100) v.Add("unmatch", "count");
  for (const UnmatchInput& u : in.unmatch) {
    // Zero is let through because ReverseMatchTx reads it as "all that is left of the match".
    if (u.amount < 0) v.Add("unmatch.amount_cents", "positive");
  }
  v.ThrowIfAny();
}

}  // namespace

// The caller's transaction holds everything written here, so an exception thrown midway must reach
// its owner to undo the reversals already made.
store::Refund Service::RefundTx(const Context& ctx, store::Runner& tx,
                                const store::MarinaScope& scope, const audit::Actor& actor,
                                std::string_view payment_id, RefundInput in) const {
  CheckRefund(in);
  // Lower-cased so that an id sent in capitals still equals the stored one in the replay check.
  std::string pid = LowerASCII(std::string(payment_id));
  if (!in.idempotency_key.empty()) {
    try {
      // A replay returns here, before any reversal, ledger number or event, so repeating a request
      // moves no money twice.
      store::Refund found = store::RefundByIdempotencyKey(ctx, tx, scope, in.idempotency_key);
      // A manual retry of a provider refund is another request, not its replay.
      if (found.payment_id == pid && found.amount_cents == in.amount &&
          (found.source == "provider") == in.via_provider) {
        return found;
      }
      // Thrown inside the try, this error passes through the handler below, which swallows only
      // "not found" and rethrows the rest.
      throw Error(kErrIdempotencyReused);
    } catch (const Error& err) {
      if (!errors::Is(err, store::kErrNotFound)) throw;
    }
  }
  store::Payment payment = store::GetPayment(ctx, tx, scope, pid);
  std::string source = "manual", method;
  if (in.via_provider) {
    // The null test on the hook must stay ahead of the RefundSupported call; without a hook,
    // provider refunds are refused.
    if (payment.source != "provider" || !refunder_ ||
        !refunder_->RefundSupported(ctx, scope, payment.provider_code)) {
      throw Error(kErrProviderRefundUnsupported);
    }
    source = "provider";
    method = payment.method;
  } else if (!in.method.empty()) {
    method = in.method;
  } else {
    // A payment taken by a method outside the manual list, such as an online one, is given back as
    // "bank_transfer" unless the caller names a method.
    method = ManualMethod(payment.method) ? payment.method : "bank_transfer";
  }
  // Reversals run first because they lower the payment's allocated amount. A payment of 10000
  // matched in full has nothing free to refund; reversing 4000 makes 4000 available.
  for (const UnmatchInput& u : in.unmatch) {
    store::PaymentMatch m = store::GetPaymentMatch(ctx, tx, scope, u.match_id);
    if (m.payment_id != payment.id) throw Error(store::kErrNotFound);
    ReverseMatchTx(ctx, tx, scope, actor, m.id, u.amount);
  }
  std::string session;
  if (source == "manual" && method == "cash") {
    if (!cash_) throw Error(kErrCashNotWired);
    // A manual cash refund needs an open session, hence the final true; for other refunds the
    // session id stays empty.
    session = cash_->SessionForPaymentTx(ctx, tx, scope, in.cash_register_id, true);
  }
  store::LockPayment(ctx, tx, scope, payment.id);
  Time now = Now();
  // The amount counts as refunded at once, even for a provider refund that is still pending, so a
  // second refund cannot claim the same money meanwhile. FinishRefundTx takes it back if the
  // provider fails.
  if (!store::AddPaymentRefunded(ctx, tx, scope, payment.id, in.amount, now)) {
    throw Error(kErrRefundExceeds);
  }
  calendar::Date today = TodayTx(ctx, tx, scope);
  int64_t counter = store::NextLedgerNumber(ctx, tx, scope, today.Year(), "refund");

  store::Refund r;
  r.id = store::NewID();
  r.marina_id = scope.ID();
  r.number = LedgerNumber("R", today.Year(), counter);
  r.payment_id = payment.id;
  r.kind = "refund";
  r.method = method;
  r.source = source;
  r.status = source == "provider" ? "pending" : "succeeded";
  if (source == "provider") r.provider_code = payment.provider_code;
  r.amount_cents = in.amount;
  r.reason = in.reason;
  r.business_date = today;
  r.cash_session_id = session;
  r.customer_id = payment.customer_id;
  r.idempotency_key = in.idempotency_key;
  r.recorded_by_user_id = UserOf(actor);
  r.recorded_by_actor = ActorString(actor);
  r.version = 1;
  r.created_at = r.updated_at = now;
  // A provider refund is inserted without a completion time, since it is still pending.
  if (source == "manual") r.completed_at = now;
  store::InsertRefund(ctx, tx, r);

  // Only the number of reversals is noted here; each one has already written its own
  // "payment.unmatch" entry with its details.
  json::Writer w;
  w.BeginObject()
      .Key("number").String(r.number)
      .Key("payment_id").String(r.payment_id)
      .Key("kind").String(r.kind)
      .Key("method").String(r.method)
      .Key("source").String(r.source)
      .Key("status").String(r.status)
      .Key("amount_cents").Int(r.amount_cents)
      .Key("business_date").String(r.business_date.String())
      .Key("cash_session_id").String(r.cash_session_id)
      .Key("unmatched").Int(static_cast<int64_t>(in.unmatch.size()))
      .EndObject();
  audit::Entry e;
  e.organization_id = scope.OrgID();
  e.marina_id = scope.ID();
  e.actor = actor;
  e.action = "refund.create";
  e.entity_type = "refund";
  e.entity_id = r.id;
  e.diff = w.Take();
  d_.audit->Write(ctx, tx, e);

  event::PaymentRefundedData ev;
  ev.refund_id = r.id;
  ev.payment_id = r.payment_id;
  ev.kind = r.kind;
  ev.amount_cents = r.amount_cents;
  ev.status = r.status;
  d_.outbox->Write(ctx, tx, scope, "payment.refunded", ev);
  return r;
}

store::Refund Service::Refund(const Context& ctx, const auth::Principal& p,
                              std::string_view marina_id, std::string_view payment_id,
                              RefundInput in) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kRefundsIssue);
  // Read before the transaction so that an unknown payment fails early, and so that the stored id
  // is at hand for the race check in the handler.
  store::Payment payment = store::GetPayment(ctx, *d_.db, scope, payment_id);
  audit::Actor actor = p.Actor();
  try {
    return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
      store::Refund r = RefundTx(c, tx, scope, actor, payment.id, in);
      // A replayed key whose refund is still pending passes this test too, so SendRefund can be
      // called again with the same refund id.
      if (r.status == "pending" && r.source == "provider" && refunder_) {
        std::shared_ptr<ProviderRefunder> refunder = refunder_;
        Context detached = ctx.WithoutCancel();
        std::string id = r.id;
        // Sending waits for the commit, so a rollback sends nothing. The lambda owns copies
        // because it outlives this scope, and the detached context keeps a cancelled request from
        // stopping the send.
        store::AfterCommit(c, [refunder, detached, scope, id] {
          refunder->SendRefund(detached, scope, id);
        });
      }
      return r;
    });
  } catch (const Error& err) {
    // Two requests with one key can both miss the lookup in RefundTx; the insert of the slower one
    // then breaks the unique index. Its transaction is gone, so the winner is read through the
    // database handle.
    if (in.idempotency_key.empty() || !store::IsUniqueViolation(err)) throw;
    store::Refund winner;
    try {
      winner = store::RefundByIdempotencyKey(ctx, *d_.db, scope, in.idempotency_key);
    } catch (const Error&) {
      // The caller sees the original violation, not the failure of this lookup.
      throw err;
    }
    if (winner.payment_id != payment.id) throw err;
    return winner;
  }
}

store::Refund Service::FinishRefundTx(const Context& ctx, store::Runner& tx,
                                      const store::MarinaScope& scope, const audit::Actor& actor,
                                      std::string_view refund_id, std::string_view status,
                                      std::string_view provider_ref,
                                      std::string_view failure_code) const {
  // This first read only finds the payment id, so that the payment can be locked before the
  // refund. The row is read again under its lock, as its status may have changed in between.
  store::Refund r = store::GetRefund(ctx, tx, scope, refund_id);
  if (!r.payment_id.empty()) store::LockPayment(ctx, tx, scope, r.payment_id);
  r = store::LockRefund(ctx, tx, scope, r.id);
  // A repeated provider notice ends here, with no second audit entry, event or return of money.
  if (r.status != "pending") return r;
  Time now = Now();
  if (!store::FinishRefund(ctx, tx, scope, r.id, status, provider_ref, failure_code, now)) {
    return store::GetRefund(ctx, tx, scope, r.id);
  }
  if (status == "failed" && !r.payment_id.empty()) {
    // The negative amount undoes what RefundTx added: with 6000 refunded, a failed refund of 2500
    // leaves 3500. Success changes nothing, as the amount was counted at creation.
    if (!store::AddPaymentRefunded(ctx, tx, scope, r.payment_id, -r.amount_cents, now)) {
      throw Error(kErrRefundExceeds);
    }
  }
  json::Writer w;
  w.BeginObject()
      .Key("payment_id").String(r.payment_id)
      .Key("status").String(status)
      .Key("amount_cents").Int(r.amount_cents)
      .Key("failure_code").String(failure_code)
      .EndObject();
  audit::Entry e;
  e.organization_id = scope.OrgID();
  e.marina_id = scope.ID();
  e.actor = actor;
  e.action = status == "succeeded" ? "refund.complete" : "refund.fail";
  e.entity_type = "refund";
  e.entity_id = r.id;
  e.diff = w.Take();
  d_.audit->Write(ctx, tx, e);

  event::PaymentRefundedData ev;
  ev.refund_id = r.id;
  ev.payment_id = r.payment_id;
  ev.kind = r.kind;
  ev.amount_cents = r.amount_cents;
  // Taken from the argument because r was read before the update and still says "pending".
  ev.status = std::string(status);
  d_.outbox->Write(ctx, tx, scope, "payment.refunded", ev);
  return store::GetRefund(ctx, tx, scope, r.id);
}

store::Refund Service::CompleteProviderRefundTx(const Context& ctx, store::Runner& tx,
                                                const store::MarinaScope& scope,
                                                const audit::Actor& actor,
                                                std::string_view refund_id,
                                                std::string_view provider_ref) const {
  return FinishRefundTx(ctx, tx, scope, actor, refund_id, "succeeded", provider_ref, "");
}

store::Refund Service::FailProviderRefundTx(const Context& ctx, store::Runner& tx,
                                            const store::MarinaScope& scope,
                                            const audit::Actor& actor, std::string_view refund_id,
                                            std::string_view failure_code) const {
  return FinishRefundTx(ctx, tx, scope, actor, refund_id, "failed", "", failure_code);
}

}  // namespace vorlo::payment
