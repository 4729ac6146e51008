// Payment provider drivers for online collection. The records they exchange belong to the
// collection service and are completed where it defines them. Operations a driver does not
// offer throw kErrNotSupported.
#pragma once

#include <string>
#include <string_view>

#include "base/context.h"
#include "base/time.h"
#include "ext/http_fwd.h"

namespace vorlo::ext {

struct PaymentCapabilities;
struct MandateChargeRequest;
struct ProviderPayment;
struct CheckoutRequest;
struct CheckoutSession;
struct MandateSetupRequest;
struct PaymentEvent;
struct RefundRequest;
struct RefundResult;
struct ProviderRef;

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
  // Reads the body itself and verifies it with `webhook_secret` against `now`.
  virtual PaymentEvent ParseWebhook(http::server::Request& request,
                                    std::string_view webhook_secret, Time now) = 0;
  virtual RefundResult Refund(const Context& ctx, const RefundRequest& req) = 0;
  virtual PaymentEvent Status(const Context& ctx, const ProviderRef& ref) = 0;
};

}  // namespace vorlo::ext
