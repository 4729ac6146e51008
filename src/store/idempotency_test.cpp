/*
 * Takes claims through repeat, expiry, completion, take-over, release, clean-up and a race of
 * threads on the test database. Times are offsets from now_, so expiry is reached without waiting.
 * The fixture's Claim uses one fixed scope and key, so a later call in the same test meets
 * whatever row the earlier steps left. Since a repeated claim returns the stored row, the tests
 * also use it to read state back.
 */
#include "store/idempotency.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <thread>
#include <vector>

#include "store/fixture_test.h"

namespace vorlo::store {
namespace {

using namespace std::chrono_literals;

class IdempotencyTest : public StoreTest {
 protected:
  IdempotencyClaim Claim(std::string_view hash, Time now, Time expires) {
    return ClaimIdempotencyKey(ctx_, db(), "user:1:POST /charges", "key-1", hash, now, expires);
  }
  // COUNT(*) yields a row even for an empty table, so the result can be dereferenced without a
  // check.
  int64_t Rows() { return db().QueryRow(ctx_, "SELECT COUNT(*) FROM idempotency_keys")->Int(0); }
};
VORLO_STORE_SUITE(IdempotencyTest);

TEST_P(IdempotencyTest, ClaimThenRepeatSeesTheFirst) {
  IdempotencyClaim first = Claim("hash-a", now_, now_ + 24h);
  EXPECT_TRUE(first.created);
  EXPECT_EQ(first.record.state, kIdempotencyInProgress);
  EXPECT_TRUE(ValidID(first.record.id));

  // An hour later the first record still has 23 hours to live, so this call must change nothing:
  // the hash, the expiry of now_ + 24h and updated_at all remain those of the first claim.
  IdempotencyClaim second = Claim("hash-b", now_ + 1h, now_ + 25h);
  EXPECT_FALSE(second.created);
  EXPECT_EQ(second.record.id, first.record.id);
  EXPECT_EQ(second.record.request_hash, "hash-a") << "whatever the new request's hash";
  EXPECT_EQ(second.record.expires_at, now_ + 24h);
  EXPECT_EQ(second.record.updated_at, now_);
  EXPECT_FALSE(second.record.response_body.has_value());

  // Another scope or key is another claim.
  EXPECT_TRUE(ClaimIdempotencyKey(ctx_, db(), "user:2:POST /charges", "key-1", "h", now_,
                                  now_ + 1h).created);
  EXPECT_TRUE(ClaimIdempotencyKey(ctx_, db(), "user:1:POST /charges", "key-2", "h", now_,
                                  now_ + 1h).created);
}

TEST_P(IdempotencyTest, ExpiredClaimIsReplaced) {
  // Expiry equal to now counts as expired.
  for (std::chrono::microseconds past : {std::chrono::microseconds(1h), std::chrono::microseconds(0)}) {
    // The old claim is made as of two hours ago, so it is valid when inserted and expired when
    // seen from now_: by an hour in the first round, by nothing at all in the second.
    IdempotencyClaim old = Claim("old", now_ - 2h, now_ - past);
    ASSERT_TRUE(old.created);
    IdempotencyClaim fresh = Claim("new", now_, now_ + 1h);
    EXPECT_TRUE(fresh.created);
    EXPECT_NE(fresh.record.id, old.record.id);
    EXPECT_EQ(fresh.record.request_hash, "new");
    // One row proves that the expired record was removed and not left beside its replacement.
    EXPECT_EQ(Rows(), 1);
    // The fresh claim lives until now_ + 1h, so it has to go before the next round, whose "old"
    // claim would otherwise find it live and fail the ASSERT.
    DeleteExpiredIdempotencyKeys(ctx_, db(), now_ + 2h);
  }
}

TEST_P(IdempotencyTest, CompleteStoresTheAnswer) {
  IdempotencyClaim with_body = Claim("h", now_, now_ + 1h);
  // The explicit length keeps the last two bytes: 11 characters of JSON, a zero byte and 0xff make
  // 13. Without it the string would end at the zero byte.
  std::string body = std::string("{\"ok\":true}\0\xff", 13);
  CompleteIdempotencyKey(ctx_, db(), with_body.record.id, 201, "application/json", body,
                         now_ + 1s);
  // The record is still live at now_ + 2s, so this claim creates nothing and returns the stored
  // answer.
  IdempotencyKey got = Claim("h", now_ + 2s, now_ + 1h).record;
  EXPECT_EQ(got.state, kIdempotencyCompleted);
  EXPECT_EQ(got.response_status, 201);
  EXPECT_EQ(got.response_content_type, "application/json");
  EXPECT_EQ(got.response_body, body) << "bytes kept exactly";
  EXPECT_EQ(got.updated_at, now_ + 1s);

  IdempotencyKey empty = ClaimIdempotencyKey(ctx_, db(), "s", "k", "h", now_, now_ + 1h).record;
  CompleteIdempotencyKey(ctx_, db(), empty.id, 204, "", std::nullopt, now_);
  // Asks the database directly whether the column is NULL, independently of how ScanKey maps it.
  EXPECT_EQ(db().QueryRow(ctx_,
                          "SELECT COUNT(*) FROM idempotency_keys WHERE id = ? AND "
                          "response_body IS NOT NULL",
                          {empty.id})
                ->Int(0),
            1)
      << "an absent body is stored empty, never NULL";
  got = ClaimIdempotencyKey(ctx_, db(), "s", "k", "h", now_, now_ + 1h).record;
  // Compares with a present but empty string; an absent optional would not be equal to it.
  EXPECT_EQ(got.response_body, std::string());
  EXPECT_EQ(got.response_status, 204);
}

TEST_P(IdempotencyTest, TakeOverIsACompareAndSet) {
  IdempotencyKey k = Claim("h", now_, now_ + 1h).record;
  EXPECT_FALSE(TakeOverIdempotencyKey(ctx_, db(), k.id, now_ - 1us, now_ + 1min)) << "stale";
  EXPECT_TRUE(TakeOverIdempotencyKey(ctx_, db(), k.id, k.updated_at, now_ + 1min));
  // k is the copy read before the take-over, so its updated_at is still now_ while the row already
  // holds now_ + 1min.
  EXPECT_FALSE(TakeOverIdempotencyKey(ctx_, db(), k.id, k.updated_at, now_ + 2min))
      << "the first take-over moved updated_at";
  EXPECT_EQ(Claim("h", now_, now_ + 1h).record.updated_at, now_ + 1min);

  CompleteIdempotencyKey(ctx_, db(), k.id, 200, "text/plain", "x", now_ + 3min);
  // The timestamp matches the completed row here, so only the state condition can make this fail.
  EXPECT_FALSE(TakeOverIdempotencyKey(ctx_, db(), k.id, now_ + 3min, now_ + 4min))
      << "a completed claim is not taken over";
}

TEST_P(IdempotencyTest, ReleaseOnlyWhileInProgress) {
  IdempotencyKey k = Claim("h", now_, now_ + 1h).record;
  ReleaseIdempotencyKey(ctx_, db(), k.id);
  EXPECT_EQ(Rows(), 0);
  ReleaseIdempotencyKey(ctx_, db(), k.id);  // nothing left: no error

  // Releasing freed the key, so the same claim creates a new record with its own id.
  k = Claim("h", now_, now_ + 1h).record;
  CompleteIdempotencyKey(ctx_, db(), k.id, 200, "text/plain", "x", now_);
  ReleaseIdempotencyKey(ctx_, db(), k.id);
  EXPECT_EQ(Rows(), 1) << "a completed claim stays";
}

TEST_P(IdempotencyTest, CleanUpDeletesAtExpiry) {
  ClaimIdempotencyKey(ctx_, db(), "s", "a", "h", now_, now_ + 1h);
  ClaimIdempotencyKey(ctx_, db(), "s", "b", "h", now_, now_ + 2h);
  // One microsecond before the first expiry nothing is due; at the expiry itself record "a" goes,
  // and "b", with an hour left, stays.
  EXPECT_EQ(DeleteExpiredIdempotencyKeys(ctx_, db(), now_ + 1h - 1us), 0);
  EXPECT_EQ(DeleteExpiredIdempotencyKeys(ctx_, db(), now_ + 1h), 1) << "expiry equal to now";
  EXPECT_EQ(Rows(), 1);
}

TEST_P(IdempotencyTest, ConcurrentClaimsHaveOneWinner) {
  for (int round = 0; round < 5; ++round) {
    constexpr int kThreads = 8;
    // A new key per round gives the threads an unclaimed one to race for; the rows of earlier
    // rounds stay in the table.
    std::string key = "key-" + std::to_string(round);
    std::atomic<int> created{0};
    std::vector<std::string> ids(kThreads);
    // Holds the threads back until all eight have arrived, so that their claims overlap as far as
    // possible.
    std::barrier start(kThreads);
    {
      std::vector<std::jthread> threads;
      for (int i = 0; i < kThreads; ++i) {
        // `i` is captured by value because the loop goes on changing it. Each thread writes only
        // its own element of `ids`, so the vector needs no lock.
        threads.emplace_back([&, i] {
          start.arrive_and_wait();
          IdempotencyClaim c = ClaimIdempotencyKey(ctx_, db(), "s", key, "h", now_, now_ + 1h);
          if (c.created) ++created;
          ids[i] = c.record.id;
        });
      }
    }
    // The jthreads have joined at the end of the block above, so the counter and the ids are final
    // here.
    EXPECT_EQ(created.load(), 1) << key;
    // The seven losers must have been given the winner's record, not merely been refused.
    for (const std::string& id : ids) EXPECT_EQ(id, ids[0]) << key;
  }
}

}  // namespace
}  // namespace vorlo::store
