/*
 * Runs the offline guard and the idempotency middleware against real HTTP requests, with claims
 * kept in memory and a clock that moves when a test advances it. Requests pass a fake login, the
 * guard and the middleware, and end in one handler whose answer the fixture's members steer. The
 * handler counts its runs, which is how the tests tell a stored answer from a second execution.
 * Tests that need overlapping requests hold the handler with an atomic handshake. The closing test
 * leaves out the login and the guard and measures the process's resident memory under parallel
 * uploads.
 */
#include "domain/auth/principal.h"
#include "http/middleware/idempotency.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "clock/clock.h"
#include "crypto/keyring.h"
#include "http/middleware/auth.h"
#include "http/middleware/fixture_test.h"
#include "http/middleware/testing.h"
#include "http/server/resident_test_util.h"
#include "reqctx/identity.h"
#include "reqctx/reqctx.h"

// GCC says AddressSanitizer is on with a macro, clang through __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define VORLO_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VORLO_TEST_ASAN 1
#endif
#endif

#if defined(VORLO_TEST_ASAN)
// The sanitizer's allocator keeps freed blocks in a quarantine; this hands them back.
extern "C" void __sanitizer_purge_allocator();
#endif

namespace vorlo::http::middleware {
namespace {

using server::Request;
using server::ResponseWriter;
using namespace std::chrono_literals;

// Claims in memory, as the database keeps them.
class FakeStore : public IdempotencyStore {
 public:
  // Looks up and inserts under one lock, so of two simultaneous requests with the same scope and
  // key exactly one gets claimed = true. The caller receives a copy of the record, not a view of
  // the row.
  ClaimResult Claim(const Context&, std::string_view scope, std::string_view key,
                    std::string_view hash, Time now, Time expires) override {
    std::lock_guard lock(mu_);
    std::string k = std::string(scope) + "#" + std::string(key);
    // Logged on every call, also when an existing claim is returned, so the list tells how
    // requests were scoped and not how many rows exist.
    scopes.push_back(std::string(scope));
    auto it = rows_.find(k);
    // A row whose expiry equals `now` already counts as expired; it is overwritten below by a
    // claim with a fresh id.
    if (it != rows_.end() && it->second.expires > now) return {it->second.record, false};
    Row row;
    row.record.id = "id" + std::to_string(++next_);
    row.record.request_hash = std::string(hash);
    row.record.updated_at = now;
    row.expires = expires;
    // Kept as a lifetime rather than an instant, so tests can compare it with 24 hours or 7 days
    // wherever the clock stands.
    last_expiry = expires - now;
    rows_[k] = row;
    return {row.record, true};
  }
  void Complete(const Context&, std::string_view id, int status, std::string_view ct,
                std::string_view body, Time now) override {
    std::lock_guard lock(mu_);
    // Thrown before any row changes, so the claim is still in progress when the middleware handles
    // the failure.
    if (fail_complete) throw Error("store: database down");
    for (auto& [k, row] : rows_) {
      // Rows are keyed by scope and key while callers hold the id, hence the scan; an unknown id
      // changes nothing.
      if (row.record.id != id) continue;
      row.record.completed = true;
      row.record.status = status;
      row.record.content_type = std::string(ct);
      row.record.body = std::string(body);
      row.record.updated_at = now;
    }
  }
  void Release(const Context&, std::string_view id) override {
    std::lock_guard lock(mu_);
    // Counts calls, whether or not a row with that id is found.
    ++releases;
    std::erase_if(rows_, [&](const auto& kv) { return kv.second.record.id == id; });
  }
  bool TakeOver(const Context&, std::string_view id, Time seen, Time now) override {
    std::lock_guard lock(mu_);
    for (auto& [k, row] : rows_) {
      // Compare and set under the lock: the winner moves updated_at to `now`, so a rival that
      // still holds the old `seen` finds no match and gets false, provided the clock has moved in
      // between.
      if (row.record.id == id && row.record.updated_at == seen) {
        row.record.updated_at = now;
        return true;
      }
    }
    return false;
  }

  std::vector<std::string> scopes;
  Duration last_expiry{};
  int releases = 0;
  bool fail_complete = false;

