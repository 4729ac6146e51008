// Hosted checkout sessions and pay links. A checkout is opened for an intent already
// committed: the provider is called outside any transaction and its answer written in a short
// one. Pay links are payment requests; the transit links put a held transit into pending
// payment, the balance link reuses an open request over exactly the same charges.
#include <nlohmann/json.hpp>
#include <set>

#include "crypto/secret.h"
#include "domain/auth/errors.h"
#include "domain/collect/service.h"
#include "domain/contract/errors.h"
#include "domain/contract/records.h"
#include "domain/contract/service.h"
#include "domain/notify/service.h"
#include "store/contracts.h"
#include "store/db/errors.h"
#include "store/locks.h"

namespace vorlo::collect {

namespace {

// Serves twice: as the expiry asked of the provider and as the one recorded when its answer
// carries none.
constexpr auto kCheckoutValidity = std::chrono::hours(1);

// Exactly "sepa_debit" restricts the page to that method; a different or empty value offers card
// and wallet.
std::vector<std::string> CheckoutMethods(const store::PaymentIntent& intent) {
  if (intent.method == "sepa_debit") return {"sepa_debit"};
  return {"card", "wallet"};
}

// Adds one entry before ThrowIfAny, so the call does not return and callers can go on as if the
// value were checked.
void FieldError(std::string_view field, std::string_view code) {
  auth::ValidationError v;
  v.Add(std::string(field), std::string(code));
  v.ThrowIfAny();
}

}  // namespace

// Returns the pay page's address. Must be called with the intent already committed, because a
// refusal by the provider is written to that row before it is thrown as a ProviderError.
std::string Service::StartCheckout(const Context& ctx, const store::MarinaScope& scope,
                                   const CheckoutPlan& plan) const {
  // A plan that already holds an address ends here: no provider call and no change to the intent.
  if (!plan.reuse.empty()) return plan.reuse;
  Context cctx;
  // When the credentials cannot be prepared the caller sees a disabled provider, and the intent
  // keeps its status since nothing has been written yet.
  try {
    cctx = WithCreds(ctx, scope, plan.e.row);
  } catch (const Error&) {
    throw Error(kErrProviderDisabled);
  }
  Time expiry = Now() + kCheckoutValidity;
  ext::CheckoutRequest req;
  req.marina_id = scope.ID();
  req.intent_id = plan.intent.id;
  // The key is the intent's stored one, so asking again for the same intent repeats the same key.
  req.idempotency_key = plan.intent.idempotency_key;
  req.amount_cents = plan.intent.amount_cents;
  req.currency = plan.intent.currency;
  req.description = plan.desc;
  req.methods = CheckoutMethods(plan.intent);
  req.success_url = plan.success;
  req.cancel_url = plan.cancel;
  req.expires_at = expiry;
  req.locale = plan.locale;
  req.capture_manual = plan.capture_manual;
  ext::CheckoutSession session;
  // Holds the provider's code instead of throwing at once, so that the transaction below can first
  // record the failure.
  std::optional<std::string> failure;
  try {
    session = plan.e.drv->CreateCheckout(cctx, req);
  } catch (const Error& e) {
    failure = ProviderCodeOf(e);
  }
  try {
    d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
      Time now = Now();
      if (failure) {
        // The row gets the code cut to 64, while the error thrown at the end carries it whole.
        store::SetIntentStatus(c, tx, scope, plan.intent.id, {"created", "open"}, "failed",
                               CutUTF8(*failure, 64), now);
        return;
      }
      store::IntentRefs refs;
      refs.id = plan.intent.id;
      refs.session_ref = session.session_ref;
      refs.payment_ref = session.payment_ref;
      refs.checkout_url = session.url;
      // A session without an expiry of its own gets the requested one: asked for at 10:00, it is
      // recorded as ending at 11:00.
      refs.expires_at = IsZero(session.expires_at) ? expiry : store::UTC(session.expires_at);
      refs.now = now;
      store::SetIntentRefs(c, tx, scope, refs);
    });
  } catch (const Error&) {
    // After a provider failure, a database error here is dropped so that the provider's code still
    // reaches the caller. After a successful call it is passed on, because the session's
    // references were not stored.
    if (!failure) throw;
  }
  if (failure) throw MakeProviderError(*failure);
  return session.url;
}

