// The errors of the online booking settings that callers tell apart.
#pragma once

#include "base/error.h"

namespace vorlo::onlineconf {

// An acceptance names a version of a booking text that is not the current one.
inline constexpr Sentinel kErrTextOutdated{"onlineconf: text outdated"};

}  // namespace vorlo::onlineconf
