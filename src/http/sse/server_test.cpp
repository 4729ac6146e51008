#include "http/sse/server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "domain/event/broker.h"
#include "http/server/server.h"
#include "http/sse/message.h"

namespace vorlo::http::sse {
namespace {

using namespace std::chrono_literals;

// A response writer that a test can watch while the stream writes from another thread.
class StreamWriter : public server::ResponseWriter {
 public:
  server::Headers& headers() override { return headers_; }
  void WriteHeader(int status) override {
    std::lock_guard lock(mu_);
    if (status_ == 0) status_ = status;
  }
  bool Write(std::string_view data) override {
    std::lock_guard lock(mu_);
    if (broken_) return false;
    if (status_ == 0) status_ = 200;
    body_ += data;
    cv_.notify_all();
    return true;
  }
  bool Flush() override {
    std::lock_guard lock(mu_);
    return !broken_;
  }
  int status() const override {
    std::lock_guard lock(mu_);
    return status_;
  }
  int64_t bytes_written() const override {
    std::lock_guard lock(mu_);
    return static_cast<int64_t>(body_.size());
  }
  void SetWriteDeadline(std::optional<std::chrono::steady_clock::time_point>) override {}

  void set_broken() {
    std::lock_guard lock(mu_);
    broken_ = true;
  }
  std::string body() const {
    std::lock_guard lock(mu_);
    return body_;
  }
  // Waits until the body holds `text` `times` times.
  bool WaitFor(std::string_view text, int times = 1) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, 10s, [&] {
      int n = 0;
      for (size_t at = body_.find(text); at != std::string::npos; at = body_.find(text, at + 1)) {
        ++n;
      }
      return n >= times;
    });
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  server::Headers headers_;
  int status_ = 0;
  std::string body_;
  bool broken_ = false;
};

ext::EventPtr ServerEv(std::string id, std::string type = "customer.updated") {
  return std::make_shared<const ext::Event>(ext::Event{.id = std::move(id),
                                                       .type = std::move(type),
                                                       .marina_id = "m",
                                                       .data = R"({"customer_id":"c"})"});
}

std::string Frame(const ext::EventPtr& e) {
  return "id: " + e->id + "\nevent: " + MessageOf(*e).topic + "\ndata: " +
         EncodeMessage(MessageOf(*e)) + "\n\n";
}

struct Fixture {
  std::shared_ptr<event::Broker> broker = std::make_shared<event::Broker>(log::Logger(), 64);
  ReplayBus bus{broker};
  Server server{&bus, &bus, log::Logger()};

