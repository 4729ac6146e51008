// Reversal of a match: a negative match row naming the match, with the effects of matching run
// backwards; a match may be reversed in several parts up to its amount.
#include "base/json.h"
#include "base/utf8.h"
#include "domain/auth/errors.h"
#include "domain/event/outbox.h"
#include "domain/event/payloads.h"
#include "domain/payment/service.h"
#include "store/db/errors.h"
#include "store/locks.h"

namespace vorlo::payment {

store::PaymentMatch Service::ReverseMatchTx(const Context& ctx, store::Runner& tx,
                                            const store::MarinaScope& scope,
                                            const audit::Actor& actor,
                                            std::string_view match_id, int64_t amount) const {
  store::PaymentMatch m = store::GetPaymentMatch(ctx, tx, scope, match_id);
  // Only an original, positive match can be reversed; the negative rows written below are refused
  // here.
  if (!m.reverses_match_id.empty() || m.amount_cents <= 0) throw Error(kErrMatchReversed);
  if (amount < 0) throw auth::MakeValidationError("amount_cents", "above_match");
  // The reads up to here take no locks and serve to find what to lock: the parents first, then the
  // payment, then the charge. Changing this order risks deadlocks with other operations on the
  // same rows.
  std::vector<store::Charge> found = store::LedgerChargesByIDs(ctx, tx, scope, {m.charge_id});
  if (found.empty()) throw Error(store::kErrNotFound);
  LockParents(ctx, tx, scope, found);
  store::Payment payment = store::LockPayment(ctx, tx, scope, m.payment_id);
  store::Charge charge = store::LockChargesSorted(ctx, tx, scope, {m.charge_id}).front();
  // Read again under the locks, since another reversal may have raised reversed_cents in the
  // meantime.
  m = store::GetPaymentMatch(ctx, tx, scope, m.id);
  // With a match of 10000 of which 4000 is reversed, 6000 remains: amount 0 becomes 6000, and 7000
  // is refused.
  int64_t remaining = m.amount_cents - m.reversed_cents;
  if (remaining <= 0) throw Error(kErrMatchReversed);
  if (amount == 0) amount = remaining;
  if (amount > remaining) throw auth::MakeValidationError("amount_cents", "above_match");
  if (!store::AddMatchReversed(ctx, tx, scope, m.id, amount).second) {
    throw Error(kErrMatchReversed);
  }
  Time now = Now();
  if (!store::AddPaymentAllocated(ctx, tx, scope, payment.id, -amount, now)) {
    throw MakeLimitError("payment");
  }
  // Kept from before the update, because the VAT share and the status comparison below need the
  // old values.
  int64_t before = charge.paid_amount_cents;
  std::string from_status = charge.payment_status;
  store::ChargePaidResult r = store::AddChargePaid(ctx, tx, scope, charge.id, -amount, now);
  if (!r.ok) throw MakeLimitError("charge", charge.id);

  store::PaymentMatch row;
  row.id = store::NewID();
  row.marina_id = scope.ID();
  row.payment_id = payment.id;
  row.charge_id = charge.id;
  // The ledger row is negative, while the audit entry below reports the same amount as positive.
  row.amount_cents = -amount;
  row.reverses_match_id = m.id;
  row.created_by_user_id = UserOf(actor);
  row.created_by_actor = ActorString(actor);
  row.created_at = now;
  store::InsertPaymentMatch(ctx, tx, row);

  auto buckets = store::ChargeVATBuckets(ctx, tx, scope, {charge.id});
  std::vector<VATBucket> split = DecodeSplit(payment.vat_split.bytes());
  auto b = buckets.find(charge.id);
  // The share is worked out from the paid level before the reversal: with 10000 paid and 4000
  // reversed, ShareOf gets 10000 and -4000. A charge without buckets leaves the payment's split as
  // it was.
  if (b != buckets.end()) split = AddBuckets(split, ShareOf(BucketsOf(b->second), before, -amount));
  // The local copies of payment and charge are brought up to date by hand because FollowOrigin
  // receives them, not the stored rows.
  payment.allocated_cents -= amount;
  payment.version++;
  payment.vat_split = store::JSON(EncodeSplit(split));
  store::SetPaymentVATSplit(ctx, tx, scope, payment.id, payment.vat_split);

  charge.paid_amount_cents = r.paid_amount_cents;
  charge.payment_status = r.payment_status;
  // A partial reversal that leaves the charge's status unchanged is not passed on to the
  // instalment's owner.
  if (r.payment_status != from_status) FollowOrigin(ctx, tx, scope, actor, charge, payment);

  json::Writer w;
  w.BeginObject()
      .Key("match_id").String(m.id)
      .Key("reversal_id").String(row.id)
      .Key("charge_id").String(charge.id)
      .Key("amount_cents").Int(amount)
      .Key("charge_status").String(r.payment_status)
      .Key("from_status").String(from_status)
      .EndObject();
  Audit(ctx, tx, scope, actor, "payment.unmatch", payment.id, w.Take());

  event::PaymentChangedData ev;
  ev.payment_id = payment.id;
  ev.change = "reversed";
  ev.charge_ids = {charge.id};
  d_.outbox->Write(ctx, tx, scope, "payment.changed", ev);
  return row;
}

Detail Service::ReverseMatch(const Context& ctx, const auth::Principal& p,
                             std::string_view marina_id, std::string_view payment_id,
                             std::string_view match_id) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kRefundsIssue);
  audit::Actor actor = p.Actor();
  std::string pid = d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::PaymentMatch m = store::GetPaymentMatch(c, tx, scope, match_id);
    // A match of another payment is answered like a missing one. The id from the caller is
    // lower-cased to compare with the stored one.
    if (m.payment_id != LowerASCII(std::string(payment_id))) throw Error(store::kErrNotFound);
    // Zero asks for all that has not been reversed yet.
    ReverseMatchTx(c, tx, scope, actor, m.id, 0);
    return m.payment_id;
  });
  // Read after the commit, so the detail shows the finished reversal.
  return DetailOf(ctx, *d_.db, scope, &p, pid);
}

}  // namespace vorlo::payment
