/*
 * Tests the outbox from both ends against a database: writing events inside a transaction, with
 * the wake signal that follows the commit, and dispatching them to sinks and a bus. Events go in
 * through the real Outbox, a recording sink and bus show who received what, and the stored row is
 * read back to check the marks. Time comes from the fixture's clock, so due times can be compared
 * exactly and retries are reached by advancing it.
 */
#include "domain/event/dispatcher.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "base/log_capture.h"
#include "domain/event/outbox.h"
#include "domain/event/testing_test.h"
#include "store/outbox.h"

namespace vorlo::event {
namespace {

using namespace std::chrono_literals;

class OutboxTest : public testing::DBTest {
 protected:
  // Reads rows through the same claim the dispatcher uses; the zero lease keeps it from reserving
  // them beyond the current instant.
  std::vector<store::OutboxEvent> Pending() {
    return store::ClaimOutboxEvents(ctx_, db(), now_, 0s, 1000);
  }
  // Counts with plain SQL, so the result does not depend on which rows are due or leased.
  int64_t Count() { return db().QueryRow(ctx_, "SELECT COUNT(*) FROM outbox_events")->Int(0); }
};
VORLO_DB_SUITE(OutboxTest);

TEST_P(OutboxTest, WritesInTheTransactionAndWakesAfterCommit) {
  Outbox outbox(clock_);
  ChargePaidData paid;
  paid.charge_id = "c1";
  paid.total_cents = 500;
  ext::Event written;
  db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
    for (int i = 0; i < 9; ++i) outbox.Write(c, tx, &marina_, "webhook.test", nullptr);
    written = outbox.Write(c, tx, marina_, "charge.paid", paid);
    // Waking earlier would send a dispatcher looking for rows that other transactions cannot see
    // yet.
    EXPECT_FALSE(outbox.Wake()->TryTake()) << "nothing before the commit";
  });
  EXPECT_TRUE(outbox.Wake()->TryTake());
  // The signal says that there is work, not how much, so whoever takes it must look for all due
  // rows and not for one.
  EXPECT_FALSE(outbox.Wake()->TryTake()) << "ten writes leave one signal";

  std::vector<store::OutboxEvent> rows = Pending();
  ASSERT_EQ(rows.size(), 10u);
  // The first nine writes passed a null payload, which is stored as an empty object and not as
  // JSON null.
  EXPECT_EQ(rows[0].payload.Compact().bytes(), "{}");
  const store::OutboxEvent& last = rows.back();
  EXPECT_EQ(last.id, written.id);
  EXPECT_EQ(written.version, 1);
  EXPECT_EQ(written.occurred_at, now_);
  EXPECT_EQ(last.occurred_at, now_);
  EXPECT_EQ(written.marina_id, marina_.ID());
  EXPECT_EQ(written.organization_id, org_id_);
  // The amount that was not set is still written, as 0, so consumers find the key in the payload.
  EXPECT_EQ(written.data, R"({"charge_id":"c1","total_cents":500,"paid_amount_cents":0})");

  // A rolled-back write leaves no row and wakes nobody.
  EXPECT_THROW(db().RunInTx(ctx_,
                            [&](const Context& c, store::Tx& tx) {
                              outbox.WriteOrg(c, tx, org_id_, "organization.updated", nullptr);
                              // Thrown after the write, so both the row and the pending wake
                              // signal have to be undone by the rollback. The count below stays at
                              // the ten rows from before.
                              throw Error("rolled back");
                            }),
               Error);
  EXPECT_FALSE(outbox.Wake()->TryTake());
  EXPECT_EQ(Count(), 10);
}

TEST_P(OutboxTest, RefusesAnUnknownType) {
  Outbox outbox(clock_);
  try {
    db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
      // Differs from the known type only in its capital letter, so the lookup has to be
      // case-sensitive. The exception also leaves the transaction, and no row remains.
      outbox.Write(c, tx, &marina_, "Charge.paid", nullptr);
    });
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), R"(event: unknown type "Charge.paid")");
  }
  EXPECT_EQ(Count(), 0);
}

// A sink that records what it sees and fails on demand.
class Sink : public ext::EventSink {
 public:
  Sink(std::string name, std::function<void(const ext::Event&)> fn = nullptr)
      : name_(std::move(name)), fn_(std::move(fn)) {}
  void Handle(const Context&, const ext::Event& e) override {
    // Recorded before the callback runs, so a call that then throws is still counted; the retry
    // test relies on this.
    seen.push_back(e.id);
    if (fn_) fn_(e);
  }
  std::string Name() const override { return name_; }
  std::vector<std::string> seen;

 private:
  std::string name_;
  std::function<void(const ext::Event&)> fn_;
};

class Bus : public ext::EventBus {
 public:
  void Publish(const Context&, ext::EventPtr e) override { published.push_back(e->type); }
  // The dispatcher only publishes, so an empty subscription is enough here.
  ext::Subscription Subscribe(const Context&, std::string_view) override { return {}; }
  std::vector<std::string> published;
};

