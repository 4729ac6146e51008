/*
 * Builds, parses and checks the credentials of ingest requests: either an HMAC signature over the
 * request, or a gateway's full key as a bearer token. ParseHeaders checks only the form of the
 * headers and returns Credentials, whose key_id names the key to check against. VerifyHMAC or
 * VerifyBearer then does the real check, according to the mode. Sign and VerifyHMAC share
 * Canonical, so both sides authenticate the same bytes. Bad headers and signatures throw, while
 * VerifyBearer returns false.
 */
#include "domain/sensor/ingestauth/ingestauth.h"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <chrono>

#include "base/base64.h"
#include "base/hex.h"
#include "base/utf8.h"
#include "crypto/secret.h"

namespace vorlo::sensor::ingestauth {
namespace {

// The position of a character is its 5-bit value. ValidKeyID spells out the same ranges, so the
// two must change together.
constexpr std::string_view kBase32Lower = "abcdefghijklmnopqrstuvwxyz234567";
// 16 characters of 5 bits hold 80 bits, the 10 bytes that FormatKey encodes.
constexpr size_t kKeyIDBodyLen = 16;
// 32 bytes are 256 bits, which take 43 base64 characters of 6 bits without padding.
constexpr size_t kSecretLen = 43;
// Signs for a key id without a usable key, so that it costs what a known one does. Of device
// key form; never a key any device holds (its secret is not random).
constexpr std::string_view kDummyKey =
    "vo_sns_aaaaaaaaaaaaaaaa_AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";

bool StartsWith(std::string_view s, std::string_view prefix) {
  // A text shorter than the prefix compares unequal, as substr stops at its end.
  return s.substr(0, prefix.size()) == prefix;
}

// The prefix a key or key id starts with (device first), or empty.
std::string_view PrefixOf(std::string_view text) {
  if (StartsWith(text, kDeviceKeyPrefix)) return kDeviceKeyPrefix;
  if (StartsWith(text, kGatewayKeyPrefix)) return kGatewayKeyPrefix;
  return {};
}

// Takes 5 bits at a time from the top of the unread bits and pads the last group with zeros on the
// right. The byte 0xff gives 31, then 3 left-over bits shifted to 28: "74". Used bits stay in the
// buffer, but the mask drops them.
std::string Base32Lower(std::span<const uint8_t> data) {
  std::string out;
  uint32_t buffer = 0;
  int bits = 0;
  for (uint8_t b : data) {
    buffer = (buffer << 8) | b;
    bits += 8;
    while (bits >= 5) {
      out.push_back(kBase32Lower[(buffer >> (bits - 5)) & 31]);
      bits -= 5;
    }
  }
  if (bits > 0) out.push_back(kBase32Lower[(buffer << (5 - bits)) & 31]);
  return out;
}

// Failures of form, key and signature share this one error, so the caller is not told which check
// failed.
[[noreturn]] void Unauthorized() { throw Error(kErrUnauthorized); }

// Compares every byte of equal-length values; the time does not depend on where they differ.
bool EqualBytes(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  if (a.size() != b.size()) return false;
  uint8_t diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<uint8_t>(a[i] ^ b[i]);
  return diff == 0;
}

std::span<const uint8_t> Bytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Fills creds.timestamp and creds.signatures, or returns false.
bool ParseSignature(std::string_view value, Credentials& creds) {
  if (value.empty()) return false;
  bool have_t = false;
  size_t start = 0;
  // Reads name=value parts in any order: exactly one t, and one or two v1. An unknown name is
  // refused, and so is a trailing comma, which leaves a part without "=".
  while (true) {
    size_t comma = value.find(',', start);
    std::string_view part =
        TrimSpace(value.substr(start, comma == std::string_view::npos ? value.npos : comma - start));
    size_t eq = part.find('=');
    if (eq == std::string_view::npos) return false;
    std::string_view name = part.substr(0, eq);
    std::string_view v = part.substr(eq + 1);
    if (name == "t") {
      if (have_t || v.empty() || v.size() > 12) return false;
      // A sign is allowed ("+" or "-"; the latter never gives a valid value).
      std::string_view digits = v[0] == '+' ? v.substr(1) : v;
      int64_t t = 0;
      // from_chars takes no leading "+", hence the strip above. It stops quietly at the first
      // non-digit, so ptr must reach the end: "12x" is refused.
      auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), t);
      if (digits.empty() || ec != std::errc{} || ptr != digits.data() + digits.size() || t <= 0) {
        return false;
      }
      creds.timestamp = t;
      have_t = true;
    } else if (name == "v1") {
      // 64 hex digits are 32 bytes, the size of an HMAC-SHA256 value.
      if (creds.signatures.size() >= 2 || v.size() != 64) return false;
      auto decoded = HexDecode(v);
      if (!decoded) return false;
      creds.signatures.push_back(std::move(*decoded));
    } else {
      return false;
    }
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return have_t && !creds.signatures.empty();
}

}  // namespace

bool ValidKeyID(std::string_view text) {
  std::string_view prefix = PrefixOf(text);
  if (prefix.empty()) return false;
  std::string_view body = text.substr(prefix.size());
  if (body.size() != kKeyIDBodyLen) return false;
  for (char c : body) {
    if (!((c >= 'a' && c <= 'z') || (c >= '2' && c <= '7'))) return false;
  }
  return true;
}

