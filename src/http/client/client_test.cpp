/*
 * Tests the egress rules at two levels. Table tests call the address check, URL check, sanitiser
 * and header-name function directly, with no network. The remaining tests send requests through
 * PostJSON or Client::Do, mostly to a small server that runs on its own thread on loopback,
 * records the last request and counts connections. Because that server lives on an address the
 * strict policy refuses, tests that must reach it use an open policy, their own address check or
 * none. A count of zero connections shows that a refusal came before any TCP connection was made.
 * Host names resolve through a fixed lookup, so the tests don't depend on DNS.
 */
#include "http/client/client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

namespace vorlo::http::client {
namespace {

using namespace std::chrono_literals;

// Both flags keep their default of false, so blocked networks, localhost and plain http are
// refused. Open() is the opposite corner, and a test that needs only one of the flags builds its
// own policy.
EgressPolicy Strict() { return {}; }
EgressPolicy Open() { return {.allow_private = true, .allow_http = true}; }

// Turns a throwing check into a value the tables can compare: the Error's message, or an empty
// string when f returns normally. Only Error is caught, so an exception of an unrelated type
// escapes and fails the test.
std::string RefusalOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const Error& e) {
    return e.message();
  }
  return "";
}

TEST(CheckAddr, Table) {
  struct Case {
    const char* addr;
    bool strict_ok;
  };
  const Case cases[] = {
      {"10.1.2.3", false},       {"127.0.0.1", false},   {"::ffff:127.0.0.1", false},
      {"::1", false},            {"169.254.1.1", false}, {"100.64.0.1", false},
      {"172.31.255.255", false}, {"172.32.0.1", true},   {"192.168.0.1", false},
      {"224.0.0.1", false},      {"255.255.255.255", false}, {"0.0.0.0", false},
      {"fe80::1%eth0", false},   {"fc00::1", false},     {"2001:db8::1", false},
      {"64:ff9b::1.2.3.4", false}, {"2002::1", false},   {"ff02::1", false},
      {"8.8.8.8", true},         {"2606:4700::1111", true}, {"::ffff:8.8.8.8", true},
  };
  for (const Case& c : cases) {
    IPAddr ip = ParseIPAddr(c.addr);
    std::string err = RefusalOf([&] { CheckAddr(Strict(), ip); });
    EXPECT_EQ(err.empty(), c.strict_ok) << c.addr << ": " << err;
    EXPECT_NO_THROW(CheckAddr(Open(), ip)) << c.addr;
  }
  // Pins the size of the list, so adding or dropping a network fails here until the number is
  // changed too. The table samples the networks and would not notice each such change.
  EXPECT_EQ(BlockedPrefixes().size(), 25u);
  EXPECT_EQ(RefusalOf([] { CheckAddr(Strict(), ParseIPAddr("10.1.2.3")); }),
            "event: destination address not allowed: 10.1.2.3");
  // The mapped form is judged (and named) as the IPv4 address it is.
  EXPECT_EQ(RefusalOf([] { CheckAddr(Strict(), ParseIPAddr("::ffff:127.0.0.1")); }),
            "event: destination address not allowed: 127.0.0.1");
}

