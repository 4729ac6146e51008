// The admin application's server-sent event stream: one stream per open marina screen. A
// stream announces a reconnection delay, replays what the client missed (or tells it to
// resync), then forwards live events as small messages, with a heartbeat comment while idle.
// Each subscriber key (one per principal) may hold at most 5 streams at once.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "base/log.h"
#include "base/time.h"
#include "ext/event.h"
#include "http/server/response.h"
#include "http/sse/replay.h"

namespace vorlo::http::sse {

inline constexpr Sentinel kErrTooManyStreams{"sse: too many concurrent streams"};

// Thread-safe. A stream whose writer can hand it over (HTTP/1.1) is written by the server's
// event loop once its replay is out and holds no thread; otherwise it runs on its request's
// thread.
class Server {
 public:
  static constexpr int kMaxStreamsPerKey = 5;
  static constexpr std::chrono::seconds kHeartbeat{25};

  // `bus` is subscribed to; `replay` (may be null: no replay) is asked for missed events.
  // Both are borrowed and must outlive the server's streams.
  Server(ext::EventBus* bus, const ReplayBus* replay, log::Logger log,
         Duration beats = kHeartbeat);

  // Serves one stream until the client goes away (`ctx` is cancelled), a write fails or the
  // subscription ends; when `w` takes the stream over (ResponseWriter::HandOff), returns once
  // the replay is written and the server goes on with it. Throws only before anything is
  // written: kErrTooManyStreams, or the error of Subscribe. Callers check access to the marina
  // and choose the key ("user:…", "api_key:…", "device:…").
  void Serve(const Context& ctx, server::ResponseWriter& w, std::string_view subscriber_key,
             std::string_view marina_id, std::string_view last_event_id);

  // Streams currently open for the key.
  int Open(std::string_view subscriber_key) const;

 private:
  class Stream;
  bool Acquire(const std::string& key);
  void Release(const std::string& key);

  ext::EventBus* bus_;
  const ReplayBus* replay_;
  log::Logger log_;
  Duration beats_;
  mutable std::mutex mu_;
  std::map<std::string, int, std::less<>> open_;
};

// Writes one message of `event`: "id: <id>\nevent: <topic>\ndata: <json>\n\n". Nothing is
// written for an event whose type has no topic. Returns false when the write failed.
bool WriteEvent(server::ResponseWriter& w, const ext::Event& event);

}  // namespace vorlo::http::sse
