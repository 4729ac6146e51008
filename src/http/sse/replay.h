// The replay bus wraps the live event bus and remembers the newest events of each marina, so
// that an event stream that reconnects with the identifier of the last event it saw receives
// what it missed. The rings live in memory only and start empty with the process; with
// several processes on one database an archive (the outbox) answers for what the ring lacks.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ext/event.h"

namespace vorlo::http::sse {

// Thread-safe.
class ReplayBus final : public ext::EventBus {
 public:
  static constexpr size_t kRingSize = 256;

  // Forwards to `inner`: the extensions' event bus when one is given, else the in-process
  // broker.
  explicit ReplayBus(std::shared_ptr<ext::EventBus> inner, size_t size = kRingSize);

  // Appends an event that has a marina to that marina's ring (keeping the newest `size`), then
  // forwards it to the inner bus and passes on its error.
  void Publish(const Context& ctx, ext::EventPtr event) override;
  // Where Since looks when the ring does not hold the resume point: the events of the marina
  // after it, or nullopt when the archive cannot say either. Set before the bus is shared.
  using Archive = std::function<std::optional<std::vector<ext::EventPtr>>(
      std::string_view marina_id, std::string_view last_event_id)>;
  void SetArchive(Archive archive) { archive_ = std::move(archive); }

  // The inner bus's subscription, unchanged.
  ext::Subscription Subscribe(const Context& ctx, std::string_view marina_id) override;

  // The events of the marina after the one with identifier `last_event_id`, oldest first
  // (empty when it is the newest); nullopt when neither the ring nor the archive holds it.
  std::optional<std::vector<ext::EventPtr>> Since(std::string_view marina_id,
                                                  std::string_view last_event_id) const;

 private:
  std::shared_ptr<ext::EventBus> inner_;
  const size_t size_;
  Archive archive_;
  mutable std::mutex mu_;
  std::map<std::string, std::deque<ext::EventPtr>, std::less<>> rings_;
};

}  // namespace vorlo::http::sse
