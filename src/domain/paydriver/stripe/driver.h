// The driver of the card payment provider Stripe: hosted checkout sessions (card, wallet,
// SEPA debit, optionally authorise-only), SEPA mandate set-up and off-session debits, refunds,
// capture and release of authorisations, status queries, a credential test, and the signed
// webhooks. One driver serves every marina: the marina's secret key arrives in the context of
// each call (ext::ProviderCredentials), the webhook secret as an argument. No call is retried
// and nothing is kept between calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "ext/payment.h"
#include "http/client/client.h"

namespace vorlo::paydriver::stripe {

// The provider's public API base.
inline constexpr std::string_view kDefaultBase = "https://api.stripe.com";
// The API version every request pins.
inline constexpr std::string_view kAPIVersion = "2024-06-20";
// At most this much of an answer is read.
inline constexpr std::size_t kMaxAnswer = 1 << 20;
// A webhook body above this many bytes is refused.
inline constexpr std::size_t kMaxWebhookBody = 262144;

// What sends the driver's requests.
class Doer {
 public:
  virtual ~Doer() = default;
  virtual http::client::Response Do(const Context& ctx, const http::client::Request& req,
                                    std::size_t limit) const = 0;
};

// A Doer over an HTTP client.
class ClientDoer final : public Doer {
 public:
  explicit ClientDoer(std::shared_ptr<const http::client::Client> client)
      : client_(std::move(client)) {}
  http::client::Response Do(const Context& ctx, const http::client::Request& req,
                            std::size_t limit) const override {
    return client_->Do(ctx, req, limit);
  }

 private:
  std::shared_ptr<const http::client::Client> client_;
};

// The provider refused a call (any answer of status 300 or above): "stripe: <status> <type>
// <code>", carrying ext::ProviderCoded with the code, else the type, else "http_<status>".
struct APIError : ErrorPayload {
  int status = 0;
  std::string type;
  std::string code;
  std::string ProviderCode() const;
};

// Form parameters; encoded sorted by key.
using Form = std::vector<std::pair<std::string, std::string>>;
// "k=v&..." in ascending key order, keys and values escaped as query components.
std::string EncodeForm(Form form);
// Lower-case letters, digits and "_" of `s`, at most 64 of them.
std::string Token(std::string_view s);
// The locale the provider accepts ("de", "en", "es", "fr", "it"), else empty.
std::string ProviderLocale(std::string_view tag);
// The parameters of a payment-mode checkout session.
Form CheckoutForm(const ext::CheckoutRequest& req);

// The signature check of a webhook: header "t=<unix>,v1=<hex>[,v1=...]" against the body.
// False for an empty secret or header, a missing or malformed "t", no "v1", a time more than
// 300 s away from `now`, or no matching signature (compared in constant time).
bool Verify(std::string_view header, std::string_view body, std::string_view secret, Time now);
// The lower-case hex HMAC-SHA-256 of "<t>.<body>" under the secret.
std::string Mac(std::string_view secret, std::string_view t, std::string_view body);
// The event of a verified body. ext::kErrInvalidWebhookSignature when it is no event with an
// id; ext::kErrEventIgnored with ext::IgnoredEvent for a type or object of no use.
ext::PaymentEvent MapEvent(std::string_view body);

class Driver final : public ext::PaymentProvider,
                     public ext::PaymentAuthorizer,
                     public ext::CredentialTester {
 public:
  Driver(std::string base, std::shared_ptr<const Doer> client);

  ext::PaymentCapabilities Capabilities() const override;
  ext::ProviderPayment ChargeMandate(const Context& ctx,
                                     const ext::MandateChargeRequest& req) override;
  void CloseCheckout(const Context& ctx, std::string_view session_ref) override;
  std::string Code() const override { return "stripe"; }
  ext::CheckoutSession CreateCheckout(const Context& ctx, const ext::CheckoutRequest& req) override;
  ext::CheckoutSession CreateMandateSetup(const Context& ctx,
                                          const ext::MandateSetupRequest& req) override;
  ext::PaymentEvent ParseWebhook(http::server::Request& request, std::string_view webhook_secret,
                                 Time now) override;
  ext::RefundResult Refund(const Context& ctx, const ext::RefundRequest& req) override;
  ext::PaymentEvent Status(const Context& ctx, const ext::ProviderRef& ref) override;

  ext::ProviderPayment Capture(const Context& ctx, const ext::CaptureRequest& req) override;
  void VoidAuthorization(const Context& ctx, const ext::VoidRequest& req) override;

  void TestCredentials(const Context& ctx) override;

 private:
  // One exchange; the decoded JSON answer (null when `decode` is false).
  std::string Call(const Context& ctx, std::string_view method, std::string_view path,
                   const Form& form, std::string_view idempotency_key, bool decode) const;

  std::string base_;
  std::shared_ptr<const Doer> client_;
};

}  // namespace vorlo::paydriver::stripe
