/*
 * These tests pin down how webhook endpoints and their deliveries are stored, running each call
 * against a real database handle. The fixture supplies two marinas, marina_ and other_, and a
 * fixed time now_; the times tested are offsets from it, so leases, due times and cut-offs can be
 * checked to the microsecond. A delivery needs an endpoint and an outbox event first, then moves
 * from insert through claim and save to reset or purge. Several tests rely on ids that ascend in
 * the order they were made, since the expected lists follow insertion order.
 */
#include "store/webhooks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <set>
#include <thread>

#include "store/db/errors.h"
#include "store/fixture_test.h"
#include "store/outbox.h"

namespace vorlo::store {
namespace {

using namespace std::chrono_literals;

class WebhookStoreTest : public StoreTest {
 protected:
  // Stores an active endpoint in the given marina and returns the record. Calls made one after
  // another give ascending ids, which the order checks depend on.
  WebhookEndpoint Endpoint(const MarinaScope& scope) {
    WebhookEndpoint e;
    e.id = NewID();
    e.marina_id = scope.ID();
    e.url = "https://hooks.example.com/in";
    e.secret_enc = "sealed";
    e.events = Strings({"charge.paid"});
    e.created_at = now_;
    e.updated_at = now_;
    InsertWebhookEndpoint(ctx_, db(), e);
    return e;
  }
  // Stores an outbox event and returns its id, so that a delivery has a real event to refer to.
  std::string Event(const MarinaScope& scope) {
    OutboxEvent e;
    e.id = NewID();
    e.organization_id = scope.OrgID();
    e.marina_id = scope.ID();
    e.type = "charge.paid";
    e.payload = JSON("{}");
    e.occurred_at = e.created_at = e.updated_at = now_;
    InsertOutboxEvent(ctx_, db(), e);
    return e.id;
  }
  // Builds a delivery without storing it, so a test can change its fields first and check the
  // result of the insert itself. Each call makes a new id, even for the same endpoint and event.
  WebhookDelivery Delivery(const WebhookEndpoint& ep, const std::string& event_id,
                           Time next) {
    WebhookDelivery d;
    d.id = NewID();
    d.marina_id = ep.marina_id;
    d.endpoint_id = ep.id;
    d.event_id = event_id;
    d.event_type = "charge.paid";
    d.next_attempt_at = next;
    d.created_at = d.updated_at = now_;
    return d;
  }
  // Reduces deliveries to their ids in the order returned, so that one comparison checks both
  // which rows came back and how they were sorted.
  static std::vector<std::string> IDs(const std::vector<WebhookDelivery>& ds) {
    std::vector<std::string> ids;
    for (const auto& d : ds) ids.push_back(d.id);
    return ids;
  }
};
VORLO_STORE_SUITE(WebhookStoreTest);

TEST_P(WebhookStoreTest, EndpointRoundTripAndScope) {
  WebhookEndpoint b = Endpoint(marina_);
  WebhookEndpoint a = Endpoint(marina_);
  // A third endpoint in the other marina: the list below must still hold 2, not 3.
  Endpoint(other_);
  std::vector<WebhookEndpoint> list = ListWebhookEndpoints(ctx_, db(), marina_);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].id, b.id) << "ordered by id";
  WebhookEndpoint got = GetWebhookEndpoint(ctx_, db(), marina_, a.id);
  EXPECT_EQ(got.events, a.events);
  EXPECT_TRUE(got.active);
  EXPECT_EQ(got.previous_secret_expires_at, Time{});
  EXPECT_EQ(got.disabled_reason, "");
  EXPECT_EQ(got.created_at, now_);

