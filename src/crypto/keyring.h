// The key ring that seals secrets at rest with AES-256-GCM.
//
// The first key encrypts; every key decrypts, found by the key id that each ciphertext
// carries, so that an operator rotates keys by putting a new key first and keeping the old
// ones after it. Every encryption is bound to a context text chosen by the caller that names
// the column and the row ("iban:" + customer id, say): it is authenticated data, so a value
// copied to another row or column does not open.
//
// Ciphertext text form, stored in the database and in backups:
//   "v1." + key id (8 lower-case hex digits: the first 4 bytes of SHA-256 of the key) + "." +
//   base64url without fill of (12-byte nonce, sealed text, 16-byte tag).
// The authenticated data is "v1." + key id + one zero byte + context.
//
// A KeyRing is immutable and cheap to copy (copies share the keys); it may be used from every
// thread at once.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace vorlo::crypto {

inline constexpr Sentinel kErrInvalidKey{"crypto: invalid key"};
inline constexpr Sentinel kErrNoKeys{"crypto: no keys"};
inline constexpr Sentinel kErrMalformedCiphertext{"crypto: malformed ciphertext"};
inline constexpr Sentinel kErrUnknownKey{"crypto: unknown key"};
inline constexpr Sentinel kErrDecryptionFailed{"crypto: decryption failed"};

class KeyRing {
 public:
  // The id of the key that encrypts.
  const std::string& ActiveKeyID() const;
  size_t size() const;

  // Seals `plaintext` under the active key with a fresh random nonce: every call gives a
  // different text. A failing random source throws its error.
  std::string Encrypt(std::span<const uint8_t> plaintext, std::span<const uint8_t> context) const;
  std::string EncryptString(std::string_view plaintext, std::string_view context) const;

  // Opens a text made by Encrypt with the same context. Throws kErrMalformedCiphertext (not
  // the text form), kErrUnknownKey (no key of the ring has its id) or kErrDecryptionFailed
  // (authentication failed: changed text, other context, other key). Never partial output.
  std::vector<uint8_t> Decrypt(std::string_view ciphertext, std::span<const uint8_t> context) const;
  std::string DecryptString(std::string_view ciphertext, std::string_view context) const;

  // True when `ciphertext` is well-formed and was sealed by a key other than the active one
  // (whether or not that key is in the ring); false for malformed text.
  bool NeedsRotation(std::string_view ciphertext) const;

  // n bytes of HKDF-SHA256 (no salt) of the active key with `purpose` as info: one key per
  // use, such as the signing of download links. Throws "crypto: empty derivation purpose" and
  // "crypto: invalid derived key length <n>" (n outside 1..8160).
  std::vector<uint8_t> Derive(std::string_view purpose, int n) const;
  // Derive from the ring's oldest key (the last one) instead of the active one: for keys whose
  // output is stored and compared later, such as keyed hashes of addresses, which a rotation
  // (a new key put first, the old ones kept) must not change. Same errors as Derive.
  std::vector<uint8_t> DeriveStable(std::string_view purpose, int n) const;

 private:
  struct Impl;
  explicit KeyRing(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
  friend KeyRing ParseKeyRing(std::string_view text);

  std::shared_ptr<const Impl> impl_;
};

// Parses a comma-separated list of 32-byte keys, each in standard or URL base64, with or
// without fill. Empty pieces are skipped but counted in the piece numbers of errors. Throws
// kErrInvalidKey ("crypto: invalid key: key 2: not base64", "...: key 1: decoded length 16,
// want 32", "...: key 3 is a duplicate") or kErrNoKeys. Errors never contain key material.
KeyRing ParseKeyRing(std::string_view text);

// A new key: 32 secure random bytes in standard base64 with fill (44 characters).
std::string GenerateKey();

}  // namespace vorlo::crypto
