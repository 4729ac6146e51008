// The refusals of the cash desk, compared by identity.
#pragma once

#include "base/error.h"

namespace vorlo::cash {

inline constexpr Sentinel kErrCodeTaken{"cash: code taken"};
inline constexpr Sentinel kErrRegisterInUse{"cash: register in use"};
inline constexpr Sentinel kErrSessionOpen{"cash: session already open"};
inline constexpr Sentinel kErrSessionClosed{"cash: session closed"};
inline constexpr Sentinel kErrSessionRequired{"cash: open session required"};
inline constexpr Sentinel kErrInsufficientCash{"cash: insufficient cash"};
inline constexpr Sentinel kErrVersionMismatch{"cash: version mismatch"};
inline constexpr Sentinel kErrNotImplemented{"cash: not implemented"};
// A counter sale asked for a fiscal document and none was made (an internal fault).
inline constexpr Sentinel kErrFiscalNotIssued{"cash: fiscal document not issued"};

}  // namespace vorlo::cash
