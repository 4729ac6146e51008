#include "http/server/server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <malloc.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/error.hpp>
#include <fmt/format.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include "http/server/h2.h"
#include "http/server/loop.h"
#include "http/server/transport.h"

namespace vorlo::http::server {

bool OnEventLoop() { return internal::OnLoopThread(); }

namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using internal::IoStatus;
using internal::kNoDeadline;
using internal::SteadyTime;
using internal::Transport;

namespace {

SteadyTime Now() { return std::chrono::steady_clock::now(); }
// A deadline that has always passed: the I/O call does what it can now and does not wait.
constexpr SteadyTime kNoWait{};
// How long a handler thread waits for the next request on its connection before it parks the
// connection on the loop.
constexpr auto kLinger = std::chrono::milliseconds(1);
// Pipelined requests that a loop answers in a row on one connection before the others get
// their turn (the rest go to the pool).
constexpr int kMaxAtOnce = 16;

// Unread request bodies up to this size are read and dropped so the connection can be kept.
constexpr int64_t kMaxDrainBytes = 256 * 1024;
// A request body up to this size is awaited on the event loop before the handler runs, so that
// a client that trickles a small body holds no handler thread meanwhile.
constexpr size_t kMaxAwaitedBody = 64 * 1024;
// Bodies up to this size are held back so that a complete answer gets a Content-Length.
constexpr size_t kResponseBuffer = 4096;
// Longest chunk-size line, extensions included, of a chunked request body. Real clients send
// a few hex digits; the bound keeps a line that never ends from growing the read buffer.
constexpr size_t kMaxChunkLine = 4096;
// Open connections take this share of the open-file limit; the rest is left for the database,
// files and pipes.
constexpr uint64_t kConnectionShareNum = 3;
constexpr uint64_t kConnectionShareDen = 4;
constexpr uint64_t kMaxConnectionCap = 16384;
// Event loops per server: one per core up to this many.
constexpr size_t kMaxLoops = 16;
// Allocations from this size on come straight from mmap and go back to the system on free.
constexpr int kMmapThreshold = 256 * 1024;

std::string ErrnoText(int e) { return std::strerror(e); }

// Two scans for one character each: find_first_of would look every character up in a set, which
// made it a twentieth of the server's time in the header block of every answer.
bool HasLineBreak(std::string_view s) {
  return s.find('\r') != std::string_view::npos || s.find('\n') != std::string_view::npos;
}

// A connection's read buffer, and the few that this thread keeps for the next connection that
// reads: a kept-alive connection gives its buffer back while it waits, and allocating and
// clearing one for every request would cost more than the request's own parsing.
constexpr size_t kReadBuffer = 16384;
constexpr size_t kKeptBuffers = 2;
thread_local std::vector<std::vector<char>> kept_buffers;

void TakeBuffer(std::vector<char>& buf) {
  if (!kept_buffers.empty()) {
    buf.swap(kept_buffers.back());
    kept_buffers.pop_back();
    return;
  }
  buf.resize(kReadBuffer);
}

void GiveBackBuffer(std::vector<char>& buf) {
  if (buf.size() == kReadBuffer && kept_buffers.size() < kKeptBuffers) {
    kept_buffers.push_back(std::move(buf));
  }
  std::vector<char>().swap(buf);
}

std::string FormatAddress(const sockaddr_storage& ss) {
  char host[INET6_ADDRSTRLEN] = {};
  if (ss.ss_family == AF_INET) {
    const auto& a = reinterpret_cast<const sockaddr_in&>(ss);
    inet_ntop(AF_INET, &a.sin_addr, host, sizeof host);
    return fmt::format("{}:{}", host, ntohs(a.sin_port));
  }
  if (ss.ss_family == AF_INET6) {
    const auto& a = reinterpret_cast<const sockaddr_in6&>(ss);
    if (IN6_IS_ADDR_V4MAPPED(&a.sin6_addr)) {
      inet_ntop(AF_INET, &a.sin6_addr.s6_addr[12], host, sizeof host);
      return fmt::format("{}:{}", host, ntohs(a.sin6_port));
    }
    inet_ntop(AF_INET6, &a.sin6_addr, host, sizeof host);
    return fmt::format("[{}]:{}", host, ntohs(a.sin6_port));
  }
  return "";
}

int PortOf(const sockaddr_storage& ss) {
  if (ss.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(ss).sin_port);
  if (ss.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(ss).sin6_port);
  return 0;
}

// The peer's IP address without the port: the unit of the per-client connection cap.
std::string PeerKey(const std::string& remote) {
  size_t colon = remote.rfind(':');
  return colon == std::string::npos ? remote : remote.substr(0, colon);
}

std::string_view TrimOWS(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Checks the request's message framing: a Transfer-Encoding must end in a single "chunked",
// so that the body's end is known and nothing after it can be read as a further request.
// Returns 0 when the framing is sound, else the status of the answer after which the
// connection is closed.
int FramingStatus(const Headers& headers, int version) {
  std::vector<std::string_view> values = headers.Values("Transfer-Encoding");
  if (values.empty()) return 0;
  // HTTP/1.0 has no transfer codings; a Content-Length beside one is a smuggling attempt.
  if (version == 10 || headers.Has("Content-Length")) return 400;
  std::vector<std::string_view> codings;
  for (std::string_view v : values) {
    while (!v.empty()) {
      size_t comma = v.find(',');
      std::string_view item = v.substr(0, comma);
      v = comma == std::string_view::npos ? std::string_view() : v.substr(comma + 1);
      item = TrimOWS(item.substr(0, item.find(';')));
      if (!item.empty()) codings.push_back(item);
    }
  }
  if (codings.empty()) return 400;
  static constexpr std::string_view kKnown[] = {"chunked", "gzip",     "x-gzip",
                                                "deflate", "compress", "x-compress"};
  int chunked = 0;
  for (std::string_view c : codings) {
    bool known = false;
    for (std::string_view k : kKnown) known = known || EqualFold(c, k);
    if (!known) return 501;
    if (EqualFold(c, "chunked")) ++chunked;
  }
  if (!EqualFold(codings.back(), "chunked") || chunked > 1) return 400;
  // A compression below the chunking is a coding this server does not decode.
  if (codings.size() > 1) return 501;
  return 0;
}

// Whether the unparsed bytes of a chunked body, which the parser left waiting for the end of
// a chunk-size line or of the trailer section, have outgrown what a sound client sends: a
// chunk line of kMaxChunkLine bytes, or a trailer section larger than `max_trailer`.
bool ChunkFramingOverrun(std::string_view pending, size_t max_trailer) {
  std::string_view rest = pending;
  // The line break that ends the previous chunk's data counts as part of the next line.
  if (rest.starts_with("\r\n")) rest.remove_prefix(2);
  size_t eol = rest.find("\r\n");
  if (eol == std::string_view::npos) return rest.size() > kMaxChunkLine;
  if (eol > kMaxChunkLine) return true;
  // A complete line that the parser did not take is the last chunk's: the trailer follows.
  return rest.size() - eol - 2 > max_trailer;
}

std::string HttpDate(std::chrono::system_clock::time_point t) {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  auto secs = std::chrono::floor<std::chrono::seconds>(t);
  auto days = std::chrono::floor<std::chrono::days>(secs);
  std::chrono::year_month_day ymd{days};
  std::chrono::hh_mm_ss hms{secs - days};
  unsigned wd = std::chrono::weekday{days}.c_encoding();
  return fmt::format("{}, {:02} {} {} {:02}:{:02}:{:02} GMT", kDays[wd],
                     static_cast<unsigned>(ymd.day()),
                     kMonths[static_cast<unsigned>(ymd.month()) - 1],
                     static_cast<int>(ymd.year()), hms.hours().count(),
                     hms.minutes().count(), hms.seconds().count());
}

// The cores this process may run on: the machine's, or fewer when its affinity is narrowed
// (taskset, a container's cpuset). Loops and handler threads beyond them only take turns.
unsigned UsableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

void IgnoreSigpipe() {
  // OpenSSL writes to the socket with write(2), which raises SIGPIPE on a connection the peer
  // has reset; a server must survive that, so the signal is ignored unless someone set a
  // handler of their own.
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction old {};
    if (sigaction(SIGPIPE, nullptr, &old) == 0 && old.sa_handler == SIG_DFL) {
      std::signal(SIGPIPE, SIG_IGN);
    }
  });
}

// The request parser: collects the request line and fields, and copies body bytes into the
// buffer of whoever reads the body.
class RequestParser : public bhttp::basic_parser<true> {
 public:
  std::string method;
  std::string target;
  int version = 11;
  Headers headers;
  // Body sink, set for each read.
  char* out = nullptr;
  size_t out_cap = 0;
  size_t out_len = 0;
  // Bound of a chunked body's trailer section (the header limit).
  size_t trailer_limit = 0;
  size_t trailer_bytes = 0;