  // A malformed id and a real id from another marina must fail alike, with not-found, so a caller
  // cannot tell that the second one exists elsewhere.
  for (std::string_view id : {std::string_view("bogus"), std::string_view(a.id)}) {
    try {
      GetWebhookEndpoint(ctx_, db(), other_, id);
      ADD_FAILURE() << "read across marinas";
    } catch (const Error& e) {
      EXPECT_TRUE(errors::Is(e, kErrNotFound)) << e.what();
    }
  }
  // The refused delete must leave the row in place; the delete by its own marina then succeeds and
  // takes the list from 2 to 1.
  EXPECT_THROW(DeleteWebhookEndpoint(ctx_, db(), other_, a.id), Error);
  DeleteWebhookEndpoint(ctx_, db(), marina_, a.id);
  EXPECT_EQ(ListWebhookEndpoints(ctx_, db(), marina_).size(), 1u);
}

TEST_P(WebhookStoreTest, UpdateChecksTheVersion) {
  WebhookEndpoint e = Endpoint(marina_);
  e.url = "https://other.example.com/";
  e.active = false;
  e.disabled_at = now_ + 1s;
  e.disabled_reason = "manual";
  e.updated_at = now_ + 1s;
  // The 1 is the version the caller believes is stored, which is what a fresh endpoint has. On
  // success the call also raises the version in the record passed in, so e can be used for a
  // further update without reading it again.
  UpdateWebhookEndpoint(ctx_, db(), marina_, 1, e);
  EXPECT_EQ(e.version, 2);
  WebhookEndpoint got = GetWebhookEndpoint(ctx_, db(), marina_, e.id);
  EXPECT_EQ(got.version, 2);
  EXPECT_EQ(got.url, e.url);
  EXPECT_FALSE(got.active);
  EXPECT_EQ(got.disabled_reason, "manual");

  e.url = "https://stale.example.com/";
  try {
    // The stored version is 2 by now, so expecting 1 is stale. The update must fail without
    // writing, which the URL read back afterwards confirms.
    UpdateWebhookEndpoint(ctx_, db(), marina_, 1, e);
    ADD_FAILURE();
  } catch (const Error& err) {
    EXPECT_TRUE(errors::Is(err, kErrVersionMismatch)) << err.what();
  }
  EXPECT_EQ(GetWebhookEndpoint(ctx_, db(), marina_, e.id).url, "https://other.example.com/");
  DeleteWebhookEndpoint(ctx_, db(), marina_, e.id);
  try {
    // Version 2 was the current one before the delete, so the missing row is the reason for the
    // failure. It must be reported as not-found, not as a version mismatch.
    UpdateWebhookEndpoint(ctx_, db(), marina_, 2, e);
    ADD_FAILURE();
  } catch (const Error& err) {
    EXPECT_TRUE(errors::Is(err, kErrNotFound)) << err.what();
  }
}

