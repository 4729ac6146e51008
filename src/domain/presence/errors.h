// The refusals of the presence service: fixed sentinels, and the record of an allocation that
// changed under the operator, which matches its sentinel so a caller may test either.
#pragma once

#include <string>

#include "base/error.h"

namespace vorlo::presence {

inline constexpr Sentinel kErrInvalidTransition{"presence: invalid transition"};
inline constexpr Sentinel kErrAllocationChanged{"presence: allocation changed"};
inline constexpr Sentinel kErrNotAllowedOffline{"presence: not allowed offline"};
inline constexpr Sentinel kErrIdempotencyKeyReused{
    "presence: idempotency key reused with a different input"};
inline constexpr Sentinel kErrSensorNotAllowed{"presence: sensor presence not allowed"};

// The allocation the operator saw is no longer where the vessel lies tonight: the vessel's
// current allocation's resource, both empty when it has none.
struct AllocationChangedError : ErrorPayload {
  std::string current_resource_id;
  std::string current_resource_code;
};

// "presence: allocation changed" carrying the record.
Error MakeAllocationChangedError(AllocationChangedError e);

}  // namespace vorlo::presence
