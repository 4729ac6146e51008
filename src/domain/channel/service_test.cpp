// The channel service over the real booking, contract, occupancy and price-list services on
// both engines, with the development channel as the driver: connections, applying messages
// exactly once, pulls with their cursor, pushes with their dirty marks.
#include "domain/channel/service.h"

#include <gtest/gtest.h>

#include "crypto/secret.h"
#include "domain/auth/errors.h"
#include "domain/booking/channel.h"
#include "domain/booking/expect_test.h"
#include "domain/booking/service.h"
#include "domain/channel/fakechannel/channel.h"
#include "domain/contract/contract_fixture_test.h"
#include "domain/onlineconf/onlineconf.h"
#include "store/channels.h"
#include "store/db/errors.h"
#include "store/work_items.h"

namespace vorlo::channel {
namespace {

using booking::testing::ExpectErr;
using namespace std::chrono_literals;

// A driver without acknowledgements whose push runs a hook: a change arriving mid-push.
class HookedChannel final : public ext::BookingChannel {
 public:
  // Code, capabilities and the two hooks are the wrapper's own; the rest is forwarded, so what
  // this driver sends is recorded by the inner channel and not by the fixture's `fake_`.
  explicit HookedChannel(std::shared_ptr<fakechannel::Channel> inner) : inner_(std::move(inner)) {}
  void Acknowledge(const Context& c, const ext::ChannelAck& a) override { inner_->Acknowledge(c, a); }
  // Pull and push have to be on: RunPull and RunPush pass over a driver without them, and the
  // hooks would then not run.
  ext::ChannelCapabilities Capabilities() const override { return {true, true, true, false}; }
  std::string Code() const override { return "hooked"; }
  std::vector<ext::ChannelReservation> ParseWebhook(http::server::Request& r, std::string_view s,
                                                    Time now) override {
    return inner_->ParseWebhook(r, s, now);
  }
  std::pair<std::vector<ext::ChannelReservation>, std::string> PullReservations(
      const Context& c, std::string_view cursor) override {
    // The hook comes first, so a hook that throws makes the whole pull fail before the inner
    // channel is asked.
    if (during_pull) during_pull();
    return inner_->PullReservations(c, cursor);
  }
  void PushAvailability(const Context& c, const ext::ChannelAvailability& a) override {
    // At this point Push has taken the dirty mark and computed the nights, but has not stored its
    // result. A mark set here therefore stands for a change the running push cannot contain.
    if (during_push) during_push();
    inner_->PushAvailability(c, a);
  }
  void PushRates(const Context& c, const ext::ChannelRates& r) override { inner_->PushRates(c, r); }
  // Empty by default. A hook stays for every later call until the test sets it to nullptr, and it
  // may capture the test's locals by reference, so it should be cleared before they go.
  std::function<void()> during_push;
  std::function<void()> during_pull;

