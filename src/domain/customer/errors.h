// The customer service's own refusals; the HTTP error map binds each to its problem.
#pragma once

#include "base/error.h"

namespace vorlo::customer {

inline constexpr Sentinel kErrAnonymized{"customer: anonymized"};
inline constexpr Sentinel kErrMerged{"customer: merged"};
inline constexpr Sentinel kErrVersionMismatch{"customer: version mismatch"};

}  // namespace vorlo::customer
