/*
 * Exercises the middleware in small chains, either through a test server that speaks HTTP or
 * directly on a built request with a response recorder. The handler at the end of a chain copies
 * what it sees into local variables, which the test then compares with the answer or the log.
 * Chains list the outermost layer first, and RequestID leads wherever a later layer or the handler
 * needs the request record. A fake clock makes durations exact.
 */
#include "http/middleware/request.h"

#include <gtest/gtest.h>

#include "clock/clock.h"
#include "http/middleware/fixture_test.h"
#include "http/middleware/testing.h"
#include "http/server/recorder.h"
#include "reqctx/reqctx.h"

namespace vorlo::http::middleware {
namespace {

using server::Request;
using server::ResponseWriter;
using testing::LogLines;

// The cases probe each rule on its own: "abc" is too short, 64 and 65 characters sit on both sides
// of the upper bound, and "bad id with spaces" has a valid length but a forbidden character.
TEST(RequestID, AcceptsOnlyWellFormedIdentifiers) {
  std::string seen;
  TestServer srv(Chain(std::vector<Middleware>{RequestID()},
                       [&](const Context& ctx, Request&, ResponseWriter& w) {
                         seen = reqctx::From(ctx)->request_id;
                         w.WriteHeader(204);
                       }));
  struct Case {
    std::string sent;
    bool kept;
  };
  const Case cases[] = {{"abc", false},
                        {std::string(64, 'a'), true},
                        {std::string(65, 'a'), false},
                        {"req-1.2_3", true},
                        {"bad id with spaces", false}};
  for (const Case& c : cases) {
    auto r = srv.Do("GET", "/", {{"X-Request-ID", c.sent}});
    std::string echoed(r.headers.Get("X-Request-ID"));
    // The handler and the client must see the same identifier, whether it was kept or made.
    EXPECT_EQ(echoed, seen) << c.sent;
    if (c.kept) {
      EXPECT_EQ(echoed, c.sent);
    } else {
      // A replaced identifier is recognised by its 16 characters, a length that none of the
      // rejected inputs has.
      EXPECT_EQ(echoed.size(), 16u) << c.sent;
      EXPECT_NE(echoed, c.sent);
    }
  }
}

// The forwarded client as RealIP resolves it behind a direct peer.
std::string ClientBehind(const std::vector<IPPrefix>& trusted, std::string peer,
                         std::vector<std::string> xff, std::string proto = {},
                         std::string* scheme = nullptr) {
  // No server is involved, so the peer address can be set to any text, including forms that a real
  // socket would not give.
  auto req = Request::ForTest("GET", "/");
  req->set_remote_address(std::move(peer));
  // Each element becomes a header line of its own, which lets a case tell one line with a comma
  // from two lines.
  for (const auto& v : xff) req->headers().Add("X-Forwarded-For", v);
  if (!proto.empty()) req->headers().Set("X-Forwarded-Proto", proto);
  std::string got;
  server::ResponseRecorder w;
  // RequestID fills in the peer address and the scheme that RealIP then tests and may replace, so
  // the order matters.
  Chain(std::vector<Middleware>{RequestID(), RealIP(trusted)},
        [&](const Context& ctx, Request&, ResponseWriter&) {
          got = reqctx::From(ctx)->client_ip;
          if (scheme) *scheme = reqctx::From(ctx)->scheme;
        })(Context(), *req, w);
  return got;
}

TEST(RealIP, BelievesForwardingOnlyFromTrustedPeers) {
  auto trusted = ParseIPPrefixList("10.0.0.0/8");
  struct Case {
    std::vector<IPPrefix> trusted;
    std::string peer;
    std::vector<std::string> xff;
    std::string want;
  };
  // The first two cases hold the same chain, once in one line and once in two, and must agree. In
  // the "garbage" case the walk stops at the unreadable entry and keeps 10.0.0.9. An empty trusted
  // list switches forwarding off, and an unreadable peer gives an empty client address.
  const Case cases[] = {
      {trusted, "10.0.0.5:4000", {"203.0.113.7, 10.0.0.9"}, "203.0.113.7"},
      {trusted, "10.0.0.5:4000", {"203.0.113.7", "10.0.0.9"}, "203.0.113.7"},
      {trusted, "10.0.0.5:4000", {"garbage, 10.0.0.9"}, "10.0.0.9"},
      {trusted, "10.0.0.5:4000", {"10.1.1.1, 10.0.0.9"}, "10.1.1.1"},  // all trusted: left-most
      {trusted, "10.0.0.5:4000", {"1.2.3.4:80"}, "10.0.0.5"},          // a port is refused
      {trusted, "[::ffff:10.0.0.5]:4000", {"198.51.100.1"}, "198.51.100.1"},
      // An untrusted peer cannot choose its address.
      {trusted, "198.51.100.9:4000", {"10.0.0.1"}, "198.51.100.9"},
      {{}, "10.0.0.5:4000", {"203.0.113.7"}, "10.0.0.5"},
      {trusted, "not an address", {"203.0.113.7"}, ""},
  };
  for (const Case& c : cases) {
    // The failure message reads the first forwarded entry, so each case needs at least one.
    EXPECT_EQ(ClientBehind(c.trusted, c.peer, c.xff), c.want) << c.peer << " " << c.xff[0];
  }
  std::string scheme;
  // With no forwarded address given, only the scheme can change here: https is taken from a
  // trusted peer.
  ClientBehind(trusted, "10.0.0.5:1", {}, "https", &scheme);
  EXPECT_EQ(scheme, "https");
  ClientBehind(trusted, "192.0.2.1:1", {}, "https", &scheme);
  EXPECT_EQ(scheme, "http");
  // A trusted peer may still only say http or https; any other word leaves the scheme alone.
  ClientBehind(trusted, "10.0.0.5:1", {}, "ftp", &scheme);
  EXPECT_EQ(scheme, "http");
}

TEST(RealIP, UntrustedLoopbackPeerOverTheWire) {
  std::string client;
  TestServer srv(Chain(std::vector<Middleware>{RequestID(), RealIP(ParseIPPrefixList("10.0.0.0/8"))},
                       [&](const Context& ctx, Request&, ResponseWriter& w) {
                         client = reqctx::From(ctx)->client_ip;
                         w.WriteHeader(204);
                       }));
  srv.Do("GET", "/", {{"X-Forwarded-For", "203.0.113.7"}});
  EXPECT_EQ(client, "127.0.0.1");
}

TEST(AccessLog, LevelsRoutesAndPanics) {
  LogLines logs;
  // Time moves only when the handler advances it, so the logged duration can be compared exactly.
  clock::Fake clock(Time{std::chrono::seconds(1000)});
  auto log = logs.logger();
  server::Handler inner = [&](const Context& ctx, Request& req, ResponseWriter& w) {
    // Thrown before the clock moves or anything is written, so Recover is still free to send its
    // own answer.
    if (req.path() == "/panic") throw std::runtime_error("boom");
    // No router runs in this chain, so the handler records the route itself; the other paths keep
    // it empty.
    if (req.path() == "/api/x") reqctx::From(ctx)->route = "/api/x";
    clock.Advance(std::chrono::milliseconds(42));
    w.WriteHeader(req.headers().Has("X-Fail") ? 503 : 200);
    w.Write("hello");
  };
  // Recover sits inside AccessLog: it turns the exception into a 500 that AccessLog can then log
  // as an ordinary answer.
  TestServer srv(Chain(std::vector<Middleware>{RequestID(), AccessLog(log, clock), Recover(log),
                                               SecurityHeaders(false)},
                       inner));
  srv.Do("GET", "/healthz");
  srv.Do("GET", "/healthz", {{"X-Fail", "1"}});
  srv.Do("GET", "/api/x");
  auto r = srv.Do("GET", "/panic");
  EXPECT_EQ(r.status, 500);
  EXPECT_NE(r.body.find("\"internal_error\""), std::string::npos) << r.body;

  // The lines come in request order: healthy probe, failing probe, API call, panic.
  auto lines = logs.With("\"http request\"");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_NE(lines[0].find("\"DEBUG\""), std::string::npos) << lines[0];
  // The same /healthz path moves from debug to error because the 503 is tested first.
  EXPECT_NE(lines[1].find("\"ERROR\""), std::string::npos) << lines[1];
  EXPECT_NE(lines[2].find("\"INFO\""), std::string::npos) << lines[2];
  EXPECT_NE(lines[2].find("\"route\":\"/api/x\""), std::string::npos) << lines[2];
  EXPECT_NE(lines[2].find("\"duration_ms\":42"), std::string::npos) << lines[2];
  // The 5 bytes are the "hello" written by the handler.
  EXPECT_NE(lines[2].find("\"bytes\":5"), std::string::npos) << lines[2];
  EXPECT_NE(lines[2].find("\"auth_method\":\"none\""), std::string::npos) << lines[2];
  EXPECT_NE(lines[0].find("\"route\":\"unmatched\""), std::string::npos) << lines[0];
  EXPECT_NE(lines[3].find("\"status\":500"), std::string::npos) << lines[3];
  EXPECT_NE(lines[3].find("\"ERROR\""), std::string::npos) << lines[3];
  auto panics = logs.With("\"panic in handler\"");
  // Only the throwing request may leave a panic line; the 503 set by the handler is not one.
  ASSERT_EQ(panics.size(), 1u);
  EXPECT_NE(panics[0].find("\"panic\":\"boom\""), std::string::npos) << panics[0];
  EXPECT_NE(panics[0].find("\"stack\""), std::string::npos);
}

TEST(Recover, AbortPassesThrough) {
  server::ResponseRecorder w;
  auto req = Request::ForTest("GET", "/");
  // RequestID can be left out because the abort error is rethrown before the request record is
  // read.
  auto h = Chain(std::vector<Middleware>{Recover(log::Logger())},
                 [](const Context&, Request&, ResponseWriter&) { throw Error(kErrAbortHandler); });
  EXPECT_THROW(h(Context(), *req, w), Error);
  // Status 0 on the recorder shows that no error answer was written on the way out.
  EXPECT_EQ(w.status(), 0);
}

TEST(SecurityHeaders, FixedSetAndStrictTransport) {
  for (bool hsts : {false, true}) {
    TestServer srv(Chain(std::vector<Middleware>{SecurityHeaders(hsts)}, testing::Ok));
    auto r = srv.Do("GET", "/");
    EXPECT_EQ(r.headers.Get("X-Frame-Options"), "DENY");
    EXPECT_EQ(r.headers.Get("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(r.headers.Get("Referrer-Policy"), "no-referrer");
    EXPECT_NE(r.headers.Get("Content-Security-Policy").find("frame-ancestors 'none'"),
              std::string::npos);
    // The strict transport header must be present exactly when it was asked for, so both values of
    // the flag are run.
    EXPECT_EQ(r.headers.Has("Strict-Transport-Security"), hsts);
  }
}

TEST(BodyLimit, DeclaredAndStreamedBodies) {
  Policies policies = ParsePolicies(testing::kDescription);
  std::map<std::string, int64_t, std::less<>> exceptions{
      {"POST /api/desktop/v1/restore", 4294967296}};
  bool called = false;
  std::string read_error;
  // The reader shows which layer refused: `called` stays false when a declared length is rejected
  // up front, while a cap hit during reading appears as a 400 sent by the reader itself.
  server::Handler reader = [&](const Context&, Request& req, ResponseWriter& w) {
    called = true;
    try {
      req.body().ReadAll();
      w.WriteHeader(204);
    } catch (const Error& e) {
      read_error = e.message();
      w.WriteHeader(400);
    }
  };
  auto chain = [&](std::string route) {
    // Both caps are stacked as in a real chain: the router-wide one with 30 bytes outside, the
    // policy's one inside.
    return Chain(std::vector<Middleware>{BodyLimitExcept(30, exceptions)},
                 testing::Operation(route, {BodyLimitByPolicy(policies)}, reader));
  };
  // The router-wide cap: the declared length alone refuses, before any handler.
  {
    TestServer srv(chain("/api/admin/v1/things"));
    // 31 bytes are one more than the outer cap of 30, and this path has no exception.
    auto r = srv.Do("POST", "/api/admin/v1/things", {}, std::string(31, 'x'));
    EXPECT_EQ(r.status, 413);
    EXPECT_NE(r.body.find("request body too large"), std::string::npos);
    EXPECT_FALSE(called);
  }
  // The stream exception passes the router-wide cap.
  {
    TestServer srv(chain("/api/desktop/v1/restore"));
    // 100 bytes exceed the default of 30, but "POST /api/desktop/v1/restore" finds its exception
    // of 4 GiB. The policy limit inside must let them pass too.
    auto r = srv.Do("POST", "/api/desktop/v1/restore", {{"Content-Type", "application/gzip"}},
                    std::string(100, 'x'));
    EXPECT_EQ(r.status, 204);
  }
  // A per-operation limit refuses a declared length above it; an undeclared length is cut
  // while it is read.
  {
    std::map<std::string, int64_t, std::less<>> none;
    TestServer srv(Chain(std::vector<Middleware>{BodyLimitExcept(kDefaultBodyLimit, none)},
                         testing::Operation("/api/admin/v1/photos", {BodyLimitByPolicy(policies)},
                                            reader)));
    // The previous block let the reader run, so the flag has to be cleared before it can prove
    // anything here.
    called = false;
    auto r = srv.Do("POST", "/api/admin/v1/photos", {}, std::string(2049, 'x'));
    EXPECT_EQ(r.status, 413);
    EXPECT_FALSE(called);
    // The chunk size is hexadecimal: 801 is 2049 bytes, the same body as before. With no declared
    // length the request reaches the reader, and the limit strikes during ReadAll.
    r = srv.Do("POST", "/api/admin/v1/photos", {{"Transfer-Encoding", "chunked"}},
               "801\r\n" + std::string(2049, 'x') + "\r\n0\r\n\r\n");
    EXPECT_EQ(r.status, 400);
    EXPECT_TRUE(called);
    EXPECT_NE(read_error.find("too large"), std::string::npos) << read_error;
  }
  // Without policy, 1 MiB.
  {
    std::map<std::string, int64_t, std::less<>> none;
    TestServer srv(Chain(std::vector<Middleware>{BodyLimitExcept(kDefaultBodyLimit, none)},
                         testing::Operation("/api/admin/v1/things", {BodyLimitByPolicy(policies)},
                                            reader)));
    // 1048577 is one byte above the 1 MiB default and far below the 16 MiB outer cap, so the
    // refusal comes from the inner limit.
    auto r = srv.Do("POST", "/api/admin/v1/things", {}, std::string(1048577, 'x'));
    EXPECT_EQ(r.status, 413);
  }
}

TEST(RequireJSON, ContentTypes) {
  Policies policies = ParsePolicies(testing::kDescription);
  struct Case {
    std::string method;
    std::string route;
    std::string content_type;
    std::string body;
    int want;
  };
  // Only the first case is refused. The others pass for separate reasons: a "+json" type with a
  // parameter, spaces and capitals around a JSON type, no type at all, an empty body, a safe
  // method, and an operation that takes raw bodies.
  const Case cases[] = {
      {"POST", "/api/admin/v1/things", "text/plain", "x", 415},
      {"POST", "/api/admin/v1/things", "application/merge-patch+json; charset=utf-8", "{}", 200},
      {"POST", "/api/admin/v1/things", " Application/JSON ", "{}", 200},
      {"POST", "/api/admin/v1/things", "", "{}", 200},
      {"DELETE", "/api/admin/v1/things", "text/plain", "", 200},
      {"GET", "/api/admin/v1/things", "text/plain", "x", 200},
      {"POST", "/api/admin/v1/photos", "image/png", "x", 200},  // raw body operation
  };
  for (const Case& c : cases) {
    // A new server is built per case because the route is fixed when the operation is wrapped.
    TestServer srv(testing::Operation(c.route, {RequireJSON(policies)}, testing::Ok));
    TestServer::HeaderList h;
    // An empty type means that the header is not sent, not that it is sent without a value.
    if (!c.content_type.empty()) h.push_back({"Content-Type", c.content_type});
    auto r = srv.Do(c.method, c.route, h, c.body);
    EXPECT_EQ(r.status, c.want) << c.method << " " << c.content_type;
  }
}

}  // namespace
}  // namespace vorlo::http::middleware