TEST(CheckURL, Table) {
  struct Case {
    const char* url;
    EgressPolicy policy;
    const char* want;  // empty: allowed
    const Sentinel* sentinel;
  };
  // Ports 0 and 65536 lie just outside the valid range of 1 to 65535. "LocalHost" and
  // "a.b.localhost" show that the name is compared without regard to case and that subdomains
  // count as well. Rows with the same URL under both policies show which refusals the flags lift.
  const Case cases[] = {
      {"https://hooks.example.com/x", Strict(), "", nullptr},
      {"https://hooks.example.com:443/x", Strict(), "", nullptr},
      {"/relative", Strict(), "event: destination URL not allowed: not absolute", &kErrDestinationURL},
      {"http://hooks.example.com/", Strict(), "event: destination URL not allowed: https required",
       &kErrDestinationURL},
      {"http://hooks.example.com/", Open(), "", nullptr},
      {"ftp://hooks.example.com/", Strict(), "event: destination URL not allowed: scheme \"ftp\"",
       &kErrDestinationURL},
      {"https://u:p@hooks.example.com/", Strict(),
       "event: destination URL not allowed: credentials in URL", &kErrDestinationURL},
      {"https://hooks.example.com/#frag", Strict(), "event: destination URL not allowed: fragment",
       &kErrDestinationURL},
      {"https:///path", Strict(), "event: destination URL not allowed: no host", &kErrDestinationURL},
      {"https://hooks.example.com:0/", Strict(), "event: destination URL not allowed: port",
       &kErrDestinationURL},
      {"https://hooks.example.com:65536/", Strict(), "event: destination URL not allowed: port",
       &kErrDestinationURL},
      {"https://10.1.2.3/", Strict(), "event: destination address not allowed: 10.1.2.3",
       &kErrDestinationAddress},
      {"https://[::ffff:127.0.0.1]/", Strict(), "event: destination address not allowed: 127.0.0.1",
       &kErrDestinationAddress},
      {"https://10.1.2.3/", Open(), "", nullptr},
      {"https://[::ffff:127.0.0.1]/", Open(), "", nullptr},
      {"https://LocalHost/", Strict(), "event: destination address not allowed: localhost",
       &kErrDestinationAddress},
      {"https://a.b.localhost/", Strict(), "event: destination address not allowed: localhost",
       &kErrDestinationAddress},
      {"https://localhost/", Open(), "", nullptr},
  };
  for (const Case& c : cases) {
    URL url = ParseURL(c.url);
    // Both outcomes are checked in one place: if CheckURL returns, the row must expect an empty
    // message, and if it throws, the row must name both message and sentinel. A row that wrongly
    // passes therefore fails in the try block.
    try {
      CheckURL(c.policy, &url);
      EXPECT_STREQ(c.want, "") << c.url;
    } catch (const Error& e) {
      EXPECT_EQ(e.message(), c.want) << c.url;
      // Must be fatal, since the next line dereferences the pointer. Rows that expect success
      // carry nullptr here.
      ASSERT_NE(c.sentinel, nullptr) << c.url;
      EXPECT_TRUE(errors::Is(e, *c.sentinel)) << c.url;
    }
  }
  // A null URL is refused like a relative one, with the same message, instead of being
  // dereferenced.
  EXPECT_EQ(RefusalOf([] { CheckURL(Strict(), nullptr); }),
            "event: destination URL not allowed: not absolute");
}

TEST(Sanitize, Table) {
  struct Case {
    std::string in;
    std::size_t max;
    std::string want;
  };
  // The second row gives its length, 9, because a plain literal would end at the embedded NUL. The
  // limit counts bytes, not characters: "ab" plus the three-byte euro sign needs 5, so with 4 only
  // "ab" remains. Each byte of a malformed sequence becomes its own "?", which is why the
  // surrogate yields three and the cut-off sequence two.
  const Case cases[] = {
      {"plain", 100, "plain"},
      {std::string("a\0b\tc\nd\re", 9), 100, "a b\tc\nd e"},
      {"\xff\xfe" "ok", 100, "??ok"},
      {"\xc2\x85" "x", 100, " x"},              // C1 control
      {"ab\xe2\x82\xac", 4, "ab"},              // the euro sign would cross the limit
      {"ab\xe2\x82\xac", 5, "ab\xe2\x82\xac"},
      {"\xed\xa0\x80", 10, "???"},              // a surrogate is not a character
      {"\xe2\x82", 10, "??"},                   // cut short
      {"abcdef", 3, "abc"},
  };
  for (const Case& c : cases) EXPECT_EQ(Sanitize(c.in, c.max), c.want) << c.in;
}

