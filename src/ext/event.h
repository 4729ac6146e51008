// Events as the extensions see them: the envelope that sinks and buses receive, the sink and
// bus interfaces, and the bounded queue through which a bus hands events to one subscriber.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/time.h"

namespace vorlo::ext {

// One event. JSON keys: "id", "type", "version", "organization_id" (left out when empty),
// "marina_id" (left out when empty), "occurred_at", "data".
struct Event {
  std::string id;
  std::string type;
  int64_t version = 0;
  std::string organization_id;  // empty: none
  std::string marina_id;        // empty: an organisation-wide event
  Time occurred_at{};
  std::string data;  // the payload as raw JSON text
};

// Buses pass events around by shared, immutable reference, so a ring of recent events and any
// number of subscribers hold one copy of the data.
using EventPtr = std::shared_ptr<const Event>;

// Receives every dispatched event. Handle throws to have the event retried later.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void Handle(const Context& ctx, const Event& event) = 0;
  // A short text that prefixes the sink's errors.
  virtual std::string Name() const = 0;
};

// A bounded queue between one publishing thread and one reading subscriber. Pushing never
// waits: a full queue refuses the event. Closing wakes the reader, which first drains what
// was queued. Thread-safe.
class EventQueue {
 public:
  explicit EventQueue(size_t capacity);
  EventQueue(const EventQueue&) = delete;
  EventQueue& operator=(const EventQueue&) = delete;

  // Queues `event`; false when the queue is full or closed.
  bool TryPush(EventPtr event);
  // No event is accepted afterwards. A second call does nothing.
  void Close();
  bool closed() const;
  size_t capacity() const { return capacity_; }

  enum class Receipt { kEvent, kClosed, kTimeout, kStopped };
  // Waits for the next event until `deadline` or until `stop` is requested. kClosed only once
  // the queue is closed and empty.
  Receipt Receive(std::stop_token stop, std::chrono::steady_clock::time_point deadline,
                  EventPtr* out);
  // Takes the next event without waiting: kEvent, kClosed (closed and empty) or kTimeout
  // (nothing queued now).
  Receipt TryReceive(EventPtr* out);
  // Has `notify` called, on the pushing or closing thread and outside the queue's lock, after
  // each event queued and on Close: for a reader that does not wait in Receive. An empty
  // function ends that; once SetNotify returns, the previous function is no longer running
  // nor called again.
  void SetNotify(std::function<void()> notify);

 private:
  void Notify();

  const size_t capacity_;
  mutable std::mutex mu_;
  std::condition_variable_any cv_;
  std::deque<EventPtr> events_;
  bool closed_ = false;
  std::mutex notify_mu_;  // held while notify_ runs
  std::function<void()> notify_;
  std::atomic<bool> has_notify_ = false;
};

// One subscription of a bus: the queue to read and the function that ends the subscription.
// Cancelling closes the queue; cancelling twice does nothing.
struct Subscription {
  std::shared_ptr<EventQueue> events;
  std::function<void()> cancel;
};

// The live event bus. Publish must not wait for slow subscribers.
class EventBus {
 public:
  virtual ~EventBus() = default;
  virtual void Publish(const Context& ctx, EventPtr event) = 0;
  // Subscribes to the events of one marina. The subscription also ends when `ctx` is
  // cancelled.
  virtual Subscription Subscribe(const Context& ctx, std::string_view marina_id) = 0;
};

}  // namespace vorlo::ext
