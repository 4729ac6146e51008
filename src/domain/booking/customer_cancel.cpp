// The customer's own cancellation of an online transit and the refund step it shares with the
// date change. The customer confirms the refund the preview showed; a different refund now
// refuses the cancellation before anything is written. The cancellation, the money given back
// and the mail commit together; the provider is only called after the commit.
#include <fmt/format.h>

#include "domain/collect/service.h"
#include "domain/payment/service.h"
#include "store/db/db.h"
#include "store/db/errors.h"
#include "store/payment_intents.h"
#include "store/payment_matches.h"
#include "store/payments.h"
#include "domain/booking/service.h"

namespace vorlo::booking {

// Writes nothing and reserves nothing. The refund it returns is what the customer sends back to
// CancelByCustomer as expected_refund.
CancellationPreview Service::PreviewCancellation(const Context& ctx,
                                                 const store::MarinaScope& scope,
                                                 std::string_view customer_id,
                                                 std::string_view contract_id) const {
  store::Contract c = CustomerTransit(ctx, *d_.db, scope, customer_id, contract_id);
  MarinaCtx mc = Scoped(ctx, *d_.db, scope.ID(), scope.OrgID());
  return Preview(ctx, *d_.db, mc, c);
}

CancelResult Service::CancelByCustomer(const Context& ctx, const store::MarinaScope& scope,
                                       std::string_view customer_id,
                                       std::string_view contract_id,
                                       int64_t expected_refund) const {
  store::Contract c = CustomerTransit(ctx, *d_.db, scope, customer_id, contract_id);
  if (c.channel != "online") throw Error(kErrCancellationNotAllowed);
  MarinaCtx mc = Scoped(ctx, *d_.db, scope.ID(), scope.OrgID());
  CancellationPreview pv = Preview(ctx, *d_.db, mc, c);
  // Must come before the test of pv.allowed: a cancelled transit previews as not allowed, so a
  // repeated request would otherwise fail. It answers with refund 0 and ignores the expected
  // refund. A transit cancelled for another reason falls through and is refused.
  if (c.status == "cancelled" && c.cancel_reason == "customer") {
    return CancelResult{c.status, 0, pv.refund_as};
  }
  if (!pv.allowed) throw Error(kErrCancellationNotAllowed);
  // The figure can move between preview and confirmation, when the marina's day passes into
  // another tier or a payment comes in. A customer who agreed to 10000 is refused if it is now
  // 5000, and has to look again.
  if (expected_refund != pv.refund) throw Error(kErrRefundChanged);
  if (d_.contracts == nullptr) throw Error("booking: contract service not wired");
  contract::Who who = CustomerWho(customer_id);
  std::optional<std::string> intent = d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
    // The intent's id leaves the transaction as its return value, so that the void below can wait
    // for the commit.
    std::optional<store::PaymentIntent> held = AuthorizedIntent(cx, tx, mc.scope, c.id);
    std::optional<std::string> authorized =
        held ? std::optional<std::string>(held->id) : std::nullopt;
    // The previewed refund is the one give-back: the money goes back first, and the
    // cancellation then settles only what is still open, the rest staying charged.
    try {
      RefundTransitTx(cx, tx, mc.scope, c, customer_id, pv.refund, pv.refund_as == "credit",
                      "cancel:" + c.id);
    } catch (const Error& e) {
      // Throwing from here rolls the whole transaction back, so the transit stays uncancelled when
      // its money cannot be given back.
      throw errors::Wrap("refunding cancelled transit", e);
    }
    store::Contract done = d_.contracts->CancelOnlineTransitTx(
        contract::GivingBack(cx, c.id), tx, mc.scope, who, c.id, 0, "customer");
    auto found = BookingFor(cx, tx, mc.scope, c.id);
    // Without a booking row there is nobody to write to; the cancellation still commits, only the
    // mail is left out.
    if (!found) return authorized;
    auto& [bmc, b] = *found;
    QueueBookingMail(cx, tx, bmc, b, done, {{"refund", collect::Euro(pv.refund)}},
                     "booking_cancelled", "booking-cancelled:" + c.id);
    return authorized;
  });
  // The transit is already cancelled here, so a failed void is logged and does not change the
  // answer. The context without cancellation keeps the void going when the caller has gone away.
  if (intent && d_.collect != nullptr) {
    try {
      d_.collect->VoidIntent(ctx.WithoutCancel(), mc.scope, *intent);
    } catch (const std::exception& e) {
      d_.log.Warn("booking void failed",
                  {{"marina_id", mc.scope.ID()}, {"contract_id", c.id}, {"err", e.what()}});
    }
  }
  return CancelResult{"cancelled", pv.refund, pv.refund_as};
}

