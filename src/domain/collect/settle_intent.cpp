// Settlement of a succeeded intent, inside the provider event's transaction: the intent
// succeeds, one payment is recorded through the payments ledger and matched oldest due first,
// a paid transit is confirmed, settled requests close, and what cannot be matched goes on the
// office's work list. A payment that arrives after its transit lapsed takes the late path.
#include <algorithm>
#include <nlohmann/json.hpp>

#include "domain/collect/service.h"
#include "domain/contract/errors.h"
#include "domain/contract/records.h"
#include "domain/contract/service.h"
#include "domain/contract/settings.h"
#include "domain/notify/service.h"
#include "domain/onlineconf/onlineconf.h"
#include "domain/payment/service.h"
#include "store/charges.h"
#include "store/contract_settings.h"
#include "store/db/db.h"
#include "store/db/errors.h"
#include "store/locks.h"
#include "store/online_bookings.h"
#include "store/payment_intents.h"
#include "store/payments.h"
#include "store/work_items.h"

namespace vorlo::collect {

namespace {

// Picks the reference under which the payment is recorded and looked up again: the event's own,
// then the one stored on the intent, then "intent:" plus the intent id. The last form depends on
// nothing but the intent, so a repeated event without a reference still arrives at the same key.
std::string ProviderRefOf(const store::PaymentIntent& intent, const ext::PaymentEvent& e) {
  if (!e.payment_ref.empty()) return e.payment_ref;
  if (!intent.provider_payment_ref.empty()) return intent.provider_payment_ref;
  return "intent:" + intent.id;
}

// Reduces the provider's method to three ledger values. The event's method wins over the intent's,
// "wallet" is tested before the purpose, and a sepa_collect intent counts as sepa_debit even when
// neither names a method. Anything else, an empty method included, becomes card_online.
std::string PaymentMethodOf(const store::PaymentIntent& intent, const ext::PaymentEvent& e) {
  std::string method = e.method.empty() ? intent.method : e.method;
  if (method == "wallet") return "wallet";
  if (method == "sepa_debit" || intent.purpose == "sepa_collect") return "sepa_debit";
  return "card_online";
}

}  // namespace

// Charges linked directly to the intent take precedence, and the request's charges are read only
// when there are none. The result is empty when the intent has neither links nor a request, or
// when the request has no entry in the map.
std::vector<std::string> Service::IntentChargeIDs(const Context& ctx, store::Runner& tx,
                                                  const store::MarinaScope& scope,
                                                  const store::PaymentIntent& intent) const {
  std::vector<std::string> ids;
  for (const store::PaymentIntentCharge& link : store::IntentCharges(ctx, tx, scope, intent.id)) {
    ids.push_back(link.charge_id);
  }
  if (!ids.empty() || intent.request_id.empty()) return ids;
  auto links = store::RequestChargeIDs(ctx, tx, scope, {intent.request_id});
  if (auto it = links.find(intent.request_id); it != links.end()) ids = it->second;
  return ids;
}

// Spreads the amount over the charges without writing anything; the caller hands the plan to the
// ledger. With 10000 to place and residuals of 6000, 0 and 7000 in due order, the plan is 6000 and
// 4000, and the settled charge is skipped. Money beyond the sum of the residuals is left out of
// the plan, which the caller later sees as an unallocated rest.
std::vector<Match> Service::PlanMatches(const Context& ctx, store::Runner& tx,
                                        const store::MarinaScope& scope, int64_t amount,
                                        const std::vector<std::string>& charge_ids) const {
  std::vector<Match> plan;
  if (charge_ids.empty()) return plan;
  std::vector<store::Charge> charges = store::LockChargesSorted(ctx, tx, scope, charge_ids);
  // The charges are fetched through the locking read first and put in due order afterwards, so the
  // matching order has no influence on the order used there. The charge number decides between
  // equal due dates, which keeps the plan the same on each run.
  std::stable_sort(charges.begin(), charges.end(),
                   [](const store::Charge& a, const store::Charge& b) {
                     if (a.due_on != b.due_on) return a.due_on < b.due_on;
                     return a.number < b.number;
                   });
  int64_t left = amount;
  for (const store::Charge& c : charges) {
    if (left <= 0) break;
    int64_t residual = Residual(c);
    if (residual <= 0) continue;
    int64_t part = std::min(left, residual);
    plan.push_back(Match{c.id, part});
    left -= part;
  }
  return plan;
}

// Applies a success event to a known intent. It returns "applied" with the intent id even when
// there is nothing left to do, so a repeated event ends quietly. Errors other than the ones caught
// here leave the function and reach the owner of the transaction.
std::pair<std::string, std::string> Service::SucceededTx(const Context& ctx, store::Runner& tx,
                                                         const store::MarinaScope& scope,
                                                         const audit::Actor& actor,
                                                         const store::PaymentIntent& intent,
                                                         const ext::PaymentEvent& event) const {
  const std::pair<std::string, std::string> applied{"applied", intent.id};
  // Stored before the purpose is examined, so mandate and deposit intents, which return early,
  // keep the reference too.
  if (!event.payment_ref.empty()) {
    store::SetIntentPaymentRef(ctx, tx, scope, intent.id, event.payment_ref, Now());
  }
  bool moved = MoveIntent(ctx, tx, scope, intent.id, IntentMove::kSucceeded);
  // The mandate becomes active on its own event. A rental deposit's capture belongs to the
  // handover, told once: a deposit that had succeeded already was reported then.
  if (intent.purpose == "mandate_setup") return applied;
  if (intent.purpose == "rental_deposit") {
    if (moved) RentalDepositCapturedTx(ctx, tx, scope, actor, intent, event);
    return applied;
  }
  // First of two guards against recording the money twice: an intent that already has a payment is
  // finished. The second guard, below, looks for the provider reference, which also finds a
  // payment that is not linked to this intent.
  if (!store::PaymentIDsOfIntent(ctx, tx, scope, intent.id).empty()) return applied;
  std::string ref = ProviderRefOf(intent, event);
  try {
    // The payment itself is not needed. Returning normally means the reference is already
    // recorded, and the not-found error is the path that goes on to record it.
    store::PaymentByProviderRef(ctx, tx, scope, intent.provider_code, ref);
    return applied;
  } catch (const Error& e) {
    if (!errors::Is(e, store::kErrNotFound)) throw;
  }
  // The event's amount is what gets recorded when it is at least one cent; otherwise the intent's
  // amount stands in. An event with 0 on an intent of 12500 records 12500, and if both are zero or
  // less no payment is made.
  int64_t amount = event.amount_cents >= 1 ? event.amount_cents : intent.amount_cents;
  if (amount <= 0) return applied;
  if (d_.payments == nullptr) throw Error("collect: payments service not wired");

  payment::RecordInput in;
  in.customer_id = intent.customer_id;
  in.kind = "payment";
  in.method = PaymentMethodOf(intent, event);
  in.source = "provider";
  in.amount = amount;
  in.provider_code = intent.provider_code;
  in.provider_ref = ref;
  in.intent_id = intent.id;
  in.fee = event.fee_cents;
  std::vector<std::string> settled_ids;
  std::vector<Match> plan;
  std::optional<store::Contract> unconfirmed;
  if (intent.purpose == "transit") {
    if (d_.contract_service == nullptr) throw Error("collect: contract service not wired");
    store::Contract c = store::GetContract(ctx, tx, scope, intent.contract_id);
    // Two separate questions: confirm asks whether the transit should be moved to confirmed now,
    // matchable whether its charge may receive the money. A status named in none of the branches
    // leaves both false, and the payment is then recorded without matches.
    bool confirm = false, matchable = false;
    if (c.status == "held" || c.status == "pending_payment" || c.status == "awaiting_approval") {
      confirm = true;
    } else if (c.status == "confirmed" || c.status == "arrived" || c.status == "departed") {
      matchable = true;
    } else if (c.status == "expired") {
      confirm = LateRecoveryTx(ctx, tx, scope, c);
    }
    if (confirm) {
      try {
        d_.contract_service->ConfirmTransitPaidTx(ctx, tx, scope, nullptr, c.id, "provider");
        matchable = true;
        // Reached only after the confirmation went through, and only for an intent that was
        // authorized earlier.
        if (!IsZero(intent.authorized_at)) store::MarkIntentCaptured(ctx, tx, scope, intent.id, Now());
      } catch (const Error& e) {
        // A refused transition is tolerated for the waiting statuses: matchable stays false and
        // the payment continues on the unconfirmable path below. For an expired contract the same
        // refusal is rethrown, because LateRecoveryTx had already answered that it could be
        // recovered.
        if (!errors::Is(e, contract::kErrInvalidTransition) || c.status == "expired") throw;
      }
    }
    if (matchable) {
      try {
        // A transit without a live primary charge is not an error here. The plan stays empty and
        // the payment is still recorded, with its whole amount unallocated.
        store::Charge primary = store::LivePrimaryCharge(ctx, tx, scope, "transit", c.id);
        plan = PlanMatches(ctx, tx, scope, amount, {primary.id});
        settled_ids.push_back(primary.id);
      } catch (const Error& e) {
        if (!errors::Is(e, store::kErrNotFound)) throw;
      }
    } else {
      UnconfirmableTx(ctx, tx, scope, intent, c, amount);
      unconfirmed = c;
    }
  } else {
    settled_ids = IntentChargeIDs(ctx, tx, scope, intent);
    // The parents of the charges are locked before PlanMatches takes the charges themselves. Keep
    // this order, since reversing it could deadlock with code that locks parent first.
    d_.payments->LockChargeParentsTx(ctx, tx, scope, settled_ids);
    plan = PlanMatches(ctx, tx, scope, amount, settled_ids);
  }
  std::vector<payment::MatchInput> matches;
  for (const Match& m : plan) matches.push_back(payment::MatchInput{m.charge_id, m.amount});
  in.matches = matches;
  store::Payment pay = d_.payments->RecordTx(ctx, tx, scope, actor, in);
  // True whenever part of the money found no charge. 15000 received against a residual of 12000
  // leaves 3000 and raises "overpayment"; a transit payment with an empty plan raises
  // "late_payment" instead, and only that case can lead to an automatic refund.
  if (pay.allocated_cents < pay.amount_cents) {
    bool late = intent.purpose == "transit" && plan.empty();
    store::RaiseWorkItem(ctx, tx, scope, late ? "late_payment" : "overpayment", pay.id, "", Now());
    if (late && OnlineLateRefund(ctx, tx, scope, intent)) RefundLateTx(ctx, tx, scope, intent, pay);
  }
  Audit(ctx, tx, scope, actor, "intent.apply", "payment_intent", intent.id,
        nlohmann::ordered_json{
            {"status", "succeeded"}, {"amount_cents", amount}, {"matched", plan.size()}}
            .dump());
  // A transit's request is closed through the intent's own link, since settled_ids is empty when
  // the transit could not be confirmed. A request that no longer exists is passed over.
  if (intent.purpose == "transit" && !intent.request_id.empty()) {
    try {
      store::PaymentRequest r = store::GetPaymentRequest(ctx, tx, scope, intent.request_id);
      CloseRequestPaidTx(ctx, tx, scope, actor, r, 0);
    } catch (const Error& e) {
      if (!errors::Is(e, store::kErrNotFound)) throw;
    }
  }
  // Receives the charges considered, not just those in the plan, and runs after RecordTx so that
  // it can see the new allocations.
  MarkRequestsPaidTx(ctx, tx, scope, actor, settled_ids);
  return applied;
}

// Handles a success event for which no intent was found. "ignored" means the event belongs to
// another marina or carries no amount; "applied" means the money is in the ledger, either now or
// from an earlier delivery. The second value is empty because there is no intent id to report.
std::pair<std::string, std::string> Service::UnmatchedSuccessTx(
    const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
    const audit::Actor& actor, std::string_view provider_code,
    const ext::PaymentEvent& event) const {
  auto meta = event.metadata.find("marina_id");
  // Only a marina id that is present and different rules the event out. Missing or empty metadata
  // lets it continue to the reference check.
  if (meta != event.metadata.end() && !meta->second.empty() && meta->second != scope.ID()) {
    return {"ignored", ""};
  }
  if (store::IntentRefExistsElsewhere(ctx, tx, scope, provider_code, event.session_ref,
                                      event.payment_ref)) {
    return {"ignored", ""};
  }
  if (event.amount_cents < 1) return {"ignored", ""};
  if (d_.payments == nullptr) throw Error("collect: payments service not wired");
  // Money taken by the provider must never vanish: without an intent nobody knows whose it
  // is, so it waits on the work list for the office to match it.
  std::string ref = event.payment_ref.empty() ? "event:" + event.event_id : event.payment_ref;
  // The same lookup as in SucceededTx: a reference already in the ledger ends the call, so a
  // redelivered event adds neither a second payment nor a second work item.
  try {
    store::PaymentByProviderRef(ctx, tx, scope, provider_code, ref);
    return {"applied", ""};
  } catch (const Error& e) {
    if (!errors::Is(e, store::kErrNotFound)) throw;
  }
  payment::RecordInput in;
  in.kind = "payment";
  in.method = event.method == "sepa_debit" ? "sepa_debit" : "card_online";
  in.source = "provider";
  in.amount = event.amount_cents;
  in.provider_code = std::string(provider_code);
  in.provider_ref = ref;
  in.fee = event.fee_cents;
  in.notes = "Provider payment without a payment intent";
  // No charge and no customer is named, so the full amount stays open for the office.
  in.matches = std::vector<payment::MatchInput>{};
  store::Payment pay = d_.payments->RecordTx(ctx, tx, scope, actor, in);
  store::RaiseWorkItem(ctx, tx, scope, "overpayment", pay.id, "", Now());
  return {"applied", ""};
}

// Tells the office about a payment whose transit could not be confirmed. Without a mail service,
// keys or an office address it returns silently, and settlement goes on.
void Service::LatePaymentTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                            const store::PaymentIntent& intent, const store::Contract& c,
                            int64_t amount) const {
  if (d_.mail == nullptr || !d_.keys) return;
  store::ContractSettings settings = store::GetContractSettings(ctx, tx, scope, Now());
  std::string office = contract::OfficeEmailOf(&*d_.keys, settings);
  if (office.empty()) return;
  notify::Mail mail;
  mail.template_name = "late_payment_office";
  mail.marina_id = scope.ID();
  mail.to = office;
  // Keyed by the intent, so repeated notices about one intent share a key. The customer's mail
  // uses a different prefix and therefore does not collide with this one.
  mail.dedupe_key = "late_payment:" + intent.id;
  mail.source_type = "payment_intent";
  mail.source_id = intent.id;
  mail.values = {{"marina_name", MarinaSlug(ctx, tx, scope).second},
                 {"contract_code", contract::Code(c)},
                 {"amount", Euro(amount)}};
  d_.mail->QueueMailTx(ctx, tx, mail);
}