// Letters after the first of each part are lowered, so "VORLO" becomes "Vorlo". A name with a
// space is not a valid header name and comes back unchanged.
TEST(CanonicalHeaderName, Forms) {
  EXPECT_EQ(CanonicalHeaderName("content-type"), "Content-Type");
  EXPECT_EQ(CanonicalHeaderName("X-VORLO-signature"), "X-Vorlo-Signature");
  EXPECT_EQ(CanonicalHeaderName("bad name"), "bad name");
}

// A one-request-per-connection HTTP/1.1 server on 127.0.0.1 that records what it got.
class TestServer {
 public:
  using Reply = std::function<std::string(const std::string& request)>;
  // The port stays 0 in the bind call, so the kernel picks a free one and getsockname reads it
  // back. The socket is already listening before the thread starts, so a client may connect as
  // soon as the constructor returns; the connection waits in the backlog until Loop accepts it.
  explicit TestServer(Reply reply) : reply_(std::move(reply)) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int one = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(listen(fd_, 16), 0);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Loop(); });
  }
  ~TestServer() {
    // Wakes the accept4 call that Loop may be blocked in, making it fail so that Loop returns.
    // Closing the descriptor alone would not reliably do that on Linux, and join could then wait
    // forever.
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
  }
  int port() const { return port_; }
  int connections() const { return connections_; }
  std::string last_request() {
    std::lock_guard lock(mu_);
    return last_;
  }

 private:
  // Serves connections strictly one after another: read one request, record it, send the reply,
  // close. It ends only when accept4 fails, which the destructor brings about.
  void Loop() {
    for (;;) {
      int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) return;
      // Counted on accept, before anything is read, so even a connection that never sends a
      // request shows up in tests that expect zero.
      ++connections_;
      std::string req;
      char buf[4096];
      // npos means the request's length is not known yet, so the loop keeps reading. Once the
      // blank line arrives, the target becomes header length plus 4 plus body: for the seven-byte
      // body {"a":1}, end + 11.
      std::size_t want = std::string::npos;
      while (req.size() < want) {
        ssize_t n = read(c, buf, sizeof buf);
        if (n <= 0) break;
        req.append(buf, static_cast<std::size_t>(n));
        std::size_t end = req.find("\r\n\r\n");
        if (end != std::string::npos && want == std::string::npos) {
          std::size_t cl = req.find("Content-Length: ");
          // 16 is the length of "Content-Length: ", and stoul stops at the carriage return after
          // the digits. A match beyond the end of the headers belongs to the body and is ignored,
          // so the request counts as having no body.
          std::size_t body = cl == std::string::npos || cl > end ? 0 : std::stoul(req.substr(cl + 16));
          want = end + 4 + body;
        }
      }
      {
        // Recorded before the reply goes out, so a test that has received its answer is sure to
        // find its own request in last_request().
        std::lock_guard lock(mu_);
        last_ = req;
      }
      std::string out = reply_(req);
      std::size_t off = 0;
      while (off < out.size()) {
        // A client may stop reading and close early, for instance once its body limit is reached.
        // MSG_NOSIGNAL turns the resulting SIGPIPE, which would kill the test process, into an
        // error that ends the loop. A short send is continued from off.
        ssize_t n = send(c, out.data() + off, out.size() - off, MSG_NOSIGNAL);
        if (n <= 0) break;
        off += static_cast<std::size_t>(n);
      }
      close(c);
    }
  }

  Reply reply_;
  int fd_ = -1;
  int port_ = 0;
  // Written by the server thread and read by the test thread without the mutex, hence atomic.
  std::atomic<int> connections_{0};
  std::mutex mu_;
  std::string last_;
  std::thread thread_;
};

// extra must hold complete header lines, each ending in CRLF, because it is placed between two
// others. "Connection: close" matches the server, which closes after each answer.
std::string Answer(int status, const std::string& body, const std::string& extra = "") {
  return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n" + extra + "Connection: close\r\n\r\n" + body;
}

