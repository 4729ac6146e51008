/*
 * Checks the document Get builds for each edition, the extension steps that append capabilities to
 * a copy, and the two settings behind demo pairing. The first test passes a null configuration
 * throughout; the second fills a Config step by step.
 */
#include "domain/meta/meta.h"

#include <gtest/gtest.h>

#include "config/config.h"

namespace vorlo::meta {
namespace {

TEST(Meta, EditionsAndExtensions) {
  Meta server = Get(nullptr, "1.2.3", "server");
  // The 56 fixed capabilities plus one that the edition adds at the end: online_booking here,
  // desktop.local further down.
  EXPECT_EQ(server.capabilities.size(), 57u);
  EXPECT_EQ(server.capabilities.back(), "online_booking");
  EXPECT_EQ(server.edition, "server");
  EXPECT_EQ(server.api_version, "v1");
  EXPECT_EQ(server.pricing_engine_version, 1);
  EXPECT_FALSE(server.local_mode);
  EXPECT_FALSE(server.demo_pairing);
  EXPECT_EQ(Get(nullptr, "x", "Desktop").edition, "server");

  Meta desktop = Get(nullptr, "1.2.3", "desktop");
  EXPECT_EQ(desktop.capabilities.size(), 57u);
  EXPECT_EQ(desktop.capabilities[56], "desktop.local");
  EXPECT_TRUE(desktop.local_mode);
  bool lan_up = true;
  // The lambda holds lan_up by reference, so flipping the flag later changes the result of
  // AllCapabilities while the static list stays at 57 entries.
  desktop.dynamic = [&lan_up] {
    return lan_up ? std::vector<std::string>{"desktop.lan"} : std::vector<std::string>{};
  };
  EXPECT_EQ(desktop.AllCapabilities().back(), "desktop.lan");
  lan_up = false;
  EXPECT_EQ(desktop.AllCapabilities().back(), "desktop.local");
  EXPECT_EQ(desktop.capabilities.size(), 57u);

  // A count of zero adds nothing, so of the four possible names just two follow the first 57.
  Meta extended = server.WithSignatureProviders(1).WithBilling(0, 2).WithBookingChannels(0);
  EXPECT_EQ(std::vector<std::string>(extended.capabilities.begin() + 57,
                                     extended.capabilities.end()),
            (std::vector<std::string>{"signature.providers", "charge_exporters"}));
  // Two extensions of one value are independent of each other and of the value.
  Meta a = server.WithBookingChannels(1);
  Meta b = server.WithBilling(1, 0);
  EXPECT_EQ(a.capabilities.back(), "booking_channels");
  EXPECT_EQ(b.capabilities.back(), "fiscal.drivers");
  EXPECT_EQ(server.capabilities.size(), 57u);
}

TEST(Meta, DemoPairingNeedsBothSettings) {
  config::Config cfg;
  cfg.demo_pairing_user = "demo@porto.it";
  EXPECT_FALSE(Get(&cfg, "v", "server").demo_pairing);
  cfg.demo_pairing_marina = "porto";
  EXPECT_TRUE(Get(&cfg, "v", "server").demo_pairing);
}

}  // namespace
}  // namespace vorlo::meta
