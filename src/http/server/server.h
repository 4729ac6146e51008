// The HTTP/1.1 server: listening sockets, plain or TLS, keep-alive with pipelined requests
// answered in order, the read/write/idle timeouts, streaming bodies both ways, cancellation of
// the request context when the client goes away, and graceful shutdown.
//
// Connections that wait for their client (a TLS handshake, a request header arriving, a
// kept-alive connection between requests) are parked on event loops, one per core, and hold
// no thread; a request whose header is complete runs its handler on a bounded pool.
//
// Handlers see only Request, ResponseWriter and the request Context, which is cancelled when
// the client disconnects (also while the handler waits for something else than the socket)
// and when the handler returns.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "base/log.h"
#include "http/server/request.h"
#include "http/server/response.h"

namespace vorlo::http::server {

using Handler = std::function<void(const Context&, Request&, ResponseWriter&)>;

// Whether the calling thread is one of a server's event loops, where nothing may wait. A TLS
// client hello callback (TLSConfig::FromNative) that would wait for something other than the
// client, such as a certificate being ordered, returns SSL_CLIENT_HELLO_RETRY there instead:
// the server then ends that handshake on a handler thread, where the callback is called again
// and may wait, while the loop goes on with its other connections.
bool OnEventLoop();

// Serve ended because of Shutdown or Close: the normal end of serving.
inline constexpr Sentinel kErrServerClosed{"http: Server closed"};
// A listen or accept failure.
inline constexpr Sentinel kErrListen{"http: listen failed"};
// A certificate or key could not be loaded.
inline constexpr Sentinel kErrTLSConfig{"http: invalid TLS configuration"};

// Server certificate and key for TLS listeners (TLS 1.2 or newer). Immutable and shareable.
class TLSConfig {
 public:
  // Loads a PEM certificate chain and its private key. Throws kErrTLSConfig.
  static std::shared_ptr<const TLSConfig> FromFiles(const std::string& cert_file,
                                                    const std::string& key_file);
  // Takes ownership of an SSL_CTX that the caller has set up (certificates chosen during the
  // handshake, say). A connection whose handshake selects "acme-tls/1" is closed right after
  // it: that protocol only proves control of a name to a certificate authority.
  static std::shared_ptr<const TLSConfig> FromNative(void* ssl_ctx);
  ~TLSConfig();
  TLSConfig(const TLSConfig&) = delete;
  TLSConfig& operator=(const TLSConfig&) = delete;

  // The OpenSSL SSL_CTX, for the server's own use.
  void* native() const { return ctx_; }

 private:
  explicit TLSConfig(void* ctx) : ctx_(ctx) {}
  void* ctx_;
};

// A listening TCP socket.
class Listener {
 public:
  // Listens on "host:port" (":8080" for every interface, "[::1]:0" for a free port on the
  // IPv6 loopback). Throws kErrListen.
  static std::unique_ptr<Listener> Listen(std::string_view address);
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  // The bound address as "ip:port" (with the port chosen by the system for port 0).
  const std::string& address() const { return address_; }
  int port() const { return port_; }
  int fd() const { return fd_; }

 private:
  Listener(int fd, std::string address, int port);
  int fd_;
  std::string address_;
  int port_;
};

// Readies the process for serving many clients: raises the open-file soft limit to the hard
// limit, and has the allocator serve large buffers (request bodies) from mmap so that they go
// back to the system as soon as they are freed. Returns the open-file limit now in force (0
// when it cannot be read). Call once at start, before the first Server is made: each server
// takes its connection caps from the limit then in force.
uint64_t PrepareProcess();

struct Options {
  // Time to read a request's header, counted from its first byte (the first request of a
  // connection: from the accept).
  std::chrono::nanoseconds read_header_timeout = std::chrono::seconds(10);
  // Time to read a whole request, body included, counted like the header time.
  std::chrono::nanoseconds read_timeout = std::chrono::seconds(60);
  // Time to write the response, counted from the end of the request header.
  std::chrono::nanoseconds write_timeout = std::chrono::seconds(60);
  // Time a kept-alive connection may wait for its next request.
  std::chrono::nanoseconds idle_timeout = std::chrono::seconds(120);
  // Largest request header; a larger one is answered 431.
  size_t max_header_bytes = 65536;
  // Listener tag carried by every request: "server", "lan" or "loopback" (anything else is
  // taken as "server").
  std::string listener_tag = "server";
  // TLS configuration; plain HTTP when absent.
  std::shared_ptr<const TLSConfig> tls;
  // Receives the server's own diagnostics (failed handshakes, malformed requests) at warn
  // level and handler failures at error level.
  log::Logger logger;
  // The parent of every request context (values such as the process logger travel here).
  Context base_context;
  // Source of the Date header; the system clock when empty.
  std::function<std::chrono::system_clock::time_point()> now;
  // Threads that run handlers; 0 gives four per core, at least 16. A live stream's handler
  // leaves the pool (another thread takes its place), so streams never use it up.
  int handler_threads = 0;
  // Requests with a complete header that may wait for a handler thread; 0 gives 1024. A
  // request past the queue, or one that waited in it beyond its header time, is answered 503
  // with Retry-After and its connection closed.
  size_t handler_queue = 0;
  // Tells which requests the handler answers at once: without waiting on anything but the CPU
  // (no database, no other server) and with a small answer, such as a refusal for want of
  // credentials. Such a request, when it arrived whole, runs on its connection's event loop
  // instead of being handed to the pool and back. Its answer is written without waiting: what
  // the socket does not take at once is kept and sent as the client reads, before anything
  // more is read from it. Called on the loop, with the request as parsed; empty: every request
  // runs on the pool.
  std::function<bool(const Request&)> quick;
  // Event loops; 0 gives one per core that the process may run on.
  int loops = 0;
};

// Serves one or more listeners with one handler. Open connections are capped at three quarters
// of the open-file limit (at most 16384) and at half of that per client address; a connection
// over a cap is answered 503 and closed, and near the caps the longest-idle kept-alive
// connections are closed to make room. Thread-safe: Serve runs on its own thread
// per listener; Shutdown and Close may be called from any thread. The state that the loops
// and handler threads use is shared with them, so destroying the Server while handlers still
// run is safe: the destructor closes everything (as Close) and does not wait.
class Server {
 public:
  Server(Handler handler, Options options);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Accepts connections on `listener` until Shutdown or Close, then throws an error that is
  // kErrServerClosed; an accept failure throws kErrListen. Takes ownership of the listener.
  void Serve(std::unique_ptr<Listener> listener);

  // Stops accepting, closes idle connections and waits for requests in progress to finish,
  // connections closing as their response ends. Throws ctx.Err() (for example
  // kErrDeadlineExceeded) when ctx ends first; the requests are then no longer awaited but
  // not interrupted.
  void Shutdown(const Context& ctx);

  // Closes every listener and connection at once and cancels every request context.
  void Close();

  // Number of open connections, and of requests whose handler is running or whose live
  // stream (ResponseWriter::HandOff) is still open: once Close has been called and this is
  // 0, nothing that a handler or a feed uses is touched again.
  int open_connections() const;
  int active_requests() const;
  bool tls() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace vorlo::http::server
