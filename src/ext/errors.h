// The error values that every extension shares with the system. Drivers return them (possibly
// wrapped) and the callers recognise them by identity.
#pragma once

#include "base/error.h"

namespace vorlo::ext {

// An incoming webhook did not verify. The manual payment driver answers it for every webhook,
// since nobody sends it any.
inline constexpr Sentinel kErrInvalidWebhookSignature{"ext: invalid webhook signature"};
// A verified, well-formed webhook that carries nothing the system acts on; the webhook handlers
// record it as ignored instead of answering an error.
inline constexpr Sentinel kErrEventIgnored{"ext: event ignored"};
// The driver does not offer the operation; reported to clients as "not_supported".
inline constexpr Sentinel kErrNotSupported{"ext: operation not supported by the provider"};

}  // namespace vorlo::ext