  // Serves a stream on its own thread until the returned cancel is called.
  struct Stream {
    StreamWriter w;
    CancelFunc cancel;
    std::thread thread;
    std::optional<Error> error;
    ~Stream() {
      cancel();
      if (thread.joinable()) thread.join();
    }
  };
  std::unique_ptr<Stream> Open(std::string key, std::string last_id, Server* s = nullptr) {
    auto st = std::make_unique<Stream>();
    auto [ctx, cancel] = Context().WithCancel();
    st->cancel = cancel;
    Server* srv = s ? s : &server;
    Stream* raw = st.get();
    st->thread = std::thread([srv, raw, ctx = ctx, key, last_id] {
      try {
        srv->Serve(ctx, raw->w, key, "m", last_id);
      } catch (const Error& e) {
        raw->error = e;
      }
    });
    return st;
  }
};

TEST(Serve, ReplaysThenForwardsLiveEventsInOrder) {
  Fixture f;
  auto e1 = ServerEv("e1"), e2 = ServerEv("e2"), skipped = ServerEv("e3", "webhook.test"), e4 = ServerEv("e4");
  for (const auto& e : {e1, e2, skipped}) f.bus.Publish(Context(), e);
  auto s = f.Open("user:u1", "e1");
  ASSERT_TRUE(s->w.WaitFor("id: e2"));  // subscribed: the replay comes after the subscription
  f.bus.Publish(Context(), e4);
  ASSERT_TRUE(s->w.WaitFor("id: e4"));
  s->cancel();
  s->thread.join();
  EXPECT_EQ(s->w.body(), "retry: 3000\n\n" + Frame(e2) + Frame(e4));
  EXPECT_EQ(s->w.status(), 200);
  EXPECT_EQ(s->w.headers().Get("Content-Type"), "text/event-stream");
  EXPECT_EQ(s->w.headers().Get("Cache-Control"), "no-store");
  EXPECT_EQ(s->w.headers().Get("Connection"), "keep-alive");
  EXPECT_EQ(s->w.headers().Get("X-Accel-Buffering"), "no");
  EXPECT_EQ(f.server.Open("user:u1"), 0);
  EXPECT_EQ(f.broker->Subscribers(), 0u);
}

TEST(Serve, ResumePoints) {
  struct Case {
    std::string last_id;
    std::string want_start;
  };
  const Case cases[] = {
      {"", "retry: 3000\n\n: ping"},                                  // no replay, no resync
      {"e2", "retry: 3000\n\n: ping"},                                // the newest: nothing
      {"unknown", "retry: 3000\n\nevent: resync\ndata: {}\n\n: ping"},  // left the ring
  };
  for (const Case& c : cases) {
    Fixture f;
    Server fast(&f.bus, &f.bus, log::Logger(), 5ms);
    f.bus.Publish(Context(), ServerEv("e1"));
    f.bus.Publish(Context(), ServerEv("e2"));
    auto s = f.Open("user:u", c.last_id, &fast);
    ASSERT_TRUE(s->w.WaitFor(": ping\n\n", 2)) << c.last_id;  // heartbeats while idle
    EXPECT_TRUE(s->w.body().starts_with(c.want_start)) << c.last_id << ": " << s->w.body();
  }
}

TEST(Serve, AtMostFiveStreamsPerKey) {
  Fixture f;
  std::vector<std::unique_ptr<Fixture::Stream>> open;
  for (int i = 0; i < 5; ++i) {
    open.push_back(f.Open("api_key:k", ""));
    ASSERT_TRUE(open.back()->w.WaitFor("retry"));
  }
  StreamWriter w;
  try {
    f.server.Serve(Context(), w, "api_key:k", "m", "");
    FAIL() << "a sixth stream was served";
  } catch (const Error& e) {
    EXPECT_TRUE(errors::Is(e, kErrTooManyStreams));
  }
  EXPECT_EQ(w.status(), 0);
  EXPECT_EQ(w.body(), "");
  auto other = f.Open("user:u", "");  // another principal is not limited by it
  ASSERT_TRUE(other->w.WaitFor("retry"));

  open.pop_back();  // one closes
  EXPECT_EQ(f.server.Open("api_key:k"), 4);
  auto again = f.Open("api_key:k", "");
  EXPECT_TRUE(again->w.WaitFor("retry"));
  EXPECT_FALSE(again->error.has_value());
}

// An inner bus whose subscription already holds an event that the replay also sends, as when
// an event is published while the stream starts.
struct RacingBus : ext::EventBus {
  std::vector<ext::EventPtr> live;
  void Publish(const Context&, ext::EventPtr) override {}
  ext::Subscription Subscribe(const Context&, std::string_view) override {
    auto q = std::make_shared<ext::EventQueue>(8);
    for (const auto& e : live) q->TryPush(e);
    q->Close();
    return {q, [] {}};
  }
};

TEST(Serve, AnEventReplayedIsNotSentAgainLive) {
  auto inner = std::make_shared<RacingBus>();
  ReplayBus bus(inner);
  auto e1 = ServerEv("e1"), e2 = ServerEv("e2"), e3 = ServerEv("e3");
  bus.Publish(Context(), e1);
  bus.Publish(Context(), e2);
  inner->live = {e2, e3};
  Server server(&bus, &bus, log::Logger());
  StreamWriter w;
  server.Serve(Context(), w, "user:u", "m", "e1");  // ends when the queue is closed
  EXPECT_EQ(w.body(), "retry: 3000\n\n" + Frame(e2) + Frame(e3));
}

TEST(Serve, EndsQuietlyWhenWritesFail) {
  Fixture f;
  StreamWriter w;
  w.set_broken();
  f.server.Serve(Context(), w, "user:u", "m", "");  // returns without an error
  EXPECT_EQ(f.broker->Subscribers(), 0u);
  EXPECT_EQ(f.server.Open("user:u"), 0);
}

TEST(Serve, SubscribeErrorIsReturnedBeforeWriting) {
  Fixture f;
  StreamWriter w;
  try {
    f.server.Serve(Context(), w, "user:u", "", "");
    FAIL();
  } catch (const Error& e) {
    EXPECT_TRUE(errors::Is(e, event::kErrSubscribeNeedsMarina));
  }
  EXPECT_EQ(w.status(), 0);
  EXPECT_EQ(f.server.Open("user:u"), 0);
}

// Streams served over HTTP/1.1 by the real server, which writes them from its event loop once
// the replay is out.

int Threads() {
  int n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// A client socket that reads what arrives, as a stream's client does.
class StreamClient {
 public:
  StreamClient(int port, const std::string& request, int rcvbuf = 0) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (rcvbuf > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) ADD_FAILURE() << "connect";
    ::send(fd_, request.data(), request.size(), MSG_NOSIGNAL);
  }
  ~StreamClient() { Close(); }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // Reads until what arrived holds `text`; false when the connection ends or 10 s pass.
  bool WaitFor(std::string_view text) {
    auto until = std::chrono::steady_clock::now() + 10s;
    while (in_.find(text) == std::string::npos) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          until - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
      char buf[65536];
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return false;
      in_.append(buf, static_cast<size_t>(n));
    }
    return true;
  }
  // Reads until the server closes the connection; false after 10 s.
  bool WaitClosed() {
    auto until = std::chrono::steady_clock::now() + 10s;
    for (;;) {
      pollfd p{fd_, POLLIN, 0};
      if (std::chrono::steady_clock::now() > until || ::poll(&p, 1, 100) < 0) return false;
      if (p.revents == 0) continue;
      char buf[65536];
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return true;
      in_.append(buf, static_cast<size_t>(n));
    }
  }
  const std::string& in() const { return in_; }

