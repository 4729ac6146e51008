// The allowed embed origins of marinas by slug, for the framing rules of the public booking
// pages, which need them on every request. An answer is trusted for a short time (60 s in the
// server), so a changed list, an archive or a new marina is honoured at most that long after
// the entry was filled; nothing invalidates entries early. The map holds at most `max` slugs:
// when full, expired entries go first, and when none has expired the whole map is dropped, so
// a flood of made-up slugs costs lookups but never memory.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "clock/clock.h"
#include "domain/marina/service.h"

namespace vorlo::marina {

inline constexpr Duration kEmbedOriginTTL = std::chrono::seconds(60);
inline constexpr size_t kEmbedOriginMaxEntries = 4096;

class EmbedOriginCache {
 public:
  using Lookup = std::function<PublicMarina(const Context&, std::string_view)>;

  // `clock` must outlive the cache; `lookup` is called without any lock held.
  EmbedOriginCache(Lookup lookup, const clock::Clock& clock, Duration ttl = kEmbedOriginTTL,
                   size_t max = kEmbedOriginMaxEntries);
  EmbedOriginCache(const EmbedOriginCache&) = delete;
  EmbedOriginCache& operator=(const EmbedOriginCache&) = delete;

  // The allowed origins of the active marina `slug` and true; an empty list and false when no
  // active marina has the slug or the lookup failed (a failure other than "auth: not found" is
  // not cached). The list is the caller's own copy. Thread-safe.
  std::pair<std::vector<std::string>, bool> EmbedOrigins(const Context& ctx,
                                                         std::string_view slug);

  // The number of cached slugs.
  size_t Size() const;

 private:
  struct Entry {
    std::vector<std::string> origins;
    bool known = false;
    Time expires{};
  };

  Lookup lookup_;
  const clock::Clock& clock_;
  Duration ttl_;
  size_t max_;
  mutable std::mutex mu_;
  std::unordered_map<std::string, Entry> entries_;
};

}  // namespace vorlo::marina
