// Several `vorlo serve` processes on one PostgreSQL database, as behind a load balancer: the
// office's live events reach a stream on any process, a stream that reconnects to another
// process (also after its own was killed) gets what it missed, and the sign-in limit counts
// the attempts of every process together.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cmd/e2e/harness.h"

namespace vorlo::cmd {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

struct Message {
  std::string id, event, data;
};

// One event stream of the admin API, read as it arrives (HTTP/1.0: the body is the stream
// itself, without chunk framing).
class Stream {
 public:
  Stream(const std::string& addr, const e2e::Client& c, const std::string& last_event_id = "") {
    const size_t colon = addr.rfind(':');
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(std::stoi(addr.substr(colon + 1))));
    ::inet_pton(AF_INET, addr.substr(0, colon).c_str(), &sa.sin_addr);
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
      throw std::runtime_error("connect " + addr);
    }
    std::string req = "GET /api/admin/v1/stream?marina_id=" + c.MarinaID() +
                      " HTTP/1.0\r\nHost: " + addr + "\r\nAccept: text/event-stream\r\nCookie: " +
                      c.CookieHeader() + "\r\n";
    if (!last_event_id.empty()) req += "Last-Event-ID: " + last_event_id + "\r\n";
    req += "\r\n";
    ::send(fd_, req.data(), req.size(), MSG_NOSIGNAL);
  }
  ~Stream() { ::close(fd_); }
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  // The first message after those taken before whose data holds `needle`, waiting up to a
  // minute (the dispatcher runs each second; a loaded machine takes longer); nullopt when none
  // came or the stream ended.
  std::optional<Message> Until(std::string_view needle) {
    auto until = std::chrono::steady_clock::now() + 60s;
    for (;;) {
      while (auto m = Next()) {
        if (m->data.find(needle) != std::string::npos) return m;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          until - std::chrono::steady_clock::now());
      if (left <= 0ms) return std::nullopt;
      pollfd pfd{fd_, POLLIN, 0};
      if (::poll(&pfd, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
      char buf[8192];
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return std::nullopt;
      buf_.append(buf, static_cast<size_t>(n));
    }
  }
  // Every event name taken so far ("resync" when the server asked the client to reload).
  const std::vector<std::string>& events() const { return events_; }

 private:
  // The next complete message of the buffer (past the response head), if one is there.
  std::optional<Message> Next() {
    if (!head_done_) {
      size_t end = buf_.find("\r\n\r\n");
      if (end == std::string::npos) return std::nullopt;
      buf_.erase(0, end + 4);
      head_done_ = true;
    }
    for (;;) {
      size_t end = buf_.find("\n\n");
      if (end == std::string::npos) return std::nullopt;
      std::string block = buf_.substr(0, end);
      buf_.erase(0, end + 2);
      Message m;
      size_t at = 0;
      while (at < block.size()) {
        size_t nl = block.find('\n', at);
        std::string line = block.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
        at = nl == std::string::npos ? block.size() : nl + 1;
        if (line.rfind("id: ", 0) == 0) m.id = line.substr(4);
        if (line.rfind("event: ", 0) == 0) m.event = line.substr(7);
        if (line.rfind("data: ", 0) == 0) m.data += line.substr(6);
      }
      if (!m.event.empty()) events_.push_back(m.event);
      if (!m.data.empty() || !m.event.empty()) return m;
    }
  }

  int fd_ = -1;
  std::string buf_;
  bool head_done_ = false;
  std::vector<std::string> events_;
};

std::string NewCustomer(e2e::Client& c, std::string_view last_name) {
  e2e::Response r = c.Post(c.MarinaPath() + "/customers",
                           R"({"kind":"person","first_name":"Anna","last_name":")" +
                               std::string(last_name) + R"("})");
  EXPECT_EQ(r.status, 201) << r.body;
  return json::parse(r.body)["customer"]["id"];
}

class ProcessesTest : public ::testing::TestWithParam<store::Kind> {};

TEST_P(ProcessesTest, LiveEventsAndSignInLimitsAcrossProcesses) {
  if (GetParam() != store::Kind::kPostgres) GTEST_SKIP() << "SQLite runs one process";
  e2e::Server a(GetParam());
  auto [b, b_addr] = a.StartPeer();
  e2e::Client on_a(a);
  ASSERT_EQ(on_a.Login().status, 200);
  e2e::Client on_b(b_addr);
  ASSERT_EQ(on_b.Login().status, 200);

  // A change made through A reaches a stream held on B.
  Stream held_on_b(b_addr, on_b);
  const std::string first = NewCustomer(on_a, "Prima");
  std::optional<Message> seen = held_on_b.Until(first);
  ASSERT_TRUE(seen.has_value()) << b->Err();
  EXPECT_EQ(seen->event, "registry.changed");
  ASSERT_FALSE(seen->id.empty());

  // B is killed while it holds the stream; what happens meanwhile is not lost: a process that
  // started only afterwards (its memory holds no event) replays it from the outbox for the
  // client that reconnects there with the last id it saw.
  b->Signal(SIGKILL);
  b->Wait(30s);
  const std::string second = NewCustomer(on_a, "Seconda");
  const std::string third = NewCustomer(on_a, "Terza");
  auto [c, c_addr] = a.StartPeer();
  e2e::Client on_c(c_addr);
  ASSERT_EQ(on_c.Login().status, 200);
  {
    Stream resumed(c_addr, on_c, seen->id);
    std::optional<Message> m2 = resumed.Until(second);
    ASSERT_TRUE(m2.has_value()) << c->Err();
    std::optional<Message> m3 = resumed.Until(third);
    ASSERT_TRUE(m3.has_value());
    EXPECT_LT(m2->id, m3->id) << "in outbox order";
    EXPECT_THAT(resumed.events(), ::testing::Not(::testing::Contains("resync")));
    // And it goes on live: a change through A after the replay.
    const std::string fourth = NewCustomer(on_a, "Quarta");
    EXPECT_TRUE(resumed.Until(fourth).has_value());
  }

  // Five failed sign-ins of one account, spread over two processes: the sixth is refused on
  // either, even with the right password.
  e2e::Client guess_a(a), guess_c(c_addr);
  for (int i = 0; i < 5; ++i) {
    e2e::Client& g = i % 2 == 0 ? guess_a : guess_c;
    EXPECT_EQ(g.Login(e2e::kOwnerEmail, "wrong password " + std::to_string(i)).status, 401) << i;
  }
  EXPECT_EQ(guess_c.Login().status, 429);
  EXPECT_EQ(guess_a.Login().status, 429);
}

INSTANTIATE_TEST_SUITE_P(Engines, ProcessesTest, ::testing::ValuesIn(store::TestKinds()),
                         store::KindNamer());

}  // namespace
}  // namespace vorlo::cmd
