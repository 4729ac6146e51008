#include "http/server/server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <numeric>
#include <optional>
#include <set>
#include <thread>

#include <curl/curl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nghttp2/nghttp2.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "base/mediatype.h"
#include "http/server/file.h"
#include "http/server/headers.h"
#include "http/server/resident_test_util.h"
#include "http/server/self_signed_test.h"

namespace vorlo::http::server {
namespace {

using namespace std::chrono_literals;

struct Response {
  int status = 0;
  Headers headers;
  std::string body;
};

// A raw-socket client: it writes exactly the bytes a test gives it, so that pipelining,
// partial headers and abrupt closes can be shown. With an SSL object it speaks through TLS.
class Client {
 public:
  // `from` binds the client to a loopback address of its own ("127.0.0.7"), so that one test
  // can play several client addresses.
  explicit Client(int port, SSL_CTX* tls = nullptr, const char* from = nullptr) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (from != nullptr) {
      sockaddr_in b{};
      b.sin_family = AF_INET;
      ::inet_pton(AF_INET, from, &b.sin_addr);
      if (::bind(fd_, reinterpret_cast<sockaddr*>(&b), sizeof b) != 0) std::abort();
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) std::abort();
    if (tls != nullptr) {
      ssl_ = SSL_new(tls);
      SSL_set_fd(ssl_, fd_);
      ok_ = SSL_connect(ssl_) == 1;
    }
  }
  ~Client() {
    if (ssl_ != nullptr) SSL_free(ssl_);
    Close();
  }
  bool ok() const { return ok_; }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  void Send(std::string_view bytes) {
    if (ssl_ != nullptr) {
      SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size()));
      return;
    }
    while (!bytes.empty()) {
      ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
  }

  // Reads one response; status 0 when the connection ended first.
  Response Read(bool head = false) {
    Response r;
    size_t end;
    while ((end = in_.find("\r\n\r\n")) == std::string::npos) {
      if (!Fill()) return r;
    }
    std::string head_text = in_.substr(0, end);
    in_.erase(0, end + 4);
    size_t line_end = head_text.find("\r\n");
    std::string status_line = head_text.substr(0, line_end);
    r.status = std::atoi(status_line.substr(9, 3).c_str());
    size_t pos = line_end == std::string::npos ? head_text.size() : line_end + 2;
    while (pos < head_text.size()) {
      size_t e = head_text.find("\r\n", pos);
      if (e == std::string::npos) e = head_text.size();
      std::string line = head_text.substr(pos, e - pos);
      size_t colon = line.find(':');
      r.headers.Add(line.substr(0, colon), line.substr(colon + 2));
      pos = e + 2;
    }
    if (head || r.status == 204 || r.status == 304 || r.status == 100) return r;
    if (EqualFold(r.headers.Get("Transfer-Encoding"), "chunked")) {
      for (;;) {
        size_t le;
        while ((le = in_.find("\r\n")) == std::string::npos) {
          if (!Fill()) return r;
        }
        size_t n = std::stoul(in_.substr(0, le), nullptr, 16);
        while (in_.size() < le + 2 + n + 2) {
          if (!Fill()) return r;
        }
        r.body += in_.substr(le + 2, n);
        in_.erase(0, le + 2 + n + 2);
        if (n == 0) return r;
      }
    }
    if (r.headers.Has("Content-Length")) {
      size_t n = std::stoul(std::string(r.headers.Get("Content-Length")));
      while (in_.size() < n) {
        if (!Fill()) break;
      }
      r.body = in_.substr(0, n);
      in_.erase(0, std::min(n, in_.size()));
      return r;
    }
    while (Fill()) {
    }
    r.body = std::move(in_);
    in_.clear();
    return r;
  }

  // Reads until `marker` has arrived; false when it does not within `timeout`.
  bool ReadUntil(std::string_view marker, std::chrono::milliseconds timeout) {
    auto until = std::chrono::steady_clock::now() + timeout;
    while (in_.find(marker) == std::string::npos) {
      if (std::chrono::steady_clock::now() >= until || !Fill()) return false;
    }
    return true;
  }

  // Reads whatever arrives for `duration`; false when the connection ended meanwhile.
  bool ReadFor(std::chrono::milliseconds duration) {
    auto until = std::chrono::steady_clock::now() + duration;
    char buf[65536];
    while (std::chrono::steady_clock::now() < until) {
      pollfd p{fd_, POLLIN, 0};
      if ((ssl_ != nullptr && SSL_pending(ssl_) > 0) || ::poll(&p, 1, 50) > 0) {
        ssize_t n = ssl_ != nullptr ? SSL_read(ssl_, buf, sizeof buf) : ::recv(fd_, buf, sizeof buf, 0);
        if (n <= 0) return false;
        in_.append(buf, static_cast<size_t>(n));
      }
    }
    return true;
  }

  // Everything received so far and not yet taken by Read.
  const std::string& pending() const { return in_; }

  // True when the server closes the connection within `timeout` without sending more.
  bool ClosedWithin(std::chrono::milliseconds timeout) {
    auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until) {
      pollfd p{fd_, POLLIN, 0};
      if ((ssl_ != nullptr && SSL_pending(ssl_) > 0) || ::poll(&p, 1, 50) > 0) {
        char c;
        ssize_t n = ssl_ != nullptr ? SSL_read(ssl_, &c, 1) : ::recv(fd_, &c, 1, 0);
        if (n <= 0) return true;
        in_.push_back(c);
      }
    }
    return false;
  }

 private:
  bool Fill() {
    pollfd p{fd_, POLLIN, 0};
    if (ssl_ == nullptr || SSL_pending(ssl_) == 0) {
      if (::poll(&p, 1, 10000) <= 0) return false;
    }
    char buf[65536];
    ssize_t n = ssl_ != nullptr ? SSL_read(ssl_, buf, sizeof buf) : ::recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) return false;
    in_.append(buf, static_cast<size_t>(n));
    return true;
  }

  int fd_ = -1;
  SSL* ssl_ = nullptr;
  bool ok_ = true;
  std::string in_;
};

// A server on 127.0.0.1 with a free port, served on its own thread.
class Running {
 public:
  Running(Handler h, Options opt = {}) : server_(std::make_unique<Server>(std::move(h), std::move(opt))) {
    auto l = Listener::Listen("127.0.0.1:0");
    port_ = l->port();
    thread_ = std::thread([this, l = std::move(l)]() mutable {
      try {
        server_->Serve(std::move(l));
      } catch (const Error& e) {
        serve_error_ = e.message();
      }
    });
  }
  ~Running() {
    if (server_) server_->Close();
    if (thread_.joinable()) thread_.join();
  }
  Server& server() { return *server_; }
  // The open connections once they are `want`, or when `within` has run out: the server counts a
  // connection closed just after its socket closes.
  int OpenConnectionsSettled(int want, std::chrono::milliseconds within) {
    const auto until = std::chrono::steady_clock::now() + within;
    while (server_->open_connections() != want && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return server_->open_connections();
  }
  int port() const { return port_; }
  void Join() { thread_.join(); }
  const std::string& serve_error() const { return serve_error_; }
  void Destroy() {
    if (server_) server_->Close();
    if (thread_.joinable()) thread_.join();
    server_.reset();
  }

 private:
  std::unique_ptr<Server> server_;
  int port_ = 0;
  std::thread thread_;
  std::string serve_error_;
};

void Echo(const Context&, Request& req, ResponseWriter& w) {
  w.headers().Set("Content-Type", "text/plain");
  w.Write(req.method() + " " + req.path() + "?" + req.raw_query() + " tag=" +
          req.listener_tag() + " tls=" + (req.tls() ? "1" : "0"));
}

TEST(Headers, FieldsKeepTheirOrderAndTokensAreFoundInEveryValue) {
  Headers h;
  // More fields than a Headers makes room for at first.
  for (int i = 0; i < 40; ++i) h.Add(fmt::format("X-F{}", i), fmt::format("v{}", i));
  h.Add("connection", "keep-alive");
  h.Add("X-Other", "upgrade");
  h.Add("Connection", " Foo ,\tUpgrade");
  ASSERT_EQ(h.size(), 43u);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(h.fields()[i].second, fmt::format("v{}", i));
  EXPECT_EQ(h.Values("CONNECTION"),
            (std::vector<std::string_view>{"keep-alive", " Foo ,\tUpgrade"}));
  struct Case {
    std::string_view name, token;
    bool found;
  } cases[] = {
      {"Connection", "upgrade", true},  // in the second value, after a comma
      {"Connection", "KEEP-ALIVE", true},
      {"Connection", "foo", true},
      {"Connection", "close", false},
      {"Connection", "keep", false},    // a part of a token is not the token
      {"X-Missing", "upgrade", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HasToken(h, c.name, c.token), c.found) << c.name << " " << c.token;
  }
  h.Set("x-f3", "again");
  EXPECT_EQ(h.Values("X-F3"), (std::vector<std::string_view>{"again"}));
  EXPECT_EQ(h.fields().back().first, "x-f3");
  h.Del("Connection");
  EXPECT_FALSE(HasToken(h, "Connection", "upgrade"));
  EXPECT_EQ(h.size(), 41u);
}

TEST(Server, KeepAliveAndPipelinedRequestsAnswerInOrder) {
  Running s(Echo);
  Client c(s.port());
  c.Send("GET /a HTTP/1.1\r\nHost: x\r\n\r\nGET /b%20c?q=1 HTTP/1.1\r\nHost: x\r\n\r\n"
         "GET /c HTTP/1.1\r\nHost: x\r\n\r\n");
  const char* want[] = {"GET /a? tag=server tls=0", "GET /b c?q=1 tag=server tls=0",
                        "GET /c? tag=server tls=0"};
  for (const char* w : want) {
    Response r = c.Read();
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, w);
    EXPECT_EQ(r.headers.Get("Content-Length"), std::to_string(std::strlen(w)));
    EXPECT_FALSE(r.headers.Has("Connection"));
  }
  // The same connection goes on serving; "Connection: close" ends it after the answer.
  c.Send("GET /d HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  Response r = c.Read();
  EXPECT_EQ(r.body, "GET /d? tag=server tls=0");
  EXPECT_EQ(r.headers.Get("Connection"), "close");
  EXPECT_TRUE(c.ClosedWithin(2000ms));
}

// After WriteHeader the handler still reads the fields it set, and what it changes then does not
// reach the client: whether the answer ends with the handler, is flushed or is streamed.
TEST(Server, HeaderFieldsAfterTheStatusAreReadableAndNotSent) {
  Running s([](const Context&, Request& req, ResponseWriter& w) {
    w.headers().Set("X-Set", "before");
    w.headers().Set("Content-Length", req.path() == "/bad-length" ? "x" : "2");
    if (req.path() == "/streamed") w.headers().Del("Content-Length");
    w.WriteHeader(201);
    std::string seen(w.headers().Get("X-Set"));
    w.headers().Set("X-Set", "after");
    w.headers().Set("X-Late", "1");
    if (req.path() == "/flushed") w.Flush();
    w.headers().Set("X-Later", "1");
    w.Write(req.path() == "/streamed" ? std::string(70000, 's') : seen.substr(0, 2));
    w.headers().Set("X-Last", w.headers().Get("X-Late"));
  });
  for (std::string path : {"/plain", "/flushed", "/bad-length", "/streamed"}) {
    Client c(s.port());
    c.Send("GET " + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    Response r = c.Read();
    EXPECT_EQ(r.status, 201) << path;
    EXPECT_EQ(r.headers.Get("X-Set"), "before") << path;
    EXPECT_FALSE(r.headers.Has("X-Late")) << path;
    EXPECT_FALSE(r.headers.Has("X-Later")) << path;
    EXPECT_FALSE(r.headers.Has("X-Last")) << path;
    EXPECT_EQ(r.body, path == "/streamed" ? std::string(70000, 's') : "be") << path;
  }
}

// A header field that a handler fills from outside input cannot start a field of its own: line
// breaks in a value go out as spaces, and a name that could not be sent as it is is left out.
TEST(Server, HeaderFieldsCannotCarryLineBreaks) {
  Running s([](const Context&, Request&, ResponseWriter& w) {
    w.headers().Set("X-Value", "a\r\nSet-Cookie: b=1\nc");
    w.headers().Set("X-Plain", std::string(300, 'v'));
    w.headers().Set("X-Bad\r\nSet-Cookie", "d=2");
    w.headers().Set("X-Bad:Name", "e");
    w.Write("ok");
  });
  Client c(s.port());
  c.Send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
  Response r = c.Read();
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.headers.Get("X-Value"), "a  Set-Cookie: b=1 c");
  EXPECT_EQ(r.headers.Get("X-Plain"), std::string(300, 'v'));
  EXPECT_FALSE(r.headers.Has("Set-Cookie"));
  EXPECT_FALSE(r.headers.Has("X-Bad"));
  EXPECT_EQ(r.headers.size(), 4u);  // X-Value, X-Plain, Content-Length and Date
  EXPECT_EQ(r.body, "ok");
}

TEST(Server, HTTP10IsKeptAliveOnlyOnRequest) {
  Running s(Echo);
  Client c(s.port());
  c.Send("GET /a HTTP/1.0\r\nConnection: keep-alive\r\n\r\n");
  Response r = c.Read();
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.headers.Get("Connection"), "keep-alive");
  c.Send("GET /b HTTP/1.0\r\n\r\n");
  r = c.Read();
  EXPECT_EQ(r.body, "GET /b? tag=server tls=0");
  EXPECT_TRUE(c.ClosedWithin(2000ms));
}