// Makes the contract change, the request, the intent and the optional mail in one transaction, so
// a throw at a late step undoes the earlier ones. The provider is not called here; the result is a
// link carrying the request's token.
RequestView Service::CreateTransitLink(const Context& ctx, const Principal& p,
                                       std::string_view marina_id, std::string_view contract_id,
                                       int64_t expected, const TransitLinkInput& in) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kTransitsDesk);
  // The result is dropped: the read is there to fail early when this marina has no such contract.
  store::GetContract(ctx, *d_.db, scope, contract_id);
  // Zero means not given and becomes 24 hours; 1 and 72 are accepted, -1 and 73 are field errors.
  int64_t hours = in.expires_in_hours == 0 ? 24 : in.expires_in_hours;
  if (hours < 1 || hours > 72) FieldError("expires_in_hours", "range");
  // Looked up before the transaction, so the contract is not touched when no provider can open a
  // checkout.
  EnabledProvider e = FindEnabledProvider(ctx, *d_.db, scope, &NeedCheckout);
  if (d_.contract_service == nullptr) throw Error("collect: contract service not wired");
  RequestView view;
  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    Time expires = Now() + std::chrono::hours(hours);
    // Customer and total below come from the contract this call returns, not from the earlier
    // read. The same `expires` goes to the contract, the request and the intent, so the three run
    // out together.
    store::Contract contract =
        d_.contract_service->RequestTransitPaymentTx(c, tx, scope, &p, contract_id, expected, expires);
    std::string customer =
        contract.billing_customer_id.empty() ? contract.customer_id : contract.billing_customer_id;
    if (customer.empty()) throw Error(kErrCustomerRequired);
    if (contract.total_cents <= 0) FieldError("total_cents", "zero");
    audit::Actor actor = p.Actor();
    auto [r, token] = CreateRequestTx(c, tx, scope, actor, customer, "transit", {},
                                      contract.total_cents, expires);
    store::PaymentIntent intent;
    intent.purpose = "transit";
    intent.provider_code = e.row.provider_code;
    intent.customer_id = customer;
    intent.amount_cents = contract.total_cents;
    intent.request_id = r.id;
    intent.contract_id = contract.id;
    intent.expires_at = expires;
    NewIntentTx(c, tx, scope, actor, intent, contract.id, {});
    if (in.send) {
      // The message id has to be set before `r` is copied into the view, or the returned request
      // would lack it.
      r.last_message_id = TransitMailTx(c, tx, scope, r, token, contract);
      store::UpdateRequestSent(c, tx, scope, r, 0, Now());
    }
    view = RequestView{};
    view.request = r;
    view.url = PayURL(MarinaSlug(c, tx, scope).first, token);
  });
  return view;
}

std::string Service::TransitMailTx(const Context& ctx, store::Runner& tx,
                                   const store::MarinaScope& scope,
                                   const store::PaymentRequest& r, std::string_view token,
                                   const store::Contract& c) const {
  // Without a mail service the id stays empty and no error is raised, so the link is still
  // created.
  if (d_.mail == nullptr) return "";
  std::string code = contract::Code(c);
  return QueueLinkMailTx(ctx, tx, scope, r, token, {}, "payment_request:" + r.id + ":1",
                         {{"contract_code", code}, {"reference", code}});
}

