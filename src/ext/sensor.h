// Sensor sources: outside systems that the sensor service polls for readings.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"

namespace vorlo::http::client {
class Client;
}  // namespace vorlo::http::client

namespace vorlo::ext {

struct SensorReading;  // completed by the sensor service

// The configuration of one polled source of a marina.
struct SourceConfig {
  std::string marina_id;
  std::map<std::string, std::string> values;
  http::client::Client* http = nullptr;  // borrowed for the call
};

// The configuration keys of a source: the ones it requires and the ones it accepts besides.
struct SourceKeys {
  std::vector<std::string> required;
  std::vector<std::string> optional;
};

class SensorSource {
 public:
  virtual ~SensorSource() = default;
  virtual std::string Code() const = 0;
  virtual SourceKeys ConfigKeys() const = 0;
  // Up to `limit` readings after `cursor`, and the cursor after the last one returned.
  virtual std::pair<std::vector<SensorReading>, std::string> Poll(
      const Context& ctx, const SourceConfig& config, std::string_view cursor, int limit) = 0;
};

}  // namespace vorlo::ext
