// How handlers answer. The server decides the framing: a body written completely before the
// handler returns goes out with Content-Length; a flushed or large body goes out chunked
// (HTTP/1.1) or delimited by closing the connection (HTTP/1.0). Middleware wraps a
// ResponseWriter to observe status and size. A writer belongs to the thread of its handler.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "http/server/headers.h"

namespace vorlo::http::server {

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

  bool wrote_header() const { return status() != 0; }
};

// The reason phrase of a status code ("Not Found"), or "" for an unknown code.
std::string_view StatusText(int status);

}  // namespace vorlo::http::server
