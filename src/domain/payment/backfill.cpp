// Money recorded on behalf of other ledgers: the payment of an instalment settled before its
// charge existed, the following of a charge's origin after an offset, and the desk's transit
// confirmed together with its payment.
#include <algorithm>

#include "base/utf8.h"
#include "crypto/keyring.h"
#include "domain/auth/errors.h"
#include "domain/charge/errors.h"
#include "domain/contract/errors.h"
#include "domain/payment/service.h"
#include "store/contracts.h"
#include "store/db/errors.h"

namespace vorlo::payment {
namespace {

// Only these names are kept as they come; RecordBackfillPaymentTx turns a method outside them,
// such as "card_online" or an empty one, into "other".
bool ManualMethodOf(std::string_view m) {
  return m == "cash" || m == "card_pos" || m == "bank_transfer" || m == "cheque" ||
         m == "other";
}

}  // namespace

// Runs on the caller's transaction and may be repeated for the same charge: it looks for an
// earlier backfilled payment, settles the amount, reference and date, then hands RecordTx one
// payment with one match.
void Service::RecordBackfillPaymentTx(const Context& ctx, store::Runner& tx,
                                      const store::MarinaScope& scope, const audit::Actor& actor,
                                      const store::Charge& charge,
                                      const charge::BackfillPayment& payment) {
  if (charge.id.empty() || charge.total_cents <= 0) return;
  // A charge that already carries a backfilled payment was paid by an earlier run.
  std::vector<std::string> payer_ids;
  // Matches of zero or less do not count as having paid the charge, so their payments are not
  // looked up.
  for (const store::PaymentMatch& m : store::MatchesOfCharges(ctx, tx, scope, {charge.id})) {
    if (m.amount_cents > 0) payer_ids.push_back(m.payment_id);
  }
  for (const store::Payment& p : store::PaymentsByIDs(ctx, tx, scope, payer_ids)) {
    if (p.source == "backfill") return;
  }
  int64_t amount = charge.total_cents;
  // A settled amount of zero or less, or above the total, falls back to the total: against 12000,
  // a settled 8000 stays 8000, while 0 and 15000 both become 12000.
  if (payment.amount_cents > 0 && payment.amount_cents <= charge.total_cents) {
    amount = payment.amount_cents;
  }
  // What other money already paid of the charge is not paid twice: the settlement is matched
  // up to the residual and the rest stays the customer's credit; with nothing left to pay the
  // settlement stands for money the ledger already holds and nothing is recorded.
  store::Charge current = store::LedgerCharge(ctx, tx, scope, charge.id);
  int64_t residual = current.ResidualCents();
  if (residual <= 0) return;
  RecordInput in;
  in.customer_id = current.customer_id;
  in.kind = "payment";
  in.source = "backfill";
  in.method = ManualMethodOf(payment.method) ? payment.method : "other";
  in.amount = amount;
  if (!payment.ref_enc.empty() && d_.keys != nullptr) {
    std::string aad;
    // The reference opens only under the context it was sealed with, which is built from the
    // origin's id. Another origin type leaves the context empty and the payment gets no reference.
    if (current.origin_type == "installment") aad = "installment-ref:" + current.origin_id;
    if (current.origin_type == "holder_installment") {
      aad = "holder-installment-ref:" + current.origin_id;
    }
    if (!aad.empty()) {
      try {
        in.reference = d_.keys->DecryptString(payment.ref_enc, aad);
      } catch (const Error&) {
        // A reference that does not open must not stop the payment, so it is recorded without one.
        in.reference.clear();
      }
    }
  }
  calendar::Date today = TodayTx(ctx, tx, scope);
  in.received_on = today;
  // A missing or future date gives way to the marina's today, so the payment is never dated ahead.
  if (!payment.received_on.IsZero() && payment.received_on <= today) {
    in.received_on = payment.received_on;
  }
  // With 12000 settled and 5000 still open, the payment is 12000 and its match 5000, which leaves
  // 7000 unallocated.
  in.matches = std::vector<MatchInput>{{current.id, std::min(amount, residual)}};
  RecordTx(ctx, tx, scope, actor, std::move(in));
}

// Hands the charge's current status to its origin with no payment behind it: the blank payment
// carries only a method and today's date. Charges of other origins return early, and an unknown
// charge id throws.
void Service::FollowChargeOriginTx(const Context& ctx, store::Runner& tx,
                                   const store::MarinaScope& scope, const audit::Actor& actor,
                                   std::string_view charge_id) {
  store::Charge c = store::LedgerCharge(ctx, tx, scope, charge_id);
  if (c.origin_type != "installment" && c.origin_type != "holder_installment") return;
  store::Payment none;
  none.method = "other";
  none.received_on = TodayTx(ctx, tx, scope);
  FollowOrigin(ctx, tx, scope, actor, c, none);
}

// Confirms the transit and records its payment in one transaction, so a failure in either undoes
// both. The caller needs the transit desk permission and one of the two collecting permissions.
store::Payment Service::ConfirmTransitWithPayment(const Context& ctx, const auth::Principal& p,
                                                  std::string_view marina_id,
                                                  std::string_view transit_id, int64_t expected,
                                                  TransitPayment in) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kTransitsDesk);
  auto [collect_scope, granted] = p.AuthorizeAny(
      ctx, *d_.db, marina_id,
      {auth::Permission::kPaymentsCollect, auth::Permission::kPaymentsCollectCash});
  if (granted == auth::Permission::kPaymentsCollectCash && in.method != "cash") {
    throw Error(auth::kErrForbidden);
  }
  // ConfirmPaidTx uses contract_service untested when transits is null, so one of the two has to
  // be there before the transaction starts.
  if (d_.transits == nullptr && d_.contract_service == nullptr) {
    throw Error(kErrContractServiceNotWired);
  }
  // Zero is let through: it asks for everything still open on the transit.
  if (in.amount < 0) throw auth::MakeValidationError("payment.amount_cents", "positive");
  audit::Actor actor = p.Actor();
  std::string id = d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::Contract transit = store::LockContract(c, tx, scope, transit_id);
    if (transit.kind != "transit") throw Error(store::kErrNotFound);
    // An expected version of 0 skips this check; another value must equal the version of the
    // locked row.
    if (expected != 0 && expected != transit.version) {
      throw Error(contract::kErrVersionMismatch);
    }
    ConfirmPaidTx(c, tx, scope, &p, transit);
    // Read after the confirmation and on the same transaction, so whatever it changed on the
    // charges is counted. With nothing open, the throw below also takes the confirmation back.
    std::vector<store::Charge> open = store::LedgerOpenChargesOfContract(c, tx, scope, transit.id);
    if (open.empty()) throw Error(charge::kErrBillingItemMissing);
    int64_t amount = in.amount;
    if (amount == 0) {
      for (const store::Charge& ch : open) {
        // A negative residual counts as 0 instead of lowering the sum; residuals of 10000 and 5000
        // make 15000. A sum beyond 64 bits is refused.
        if (__builtin_add_overflow(amount, std::max<int64_t>(ch.ResidualCents(), 0), &amount)) {
          throw MakeLimitError("payment");
        }
      }
    }
    // For 12000 against 10000 due first and 5000 due later, the plan is 10000 and 2000. Money
    // beyond the open charges stays out of it.
    std::vector<MatchInput> plan = PlanOldestFirst(open, amount);
    RecordInput r;
    r.customer_id = open.front().customer_id;
    r.kind = "payment";
    r.source = "manual";
    r.method = in.method;
    r.amount = amount;
    r.reference = in.reference;
    if (!plan.empty()) r.matches = std::move(plan);
    r.cash_register_id = in.cash_register_id;
    r.idempotency_key = in.idempotency_key;
    return RecordTx(c, tx, scope, actor, std::move(r)).id;
  });
  // Read once RunInTx has returned, so this is the payment as committed.
  return store::GetPayment(ctx, *d_.db, scope, id);
}

