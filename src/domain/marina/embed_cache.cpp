/*
 * Answers from a map keyed by slug and calls the lookup on a miss or an expired entry. The mutex
 * guards the map alone and is released before the lookup, so a slow lookup holds up no hits, and
 * threads that miss the same slug together may each call it.
 */
#include "domain/marina/embed_cache.h"

#include "domain/auth/errors.h"

namespace vorlo::marina {

EmbedOriginCache::EmbedOriginCache(Lookup lookup, const clock::Clock& clock, Duration ttl,
                                   size_t max)
    : lookup_(std::move(lookup)), clock_(clock), ttl_(ttl), max_(max) {}

std::pair<std::vector<std::string>, bool> EmbedOriginCache::EmbedOrigins(const Context& ctx,
                                                                         std::string_view slug) {
  // Read once, before the lookup, so a slow lookup cannot lengthen an entry's life: asked at 100 s
  // with a TTL of 60 s, it is stale from 160 s on.
  const Time now = clock_.Now();
  std::string key(slug);
  {
    std::lock_guard lock(mu_);
    auto it = entries_.find(key);
    if (it != entries_.end() && now < it->second.expires) {
      return {it->second.origins, it->second.known};
    }
  }
  Entry entry;
  try {
    PublicMarina m = lookup_(ctx, slug);
    entry.origins = std::move(m.embed_origins);
    entry.known = true;
  } catch (const Error& e) {
    // Only "no such marina" is an answer worth keeping; anything else asks again next time.
    if (!errors::Is(e, auth::kErrNotFound)) return {{}, false};
  }
  entry.expires = std::chrono::floor<std::chrono::microseconds>(now + ttl_);
  std::lock_guard lock(mu_);
  if (entries_.size() >= max_) {
    std::erase_if(entries_, [&](const auto& kv) { return kv.second.expires <= now; });
    if (entries_.size() >= max_) entries_.clear();
  }
  auto& stored = entries_[std::move(key)] = std::move(entry);
  return {stored.origins, stored.known};
}

size_t EmbedOriginCache::Size() const {
  std::lock_guard lock(mu_);
  return entries_.size();
}

}  // namespace vorlo::marina
