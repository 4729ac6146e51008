/*
 * Copies the state of payment providers from the domain into API records, field by field and
 * without failing on empty values. The list view calls the view of one provider, which in turn
 * nests the view of its capabilities. For the settings, the stored credentials are left behind and
 * the answer says just whether they exist.
 */
#include "http/view/collect.h"

#include "http/view/view.h"

namespace vorlo::http::view {

api::PaymentProviderCapabilities PaymentProviderCapabilities(const ext::PaymentCapabilities& c) {
  api::PaymentProviderCapabilities out;
  out.checkout = c.checkout;
  out.mandate_charge = c.mandate_charge;
  out.mandate_setup = c.mandate_setup;
  out.methods = c.methods;
  out.refund = c.refund;
  out.status_check = c.status_check;
  return out;
}

api::PaymentProviderInfo PaymentProviderInfo(const collect::ProviderInfo& p) {
  api::PaymentProviderInfo out;
  out.capabilities = PaymentProviderCapabilities(p.capabilities);
  out.code = p.code;
  out.enabled = p.enabled;
  // A provider without a mode leaves the member unset, so its JSON has no mode key at all.
  if (!p.mode.empty()) out.mode = api::PaymentProviderInfoMode(p.mode);
  return out;
}

std::vector<api::PaymentProviderInfo> PaymentProviders(
    const std::vector<collect::ProviderInfo>& ps) {
  std::vector<api::PaymentProviderInfo> out;
  out.reserve(ps.size());
  for (const collect::ProviderInfo& p : ps) out.push_back(PaymentProviderInfo(p));
  return out;
}

api::PaymentProviderSettings PaymentProviderSettings(const collect::ProviderSettings& s) {
  api::PaymentProviderSettings out;
  out.provider_code = s.row.provider_code;
  out.enabled = s.row.enabled;
  out.mode = api::PaymentProviderSettingsMode(s.row.mode);
  // Both flags come ready from the service; the encrypted columns of the row are not read here.
  out.has_secret_key = s.has_secret_key;
  out.has_webhook_secret = s.has_webhook_secret;
  // An empty value is answered as null, not as an empty string.
  out.publishable_key_last4 = OptionalText(s.row.publishable_key_last4);
  out.sepa_enabled = s.row.sepa_enabled;
  out.methods = s.methods;
  out.statement_descriptor = s.row.statement_descriptor;
  out.webhook_url = s.webhook_url;
  out.version = s.row.version;
  return out;
}

api::ProviderTestResult ProviderTestResult(const collect::ProviderTest& t) {
  api::ProviderTestResult out;
  out.ok = t.ok;
  // A test that succeeds has an empty code, which becomes null.
  out.code = OptionalText(t.code);
  return out;
}

}  // namespace vorlo::http::view
