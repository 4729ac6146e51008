// A polled-source driver (code "fake") that answers polls from readings pushed into it in
// memory, per marina; the cursor is a position in the marina's list. For development and the
// demo only: the wiring never registers it otherwise.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "ext/sensor.h"

namespace vorlo::sensor::fakesensor {

inline constexpr Sentinel kErrBadCursor{"fakesensor: bad cursor"};

class Source final : public ext::SensorSource {
 public:
  std::string Code() const override { return "fake"; }
  ext::SourceKeys ConfigKeys() const override { return {{"label"}, {"token"}}; }
  std::pair<std::vector<ext::SensorReading>, std::string> Poll(const Context& ctx,
                                                               const ext::SourceConfig& config,
                                                               std::string_view cursor,
                                                               int limit) override;

  void Push(const std::string& key, const std::vector<ext::SensorReading>& readings);
  // Every following poll throws `err` until it is cleared with nullopt.
  void Fail(std::optional<Error> err);
  int64_t Polls();
  int64_t PollsWithoutHTTP();

 private:
  std::mutex mu_;
  std::map<std::string, std::vector<ext::SensorReading>> readings_;
  std::optional<Error> fail_;
  int64_t polls_ = 0;
  int64_t no_http_ = 0;
};

}  // namespace vorlo::sensor::fakesensor
