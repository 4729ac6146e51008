/*
 * Checks that both error makers keep message, sentinel and payload together.
 */
#include "ext/desktop_errors.h"

#include <gtest/gtest.h>

namespace vorlo::ext {
namespace {

TEST(DesktopErrors, CarryTheirDataAndMatchTheirSentinels) {
  Error settings = MakeSettingsError({"lan_port", "backup_dir"});
  EXPECT_STREQ(settings.what(), "desktop: invalid settings: lan_port, backup_dir");
  EXPECT_TRUE(errors::Is(settings, kErrInvalidSettings));
  ASSERT_NE(errors::As<SettingsError>(settings), nullptr);
  EXPECT_EQ(errors::As<SettingsError>(settings)->fields.size(), 2u);

  // The empty pair shows that blank fingerprints change neither the message nor the match.
  for (auto [want, got] : {std::pair{"aa", "bb"}, std::pair{"", ""}}) {
    Error pin = MakePinMismatchError(want, got);
    EXPECT_STREQ(pin.what(), "desktop: remote certificate does not match the pin");
    // Wrapping adds context to the text, yet the sentinel must stay findable through it.
    EXPECT_TRUE(errors::Is(errors::Wrap("pair", pin), kErrPinMismatch));
    EXPECT_EQ(errors::As<PinMismatchError>(pin)->presented, got);
  }
}

}  // namespace
}  // namespace vorlo::ext
