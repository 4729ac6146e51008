// Refunds through the provider that took the payment. The payments ledger records them pending
// and hands them here after its commit; the provider's answer, or its later refund event,
// finishes them through the ledger. The provider is called outside any transaction.
#include "domain/collect/service.h"
#include "domain/payment/service.h"
#include "store/db/errors.h"
#include "store/payments.h"
#include "store/refunds.h"

namespace vorlo::collect {

namespace {

// Carries a pending refund to the provider and brings the result back to the ledger. Outward,
// SendRefundOrThrow reads the refund and its payment, calls the driver and finishes the refund in
// a transaction of its own; an unclear answer leaves it pending, to be sent again by the reconcile
// run. Inward, RefundEventTx matches a provider event to a pending refund inside the caller's
// transaction. Both end in FinishRefundTx, so the payments service must be wired.
audit::Actor RefundActor(std::string_view provider_code) {
  return audit::Actor{"system", "provider:" + std::string(provider_code)};
}

}  // namespace

bool Service::RefundSupported(const Context&, const store::MarinaScope&,
                              std::string_view provider_code) const {
  std::shared_ptr<ext::PaymentProvider> drv = Driver(provider_code);
  return drv != nullptr && drv->Capabilities().refund;
}

// Logs a failure instead of passing it on, so the caller is not disturbed by a provider that
// cannot be reached.
void Service::SendRefund(const Context& ctx, const store::MarinaScope& scope,
                         std::string_view refund_id) const {
  try {
    SendRefundOrThrow(ctx, scope, refund_id);
  } catch (const Error& e) {
    d_.log.Warn("provider refund not sent", {{"marina_id", scope.ID()},
                                             {"refund_id", std::string(refund_id)},
                                             {"code", ProviderCodeOf(e)}});
  }
}

void Service::SendRefundOrThrow(const Context& ctx, const store::MarinaScope& scope,
                                std::string_view refund_id) const {
  store::Refund refund = store::GetRefund(ctx, *d_.db, scope, refund_id);
  // Only a pending refund is sent, so calling again after it was finished does nothing.
  if (refund.status != "pending" || refund.payment_id.empty()) return;
  store::Payment pay = store::GetPayment(ctx, *d_.db, scope, refund.payment_id);
  EnabledProvider e = ProviderByCode(ctx, *d_.db, scope, pay.provider_code);
  Context cctx = WithCreds(ctx, scope, e.row);
  ext::RefundRequest req;
  req.marina_id = scope.ID();
  req.refund_id = refund.id;
  // The key depends on the refund id alone, so a resend after a lost answer carries the same key:
  // refund r7 always sends "refund:r7".
  req.idempotency_key = "refund:" + refund.id;
  req.payment_ref = pay.provider_ref;
  req.amount_cents = refund.amount_cents;
  req.currency = pay.currency;
  std::string status, provider_ref, failure;
  try {
    ext::RefundResult res = e.drv->Refund(cctx, req);
    if (res.status == "succeeded") {
      status = "succeeded";
      provider_ref = res.refund_ref;
    } else if (res.status == "failed") {
      status = "failed";
      failure = "provider_failed";
    }
  } catch (const Error& err) {
    const auto* coded = errors::As<ext::ProviderCoded>(err);
    // Without the provider's own code it is a network failure or the like: still pending.
    if (coded == nullptr || coded->code.empty()) return;
    // An error with the provider's own code is taken as a final refusal, and the code, cut to 64,
    // becomes the failure reason.
    status = "failed";
    failure = CutUTF8(coded->code, 64);
  }
  // Any answer other than succeeded or failed ends here and the refund stays pending.
  if (status.empty()) return;
  if (d_.payments == nullptr) throw Error("collect: payments service not wired");
  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    d_.payments->FinishRefundTx(c, tx, scope, RefundActor(pay.provider_code), refund.id, status,
                                provider_ref, failure);
  });
}

std::pair<std::string, std::string> Service::RefundEventTx(const Context& ctx, store::Runner& tx,
                                                           const store::MarinaScope& scope,
                                                           const audit::Actor& actor,
                                                           std::string_view provider_code,
                                                           const ext::PaymentEvent& event) const {
  if (event.payment_ref.empty()) return {"ignored", ""};
  store::Payment pay;
  try {
    pay = store::PaymentByProviderRef(ctx, tx, scope, provider_code, event.payment_ref);
  } catch (const Error& e) {
    // Only an unknown payment is ignored; other store errors go up to the caller, whose
    // transaction this is.
    if (errors::Is(e, store::kErrNotFound)) return {"ignored", ""};
    throw;
  }
  std::vector<store::Refund> pending =
      store::PendingProviderRefunds(ctx, tx, scope, 100, pay.id, Time{});
  const store::Refund* picked = nullptr;
  if (!event.refund_ref.empty()) {
    for (const store::Refund& r : pending) {
      if (r.provider_ref == event.refund_ref) {
        picked = &r;
        break;
      }
    }
  }
  // Without a match by reference, the first refund that has no reference yet and the same amount
  // is taken. With 2000 under reference a and 2000 without one, an event for b over 2000 picks the
  // second.
  if (picked == nullptr) {
    for (const store::Refund& r : pending) {
      if (r.provider_ref.empty() && r.amount_cents == event.amount_cents) {
        picked = &r;
        break;
      }
    }
  }
  if (picked == nullptr) return {"ignored", ""};
  if (d_.payments == nullptr) throw Error("collect: payments service not wired");
  // Every kind but refund_succeeded is finished as failed, so the caller must pass refund events
  // only.
  if (event.kind == "refund_succeeded") {
    d_.payments->FinishRefundTx(ctx, tx, scope, actor, picked->id, "succeeded", event.refund_ref,
                                "");
  } else {
    d_.payments->FinishRefundTx(ctx, tx, scope, actor, picked->id, "failed", "",
                                CutUTF8(event.failure_code, 64));
  }
  return {"applied", pay.intent_id};
}

}  // namespace vorlo::collect