// Decides whether an expired transit may still be confirmed: it must be an online contract, the
// marina must have late recovery switched on, and the contract service must agree. The contract
// service is used without a null check, so the caller has to test it first, as SucceededTx does.
bool Service::LateRecoveryTx(const Context& ctx, store::Runner& tx,
                             const store::MarinaScope& scope, const store::Contract& c) const {
  if (c.channel != "online") return false;
  onlineconf::Settings settings = onlineconf::Load(ctx, tx, scope.ID(), scope.OrgID());
  if (!settings.late_payment_recovery) return false;
  return d_.contract_service->LateRecoverableTx(ctx, tx, scope, c.id);
}

// Queues the office notice first, then a customer mail for online contracts whose customer has an
// email address. The early returns affect only the customer's mail.
void Service::UnconfirmableTx(const Context& ctx, store::Runner& tx,
                              const store::MarinaScope& scope, const store::PaymentIntent& intent,
                              const store::Contract& c, int64_t amount) const {
  LatePaymentTx(ctx, tx, scope, intent, c, amount);
  if (c.channel != "online" || d_.mail == nullptr || intent.customer_id.empty()) return;
  CustomerContact contact = ContactOf(ctx, tx, scope, intent.customer_id);
  if (contact.email.empty()) return;
  std::string marina_name = MarinaSlug(ctx, tx, scope).second;
  std::string reference;
  try {
    reference = store::OnlineBookingByContract(ctx, tx, scope, c.id).reference;
  } catch (const Error&) {
    // A contract without a readable online booking is named by its contract code, so a failed
    // lookup does not hold back the mail.
    reference = contract::Code(c);
  }
  notify::Mail mail;
  mail.template_name = "booking_late_refund";
  mail.marina_id = scope.ID();
  mail.customer_id = intent.customer_id;
  mail.to = contact.email;
  mail.locale = contact.locale;
  mail.dedupe_key = "booking-late-refund:" + intent.id;
  mail.source_type = "payment_intent";
  mail.source_id = intent.id;
  mail.values = {{"marina_name", marina_name},
                 {"customer_name", contact.name},
                 {"reference", reference},
                 {"refund", Euro(amount)}};
  d_.mail->QueueMailTx(ctx, tx, mail);
}

