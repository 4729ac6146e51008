/*
 * Compares Quote with the expected text for plain, control, invalid and unprintable input.
 */
#include "base/quote.h"

#include <gtest/gtest.h>

namespace vorlo {
namespace {

TEST(Quote, MatchesGoStrconvQuote) {
  struct Case {
    std::string_view in;
    std::string_view want;
  };
  // The row with \x00 passes its length explicitly, since a view made from the bare literal would
  // end at the zero byte.
  const Case cases[] = {
      {"", R"("")"},
      {"2024-02-30", R"("2024-02-30")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\n\t\r\a\b\f\v", R"("\n\t\r\a\b\f\v")"},
      {std::string_view("\x00\x1f\x7f", 3), R"("\x00\x1f\x7f")"},
      {"caff\xc3\xa8", "\"caff\xc3\xa8\""},
      {"\xff", R"("\xff")"},
      {"a\xc3", R"("a\xc3")"},
      {"\xc2\xa0", R"("\u00a0")"},
      {"\xe2\x80\xa8", R"("\u2028")"},
      {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},
      {"\xf3\xa0\x80\x81", R"("\U000e0001")"},
  };
  for (const auto& c : cases) EXPECT_EQ(Quote(c.in), c.want) << c.want;
}

}  // namespace
}  // namespace vorlo