 private:
  // The expiry sits beside the record because IdempotencyRecord has no field for it.
  struct Row {
    IdempotencyRecord record;
    Time expires{};
  };
  std::mutex mu_;
  std::map<std::string, Row> rows_;
  int next_ = 0;
};

// Puts a principal in the context when the request names one in "X-User" (test only).
Middleware FakeUser() {
  return [](Handler next) -> Handler {
    return [next](const Context& ctx, Request& req, ResponseWriter& w) {
      std::string user(req.headers().Get("X-User"));
      // Without the header the request goes on without a principal, which is what gives the
      // anonymous scopes their test.
      if (user.empty()) return next(ctx, req, w);
      next(auth::WithPrincipal(ctx, {.kind = "user", .user_id = user}), req, w);
    };
  };
}

class IdempotencyTest : public ::testing::Test {
 protected:
  // 1700000000 is 2023-11-14T22:13:20Z, the instant behind the literal timestamps in the tests
  // below; changing it breaks them.
  IdempotencyTest() : clock_(Time{std::chrono::seconds(1700000000)}) {}

  // Serves `route` through the offline guard and the idempotency middleware; the handler counts
  // its runs and answers `status_` with the body it received.
  std::unique_ptr<TestServer> Serve(std::string route) {
    // FakeUser stands first because the scope is built from the principal it puts in the context.
    // The server keeps using this fixture's members, so it has to be destroyed before them; the
    // tests hold it in a local variable.
    return std::make_unique<TestServer>(testing::Operation(
        route,
        {FakeUser(), OfflineGuard(policies_, clock_),
         Idempotency({&store_, &clock_, &policies_, &keys_})},
        [this](const Context& ctx, Request& req, ResponseWriter& w) {
          // Counted before the handler may block, so a test can wait for a run to begin while it
          // is still held.
          ++runs_;
          queued_ = reqctx::From(ctx)->offline_queued_at;
          if (block_) {
            // Tells the test that the claim exists and the handler is running; the handler then
            // stays here until release_ is set.
            entered_ = true;
            while (!release_) std::this_thread::sleep_for(1ms);
          }
          std::string body = req.body().ReadAll();
          w.headers().Set("Content-Type", "application/json");
          w.headers().Set("ETag", "\"1\"");
          if (retry_after_) w.headers().Set("Retry-After", "5");
          w.WriteHeader(status_);
          // The big answer is 2 MiB, twice kMaxStoredAnswer, so it is delivered but not stored.
          w.Write(big_ ? std::string(2 * 1048576, 'x') : "{\"got\":\"" + body + "\"}");
        }));
  }

