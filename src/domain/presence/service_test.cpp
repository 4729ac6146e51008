// Presence recording through the service on both engines: the state table against stored
// states, the allocation a recording finds, hooks, audit and events, idempotent replays,
// offline replays, the sensor watch's recordings and the list.
#include "domain/presence/service.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "domain/audit/audit.h"
#include "domain/auth/errors.h"
#include "domain/event/outbox.h"
#include "domain/event/testing_test.h"
#include "domain/occupancy/harbour_fixture_test.h"
#include "crypto/keyring.h"
#include "domain/document/errors.h"
#include "domain/presence/errors.h"
#include "filestore/store.h"
#include "reqctx/reqctx.h"
#include "store/allocations.h"

namespace vorlo::presence {
namespace {

using calendar::Date;

Date PresenceDay(int d) { return Date::FromCivil(2025, 6, 15).AddDays(d); }

// Shifts of 24, 16, 8 and 0 put the highest byte first, as PNG stores its integers: 13 becomes 00
// 00 00 0d.
void PresenceBE32(std::string& s, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) s.push_back(static_cast<char>((v >> shift) & 0xff));
}

// The head of a PNG of w × h pixels, as far as sniffing reads it.
std::string PresencePNG(uint32_t w, uint32_t h) {
  std::string s("\x89PNG\r\n\x1A\n", 8);
  PresenceBE32(s, 13);
  std::string chunk = "IHDR";
  PresenceBE32(chunk, w);
  PresenceBE32(chunk, h);
  // The explicit length keeps the three zero bytes; built from the bare literal, the string would
  // end after the second byte and the chunk would be too short.
  chunk += std::string("\x08\x06\x00\x00\x00", 5);
  s += chunk;
  // The checksum covers the chunk's type and data but not its length field: 4 bytes of type, 4 of
  // width, 4 of height and 5 more make the 17.
  PresenceBE32(s, static_cast<uint32_t>(
                      crc32(0, reinterpret_cast<const Bytef*>(chunk.data()), 17)));
  // The tail is no real image data. Two calls with the same size give identical bytes, and another
  // width gives other bytes, which the photo test uses to tell a repeated upload from a new photo.
  return s + "pixels";
}

// The hooks as the contracts would see them.
class RecordingHooks final : public ContractHooks {
 public:
  // Logs the id and nothing else, so the contract's stored status stays as the test inserted it.
  void OnArrivalTx(const Context&, store::Runner&, const store::MarinaScope&,
                   const auth::Principal*, std::string_view contract_id) const override {
    calls.push_back("arrival " + std::string(contract_id));
  }
  // The night is logged too, because it is the first night the contracts would release and a wrong
  // one would free or keep the wrong nights.
  void OnDepartureTx(const Context&, store::Runner&, const store::MarinaScope&,
                     const auth::Principal*, std::string_view contract_id,
                     Date night) const override {
    calls.push_back("departure " + std::string(contract_id) + " " + night.String());
  }
  // The walk-in as the test lets it happen: `walk_in` plays the contracts' transaction.
  void UnexpectedTransit(const Context& ctx, const auth::Principal&, std::string_view,
                         const WalkIn& in, const WalkInRecorder& record) const override {
    // Logged before the callback runs, so an attempt that the callback makes fail is still
    // counted.
    walk_ins.push_back(in);
    // Without a callback `record` is never called, and no arrival is written for the walk-in.
    if (walk_in) walk_in(ctx, record);
  }
  // Mutable because the hook methods are const. The lists live outside the database, so a rollback
  // does not remove their entries, and they have no lock: tests that record from several threads
  // must not reach a hook.
  mutable std::vector<std::string> calls;
  mutable std::vector<WalkIn> walk_ins;
  std::function<void(const Context&, const WalkInRecorder&)> walk_in;
};

// Turns a refusal into comparable text. A validation error becomes "field:code " for each field in
// order, with a space after the last one too, so expected strings end in a space; another Error
// gives its message. No error gives an empty string, which fails against any expected message, and
// exceptions of other types pass through to the test framework.
std::string ErrorOf(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const Error& e) {
    // Tested before the plain message, since only the typed error carries the separate fields and
    // codes.
    if (auto* v = errors::As<auth::ValidationError>(e)) {
      std::string out;
      for (const auth::FieldError& f : v->fields) out += f.field + ":" + f.code + " ";
      return out;
    }
    return e.what();
  }
  return {};
}

