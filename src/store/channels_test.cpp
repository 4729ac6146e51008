// The channel store: connections with their versioned settings and job state, the dirty mark,
// the event journal and reservations with their conflict clauses (also when a webhook and a
// pull deliver the same thing at once), and the reservation list, on both engines.
#include "store/channels.h"

#include <atomic>

#include "store/db/errors.h"
#include "store/online_fixture_test.h"

namespace vorlo::store {
namespace {

// The New helpers only fill a struct in memory, while AddConnection also inserts it. Fixed texts
// and the shared now_ make whole-struct comparison possible. Each call takes a fresh id, so when a
// test inserts a duplicate on purpose, the clash comes from its business key and not from the row
// id.
class ChannelsTest : public OnlineStoreTest {
 protected:
  ChannelConnection NewConnection(const MarinaScope& scope, std::string code, bool enabled = true,
                                  bool push = true) {
    ChannelConnection c;
    c.id = NewID();
    c.marina_id = scope.ID();
    c.channel_code = std::move(code);
    c.enabled = enabled;
    c.push_enabled = push;
    c.category_map = JSON(R"({"S":"small"})");
    // Both times start at now_, so a test can tell from updated_at whether a write counted as a
    // settings change.
    c.created_at = c.updated_at = now_;
    return c;
  }

  ChannelConnection AddConnection(const MarinaScope& scope, std::string code, bool enabled = true,
                                  bool push = true) {
    ChannelConnection c = NewConnection(scope, std::move(code), enabled, push);
    InsertChannelConnection(ctx_, db(), c);
    return c;
  }

  // The stored JSON may come back with other whitespace than the literal, so both sides of a
  // comparison are compacted first.
  static ChannelConnection Compacted(ChannelConnection c) {
    c.category_map = c.category_map.Compact();
    return c;
  }

  // The event starts as "applied". Tests that need another outcome set it through
  // SetChannelEventOutcome.
  ChannelEvent NewEvent(const MarinaScope& scope, std::string code, std::string event_id) {
    return ChannelEvent{NewID(), scope.ID(), std::move(code), std::move(event_id), "", "applied",
                        now_, now_};
  }