TEST_P(WebhookStoreTest, FailureCountRotationAndDisable) {
  WebhookEndpoint e = Endpoint(marina_);
  // The count starts at 0, so this success has nothing to reset and must not touch updated_at.
  RecordWebhookSuccess(ctx_, db(), e.id, now_ + 1s);
  EXPECT_EQ(GetWebhookEndpoint(ctx_, db(), marina_, e.id).updated_at, now_)
      << "a count already 0 changes nothing";
  EXPECT_EQ(RecordWebhookFailure(ctx_, db(), e.id, now_ + 2s), 1);
  EXPECT_EQ(RecordWebhookFailure(ctx_, db(), e.id, now_ + 3s), 2);
  EXPECT_THROW(RecordWebhookFailure(ctx_, db(), NewID(), now_), Error);
  // One success takes the count from 2 straight back to 0.
  RecordWebhookSuccess(ctx_, db(), e.id, now_ + 4s);
  WebhookEndpoint got = GetWebhookEndpoint(ctx_, db(), marina_, e.id);
  EXPECT_EQ(got.consecutive_failures, 0);
  EXPECT_EQ(got.version, 1) << "counting does not raise the version";

  // Rotation keeps the old secret beside the new one with its own expiry, here 24 hours on. Unlike
  // the counting above it is a change of the endpoint, so the version goes from 1 to 2.
  RotateWebhookSecret(ctx_, db(), marina_, e.id, "new", "old", now_ + 24h, now_ + 5s);
  got = GetWebhookEndpoint(ctx_, db(), marina_, e.id);
  EXPECT_EQ(got.secret_enc, "new");
  EXPECT_EQ(got.previous_secret_enc, "old");
  EXPECT_EQ(got.previous_secret_expires_at, now_ + 24h);
  EXPECT_EQ(got.version, 2);
  EXPECT_THROW(RotateWebhookSecret(ctx_, db(), other_, e.id, "x", "y", now_, now_), Error);

  // The result tells whether this call did the disabling. The second call finds the endpoint
  // inactive and returns false, so the first reason and time stay and the version rises once, from
  // 2 to 3.
  EXPECT_TRUE(DisableWebhookEndpoint(ctx_, db(), e.id, "consecutive_failures", now_ + 6s));
  EXPECT_FALSE(DisableWebhookEndpoint(ctx_, db(), e.id, "manual", now_ + 7s));
  got = GetWebhookEndpoint(ctx_, db(), marina_, e.id);
  EXPECT_FALSE(got.active);
  EXPECT_EQ(got.disabled_reason, "consecutive_failures");
  EXPECT_EQ(got.disabled_at, now_ + 6s);
  EXPECT_EQ(got.version, 3);
  EXPECT_TRUE(ActiveWebhookEndpoints(ctx_, db(), marina_).empty());

  WebhookEndpoint other = Endpoint(other_);
  std::set<std::string> ids;
  // This lookup takes no marina: it returns endpoints of both marinas, includes the disabled one
  // and drops the malformed id. The ids are gathered in a set because the order of the result is
  // not part of the check.
  for (const auto& x : WebhookEndpointsByIDs(ctx_, db(), {e.id, "bogus", other.id})) ids.insert(x.id);
  EXPECT_EQ(ids, (std::set<std::string>{e.id, other.id}));
  // When no usable id is left, the lookup must return empty without sending a statement.
  CountingRunner counting(db());
  EXPECT_TRUE(WebhookEndpointsByIDs(ctx_, counting, {"bogus"}).empty());
  EXPECT_EQ(counting.statements, 0);
}

TEST_P(WebhookStoreTest, InsertIsOncePerEndpointAndEvent) {
  WebhookEndpoint a = Endpoint(marina_), b = Endpoint(marina_);
  std::string ev = Event(marina_);
  EXPECT_TRUE(InsertWebhookDelivery(ctx_, db(), Delivery(a, ev, now_)));
  // This delivery has a new id, so it is the pair of endpoint and event that makes it a duplicate.
  // The insert reports that with false, not with an error.
  EXPECT_FALSE(InsertWebhookDelivery(ctx_, db(), Delivery(a, ev, now_)));
  EXPECT_TRUE(InsertWebhookDelivery(ctx_, db(), Delivery(b, ev, now_)));
}

