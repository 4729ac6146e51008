/*
 * Builds the sensor errors that carry data: each factory fills a payload and attaches it to an
 * Error, from which a handler can read it back.
 */
#include "domain/sensor/errors.h"

#include <memory>

namespace vorlo::sensor {

Error MakeTimestampError(Time server_time) {
  auto payload = std::make_shared<TimestampError>();
  payload->server_time = server_time;
  return Error("sensor: signature timestamp out of range").WithPayload(std::move(payload));
}

Error MakeRateLimitError(Duration retry_after) {
  auto payload = std::make_shared<RateLimitError>();
  payload->retry_after = retry_after;
  return Error("sensor: rate limited").WithPayload(std::move(payload));
}

}  // namespace vorlo::sensor