// Berths B1..B3 on one map (the marina in UTC), a vessel and a second one.
class PresenceTest : public event::testing::DBTest {
 protected:
  void SetUp() override {
    DBTest::SetUp();
    // mkdtemp overwrites the six X characters in place, so it needs a writable buffer of the
    // test's own; the resulting name is unique, and parallel runs do not share a directory.
    std::string tmpl =
        (std::filesystem::temp_directory_path() / "vorlo-presence-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    files_ = std::make_unique<filestore::Store>(filestore::Store::New(dir_, keys_));
    // The service receives plain pointers to fixture members and owns none of them. The store must
    // therefore exist before this line, and the members must outlive the service.
    svc_ = std::make_unique<Service>(Deps{.db = &db(), .clock = &clock_, .audit = &audit_,
                                          .outbox = &outbox_, .contracts = &hooks_,
                                          .keys = &keys_, .files = files_.get()});
    // The empty user id is this principal's identity in the photo links as well; the link test
    // makes a different caller by changing only that id.
    owner_ = auth::Principal{.kind = "user", .user_id = "", .grants = {{org_id_, marina_.ID(),
                                                                         auth::Role::kOwner}}};
    harbour_ = occupancy::testing::AddLedgerHarbour(ctx_, db(), marina_, now_);
    vessel_ = AddVessel("Aria");
    other_vessel_ = AddVessel("Brezza");
  }

  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Walks every level below the directory and counts regular files only, so folders the store
  // creates do not disturb the number.
  int64_t Blobs() {
    int64_t n = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir_)) {
      n += e.is_regular_file() ? 1 : 0;
    }
    return n;
  }

  // Inserted directly, without a presence: the vessel has no current state until its first
  // recording, which is why a first departure is accepted as well as a first arrival.
  std::string AddVessel(std::string_view name) {
    std::string id = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO vessels (id, marina_id, name, loa_cm, beam_cm, created_at, "
              "updated_at) VALUES (?, ?, ?, 1000, 350, ?, ?)",
              {id, marina_.ID(), name, now_, now_});
    return id;
  }

  // A contract of the vessel with a line on berth `b` and its allocation over first..last.
  std::pair<std::string, store::Allocation> Stay(const std::string& vessel, int b, int first,
                                                 int last, std::string_view kind = "transit",
                                                 std::string_view term = "",
                                                 std::string_view status = "held",
                                                 std::string_view customer = "") {
    std::string contract = store::NewID(), line = store::NewID();
    // `last` is a night, while the contract ends on the morning after it: Stay(v, 0, 0, 2) starts
    // on 15 June, has its last night on 17 June and ends on 18 June. The number is raised before
    // use, so the third stay of a test has number 3.
    db().Exec(ctx_,
              "INSERT INTO contracts (id, marina_id, kind, term, number, year, status, "
              "vessel_id, customer_id, starts_on, ends_on, created_at, updated_at) VALUES "
              "(?, ?, ?, ?, ?, 2025, ?, ?, ?, ?, ?, ?, ?)",
              {contract, marina_.ID(), kind, store::Value::OrNull(term), ++contracts_, status,
               vessel, store::Value::OrNull(customer), PresenceDay(first), PresenceDay(last + 1),
               now_, now_});
    db().Exec(ctx_,
              "INSERT INTO contract_lines (id, marina_id, contract_id, seq, line_kind, "
              "resource_type, resource_id, created_at, updated_at) VALUES "
              "(?, ?, ?, 1, 'resource', 'berth', ?, ?, ?)",
              {line, marina_.ID(), contract, harbour_.berths[static_cast<size_t>(b)], now_,
               now_});
    // The allocation repeats the line's berth and the vessel, because a recording looks for the
    // vessel's allocation by night. Both of its bounds are nights that the vessel lies there, so
    // the end is not moved by a day as it is for the contract.
    store::Allocation a;
    a.id = store::NewID();
    a.contract_line_id = line;
    a.vessel_id = vessel;
    a.resource_type = "berth";
    a.resource_id = harbour_.berths[static_cast<size_t>(b)];
    a.map_id = harbour_.map_id;
    a.first_night = PresenceDay(first);
    a.last_night = PresenceDay(last);
    // Allocations name their kind differently from contracts: a mooring's nights are "contract",
    // those of other kinds here are "transit".
    a.kind = kind == "mooring" ? "contract" : "transit";
    a.created_at = a.updated_at = now_;
    store::InsertAllocation(ctx_, db(), marina_, a);
    return {contract, a};
  }

  // Leaves allocation, instant and idempotency key unset, so the service has to find the stay
  // itself and take the time from the clock. An empty vessel means Aria.
  Input Event(std::string event, std::string vessel = "") const {
    Input in;
    in.vessel_id = vessel.empty() ? vessel_ : vessel;
    in.event = std::move(event);
    return in;
  }

  // Reads the row without checking that there is one, so it suits only queries such as a plain
  // COUNT, which answer a row even for an empty table.
  int64_t Count(std::string_view sql) { return db().QueryRow(ctx_, sql)->Int(0); }
  // An empty string stands for a vessel that has no state row yet, the same value the audit entry
  // shows as the state before a first recording.
  std::string State(const std::string& vessel) {
    auto row = db().QueryRow(ctx_, "SELECT state FROM vessel_presence WHERE vessel_id = ?",
                             {vessel});
    return row ? row->Text(0) : "";
  }
  // Needs at least one event in the outbox, since the row is used unchecked; tests call it after a
  // recording that writes one.
  std::string LastEventType() {
    return db().QueryRow(ctx_, "SELECT type FROM outbox_events ORDER BY id DESC")->Text(0);
  }
  // The data of the newest event (the payload's "data" when it is an envelope).
  nlohmann::json LastEventData() {
    nlohmann::json payload = nlohmann::json::parse(
        db().QueryRow(ctx_, "SELECT payload FROM outbox_events ORDER BY id DESC")->Text(0));
    return payload.contains("data") ? payload["data"] : payload;
  }

  // The order of these members matters. They are destroyed from the last to the first, so the
  // service goes before the hooks, writers, store and keys it points to.
  crypto::KeyRing keys_ = crypto::ParseKeyRing(crypto::GenerateKey());
  std::string dir_;
  std::unique_ptr<filestore::Store> files_;
  // The outbox and the audit writer share the service's clock, so one Set moves all three
  // together.
  event::Outbox outbox_{clock_};
  audit::Writer audit_{clock_};
  RecordingHooks hooks_;
  std::unique_ptr<Service> svc_;
  auth::Principal owner_;
  occupancy::testing::LedgerHarbour harbour_;
  std::string vessel_, other_vessel_;
  int contracts_ = 0;
};
VORLO_DB_SUITE(PresenceTest);