  clock::Fake clock_;
  FakeStore store_;
  crypto::KeyRing keys_ = crypto::ParseKeyRing(crypto::GenerateKey());
  Policies policies_ = ParsePolicies(testing::kDescription);
  std::atomic<int> runs_{0};
  int status_ = 201;
  bool retry_after_ = false;
  bool big_ = false;
  // Atomic because the test's thread and the server's threads use them at the same time.
  std::atomic<bool> block_{false}, entered_{false}, release_{false};
  Time queued_{};
};

TEST_F(IdempotencyTest, ReplayReuseAndScopes) {
  auto srv = Serve("/api/admin/v1/things");
  const std::string path = "/api/admin/v1/things";
  auto key = [](std::string k, std::string user = "u1") {
    return TestServer::HeaderList{{"Idempotency-Key", k}, {"X-User", user}};
  };
  auto first = srv->Do("POST", path, key("key-0001"), "a");
  EXPECT_EQ(first.status, 201);
  auto again = srv->Do("POST", path, key("key-0001"), "a");
  // Still one run after two requests: the second answer came from the store.
  EXPECT_EQ(runs_, 1);
  EXPECT_EQ(again.status, 201);
  EXPECT_EQ(again.body, first.body);
  EXPECT_EQ(again.headers.Get("Idempotent-Replayed"), "true");
  EXPECT_EQ(again.headers.Get("Cache-Control"), "no-store");
  EXPECT_EQ(again.headers.Get("Content-Type"), "application/json");
  // A stored claim keeps status, content type and body, so the handler's other headers, such as
  // ETag, are absent from a replay.
  EXPECT_FALSE(again.headers.Has("ETag"));

  // The same key with another body has another request hash, so it is refused without running the
  // handler; the count of 2 further down includes no run for it.
  auto reused = srv->Do("POST", path, key("key-0001"), "b");
  EXPECT_EQ(reused.status, 422);
  EXPECT_NE(reused.body.find("idempotency_key_reused"), std::string::npos);

  // Another user's key of the same text is a claim of its own.
  EXPECT_EQ(srv->Do("POST", path, key("key-0001", "u2"), "b").status, 201);
  EXPECT_EQ(runs_, 2);
  EXPECT_EQ(store_.scopes.back(), "user:u2|POST /api/admin/v1/things");
  EXPECT_EQ(store_.last_expiry, std::chrono::hours(24));

  // Refused keys, and requests that take no part.
  for (std::string bad : {std::string("short12"), std::string("has/slash1"), std::string(129, 'a')}) {
    auto r = srv->Do("POST", path, key(bad), "a");
    EXPECT_EQ(r.status, 400) << bad;
    EXPECT_NE(r.body.find("\"field\":\"Idempotency-Key\""), std::string::npos) << r.body;
  }
  int before = runs_;
  // "x" would be refused as a key on POST; on PUT it is ignored and both requests run.
  srv->Do("PUT", path, key("x"), "a");
  srv->Do("PUT", path, key("x"), "a");
  EXPECT_EQ(runs_, before + 2);
}

TEST_F(IdempotencyTest, AnonymousScopesUseAddressAndCredentials) {
  auto srv = Serve("/api/public/v1/quotes");
  const std::string path = "/api/public/v1/quotes";
  srv->Do("POST", path, {{"Idempotency-Key", "anon-key-1"}}, "a");
  srv->Do("POST", path, {{"Idempotency-Key", "anon-key-1"}, {"Vorlo-Booking-Token", "t1"}}, "a");
  srv->Do("POST", path, {{"Idempotency-Key", "anon-key-1"}, {"Vorlo-Booking-Token", "t2"}}, "a");
  ASSERT_EQ(store_.scopes.size(), 3u);
  EXPECT_EQ(store_.scopes[0], "anon:127.0.0.0/24|POST /api/public/v1/quotes");
  // rfind with position 0 tests for a prefix; what follows "cred:" is left open except that the
  // two tokens must differ.
  EXPECT_EQ(store_.scopes[1].rfind("anon:127.0.0.0/24|cred:", 0), 0u);
  EXPECT_NE(store_.scopes[1], store_.scopes[2]);
  EXPECT_EQ(runs_, 3);
}

TEST_F(IdempotencyTest, AnswersNotStored) {
  auto srv = Serve("/api/admin/v1/things");
  const std::string path = "/api/admin/v1/things";
  TestServer::HeaderList h = {{"Idempotency-Key", "key-0002"}, {"X-User", "u1"}};
  // Four attempts share one key: a 503 with Retry-After, a 2 MiB answer, an answer whose storing
  // fails, and one that is stored. The first three release the claim, which lets the next attempt
  // run.
  status_ = 503;
  retry_after_ = true;
  EXPECT_EQ(srv->Do("POST", path, h, "a").status, 503);
  retry_after_ = false;
  status_ = 200;
  big_ = true;
  auto r = srv->Do("POST", path, h, "a");
  EXPECT_EQ(r.body.size(), 2u * 1048576);  // delivered whole
  big_ = false;
  store_.fail_complete = true;
  // The client still gets its 200 when the store fails after the handler has run.
  EXPECT_EQ(srv->Do("POST", path, h, "a").status, 200);
  store_.fail_complete = false;
  EXPECT_EQ(srv->Do("POST", path, h, "a").status, 200);
  EXPECT_EQ(runs_, 4);  // each was released and ran again
  EXPECT_EQ(store_.releases, 3);
  EXPECT_EQ(srv->Do("POST", path, h, "a").headers.Get("Idempotent-Replayed"), "true");
}

TEST_F(IdempotencyTest, InProgressAndSkippedOperations) {
  auto srv = Serve("/api/admin/v1/things");
  block_ = true;
  TestServer::HeaderList h = {{"Idempotency-Key", "key-0003"}, {"X-User", "u1"}};
  std::thread first([&] { srv->Do("POST", "/api/admin/v1/things", h, "a"); });
  while (!entered_) std::this_thread::sleep_for(1ms);
  // Sent once the first request is known to be inside the handler. It must be answered without
  // entering the handler, since release_ is set only after it returns.
  auto second = srv->Do("POST", "/api/admin/v1/things", h, "a");
  EXPECT_EQ(second.status, 409);
  EXPECT_NE(second.body.find("idempotency_in_progress"), std::string::npos);
  release_ = true;
  first.join();
  block_ = false;

  // Login-like routes, domain idempotency and streamed uploads pass without a claim.
  for (std::string route : {"/api/admin/v1/auth/logout", "/api/public/v1/bookings",
                            "/api/desktop/v1/restore"}) {
    auto s = Serve(route);
    int before = runs_;
    // The one-character key would earn a 400 where the middleware checks keys, so two runs show
    // that it is not looked at here.
    s->Do("POST", route, {{"Idempotency-Key", "k"}}, "a");
    s->Do("POST", route, {{"Idempotency-Key", "k"}}, "a");
    EXPECT_EQ(runs_, before + 2) << route;
  }
}

TEST_F(IdempotencyTest, OfflineGuard) {
  auto photo = Serve("/api/admin/v1/photos");
  auto things = Serve("/api/admin/v1/things");
  const std::string path = "/api/admin/v1/photos";
  auto at = [&](Duration ahead) {
    std::time_t secs = std::chrono::system_clock::to_time_t(
        std::chrono::floor<std::chrono::seconds>(clock_.Now() + ahead));
    std::tm tm{};
    gmtime_r(&secs, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return std::string(buf);
  };
  struct Case {
    std::string header;
    bool with_key;
    int want;
  };
  // With a limit of 10 minutes ahead, 9 pass and 11 do not, while 3 hours in the past is fine. The
  // last entry must stay last and accepted, because the checks after the loop read what it left
  // behind.
  const Case cases[] = {
      {at(9min), true, 201},
      {at(11min), true, 422},
      {at(-3h), true, 201},
      {"yesterday", true, 422},
      {at(1min), false, 422},
      {"2023-11-14T23:13:20.123456789+01:00", true, 201},
  };
  int n = 0;
  for (const Case& c : cases) {
    TestServer::HeaderList h = {{"Vorlo-Offline-Queued-At", c.header}, {"X-User", "u1"}};
    // Each case has a key of its own; a shared one would replay the first stored answer and the
    // handler would not see the later times.
    if (c.with_key) h.push_back({"Idempotency-Key", "offline-" + std::to_string(++n)});
    auto r = photo->Do("POST", path, h, "a");
    EXPECT_EQ(r.status, c.want) << c.header;
    if (c.want == 422) {
      EXPECT_NE(r.body.find("\"field\":\"Vorlo-Offline-Queued-At\""), std::string::npos) << r.body;
    }
  }
  // 23:13:20 at +01:00 is 22:13:20Z, the clock's start, and the nine digits .123456789 are cut to
  // 123456 microseconds.
  EXPECT_EQ(queued_, Time{std::chrono::seconds(1700000000)} + 123456us);
  // Claims of offline requests live 7 days, against the 24 hours of ordinary ones.
  EXPECT_EQ(store_.last_expiry, std::chrono::hours(24 * 7));
  auto off = things->Do("POST", "/api/admin/v1/things", {{"Vorlo-Offline-Queued-At", at(0s)}}, "a");
  EXPECT_EQ(off.status, 422);
  EXPECT_NE(off.body.find("offline_not_allowed"), std::string::npos);
}

TEST_F(IdempotencyTest, AbandonedOfflineClaimIsTakenOver) {
  // The first attempt stays in progress, as when the server stopped mid-request.
  auto photo = Serve("/api/admin/v1/photos");
  block_ = true;
  TestServer::HeaderList h = {{"Idempotency-Key", "offline-k1"},
                              {"Vorlo-Offline-Queued-At", "2023-11-14T22:13:20Z"},
                              {"X-User", "u1"}};
  std::thread first([&] { photo->Do("POST", "/api/admin/v1/photos", h, "a"); });
  while (!entered_) std::this_thread::sleep_for(1ms);
  clock_.Advance(1min);
  // One minute after the claim's last change it still counts as running; two minutes later, at
  // three in all, the next attempt takes it over.
  EXPECT_EQ(photo->Do("POST", "/api/admin/v1/photos", h, "a").status, 409);
  clock_.Advance(2min);
  // Runs on its own thread because block_ is still set and the handler holds this attempt too.
  std::thread second([&] { EXPECT_EQ(photo->Do("POST", "/api/admin/v1/photos", h, "a").status, 201); });
  while (runs_ < 2) std::this_thread::sleep_for(1ms);
  release_ = true;
  first.join();
  second.join();
  EXPECT_EQ(runs_, 2);
}

TEST(ParseRFC3339, Forms) {
  Time t{};
  EXPECT_TRUE(ParseRFC3339("2023-11-14T22:13:20Z", &t));
  EXPECT_EQ(t, Time{std::chrono::seconds(1700000000)});
  EXPECT_TRUE(ParseRFC3339("2023-11-14T23:13:20.5+01:00", &t));
  EXPECT_EQ(t, Time{std::chrono::seconds(1700000000)} + 500ms);
  // In order: a blank for the "T", no offset, a day that does not exist, a point without digits,
  // ten fraction digits, and an offset without its colon.
  for (std::string_view bad : {"2023-11-14 22:13:20Z", "2023-11-14T22:13:20", "2023-02-30T00:00:00Z",
                               "2023-11-14T22:13:20.Z", "2023-11-14T22:13:20.1234567890Z",
                               "2023-11-14T22:13:20+0100"}) {
    EXPECT_FALSE(ParseRFC3339(bad, &t)) << bad;
  }
}

using http::server::testutil::ResidentBytes;

// Sends one upload over a raw socket (the body from the caller's buffer, so that the clients
// add no memory of their own) and returns the whole answer.
std::string Upload(int port, std::string_view key, std::string_view body) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) std::abort();
  std::string head = "POST /api/admin/v1/things HTTP/1.1\r\nHost: x\r\nIdempotency-Key: " +
                     std::string(key) + "\r\nContent-Type: application/json\r\nContent-Length: " +
                     std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
  for (std::string_view rest : {std::string_view(head), body}) {
    while (!rest.empty()) {
      // send may accept part of the data, so the rest is sent again from where it stopped.
      // MSG_NOSIGNAL turns a connection closed by the server into an error return instead of a
      // SIGPIPE that would end the process.
      ssize_t n = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
      if (n <= 0) break;
      rest.remove_prefix(static_cast<size_t>(n));
    }
  }
  std::string in;
  char buf[4096];
  // Reads until the server closes, which the "Connection: close" in the request asks for.
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) in.append(buf, static_cast<size_t>(n));
  ::close(fd);
  return in;
}