// Runs in the caller's transaction and takes customer, amount and expiry from the input without
// reading the contract. It neither checks permissions nor queues a mail; the caller gets the
// address to pass on.
std::string Service::OnlineTransitLinkTx(const Context& ctx, store::Runner& tx,
                                         const store::MarinaScope& scope,
                                         const OnlineTransitLinkInput& in) const {
  EnabledProvider e = FindEnabledProvider(ctx, tx, scope, &NeedCheckout);
  if (in.customer_id.empty()) throw Error(kErrCustomerRequired);
  if (in.amount_cents <= 0) FieldError("amount_cents", "positive");
  auto [r, token] = CreateRequestTx(ctx, tx, scope, in.actor, in.customer_id, "transit", {},
                                    in.amount_cents, in.expires_at);
  store::PaymentIntent intent;
  intent.purpose = "transit";
  intent.provider_code = e.row.provider_code;
  intent.customer_id = in.customer_id;
  intent.amount_cents = in.amount_cents;
  intent.request_id = r.id;
  intent.contract_id = in.contract_id;
  intent.expires_at = store::UTC(in.expires_at);
  intent.capture_method = "automatic";
  NewIntentTx(ctx, tx, scope, in.actor, intent, in.contract_id, {});
  return PayURL(MarinaSlug(ctx, tx, scope).first, token);
}

// Gives ChargeLinkTx a transaction of its own and returns the link with its amount in cents.
std::pair<std::string, int64_t> Service::BalanceLink(const Context& ctx,
                                                     const store::MarinaScope& scope,
                                                     std::string_view customer_id,
                                                     const audit::Actor& actor,
                                                     const std::vector<std::string>& ids) const {
  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    ChargeLink link = ChargeLinkTx(c, tx, scope, actor, customer_id, ids);
    return std::pair<std::string, int64_t>{link.url, link.amount_cents};
  });
}

// Returns a matching open request with its token, or no request and an empty token when a new one
// has to be made.
std::pair<std::optional<store::PaymentRequest>, std::string> Service::ReusableRequestTx(
    const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
    const audit::Actor& actor, std::string_view customer_id,
    const std::vector<store::Charge>& charges, Time expires_at) const {
  std::vector<std::string> ids;
  int64_t sum = 0;
  for (const store::Charge& c : charges) {
    ids.push_back(c.id);
    // Sums what is still owed, not the charges' totals: 6000 and 2500 cents left give 8500.
    sum += Residual(c);
  }
  std::vector<store::PaymentRequest> open = store::OpenRequestsOfCharges(ctx, tx, scope, ids);
  if (open.empty()) return {std::nullopt, ""};
  std::vector<std::string> request_ids;
  for (const auto& r : open) request_ids.push_back(r.id);
  std::map<std::string, std::vector<std::string>> links =
      store::RequestChargeIDs(ctx, tx, scope, request_ids);
  std::set<std::string, std::less<>> wanted(ids.begin(), ids.end());
  Time now = Now();
  for (store::PaymentRequest& r : open) {
    if (r.customer_id != customer_id) continue;
    // A zero expiry means the request does not run out; one that ends exactly now counts as
    // expired.
    if (!IsZero(r.expires_at) && r.expires_at <= now) continue;
    const std::vector<std::string>& have = links[r.id];
    // Equal size plus membership makes the two sets equal as long as ids do not repeat. For wanted
    // A and B, a request over A, B and C fails on size, and one over A and C fails on membership.
    if (have.size() != ids.size()) continue;
    bool same = std::all_of(have.begin(), have.end(),
                            [&](const std::string& id) { return wanted.count(id) > 0; });
    if (!same) continue;
    auto [token, generation] = CurrentToken(r);
    // Without a token no link can be built, so the search goes on to the next request.
    if (token.empty()) continue;
    // The charges may have been partly paid since the request was made, so its amount is reset to
    // today's sum and its expiry replaced.
    store::SetRequestAmount(ctx, tx, scope, r.id, sum, expires_at, now);
    // Built before `r` is changed below; afterwards the previous amount would equal the new one.
    nlohmann::ordered_json diff = {
        {"reused", true}, {"amount_cents", sum}, {"previous_amount_cents", r.amount_cents}};
    Audit(ctx, tx, scope, actor, "payment_request.update", "payment_request", r.id, diff.dump());
    // Brings the copy in line with the stored row, so the caller need not read it again.
    r.amount_cents = sum;
    r.expires_at = store::UTC(expires_at);
    return {r, token};
  }
  return {std::nullopt, ""};
}

}  // namespace vorlo::collect
