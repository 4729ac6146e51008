// The vessel service's own refusals; the HTTP error map binds each to its problem.
#pragma once

#include "base/error.h"

namespace vorlo::vessel {

inline constexpr Sentinel kErrVersionMismatch{"vessel: version mismatch"};

}  // namespace vorlo::vessel
