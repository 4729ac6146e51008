// The one refusal of a pairing: whatever went wrong with the code (malformed, unknown, used,
// expired, meant for another kind of device, its marina or user gone), the caller learns only
// that it did not work, so that codes cannot be probed.
#pragma once

#include "base/error.h"

namespace vorlo::device {

inline constexpr Sentinel kErrPairingCodeInvalid{"device: pairing code invalid, used or expired"};

}  // namespace vorlo::device