 private:
  std::shared_ptr<fakechannel::Channel> inner_;
};

// Stacks the booking service and the channel service with its two drivers on the transit fixture's
// marina, with all of them on the same database, clock and audit writer. No connection exists
// until a test calls Connect.
class ChannelTest : public contract::testing::TransitFixture {
 protected:
  void SetUp() override {
    TransitFixture::SetUp();
    // The flags are written by plain SQL, so this setup adds no audit entries that a test might
    // count.
    db().Exec(ctx_, "UPDATE marinas SET booking_enabled = ? WHERE id = ?", {true, marina_.ID()});
    for (const std::string& b : harbour_.berths) {
      db().Exec(ctx_, "UPDATE berths SET online_sellable = ? WHERE id = ?", {true, b});
    }
    onlineconf::Service conf(onlineconf::Deps{.db = &db(), .clock = &clock_});
    // The settings are loaded first because Update needs their current version; the fields not
    // touched here keep their loaded values.
    onlineconf::Settings s = onlineconf::Load(ctx_, db(), marina_.ID(), org_id_);
    s.allow_without_provider = true;
    s.min_advance_hours = 0;
    conf.Update(ctx_, &owner_, marina_.ID(), s.version, s);
    booking_ = std::make_unique<booking::Service>(booking::Deps{.db = &db(),
                                                                .clock = &clock_,
                                                                .audit = &audit_,
                                                                .outbox = &outbox_,
                                                                .keys = keys_,
                                                                .occupancy = occ_.get(),
                                                                .contracts = svc_.get()});
    // Booking is built with a pointer to the contract service, which in turn needs booking for its
    // hooks. The setter closes this circle once both exist.
    svc_->SetOnlineHooks(booking_.get());
    // Each driver has a separate fake channel, so messages injected into `fake_` and pushes read
    // from it are not mixed with those of "hooked".
    fake_ = std::make_shared<fakechannel::Channel>("fake", 100);
    hooked_ = std::make_shared<HookedChannel>(std::make_shared<fakechannel::Channel>("x", 100));
    // The base URL ends in a slash on purpose: the webhook URL checked in the first test has a
    // single slash before "webhooks". The order of the drivers is the order List returns.
    channels_ = std::make_unique<Service>(Deps{.db = &db(),
                                               .clock = &clock_,
                                               .audit = &audit_,
                                               .outbox = &outbox_,
                                               .keys = keys_,
                                               .booking = booking_.get(),
                                               .channels = {fake_, hooked_},
                                               .base_url = "https://vorlo.example/"});
    // Three nights keep the pushed lists short: with the fixture's clock on 2025-06-15 they are
    // the 15th, 16th and 17th.
    channels_->SetPushDays(3);
  }

  // With `expected` 0 this creates the connection. "STD" leads to a category the marina has and
  // "GOLD" to one it lacks, which the rejection and push checks both use. The secret is 16 bytes,
  // the shortest length the tests see accepted.
  Info Connect(std::string_view code = "fake", int64_t expected = 0) {
    Update u;
    u.enabled = true;
    u.push_enabled = true;
    u.category_map = std::map<std::string, std::string>{{"STD", "standard"}, {"GOLD", "gold"}};
    u.credentials = std::map<std::string, std::string>{{"marina_ref", "M-7"}};
    u.webhook_secret = "0123456789abcdef";
    return channels_->Save(ctx_, owner_, marina_.ID(), code, expected, u);
  }

  // Builds a valid booking of three nights, 1 to 4 July, for a vessel of the reference size used
  // by the pushes. The event id names the message and the reference names the reservation, so
  // tests can repeat either one alone.
  static ext::ChannelReservation New(std::string event, std::string ref) {
    ext::ChannelReservation r;
    r.event_id = std::move(event);
    r.external_ref = std::move(ref);
    r.kind = "new";
    r.category_code = "STD";
    r.arrival = "2025-07-01";
    r.departure = "2025-07-04";
    r.loa_cm = 1000;
    r.beam_cm = 350;
    r.guest = ext::ChannelGuest{"Ada", "Byron", "", "", "gb", "en"};
    return r;
  }

  // Reads the stored row anew on each call, so a version or mark taken from it is current; it
  // throws when there is no connection.
  store::ChannelConnection Row(std::string_view code = "fake") {
    return store::GetChannelConnection(ctx_, db(), marina_, code);
  }
  // The count is not limited to a marina, so the expected numbers hold as long as the test's own
  // rows are the only ones.
  int64_t Count(std::string_view sql) { return db().QueryRow(ctx_, sql)->Int(0); }
  void Apply(const ext::ChannelReservation& r) {
    channels_->ApplyReservation(ctx_, marina_, "fake", r);
  }
  // Throws store::kErrNotFound for a reference without a row, which is how a test shows that
  // nothing was recorded.
  store::ChannelReservation Reservation(std::string_view ref) {
    return store::LockChannelReservation(ctx_, db(), marina_, "fake", ref);
  }