TEST(Server, ListenerTagOutsideTheKnownOnesIsServer) {
  Options opt;
  opt.listener_tag = "mystery";
  Running s(Echo, std::move(opt));
  Client c(s.port());
  c.Send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(c.Read().body, "GET /? tag=server tls=0");
}

// Reads the body with a cap of 10 bytes and answers its size, or 413.
void CappedBody(const Context&, Request& req, ResponseWriter& w) {
  req.body().LimitTo(10);
  try {
    std::string body = req.body().ReadAll();
    w.Write("got " + body);
  } catch (const Error& e) {
    ASSERT_TRUE(errors::Is(e, kErrBodyTooLarge)) << e.message();
    w.WriteHeader(413);
    w.Write("too large");
  }
}

TEST(Server, BodyCapIsEnforcedWhileStreaming) {
  struct Case {
    std::string request;
    int status;
    std::string body;
  };
  const Case cases[] = {
      {"POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello", 200, "got hello"},
      {"POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\n0123456789", 200,
       "got 0123456789"},
      // Declared above the cap: refused before any body byte is read, and no 100 Continue.
      {"POST / HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 1000000\r\n\r\n",
       413, "too large"},
      {"POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
       "6\r\nabcdef\r\n4\r\nghij\r\n0\r\n\r\n",
       200, "got abcdefghij"},
      {"POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
       "6\r\nabcdef\r\n6\r\nghijkl\r\n0\r\n\r\n",
       413, "too large"},
  };
  Running s(CappedBody);
  for (const auto& c : cases) {
    Client cl(s.port());
    cl.Send(c.request);
    Response r = cl.Read();
    EXPECT_EQ(r.status, c.status) << c.request;
    EXPECT_EQ(r.body, c.body) << c.request;
  }
}

TEST(Server, ExpectContinueIsAnsweredWhenTheHandlerReads) {
  Running s(CappedBody);
  Client c(s.port());
  c.Send("POST / HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 3\r\n\r\n");
  Response cont = c.Read();
  EXPECT_EQ(cont.status, 100);
  c.Send("abc");
  Response r = c.Read();
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "got abc");
}

