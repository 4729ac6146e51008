// The catalogue service's own refusals; the HTTP error map binds each to its problem.
#pragma once

#include <cstdint>

#include "base/error.h"

namespace vorlo::catalog {

// Every InUseError is this sentinel.
inline constexpr Sentinel kErrInUse{"catalog: in use"};
inline constexpr Sentinel kErrVersionMismatch{"catalog: version mismatch"};

// A deletion refused while other records still use the record; `references` counts them.
struct InUseError : ErrorPayload {
  int64_t references = 0;
};

// "catalog: in use (N references)": kErrInUse carrying the count.
Error MakeInUseError(int64_t references);

}  // namespace vorlo::catalog
