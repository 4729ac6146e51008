// The collection service: payment intents, provider events and the marina's payment provider
// settings. Provider calls are never made inside a transaction: an intent is committed first,
// the provider called afterwards, and the outcome written in a short transaction of its own.
// The service holds no mutable state after construction and is shared by every thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/log.h"
#include "base/time.h"
#include "calendar/date.h"
#include "crypto/keyring.h"
#include "domain/audit/actor.h"
#include "domain/auth/principal.h"
#include "domain/collect/errors.h"
#include "domain/collect/requests.h"
#include "domain/paydriver/registry.h"
#include "ext/payment.h"
#include "store/db/db.h"
#include "store/payment_intents.h"
#include "store/payment_providers.h"

namespace vorlo::clock {
class Clock;
}  // namespace vorlo::clock
namespace vorlo::audit {
class Writer;
}  // namespace vorlo::audit
namespace vorlo::event {
class Outbox;
}  // namespace vorlo::event
namespace vorlo::payment {
class Service;
}  // namespace vorlo::payment
namespace vorlo::contract {
class Service;
}  // namespace vorlo::contract
namespace vorlo::notify {
class Service;
}  // namespace vorlo::notify

namespace vorlo::collect {

using Principal = auth::Principal;

// The contract service's part: a transit whose payment lapsed goes back to "held" while its
// occupancy holds are live. Errors that count as "contract: invalid transition" or
// "occupancy: hold expired" are expected and swallowed by the caller.
class TransitPayments {
 public:
  virtual ~TransitPayments() = default;
  virtual void RevertTransitPaymentTx(const Context& ctx, store::Runner& runner,
                                      const store::MarinaScope& scope,
                                      std::string_view contract_id) const = 0;
};

// The collaborators, supplied at construction. The payments service (recording, settlement,
// refunds), the charge ledger, the document and mail services join here when they land.
struct Deps {
  store::DB* db = nullptr;
  const clock::Clock* clock = nullptr;
  const audit::Writer* audit = nullptr;
  const event::Outbox* outbox = nullptr;
  std::optional<crypto::KeyRing> keys;  // absent: no credentials can be sealed or opened
  const TransitPayments* contracts = nullptr;
  const paydriver::Registry* drivers = nullptr;
  std::string base_url;  // public base URL; trailing "/" removed by NewService
  log::Logger log;
  // Payment requests, pay links and settlement: the payments ledger records and refunds, the
  // contract service confirms transits, the mail queue carries the links. Absent mail: no
  // mail is queued; absent payments or contracts: settlement fails.
  const payment::Service* payments = nullptr;
  const contract::Service* contract_service = nullptr;
  notify::Service* mail = nullptr;
};

// One entry of the provider list.
struct ProviderInfo {
  std::string code;
  ext::PaymentCapabilities capabilities;
  bool enabled = false;
  std::string mode;  // empty when the marina keeps no row
};

// The settings view shown to the office: never a secret, only whether one is stored.
struct ProviderSettings {
  store::PaymentProviderSettings row;  // ciphertexts stay inside the service
  bool has_secret_key = false;
  bool has_webhook_secret = false;
  std::vector<std::string> methods;
  std::string webhook_url;
};

// What the office sends. Absent secrets keep the stored value; present but blank removes it.
struct ProviderSettingsInput {
  bool enabled = false;
  std::string mode;
  std::vector<std::string> methods;
  std::optional<std::string> publishable_key;
  std::optional<std::string> secret_key;
  std::optional<std::string> webhook_secret;
  bool sepa_enabled = false;
  std::optional<std::string> statement_descriptor;
};

struct ProviderTest {
  bool ok = false;
  std::string code;  // empty when ok
};

// A provider found for a use: the driver and its settings row.
struct EnabledProvider {
  std::shared_ptr<ext::PaymentProvider> drv;
  store::PaymentProviderSettings row;
};

// What opening a hosted checkout needs: a stored intent and where the provider sends the payer.
struct CheckoutPlan {
  store::PaymentIntent intent;
  std::string reuse;  // a still valid checkout URL of the intent: no provider call
  EnabledProvider e;
  std::string desc;
  std::string locale;
  std::string success;
  std::string cancel;
  bool capture_manual = false;
};

// Status moves of an intent; each is one conditional update naming the allowed statuses.
enum class IntentMove {
  kProcessing,      // created, open -> processing
  kSucceeded,       // created, open, processing, failed, expired, cancelled -> succeeded
  kFailed,          // created, open, processing -> failed (provider event)
  kCheckoutFailed,  // created, open -> failed (the provider refused the checkout)
  kExpired,         // created, open -> expired
  kCancelled,       // created, open -> cancelled
};

// 1250 -> "12,50 €", -300 -> "-3,00 €".
std::string Euro(int64_t cents);
// 2025-03-07 -> "07/03/2025"; the zero date stays empty.
std::string ItalianDate(const calendar::Date& d);
// The creator label of a stored row: the type alone without id ("system" for none), the id
// alone for type "system", otherwise type ":" id.
std::string CreatedByActor(const audit::Actor& actor);
// The first `max` bytes of `s`, cut back to a code-point boundary.
std::string CutUTF8(std::string_view s, size_t max);
// The short code of a failed driver call: the driver's own code, "not_supported" or
// "unavailable".
std::string ProviderCodeOf(const std::exception& err);
// True for codes of lower-case letters, digits, "_" and "-", 1 to 64 of them.
bool ValidProviderCode(std::string_view code);

class Service {
 public:
  // A missing logger becomes the default one; the base URL loses every trailing "/".
  static std::unique_ptr<Service> New(Deps deps);
  explicit Service(Deps deps);

