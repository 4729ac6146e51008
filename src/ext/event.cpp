/*
 * Passes events to a reader that either blocks in Receive or is called back and polls TryReceive.
 * One mutex guards the queue and its closed flag, another the callback. Pushing and closing change
 * the state under the first, release it, then wake both kinds of reader.
 */
#include "ext/event.h"

#include <utility>

namespace vorlo::ext {

EventQueue::EventQueue(size_t capacity) : capacity_(capacity) {}

bool EventQueue::TryPush(EventPtr event) {
  {
    std::lock_guard lock(mu_);
    if (closed_ || events_.size() >= capacity_) return false;
    events_.push_back(std::move(event));
  }
  cv_.notify_all();
  Notify();
  return true;
}

void EventQueue::Close() {
  {
    std::lock_guard lock(mu_);
    closed_ = true;
  }
  cv_.notify_all();
  Notify();
}

void EventQueue::Notify() {
  if (!has_notify_.load()) return;
  // Held while the callback runs, so SetNotify waits for it to finish. The callback may therefore
  // call TryReceive, but must not push to, close or call SetNotify on this queue.
  std::lock_guard lock(notify_mu_);
  if (notify_) notify_();
}

void EventQueue::SetNotify(std::function<void()> notify) {
  std::lock_guard lock(notify_mu_);
  notify_ = std::move(notify);
  has_notify_ = static_cast<bool>(notify_);
}

EventQueue::Receipt EventQueue::TryReceive(EventPtr* out) {
  std::lock_guard lock(mu_);
  if (events_.empty()) return closed_ ? Receipt::kClosed : Receipt::kTimeout;
  *out = std::move(events_.front());
  events_.pop_front();
  return Receipt::kEvent;
}

bool EventQueue::closed() const {
  std::lock_guard lock(mu_);
  return closed_;
}

EventQueue::Receipt EventQueue::Receive(std::stop_token stop,
                                        std::chrono::steady_clock::time_point deadline,
                                        EventPtr* out) {
  std::unique_lock lock(mu_);
  bool ready = cv_.wait_until(lock, stop, deadline, [&] { return !events_.empty() || closed_; });
  // `ready` is the predicate's value, so a queued event is still delivered after a stop or past
  // the deadline.
  if (!ready) return stop.stop_requested() ? Receipt::kStopped : Receipt::kTimeout;
  if (events_.empty()) return Receipt::kClosed;
  *out = std::move(events_.front());
  events_.pop_front();
  return Receipt::kEvent;
}

}  // namespace vorlo::ext