 private:
  int fd_ = -1;
  std::string in_;
};

// Waits up to 10 s for `done`.
bool Eventually(const std::function<bool()>& done) {
  auto until = std::chrono::steady_clock::now() + 10s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

struct OnServer {
  explicit OnServer(Duration beats = Server::kHeartbeat,
                    std::chrono::nanoseconds write_timeout = std::chrono::seconds(60))
      : streams(&bus, &bus, log::Logger(), beats) {
    server::Options opt;
    opt.handler_threads = 4;
    opt.loops = 1;
    opt.write_timeout = write_timeout;
    // The key comes from the query, so that one test can hold more than five streams.
    http = std::make_unique<server::Server>(
        [this](const Context& ctx, server::Request& req, server::ResponseWriter& w) {
          try {
            streams.Serve(ctx, w, req.raw_query(), "m", req.headers().Get("Last-Event-ID"));
          } catch (const Error&) {
            w.WriteHeader(429);
          }
        },
        opt);
    auto l = server::Listener::Listen("127.0.0.1:0");
    port = l->port();
    thread = std::thread([this, l = std::move(l)]() mutable {
      try {
        http->Serve(std::move(l));
      } catch (const Error&) {
      }
    });
  }
  ~OnServer() {
    http->Close();
    thread.join();
    // As the application does before it releases what streams use.
    while (http->active_requests() > 0) std::this_thread::sleep_for(1ms);
  }
  std::unique_ptr<StreamClient> Open(std::string key, std::string last_id = "",
                                     std::string version = "1.1", int rcvbuf = 0) {
    std::string req = "GET /stream?" + key + " HTTP/" + version + "\r\nHost: x\r\n";
    if (!last_id.empty()) req += "Last-Event-ID: " + last_id + "\r\n";
    return std::make_unique<StreamClient>(port, req + "\r\n", rcvbuf);
  }

  std::shared_ptr<event::Broker> broker = std::make_shared<event::Broker>(log::Logger(), 64);
  ReplayBus bus{broker};
  Server streams;
  std::unique_ptr<server::Server> http;
  int port = 0;
  std::thread thread;
};

TEST(OnTheLoop, ManyStreamsHoldNoThreadAndEachGetsEveryEvent) {
  OnServer f;
  constexpr int kStreams = 48;  // twelve times the handler threads
  std::vector<std::unique_ptr<StreamClient>> clients;
  clients.push_back(f.Open("k0"));
  ASSERT_TRUE(clients[0]->WaitFor("retry: 3000\n\n"));
  int threads = Threads();
  for (int i = 1; i < kStreams; ++i) {
    clients.push_back(f.Open("k" + std::to_string(i)));
    ASSERT_TRUE(clients.back()->WaitFor("retry: 3000\n\n")) << i;
  }
  // The handler pool may grow to its four threads; the streams add none.
  EXPECT_LE(Threads(), threads + 4);
  EXPECT_EQ(f.broker->Subscribers(), static_cast<size_t>(kStreams));
  EXPECT_TRUE(clients[0]->in().starts_with("HTTP/1.1 200 OK\r\n")) << clients[0]->in();
  EXPECT_NE(clients[0]->in().find("Transfer-Encoding: chunked\r\n"), std::string::npos);
  EXPECT_NE(clients[0]->in().find("Content-Type: text/event-stream\r\n"), std::string::npos);

  auto e1 = ServerEv("e1"), e2 = ServerEv("e2");
  f.bus.Publish(Context(), e1);
  f.bus.Publish(Context(), e2);
  for (int i = 0; i < kStreams; ++i) {
    ASSERT_TRUE(clients[static_cast<size_t>(i)]->WaitFor(Frame(e2))) << i;
    // Each message is one chunk, in order.
    auto at1 = clients[static_cast<size_t>(i)]->in().find(Frame(e1));
    auto at2 = clients[static_cast<size_t>(i)]->in().find(Frame(e2));
    EXPECT_LT(at1, at2) << i;
  }

  // Clients that go away free their streams: the key's place and the subscription.
  for (int i = 0; i < kStreams / 2; ++i) clients[static_cast<size_t>(i)]->Close();
  EXPECT_TRUE(Eventually([&] { return f.broker->Subscribers() == kStreams / 2; }))
      << f.broker->Subscribers();
  EXPECT_EQ(f.streams.Open("k0"), 0);
  EXPECT_EQ(f.streams.Open("k" + std::to_string(kStreams - 1)), 1);
  EXPECT_TRUE(Eventually([&] { return f.http->open_connections() == kStreams / 2; }));
}

TEST(OnTheLoop, ReplayHeartbeatsCapAndHttp10) {
  OnServer f(Duration(std::chrono::milliseconds(20)));
  auto e1 = ServerEv("e1"), e2 = ServerEv("e2");
  f.bus.Publish(Context(), e1);
  f.bus.Publish(Context(), e2);
  auto resumed = f.Open("u", "e1");
  ASSERT_TRUE(resumed->WaitFor(Frame(e2)));
  ASSERT_TRUE(resumed->WaitFor(": ping\n\n"));  // heartbeats come from the loop
  EXPECT_EQ(resumed->in().find(Frame(e1)), std::string::npos);
  auto lost = f.Open("v", "gone");
  EXPECT_TRUE(lost->WaitFor("event: resync\ndata: {}\n\n"));

  // Five per key, counted while they sit on the loop; a sixth is refused before any byte.
  std::vector<std::unique_ptr<StreamClient>> more;
  for (int i = 0; i < 4; ++i) {
    more.push_back(f.Open("u"));
    ASSERT_TRUE(more.back()->WaitFor("retry: 3000"));
  }
  EXPECT_EQ(f.streams.Open("u"), 5);
  auto sixth = f.Open("u");
  EXPECT_TRUE(sixth->WaitFor("HTTP/1.1 429 "));
  more.clear();
  EXPECT_TRUE(Eventually([&] { return f.streams.Open("u") == 1; }));

  // HTTP/1.0 has no chunks: the stream's bytes go out as they are, until the close.
  auto old = f.Open("w", "", "1.0");
  ASSERT_TRUE(old->WaitFor("retry: 3000\n\n"));
  auto e3 = ServerEv("e3");
  f.bus.Publish(Context(), e3);
  ASSERT_TRUE(old->WaitFor(Frame(e3)));
  EXPECT_NE(old->in().find("\r\n\r\nretry: 3000\n\n"), std::string::npos);
  EXPECT_NE(old->in().find("Connection: close\r\n"), std::string::npos);
}

TEST(OnTheLoop, AStalledReaderEndsAloneAndShutdownEndsStreams) {
  OnServer f(Server::kHeartbeat, std::chrono::milliseconds(500));
  auto stalled = f.Open("slow", "", "1.1", 4096);
  auto reader = f.Open("fast");
  ASSERT_TRUE(reader->WaitFor("retry: 3000"));
  // Events far larger than the stalled client's buffers; the reader keeps up meanwhile.
  std::string pad(16384, 'x');
  ext::EventPtr last;
  for (int i = 0; i < 200; ++i) {
    last = ServerEv(pad + std::to_string(i));
    f.bus.Publish(Context(), last);
    if (i % 20 == 0) {
      ASSERT_TRUE(reader->WaitFor(Frame(last))) << i;
    }
  }
  ASSERT_TRUE(reader->WaitFor(Frame(last)));
  // The client that reads nothing is let go after the write time; the other stays.
  EXPECT_TRUE(Eventually([&] { return f.streams.Open("slow") == 0; }));
  EXPECT_EQ(f.streams.Open("fast"), 1);

  // Shutting down ends an open stream instead of waiting for it.
  f.http->Shutdown(Context().WithTimeout(std::chrono::seconds(10)).first);
  EXPECT_TRUE(reader->WaitClosed());
  EXPECT_EQ(f.streams.Open("fast"), 0);
  EXPECT_EQ(f.broker->Subscribers(), 0u);
}

}  // namespace
}  // namespace vorlo::http::sse
