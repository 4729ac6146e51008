#include "http/sse/server.h"

#include <chrono>
#include <condition_variable>
#include <thread>

#include <gtest/gtest.h>

#include "domain/event/broker.h"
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

}  // namespace
}  // namespace vorlo::http::sse