// Follows one vessel through departed, arrived, hauled out and launched, with a refused step after
// each of the first two.
TEST_P(PresenceTest, RecordingsMoveTheStateAndFindTheirStay) {
  // The stay's last night was yesterday: this morning's departure belongs to it.
  auto [contract, stay] = Stay(vessel_, 0, -3, -1);
  Input out = Event("departed");
  out.expected_return_on = PresenceDay(5);
  // The stay covers the nights of 12 to 14 June and the departure falls on the 15th. The stay is
  // found because a departure tries the night before first; a search for the 15th alone would miss
  // it.
  Result r = svc_->Record(ctx_, owner_, marina_.ID(), out);
  EXPECT_EQ(r.presence.row.allocation_id, stay.id);
  EXPECT_EQ(r.presence.row.contract_id, contract);
  // The row keeps the night of the event, not the last night of the stay it belongs to, and the
  // hook below gets the same date.
  EXPECT_EQ(r.presence.row.night, PresenceDay(0));
  EXPECT_EQ(r.presence.row.at, now_);
  EXPECT_EQ(r.presence.row.source, "staff");
  EXPECT_EQ(r.presence.vessel.name, "Aria");
  EXPECT_EQ(r.contract_id, contract);
  EXPECT_EQ(hooks_.calls, (std::vector<std::string>{"departure " + contract + " 2025-06-15"}));
  EXPECT_EQ(State(vessel_), "out");
  EXPECT_EQ(db().QueryRow(ctx_, "SELECT expected_return_on FROM vessel_presence")->DateAt(0),
            PresenceDay(5));
  EXPECT_EQ(LastEventType(), "presence.departed");
  // The whole object is compared, so an added, renamed or missing key fails the test as surely as
  // a wrong value.
  EXPECT_EQ(LastEventData(), nlohmann::json::parse(
                                 R"({"presence_id":")" + r.presence.row.id + R"(","vessel_id":")" +
                                 vessel_ + R"(","allocation_id":")" + stay.id +
                                 R"(","contract_id":")" + contract + R"(","resource_ids":[")" +
                                 harbour_.berths[0] + R"("],"map_id":")" + harbour_.map_id +
                                 R"(","night":"2025-06-15"})"));
  auto audit = db().QueryRow(ctx_, "SELECT action, entity_type, diff FROM audit_log");
  EXPECT_EQ(audit->Text(0), "presence.record");
  EXPECT_EQ(nlohmann::json::parse(audit->Text(2))["from_state"], "") << audit->Text(2);

  // A second departure is refused and leaves nothing.
  EXPECT_EQ(ErrorOf([&] { svc_->Record(ctx_, owner_, marina_.ID(), Event("departed")); }),
            "presence: invalid transition");
  // Still the one row of the first departure: the vessel was already out, and the refusal happened
  // without a second insert.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM presences"), 1);

  // An arrival without a stay tonight: no allocation, an empty resource list, no hook; the
  // expected return is cleared.
  r = svc_->Record(ctx_, owner_, marina_.ID(), Event("arrived"));
  EXPECT_TRUE(r.presence.row.allocation_id.empty());
  EXPECT_TRUE(r.contract_id.empty());
  // Without an allocation the resource list is present but empty, whereas the map key is left out
  // altogether; readers of the event have to handle both forms.
  EXPECT_EQ(LastEventData()["resource_ids"], nlohmann::json::array());
  EXPECT_FALSE(LastEventData().contains("map_id"));
  EXPECT_EQ(hooks_.calls.size(), 1u);
  EXPECT_TRUE(db().QueryRow(ctx_, "SELECT expected_return_on FROM vessel_presence")->IsNull(0));
  // Launching starts from ashore, and the vessel is in port at this point.
  EXPECT_EQ(ErrorOf([&] { svc_->Record(ctx_, owner_, marina_.ID(), Event("launched")); }),
            "presence: invalid transition");
  // Haul-out and launch write no event.
  int64_t events = Count("SELECT COUNT(*) FROM outbox_events");
  svc_->Record(ctx_, owner_, marina_.ID(), Event("hauled_out"));
  EXPECT_EQ(State(vessel_), "ashore");
  r = svc_->Record(ctx_, owner_, marina_.ID(), Event("launched"));
  EXPECT_EQ(State(vessel_), "in_port");
  EXPECT_TRUE(r.contract_id.empty());
  EXPECT_EQ(Count("SELECT COUNT(*) FROM outbox_events"), events);
  // One entry for each accepted recording: departed, arrived, hauled out and launched. The two
  // refused attempts in between added none.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log"), 4);
}