// Ignores the host name and gives the same addresses for any of them. An empty list makes a lookup
// that succeeds but finds nothing.
LookupFunc Fixed(std::vector<std::string> addrs) {
  return [addrs](const Context&, const std::string&) {
    std::vector<IPAddr> out;
    for (const auto& a : addrs) out.push_back(ParseIPAddr(a));
    return out;
  };
}

// The 5000-byte body exceeds the limit of 1024, and since each byte here maps to one byte, the
// excerpt is exactly 1024 long. The NUL becomes a blank and the tab stays. The lower-case
// "content-type" must replace the default, so "application/json" may not appear anywhere in the
// request.
TEST(PostJSON, SendsHeadersAndBoundsTheExcerpt) {
  TestServer server([](const std::string&) {
    std::string body(5000, 'x');
    body[0] = '\0';
    body[1] = '\t';
    return Answer(200, body);
  });
  Egress egress(Open(), 10s);
  PostResult r = PostJSON(egress, Context(), fmt::format("http://127.0.0.1:{}/hook", server.port()),
                          {{"x-vorlo-signature", "v1=abc"}, {"content-type", "application/x+json"}},
                          R"({"a":1})", 1024);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.excerpt.size(), 1024u);
  EXPECT_EQ(r.excerpt.substr(0, 3), " \tx");
  std::string req = server.last_request();
  EXPECT_TRUE(req.starts_with("POST /hook HTTP/1.1\r\n")) << req;
  EXPECT_NE(req.find("\r\nX-Vorlo-Signature: v1=abc\r\n"), std::string::npos) << req;
  EXPECT_NE(req.find("\r\nContent-Type: application/x+json\r\n"), std::string::npos) << req;
  EXPECT_EQ(req.find("application/json"), std::string::npos) << req;
  EXPECT_TRUE(req.ends_with("\r\n\r\n{\"a\":1}")) << req;
}

TEST(PostJSON, RedirectReachesTheCaller) {
  TestServer server([](const std::string&) {
    return Answer(302, "moved", "Location: https://elsewhere.example/\r\n");
  });
  Egress egress(Open(), 10s);
  PostResult r = PostJSON(egress, Context(),
                          fmt::format("http://127.0.0.1:{}/", server.port()), {}, "{}", 100);
  EXPECT_EQ(r.status, 302);
  EXPECT_EQ(r.excerpt, "moved");
  EXPECT_EQ(server.connections(), 1);
}

TEST(PostJSON, RefusesBeforeSending) {
  Egress egress(Strict(), 10s);
  try {
    PostJSON(egress, Context(), "http://[bad", {}, "{}", 100);
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.message(), "event: destination URL not allowed: unparsable");
  }
  try {
    // The strict policy refuses the loopback literal. The sentinel matters here: a mere failure to
    // connect to port 1 would also throw, but as a transport error.
    PostJSON(egress, Context(), "https://127.0.0.1:1/", {}, "{}", 100);
    FAIL();
  } catch (const Error& e) {
    EXPECT_TRUE(errors::Is(e, kErrDestinationAddress)) << e.what();
  }
}

TEST(EgressClient, NameResolvingToLoopbackIsRefusedAtConnect) {
  TestServer server([](const std::string&) { return Answer(200, "ok"); });
  // The name passes CheckURL; its only address does not.
  Egress egress({.allow_private = false, .allow_http = true}, 10s, Fixed({"127.0.0.1"}));
  std::string url = fmt::format("http://hooks.example.com:{}/", server.port());
  URL parsed = ParseURL(url);
  // Confirms that the URL itself is acceptable, so the refusal below has to come from the address
  // the name resolves to.
  EXPECT_NO_THROW(CheckURL(egress.policy(), &parsed));
  try {
    PostJSON(egress, Context(), url, {}, "{}", 100);
    FAIL();
  } catch (const Error& e) {
    EXPECT_TRUE(errors::Is(e, kErrDestinationAddress)) << e.what();
    EXPECT_EQ(e.message(), "event: destination address not allowed: 127.0.0.1");
  }
  EXPECT_EQ(server.connections(), 0);
}

