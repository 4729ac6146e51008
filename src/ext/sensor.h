// Sensor sources: outside systems that the sensor service polls for readings.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/time.h"

namespace vorlo::http::client {
class Client;
}  // namespace vorlo::http::client

namespace vorlo::ext {

// One reading a source driver fetched, of the device with this external id.
struct SensorReading {
  std::string device_external_id;
  Time observed_at{};
  std::string state;  // occupied, free, unknown
  std::optional<int64_t> distance_cm;
  std::optional<int64_t> battery_pct;
  std::optional<int64_t> rssi;
  std::string firmware;  // empty when not reported
};

// The configuration of one polled source of a marina.
struct SourceConfig {
  std::string marina_id;
  std::map<std::string, std::string> values;
  http::client::Client* http = nullptr;  // borrowed for the call
};

// The configuration keys a source driver accepts: public ones, which the office may read back,
// and secret ones, which are write-only.
struct SourceKeys {
  std::vector<std::string> public_keys;
  std::vector<std::string> secret;
};

class SensorSource {
 public:
  virtual ~SensorSource() = default;
  virtual std::string Code() const = 0;
  virtual SourceKeys ConfigKeys() const = 0;
  // Up to `limit` readings after `cursor`, and the cursor after the last one returned. A
  // failure of the outside system is thrown as an Error (a deadline error when it timed out).
  virtual std::pair<std::vector<SensorReading>, std::string> Poll(
      const Context& ctx, const SourceConfig& config, std::string_view cursor, int limit) = 0;
};

}  // namespace vorlo::ext
