// The error values of the tenancy service, which the HTTP error map knows.
#pragma once

#include "base/error.h"

namespace vorlo::marina {

inline constexpr Sentinel kErrSlugTaken{"marina: slug taken"};
// A stale expected version, or a marina archived after it was read.
inline constexpr Sentinel kErrVersionMismatch{"marina: version mismatch"};
// A concurrent archive came first.
inline constexpr Sentinel kErrAlreadyArchived{"marina: already archived"};

}  // namespace vorlo::marina
