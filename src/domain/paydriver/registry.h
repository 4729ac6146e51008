// The payment drivers by code. Filled once at start-up by NewRegistry and only read afterwards,
// without a lock. The manual driver is always present under "manual".
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ext/payment.h"

namespace vorlo::paydriver {

struct Registry {
  std::map<std::string, std::shared_ptr<ext::PaymentProvider>, std::less<>> drivers;

  // The driver of the code; null when none is registered.
  std::shared_ptr<ext::PaymentProvider> Get(std::string_view code) const;
  // Every registered code, ascending.
  std::vector<std::string> Codes() const;
};

// Registers the drivers in their order (absent entries and drivers coded "manual" skipped, a
// later driver replaces an earlier one of the same code), then the manual driver.
Registry NewRegistry(const std::vector<std::shared_ptr<ext::PaymentProvider>>& drivers);

namespace manual {

// Payments taken at the desk: every provider operation is refused.
class Driver final : public ext::PaymentProvider {
 public:
  ext::PaymentCapabilities Capabilities() const override;
  ext::ProviderPayment ChargeMandate(const Context& ctx,
                                     const ext::MandateChargeRequest& req) override;
  void CloseCheckout(const Context& ctx, std::string_view session_ref) override;
  std::string Code() const override { return "manual"; }
  ext::CheckoutSession CreateCheckout(const Context& ctx, const ext::CheckoutRequest& req) override;
  ext::CheckoutSession CreateMandateSetup(const Context& ctx,
                                          const ext::MandateSetupRequest& req) override;
  ext::PaymentEvent ParseWebhook(http::server::Request& request, std::string_view webhook_secret,
                                 Time now) override;
  ext::RefundResult Refund(const Context& ctx, const ext::RefundRequest& req) override;
  ext::PaymentEvent Status(const Context& ctx, const ext::ProviderRef& ref) override;
};

}  // namespace manual
}  // namespace vorlo::paydriver