TEST_F(IdempotencyTest, LargeBodiesAreHeldOnceAndGiveTheirMemoryBack) {
  server::PrepareProcess();
  constexpr int kUploads = 8;
  // 16 MiB each, so eight uploads put 128 MiB in flight.
  constexpr size_t kSize = 16 << 20;  // the router-wide body cap
  const std::string body(kSize, ' ');  // JSON white space; shared by every client
  std::mutex mu;
  std::condition_variable cv;
  int holding = 0;
  auto srv = std::make_unique<TestServer>(testing::Operation(
      "/api/admin/v1/things", {BodyLimit(kDefaultBodyLimit), Idempotency({&store_, &clock_, &policies_, &keys_})},
      [&](const Context&, Request& req, ResponseWriter& w) {
        std::string got = req.body().ReadAll();
        // Every body is held at once before any is let go: the moment of most bytes in flight.
        std::unique_lock lock(mu);
        ++holding;
        cv.notify_all();
        // The time limit keeps the other handlers from waiting for ever when one upload fails to
        // arrive.
        cv.wait_for(lock, 30s, [&] { return holding == kUploads; });
        w.Write("got " + std::to_string(got.size()));
      }));

  // Taken after the server and the shared body exist, so neither counts towards the growth
  // measured below.
  int64_t before = ResidentBytes();
  { std::ofstream("/proc/self/clear_refs") << "5"; }  // the high-water mark starts here
  std::vector<std::thread> clients;
  std::vector<std::string> answers(kUploads);
  for (int i = 0; i < kUploads; ++i) {
    // Separate keys make eight separate claims; with one key the later uploads would not reach the
    // handler together.
    clients.emplace_back([&, i] { answers[i] = Upload(srv->port(), "upload-" + std::to_string(i), body); });
  }
  for (auto& t : clients) t.join();
  int64_t peak = ResidentBytes(true) - before;
  for (const auto& a : answers) {
    EXPECT_TRUE(a.starts_with("HTTP/1.1 200 ")) << a.substr(0, 40);
    EXPECT_TRUE(a.ends_with("got " + std::to_string(kSize))) << a.substr(0, 40);
  }
  const int64_t in_flight = int64_t{kUploads} * int64_t{kSize};
  // A body held twice would be twice the bodies in flight. Under the sanitizer the buffers a body
  // outgrew while it was read stay in its quarantine until the peak has passed.
#if defined(VORLO_TEST_ASAN)
  constexpr int64_t kPeakTenths = 15;
#else
  // 13 tenths of 128 MiB is about 166 MiB, well under the 256 MiB of bodies held twice; the
  // sanitizer's 15 tenths allow 192 MiB.
  constexpr int64_t kPeakTenths = 13;
#endif
  EXPECT_LE(peak, in_flight * kPeakTenths / 10) << "peak " << (peak >> 20) << " MiB";

  // The server goes first, so that what is measured next is memory kept after all its work has
  // ended.
  srv.reset();
#if defined(VORLO_TEST_ASAN)
  __sanitizer_purge_allocator();
#endif
  // A quarter of the bodies, 32 MiB, may stay resident.
  EXPECT_LE(ResidentBytes() - before, in_flight / 4)
      << "left " << ((ResidentBytes() - before) >> 20) << " MiB";
}

}  // namespace
}  // namespace vorlo::http::middleware
