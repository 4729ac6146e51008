// The error values of the access links. Every refusal to open a link is kErrInvalidLink.
#pragma once

#include "base/error.h"

namespace vorlo::magiclink {

inline constexpr Sentinel kErrInvalidLink{"magiclink: invalid link"};
inline constexpr Sentinel kErrInvalidRequest{"magiclink: invalid link request"};
inline constexpr Sentinel kErrExpiryInPast{"magiclink: expiry in the past"};

}  // namespace vorlo::magiclink
