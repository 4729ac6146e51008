// The sensor watch's error values, apart from the service so the error map can name them
// without linking it.
#pragma once

#include "base/error.h"

namespace vorlo::sensor::watch {

inline constexpr Sentinel kErrVersionMismatch{"sensor watch: version mismatch"};
inline constexpr Sentinel kErrAlertStale{"sensor watch: alert stale"};
inline constexpr Sentinel kErrActionNotAllowed{"sensor watch: action not allowed"};
inline constexpr Sentinel kErrConsentRequired{"sensor watch: consent required"};
// Joined with the validation error ("to", "range_too_long"), so either names it.
inline constexpr Sentinel kErrRangeTooLong{"sensor watch: range too long"};

}  // namespace vorlo::sensor::watch
