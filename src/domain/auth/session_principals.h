// The principals of signed-in users kept between requests (see KeptSessions), keyed by the
// SHA-256 hex of the session token, never the token itself, with what each was built from.
//
// Bounded: once `capacity` entries are held, the next one added starts the map over empty.
// Safe from any thread.
#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "domain/auth/principal.h"

namespace vorlo::auth {

class SessionPrincipals {
 public:
  // What a kept principal was built from, beside the principal itself.
  struct Entry {
    std::string session_id;
    std::string access_stamp;
    bool totp_verified = false;
    Principal principal;
  };

  explicit SessionPrincipals(size_t capacity) : capacity_(capacity) {}
  SessionPrincipals(const SessionPrincipals&) = delete;
  SessionPrincipals& operator=(const SessionPrincipals&) = delete;

  // A copy of the entry kept for `token_hash`, or nullopt.
  std::optional<Entry> Find(const std::string& token_hash) const;
  // Keeps `entry` for `token_hash`, replacing what was kept. A capacity of zero keeps nothing.
  void Put(const std::string& token_hash, Entry entry);
  // Forgets the entry of `token_hash`; a missing one is no error.
  void Erase(const std::string& token_hash);
  size_t size() const;

 private:
  const size_t capacity_;
  mutable std::mutex mu_;
  std::unordered_map<std::string, Entry> entries_;
};

}  // namespace vorlo::auth
