// The capability document: what the running server offers, read by clients before they show a
// feature. Built once at start from the configuration, the executable's version and the
// edition, then extended by the installed extensions; only the capabilities of Dynamic (the
// desktop's LAN listener) are computed per request.
//
// A Meta is a plain value: the With... operations return a new value and never change the list
// of the one they are called on.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlo::config {
struct Config;
}  // namespace vorlo::config

namespace vorlo::meta {

struct Meta {
  std::string version;
  std::string api_version;  // "v1"
  std::string edition;      // "server" or "desktop"
  std::vector<std::string> capabilities;
  bool demo_pairing = false;
  // Desktop: the features that need a server reachable from the internet are unavailable.
  bool local_mode = false;
  int64_t pricing_engine_version = 1;
  // Capabilities computed at the moment of the request; may be empty.
  std::function<std::vector<std::string>()> dynamic;

  // "signature.providers" appended when `providers` > 0.
  Meta WithSignatureProviders(int providers) const;
  // "fiscal.drivers" when `fiscal_drivers` > 0, then "charge_exporters" when `exporters` > 0.
  Meta WithBilling(int fiscal_drivers, int exporters) const;
  // "booking_channels" appended when `channels` > 0.
  Meta WithBookingChannels(int channels) const;
  // A new list: the static capabilities, then what Dynamic returns.
  std::vector<std::string> AllCapabilities() const;
};

// The 56 capabilities of every edition, in order.
const std::vector<std::string>& FixedCapabilities();

// The document of an edition ("desktop" exactly gives the desktop edition, anything else the
// server). `cfg` may be null; demo pairing needs both demo settings.
Meta Get(const config::Config* cfg, std::string_view version, std::string_view edition);

}  // namespace vorlo::meta
