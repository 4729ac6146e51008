/*
 * Derives, encodes and checks password hashes, and applies the strength rule. Hashing goes from a
 * random salt through Derive to EncodeHash; verification runs the other way, with Parse recovering
 * salt, key and parameters so that Derive can repeat the computation for EqualKeys. The hasher's
 * own parameters shape new hashes and decide NeedsRehash, but play no part in Verify.
 * ValidatePassword stands apart: Hash does not call it, so the strength rule holds only where a
 * caller applies it first.
 */
#include "domain/auth/password.h"

#include <argon2.h>
#include <fmt/format.h>

#include <optional>
#include <vector>

#include "base/base64.h"
#include "base/error.h"
#include "crypto/secret.h"
#include "domain/auth/errors.h"

namespace vorlo::auth {
namespace {

struct Parsed {
  Argon2Params params;
  std::vector<uint8_t> salt;
  std::vector<uint8_t> key;
};

// Keeps empty pieces: "$a$b" gives "", "a" and "b". A well-formed hash starts with the separator,
// which is why Parse expects six parts and finds the algorithm at index 1. The pieces are views
// into the text of `s` and must not outlive it.
std::vector<std::string_view> Split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  size_t start = 0;
  for (;;) {
    size_t i = s.find(sep, start);
    if (i == std::string_view::npos) {
      out.push_back(s.substr(start));
      return out;
    }
    out.push_back(s.substr(start, i - start));
    start = i + 1;
  }
}

// Reads `prefix` and a decimal number with an optional sign at the front of `s`, as a scanf
// "%d" does; advances `s` past it. Characters after the number are left alone.
std::optional<int64_t> ScanNumber(std::string_view& s, std::string_view prefix) {
  if (!s.starts_with(prefix)) return std::nullopt;
  s.remove_prefix(prefix.size());
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  int64_t n = 0;
  size_t digits = 0;
  while (digits < s.size() && s[digits] >= '0' && s[digits] <= '9') {
    // Stops before overflow: n may be at most 922337203685477579 here, and ten times that plus 9
    // still fits in int64_t.
    if (n > (INT64_MAX - 9) / 10) return std::nullopt;
    n = n * 10 + (s[digits] - '0');
    ++digits;
  }
  if (digits == 0) return std::nullopt;
  s.remove_prefix(digits);
  return negative ? -n : n;
}

Parsed Parse(std::string_view encoded) {
  std::vector<std::string_view> parts = Split(encoded, '$');
  if (parts.size() != 6 || parts[1] != "argon2id") throw Error("auth: unsupported password hash");
  std::string_view v = parts[2];
  auto version = ScanNumber(v, "v=");
  if (!version || *version != ARGON2_VERSION_13) throw Error("auth: unsupported argon2 version");
  std::string_view ps = parts[3];
  auto m = ScanNumber(ps, "m=");
  // Each scan runs only if the one before it succeeded, so a set p implies that m and t are set
  // too.
  auto t = m ? ScanNumber(ps, ",t=") : std::nullopt;
  auto p = t ? ScanNumber(ps, ",p=") : std::nullopt;
  // Ranges are checked on the 64-bit values, before the narrowing casts below; p=256 would
  // otherwise become 0.
  if (!p || *m < 1 || *m > UINT32_MAX || *t < 1 || *t > UINT32_MAX || *p < 1 || *p > 255) {
    throw Error("auth: malformed argon2 parameters");
  }
  Parsed out;
  auto salt = Base64Decode(parts[4], kBase64RawStd);
  if (!salt || salt->empty()) throw Error("auth: malformed salt");
  auto key = Base64Decode(parts[5], kBase64RawStd);
  if (!key || key->empty()) throw Error("auth: malformed hash");
  out.params.memory_kib = static_cast<uint32_t>(*m);
  out.params.iterations = static_cast<uint32_t>(*t);
  out.params.parallelism = static_cast<uint8_t>(*p);
  out.params.salt_len = static_cast<uint32_t>(salt->size());
  out.params.key_len = static_cast<uint32_t>(key->size());
  out.salt = std::move(*salt);
  out.key = std::move(*key);
  return out;
}

// The output length is `key_len`, not p.key_len. The same password, salt, costs and length give
// the same key again, which Verify depends on.
std::vector<uint8_t> Derive(std::string_view password, const std::vector<uint8_t>& salt,
                            const Argon2Params& p, size_t key_len) {
  std::vector<uint8_t> key(key_len);
  int rc = argon2id_hash_raw(p.iterations, p.memory_kib, p.parallelism, password.data(),
                             password.size(), salt.data(), salt.size(), key.data(), key.size());
  if (rc != ARGON2_OK) throw Error(fmt::format("auth: argon2: {}", argon2_error_message(rc)));
  return key;
}

// Examines every byte whatever the contents, so the time reveals nothing about where they differ.
bool EqualKeys(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size()) return false;
  uint8_t diff = 0;
  // Differences accumulate by OR: 0x41 against 0x43 sets 0x02, and no later equal byte can clear
  // it.
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<uint8_t>(a[i] ^ b[i]);
  return diff == 0;
}

