// Sessions bound to a paired device (devices with browser access): they end with the device,
// and a pending one (before its TOTP step) is exchanged exactly once for a verified one.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/context.h"
#include "store/db/runner.h"

namespace vorlo::store {

// Deletes every session of the device and returns the count; a malformed id gives 0 without a
// statement. The device service calls it in the transaction that revokes the device.
int64_t DeleteSessionsOfDevice(const Context& ctx, Runner& runner, std::string_view device_id);

// Deletes the session only while it belongs to a device and is not TOTP-verified. Throws
// kErrNotFound otherwise, which tells the loser of two concurrent exchanges that it lost.
void DeletePendingDeviceSession(const Context& ctx, Runner& runner, std::string_view session_id);

}  // namespace vorlo::store
