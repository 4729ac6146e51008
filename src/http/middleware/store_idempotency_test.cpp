/*
 * Runs the idempotency middleware against real databases, once per engine under test. Requests go
 * through a test server, the middleware and StoreIdempotency into a migrated database, and the
 * handler counts its runs, so a replay can be told from a second execution. The sealing test also
 * reads and changes the stored rows with plain SQL to check what is kept there and how a damaged
 * row is handled.
 */
#include "http/middleware/store_idempotency.h"

#include <gtest/gtest.h>

#include "base/base64.h"
#include "clock/clock.h"
#include "crypto/keyring.h"
#include "crypto/secret.h"
#include "http/middleware/fixture_test.h"
#include "http/middleware/testing.h"
#include "migrations/runner.h"
#include "store/db/db.h"
#include "store/db/testdb.h"

namespace vorlo::http::middleware {
namespace {

using namespace std::chrono_literals;

// The parameter picks the database engine. Each test opens its own TestDB, so the fixture needs no
// members.
class StoreIdempotencyTest : public ::testing::TestWithParam<store::Kind> {};

// The middleware over the database's idempotency keys: a replay, a reused key, a released claim.
TEST_P(StoreIdempotencyTest, ReplayOverTheDatabase) {
  store::TestDB tdb(GetParam());
  // The idempotency table must exist before the first request, so migration comes first.
  migrations::Migrate(Context(), tdb.db());
  StoreIdempotency store(tdb.db());
  clock::Fake clock(Time{std::chrono::seconds(1700000000)});
  Policies policies = ParsePolicies(testing::kDescription);
  crypto::KeyRing keys = crypto::ParseKeyRing(crypto::GenerateKey());
  int runs = 0;
  int status = 201;
  TestServer srv(testing::Operation(
      "/api/public/v1/quotes", {Idempotency({&store, &clock, &policies, &keys})},
      [&](const Context&, server::Request& req, server::ResponseWriter& w) {
        ++runs;
        w.headers().Set("Content-Type", "application/json");
        w.WriteHeader(status);
        // The run number is part of the body, so a second execution would answer with "n":2 and
        // could not pass for a replay.
        w.Write("{\"n\":" + std::to_string(runs) + ",\"body\":\"" + req.body().ReadAll() + "\"}");
      }));
  TestServer::HeaderList h = {{"Idempotency-Key", "db-key-0001"}};
  auto first = srv.Do("POST", "/api/public/v1/quotes", h, "a");
  auto again = srv.Do("POST", "/api/public/v1/quotes", h, "a");
  EXPECT_EQ(first.status, 201);
  EXPECT_EQ(again.body, first.body);
  EXPECT_EQ(again.headers.Get("Idempotent-Replayed"), "true");
  EXPECT_EQ(again.headers.Get("Content-Type"), "application/json");
  // The same key with body "b" instead of "a" must be refused with 422 and must not run the
  // handler.
  EXPECT_EQ(srv.Do("POST", "/api/public/v1/quotes", h, "b").status, 422);
  EXPECT_EQ(runs, 1);

  // The handler reads this variable by reference, so changing it alters the answers of the running
  // server.
  status = 500;
  TestServer::HeaderList h2 = {{"Idempotency-Key", "db-key-0002"}};
  srv.Do("POST", "/api/public/v1/quotes", h2, "a");
  status = 200;
  EXPECT_EQ(srv.Do("POST", "/api/public/v1/quotes", h2, "a").status, 200);
  EXPECT_EQ(runs, 3);  // the failed answer was released, the retry ran
}

// Answers that show a secret once: the row keeps it sealed to itself, a retry shows it again, and
// a stored body that does not open is a server error that runs nothing a second time.
TEST_P(StoreIdempotencyTest, StoredAnswersAreSealedToTheirRow) {
  store::TestDB tdb(GetParam());
  migrations::Migrate(Context(), tdb.db());
  StoreIdempotency store(tdb.db());
  clock::Fake clock(Time{std::chrono::seconds(1700000000)});
  Policies policies = ParsePolicies(testing::kDescription);
  crypto::KeyRing keys = crypto::ParseKeyRing(crypto::GenerateKey());
  testing::LogLines logs;
  int runs = 0;
  std::vector<std::vector<uint8_t>> secrets;
  // Placed outside Idempotency so that what that layer logs through the request context lands in
  // `logs`.
  Middleware logged = [&](server::Handler next) -> server::Handler {
    return [&, next](const Context& ctx, server::Request& req, server::ResponseWriter& w) {
      next(respond::WithLogger(ctx, logs.logger()), req, w);
    };
  };
  TestServer srv(testing::Operation(
      "/api/public/v1/quotes", {logged, Idempotency({&store, &clock, &policies, &keys})},
      [&](const Context&, server::Request&, server::ResponseWriter& w) {
        ++runs;
        // The secrets are kept on the test's side, one per run, to be searched for later in the
        // row and the log.
        secrets.push_back(crypto::RandomBytes(32));
        w.headers().Set("Content-Type", "application/json");
        w.WriteHeader(201);
        w.Write("{\"secret\":\"" + Base64Encode(secrets.back(), kBase64RawURL) + "\"}");
      }));
  auto post = [&](std::string key) {
    return srv.Do("POST", "/api/public/v1/quotes", {{"Idempotency-Key", key}}, "{}");
  };
  // Returns empty text both for a missing row and for an empty body, so a non-empty result proves
  // that the row is still there.
  auto row_body = [&](std::string key) {
    auto row = tdb.db().QueryRow(
        Context(), "SELECT response_body FROM idempotency_keys WHERE key = ?", {key});
    return row ? row->Bytes(0) : std::string();
  };
  auto set_body = [&](std::string key, std::string body) {
    tdb.db().Exec(Context(), "UPDATE idempotency_keys SET response_body = ? WHERE key = ?",
                  {store::Value::Bytes(body), key});
  };

  auto first = post("sealed-key-1");
  ASSERT_EQ(first.status, 201);
  ASSERT_EQ(secrets.size(), 1u);
  // 32 bytes in unpadded base64 make 43 characters; this is the form the client sees.
  const std::string shown = Base64Encode(secrets[0], kBase64RawURL);
  ASSERT_NE(first.body.find(shown), std::string::npos);
  // Neither the secret as shown nor its bytes: no 8-byte run of either lies in the row.
  const std::string stored = row_body("sealed-key-1");
  ASSERT_FALSE(stored.empty());
  const std::string raw(secrets[0].begin(), secrets[0].end());
  for (const std::string* s : {&shown, &raw}) {
    // Searching for short runs also catches a secret stored in part. The 32 raw bytes give 25
    // starting positions, the 43 shown characters give 36.
    for (size_t i = 0; i + 8 <= s->size(); ++i) {
      EXPECT_EQ(stored.find(s->substr(i, 8)), std::string::npos) << "run at " << i;
    }
  }

  // The retry must return the full secret although the row does not show it, so the body is opened
  // again on replay.
  auto again = post("sealed-key-1");
  EXPECT_EQ(again.status, 201);
  EXPECT_EQ(again.body, first.body);
  EXPECT_EQ(again.headers.Get("Content-Type"), "application/json");
  EXPECT_EQ(again.headers.Get("Idempotent-Replayed"), "true");
  EXPECT_EQ(runs, 1);

  // Two more completed rows are made to be spoiled: one with a changed byte, the other with a body
  // from a different row.
  ASSERT_EQ(post("sealed-key-2").status, 201);
  ASSERT_EQ(post("sealed-key-3").status, 201);
  ASSERT_EQ(runs, 3);
  std::string altered = row_body("sealed-key-2");
  // The middle byte is sure to change: an 'A' becomes 'B' and anything else becomes 'A'.
  altered[altered.size() / 2] = altered[altered.size() / 2] == 'A' ? 'B' : 'A';
  set_body("sealed-key-2", altered);
  set_body("sealed-key-3", stored);  // the first row's body, which opens only there
  for (std::string key : {"sealed-key-2", "sealed-key-3"}) {
    auto r = post(key);
    EXPECT_EQ(r.status, 500) << key;
    EXPECT_NE(r.body.find("\"internal_error\""), std::string::npos) << r.body;
    // A failed opening must not be marked as a replay.
    EXPECT_EQ(r.headers.Get("Idempotent-Replayed"), "") << key;
    EXPECT_FALSE(row_body(key).empty()) << "the row stays until it expires";
  }
  // Still the three original runs: a body that does not open gives an error, not a new execution.
  EXPECT_EQ(runs, 3);
  // Logged with the row, never with the body.
  auto id = tdb.db().QueryRow(Context(), "SELECT id FROM idempotency_keys WHERE key = ?",
                              {std::string("sealed-key-3")});
  ASSERT_TRUE(id);
  // One entry for each of the two spoiled rows.
  EXPECT_EQ(logs.Count("open idempotent response"), 2);
  EXPECT_EQ(logs.Count(id->Text(0)), 1);
  // The end of the sealed body and the start of the shown secret serve as samples; neither may
  // turn up in the log.
  EXPECT_EQ(logs.All().find(stored.substr(stored.size() - 16)), std::string::npos);
  EXPECT_EQ(logs.All().find(shown.substr(0, 8)), std::string::npos);
}

// Both tests run once for each engine that TestKinds returns.
INSTANTIATE_TEST_SUITE_P(Engines, StoreIdempotencyTest, ::testing::ValuesIn(store::TestKinds()),
                         store::KindNamer());

}  // namespace
}  // namespace vorlo::http::middleware
