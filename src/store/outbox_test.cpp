/*
 * Checks how outbox events are claimed under a lease, retried, dispatched and read back by id, and
 * how long error texts are cut. The fixture builds events whose times all equal now_, and the
 * tests then hand the store later times, so leases and retry delays run out without sleeping. Most
 * tests insert rows, mark or claim some of them, and compare the ids of the next claim with the
 * insertion order. The last test needs two overlapping transactions and is skipped unless pg()
 * holds.
 */
#include "store/outbox.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <set>
#include <thread>

#include "store/fixture_test.h"

namespace vorlo::store {
namespace {

using namespace std::chrono_literals;

// The limit counts bytes, not characters, and a cut may come out shorter than the limit but never
// splits a character.
TEST(CutUTF8, EndsOnACharacterBoundary) {
  const std::string euro = "\xe2\x82\xac";  // three bytes
  struct Case {
    std::string name;
    std::string text;
    size_t want;
  };
  // With 998 letters the euro sign would fill bytes 998 to 1000, one past the limit, so the cut
  // falls back to 998. With 997 letters it ends exactly at 1000 and stays, and the "b" after it
  // goes.
  const Case cases[] = {
      {"short", "abc", 3},
      {"exactly the limit", std::string(1000, 'a'), 1000},
      {"ascii over the limit", std::string(1500, 'a'), 1000},
      {"character ends at the limit", std::string(997, 'a') + euro + "b", 1000},
      {"character straddles the limit", std::string(998, 'a') + euro, 998},
      {"character starts at the limit", std::string(1000, 'a') + euro, 1000},
      {"two-byte character straddles", std::string(999, 'a') + "\xc3\xa8", 999},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CutUTF8(c.text, 1000).size(), c.want) << c.name;
  }
}

class OutboxTest : public StoreTest {
 protected:
  OutboxEvent Event(const MarinaScope& scope) {
    OutboxEvent e;
    e.id = NewID();
    e.organization_id = scope.OrgID();
    e.marina_id = scope.ID();
    e.type = "customer.updated";
    e.payload = JSON(R"({"id":"c1"})");
    e.occurred_at = now_;
    e.created_at = now_;
    e.updated_at = now_;
    return e;
  }
  // The rows share one created_at, so the insertion order that the tests expect from a claim
  // cannot come from the times alone.
  std::vector<std::string> Insert(int n) {
    std::vector<std::string> ids;
    for (int i = 0; i < n; ++i) {
      OutboxEvent e = Event(marina_);
      InsertOutboxEvent(ctx_, db(), e);
      ids.push_back(e.id);
    }
    return ids;
  }
  static std::vector<std::string> IDs(const std::vector<OutboxEvent>& events) {
    std::vector<std::string> ids;
    for (const OutboxEvent& e : events) ids.push_back(e.id);
    return ids;
  }
  // at(0) throws when the event is missing, so a lost row fails the test instead of reading past
  // the end of the vector.
  OutboxEvent Read(const std::string& id) { return OutboxEventsByIDs(ctx_, db(), {id}).at(0); }
};
VORLO_STORE_SUITE(OutboxTest);

TEST_P(OutboxTest, ClaimLeasesTheOldestDueEvents) {
  std::vector<std::string> ids = Insert(5);
  std::vector<OutboxEvent> first = ClaimOutboxEvents(ctx_, db(), now_, 30s, 2);
  EXPECT_EQ(IDs(first), (std::vector<std::string>{ids[0], ids[1]}));
  // ASSERT ends the test here on a wrong size; the lines below index first[0].
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0].locked_until, now_ + 30s);
  EXPECT_EQ(first[0].updated_at, now_);
  EXPECT_EQ(first[0].payload.Compact(), JSON(R"({"id":"c1"})"));
  EXPECT_EQ(first[0].type, "customer.updated");

  // The first two events are leased until now_ + 30s, so a second claim at the same moment passes
  // over them.
  EXPECT_EQ(IDs(ClaimOutboxEvents(ctx_, db(), now_, 30s, 2)),
            (std::vector<std::string>{ids[2], ids[3]}));
  // One second before the four earlier leases end, only the unclaimed fifth event is due, although
  // the limit would allow ten.
  EXPECT_EQ(IDs(ClaimOutboxEvents(ctx_, db(), now_ + 29s, 30s, 10)),
            (std::vector<std::string>{ids[4]}));
  // A lease ending exactly now makes the event due again.
  EXPECT_EQ(IDs(ClaimOutboxEvents(ctx_, db(), now_ + 30s, 30s, 2)),
            (std::vector<std::string>{ids[0], ids[1]}));
}