TEST(Server, MalformedAndOversizedHeadersAreRefused) {
  Running s(Echo);
  struct Case {
    std::string request;
    int status;
  };
  const Case cases[] = {
      {"GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(70000, 'a') + "\r\n\r\n", 431},
      {"GET / HTTP/1.1\r\n\r\n", 400},                       // no Host
      {"GARBAGE\r\n\r\n", 400},
      {"GET /%zz HTTP/1.1\r\nHost: x\r\n\r\n", 400},
      {"POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n",
       400},
  };
  for (const auto& c : cases) {
    Client cl(s.port());
    cl.Send(c.request);
    Response r = cl.Read();
    EXPECT_EQ(r.status, c.status) << c.request.substr(0, 60);
    EXPECT_TRUE(cl.ClosedWithin(2000ms));
  }
}

TEST(Server, SlowClientsAreCutOff) {
  Options opt;
  opt.read_header_timeout = 200ms;
  opt.idle_timeout = 300ms;
  Running s(Echo, std::move(opt));
  {
    Client c(s.port());
    c.Send("GET / HTTP/1.1\r\nHo");  // and then nothing
    EXPECT_TRUE(c.ClosedWithin(3000ms));
  }
  {
    Client c(s.port());
    c.Send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(c.Read().status, 200);
    EXPECT_TRUE(c.ClosedWithin(3000ms));  // idle after its answer
  }
  EXPECT_EQ(s.OpenConnectionsSettled(0, 3s), 0);
}

// A loop reuses what it keeps for a parked connection: after many waits and answers each
// connection still waits with its own deadline, however the others came and went.
TEST(Server, DeadlinesHoldAfterManyWaitsOnTheLoop) {
  Options opt;
  opt.loops = 1;
  opt.idle_timeout = 400ms;
  opt.quick = [](const Request&) { return true; };
  Running s(Echo, std::move(opt));
  std::vector<std::unique_ptr<Client>> clients;
  for (int i = 0; i < 8; ++i) clients.push_back(std::make_unique<Client>(s.port()));
  for (int round = 0; round < 50; ++round) {
    for (auto& c : clients) c->Send("GET /r HTTP/1.1\r\nHost: x\r\n\r\n");
    for (auto& c : clients) ASSERT_EQ(c->Read().status, 200) << round;
  }
  // Half go quiet; the others keep asking for longer than the idle time and stay served.
  auto until = std::chrono::steady_clock::now() + 900ms;
  while (std::chrono::steady_clock::now() < until) {
    for (size_t i = 0; i < clients.size(); i += 2) {
      clients[i]->Send("GET /r HTTP/1.1\r\nHost: x\r\n\r\n");
      ASSERT_EQ(clients[i]->Read().status, 200);
    }
    std::this_thread::sleep_for(50ms);
  }
  for (size_t i = 1; i < clients.size(); i += 2) {
    EXPECT_TRUE(clients[i]->ClosedWithin(1000ms)) << i;
  }
  EXPECT_EQ(s.OpenConnectionsSettled(4, 3s), 4);
}

TEST(Server, SlowBodyFailsTheRead) {
  Options opt;
  opt.read_timeout = 300ms;
  std::atomic<bool> read_failed = false;
  Running s(
      [&](const Context&, Request& req, ResponseWriter& w) {
        try {
          req.body().ReadAll();
        } catch (const Error& e) {
          read_failed = errors::Is(e, kErrBodyRead);
          w.WriteHeader(400);
        }
      },
      std::move(opt));
  Client c(s.port());
  c.Send("POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\nabc");
  Response r = c.Read();
  EXPECT_EQ(r.status, 400);
  EXPECT_TRUE(read_failed);
}

TEST(Server, FileAnswersWithRangesAndHead) {
  const std::string data = "0123456789";
  Running s([&](const Context& ctx, Request& req, ResponseWriter& w) {
    auto content = BytesContent(data);
    ServeContent(ctx, req, w, req.path(), *content);
  });
  struct Case {
    std::string method;
    std::string path;
    std::string range;
    int status;
    std::string body;
    std::string content_range;
    std::string content_type;
  };
  const Case cases[] = {
      {"GET", "/f.txt", "", 200, data, "", "text/plain; charset=utf-8"},
      {"GET", "/f.pdf", "bytes=2-4", 206, "234", "bytes 2-4/10", "application/pdf"},
      {"GET", "/f", "bytes=7-", 206, "789", "bytes 7-9/10", "text/plain; charset=utf-8"},
      {"GET", "/f", "bytes=-3", 206, "789", "bytes 7-9/10", "text/plain; charset=utf-8"},
      {"GET", "/f", "bytes=5-100", 206, "56789", "bytes 5-9/10", "text/plain; charset=utf-8"},
      {"GET", "/f", "bytes=10-", 416, "invalid range: failed to overlap", "bytes */10", ""},
      {"GET", "/f", "bytes=x", 416, "invalid range: failed to overlap", "bytes */10", ""},
      {"GET", "/f", "bytes=0-9,0-9", 200, data, "", ""},  // more than the whole: all of it
      {"HEAD", "/f.txt", "", 200, "", "", "text/plain; charset=utf-8"},
  };
  Client c(s.port());
  for (const auto& k : cases) {
    std::string req = k.method + " " + k.path + " HTTP/1.1\r\nHost: x\r\n";
    if (!k.range.empty()) req += "Range: " + k.range + "\r\n";
    c.Send(req + "\r\n");
    Response r = c.Read(k.method == "HEAD");
    EXPECT_EQ(r.status, k.status) << k.range;
    EXPECT_EQ(r.body, k.body) << k.range;
    EXPECT_EQ(r.headers.Get("Content-Range"), k.content_range) << k.range;
    if (!k.content_type.empty()) {
      EXPECT_EQ(r.headers.Get("Content-Type"), k.content_type);
    }
    if (k.status != 416) {
      EXPECT_EQ(r.headers.Get("Accept-Ranges"), "bytes");
    }
    EXPECT_FALSE(r.headers.Has("Last-Modified"));
    if (k.method == "HEAD") {
      EXPECT_EQ(r.headers.Get("Content-Length"), "10");
    }
  }
  // Two ranges come as multipart/byteranges, each part with its own Content-Range.
  c.Send("GET /f.txt HTTP/1.1\r\nHost: x\r\nRange: bytes=0-1, 8-9\r\n\r\n");
  Response r = c.Read();
  EXPECT_EQ(r.status, 206);
  std::string ct(r.headers.Get("Content-Type"));
  ASSERT_EQ(ct.rfind("multipart/byteranges; boundary=", 0), 0u) << ct;
  std::string boundary = ct.substr(ct.find('=') + 1);
  EXPECT_EQ(r.body,
            "--" + boundary + "\r\nContent-Range: bytes 0-1/10\r\nContent-Type: text/plain; "
            "charset=utf-8\r\n\r\n01\r\n--" + boundary +
            "\r\nContent-Range: bytes 8-9/10\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n"
            "89\r\n--" + boundary + "--\r\n");
}

TEST(Server, ContentTypeIsSniffedWithoutAnExtension) {
  EXPECT_EQ(SniffContentType("%PDF-1.7\n"), "application/pdf");
  EXPECT_EQ(SniffContentType("\x89PNG\r\n\x1A\nxxxx"), "image/png");
  EXPECT_EQ(SniffContentType("  <html><body>"), "text/html; charset=utf-8");
  EXPECT_EQ(SniffContentType(std::string_view("ab\x00\x01", 4)), "application/octet-stream");
  EXPECT_EQ(SniffContentType("plain words"), "text/plain; charset=utf-8");
  EXPECT_EQ(TypeByExtension("/a/b/REPORT.XLSX"),
            "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
  EXPECT_EQ(TypeByExtension("noext"), "");
}

TEST(Server, StreamedResponseIsChunkedAndNoticesTheClientLeaving) {
  std::atomic<bool> cancelled = false;
  std::atomic<bool> done = false;
  Running s([&](const Context& ctx, Request&, ResponseWriter& w) {
    w.headers().Set("Content-Type", "text/event-stream");
    w.SetWriteDeadline(std::nullopt);
    w.Write("data: one\n\n");
    w.Flush();
    // Blocked on something other than the socket, as an event stream waits for events.
    std::mutex mu;
    std::condition_variable_any cv;
    std::unique_lock lock(mu);
    auto token = ctx.StopToken();
    cv.wait_for(lock, token, std::chrono::seconds(10), [] { return false; });
    cancelled = ctx.Done();
    done = true;
  });
  {
    Client c(s.port());
    c.Send("GET /events HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_TRUE(c.ReadUntil("data: one", 5000ms));
    EXPECT_FALSE(done);
  }  // hang up
  auto until = std::chrono::steady_clock::now() + 5s;
  while (!done && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(done);
  EXPECT_TRUE(cancelled);
}

TEST(Server, FlushSendsChunksBeforeTheHandlerEnds) {
  std::atomic<bool> release = false;
  Running s([&](const Context&, Request&, ResponseWriter& w) {
    w.Write("first");
    w.Flush();
    while (!release) std::this_thread::sleep_for(5ms);
    w.Write("second");
  });
  Client c(s.port());
  c.Send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
  // The header and first chunk arrive while the handler is still waiting.
  EXPECT_FALSE(c.ClosedWithin(300ms));
  release = true;
  Response r = c.Read();
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.headers.Get("Transfer-Encoding"), "chunked");
  EXPECT_EQ(r.body, "firstsecond");
}

TEST(Server, ShutdownLetsTheRunningRequestFinish) {
  std::atomic<bool> started = false;
  Running s([&](const Context&, Request&, ResponseWriter& w) {
    started = true;
    std::this_thread::sleep_for(300ms);
    w.Write("finished");
  });
  Client idle(s.port());
  idle.Send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_EQ(idle.Read().status, 200);
  started = false;
  Client busy(s.port());
  busy.Send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
  while (!started) std::this_thread::sleep_for(5ms);

  auto [ctx, cancel] = Context().WithTimeout(5s);
  s.server().Shutdown(ctx);  // returns once the busy request has been answered
  Response r = busy.Read();
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "finished");
  EXPECT_EQ(r.headers.Get("Connection"), "close");
  EXPECT_TRUE(idle.ClosedWithin(1000ms));
  s.Join();
  EXPECT_EQ(s.serve_error(), "http: Server closed");
  // No new connection is accepted.
  EXPECT_EQ(s.server().open_connections(), 0);
}

TEST(Server, ShutdownDeadlineLeavesTheHandlerRunningSafely) {
  std::atomic<bool> started = false;
  std::atomic<bool> finished = false;
  auto running = std::make_unique<Running>([&](const Context&, Request&, ResponseWriter& w) {
    started = true;
    std::this_thread::sleep_for(500ms);
    w.Write("late");
    finished = true;
  });
  Client busy(running->port());
  busy.Send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
  while (!started) std::this_thread::sleep_for(5ms);
  auto [ctx, cancel] = Context().WithTimeout(50ms);
  try {
    running->server().Shutdown(ctx);
    ADD_FAILURE() << "Shutdown returned before the request ended";
  } catch (const Error& e) {
    EXPECT_TRUE(errors::Is(e, kErrDeadlineExceeded)) << e.message();
  }
  // Destroying the server while the handler runs must not pull its state away.
  running->Destroy();
  running.reset();
  auto until = std::chrono::steady_clock::now() + 5s;
  while (!finished && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(finished);
  std::this_thread::sleep_for(50ms);
}

// --- TLS -------------------------------------------------------------------------------------

using testing::MakeSelfSigned;
using testing::TempCert;

TEST(Server, TLSListener) {
  auto dir = std::filesystem::temp_directory_path() /
             ("vorlo_http_tls_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  TempCert cert = MakeSelfSigned(dir);
  Options opt;
  opt.tls = TLSConfig::FromFiles(cert.cert, cert.key);
  opt.listener_tag = "lan";
  Running s(Echo, std::move(opt));
  EXPECT_TRUE(s.server().tls());

  SSL_CTX* cctx = SSL_CTX_new(TLS_client_method());
  {
    Client c(s.port(), cctx);
    ASSERT_TRUE(c.ok());
    c.Send("GET /secure HTTP/1.1\r\nHost: x\r\n\r\nGET /again HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(c.Read().body, "GET /secure? tag=lan tls=1");
    EXPECT_EQ(c.Read().body, "GET /again? tag=lan tls=1");
  }
  // Answered on the loop, large answers to a client that reads late go out whole, in order.
  {
    Options quick;
    quick.tls = TLSConfig::FromFiles(cert.cert, cert.key);
    quick.quick = [](const Request&) { return true; };
    Running q(
        [](const Context&, Request& req, ResponseWriter& w) {
          w.Write(std::string(300000, 'y'));
          w.Write(req.path());
        },
        std::move(quick));
    Client c(q.port(), cctx);
    ASSERT_TRUE(c.ok());
    c.Send("GET /one HTTP/1.1\r\nHost: x\r\n\r\nGET /two HTTP/1.1\r\nHost: x\r\n\r\n");
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(c.Read().body, std::string(300000, 'y') + "/one");
    EXPECT_EQ(c.Read().body, std::string(300000, 'y') + "/two");
  }
  // TLS 1.1 is refused.
  SSL_CTX* old = SSL_CTX_new(TLS_client_method());
  SSL_CTX_set_max_proto_version(old, TLS1_1_VERSION);
  SSL_CTX_set_security_level(old, 0);
  {
    Client c(s.port(), old);
    EXPECT_FALSE(c.ok());
  }
  // A plain-text client on the TLS port gets nothing useful and the server goes on.
  {
    Client c(s.port());
    c.Send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_TRUE(c.ClosedWithin(3000ms));
  }
  SSL_CTX_free(old);
  SSL_CTX_free(cctx);
  EXPECT_THROW(TLSConfig::FromFiles(cert.key, cert.cert), Error);
  std::filesystem::remove_all(dir);
}

// A client hello callback that must wait (as for a certificate being ordered) asks to be called
// again on the loop; the server ends that handshake on a handler thread while its one loop
// goes on with the other handshakes. A callback that asks again there ends the connection.
TEST(Server, TLSHandshakeWhoseCallbackWaitsLeavesTheLoop) {
  auto dir = std::filesystem::temp_directory_path() /
             ("vorlo_http_tls_wait_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  TempCert cert = MakeSelfSigned(dir);
  struct Gate {
    std::mutex mu;
    std::condition_variable cv;
    bool waiting = false;   // the first handshake's callback waits on a thread
    bool other_done = false;
    bool always_retry = false;
    std::atomic<int> on_loop{0}, on_thread{0};
  } gate;
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  ASSERT_EQ(SSL_CTX_use_certificate_chain_file(ctx, cert.cert.c_str()), 1);
  ASSERT_EQ(SSL_CTX_use_PrivateKey_file(ctx, cert.key.c_str(), SSL_FILETYPE_PEM), 1);
  SSL_CTX_set_client_hello_cb(
      ctx,
      [](SSL*, int*, void* arg) -> int {
        auto& g = *static_cast<Gate*>(arg);
        std::unique_lock lock(g.mu);
        if (OnEventLoop()) {
          ++g.on_loop;
          if (g.always_retry || (!g.waiting && !g.other_done)) return SSL_CLIENT_HELLO_RETRY;
          g.other_done = true;  // a later handshake, on the loop while the first one waits
          g.cv.notify_all();
          return SSL_CLIENT_HELLO_SUCCESS;
        }
        ++g.on_thread;
        if (g.always_retry) return SSL_CLIENT_HELLO_RETRY;
        g.waiting = true;
        g.cv.notify_all();
        bool done = g.cv.wait_for(lock, 10s, [&] { return g.other_done; });
        return done ? SSL_CLIENT_HELLO_SUCCESS : SSL_CLIENT_HELLO_ERROR;
      },
      &gate);
  Options opt;
  opt.tls = TLSConfig::FromNative(ctx);
  opt.loops = 1;
  Running s(Echo, std::move(opt));
  SSL_CTX* cctx = SSL_CTX_new(TLS_client_method());

  std::optional<std::string> first;
  std::thread waiting([&] {
    Client c(s.port(), cctx);
    if (!c.ok()) return;
    c.Send("GET /first HTTP/1.1\r\nHost: x\r\n\r\n");
    first = c.Read().body;
  });
  {
    std::unique_lock lock(gate.mu);
    EXPECT_TRUE(gate.cv.wait_for(lock, 10s, [&] { return gate.waiting; }));
  }
  {
    Client c(s.port(), cctx);
    EXPECT_TRUE(c.ok());
    if (c.ok()) {
      c.Send("GET /second HTTP/1.1\r\nHost: x\r\n\r\n");
      EXPECT_EQ(c.Read().body, "GET /second? tag=server tls=1");
    }
  }
  waiting.join();
  EXPECT_EQ(first, "GET /first? tag=server tls=1");
  EXPECT_EQ(gate.on_loop, 2);
  EXPECT_EQ(gate.on_thread, 1);

  {
    std::lock_guard lock(gate.mu);
    gate.always_retry = true;
  }
  Client refused(s.port(), cctx);
  EXPECT_FALSE(refused.ok());
  EXPECT_EQ(gate.on_thread, 2);
  SSL_CTX_free(cctx);
  std::filesystem::remove_all(dir);
}

using http::server::testutil::ResidentBytes;

int OpenDescriptors() {
  int n = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// Reads the body as the API handlers do, answering 400 when it cannot be read.
void ReadsBody(const Context&, Request& req, ResponseWriter& w) {
  try {
    std::string body = req.body().ReadAll();
    w.Write("got " + std::to_string(body.size()));
  } catch (const Error&) {
    w.WriteHeader(400);
    w.Write("bad body");
  }
}

TEST(Server, ChunkedBodiesAreBounded) {
  Running s(ReadsBody);
  const std::string head = "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
  struct Case {
    std::string name;
    std::string body;
    int status;
  };
  const Case cases[] = {
      {"extensions within bounds", "3;a=b;c=\"d\"\r\nabc\r\n0\r\nX-Sum: 1\r\n\r\n", 200},
      {"chunk line that never ends", "5;" + std::string(8192, 'e'), 400},
      {"chunk line too long", "5;" + std::string(8192, 'e') + "\r\nhello\r\n0\r\n\r\n", 400},
      {"trailer larger than the header limit",
       "3\r\nabc\r\n0\r\nX-Big: " + std::string(70000, 't') + "\r\n\r\n", 400},
      {"endless trailer fields", "0\r\n" + [] {
         std::string t;
         while (t.size() < 70000) t += "X-T: 1\r\n";
         return t;
       }(), 400},
  };
  for (const auto& c : cases) {
    Client cl(s.port());
    cl.Send(head + c.body);
    Response r = cl.Read();
    EXPECT_EQ(r.status, c.status) << c.name;
    if (c.status == 400) {
      EXPECT_TRUE(cl.ClosedWithin(3000ms)) << c.name;
    }
  }

  // One client sending 64 MiB of a chunk line (or trailer) that never ends leaves the
  // process's memory where it was.
  const std::string junk(1 << 20, 'j');
  for (std::string_view start : {"5;", "0\r\n"}) {
    int64_t before = ResidentBytes();
    Client cl(s.port());
    cl.Send(head);
    cl.Send(start);
    for (int i = 0; i < 64; ++i) cl.Send(junk);  // stops once the server has closed
    EXPECT_EQ(cl.Read().status, 400) << start;
    EXPECT_LT(ResidentBytes() - before, 16 << 20) << start;
  }
}

TEST(Server, FramingThatCouldSmuggleRequestsIsRefused) {
  Running s(ReadsBody);
  struct Case {
    std::string request;
    int status;
  };
  const std::string smuggled = "GET /smuggled HTTP/1.1\r\nHost: x\r\n\r\n";
  const Case cases[] = {
      {"POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip\r\nContent-Length: 2\r\n\r\n{}",
       400},
      {"POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip\r\n\r\n{}", 400},
      {"POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked, gzip\r\n\r\n2\r\n{}\r\n0\r\n\r\n",
       400},
      {"POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: chunked"
       "\r\n\r\n0\r\n\r\n",
       400},
      {"POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n", 501},
      {"POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: sparkle\r\n\r\n0\r\n\r\n", 501},
      {"POST / HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n", 400},
  };
  for (const auto& c : cases) {
    Client cl(s.port());
    cl.Send(c.request + smuggled);
    Response r = cl.Read();
    EXPECT_EQ(r.status, c.status) << c.request;
    EXPECT_EQ(r.headers.Get("Connection"), "close") << c.request;
    // Nothing after the refused request is answered.
    EXPECT_EQ(cl.Read().status, 0) << c.request;
  }
  // Sound chunked framing still carries a pipelined request after it.
  Client cl(s.port());
  cl.Send("POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: Chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n" +
          smuggled);
  EXPECT_EQ(cl.Read().body, "got 2");
  EXPECT_EQ(cl.Read().body, "got 0");
}

TEST(Server, NoContinueAfterTheFinalAnswer) {
  Running s([](const Context&, Request& req, ResponseWriter& w) {
    if (req.path() == "/early") {  // answers first, then reads
      w.WriteHeader(202);
      w.Flush();
      try {
        w.Write("then " + req.body().ReadAll());
      } catch (const Error&) {
      }
      return;
    }
    w.WriteHeader(401);  // answers without looking at the body
    w.Write("no");
  });
  {
    Client c(s.port());
    c.Send("POST /refuse HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 3\r\n\r\n");
    Response r = c.Read();
    EXPECT_EQ(r.status, 401);
    EXPECT_EQ(r.headers.Get("Connection"), "close");
    EXPECT_TRUE(c.ClosedWithin(3000ms));
    EXPECT_EQ(c.pending(), "");  // no interim answer came after the final one
  }
  {
    Client c(s.port());
    c.Send("POST /early HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 3\r\n\r\n");
    ASSERT_TRUE(c.ReadUntil("\r\n\r\n", 3000ms));
    c.Send("abc");
    Response r = c.Read();
    EXPECT_EQ(r.status, 202);
    EXPECT_EQ(r.body, "then abc");
  }
}

TEST(Server, HeaderTimeoutCountsFromTheAccept) {
  Options opt;
  opt.read_header_timeout = 2s;
  Running s(Echo, std::move(opt));
  Client c(s.port());
  auto accepted = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(1400ms);  // silent, then one byte every 100 ms
  const std::string request = "GET / HTTP/1.1\r\nHost: x\r\nX-Slow: " + std::string(100, 'a');
  bool closed = false;
  for (char ch : request) {
    c.Send(std::string_view(&ch, 1));
    if (c.ClosedWithin(100ms)) {
      closed = true;
      break;
    }
  }
  ASSERT_TRUE(closed);
  // Counted from the first byte the cut would come 1.4 s later.
  EXPECT_LT(std::chrono::steady_clock::now() - accepted, 2700ms);
}

TEST(Server, ConnectionCapsKeepTheServerReachable) {
  // The caps come from the open-file limit in force when the server is made: 64 gives 48
  // connections, 24 per client address. The limit goes back up at once, for the clients.
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit low = saved;
  low.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  EXPECT_EQ(PrepareProcess(), saved.rlim_max);  // raised to the hard limit again
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  Options opt;
  opt.read_header_timeout = 60s;  // the connections that sent nothing stay for the test
  auto s = std::make_unique<Running>(Echo, std::move(opt));
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
  int descriptors = OpenDescriptors();

  auto healthz = [&](const char* from) {
    Client c(s->port(), nullptr, from);
    c.Send("GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n");
    return c.Read().status;
  };
  auto silent_refused = [](Client& c) {  // a client that sent nothing gets nothing but a 503
    return c.ClosedWithin(500ms) && c.pending().starts_with("HTTP/1.1 503 ");
  };
  std::vector<std::unique_ptr<Client>> held;

  // One address with 24 connections that sent nothing: its 25th is refused, others are served.
  for (int i = 0; i < 24; ++i) held.push_back(std::make_unique<Client>(s->port(), nullptr, "127.0.0.2"));
  auto until = std::chrono::steady_clock::now() + 10s;
  while (s->server().open_connections() < 24 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(5ms);
  }
  {
    Client c(s->port(), nullptr, "127.0.0.2");
    EXPECT_TRUE(silent_refused(c));
    EXPECT_TRUE(c.ClosedWithin(2000ms));
  }
  EXPECT_EQ(healthz("127.0.0.3"), 200);

  // Idle kept-alive connections near the cap are closed, oldest first, for new clients.
  std::vector<std::unique_ptr<Client>> idle;
  for (const char* from : {"127.0.0.4", "127.0.0.5"}) {
    for (int i = 0; i < 12; ++i) {
      idle.push_back(std::make_unique<Client>(s->port(), nullptr, from));
      idle.back()->Send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
      ASSERT_EQ(idle.back()->Read().status, 200);
    }
  }
  for (int i = 0; i < 10; ++i) EXPECT_EQ(healthz("127.0.0.6"), 200) << i;
  EXPECT_TRUE(idle.front()->ClosedWithin(2000ms));
  EXPECT_LE(s->server().open_connections(), 48);

  // With only busy connections left the cap holds: the next one is refused.
  bool refused = false;
  for (int i = 0; i < 40 && !refused; ++i) {
    held.push_back(std::make_unique<Client>(s->port(), nullptr, i % 2 ? "127.0.0.7" : "127.0.0.8"));
    refused = silent_refused(*held.back());
  }
  EXPECT_TRUE(refused);
  EXPECT_LE(s->server().open_connections(), 48);

  // Every descriptor comes back.
  held.clear();
  idle.clear();
  s.reset();
  until = std::chrono::steady_clock::now() + 5s;
  while (OpenDescriptors() > descriptors && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_LE(OpenDescriptors(), descriptors);
}


// With one handler thread, connections that wait for their client (silent, mid-header, mid a
// small body, kept alive after an answer) and open streams leave it free for everybody else.
TEST(Server, WaitingClientsAndStreamsHoldNoHandlerThread) {
  Options opt;
  opt.handler_threads = 1;
  Running s(
      [](const Context& ctx, Request& req, ResponseWriter& w) {
        if (req.path() == "/body") {
          w.Write(req.body().ReadAll());
          return;
        }
        if (req.path() != "/stream") return Echo(ctx, req, w);
        w.SetWriteDeadline(std::nullopt);
        w.Write("open\n");
        w.Flush();
        auto until = std::chrono::steady_clock::now() + 20s;
        while (!ctx.Done() && std::chrono::steady_clock::now() < until) {
          std::this_thread::sleep_for(10ms);
        }
      },
      std::move(opt));
  std::vector<std::unique_ptr<Client>> waiting;
  for (int i = 0; i < 3; ++i) {
    waiting.push_back(std::make_unique<Client>(s.port()));
    waiting.back()->Send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_EQ(waiting.back()->Read().status, 200);  // then kept alive, silent
  }
  waiting.push_back(std::make_unique<Client>(s.port()));  // sends nothing
  waiting.push_back(std::make_unique<Client>(s.port()));
  waiting.back()->Send("GET / HTTP/1.1\r\nHo");  // half a header
  Client trickle(s.port());
  trickle.Send("POST /body HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\n12345");
  std::vector<std::unique_ptr<Client>> streams;
  for (int i = 0; i < 3; ++i) {
    streams.push_back(std::make_unique<Client>(s.port()));
    streams.back()->Send("GET /stream HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_TRUE(streams.back()->ReadUntil("open\n", 5000ms)) << i;
  }
  Client c(s.port());
  c.Send("GET /a HTTP/1.1\r\nHost: x\r\n\r\nGET /b HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(c.Read().body, "GET /a? tag=server tls=0");
  EXPECT_EQ(c.Read().body, "GET /b? tag=server tls=0");
  trickle.Send("67890");
  EXPECT_EQ(trickle.Read().body, "1234567890");
  // The kept-alive ones are still served on their own connection.
  waiting.front()->Send("GET /again HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(waiting.front()->Read().body, "GET /again? tag=server tls=0");
  streams.clear();  // their handlers see the client leave
  auto until = std::chrono::steady_clock::now() + 5s;
  while (s.server().active_requests() != 0 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(s.server().active_requests(), 0);
}

// Past the handler queue a request is answered 503 with Retry-After at once; one that waited
// in the queue beyond its header time is answered so too; one served in time is answered.
TEST(Server, PastTheHandlerQueueRequestsAreRefusedWithRetryAfter) {
  Options opt;
  opt.handler_threads = 1;
  opt.handler_queue = 1;
  opt.read_header_timeout = 500ms;
  std::atomic<bool> release = false;
  Running s(
      [&](const Context& ctx, Request& req, ResponseWriter& w) {
        if (req.path() == "/block") {
          auto until = std::chrono::steady_clock::now() + 10s;
          while (!release && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(5ms);
          }
        }
        Echo(ctx, req, w);
      },
      std::move(opt));
  auto busy = [](Client& c) {
    Response r = c.Read();
    return r.status == 503 && r.headers.Get("Retry-After") == "1" && c.ClosedWithin(2000ms);
  };
  auto until_running = [&] {
    auto until = std::chrono::steady_clock::now() + 5s;
    while (s.server().active_requests() == 0 && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(5ms);
    }
  };

  Client running(s.port());
  running.Send("GET /block HTTP/1.1\r\nHost: x\r\n\r\n");
  until_running();
  Client queued(s.port());
  queued.Send("GET /queued HTTP/1.1\r\nHost: x\r\n\r\n");
  std::this_thread::sleep_for(100ms);  // in the queue now
  Client over(s.port());
  over.Send("GET /over HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_TRUE(busy(over));
  release = true;
  EXPECT_EQ(running.Read().status, 200);
  EXPECT_EQ(queued.Read().body, "GET /queued? tag=server tls=0");

  release = false;
  running.Send("GET /block HTTP/1.1\r\nHost: x\r\n\r\n");
  until_running();
  Client late(s.port());
  late.Send("GET /late HTTP/1.1\r\nHost: x\r\n\r\n");
  std::this_thread::sleep_for(800ms);  // beyond its header time, still queued
  release = true;
  EXPECT_EQ(running.Read().status, 200);
  EXPECT_TRUE(busy(late));
}

// Requests the handler answers at once run on the loop: with the only handler thread held,
// they are still answered, pipelined ones in order with those the pool runs, and a request the
// loop refuses is refused as before.
TEST(Server, QuickRequestsAreAnsweredWithoutTheHandlerPool) {
  Options opt;
  opt.handler_threads = 1;
  opt.loops = 1;
  opt.quick = [](const Request& req) { return req.path().starts_with("/quick"); };
  std::atomic<bool> release = false;
  Running s(
      [&](const Context& ctx, Request& req, ResponseWriter& w) {
        if (req.path() == "/block") {
          // Longer than a client's read waits: a quick request left to the pool fails.
          auto until = std::chrono::steady_clock::now() + 30s;
          while (!release && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(5ms);
          }
        }
        if (req.method() == "POST") {
          w.Write(req.path() + " " + req.body().ReadAll());
          return;
        }
        Echo(ctx, req, w);
      },
      std::move(opt));
  Client blocked(s.port());
  blocked.Send("GET /block HTTP/1.1\r\nHost: x\r\n\r\n");
  auto until = std::chrono::steady_clock::now() + 5s;
  while (s.server().active_requests() == 0 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_EQ(s.server().active_requests(), 1);

  Client c(s.port());
  c.Send("GET /quick/a HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(c.Read().body, "GET /quick/a? tag=server tls=0");
  c.Send("GET /quick/b?x=1 HTTP/1.1\r\nHost: x\r\n\r\n"
         "POST /quick/c HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello");
  EXPECT_EQ(c.Read().body, "GET /quick/b?x=1 tag=server tls=0");
  EXPECT_EQ(c.Read().body, "/quick/c hello");
  // Behind a request for the pool, quick ones wait their turn on the connection.
  c.Send("GET /quick/d HTTP/1.1\r\nHost: x\r\n\r\nGET /plain HTTP/1.1\r\nHost: x\r\n\r\n"
         "GET /quick/e HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(c.Read().body, "GET /quick/d? tag=server tls=0");
  // A chunked body does not arrive whole: the pool reads it.
  Client chunked(s.port());
  chunked.Send("POST /quick/f HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
               "3\r\nabc\r\n0\r\n\r\n");
  Client refused(s.port());
  refused.Send("GET /quick/g HTTP/1.1\r\n\r\n");  // no Host
  Response r = refused.Read();
  EXPECT_EQ(r.status, 400);
  EXPECT_TRUE(refused.ClosedWithin(2000ms));

  release = true;
  EXPECT_EQ(blocked.Read().status, 200);
  EXPECT_EQ(c.Read().body, "GET /plain? tag=server tls=0");
  EXPECT_EQ(c.Read().body, "GET /quick/e? tag=server tls=0");
  EXPECT_EQ(chunked.Read().body, "/quick/f abc");
  // Served on the loop again once the pool is free.
  c.Send("GET /quick/h HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(c.Read().body, "GET /quick/h? tag=server tls=0");
}

// The next request, or the client leaving, that arrives while the connection is being served
// (on its loop or on the pool) is noticed once the answer is out, although the connection then
// waits for its client without reading first.
// A loop writes the log lines of one turn together before it waits, so the lines of pipelined
// quick requests arrive in one write; the line of the last answer before a shutdown is out
// when Shutdown returns.
TEST(Server, LogLinesOfTheLoopAreWrittenPerTurnAndBeforeShutdownEnds) {
  std::mutex mu;
  std::vector<std::string> writes;
  log::Logger logger(log::NewHandler(
      log::Format::kText, log::Level::kInfo,
      [&](std::string_view lines) {
        std::lock_guard lock(mu);
        writes.emplace_back(lines);
      },
      [] { return std::chrono::system_clock::time_point{}; }, /*batched=*/true));
  auto written = [&] {
    std::lock_guard lock(mu);
    return writes;
  };
  Options opt;
  opt.loops = 1;
  opt.quick = [](const Request&) { return true; };
  Running s(
      [&](const Context&, Request& req, ResponseWriter& w) {
        logger.Info("answered", {{"path", req.path()}});
        w.Write("ok");
      },
      std::move(opt));
  Client c(s.port());
  c.Send("GET /a HTTP/1.1\r\nHost: x\r\n\r\nGET /b HTTP/1.1\r\nHost: x\r\n\r\n"
         "GET /c HTTP/1.1\r\nHost: x\r\n\r\n");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(c.Read().body, "ok");
  const std::string t = "time=1970-01-01T00:00:00Z level=INFO msg=answered path=";
  auto until = std::chrono::steady_clock::now() + 5s;
  while (written().empty() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(written(), (std::vector<std::string>{t + "/a\n" + t + "/b\n" + t + "/c\n"}));

  c.Send("GET /last HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(c.Read().body, "ok");
  auto [ctx, cancel] = Context().WithTimeout(5s);
  s.server().Shutdown(ctx);
  auto all = written();
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.back(), t + "/last\n");
}

TEST(Server, WhatArrivesWhileARequestIsServedIsNotMissed) {
  Options opt;
  opt.loops = 1;
  opt.handler_threads = 2;
  opt.quick = [](const Request& req) { return req.path().starts_with("/quick"); };
  std::atomic<int> entered = 0;
  std::atomic<bool> go = false;
  Running s(
      [&](const Context& ctx, Request& req, ResponseWriter& w) {
        if (req.path().ends_with("/hold")) {
          ++entered;
          auto until = std::chrono::steady_clock::now() + 10s;
          while (!go && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(1ms);
          }
        }
        Echo(ctx, req, w);
      },
      std::move(opt));
  auto held = [&](Client& c, const std::string& prefix) {
    go = false;
    entered = 0;
    c.Send("GET " + prefix + "/hold HTTP/1.1\r\nHost: x\r\n\r\n");
    auto until = std::chrono::steady_clock::now() + 5s;
    while (entered == 0 && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(1ms);
    }
    return entered == 1;
  };
  for (std::string prefix : {"/quick", "/pool"}) {
    SCOPED_TRACE(prefix);
    Client c(s.port());
    ASSERT_TRUE(held(c, prefix));
    c.Send("GET " + prefix + "/next HTTP/1.1\r\nHost: x\r\n\r\n");
    std::this_thread::sleep_for(50ms);  // in the server's socket before the answer is out
    go = true;
    EXPECT_EQ(c.Read().body, "GET " + prefix + "/hold? tag=server tls=0");
    EXPECT_EQ(c.Read().body, "GET " + prefix + "/next? tag=server tls=0");
    // Again, now with nothing in the socket while the first answer is written.
    c.Send("GET " + prefix + "/after HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(c.Read().body, "GET " + prefix + "/after? tag=server tls=0");

    // The client leaves while its request is served: the connection ends after the answer.
    Client gone(s.port());
    ASSERT_TRUE(held(gone, prefix));
    gone.Close();
    std::this_thread::sleep_for(50ms);
    go = true;
    EXPECT_EQ(s.OpenConnectionsSettled(1, 5s), 1);
  }
}

// A client that pipelines quick requests and does not read their answers yet fills its socket:
// what it has not taken waits on the connection, nothing more is read from it meanwhile, the
// loop goes on answering others, and the client, once it reads, gets every answer whole and in
// order.
TEST(Server, AQuickClientThatDoesNotReadStallsNoOtherConnection) {
  Options opt;
  opt.loops = 1;
  opt.handler_threads = 1;
  opt.quick = [](const Request&) { return true; };
  Running s(
      [](const Context& ctx, Request& req, ResponseWriter& w) {
        if (!req.path().starts_with("/big/")) return Echo(ctx, req, w);
        w.Write(std::string(200000, 'x'));
        w.Write(req.path());
      },
      std::move(opt));
  constexpr int kRequests = 40;
  std::string requests;
  for (int i = 0; i < kRequests; ++i) {
    requests += fmt::format("GET /big/{} HTTP/1.1\r\nHost: x\r\n\r\n", i);
  }
  Client greedy(s.port());
  greedy.Send(requests);
  std::this_thread::sleep_for(200ms);
  Client other(s.port());
  other.Send("GET /other HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(other.Read().body, "GET /other? tag=server tls=0");
  for (int i = 0; i < kRequests; ++i) {
    Response r = greedy.Read();
    ASSERT_EQ(r.body, std::string(200000, 'x') + fmt::format("/big/{}", i)) << i;
  }
  other.Send("GET /again HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(other.Read().body, "GET /again? tag=server tls=0");
}

// --- HTTP/2 ----------------------------------------------------------------------------------

struct CurlAnswer {
  long status = 0;
  long version = 0;  // CURL_HTTP_VERSION_2_0 or CURL_HTTP_VERSION_1_1
  std::string headers;
  std::string body;
};

// One request through libcurl over TLS, trusting the test's own certificate. `version` is the
// libcurl HTTP version wish (CURL_HTTP_VERSION_2TLS offers "h2" and "http/1.1" by ALPN).
CurlAnswer CurlFetch(int port, const std::string& ca, long version, const std::string& method,
                     const std::string& path, const std::string* body = nullptr,
                     const char* range = nullptr) {
  CurlAnswer a;
  CURL* h = curl_easy_init();
  std::string url = "https://localhost:" + std::to_string(port) + path;
  auto append = +[](char* p, size_t size, size_t n, void* out) -> size_t {
    static_cast<std::string*>(out)->append(p, size * n);
    return size * n;
  };
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, version);
  curl_easy_setopt(h, CURLOPT_CAINFO, ca.c_str());
  curl_easy_setopt(h, CURLOPT_PROXY, "");
  curl_easy_setopt(h, CURLOPT_TIMEOUT, 20L);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, append);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &a.body);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, append);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &a.headers);
  if (method == "HEAD") curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  else if (method != "GET") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
  if (body != nullptr) {
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body->data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
  }
  if (range != nullptr) curl_easy_setopt(h, CURLOPT_RANGE, range);
  CURLcode rc = curl_easy_perform(h);
  EXPECT_EQ(rc, CURLE_OK) << curl_easy_strerror(rc);
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &a.status);
  curl_easy_getinfo(h, CURLINFO_HTTP_VERSION, &a.version);
  curl_easy_cleanup(h);
  for (char& c : a.headers) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return a;
}

// Answers like a handler that was written for HTTP/1.1: it sets connection headers and
// streams when asked.
void Versatile(const Context& ctx, Request& req, ResponseWriter& w) {
  w.headers().Set("Connection", "keep-alive");
  w.headers().Set("Keep-Alive", "timeout=5");
  if (req.path() == "/file.txt") {
    ServeContent(ctx, req, w, req.path(), *BytesContent("0123456789"));
    return;
  }
  if (req.path() == "/events") {
    w.headers().Set("Content-Type", "text/event-stream");
    w.headers().Set("Cache-Control", "no-cache");
    w.WriteHeader(200);
    w.Write("id: 1\ndata: first\n\n");
    w.Flush();
    w.Write("id: 2\ndata: second\n\n");
    return;
  }
  w.headers().Set("Content-Type", "text/plain");
  if (req.path() == "/capped") {
    CappedBody(Context(), req, w);
  } else if (req.method() == "POST") {
    std::string body = req.body().ReadAll();
    w.Write(fmt::format("{} bytes, sum {}", body.size(),
                        std::accumulate(body.begin(), body.end(), int64_t{0},
                                        [](int64_t s, char c) { return s + (unsigned char)c; })));
  } else if (req.path() == "/stream") {
    // Larger than every buffer and flow-control window, flushed half way.
    std::string piece(100000, 'x');
    w.Write(piece);
    w.Flush();
    for (int i = 0; i < 9; ++i) w.Write(piece);
  } else {
    w.Write(fmt::format("{} {} v{} host={}", req.method(), req.target(), req.version(),
                        req.host()));
  }
}

class H2Server : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("vorlo_http_h2_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    cert_ = MakeSelfSigned(dir_);
    Options opt;
    opt.tls = TLSConfig::FromFiles(cert_.cert, cert_.key);
    server_ = std::make_unique<Running>(Versatile, std::move(opt));
  }
  void TearDown() override {
    server_.reset();
    std::filesystem::remove_all(dir_);
  }
  CurlAnswer Fetch(long version, const std::string& method, const std::string& path,
                   const std::string* body = nullptr) {
    return CurlFetch(server_->port(), cert_.cert, version, method, path, body);
  }

  std::filesystem::path dir_;
  TempCert cert_;
  std::unique_ptr<Running> server_;
};

TEST_F(H2Server, StreamsAreServedByTheSameHandler) {
  CurlAnswer get = Fetch(CURL_HTTP_VERSION_2TLS, "GET", "/a/b?x=1");
  EXPECT_EQ(get.version, CURL_HTTP_VERSION_2_0);
  EXPECT_EQ(get.status, 200);
  EXPECT_EQ(get.body, fmt::format("GET /a/b?x=1 v20 host=localhost:{}", server_->port()));
  // Connection-specific fields are dropped; the others go out in lower case.
  EXPECT_EQ(get.headers.find("connection:"), std::string::npos) << get.headers;
  EXPECT_EQ(get.headers.find("keep-alive"), std::string::npos) << get.headers;
  EXPECT_NE(get.headers.find("content-type: text/plain"), std::string::npos) << get.headers;
  EXPECT_NE(get.headers.find("content-length: "), std::string::npos) << get.headers;
  EXPECT_NE(get.headers.find("date: "), std::string::npos) << get.headers;

  std::string body(300000, '\0');
  int64_t sum = 0;
  for (size_t i = 0; i < body.size(); ++i) {
    body[i] = static_cast<char>(i * 7);
    sum += static_cast<unsigned char>(body[i]);
  }
  CurlAnswer post = Fetch(CURL_HTTP_VERSION_2TLS, "POST", "/upload", &body);
  EXPECT_EQ(post.version, CURL_HTTP_VERSION_2_0);
  EXPECT_EQ(post.body, fmt::format("300000 bytes, sum {}", sum));

  std::string big(1000, 'b');
  CurlAnswer capped = Fetch(CURL_HTTP_VERSION_2TLS, "POST", "/capped", &big);
  EXPECT_EQ(capped.status, 413);
  std::string small = "0123456789";
  EXPECT_EQ(Fetch(CURL_HTTP_VERSION_2TLS, "POST", "/capped", &small).body, "got 0123456789");

  CurlAnswer head = Fetch(CURL_HTTP_VERSION_2TLS, "HEAD", "/a");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.body, "");

  CurlAnswer stream = Fetch(CURL_HTTP_VERSION_2TLS, "GET", "/stream");
  EXPECT_EQ(stream.version, CURL_HTTP_VERSION_2_0);
  EXPECT_EQ(stream.body, std::string(1000000, 'x'));
  EXPECT_EQ(stream.headers.find("transfer-encoding"), std::string::npos) << stream.headers;
}

TEST_F(H2Server, FileRangesAndEventStreams) {
  CurlAnswer range = CurlFetch(server_->port(), cert_.cert, CURL_HTTP_VERSION_2TLS, "GET",
                               "/file.txt", nullptr, "2-4");
  EXPECT_EQ(range.version, CURL_HTTP_VERSION_2_0);
  EXPECT_EQ(range.status, 206);
  EXPECT_EQ(range.body, "234");
  EXPECT_NE(range.headers.find("content-range: bytes 2-4/10"), std::string::npos) << range.headers;
  CurlAnswer head = Fetch(CURL_HTTP_VERSION_2TLS, "HEAD", "/file.txt");
  EXPECT_EQ(head.body, "");
  EXPECT_NE(head.headers.find("content-length: 10"), std::string::npos) << head.headers;

  // The event stream asks for keep-alive, which HTTP/2 must not send; HTTP/1.1 keeps it.
  CurlAnswer events = Fetch(CURL_HTTP_VERSION_2TLS, "GET", "/events");
  EXPECT_EQ(events.version, CURL_HTTP_VERSION_2_0);
  EXPECT_EQ(events.body, "id: 1\ndata: first\n\nid: 2\ndata: second\n\n");
  EXPECT_NE(events.headers.find("content-type: text/event-stream"), std::string::npos);
  EXPECT_EQ(events.headers.find("connection:"), std::string::npos) << events.headers;
  CurlAnswer old = Fetch(CURL_HTTP_VERSION_1_1, "GET", "/events");
  EXPECT_NE(old.headers.find("connection: keep-alive"), std::string::npos) << old.headers;
}

TEST_F(H2Server, Http11IsStillServedWhenTheClientAsksForIt) {
  CurlAnswer a = Fetch(CURL_HTTP_VERSION_1_1, "GET", "/old");
  EXPECT_EQ(a.version, CURL_HTTP_VERSION_1_1);
  EXPECT_EQ(a.body, fmt::format("GET /old v11 host=localhost:{}", server_->port()));
  EXPECT_NE(a.headers.find("connection: keep-alive"), std::string::npos) << a.headers;
  CurlAnswer stream = Fetch(CURL_HTTP_VERSION_1_1, "GET", "/stream");
  EXPECT_EQ(stream.body.size(), 1000000u);
  EXPECT_NE(stream.headers.find("transfer-encoding: chunked"), std::string::npos);
}

TEST_F(H2Server, ShutdownEndsAnIdleHttp2Connection) {
  EXPECT_EQ(Fetch(CURL_HTTP_VERSION_2TLS, "GET", "/x").version, CURL_HTTP_VERSION_2_0);
  auto [ctx, cancel] = Context().WithTimeout(10s);
  EXPECT_NO_THROW(server_->server().Shutdown(ctx));
  EXPECT_EQ(server_->server().open_connections(), 0);
}


nghttp2_nv Nv(const char* name, const std::string& value) {
  return {reinterpret_cast<uint8_t*>(const_cast<char*>(name)),
          reinterpret_cast<uint8_t*>(const_cast<char*>(value.data())), std::strlen(name),
          value.size(), NGHTTP2_NV_FLAG_NONE};
}

size_t ThreadCount() {
  return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                                           std::filesystem::directory_iterator()));
}

TEST_F(H2Server, RapidResetsEndTheConnectionAndLeaveNothingBehind) {
  EXPECT_EQ(Fetch(CURL_HTTP_VERSION_2TLS, "GET", "/warm").status, 200);
  const size_t threads_before = ThreadCount();
  SSL_CTX* cctx = SSL_CTX_new(TLS_client_method());
  static const unsigned char kH2[] = {2, 'h', '2'};
  SSL_CTX_set_alpn_protos(cctx, kH2, sizeof kH2);
  {
    Client c(server_->port(), cctx);
    ASSERT_TRUE(c.ok());
    nghttp2_session_callbacks* cbs = nullptr;
    nghttp2_session_callbacks_new(&cbs);
    nghttp2_session* session = nullptr;
    nghttp2_session_client_new(&session, cbs, nullptr);
    nghttp2_session_callbacks_del(cbs);
    nghttp2_submit_settings(session, NGHTTP2_FLAG_NONE, nullptr, 0);
    std::string method = "GET", path = "/stream", scheme = "https", authority = "localhost";
    nghttp2_nv nv[] = {Nv(":method", method), Nv(":path", path), Nv(":scheme", scheme),
                       Nv(":authority", authority)};
    std::string out;
    auto drain = [&] {
      const uint8_t* data = nullptr;
      for (ssize_t n; (n = nghttp2_session_mem_send(session, &data)) > 0;) {
        out.append(reinterpret_cast<const char*>(data), static_cast<size_t>(n));
      }
    };
    // Each stream starts a handler that streams a megabyte, and is reset at once.
    for (int i = 0; i < 10000; ++i) {
      int32_t id = nghttp2_submit_request(session, nullptr, nv, std::size(nv), nullptr, nullptr);
      drain();
      nghttp2_submit_rst_stream(session, NGHTTP2_FLAG_NONE, id, NGHTTP2_CANCEL);
      drain();
    }
    nghttp2_session_del(session);
    c.Send(out);
    EXPECT_TRUE(c.ClosedWithin(15000ms));
  }
  SSL_CTX_free(cctx);
  for (int i = 0; i < 200 && server_->server().active_requests() > 0; ++i) {
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(server_->server().active_requests(), 0);
  for (int i = 0; i < 200 && ThreadCount() > threads_before; ++i) {
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_LE(ThreadCount(), threads_before);
  EXPECT_EQ(Fetch(CURL_HTTP_VERSION_2TLS, "GET", "/x").status, 200);
}

// One HTTP/2 frame as it travels.
std::string H2Frame(uint8_t type, uint8_t flags, uint32_t stream, std::string_view payload) {
  std::string f;
  uint32_t len = static_cast<uint32_t>(payload.size());
  f += static_cast<char>(len >> 16);
  f += static_cast<char>(len >> 8);
  f += static_cast<char>(len);
  f += static_cast<char>(type);
  f += static_cast<char>(flags);
  for (int shift = 24; shift >= 0; shift -= 8) f += static_cast<char>(stream >> shift);
  return f + std::string(payload);
}

struct H2FrameSeen {
  uint8_t type;
  uint32_t stream;
};

// The frames in what a server sent, as far as they are complete.
std::vector<H2FrameSeen> H2Frames(std::string_view bytes) {
  std::vector<H2FrameSeen> frames;
  while (bytes.size() >= 9) {
    auto b = [&](size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(bytes[i])); };
    size_t len = (b(0) << 16) | (b(1) << 8) | b(2);
    if (bytes.size() < 9 + len) break;
    frames.push_back({static_cast<uint8_t>(b(3)),
                      ((b(5) & 0x7f) << 24) | (b(6) << 16) | (b(7) << 8) | b(8)});
    bytes.remove_prefix(9 + len);
  }
  return frames;
}

constexpr uint8_t kH2Headers = 0x1, kH2RstStream = 0x3, kH2GoAway = 0x7, kH2Continuation = 0x9;
constexpr uint8_t kH2EndStream = 0x1, kH2EndHeaders = 0x4;
constexpr std::string_view kH2Preface = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";
// GET https://localhost/ in HPACK: three static-table entries and a literal authority.
constexpr std::string_view kH2GetRoot = "\x82\x84\x87\x01\x09localhost";

SSL_CTX* H2ClientContext() {
  SSL_CTX* cctx = SSL_CTX_new(TLS_client_method());
  static const unsigned char kH2[] = {2, 'h', '2'};
  SSL_CTX_set_alpn_protos(cctx, kH2, sizeof kH2);
  return cctx;
}

TEST_F(H2Server, AHeadAnswerCarriesNoBody) {
  SSL_CTX* cctx = H2ClientContext();
  {
    Client c(server_->port(), cctx);
    ASSERT_TRUE(c.ok());
    std::string out(kH2Preface);
    out += H2Frame(0x4, 0, 0, "");
    // HEAD is no static-table method: a literal with the indexed name ":method".
    out += H2Frame(kH2Headers, kH2EndStream | kH2EndHeaders, 1,
                   std::string("\x02\x04HEAD\x84\x87\x01\x09localhost"));
    c.Send(out);
    bool answered = false, data = false;
    for (int i = 0; i < 10 && !answered && c.ReadFor(100ms); ++i) {
      for (const auto& f : H2Frames(c.pending())) {
        answered |= f.type == kH2Headers && f.stream == 1;
        data |= f.type == 0x0 && f.stream == 1;
      }
    }
    c.ReadFor(200ms);
    for (const auto& f : H2Frames(c.pending())) data |= f.type == 0x0 && f.stream == 1;
    EXPECT_TRUE(answered);
    EXPECT_FALSE(data);
  }
  SSL_CTX_free(cctx);
}

// An HTTP/2 connection that has gone quiet waits for its client on the event loop: its own
// thread and its handler threads end, its next stream is served as before, and its idle time
// still ends it.
TEST(H2Quiet, AQuietConnectionHoldsNoThreadAndIsServedAgain) {
  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              ("vorlo_http_h2_quiet_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  TempCert cert = MakeSelfSigned(dir);
  Options opt;
  opt.tls = TLSConfig::FromFiles(cert.cert, cert.key);
  opt.idle_timeout = 3s;
  auto server = std::make_unique<Running>(Versatile, std::move(opt));
  SSL_CTX* cctx = H2ClientContext();
  {
    // The loops and the pool start with a first connection.
    Client warm(server->port(), cctx);
    ASSERT_TRUE(warm.ok());
  }
  std::this_thread::sleep_for(300ms);
  const size_t threads_before = ThreadCount();
  {
    Client c(server->port(), cctx);
    ASSERT_TRUE(c.ok());
    auto answered = [&](uint32_t stream) {
      for (int i = 0; i < 50; ++i) {
        for (const auto& f : H2Frames(c.pending())) {
          if (f.type == kH2Headers && f.stream == stream) return true;
        }
        if (!c.ReadFor(100ms)) return false;
      }
      return false;
    };
    c.Send(std::string(kH2Preface) + H2Frame(0x4, 0, 0, "") +
           H2Frame(kH2Headers, kH2EndStream | kH2EndHeaders, 1, kH2GetRoot));
    ASSERT_TRUE(answered(1));
    // Well inside the idle time.
    for (int i = 0; i < 75 && ThreadCount() > threads_before; ++i) std::this_thread::sleep_for(20ms);
    EXPECT_LE(ThreadCount(), threads_before);
    c.Send(H2Frame(kH2Headers, kH2EndStream | kH2EndHeaders, 3, kH2GetRoot));
    EXPECT_TRUE(answered(3));
    auto quiet_since = std::chrono::steady_clock::now();
    EXPECT_TRUE(c.ClosedWithin(8000ms));
    EXPECT_GE(std::chrono::steady_clock::now() - quiet_since, 2500ms);
  }
  SSL_CTX_free(cctx);
  EXPECT_EQ(server->OpenConnectionsSettled(0, 2s), 0);
  server.reset();
  std::filesystem::remove_all(dir);
}

// A client that stops reading one stream: it opened every flow-control window wide, asked for
// an answer without end and reads nothing for a while, so the server's writes fill the socket.
// Its other streams are still read and handled meanwhile, and answered once it reads again.
TEST(H2Stall, OneStalledStreamDoesNotHoldTheOthers) {
  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              ("vorlo_http_h2_stall_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  TempCert cert = MakeSelfSigned(dir);
  std::mutex mu;
  std::condition_variable cv;
  std::set<std::string> handled;
  Options opt;
  opt.tls = TLSConfig::FromFiles(cert.cert, cert.key);
  opt.write_timeout = 30s;  // far beyond the limits below
  auto handler = [&](const Context&, Request& req, ResponseWriter& w) {
    if (req.path() == "/flood") {
      std::string piece(65536, 'x');
      for (int i = 0; i < 2048 && w.Write(piece); ++i) {
      }
      return;
    }
    w.Write("ok");
    std::lock_guard lock(mu);
    handled.insert(req.path());
    cv.notify_all();
  };
  Running server(handler, std::move(opt));
  SSL_CTX* cctx = H2ClientContext();
  {
    Client c(server.port(), cctx);
    ASSERT_TRUE(c.ok());
    auto get = [](std::string_view path) {
      return std::string("\x82\x87\x04") + static_cast<char>(path.size()) + std::string(path) +
             "\x01\x09localhost";
    };
    std::string out(kH2Preface);
    // SETTINGS_INITIAL_WINDOW_SIZE 2^31-1, and the connection window as wide.
    out += H2Frame(0x4, 0, 0, std::string("\x00\x04\x7f\xff\xff\xff", 6));
    out += H2Frame(0x8, 0, 0, std::string("\x7f\xff\x00\x00", 4));
    out += H2Frame(kH2Headers, kH2EndStream | kH2EndHeaders, 1, get("/flood"));
    c.Send(out);
    std::this_thread::sleep_for(500ms);  // the answer fills the socket meanwhile
    c.Send(H2Frame(kH2Headers, kH2EndStream | kH2EndHeaders, 3, get("/a")) +
           H2Frame(kH2Headers, kH2EndStream | kH2EndHeaders, 5, get("/b")));
    {
      std::unique_lock lock(mu);
      EXPECT_TRUE(cv.wait_for(lock, 1s, [&] { return handled.size() == 2; }))
          << "the other streams waited for the stalled one";
    }
    // Reading again, the answers of the other streams arrive among the flood's frames.
    std::set<uint32_t> answered;
    size_t at = 0;
    auto until = std::chrono::steady_clock::now() + 5s;
    while (answered.size() < 2 && std::chrono::steady_clock::now() < until && c.ReadFor(20ms)) {
      std::string_view bytes(c.pending());
      while (bytes.size() - at >= 9) {
        auto b = [&](size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + i])); };
        size_t len = (b(0) << 16) | (b(1) << 8) | b(2);
        if (bytes.size() - at < 9 + len) break;
        uint32_t stream = ((b(5) & 0x7f) << 24) | (b(6) << 16) | (b(7) << 8) | b(8);
        if (b(3) == kH2Headers && stream != 1) answered.insert(stream);
        at += 9 + len;
      }
    }
    EXPECT_EQ(answered, (std::set<uint32_t>{3, 5}));
    c.Send(H2Frame(kH2RstStream, 0, 1, std::string("\x00\x00\x00\x08", 4)));  // CANCEL
  }
  SSL_CTX_free(cctx);
  std::filesystem::remove_all(dir);
}

TEST_F(H2Server, AnEndlessHeaderBlockEndsTheConnection) {
  SSL_CTX* cctx = H2ClientContext();
  {
    Client c(server_->port(), cctx);
    ASSERT_TRUE(c.ok());
    std::string out(kH2Preface);
    out += H2Frame(0x4, 0, 0, "");  // SETTINGS
    out += H2Frame(kH2Headers, kH2EndStream, 1, kH2GetRoot);
    // Small CONTINUATION frames, each well inside the header limit, would hold the block open
    // for ever.
    for (int i = 0; i < 1000; ++i) {
      out += H2Frame(kH2Continuation, 0, 1, std::string_view("\x00\x03x-c\x01a", 7));
    }
    c.Send(out);
    EXPECT_TRUE(c.ClosedWithin(10000ms));
    bool answered = false;
    for (const auto& f : H2Frames(c.pending())) answered |= f.type == kH2Headers;
    EXPECT_FALSE(answered);
  }
  SSL_CTX_free(cctx);
  EXPECT_EQ(server_->server().active_requests(), 0);
  EXPECT_EQ(Fetch(CURL_HTTP_VERSION_2TLS, "GET", "/x").status, 200);
}

TEST_F(H2Server, MalformedOrOversizedHeaderBlocksAreRefusedUnanswered) {
  // A 4000-byte header enters the compression table once and is then named 1000 times by its
  // one-byte index: 5 KB on the wire, 4 MB decoded.
  std::string bomb(kH2GetRoot);
  bomb += "\x40\x06x-bomb\x7f\xa1\x1e";
  bomb += std::string(4000, 'a');
  bomb += std::string(1000, '\xbe');
  struct Case {
    std::string name;
    std::string block;
  };
  const Case cases[] = {
      {"decompression bomb", bomb},
      {"TE other than trailers", std::string(kH2GetRoot) + std::string("\x00\x02te\x04gzip", 8)},
      {"connection header", std::string(kH2GetRoot) + std::string("\x00\x0a" "connection\x05" "close", 18)},
  };
  SSL_CTX* cctx = H2ClientContext();
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Client c(server_->port(), cctx);
    ASSERT_TRUE(c.ok());
    std::string out(kH2Preface);
    out += H2Frame(0x4, 0, 0, "");
    out += H2Frame(kH2Headers, kH2EndStream | kH2EndHeaders, 1, k.block);
    c.Send(out);
    bool answered = false, refused = false;
    for (int i = 0; i < 10 && !refused && c.ReadFor(300ms); ++i) {
      for (const auto& f : H2Frames(c.pending())) {
        answered |= f.type == kH2Headers && f.stream == 1;
        refused |= (f.type == kH2RstStream && f.stream == 1) || f.type == kH2GoAway;
      }
    }
    EXPECT_FALSE(answered);
    EXPECT_TRUE(refused);
  }
  SSL_CTX_free(cctx);
  EXPECT_EQ(Fetch(CURL_HTTP_VERSION_2TLS, "GET", "/x").status, 200);
}

}  // namespace
}  // namespace vorlo::http::server
