/*
 * Checks the provider views through their encoded JSON, since what matters is which keys appear,
 * which are null and which are left out. Providers and test results are compared as whole texts;
 * the settings are searched for single members and for traces of the sealed credentials.
 */
#include "http/view/collect.h"

#include <gtest/gtest.h>

#include "http/api/codec.h"

namespace vorlo::http::view {
namespace {

TEST(CollectViews, ProvidersInOrderWithModeOnlyWhenSet) {
  struct Case {
    collect::ProviderInfo in;
    std::string want;
  };
  // The manual provider has no mode and its expected text has no mode key, while the other one has
  // "live" and shows it.
  collect::ProviderInfo manual{.code = "manual", .enabled = true};
  manual.capabilities.methods = {"cash"};
  collect::ProviderInfo stripe{.code = "stripe", .enabled = false, .mode = "live"};
  stripe.capabilities.checkout = true;
  for (const Case& c : std::vector<Case>{
           {manual,
            R"({"capabilities":{"checkout":false,"mandate_charge":false,"mandate_setup":false,)"
            R"("methods":["cash"],"refund":false,"status_check":false},"code":"manual",)"
            R"("enabled":true})"},
           {stripe,
            R"({"capabilities":{"checkout":true,"mandate_charge":false,"mandate_setup":false,)"
            R"("methods":[],"refund":false,"status_check":false},"code":"stripe",)"
            R"("enabled":false,"mode":"live"})"},
       }) {
    EXPECT_EQ(api::EncodeRecord(PaymentProviderInfo(c.in)), c.want);
  }
  // The list is passed in the reverse of the order used above, with a disabled provider first, to
  // show that the view neither sorts nor filters.
  std::vector<api::PaymentProviderInfo> list = PaymentProviders({stripe, manual});
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].code, "stripe");
  EXPECT_EQ(list[1].code, "manual");
}

TEST(CollectViews, SettingsNeverCarrySecrets) {
  collect::ProviderSettings s;
  s.row.provider_code = "stripe";
  s.row.mode = "test";
  // Both sealed values contain the same word, so a single search of the output covers the two of
  // them.
  s.row.credentials_enc = "v1.k.SEALED";
  s.row.webhook_secret_enc = "v1.k.SEALED2";
  s.row.version = 3;
  s.has_secret_key = true;
  s.webhook_url = "https://x/webhooks/payments/stripe/m1";
  std::string out = api::EncodeRecord(PaymentProviderSettings(s));
  EXPECT_EQ(out.find("SEALED"), std::string::npos);
  // Unlike the mode of a provider, this member keeps its key and is written as null when nothing
  // is stored. The empty method list is likewise written as [].
  EXPECT_NE(out.find(R"("publishable_key_last4":null)"), std::string::npos);
  EXPECT_NE(out.find(R"("methods":[])"), std::string::npos);
  EXPECT_NE(out.find(R"("has_secret_key":true)"), std::string::npos);
  EXPECT_NE(out.find(R"("version":3)"), std::string::npos);
  // Setting the last four characters on the same settings must turn the null into text.
  s.row.publishable_key_last4 = "1234";
  EXPECT_NE(api::EncodeRecord(PaymentProviderSettings(s)).find(R"("publishable_key_last4":"1234")"),
            std::string::npos);
  // The code is copied when there is one; with an empty code the key stays and holds null.
  EXPECT_EQ(api::EncodeRecord(ProviderTestResult({false, "no_credentials"})),
            R"({"code":"no_credentials","ok":false})");
  EXPECT_EQ(api::EncodeRecord(ProviderTestResult({true, ""})), R"({"code":null,"ok":true})");
}

}  // namespace
}  // namespace vorlo::http::view