std::pair<std::string, bool> KeyIDOf(std::string_view full_key) {
  std::string_view prefix = PrefixOf(full_key);
  if (prefix.empty()) return {"", false};
  size_t id_len = prefix.size() + kKeyIDBodyLen;
  // The exact length is checked first, which keeps the index of the "_" below in range.
  if (full_key.size() != id_len + 1 + kSecretLen) return {"", false};
  std::string_view key_id = full_key.substr(0, id_len);
  if (!ValidKeyID(key_id) || full_key[id_len] != '_') return {"", false};
  std::string_view secret = full_key.substr(id_len + 1);
  // The decoder skips line breaks; a secret holding one decodes short and is refused too.
  auto decoded = Base64Decode(secret, kBase64RawURL);
  if (!decoded || decoded->size() != 32) return {"", false};
  return {std::string(key_id), true};
}

// The first 10 bytes become the public id and the rest the secret. KeyIDOf accepts the key only if
// that rest is 32 bytes.
FormattedKey FormatKey(std::string_view prefix, std::span<const uint8_t> random) {
  if (random.size() != kKeyRandomBytes) {
    throw Panic(fmt::format("ingestauth: FormatKey needs {} random bytes", kKeyRandomBytes));
  }
  FormattedKey out;
  out.key_id = std::string(prefix) + Base32Lower(random.subspan(0, 10));
  out.key = out.key_id + "_" + Base64Encode(random.subspan(10), kBase64RawURL);
  return out;
}

// Covers the whole key text, prefix and id included; stored hashes match only while this stays the
// same.
std::string HashKey(std::string_view full_key) { return crypto::SHA256Hex(full_key); }

Credentials ParseHeaders(std::string_view vorlo_key, std::string_view vorlo_signature,
                         std::string_view authorization) {
  vorlo_key = TrimSpace(vorlo_key);
  vorlo_signature = TrimSpace(vorlo_signature);
  authorization = TrimSpace(authorization);
  if (vorlo_key.size() > kMaxHeaderBytes || vorlo_signature.size() > kMaxHeaderBytes ||
      authorization.size() > kMaxHeaderBytes) {
    Unauthorized();
  }
  Credentials creds;
  if (!vorlo_key.empty()) {
    // The two modes exclude each other: a request with both a key id and an Authorization header
    // is refused, not resolved by preference.
    if (!authorization.empty() || !ValidKeyID(vorlo_key)) Unauthorized();
    if (!ParseSignature(vorlo_signature, creds)) Unauthorized();
    creds.mode = kModeHMAC;
    creds.key_id = std::string(vorlo_key);
    creds.gateway = StartsWith(vorlo_key, kGatewayKeyPrefix);
    return creds;
  }
  if (!vorlo_signature.empty() || authorization.empty()) Unauthorized();
  size_t space = authorization.find(' ');
  if (space == std::string_view::npos) Unauthorized();
  if (LowerASCII(std::string(authorization.substr(0, space))) != "bearer") Unauthorized();
  std::string_view token = TrimSpace(authorization.substr(space + 1));
  auto [key_id, ok] = KeyIDOf(token);
  // Bearer mode is for gateways only; a well-formed device key is refused here.
  if (!ok || !StartsWith(key_id, kGatewayKeyPrefix)) Unauthorized();
  creds.mode = kModeBearer;
  creds.key_id = std::move(key_id);
  creds.gateway = true;
  creds.bearer_key = std::string(token);
  return creds;
}

// The body enters as a hex digest, so line breaks in it cannot shift the other fields. Changing
// the order or separators would invalidate the signatures of every sender.
std::string Canonical(int64_t timestamp, std::string_view method, std::string_view path,
                      std::string_view body) {
  return fmt::format("v1\n{}\n{}\n{}\n{}", timestamp, method, path, crypto::SHA256Hex(body));
}

std::string Sign(std::string_view full_key, int64_t timestamp, std::string_view method,
                 std::string_view path, std::string_view body) {
  // The HMAC key is the full key text, not the decoded secret.
  auto mac = crypto::HmacSHA256(full_key, Canonical(timestamp, method, path, body));
  return HexEncode(mac);
}

void VerifyHMAC(std::string_view full_key, std::string_view method, std::string_view path,
                std::string_view body, const Credentials& creds, Time now) {
  // An empty full_key stands for an unknown key: the MAC is still computed, then refused below
  // whether it matched or not. The time is checked last, so only a sender with a valid signature
  // sees the timestamp error.
  if (creds.mode != kModeHMAC || creds.signatures.empty()) Unauthorized();
  std::string canonical = Canonical(creds.timestamp, method, path, body);
  bool known = !full_key.empty();
  auto mac = crypto::HmacSHA256(known ? full_key : kDummyKey, canonical);
  bool matched = false;
  for (const auto& sig : creds.signatures) {
    // Every value is compared, even after a match.
    matched = EqualBytes(mac, sig) || matched;
  }
  if (!known || !matched) Unauthorized();
  int64_t seconds =
      std::chrono::floor<std::chrono::seconds>(now).time_since_epoch().count();
  // Both are positive (a "t" has at most 12 digits), so the difference cannot overflow.
  int64_t diff = seconds - creds.timestamp;
  // A difference of exactly the tolerance passes, whether the timestamp is behind or ahead.
  if (diff < -kTimestampToleranceSeconds || diff > kTimestampToleranceSeconds) {
    throw Error(kErrTimestampOutOfRange);
  }
}

bool VerifyBearer(std::string_view presented_key, std::string_view stored_hash) {
  // Hashed before the checks on stored_hash, so a missing hash does not skip this work.
  std::string hash = HashKey(presented_key);
  if (stored_hash.empty() || stored_hash.size() != hash.size()) return false;
  return EqualBytes(Bytes(hash), Bytes(stored_hash));
}

}  // namespace vorlo::sensor::ingestauth
