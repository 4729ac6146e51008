/*
 * Checks the primitives against known digests and encodings where the result is fixed, and by
 * length, alphabet and distinctness where it is random. Refused sizes run through a table of calls
 * whose error text must match exactly.
 */
#include "crypto/secret.h"

#include <set>

#include <gtest/gtest.h>

#include "base/error.h"
#include "base/hex.h"

namespace vorlo::crypto {
namespace {

TEST(Secret, Digests) {
  EXPECT_EQ(SHA256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(SHA256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(HexEncode(HmacSHA256("key", "The quick brown fox jumps over the lazy dog")),
            "f7bc83f430538424b13298e6aa6fb143ef4d59a14946175997479dbc2d1a3cd8");
  // An empty key and message still have a defined HMAC; this takes the branch that puts an address
  // in place of the empty key.
  EXPECT_EQ(HexEncode(HmacSHA256("", "")),
            "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad");
}

// The test vectors of RFC 4648, without their fill.
TEST(Secret, Base32Encode) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},           {"f", "MY"},          {"fo", "MZXQ"},           {"foo", "MZXW6"},
      {"foob", "MZXW6YQ"}, {"fooba", "MZXW6YTB"}, {"foobar", "MZXW6YTBOI"},
  };
  for (const auto& [in, want] : cases) {
    std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(in.data()), in.size());
    EXPECT_EQ(Base32Encode(bytes), want) << in;
  }
  std::array<uint8_t, 32> mac{};
  // 32 bytes are 256 bits: 51 full groups of five and one bit over, which takes a 52nd character.
  EXPECT_EQ(Base32Encode(mac).size(), 52u);
}

TEST(Secret, ConstantTimeEqual) {
  EXPECT_TRUE(ConstantTimeEqual("token-abc", "token-abc"));
  EXPECT_TRUE(ConstantTimeEqual("", ""));
  EXPECT_FALSE(ConstantTimeEqual("token-abc", "token-abd"));
  EXPECT_FALSE(ConstantTimeEqual("token-abc", "token-abc "));
  EXPECT_FALSE(ConstantTimeEqual("", "x"));
}

TEST(Secret, RandomTexts) {
  std::string t = RandomToken(32);
  EXPECT_EQ(t.size(), 43u);
  EXPECT_EQ(t.find_first_not_of(
                "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
            std::string::npos);
  // One byte is 8 bits, so without fill it takes two base64 characters of 6 bits.
  EXPECT_EQ(RandomToken(1).size(), 2u);
  EXPECT_NE(RandomToken(16), RandomToken(16));

  // Identifiers come from a per-thread stock: across several refills (and past its size)
  // none repeats and each has the token's form.
  std::set<std::string> ids;
  // A full stock of 4096 bytes serves 341 identifiers of 12 bytes, so 1000 calls run past its end
  // more than once.
  for (int i = 0; i < 1000; ++i) {
    std::string id = RandomIdentifier(12);
    EXPECT_EQ(id.size(), 16u);
    EXPECT_EQ(id.find_first_not_of(
                  "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos);
    ids.insert(std::move(id));
  }
  EXPECT_EQ(ids.size(), 1000u);
  // 5000 bytes exceed the stock, so the call goes to RandomToken: 4 * 5000 / 3 rounded up is 6667.
  EXPECT_EQ(RandomIdentifier(5000).size(), 6667u);

  std::string code = RandomBase32(8);
  EXPECT_EQ(code.size(), 8u);
  EXPECT_EQ(code.find_first_not_of("0123456789ABCDEFGHJKMNPQRSTVWXYZ"), std::string::npos);
  // Over many draws every character of the alphabet turns up.
  std::string many = RandomBase32(4000);
  // A given character is missing from 4000 draws with probability (31/32)^4000, far too small to
  // make this check flaky.
  for (char c : std::string_view("0123456789ABCDEFGHJKMNPQRSTVWXYZ")) {
    EXPECT_NE(many.find(c), std::string::npos) << c;
  }

  struct Case {
    std::function<void()> f;
    std::string_view message;
  };
  const Case cases[] = {
      {[] { RandomToken(0); }, "crypto: invalid token size 0"},
      {[] { RandomToken(-3); }, "crypto: invalid token size -3"},
      {[] { RandomBase32(0); }, "crypto: invalid code length 0"},
      {[] { RandomIdentifier(0); }, "crypto: invalid token size 0"},
  };
  for (const auto& c : cases) {
    try {
      c.f();
      // Reached only when the call did not throw, which is itself a failure.
      ADD_FAILURE() << c.message;
    } catch (const Error& e) {
      EXPECT_EQ(e.message(), c.message);
    }
  }
}

}  // namespace
}  // namespace vorlo::crypto