  // One new key per test, given to both services.
  crypto::KeyRing keys_ = crypto::ParseKeyRing(crypto::GenerateKey());
  // Declared before `channels_` and so destroyed after it, because the channel service keeps a
  // plain pointer to booking.
  std::unique_ptr<booking::Service> booking_;
  std::shared_ptr<fakechannel::Channel> fake_;
  std::shared_ptr<HookedChannel> hooked_;
  std::unique_ptr<Service> channels_;
};

// Follows one connection from refused saves through creation, stale versions and new secrets to
// being switched off. Later counts depend on earlier steps, so their order matters.
TEST_P(ChannelTest, ConnectionsAreSavedUnderVersionAndShowNoSecret) {
  std::vector<Info> list = channels_->List(ctx_, owner_, marina_.ID());
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].code, "fake");
  EXPECT_FALSE(list[0].connection);

  // Refused saves write nothing.
  std::map<std::string, std::string> many;
  // The distinct keys C0 to C100 make 101 entries, which is refused as "too_many".
  for (int i = 0; i < 101; ++i) many["C" + std::to_string(i)] = "standard";
  struct Case {
    std::optional<std::map<std::string, std::string>> map;
    std::optional<std::string> secret;
    std::string field, code;
  };
  // Each row breaks one rule, so exactly one field error is expected. The secrets of 15 and 257
  // bytes lie just outside the lengths of 16 and 256 accepted further down.
  const Case refused[] = {
      {many, std::nullopt, "category_map", "too_many"},
      {std::map<std::string, std::string>{{"STD", std::string(65, 'a')}}, std::nullopt,
       "category_map", "invalid"},
      {std::map<std::string, std::string>{{"", "standard"}}, std::nullopt, "category_map",
       "invalid"},
      {std::nullopt, std::string(15, 's'), "webhook_secret", "invalid"},
      {std::nullopt, std::string(257, 's'), "webhook_secret", "invalid"},
  };
  for (const Case& c : refused) {
    // Switches, map, credentials, secret, in that order. The expected version can stay 0 because
    // no refused save creates the row.
    Update u{true, true, c.map, std::nullopt, c.secret};
    try {
      channels_->Save(ctx_, owner_, marina_.ID(), "fake", 0, u);
      ADD_FAILURE() << c.field << " " << c.code;
    } catch (const Error& e) {
      const auto* v = errors::As<auth::ValidationError>(e);
      ASSERT_NE(v, nullptr);
      ASSERT_EQ(v->fields.size(), 1u);
      EXPECT_EQ(v->fields[0].field, c.field);
      EXPECT_EQ(v->fields[0].code, c.code);
    }
  }
  EXPECT_EQ(Count("SELECT COUNT(*) FROM channel_connections"), 0);
  ExpectErr([&] { channels_->Save(ctx_, owner_, marina_.ID(), "nope", 0, Update{}); },
            kErrUnknownChannel);

  Info made = Connect();
  ASSERT_TRUE(made.connection);
  EXPECT_EQ(made.connection->version, 1);
  EXPECT_TRUE(made.connection->has_credentials);
  EXPECT_TRUE(made.connection->has_webhook_secret);
  EXPECT_EQ(made.connection->webhook_url,
            "https://vorlo.example/webhooks/channels/fake/" + marina_.ID());
  // A connection created with push on starts out dirty.
  EXPECT_TRUE(Row().push_dirty);
  // Version 0 asks for a new connection and is refused because one exists; 7 is refused because
  // the stored version is 1.
  ExpectErr([&] { Connect("fake", 0); }, kErrVersionMismatch);
  ExpectErr([&] { Connect("fake", 7); }, kErrVersionMismatch);

