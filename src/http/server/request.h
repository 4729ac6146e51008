// One HTTP request as handlers see it: request line, header fields, where it came from, and its
// body as a stream. The server owns the Request for the duration of the handler call; handlers
// and middleware may change it in place (headers, body limit, body replacement). Not
// thread-safe: it belongs to the thread that runs the handler.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "http/server/headers.h"

namespace vorlo::http::server {

// Reading the body went beyond its limit (see Body::LimitTo).
inline constexpr Sentinel kErrBodyTooLarge{"http: request body too large"};
// The body could not be read: the client went away, was too slow, or sent a malformed body.
inline constexpr Sentinel kErrBodyRead{"http: request body read failed"};

// Where the bytes of a body come from; the server reads them from the connection.
class BodySource {
 public:
  virtual ~BodySource() = default;
  // Reads up to buf.size() bytes; returns 0 at the end of the body. Throws kErrBodyRead.
  virtual size_t Read(std::span<char> buf) = 0;
  // An in-memory source that nothing has read yet hands its bytes over whole, without a
  // copy; every other source returns nullopt.
  virtual std::optional<std::string> TakeAll() { return std::nullopt; }
};

// The request body as a stream with a size cap. Nothing is buffered unless a caller asks for
// the whole body (ReadAll).
class Body {
 public:
  Body() = default;
  Body(std::unique_ptr<BodySource> source, std::optional<int64_t> declared_length);
  Body(const Body&) = delete;
  Body& operator=(const Body&) = delete;

  // True when the request has a body (a declared length above 0 or a chunked body).
  bool present() const { return source_ != nullptr; }
  // The length the client declared with Content-Length, if any.
  std::optional<int64_t> declared_length() const { return declared_length_; }

  // Caps the body at `max` bytes (a negative value counts as 0). A cap never rises: the
  // smaller of the current and the new cap governs.
  void LimitTo(int64_t max);
  // The current cap; -1 when there is none.
  int64_t limit() const { return limit_; }
  // True when the declared length already exceeds the cap, so reading would fail.
  bool DeclaredTooLarge() const;

  // Reads up to buf.size() bytes; returns 0 at the end. Throws kErrBodyTooLarge when the
  // body goes beyond the cap (without reading at all when the declared length does), and
  // kErrBodyRead when the connection fails.
  size_t Read(std::span<char> buf);
  // Reads the rest of the body into one buffer (sized once from a declared length within the
  // cap); throws like Read. `on_bytes`, when given, sees every piece as it arrives, for a
  // caller that hashes the body on the way in.
  std::string ReadAll(const std::function<void(std::string_view)>& on_bytes = {});
  // True once Read has returned 0.
  bool finished() const { return finished_; }
  int64_t bytes_read() const { return read_; }

  // Makes `bytes` the whole body from now on (a handler that has read the body hands it
  // back for a second reader).
  void Replace(std::string bytes);
  // Swaps in another source, keeping the cap (used by the server and by body wrappers).
  void Reset(std::unique_ptr<BodySource> source, std::optional<int64_t> declared_length);

 private:
  std::unique_ptr<BodySource> source_;
  std::optional<int64_t> declared_length_;
  int64_t limit_ = -1;
  int64_t read_ = 0;
  bool finished_ = false;
  bool exceeded_ = false;
};

class Request {
 public:
  // A request as the server builds it. `target` is the request target exactly as received.
  // Throws kErrBadTarget when the target's path cannot be decoded.
  Request(std::string method, std::string target, int version, Headers headers);

  // A request with an in-memory body, for tests and internal re-dispatch.
  static std::unique_ptr<Request> ForTest(std::string method, std::string target,
                                          Headers headers = {}, std::string body = {});

  Request(const Request&) = delete;
  Request& operator=(const Request&) = delete;

  const std::string& method() const { return method_; }
  const std::string& target() const { return target_; }
  // The path of the target, percent-decoded ("/a%20b" gives "/a b").
  const std::string& path() const { return path_; }
  // The path of the target as received, before decoding.
  const std::string& raw_path() const { return raw_path_; }
  // The query after "?", without it, as received.
  const std::string& raw_query() const { return raw_query_; }
  // 11 for HTTP/1.1, 10 for HTTP/1.0.
  int version() const { return version_; }

  const Headers& headers() const { return headers_; }
  Headers& headers() { return headers_; }
  std::string_view host() const { return headers_.Get("Host"); }

  // The direct peer as "ip:port" ("[::1]:5000" for IPv6).
  const std::string& remote_address() const { return remote_address_; }
  // The tag of the listener that accepted the connection: "server", "lan" or "loopback".
  const std::string& listener_tag() const { return listener_tag_; }
  bool tls() const { return tls_; }
  bool IsHead() const { return method_ == "HEAD"; }

  Body& body() { return body_; }
  const Body& body() const { return body_; }

  void set_remote_address(std::string a) { remote_address_ = std::move(a); }
  void set_listener_tag(std::string t) { listener_tag_ = std::move(t); }
  void set_tls(bool tls) { tls_ = tls; }
  void set_body(std::unique_ptr<BodySource> source, std::optional<int64_t> declared_length);

 private:
  std::string method_;
  std::string target_;
  std::string path_;
  std::string raw_path_;
  std::string raw_query_;
  int version_;
  Headers headers_;
  std::string remote_address_;
  std::string listener_tag_ = "server";
  bool tls_ = false;
  Body body_;
};

// The request target is not a valid origin-form or absolute-form target.
inline constexpr Sentinel kErrBadTarget{"http: malformed request target"};

}  // namespace vorlo::http::server
