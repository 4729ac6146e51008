// The collection service: payment intents, provider events and the marina's payment provider
// settings. Provider calls are never made inside a transaction: an intent is committed first,
// the provider called afterwards, and the outcome written in a short transaction of its own.
// The service holds no mutable state after construction and is shared by every thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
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

 private:
  std::shared_ptr<ext::PaymentProvider> Driver(std::string_view code) const;
  void Audit(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
             const audit::Actor& actor, std::string_view action, std::string_view entity_type,
             std::string_view entity_id, std::string diff) const;
  ProviderSettings View(const store::PaymentProviderSettings& row) const;

  Deps d_;
};

}  // namespace vorlo::collect
