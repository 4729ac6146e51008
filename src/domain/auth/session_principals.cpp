/*
 * Keeps session entries in memory by token hash, limited by capacity_ and guarded by mu_, so
 * threads can share them.
 */
#include "domain/auth/session_principals.h"

#include <utility>

namespace vorlo::auth {

std::optional<SessionPrincipals::Entry> SessionPrincipals::Find(
    const std::string& token_hash) const {
  std::lock_guard lock(mu_);
  auto it = entries_.find(token_hash);
  if (it == entries_.end()) return std::nullopt;
  // Copied while the lock is held, so a later Put or Erase cannot disturb the caller's entry.
  return it->second;
}

void SessionPrincipals::Put(const std::string& token_hash, Entry entry) {
  // A capacity of zero turns keeping off.
  if (capacity_ == 0) return;
  std::lock_guard lock(mu_);
  auto it = entries_.find(token_hash);
  // Replacing adds nothing, so it never triggers the clearing below.
  if (it != entries_.end()) {
    it->second = std::move(entry);
    return;
  }
  // Starting over is cheaper than tracking use, and a principal dropped is only read again.
  if (entries_.size() >= capacity_) entries_.clear();
  entries_.emplace(token_hash, std::move(entry));
}

void SessionPrincipals::Erase(const std::string& token_hash) {
  std::lock_guard lock(mu_);
  entries_.erase(token_hash);
}

size_t SessionPrincipals::size() const {
  std::lock_guard lock(mu_);
  return entries_.size();
}

}  // namespace vorlo::auth
