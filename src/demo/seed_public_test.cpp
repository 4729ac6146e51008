#include "demo/seed_public.h"

#include <gtest/gtest.h>

#include <array>

#include "demo/seed_history.h"
#include "domain/contract/policy.h"
#include "domain/onlineconf/onlineconf.h"
#include "domain/profile/image.h"

namespace vorlo::demo {
namespace {

std::array<int, 4> Pixel(const profile::Image8& img, int x, int y) {
  const uint8_t* px = &img.rgba[(static_cast<size_t>(y) * img.width + x) * 4];
  return {px[0], px[1], px[2], px[3]};
}

// The first photo's pixels the public profile is checked against, and where the horizon and
// the pier of each photo fall.
TEST(DemoProfile, PhotosAreDrawnTheSameEveryTime) {
  const profile::Image8 sunset = seedProfileImage(0);
  ASSERT_EQ(sunset.width, 960);
  ASSERT_EQ(sunset.height, 640);
  EXPECT_EQ(Pixel(sunset, 0, 0), (std::array<int, 4>{250, 196, 120, 255}));
  EXPECT_EQ(Pixel(sunset, 0, 255), (std::array<int, 4>{211, 177, 120, 255}));
  EXPECT_EQ(Pixel(sunset, 320, 639), (std::array<int, 4>{90, 60, 40, 255}));
  EXPECT_EQ(sunset.rgba, seedProfileImage(0).rgba);
  // The colour sets turn with j modulo 3; the horizon and the pier follow j itself.
  const profile::Image8 fourth = seedProfileImage(3);
  EXPECT_EQ(Pixel(fourth, 0, 0), Pixel(sunset, 0, 0));
  EXPECT_NE(fourth.rgba, sunset.rgba);

  struct Case {
    int j, horizon, pier_x;
    std::array<int, 3> sea, pier;
  };
  const Case cases[] = {
      {0, 256, 320, {20, 70, 120}, {90, 60, 40}},
      {1, 384, 480, {30, 110, 160}, {200, 200, 190}},
      {2, 256, 640, {15, 90, 130}, {150, 140, 120}},
  };
  for (const Case& c : cases) {
    const profile::Image8 img = seedProfileImage(c.j);
    auto rgb = [&](int x, int y) {
      std::array<int, 4> px = Pixel(img, x, y);
      return std::array<int, 3>{px[0], px[1], px[2]};
    };
    // Sky above the horizon darkens towards it; below it the sea, with glints on the first
    // two rows of each band where the columns line up.
    EXPECT_NE(rgb(900, c.horizon - 1), c.sea) << c.j;
    EXPECT_EQ(rgb(900, c.horizon + 5), c.sea) << c.j;
    EXPECT_EQ(rgb(c.pier_x, c.horizon + 19), c.sea) << c.j;  // the pier starts 20 rows down
    EXPECT_EQ(rgb(c.pier_x, c.horizon + 20), c.pier) << c.j;
    EXPECT_EQ(rgb(c.pier_x, 639), c.pier) << c.j;
    EXPECT_EQ(rgb(5, 639), c.sea) << c.j;
  }
  const profile::Image8 pier = seedProfileImage(1);
  // Row 384 is a glint row: (16 + x / 40) is a multiple of 3 at x = 80.
  EXPECT_EQ(Pixel(pier, 80, 384), (std::array<int, 4>{90, 170, 220, 255}));
  EXPECT_EQ(Pixel(pier, 0, 384), (std::array<int, 4>{30, 110, 160, 255}));

  // Encoded and read back, the pixels come through unchanged.
  EXPECT_EQ(profile::decodeStraight(profile::encodePNG(sunset)).rgba, sunset.rgba);
}

// The demo settings are valid and change only what the demo relies on.
TEST(DemoBooking, SettingsChangeOnlyWhatTheDemoNeeds) {
  onlineconf::Settings s = seedBookingSettings();
  EXPECT_TRUE(onlineconf::Validate(s).fields.empty());
  EXPECT_EQ(s.payment_mode, "deposit");
  EXPECT_TRUE(s.allow_without_provider);
  EXPECT_TRUE(s.required_fields.documents.empty());
  EXPECT_FALSE(s.required_fields.people_on_board);
  EXPECT_TRUE(s.required_fields.documents_later);
  EXPECT_EQ(s.arrival_info.vhf_channel, "9");
  ASSERT_EQ(s.cancellation_tiers.size(), 3u);
  EXPECT_EQ(s.cancellation_tiers[1].refund_bp, 5000);
  onlineconf::Settings back = s;
  const onlineconf::Settings d = onlineconf::Defaults();
  back.payment_mode = d.payment_mode;
  back.cancellation_tiers = d.cancellation_tiers;
  back.required_fields = d.required_fields;
  back.allow_without_provider = d.allow_without_provider;
  back.arrival_info = d.arrival_info;
  EXPECT_EQ(back, d);
}

// A previous-year contract keeps the payment and renewal clauses of this year's, and nothing
// else; without a payment policy, or with a document that does not decode, none.
TEST(DemoHistory, PolicyOfAStoredDocument) {
  contract::Policy full;
  full.version = 3;
  full.reprice_on_move = true;
  full.payment = contract::PaymentPolicy{};
  full.payment->deposit_due_days = 7;
  full.renewal = contract::RenewalPolicy{.tacit = false, .notice_days = 60};
  std::optional<contract::PolicyInput> in = seedPolicyOf(contract::EncodePolicy(full));
  ASSERT_TRUE(in.has_value());
  EXPECT_EQ(in->payment->deposit_due_days, 7);
  EXPECT_EQ(in->renewal->notice_days, 60);
  EXPECT_FALSE(in->version || in->reprice_on_move || in->release_policy || in->cancellation);

  contract::Policy no_payment = full;
  no_payment.payment.reset();
  EXPECT_FALSE(seedPolicyOf(contract::EncodePolicy(no_payment)).has_value());
  EXPECT_FALSE(seedPolicyOf("{\"payment\": 7").has_value());
  EXPECT_FALSE(seedPolicyOf("{\"unknown\": true}").has_value());
  EXPECT_FALSE(seedPolicyOf("").has_value());
}

// The two closing lines of a creation run: the previous year and the online booking, each only
// when its step made something.
TEST(DemoSeed, ReportsThePastAndTheBookingPage) {
  SeedResult r;
  r.created = true;
  std::vector<std::string> lines = SeedReport(r, {}, {});
  for (const std::string& l : lines) {
    EXPECT_EQ(l.find("previous year"), std::string::npos) << l;
    EXPECT_EQ(l.find("online booking"), std::string::npos) << l;
  }
  r.history_contracts = 143;
  r.history_transits = 240;
  r.history_payments = 946;
  r.online_sellable = 79;
  lines = SeedReport(r, {}, {});
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[2], "previous year: contracts 143, transits 240, payments 946");
  EXPECT_EQ(lines[3], "online booking: 79 berths and areas sold online, public page /b/demo");
}

}  // namespace
}  // namespace vorlo::demo
