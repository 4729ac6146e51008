/*
 * Builds the description of a running instance: its versions, its edition and the names of its
 * capabilities. Get starts from the fixed list and adds one name for the edition. The With methods
 * each return an extended copy, so they can be chained and leave the object they are called on
 * unchanged. AllCapabilities finally joins the stored names with those the dynamic callback
 * supplies at that moment.
 */
#include "domain/meta/meta.h"

#include "config/config.h"

namespace vorlo::meta {

// The list is built once, on the first call, and shared by reference; Get copies it before adding
// names.
const std::vector<std::string>& FixedCapabilities() {
  static const std::vector<std::string> kFixed = {
      "auth.totp", "auth.password_reset", "devices.pairing", "webhooks", "sse",
      "harbor.editor", "harbor.georef", "harbor.berth_import", "registry.customers",
      "registry.documents", "pricing.engine", "pricing.simulator", "pricing.matrix",
      "pricing.coverage", "pricing.renewal", "occupancy.engine", "occupancy.search",
      "occupancy.layout", "contracts.mooring_base", "transits.desk", "quotes.option",
      "presences", "contracts.full", "installments", "renewals.campaigns", "charter", "rights",
      "common_charges", "templates.pdf", "signature.paper", "signature.otp", "communications",
      "deadlines.engine", "imports.csv", "charges", "charge_exports", "payments", "credits",
      "cash", "fiscal.none", "fiscal.export", "payment_requests", "reminders",
      "payments.providers", "payments.sepa", "imports.xlsx", "opening_balances", "reports",
      "storage", "maintenance", "utilities", "yard", "lifting", "rental", "sensors",
      "public_profile"};
  return kFixed;
}

Meta Get(const config::Config* cfg, std::string_view version, std::string_view edition) {
  Meta m;
  m.version = std::string(version);
  m.api_version = "v1";
  m.pricing_engine_version = 1;
  // Any value other than exactly "desktop", the empty string included, counts as the server
  // edition.
  const bool desktop = edition == "desktop";
  m.edition = desktop ? "desktop" : "server";
  // Needs both the user and the marina; a null cfg gives false.
  m.demo_pairing =
      cfg != nullptr && !cfg->demo_pairing_user.empty() && !cfg->demo_pairing_marina.empty();
  m.capabilities = FixedCapabilities();
  m.capabilities.push_back(desktop ? "desktop.local" : "online_booking");
  m.local_mode = desktop;
  return m;
}

// Zero adds nothing. Calling it twice in a chain would list the name twice, because nothing checks
// for duplicates.
Meta Meta::WithSignatureProviders(int providers) const {
  Meta out = *this;
  if (providers > 0) out.capabilities.push_back("signature.providers");
  return out;
}

// The two counts act independently: (0, 2) adds only "charge_exporters".
Meta Meta::WithBilling(int fiscal_drivers, int exporters) const {
  Meta out = *this;
  if (fiscal_drivers > 0) out.capabilities.push_back("fiscal.drivers");
  if (exporters > 0) out.capabilities.push_back("charge_exporters");
  return out;
}

Meta Meta::WithBookingChannels(int channels) const {
  Meta out = *this;
  if (channels > 0) out.capabilities.push_back("booking_channels");
  return out;
}

// Calls the callback anew each time and does not store its names, so two calls can give different
// results. An unset callback is skipped. The strings are moved out of the returned list, so the
// callback must hand over one it no longer needs.
std::vector<std::string> Meta::AllCapabilities() const {
  std::vector<std::string> out = capabilities;
  if (dynamic) {
    for (auto& c : dynamic()) out.push_back(std::move(c));
  }
  return out;
}

}  // namespace vorlo::meta
