#include "http/sse/replay.h"

#include <utility>

namespace vorlo::http::sse {

ReplayBus::ReplayBus(std::shared_ptr<ext::EventBus> inner, size_t size)
    : inner_(std::move(inner)), size_(size) {}

void ReplayBus::Publish(const Context& ctx, ext::EventPtr event) {
  // The ring is appended before forwarding, and a stream subscribes before it asks for the
  // ring: an event published while a stream starts is then either replayed or delivered live.
  if (event && !event->marina_id.empty()) {
    std::lock_guard lock(mu_);
    auto& ring = rings_[event->marina_id];
    ring.push_back(event);
    while (ring.size() > size_) ring.pop_front();
  }
  inner_->Publish(ctx, std::move(event));
}

ext::Subscription ReplayBus::Subscribe(const Context& ctx, std::string_view marina_id) {
  return inner_->Subscribe(ctx, marina_id);
}

std::optional<std::vector<ext::EventPtr>> ReplayBus::Since(std::string_view marina_id,
                                                           std::string_view last_event_id) const {
  {
    std::lock_guard lock(mu_);
    auto it = rings_.find(marina_id);
    if (it != rings_.end()) {
      const auto& ring = it->second;
      for (auto e = ring.begin(); e != ring.end(); ++e) {
        if ((*e)->id == last_event_id) {
          return std::vector<ext::EventPtr>(std::next(e), ring.end());
        }
      }
    }
  }
  if (archive_) return archive_(marina_id, last_event_id);
  return std::nullopt;
}

}  // namespace vorlo::http::sse
