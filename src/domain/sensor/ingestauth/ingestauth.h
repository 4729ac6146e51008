// The keys of sensor devices and gateways and the authentication half of the ingest protocol:
// key format and key id, the stored key hash, the "Vorlo-Signature" header, the canonical text
// that is signed, the HMAC and the time window, and a gateway key shown as a bearer token.
// Pure functions without storage or clock: the ingest finds a key's owner and calls these.
//
// A full key is prefix + 16 base32 characters (the key id ends here) + "_" + 43 base64url
// characters of secret: 67 characters for a device, 66 for a gateway.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/time.h"
#include "reqctx/identity.h"

namespace vorlo::sensor::ingestauth {

inline constexpr std::string_view kDeviceKeyPrefix = reqctx::kSensorKeyPrefix;
inline constexpr std::string_view kGatewayKeyPrefix = reqctx::kGatewayKeyPrefix;

inline constexpr Sentinel kErrUnauthorized{"ingestauth: unauthorized"};
inline constexpr Sentinel kErrTimestampOutOfRange{"ingestauth: timestamp out of range"};

// Random bytes FormatKey takes: 10 for the key id, 32 for the secret.
inline constexpr size_t kKeyRandomBytes = 42;
// How far a signature's timestamp may lie from the server clock, in seconds.
inline constexpr int64_t kTimestampToleranceSeconds = 300;
// The longest header value looked at.
inline constexpr size_t kMaxHeaderBytes = 512;

inline constexpr int kModeHMAC = 1;
inline constexpr int kModeBearer = 2;

struct Credentials {
  int mode = 0;
  std::string key_id;
  bool gateway = false;
  int64_t timestamp = 0;                        // HMAC mode
  std::vector<std::vector<uint8_t>> signatures;  // HMAC mode: one or two, 32 bytes each
  std::string bearer_key;                       // bearer mode
};

bool ValidKeyID(std::string_view text);
// The key id of a well-formed full key, or {"", false}.
std::pair<std::string, bool> KeyIDOf(std::string_view full_key);

struct FormattedKey {
  std::string key;
  std::string key_id;
};
// `random` must hold kKeyRandomBytes bytes (throws Panic otherwise).
FormattedKey FormatKey(std::string_view prefix, std::span<const uint8_t> random);

// Lower-case hexadecimal SHA-256 of the full key text.
std::string HashKey(std::string_view full_key);

// Throws kErrUnauthorized on any rule broken; no detail tells which.
Credentials ParseHeaders(std::string_view vorlo_key, std::string_view vorlo_signature,
                         std::string_view authorization);

std::string Canonical(int64_t timestamp, std::string_view method, std::string_view path,
                      std::string_view body);
// 64 lower-case hexadecimal characters.
std::string Sign(std::string_view full_key, int64_t timestamp, std::string_view method,
                 std::string_view path, std::string_view body);

// Returns normally when one signature matches and the timestamp lies within the tolerance.
// An empty key (unknown key id, no match, undecryptable verifier) costs one HMAC with a fixed
// dummy key and fails. Throws kErrUnauthorized or kErrTimestampOutOfRange (only after a
// matching signature).
void VerifyHMAC(std::string_view full_key, std::string_view method, std::string_view path,
                std::string_view body, const Credentials& creds, Time now);

// Whether the presented key hashes to `stored_hash`, compared in constant time.
bool VerifyBearer(std::string_view presented_key, std::string_view stored_hash);

}  // namespace vorlo::sensor::ingestauth