TEST_P(WebhookStoreTest, ClaimTakesDueRowsAndSaveReleases) {
  WebhookEndpoint ep = Endpoint(marina_);
  // Inserted in id order, due in the opposite order.
  std::vector<WebhookDelivery> ds;
  // The due times are now_ + 3s, 2s, 1s and 0s, so ds[3] is due first although its id is the
  // highest. This separates the order of choosing from the order of returning.
  for (int i = 0; i < 4; ++i) {
    ds.push_back(Delivery(ep, Event(marina_), now_ + std::chrono::seconds(3 - i)));
    ASSERT_TRUE(InsertWebhookDelivery(ctx_, db(), ds.back()));
  }
  WebhookDelivery later = Delivery(ep, Event(marina_), now_ + 1us + 3s);
  InsertWebhookDelivery(ctx_, db(), later);

  // With a limit of 2 the claim picks ds[3] (due at 0s) and ds[2] (1s), then returns them by id.
  // Their lease runs to 3s + 60s = 63s.
  std::vector<WebhookDelivery> got = ClaimWebhookDeliveries(ctx_, db(), now_ + 3s, 60s, 2);
  EXPECT_EQ(IDs(got), (std::vector<std::string>{ds[2].id, ds[3].id}))
      << "the earliest due, sorted by id";
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].locked_until, now_ + 63s);
  EXPECT_EQ(got[0].status, "pending");
  // Due exactly now is claimed; a microsecond later is not; a live lease is not.
  EXPECT_EQ(IDs(ClaimWebhookDeliveries(ctx_, db(), now_ + 3s, 60s, 10)),
            (std::vector<std::string>{ds[0].id, ds[1].id}));
  EXPECT_TRUE(ClaimWebhookDeliveries(ctx_, db(), now_ + 62s, 60s, 10).size() == 1u)
      << "only the one due a microsecond later";
  // A lease that ends exactly now is over.
  EXPECT_EQ(ClaimWebhookDeliveries(ctx_, db(), now_ + 63s, 60s, 10).size(), 4u);

  // This copy still carries a locked_until of now_ + 63s. The zero read back after the save
  // therefore comes from the save itself, which releases the lease whatever the record holds.
  WebhookDelivery d = got[0];
  d.status = "failed";
  d.attempts = 1;
  d.last_status_code = 500;
  d.last_error = "HTTP 500";
  d.response_excerpt = "oops";
  d.first_attempt_at = d.failed_at = d.updated_at = now_ + 70s;
  SaveWebhookAttempt(ctx_, db(), d);
  WebhookDelivery saved = GetWebhookDelivery(ctx_, db(), marina_, ep.id, d.id);
  EXPECT_EQ(saved.locked_until, Time{});
  EXPECT_EQ(saved.status, "failed");
  EXPECT_EQ(saved.last_status_code, 500);
  EXPECT_EQ(saved.failed_at, now_ + 70s);

  // A reset starts the delivery afresh: pending, no attempts, no first or failed time, and due at
  // the time given. The last error and status code remain readable.
  ResetWebhookDelivery(ctx_, db(), marina_, d.id, now_ + 80s);
  saved = GetWebhookDelivery(ctx_, db(), marina_, ep.id, d.id);
  EXPECT_EQ(saved.status, "pending");
  EXPECT_EQ(saved.attempts, 0);
  EXPECT_EQ(saved.failed_at, Time{});
  EXPECT_EQ(saved.first_attempt_at, Time{});
  EXPECT_EQ(saved.next_attempt_at, now_ + 80s);
  EXPECT_EQ(saved.last_error, "HTTP 500") << "kept until the next attempt";
  EXPECT_EQ(saved.last_status_code, 500);
  EXPECT_THROW(ResetWebhookDelivery(ctx_, db(), other_, d.id, now_), Error);
  EXPECT_THROW(GetWebhookDelivery(ctx_, db(), marina_, NewID(), d.id), Error)
      << "the endpoint must match";
}

