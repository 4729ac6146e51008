// The errors of the rental fleet service.
#pragma once

#include "base/error.h"

namespace vorlo::rental::fleet {

inline constexpr Sentinel kErrVersionMismatch{"rental fleet: version mismatch"};
inline constexpr Sentinel kErrCodeTaken{"rental fleet: code taken"};
inline constexpr Sentinel kErrBandGap{"rental fleet: band gap lower than the buffer"};
inline constexpr Sentinel kErrNoPrice{"rental fleet: no price"};

}  // namespace vorlo::rental::fleet
