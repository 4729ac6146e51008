/*
 * Deletes device sessions, with the row count telling callers what happened.
 */
#include "store/device_sessions.h"

#include "store/db/errors.h"
#include "store/db/types.h"

namespace vorlo::store {

int64_t DeleteSessionsOfDevice(const Context& ctx, Runner& runner, std::string_view device_id) {
  if (!ValidID(device_id)) return 0;
  return runner.Exec(ctx, "DELETE FROM sessions WHERE device_id = ?", {device_id}).rows_affected;
}

void DeletePendingDeviceSession(const Context& ctx, Runner& runner, std::string_view session_id) {
  if (!ValidID(session_id)) throw Error(kErrNotFound);
  // The state is tested inside the DELETE itself, so no other exchange can slip in between check
  // and removal.
  ExpectOne(runner.Exec(ctx,
                        "DELETE FROM sessions WHERE id = ? AND device_id IS NOT NULL "
                        "AND totp_verified = ?",
                        {session_id, false}));
}

}  // namespace vorlo::store
