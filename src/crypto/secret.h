// Secret primitives over the system's secure random source and OpenSSL: random bytes, tokens
// and codes, SHA-256 in hexadecimal, HMAC-SHA256 and a comparison of secrets whose time does
// not depend on where they differ. All functions are safe to call from several threads.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorlo::crypto {

// n bytes from the secure random source. Throws an Error when the source fails.
std::vector<uint8_t> RandomBytes(size_t n);

// n random bytes in base64url without fill (ceil(4n/3) characters). n < 1 throws
// "crypto: invalid token size <n>"; a failing random source throws its own error.
std::string RandomToken(int n);

// Like RandomToken, but drawn from a per-thread stock of secure random bytes refilled 4 KiB at
// a time: for identifiers that are not secrets and are made often (request ids), where a call
// into the random source per token costs more than the token.
std::string RandomIdentifier(int n);

// n characters of Crockford's base-32 alphabet "0123456789ABCDEFGHJKMNPQRSTVWXYZ", each equally
// likely. n < 1 throws "crypto: invalid code length <n>".
std::string RandomBase32(int n);

// RFC 4648 base-32 of the bytes (alphabet A-Z, 2-7), upper case, without fill: 8 characters
// per 5 bytes, a shorter last group for the rest.
std::string Base32Encode(std::span<const uint8_t> data);

// SHA-256 of the bytes of `text`, 64 lower-case hexadecimal characters.
std::string SHA256Hex(std::string_view text);

std::array<uint8_t, 32> SHA256(std::span<const uint8_t> data);

std::array<uint8_t, 32> HmacSHA256(std::span<const uint8_t> key, std::span<const uint8_t> message);
std::array<uint8_t, 32> HmacSHA256(std::string_view key, std::string_view message);

// HMAC-SHA-1: only for the one-time passwords of authenticator apps (RFC 4226), which fix it.
std::array<uint8_t, 20> HmacSHA1(std::span<const uint8_t> key, std::span<const uint8_t> message);

// Whether a and b are equal, comparing their SHA-256 digests in constant time: the time taken
// reveals neither where they differ nor (beyond hashing) their lengths.
bool ConstantTimeEqual(std::string_view a, std::string_view b);

}  // namespace vorlo::crypto