 private:
  void on_request_impl(bhttp::verb, beast::string_view m, beast::string_view t, int v,
                       beast::error_code&) override {
    method.assign(m.data(), m.size());
    target.assign(t.data(), t.size());
    version = v;
  }
  void on_response_impl(int, beast::string_view, int, beast::error_code&) override {}
  void on_field_impl(bhttp::field, beast::string_view name, beast::string_view value,
                     beast::error_code& ec) override {
    if (is_header_done()) {
      // A trailer field: nothing here reads them, but they count against the bound.
      trailer_bytes += name.size() + value.size() + 4;
      if (trailer_bytes > trailer_limit) ec = bhttp::error::header_limit;
      return;
    }
    headers.Add(std::string_view(name.data(), name.size()),
                std::string_view(value.data(), value.size()));
  }
  void on_header_impl(beast::error_code&) override {}
  void on_body_init_impl(const boost::optional<std::uint64_t>&, beast::error_code&) override {}
  std::size_t on_body_impl(beast::string_view body, beast::error_code& ec) override {
    size_t n = std::min(body.size(), out_cap - out_len);
    if (n > 0) std::memcpy(out + out_len, body.data(), n);
    out_len += n;
    if (n < body.size()) ec = bhttp::error::need_buffer;
    return n;
  }
  void on_chunk_header_impl(std::uint64_t, beast::string_view ext,
                            beast::error_code& ec) override {
    if (ext.size() > kMaxChunkLine) ec = bhttp::error::bad_chunk_extension;
  }
  std::size_t on_chunk_body_impl(std::uint64_t, beast::string_view body,
                                 beast::error_code& ec) override {
    return on_body_impl(body, ec);
  }
  void on_finish_impl(beast::error_code&) override {}
};

}  // namespace

int internal::SelectHttpProtocol(SSL*, const unsigned char** out, unsigned char* outlen,
                                 const unsigned char* in, unsigned int inlen, void*) {
  static const unsigned char kProtocols[] = {2, 'h', '2', 8, 'h', 't', 't', 'p', '/', '1', '.', '1'};
  unsigned char* selected = nullptr;
  if (SSL_select_next_proto(&selected, outlen, kProtocols, sizeof kProtocols, in, inlen) ==
      OPENSSL_NPN_NEGOTIATED) {
    *out = selected;
    return SSL_TLSEXT_ERR_OK;
  }
  return SSL_TLSEXT_ERR_NOACK;
}

// The Date header's value; formatting it costs more than the rest of a small answer and it
// changes once a second.
const std::string& internal::CurrentDate(const Options& opt) {
  thread_local std::chrono::sys_seconds cached_second{};
  thread_local std::string cached_date;
  auto second = std::chrono::floor<std::chrono::seconds>(opt.now ? opt.now() : std::chrono::system_clock::now());
  if (second != cached_second || cached_date.empty()) {
    cached_second = second;
    cached_date = HttpDate(second);
  }
  return cached_date;
}

// ---------------------------------------------------------------------------------------------
// TLS configuration and listeners.

TLSConfig::~TLSConfig() { SSL_CTX_free(static_cast<SSL_CTX*>(ctx_)); }

std::shared_ptr<const TLSConfig> TLSConfig::FromFiles(const std::string& cert_file,
                                                      const std::string& key_file) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (ctx == nullptr) throw Error(kErrTLSConfig);
  std::shared_ptr<const TLSConfig> config(new TLSConfig(ctx));
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  SSL_CTX_set_options(ctx, SSL_OP_IGNORE_UNEXPECTED_EOF | SSL_OP_NO_RENEGOTIATION);
  SSL_CTX_set_mode(ctx, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  auto fail = [&](std::string_view what) -> Error {
    unsigned long e = ERR_get_error();
    char buf[256] = "unknown error";
    if (e != 0) ERR_error_string_n(e, buf, sizeof buf);
    ERR_clear_error();
    return errors::Detail(Error(kErrTLSConfig), fmt::format("{}: {}", what, buf));
  };
  if (SSL_CTX_use_certificate_chain_file(ctx, cert_file.c_str()) != 1) throw fail("certificate");
  if (SSL_CTX_use_PrivateKey_file(ctx, key_file.c_str(), SSL_FILETYPE_PEM) != 1) {
    throw fail("private key");
  }
  if (SSL_CTX_check_private_key(ctx) != 1) throw fail("key does not match the certificate");
  SSL_CTX_set_alpn_select_cb(ctx, &internal::SelectHttpProtocol, nullptr);
  IgnoreSigpipe();
  return config;
}

std::shared_ptr<const TLSConfig> TLSConfig::FromNative(void* ssl_ctx) {
  IgnoreSigpipe();
  return std::shared_ptr<const TLSConfig>(new TLSConfig(ssl_ctx));
}

Listener::Listener(int fd, std::string address, int port)
    : fd_(fd), address_(std::move(address)), port_(port) {}

Listener::~Listener() {
  if (fd_ >= 0) ::close(fd_);
}

std::unique_ptr<Listener> Listener::Listen(std::string_view address) {
  size_t colon = address.rfind(':');
  if (colon == std::string_view::npos) {
    throw errors::Detail(Error(kErrListen), fmt::format("missing port in address {}", address));
  }
  std::string host(address.substr(0, colon));
  std::string port(address.substr(colon + 1));
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  addrinfo hints{};
  hints.ai_family = host.empty() ? AF_INET6 : AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* res = nullptr;
  int rc = ::getaddrinfo(host.empty() ? nullptr : host.c_str(), port.c_str(), &hints, &res);
  if (rc != 0 && host.empty()) {
    hints.ai_family = AF_INET;
    rc = ::getaddrinfo(nullptr, port.c_str(), &hints, &res);
  }
  if (rc != 0) {
    throw errors::Detail(Error(kErrListen),
                         fmt::format("listen tcp {}: {}", address, gai_strerror(rc)));
  }
  std::string last_error = "no address";
  for (addrinfo* ai = res; ai != nullptr; ai = ai->ai_next) {
    int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                      ai->ai_protocol);
    if (fd < 0) {
      last_error = ErrnoText(errno);
      continue;
    }
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (ai->ai_family == AF_INET6 && host.empty()) {
      int zero = 0;
      ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero);
    }
    if (::bind(fd, ai->ai_addr, ai->ai_addrlen) != 0 || ::listen(fd, SOMAXCONN) != 0) {
      last_error = ErrnoText(errno);
      ::close(fd);
      continue;
    }
    ::freeaddrinfo(res);
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len);
    return std::unique_ptr<Listener>(new Listener(fd, FormatAddress(ss), PortOf(ss)));
  }
  ::freeaddrinfo(res);
  throw errors::Detail(Error(kErrListen), fmt::format("listen tcp {}: {}", address, last_error));
}

// ---------------------------------------------------------------------------------------------
// Shared state.

struct Conn {
  uint64_t id = 0;
  int fd = -1;
  std::string remote;
  std::string peer;  // the remote IP address, without port
  SteadyTime accepted{};
  // Counted against the connection caps; false once the connection was evicted (its
  // descriptor is as good as free) or has ended.
  bool counted = false;  // guarded by the server's mutex
  // Guarded by the mutex: the state that other threads (shutdown, the disconnect monitor)
  // look at.
  std::mutex mu;
  bool idle = true;
  bool kept_alive = false;  // idle after an answer, waiting for the next request
  SteadyTime idle_since{};
  bool closed = false;     // Close or Shutdown shut the socket down
  bool peer_gone = false;  // the peer closed or reset the connection
  std::optional<CancelFunc> cancel;

  void ShutSocket() {
    if (!closed) {
      closed = true;
      ::shutdown(fd, SHUT_RDWR);
    }
  }
};

struct Server::State {
  Handler handler;
  Options opt;

  mutable std::mutex mu;
  std::condition_variable cv;
  // Read without the mutex on every request; written under it.
  std::atomic<bool> shutting_down = false;
  bool closed = false;
  uint64_t next_id = 1;
  std::map<uint64_t, std::shared_ptr<Conn>> conns;
  // Connection caps and the counts they apply to (see Admit).
  int max_conns = 0;
  int max_per_peer = 0;
  int counted = 0;
  std::map<std::string, int, std::less<>> per_peer;
  std::atomic<int64_t> rejected = 0;
  std::atomic<int64_t> last_reject_log = 0;
  std::vector<int> serve_wakers;  // eventfds of running Serve loops
  int serving = 0;
  std::atomic<int> active = 0;

  // The disconnect monitor: one epoll set over every connection, waiting for hang-ups only.
  int epfd = -1;
  int monitor_wake = -1;
  bool monitor_running = false;

  // The event loops where connections wait for their client, one per core, and the pool
  // that runs the handlers.
  std::vector<std::unique_ptr<internal::Loop>> loops;
  std::shared_ptr<internal::Pool> pool;
  std::atomic<int64_t> refused_busy = 0;
  std::atomic<int64_t> last_busy_log = 0;

  ~State() {
    if (epfd >= 0) ::close(epfd);
    if (monitor_wake >= 0) ::close(monitor_wake);
  }

  void WakeLocked() {
    uint64_t one = 1;
    for (int fd : serve_wakers) (void)!::write(fd, &one, sizeof one);
    if (monitor_wake >= 0) (void)!::write(monitor_wake, &one, sizeof one);
    for (auto& l : loops) l->Wake();
  }

  // Whether everything has ended after Close: the loops and the monitor may stop.
  bool FinishedLocked() const { return closed && conns.empty() && serving == 0; }

  // Starts the event loops, one per core, with the first connection: a server that is made
  // and never reached costs no descriptors or threads for them. Throws Error when a loop
  // cannot be made.
  void StartLoopsLocked(const std::shared_ptr<State>& self) {
    if (!loops.empty()) return;
    size_t n = opt.loops > 0 ? static_cast<size_t>(opt.loops)
                             : std::min<size_t>(UsableCores(), kMaxLoops);
    std::vector<std::unique_ptr<internal::Loop>> made;
    for (size_t i = 0; i < n; ++i) made.push_back(std::make_unique<internal::Loop>());
    loops = std::move(made);
    for (auto& loop : loops) {
      internal::Loop* l = loop.get();
      std::thread([st = self, l] {
        l->Run([&st] {
          std::lock_guard lock(st->mu);
          return st->FinishedLocked();
        });
      }).detach();
    }
  }