TEST_P(PresenceTest, RefusalsLeaveNothing) {
  auto [contract, stay] = Stay(vessel_, 0, 0, 2);
  auto [other_contract, other_stay] = Stay(other_vessel_, 1, 0, 2);
  // Every field is wrong at once, to show that validation collects all errors instead of stopping
  // at the first. The expected resource counts twice: it is too long, and it is named without an
  // allocation.
  Input bad = Event("docked");
  bad.notes = std::string(1001, 'x');
  // One microsecond beyond the tolerated ten minutes; the end of this test accepts exactly ten.
  bad.at = now_ + std::chrono::minutes(10) + std::chrono::microseconds(1);
  bad.expected_return_on = PresenceDay(3);
  bad.expected_resource_id = std::string(37, 'r');
  EXPECT_EQ(ErrorOf([&] { svc_->Record(ctx_, owner_, marina_.ID(), bad); }),
            "event:invalid notes:too_long at:in_the_future expected_return_on:not_allowed "
            "expected_resource_id:requires_allocation expected_resource_id:too_long ");
  struct Case {
    const char* name;
    std::function<void(Input&)> edit;
    std::string want;
  };
  // The first three answer alike, so a caller cannot tell a stay of another vessel from one that
  // does not exist. In the last the stay is the vessel's own, but the caller believes it is on B3
  // while it is on B1.
  const Case cases[] = {
      {"another vessel's stay", [&](Input& in) { in.allocation_id = other_stay.id; },
       "auth: not found"},
      {"a malformed allocation", [&](Input& in) { in.allocation_id = "x"; }, "auth: not found"},
      {"an unknown vessel", [&](Input& in) { in.vessel_id = store::NewID(); }, "auth: not found"},
      {"the stay moved", [&](Input& in) {
         in.allocation_id = stay.id;
         in.expected_resource_id = harbour_.berths[2];
       }, "presence: allocation changed"},
  };
  // Each case starts from a fresh input, so one edit cannot carry over into the next.
  for (const Case& c : cases) {
    Input in = Event("arrived");
    c.edit(in);
    EXPECT_EQ(ErrorOf([&] { svc_->Record(ctx_, owner_, marina_.ID(), in); }), c.want) << c.name;
  }
  // The counts cannot be negative, so a sum of 0 proves that all four tables are empty.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM presences") + Count("SELECT COUNT(*) FROM audit_log") +
                Count("SELECT COUNT(*) FROM outbox_events") +
                Count("SELECT COUNT(*) FROM vessel_presence"),
            0);

  // The changed allocation names where the vessel lies tonight.
  Input moved = Event("arrived");
  moved.allocation_id = stay.id;
  moved.expected_resource_id = harbour_.berths[2];
  try {
    svc_->Record(ctx_, owner_, marina_.ID(), moved);
  } catch (const Error& e) {
    // The typed error carries the current berth's id and code, which the message alone does not,
    // so a client can show where the vessel really lies.
    auto* changed = errors::As<AllocationChangedError>(e);
    ASSERT_NE(changed, nullptr);
    EXPECT_EQ(changed->current_resource_id, harbour_.berths[0]);
    EXPECT_EQ(changed->current_resource_code, "B1");
  }
  // At the edges: notes of 1000 characters and an instant 10 minutes ahead are accepted.
  Input edge = Event("arrived");
  // The raw text has 1003 characters. It passes because surrounding blanks are cut before the
  // length is checked, and the stored notes are the trimmed 1000.
  edge.notes = "  " + std::string(1000, 'n') + "\n";
  edge.at = now_ + std::chrono::minutes(10);
  edge.allocation_id = stay.id;
  edge.expected_resource_id = harbour_.berths[0];
  Result r = svc_->Record(ctx_, owner_, marina_.ID(), edge);
  EXPECT_EQ(r.presence.row.notes, std::string(1000, 'n'));
}

// Covers two kinds of repetition: the same request sent again with its key, and a request queued
// while the device was offline.
TEST_P(PresenceTest, IdempotentAndOfflineReplays) {
  auto [contract, stay] = Stay(vessel_, 0, 0, 2);
  Input in = Event("arrived");
  in.idempotency_key = "k-1";
  in.notes = "at the fuel dock";
  Result first = svc_->Record(ctx_, owner_, marina_.ID(), in);
  // The vessel is in port now, yet the replay answers the same presence.
  Result again = svc_->Record(ctx_, owner_, marina_.ID(), in);
  EXPECT_EQ(again.presence.row.id, first.presence.row.id);
  // No hook moves the contract a second time; the id comes from the stored row.
  EXPECT_EQ(again.contract_id, contract);
  in.notes = "elsewhere";
  EXPECT_EQ(ErrorOf([&] { svc_->Record(ctx_, owner_, marina_.ID(), in); }),
            "presence: idempotency key reused with a different input");
  // Three calls with one key, of which one recorded, one was answered from the stored row and one
  // was refused: a single row, audit entry and event remain.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM presences"), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log"), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM outbox_events"), 1);

  // Offline replays: only arrivals and departures naming allocation and expected resource.
  auto info = std::make_shared<reqctx::Info>();
  // The queued instant travels in the request context, not in the input. Its presence alone marks
  // a call as an offline replay.
  info->offline_queued_at = now_ - std::chrono::hours(2);
  Context offline = reqctx::With(ctx_, info);
  Input away = Event("departed");
  EXPECT_EQ(ErrorOf([&] { svc_->Record(offline, owner_, marina_.ID(), away); }),
            "presence: not allowed offline");
  // Naming the stay and the berth the device last saw lets the service detect that the vessel was
  // moved while the request waited.
  away.allocation_id = stay.id;
  away.expected_resource_id = harbour_.berths[0];
  Result queued = svc_->Record(offline, owner_, marina_.ID(), away);
  // The input names no instant, so the event is dated two hours back, when it was queued, and not
  // at the time of the replay.
  EXPECT_EQ(queued.presence.row.at, info->offline_queued_at);
  EXPECT_EQ(ErrorOf([&] { svc_->Record(offline, owner_, marina_.ID(), Event("hauled_out")); }),
            "presence: not allowed offline");
}

