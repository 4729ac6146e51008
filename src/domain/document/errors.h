// The document service's own refusals; the HTTP error map binds each to its problem.
#pragma once

#include "base/error.h"

namespace vorlo::document {

inline constexpr Sentinel kErrVersionMismatch{"document: version mismatch"};
inline constexpr Sentinel kErrUnsupportedMediaType{"document: unsupported media type"};
inline constexpr Sentinel kErrFileTooLarge{"document: file too large"};
inline constexpr Sentinel kErrInvalidFile{"document: invalid file"};
inline constexpr Sentinel kErrLinkInvalid{"document: download link expired or invalid"};

}  // namespace vorlo::document
