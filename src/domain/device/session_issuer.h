// The port through which the pairing of a browser obtains its device session. The account
// service owns sessions, their lifetimes and the second-factor step; the device service needs
// only this one operation of it, so it depends on this narrow port (wired to the account
// service at start-up, a fake in tests) rather than on the whole account service.
#pragma once

#include <string>
#include <string_view>

#include "base/context.h"
#include "base/time.h"
#include "domain/auth/service.h"
#include "store/db/runner.h"

namespace vorlo::device {

// The account service's device session: token in clear (once), id, expiry, pending flag.
using DeviceSession = auth::DeviceSession;

class DeviceSessionIssuer {
 public:
  virtual ~DeviceSessionIssuer() = default;
  // Creates, inside the caller's transaction `tx`, a session of `user_id` bound to the device
  // `device_id` (whose row exists already in `tx`), starting at `now`: pending when the user
  // has a confirmed second factor, else verified. Store errors pass unchanged.
  virtual DeviceSession CreateDeviceSessionTx(const Context& ctx, store::Runner& tx,
                                              std::string_view user_id,
                                              std::string_view device_id, Time now) = 0;
};

}  // namespace vorlo::device