// Sets up three stays that differ in kind and term, so that the contract decides which of them a
// sensor may touch.
TEST_P(PresenceTest, SensorRecordings) {
  auto [annual, mooring] = Stay(vessel_, 0, -30, 300, "mooring", "annual", "active");
  auto [seasonal, summer] = Stay(other_vessel_, 1, -30, 60, "mooring", "seasonal", "active");
  auto [transit, visit] = Stay(other_vessel_, 2, 0, 2);
  // The sensor entry point joins a transaction that its caller opens, so each call here gets its
  // own and a refusal undoes only that one.
  auto record = [&](const std::string& vessel, const store::Allocation& a, const char* event) {
    return db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
      return svc_->RecordSensorTx(c, tx, marina_.ID(), org_id_, vessel, a.id, event, now_);
    });
  };
  // A seasonal mooring and a transit, both covering tonight: one fails on its term, the other on
  // its kind.
  for (const store::Allocation* a : {&summer, &visit}) {
    EXPECT_EQ(ErrorOf([&] { record(other_vessel_, *a, "arrived"); }),
              "presence: sensor presence not allowed");
  }
  // The allocation is the permitted annual one, so the event alone is the reason for the refusal.
  EXPECT_EQ(ErrorOf([&] { record(vessel_, mooring, "hauled_out"); }),
            "presence: sensor presence not allowed");
  store::Presence p = record(vessel_, mooring, "departed");
  EXPECT_EQ(p.source, "sensor");
  EXPECT_TRUE(p.user_id.empty());
  EXPECT_EQ(p.contract_id, annual);
  // The contract is known and stored on the row, yet no hook runs; the same departure recorded by
  // staff would have called one.
  EXPECT_TRUE(hooks_.calls.empty());
  // Reading the first audit row is enough, since the three refused attempts wrote none.
  EXPECT_EQ(db().QueryRow(ctx_, "SELECT actor_type FROM audit_log")->Text(0), "system");
  EXPECT_EQ(State(vessel_), "out");
}