  void Log(log::Level level, std::string_view msg, std::initializer_list<log::Attr> attrs) {
    opt.logger.Log(level, msg, attrs);
  }

  void UncountLocked(Conn& c) {
    if (!c.counted) return;
    c.counted = false;
    --counted;
    auto it = per_peer.find(c.peer);
    if (it != per_peer.end() && --it->second <= 0) per_peer.erase(it);
  }

  // Closes the longest-idle kept-alive connection (of `peer` only, when given); false when
  // there is none. Its thread ends on its own; the descriptor is counted free from now.
  bool EvictIdleLocked(const std::string* peer) {
    std::shared_ptr<Conn> oldest;
    for (auto& [id, c] : conns) {
      if (!c->counted || (peer != nullptr && c->peer != *peer)) continue;
      std::lock_guard lock(c->mu);
      if (!c->idle || !c->kept_alive || c->closed) continue;
      if (!oldest || c->idle_since < oldest->idle_since) oldest = c;
    }
    if (!oldest) return false;
    {
      std::lock_guard lock(oldest->mu);
      if (!oldest->idle || oldest->closed) return false;
      oldest->ShutSocket();
    }
    UncountLocked(*oldest);
    return true;
  }

  // Decides whether a new connection from `peer` may be served and counts it. Near the overall
  // cap, and at the peer's own cap, idle kept-alive connections make room first: a client
  // holding idle connections cannot lock others out.
  bool AdmitLocked(Conn& c) {
    auto it = per_peer.find(c.peer);
    int mine = it == per_peer.end() ? 0 : it->second;
    if (mine >= max_per_peer && !EvictIdleLocked(&c.peer)) return false;
    int headroom = std::max(1, max_conns / 16);
    if (counted >= max_conns - headroom) EvictIdleLocked(nullptr);
    if (counted >= max_conns) return false;
    ++per_peer[c.peer];
    ++counted;
    c.counted = true;
    return true;
  }
};

