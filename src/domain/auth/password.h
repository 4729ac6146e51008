// Staff passwords: Argon2id hashes in the self-describing PHC string form
// "$argon2id$v=19$m=65536,t=3,p=2$<salt>$<key>" (standard base64 without fill), so that a hash
// carries its own parameters and old hashes keep verifying after the parameters change; and the
// strength rule every new password passes before it is hashed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vorlo::auth {

// Parameters of new hashes. A zero field means its default.
struct Argon2Params {
  uint32_t memory_kib = 0;  // 65536 (64 MiB)
  uint32_t iterations = 0;  // 3
  uint8_t parallelism = 0;  // 2
  uint32_t key_len = 0;     // 32 bytes
  uint32_t salt_len = 0;    // 16 bytes
};

// The parameters with every zero field replaced by its default.
Argon2Params WithDefaults(Argon2Params p);

// Stateless apart from its parameters; safe from any thread. One hash or verification with the
// defaults takes 64 MiB and three passes over it.
class Hasher {
 public:
  Hasher() = default;
  explicit Hasher(Argon2Params params) : params_(WithDefaults(params)) {}

  const Argon2Params& params() const { return params_; }

  // A fresh salt and the encoded hash. Throws "auth: salt: <cause>" when the random source fails.
  std::string Hash(std::string_view password) const;
  // An encoded hash in this hasher's parameters that no password matches: a fresh salt and
  // random key bytes. Verifying against it costs what verifying a real hash costs, and making it
  // costs no derivation. Throws "auth: salt: <cause>" when the random source fails.
  std::string Decoy() const;
  // Whether `password` matches `encoded`, always derived with the parameters stored in the hash.
  // A hash that does not parse throws its parsing error ("auth: unsupported password hash",
  // "auth: unsupported argon2 version", "auth: malformed argon2 parameters", "auth: malformed
  // salt", "auth: malformed hash"); it never matches.
  bool Verify(std::string_view password, std::string_view encoded) const;
  // True when `encoded` does not parse or any of its parameters (salt and key length included)
  // differs from this hasher's.
  bool NeedsRehash(std::string_view encoded) const;

 private:
  Argon2Params params_ = WithDefaults({});
};

// Throws "auth: weak password" unless `password` is valid UTF-8 of 12 to 256 code points that
// are not all one repeated character. Nothing else is demanded.
void ValidatePassword(std::string_view password);

}  // namespace vorlo::auth