// Both threads may read "in port" before either writes. Exactly one may win, so the state check
// and the write have to exclude each other.
TEST_P(PresenceTest, TwoDeparturesAtOnceOneRefused) {
  svc_->Record(ctx_, owner_, marina_.ID(), Event("arrived"));
  // Atomic because both threads may raise it.
  std::atomic<int> refused{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 2; ++i) {
    threads.emplace_back([&] {
      try {
        // Each thread uses a context of its own. No stay exists, so no hook is called and the
        // unlocked call list is not touched from two threads.
        svc_->Record(Context{}, owner_, marina_.ID(), Event("departed"));
      } catch (const Error& e) {
        // Only the transition error counts. A lock or connection error would leave the counter too
        // low and fail the check after the join.
        if (errors::Is(e, kErrInvalidTransition)) ++refused;
      }
    });
  }
  // Joined before the counter is read, and before the locals that the threads use by reference go
  // away.
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(refused.load(), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM presences WHERE event = 'departed'"), 1);
}

TEST_P(PresenceTest, ListOfOneNight) {
  Input in = Event("arrived");
  in.notes = "private";
  svc_->Record(ctx_, owner_, marina_.ID(), in);
  svc_->Record(ctx_, owner_, marina_.ID(), Event("arrived", other_vessel_));
  // Moves today to 16 June, so Aria's departure belongs to another night than the two arrivals.
  clock_.Set(now_ + std::chrono::hours(24));
  svc_->Record(ctx_, owner_, marina_.ID(), Event("departed"));
  // Today is the 16th now: one row; the 15th has two, newest first.
  EXPECT_EQ(svc_->List(ctx_, owner_, marina_.ID(), std::nullopt, "", "", 0).items.size(), 1u);
  ViewPage day = svc_->List(ctx_, owner_, marina_.ID(), PresenceDay(0), "", "", 0);
  ASSERT_EQ(day.items.size(), 2u);
  // Both arrivals carry the same instant, as the clock did not move between them, so Brezza comes
  // first because hers was recorded later.
  EXPECT_EQ(day.items[0].vessel.name, "Brezza");
  EXPECT_EQ(day.items[1].row.notes, "private");
  EXPECT_EQ(svc_->List(ctx_, owner_, marina_.ID(), PresenceDay(0), vessel_, "", 0).items.size(),
            1u);
  EXPECT_TRUE(svc_->List(ctx_, owner_, marina_.ID(), PresenceDay(0), "x", "", 0).items.empty());
  // A page of one forces a cursor; following it must give Aria, neither repeating Brezza nor
  // skipping a row. The limit of 0 in the other calls means the default size.
  ViewPage first = svc_->List(ctx_, owner_, marina_.ID(), PresenceDay(0), "", "", 1);
  EXPECT_EQ(first.items.size(), 1u);
  EXPECT_EQ(svc_->List(ctx_, owner_, marina_.ID(), PresenceDay(0), "", first.next_cursor, 1)
                .items[0]
                .vessel.name,
            "Aria");
  // Without customers.read the notes are blank.
  std::optional<auth::Principal> reader;
  // Searches the roles for one that may see the map but not the customers, so the test does not
  // depend on a role's name and fails at the assertion below if no such role is left.
  for (int r = 1; r <= auth::kRoleCount && !reader; ++r) {
    auth::Principal p{.kind = "user", .user_id = "",
                      .grants = {{org_id_, marina_.ID(), static_cast<auth::Role>(r)}}};
    if (p.Can(org_id_, marina_.ID(), auth::Permission::kMapView) &&
        !p.Can(org_id_, marina_.ID(), auth::Permission::kCustomersRead)) {
      reader = p;
    }
  }
  ASSERT_TRUE(reader);
  day = svc_->List(ctx_, *reader, marina_.ID(), PresenceDay(0), "", "", 0);
  // Index 1 is Aria, the row whose notes the owner read as "private" above.
  EXPECT_EQ(day.items[1].row.notes, "");
}

// One vessel for each situation: expected in, expected out, away from its berth, and present
// without a booking.
TEST_P(PresenceTest, MovementsBoardOfADay) {
  std::string customer = store::NewID();
  db().Exec(ctx_,
            "INSERT INTO customers (id, marina_id, kind, first_name, last_name, created_at, "
            "updated_at) VALUES (?, ?, 'person', 'Ada', 'Rossi', ?, ?)",
            {customer, marina_.ID(), now_, now_});
  std::string corsaro = AddVessel("Corsaro"), walk_in = AddVessel("Delfino");
  // Aria arrives today; Brezza (arrived) leaves this morning at 09:30; Corsaro holds B3 for
  // the year and went out yesterday.
  auto [arriving, a1] = Stay(vessel_, 0, 0, 2, "transit", "", "confirmed", customer);
  // Her last night was 14 June, so the contract ends on the 15th and puts her among today's
  // departures.
  auto [leaving, b1] = Stay(other_vessel_, 1, -3, -1, "transit", "", "arrived", customer);
  db().Exec(ctx_, "UPDATE contracts SET expected_departure_time = '09:30' WHERE id = ?",
            {leaving});
  // The third stay of this test, hence number 3 and the code ORM-2025-0003 expected below.
  auto [annual, c1] = Stay(corsaro, 2, -30, 300, "mooring", "annual", "active", customer);
  // Set back a day so that the departure is dated 14 June, then restored; the board of the 15th
  // must show the vessel as out without listing a departure on that day.
  clock_.Set(now_ - std::chrono::hours(24));
  svc_->Record(ctx_, owner_, marina_.ID(), Event("departed", corsaro));
  clock_.Set(now_);

  auto names = [](const std::vector<Movement>& list) {
    // Packs a line into name, "@" and time, "/" and berth, leaving out what is missing:
    // "Aria@14:00/B1" has all three, while a bare "Delfino" has neither time nor berth.
    std::vector<std::string> out;
    for (const Movement& m : list) {
      out.push_back(m.vessel.name + (m.expected_time.empty() ? "" : "@" + m.expected_time) +
                    (m.resource ? "/" + m.resource->code : ""));
    }
    return out;
  };
  Movements board = svc_->Movements(ctx_, owner_, marina_.ID(), std::nullopt, "");
  EXPECT_EQ(board.date, PresenceDay(0));
  // The contract was inserted without an arrival time, so 14:00 is a default; Brezza's 09:30 was
  // set explicitly.
  EXPECT_EQ(names(board.arrivals_expected), (std::vector<std::string>{"Aria@14:00/B1"}));
  EXPECT_EQ(names(board.departures_expected), (std::vector<std::string>{"Brezza@09:30/B2"}));
  EXPECT_EQ(names(board.vessels_out), (std::vector<std::string>{"Corsaro/B3"}));
  ASSERT_TRUE(board.vessels_out[0].contract);
  EXPECT_EQ(board.vessels_out[0].contract_code, "ORM-2025-0003");
  EXPECT_TRUE(board.arrived.empty());

  // Recorded today: Aria against her transit, a walk-in without any booking.
  svc_->Record(ctx_, owner_, marina_.ID(), Event("arrived"));
  svc_->Record(ctx_, owner_, marina_.ID(), Event("arrived", walk_in));
  board = svc_->Movements(ctx_, owner_, marina_.ID(), PresenceDay(0), "");
  // Once recorded, Aria moves from the expected list to the arrived one and loses the expected
  // time.
  EXPECT_TRUE(board.arrivals_expected.empty());
  EXPECT_EQ(names(board.arrived), (std::vector<std::string>{"Aria/B1", "Delfino"}));
  // A vessel without a booking stands in both lists, so their lengths must not be added up to
  // count arrivals.
  EXPECT_EQ(names(board.arrived_without_booking), (std::vector<std::string>{"Delfino"}));
  EXPECT_FALSE(board.arrived[0].presence_id.empty());
  // On the map only rows with an allocation there; another map shows nothing.
  board = svc_->Movements(ctx_, owner_, marina_.ID(), PresenceDay(0), harbour_.map_id);
  // Delfino drops out because a map is reached through the allocation, and the vessel has none.
  EXPECT_EQ(names(board.arrived), (std::vector<std::string>{"Aria/B1"}));
  EXPECT_TRUE(board.arrived_without_booking.empty());
  EXPECT_EQ(names(board.vessels_out), (std::vector<std::string>{"Corsaro/B3"}));
  board = svc_->Movements(ctx_, owner_, marina_.ID(), PresenceDay(0), store::NewID());
  EXPECT_EQ(board.arrived.size() + board.departures_expected.size() + board.vessels_out.size(),
            0u);
  // Another day: yesterday's departure of Corsaro.
  board = svc_->Movements(ctx_, owner_, marina_.ID(), PresenceDay(-1), "");
  // The berth is known because the departure found the annual allocation, which covers that night
  // too.
  EXPECT_EQ(names(board.departed), (std::vector<std::string>{"Corsaro/B3"}));
}

TEST_P(PresenceTest, PhotosAndTheirLinks) {
  std::string id = svc_->Record(ctx_, owner_, marina_.ID(), Event("arrived")).presence.row.id;
  // Each upload reads its stream to completion at most once, so every call wraps the bytes in a
  // new one.
  auto upload = [&](std::string_view type, const std::string& bytes) {
    std::istringstream in(bytes);
    return svc_->UploadPhoto(ctx_, owner_, marina_.ID(), id, type, in);
  };
  // The presence exists but has no photo yet, and that answers the same as an unknown presence.
  EXPECT_EQ(ErrorOf([&] {
              svc_->PhotoLink(ctx_, owner_, marina_.ID(), id);
            }),
            "auth: not found");
  std::string first = upload("image/png", PresencePNG(10, 10));
  // The same bytes are recognised by their digest: same id, no second file row and no second audit
  // entry.
  EXPECT_EQ(upload("image/png", PresencePNG(10, 10)), first);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM stored_files"), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE action = 'presence.photo'"), 1);
  EXPECT_EQ(Blobs(), 1);
  // A new photo retires the old one and its blob; parameters of the type are ignored.
  std::string second = upload("Image/PNG; charset=binary", PresencePNG(20, 10));
  EXPECT_NE(second, first);
  // The retired photo keeps its row, marked as deleted, while its blob is gone from the disk, so
  // rows and blobs have to be counted differently.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM stored_files WHERE deleted_at IS NULL"), 1);
  EXPECT_EQ(Blobs(), 1);
  EXPECT_TRUE(svc_->List(ctx_, owner_, marina_.ID(), PresenceDay(0), "", "", 0)
                  .items[0]
                  .has_photo);

  struct Case {
    const char* type;
    std::string bytes;
    const char* want;
  };
  // Shows which check decides. An unsupported declared type is refused even with valid PNG bytes,
  // a supported one must match the bytes, and a width of 16385 is too large. The last body is one
  // byte over 8 MiB and no image either, and it is the size that gets reported.
  const Case cases[] = {
      {"image/webp", PresencePNG(10, 10), "document: unsupported media type"},
      {"application/pdf", "%PDF-1.4", "document: unsupported media type"},
      {"image/jpeg", PresencePNG(10, 10), "document: invalid file"},
      {"image/png", "", "document: invalid file"},
      {"image/png", PresencePNG(16385, 10), "document: invalid file"},
      {"image/png", std::string(8 * 1024 * 1024 + 1, 'x'), "document: file too large"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorOf([&] { upload(c.type, c.bytes); }), c.want) << c.type;
  }
  // None of the refused uploads left a blob or removed the current photo's.
  EXPECT_EQ(Blobs(), 1);

  // The link: a path for this caller only, whole seconds, five minutes at most.
  PhotoLink link = svc_->PhotoLink(ctx_, owner_, marina_.ID(), id);
  EXPECT_EQ(link.url.rfind("/api/admin/v1/marinas/" + marina_.ID() + "/presences/" + id +
                               "/photo/file?exp=",
                           0),
            0u);
  // The link carries its expiry in whole seconds, rounded down: made at 12:00:00.7, it ends at
  // 12:05:00 and so lasts slightly less than five minutes.
  EXPECT_EQ(link.expires_at, std::chrono::floor<std::chrono::seconds>(link.expires_at));
  EXPECT_LE(link.expires_at, now_ + std::chrono::minutes(5));
  // The number is parsed up to the "&" that starts the signature parameter.
  int64_t exp = std::stoll(link.url.substr(link.url.find("exp=") + 4));
  std::string sig = link.url.substr(link.url.find("&sig=") + 5);
  // The 32 bytes of an HMAC-SHA-256 are 256 bits; at 6 bits a character that takes 43 characters
  // without padding.
  EXPECT_EQ(sig.size(), 43u);
  Photo photo = svc_->OpenPhoto(ctx_, owner_, marina_.ID(), id, exp, sig);
  EXPECT_EQ(photo.content, PresencePNG(20, 10));
  EXPECT_EQ(photo.content_type, "image/png");
  EXPECT_EQ(photo.file_name, "presence-photo.png");
  // Same grants, different user id, so only the binding to the caller can refuse this one.
  auth::Principal other = owner_;
  other.user_id = store::NewID();
  // The replacement always differs from the original character. The first one is changed because
  // all its bits count, whereas the last of the 43 holds two spare bits.
  std::string altered = sig;
  altered[0] = altered[0] == 'A' ? 'B' : 'A';
  // Another caller, a later expiry, an altered signature, a shortened one and an empty one. All
  // get the same answer, which does not reveal what was wrong.
  const std::function<void()> refused[] = {
      [&] { svc_->OpenPhoto(ctx_, other, marina_.ID(), id, exp, sig); },
      [&] { svc_->OpenPhoto(ctx_, owner_, marina_.ID(), id, exp + 1, sig); },
      [&] { svc_->OpenPhoto(ctx_, owner_, marina_.ID(), id, exp, altered); },
      [&] { svc_->OpenPhoto(ctx_, owner_, marina_.ID(), id, exp, sig.substr(1)); },
      [&] { svc_->OpenPhoto(ctx_, owner_, marina_.ID(), id, exp, ""); },
  };
  for (const auto& fn : refused) {
    EXPECT_EQ(ErrorOf(fn), "document: download link expired or invalid");
  }
  // A link made before the photo changed opens the new one, until its expiry second.
  upload("image/png", PresencePNG(30, 10));
  // The signature covers marina, presence, caller and expiry but not the file, so the link follows
  // the presence to its current photo.
  EXPECT_EQ(svc_->OpenPhoto(ctx_, owner_, marina_.ID(), id, exp, sig).content,
            PresencePNG(30, 10));
  // Set exactly to the expiry: that instant is already too late.
  clock_.Set(link.expires_at);
  EXPECT_EQ(ErrorOf([&] { svc_->OpenPhoto(ctx_, owner_, marina_.ID(), id, exp, sig); }),
            "document: download link expired or invalid");
}