  // --- frame ---
  Time Now() const;
  // Customer display names by id; empty without customers.read or on any failure.
  std::map<std::string, std::string> CustomerNames(const Context& ctx, const Principal& p,
                                                   std::string_view marina_id,
                                                   const std::vector<std::string>& ids) const;
  // Stores a verified event the driver ignored, once per (marina, provider, event id). No
  // event or an empty id stores nothing; an unknown marina is store's kErrNotFound.
  void RecordIgnoredEvent(const Context& ctx, std::string_view provider_code,
                          std::string_view marina_id, const ext::PaymentEvent* event) const;

  // --- intents ---
  // Creates the next attempt of (purpose, object) inside the caller's transaction and links
  // its charges; the same attempt started twice gives the first one (no second audit).
  // kErrPaymentInFlight when a charge is held by a live intent.
  store::PaymentIntent NewIntentTx(const Context& ctx, store::Runner& tx,
                                   const store::MarinaScope& scope, const audit::Actor& actor,
                                   store::PaymentIntent intent, std::string_view object,
                                   std::vector<store::IntentChargeLink> links) const;
  // One status move; false when the intent was in another status.
  bool MoveIntent(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                  std::string_view intent_id, IntentMove move,
                  std::string_view failure_code = {}) const;

  // --- provider events ---
  // Stores the event once and applies it in the same transaction. kErrInvalidWebhookSignature
  // without an event id; kErrRetryLater when its intent is not visible yet, or its kind is
  // one this build does not apply yet (nothing is stored: the provider delivers it again).
  void ApplyProviderEvent(const Context& ctx, std::string_view provider_code,
                          std::string_view marina_id, const ext::PaymentEvent* event) const;
  void ApplyTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
               std::string_view provider_code, const ext::PaymentEvent& event) const;
  // (stored status, intent id)
  std::pair<std::string, std::string> DispatchTx(const Context& ctx, store::Runner& tx,
                                                 const store::MarinaScope& scope,
                                                 std::string_view provider_code,
                                                 const ext::PaymentEvent& event) const;
  std::optional<store::PaymentIntent> IntentOfEvent(const Context& ctx, store::Runner& tx,
                                                    const store::MarinaScope& scope,
                                                    std::string_view provider_code,
                                                    const ext::PaymentEvent& event) const;
  void FailedTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                const audit::Actor& actor, const store::PaymentIntent& intent,
                std::string_view failure_code) const;
  void ExpiredTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                 const audit::Actor& actor, const store::PaymentIntent& intent) const;
  void RevertTransitTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                       std::string_view contract_id) const;
  std::pair<std::string, std::string> DisputeTx(const Context& ctx, store::Runner& tx,
                                                const store::MarinaScope& scope,
                                                std::string_view provider_code,
                                                const ext::PaymentEvent& event) const;

  // --- provider settings ---
  std::vector<ProviderInfo> ListProviders(const Context& ctx, const Principal& p,
                                          std::string_view marina) const;
  ProviderSettings GetProviderSettings(const Context& ctx, const Principal& p,
                                       std::string_view marina, std::string_view code) const;
  ProviderSettings UpdateProviderSettings(const Context& ctx, const Principal& p,
                                          std::string_view marina, std::string_view code,
                                          int64_t expected, const ProviderSettingsInput& in) const;
  ProviderTest TestProvider(const Context& ctx, const Principal& p, std::string_view marina,
                            std::string_view code) const;
  std::string WebhookURL(std::string_view code, std::string_view marina_id) const;
  // True when an enabled provider with credentials can open checkouts for the marina.
  bool ProviderEnabled(const Context& ctx, store::Runner& runner,
                       const store::MarinaScope& scope) const;
  // The driver and decrypted webhook secret for a webhook path. kErrWebhookSecretMissing
  // when the row has no secret; store's kErrNotFound for every other failure.
  std::pair<std::shared_ptr<ext::PaymentProvider>, std::string> WebhookProvider(
      const Context& ctx, std::string_view code, std::string_view marina_id) const;

  // The first enabled provider (ascending code) with credentials whose driver passes `test`;
  // kErrProviderDisabled when none.
  EnabledProvider FindEnabledProvider(const Context& ctx, store::Runner& runner,
                                      const store::MarinaScope& scope,
                                      bool (*test)(const ext::PaymentCapabilities&,
                                                   const store::PaymentProviderSettings&)) const;
  // The driver and row of a code, enabled or not: kErrProviderUnknown, store's kErrNotFound.
  EnabledProvider ProviderByCode(const Context& ctx, store::Runner& runner,
                                 const store::MarinaScope& scope, std::string_view code) const;
  // A context carrying the row's decrypted credentials; kErrProviderDisabled without a key
  // ring or credentials.
  Context WithCreds(const Context& ctx, const store::MarinaScope& scope,
                    const store::PaymentProviderSettings& row) const;

  static bool NeedCheckout(const ext::PaymentCapabilities& c,
                           const store::PaymentProviderSettings& row);
  static bool NeedSEPA(const ext::PaymentCapabilities& c,
                       const store::PaymentProviderSettings& row);

  // --- payment requests and pay-link tokens (requests.cpp) ---
  // The link token of a request's generation: 52 base-32 characters. kErrKeyRingNotWired
  // without a key ring. The token is a secret: never logged, stored or audited.
  std::string TokenFor(std::string_view request_id, int64_t generation) const;
  // The token whose hash the request stores and its generation, searched over 0 ..
  // sent_count + 1; an empty token and sent_count + 2 when none matches.
  std::pair<std::string, int64_t> CurrentToken(const store::PaymentRequest& r) const;
  std::string PayURL(std::string_view slug, std::string_view token) const;
  // (slug, name) of the scope's marina.
  std::pair<std::string, std::string> MarinaSlug(const Context& ctx, store::Runner& r,
                                                 const store::MarinaScope& scope) const;
  // The charges of the ids (repeats taken once) by due date, then number; store's
  // kErrNotFound when one is missing or malformed.
  std::vector<store::Charge> OpenCharges(const Context& ctx, store::Runner& r,
                                         const store::MarinaScope& scope,
                                         std::vector<std::string> ids) const;
  // The single writer of requests: (request, token). kErrChargesNotOpen when a charge is of
  // another customer or has nothing left to pay; `amount` counts only without charges.
  std::pair<store::PaymentRequest, std::string> CreateRequestTx(
      const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
      const audit::Actor& actor, std::string_view customer_id, std::string_view source,
      const std::vector<store::Charge>& charges, int64_t amount, Time expires_at) const;
  void EmitRequest(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                   const store::PaymentRequest& r, std::string_view status,
                   int64_t charge_count) const;
  // The charge ledger's hook: an automatic request, mailed at once, for an issued charge.
  void RequestForChargeTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                          const audit::Actor& actor, const store::Charge& charge,
                          std::string_view key) const;
  RequestView CreateRequest(const Context& ctx, const Principal& p, std::string_view marina_id,
                            const CreateRequestInput& in) const;
  RequestView CreateRequestForTx(const Context& ctx, store::Runner& tx,
                                 const store::MarinaScope& scope, const audit::Actor& actor,
                                 std::string_view customer_id,
                                 const std::vector<std::string>& charge_ids,
                                 calendar::Date expires_on, bool send,
                                 std::string_view source) const;
  BulkResult CreateRequestsBulk(const Context& ctx, const Principal& p, std::string_view marina_id,
                                const std::vector<std::string>& charge_ids, bool send) const;
  // Closes the open requests over the charges whose charges are all settled.
  void MarkRequestsPaidTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                          const audit::Actor& actor,
                          const std::vector<std::string>& charge_ids) const;
  void CloseRequestPaidTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                          const audit::Actor& actor, const store::PaymentRequest& r,
                          int64_t charge_count) const;

  // --- request mails, views, sending and cancelling (request_views.cpp) ---
  // Queues the pay-link mail; empty without a mail service; contract's
  // kErrCustomerEmailMissing for a customer without e-mail.
  std::string RequestMailTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                            const store::PaymentRequest& r, std::string_view token,
                            const std::vector<store::Charge>& charges,
                            std::string_view key) const;
  std::map<std::string, std::string> MailValues(const Context& ctx, store::Runner& r,
                                                const store::MarinaScope& scope,
                                                std::string_view marina_name,
                                                std::string_view customer_name,
                                                const std::vector<store::Charge>& charges,
                                                int64_t amount) const;
  RequestPage ListRequests(const Context& ctx, const Principal& p, std::string_view marina_id,
                           std::string_view cursor, int64_t limit,
                           const store::PaymentRequestFilter& filter) const;
  // One view per request, in order, from two queries whatever their number.
  std::vector<RequestView> RequestViews(const Context& ctx, store::Runner& r,
                                        const store::MarinaScope& scope,
                                        const std::vector<store::PaymentRequest>& requests) const;
  RequestView GetRequest(const Context& ctx, const Principal& p, std::string_view marina_id,
                         std::string_view id) const;
  RequestView SendRequest(const Context& ctx, const Principal& p, std::string_view marina_id,
                          std::string_view id, int64_t expected, bool rotate) const;
  RequestView CancelRequest(const Context& ctx, const Principal& p, std::string_view marina_id,
                            std::string_view id, int64_t expected) const;
  CustomerContact ContactOf(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                            std::string_view customer_id) const;

  // --- checkout sessions and transit pay links (checkout.cpp) ---
  // Opens the provider's session for a committed intent; never inside a transaction.
  std::string StartCheckout(const Context& ctx, const store::MarinaScope& scope,
                            const CheckoutPlan& plan) const;
  RequestView CreateTransitLink(const Context& ctx, const Principal& p, std::string_view marina_id,
                                std::string_view contract_id, int64_t expected,
                                const TransitLinkInput& in) const;
  std::string TransitMailTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                            const store::PaymentRequest& r, std::string_view token,
                            const store::Contract& c) const;
  std::string OnlineTransitLinkTx(const Context& ctx, store::Runner& tx,
                                  const store::MarinaScope& scope,
                                  const OnlineTransitLinkInput& in) const;
  // (pay link, amount) over the customer's open charges among the ids, reusing an open
  // request over exactly those charges.
  std::pair<std::string, int64_t> BalanceLink(const Context& ctx, const store::MarinaScope& scope,
                                              std::string_view customer_id,
                                              const audit::Actor& actor,
                                              const std::vector<std::string>& charge_ids) const;
  std::pair<std::optional<store::PaymentRequest>, std::string> ReusableRequestTx(
      const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
      const audit::Actor& actor, std::string_view customer_id,
      const std::vector<store::Charge>& charges, Time expires_at) const;

  // --- the public pay page (pay_page.cpp); the token is the only credential ---
  // kErrLinkInvalid for every link that cannot be used, whatever the reason.
  std::pair<store::PaymentRequest, store::MarinaScope> Resolve(const Context& ctx,
                                                               std::string_view slug,
                                                               std::string_view token) const;
  std::optional<store::Contract> TransitOf(const Context& ctx, store::Runner& r,
                                           const store::MarinaScope& scope,
                                           const store::PaymentRequest& req) const;
  PayPage GetPayPage(const Context& ctx, std::string_view slug, std::string_view token) const;
  // (status, verifying)
  std::pair<std::string, bool> PayStatus(const Context& ctx, std::string_view slug,
                                         std::string_view token) const;
  // The address of the provider's checkout page.
  std::string StartPayCheckout(const Context& ctx, std::string_view slug, std::string_view token,
                               std::string_view method) const;

  // --- settlement of succeeded intents and late transit payments (settle_intent.cpp) ---
  std::pair<std::string, std::string> SucceededTx(const Context& ctx, store::Runner& tx,
                                                  const store::MarinaScope& scope,
                                                  const audit::Actor& actor,
                                                  const store::PaymentIntent& intent,
                                                  const ext::PaymentEvent& event) const;
  std::vector<std::string> IntentChargeIDs(const Context& ctx, store::Runner& tx,
                                           const store::MarinaScope& scope,
                                           const store::PaymentIntent& intent) const;
  // Oldest due first (then number) over the locked charges.
  std::vector<Match> PlanMatches(const Context& ctx, store::Runner& tx,
                                 const store::MarinaScope& scope, int64_t amount,
                                 const std::vector<std::string>& charge_ids) const;
  void LatePaymentTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                     const store::PaymentIntent& intent, const store::Contract& c,
                     int64_t amount) const;
  bool LateRecoveryTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                      const store::Contract& c) const;
  void UnconfirmableTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                       const store::PaymentIntent& intent, const store::Contract& c,
                       int64_t amount) const;
  bool OnlineLateRefund(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                        const store::PaymentIntent& intent) const;
  void RefundLateTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                    const store::PaymentIntent& intent, const store::Payment& payment) const;

  // --- provider refunds (refunds_provider.cpp) ---
  bool RefundSupported(const Context& ctx, const store::MarinaScope& scope,
                       std::string_view provider_code) const;
  // Sends a pending provider refund; failures are logged and left to the reconcile job.
  void SendRefund(const Context& ctx, const store::MarinaScope& scope,
                  std::string_view refund_id) const;
  // As SendRefund, throwing what failed.
  void SendRefundOrThrow(const Context& ctx, const store::MarinaScope& scope,
                         std::string_view refund_id) const;
  std::pair<std::string, std::string> RefundEventTx(const Context& ctx, store::Runner& tx,
                                                    const store::MarinaScope& scope,
                                                    const audit::Actor& actor,
                                                    std::string_view provider_code,
                                                    const ext::PaymentEvent& event) const;

  // --- reconcile and intent expiry jobs (reconcile.cpp) ---
  void RunReconcile(const Context& ctx) const;
  // The number of events applied.
  int64_t ReconcileMarina(const Context& ctx, std::string_view marina_id) const;
  void RunIntentsExpire(const Context& ctx) const;
  void ExpireMarina(const Context& ctx, std::string_view marina_id) const;

 private:
  std::shared_ptr<ext::PaymentProvider> Driver(std::string_view code) const;
  void Audit(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
             const audit::Actor& actor, std::string_view action, std::string_view entity_type,
             std::string_view entity_id, std::string diff) const;
  ProviderSettings View(const store::PaymentProviderSettings& row) const;
  calendar::Date Today(const Context& ctx, store::Runner& r, const store::MarinaScope& scope) const;
  Time StartOfDay(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                  calendar::Date day) const;

  // The pay-link mail of a request to its customer, with `extra` values over the shared ones.
  std::string QueueLinkMailTx(const Context& ctx, store::Runner& tx,
                              const store::MarinaScope& scope, const store::PaymentRequest& r,
                              std::string_view token, const std::vector<store::Charge>& charges,
                              std::string_view key,
                              const std::map<std::string, std::string>& extra) const;

  Deps d_;
  // Where the reconcile job goes on with each marina's pending refunds (after this id), so
  // that refunds whose sending keeps failing do not hold back the others.
  mutable std::mutex refund_pos_mu_;
  mutable std::map<std::string, std::string, std::less<>> refund_pos_;
};

}  // namespace vorlo::collect
