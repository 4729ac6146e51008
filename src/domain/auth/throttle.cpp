/*
 * Limits logins and password-reset requests by counting recent events per key, in memory or in
 * database rows. An account and a client address each become a key with a window of its own. A
 * login reserves an account slot in Check, then Failure records an event or Success clears them,
 * and Release gives the slot back. Failure has to come before Release: in the other order a racing
 * attempt could take the slot before the failure counts.
 */
#include "domain/auth/throttle.h"

#include <cmath>

#include "clock/clock.h"
#include "crypto/secret.h"
#include "reqctx/identity.h"
#include "store/auth_throttle.h"
#include "store/db/db.h"
#include "store/db/types.h"

namespace vorlo::auth {
namespace {

using namespace std::chrono_literals;

// Expired keys dropped per Take or Add: more than one key can become active per call, so the
// sweep outpaces growth while no call does more than a fixed amount of work.
constexpr int kSweepPerCall = 4;

// How long the reservation of an attempt in progress counts when nobody gives it back.
constexpr Duration kReservationLease = 2min;

}  // namespace

// Rounds to the nearest second, halves up, with one second as the floor. With a 10 s window, an
// event 8.5 s old leaves 1.5 s and gives 2 s; one 9.7 s old leaves 0.3 s and gives 1 s.
Duration RetryAfter(Time oldest, Duration window, Time now) {
  Duration wait = oldest + window - now;
  if (wait <= 999'999'999ns) return 1s;
  return std::chrono::seconds(std::llround(std::chrono::duration<double>(wait).count()));
}

SlidingWindow::SlidingWindow(const clock::Clock& clock, int limit, Duration window)
    : clock_(clock), limit_(static_cast<size_t>(limit < 1 ? 1 : limit)), window_(window) {}

// Events are in time order, so the expired ones form a prefix. An event exactly one window old is
// expired, since only strictly later ones stay.
SlidingWindow::Entry* SlidingWindow::Prune(Map::iterator it, Time now) {
  if (it == events_.end()) return nullptr;
  auto& ev = it->second.events;
  size_t drop = 0;
  while (drop < ev.size() && !(ev[drop] > now - window_)) ++drop;
  ev.erase(ev.begin(), ev.begin() + static_cast<std::ptrdiff_t>(drop));
  if (ev.empty()) {
    // The list node goes first, because its iterator lives in the map entry erased next.
    order_.erase(it->second.order);
    events_.erase(it);
    return nullptr;
  }
  return &it->second;
}

void SlidingWindow::Sweep(Time now) {
  for (int i = 0; i < kSweepPerCall && !order_.empty(); ++i) {
    // The find cannot miss: Append, Prune, Sweep and Reset add or remove a key in both containers
    // together.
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
    // Splicing relinks the node without invalidating the iterator stored in the entry, and keeps
    // the newest key last, which Sweep relies on to stop early.
    order_.splice(order_.end(), order_, it->second.order);
  }
  it->second.events.push_back(now);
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
  // Below the limit only reservations are in the way, and they can be released at any moment, so
  // no expiry can be computed. With limit 5, 4 events and 1 reservation give this answer.
  if (count < limit_) return {false, 1s};
  // The limit is at least 1, so e is not null here. Add can push the count past the limit: with 7
  // events and limit 5 the index is 2, and once that event expires 4 remain and a slot is free.
  return {false, RetryAfter(e->events[e->events.size() - limit_], window_, now)};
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
  if (e != nullptr && e->events.size() >= limit_) {
    return {false, RetryAfter(e->events[e->events.size() - limit_], window_, now)};
  }
  Append(key, now);
  return {true, {}};
}

void SlidingWindow::Add(std::string_view key) {
  std::lock_guard lock(mu_);
  Time now = clock_.Now();
  Sweep(now);
  // Without a limit check, pruning is what keeps a busy key's expired events from piling up.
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

SharedWindow::SharedWindow(store::DB& db, const clock::Clock& clock, std::string name, int limit,
                           Duration window)
    : db_(db),
      clock_(clock),
      name_(std::move(name)),
      limit_(static_cast<size_t>(limit < 1 ? 1 : limit)),
      window_(window) {}

ThrottleDecision SharedWindow::Count(std::string_view key, bool reserve, bool check) {
  std::string hashed = crypto::SHA256Hex(key);
  // The first call sweeps, then every 64th after it.
  bool sweep = calls_.fetch_add(1) % 64 == 0;
  return db_.RunInTx(Context(), [&](const Context& c, store::Runner& tx) -> ThrottleDecision {
    Time now = std::chrono::floor<std::chrono::microseconds>(clock_.Now());
    if (sweep) store::SweepThrottle(c, tx, now);
    // The lock comes before the read, so two processes cannot both see the last free slot and both
    // insert.
    store::LockThrottleKey(c, tx, name_, hashed);
    if (check) {
      store::ThrottleState st = store::ReadThrottle(c, tx, name_, hashed, now);
      size_t count = st.events.size();
      size_t reserved = reserve ? static_cast<size_t>(st.reservations) : 0;
      if (count + reserved >= limit_) {
        if (count < limit_) return {false, 1s};
        return {false, RetryAfter(st.events[count - limit_], window_, now)};
      }
    }
    store::InsertThrottleRow(c, tx, store::NewID(), name_, hashed,
                             reserve ? "reservation" : "event", now,
                             now + std::chrono::floor<std::chrono::microseconds>(
                                       reserve ? kReservationLease : window_));
    return {true, {}};
  });
}

ThrottleDecision SharedWindow::Reserve(std::string_view key) { return Count(key, true, true); }

void SharedWindow::Release(std::string_view key) {
  std::string hashed = crypto::SHA256Hex(key);
  db_.RunInTx(Context(), [&](const Context& c, store::Runner& tx) {
    store::LockThrottleKey(c, tx, name_, hashed);
    store::DeleteOneThrottleReservation(c, tx, name_, hashed);
  });
}

ThrottleDecision SharedWindow::Take(std::string_view key) { return Count(key, false, true); }

void SharedWindow::Add(std::string_view key) { Count(key, false, false); }

void SharedWindow::Reset(std::string_view key) {
  std::string hashed = crypto::SHA256Hex(key);
  db_.RunInTx(Context(), [&](const Context& c, store::Runner& tx) {
    store::LockThrottleKey(c, tx, name_, hashed);
    store::DeleteThrottleEvents(c, tx, name_, hashed);
  });
}

// Only ASCII letters are folded. SharedWindow hashes this result again before storing it.
std::string AccountKey(std::string_view identifier) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (!identifier.empty() && space(identifier.front())) identifier.remove_prefix(1);
  while (!identifier.empty() && space(identifier.back())) identifier.remove_suffix(1);
  std::string text = "account:";
  for (char c : identifier) text += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return crypto::SHA256Hex(text);
}

namespace {

// The name separates windows within one table and joins throttles that use the same database; in
// memory each window has its own maps, so it is dropped.
std::unique_ptr<Window> NewWindow(store::DB* db, const clock::Clock& clock, std::string name,
                                  int limit, Duration window) {
  if (db != nullptr) return std::make_unique<SharedWindow>(*db, clock, std::move(name), limit, window);
  return std::make_unique<SlidingWindow>(clock, limit, window);
}

}  // namespace

LoginThrottle::LoginThrottle(const clock::Clock& clock, int attempts_per_ip, store::DB* db)
    : accounts_(NewWindow(db, clock, "login_account", 5, 15min)),
      ips_(NewWindow(db, clock, "login_address", attempts_per_ip > 0 ? attempts_per_ip : 30, 60s)) {}

ThrottleDecision LoginThrottle::Check(std::string_view client_ip, std::string_view account) {
  std::string key = AccountKey(account);
  ThrottleDecision d = accounts_->Reserve(key);
  if (!d.allowed) return d;
  // The account comes first because a reservation can be given back, while the event Take records
  // on the address cannot.
  d = ips_->Take(reqctx::PeerKey(client_ip));
  if (!d.allowed) accounts_->Release(key);
  return d;
}

void LoginThrottle::Release(std::string_view account) { accounts_->Release(AccountKey(account)); }

void LoginThrottle::Failure(std::string_view /*client_ip*/, std::string_view account) {
  accounts_->Add(AccountKey(account));
}

// Reset leaves reservations alone, so the attempt still has to call Release.
void LoginThrottle::Success(std::string_view account) { accounts_->Reset(AccountKey(account)); }

ResetThrottle::ResetThrottle(const clock::Clock& clock, store::DB* db)
    : accounts_(NewWindow(db, clock, "reset_account", 3, 1h)),
      ips_(NewWindow(db, clock, "reset_address", 10, 1h)) {}

ThrottleDecision ResetThrottle::Take(std::string_view client_ip, std::string_view email) {
  // The address event stays even when the account then refuses: a fourth request for one account
  // within the hour still uses one of its network's ten.
  ThrottleDecision d = ips_->Take(reqctx::PeerKey(client_ip));
  if (!d.allowed) return d;
  return accounts_->Take(AccountKey(email));
}

}  // namespace vorlo::auth