// The contracts own the transaction and call back into the service, so a failure on their side
// must also take the arrival with it.
TEST_P(PresenceTest, UnexpectedArrivalRecordsInsideTheWalkInTransaction) {
  // The contracts' side: a held transit of tonight with its allocation, then the recorder.
  auto [contract, stay] = Stay(vessel_, 2, 0, 0);
  bool fail = false;
  hooks_.walk_in = [&](const Context& ctx, const WalkInRecorder& record) {
    // Opens the transaction that the recorder joins. The throw comes after the recorder has
    // written, so the first attempt proves a real rollback and not merely an early refusal.
    db().RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
      store::Contract k = store::GetContract(c, tx, marina_, contract);
      record(c, tx, k, {stay});
      if (fail) throw Error("contract: refused");
    });
  };
  UnexpectedInput in;
  in.vessel_id = vessel_;
  // Only x is given, which shows that each coordinate is passed on as present or absent by itself.
  in.target = Target{.resource_type = "berth", .resource_id = harbour_.berths[2], .x = 120};
  in.notes = "  walked in  ";
  in.fit_override = "small boat";

  // Refused by the contracts: nothing of the arrival stays.
  fail = true;
  EXPECT_EQ(ErrorOf([&] { svc_->UnexpectedArrival(ctx_, owner_, marina_.ID(), in); }),
            "contract: refused");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM presences"), 0);
  EXPECT_EQ(State(vessel_), "");
  ASSERT_EQ(hooks_.walk_ins.size(), 1u);
  // A reference into the hook's list, valid only until the next walk-in is added, as growing the
  // vector may move its elements; it is not used after the second attempt starts.
  const WalkIn& w = hooks_.walk_ins[0];
  EXPECT_EQ(w.vessel_id, vessel_);
  EXPECT_EQ(w.arrival, PresenceDay(0));
  EXPECT_EQ(w.departure, PresenceDay(1));  // tomorrow when none is given
  EXPECT_EQ(w.target.x, 120);
  EXPECT_FALSE(w.target.y.has_value());
  EXPECT_EQ(w.fit_override, "small boat");

  fail = false;
  in.departure = PresenceDay(3);
  // The same input now succeeds, which also shows that the failed attempt left no state: a vessel
  // already in port would have been refused.
  Result r = svc_->UnexpectedArrival(ctx_, owner_, marina_.ID(), in);
  EXPECT_EQ(hooks_.walk_ins.back().departure, PresenceDay(3));
  EXPECT_EQ(r.contract_id, contract);
  EXPECT_EQ(r.presence.row.event, "arrived");
  EXPECT_EQ(r.presence.row.allocation_id, stay.id);
  EXPECT_EQ(r.presence.row.contract_id, contract);
  // The surrounding blanks are cut here as in an ordinary recording.
  EXPECT_EQ(r.presence.row.notes, "walked in");
  EXPECT_EQ(r.presence.row.at, now_);
  EXPECT_TRUE(r.presence.row.idempotency_key.empty());
  EXPECT_EQ(State(vessel_), "in_port");
  // Called in both attempts; the first one's effects went with its transaction.
  EXPECT_EQ(hooks_.calls, (std::vector<std::string>{"arrival " + contract, "arrival " + contract}));
  EXPECT_EQ(LastEventType(), "presence.arrived");

  // Now in port: refused before the contracts are asked; notes checked after that.
  size_t asked = hooks_.walk_ins.size();
  EXPECT_EQ(ErrorOf([&] { svc_->UnexpectedArrival(ctx_, owner_, marina_.ID(), in); }),
            "presence: invalid transition");
  UnexpectedInput chatty;
  // A new vessel has no state that could refuse it, so the check on the notes is what answers.
  chatty.new_vessel = NewVessel{.name = "Libeccio", .loa_cm = 800, .beam_cm = 300};
  chatty.notes = std::string(1001, 'n');
  EXPECT_EQ(ErrorOf([&] { svc_->UnexpectedArrival(ctx_, owner_, marina_.ID(), chatty); }),
            "notes:too_long ");
  EXPECT_EQ(hooks_.walk_ins.size(), asked);

  // Both permissions are needed: the yard manager records presences but creates no transit.
  for (auth::Role role : {auth::Role::kYardMgr, auth::Role::kViewer}) {
    auth::Principal who{.kind = "user", .user_id = "", .grants = {{org_id_, marina_.ID(), role}}};
    EXPECT_EQ(ErrorOf([&] { svc_->UnexpectedArrival(ctx_, who, marina_.ID(), chatty); }),
              auth::kErrForbidden.text());
  }
  EXPECT_EQ(hooks_.walk_ins.size(), asked);
}

}  // namespace
}  // namespace vorlo::presence
