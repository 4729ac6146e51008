// SEPA mandates: the office asks a customer for a direct-debit mandate through the marina's
// provider, the provider's events activate or revoke it, and the office may revoke it. The
// provider's customer and payment-method references are sealed under the mandate's own
// contexts and opened only when a collection hands them to the provider; only the account's
// last four characters are stored in clear.
#include <nlohmann/json.hpp>

#include "domain/audit/audit.h"
#include "domain/collect/service.h"
#include "domain/customer/codes.h"
#include "domain/event/outbox.h"
#include "domain/event/payloads.h"
#include "domain/notify/service.h"
#include "store/customers.h"
#include "store/db/db.h"
#include "store/db/errors.h"
#include "store/organizations.h"
#include "store/sepa_mandates.h"

namespace vorlo::collect {

namespace {

// Applies both when a reference is stored and when a revocation looks it up. The two cuts have to
// stay the same, or a longer reference would no longer match its own row.
constexpr size_t kMaxMandateRef = 200;

// Writes through the caller's transaction, so the event commits or rolls back together with the
// mandate change it reports.
void BillingChanged(const event::Outbox& outbox, const Context& ctx, store::Runner& tx,
                    const store::MarinaScope& scope, std::string_view id, std::string_view change) {
  event::BillingChangedData data;
  data.entity = "sepa_mandate";
  data.entity_id = std::string(id);
  data.change = std::string(change);
  outbox.Write(ctx, tx, scope, "billing.changed", data);
}

}  // namespace

// MandateActiveTx seals with this string and CollectOne opens with it, so both build it here.
// Changing the prefix would leave references already sealed under the old one impossible to open.
std::string SEPACustomerContext(std::string_view mandate_id) {
  return "sepa-customer:" + std::string(mandate_id);
}
std::string SEPAPaymentMethodContext(std::string_view mandate_id) {
  return "sepa-pm:" + std::string(mandate_id);
}

// A malformed id and a customer the scope does not find both end in kErrNotFound, so the caller
// cannot tell them apart. The id's form is checked first, which spares the query.
void Service::CustomerExistsTx(const Context& ctx, store::Runner& runner,
                               const store::MarinaScope& scope,
                               std::string_view customer_id) const {
  if (customer_id.size() != 36 || !store::ValidID(customer_id)) throw Error(store::kErrNotFound);
  if (store::CustomersByIDs(ctx, runner, scope, {std::string(customer_id)}).empty()) {
    throw Error(store::kErrNotFound);
  }
}

std::vector<store::SEPAMandate> Service::ListMandates(const Context& ctx, const Principal& p,
                                                      std::string_view marina_id,
                                                      std::string_view customer_id) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kChargesManage);
  return d_.db->ReadTx(ctx, [&](const Context& ctx, store::Tx& tx) {
    // Checked first so that an unknown customer is an error, not an empty list.
    CustomerExistsTx(ctx, tx, scope, customer_id);
    return store::ListSEPAMandates(ctx, tx, scope, customer_id);
  });
}

