// Session-cookie authentication that keeps the principals of signed-in users between requests
// (SessionPrincipals), so that a request pays one statement by key for its principal instead of
// the full read of the session, the user, the enrolment and every membership.
//
// Exact across processes: every request reads its session and user (a logout or a password
// change deletes the session, a deactivated user is refused at once) and compares the user's
// access stamp, which every change of a membership or of the second factor renews after
// making it. The stamp is read before the full read whose principal is kept under it, so a kept
// principal is never older than its stamp: a change made between the two reads only makes the
// next request read again. Device sessions are never kept.
//
// Safe from any thread.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/context.h"
#include "domain/auth/principal.h"
#include "domain/auth/session_principals.h"

namespace vorlo::clock {
class Clock;
}  // namespace vorlo::clock
namespace vorlo::store {
class DB;
}  // namespace vorlo::store

namespace vorlo::auth {

class Service;

// The most principals of signed-in users one process keeps.
inline constexpr size_t kKeptSessionPrincipals = 10000;

class KeptSessions {
 public:
  // `accounts`, `db` and `clock` must outlive this object.
  KeptSessions(Service& accounts, store::DB& db, const clock::Clock& clock,
               size_t capacity = kKeptSessionPrincipals);
  KeptSessions(const KeptSessions&) = delete;
  KeptSessions& operator=(const KeptSessions&) = delete;

  // As Service::AuthenticateSession, with the same refusals (kErrUnauthenticated for a
  // missing, expired or idle session and for a deactivated user; an expired one is deleted) and
  // the same touch of the session's idle expiry.
  Principal AuthenticateSession(const Context& ctx, std::string_view token);
  // The principals kept now.
  size_t size() const { return kept_.size(); }

 private:
  Service& accounts_;
  store::DB& db_;
  const clock::Clock& clock_;
  SessionPrincipals kept_;
};

}  // namespace vorlo::auth
