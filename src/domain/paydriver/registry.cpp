/*
 * Builds the code-to-driver map and answers lookups from it: NewRegistry fills the map, Get and
 * Codes read it without changing it. The built-in desk driver at the end describes what can be
 * taken by hand and throws on the provider operations, so a caller must be ready for an Error from
 * those.
 */
#include "domain/paydriver/registry.h"

#include "ext/errors.h"

namespace vorlo::paydriver {

std::shared_ptr<ext::PaymentProvider> Registry::Get(std::string_view code) const {
  // The map's transparent comparator, std::less<>, lets find take the string_view directly; with
  // the default one a std::string would have to be built here.
  auto it = drivers.find(code);
  return it == drivers.end() ? nullptr : it->second;
}

std::vector<std::string> Registry::Codes() const {
  std::vector<std::string> codes;
  codes.reserve(drivers.size());
  for (const auto& [code, driver] : drivers) codes.push_back(code);
  return codes;
}

Registry NewRegistry(const std::vector<std::shared_ptr<ext::PaymentProvider>>& drivers) {
  Registry r;
  for (const auto& d : drivers) {
    if (!d) continue;
    std::string code = d->Code();
    if (code == "manual") continue;
    r.drivers[code] = d;
  }
  r.drivers["manual"] = std::make_shared<manual::Driver>();
  return r;
}

namespace manual {

ext::PaymentCapabilities Driver::Capabilities() const {
  ext::PaymentCapabilities c;
  c.methods = {"cash", "card_pos", "bank_transfer", "cheque", "other"};
  return c;
}
ext::ProviderPayment Driver::ChargeMandate(const Context&, const ext::MandateChargeRequest&) {
  throw Error(ext::kErrNotSupported);
}
void Driver::CloseCheckout(const Context&, std::string_view) { throw Error(ext::kErrNotSupported); }
ext::CheckoutSession Driver::CreateCheckout(const Context&, const ext::CheckoutRequest&) {
  throw Error(ext::kErrNotSupported);
}
ext::CheckoutSession Driver::CreateMandateSetup(const Context&, const ext::MandateSetupRequest&) {
  throw Error(ext::kErrNotSupported);
}
ext::PaymentEvent Driver::ParseWebhook(http::server::Request&, std::string_view, Time) {
  // Fails as an invalid signature, unlike the other operations, so a webhook sent to this driver
  // looks like one that could not be verified.
  throw Error(ext::kErrInvalidWebhookSignature);
}
ext::RefundResult Driver::Refund(const Context&, const ext::RefundRequest&) {
  throw Error(ext::kErrNotSupported);
}
ext::PaymentEvent Driver::Status(const Context&, const ext::ProviderRef&) {
  throw Error(ext::kErrNotSupported);
}

}  // namespace manual
}  // namespace vorlo::paydriver