// Converts the contract side's payment type for the overload above; the principal is tested here
// because that overload takes a reference.
void Service::ConfirmTransitWithPayment(const Context& ctx, const auth::Principal* p,
                                        std::string_view marina_id,
                                        std::string_view contract_id, int64_t expected,
                                        const contract::TransitPayment& payment) const {
  if (p == nullptr) throw Error(auth::kErrUnauthenticated);
  ConfirmTransitWithPayment(ctx, *p, marina_id, contract_id, expected,
                            TransitPayment{.method = payment.method,
                                           .amount = payment.amount_cents,
                                           .cash_register_id = payment.register_id,
                                           .reference = payment.reference,
                                           .idempotency_key = payment.idempotency_key});
}

// The transits hook wins when present and is called whatever the transit's status; the status test
// below guards only the contract_service path.
void Service::ConfirmPaidTx(const Context& ctx, store::Runner& tx,
                            const store::MarinaScope& scope, const auth::Principal* p,
                            store::Contract& transit) const {
  if (d_.transits != nullptr) {
    d_.transits->ConfirmTransitPaidTx(ctx, tx, scope, p, transit.id, "manual");
    return;
  }
  // A transit already at or past confirmation is left as it is, and the caller goes on to record
  // the payment.
  if (transit.status == "confirmed" || transit.status == "arrived" ||
      transit.status == "departed") {
    return;
  }
  contract::Who who;
  if (p != nullptr) who.principal = *p;
  d_.contract_service->ConfirmTx(ctx, tx, scope, who, transit, "manual", "", false);
}

}  // namespace vorlo::payment