// Reads the contract again instead of using the caller's copy, because the confirmation may have
// changed its status within this transaction. Contracts that are confirmed, arrived or departed
// keep the money, and a failed read also answers false, leaving the payment on the work list.
bool Service::OnlineLateRefund(const Context& ctx, store::Runner& tx,
                               const store::MarinaScope& scope,
                               const store::PaymentIntent& intent) const {
  if (intent.contract_id.empty()) return false;
  try {
    store::Contract c = store::GetContract(ctx, tx, scope, intent.contract_id);
    return c.channel == "online" && c.status != "arrived" && c.status != "departed" &&
           c.status != "confirmed";
  } catch (const Error&) {
    return false;
  }
}

void Service::RefundLateTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                           const store::PaymentIntent& intent,
                           const store::Payment& payment) const {
  // Only the unallocated part goes back: 12500 received with nothing allocated refunds 12500. The
  // key built from the intent id ties the refund to that intent.
  int64_t amount = payment.amount_cents - payment.allocated_cents;
  if (amount <= 0 || !RefundSupported(ctx, scope, payment.provider_code)) return;
  payment::RefundInput in;
  in.amount = amount;
  in.via_provider = true;
  in.reason = "late_payment";
  in.idempotency_key = "late:" + intent.id;
  audit::Actor actor{"system", "system:bookings.late_payment"};
  store::Refund refund = d_.payments->RefundTx(ctx, tx, scope, actor, payment.id, in);
  if (refund.status != "pending") return;
  // The refund row is written inside the transaction, while the provider is contacted after
  // commit, so a rollback sends no money. The callback holds its own copies and a context that
  // survives cancellation of the request; the service itself must still exist when it runs.
  Context detached = ctx.WithoutCancel();
  std::string refund_id = refund.id;
  store::AfterCommit(ctx, [this, detached, scope, refund_id] {
    SendRefund(detached, scope, refund_id);
  });
}

}  // namespace vorlo::collect
