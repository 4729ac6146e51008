// Payment provider drivers for online collection: the interface every driver implements, the
// records exchanged with the collection service, and the way a marina's credentials reach a
// driver. Outside drivers build against this header alone. Operations a driver does not offer
// throw kErrNotSupported.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "ext/http_fwd.h"

namespace vorlo::ext {

// What a driver supports. Cheap and free of input and output; a fresh method list each call.
struct PaymentCapabilities {
  bool checkout = false;
  bool mandate_setup = false;
  bool mandate_charge = false;
  bool refund = false;
  bool status_check = false;
  std::vector<std::string> methods;  // "card", "wallet", "sepa_debit" for online drivers
};

// Opens a hosted checkout page for one payment intent.
struct CheckoutRequest {
  std::string marina_id;
  std::string intent_id;
  std::string idempotency_key;
  int64_t amount_cents = 0;
  std::string currency;     // empty means EUR
  std::string description;  // empty lets the driver choose
  std::vector<std::string> methods;
  std::string success_url;
  std::string cancel_url;
  Time expires_at{};  // zero: the provider's default
  std::string customer_ref;
  std::string locale;
  bool capture_manual = false;
};

// The answer to CreateCheckout and CreateMandateSetup.
struct CheckoutSession {
  std::string session_ref;
  std::string payment_ref;  // often empty until the payer pays
  std::string url;
  Time expires_at{};
};

struct MandateSetupRequest {
  std::string marina_id;
  std::string intent_id;
  std::string idempotency_key;
  std::string currency;
  std::string success_url;
  std::string cancel_url;
  std::string locale;
  std::string customer_ref;  // empty: the driver creates a customer first
};

struct MandateChargeRequest {
  std::string marina_id;
  std::string intent_id;
  std::string idempotency_key;
  int64_t amount_cents = 0;
  std::string currency;
  std::string description;
  std::string customer_ref;
  std::string payment_method_ref;
};

// A provider payment; status "succeeded", "processing", "authorized", "failed" or empty.
struct ProviderPayment {
  std::string payment_ref;
  std::string status;
};

struct RefundRequest {
  std::string marina_id;
  std::string refund_id;
  std::string idempotency_key;
  std::string payment_ref;
  int64_t amount_cents = 0;
  std::string currency;
};

// Status "pending", "succeeded" or "failed".
struct RefundResult {
  std::string refund_ref;
  std::string status;
};

// What Status is asked about; empty members are absent.
struct ProviderRef {
  std::string session_ref;
  std::string payment_ref;
  std::string refund_ref;
};

// Capture of an authorisation; zero or less captures the whole authorised amount.
struct CaptureRequest {
  std::string marina_id;
  std::string intent_id;
  std::string idempotency_key;
  std::string payment_ref;
  int64_t amount_cents = 0;
  std::string currency;
};

struct VoidRequest {
  std::string marina_id;
  std::string intent_id;
  std::string idempotency_key;
  std::string payment_ref;
};

// The normalised form of what a provider reports, by webhook or status query. Kinds:
// "succeeded", "processing", "failed", "expired", "authorized", "authorization_voided",
// "refund_succeeded", "refund_failed", "disputed", "mandate_active", "mandate_revoked"; empty
// means nothing to apply.
struct PaymentEvent {
  std::string event_id;
  std::string kind;
  std::string session_ref;
  std::string payment_ref;
  std::string refund_ref;
  std::string mandate_ref;
  std::string customer_ref;
  std::string payment_method_ref;
  std::string iban_last4;
  int64_t amount_cents = 0;
  std::string currency;  // upper case
  int64_t fee_cents = 0;
  std::string method;                           // "sepa_debit" or empty
  std::string failure_code;                     // lower-case token
  std::map<std::string, std::string> metadata;  // "marina_id", "intent_id" when not empty
  Time occurred_at{};
};

// A webhook that verified but carries nothing to apply: kErrEventIgnored with the event (at
// least its id and time) so that the caller can record it.
struct IgnoredEvent : ErrorPayload {
  PaymentEvent event;
};

class PaymentProvider {
 public:
  virtual ~PaymentProvider() = default;
  virtual PaymentCapabilities Capabilities() const = 0;
  virtual ProviderPayment ChargeMandate(const Context& ctx, const MandateChargeRequest& req) = 0;
  virtual void CloseCheckout(const Context& ctx, std::string_view session_ref) = 0;
  // The registry key; "manual" is reserved for the built-in manual driver.
  virtual std::string Code() const = 0;
  virtual CheckoutSession CreateCheckout(const Context& ctx, const CheckoutRequest& req) = 0;
  virtual CheckoutSession CreateMandateSetup(const Context& ctx,
                                             const MandateSetupRequest& req) = 0;
  // Reads the body itself and verifies it with `webhook_secret` against `now`. Throws
  // kErrInvalidWebhookSignature when unreadable, too large, unsigned, wrongly signed or no
  // event; kErrEventIgnored carrying an IgnoredEvent for a verified event of no use.
  virtual PaymentEvent ParseWebhook(http::server::Request& request, std::string_view webhook_secret,
                                    Time now) = 0;
  virtual RefundResult Refund(const Context& ctx, const RefundRequest& req) = 0;
  virtual PaymentEvent Status(const Context& ctx, const ProviderRef& ref) = 0;
};

// The optional pre-authorisation interface of a driver, found by dynamic_cast.
class PaymentAuthorizer {
 public:
  virtual ~PaymentAuthorizer() = default;
  virtual ProviderPayment Capture(const Context& ctx, const CaptureRequest& req) = 0;
  virtual void VoidAuthorization(const Context& ctx, const VoidRequest& req) = 0;
};

// The optional credential test of a driver, found by dynamic_cast.
class CredentialTester {
 public:
  virtual ~CredentialTester() = default;
  virtual void TestCredentials(const Context& ctx) = 0;
};

// A driver error that names the provider's own short code.
struct ProviderCoded : ErrorPayload {
  std::string code;
};

// The marina's decrypted credentials, by the driver's own key names.
using ProviderCredentialMap = std::map<std::string, std::string>;
inline constexpr ContextKey<ProviderCredentialMap> kProviderCredentialsKey{"provider_credentials"};

inline Context WithProviderCredentials(const Context& ctx, ProviderCredentialMap creds) {
  return ctx.WithValue(kProviderCredentialsKey, std::move(creds));
}
// The map attached to the context; empty when none is.
inline ProviderCredentialMap ProviderCredentials(const Context& ctx) {
  const ProviderCredentialMap* m = ctx.Value(kProviderCredentialsKey);
  return m == nullptr ? ProviderCredentialMap{} : *m;
}

}  // namespace vorlo::ext
