/*
 * Checks Base64 in its four forms in both directions, the texts that strict decoding must refuse,
 * and the hex functions. The Base64 tests walk tables of cases and print the failing text with the
 * decoding checks.
 */
#include "base/base64.h"

#include <gtest/gtest.h>

#include "base/hex.h"

namespace vorlo {
namespace {

std::string Text(const std::optional<std::vector<uint8_t>>& v) {
  return v ? std::string(v->begin(), v->end()) : "<none>";
}

TEST(Base64, EncodesRFC4648Vectors) {
  struct Case {
    std::string_view in, std, raw_std, url, raw_url;
  };
  const Case cases[] = {
      {"", "", "", "", ""},
      {"f", "Zg==", "Zg", "Zg==", "Zg"},
      {"fo", "Zm8=", "Zm8", "Zm8=", "Zm8"},
      {"foo", "Zm9v", "Zm9v", "Zm9v", "Zm9v"},
      {"foobar", "Zm9vYmFy", "Zm9vYmFy", "Zm9vYmFy", "Zm9vYmFy"},
      {"\xfb\xff\xbf", "+/+/", "+/+/", "-_-_", "-_-_"},
      {"\xfb\xff", "+/8=", "+/8", "-_8=", "-_8"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Base64Encode(c.in, kBase64Std), c.std);
    EXPECT_EQ(Base64Encode(c.in, kBase64RawStd), c.raw_std);
    EXPECT_EQ(Base64Encode(c.in, kBase64URL), c.url);
    EXPECT_EQ(Base64Encode(c.in, kBase64RawURL), c.raw_url);
    EXPECT_EQ(Text(Base64Decode(c.std, kBase64Std)), c.in) << c.std;
    EXPECT_EQ(Text(Base64Decode(c.raw_std, kBase64RawStd)), c.in) << c.raw_std;
    EXPECT_EQ(Text(Base64Decode(c.url, kBase64URL)), c.in) << c.url;
    EXPECT_EQ(Text(Base64Decode(c.raw_url, kBase64RawURL)), c.in) << c.raw_url;
  }
}

TEST(Base64, DecodesStrictly) {
  struct Case {
    std::string_view in;
    Base64Form form;
    std::optional<std::string_view> want;
  };
  // "Z===" and "Zg==Zg==" have a length divisible by four and pass the fill check, so they are
  // refused only when a remaining "=" is looked up. "Zm9=" fails because 61 ends in the bits 01,
  // which belong to no whole byte.
  const Case cases[] = {
      {"Zm9v\r\nYmFy", kBase64Std, "foobar"},  // line breaks are skipped
      {"Zg=", kBase64Std, std::nullopt},       // short fill
      {"Zg", kBase64Std, std::nullopt},        // fill missing
      {"Zm8==", kBase64Std, std::nullopt},
      {"Zg==Zg==", kBase64Std, std::nullopt},  // data after fill
      {"Z===", kBase64Std, std::nullopt},
      {"Zh==", kBase64Std, std::nullopt},      // non-zero leftover bits
      {"Zm9=", kBase64Std, std::nullopt},
      {"Zh", kBase64RawStd, std::nullopt},
      {"Zg==", kBase64RawStd, std::nullopt},   // fill where none is expected
      {"Z", kBase64RawStd, std::nullopt},
      {"+/8=", kBase64URL, std::nullopt},      // wrong alphabet
      {"-_8", kBase64RawStd, std::nullopt},
      {"Zm 9v", kBase64RawStd, std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = Base64Decode(c.in, c.form);
    if (c.want) {
      EXPECT_EQ(Text(got), *c.want) << c.in;
    } else {
      EXPECT_FALSE(got.has_value()) << c.in;
    }
  }
}

TEST(Hex, RoundTripAndRefusals) {
  const std::vector<uint8_t> bytes{0x00, 0x9f, 0xab, 0xff};
  EXPECT_EQ(HexEncode(bytes), "009fabff");
  // Decoding takes digits of either case, whereas the encoder writes lower case.
  EXPECT_EQ(HexDecode("009FabfF"), bytes);
  EXPECT_EQ(HexDecode(""), std::vector<uint8_t>{});
  // An odd number of digits, a letter past f, and a sign that a general number parser might
  // accept.
  EXPECT_FALSE(HexDecode("abc").has_value());
  EXPECT_FALSE(HexDecode("0g").has_value());
  EXPECT_FALSE(HexDecode("+1").has_value());
}

}  // namespace
}  // namespace vorlo
