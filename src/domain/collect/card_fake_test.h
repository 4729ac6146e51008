// A card provider for tests and benchmarks: it opens checkout sessions at a fake pay page and
// captures and voids whatever it is asked at once, recording the intents it was asked for.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "ext/errors.h"
#include "ext/payment.h"

namespace vorlo::collect::testing {

class CardPay final : public ext::PaymentProvider, public ext::PaymentAuthorizer {
 public:
  ext::PaymentCapabilities Capabilities() const override {
    ext::PaymentCapabilities c;
    c.checkout = true;
    c.methods = {"card"};
    return c;
  }
  ext::ProviderPayment ChargeMandate(const Context&, const ext::MandateChargeRequest&) override {
    throw Error(ext::kErrNotSupported);
  }
  void CloseCheckout(const Context&, std::string_view) override {}
  std::string Code() const override { return "cardpay"; }
  ext::CheckoutSession CreateCheckout(const Context&, const ext::CheckoutRequest& req) override {
    return {"cs_" + req.intent_id, "", "https://pay.fake/" + req.intent_id, Time{}};
  }
  ext::CheckoutSession CreateMandateSetup(const Context&,
                                          const ext::MandateSetupRequest&) override {
    throw Error(ext::kErrNotSupported);
  }
  ext::PaymentEvent ParseWebhook(http::server::Request&, std::string_view, Time) override {
    return {};
  }
  ext::RefundResult Refund(const Context&, const ext::RefundRequest&) override { return {}; }
  ext::PaymentEvent Status(const Context&, const ext::ProviderRef&) override { return {}; }
  ext::ProviderPayment Capture(const Context&, const ext::CaptureRequest& req) override {
    std::lock_guard lock(mu_);
    captures.push_back(req.intent_id);
    if (refuse) throw Error("cardpay: connection reset");
    return {};
  }
  void VoidAuthorization(const Context&, const ext::VoidRequest& req) override {
    std::lock_guard lock(mu_);
    voids.push_back(req.intent_id);
  }

  // Read once the calls are over.
  std::vector<std::string> captures;
  std::vector<std::string> voids;
  bool refuse = false;  // every capture fails; voids go through

 private:
  std::mutex mu_;
};

}  // namespace vorlo::collect::testing
