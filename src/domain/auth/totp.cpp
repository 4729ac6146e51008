/*
 * Creates and checks one-time codes and recovery codes. TOTPCode decodes the shared secret and
 * turns a step number into six digits; MatchTOTP repeats this for neighbouring steps and returns
 * the matching one, which the caller has to remember, since nothing is stored here. OTPAuthURL
 * tells the app the same digits, period and algorithm, so its fixed text has to change along with
 * TOTPStep and TOTPCode. Recovery codes are only normalised and hashed.
 */
#include "domain/auth/totp.h"

#include <fmt/format.h>

#include <array>

#include "base/error.h"
#include "crypto/secret.h"

namespace vorlo::auth {
namespace {

constexpr std::string_view kBase32 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

// Strict unpadded base32 of upper-case text: only whole-byte lengths, zero leftover bits.
std::vector<uint8_t> Base32Decode(std::string_view text) {
  size_t rem = text.size() % 8;
  // One to four trailing bytes need 2, 4, 5 or 7 characters of 5 bits each, so remainders 1, 3 and
  // 6 cannot come from whole bytes.
  if (rem == 1 || rem == 3 || rem == 6) throw Error("illegal base32 data: length");
  std::vector<uint8_t> out;
  uint32_t buffer = 0;
  int bits = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    size_t v = kBase32.find(text[i]);
    if (v == std::string_view::npos) throw Error(fmt::format("illegal base32 data at input byte {}", i));
    buffer = (buffer << 5) | static_cast<uint32_t>(v);
    bits += 5;
    if (bits >= 8) {
      out.push_back(static_cast<uint8_t>(buffer >> (bits - 8)));
      bits -= 8;
    }
    // Keeps just the bits not yet written, at most 7, so the next shift cannot overflow the
    // buffer.
    buffer &= (1u << bits) - 1;
  }
  return out;
}

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

std::string NewTOTPSecret() { return crypto::Base32Encode(crypto::RandomBytes(20)); }

uint64_t TOTPStep(Time t) {
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
  return secs < 0 ? 0 : static_cast<uint64_t>(secs) / 30;
}

std::string TOTPCode(std::string_view secret, uint64_t step) {
  std::string upper(secret);
  for (char& c : upper) c = Upper(c);
  std::vector<uint8_t> key;
  try {
    key = Base32Decode(upper);
  } catch (const Error& e) {
    throw errors::Wrap("auth: bad totp secret", e);
  }
  std::array<uint8_t, 8> msg{};
  // The step goes in as 8 bytes, most significant first: step 1 becomes seven zero bytes and a 1.
  for (int i = 7; i >= 0; --i) {
    msg[static_cast<size_t>(i)] = static_cast<uint8_t>(step & 0xff);
    step >>= 8;
  }
  auto mac = crypto::HmacSHA1(key, msg);
  // The offset is at most 15, so the four bytes read end at index 18 at the latest, inside the
  // 20-byte MAC.
  size_t off = mac[19] & 0x0f;
  uint32_t bin = (static_cast<uint32_t>(mac[off] & 0x7f) << 24) |
                 (static_cast<uint32_t>(mac[off + 1]) << 16) |
                 (static_cast<uint32_t>(mac[off + 2]) << 8) | static_cast<uint32_t>(mac[off + 3]);
  // Zero padding keeps the length at six: 5000042 leaves 42, giving 000042.
  return fmt::format("{:06d}", bin % 1000000);
}

std::optional<uint64_t> MatchTOTP(std::string_view secret, std::string_view typed, Time t) {
  auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (!typed.empty() && space(typed.front())) typed.remove_prefix(1);
  while (!typed.empty() && space(typed.back())) typed.remove_suffix(1);
  std::string code;
  for (char c : typed) {
    if (c != ' ') code += c;
  }
  if (code.size() != 6) return std::nullopt;
  uint64_t s = TOTPStep(t);
  // At step 0 the unsigned s - 1 wraps to UINT64_MAX, which is skipped below. At 59 s, s is 1 and
  // steps 0, 1 and 2 are tried.
  for (uint64_t step : {s - 1, s, s + 1}) {
    if (step == UINT64_MAX) continue;  // no step before the epoch's
    std::string want;
    try {
      want = TOTPCode(secret, step);
    } catch (const Error&) {
      return std::nullopt;
    }
    if (crypto::ConstantTimeEqual(want, code)) return step;
  }
  return std::nullopt;
}

std::string OTPAuthURL(std::string_view secret, std::string_view account) {
  auto keep = [](unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("-._~:@&=+$").find(static_cast<char>(c)) != std::string_view::npos;
  };
  std::string label = "Vorlo:" + std::string(account);
  std::string out = "otpauth://totp/";
  for (unsigned char c : label) {
    if (keep(c)) {
      out += static_cast<char>(c);
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  // Query values are escaped as a form query would be; the secret is base32, the rest fixed.
  std::string query_secret;
  for (unsigned char c : secret) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '-' || c == '_' || c == '.' || c == '~';
    query_secret += plain ? std::string(1, static_cast<char>(c))
                          : (c == ' ' ? std::string("+") : fmt::format("%{:02X}", c));
  }
  return out + "?algorithm=SHA1&digits=6&issuer=Vorlo&period=30&secret=" + query_secret;
}

RecoveryCodes NewRecoveryCodes() {
  RecoveryCodes out;
  for (int i = 0; i < 10; ++i) {
    std::string raw = crypto::RandomBase32(8);
    std::string code = raw.substr(0, 4) + "-" + raw.substr(4);
    // Hashing comes before the move, which leaves code unspecified.
    out.hashes.push_back(HashRecoveryCode(code));
    out.codes.push_back(std::move(code));
  }
  return out;
}

// For example, abcd-o1il becomes ABCD0111.
std::string NormalizeCrockford(std::string_view text) {
  std::string out;
  for (char c : text) {
    c = Upper(c);
    if (c == ' ' || c == '-') continue;
    if (c == 'I' || c == 'L') c = '1';
    if (c == 'O') c = '0';
    out += c;
  }
  return out;
}

std::string HashRecoveryCode(std::string_view code) {
  // Because of the normalising, a code typed without its dash or in lower case gives the same hash
  // as the one made at creation.
  return crypto::SHA256Hex("recovery:" + NormalizeCrockford(code));
}

}  // namespace vorlo::auth