// Works in three steps: one transaction commits the intent and a pending mandate, the driver is
// called with no transaction open, and a second transaction records its answer. The provider thus
// never hears of an intent that was rolled back, and a slow provider holds no database
// transaction.
MandateSetup Service::RequestMandate(const Context& ctx, const Principal& p,
                                     std::string_view marina_id, std::string_view customer_id,
                                     bool send, std::string_view provider_code) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kChargesManage);
  CustomerExistsTx(ctx, *d_.db, scope, customer_id);
  EnabledProvider provider;
  if (!provider_code.empty()) {
    try {
      provider = ProviderByCode(ctx, *d_.db, scope, provider_code);
    } catch (const Error& e) {
      // A provider the marina has not set up gets the same answer as one that is switched off.
      // Other errors, such as an unknown code, pass through unchanged.
      if (errors::Is(e, store::kErrNotFound)) throw Error(kErrProviderDisabled);
      throw;
    }
    // The driver must be able to charge as well as set up, because CollectOne later debits the
    // mandate through ChargeMandate. The marina's own enabled and SEPA switches have to be on too.
    ext::PaymentCapabilities caps = provider.drv->Capabilities();
    if (!provider.row.enabled || !caps.mandate_setup || !caps.mandate_charge ||
        !provider.row.sepa_enabled) {
      throw Error(kErrProviderDisabled);
    }
  } else {
    provider = FindEnabledProvider(ctx, *d_.db, scope, &Service::NeedSEPA);
  }

  audit::Actor actor = auth::ActorOf(&p);
  auto [intent, mandate_id] = d_.db->RunInTx(ctx, [&](const Context& ctx, store::Tx& tx) {
    store::PaymentIntent in;
    in.purpose = "mandate_setup";
    in.provider_code = provider.row.provider_code;
    in.customer_id = std::string(customer_id);
    in.method = "sepa_debit";
    // A setup moves no money, so the amount is zero and the intent is made with an empty list of
    // charges.
    in.amount_cents = 0;
    store::PaymentIntent made = NewIntentTx(ctx, tx, scope, actor, in, customer_id, {});
    Time now = Now();
    store::SEPAMandate m;
    m.id = store::NewID();
    m.marina_id = scope.ID();
    m.customer_id = std::string(customer_id);
    m.provider_code = provider.row.provider_code;
    m.status = "pending";
    // The link back from the provider's event: MandateActiveTx gets the intent and finds the
    // mandate through this id.
    m.setup_intent_id = made.id;
    // Filled for a user only; for another kind of actor it stays empty, and the audit entry still
    // names who acted.
    m.created_by_user_id = actor.type == "user" ? actor.id : "";
    m.version = 1;
    m.created_at = m.updated_at = now;
    store::InsertSEPAMandate(ctx, tx, m);
    nlohmann::ordered_json diff = {{"customer_id", m.customer_id},
                                   {"provider_code", m.provider_code},
                                   {"intent_id", made.id}};
    Audit(ctx, tx, scope, actor, "sepa_mandate.request", "sepa_mandate", m.id, diff.dump());
    BillingChanged(*d_.outbox, ctx, tx, scope, m.id, "created");
    return std::make_pair(made, m.id);
  });

  Context call = WithCreds(ctx, scope, provider.row);
  store::Marina marina = store::GetMarina(ctx, *d_.db, scope);
  ext::MandateSetupRequest req;
  req.marina_id = scope.ID();
  req.intent_id = intent.id;
  req.idempotency_key = intent.idempotency_key;
  req.currency = "EUR";
  req.success_url = d_.base_url + "/b/" + marina.slug;
  req.cancel_url = req.success_url;
  req.locale = marina.default_locale;
  ext::CheckoutSession session;
  // A refusal is kept here instead of being thrown at once, so that the second transaction can
  // first mark the rows failed.
  std::optional<Error> refused;
  try {
    session = provider.drv->CreateMandateSetup(call, req);
  } catch (const std::exception& e) {
    refused = MakeProviderError(ProviderCodeOf(e));
  }

  d_.db->RunInTx(ctx, [&](const Context& ctx, store::Tx& tx) {
    Time now = Now();
    // The intent moves only from created or open and the mandate only from pending, so a row that
    // has meanwhile reached another status is not overwritten. Returning normally lets the failure
    // commit; throwing in here would roll it back.
    if (refused) {
      const auto* pe = errors::As<ProviderError>(*refused);
      store::SetIntentStatus(ctx, tx, scope, intent.id, {"created", "open"}, "failed",
                             pe ? pe->code : "unavailable", now);
      store::SetSEPAMandateStatus(ctx, tx, scope, mandate_id, {"pending"}, "failed", now);
      return;
    }
    store::SetIntentRefs(ctx, tx, scope,
                         store::IntentRefs{.id = intent.id,
                                           .session_ref = session.session_ref,
                                           .checkout_url = session.url,
                                           .expires_at = session.expires_at,
                                           .now = now});
    // The session references are stored whether or not a mail goes out. Without the send flag, a
    // mail service or an address, the caller still gets the link in the returned MandateSetup.
    if (!send || d_.mail == nullptr) return;
    store::Customer customer = store::GetCustomer(ctx, tx, scope, customer_id);
    std::string to = FirstEmailOf(customer.emails);
    if (to.empty()) return;
    notify::Mail mail;
    mail.template_name = "sepa_mandate_request";
    mail.marina_id = scope.ID();
    mail.customer_id = std::string(customer_id);
    mail.to = to;
    mail.locale = customer.locale;
    // One key per mandate, so a new request, which makes a new mandate, can send its own mail.
    mail.dedupe_key = "sepa_mandate:" + mandate_id;
    mail.source_type = "sepa_mandate";
    mail.source_id = mandate_id;
    mail.values = {{"marina_name", marina.name},
                   {"customer_name", customer::DisplayName(customer)},
                   {"link", session.url}};
    // Queued in the same transaction as the references, so no mail carries a link whose session
    // was not recorded.
    d_.mail->QueueMailTx(ctx, tx, mail);
  });
  // Thrown only after the failed statuses are committed, so the caller sees the provider's code
  // and the store agrees with it.
  if (refused) throw *refused;
  return MandateSetup{store::GetSEPAMandate(ctx, *d_.db, scope, mandate_id), session.url};
}

