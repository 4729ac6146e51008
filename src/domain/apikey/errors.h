// The refusal of a key's scopes, shared with the HTTP error map.
#pragma once

#include "base/error.h"

namespace vorlo::apikey {

// No scope, a scope no key may carry or that names no permission, or one the creator lacks.
inline constexpr Sentinel kErrInvalidScope{"apikey: invalid scope"};

}  // namespace vorlo::apikey
