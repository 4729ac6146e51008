#include "domain/event/broker.h"

#include <functional>
#include <optional>
#include <stop_token>
#include <utility>

namespace vorlo::event {

Broker::Broker(log::Logger log, size_t capacity) : log_(std::move(log)), capacity_(capacity) {}

void Broker::Publish(const Context&, ext::EventPtr event) {
  if (!event || event->marina_id.empty()) return;
  // Held while offering: a queue is closed only under the same lock, so a publish never meets
  // a closed queue and a subscriber sees its queue closed after the last event offered to it.
  std::lock_guard lock(mu_);
  auto it = topics_.find(event->marina_id);
  if (it == topics_.end()) return;
  for (auto& [seq, queue] : it->second) {
    if (!queue->TryPush(event)) {
      ++dropped_;
      log_.Debug("live event skipped for a slow subscriber",
                 {{"marina_id", event->marina_id}, {"event_type", event->type}});
    }
  }
}

ext::Subscription Broker::Subscribe(const Context& ctx, std::string_view marina_id) {
  if (marina_id.empty()) throw Error(kErrSubscribeNeedsMarina);
  auto queue = std::make_shared<ext::EventQueue>(capacity_);
  uint64_t seq;
  std::string marina(marina_id);
  {
    std::lock_guard lock(mu_);
    seq = ++seq_;
    topics_[marina][seq] = queue;
  }

  // The arrangement that ends the subscription with the context, detached by cancel before it
  // removes the subscription itself.
  struct Watch {
    std::mutex mu;
    std::optional<std::stop_callback<std::function<void()>>> on_done;
  };
  auto watch = std::make_shared<Watch>();
  {
    std::lock_guard lock(watch->mu);
    watch->on_done.emplace(ctx.StopToken(),
                           std::function<void()>([this, marina, seq] { Remove(marina, seq); }));
  }
  auto cancel = [this, watch, marina, seq] {
    {
      std::lock_guard lock(watch->mu);
      watch->on_done.reset();  // waits for a callback running on another thread
    }
    Remove(marina, seq);
  };
  return ext::Subscription{std::move(queue), std::move(cancel)};
}

void Broker::Remove(const std::string& marina_id, uint64_t seq) {
  std::lock_guard lock(mu_);
  auto it = topics_.find(marina_id);
  if (it == topics_.end()) return;
  auto sub = it->second.find(seq);
  if (sub == it->second.end()) return;
  sub->second->Close();
  it->second.erase(sub);
  if (it->second.empty()) topics_.erase(it);
}

size_t Broker::Subscribers() const {
  std::lock_guard lock(mu_);
  size_t n = 0;
  for (const auto& [marina, subs] : topics_) n += subs.size();
  return n;
}

}  // namespace vorlo::event
