/*
 * Answers a session token with its principal, from the kept copy when the session row read on this
 * request still matches it, otherwise through the accounts service. The token's hash is the key
 * both in the store and among the kept principals. A match must then pass the expiry and activity
 * checks here; without one, the full authentication decides.
 */
#include "domain/auth/kept_sessions.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>

#include "clock/clock.h"
#include "crypto/secret.h"
#include "domain/auth/errors.h"
#include "domain/auth/service.h"
#include "store/db/db.h"
#include "store/db/errors.h"
#include "store/session_check.h"
#include "store/sessions.h"

namespace vorlo::auth {

KeptSessions::KeptSessions(Service& accounts, store::DB& db, const clock::Clock& clock,
                           size_t capacity)
    : accounts_(accounts), db_(db), clock_(clock), kept_(capacity) {}

Principal KeptSessions::AuthenticateSession(const Context& ctx, std::string_view token) {
  if (token.empty()) throw Error(kErrUnauthenticated);
  const std::string hash = crypto::SHA256Hex(token);
  store::SessionCheckRow row;
  try {
    row = store::SessionCheckByTokenHash(ctx, db_, hash);
  } catch (const Error& e) {
    // Only a missing session means unauthenticated; any other store error passes through and
    // leaves the kept principal in place.
    if (!errors::Is(e, store::kErrNotFound)) throw;
    kept_.Erase(hash);
    throw Error(kErrUnauthenticated);
  }
  std::optional<SessionPrincipals::Entry> kept = kept_.Find(hash);
  if (kept && row.device_id.empty() && row.session_id == kept->session_id &&
      row.access_stamp == kept->access_stamp && row.totp_verified == kept->totp_verified) {
    const Time now = std::chrono::floor<std::chrono::microseconds>(clock_.Now());
    if (now >= row.expires_at || now >= row.idle_expires_at) {
      kept_.Erase(hash);
      // Deleted on the way out, as the full read does; the hourly cleanup removes it otherwise.
      try {
        store::DeleteSession(ctx, db_, row.session_id);
      } catch (const Error&) {
      }
      throw Error(kErrUnauthenticated);
    }
    if (!row.user_active) {
      kept_.Erase(hash);
      throw Error(kErrUnauthenticated);
    }
    if (now - row.last_seen_at >= kTouchEvery) {
      try {
        // The idle expiry is capped at the session's fixed end: with one hour left and a longer
        // idle allowance, it becomes expires_at.
        store::TouchSession(ctx, db_, row.session_id, now,
                            std::min(now + kSessionIdle, row.expires_at));
      } catch (const Error&) {
        // As the full read: a failed touch leaves the session as it was and refuses nothing.
      }
    }
    // Taken from the fresh row because the comparison above does not cover the locale.
    kept->principal.locale = std::move(row.user_locale);
    return std::move(kept->principal);
  }
  // Dropped before the full read, so a refusal there leaves no outdated entry behind.
  if (kept) kept_.Erase(hash);
  Principal p = accounts_.AuthenticateSession(ctx, token);
  // Both reads must describe the same user session without a device before its principal is stored
  // under the first read's stamp.
  if (row.device_id.empty() && p.kind == kKindUser && p.device_id.empty() &&
      p.session_id == row.session_id) {
    kept_.Put(hash, SessionPrincipals::Entry{.session_id = row.session_id,
                                             .access_stamp = row.access_stamp,
                                             .totp_verified = row.totp_verified,
                                             .principal = p});
  }
  return p;
}

}  // namespace vorlo::auth
