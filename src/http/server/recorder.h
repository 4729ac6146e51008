// An in-memory ResponseWriter that records what a handler answers, for tests of handlers and
// middleware that need no socket.
#pragma once

#include <string>

#include "http/server/response.h"

namespace vorlo::http::server {

class ResponseRecorder : public ResponseWriter {
 public:
  Headers& headers() override { return headers_; }
  void WriteHeader(int status) override;
  bool Write(std::string_view data) override;
  bool Flush() override;
  int status() const override { return status_; }
  int64_t bytes_written() const override { return static_cast<int64_t>(body_.size()); }
  void SetWriteDeadline(std::optional<std::chrono::steady_clock::time_point>) override {}

  // The header fields as they stood when the status was sent.
  const Headers& sent_headers() const { return sent_headers_; }
  const std::string& body() const { return body_; }
  int flushes() const { return flushes_; }
  // When set, Write and Flush fail, as on a broken connection.
  void set_broken(bool broken) { broken_ = broken; }

 private:
  Headers headers_;
  Headers sent_headers_;
  std::string body_;
  int status_ = 0;
  int flushes_ = 0;
  bool broken_ = false;
};

}  // namespace vorlo::http::server
