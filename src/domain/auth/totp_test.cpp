/*
 * Fixed keys and times pin down the one-time codes and their matching window, and fresh secrets
 * and recovery codes are checked for form. TOTPStep turns a time into a step number, TOTPCode
 * turns a secret and a step into six digits, and MatchTOTP gives back the step a typed code
 * belongs to. Recovery codes are normalised before hashing, so different spellings of one code
 * hash alike. The last test runs these calls beside password hashing and searches the captured log
 * for the values they produced.
 */
#include "domain/auth/totp.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>

#include "base/log.h"
#include "base/log_capture.h"
#include "crypto/secret.h"
#include "domain/auth/password.h"

namespace vorlo::auth {
namespace {

using namespace std::chrono;

// The 20-byte test key of RFC 6238 ("12345678901234567890") in base32.
constexpr std::string_view kRFCSecret = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";

Time At(int64_t unix_seconds) { return Time(seconds(unix_seconds)); }

TEST(TOTP, RFC6238Vectors) {
  // 1111111109 and 1111111111 lie on either side of 1111111110 = 37037037 * 30, so two seconds
  // change the code. Leading zeros are part of a code, which is why codes are compared as text.
  const std::pair<int64_t, std::string_view> kVectors[] = {
      {59, "287082"},         {1111111109, "081804"}, {1111111111, "050471"},
      {1234567890, "005924"}, {2000000000, "279037"}, {20000000000, "353130"}};
  for (auto [t, want] : kVectors) {
    EXPECT_EQ(TOTPCode(kRFCSecret, TOTPStep(At(t))), want) << t;
    // Lower case gives the same codes.
    EXPECT_EQ(TOTPCode("gezdgnbvgy3tqojqgezdgnbvgy3tqojq", TOTPStep(At(t))), want) << t;
  }
  try {
    TOTPCode("not base32!", 1);
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with("auth: bad totp secret: ")) << e.what();
  }
}

TEST(TOTP, MatchToleratesOneStep) {
  // 1234567890 is exactly 41152263 * 30, so t is the first second of step s.
  Time t = At(1234567890);
  uint64_t s = TOTPStep(t);
  EXPECT_EQ(MatchTOTP(kRFCSecret, TOTPCode(kRFCSecret, s), t), s);
  EXPECT_EQ(MatchTOTP(kRFCSecret, TOTPCode(kRFCSecret, s - 1), t), s - 1);
  EXPECT_EQ(MatchTOTP(kRFCSecret, TOTPCode(kRFCSecret, s + 1), t), s + 1);
  EXPECT_EQ(MatchTOTP(kRFCSecret, TOTPCode(kRFCSecret, s + 2), t), std::nullopt);
  EXPECT_EQ(MatchTOTP(kRFCSecret, TOTPCode(kRFCSecret, s - 2), t), std::nullopt);
  std::string code = TOTPCode(kRFCSecret, s);
  EXPECT_EQ(MatchTOTP(kRFCSecret, " " + code.substr(0, 3) + " " + code.substr(3) + "\n", t), s);
  EXPECT_EQ(MatchTOTP(kRFCSecret, code.substr(0, 5), t), std::nullopt);
  EXPECT_EQ(MatchTOTP(kRFCSecret, code + "0", t), std::nullopt);
  // A malformed secret simply fails to match here, whereas TOTPCode throws on one.
  EXPECT_EQ(MatchTOTP("1nv@lid", code, t), std::nullopt);
  // Six bytes have the right length, so this input is turned down for not being digits.
  EXPECT_EQ(MatchTOTP(kRFCSecret, "\xff\xfe\xfd\xfc\xfb\xfa", t), std::nullopt);
}

TEST(TOTP, SecretsAndKeyURI) {
  std::string secret = NewTOTPSecret();
  // 32 base32 characters of 5 bits each carry 160 bits, which is 20 bytes.
  EXPECT_EQ(secret.size(), 32u);
  EXPECT_EQ(secret.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ234567"), std::string::npos);
  EXPECT_NE(NewTOTPSecret(), secret);
  EXPECT_EQ(OTPAuthURL("JBFHX9CSUMMI2IFV", "ana.rossi+ops@example.org"),
            "otpauth://totp/Vorlo:ana.rossi+ops@example.org"
            "?algorithm=SHA1&digits=6&issuer=Vorlo&period=30&secret=JBFHX9CSUMMI2IFV");
  // The two UTF-8 bytes of é are escaped one by one, while the + and @ above stay as they are.
  EXPECT_EQ(OTPAuthURL("S", "a b/c;d,é?"),
            "otpauth://totp/Vorlo:a%20b%2Fc%3Bd%2C%C3%A9%3F"
            "?algorithm=SHA1&digits=6&issuer=Vorlo&period=30&secret=S");
}

TEST(RecoveryCodes, FormAndNormalisation) {
  RecoveryCodes rc = NewRecoveryCodes();
  ASSERT_EQ(rc.codes.size(), 10u);
  ASSERT_EQ(rc.hashes.size(), 10u);
  std::set<std::string> distinct;
  for (size_t i = 0; i < rc.codes.size(); ++i) {
    const std::string& c = rc.codes[i];
    // This must stop the test on failure, because c[4] and substr(5) below rely on the length.
    ASSERT_EQ(c.size(), 9u) << c;
    EXPECT_EQ(c[4], '-');
    EXPECT_EQ((c.substr(0, 4) + c.substr(5)).find_first_not_of("0123456789ABCDEFGHJKMNPQRSTVWXYZ"),
              std::string::npos)
        << c;
    EXPECT_EQ(rc.hashes[i], HashRecoveryCode(c));
    distinct.insert(c);
  }
  EXPECT_EQ(distinct.size(), 10u);

  std::string issued = "A0B1-C2D3";
  for (std::string_view typed : {"a0b1c2d3", "AOB1-C2D3", " a0bl - c2d3 ", "A0BI-C2D3"}) {
    EXPECT_EQ(HashRecoveryCode(typed), HashRecoveryCode(issued)) << typed;
  }
  EXPECT_NE(HashRecoveryCode("A0B1-C2D4"), HashRecoveryCode(issued));
  // Pins the hashed text: a prefix, then the code without its hyphen. Changing either would leave
  // hashes made earlier without a match.
  EXPECT_EQ(HashRecoveryCode(issued), crypto::SHA256Hex("recovery:A0B1C2D3"));
  EXPECT_EQ(NormalizeCrockford("il-o x"), "110X");
}

// Nothing of this package writes secrets to the log: a login-like sequence logs nothing that
// holds the password, its hash, the TOTP secret or a recovery code.
TEST(Secrets, NeverReachTheLog) {
  log::Capture capture;
  log::Logger logger = capture.logger();
  Hasher hasher({.memory_kib = 64, .iterations = 1, .parallelism = 1});
  std::string password = "correct horse battery staple";
  std::string hash = hasher.Hash(password);
  std::string secret = NewTOTPSecret();
  RecoveryCodes rc = NewRecoveryCodes();
  EXPECT_TRUE(hasher.Verify(password, hash));
  // Step 100 begins at 100 * 30 = 3000 seconds.
  EXPECT_TRUE(MatchTOTP(secret, TOTPCode(secret, 100), At(3000)).has_value());
  logger.Info("login", {{"user_id", "u-1"}});
  for (const std::string& line : capture.Lines()) {
    for (const std::string& s : {password, hash, secret, rc.codes[0]}) {
      EXPECT_EQ(line.find(s), std::string::npos) << line;
    }
  }
}

}  // namespace
}  // namespace vorlo::auth