TEST_P(OutboxTest, DueRules) {
  std::vector<std::string> ids = Insert(3);
  MarkOutboxDispatched(ctx_, db(), ids[0], now_);
  MarkOutboxRetry(ctx_, db(), ids[1], now_ + 1min, "sink down", now_);
  MarkOutboxRetry(ctx_, db(), ids[2], now_ + 2min, "sink down", now_);

  // The earlier of the two retries comes due at 60 seconds, so at 59 nothing is.
  EXPECT_TRUE(ClaimOutboxEvents(ctx_, db(), now_ + 59s, 30s, 10).empty());
  // next_attempt_at equal to now is due; a dispatched event never is.
  EXPECT_EQ(IDs(ClaimOutboxEvents(ctx_, db(), now_ + 1min, 30s, 10)),
            (std::vector<std::string>{ids[1]}));
  // The claim at one minute leased ids[1] until 1min 30s. An hour on, that lease is over and the
  // two-minute retry of ids[2] has come as well.
  EXPECT_EQ(IDs(ClaimOutboxEvents(ctx_, db(), now_ + 1h, 30s, 10)),
            (std::vector<std::string>{ids[1], ids[2]}));

  OutboxEvent dispatched = Read(ids[0]);
  EXPECT_EQ(dispatched.dispatched_at, now_);
  EXPECT_EQ(dispatched.locked_until, Time{});
}

// Rows that never failed and rows whose retry has come are read apart; the claim still takes
// the oldest of both together, up to the limit, and leaves a retry that is not due yet.
TEST_P(OutboxTest, ClaimMergesFreshAndRetriedRowsOldestFirst) {
  std::vector<std::string> ids = Insert(5);
  // Leaves ids[2] and ids[4] as rows that never failed, ids[1] and ids[3] as retries already due,
  // and ids[0] as a retry an hour away.
  MarkOutboxRetry(ctx_, db(), ids[0], now_ + 1h, "sink down", now_);
  MarkOutboxRetry(ctx_, db(), ids[1], now_, "sink down", now_);
  MarkOutboxRetry(ctx_, db(), ids[3], now_ - 1min, "sink down", now_);
  // The order follows insertion, not retry time: ids[3] was due a minute before ids[1] and still
  // comes after it.
  EXPECT_EQ(IDs(ClaimOutboxEvents(ctx_, db(), now_, 30s, 3)),
            (std::vector<std::string>{ids[1], ids[2], ids[3]}));
  EXPECT_EQ(IDs(ClaimOutboxEvents(ctx_, db(), now_, 30s, 3)), (std::vector<std::string>{ids[4]}));
  // Starts at 1 to leave ids[0] alone. Without the dispatch, the other rows would be due again at
  // 59 minutes, their leases long over.
  for (size_t i = 1; i < ids.size(); ++i) MarkOutboxDispatched(ctx_, db(), ids[i], now_);
  EXPECT_TRUE(ClaimOutboxEvents(ctx_, db(), now_ + 59min, 30s, 3).empty());
  EXPECT_EQ(IDs(ClaimOutboxEvents(ctx_, db(), now_ + 1h, 30s, 3)),
            (std::vector<std::string>{ids[0]}));
}