TEST(EgressClient, SkipsRefusedCandidatesAndConnectsToAnAllowedOne) {
  TestServer server([](const std::string&) { return Answer(200, "ok"); });
  // The loopback server stands for the public address: the check refuses 127.0.0.2 only.
  ClientOptions o;
  o.allow_http = true;
  o.address_check = [](const IPAddr& ip) {
    if (ip.String() == "127.0.0.2") throw Error(kErrDestinationAddress);
  };
  // The refused address comes first, so the client must move past it rather than give up. Client
  // takes its options by value, so o can be changed for the next client without affecting this
  // one.
  o.lookup = Fixed({"127.0.0.2", "127.0.0.1"});
  Client client(o);
  Response r = client.Do(Context(), {.url = fmt::format("http://svc.example.com:{}/", server.port())},
                         100);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "ok");
  EXPECT_EQ(r.Get("content-length"), "2");

  o.lookup = Fixed({"127.0.0.2"});
  Client refused(o);
  EXPECT_THROW(refused.Do(Context(), {.url = fmt::format("http://svc.example.com:{}/", server.port())}, 100),
               Error);
  // A name without any addresses is reported as a refused destination, not as a transport failure.
  o.lookup = Fixed({});
  Client none(o);
  try {
    none.Do(Context(), {.url = "http://svc.example.com/"}, 100);
    FAIL();
  } catch (const Error& e) {
    EXPECT_TRUE(errors::Is(e, kErrDestinationAddress));
  }
}

TEST(EgressClient, ConnectHookJudgesTheAddressConnectedTo) {
  TestServer server([](const std::string&) { return Answer(200, "ok"); });
  ClientOptions o;
  o.allow_http = true;
  o.address_check = [](const IPAddr& ip) { CheckAddr(EgressPolicy{}, ip); };
  Client client(o);
  try {
    // Do is called directly, so PostJSON's URL check does not run, and with an address literal no
    // name needs resolving. Only address_check stands between this request and the server.
    client.Do(Context(), {.url = fmt::format("http://127.0.0.1:{}/", server.port())}, 100);
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.message(), "event: destination address not allowed: 127.0.0.1");
  }
  EXPECT_EQ(server.connections(), 0);
}

TEST(EgressClient, LookupErrorIsReturnedUnchanged) {
  static constexpr Sentinel kErrLookup{"lookup failed"};
  // The policy is open and the URL valid, so the lookup is the first step that can fail, and its
  // own sentinel must still be recognisable to the caller.
  Egress egress(Open(), 10s, [](const Context&, const std::string&) -> std::vector<IPAddr> {
    throw Error(kErrLookup);
  });
  try {
    PostJSON(egress, Context(), "http://svc.example.com/", {}, "{}", 100);
    FAIL();
  } catch (const Error& e) {
    EXPECT_TRUE(errors::Is(e, kErrLookup));
  }
}

TEST(Client, WithoutCheckReachesLoopbackAndHonoursCancellation) {
  TestServer server([](const std::string&) { return Answer(204, ""); });
  ClientOptions o;
  o.allow_http = true;
  Client client(o);
  Response r = client.Do(Context(), {.method = "HEAD", .url = fmt::format("http://127.0.0.1:{}/", server.port())}, 10);
  EXPECT_EQ(r.status, 204);
  auto [ctx, cancel] = Context().WithCancel();
  // Cancelled before the call starts, so Do must fail although the server is up and has just
  // answered the same client.
  cancel();
  EXPECT_THROW(client.Do(ctx, {.url = fmt::format("http://127.0.0.1:{}/", server.port())}, 10), Error);
  // https only unless asked.
  Client https_only(ClientOptions{});
  // The same server address worked above with allow_http set, so the throw comes from the default
  // options, which leave plain http off.
  EXPECT_THROW(https_only.Do(Context(), {.url = fmt::format("http://127.0.0.1:{}/", server.port())}, 10),
               Error);
}

}  // namespace
}  // namespace vorlo::http::client