// The code points of valid UTF-8 text, or nullopt for anything else (overlong forms and
// surrogates included).
std::optional<std::vector<char32_t>> DecodeUTF8(std::string_view s) {
  std::vector<char32_t> out;
  size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    size_t n;
    char32_t cp;
    char32_t min;
    if (c < 0x80) {
      n = 1, cp = c, min = 0;
    } else if ((c & 0xe0) == 0xc0) {
      n = 2, cp = c & 0x1f, min = 0x80;
    } else if ((c & 0xf0) == 0xe0) {
      n = 3, cp = c & 0x0f, min = 0x800;
    } else if ((c & 0xf8) == 0xf0) {
      n = 4, cp = c & 0x07, min = 0x10000;
    } else {
      return std::nullopt;
    }
    if (i + n > s.size()) return std::nullopt;
    for (size_t k = 1; k < n; ++k) {
      auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xc0) != 0x80) return std::nullopt;
      // For "è" (c3 a8) the lead byte leaves 3, and 3 << 6 | 0x28 gives 0xe8.
      cp = (cp << 6) | (d & 0x3f);
    }
    // The minimum catches overlong forms: c0 80 decodes to 0, which is below 0x80.
    if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return std::nullopt;
    out.push_back(cp);
    i += n;
  }
  return out;
}

}  // namespace

// Fields are filled independently, so iterations = 5 alone gives 65536 KiB, 5 passes, parallelism
// 2, a 32-byte key and a 16-byte salt.
Argon2Params WithDefaults(Argon2Params p) {
  if (p.memory_kib == 0) p.memory_kib = 65536;
  if (p.iterations == 0) p.iterations = 3;
  if (p.parallelism == 0) p.parallelism = 2;
  if (p.key_len == 0) p.key_len = 32;
  if (p.salt_len == 0) p.salt_len = 16;
  return p;
}

namespace {

std::vector<uint8_t> FreshSalt(size_t len) {
  try {
    return crypto::RandomBytes(len);
  } catch (const Error& e) {
    throw errors::Wrap("auth: salt", e);
  }
}

// Must stay readable by Parse, which expects m, t and p in this order and base64 without padding.
std::string EncodeHash(const Argon2Params& p, const std::vector<uint8_t>& salt,
                   const std::vector<uint8_t>& key) {
  return fmt::format("$argon2id$v={}$m={},t={},p={}${}${}", static_cast<int>(ARGON2_VERSION_13),
                     p.memory_kib, p.iterations, p.parallelism, Base64Encode(salt, kBase64RawStd),
                     Base64Encode(key, kBase64RawStd));
}

}  // namespace

std::string Hasher::Hash(std::string_view password) const {
  std::vector<uint8_t> salt = FreshSalt(params_.salt_len);
  return EncodeHash(params_, salt, Derive(password, salt, params_, params_.key_len));
}

std::string Hasher::Decoy() const {
  // The key is random, not derived: no password reaches it but by chance of 2^-8·key_len.
  return EncodeHash(params_, FreshSalt(params_.salt_len), FreshSalt(params_.key_len));  // random key
}

bool Hasher::Verify(std::string_view password, std::string_view encoded) const {
  Parsed parsed = Parse(encoded);
  // The stored key's length is requested, so both keys have equal size and only their bytes
  // decide.
  std::vector<uint8_t> key = Derive(password, parsed.salt, parsed.params, parsed.key.size());
  return EqualKeys(key, parsed.key);
}

bool Hasher::NeedsRehash(std::string_view encoded) const {
  Parsed parsed;
  try {
    parsed = Parse(encoded);
  } catch (const Error&) {
    return true;
  }
  const Argon2Params& p = parsed.params;
  // A difference in either direction counts: a stored t=4 against this hasher's t=3 also asks for
  // a rehash.
  return p.memory_kib != params_.memory_kib || p.iterations != params_.iterations ||
         p.parallelism != params_.parallelism || p.key_len != params_.key_len ||
         p.salt_len != params_.salt_len;
}

void ValidatePassword(std::string_view password) {
  // Bounded before decoding: 256 code points take at most 1024 bytes.
  if (password.size() > 1024) throw Error(kErrWeakPassword);
  auto runes = DecodeUTF8(password);
  // Code points are counted, not bytes: six "è" fill 12 bytes but count as 6 and are refused. The
  // lower bound also guarantees that front() below has an element.
  if (!runes || runes->size() < 12 || runes->size() > 256) throw Error(kErrWeakPassword);
  bool varied = false;
  for (char32_t c : *runes) varied = varied || c != runes->front();
  if (!varied) throw Error(kErrWeakPassword);
}

}  // namespace vorlo::auth
