// HTTP/2 over TLS (after ALPN chose "h2"): each stream becomes a Request answered through a
// ResponseWriter by the server's handler, so handlers do not know the protocol version.
// Private to the server.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <functional>
#include <optional>
#include <string>

#include "base/context.h"
#include "http/server/request.h"
#include "http/server/response.h"
#include "http/server/server.h"
#include "http/server/transport.h"

namespace vorlo::http::server::internal {

struct H2Env {
  Transport* io = nullptr;
  const Options* opt = nullptr;
  std::string remote;
  // Cancelled when the client goes away or the server closes: every stream's context ends.
  Context conn_ctx;
  // True once the server shuts down: the connection sends GOAWAY and ends after its streams.
  std::function<bool()> stopping;
  // Marks the connection busy (streams running) or idle, for shutdown and eviction.
  std::function<void(bool busy)> set_busy;
  // Runs the handler for one request; never throws (a failure is answered 500 when it can be).
  std::function<void(const Context&, Request&, ResponseWriter&)> run;
};

// One HTTP/2 connection, served in turns on whichever thread calls Serve, one at a time. The
// connection's own handler threads (up to the stream limit) run while streams are open and end
// when it goes quiet, so that a connection waiting for its client's next frame can wait on an
// event loop and hold no thread at all. `env` must outlive the session.
class H2Session {
 public:
  // Sends the server's settings. The connection then waits for the client.
  explicit H2Session(const H2Env& env);
  // Sends what is left within the write time, cancels the handlers still running and waits
  // for them.
  ~H2Session();
  H2Session(const H2Session&) = delete;
  H2Session& operator=(const H2Session&) = delete;

  enum class Turn {
    kIdle,  // no stream, nothing to send: wait until the socket is readable or IdleDeadline
    kDone,  // over: destroy the session
  };
  // Serves until the connection is over or, with `park_when_idle`, until it has been quiet for
  // a moment (no stream, no handler, nothing unsent), when its threads have ended.
  Turn Serve(bool park_when_idle);
  // When a quiet connection ends for want of anything from the client.
  std::chrono::steady_clock::time_point IdleDeadline() const;

 private:
  struct State;
  std::unique_ptr<State> st_;
};

// Serves the connection on the calling thread until the client or the server ends it.
void ServeH2(const H2Env& env);

// The Content-Length field's value when it is a non-negative decimal number.
std::optional<int64_t> DeclaredLength(const Headers& headers);

// The Date header's value now, kept by the calling thread until its next call.
const std::string& CurrentDate(const Options& opt);

// The ALPN choice of TLS listeners: "h2", else "http/1.1", else none (an OpenSSL ALPN select
// callback).
int SelectHttpProtocol(SSL* ssl, const unsigned char** out, unsigned char* outlen,
                       const unsigned char* in, unsigned int inlen, void* arg);

}  // namespace vorlo::http::server::internal
