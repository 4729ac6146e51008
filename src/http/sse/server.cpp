#include "http/sse/server.h"

#include <optional>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "http/sse/message.h"

namespace vorlo::http::sse {

namespace {

using SteadyClock = std::chrono::steady_clock;

std::string EventText(const ext::Event& event) {
  Message m = MessageOf(event);
  if (m.topic.empty()) return {};
  return fmt::format("id: {}\nevent: {}\ndata: {}\n\n", event.id, m.topic, EncodeMessage(m));
}

}  // namespace

bool WriteEvent(server::ResponseWriter& w, const ext::Event& event) {
  std::string text = EventText(event);
  return text.empty() || w.Write(text);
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

// One open stream: its place under the key's cap, its subscription, and what the replay sent.
// The server's event loop drives it through LiveFeed; where the writer cannot hand the stream
// over, Serve drives it on the request's thread.
class Server::Stream final : public server::LiveFeed {
 public:
  Stream(Server* server, std::string key, ext::Subscription sub, Duration beats)
      : server_(server), key_(std::move(key)), sub_(std::move(sub)), beats_(beats) {}
  ~Stream() override { Stop(); }

  void Start(std::function<void()> wake) override {
    next_beat_ = SteadyClock::now() + beats_;
    sub_.events->SetNotify(std::move(wake));
  }

  std::optional<SteadyClock::time_point> Pump(std::string& out) override {
    ext::EventPtr ev;
    for (;;) {
      auto got = sub_.events->TryReceive(&ev);
      if (got == ext::EventQueue::Receipt::kClosed) return std::nullopt;
      if (got != ext::EventQueue::Receipt::kEvent) break;
      if (!replayed_.contains(ev->id)) out += EventText(*ev);
    }
    auto now = SteadyClock::now();
    if (now >= next_beat_) {
      out += ": ping\n\n";
      Beat(now);
    }
    return next_beat_;
  }

  void Stop() override {
    if (stopped_) return;
    stopped_ = true;
    sub_.events->SetNotify(nullptr);
    if (sub_.cancel) sub_.cancel();
    server_->Release(key_);
  }

  void Beat(SteadyClock::time_point now) {
    next_beat_ += beats_;
    if (next_beat_ <= now) next_beat_ = now + beats_;
  }

  Server* server_;
  std::string key_;
  ext::Subscription sub_;
  Duration beats_;
  std::set<std::string, std::less<>> replayed_;
  SteadyClock::time_point next_beat_{};
  bool stopped_ = false;
};

void Server::Serve(const Context& ctx, server::ResponseWriter& w, std::string_view subscriber_key,
                   std::string_view marina_id, std::string_view last_event_id) {
  std::string key(subscriber_key);
  if (!Acquire(key)) throw Error(kErrTooManyStreams);
  std::shared_ptr<Stream> stream;
  try {
    // Subscribed before the replay, so that no event published in between is lost; on a
    // context that the end of the handler does not cancel, as the stream may outlive it.
    ext::Subscription sub = bus_->Subscribe(ctx.WithoutCancel(), marina_id);
    stream = std::make_shared<Stream>(this, key, std::move(sub), beats_);
  } catch (...) {
    Release(key);
    throw;
  }

  // Handed over, the stream costs no thread once the replay is out; otherwise it holds this
  // one, which outlives the server's write timeout.
  bool on_loop = w.HandOff(stream);
  if (!on_loop) w.SetWriteDeadline(std::nullopt);
  auto& h = w.headers();
  h.Set("Content-Type", "text/event-stream");
  h.Set("Cache-Control", "no-store");
  h.Set("Connection", "keep-alive");
  h.Set("X-Accel-Buffering", "no");
  w.WriteHeader(200);
  if (!w.Write("retry: 3000\n\n")) return;

  if (!last_event_id.empty() && replay_ != nullptr) {
    if (auto missed = replay_->Since(marina_id, last_event_id)) {
      for (const ext::EventPtr& ev : *missed) {
        if (!WriteEvent(w, *ev)) return;
        stream->replayed_.insert(ev->id);
      }
    } else {
      // The resume point left the ring (or the server restarted): the client reloads.
      w.Write("event: resync\ndata: {}\n\n");
    }
  }
  if (!w.Flush() || on_loop) return;

  stream->next_beat_ = SteadyClock::now() + beats_;
  for (;;) {
    ext::EventPtr ev;
    switch (stream->sub_.events->Receive(ctx.StopToken(), stream->next_beat_, &ev)) {
      case ext::EventQueue::Receipt::kStopped:
      case ext::EventQueue::Receipt::kClosed:
        return;
      case ext::EventQueue::Receipt::kTimeout:
        if (ctx.Done()) return;
        if (!w.Write(": ping\n\n")) return;
        stream->Beat(SteadyClock::now());
        break;
      case ext::EventQueue::Receipt::kEvent:
        if (stream->replayed_.contains(ev->id)) continue;
        if (!WriteEvent(w, *ev)) return;
        break;
    }
    if (!w.Flush()) return;
  }
}

}  // namespace vorlo::http::sse
