/*
 * Drives the protections through small handler chains and checks status, headers and body, with
 * plain functions tested directly from tables. Time comes from a fake clock that moves only by
 * Advance, so window ends are exact and nothing sleeps. The order of each chain is part of the
 * set-up: the authentication stub runs before RateLimit, SecurityHeaders before EmbedFraming and
 * ListenerTag before LoopbackOnly, because the later one reads or rewrites what the earlier one
 * left.
 */
#include "domain/auth/principal.h"
#include "http/middleware/protect.h"

#include <gtest/gtest.h>

#include "clock/clock.h"
#include "http/middleware/fixture_test.h"
#include "http/middleware/testing.h"
#include "http/server/recorder.h"
#include "reqctx/identity.h"
#include "reqctx/reqctx.h"

namespace vorlo::http::middleware {
namespace {

using server::Request;
using server::ResponseWriter;
using namespace std::chrono_literals;

TEST(Limiter, FixedWindows) {
  clock::Fake clock(Time{std::chrono::seconds(1000)});
  Limiter l(clock, 2, 60s);
  EXPECT_TRUE(l.Allow("a").allowed);
  EXPECT_TRUE(l.Allow("a").allowed);
  // "a" is used up by now, so this passes only because each key has its own window.
  EXPECT_TRUE(l.Allow("b").allowed);
  clock.Advance(20s);
  auto refused = l.Allow("a");
  EXPECT_FALSE(refused.allowed);
  EXPECT_EQ(refused.wait, 40s);
  // The clock now stands at 1060 s, exactly the end of the window opened at 1000 s; that instant
  // already belongs to the next window.
  clock.Advance(40s);
  EXPECT_TRUE(l.Allow("a").allowed);
  EXPECT_EQ(RetryAfterSeconds(300ms), 1);
  EXPECT_EQ(RetryAfterSeconds(1400ms), 1);
  EXPECT_EQ(RetryAfterSeconds(1600ms), 2);
}

TEST(RateLimit, PerPeerAndPerAPIKey) {
  clock::Fake clock(Time{std::chrono::seconds(1000)});
  Policies policies = ParsePolicies(testing::kDescription);
  RateLimitOptions opts;
  opts.by_ip["quoteBooking"] = std::make_shared<Limiter>(clock, 2, 60s);
  opts.api_key = std::make_shared<Limiter>(clock, 3, 60s);
  // Stands in for authentication: it sets the method and principal that RateLimit reads. An empty
  // kind leaves the request anonymous.
  auto as = [](std::string kind) {
    return [kind](Handler next) -> Handler {
      return [next, kind](const Context& ctx, Request& req, ResponseWriter& w) {
        if (kind.empty()) return next(ctx, req, w);
        reqctx::From(ctx)->auth_method = kind;
        next(auth::WithPrincipal(
                          ctx, {.kind = kind == "api_key" ? "api_key" : "user", .user_id = "u",
                                .api_key_id = "k"}),
             req, w);
      };
    };
  };
  // Copying opts copies the shared pointers, so the three servers in this test count in the same
  // limiters.
  TestServer quotes(testing::Operation("/api/public/v1/quotes",
                                       {as(""), RateLimit(policies, opts)}, testing::Ok));
  EXPECT_EQ(quotes.Do("POST", "/api/public/v1/quotes").status, 200);
  EXPECT_EQ(quotes.Do("POST", "/api/public/v1/quotes").status, 200);
  clock.Advance(15s);
  auto r = quotes.Do("POST", "/api/public/v1/quotes");
  EXPECT_EQ(r.status, 429);
  // The window opened 15 s ago and lasts 60 s, which leaves 45.
  EXPECT_EQ(r.headers.Get("Retry-After"), "45");
  clock.Advance(45s);
  EXPECT_EQ(quotes.Do("POST", "/api/public/v1/quotes").status, 200);

  TestServer keyed(testing::Operation("/api/admin/v1/things",
                                      {as("api_key"), RateLimit(policies, opts)}, testing::Ok));
  TestServer session(testing::Operation("/api/admin/v1/things",
                                        {as("session"), RateLimit(policies, opts)}, testing::Ok));
  // This operation has no entry in by_ip, so only the API key limit of 3 applies. The session
  // calls below go past that number because requests not made with a key skip the limiter, even
  // though it is already used up.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(keyed.Do("GET", "/api/admin/v1/things").status, 200);
  EXPECT_EQ(keyed.Do("GET", "/api/admin/v1/things").status, 429);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(session.Do("GET", "/api/admin/v1/things").status, 200);
}

TEST(PeerKey, LocalAddressesCountAlone) {
  struct Case {
    std::string ip, peer, prefix;
  };
  // PeerKey groups public addresses but keeps loopback, private and link-local ones single, while
  // IPPrefixKey groups them all. A /56 keeps the upper half of the fourth group, so 2ff becomes
  // 200. The mapped IPv4 address is treated as IPv4, the zone "%eth0" is dropped, and text that is
  // no address shares the key "invalid".
  const Case cases[] = {
      {"203.0.113.7", "203.0.113.0/24", "203.0.113.0/24"},
      {"::ffff:203.0.113.7", "203.0.113.0/24", "203.0.113.0/24"},
      {"2001:db8:1:2ff:3::1", "2001:db8:1:200::/56", "2001:db8:1:200::/56"},
      {"127.0.0.2", "127.0.0.2", "127.0.0.0/24"},
      {"::1", "::1", "::/56"},
      {"192.168.1.20", "192.168.1.20", "192.168.1.0/24"},
      {"fe80::1%eth0", "fe80::1", "fe80::/56"},
      {"", "invalid", "invalid"},
      {"nonsense", "invalid", "invalid"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(reqctx::PeerKey(c.ip), c.peer) << c.ip;
    EXPECT_EQ(reqctx::IPPrefixKey(c.ip), c.prefix) << c.ip;
  }
}

TEST(EmbedFraming, OriginsPerMarina) {
  // "porto" mixes an origin to normalise, a scheme to drop and one with a port. Any slug other
  // than the two named returns an origin together with false, to show that origins of an unknown
  // marina are ignored.
  EmbedOriginsResolver resolver = [](const Context&, std::string_view slug) {
    if (slug == "porto") {
      return std::pair<std::vector<std::string>, bool>{
          {" HTTPS://Www.Porto.example/ ", "ftp://porto.example", "http://a.example:8080"}, true};
    }
    if (slug == "empty") return std::pair<std::vector<std::string>, bool>{{}, true};
    return std::pair<std::vector<std::string>, bool>{{"https://x.example"}, false};
  };
  // SecurityHeaders supplies the policy and the X-Frame-Options value that EmbedFraming rewrites;
  // where it steps aside, DENY is left as set.
  TestServer srv(Chain(std::vector<Middleware>{SecurityHeaders(false), EmbedFraming(resolver)},
                       testing::Ok));
  auto r = srv.Do("GET", "/b/porto/book");
  EXPECT_EQ(r.headers.Get("Content-Security-Policy").substr(
                r.headers.Get("Content-Security-Policy").find("frame-ancestors")),
            "frame-ancestors 'self' https://www.porto.example http://a.example:8080");
  EXPECT_FALSE(r.headers.Has("X-Frame-Options"));
  // The first directive is still in front, so only the framing part was exchanged.
  EXPECT_EQ(r.headers.Get("Content-Security-Policy").find("default-src 'self'; "), 0u);
  for (std::string path : {"/b/empty", "/p/unknown-marina"}) {
    auto s = srv.Do("GET", path);
    EXPECT_EQ(s.headers.Get("X-Frame-Options"), "SAMEORIGIN") << path;
    std::string csp(s.headers.Get("Content-Security-Policy"));
    // "frame-ancestors 'self'" is 22 characters long; comparing the tail proves that no origin
    // follows it.
    EXPECT_EQ(csp.substr(csp.size() - 22), "frame-ancestors 'self'") << csp;
  }
  // One path for each way out: the assets folder, no "/b/" or "/p/" prefix, a dot in the slug, and
  // a slug of two characters.
  for (std::string path : {"/b/assets/app.js", "/embed.js", "/b/sw.js", "/b/ab"}) {
    auto s = srv.Do("GET", path);
    EXPECT_EQ(s.headers.Get("X-Frame-Options"), "DENY") << path;
  }
  struct Case {
    std::string in, out;
    bool ok;
  };
  const Case cases[] = {{"https://a.b/", "https://a.b", true},  {"http://A.B:99999", "http://a.b:99999", true},
                        {"https://a.b:123456", "", false},      {"https://-a.b", "", false},
                        {"https://a.b/path", "", false},        {"javascript:alert(1)", "", false},
                        {"https://user@a.b", "", false}};
  for (const Case& c : cases) {
    auto [norm, ok] = ParseEmbedOrigin(c.in);
    EXPECT_EQ(ok, c.ok) << c.in;
    // A refused origin still comes back as text, so the output is compared only for accepted ones.
    if (c.ok) {
      EXPECT_EQ(norm, c.out);
    }
  }
}

TEST(HostCheck, AllowedNames) {
  // The blank entry normalises to nothing and is dropped, while the first is stored as
  // "marina.example".
  TestServer srv(HostCheck({"Marina.Example.", " "})(testing::Ok));
  EXPECT_EQ(srv.Do("GET", "/", {{"Host", "marina.example"}}).status, 200);
  EXPECT_EQ(srv.Do("GET", "/", {{"Host", "MARINA.example."}}).status, 200);
  // The port is part of the comparison, so a name allowed without one does not cover 8443.
  auto r = srv.Do("GET", "/", {{"Host", "marina.example:8443"}});
  EXPECT_EQ(r.status, 421);
  EXPECT_NE(r.body.find("unexpected host"), std::string::npos);
  EXPECT_EQ(srv.Do("GET", "/", {{"Host", "evil.example"}}).status, 421);
  TestServer open(HostCheck({})(testing::Ok));
  EXPECT_EQ(open.Do("GET", "/", {{"Host", "anything"}}).status, 200);
  EXPECT_EQ(NormalizeHost("[::1]"), "[::1]");
  EXPECT_EQ(NormalizeHost("[::1]:80"), "[::1]:80");
  EXPECT_EQ(NormalizeHost("a.example.:80"), "a.example:80");
}

TEST(LoopbackOnly, ListenerAndPeer) {
  // The tag must be outermost, since LoopbackOnly looks for it in the context it is handed.
  auto guarded = [](std::string tag) {
    return Chain(std::vector<Middleware>{ListenerTag(tag), RequestID(),
                                         LoopbackOnly("/api/desktop/v1/")},
                 testing::Ok);
  };
  TestServer lan(guarded("lan"));
  TestServer loop(guarded("loopback"));
  EXPECT_EQ(lan.Do("GET", "/api/desktop/v1/settings").status, 404);
  EXPECT_NE(lan.Do("GET", "/api/desktop/v1/settings").body.find("not_found"), std::string::npos);
  // Outside the prefix the listener makes no difference.
  EXPECT_EQ(lan.Do("GET", "/api/admin/v1/meta").status, 200);
  EXPECT_EQ(loop.Do("GET", "/api/desktop/v1/settings").status, 200);
  // An escaped letter does not slip past the guard.
  EXPECT_EQ(lan.Do("GET", "/api/%64esktop/v1/settings").status, 404);

  // A loopback listener reached from elsewhere (a forwarded port) is still refused.
  auto req = Request::ForTest("GET", "/api/desktop/v1/settings");
  // Calling the handler directly with a recorder lets the test choose the peer address, which a
  // TestServer request does not offer here.
  req->set_remote_address("192.168.1.5:4000");
  server::ResponseRecorder w;
  guarded("loopback")(Context(), *req, w);
  EXPECT_EQ(w.status(), 404);
  // The second address is IPv4 written as IPv6 and passes only because the guard unmaps it first.
  for (std::string peer : {"[::1]:4000", "[::ffff:127.0.0.1]:4000"}) {
    auto r2 = Request::ForTest("GET", "/api/desktop/v1/settings");
    r2->set_remote_address(peer);
    server::ResponseRecorder w2;
    guarded("loopback")(Context(), *r2, w2);
    EXPECT_EQ(w2.status(), 200) << peer;
  }
}

}  // namespace
}  // namespace vorlo::http::middleware
