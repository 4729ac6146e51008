/*
 * Looks up a session by token hash together with three fields of its user, in one joined
 * statement. It passes no judgement: expiry, an inactive user or an unverified second factor come
 * back as plain data for the caller to weigh.
 */
#include "store/session_check.h"

#include "store/db/errors.h"
#include "store/db/value.h"

namespace vorlo::store {

SessionCheckRow SessionCheckByTokenHash(const Context& ctx, Runner& runner,
                                        std::string_view token_hash) {
  auto r = runner.QueryRow(
      ctx,
      "SELECT s.id, s.user_id, s.device_id, s.totp_verified, s.expires_at, s.idle_expires_at, "
      "s.last_seen_at, u.active, u.locale, u.access_stamp FROM sessions s "
      "JOIN users u ON u.id = s.user_id WHERE s.token_hash = ?",
      {token_hash});
  if (!r) throw Error(kErrNotFound);
  SessionCheckRow out;
  // Positions follow the select list: 0 to 6 from sessions, 7 to 9 from users.
  out.session_id = r->Text(0);
  out.user_id = r->Text(1);
  out.device_id = r->Text(2);
  out.totp_verified = r->Bool(3);
  out.expires_at = r->TimeAt(4);
  out.idle_expires_at = r->TimeAt(5);
  out.last_seen_at = r->TimeAt(6);
  out.user_active = r->Bool(7);
  out.user_locale = r->Text(8);
  out.access_stamp = r->Text(9);
  return out;
}

}  // namespace vorlo::store
