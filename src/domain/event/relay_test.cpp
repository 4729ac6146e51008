// Live events across processes on PostgreSQL: two "processes" (a database handle, a relay and a
// live bus each) on one database; the dispatcher of one announces, the relays of both publish.
#include "domain/event/relay.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/log_capture.h"
#include "domain/event/broker.h"
#include "domain/event/dispatcher.h"
#include "domain/event/outbox.h"
#include "domain/event/testing_test.h"
#include "http/sse/replay.h"
#include "store/outbox.h"

namespace vorlo::event {
namespace {

using namespace std::chrono_literals;

// One process's side: its own handle on the database, its live bus and its relay.
struct Process {
  Process(const std::string& url, log::Logger log)
      : db(store::DB::Open(Context(), url, "", false)),
        broker(std::make_shared<Broker>(log, 64)),
        bus(std::make_shared<http::sse::ReplayBus>(broker)),
        relay(db, url, bus, log, 300ms) {}
  store::DB db;
  std::shared_ptr<Broker> broker;
  std::shared_ptr<http::sse::ReplayBus> bus;
  LiveRelay relay;
};

// The ids a subscription receives: `n` of them, waiting up to 30 s in all; then nothing more
// within a short wait.
std::vector<std::string> Take(ext::Subscription& sub, size_t n) {
  std::vector<std::string> ids;
  auto deadline = std::chrono::steady_clock::now() + 30s;
  while (ids.size() < n) {
    ext::EventPtr e;
    if (sub.events->Receive(std::stop_token(), deadline, &e) != ext::EventQueue::Receipt::kEvent) {
      break;
    }
    ids.push_back(e->id);
  }
  ext::EventPtr extra;
  if (sub.events->Receive(std::stop_token(), std::chrono::steady_clock::now() + 500ms, &extra) ==
      ext::EventQueue::Receipt::kEvent) {
    ids.push_back("extra " + extra->id);
  }
  return ids;
}

class RelayTest : public testing::DBTest {
 protected:
  void SetUp() override {
    testing::DBTest::SetUp();
    if (GetParam() != store::Kind::kPostgres) GTEST_SKIP() << "one process on SQLite";
  }
  // Writes `n` events: live ones of the marina, one without a topic and one of the other marina
  // between them; returns the ids of the marina's live ones, oldest first.
  std::vector<std::string> Write(int n) {
    std::vector<std::string> ids;
    db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
      for (int i = 0; i < n; ++i) {
        ids.push_back(outbox_.Write(c, tx, &marina_, i % 2 ? "charge.paid" : "customer.updated",
                                    nullptr)
                          .id);
        outbox_.Write(c, tx, &marina_, "webhook.test", nullptr);
        outbox_.Write(c, tx, &other_, "customer.updated", nullptr);
      }
    });
    return ids;
  }
  std::string URL() { return tdb_->url(); }
  Outbox outbox_{clock_};
  log::Capture logs_;
};
VORLO_DB_SUITE(RelayTest);

TEST_P(RelayTest, EveryProcessPublishesWhatOneDispatchedOnceInOrderAndCatchesUpAfterALostSession) {
  Process a(URL(), logs_.logger());
  Process b(URL(), logs_.logger());
  // Dispatched before the relays start: history, never published.
  Write(2);
  Dispatcher d(a.db, clock_, {}, a.bus, logs_.logger());
  d.AnnounceLive();
  d.DispatchPending(ctx_, 200);
  a.relay.Start();
  b.relay.Start();
  ext::Subscription on_a = a.bus->Subscribe(ctx_, marina_.ID());
  ext::Subscription on_b = b.bus->Subscribe(ctx_, marina_.ID());

  std::vector<std::string> first = Write(4);
  EXPECT_EQ(d.DispatchPending(ctx_, 200), 12);
  EXPECT_EQ(Take(on_b, 4), first) << "the other process, in outbox order, once each";
  EXPECT_EQ(Take(on_a, 4), first) << "the dispatching process through its own relay";

  // B's session ends; what is dispatched before it listens again reaches it from the outbox.
  const int pid = b.relay.BackendPID();
  ASSERT_NE(pid, 0);
  db().QueryEach(ctx_, store::Statement("SELECT pg_terminate_backend(?)", {pid}),
                 [](const store::Row&) {});
  std::vector<std::string> gap = Write(3);
  d.DispatchPending(ctx_, 200);
  EXPECT_EQ(Take(on_b, 3), gap);
  EXPECT_EQ(Take(on_a, 3), gap);
  EXPECT_NE(b.relay.BackendPID(), pid) << "listening on a new session";
  EXPECT_EQ(b.relay.Published(), 14) << "both marinas' live events, each once";

  // A resume point that left a process's ring (here: one that never saw it) is replayed from
  // the outbox.
  Process late(URL(), logs_.logger());
  std::optional<std::vector<ext::EventPtr>> missed;
  late.bus->SetArchive([&](std::string_view m, std::string_view last) {
    return ArchivedSince(ctx_, late.db, m, last, 256);
  });
  missed = late.bus->Since(marina_.ID(), first[1]);
  ASSERT_TRUE(missed.has_value());
  std::vector<std::string> ids;
  for (const ext::EventPtr& e : *missed) ids.push_back(e->id);
  EXPECT_EQ(ids, (std::vector<std::string>{first[2], first[3], gap[0], gap[1], gap[2]}));
}

TEST_P(RelayTest, ArchiveAnswersOnlyForADispatchedEventOfTheMarinaWithinItsLimit) {
  std::vector<std::string> ids = Write(3);
  Dispatcher d(db(), clock_, {}, nullptr, logs_.logger());
  d.DispatchPending(ctx_, 200);
  std::vector<std::string> pending = Write(1);  // not dispatched: never replayed

  auto since = [&](std::string_view marina, std::string_view last, size_t limit) {
    std::optional<std::vector<ext::EventPtr>> got = ArchivedSince(ctx_, db(), marina, last, limit);
    if (!got) return std::string("none");
    std::string out;
    for (const ext::EventPtr& e : *got) out += (out.empty() ? "" : ",") + e->id;
    return out;
  };
  EXPECT_EQ(since(marina_.ID(), ids[0], 256), ids[1] + "," + ids[2]);
  EXPECT_EQ(since(marina_.ID(), ids[2], 256), "");
  EXPECT_EQ(since(other_.ID(), ids[0], 256), "none") << "another marina's resume point";
  EXPECT_EQ(since(marina_.ID(), pending[0], 256), "none") << "not dispatched";
  EXPECT_EQ(since(marina_.ID(), store::NewID(), 256), "none") << "unknown";
  EXPECT_EQ(since(marina_.ID(), "not-an-id", 256), "none");
  // Two live events and the topic-less ones between them follow ids[0]: five rows in all.
  EXPECT_EQ(since(marina_.ID(), ids[0], 4), "none") << "more followed than the window holds";
}

}  // namespace
}  // namespace vorlo::event