  // Secrets of 16 and 256 bytes are stored; nothing secret reaches the audit log.
  for (size_t n : {size_t{16}, size_t{256}}) {
    // Credentials and map are both absent here but fare differently: the stored credentials are
    // kept, while the stored map is emptied.
    Update u{true, false, std::nullopt, std::nullopt, std::string(n, 'k')};
    // The version is read again in each round because the save before it raised it.
    Info i = channels_->Save(ctx_, owner_, marina_.ID(), "fake", Row().version, u);
    EXPECT_TRUE(i.connection->has_credentials);  // kept
    EXPECT_TRUE(i.connection->category_map.empty());
  }
  EXPECT_FALSE(Row().push_dirty);  // push off drops the pending one
  // The second round's secret comes back in clear text, which shows that it was sealed and opened
  // with the same key. The connection is still enabled, as the webhook requires.
  EXPECT_EQ(channels_->WebhookChannel(ctx_, "fake", marina_.ID()).second, std::string(256, 'k'));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE action = 'channel.update' AND "
                  "(CAST(diff AS TEXT) LIKE '%kkkk%' OR CAST(diff AS TEXT) LIKE '%M-7%' OR "
                  "CAST(diff AS TEXT) LIKE '%0123456789%')"),
            0);
  // Connect and the two rounds of the loop make three entries; the refused saves added none.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE action = 'channel.update'"), 3);

  // The test pulls with the stored credentials and stores nothing.
  EXPECT_TRUE(channels_->Test(ctx_, owner_, marina_.ID(), "fake").ok);
  // The trial call reaches the driver as a single pull.
  EXPECT_EQ(fake_->Pulls(), 1);
  // "hooked" is a registered driver, but this marina never connected to it.
  ExpectErr([&] { channels_->Test(ctx_, owner_, marina_.ID(), "hooked"); }, kErrNoConnection);

  // A disabled connection has no webhook; nor has a marina that does not exist.
  channels_->Save(ctx_, owner_, marina_.ID(), "fake", Row().version, Update{});
  ExpectErr([&] { channels_->WebhookChannel(ctx_, "fake", marina_.ID()); }, kErrNoConnection);
  ExpectErr([&] { channels_->WebhookChannel(ctx_, "fake", store::NewID()); }, kErrNoConnection);
}

