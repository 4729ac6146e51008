// How handlers answer. The server decides the framing: a body written completely before the
// handler returns goes out with Content-Length; a flushed or large body goes out chunked
// (HTTP/1.1) or delimited by closing the connection (HTTP/1.0). Middleware wraps a
// ResponseWriter to observe status and size. A writer belongs to the thread of its handler.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "http/server/headers.h"

namespace vorlo::http::server {

// The rest of an answer that goes on without end (a live event stream), written by the server's
// event loop once the handler has returned, so that an open stream holds no thread. Start, Pump
// and Stop are called by the server, one at a time, from whichever thread holds the connection.
class LiveFeed {
 public:
  virtual ~LiveFeed() = default;
  // Called once when the server takes over, with the function that has the server call Pump
  // soon; `wake` may be called from any thread, at any time, also after the stream ended.
  virtual void Start(std::function<void()> wake) = 0;
  // Appends to `out` what is to be sent now (body bytes, framed by the server) and returns
  // when the feed wants to be asked again without a wake (its next heartbeat), or nullopt once
  // the answer is complete (after what it appended). Not called while the client has not yet
  // taken what the last call gave.
  virtual std::optional<std::chrono::steady_clock::time_point> Pump(std::string& out) = 0;
  // Called once when the stream ends for any reason (the client left or stopped reading, the
  // feed ended, the server shuts down), also when it never started because the handler failed.
  virtual void Stop() = 0;
};

class ResponseWriter {
 public:
  virtual ~ResponseWriter() = default;

  // The header fields of the answer; changes after WriteHeader have no effect.
  virtual Headers& headers() = 0;
  // Sends the status (once; later calls are ignored). Write calls it with 200 when needed.
  virtual void WriteHeader(int status) = 0;
  // Appends body bytes. Returns false when the connection failed or the write deadline
  // passed; every later write then fails too. For HEAD requests the bytes are dropped.
  virtual bool Write(std::string_view data) = 0;
  // Sends everything written so far to the client now. Returns false like Write.
  virtual bool Flush() = 0;

  // The status sent, or 0 before WriteHeader.
  virtual int status() const = 0;
  virtual int64_t bytes_written() const = 0;

  // Moves the point after which writes fail (the server sets it to the write timeout after
  // the request header). nullopt removes it, for long-lived streams such as server-sent
  // events.
  virtual void SetWriteDeadline(std::optional<std::chrono::steady_clock::time_point> deadline) = 0;

  // Asks the server to go on with this answer from `feed` once the handler returns, without
  // a thread: what the handler wrote before returning goes out first. Returns false when this
  // writer cannot (HTTP/2, a HEAD request, a body of declared length, a test's writer): the
  // caller then writes the stream itself and `feed` is left alone.
  virtual bool HandOff(std::shared_ptr<LiveFeed> feed) {
    (void)feed;
    return false;
  }

  bool wrote_header() const { return status() != 0; }
};

// The reason phrase of a status code ("Not Found"), or "" for an unknown code.
std::string_view StatusText(int status);

}  // namespace vorlo::http::server
