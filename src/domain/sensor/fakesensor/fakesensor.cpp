/*
 * Answers polls with slices of an in-memory list, using the decimal index of the next reading as
 * cursor. Push appends under a key that must equal the marina id of the polling configuration, and
 * Poll removes nothing, so an old cursor replays the same readings. One mutex guards the lists,
 * the planned failure and the counters.
 */
#include "domain/sensor/fakesensor/fakesensor.h"

#include <algorithm>
#include <charconv>

namespace vorlo::sensor::fakesensor {

std::pair<std::vector<ext::SensorReading>, std::string> Source::Poll(
    const Context& ctx, const ext::SourceConfig& config, std::string_view cursor, int limit) {
  std::lock_guard lock(mu_);
  // Counted before the checks below, so cancelled and failing polls count too.
  ++polls_;
  if (config.http == nullptr) ++no_http_;
  ctx.ThrowIfDone();
  if (fail_) throw *fail_;
  int64_t start = 0;
  if (!cursor.empty()) {
    auto [ptr, ec] = std::from_chars(cursor.data(), cursor.data() + cursor.size(), start);
    if (ec != std::errc{} || ptr != cursor.data() + cursor.size() || start < 0) {
      throw Error(kErrBadCursor);
    }
  }
  static const std::vector<ext::SensorReading> kNone;
  auto it = readings_.find(config.marina_id);
  const auto& list = it == readings_.end() ? kNone : it->second;
  int64_t size = static_cast<int64_t>(list.size());
  // With 5 readings, cursor 3 and limit 10 return the last two and cursor 5. A cursor beyond the
  // end or a negative limit gives an empty page.
  start = std::min(start, size);
  int64_t end = std::min(start + std::max(limit, 0), size);
  return {std::vector<ext::SensorReading>(list.begin() + start, list.begin() + end),
          std::to_string(end)};
}

void Source::Push(const std::string& key, const std::vector<ext::SensorReading>& readings) {
  std::lock_guard lock(mu_);
  auto& list = readings_[key];
  list.insert(list.end(), readings.begin(), readings.end());
}

void Source::Fail(std::optional<Error> err) {
  std::lock_guard lock(mu_);
  fail_ = std::move(err);
}

int64_t Source::Polls() {
  std::lock_guard lock(mu_);
  return polls_;
}

int64_t Source::PollsWithoutHTTP() {
  std::lock_guard lock(mu_);
  return no_http_;
}

}  // namespace vorlo::sensor::fakesensor
