// The deadline service's own refusals, apart so that the HTTP error map can bind them without
// the service's dependencies.
#pragma once

#include "base/error.h"

namespace vorlo::deadline {

// "deadline: version mismatch": the expected version is not the stored one.
inline constexpr Sentinel kErrVersionMismatch{"deadline: version mismatch"};
// "deadline: notified by another run": a notice lost its version race; nothing was sent.
inline constexpr Sentinel kErrNotifiedByAnotherRun{"deadline: notified by another run"};

}  // namespace vorlo::deadline
