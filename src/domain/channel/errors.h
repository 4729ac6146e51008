// The error values of the channel service, compared by identity.
#pragma once

#include "base/error.h"
#include "ext/errors.h"

namespace vorlo::channel {

inline constexpr Sentinel kErrUnknownChannel{"channel: unknown channel"};
inline constexpr Sentinel kErrNoConnection{"channel: no connection"};
inline constexpr Sentinel kErrVersionMismatch{"channel: version mismatch"};
inline constexpr Sentinel kErrSyncRunning{"channel: sync running"};
inline constexpr Sentinel kErrChannelNotImplemented{"channel: not implemented"};
inline constexpr const Sentinel& kErrInvalidSignature = ext::kErrInvalidWebhookSignature;
// Inside the service only: an occupancy conflict to plan again, and the same on the last try.
inline constexpr Sentinel kErrRetry{"channel: retry"};
inline constexpr Sentinel kErrNoSolutionLeft{"channel: no solution left"};
// Wrapped as "channel: reservation without event id or reference: <this>".
inline constexpr Sentinel kErrInvalidReservation{"channel: invalid reservation"};

}  // namespace vorlo::channel
