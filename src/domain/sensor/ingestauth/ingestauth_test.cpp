/*
 * Checks the ingest authentication functions against keys built from fixed bytes, so the same key
 * texts come back in each run. One device key and one gateway key feed the four tests: key format
 * and key id, header parsing, HMAC verification and bearer verification. The HMAC test goes the
 * whole way: it signs a request, packs the signature into a header, has ParseHeaders turn it into
 * Credentials and hands these to VerifyHMAC with a fixed clock time. Refusals are told apart by
 * their sentinel through a small helper.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "domain/sensor/ingestauth/ingestauth.h"

namespace vorlo::sensor::ingestauth {
namespace {

using namespace std::chrono_literals;

// Fills the 42 bytes FormatKey requires with start, start + 7, start + 14 and so on, wrapping at
// 256. Different starts give the device and the gateway different ids and secrets.
std::vector<uint8_t> Seq(uint8_t start) {
  std::vector<uint8_t> out(kKeyRandomBytes);
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(start + i * 7);
  return out;
}

const FormattedKey kDevice = FormatKey(kDeviceKeyPrefix, Seq(1));
const FormattedKey kGateway = FormatKey(kGatewayKeyPrefix, Seq(9));

// True only when f throws an Error that matches s. No exception and an Error of another kind both
// give false, so a case that fails for the wrong reason is not counted as refused.
bool Throws(const std::function<void()>& f, const Sentinel& s) {
  try {
    f();
  } catch (const Error& e) {
    return errors::Is(e, s);
  }
  return false;
}

TEST(IngestKeys, FormatAndKeyID) {
  // The device prefix has 7 characters and the gateway prefix 6, so 7 + 16 + 1 + 43 = 67 and 6 +
  // 16 + 1 + 43 = 66. The key id stops before the separator: 7 + 16 = 23 and 6 + 16 = 22.
  EXPECT_EQ(kDevice.key.size(), 67u);
  EXPECT_EQ(kGateway.key.size(), 66u);
  EXPECT_EQ(kDevice.key_id.size(), 23u);
  EXPECT_EQ(kGateway.key_id.size(), 22u);
  // 10 zero bytes are sixteen "a"; 32 zero bytes 43 "A".
  std::vector<uint8_t> zero(kKeyRandomBytes, 0);
  // 10 bytes are 80 bits, exactly sixteen base32 characters of 5 bits. 32 bytes are 256 bits and
  // need 43 base64url characters, whose 258 bits leave two unused at the end.
  EXPECT_EQ(FormatKey(kDeviceKeyPrefix, zero).key,
            "vo_sns_aaaaaaaaaaaaaaaa_" + std::string(43, 'A'));
  EXPECT_EQ(KeyIDOf(kDevice.key), std::make_pair(kDevice.key_id, true));
  EXPECT_EQ(KeyIDOf(kGateway.key), std::make_pair(kGateway.key_id, true));
  EXPECT_TRUE(ValidKeyID(kDevice.key_id));
  EXPECT_TRUE(ValidKeyID(kGateway.key_id));
  EXPECT_EQ(HashKey(kDevice.key).size(), 64u);

  std::string last_bits = kDevice.key;
  // The unused bits must be zero. Otherwise two key texts would decode to one secret but hash
  // differently, since HashKey works on the text.
  last_bits.back() = 'B';  // "A" with a non-zero unused bit
  std::string id_body = kDevice.key_id;
  // The base32 alphabet here is a to z and 2 to 7, so 0, 1, 8, 9 and capitals are refused. The
  // other values are one character short, carry an unknown prefix or are empty.
  for (std::string bad : {"vo_sns_aaaaaaaaaaaaaaa0", "vo_sns_aaaaaaaaaaaaaaa1", "vo_sns_aaaaaaaaaaaaaaa8",
                          "vo_sns_aaaaaaaaaaaaaaa9", "vo_sns_aaaaaaaaaaaaaaaA", "vo_sns_aaaaaaaaaaaaaaa",
                          "vo_xx_aaaaaaaaaaaaaaaa", ""}) {
    EXPECT_FALSE(ValidKeyID(bad)) << bad;
  }
  EXPECT_FALSE(ValidKeyID(kDevice.key));
  EXPECT_FALSE(KeyIDOf(last_bits).second);
  EXPECT_FALSE(KeyIDOf(kDevice.key.substr(0, 66)).second);
  EXPECT_FALSE(KeyIDOf(kDevice.key + "A").second);
  std::string no_sep = kDevice.key;
  // Index 23 is the separator of a device key (7 + 16). A "-" is a valid base64url character, so
  // this shows that the separator itself is checked.
  no_sep[23] = '-';
  EXPECT_FALSE(KeyIDOf(no_sep).second);
  std::string line_break = kDevice.key;
  // Index 40 lies inside the secret, which starts at 24. The line break is refused, not skipped.
  line_break[40] = '\n';
  EXPECT_FALSE(KeyIDOf(line_break).second);
}

TEST(IngestKeys, ParseHeaders) {
  std::string v1 = std::string(64, 'a');
  std::string v1u = std::string(64, 'F');
  struct Case {
    std::string key, sig, auth;
    bool ok;
  };
  std::string id = kDevice.key_id;
  // The accepted rows show that the parts may come in either order with spaces around them, and
  // that a timestamp may have up to 12 characters, a plus sign or leading zeros. A second
  // timestamp, a third signature, an empty or unknown part, and a signature sent together with a
  // bearer key are refused. The last two rows frame the 512-byte limit: 13 + 450 + 67 = 530 bytes
  // fail, 13 + 400 + 67 = 480 pass.
  std::vector<Case> cases = {
      {id, "t=1700000000,v1=" + v1, "", true},
      {id, " v1=" + v1 + " , t=1700000000 ", "", true},
      {id, "t=1700000000,v1=" + v1u, "", true},
      {id, "t=0001700000000,v1=" + v1, "", false},  // 13 characters
      {id, "t=001700000000,v1=" + v1, "", true},    // 12 with leading zeros
      {id, "t=01700000000,v1=" + v1, "", true},
      {id, "t=+1700000000,v1=" + v1, "", true},
      {id, "t= 1700000000,v1=" + v1, "", false},
      {id, "t =1700000000,v1=" + v1, "", false},
      {id, "t=1700000000,v1=" + v1 + ",v1=" + v1, "", true},
      {id, "t=1700000000,v1=" + v1 + ",v1=" + v1 + ",v1=" + v1, "", false},
      {id, "t=1,t=2,v1=" + v1, "", false},
      {id, "t=1700000000,v1=" + v1 + ",", "", false},
      {id, "t=1700000000,v2=" + v1, "", false},
      {id, "t=0,v1=" + v1, "", false},
      {id, "t=-5,v1=" + v1, "", false},
      {id, "t=1700000000", "", false},
      {id, "v1=" + v1, "", false},
      {id, "t=1700000000,v1=" + v1.substr(1), "", false},
      {id, "t=1700000000,v1=" + std::string(63, 'a') + "g", "", false},
      {id, "t=1700000000,v1=" + v1, "Bearer " + kGateway.key, false},
      {kDevice.key, "t=1700000000,v1=" + v1, "", false},
      {"", "t=1700000000,v1=" + v1, "", false},
      {"", "", "Bearer " + kGateway.key, true},
      {"", "", "bearer   " + kGateway.key + " ", true},
      {"", "", "Bearer\t" + kGateway.key, false},
      {"", "", "Basic " + kGateway.key, false},
      {"", "", "Bearer " + kDevice.key, false},
      {"", "", "", false},
      {id + std::string(600, ' ') + "x", "t=1,v1=" + v1, "", false},
      {id, "t=1700000000," + std::string(450, ' ') + "v1=" + v1, "", false},
      {id, "t=1700000000," + std::string(400, ' ') + "v1=" + v1, "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key + " | " + c.sig + " | " + c.auth);
    if (!c.ok) {
      EXPECT_TRUE(Throws([&] { ParseHeaders(c.key, c.sig, c.auth); }, kErrUnauthorized));
      continue;
    }
    Credentials cr = ParseHeaders(c.key, c.sig, c.auth);
    if (c.key.empty()) {
      EXPECT_EQ(cr.mode, kModeBearer);
      EXPECT_EQ(cr.key_id, kGateway.key_id);
      // The stored key must be free of the extra spaces in the "bearer   " row, because
      // VerifyBearer hashes the exact text.
      EXPECT_EQ(cr.bearer_key, kGateway.key);
      EXPECT_TRUE(cr.gateway);
    } else {
      EXPECT_EQ(cr.mode, kModeHMAC);
      EXPECT_EQ(cr.key_id, id);
      EXPECT_FALSE(cr.gateway);
      // The accepted HMAC rows all carry this number, so leading zeros and the plus sign must
      // vanish in parsing.
      EXPECT_EQ(cr.timestamp, 1700000000);
      EXPECT_FALSE(cr.signatures.empty());
      for (const auto& s : cr.signatures) EXPECT_EQ(s.size(), 32u);
    }
  }
  // A gateway may sign as well as send a bearer key. The timestamp 5 passes because parsing knows
  // no clock; the time window is checked in VerifyHMAC.
  Credentials gw = ParseHeaders(kGateway.key_id, "t=5,v1=" + v1, "");
  EXPECT_TRUE(gw.gateway);
}

TEST(IngestKeys, VerifyHMAC) {
  const std::string body = R"({"readings":[]})";
  const std::string path = "/api/ingest/v1/readings";
  const Time now{std::chrono::seconds(1700000000)};
  // The body enters the signed text as its SHA-256 in hexadecimal, here that of "abc", and no line
  // break follows it.
  EXPECT_EQ(Canonical(42, "POST", path, "abc"),
            "v1\n42\nPOST\n/api/ingest/v1/readings\n"
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  auto header = [&](int64_t t, const std::string& key) {
    return fmt::format("t={},v1={}", t, Sign(key, t, "POST", path, body));
  };
  // The header always names the device's key id, while `key` is what the signature is checked
  // with. The two can therefore be varied apart from each other.
  auto verify = [&](const std::string& sig, const std::string& key) {
    Credentials cr = ParseHeaders(kDevice.key_id, sig, "");
    VerifyHMAC(key, "POST", path, body, cr, now);
  };
  const int64_t t = 1700000000;
  EXPECT_NO_THROW(verify(header(t, kDevice.key), kDevice.key));
  // The window includes both ends: 300 seconds off passes, 301 fails although the signature is
  // right.
  EXPECT_NO_THROW(verify(header(t - 300, kDevice.key), kDevice.key));
  EXPECT_NO_THROW(verify(header(t + 300, kDevice.key), kDevice.key));
  EXPECT_TRUE(Throws([&] { verify(header(t - 301, kDevice.key), kDevice.key); },
                     kErrTimestampOutOfRange));
  EXPECT_TRUE(Throws([&] { verify(header(t + 301, kDevice.key), kDevice.key); },
                     kErrTimestampOutOfRange));
  // A wrong signature with a stale timestamp is unauthorized, not out of range.
  EXPECT_TRUE(Throws([&] { verify(header(t - 400, kGateway.key), kDevice.key); }, kErrUnauthorized));
  // Leading zeros: signed over the number without them.
  std::string sig = Sign(kDevice.key, t, "POST", path, body);
  EXPECT_NO_THROW(verify("t=0" + std::to_string(t) + ",v1=" + sig, kDevice.key));
  // Upper-case hex, one wrong value beside the right one, in either order.
  std::string upper = sig;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_NO_THROW(verify("v1=" + upper + ",t=" + std::to_string(t), kDevice.key));
  // Sixty-four zeros are well-formed hexadecimal, so the parser accepts them and the refusal comes
  // from the comparison.
  std::string wrong(64, '0');
  EXPECT_NO_THROW(verify(fmt::format("t={},v1={},v1={}", t, wrong, sig), kDevice.key));
  EXPECT_NO_THROW(verify(fmt::format("t={},v1={},v1={}", t, sig, wrong), kDevice.key));
  EXPECT_TRUE(Throws([&] { verify(fmt::format("t={},v1={}", t, wrong), kDevice.key); },
                     kErrUnauthorized));
  // An unknown key fails even with the dummy key's own signature.
  std::string dummy = "vo_sns_aaaaaaaaaaaaaaaa_" + std::string(43, 'A');
  EXPECT_TRUE(Throws([&] { verify(header(t, dummy), ""); }, kErrUnauthorized));
  // Another body, path or method.
  Credentials cr = ParseHeaders(kDevice.key_id, header(t, kDevice.key), "");
  // The credentials stay the same and one input changes per call. A single added space, another
  // method or a trailing slash is enough to break the signature.
  EXPECT_TRUE(Throws([&] { VerifyHMAC(kDevice.key, "POST", path, body + " ", cr, now); },
                     kErrUnauthorized));
  EXPECT_TRUE(Throws([&] { VerifyHMAC(kDevice.key, "PUT", path, body, cr, now); },
                     kErrUnauthorized));
  EXPECT_TRUE(Throws([&] { VerifyHMAC(kDevice.key, "POST", path + "/", body, cr, now); },
                     kErrUnauthorized));
  // The key is right, but bearer credentials carry no signature, so VerifyHMAC refuses them.
  Credentials bearer = ParseHeaders("", "", "Bearer " + kGateway.key);
  EXPECT_TRUE(Throws([&] { VerifyHMAC(kGateway.key, "POST", path, body, bearer, now); },
                     kErrUnauthorized));
}

TEST(IngestKeys, VerifyBearer) {
  std::string hash = HashKey(kGateway.key);
  EXPECT_TRUE(VerifyBearer(kGateway.key, hash));
  EXPECT_FALSE(VerifyBearer(kDevice.key, hash));
  // An empty or shortened stored hash gives false and does not throw.
  EXPECT_FALSE(VerifyBearer(kGateway.key, ""));
  EXPECT_FALSE(VerifyBearer(kGateway.key, hash.substr(1)));
}

}  // namespace
}  // namespace vorlo::sensor::ingestauth
