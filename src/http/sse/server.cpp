#include "http/sse/server.h"

#include <optional>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "http/sse/message.h"

namespace vorlo::http::sse {

bool WriteEvent(server::ResponseWriter& w, const ext::Event& event) {
  Message m = MessageOf(event);
  if (m.topic.empty()) return true;
  return w.Write(fmt::format("id: {}\nevent: {}\ndata: {}\n\n", event.id, m.topic,
                             EncodeMessage(m)));
}

Server::Server(ext::EventBus* bus, const ReplayBus* replay, log::Logger log, Duration beats)
    : bus_(bus), replay_(replay), log_(std::move(log)), beats_(beats) {}

bool Server::Acquire(const std::string& key) {
  std::lock_guard lock(mu_);
  int& n = open_[key];
  if (n >= kMaxStreamsPerKey) return false;
  ++n;
  return true;
}

void Server::Release(const std::string& key) {
  std::lock_guard lock(mu_);
  auto it = open_.find(key);
  if (it == open_.end()) return;
  if (--it->second <= 0) open_.erase(it);
}

int Server::Open(std::string_view subscriber_key) const {
  std::lock_guard lock(mu_);
  auto it = open_.find(subscriber_key);
  return it == open_.end() ? 0 : it->second;
}

void Server::Serve(const Context& ctx, server::ResponseWriter& w, std::string_view subscriber_key,
                   std::string_view marina_id, std::string_view last_event_id) {
  std::string key(subscriber_key);
  if (!Acquire(key)) throw Error(kErrTooManyStreams);
  struct Releaser {
    Server* s;
    std::string key;
    ~Releaser() { s->Release(key); }
  } releaser{this, key};

  // Subscribed before the replay, so that no event published in between is lost.
  ext::Subscription sub = bus_->Subscribe(ctx, marina_id);
  struct Unsubscriber {
    std::function<void()> cancel;
    ~Unsubscriber() {
      if (cancel) cancel();
    }
  } unsubscriber{sub.cancel};

  w.SetWriteDeadline(std::nullopt);  // a stream outlives the server's write timeout
  auto& h = w.headers();
  h.Set("Content-Type", "text/event-stream");
  h.Set("Cache-Control", "no-store");
  h.Set("Connection", "keep-alive");
  h.Set("X-Accel-Buffering", "no");
  w.WriteHeader(200);
  if (!w.Write("retry: 3000\n\n")) return;

  std::set<std::string, std::less<>> replayed;
  if (!last_event_id.empty() && replay_ != nullptr) {
    if (auto missed = replay_->Since(marina_id, last_event_id)) {
      for (const ext::EventPtr& ev : *missed) {
        if (!WriteEvent(w, *ev)) return;
        replayed.insert(ev->id);
      }
    } else {
      // The resume point left the ring (or the server restarted): the client reloads.
      w.Write("event: resync\ndata: {}\n\n");
    }
  }
  w.Flush();

  using SteadyClock = std::chrono::steady_clock;
  auto next_beat = SteadyClock::now() + beats_;
  for (;;) {
    ext::EventPtr ev;
    switch (sub.events->Receive(ctx.StopToken(), next_beat, &ev)) {
      case ext::EventQueue::Receipt::kStopped:
      case ext::EventQueue::Receipt::kClosed:
        return;
      case ext::EventQueue::Receipt::kTimeout:
        if (ctx.Done()) return;
        if (!w.Write(": ping\n\n")) return;
        next_beat += beats_;
        if (next_beat <= SteadyClock::now()) next_beat = SteadyClock::now() + beats_;
        break;
      case ext::EventQueue::Receipt::kEvent:
        if (replayed.contains(ev->id)) continue;
        if (!WriteEvent(w, *ev)) return;
        break;
    }
    if (!w.Flush()) return;
  }
}

}  // namespace vorlo::http::sse