// Takes R1 from booking through repeats and a refused modification to its cancellation, with other
// references rejected in between.
TEST_P(ChannelTest, MessagesApplyOnceWithTheirOutcomes) {
  Connect();
  Apply(New("e1", "R1"));
  store::ChannelReservation r1 = Reservation("R1");
  EXPECT_EQ(r1.status, "booked");
  store::Contract c = store::GetContract(ctx_, db(), marina_, r1.contract_id);
  EXPECT_EQ(c.channel, "external");
  // The message was not paid to the channel, so the transit is only held; the paid one in the pull
  // test ends up "confirmed".
  EXPECT_EQ(c.status, "held");
  ASSERT_EQ(fake_->Acks().size(), 1u);
  EXPECT_EQ(fake_->Acks()[0].outcome, "accepted");
  EXPECT_EQ(fake_->Acks()[0].reference.size(), 8u);

  // The same event again, and another event of the same reference: no second booking, no ack.
  Apply(New("e1", "R1"));
  Apply(New("e2", "R1"));
  EXPECT_EQ(fake_->Acks().size(), 1u);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM contracts WHERE channel = 'external'"), 1);
  // Two repeats leave one ignored event: e1 already has its row, so only e2 adds one.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM channel_events WHERE status = 'ignored'"), 1);

  // Rejections that are recorded and acknowledged.
  struct Case {
    std::string event, ref, kind, category, arrival, hull, reason;
  };
  // "NEW" fails because kinds are case-sensitive, and 01/07/2025 because it is not in the form
  // 2025-07-01. XX is missing from the map, while GOLD is mapped to a category the marina lacks;
  // both give the same reason. R8 has no reservation to cancel, and R1 exists but cannot be
  // modified.
  const Case rejected[] = {
      {"e3", "R3", "NEW", "STD", "2025-07-01", "", "invalid"},
      {"e4", "R4", "new", "XX", "2025-07-01", "", "unmapped_category"},
      {"e5", "R5", "new", "STD", "01/07/2025", "", "invalid"},
      {"e6", "R6", "new", "GOLD", "2025-07-01", "", "unmapped_category"},
      {"e7", "R7", "new", "STD", "2025-07-01", "kayak", "invalid"},
      {"e8", "R8", "cancel", "STD", "2025-07-01", "", "invalid"},
      {"e9", "R1", "modify", "STD", "2025-07-01", "", "modify_unsupported"},
  };
  for (const Case& k : rejected) {
    ext::ChannelReservation r = New(k.event, k.ref);
    r.kind = k.kind;
    r.category_code = k.category;
    r.arrival = k.arrival;
    r.hull_type = k.hull;
    Apply(r);
    ASSERT_FALSE(fake_->Acks().empty());
    // Comparing the event id proves that the last acknowledgement belongs to this message and was
    // not left by the one before.
    EXPECT_EQ(fake_->Acks().back().event_id, k.event);
    EXPECT_EQ(fake_->Acks().back().outcome, "rejected") << k.event;
    EXPECT_EQ(fake_->Acks().back().reason, k.reason) << k.event;
  }
  EXPECT_EQ(Reservation("R7").reject_reason, "invalid");
  EXPECT_EQ(Reservation("R4").reject_reason, "unmapped_category");
  ExpectErr([&] { Reservation("R3"); }, store::kErrNotFound);  // "NEW" is no reservation
  // The kayak again is a duplicate; the modification raised one work item.
  size_t acks = fake_->Acks().size();
  // Repeats the e7 row above field by field: a message that was rejected is also handled only
  // once.
  ext::ChannelReservation kayak = New("e7", "R7");
  kayak.hull_type = "kayak";
  Apply(kayak);
  EXPECT_EQ(fake_->Acks().size(), acks);
  // The work item is found by the id of the stored reservation, not by the channel's reference.
  EXPECT_EQ(store::GetWorkItemState(ctx_, db(), marina_, "channel_modify", r1.id).status, "open");

  // Messages without usable ids are refused and recorded nowhere.
  int64_t events = Count("SELECT COUNT(*) FROM channel_events");
  // One event id is 129 bytes long, the other message has no reference. Both throw, unlike the
  // rejections above, which are acknowledged and do not throw.
  for (auto [event, ref] : {std::pair<std::string, std::string>{std::string(129, 'e'), "R9"},
                            {"e10", ""}}) {
    ExpectErr([&] { Apply(New(event, ref)); }, kErrInvalidReservation);
  }
  EXPECT_EQ(Count("SELECT COUNT(*) FROM channel_events"), events);

  // The cancellation cancels the reservation and its transit.
  ext::ChannelReservation cancel = New("e11", "R1");
  cancel.kind = "cancel";
  Apply(cancel);
  EXPECT_EQ(Reservation("R1").status, "cancelled");
  EXPECT_EQ(store::GetContract(ctx_, db(), marina_, r1.contract_id).status, "cancelled");
  EXPECT_EQ(fake_->Acks().back().outcome, "accepted");
}

