// The signature service's own refusals. "signature: signer cannot act" also is the store's
// conflict, so that callers and the HTTP error map that know only that one still recognise it.
#pragma once

#include "base/error.h"

namespace vorlo::signature {

inline constexpr Sentinel kErrRequestAlreadyOpen{"signature: request already open"};
inline constexpr Sentinel kErrProviderUnknown{"signature: provider unknown"};
inline constexpr Sentinel kErrSignerCannotAct{"signature: signer cannot act"};
inline constexpr Sentinel kErrAlreadyCompleted{"signature: already completed"};
inline constexpr Sentinel kErrOTPInvalid{"signature: otp invalid"};
inline constexpr Sentinel kErrOTPLocked{"signature: otp locked"};
inline constexpr Sentinel kErrOTPRateLimited{"signature: otp rate limited"};
inline constexpr Sentinel kErrPaperScanRequired{"signature: paper scan required"};
inline constexpr Sentinel kErrScreenImageInvalid{"signature: screen image invalid"};
inline constexpr Sentinel kErrScreenNotImplemented{"signature: screen driver not implemented"};
inline constexpr Sentinel kErrInvalidWebhookSignature{"signature: invalid webhook signature"};

// "signature: signer cannot act: store: conflict": kErrSignerCannotAct wrapping the store's
// conflict.
Error SignerCannotAct();

}  // namespace vorlo::signature
