// The second factor: time-based one-time passwords (RFC 6238 over RFC 4226: HMAC-SHA-1, 6
// digits, 30-second steps from the Unix epoch, one step of drift either way), the key URI that
// authenticator apps import, and single-use recovery codes. Pure functions apart from the
// secure random source; safe from any thread. Secrets and codes never reach a log line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/time.h"

namespace vorlo::auth {

// 20 random bytes in RFC 4648 base32 without fill: 32 characters of A-Z and 2-7.
std::string NewTOTPSecret();

// The 6-digit code of `step`. Throws "auth: bad totp secret: <cause>" when the secret (upper-
// cased first) is not unpadded base32.
std::string TOTPCode(std::string_view secret, uint64_t step);

// The step of `t`: Unix seconds divided by 30.
uint64_t TOTPStep(Time t);

// The step, among the one before t's, t's own and the one after (in that order), whose code
// equals `typed` (blanks removed, exactly 6 characters, compared in constant time); nullopt
// when none does or the secret is unusable. The caller accepts it only when it is later than
// the last step it accepted.
std::optional<uint64_t> MatchTOTP(std::string_view secret, std::string_view typed, Time t);

// "otpauth://totp/Vorlo:<account>?algorithm=SHA1&digits=6&issuer=Vorlo&period=30&secret=<s>",
// the label escaped as one path segment.
std::string OTPAuthURL(std::string_view secret, std::string_view account);

struct RecoveryCodes {
  std::vector<std::string> codes;   // 10 codes "XXXX-XXXX" of Crockford's alphabet, shown once
  std::vector<std::string> hashes;  // HashRecoveryCode of each, in the same order
};
RecoveryCodes NewRecoveryCodes();

// Upper-cased; blanks and "-" dropped; I and L read as 1, O as 0. Nothing else is checked.
std::string NormalizeCrockford(std::string_view text);

// Lower-case hex SHA-256 of "recovery:" + the normalised code.
std::string HashRecoveryCode(std::string_view code);

}  // namespace vorlo::auth