// Spreads the amount over the transit's matches, newest first, taking from each at most what is
// still matched. With an older match of 5000 and a newer one of 3000 already reversed by 1000, a
// refund of 4000 takes 2000 from the newer and 2000 from the older. It runs in the caller's
// transaction, so an error undoes the parts already given back.
void Service::RefundTransitTx(const Context& ctx, store::Runner& tx,
                              const store::MarinaScope& scope, const store::Contract& c,
                              std::string_view customer_id, int64_t amount, bool as_credit,
                              std::string_view key_prefix) const {
  // Returns before the payment service is asked for, so a transit with nothing to give back works
  // without one.
  if (amount < 1) return;
  if (d_.payments == nullptr) throw Error("booking: refund without payment service");
  std::vector<std::string> charge_ids;
  for (const store::Charge& ch : store::ChargesOfContract(ctx, tx, scope, c.id)) {
    charge_ids.push_back(ch.id);
  }
  // Net of each match after its reversals; the matches proper in creation order.
  std::map<std::string, int64_t> net;
  std::vector<store::PaymentMatch> proper;
  for (const store::PaymentMatch& m : store::MatchesOfCharges(ctx, tx, scope, charge_ids)) {
    if (!m.reverses_match_id.empty()) {
      // A reversal is added under the id of the match it reverses. As the map starts at zero, it
      // may be read before or after that match.
      net[m.reverses_match_id] += m.amount_cents;
      continue;
    }
    net[m.id] += m.amount_cents;
    proper.push_back(m);
  }
  audit::Actor actor = CustomerWho(customer_id).actor;
  int64_t remaining = amount;
  // The most recent money goes back first.
  for (auto it = proper.rbegin(); it != proper.rend(); ++it) {
    if (remaining < 1) return;
    int64_t part = std::min(remaining, net[it->id]);
    if (part <= 0) continue;
    if (as_credit) {
      // As credit only the match is undone: no refund is made and the provider is not involved.
      d_.payments->ReverseMatchTx(ctx, tx, scope, actor, it->id, part);
    } else {
      store::Payment pay = store::GetPayment(ctx, tx, scope, it->payment_id);
      payment::RefundInput in;
      in.amount = part;
      in.reason = "online_cancellation";
      in.unmatch = {payment::UnmatchInput{it->id, part}};
      // The match id gives each part a key of its own when one refund touches several payments,
      // and the same key again when the same request is repeated.
      in.idempotency_key = std::string(key_prefix) + ":" + it->id;
      // Money goes back through the provider only when it came from there and the provider
      // supports refunds; otherwise the refund is recorded as a bank transfer.
      if (pay.source == "provider" && d_.collect != nullptr &&
          d_.collect->RefundSupported(ctx, scope, pay.provider_code)) {
        in.via_provider = true;
      } else {
        in.method = "bank_transfer";
      }
      store::Refund r = d_.payments->RefundTx(ctx, tx, scope, actor, pay.id, in);
      if (r.status == "pending" && d_.collect != nullptr) {
        Context detached = ctx.WithoutCancel();
        std::string refund_id = r.id;
        const collect::Service* col = d_.collect;
        // Sending waits for the commit, so a rollback never leaves money sent for a refund that
        // does not exist. The lambda captures copies because the locals are gone when it runs.
        store::AfterCommit(ctx, [col, detached, scope, refund_id] {
          col->SendRefund(detached, scope, refund_id);
        });
      }
    }
    remaining -= part;
  }
  // Giving back less than was promised is an error, not a partial success: 4000 asked with 2500
  // matched leaves 1500 and rolls everything back.
  if (remaining >= 1) {
    throw Error(fmt::format("refund of {} cents exceeds the matched money by {}", amount,
                            remaining));
  }
}

}  // namespace vorlo::booking