store::SEPAMandate Service::RevokeMandate(const Context& ctx, const Principal& p,
                                          std::string_view marina_id,
                                          std::string_view customer_id,
                                          std::string_view mandate_id) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kChargesManage);
  audit::Actor actor = auth::ActorOf(&p);
  return d_.db->RunInTx(ctx, [&](const Context& ctx, store::Tx& tx) {
    store::SEPAMandate m = store::GetSEPAMandate(ctx, tx, scope, mandate_id);
    // A mandate that belongs to another customer is answered as not found, before its status is
    // looked at.
    if (m.customer_id != customer_id) throw Error(store::kErrNotFound);
    // The status change is itself the guard: it succeeds only from pending or active. A second
    // revocation therefore ends in a conflict before any audit entry or event is written.
    if (!store::SetSEPAMandateStatus(ctx, tx, scope, m.id, {"pending", "active"}, "revoked",
                                     Now())) {
      throw ConflictError(kErrMandateClosed);
    }
    Audit(ctx, tx, scope, actor, "sepa_mandate.revoke", "sepa_mandate", m.id,
          R"({"status":"revoked"})");
    BillingChanged(*d_.outbox, ctx, tx, scope, m.id, "cancelled");
    return store::GetSEPAMandate(ctx, tx, scope, m.id);
  });
}

// Takes the mandate from its setup intent to active inside the caller's transaction. Intents of
// another purpose, and intents without a mandate, are passed over without an error.
void Service::MandateActiveTx(const Context& ctx, store::Runner& tx,
                              const store::MarinaScope& scope, const audit::Actor& actor,
                              const store::PaymentIntent& intent,
                              const ext::PaymentEvent& event) const {
  if (intent.purpose != "mandate_setup") return;
  store::SEPAMandate m;
  try {
    m = store::SEPAMandateBySetupIntent(ctx, tx, scope, intent.id);
  } catch (const Error& e) {
    if (errors::Is(e, store::kErrNotFound)) return;
    throw;
  }
  // Checked before anything is written, so the references cannot end up stored unsealed for want
  // of a key ring.
  if (!d_.keys) throw Error(kErrKeyRingNotWired);
  // An empty reference is not sealed; the field keeps what was read from the store. The same holds
  // for the payment method below.
  if (!event.customer_ref.empty()) {
    m.provider_customer_ref_enc =
        d_.keys->EncryptString(event.customer_ref, SEPACustomerContext(m.id));
  }
  if (!event.payment_method_ref.empty()) {
    m.payment_method_ref_enc =
        d_.keys->EncryptString(event.payment_method_ref, SEPAPaymentMethodContext(m.id));
  }
  m.mandate_ref = CutUTF8(event.mandate_ref, kMaxMandateRef);
  // At most four characters are kept, whatever the event sends: "123456" is stored as "1234".
  m.iban_last4 = event.iban_last4.substr(0, 4);
  Time now = Now();
  // When the activation does not take, the intent, the audit log and the outbox stay untouched, so
  // a repeated event leaves no second trace.
  if (!store::ActivateSEPAMandate(ctx, tx, scope, m, now)) return;
  MoveIntent(ctx, tx, scope, intent.id, IntentMove::kSucceeded);
  Audit(ctx, tx, scope, actor, "sepa_mandate.activate", "sepa_mandate", m.id,
        R"({"status":"active"})");
  BillingChanged(*d_.outbox, ctx, tx, scope, m.id, "activated");
}

// Returns the outcome for the event: "ignored" when there is no reference or no mandate holds it,
// "applied" otherwise.
std::string Service::MandateRevokedTx(const Context& ctx, store::Runner& tx,
                                      const store::MarinaScope& scope, const audit::Actor& actor,
                                      std::string_view provider_code,
                                      const ext::PaymentEvent& event) const {
  if (event.mandate_ref.empty()) return "ignored";
  store::SEPAMandate m;
  try {
    // Cut as in MandateActiveTx: a reference of 250 characters was stored as 200, and only the
    // same 200 find it again.
    m = store::SEPAMandateByRef(ctx, tx, scope, provider_code,
                                CutUTF8(event.mandate_ref, kMaxMandateRef));
  } catch (const Error& e) {
    if (errors::Is(e, store::kErrNotFound)) return "ignored";
    throw;
  }
  // A mandate already closed, for example by the office, counts as applied, but gets no second
  // audit entry or event.
  if (!store::SetSEPAMandateStatus(ctx, tx, scope, m.id, {"active", "pending"}, "revoked",
                                   Now())) {
    return "applied";
  }
  Audit(ctx, tx, scope, actor, "sepa_mandate.revoke", "sepa_mandate", m.id,
        R"({"status":"revoked"})");
  BillingChanged(*d_.outbox, ctx, tx, scope, m.id, "cancelled");
  return "applied";
}

}  // namespace vorlo::collect