class DispatcherTest : public testing::DBTest {
 protected:
  // Each call commits its own transaction, so the event is ready to be claimed on return and
  // successive calls fix the order the tests expect.
  ext::Event Write(std::string_view type, bool org_wide = false) {
    return db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
      return org_wide ? outbox_.WriteOrg(c, tx, org_id_, type, nullptr)
                      : outbox_.Write(c, tx, &marina_, type, nullptr);
    });
  }
  store::OutboxEvent Read(const std::string& id) {
    // A missing row makes at() throw, which fails the test instead of reading an absent element.
    return store::OutboxEventsByIDs(ctx_, db(), {id}).at(0);
  }
  Outbox outbox_{clock_};
  log::Capture logs_;
};
VORLO_DB_SUITE(DispatcherTest);

TEST_P(DispatcherTest, HandsEveryEventToEverySinkAndPublishesMarinaEvents) {
  ext::Event a = Write("charge.paid");
  ext::Event test = Write("webhook.test");
  ext::Event org = Write("organization.updated", true);
  ext::Event hidden = Write("customer.updated");
  auto first = std::make_shared<Sink>("first");
  auto second = std::make_shared<Sink>("second");
  auto bus = std::make_shared<Bus>();
  Dispatcher d(db(), clock_, {first, second}, bus, logs_.logger());
  // All four count as dispatched, though only two are published: the count follows the sinks and
  // the mark, not the live bus.
  EXPECT_EQ(d.DispatchPending(ctx_, 200), 4);
  std::vector<std::string> order = {a.id, test.id, org.id, hidden.id};
  EXPECT_EQ(first->seen, order);
  EXPECT_EQ(second->seen, order);
  EXPECT_EQ(bus->published, (std::vector<std::string>{"charge.paid", "customer.updated"}))
      << "no topic or no marina: never published";
  EXPECT_EQ(Read(a.id).dispatched_at, now_);
  // Dispatched rows are not claimed again, even though the clock has not moved.
  EXPECT_EQ(d.DispatchPending(ctx_, 200), 0);
}

TEST_P(DispatcherTest, FailingSinksRetryTheWholeEvent) {
  ext::Event a = Write("charge.paid");
  auto good = std::make_shared<Sink>("good");
  auto bad = std::make_shared<Sink>("bad", [](const ext::Event&) { throw Error("down"); });
  auto panicky = std::make_shared<Sink>(
      "panicky", [](const ext::Event&) { throw std::runtime_error("boom"); });
  auto bus = std::make_shared<Bus>();
  // The good sink stands between two failing ones, which shows that a failure before it does not
  // keep the event from it.
  Dispatcher d(db(), clock_, {bad, good, panicky}, bus, logs_.logger());
  EXPECT_EQ(d.DispatchPending(ctx_, 200), 0);
  store::OutboxEvent row = Read(a.id);
  // One line per failed sink, in wiring order. An Error is prefixed with the sink's name alone,
  // while another exception is also marked as a panic.
  EXPECT_EQ(row.last_error, "bad: down\npanicky: sink panicked: boom");
  EXPECT_EQ(row.attempts, 1);
  EXPECT_EQ(row.next_attempt_at, now_ + 30s);
  // Marking the retry also clears the lease. Otherwise the 60 s lease would outlast the 30 s delay
  // and hide the event from the next run.
  EXPECT_EQ(row.locked_until, Time{});
  EXPECT_EQ(good->seen.size(), 1u) << "every sink is called once whatever the others did";
  EXPECT_TRUE(bus->published.empty());
  EXPECT_EQ(logs_.With("event dispatch failed").size(), 1u);

  // Exactly the delay, so this also checks that an event is due at its next attempt time and not
  // only after it.
  clock_.Advance(30s);
  EXPECT_EQ(d.DispatchPending(ctx_, 200), 0);
  // The second run happens at 30 s with one earlier attempt, so its delay is 60 s and the event is
  // due 90 s after the start.
  EXPECT_EQ(Read(a.id).next_attempt_at, now_ + 30s + 60s);
  EXPECT_EQ(good->seen.size(), 2u) << "the whole event again";
}

TEST(RetryDelay, Schedule) {
  using std::chrono::hours;
  using std::chrono::seconds;
  EXPECT_EQ(RetryDelay(0), seconds(30));
  EXPECT_EQ(RetryDelay(1), seconds(60));
  // Nine doublings of 30 s give 30 * 512 = 15360 s, the last value below the 21600 s cap; the
  // tenth would give 30720 s.
  EXPECT_EQ(RetryDelay(9), seconds(15360));
  EXPECT_EQ(RetryDelay(10), hours(6));
  // A count this large would overflow the duration if the doubling did not stop at the cap.
  EXPECT_EQ(RetryDelay(1000000), hours(6));
}

TEST_P(DispatcherTest, ClaimsAtMostTheLimitOldestFirst) {
  std::vector<std::string> ids;
  for (int i = 0; i < 5; ++i) ids.push_back(Write("charge.paid").id);
  auto sink = std::make_shared<Sink>("s");
  // The null bus is allowed: these events are live, yet the run must finish without publishing
  // them.
  Dispatcher d(db(), clock_, {sink}, nullptr, logs_.logger());
  EXPECT_EQ(d.DispatchPending(ctx_, 3), 3);
  EXPECT_EQ(sink->seen, (std::vector<std::string>{ids[0], ids[1], ids[2]}));
  // The two events beyond the first limit were left unclaimed, so they are available at once,
  // without waiting for a lease to pass.
  EXPECT_EQ(d.DispatchPending(ctx_, 3), 2);
}

}  // namespace
}  // namespace vorlo::event