// Covers the three ends of a pull: all messages dealt with, a failing driver, and a manual sync
// that goes on to push.
TEST_P(ChannelTest, PullKeepsItsCursorUntilEveryMessageApplied) {
  Connect();
  ext::ChannelReservation bad = New("", "R2");  // can never apply: skipped, cursor moves
  ext::ChannelReservation paid = New("p3", "R3");
  paid.paid_to_channel = true;
  paid.arrival = "2025-07-10";
  paid.departure = "2025-07-12";
  // The fake channel's cursor counts the messages handed out, so after these three it stands at
  // "3", including the one that was skipped.
  fake_->Inject({New("p1", "R1"), bad, paid});
  channels_->RunPull(ctx_);
  store::ChannelConnection row = Row();
  EXPECT_EQ(row.pull_cursor, "3");
  EXPECT_EQ(row.last_error, "");
  EXPECT_EQ(row.last_pull_at, now_);
  EXPECT_EQ(store::GetContract(ctx_, db(), marina_, Reservation("R3").contract_id).status,
            "confirmed");

  // A failing driver keeps the cursor and leaves its code; the job reports nothing.
  db().Exec(ctx_, "UPDATE channel_connections SET pull_cursor = '-1'");
  channels_->RunPull(ctx_);
  EXPECT_EQ(Row().pull_cursor, "-1");
  EXPECT_EQ(Row().last_error, "channel_error");

  // A manual sync pulls and pushes; the pushes carry the mapped categories.
  db().Exec(ctx_, "UPDATE channel_connections SET pull_cursor = '3'");
  fake_->Inject({New("p4", "R4")});
  SyncResult s = channels_->Sync(ctx_, owner_, marina_.ID(), "fake");
  EXPECT_EQ(s.pulled, 1);
  EXPECT_EQ(s.booked, 1);
  EXPECT_TRUE(s.pushed);
  auto [avail, rates] = fake_->Pushed();
  // One message of each kind: RunPull pushes nothing, and a manual sync sends the rates along with
  // the availability.
  ASSERT_EQ(avail.size(), 1u);
  ASSERT_EQ(rates.size(), 1u);
  EXPECT_EQ(avail[0].marina_ref, "M-7");
  ASSERT_EQ(avail[0].categories.size(), 2u);
  // The categories follow the map's key order, so "GOLD" is at index 0 and "STD" at index 1.
  const ext::ChannelCategory& std_cat = avail[0].categories[1];
  EXPECT_EQ(std_cat.code, "STD");
  ASSERT_EQ(std_cat.nights.size(), 3u);
  EXPECT_EQ(std_cat.nights[0].night, "2025-06-15");
  EXPECT_GT(std_cat.nights[0].units, 0);
  // Availability carries no price; the cents appear only in the rates checked below.
  EXPECT_EQ(std_cat.nights[0].cents, 0);
  EXPECT_GT(rates[0].categories[1].nights[0].cents, 0);
  EXPECT_TRUE(avail[0].categories[0].nights.empty());  // "gold" is no marina category
}