  // The reservation belongs to marina_ in every case. A test for the other marina has to look it
  // up under other_ instead of building one there.
  ChannelReservation NewReservation(std::string ref, std::string code = "bx") {
    return ChannelReservation{NewID(), marina_.ID(), std::move(code), std::move(ref), "",
                              "received", "", Hash64("9f"), now_, now_};
  }
};

TEST_P(ChannelsTest, ConnectionsSettingsAndVersion) {
  ChannelConnection c = NewConnection(marina_, "bx");
  c.credentials_enc = "sealed-creds";
  InsertChannelConnection(ctx_, db(), c);
  AddConnection(marina_, "ay", false);
  ChannelConnection o = AddConnection(other_, "bx");
  EXPECT_EQ(Compacted(GetChannelConnection(ctx_, db(), marina_, "bx")), Compacted(c));
  EXPECT_EQ(Compacted(LockChannelConnection(ctx_, db(), marina_, "bx")), Compacted(c));
  EXPECT_THROW_IS(GetChannelConnection(ctx_, db(), marina_, "zz"), kErrNotFound);
  EXPECT_THROW_IS(LockChannelConnection(ctx_, db(), marina_, "zz"), kErrNotFound);
  // The same code under other_ was accepted above, so the refusal here is about a repeated code
  // within one marina. The next two lines cover the length: an empty code and one of 33 characters
  // are both refused.
  EXPECT_ANY_THROW(InsertChannelConnection(ctx_, db(), NewConnection(marina_, "bx")));
  EXPECT_ANY_THROW(InsertChannelConnection(ctx_, db(), NewConnection(marina_, "")));
  EXPECT_ANY_THROW(InsertChannelConnection(ctx_, db(), NewConnection(marina_, std::string(33, 'c'))));
  auto all = ChannelConnections(ctx_, db(), marina_);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_FALSE(all.at("ay").enabled);
  std::vector<std::string> enabled;
  for (const ChannelConnection& e : EnabledChannelConnections(ctx_, db())) enabled.push_back(e.id);
  std::vector<std::string> want = {c.id, o.id};
  // The enabled list spans both marinas and comes in marina id order. Which marina has the lower
  // id is not fixed, so the expected order is derived here. The disabled "ay" must be absent.
  if (other_.ID() < marina_.ID()) std::swap(want[0], want[1]);
  EXPECT_EQ(enabled, want);

  // The job state is not part of the settings: a settings save keeps it.
  SetChannelPullState(ctx_, db(), marina_, c.id, "cur-1", "", now_);
  Time later = now_ + std::chrono::minutes(5);
  ChannelConnection edit = c;
  edit.enabled = false;
  edit.credentials_enc.clear();
  edit.webhook_secret_enc = "sealed-secret";
  edit.pull_cursor = "ignored";
  // The row is still at version 1, so expecting 2 is refused. The check on edit.version after it
  // shows that a refused update leaves the caller's struct as it was.
  EXPECT_THROW_IS(UpdateChannelConnection(ctx_, db(), marina_, 2, edit, later),
                  kErrVersionMismatch);
  EXPECT_EQ(edit.version, 1);
  UpdateChannelConnection(ctx_, db(), marina_, 1, edit, later);
  // A successful update writes the raised version back into the struct, so a caller can save again
  // without reading the row.
  EXPECT_EQ(edit.version, 2);
  ChannelConnection got = GetChannelConnection(ctx_, db(), marina_, "bx");
  EXPECT_EQ(got.version, 2);
  EXPECT_FALSE(got.enabled);
  EXPECT_EQ(got.credentials_enc, "");
  EXPECT_EQ(got.webhook_secret_enc, "sealed-secret");
  // The edit carried "ignored" as its cursor, yet the row keeps what the pull recorded.
  EXPECT_EQ(got.pull_cursor, "cur-1");
  EXPECT_EQ(got.updated_at, later);
  // This connection was never inserted. The update reports a version mismatch and not
  // kErrNotFound, so a caller can't tell a missing row from a stale one by the error.
  ChannelConnection gone = NewConnection(marina_, "qq");
  EXPECT_THROW_IS(UpdateChannelConnection(ctx_, db(), marina_, 1, gone, later),
                  kErrVersionMismatch);
}

TEST_P(ChannelsTest, PullPushAndTheDirtyMark) {
  ChannelConnection c = AddConnection(marina_, "bx");
  ChannelConnection off = AddConnection(marina_, "ay", false);
  ChannelConnection nopush = AddConnection(marina_, "cz", true, false);
  AddConnection(other_, "bx");
  Time t1 = now_ + std::chrono::minutes(1);
  Time t2 = now_ + std::chrono::minutes(2);

  SetChannelPullState(ctx_, db(), marina_, c.id, "cur-1", "", t1);
  // A pull that ends in an error records its time and the error but keeps the old cursor. The next
  // pull then starts again from "cur-1" and skips nothing.
  SetChannelPullState(ctx_, db(), marina_, c.id, "cur-2", "timeout", t2);
  ChannelConnection got = GetChannelConnection(ctx_, db(), marina_, "bx");
  EXPECT_EQ(got.pull_cursor, "cur-1");
  EXPECT_EQ(got.last_pull_at, t2);
  EXPECT_EQ(got.last_error, "timeout");
  SetChannelPullState(ctx_, db(), marina_, c.id, "cur-3", "", t2);
  got = GetChannelConnection(ctx_, db(), marina_, "bx");
  EXPECT_EQ(got.pull_cursor, "cur-3");
  EXPECT_EQ(got.last_error, "");

  // Of the four connections only the enabled one with push on in this marina may be marked: "ay"
  // is disabled, "cz" has push off and the last belongs to other_. Version and updated_at stay
  // put, so a mark can't make a settings save in progress fail with a mismatch.
  MarkChannelsDirty(ctx_, db(), marina_.ID());
  got = GetChannelConnection(ctx_, db(), marina_, "bx");
  EXPECT_TRUE(got.push_dirty);
  EXPECT_EQ(got.version, 1);
  EXPECT_EQ(got.updated_at, now_);
  EXPECT_FALSE(GetChannelConnection(ctx_, db(), marina_, "ay").push_dirty);
  EXPECT_FALSE(GetChannelConnection(ctx_, db(), marina_, "cz").push_dirty);
  EXPECT_FALSE(GetChannelConnection(ctx_, db(), other_, "bx").push_dirty);

  // This is a full push that failed, so neither push time moves, and the mark, which nobody had
  // taken, stays.
  SetChannelPushState(ctx_, db(), marina_, true, c.id, "channel_error", t1);
  got = GetChannelConnection(ctx_, db(), marina_, "bx");
  EXPECT_TRUE(got.push_dirty);
  EXPECT_EQ(got.last_push_at, Time{});
  EXPECT_EQ(got.last_full_push_at, Time{});
  EXPECT_EQ(got.last_error, "channel_error");
  // The push takes the mark when it starts; a failure hands it back.
  EXPECT_TRUE(BeginChannelPush(ctx_, db(), marina_, c.id));
  // The first call cleared the mark, so a second one has nothing to take and must not start
  // another push.
  EXPECT_FALSE(BeginChannelPush(ctx_, db(), marina_, c.id));
  // The last argument set to true, together with an error, puts the taken mark back, so the next
  // BeginChannelPush succeeds.
  SetChannelPushState(ctx_, db(), marina_, true, c.id, "timeout", t1, true);
  EXPECT_TRUE(GetChannelConnection(ctx_, db(), marina_, "bx").push_dirty);
  EXPECT_TRUE(BeginChannelPush(ctx_, db(), marina_, c.id));
  SetChannelPushState(ctx_, db(), marina_, true, c.id, "", t1);
  // A partial push at t2 moves last_push_at alone. The full push time stays at t1 from the line
  // above.
  SetChannelPushState(ctx_, db(), marina_, false, c.id, "", t2);
  got = GetChannelConnection(ctx_, db(), marina_, "bx");
  EXPECT_FALSE(got.push_dirty);
  EXPECT_EQ(got.last_push_at, t2);
  EXPECT_EQ(got.last_full_push_at, t1);
  EXPECT_EQ(got.last_error, "");
  EXPECT_EQ(got.version, 1);
  (void)off;
  (void)nopush;
}

TEST_P(ChannelsTest, AChangeMarkedDuringAPushSurvivesIt) {
  ChannelConnection c = AddConnection(marina_, "bx");
  MarkChannelsDirty(ctx_, db(), marina_.ID());
  EXPECT_TRUE(BeginChannelPush(ctx_, db(), marina_, c.id));
  // An event marks the marina while the push is sending what it computed before.
  MarkChannelsDirty(ctx_, db(), marina_.ID());
  // The success report must not clear the mark, because the one now on the row was set after this
  // push had taken its own. Clearing it here would lose the later change.
  SetChannelPushState(ctx_, db(), marina_, false, c.id, "", now_, true);
  ChannelConnection got = GetChannelConnection(ctx_, db(), marina_, "bx");
  EXPECT_TRUE(got.push_dirty);
  EXPECT_EQ(got.last_push_at, now_);
  EXPECT_EQ(got.last_error, "");
  // Another marina's id, or a foreign connection id, takes nothing.
  EXPECT_FALSE(BeginChannelPush(ctx_, db(), other_, c.id));
  // A malformed id gives false and doesn't throw.
  EXPECT_FALSE(BeginChannelPush(ctx_, db(), marina_, "not-an-id"));
  EXPECT_TRUE(GetChannelConnection(ctx_, db(), marina_, "bx").push_dirty);
}

TEST_P(ChannelsTest, EventsAndReservationsApplyOnce) {
  ChannelEvent e = NewEvent(marina_, "bx", "ev-1");
  EXPECT_TRUE(InsertChannelEvent(ctx_, db(), e));
  // A repeat is reported as false, not as an error. The two inserts after it change the channel or
  // the marina and go through, so the key is marina, channel and event id together, and four
  // inserts leave three rows.
  EXPECT_FALSE(InsertChannelEvent(ctx_, db(), NewEvent(marina_, "bx", "ev-1")));
  EXPECT_TRUE(InsertChannelEvent(ctx_, db(), NewEvent(marina_, "ay", "ev-1")));
  EXPECT_TRUE(InsertChannelEvent(ctx_, db(), NewEvent(other_, "bx", "ev-1")));
  EXPECT_EQ(db().QueryRow(ctx_, "SELECT COUNT(*) FROM channel_events")->Int(0), 3);

  ChannelReservation r = NewReservation("R-1");
  EXPECT_TRUE(InsertChannelReservation(ctx_, db(), r));
  // The repeat differs in status and reason. The lock below still returns r, which shows that the
  // first row is kept and not overwritten.
  ChannelReservation dup = NewReservation("R-1");
  dup.status = "rejected";
  dup.reject_reason = "no_space";
  EXPECT_FALSE(InsertChannelReservation(ctx_, db(), dup));
  EXPECT_EQ(LockChannelReservation(ctx_, db(), marina_, "bx", "R-1"), r);
  EXPECT_THROW_IS(LockChannelReservation(ctx_, db(), marina_, "bx", "R-2"), kErrNotFound);
  EXPECT_THROW_IS(LockChannelReservation(ctx_, db(), other_, "bx", "R-1"), kErrNotFound);

  SetChannelEventOutcome(ctx_, db(), marina_, e.id, "applied", r.id);
  // An empty reservation id leaves the stored link alone: the status becomes "ignored" while the
  // row still points to r.
  SetChannelEventOutcome(ctx_, db(), marina_, e.id, "ignored", "");
  auto row = db().QueryRow(ctx_, "SELECT status, reservation_id FROM channel_events WHERE id = ?",
                           {e.id});
  EXPECT_EQ(row->Text(0), "ignored");
  EXPECT_EQ(row->Text(1), r.id);

  Contract t = AddTransit("confirmed", "external");
  r.status = "booked";
  r.contract_id = t.id;
  Time later = now_ + std::chrono::minutes(3);
  UpdateChannelReservation(ctx_, db(), marina_, r, later);
  // The update writes the new time back into r, which lets the next line compare the whole struct
  // with the row.
  EXPECT_EQ(r.updated_at, later);
  EXPECT_EQ(LockChannelReservation(ctx_, db(), marina_, "bx", "R-1"), r);
  r.status = "lost";
  EXPECT_ANY_THROW(UpdateChannelReservation(ctx_, db(), marina_, r, later));

  // Delivered twice at once (webhook and pull): one insert wins.
  std::atomic<int> events{0};
  std::atomic<int> reservations{0};
  RunThreads(2, [&](int) {
    Context cx;
    db().RunInTx(cx, [&](const Context& c, Tx& tx) {
      bool ev = InsertChannelEvent(c, tx, NewEvent(marina_, "bx", "ev-race"));
      bool res = InsertChannelReservation(c, tx, NewReservation("R-race"));
      // The sleep holds each transaction open after its inserts, so the two deliveries overlap and
      // the loser meets a row that may not be committed yet.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (ev) ++events;
      if (res) ++reservations;
    });
  });
  EXPECT_EQ(events.load(), 1);
  EXPECT_EQ(reservations.load(), 1);
}

TEST_P(ChannelsTest, ReservationListPages) {
  std::vector<std::string> ids;
  for (int i = 0; i < 5; ++i) {
    ChannelReservation r = NewReservation("P-" + std::to_string(i), i % 2 ? "ay" : "bx");
    if (i == 4) r.status = "rejected", r.reject_reason = "rules";
    InsertChannelReservation(ctx_, db(), r);
    // Ids go in at the front, so the list runs newest first: P-4, P-3, P-2, P-1, P-0. The five
    // share now_, so the creation time can't decide their order.
    ids.insert(ids.begin(), r.id);
  }
  auto idsOf = [](const Page<ChannelReservation>& p) {
    std::vector<std::string> out;
    for (const ChannelReservation& r : p.items) out.push_back(r.id);
    return out;
  };
  Page<ChannelReservation> p1 = ListChannelReservations(ctx_, db(), marina_, 3, "", "", "");
  EXPECT_EQ(idsOf(p1), (std::vector<std::string>(ids.begin(), ids.begin() + 3)));
  Page<ChannelReservation> p2 =
      ListChannelReservations(ctx_, db(), marina_, 3, "", "", p1.next_cursor);
  // With a page size of 3 the second page holds P-1 and P-0, and the empty cursor marks the end.
  EXPECT_EQ(idsOf(p2), (std::vector<std::string>(ids.begin() + 3, ids.end())));
  EXPECT_EQ(p2.next_cursor, "");
  EXPECT_EQ(ListChannelReservations(ctx_, db(), marina_, 0, "ay", "", "").items.size(), 2u);
  EXPECT_EQ(idsOf(ListChannelReservations(ctx_, db(), marina_, 0, "bx", "rejected", "")),
            (std::vector<std::string>{ids[0]}));
  EXPECT_TRUE(ListChannelReservations(ctx_, db(), other_, 0, "", "", "").items.empty());
  // The counting runner proves that a bad cursor is refused before a statement reaches the
  // database.
  CountingRunner counting(db());
  for (std::string_view bad : {"%%%", "YzE6eHh4"}) {
    EXPECT_THROW_IS(ListChannelReservations(ctx_, counting, marina_, 0, "", "", bad),
                    kErrInvalidCursor);
  }
  EXPECT_EQ(counting.statements, 0);
  // With the five above this makes 206 rows, enough to show that 50 (limit 0) and 200 (limit 500)
  // come from the limits and not from running out of rows.
  for (int i = 0; i < 201; ++i) InsertChannelReservation(ctx_, db(), NewReservation("M-" + std::to_string(i)));
  EXPECT_EQ(ListChannelReservations(ctx_, db(), marina_, 0, "", "", "").items.size(), 50u);
  EXPECT_EQ(ListChannelReservations(ctx_, db(), marina_, 500, "", "", "").items.size(), 200u);
}

VORLO_STORE_SUITE(ChannelsTest);

}  // namespace
}  // namespace vorlo::store
