// The webhook service's error values. Kept apart from the service so the error map can name
// them without linking the service.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"

namespace vorlo::webhook {

inline constexpr Sentinel kErrInvalidURL{"webhook: invalid endpoint URL"};
inline constexpr Sentinel kErrUnknownEventType{"webhook: unknown event type"};
inline constexpr Sentinel kErrVersionMismatch{"webhook: version mismatch"};
inline constexpr Sentinel kErrEndpointDisabled{"webhook: endpoint disabled"};

}  // namespace vorlo::webhook
