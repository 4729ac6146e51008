// The refusals of the fiscal documents, compared by identity.
#pragma once

#include "base/error.h"

namespace vorlo::fiscal {

// The service raises this and the next three together with a general conflict or invalid-input
// sentinel, through the Make functions in service.cpp.
inline constexpr Sentinel kErrNotRetryable{"fiscal: document not retryable"};
inline constexpr Sentinel kErrNotVoidable{"fiscal: document not voidable"};
inline constexpr Sentinel kErrDriverFailed{"fiscal: driver failed"};
inline constexpr Sentinel kErrInvalidRange{"fiscal: invalid range"};
// The bridge tests compare this text and the next one literally, so rewording them breaks those
// tests.
inline constexpr Sentinel kErrClaimExpired{"fiscal: bridge claim expired"};
inline constexpr Sentinel kErrNotBridgeDevice{"fiscal: not the bridge device"};
inline constexpr Sentinel kErrDriverUnknown{"fiscal: driver unknown"};
inline constexpr Sentinel kErrNotImplemented{"fiscal: not implemented"};

}  // namespace vorlo::fiscal