TEST_P(OutboxTest, RetryCountsAndCutsTheError) {
  std::string id = Insert(1)[0];
  // Claims first so that there is a lease for the retry to clear.
  ClaimOutboxEvents(ctx_, db(), now_, 30s, 1);
  MarkOutboxRetry(ctx_, db(), id, now_ + 1min, std::string(1500, 'x'), now_ + 1s);
  OutboxEvent e = Read(id);
  EXPECT_EQ(e.attempts, 1);
  EXPECT_EQ(e.last_error, std::string(1000, 'x'));
  EXPECT_EQ(e.next_attempt_at, now_ + 1min);
  EXPECT_EQ(e.locked_until, Time{}) << "the lease is cleared";
  EXPECT_EQ(e.updated_at, now_ + 1s);

  // A character straddling byte 1000 is left out whole.
  std::string straddling = std::string(999, 'y') + "\xc3\xa8" + "tail";
  // No claim precedes this second retry, yet attempts reaches 2: the retry counts, not the claim.
  // The two-byte character would end at byte 1001, so 999 bytes remain.
  MarkOutboxRetry(ctx_, db(), id, now_ + 2min, straddling, now_ + 2s);
  e = Read(id);
  EXPECT_EQ(e.attempts, 2) << "counted in the statement";
  EXPECT_EQ(e.last_error, std::string(999, 'y'));

  MarkOutboxDispatched(ctx_, db(), id, now_ + 3s);
  e = Read(id);
  EXPECT_EQ(e.last_error, "") << "cleared by dispatch";
  EXPECT_EQ(e.attempts, 2);
}

TEST_P(OutboxTest, EventsByIDs) {
  OutboxEvent here = Event(marina_);
  OutboxEvent there = Event(other_);
  OutboxEvent system = Event(marina_);
  // Makes an event that belongs to no marina or organization; the read must return it too.
  system.marina_id.clear();
  system.organization_id.clear();
  for (const OutboxEvent* e : {&here, &there, &system}) InsertOutboxEvent(ctx_, db(), *e);

  std::vector<OutboxEvent> got =
      OutboxEventsByIDs(ctx_, db(), {there.id, "bogus", here.id, system.id, NewID()});
  // Collected into a set because the order of the result is not checked.
  std::set<std::string> ids;
  for (const OutboxEvent& e : got) ids.insert(e.id);
  EXPECT_EQ(ids, (std::set<std::string>{here.id, there.id, system.id}));
  for (const OutboxEvent& e : got) {
    if (e.id == system.id) {
      EXPECT_TRUE(e.marina_id.empty());
    }
  }

  // When every id is malformed, the read must answer without sending any statement.
  CountingRunner counting(db());
  EXPECT_TRUE(OutboxEventsByIDs(ctx_, counting, {"bogus", here.id.substr(1)}).empty());
  EXPECT_EQ(counting.statements, 0);
}

TEST_P(OutboxTest, ConcurrentClaimSkipsLockedRows) {
  if (!pg()) GTEST_SKIP() << "on SQLite the write queue runs one claim at a time";
  std::vector<std::string> ids = Insert(4);
  // Two signals fix the order: claimed tells that the holder has its rows, finish lets its
  // transaction end.
  std::promise<void> claimed;
  std::promise<void> finish;
  std::vector<OutboxEvent> first;
  std::jthread holder([&] {
    db().RunInTx(ctx_, [&](const Context& c, Tx& tx) {
      first = ClaimOutboxEvents(c, tx, now_, 30s, 2);
      claimed.set_value();
      finish.get_future().wait();  // keeps the claimed rows locked
    });
  });
  claimed.get_future().wait();
  // The holder's lease is not committed yet: without SKIP LOCKED this claim would wait for
  // it, and then take the same rows.
  auto [ctx, cancel] = ctx_.WithTimeout(10s);
  std::vector<OutboxEvent> second;
  // An exception must not leave the test here: the jthread's destructor would join a holder that
  // still waits for finish, and the test would hang.
  try {
    second = ClaimOutboxEvents(ctx, db(), now_, 30s, 2);
  } catch (const Error& e) {
    ADD_FAILURE() << e.what();
  }
  finish.set_value();
  holder.join();
  EXPECT_EQ(IDs(first), (std::vector<std::string>{ids[0], ids[1]}));
  EXPECT_EQ(IDs(second), (std::vector<std::string>{ids[2], ids[3]}));
}

}  // namespace
}  // namespace vorlo::store
