/*
 * Wraps OpenSSL's random source, digests and HMAC, and builds text forms on top of them. Tokens
 * and codes draw through RandomBytes, while identifiers of up to 4096 bytes are cut from a
 * per-thread stock. A failing random source throws Error, a failing digest or HMAC throws Panic,
 * and both carry the text that OpenSSLError takes from the thread's error queue.
 */
#include "crypto/secret.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <fmt/format.h>

#include "base/base64.h"
#include "base/error.h"
#include "base/hex.h"
#include "crypto/openssl_util.h"

namespace vorlo::crypto {

namespace internal {

std::string OpenSSLError() {
  unsigned long code = ERR_get_error();
  // Clearing the rest of the queue keeps leftovers of this failure from being reported as the
  // cause of a later one.
  ERR_clear_error();
  if (code == 0) return "unknown error";
  char buf[256];
  ERR_error_string_n(code, buf, sizeof buf);
  return buf;
}

}  // namespace internal

using internal::Bytes;
using internal::OpenSSLError;

std::vector<uint8_t> RandomBytes(size_t n) {
  std::vector<uint8_t> out(n);
  if (n > 0 && RAND_bytes(out.data(), static_cast<int>(n)) != 1) {
    throw Error("crypto: random source: " + OpenSSLError());
  }
  return out;
}

std::string RandomToken(int n) {
  if (n < 1) throw Error(fmt::format("crypto: invalid token size {}", n));
  return Base64Encode(RandomBytes(static_cast<size_t>(n)), kBase64RawURL);
}

std::string RandomIdentifier(int n) {
  static constexpr size_t kStockBytes = 4096;
  if (n < 1) throw Error(fmt::format("crypto: invalid token size {}", n));
  thread_local std::array<uint8_t, kStockBytes> stock;
  thread_local size_t used = kStockBytes;
  auto want = static_cast<size_t>(n);
  if (want > kStockBytes) return RandomToken(n);
  // Refills when the unread rest is too short, and drops that rest: 341 identifiers of 12 bytes
  // fit in 4096 bytes and the last 4 bytes go unused. `used` starts at the stock's size, so a
  // thread's first call fills it.
  if (kStockBytes - used < want) {
    if (RAND_bytes(stock.data(), static_cast<int>(stock.size())) != 1) {
      throw Error("crypto: random source: " + OpenSSLError());
    }
    used = 0;
  }
  std::string out = Base64Encode(std::span<const uint8_t>(stock.data() + used, want), kBase64RawURL);
  used += want;
  return out;
}

std::string RandomBase32(int n) {
  if (n < 1) throw Error(fmt::format("crypto: invalid code length {}", n));
  static constexpr std::string_view kAlphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
  std::vector<uint8_t> bytes = RandomBytes(static_cast<size_t>(n));
  std::string out;
  out.reserve(bytes.size());
  // 32 divides 256, so the lowest five bits of a uniform byte are uniform.
  for (uint8_t b : bytes) out += kAlphabet[b & 31];
  OPENSSL_cleanse(bytes.data(), bytes.size());
  return out;
}

std::string Base32Encode(std::span<const uint8_t> data) {
  static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
  std::string out;
  out.reserve((data.size() * 8 + 4) / 5);
  uint32_t buffer = 0;
  int bits = 0;
  for (uint8_t b : data) {
    buffer = (buffer << 8) | b;
    bits += 8;
    // At most four bits stay pending between bytes, so whatever is shifted out at the top of
    // `buffer` has already been written.
    while (bits >= 5) {
      out.push_back(kAlphabet[(buffer >> (bits - 5)) & 31]);
      bits -= 5;
    }
  }
  // Fills the last group with zero bits on the right: "f" (0x66) gives 01100 for M, then the
  // remaining 110 becomes 11000 for Y.
  if (bits > 0) out.push_back(kAlphabet[(buffer << (5 - bits)) & 31]);
  return out;
}

std::array<uint8_t, 32> SHA256(std::span<const uint8_t> data) {
  std::array<uint8_t, 32> out{};
  unsigned int len = 0;
  if (EVP_Digest(data.data(), data.size(), out.data(), &len, EVP_sha256(), nullptr) != 1) {
    throw Panic("crypto: sha256: " + OpenSSLError());
  }
  return out;
}

std::string SHA256Hex(std::string_view text) { return HexEncode(SHA256(Bytes(text))); }

std::array<uint8_t, 32> HmacSHA256(std::span<const uint8_t> key, std::span<const uint8_t> message) {
  std::array<uint8_t, 32> out{};
  unsigned int len = 0;
  // An empty span may have a null data pointer; a valid address with length 0 gives HMAC an
  // explicit empty key.
  static const uint8_t kEmpty = 0;
  if (HMAC(EVP_sha256(), key.empty() ? &kEmpty : key.data(), static_cast<int>(key.size()),
           message.data(), message.size(), out.data(), &len) == nullptr) {
    throw Panic("crypto: hmac: " + OpenSSLError());
  }
  return out;
}

std::array<uint8_t, 32> HmacSHA256(std::string_view key, std::string_view message) {
  return HmacSHA256(Bytes(key), Bytes(message));
}

std::array<uint8_t, 20> HmacSHA1(std::span<const uint8_t> key, std::span<const uint8_t> message) {
  std::array<uint8_t, 20> out{};
  unsigned int len = 0;
  static const uint8_t kEmpty = 0;
  if (HMAC(EVP_sha1(), key.empty() ? &kEmpty : key.data(), static_cast<int>(key.size()),
           message.data(), message.size(), out.data(), &len) == nullptr) {
    throw Panic("crypto: hmac: " + OpenSSLError());
  }
  return out;
}

bool ConstantTimeEqual(std::string_view a, std::string_view b) {
  // Hashing first gives CRYPTO_memcmp two 32-byte inputs whatever the lengths of a and b, so no
  // early return on size is needed.
  std::array<uint8_t, 32> da = SHA256(Bytes(a));
  std::array<uint8_t, 32> db = SHA256(Bytes(b));
  return CRYPTO_memcmp(da.data(), db.data(), da.size()) == 0;
}

}  // namespace vorlo::crypto