TEST_P(WebhookStoreTest, ListPagesAndPurgeKeepsPending) {
  WebhookEndpoint ep = Endpoint(marina_);
  std::vector<WebhookDelivery> ds;
  // Rows 0, 2 and 4 are delivered, while 1 and 3 stay pending. All share one creation time, so the
  // expected order, newest first, rests on the ids.
  for (int i = 0; i < 5; ++i) {
    ds.push_back(Delivery(ep, Event(marina_), now_));
    if (i % 2 == 0) {
      ds.back().status = "delivered";
      ds.back().delivered_at = now_;
    }
    InsertWebhookDelivery(ctx_, db(), ds.back());
  }
  Page<WebhookDelivery> p = ListWebhookDeliveries(ctx_, db(), marina_, 2, ep.id, "", "");
  EXPECT_EQ(IDs(p.items), (std::vector<std::string>{ds[4].id, ds[3].id}));
  ASSERT_FALSE(p.next_cursor.empty());
  p = ListWebhookDeliveries(ctx_, db(), marina_, 2, ep.id, "", p.next_cursor);
  EXPECT_EQ(IDs(p.items), (std::vector<std::string>{ds[2].id, ds[1].id}));
  // A limit of 0 does not mean no rows: all three matches come back on one page, and the empty
  // cursor marks the end.
  p = ListWebhookDeliveries(ctx_, db(), marina_, 0, ep.id, "delivered", "");
  EXPECT_EQ(IDs(p.items), (std::vector<std::string>{ds[4].id, ds[2].id, ds[0].id}));
  EXPECT_TRUE(p.next_cursor.empty());
  EXPECT_TRUE(ListWebhookDeliveries(ctx_, db(), other_, 0, ep.id, "", "").items.empty());
  try {
    ListWebhookDeliveries(ctx_, db(), marina_, 0, ep.id, "", "nonsense");
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_TRUE(errors::Is(e, kErrInvalidCursor));
  }

  EXPECT_EQ(PurgeWebhookDeliveries(ctx_, db(), now_), 0) << "created at the cut-off stays";
  // Moving the cut-off past the creation time makes all five rows old enough, but just the three
  // delivered ones go. The two pending ones are still owed an attempt.
  EXPECT_EQ(PurgeWebhookDeliveries(ctx_, db(), now_ + 1s), 3);
  EXPECT_EQ(ListWebhookDeliveries(ctx_, db(), marina_, 0, ep.id, "", "").items.size(), 2u);

  // Deleting the endpoint takes its deliveries along.
  DeleteWebhookEndpoint(ctx_, db(), marina_, ep.id);
  EXPECT_EQ(PurgeWebhookDeliveries(ctx_, db(), now_ + 1h), 0);
  // The purge above would return 0 for pending rows in any case. This claim is the real proof:
  // both rows were due at now_ and would be claimed if they still existed.
  EXPECT_TRUE(ClaimWebhookDeliveries(ctx_, db(), now_ + 1h, 60s, 10).empty());
}

TEST_P(WebhookStoreTest, ConcurrentClaimSkipsLockedRows) {
  if (!pg()) GTEST_SKIP() << "on SQLite the write queue runs one claim at a time";
  WebhookEndpoint ep = Endpoint(marina_);
  std::vector<std::string> ids;
  for (int i = 0; i < 4; ++i) {
    WebhookDelivery d = Delivery(ep, Event(marina_), now_);
    InsertWebhookDelivery(ctx_, db(), d);
    ids.push_back(d.id);
  }
  // The first promise tells the test that the holder has its rows; the second keeps the holder's
  // transaction open until the other claim has returned.
  std::promise<void> claimed, finish;
  std::vector<WebhookDelivery> first;
  std::jthread holder([&] {
    db().RunInTx(ctx_, [&](const Context& c, Tx& tx) {
      first = ClaimWebhookDeliveries(c, tx, now_, 60s, 2);
      claimed.set_value();
      // Waiting inside the transaction keeps the row locks held and the new leases uncommitted.
      // The second claim still sees these rows as due and has to skip them because of their locks.
      finish.get_future().wait();
    });
  });
  claimed.get_future().wait();
  // The time limit turns a claim that blocks on the locked rows into a test failure instead of a
  // hang.
  auto [ctx, cancel] = ctx_.WithTimeout(10s);
  std::vector<WebhookDelivery> second;
  // The error must be caught here. If it left the test, the destructor of holder would join a
  // thread still waiting for finish, and the run would never end.
  try {
    second = ClaimWebhookDeliveries(ctx, db(), now_, 60s, 2);
  } catch (const Error& e) {
    ADD_FAILURE() << e.what();
  }
  // This has to come before the join, as the holder returns after finish is set.
  finish.set_value();
  holder.join();
  EXPECT_EQ(IDs(first), (std::vector<std::string>{ids[0], ids[1]}));
  EXPECT_EQ(IDs(second), (std::vector<std::string>{ids[2], ids[3]}));
}

}  // namespace
}  // namespace vorlo::store
