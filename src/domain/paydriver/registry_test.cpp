/*
 * Checks how the registry treats empty, absent, repeated and reserved entries, and then what the
 * desk driver refuses. The registry tests compare shared pointers, because two drivers with the
 * same code can be told apart only by instance. No test sends a request or needs credentials.
 */
#include "domain/paydriver/registry.h"

#include <gtest/gtest.h>

#include "ext/errors.h"

namespace vorlo::paydriver {
namespace {

// NewRegistry asks a driver for nothing but its code, so the other overrides just return empty
// values.
class NamedDriver final : public ext::PaymentProvider {
 public:
  explicit NamedDriver(std::string code) : code_(std::move(code)) {}
  ext::PaymentCapabilities Capabilities() const override { return {}; }
  ext::ProviderPayment ChargeMandate(const Context&, const ext::MandateChargeRequest&) override {
    return {};
  }
  void CloseCheckout(const Context&, std::string_view) override {}
  std::string Code() const override { return code_; }
  ext::CheckoutSession CreateCheckout(const Context&, const ext::CheckoutRequest&) override {
    return {};
  }
  ext::CheckoutSession CreateMandateSetup(const Context&,
                                          const ext::MandateSetupRequest&) override {
    return {};
  }
  ext::PaymentEvent ParseWebhook(http::server::Request&, std::string_view, Time) override {
    return {};
  }
  ext::RefundResult Refund(const Context&, const ext::RefundRequest&) override { return {}; }
  ext::PaymentEvent Status(const Context&, const ext::ProviderRef&) override { return {}; }

 private:
  std::string code_;
};

TEST(PaymentRegistry, EmptyListHoldsManualOnly) {
  Registry r = NewRegistry({});
  EXPECT_EQ(r.Codes(), std::vector<std::string>{"manual"});
  EXPECT_EQ(r.Get("stripe"), nullptr);
}

TEST(PaymentRegistry, LaterDriverOfACodeWinsAndManualStaysBuiltIn) {
  auto first = std::make_shared<NamedDriver>("stripe");
  auto second = std::make_shared<NamedDriver>("stripe");
  auto fake_manual = std::make_shared<NamedDriver>("manual");
  // The order carries the test: the null entry must be skipped before its code is asked for, and
  // first must precede second to show the replacement. Four entries therefore end as two codes.
  Registry r = NewRegistry({nullptr, fake_manual, first, second});
  EXPECT_EQ(r.Codes(), (std::vector<std::string>{"manual", "stripe"}));
  EXPECT_EQ(r.Get("stripe"), second);
  // This inequality would also hold for a null result; the cast on the next line proves that a
  // built-in driver is really there.
  EXPECT_NE(r.Get("manual"), fake_manual);
  EXPECT_NE(dynamic_cast<manual::Driver*>(r.Get("manual").get()), nullptr);
}

TEST(ManualDriver, RefusesEveryProviderOperation) {
  manual::Driver d;
  Context ctx;
  auto caps = d.Capabilities();
  // Empties the returned copy and asks again: the second answer must still list all five methods,
  // so a caller cannot change what the next one sees.
  caps.methods.clear();
  EXPECT_EQ(d.Capabilities().methods,
            (std::vector<std::string>{"cash", "card_pos", "bank_transfer", "cheque", "other"}));
  EXPECT_FALSE(caps.checkout || caps.refund || caps.mandate_setup || caps.status_check);
  // True only for an Error that matches kErrNotSupported. A normal return or another Error gives
  // false, and an exception of another type escapes and fails the test.
  auto refused = [](auto fn) {
    try {
      fn();
    } catch (const Error& e) {
      return errors::Is(e, ext::kErrNotSupported);
    }
    return false;
  };
  EXPECT_TRUE(refused([&] { d.CreateCheckout(ctx, {}); }));
  EXPECT_TRUE(refused([&] { d.CreateMandateSetup(ctx, {}); }));
  EXPECT_TRUE(refused([&] { d.ChargeMandate(ctx, {}); }));
  EXPECT_TRUE(refused([&] { d.Refund(ctx, {}); }));
  EXPECT_TRUE(refused([&] { d.Status(ctx, {}); }));
  EXPECT_TRUE(refused([&] { d.CloseCheckout(ctx, "cs_1"); }));
  // Holding authorisations and testing credentials are separate interfaces, so the cast from the
  // desk driver must give null for both.
  EXPECT_EQ(dynamic_cast<ext::PaymentAuthorizer*>(&d), nullptr);
  EXPECT_EQ(dynamic_cast<ext::CredentialTester*>(&d), nullptr);
}

}  // namespace
}  // namespace vorlo::paydriver