// Each step relies on the marks and push times left by the one before. The clock moves by only one
// minute in all, so no later RunPush becomes a full one.
TEST_P(ChannelTest, PushFollowsTheDirtyMarks) {
  Connect();
  Connect("hooked");
  channels_->RunPush(ctx_);  // first run: both full
  EXPECT_EQ(fake_->Pushed().first.size(), 1u);
  EXPECT_FALSE(Row().push_dirty);
  channels_->RunPush(ctx_);
  EXPECT_EQ(fake_->Pushed().first.size(), 1u);  // clean and fully pushed: nothing

  // Events of the ledger mark the marina; others do not.
  ext::Event ev{"1", "customer.created", 1, org_id_, marina_.ID(), now_, "{}"};
  channels_->Handle(ctx_, ev);
  EXPECT_FALSE(Row().push_dirty);
  ev.type = "occupancy.allocated";
  // The type would now mark, but the id is malformed: the call has to return quietly and not
  // throw.
  ev.marina_id = "not-a-uuid";
  channels_->Handle(ctx_, ev);
  ev.marina_id = marina_.ID();
  channels_->Handle(ctx_, ev);
  EXPECT_TRUE(Row().push_dirty);

  // A failed push keeps the mark and leaves its code.
  fake_->FailPush(errors::Wrap("fake", Error(ext::kErrNotSupported)));
  channels_->RunPush(ctx_);
  EXPECT_TRUE(Row().push_dirty);
  EXPECT_EQ(Row().last_error, "not_supported");
  fake_->FailPush(std::nullopt);
  clock_.Advance(1min);
  channels_->RunPush(ctx_);
  EXPECT_FALSE(Row().push_dirty);
  EXPECT_EQ(Row().last_error, "");
  // `now_` stays at the fixture's start time; only the clock advanced.
  EXPECT_EQ(Row().last_push_at, now_ + 1min);
  EXPECT_EQ(fake_->Pushed().second.size(), 1u);  // rates only on the full push

  // A change marked while a push sends what it computed before survives that push.
  hooked_->during_push = [&] { channels_->MarkDirty(ctx_, marina_.ID()); };
  // Both connections are clean by now, so without this event the run would push nothing and the
  // hook would not fire.
  channels_->Handle(ctx_, ev);
  channels_->RunPush(ctx_);
  EXPECT_TRUE(Row("hooked").push_dirty);
  hooked_->during_push = nullptr;
  channels_->RunPush(ctx_);
  EXPECT_FALSE(Row("hooked").push_dirty);

  // A manual sync meeting the pull job on the same connection is refused; the job's guard is
  // released when it ends, also when the driver fails.
  bool refused = false;
  // The hook runs on the thread that is pulling, so Sync meets a guard held further up its own
  // call stack. It has to be refused at once; a guard that waited would hang here.
  hooked_->during_pull = [&] {
    try {
      channels_->Sync(ctx_, owner_, marina_.ID(), "hooked");
    } catch (const Error& e) {
      refused = errors::Is(e, kErrSyncRunning);
    }
    // Makes the outer pull fail as well, so that the last sync can show the guard was released.
    throw Error("hooked: down");
  };
  channels_->RunPull(ctx_);
  EXPECT_TRUE(refused);
  EXPECT_EQ(Row("hooked").last_error, "channel_error");
  hooked_->during_pull = nullptr;
  EXPECT_TRUE(channels_->Sync(ctx_, owner_, marina_.ID(), "hooked").pushed);
}

// Runs the TEST_P cases above on the database engines; without it they would have no instances.
VORLO_DB_SUITE(ChannelTest);

TEST(ChannelWire, ErrorCodesAndPayloadHash) {
  // Turns the optional error into the exception pointer ErrorCode takes; no error becomes a null
  // pointer.
  auto code = [](const std::optional<Error>& e) {
    if (!e) return ErrorCode(nullptr);
    return ErrorCode(std::make_exception_ptr(*e));
  };
  EXPECT_EQ(code(std::nullopt), "");
  EXPECT_EQ(code(errors::Wrap("drv", Error(ext::kErrNotSupported))), "not_supported");
  EXPECT_EQ(code(Error(kErrDeadlineExceeded)), "timeout");
  EXPECT_EQ(code(Error("drv: refused")), "channel_error");

  ext::ChannelReservation r;
  r.kind = "new";
  r.category_code = "A<B";
  r.arrival = "2025-07-01";
  r.departure = "2025-07-04";
  r.loa_cm = 1000;
  r.beam_cm = 350;
  r.amount_cents = 12345;
  r.paid_to_channel = true;
  r.guest.email = "not@hashed.example";
  // SHA-256 of {"Kind":"new","Category":"A\u003cB","Arrival":"2025-07-01",
  // "Departure":"2025-07-04","LOA":1000,"Beam":350,"Draft":0,"Amount":12345,"Paid":true}
  EXPECT_EQ(PayloadHash(r),
            crypto::SHA256Hex(R"({"Kind":"new","Category":"A\u003cB","Arrival":"2025-07-01",)"
                              R"("Departure":"2025-07-04","LOA":1000,"Beam":350,"Draft":0,)"
                              R"("Amount":12345,"Paid":true})"));
  ext::ChannelReservation other = r;
  // Neither the guest nor the event id goes into the hash, so the same booking sent again under
  // another id hashes alike.
  other.guest.email.clear();
  other.event_id = "x";
  EXPECT_EQ(PayloadHash(other), PayloadHash(r));
}

}  // namespace
}  // namespace vorlo::channel
