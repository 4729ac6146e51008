#include "domain/auth/throttle.h"

#include <cmath>

#include "clock/clock.h"
#include "crypto/secret.h"
#include "reqctx/identity.h"

namespace vorlo::auth {
namespace {

using namespace std::chrono_literals;

// Expired keys dropped per Take or Add: more than one key can become active per call, so the
// sweep outpaces growth while no call does more than a fixed amount of work.
constexpr int kSweepPerCall = 4;

}  // namespace

SlidingWindow::SlidingWindow(const clock::Clock& clock, int limit, Duration window)
    : clock_(clock), limit_(static_cast<size_t>(limit < 1 ? 1 : limit)), window_(window) {}

SlidingWindow::Entry* SlidingWindow::Prune(Map::iterator it, Time now) {
  if (it == events_.end()) return nullptr;
  auto& ev = it->second.events;
  size_t drop = 0;
  while (drop < ev.size() && !(ev[drop] > now - window_)) ++drop;
  ev.erase(ev.begin(), ev.begin() + static_cast<std::ptrdiff_t>(drop));
  if (ev.empty()) {
    order_.erase(it->second.order);
    events_.erase(it);
    return nullptr;
  }
  return &it->second;
}

void SlidingWindow::Sweep(Time now) {
  for (int i = 0; i < kSweepPerCall && !order_.empty(); ++i) {
    auto it = events_.find(order_.front());
    if (it->second.events.back() > now - window_) return;  // the oldest key is still live
    order_.erase(it->second.order);
    events_.erase(it);
  }
}

void SlidingWindow::Append(std::string_view key, Time now) {
  auto it = events_.find(std::string(key));
  if (it == events_.end()) {
    order_.emplace_back(key);
    it = events_.emplace(std::string(key), Entry{{}, std::prev(order_.end())}).first;
  } else {
    order_.splice(order_.end(), order_, it->second.order);
  }
  it->second.events.push_back(now);
}

Duration SlidingWindow::Delay(const Entry& e, Time now) const {
  Time oldest = e.events[e.events.size() - limit_];
  Duration wait = oldest + window_ - now;
  if (wait <= 999'999'999ns) return 1s;
  return std::chrono::seconds(std::llround(std::chrono::duration<double>(wait).count()));
}

ThrottleDecision SlidingWindow::Reserve(std::string_view key) {
  std::lock_guard lock(mu_);
  Time now = clock_.Now();
  std::string k(key);
  Entry* e = Prune(events_.find(k), now);
  size_t count = e == nullptr ? 0 : e->events.size();
  auto in = inflight_.find(k);
  size_t reserved = in == inflight_.end() ? 0 : static_cast<size_t>(in->second);
  if (count + reserved < limit_) {
    ++inflight_[k];
    return {true, {}};
  }
  if (count < limit_) return {false, 1s};
  return {false, Delay(*e, now)};
}

void SlidingWindow::Release(std::string_view key) {
  std::lock_guard lock(mu_);
  auto it = inflight_.find(std::string(key));
  if (it == inflight_.end()) return;
  if (it->second > 1) {
    --it->second;
  } else {
    inflight_.erase(it);
  }
}

ThrottleDecision SlidingWindow::Take(std::string_view key) {
  std::lock_guard lock(mu_);
  Time now = clock_.Now();
  Sweep(now);
  Entry* e = Prune(events_.find(std::string(key)), now);
  if (e != nullptr && e->events.size() >= limit_) return {false, Delay(*e, now)};
  Append(key, now);
  return {true, {}};
}

void SlidingWindow::Add(std::string_view key) {
  std::lock_guard lock(mu_);
  Time now = clock_.Now();
  Sweep(now);
  Prune(events_.find(std::string(key)), now);
  Append(key, now);
}

void SlidingWindow::Reset(std::string_view key) {
  std::lock_guard lock(mu_);
  auto it = events_.find(std::string(key));
  if (it == events_.end()) return;
  order_.erase(it->second.order);
  events_.erase(it);
}

size_t SlidingWindow::KeyCount() const {
  std::lock_guard lock(mu_);
  return events_.size();
}

std::string AccountKey(std::string_view identifier) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (!identifier.empty() && space(identifier.front())) identifier.remove_prefix(1);
  while (!identifier.empty() && space(identifier.back())) identifier.remove_suffix(1);
  std::string text = "account:";
  for (char c : identifier) text += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return crypto::SHA256Hex(text);
}

LoginThrottle::LoginThrottle(const clock::Clock& clock, int attempts_per_ip)
    : accounts_(clock, 5, 15min), ips_(clock, attempts_per_ip > 0 ? attempts_per_ip : 30, 60s) {}

ThrottleDecision LoginThrottle::Check(std::string_view client_ip, std::string_view account) {
  std::string key = AccountKey(account);
  ThrottleDecision d = accounts_.Reserve(key);
  if (!d.allowed) return d;
  d = ips_.Take(reqctx::PeerKey(client_ip));
  if (!d.allowed) accounts_.Release(key);
  return d;
}

void LoginThrottle::Release(std::string_view account) { accounts_.Release(AccountKey(account)); }

void LoginThrottle::Failure(std::string_view /*client_ip*/, std::string_view account) {
  accounts_.Add(AccountKey(account));
}

void LoginThrottle::Success(std::string_view account) { accounts_.Reset(AccountKey(account)); }

ResetThrottle::ResetThrottle(const clock::Clock& clock)
    : accounts_(clock, 3, 1h), ips_(clock, 10, 1h) {}

ThrottleDecision ResetThrottle::Take(std::string_view client_ip, std::string_view email) {
  ThrottleDecision d = ips_.Take(reqctx::PeerKey(client_ip));
  if (!d.allowed) return d;
  return accounts_.Take(AccountKey(email));
}

}  // namespace vorlo::auth
