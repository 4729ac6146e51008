// The check of a principal kept between requests: the session's own fields and those of its
// user that change without a new access stamp, read by the two keys in one statement. The
// access stamp (users.access_stamp) is renewed by every write that changes what the user's
// principal holds: a membership added, removed or given another role, the second factor
// enrolled, confirmed or removed.
#pragma once

#include <string>
#include <string_view>

#include "base/context.h"
#include "base/time.h"
#include "store/db/runner.h"

namespace vorlo::store {

struct SessionCheckRow {
  std::string session_id;
  std::string user_id;
  std::string device_id;  // empty for a browser sign-in without a paired device
  bool totp_verified = false;
  Time expires_at;
  Time idle_expires_at;
  Time last_seen_at;
  bool user_active = false;
  std::string user_locale;
  std::string access_stamp;
};

// The session with that token hash (expired or not) and its user; kErrNotFound when no session
// has the hash or its user is gone.
SessionCheckRow SessionCheckByTokenHash(const Context& ctx, Runner& runner,
                                        std::string_view token_hash);

}  // namespace vorlo::store
