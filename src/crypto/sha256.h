// An incremental SHA-256, for content that is hashed while it streams (archive entries, stored
// files) instead of being held whole in memory.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace vorlo::crypto {

// Not thread-safe; one hasher per stream.
class SHA256Hasher {
 public:
  SHA256Hasher();
  ~SHA256Hasher();
  SHA256Hasher(const SHA256Hasher&) = delete;
  SHA256Hasher& operator=(const SHA256Hasher&) = delete;

  void Update(std::string_view data);
  // The digest of everything given so far, 64 lower-case hexadecimal characters. The hasher
  // is finished afterwards: it must not be updated or asked again.
  std::string HexDigest();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vorlo::crypto
