// The sensor service's error values. Kept apart from the service so the error map can name
// them without linking the service.
#pragma once

#include "base/error.h"
#include "base/time.h"

namespace vorlo::sensor {

inline constexpr Sentinel kErrVersionMismatch{"sensor: version mismatch"};
inline constexpr Sentinel kErrCodeTaken{"sensor: code taken"};
inline constexpr Sentinel kErrSegmentOverlap{"sensor: segment overlap"};
inline constexpr Sentinel kErrResourceHasSensor{"sensor: resource has an active sensor"};
inline constexpr Sentinel kErrInvalidResource{"sensor: invalid sensor resource"};
inline constexpr Sentinel kErrSourceBusy{"sensor: source busy"};
inline constexpr Sentinel kErrIngestUnauthorized{"sensor: ingest unauthorized"};
inline constexpr Sentinel kErrInvalidPayload{"sensor: invalid payload"};
inline constexpr Sentinel kErrDatabaseBusy{"sensor: database busy"};

// The signature time lies outside the tolerance; the device may correct its clock by
// `server_time`.
struct TimestampError : ErrorPayload {
  Time server_time{};
};
// The key limiter refused the request; try again after `retry_after`.
struct RateLimitError : ErrorPayload {
  Duration retry_after{};
};

Error MakeTimestampError(Time server_time);
Error MakeRateLimitError(Duration retry_after);

}  // namespace vorlo::sensor
