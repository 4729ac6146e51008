// The public pay page behind a request's link. The token is the only credential: it is hashed
// before any look-up, and every link that cannot be used answers the same kErrLinkInvalid, so
// an unknown token, a rotated one and an expired request look alike.
#include <algorithm>

#include "crypto/secret.h"
#include "domain/auth/errors.h"
#include "domain/collect/service.h"
#include "domain/contract/records.h"
#include "domain/docs/service.h"
#include "store/contracts.h"
#include "store/db/errors.h"
#include "store/organizations.h"

namespace vorlo::collect {

namespace {

// Lets someone who holds only a link see what is owed, follow the payment and open a provider
// checkout. GetPayPage, PayStatus and StartPayCheckout take the request row and marina scope from
// Resolve before they read anything else. That row is read outside a transaction, so
// StartPayCheckout locks and rereads the request before it writes. Its transaction only fills a
// CheckoutPlan, and StartCheckout acts on the plan after the commit.
constexpr size_t kTokenLength = 52;
// A checkout must outlive this margin to be handed out again: at 12:00:00 one ending at 12:01:30
// is passed over, one ending at 12:05:00 is reused.
constexpr auto kReuseMargin = std::chrono::minutes(2);

// Once the lengths agree every byte is compared, so the time taken does not tell where the first
// difference lies.
bool SameSlug(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

bool Holds(const std::vector<std::string>& list, std::string_view v) {
  return std::find(list.begin(), list.end(), v) != list.end();
}

}  // namespace

std::pair<store::PaymentRequest, store::MarinaScope> Service::Resolve(
    const Context& ctx, std::string_view slug, std::string_view token) const {
  if (token.size() != kTokenLength || slug.empty()) throw Error(kErrLinkInvalid);
  try {
    auto [r, marina_slug] =
        store::PaymentRequestByTokenHash(ctx, *d_.db, crypto::SHA256Hex(token));
    if (!SameSlug(slug, marina_slug)) throw Error(kErrLinkInvalid);
    bool valid = true;
    // An open request past expires_at is refused even while its stored status is still open; a
    // zero expires_at never runs out. Statuses not named here stay valid, so their pages can still
    // be shown.
    if (r.status == "open") {
      valid = IsZero(r.expires_at) || Now() < r.expires_at;
    } else if (r.status == "expired" || r.status == "cancelled") {
      valid = false;
    }
    if (!valid) throw Error(kErrLinkInvalid);
    store::MarinaScope scope = store::SystemMarinaScope(ctx, *d_.db, r.marina_id);
    return {r, scope};
  } catch (const Error&) {
    throw Error(kErrLinkInvalid);
  }
}

// The first intent of the request that names a contract decides. The result is empty for other
// sources and when no intent has a contract, while a failing GetContract throws, so callers have
// both cases to handle.
std::optional<store::Contract> Service::TransitOf(const Context& ctx, store::Runner& r,
                                                  const store::MarinaScope& scope,
                                                  const store::PaymentRequest& req) const {
  if (req.source != "transit") return std::nullopt;
  for (const store::PaymentIntent& in : store::IntentsOfRequest(ctx, r, scope, req.id)) {
    if (!in.contract_id.empty()) return store::GetContract(ctx, r, scope, in.contract_id);
  }
  return std::nullopt;
}

PayPage Service::GetPayPage(const Context& ctx, std::string_view slug,
                            std::string_view token) const {
  auto [req, scope] = Resolve(ctx, slug, token);
  store::Marina m = store::GetMarina(ctx, *d_.db, scope);
  PayPage page;
  page.marina_name = m.name;
  page.default_locale = m.default_locale;
  page.locales = std::vector<std::string>(m.locales.begin(), m.locales.end());
  page.currency = req.currency;
  page.status = req.status;
  page.expires_at = req.expires_at;
  std::vector<std::string> words;
  RequestView view = std::move(RequestViews(ctx, *d_.db, scope, {req}).front());
  for (const RequestCharge& rc : view.charges) {
    // Settled charges still give their number to the bank reference, but no row and no amount.
    // Residuals of 5000, 0 and 1200 give two rows, an amount of 6200 and three numbers.
    words.push_back(rc.charge.number);
    if (rc.residual <= 0) continue;
    page.charges.push_back(
        PayCharge{rc.charge.number, rc.charge.description, rc.charge.due_on, rc.residual});
    page.amount += rc.residual;
  }
  // An open transit asks for the request's own amount instead of the sum above, and its contract
  // code replaces the charge numbers as reference.
  if (req.source == "transit" && req.status == "open") {
    page.amount = req.amount_cents;
    try {
      if (auto c = TransitOf(ctx, *d_.db, scope, req)) words = {contract::Code(*c)};
    } catch (const Error&) {
      // The reference stays the charge numbers.
    }
  }
  if (req.status != "open") page.amount = 0;
  // Only the bank details: the marina row is read above.
  docs::Bank bank =
      docs::MarinaBank(ctx, *d_.db, scope, d_.keys ? &*d_.keys : nullptr, m.updated_at);
  if (!bank.iban.empty()) {
    std::string reference;
    for (const std::string& w : words) reference += (reference.empty() ? "" : " ") + w;
    page.bank = PayBank{bank.iban, bank.holder, bank.bank, bank.bic, reference};
  }
  try {
    // kErrProviderDisabled from here is caught below, so a marina without online payment still
    // gets its page with the bank details.
    EnabledProvider e = FindEnabledProvider(ctx, *d_.db, scope, &NeedCheckout);
    if (req.status == "open" && page.amount > 0) {
      page.online = true;
      std::vector<std::string> methods = View(e.row).methods;
      // An empty method list counts as card, and wallet is offered under card; sepa_debit has to
      // be listed. So {wallet} gives card, and {sepa_debit} gives only sepa_debit.
      if (methods.empty() || Holds(methods, "card") || Holds(methods, "wallet")) {
        page.methods.push_back("card");
      }
      if (Holds(methods, "sepa_debit")) page.methods.push_back("sepa_debit");
    }
  } catch (const Error& e) {
    if (!errors::Is(e, kErrProviderDisabled)) throw;
  }
  return page;
}

std::pair<std::string, bool> Service::PayStatus(const Context& ctx, std::string_view slug,
                                                std::string_view token) const {
  auto [req, scope] = Resolve(ctx, slug, token);
  if (req.status != "open") return {req.status, false};
  bool verifying = false;
  for (const store::PaymentIntent& in : store::LiveIntentsOf(ctx, *d_.db, scope, req.id, "", "")) {
    // An open intent with a provider session counts as well as a processing one, so true means a
    // payment may be under way, not that one was made.
    if (in.status == "processing" || (in.status == "open" && !in.provider_session_ref.empty())) {
      verifying = true;
    }
  }
  return {"open", verifying};
}

std::string Service::StartPayCheckout(const Context& ctx, std::string_view slug,
                                      std::string_view token, std::string_view method) const {
  if (method != "card" && method != "sepa_debit") {
    auth::ValidationError v;
    v.Add("method", "invalid");
    v.ThrowIfAny();
  }
  auto [req, scope] = Resolve(ctx, slug, token);
  if (req.status != "open") throw ConflictError(kErrPaymentRequestClosed);
  EnabledProvider e = FindEnabledProvider(ctx, *d_.db, scope, &NeedCheckout);
  if (method == "sepa_debit" && !Holds(View(e.row).methods, "sepa_debit")) {
    throw Error(kErrProviderDisabled);
  }
  store::Marina m = store::GetMarina(ctx, *d_.db, scope);
  std::string link = PayURL(m.slug, token);
  CheckoutPlan plan;
  plan.e = e;
  plan.locale = m.default_locale;
  plan.success = link + "/return";
  plan.cancel = link;
  audit::Actor actor{"system", "provider:" + e.row.provider_code};
  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    // The plan lives outside the lambda, so it is cleared first: if the body runs again, nothing
    // from the earlier attempt remains.
    plan.intent = store::PaymentIntent{};
    plan.reuse.clear();
    plan.desc.clear();
    store::PaymentRequest locked = store::LockPaymentRequest(c, tx, scope, req.id);
    if (locked.status != "open") throw ConflictError(kErrPaymentRequestClosed);
    std::vector<store::PaymentIntent> live = store::LiveIntentsOf(c, tx, scope, locked.id, "", "");
    Time now = Now();
    std::optional<store::PaymentIntent> adopted;
    // Live intents are judged in order. A processing one refuses the new checkout, an open one for
    // the same method is reused, the first created one without a session is kept aside, and others
    // are cancelled.
    for (const store::PaymentIntent& in : live) {
      if (in.status == "processing") throw ConflictError(kErrPaymentInFlight);
      if (in.status == "open" && !in.checkout_url.empty() && in.method == method &&
          in.expires_at > now + kReuseMargin) {
        plan.reuse = in.checkout_url;
        return;
      }
      if (in.status == "created" && in.provider_session_ref.empty() && !adopted) {
        adopted = in;
        continue;
      }
      store::SetIntentStatus(c, tx, scope, in.id, {"created", "open"}, "cancelled", "", now);
    }
    if (adopted) {
      if (adopted->purpose == "transit") {
        store::Contract contract = store::GetContract(c, tx, scope, adopted->contract_id);
        if (contract.status != "pending_payment") throw ConflictError(kErrPaymentRequestClosed);
        store::SetIntentMethod(c, tx, scope, adopted->id, method, now);
        // The copy was read before the update, so the new method is set on it too and plan.intent
        // agrees with the stored row.
        adopted->method = std::string(method);
        plan.intent = *adopted;
        plan.desc = contract::Code(contract);
        return;
      }
      // An intent kept aside for anything but a transit is replaced, so the new one carries the
      // residuals as they stand now.
      store::SetIntentStatus(c, tx, scope, adopted->id, {"created", "open"}, "cancelled", "", now);
    }
    store::PaymentIntent intent;
    intent.provider_code = e.row.provider_code;
    intent.customer_id = locked.customer_id;
    intent.method = std::string(method);
    intent.request_id = locked.id;
    intent.expires_at = now + std::chrono::hours(1);
    if (locked.source == "transit") {
      std::optional<store::Contract> contract;
      try {
        contract = TransitOf(c, tx, scope, locked);
      } catch (const Error&) {
        contract.reset();
      }
      if (!contract || contract->status != "pending_payment") {
        throw ConflictError(kErrPaymentRequestClosed);
      }
      intent.purpose = "transit";
      intent.amount_cents = locked.amount_cents;
      intent.contract_id = contract->id;
      plan.intent = NewIntentTx(c, tx, scope, actor, intent, contract->id, {});
      plan.desc = contract::Code(*contract);
      return;
    }
    std::vector<store::IntentChargeLink> links;
    int64_t sum = 0;
    std::string desc;
    RequestView view = RequestViews(c, tx, scope, {locked}).front();
    for (const RequestCharge& rc : view.charges) {
      // Links and sum grow together, so the intent's amount equals the total of its links:
      // residuals of 3000, 0 and 1500 give two links and 4500. A sum of zero therefore means
      // nothing is left to pay.
      if (rc.residual <= 0) continue;
      links.push_back(store::IntentChargeLink{rc.charge.id, rc.residual});
      desc += (desc.empty() ? "" : " ") + rc.charge.number;
      sum += rc.residual;
    }
    if (sum == 0) throw Error(kErrChargesNotOpen);
    intent.purpose = "payment_request";
    intent.amount_cents = sum;
    plan.intent = NewIntentTx(c, tx, scope, actor, intent, locked.id, std::move(links));
    plan.desc = desc;
  });
  return StartCheckout(ctx, scope, plan);
}

}  // namespace vorlo::collect