namespace {

using State = Server::State;

void RunMonitor(std::shared_ptr<State> st) {
  epoll_event events[64];
  for (;;) {
    int n = ::epoll_wait(st->epfd, events, 64, -1);
    if (n < 0 && errno != EINTR) break;
    for (int i = 0; i < n; ++i) {
      uint64_t id = events[i].data.u64;
      if (id == 0) {  // the wake-up descriptor
        uint64_t v;
        (void)!::read(st->monitor_wake, &v, sizeof v);
        continue;
      }
      std::shared_ptr<Conn> c;
      {
        std::lock_guard lock(st->mu);
        auto it = st->conns.find(id);
        if (it != st->conns.end()) c = it->second;
      }
      if (!c) continue;
      std::lock_guard lock(c->mu);
      c->peer_gone = true;
      if (c->cancel) (*c->cancel)();
    }
    std::lock_guard lock(st->mu);
    if (st->closed && st->conns.empty() && st->serving == 0) {
      st->monitor_running = false;
      break;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// One connection.

class Connection;

class ConnBody : public BodySource {
 public:
  explicit ConnBody(Connection& c) : c_(c) {}
  size_t Read(std::span<char> buf) override;

 private:
  Connection& c_;
};

class Response : public ResponseWriter {
 public:
  Response(Connection& c, Request& req, bool keep_alive, SteadyTime write_deadline)
      : c_(c), req_(req), keep_alive_(keep_alive), deadline_(write_deadline) {}

  Headers& headers() override {
    // What the handler set stays readable after WriteHeader, and changes then have no effect.
    if (headers_moved_) {
      headers_ = sent_;
      headers_moved_ = false;
    }
    return headers_;
  }
  void WriteHeader(int status) override;
  bool Write(std::string_view data) override;
  bool Flush() override;
  int status() const override { return status_; }
  int64_t bytes_written() const override { return written_; }
  bool HandOff(std::shared_ptr<LiveFeed> feed) override;
  void SetWriteDeadline(std::optional<SteadyTime> deadline) override {
    deadline_ = deadline ? *deadline : kNoDeadline;
    // A stream without an end would hold a handler thread for good: it leaves the pool,
    // which starts another thread in its place.
    if (!deadline) internal::Pool::LeaveCurrent();
  }

  // Completes the answer after the handler returned. Returns whether the connection can
  // carry another request.
  bool Finish();
  // Sends what the handler left unsent of an answer that a live feed goes on with; false when
  // the answer cannot go on (a write failed, or its framing has an end). `chunked` tells how
  // the feed's bytes are to be framed.
  bool GoLive(bool& chunked);
  void ForceClose() { close_ = true; }
  bool failed() const { return failed_; }

 private:
  bool Bodyless() const {
    return req_.IsHead() || status_ == 204 || status_ == 304 || (status_ >= 100 && status_ < 200);
  }
  // The status line and header fields, appended to `out`.
  void HeaderBlock(bool final, std::string& out);
  bool Send(std::string_view bytes);
  bool SendBody(std::string_view data);

  Connection& c_;
  Request& req_;
  bool keep_alive_;
  SteadyTime deadline_;
  Headers headers_;
  // The fields to send. WriteHeader moves them here; headers() copies them back should the
  // handler ask for them again before the header block is built.
  Headers sent_;
  bool headers_moved_ = false;
  int status_ = 0;
  bool headers_sent_ = false;
  bool chunked_ = false;
  bool close_ = false;
  bool failed_ = false;
  std::optional<int64_t> content_length_;
  std::string buf_;
  int64_t written_ = 0;
};

// A connection moves between three places, one at a time: parked on its loop while it waits
// for the client, queued or running on the handler pool while a request is served, or on a
// thread of its own for HTTP/2. Whoever holds it owns its buffer and parser.
class Connection : public internal::Waiter, public std::enable_shared_from_this<Connection> {
 public:
  Connection(std::shared_ptr<State> st, std::shared_ptr<Conn> conn, SSL* ssl,
             internal::Loop* loop)
      : st_(std::move(st)), conn_(std::move(conn)), ssl_(ssl), io_(conn_->fd, ssl),
        loop_(loop), handshaken_(ssl == nullptr) {
    // A plain socket stays in its loop's epoll set from its first wait to its end: parking it
    // again costs no system call. TLS keeps bytes of its own that the descriptor does not show.
    edge_ = ssl == nullptr;
  }
  ~Connection() override {
    // Before the TLS state that its last writes use.
    h2_session_.reset();
    if (h2_env_) h2_cancel_();
    if (live_) {
      live_->Stop();
      --st_->active;
    }
    if (ssl_ != nullptr) SSL_free(ssl_);
  }

  // Parks a new connection on its loop until the client speaks.
  void Start() { Park(EPOLLIN); }

  int wait_fd() const override { return conn_->fd; }
  uint64_t wait_id() const override { return conn_->id; }
  void OnReady() override {
    if (h2_session_) return ResumeH2();
    if (live_) return LiveStep();
    flushing_ ? Flush() : Continue(Advance());
  }
  // A body that did not arrive in time is the handler's to see fail (it answers that), as it
  // would be had the handler been reading it; any other wait ends the connection. A live
  // stream's deadline is its next heartbeat, a wake-up by its feed, or its stalled write.
  void OnTimeout() override {
    if (h2_session_) return ResumeH2();
    if (live_) return LiveStep();
    awaiting_body_ && !flushing_ ? Continue(Next::kServe) : End();
  }
  // Takes the feed that the running handler hands its answer to; false on the loop's own
  // quick answers, which never stream.
  bool AdoptLive(std::shared_ptr<LiveFeed> feed) {
    if (on_loop_) return false;
    live_ = std::move(feed);
    return true;
  }

  // Body reading for ConnBody.
  size_t ReadBody(std::span<char> buf);
  // On the loop nothing waits: what the socket does not take at once waits in the outbox.
  bool Write(std::string_view bytes, SteadyTime deadline) {
    if (on_loop_) return WriteAtOnce(bytes);
    return io_.WriteAll(bytes.data(), bytes.size(), deadline);
  }
  const Options& opt() const { return st_->opt; }
  bool Stopping() const { return st_->shutting_down; }
  // The final answer's header went out: a 100 Continue may no longer be sent.
  void MarkAnswered() { answered_ = true; }

 private:
  // kHandshakeOnThread: the handshake's callback must wait, which it may not on a loop.
  enum class Next { kServe, kWait, kEnd, kHandshakeOnThread };

  // Takes the connection as far as it goes without waiting: the TLS handshake, then reading
  // what has arrived. kServe once a request header is complete (or the handshake chose
  // HTTP/2), kWait when the client must send more first, kEnd when the connection is over.
  Next Advance();
  void Continue(Next next);
  void Park(uint32_t events);
  // The point at which the client has waited too long: for the first request the header time
  // from the accept (the handshake included), between requests the idle time, and for a
  // header begun the header time from its first byte.
  SteadyTime WaitDeadline();
  // Whether what is buffered holds the next request's header and, when its body is small and
  // of a declared length, the body too (a larger or chunked body streams to the handler).
  // Only a hint for where to wait: the parser decides what the bytes mean.
  bool RequestBuffered();
  // Serves requests on a pool thread until the connection must wait or ends.
  void RunRequests();
  // Serves on the loop the requests that arrived whole and that the handler answers at once.
  // True when the connection went on from there (parked, ended, or handed to the pool, maybe
  // with its request already read); false when the pool is to take it as it is.
  bool ServeOnLoop();
  // Readies the connection for its next request after an answer that keeps it; false when it
  // is to end instead (shutdown, or closed meanwhile).
  bool NextRequest();
  // Writes what the socket takes now and keeps the rest in the outbox.
  bool WriteAtOnce(std::string_view bytes);
  // Sends the outbox as the client takes it, parked on the loop meanwhile; then goes on with
  // the next request or ends the connection.
  void Flush();
  // Serves the HTTP/2 connection on this thread until it goes quiet, when it waits for the
  // client's next frame on the loop, or ends.
  void RunH2();
  // Goes on with a quiet HTTP/2 connection on a thread of its own once its client sent
  // something, or once its idle time is up.
  void ResumeH2();
  // Moves a live stream whose handler has returned onto the loop.
  void StartLive();
  // One turn of a live stream on the loop: notices the client leaving, sends what it has not
  // taken yet, then what the feed has, and parks until the next of these is due.
  void LiveStep();
  // Answers 503 with Retry-After, without waiting, and ends the connection.
  void RefuseBusy();
  void End();

  // Reads more bytes into the buffer, waiting until the deadline (kNoWait: not at all).
  IoStatus FillStatus(SteadyTime deadline);
  bool Fill(SteadyTime deadline) { return FillStatus(deadline) == IoStatus::kOk; }
  size_t Buffered() const { return end_ - start_; }
  // Serves one request: reads it (unless it is read already) and runs the handler.
  void ServeOne(bool first, bool& keep);
  // Reads a request header and makes the request (pending_); false when the connection is to
  // end (the request was refused, the client went away or was too slow).
  bool ReadRequest(bool first);
  // Runs the handler on the pending request and completes its answer.
  void RunRequest(bool& keep);
  // Makes the HTTP/2 session; false when the connection is closed already.
  void StartH2();
  // Ends the HTTP/2 session: its last frames, its handlers awaited, its context cancelled.
  void EndH2();
  void Reject(int status, std::string_view text);

  std::shared_ptr<State> st_;
  std::shared_ptr<Conn> conn_;
  SSL* ssl_;
  Transport io_;
  internal::Loop* loop_;
  bool handshaken_;
  bool h2_ = false;
  bool monitored_ = false;  // in the disconnect monitor's set
  bool ended_ = false;
  bool first_ = true;
  bool awaiting_body_ = false;  // the header is in, a small body is still coming
  bool whole_ = false;          // the buffer holds a whole request, body and all
  bool on_loop_ = false;        // a request is being served on the loop's thread
  bool drained_ = false;        // the last read emptied the socket (plain sockets only)
  // An answer made on the loop that the socket did not take at once: sent before anything
  // else is read, within the write time.
  std::string outbox_;
  bool flushing_ = false;
  bool keep_after_flush_ = false;
  SteadyTime flush_deadline_{};
  uint32_t wait_events_ = EPOLLIN;
  SteadyTime request_start_{};  // the first byte of the request after the first
  SteadyTime idle_since_{};
  SteadyTime dispatched_{};  // handed to the pool
  // Empty while the connection waits between requests: an idle connection holds no buffer.
  std::vector<char> buf_;
  size_t start_ = 0;
  size_t end_ = 0;
  std::optional<RequestParser> parser_;
  std::unique_ptr<Request> pending_;  // read, its handler not yet run
  std::optional<int64_t> declared_;   // its body's declared length
  SteadyTime read_deadline_ = kNoDeadline;
  bool body_failed_ = false;
  bool expect_continue_ = false;
  bool answered_ = false;
  // A live stream: the feed that goes on with the answer, how its bytes are framed, when it
  // wants to be asked next, and until when the client may leave the outbox untaken.
  std::shared_ptr<LiveFeed> live_;
  // HTTP/2: what the session sees of the server, and the session, kept while it waits on the
  // loop; h2_cancel_ ends every stream's context.
  std::unique_ptr<internal::H2Env> h2_env_;
  std::unique_ptr<internal::H2Session> h2_session_;
  CancelFunc h2_cancel_;
  bool live_chunked_ = false;
  bool live_done_ = false;
  SteadyTime live_next_{};
  SteadyTime live_stall_{};
};

size_t ConnBody::Read(std::span<char> buf) { return c_.ReadBody(buf); }

IoStatus Connection::FillStatus(SteadyTime deadline) {
  if (on_loop_) deadline = kNoWait;
  if (start_ == end_) start_ = end_ = 0;
  if (buf_.empty()) TakeBuffer(buf_);
  if (end_ == buf_.size()) {
    if (start_ > 0) {
      std::memmove(buf_.data(), buf_.data() + start_, end_ - start_);
      end_ -= start_;
      start_ = 0;
    } else {
      buf_.resize(buf_.size() * 2);
    }
  }
  size_t room = buf_.size() - end_;
  auto r = io_.Read(buf_.data() + end_, room, deadline);
  if (r.status == IoStatus::kOk) end_ += r.n;
  // A plain socket's read that took less than it could found the socket empty.
  drained_ = ssl_ == nullptr && r.status == IoStatus::kOk && r.n < room;
  return r.status;
}

size_t Connection::ReadBody(std::span<char> out) {
  RequestParser& p = *parser_;
  if (body_failed_) throw Error(kErrBodyRead);
  if (p.is_done() || out.empty()) return 0;
  if (expect_continue_) {
    expect_continue_ = false;
    static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
    // After a final answer an interim one would be read as the answer to the next request.
    if (!answered_ && !Write(kContinue, Now() + st_->opt.write_timeout)) {
      body_failed_ = true;
      throw Error(kErrBodyRead);
    }
  }
  p.out = out.data();
  p.out_cap = out.size();
  p.out_len = 0;
  for (;;) {
    if (Buffered() > 0) {
      beast::error_code ec;
      size_t used = p.put(boost::asio::buffer(buf_.data() + start_, Buffered()), ec);
      start_ += used;
      if (ec && ec != bhttp::error::need_buffer && ec != bhttp::error::need_more) {
        body_failed_ = true;
        throw errors::Detail(Error(kErrBodyRead), ec.message());
      }
    }
    if (p.out_len > 0 || p.is_done()) {
      size_t n = p.out_len;
      p.out = nullptr;
      p.out_cap = p.out_len = 0;
      return n;
    }
    if (p.chunked() &&
        ChunkFramingOverrun(std::string_view(buf_.data() + start_, Buffered()),
                            st_->opt.max_header_bytes)) {
      body_failed_ = true;
      throw errors::Detail(Error(kErrBodyRead), "chunk line or trailer too long");
    }
    if (!Fill(read_deadline_)) {
      body_failed_ = true;
      throw Error(kErrBodyRead);
    }
  }
}

void Connection::Reject(int status, std::string_view text) {
  std::string msg = fmt::format(
      "HTTP/1.1 {} {}\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n"
      "Content-Length: {}\r\n\r\n{}",
      status, StatusText(status), text.size() + 0, text);
  Write(msg, Now() + st_->opt.write_timeout);
}

Connection::Next Connection::Advance() {
  const Options& opt = st_->opt;
  {
    std::lock_guard lock(conn_->mu);
    if (conn_->closed) return Next::kEnd;
  }
  if (!handshaken_) {
    short want = 0;
    std::string error;
    switch (io_.HandshakeStep(want, error)) {
      case IoStatus::kOk:
        break;
      case IoStatus::kTimeout:
        wait_events_ = want == POLLOUT ? EPOLLOUT : EPOLLIN;
        return Next::kWait;
      case IoStatus::kBlocked:
        return Next::kHandshakeOnThread;
      default:
        st_->Log(log::Level::kWarn, "http: TLS handshake error",
                 {{"remote", conn_->remote}, {"error", error}});
        return Next::kEnd;
    }
    handshaken_ = true;
    // An idle TLS connection keeps no record buffers.
    SSL_set_mode(ssl_, SSL_MODE_RELEASE_BUFFERS);
    const unsigned char* alpn = nullptr;
    unsigned int alpn_len = 0;
    SSL_get0_alpn_selected(ssl_, &alpn, &alpn_len);
    std::string_view protocol(reinterpret_cast<const char*>(alpn), alpn_len);
    if (protocol == "acme-tls/1") return Next::kEnd;
    h2_ = protocol == "h2";
  }
  if (!monitored_) {
    monitored_ = true;
    epoll_event ev{};
    ev.events = EPOLLRDHUP | EPOLLET;
    ev.data.u64 = conn_->id;
    ::epoll_ctl(st_->epfd, EPOLL_CTL_ADD, conn_->fd, &ev);
  }
  if (h2_) return Next::kServe;
  for (;;) {
    // A header that outgrew the limit is the server's to answer (431).
    if (RequestBuffered() || Buffered() > opt.max_header_bytes) return Next::kServe;
    bool was_empty = Buffered() == 0;
    // A deadline already passed makes the read return at once when nothing is there.
    IoStatus read = FillStatus(kNoWait);
    if (read == IoStatus::kTimeout) {
      wait_events_ = EPOLLIN;
      return Next::kWait;
    }
    if (read != IoStatus::kOk) return Next::kEnd;
    if (was_empty) {
      std::lock_guard lock(conn_->mu);
      if (conn_->closed) return Next::kEnd;
      conn_->idle = false;
      conn_->kept_alive = false;
      if (!first_) request_start_ = Now();
    }
  }
}

bool Connection::RequestBuffered() {
  awaiting_body_ = false;
  whole_ = false;
  std::string_view data(buf_.data() + start_, end_ - start_);
  size_t crlf = data.find("\r\n\r\n");
  size_t lf = data.find("\n\n");
  if (crlf == std::string_view::npos && lf == std::string_view::npos) return false;
  size_t header_end = std::min(crlf == std::string_view::npos ? data.size() : crlf + 4,
                               lf == std::string_view::npos ? data.size() : lf + 2);
  std::string_view header = data.substr(0, header_end);
  std::optional<size_t> length;
  size_t pos = header.find('\n');
  while (pos != std::string_view::npos && pos + 1 < header.size()) {
    std::string_view line = header.substr(pos + 1);
    size_t eol = line.find('\n');
    line = line.substr(0, eol);
    pos = eol == std::string_view::npos ? eol : pos + 1 + eol;
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view name = line.substr(0, colon);
    std::string_view value = TrimOWS(line.substr(colon + 1));
    if (!value.empty() && value.back() == '\r') value = TrimOWS(value.substr(0, value.size() - 1));
    // An interim answer, a chunked body or a doubtful length: the handler's side handles it.
    if (EqualFold(name, "Expect") || EqualFold(name, "Transfer-Encoding")) return true;
    if (EqualFold(name, "Content-Length")) {
      size_t v = 0;
      auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
      if (length || ec != std::errc() || ptr != value.data() + value.size()) return true;
      length = v;
    }
  }
  if (!length || *length > kMaxAwaitedBody) {
    whole_ = !length;  // without a length (nor a transfer coding) there is no body
    return true;
  }
  awaiting_body_ = data.size() < header_end + *length;
  whole_ = !awaiting_body_;
  return !awaiting_body_;
}

SteadyTime Connection::WaitDeadline() {
  const Options& opt = st_->opt;
  auto header_time = std::min(opt.read_header_timeout, opt.read_timeout);
  if (flushing_) return flush_deadline_;
  SteadyTime start = first_ ? conn_->accepted : request_start_;
  if (awaiting_body_) return start + opt.read_timeout;
  if (first_) return start + header_time;
  if (Buffered() == 0) return idle_since_ + opt.idle_timeout;
  return start + header_time;
}

void Connection::Park(uint32_t events) {
  if (Buffered() == 0) {
    // Between requests nothing is held but the socket and the TLS state.
    start_ = end_ = 0;
    GiveBackBuffer(buf_);
    parser_.reset();
  }
  loop_->Park(shared_from_this(), events, WaitDeadline());
}

void Connection::Continue(Next next) {
  switch (next) {
    case Next::kWait:
      Park(wait_events_);
      return;
    case Next::kEnd:
      End();
      return;
    case Next::kHandshakeOnThread:
      // The handshake goes on on a handler thread, where its callback may wait, and comes back
      // to the loop when it waits for the client again. A callback that asks again there would
      // ask for ever.
      if (!internal::OnLoopThread()) {
        st_->Log(log::Level::kWarn, "http: TLS handshake error",
                 {{"remote", conn_->remote}, {"error", "the certificate callback asked to wait again"}});
        End();
      } else if (!st_->pool->Submit(
                     [self = shared_from_this()] { self->Continue(self->Advance()); })) {
        End();
      }
      return;
    case Next::kServe:
      break;
  }
  auto self = shared_from_this();
  if (h2_) {
    // HTTP/2 multiplexes its streams on a thread of its own, as before.
    try {
      std::thread([self] { self->RunH2(); }).detach();
    } catch (const std::system_error& e) {
      st_->Log(log::Level::kWarn, "http: accept error", {{"error", e.what()}});
      End();
    }
    return;
  }
  if (st_->opt.quick && ServeOnLoop()) return;
  dispatched_ = Now();
  if (!st_->pool->Submit([self] { self->RunRequests(); })) RefuseBusy();
}

bool Connection::ServeOnLoop() {
  int served = 0;
  while (served < kMaxAtOnce && whole_) {
    on_loop_ = true;
    bool read = ReadRequest(first_);
    if (read && !st_->opt.quick(*pending_)) {
      on_loop_ = false;
      break;  // the pool runs it
    }
    bool keep = false;
    if (read) RunRequest(keep);
    on_loop_ = false;
    first_ = false;
    ++served;
    if (!outbox_.empty()) {
      // The client reads slowly: nothing more is read from it until it has its answer.
      flushing_ = true;
      keep_after_flush_ = keep;
      flush_deadline_ = Now() + st_->opt.write_timeout;
      Park(EPOLLOUT);
      return true;
    }
    if (!keep || !NextRequest()) {
      End();
      return true;
    }
    if (Buffered() == 0 && drained_) {
      // The last read took what there was: whatever comes next wakes the parked connection,
      // and reading now would only find nothing.
      wait_events_ = EPOLLIN;
      Park(EPOLLIN);
      return true;
    }
    Next next = Advance();
    if (next != Next::kServe) {
      Continue(next);
      return true;
    }
  }
  if (served == 0 && !pending_) return false;
  dispatched_ = Now();
  if (!st_->pool->Submit([self = shared_from_this()] { self->RunRequests(); })) RefuseBusy();
  return true;
}

bool Connection::NextRequest() {
  {
    std::lock_guard lock(conn_->mu);
    conn_->idle = true;
    conn_->kept_alive = true;
    conn_->idle_since = idle_since_ = Now();
  }
  if (st_->shutting_down) return false;
  if (Buffered() > 0) {
    // A pipelined request: its time runs from now.
    std::lock_guard lock(conn_->mu);
    if (conn_->closed) return false;
    conn_->idle = false;
    conn_->kept_alive = false;
    request_start_ = Now();
  }
  return true;
}

bool Connection::WriteAtOnce(std::string_view bytes) {
  while (outbox_.empty() && !bytes.empty()) {
    internal::IoResult r = io_.WriteSome(bytes.data(), bytes.size());
    if (r.status != IoStatus::kOk) return false;
    if (r.n == 0) break;
    bytes.remove_prefix(r.n);
  }
  outbox_.append(bytes);
  return true;
}

void Connection::Flush() {
  while (!outbox_.empty()) {
    // What TLS took part of already is offered again first, as it must be.
    internal::IoResult r = io_.WriteSome(outbox_.data(), outbox_.size());
    if (r.status != IoStatus::kOk) {
      End();
      return;
    }
    if (r.n == 0) {
      Park(EPOLLOUT);
      return;
    }
    outbox_.erase(0, r.n);
  }
  flushing_ = false;
  std::string().swap(outbox_);
  if (!keep_after_flush_ || !NextRequest()) {
    End();
    return;
  }
  Continue(Advance());
}

void Connection::RunRequests() {
  const Options& opt = st_->opt;
  // A request waits for a handler thread as long as it may take to send a header.
  if (Now() > dispatched_ + std::min(opt.read_header_timeout, opt.read_timeout)) {
    RefuseBusy();
    return;
  }
  for (;;) {
    bool keep = false;
    ServeOne(first_, keep);
    first_ = false;
    if (live_) {
      StartLive();
      return;
    }
    if (!keep || !NextRequest()) break;
    Next next = Advance();
    if (next == Next::kServe) continue;
    // A client on a kept-alive connection usually sends its next request at once: waiting a
    // moment for it here, while no other request waits for a thread, saves handing the
    // connection to its loop and back.
    if (next == Next::kWait && wait_events_ == EPOLLIN && st_->pool->QueueEmpty() &&
        io_.AwaitInput(Now() + kLinger)) {
      next = Advance();
      if (next == Next::kServe) continue;
    }
    Continue(next);
    return;
  }
  End();
}

void Connection::RunH2() {
  if (!h2_session_) StartH2();
  if (h2_session_->Serve(/*park_when_idle=*/true) == internal::H2Session::Turn::kIdle) {
    loop_->Park(shared_from_this(), EPOLLIN, h2_session_->IdleDeadline());
    return;
  }
  EndH2();
  End();
}

void Connection::ResumeH2() {
  try {
    std::thread([self = shared_from_this()] { self->RunH2(); }).detach();
  } catch (const std::system_error& e) {
    st_->Log(log::Level::kWarn, "http: accept error", {{"error", e.what()}});
    EndH2();
    End();
  }
}

void Connection::StartLive() {
  {
    // No handler runs: shutting down closes the stream as it closes an idle connection, and
    // the caps never take it for a kept-alive one to evict.
    std::lock_guard lock(conn_->mu);
    conn_->idle = true;
    conn_->kept_alive = false;
  }
  start_ = end_ = 0;
  GiveBackBuffer(buf_);
  parser_.reset();
  pending_.reset();
  std::weak_ptr<Connection> weak = shared_from_this();
  live_->Start([weak] {
    if (auto c = weak.lock()) c->loop_->Poke(c->conn_->id);
  });
  live_next_ = Now();
  // Parked to be due at once: the first turn runs on the loop, as every later one.
  loop_->Park(shared_from_this(), EPOLLIN, SteadyTime{});
}

void Connection::LiveStep() {
  bool closed;
  {
    std::lock_guard lock(conn_->mu);
    closed = conn_->closed;
  }
  if (closed || st_->shutting_down) {
    End();
    return;
  }
  // What the client sends on a stream is no request to answer: only its leaving matters.
  char sink[4096];
  // Whether the client sent more than one turn takes: the next turn comes at once, as no
  // new readiness may be reported for what is already there.
  bool unread = true;
  for (size_t taken = 0; taken < 16 * sizeof sink;) {
    internal::IoResult r = io_.Read(sink, sizeof sink, kNoWait);
    if (r.status == IoStatus::kTimeout) {
      unread = false;
      break;
    }
    if (r.status != IoStatus::kOk) {
      End();
      return;
    }
    taken += r.n;
  }
  while (!outbox_.empty()) {
    internal::IoResult r = io_.WriteSome(outbox_.data(), outbox_.size());
    if (r.status != IoStatus::kOk) {
      End();
      return;
    }
    if (r.n == 0) break;
    outbox_.erase(0, r.n);
    // A reader that takes its bytes, however slowly, is still there.
    live_stall_ = Now() + st_->opt.write_timeout;
  }
  if (outbox_.empty()) {
    if (live_done_) {
      End();
      return;
    }
    // Asked only once the client has what it was given: a reader that falls behind leaves
    // events in its bounded subscription, not in this process's memory.
    std::string body;
    std::optional<SteadyTime> next = live_->Pump(body);
    std::string framed;
    if (!body.empty()) {
      framed = live_chunked_ ? fmt::format("{:x}\r\n{}\r\n", body.size(), body) : std::move(body);
    }
    if (!next) {
      live_done_ = true;
      if (live_chunked_) framed.append("0\r\n\r\n");
    } else {
      live_next_ = *next;
    }
    if (!framed.empty() && !WriteAtOnce(framed)) {
      End();
      return;
    }
    if (outbox_.empty()) {
      if (live_done_) {
        End();
        return;
      }
      std::string().swap(outbox_);
    } else {
      live_stall_ = Now() + st_->opt.write_timeout;
    }
  } else if (Now() >= live_stall_) {
    End();  // the client stopped reading
    return;
  }
  if (outbox_.empty()) {
    loop_->Park(shared_from_this(), EPOLLIN, unread ? SteadyTime{} : live_next_);
  } else {
    loop_->Park(shared_from_this(), EPOLLIN | EPOLLOUT, unread ? SteadyTime{} : live_stall_);
  }
}

void Connection::RefuseBusy() {
  static constexpr std::string_view kBusy =
      "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain; charset=utf-8\r\n"
      "Connection: close\r\nRetry-After: 1\r\nContent-Length: 23\r\n\r\n"
      "503 Service Unavailable";
  (void)io_.WriteSome(kBusy.data(), kBusy.size());
  if (ssl_ == nullptr) {
    ::shutdown(conn_->fd, SHUT_WR);
    char sink[4096];
    while (::recv(conn_->fd, sink, sizeof sink, MSG_DONTWAIT) > 0) {
    }
  }
  int64_t n = ++st_->refused_busy;
  int64_t now_s = std::chrono::duration_cast<std::chrono::seconds>(
                      std::chrono::steady_clock::now().time_since_epoch()).count();
  int64_t last = st_->last_busy_log.load();
  if (now_s != last && st_->last_busy_log.compare_exchange_strong(last, now_s)) {
    st_->Log(log::Level::kWarn, "http: request refused, every handler busy",
             {{"remote", conn_->remote}, {"refused_total", n}});
  }
  End();
}

void Connection::End() {
  if (ended_) return;
  ended_ = true;
  if (live_) {
    live_->Stop();
    live_.reset();
    --st_->active;
  }
  loop_->Forget(*this);
  if (monitored_) {
    ::epoll_ctl(st_->epfd, EPOLL_CTL_DEL, conn_->fd, nullptr);
    if (!conn_->peer_gone) io_.Goodbye();
  }
  {
    std::lock_guard lock(conn_->mu);
    conn_->closed = true;
    ::close(conn_->fd);
  }
  {
    std::lock_guard lock(st_->mu);
    st_->UncountLocked(*conn_);
    st_->conns.erase(conn_->id);
    if (st_->closed && st_->conns.empty()) st_->WakeLocked();
  }
  st_->cv.notify_all();
}

void Connection::ServeOne(bool first, bool& keep) {
  keep = false;
  if (!pending_ && !ReadRequest(first)) return;
  RunRequest(keep);
}

bool Connection::ReadRequest(bool first) {
  const Options& opt = st_->opt;
  // The first request's time runs from the accept, so that a client cannot hold the
  // connection by staying silent first and trickling afterwards.
  SteadyTime start = first ? conn_->accepted : request_start_;
  SteadyTime header_deadline = start + opt.read_header_timeout;
  read_deadline_ = start + opt.read_timeout;
  body_failed_ = false;
  answered_ = false;
  expect_continue_ = false;

  parser_.emplace();
  RequestParser& p = *parser_;
  p.header_limit(static_cast<std::uint32_t>(opt.max_header_bytes));
  p.trailer_limit = opt.max_header_bytes;
  // The cap is the body reader's business; boost::none would trip a comparison in Beast
  // 1.74 that reads an absent limit as smaller than any length.
  p.body_limit(std::numeric_limits<std::uint64_t>::max());
  p.eager(true);
  for (;;) {
    beast::error_code ec;
    size_t used = 0;
    if (Buffered() > 0) {
      used = p.put(boost::asio::buffer(buf_.data() + start_, Buffered()), ec);
      start_ += used;
    } else {
      ec = bhttp::error::need_more;
    }
    if (p.is_header_done()) break;
    if (ec == bhttp::error::header_limit) {
      Reject(431, "431 Request Header Fields Too Large");
      return false;
    }
    if (ec && ec != bhttp::error::need_more && ec != bhttp::error::need_buffer) {
      st_->Log(log::Level::kWarn, "http: malformed request",
               {{"remote", conn_->remote}, {"error", ec.message()}});
      Reject(400, "400 Bad Request");
      return false;
    }
    if (Buffered() > opt.max_header_bytes) {
      Reject(431, "431 Request Header Fields Too Large");
      return false;
    }
    if (!Fill(std::min(header_deadline, read_deadline_))) return false;  // gone or too slow
  }

  std::unique_ptr<Request> req;
  try {
    req = std::make_unique<Request>(std::move(p.method), std::move(p.target), p.version,
                                    std::move(p.headers));
  } catch (const Error& e) {
    st_->Log(log::Level::kWarn, "http: malformed request",
             {{"remote", conn_->remote}, {"error", e.message()}});
    Reject(400, "400 Bad Request");
    return false;
  }
  if (req->version() != 11 && req->version() != 10) {
    Reject(505, "505 HTTP Version Not Supported");
    return false;
  }
  if (req->version() == 11 && req->headers().Values("Host").size() != 1) {
    st_->Log(log::Level::kWarn, "http: malformed request",
             {{"remote", conn_->remote}, {"error", "missing or repeated Host header"}});
    Reject(400, "400 Bad Request: missing required Host header");
    return false;
  }
  if (int status = FramingStatus(req->headers(), req->version()); status != 0) {
    st_->Log(log::Level::kWarn, "http: malformed request",
             {{"remote", conn_->remote},
              {"error", "unsupported Transfer-Encoding"},
              {"transfer_encoding", req->headers().Get("Transfer-Encoding")}});
    Reject(status, status == 501 ? "501 Not Implemented: unsupported transfer coding"
                                 : "400 Bad Request: invalid message framing");
    return false;
  }
  req->set_remote_address(conn_->remote);
  req->set_listener_tag(opt.listener_tag);
  req->set_tls(ssl_ != nullptr);
  declared_.reset();
  if (auto cl = p.content_length()) declared_ = static_cast<int64_t>(*cl);
  if (!p.is_done()) req->set_body(std::make_unique<ConnBody>(*this), declared_);
  expect_continue_ = req->version() == 11 && !p.is_done() &&
                     EqualFold(req->headers().Get("Expect"), "100-continue");
  pending_ = std::move(req);
  return true;
}

void Connection::RunRequest(bool& keep) {
  const Options& opt = st_->opt;
  keep = false;
  RequestParser& p = *parser_;
  std::unique_ptr<Request> req = std::move(pending_);
  const std::optional<int64_t>& declared = declared_;
  bool stopping = st_->shutting_down;
  ++st_->active;
  Response resp(*this, *req, p.keep_alive() && !stopping, Now() + opt.write_timeout);
  auto [ctx, cancel] = opt.base_context.WithCancel();
  {
    std::lock_guard lock(conn_->mu);
    conn_->cancel = cancel;
    if (conn_->peer_gone) cancel();
  }
  bool failed = true;
  try {
    st_->handler(ctx, *req, resp);
    failed = false;
  } catch (const Error& e) {
    st_->Log(log::Level::kError, "http: handler failed",
             {{"remote", conn_->remote}, {"error", e.message()}});
    resp.ForceClose();
    if (!resp.wrote_header()) resp.WriteHeader(500);
  } catch (const std::exception& e) {
    st_->Log(log::Level::kError, "http: handler failed",
             {{"remote", conn_->remote}, {"error", e.what()}});
    resp.ForceClose();
    if (!resp.wrote_header()) resp.WriteHeader(500);
  } catch (...) {
    st_->Log(log::Level::kError, "http: handler failed", {{"remote", conn_->remote}});
    resp.ForceClose();
    if (!resp.wrote_header()) resp.WriteHeader(500);
  }
  if (live_ && (failed || !resp.GoLive(live_chunked_))) {
    live_->Stop();
    live_.reset();
  }
  // An unread body that would cost too much to skip ends the connection after this answer, as
  // does a body that was never asked for with "Expect: 100-continue" (the client may be
  // waiting for the interim answer that now must not come, or send the body anyway) and a
  // body that failed to read (its framing is lost).
  const Body& body = req->body();
  if (!p.is_done() && !body_failed_) {
    int64_t left = declared ? *declared - body.bytes_read() : kMaxDrainBytes + 1;
    if (left > kMaxDrainBytes || expect_continue_) resp.ForceClose();
  }
  if (body_failed_) resp.ForceClose();
  // A live stream's answer goes on from the loop, and its connection carries nothing after.
  bool reuse = !live_ && resp.Finish();
  {
    std::lock_guard lock(conn_->mu);
    conn_->cancel.reset();
  }
  cancel();
  // A live stream counts as a request until it ends: what its feed uses must stay until then.
  if (!live_) --st_->active;
  if (!reuse) return;
  if (!p.is_done()) {
    try {
      char sink[16384];
      int64_t drained = 0;
      for (;;) {
        size_t n = ReadBody(sink);
        if (n == 0) break;
        drained += static_cast<int64_t>(n);
        if (drained > kMaxDrainBytes) return;
      }
    } catch (const Error&) {
      return;
    }
  }
  keep = true;
}

void Connection::StartH2() {
  h2_env_ = std::make_unique<internal::H2Env>();
  internal::H2Env& env = *h2_env_;
  env.io = &io_;
  env.opt = &st_->opt;
  env.remote = conn_->remote;
  auto [ctx, cancel] = st_->opt.base_context.WithCancel();
  env.conn_ctx = ctx;
  h2_cancel_ = cancel;
  {
    std::lock_guard lock(conn_->mu);
    conn_->cancel = cancel;
    if (conn_->peer_gone || conn_->closed) cancel();
  }
  State* st = st_.get();
  Conn* conn = conn_.get();
  env.stopping = [st] { return st->shutting_down.load(); };
  env.set_busy = [conn](bool busy) {
    std::lock_guard lock(conn->mu);
    conn->idle = !busy;
    conn->kept_alive = !busy;
    if (!busy) conn->idle_since = Now();
  };
  env.run = [st, conn](const Context& c, Request& req, ResponseWriter& w) {
    ++st->active;
    try {
      st->handler(c, req, w);
    } catch (const Error& e) {
      st->Log(log::Level::kError, "http: handler failed",
              {{"remote", conn->remote}, {"error", e.message()}});
      if (!w.wrote_header()) w.WriteHeader(500);
    } catch (const std::exception& e) {
      st->Log(log::Level::kError, "http: handler failed",
              {{"remote", conn->remote}, {"error", e.what()}});
      if (!w.wrote_header()) w.WriteHeader(500);
    } catch (...) {
      st->Log(log::Level::kError, "http: handler failed", {{"remote", conn->remote}});
      if (!w.wrote_header()) w.WriteHeader(500);
    }
    --st->active;
  };
  h2_session_ = std::make_unique<internal::H2Session>(env);
}

void Connection::EndH2() {
  h2_session_.reset();
  if (!h2_env_) return;
  std::lock_guard lock(conn_->mu);
  conn_->cancel.reset();
  h2_cancel_();
}

// ---------------------------------------------------------------------------------------------
// Response framing.

void Response::WriteHeader(int status) {
  if (status_ != 0) return;
  if (status < 100 || status > 999) status = 500;
  status_ = status;
  sent_ = std::move(headers_);
  headers_ = Headers();
  headers_moved_ = true;
  if (sent_.Find("Content-Length")) {
    if (auto v = internal::DeclaredLength(sent_)) {
      content_length_ = *v;
    } else {
      headers_ = sent_;
      headers_moved_ = false;
      sent_.Del("Content-Length");
    }
  }
}

bool Response::Send(std::string_view bytes) {
  if (failed_) return false;
  if (!c_.Write(bytes, deadline_)) {
    failed_ = true;
    close_ = true;
  }
  return !failed_;
}

void Response::HeaderBlock(bool final, std::string& out) {
  Headers& h = sent_;
  // The fields are completed below; before the handler has returned, it keeps its own copy.
  if (!final && headers_moved_) {
    headers_ = sent_;
    headers_moved_ = false;
  }
  if (status_ == 204 || status_ == 304 || status_ < 200) {
    h.Del("Transfer-Encoding");
    if (status_ != 304) h.Del("Content-Length");
  } else {
    h.Del("Transfer-Encoding");
    if (!content_length_) {
      if (final) {
        if (!req_.IsHead() || written_ > 0) {
          content_length_ = written_;
          h.Set("Content-Length", std::to_string(written_));
        }
      } else if (!req_.IsHead()) {
        if (req_.version() == 11) {
          chunked_ = true;
          h.Set("Transfer-Encoding", "chunked");
        } else {
          close_ = true;
        }
      }
    }
  }
  if (HasToken(h, "Connection", "close")) close_ = true;
  if (!keep_alive_ || c_.Stopping()) close_ = true;
  if (close_) {
    h.Set("Connection", "close");
  } else if (req_.version() == 10) {
    h.Set("Connection", "keep-alive");
  }
  if (!h.Has("Date")) h.Set("Date", internal::CurrentDate(c_.opt()));
  size_t size = 32;
  for (const auto& [k, v] : h) size += k.size() + v.size() + 4;
  // The body of a small answer goes out in the same buffer.
  out.reserve(out.size() + size + 2 + (final ? buf_.size() : 0));
  out.append("HTTP/1.1 ");
  char code[4] = {static_cast<char>('0' + status_ / 100 % 10),
                  static_cast<char>('0' + status_ / 10 % 10), static_cast<char>('0' + status_ % 10),
                  ' '};
  out.append(code, sizeof code).append(StatusText(status_)).append("\r\n");
  for (const auto& [k, v] : h) {
    // Field values cannot carry line breaks onto the wire: they would start a new field.
    if (HasLineBreak(k) || k.find(':') != std::string::npos) continue;
    out.append(k).append(": ");
    size_t at = out.size();
    out.append(v);
    if (HasLineBreak(v)) {
      for (size_t i = at; i < out.size(); ++i) {
        if (out[i] == '\r' || out[i] == '\n') out[i] = ' ';
      }
    }
    out.append("\r\n");
  }
  out.append("\r\n");
  headers_sent_ = true;
  c_.MarkAnswered();
}

bool Response::SendBody(std::string_view data) {
  if (data.empty()) return !failed_;
  if (!chunked_) return Send(data);
  std::string frame = fmt::format("{:x}\r\n", data.size());
  frame.append(data).append("\r\n");
  return Send(frame);
}

bool Response::Write(std::string_view data) {
  if (status_ == 0) WriteHeader(200);
  if (failed_) return false;
  if (Bodyless()) {
    if (!req_.IsHead() && !data.empty()) return false;
    written_ += static_cast<int64_t>(data.size());
    return true;
  }
  // More bytes than the declared length would corrupt the framing of the next answer.
  if (content_length_ && written_ + static_cast<int64_t>(data.size()) > *content_length_) {
    return false;
  }
  written_ += static_cast<int64_t>(data.size());
  if (headers_sent_) return SendBody(data);
  buf_.append(data);
  if (buf_.size() <= kResponseBuffer) return true;
  std::string out;
  HeaderBlock(false, out);
  if (!Send(out)) return false;
  std::string pending = std::move(buf_);
  buf_.clear();
  return SendBody(pending);
}

bool Response::Flush() {
  if (status_ == 0) WriteHeader(200);
  if (failed_) return false;
  if (headers_sent_) return true;
  std::string out;
  HeaderBlock(false, out);
  if (!chunked_ && !Bodyless()) out.append(buf_);
  else if (!buf_.empty()) {
    if (!Send(out)) return false;
    out.clear();
    std::string pending = std::move(buf_);
    buf_.clear();
    return SendBody(pending);
  }
  buf_.clear();
  return Send(out);
}

bool Response::HandOff(std::shared_ptr<LiveFeed> feed) {
  if (status_ != 0 || req_.IsHead()) return false;
  return c_.AdoptLive(std::move(feed));
}

bool Response::GoLive(bool& chunked) {
  if (!Flush() || failed_ || Bodyless()) return false;
  if (!chunked_ && !close_) return false;  // a declared length: the answer has an end
  chunked = chunked_;
  return true;
}

bool Response::Finish() {
  if (status_ == 0) WriteHeader(200);
  if (!headers_sent_) {
    // Assembled in a buffer that the thread keeps for its next answer.
    thread_local std::string out;
    out.clear();
    HeaderBlock(true, out);
    if (!Bodyless()) out.append(buf_);
    buf_.clear();
    Send(out);
    if (out.capacity() > 4 * kResponseBuffer) std::string().swap(out);
    if (content_length_ && !Bodyless() && written_ < *content_length_) close_ = true;
  } else if (chunked_) {
    Send("0\r\n\r\n");
  } else if (content_length_ && !Bodyless() && written_ < *content_length_) {
    close_ = true;  // the client waits for bytes that will never come
  }
  return !failed_ && !close_;
}

// Makes the connection's state and parks it on its loop until the client speaks.
void StartConnection(const std::shared_ptr<State>& st, const std::shared_ptr<Conn>& conn) {
  int one = 1;
  ::setsockopt(conn->fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  SSL* ssl = nullptr;
  if (st->opt.tls) {
    ssl = SSL_new(static_cast<SSL_CTX*>(st->opt.tls->native()));
    if (ssl == nullptr) {
      ::close(conn->fd);
      std::lock_guard lock(st->mu);
      st->UncountLocked(*conn);
      st->conns.erase(conn->id);
      return;
    }
    SSL_set_fd(ssl, conn->fd);
    SSL_set_accept_state(ssl);
  }
  internal::Loop* loop = st->loops[conn->id % st->loops.size()].get();
  std::make_shared<Connection>(st, conn, ssl, loop)->Start();
}

// Answers a connection over the caps with 503 and closes it, on the accepting thread and
// without waiting: the answer is small enough for an empty socket buffer. A TLS connection is
// closed unanswered, as answering would take a handshake and so the thread the cap saves.
void RefuseOverCap(State& st, int fd, const std::string& remote) {
  if (!st.opt.tls) {
    static constexpr std::string_view kBusy =
        "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain; charset=utf-8\r\n"
        "Connection: close\r\nRetry-After: 1\r\nContent-Length: 23\r\n\r\n"
        "503 Service Unavailable";
    (void)!::send(fd, kBusy.data(), kBusy.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::shutdown(fd, SHUT_WR);
    // Dropping what the client already sent keeps the close from resetting the connection
    // before the answer is read.
    char sink[4096];
    while (::recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0) {
    }
  }
  ::close(fd);
  // One line per second at most: under a flood the log must not become the next resource
  // to run out.
  int64_t n = ++st.rejected;
  int64_t now_s = std::chrono::duration_cast<std::chrono::seconds>(
                      std::chrono::steady_clock::now().time_since_epoch()).count();
  int64_t last = st.last_reject_log.load();
  if (now_s != last && st.last_reject_log.compare_exchange_strong(last, now_s)) {
    st.Log(log::Level::kWarn, "http: connection refused over the connection cap",
           {{"remote", remote}, {"refused_total", n}});
  }
}

}  // namespace

uint64_t PrepareProcess() {
  // Large buffers (request bodies held for hashing, big answers) must go back to the system
  // when freed; glibc's threshold would otherwise rise to the largest freed block and leave
  // later bodies in arenas that rarely shrink. A fixed threshold also ends that adjustment.
  ::mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
  rlimit lim{};
  if (::getrlimit(RLIMIT_NOFILE, &lim) != 0) return 0;
  if (lim.rlim_cur < lim.rlim_max) {
    rlimit raised = lim;
    raised.rlim_cur = lim.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) lim = raised;
  }
  return lim.rlim_cur;
}

// ---------------------------------------------------------------------------------------------
// Server.

Server::Server(Handler handler, Options options) : state_(std::make_shared<State>()) {
  state_->handler = std::move(handler);
  state_->opt = std::move(options);
  rlimit lim{};
  uint64_t files = ::getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY
                       ? lim.rlim_cur
                       : kMaxConnectionCap;
  uint64_t cap = files / kConnectionShareDen * kConnectionShareNum;
  state_->max_conns = static_cast<int>(std::clamp<uint64_t>(cap, 8, kMaxConnectionCap));
  // Half for one address: a reverse proxy in front still gets plenty, and a single client
  // never takes every connection.
  state_->max_per_peer = std::max(1, state_->max_conns / 2);
  auto& tag = state_->opt.listener_tag;
  if (tag != "server" && tag != "lan" && tag != "loopback") tag = "server";
  state_->epfd = ::epoll_create1(EPOLL_CLOEXEC);
  state_->monitor_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (state_->epfd < 0 || state_->monitor_wake < 0) {
    throw Error(fmt::format("http: server set-up: {}", ErrnoText(errno)));
  }
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.u64 = 0;
  ::epoll_ctl(state_->epfd, EPOLL_CTL_ADD, state_->monitor_wake, &ev);
  state_->monitor_running = true;
  std::thread(RunMonitor, state_).detach();

  unsigned cores = UsableCores();
  int threads = state_->opt.handler_threads > 0
                    ? state_->opt.handler_threads
                    : std::max(16, static_cast<int>(cores) * 4);
  size_t queue = state_->opt.handler_queue > 0 ? state_->opt.handler_queue : 1024;
  state_->pool = std::make_shared<internal::Pool>(threads, queue);
}

Server::~Server() { Close(); }

bool Server::tls() const { return state_->opt.tls != nullptr; }

int Server::open_connections() const {
  std::lock_guard lock(state_->mu);
  return static_cast<int>(state_->conns.size());
}

int Server::active_requests() const {
  std::lock_guard lock(state_->mu);
  return state_->active;
}

void Server::Serve(std::unique_ptr<Listener> listener) {
  auto st = state_;
  int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0) throw errors::Detail(Error(kErrListen), ErrnoText(errno));
  {
    std::lock_guard lock(st->mu);
    if (st->shutting_down || st->closed) {
      ::close(wake);
      throw Error(kErrServerClosed);
    }
    st->serve_wakers.push_back(wake);
    ++st->serving;
  }
  auto leave = [&] {
    std::lock_guard lock(st->mu);
    std::erase(st->serve_wakers, wake);
    --st->serving;
    ::close(wake);
    st->cv.notify_all();
    if (st->closed) st->WakeLocked();
  };
  int lfd = listener->fd();
  auto backoff = std::chrono::milliseconds(0);
  for (;;) {
    pollfd fds[2] = {{lfd, POLLIN, 0}, {wake, POLLIN, 0}};
    int r = ::poll(fds, 2, -1);
    if (r < 0 && errno != EINTR) {
      int e = errno;
      leave();
      throw errors::Detail(Error(kErrListen), ErrnoText(e));
    }
    {
      std::lock_guard lock(st->mu);
      if (st->shutting_down || st->closed) break;
    }
    if (r <= 0 || !(fds[0].revents & POLLIN)) continue;
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    int fd = ::accept4(lfd, reinterpret_cast<sockaddr*>(&ss), &len,
                       SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      int e = errno;
      if (e == EAGAIN || e == EWOULDBLOCK || e == EINTR || e == ECONNABORTED || e == EPROTO) {
        continue;
      }
      if (e == EMFILE || e == ENFILE || e == ENOBUFS || e == ENOMEM) {
        // Out of descriptors or memory for a moment: wait and try again, as connections
        // close and give them back.
        backoff = backoff.count() == 0 ? std::chrono::milliseconds(5)
                                       : std::min(backoff * 2, std::chrono::milliseconds(1000));
        st->Log(log::Level::kWarn, "http: accept error",
                {{"error", ErrnoText(e)}, {"retry_in", std::chrono::nanoseconds(backoff)}});
        std::this_thread::sleep_for(backoff);
        continue;
      }
      leave();
      throw errors::Detail(Error(kErrListen), fmt::format("accept: {}", ErrnoText(e)));
    }
    backoff = std::chrono::milliseconds(0);
    auto conn = std::make_shared<Conn>();
    conn->fd = fd;
    conn->accepted = Now();
    conn->remote = FormatAddress(ss);
    conn->peer = PeerKey(conn->remote);
    bool admitted;
    {
      std::lock_guard lock(st->mu);
      if (st->shutting_down || st->closed) {
        ::close(fd);
        break;
      }
      try {
        st->StartLoopsLocked(st);
      } catch (const std::exception& e) {
        st->Log(log::Level::kWarn, "http: accept error", {{"error", e.what()}});
        ::close(fd);
        continue;
      }
      admitted = st->AdmitLocked(*conn);
      if (admitted) {
        conn->id = st->next_id++;
        st->conns.emplace(conn->id, conn);
      }
    }
    if (!admitted) {
      RefuseOverCap(*st, fd, conn->remote);
      continue;
    }
    StartConnection(st, conn);
  }
  leave();
  throw Error(kErrServerClosed);
}

void Server::Shutdown(const Context& ctx) {
  auto st = state_;
  {
    std::lock_guard lock(st->mu);
    st->shutting_down = true;
    st->WakeLocked();
  }
  std::vector<internal::Loop*> loops;
  for (;;) {
    std::vector<std::shared_ptr<Conn>> conns;
    {
      std::unique_lock lock(st->mu);
      if (st->conns.empty() && st->serving == 0) {
        loops.reserve(st->loops.size());
        for (auto& l : st->loops) loops.push_back(l.get());
        break;
      }
      for (auto& [id, c] : st->conns) conns.push_back(c);
    }
    for (auto& c : conns) {
      std::lock_guard lock(c->mu);
      if (c->idle) c->ShutSocket();
    }
    if (ctx.Done()) throw *ctx.Err();
    std::unique_lock lock(st->mu);
    st->cv.wait_for(lock, std::chrono::milliseconds(20));
  }
  // The loops write their log lines at the end of each turn: the lines of the last answers are
  // out once each loop has ended the turn it is in.
  if (!internal::OnLoopThread()) {
    for (internal::Loop* l : loops) l->Sync(std::chrono::milliseconds(1000));
  }
}

void Server::Close() {
  auto st = state_;
  std::vector<std::shared_ptr<Conn>> conns;
  {
    std::lock_guard lock(st->mu);
    st->shutting_down = true;
    st->closed = true;
    st->WakeLocked();
    for (auto& [id, c] : st->conns) conns.push_back(c);
  }
  st->pool->Close();
  for (auto& c : conns) {
    std::lock_guard lock(c->mu);
    if (c->cancel) (*c->cancel)();
    c->ShutSocket();
  }
}

std::string_view StatusText(int status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Request Entity Too Large";
    case 415: return "Unsupported Media Type";
    case 416: return "Requested Range Not Satisfiable";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    default: return "";
  }
}

namespace internal {

std::optional<int64_t> DeclaredLength(const Headers& headers) {
  auto cl = headers.Find("Content-Length");
  if (!cl) return std::nullopt;
  int64_t v = -1;
  auto [ptr, ec] = std::from_chars(cl->data(), cl->data() + cl->size(), v);
  if (ec != std::errc() || ptr != cl->data() + cl->size() || v < 0) return std::nullopt;
  return v;
}

}  // namespace internal

}  // namespace vorlo::http::server
