#include "http/middleware/store_idempotency.h"

#include <gtest/gtest.h>

#include "clock/clock.h"
#include "http/middleware/fixture_test.h"
#include "http/middleware/testing.h"
#include "migrations/runner.h"
#include "store/db/testdb.h"

namespace vorlo::http::middleware {
namespace {

using namespace std::chrono_literals;

class StoreIdempotencyTest : public ::testing::TestWithParam<store::Kind> {};

// The middleware over the database's idempotency keys: a replay, a reused key, a released claim.
TEST_P(StoreIdempotencyTest, ReplayOverTheDatabase) {
  store::TestDB tdb(GetParam());
  migrations::Migrate(Context(), tdb.db());
  StoreIdempotency store(tdb.db());
  clock::Fake clock(Time{std::chrono::seconds(1700000000)});
  Policies policies = ParsePolicies(testing::kDescription);
  int runs = 0;
  int status = 201;
  TestServer srv(testing::Operation(
      "/api/public/v1/quotes", {Idempotency({&store, &clock, &policies})},
      [&](const Context&, server::Request& req, server::ResponseWriter& w) {
        ++runs;
        w.headers().Set("Content-Type", "application/json");
        w.WriteHeader(status);
        w.Write("{\"n\":" + std::to_string(runs) + ",\"body\":\"" + req.body().ReadAll() + "\"}");
      }));
  TestServer::HeaderList h = {{"Idempotency-Key", "db-key-0001"}};
  auto first = srv.Do("POST", "/api/public/v1/quotes", h, "a");
  auto again = srv.Do("POST", "/api/public/v1/quotes", h, "a");
  EXPECT_EQ(first.status, 201);
  EXPECT_EQ(again.body, first.body);
  EXPECT_EQ(again.headers.Get("Idempotent-Replayed"), "true");
  EXPECT_EQ(again.headers.Get("Content-Type"), "application/json");
  EXPECT_EQ(srv.Do("POST", "/api/public/v1/quotes", h, "b").status, 422);
  EXPECT_EQ(runs, 1);

  status = 500;
  TestServer::HeaderList h2 = {{"Idempotency-Key", "db-key-0002"}};
  srv.Do("POST", "/api/public/v1/quotes", h2, "a");
  status = 200;
  EXPECT_EQ(srv.Do("POST", "/api/public/v1/quotes", h2, "a").status, 200);
  EXPECT_EQ(runs, 3);  // the failed answer was released, the retry ran
}

INSTANTIATE_TEST_SUITE_P(Engines, StoreIdempotencyTest, ::testing::ValuesIn(store::TestKinds()),
                         store::KindNamer());

}  // namespace
}  // namespace vorlo::http::middleware
