/*
 * Exercises the occupancy ledger end to end against a real database: allocations, releases,
 * closures, blocks, settings, owner nights and the map-edit guard. Service calls write rows, and
 * the tests then compare those rows, the thrown errors and the plan check with worked-out nights.
 * Both fixtures share one harbour, one vessel and a settable clock, so moving the clock decides
 * which holds have lapsed and which nights are past. Most transactional calls go through small
 * helpers that open a transaction and let a thrown error roll it back. Night ranges include both
 * ends throughout. The largest test drives random operations and keeps an in-memory model of night
 * holders beside the tables.
 */
#include "domain/occupancy/service.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "domain/audit/audit.h"
#include "domain/auth/errors.h"
#include "domain/event/outbox.h"
#include "domain/event/testing_test.h"
#include "domain/occupancy/harbour_fixture_test.h"
#include "domain/harbor/errors.h"
#include "domain/occupancy/errors.h"
#include "store/db/errors.h"
#include "store/map_elements.h"
#include "store/maps.h"
#include "store/occupancy_reads.h"

namespace vorlo::occupancy {
namespace {

using calendar::Date;

// 15 June 2025, the fixture's today in the marina's zone.
Date Night(int d) { return Date::FromCivil(2025, 6, 15).AddDays(d); }

// Turns the outcome of a call into a string, so a test can compare a refusal in one line. Only
// Error is caught; an exception of another type leaves the helper and fails the test.
template <class F>
std::string SentinelOf(F&& fn) {
  try {
    fn();
  } catch (const Error& e) {
    return e.what();
  }
  return "ok";
}

// Builds a fresh harbour for each test, with a service wired to the fixture's clock, audit writer
// and outbox. The tests use berths_[0] to berths_[2], one dynamic area and one land resource.
class LedgerTest : public event::testing::DBTest {
 protected:
  void SetUp() override {
    DBTest::SetUp();
    // The service is given pointers to fixture members, so those must outlive it. svc_ is declared
    // after outbox_ and audit_, and since members are destroyed in reverse order it goes first.
    svc_ = std::make_unique<Service>(
        Deps{.db = &db(), .clock = &clock_, .audit = &audit_, .outbox = &outbox_});
    owner_ = auth::Principal{
        .kind = "user", .user_id = "", .grants = {{org_id_, marina_.ID(), auth::Role::kOwner}}};
    // The callback adds a land resource to the same set of map elements as the berths and the
    // area, and keeps its id in land_ for the tests that book it.
    testing::LedgerHarbour h = testing::AddLedgerHarbour(ctx_, db(), marina_, now_,
                                                          [&](store::MapElements& w) {
      store::LandResource l;
      l.id = store::NewID();
      l.kind = "cradle";
      l.code = "K1";
      l.width_cm = 500;
      l.length_cm = 1200;
      l.created_at = l.updated_at = now_;
      w.land_resources.push_back(l);
      land_ = l.id;
    });
    map_id_ = h.map_id;
    berths_ = h.berths;
    area_ = h.area;
    vessel_ = store::NewID();
    // At 1000 by 350 cm this vessel fits the fixture's berths, so a test that wants a misfit has
    // to add a longer one.
    db().Exec(ctx_,
              "INSERT INTO vessels (id, marina_id, name, loa_cm, beam_cm, created_at, "
              "updated_at) VALUES (?, ?, 'Aria', 1000, 350, ?, ?)",
              {vessel_, marina_.ID(), now_, now_});
  }

  // A mooring contract with a resource line; returns the line.
  std::string AddLine(const std::string& resource) {
    // Rows are inserted directly, past any service checks. Each call makes its own contract with
    // the next number from contracts_, running from Night(0) to Night(60), with a single line at
    // seq 1.
    std::string contract = store::NewID(), line = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO contracts (id, marina_id, kind, term, number, year, status, "
              "vessel_id, starts_on, ends_on, policy, created_at, updated_at) VALUES "
              "(?, ?, 'mooring', 'annual', ?, 2025, 'active', ?, ?, ?, '{}', ?, ?)",
              {contract, marina_.ID(), ++contracts_, vessel_, Night(0), Night(60), now_, now_});
    db().Exec(ctx_,
              "INSERT INTO contract_lines (id, marina_id, contract_id, seq, line_kind, "
              "resource_type, resource_id, created_at, updated_at) VALUES "
              "(?, ?, ?, 1, 'resource', 'berth', ?, ?, ?)",
              {line, marina_.ID(), contract, resource, now_, now_});
    return line;
  }

  // Builds a request without storing it, so a test can change fields before passing it to
  // Allocate. The fixture's vessel is set for every kind, including blocks; a test that wants none
  // has to clear it.
  NewAllocation Stay(std::string type, std::string resource, Date first, Date last,
                     std::string kind = "transit") {
    NewAllocation n;
    n.kind = std::move(kind);
    n.vessel_id = vessel_;
    n.spec.resource_type = std::move(type);
    n.spec.resource_id = std::move(resource);
    // An area needs a position as well as an id. Using the same placement each time makes two
    // stays on the area compete for the same spot.
    if (n.spec.resource_type == "dynamic_area") n.spec.placement = geo::Placement{0, 0, 0};
    n.spec.first = first;
    n.spec.last = last;
    // The expiry counts from now_, not from the clock, so a test that sets the clock more than an
    // hour past now_ makes this hold lapse.
    if (n.kind == "hold") n.expires_at = now_ + std::chrono::hours(1);
    return n;
  }
  // Each call is a transaction of its own: on success the nights are committed, and a refusal
  // throws out of RunInTx with nothing kept.
  store::Allocation Allocate(NewAllocation n) {
    return db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
      return svc_->AllocateTx(c, tx, marina_, clock_.Now(), n);
    });
  }
  // Compares the stored allocations with the nights they should occupy. An empty result means the
  // two agree, which is why most tests end with it.
  std::vector<store::Violation> Check() {
    return CheckPlans(ctx_, db(), marina_.ID(), clock_.Now());
  }
  // Reads the first column of the first row without checking that a row exists. A COUNT(*) without
  // grouping returns exactly one row, so such queries suit it.
  int64_t Count(std::string_view sql) { return db().QueryRow(ctx_, sql)->Int(0); }

  // Initialised from clock_, which belongs to the base class and is therefore already constructed.
  // The same holds for audit_ below.
  event::Outbox outbox_{clock_};
  audit::Writer audit_{clock_};
  std::unique_ptr<Service> svc_;
  auth::Principal owner_;
  std::string map_id_, area_, land_, vessel_;
  std::vector<std::string> berths_;
  // Last contract number handed out by AddLine, which raises it before use, so the first contract
  // gets number 1.
  int contracts_ = 0;
};
VORLO_DB_SUITE(LedgerTest);

TEST_P(LedgerTest, SettingsDefaultsValidationAndFirstSave) {
  // Reading settings before the first save returns defaults at version 1 and writes nothing, as
  // the zero row count below shows.
  Settings s = svc_->GetSettings(ctx_, owner_, marina_.ID());
  EXPECT_EQ(s.version, 1);
  EXPECT_EQ(s.arrival_grace_minutes, 120);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM occupancy_settings"), 0);
  Settings bad = s;
  // Three bad fields at once show that validation gathers every failure instead of stopping at the
  // first. The expected list also fixes the order in which they are reported.
  bad.max_segments = 3;
  bad.default_arrival_time = "24:00";
  bad.release_policy = "Never";
  try {
    svc_->UpdateSettings(ctx_, owner_, marina_.ID(), 1, bad);
    ADD_FAILURE() << "accepted";
  } catch (const Error& e) {
    auto* v = errors::As<auth::ValidationError>(e);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->fields, (std::vector<auth::FieldError>{{"max_segments", "out_of_range"},
                                                       {"default_arrival_time", "invalid"},
                                                       {"release_policy", "invalid"}}));
  }
  // The defaults count as version 1, so expecting version 2 is a mismatch even though no row is
  // stored yet. The table must stay empty after the refusal.
  EXPECT_EQ(SentinelOf([&] { svc_->UpdateSettings(ctx_, owner_, marina_.ID(), 2, s); }),
            "occupancy: version mismatch");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM occupancy_settings"), 0) << "defaults rolled back";
  // Both values sit at the top of what is accepted here: a grace of 1440 minutes is one full day,
  // and 23:59 is the last minute of a day.
  s.arrival_grace_minutes = 1440;
  s.default_arrival_time = "23:59";
  // The first save expects version 1, the version of the unsaved defaults, and stores version 2.
  Settings got = svc_->UpdateSettings(ctx_, owner_, marina_.ID(), 1, s);
  EXPECT_EQ(got.version, 2);
  EXPECT_EQ(svc_->GetSettings(ctx_, owner_, marina_.ID()).arrival_grace_minutes, 1440);
  // Three updates were tried and one succeeded, so exactly one event proves that the refused ones
  // published nothing.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM outbox_events WHERE type = 'config.occupancy_changed'"),
            1);
  // A valid time becomes minutes since midnight: 23:59 gives 23 * 60 + 59 = 1439. Everything else
  // gives -1: a one-digit hour, minute 60, a dot for the colon, or a leading space that makes the
  // length right but is no digit.
  for (auto [text, want] : std::vector<std::pair<std::string, int>>{
           {"00:00", 0}, {"23:59", 1439}, {"9:30", -1}, {"12:60", -1}, {"12.30", -1},
           {" 9:30", -1}}) {
    EXPECT_EQ(ParseMinutes(text), want) << text;
  }
}

TEST_P(LedgerTest, ClosuresValidateExistAndDelete) {
  // The scope is unknown, the range ends a night before it starts, and the reason is only blanks.
  // The blank reason is reported as invalid, so whitespace does not count as text.
  ClosureInput in{"pier", "", "", Night(5), Night(4), "  "};
  try {
    svc_->CreateClosure(ctx_, owner_, marina_.ID(), in);
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(errors::As<auth::ValidationError>(e)->fields,
              (std::vector<auth::FieldError>{{"scope_type", "invalid"},
                                             {"reason", "invalid"},
                                             {"to_date", "before_from"}}));
  }
  in = ClosureInput{"map", store::NewID(), "", Night(1), Night(1), "works"};
  EXPECT_EQ(SentinelOf([&] { svc_->CreateClosure(ctx_, owner_, marina_.ID(), in); }),
            "store: not found");
  // With a map scope the resource type has no meaning, so the service clears it instead of
  // refusing the request.
  in.scope_id = map_id_;
  in.resource_type = "berth";
  store::Closure c = svc_->CreateClosure(ctx_, owner_, marina_.ID(), in);
  EXPECT_EQ(c.resource_type, "") << "cleared outside resource scope";
  // The closure covers only Night(1), so finding it with a lower bound of Night(1) shows that the
  // bound is inclusive.
  EXPECT_EQ(svc_->ListClosures(ctx_, owner_, marina_.ID(), Night(1), {}).size(), 1u);
  // An arrival on the closed night is refused; the same stay without the arrival mark is not.
  NewAllocation n = Stay("berth", berths_[0], Night(1), Night(2));
  n.arrival = true;
  EXPECT_EQ(SentinelOf([&] { Allocate(n); }), "occupancy: closed for arrivals");
  n.arrival = false;
  Allocate(n);
  // The closure was just created at version 1. Expecting 2 is refused and leaves it in place,
  // which the successful delete below depends on.
  EXPECT_EQ(SentinelOf([&] { svc_->DeleteClosure(ctx_, owner_, marina_.ID(), c.id, 2); }),
            "occupancy: version mismatch");
  // An id that is not in the form NewID gives is reported as not found, the same as an id nobody
  // has.
  EXPECT_EQ(SentinelOf([&] { svc_->DeleteClosure(ctx_, owner_, marina_.ID(), "bad-id", 1); }),
            "store: not found");
  svc_->DeleteClosure(ctx_, owner_, marina_.ID(), c.id, 1);
  EXPECT_TRUE(svc_->ListClosures(ctx_, owner_, marina_.ID(), {}, {}).empty());
}

TEST_P(LedgerTest, BlocksConflictAndEndOrCancel) {
  // Night(0) to Night(400) is 401 nights because both ends count, one more than the limit. The
  // retry below ends at Night(399), which is exactly 400 nights and gives 400 berth rows.
  BlockInput in{"berth", berths_[0], std::nullopt, Night(0), Night(400), "works", 0, 0};
  try {
    svc_->CreateBlock(ctx_, owner_, marina_.ID(), in);
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(errors::As<auth::ValidationError>(e)->fields,
              (std::vector<auth::FieldError>{{"to", "too_long"}}));
  }
  in.to = Night(399);
  AllocationView blk = svc_->CreateBlock(ctx_, owner_, marina_.ID(), in);
  EXPECT_EQ(blk.row.kind, "block");
  EXPECT_EQ(blk.resource_code, "B1");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM berth_occupancies"), 400);
  store::Allocation t = Allocate(Stay("berth", berths_[1], Night(3), Night(5)));
  // The transit stay holds nights 3 to 5 and this block asks for 5 to 6, so they share one night.
  // The conflict must name the stay and report only the shared night, not the whole requested
  // range.
  BlockInput over{"berth", berths_[1], std::nullopt, Night(5), Night(6), "works", 0, 0};
  try {
    svc_->CreateBlock(ctx_, owner_, marina_.ID(), over);
    ADD_FAILURE();
  } catch (const Error& e) {
    auto* c = errors::As<ConflictError>(e);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->allocation_ids, std::vector<std::string>{t.id});
    EXPECT_EQ(c->from, Night(5));
    EXPECT_EQ(c->to, Night(5));
  }
  // A block on an area needs a length and a beam to know which cells it covers. Here the length is
  // 1200 and the beam 0, so one field is refused.
  BlockInput area{"dynamic_area", area_, geo::Placement{0, 0, 0}, Night(1), Night(2), "x", 1200, 0};
  EXPECT_EQ(SentinelOf([&] { svc_->CreateBlock(ctx_, owner_, marina_.ID(), area); }),
            "auth: invalid input (1 fields)");
  area.beam_cm = 400;
  svc_->CreateBlock(ctx_, owner_, marina_.ID(), area);
  // Two nights at one placement give 24 rows, which is 12 cells for each night.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM cell_occupancies"), 24);
  // Begun: ended at yesterday. Not begun: cancelled.
  clock_.Set(now_ + std::chrono::hours(48));
  // Two days have passed, so today is Night(2). The block began on Night(0) and is cut back to end
  // at Night(1), which leaves the two rows counted below.
  svc_->DeleteBlock(ctx_, owner_, marina_.ID(), blk.row.id, 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM berth_occupancies WHERE allocation_id = '" +
                  blk.row.id + "'"),
            2);
  // The delete above raised the block's version to 2. Passing 1 reports the stale version, while
  // passing 2 gets past that check and is refused because the block is already over.
  EXPECT_EQ(SentinelOf([&] { svc_->DeleteBlock(ctx_, owner_, marina_.ID(), blk.row.id, 1); }),
            "occupancy: version mismatch");
  EXPECT_EQ(SentinelOf([&] { svc_->DeleteBlock(ctx_, owner_, marina_.ID(), blk.row.id, 2); }),
            "occupancy: allocation not active");
  // This id belongs to a transit stay that starts tomorrow. Deleting a block must not cancel other
  // kinds, so the stay is refused as if no active block had been found.
  EXPECT_EQ(SentinelOf([&] { svc_->DeleteBlock(ctx_, owner_, marina_.ID(), t.id, 1); }),
            "occupancy: allocation not active");
  EXPECT_TRUE(Check().empty());
}

TEST_P(LedgerTest, ReleasesLeaveThePlanAndComeBack) {
  NewAllocation n = Stay("berth", berths_[0], Night(0), Night(20), "contract");
  n.contract_line_id = AddLine(berths_[0]);
  store::Allocation a = Allocate(n);
  store::Allocation transit = Allocate(Stay("berth", berths_[1], Night(0), Night(3)));
  auto create = [&](std::string_view alloc, Date f, Date t, std::string_view source) {
    return svc_->CreateRelease(ctx_, owner_, marina_.ID(), alloc, f, t, source, "away");
  };
  // The source "system" is refused as input, before any question about the nights. "office" and
  // "dock" both get through to the range checks in the calls below.
  EXPECT_EQ(SentinelOf([&] { create(a.id, Night(1), Night(2), "system"); }),
            "auth: invalid input (1 fields)");
  EXPECT_EQ(SentinelOf([&] { create(transit.id, Night(1), Night(2), "office"); }),
            "occupancy: release invalid: not_contract");
  // Night(-1) is before today, and it also lies before the contract's first night. The past night
  // is the reason reported.
  EXPECT_EQ(SentinelOf([&] { create(a.id, Night(-1), Night(2), "office"); }),
            "occupancy: release invalid: past_night");
  ReleaseView r = create(a.id, Night(5), Night(14), "office");
  EXPECT_EQ(r.resource_code, "B1");
  // The first release runs to Night(14), so starting another on Night(14) shares that one night
  // and is enough to refuse it.
  EXPECT_EQ(SentinelOf([&] { create(a.id, Night(14), Night(16), "dock"); }),
            "occupancy: release invalid: overlapping");
  EXPECT_TRUE(Check().empty());
  // The released nights are free for others.
  store::Allocation resale = Allocate(Stay("berth", berths_[0], Night(12), Night(14)));
  // Revoking the middle splits the release; taken nights refuse the revocation.
  // The resale raised the release's version.
  store::Release resold = store::GetRelease(ctx_, db(), marina_, r.row.id);
  // The transit stay took nights 12 to 14, all inside the release of 5 to 14, so three nights
  // count as resold. The row is read again because the version in r is out of date by now.
  EXPECT_EQ(resold.resold_allocation_id, resale.id);
  EXPECT_EQ(resold.resold_nights, 3);
  // Giving back nights 8 to 10 from the release of 5 to 14 leaves two pieces. The original row
  // keeps 5 to 7, and a new row takes 11 to 14.
  RevokeResult rr = svc_->RevokeRelease(ctx_, owner_, marina_.ID(), r.row.id, resold.version,
                                        Night(8), Night(10));
  EXPECT_EQ(rr.restored_nights, 3);
  EXPECT_EQ(rr.release.row.to_night, Night(7));
  ASSERT_TRUE(rr.remaining);
  EXPECT_EQ(rr.remaining->row.from_night, Night(11));
  EXPECT_EQ(rr.remaining->row.to_night, Night(14));
  EXPECT_TRUE(Check().empty());
  try {
    // Without a range the whole remaining release is meant, nights 11 to 14. The new row starts at
    // version 1, so the version matches; the refusal comes from the resale that holds 12 to 14.
    svc_->RevokeRelease(ctx_, owner_, marina_.ID(), rr.remaining->row.id, 1, std::nullopt,
                        std::nullopt);
    ADD_FAILURE();
  } catch (const Error& e) {
    ASSERT_TRUE(errors::Is(e, kErrResourceTaken)) << e.what();
    EXPECT_EQ(errors::As<ConflictError>(e)->allocation_ids, std::vector<std::string>{resale.id});
  }
  EXPECT_EQ(SentinelOf([&] {
              svc_->RevokeRelease(ctx_, owner_, marina_.ID(), r.row.id, 1, {}, {});
            }),
            "occupancy: version mismatch");
  // The split left two active releases, nights 5 to 7 and 11 to 14. The refused revocations in
  // between must not have changed that count.
  auto page = svc_->ListReleases(ctx_, owner_, marina_.ID(), "", 0, {}, {}, "", "active");
  EXPECT_EQ(page.items.size(), 2u);
  // An unknown value in the filter before the last one gives an empty page, not an error.
  EXPECT_TRUE(
      svc_->ListReleases(ctx_, owner_, marina_.ID(), "", 0, {}, {}, "junk", "").items.empty());
  EXPECT_TRUE(Check().empty());
}

TEST_P(LedgerTest, SixteenWritersOnOneBerth) {
  if (GetParam() == store::Kind::kSQLite) {
    // SQLite serialises writers; the race is the same code path, run for the record.
  }
  // One slot for each writer. A thread writes only its own slot, and the main thread reads them
  // after the joins, so no lock is needed.
  struct Outcome {
    std::string id;
    Date first, last;
    std::vector<std::string> holders;
    bool won = false;
  };
  // Sized before the first thread starts, because growing the vector later would move slots that
  // threads are writing to.
  std::vector<Outcome> out(16);
  std::vector<std::thread> threads;
  std::atomic<int> ready{0};
  for (int i = 0; i < 16; ++i) {
    threads.emplace_back([&, i] {
      // Ranges are four nights long and start on even nights, so neighbours overlap by two: writer
      // 0 asks for 0 to 3 and writer 1 for 2 to 5. Writers 8 to 14 repeat the ranges of 0 to 6,
      // and writer 15 takes 0 to 3 as a third claim.
      Date first = i == 15 ? Night(0) : Night(i % 8 * 2);
      Date last = i == 15 ? Night(3) : first.AddDays(3);
      out[i].first = first;
      out[i].last = last;
      // A starting gate: every thread counts itself in and spins until all 16 have arrived, so
      // that the transactions begin as close together as possible.
      ready.fetch_add(1);
      while (ready.load() < 16) std::this_thread::yield();
      Context ctx;
      try {
        // Stay only reads fixture members, so it can be called from several threads. AddLine could
        // not, since it raises contracts_ without a lock.
        store::Allocation a = db().RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
          return svc_->AllocateTx(c, tx, marina_, clock_.Now(),
                                  Stay("berth", berths_[0], first, last));
        });
        out[i].id = a.id;
        out[i].won = true;
      } catch (const Error& e) {
        // Losing the race must show up as a ConflictError that names the holders. Any other Error,
        // such as a database failure reaching the caller, fails the test.
        if (auto* c = errors::As<ConflictError>(e)) out[i].holders = c->allocation_ids;
        else ADD_FAILURE() << e.what();
      }
    });
  }
  for (auto& t : threads) t.join();
  // Night to winning allocation, built from what the writers asked for and not from the tables.
  // emplace refuses a key that is present, so a second winner on a night is caught.
  std::map<Date, std::string> held;
  std::set<std::string> winners;
  for (const Outcome& o : out) {
    if (!o.won) continue;
    winners.insert(o.id);
    for (Date n = o.first; n <= o.last; n = n.AddDays(1)) {
      EXPECT_TRUE(held.emplace(n, o.id).second) << "night held twice";
    }
  }
  EXPECT_FALSE(winners.empty());
  for (const Outcome& o : out) {
    if (o.won) continue;
    ASSERT_FALSE(o.holders.empty());
    // A loser must name allocations that were committed. An id from a transaction that was later
    // rolled back would not be among the winners.
    for (const std::string& h : o.holders) EXPECT_TRUE(winners.count(h)) << "names a winner";
  }
  // The row count must equal the number of distinct nights won. Fewer would mean a winner without
  // its nights, more would mean a refused writer left rows behind.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM berth_occupancies"), static_cast<int64_t>(held.size()));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM allocations"), static_cast<int64_t>(winners.size()))
      << "no allocation row without its nights";
  EXPECT_TRUE(Check().empty());
}

// Seeded random steps over three berths, the linear area and the land resource across 20
// nights; after every step the plans check clean, nothing is held twice, and an in-memory model
// of who holds each night agrees with the rows. The seed is in every failure.
TEST_P(LedgerTest, RandomStepsKeepThePlansWhole) {
  // A new seed on each run covers new sequences over time. To replay a failure, put the seed from
  // its trace here.
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  // Gives a number from 0 to n - 1, and n must not be zero. The steps that pick from active or
  // releases are reached only when that map has entries.
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  std::vector<std::pair<std::string, std::string>> resources = {
      {"berth", berths_[0]}, {"berth", berths_[1]}, {"berth", berths_[2]},
      {"dynamic_area", area_}, {"land_resource", land_}};
  // resource id → night → allocation id.
  std::map<std::string, std::map<Date, std::string>> model;
  // Allocations that still hold nights, by id. The sweep at the end of each step reads them again,
  // so later steps see the current kind and range.
  std::map<std::string, store::Allocation> active;
  std::vector<std::string> lines;
  for (size_t i = 0; i < resources.size(); ++i) lines.push_back(AddLine(berths_[0]));
  // Weighs four row counts into one number so they can be compared at once. Two allocations, seven
  // berth rows, no cells and one release give 2070001.
  auto snapshot = [&] {
    return Count("SELECT COUNT(*) FROM allocations") * 1000000 +
           Count("SELECT COUNT(*) FROM berth_occupancies") * 10000 +
           Count("SELECT COUNT(*) FROM cell_occupancies") * 100 +
           Count("SELECT COUNT(*) FROM releases");
  };
  // Entries are not taken out after a revocation, so a later step may pick a release that has
  // ended. It reads the row again by id to get the current version.
  std::map<std::string, store::Release> releases;
  for (int step = 0; step < 80; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    // Steps 0 to 2 allocate, and so does any step while nothing is active. The others are 3 cancel
    // or truncate, 4 release, 5 revoke, 6 convert, 7 resize, 8 expire and 9 owner nights.
    int op = pick(10);
    int64_t before = snapshot();
    bool refused = false;
    try {
      if (op <= 2 || active.empty()) {
        auto [type, id] = resources[pick(5)];
        // Starts fall on nights 0 to 19 and stays last one to five nights, so allocations collide
        // often and refusals are a normal outcome.
        Date first = Night(pick(20));
        Date last = first.AddDays(pick(5));
        static const char* kKinds[] = {"transit", "hold", "owner", "maintenance", "contract",
                                       "block"};
        std::string kind = kKinds[pick(6)];
        NewAllocation n = Stay(type, id, first, last, kind);
        // A block carries a reason and a size of its own in place of a vessel. The size is what an
        // area needs to work out the cells.
        if (kind == "block") {
          n.vessel_id.clear();
          n.block_reason = "works";
          n.block_size = geo::Vessel{1000, 350};
        }
        // About half the holds are created already a minute past their expiry. The clock does not
        // move in this test, so these are the holds that later steps can reclaim or expire.
        if (kind == "hold" && pick(2) == 0) n.expires_at = now_ - std::chrono::minutes(1);
        if (kind == "contract") n.contract_line_id = lines[0];
        // A refusal throws here and skips the model updates below. The other steps follow the same
        // order, service first and model after, so a refused step leaves the model alone.
        store::Allocation a = Allocate(n);
        // Lapsed holds on these nights were reclaimed: drop them from the model.
        for (auto it = active.begin(); it != active.end();) {
          store::Allocation now_row = store::GetAllocation(ctx_, db(), marina_, it->first);
          if (now_row.status != "active") {
            // A reclaimed hold loses all its nights, not just the contested ones. If it held 3 to
            // 6 and the new stay takes 5 to 7, nights 3 and 4 become free as well.
            for (auto& [night, holder] : model[now_row.resource_id]) {
              if (holder == now_row.id) holder.clear();
            }
            it = active.erase(it);
          } else {
            ++it;
          }
        }
        for (Date d = first; d <= last; d = d.AddDays(1)) model[id][d] = a.id;
        active[a.id] = a;
      } else if (op == 3) {
        auto it = std::next(active.begin(), pick(static_cast<int>(active.size())));
        store::Allocation a = store::GetAllocation(ctx_, db(), marina_, it->first);
        bool cancel = pick(2) == 0;
        // The cut falls on one of the first three nights. A cut on the first night leaves nothing,
        // which ends the allocation just as a cancellation does.
        Date at = a.first_night.AddDays(pick(3));
        db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
          if (cancel) svc_->CancelTx(c, tx, marina_, a, "cancelled", clock_.Now());
          else svc_->TruncateTx(c, tx, marina_, a, at, clock_.Now());
        });
        // Truncating drops the given night and everything after it: nights 5 to 9 cut at 7 keep 5
        // and 6. Cancelling clears them all.
        for (auto& [night, holder] : model[a.resource_id]) {
          if (holder == a.id && (cancel || night >= at)) holder.clear();
        }
        // The service call updates the row passed to it, so its status is current here without
        // another read.
        if (a.status != "active") active.erase(a.id);
      } else if (op == 4) {
        auto it = std::next(active.begin(), pick(static_cast<int>(active.size())));
        store::Allocation a = store::GetAllocation(ctx_, db(), marina_, it->first);
        Date f = a.first_night.AddDays(pick(3));
        Date t = f.AddDays(pick(3));
        ReleaseView r = svc_->CreateRelease(ctx_, owner_, marina_.ID(), a.id, f, t, "office", "");
        // Released nights have no occupancy row although the allocation still spans them, so the
        // model marks them free for others.
        for (Date d = f; d <= t; d = d.AddDays(1)) model[a.resource_id][d].clear();
        releases[r.row.id] = r.row;
      } else if (op == 6) {
        // Convert: a lapsed hold refuses, anything else takes the new kind.
        auto it = std::next(active.begin(), pick(static_cast<int>(active.size())));
        // Converting changes the kind and expiry but not which nights are held, so the model needs
        // no update in this step.
        bool to_hold = pick(3) == 0;
        db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
          svc_->ConvertTx(c, tx, marina_, clock_.Now(), {it->first}, to_hold ? "hold" : "transit",
                          to_hold ? now_ + std::chrono::hours(2) : Time{});
        });
      } else if (op == 7) {
        // Resize: the model takes the new range less the allocation's active releases.
        auto it = std::next(active.begin(), pick(static_cast<int>(active.size())));
        store::Allocation a = store::GetAllocation(ctx_, db(), marina_, it->first);
        // The start moves by up to two nights either way, and the new range is one to six nights
        // long, so a resize can grow, shrink or shift the stay.
        Date f = a.first_night.AddDays(pick(5) - 2);
        Date l = f.AddDays(pick(6));
        db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
          svc_->ResizeTx(c, tx, marina_, clock_.Now(), a.id, f, l);
        });
        // Read after the resize, so the ranges are those now in force. Nights inside them stay
        // free even though the new range covers them.
        auto released = store::ActiveReleasesOf(ctx_, db(), marina_, {a.id});
        // The old nights are cleared before the new ones are set. Otherwise nights that the resize
        // dropped would still show this holder.
        for (auto& [night, holder] : model[a.resource_id]) {
          if (holder == a.id) holder.clear();
        }
        for (Date d = f; d <= l; d = d.AddDays(1)) {
          bool free = false;
          for (const auto& r : released) free = free || (d >= r.from_night && d <= r.to_night);
          if (!free) model[a.resource_id][d] = a.id;
        }
      } else if (op == 8) {
        // The hold-expiry run; the model drops what it expired below.
        db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
          svc_->ExpireHoldsTx(c, tx, marina_, clock_.Now());
        });
      } else if (op == 9) {
        // Owner nights: a new owner allocation, or nights removed from one.
        std::string owner_id;
        // Looks for an owner allocation on a berth; with several, the last by id is used. If there
        // is none, the step creates one.
        for (const auto& [id, row] : active) {
          if (row.kind == "owner" && row.resource_type == "berth") owner_id = id;
        }
        if (owner_id.empty() || pick(2) == 0) {
          std::string berth = berths_[pick(3)];
          Date first = Night(pick(20));
          // Half of these come without a vessel, and the range is one to six nights long.
          OwnerAllocation in{berth, pick(2) == 0 ? "" : vessel_, first, first.AddDays(pick(6)),
                             std::nullopt, ""};
          store::Allocation a = db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
            return svc_->AllocateOwnerTx(c, tx, marina_, clock_.Now(), in);
          });
          for (Date d = a.first_night; d <= a.last_night; d = d.AddDays(1)) model[berth][d] = a.id;
          active[a.id] = a;
        } else {
          store::Allocation a = store::GetAllocation(ctx_, db(), marina_, owner_id);
          Date from = a.first_night.AddDays(pick(4));
          Date to = from.AddDays(pick(4));
          auto tail = db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
            return svc_->RemoveOwnerNightsTx(c, tx, marina_, clock_.Now(), a.id, from, to);
          });
          // Everything from the first removed night on is cleared, then the tail's nights are
          // given to its new id. Taking 7 to 8 out of 5 to 12 leaves 5 to 6 on the old allocation
          // and 9 to 12 on the tail.
          for (auto& [night, holder] : model[a.resource_id]) {
            if (holder == a.id && night >= from) holder.clear();
          }
          // No tail comes back when nothing is left after the removed range, or when the range
          // misses the allocation.
          if (tail) {
            for (Date d = tail->first_night; d <= tail->last_night; d = d.AddDays(1)) {
              model[a.resource_id][d] = tail->id;
            }
            active[tail->id] = *tail;
          }
        }
      } else if (!releases.empty()) {
        auto it = std::next(releases.begin(), pick(static_cast<int>(releases.size())));
        store::Release r = store::GetRelease(ctx_, db(), marina_, it->first);
        RevokeResult rr =
            svc_->RevokeRelease(ctx_, owner_, marina_.ID(), r.id, r.version, {}, {});
        // Nights before today are not given back to the holder, so the model starts at today at
        // the earliest.
        Date f = std::max(r.from_night, Night(0));
        Date t = rr.release.row.status == "revoked" ? r.to_night : r.to_night;
        for (Date d = f; d <= t; d = d.AddDays(1)) model[r.resource_id][d] = r.allocation_id;
        if (rr.remaining) releases[rr.remaining->row.id] = rr.remaining->row;
      }
    } catch (const Error& e) {
      refused = true;
      // A refusal is an accepted outcome of a random step, provided its transaction left the row
      // counts as they were.
      EXPECT_EQ(snapshot(), before) << "a refused step changed a table: " << e.what();
    }
    (void)refused;
    // Allocations that left "active" (cancelled, truncated away, reclaimed or expired holds)
    // hold nothing any more.
    for (auto it = active.begin(); it != active.end();) {
      // The service may end allocations that the step did not name, such as expired holds, so each
      // one is read again instead of trusting the model's copy.
      store::Allocation row = store::GetAllocation(ctx_, db(), marina_, it->first);
      if (row.status == "active") {
        it->second = row;
        ++it;
        continue;
      }
      for (auto& [night, holder] : model[row.resource_id]) {
        if (holder == row.id) holder.clear();
      }
      it = active.erase(it);
    }
    auto violations = Check();
    // The streamed text is evaluated only when the expectation fails, so front() is not called on
    // an empty list.
    EXPECT_TRUE(violations.empty()) << violations.front().query << " " << violations.front().detail;
    // The model agrees with the rows, night by night.
    for (const auto& [type, id] : resources) {
      // Asks the store who holds each night from -5 to 40, going beyond the nights first booked
      // because resizing can shift a stay.
      auto owners = store::OccupancyOwners(ctx_, db(), marina_,
                                           store::OwnerQuery{type, id, Night(-5), Night(40), {}, {}});
      std::map<Date, std::string> rows;
      for (const auto& o : owners) rows[o.night] = o.allocation_id;
      std::map<Date, std::string> want;
      for (const auto& [night, holder] : model[id]) {
        // Freed nights remain in the model with an empty holder, while the tables have no row for
        // them, so they are left out of the comparison.
        if (!holder.empty()) want[night] = holder;
      }
      ASSERT_EQ(rows, want) << type;
    }
    if (HasFatalFailure()) return;
  }
}

// The allocation changes, owner nights, resale and the map-edit guard.
class LedgerChangesTest : public LedgerTest {
 protected:
  std::string AddVessel(int64_t loa, int64_t beam) {
    std::string id = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO vessels (id, marina_id, name, loa_cm, beam_cm, created_at, "
              "updated_at) VALUES (?, ?, 'Grande', ?, ?, ?, ?)",
              {id, marina_.ID(), loa, beam, now_, now_});
    return id;
  }
  // Runs the steps in one transaction and lets errors through to the caller after the rollback. It
  // returns nothing, so callers that need a result capture a variable.
  template <class F>
  void InTx(F&& fn) {
    db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) { fn(c, tx); });
  }
  store::Allocation Get(const std::string& id) { return store::GetAllocation(ctx_, db(), marina_, id); }
  // Counts the nights an allocation holds on a berth, one row a night. Area cells are in another
  // table and are not seen here.
  int64_t RowsOf(const std::string& id) {
    return Count("SELECT COUNT(*) FROM berth_occupancies WHERE allocation_id = '" + id + "'");
  }
  // Contract allocations are the kind that can be released, and they need a contract line. This
  // adds a new one for the berth each time.
  store::Allocation Contract(const std::string& berth, Date first, Date last) {
    NewAllocation n = Stay("berth", berth, first, last, "contract");
    n.contract_line_id = AddLine(berth);
    return Allocate(n);
  }
};
VORLO_DB_SUITE(LedgerChangesTest);

TEST_P(LedgerChangesTest, FitIsCheckedAndOverridesAreKept) {
  std::string big = AddVessel(1500, 350);
  NewAllocation n = Stay("berth", berths_[0], Night(1), Night(2));
  n.vessel_id = big;
  try {
    Allocate(n);
    ADD_FAILURE() << "a 15 m boat in a 12 m berth";
  } catch (const Error& e) {
    // The sentinel tells what sort of refusal it is, while the FitError carries the full result
    // with the blocking codes.
    ASSERT_TRUE(errors::Is(e, kErrFitBlocked)) << e.what();
    EXPECT_EQ(std::string(e.what()), "occupancy: fit blocked");
    EXPECT_EQ(geo::fit::BlockingCodeList(errors::As<FitError>(e)->result),
              std::vector<std::string>{"loa_exceeds"});
  }
  // An override without a reason does not get past the fit check; the refusal names the missing
  // reason and not the misfit.
  n.fit_override = FitOverride{"u1", "", "", {}};
  EXPECT_EQ(SentinelOf([&] { Allocate(n); }), "occupancy: fit override reason required");
  n.fit_override->reason = "owner's request";
  store::Allocation a = Allocate(n);
  auto stored = DecodeFitOverride(Get(a.id).fit_override.bytes());
  ASSERT_TRUE(stored);
  // The override was offered without codes, so the stored ones come from the fit check that it
  // overrides.
  EXPECT_EQ(stored->codes, std::vector<std::string>{"loa_exceeds"});
  EXPECT_EQ(stored->reason, "owner's request");
  // A vessel that fits never stores the override it was offered; a block never a vessel.
  NewAllocation fits = Stay("berth", berths_[1], Night(1), Night(2));
  fits.fit_override = FitOverride{"u1", "", "why", {}};
  EXPECT_TRUE(Get(Allocate(fits).id).fit_override.empty());
  // Stay has filled in the fixture's vessel here too, yet the stored block must have none.
  NewAllocation blk = Stay("berth", berths_[2], Night(1), Night(2), "block");
  blk.block_reason = "works";
  EXPECT_TRUE(Get(Allocate(blk).id).vessel_id.empty());
  // A JSON null counts as no override, not as a malformed or empty one.
  EXPECT_TRUE(DecodeFitOverride("null") == std::nullopt);
  EXPECT_TRUE(Check().empty());
}

TEST_P(LedgerChangesTest, ResaleCountsReleasedNightsOnce) {
  // The contract holds nights 0 to 9 and releases 5 to 9, so at most five nights can be resold.
  store::Allocation holder = Contract(berths_[0], Night(0), Night(9));
  ReleaseView r =
      svc_->CreateRelease(ctx_, owner_, marina_.ID(), holder.id, Night(5), Night(9), "office", "");
  auto resold_events = [&] {
    return Count("SELECT COUNT(*) FROM outbox_events WHERE type = 'release.resold'");
  };
  // A hold resells nothing until it becomes firm.
  NewAllocation hold = Stay("berth", berths_[0], Night(5), Night(6), "hold");
  store::Allocation h = Allocate(hold);
  EXPECT_EQ(store::GetRelease(ctx_, db(), marina_, r.row.id).resold_nights, 0);
  // This stay runs from 7 to 12, but only 7, 8 and 9 lie in the release. Nights 10 to 12 were free
  // anyway and do not count.
  store::Allocation t = Allocate(Stay("berth", berths_[0], Night(7), Night(12)));
  store::Release got = store::GetRelease(ctx_, db(), marina_, r.row.id);
  EXPECT_EQ(got.resold_allocation_id, t.id);
  EXPECT_EQ(got.resold_nights, 3);
  EXPECT_EQ(resold_events(), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE action = 'release.resold'"), 1);
  // Becoming firm makes the hold's nights 5 and 6 count now, which raises the total from 3 to 5.
  InTx([&](const Context& c, store::Tx& tx) {
    svc_->ConvertTx(c, tx, marina_, clock_.Now(), {h.id}, "transit", Time{});
  });
  got = store::GetRelease(ctx_, db(), marina_, r.row.id);
  EXPECT_EQ(got.resold_nights, 5);
  EXPECT_EQ(got.resold_allocation_id, t.id) << "the first reseller stays";
  EXPECT_EQ(resold_events(), 1) << "later resales are silent";
  EXPECT_TRUE(Check().empty());
}

TEST_P(LedgerChangesTest, ConvertRefusesLapsedHoldsAndHoldsWithoutExpiry) {
  NewAllocation live = Stay("berth", berths_[0], Night(1), Night(2), "hold");
  NewAllocation lapsed = Stay("berth", berths_[1], Night(1), Night(2), "hold");
  // This hold lapses after one minute while the other lasts an hour. Both are allocated before the
  // clock moves, so at two minutes exactly one has lapsed.
  lapsed.expires_at = now_ + std::chrono::minutes(1);
  std::string a = Allocate(live).id, b = Allocate(lapsed).id;
  clock_.Set(now_ + std::chrono::minutes(2));
  EXPECT_EQ(SentinelOf([&] {
              InTx([&](const Context& c, store::Tx& tx) {
                // Both ids go into one call, so the lapsed hold must undo the conversion of the
                // live one as well.
                svc_->ConvertTx(c, tx, marina_, clock_.Now(), {a, b}, "transit", Time{});
              });
            }),
            "occupancy: hold expired");
  EXPECT_EQ(Get(a).kind, "hold") << "the rollback undid the first conversion";
  EXPECT_EQ(SentinelOf([&] {
              InTx([&](const Context& c, store::Tx& tx) {
                // A hold needs an expiry, so converting to one with an unset time is refused as
                // invalid input.
                svc_->ConvertTx(c, tx, marina_, clock_.Now(), {a}, "hold", Time{});
              });
            }),
            "auth: invalid input (1 fields)");
  EXPECT_EQ(SentinelOf([&] {
              InTx([&](const Context& c, store::Tx& tx) {
                svc_->ResizeTx(c, tx, marina_, clock_.Now(), b, Night(1), Night(3));
              });
            }),
            "occupancy: hold expired")
      << "a lapsed hold is not resized";
  // The expiry run takes the lapsed hold; converting it then names it expired.
  std::vector<store::Allocation> expired;
  InTx([&](const Context& c, store::Tx& tx) {
    expired = svc_->ExpireHoldsTx(c, tx, marina_, clock_.Now());
  });
  // The live hold still has most of its hour left, so the run must return the lapsed one alone and
  // free its nights.
  ASSERT_EQ(expired.size(), 1u);
  EXPECT_EQ(expired[0].id, b);
  EXPECT_EQ(RowsOf(b), 0);
  EXPECT_EQ(SentinelOf([&] {
              InTx([&](const Context& c, store::Tx& tx) {
                svc_->ConvertTx(c, tx, marina_, clock_.Now(), {b}, "transit", Time{});
              });
            }),
            "occupancy: hold expired");
  InTx([&](const Context& c, store::Tx& tx) {
    svc_->ConvertTx(c, tx, marina_, clock_.Now(), {a}, "contract", Time{});
  });
  // The occupancy rows carry a kind of their own, so a conversion has to change it on both nights
  // and not only on the allocation.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM berth_occupancies WHERE kind = 'contract'"), 2);
  EXPECT_TRUE(Check().empty());
}

TEST_P(LedgerChangesTest, TruncateAndCancelClipReleases) {
  store::Allocation a = Contract(berths_[0], Night(1), Night(30));
  ReleaseView r =
      svc_->CreateRelease(ctx_, owner_, marina_.ID(), a.id, Night(20), Night(25), "office", "");
  // The date is the first night to give up, not the last to keep: truncating at Night(23) leaves
  // Night(22) as the last night.
  auto truncate = [&](const std::string& id, Date from) {
    InTx([&](const Context& c, store::Tx& tx) { svc_->TruncateTx(c, tx, marina_, id, from); });
  };
  truncate(a.id, Night(31));
  EXPECT_EQ(Get(a.id).last_night, Night(30)) << "after the last night: nothing";
  // The stay now ends at 22, so its release of 20 to 25 is shortened to 20 to 22 and remains
  // active.
  truncate(a.id, Night(23));
  store::Release got = store::GetRelease(ctx_, db(), marina_, r.row.id);
  EXPECT_EQ(got.to_night, Night(22));
  EXPECT_EQ(got.status, "active");
  // With the stay ending at 17, no night of the release is left inside it. It is revoked, and its
  // dates stay as a record.
  truncate(a.id, Night(18));
  got = store::GetRelease(ctx_, db(), marina_, r.row.id);
  EXPECT_EQ(got.status, "revoked");
  EXPECT_EQ(got.from_night, Night(20));
  EXPECT_EQ(got.to_night, Night(22)) << "revoking keeps the range";
  EXPECT_EQ(RowsOf(a.id), 17);
  EXPECT_TRUE(Check().empty());
  EXPECT_EQ(SentinelOf([&] {
              InTx([&](const Context& c, store::Tx& tx) {
                // "active" is not a status that a cancellation may end in, so it is refused and
                // the allocation keeps its nights.
                svc_->CancelTx(c, tx, marina_, a.id, std::string_view("active"));
              });
            }),
            "auth: invalid input (1 fields)");
  // A cut at the first night would leave an empty range, so the allocation is cancelled instead
  // and its last 17 rows go.
  truncate(a.id, Night(1));
  EXPECT_EQ(Get(a.id).status, "cancelled");
  EXPECT_EQ(RowsOf(a.id), 0);
  EXPECT_EQ(SentinelOf([&] { truncate(a.id, Night(1)); }), "occupancy: allocation not active");
  EXPECT_EQ(SentinelOf([&] { truncate(store::NewID(), Night(1)); }), "store: not found");
  EXPECT_TRUE(Check().empty());
}

TEST_P(LedgerChangesTest, ResizeReplansAndKeepsLinesAndChainsApart) {
  store::Allocation a = Allocate(Stay("berth", berths_[0], Night(10), Night(20)));
  auto resize = [&](const std::string& id, Date f, Date l) {
    InTx([&](const Context& c, store::Tx& tx) {
      svc_->ResizeTx(c, tx, marina_, clock_.Now(), id, f, l);
    });
  };
  // Moving 10 to 20 onto 15 to 25 must both add nights at the end and drop the ones before 15,
  // leaving 11 rows.
  resize(a.id, Night(15), Night(25));
  EXPECT_EQ(RowsOf(a.id), 11);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM berth_occupancies WHERE allocation_id = '" + a.id +
                  "' AND night < '" + Night(15).String() + "'"),
            0);
  // The new range shares no night with the old one, which shows that a resize can move a stay
  // entirely.
  resize(a.id, Night(30), Night(35));
  EXPECT_EQ(RowsOf(a.id), 6);
  EXPECT_TRUE(Check().empty());
  // Added nights that are taken refuse the resize.
  store::Allocation other = Allocate(Stay("berth", berths_[0], Night(36), Night(38)));
  // Growing to Night(37) runs into the stay on 36 to 38. The conflict must name that stay and not
  // the allocation being resized.
  try {
    resize(a.id, Night(30), Night(37));
    ADD_FAILURE();
  } catch (const Error& e) {
    ASSERT_NE(errors::As<ConflictError>(e), nullptr) << e.what();
    EXPECT_EQ(errors::As<ConflictError>(e)->allocation_ids, std::vector<std::string>{other.id});
  }
  // A move chain: the successor holds nights 21..25 on another berth.
  store::Allocation pred = Allocate(Stay("berth", berths_[1], Night(10), Night(20)));
  NewAllocation succ = Stay("berth", berths_[2], Night(21), Night(25));
  succ.moved_from_id = pred.id;
  Allocate(succ);
  // Reduces a resize to one word or message: the first field's code for invalid input, the error
  // text for another refusal, or "ok".
  auto code_of = [&](Date f, Date l) {
    try {
      resize(pred.id, f, l);
    } catch (const Error& e) {
      if (auto* v = errors::As<auth::ValidationError>(e)) return v->fields.at(0).code;
      return std::string(e.what());
    }
    return std::string("ok");
  };
  // Night 21 belongs to the successor on another berth, so no berth night clashes. The refusal
  // comes from the chain, which may not be in two places on one night.
  EXPECT_EQ(code_of(Night(10), Night(21)), "overlaps_line");
  // Nights 27 to 28 overlap nothing, but they would put the predecessor after the stay that
  // followed it.
  EXPECT_EQ(code_of(Night(27), Night(28)), "after_successor");
  EXPECT_EQ(code_of(Night(12), Night(9)), "before_first_night");
  // Two allocations of one contract line may not overlap.
  NewAllocation first = Stay("berth", berths_[1], Night(40), Night(45), "contract");
  first.contract_line_id = AddLine(berths_[1]);
  // Copying the request keeps the contract line id, so the two allocations share a line while
  // standing on different berths, 40 to 45 and 46 to 50.
  NewAllocation second = first;
  second.spec.resource_id = berths_[2];
  second.spec.first = Night(46);
  second.spec.last = Night(50);
  store::Allocation f1 = Allocate(first);
  Allocate(second);
  try {
    // Nights 46 and 47 are free on this berth but taken by the line's other allocation, and that
    // alone refuses the resize.
    resize(f1.id, Night(40), Night(47));
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(errors::As<auth::ValidationError>(e)->fields.at(0).code, "overlaps_line");
  }
  EXPECT_TRUE(Check().empty());
}

TEST_P(LedgerChangesTest, OwnerNightsSplitAroundTheGivenRange) {
  ClosureInput closed{"marina", "", "", Night(1), Night(40), "winter"};
  svc_->CreateClosure(ctx_, owner_, marina_.ID(), closed);
  auto allocate_owner = [&](OwnerAllocation in) {
    store::Allocation out;
    InTx([&](const Context& c, store::Tx& tx) {
      out = svc_->AllocateOwnerTx(c, tx, marina_, clock_.Now(), in);
    });
    return out;
  };
  // Returns the allocation made for the nights after the removed range, or nothing when no such
  // nights are left.
  auto remove = [&](const std::string& id, Date from, Date to) {
    std::optional<store::Allocation> tail;
    InTx([&](const Context& c, store::Tx& tx) {
      tail = svc_->RemoveOwnerNightsTx(c, tx, marina_, clock_.Now(), id, from, to);
    });
    return tail;
  };
  // No vessel: no fit check, and closures never stop owners.
  store::Allocation a = allocate_owner({berths_[0], "", Night(1), Night(30), std::nullopt, ""});
  EXPECT_EQ(a.kind, "owner");
  // Removing 10 to 15 from 1 to 30 leaves 1 to 9 on the old allocation and 16 to 30 on the tail: 9
  // + 15 = 24 rows.
  auto tail = remove(a.id, Night(10), Night(15));
  ASSERT_TRUE(tail);
  EXPECT_EQ(Get(a.id).last_night, Night(9));
  EXPECT_EQ(tail->first_night, Night(16));
  EXPECT_EQ(tail->last_night, Night(30));
  EXPECT_EQ(RowsOf(a.id) + RowsOf(tail->id), 24);
  // The tail holds 16 to 30, so a range from 40 on misses it and changes nothing. The next call
  // starts inside at 20 and runs past the end, so it shortens the stay to 16 to 19 without a new
  // tail.
  EXPECT_FALSE(remove(tail->id, Night(40), Night(45))) << "untouched";
  EXPECT_FALSE(remove(tail->id, Night(20), Night(40)));
  EXPECT_EQ(Get(tail->id).last_night, Night(19));
  // From the first night: cancelled, and the rest moves to a new allocation.
  auto rest = remove(a.id, Night(1), Night(4));
  EXPECT_EQ(Get(a.id).status, "cancelled");
  ASSERT_TRUE(rest);
  EXPECT_EQ(rest->first_night, Night(5));
  // A vessel that needs an override keeps it on the tail.
  std::string big = AddVessel(1500, 350);
  // The 15 m vessel is accepted only through the override. The tail is a separate allocation with
  // the same misfit, so it needs the override and its codes too.
  store::Allocation v = allocate_owner(
      {berths_[1], big, Night(1), Night(30), FitOverride{"u1", "", "agreed", {}}, ""});
  auto vt = remove(v.id, Night(5), Night(6));
  ASSERT_TRUE(vt);
  auto kept = DecodeFitOverride(vt->fit_override.bytes());
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->codes, std::vector<std::string>{"loa_exceeds"});
  EXPECT_EQ(SentinelOf([&] {
              allocate_owner({berths_[2], big, Night(1), Night(3), std::nullopt, ""});
            }),
            "occupancy: fit blocked");
  // The refused owner request above left these nights free, so the contract can take them. It then
  // shows that owner-night removal turns down other kinds.
  store::Allocation c = Contract(berths_[2], Night(1), Night(3));
  try {
    remove(c.id, Night(1), Night(1));
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(errors::As<auth::ValidationError>(e)->fields.at(0).code, "not_owner");
  }
  EXPECT_TRUE(Check().empty());
}

TEST_P(LedgerChangesTest, MapEditGuardRefusesBookedElements) {
  const harbor::OccupancyGuard& guard = svc_->Guard();
  // Gives the ids of the bookings' elements that stop an edit, an empty list when the edit is
  // allowed, or the error text for any other refusal.
  auto check = [&](std::vector<harbor::ElementChange> changes) -> std::vector<std::string> {
    try {
      InTx([&](const Context& c, store::Tx& tx) {
        guard.CheckChanges(c, tx, marina_, map_id_, changes);
      });
    } catch (const Error& e) {
      auto* in_use = errors::As<harbor::ElementInUseError>(e);
      if (in_use == nullptr) return {e.what()};
      return in_use->references;
    }
    return {};
  };
  Allocate(Stay("berth", berths_[0], Night(-3), Night(0)));   // ends today
  Allocate(Stay("berth", berths_[1], Night(-3), Night(-1)));  // ended yesterday
  Allocate(Stay("berth", berths_[2], Night(1), Night(2)));    // tomorrow
  Allocate(Stay("land_resource", land_, Night(1), Night(2)));
  NewAllocation blk = Stay("dynamic_area", area_, Night(5), Night(6), "block");
  blk.vessel_id.clear();
  blk.block_reason = "works";
  blk.block_size = geo::Vessel{500, 200};
  Allocate(blk);
  // This berth's stay ended yesterday, so nothing current or future depends on it and it may be
  // removed.
  EXPECT_EQ(check({{"berth", berths_[1], true, false}}), std::vector<std::string>{});
  EXPECT_EQ(check({{"berth", berths_[2], false, true}, {"land_resource", land_, false, true}}),
            std::vector<std::string>{})
      << "moving berths and land resources is allowed";
  // The changes are passed in mixed order, but the references come back with berths first, sorted
  // by id, and the land resource last. berths_[0] is among them because a stay that ends today
  // still counts.
  std::vector<std::string> two = {berths_[0], berths_[2]};
  std::sort(two.begin(), two.end());
  two.push_back(land_);
  EXPECT_EQ(check({{"land_resource", land_, true, false},
                   {"berth", berths_[2], true, false},
                   {"berth", berths_[0], true, false}}),
            two);
  // Moving is refused for a booked area, unlike for a berth or land resource, because its bookings
  // are tied to cells within the area.
  EXPECT_EQ(check({{"dynamic_area", area_, false, true}}), std::vector<std::string>{area_});
}

TEST_P(LedgerChangesTest, PlanCheckFindsBrokenPlansAndMisfits) {
  EXPECT_TRUE(Check().empty());
  store::Allocation stay = Allocate(Stay("berth", berths_[0], Night(1), Night(3)));
  // Removes the middle night behind the service's back, leaving two rows where the plan asks for
  // three.
  db().Exec(ctx_, "DELETE FROM berth_occupancies WHERE allocation_id = ? AND night = ?",
            {stay.id, Night(2)});
  std::string big = AddVessel(1000, 350);
  NewAllocation n = Stay("berth", berths_[1], Night(1), Night(2));
  n.vessel_id = big;
  store::Allocation grown = Allocate(n);
  // The vessel fitted when it was booked and grows afterwards, so the plan check has to compare
  // with current dimensions.
  db().Exec(ctx_, "UPDATE vessels SET loa_cm = 1500 WHERE id = ?", {big});
  NewAllocation blk = Stay("dynamic_area", area_, Night(1), Night(2), "block");
  blk.vessel_id.clear();
  blk.block_reason = "works";
  blk.block_size = geo::Vessel{100, 100};  // with the margin: two cells a night
  store::Allocation block = Allocate(blk);
  // The block covers the same two cells on both nights, so the highest cell overall also exists on
  // Night(2). One row goes, and three of four remain.
  db().Exec(ctx_,
            "DELETE FROM cell_occupancies WHERE allocation_id = ? AND night = ? AND cell = "
            "(SELECT MAX(cell) FROM cell_occupancies WHERE allocation_id = ?)",
            {block.id, Night(2), block.id});
  NewAllocation gone = Stay("berth", berths_[2], Night(5), Night(6), "block");
  gone.block_reason = "works";
  store::Allocation empty = Allocate(gone);
  // With all its rows gone the block is reported in words of its own, not as a count against a
  // plan.
  db().Exec(ctx_, "DELETE FROM berth_occupancies WHERE allocation_id = ?", {empty.id});
  std::map<std::string, std::string> got;
  // Keyed by the first id in each violation, so the comparison does not depend on the order in
  // which they are found.
  for (const store::Violation& v : Check()) got[v.ids.at(0)] = v.query + " " + v.detail;
  std::map<std::string, std::string> want = {
      {stay.id, "Q15 2 rows, plan 3"},
      {grown.id, "Q14 [loa_exceeds]"},
      {empty.id, "Q15 block without rows"},
  };
  int64_t cells = Count("SELECT COUNT(*) FROM cell_occupancies WHERE allocation_id = '" +
                        block.id + "'");
  // Rounds the remaining count up to the next even number to get the plan, as the block has two
  // cells a night: (3 + 1) / 2 * 2 = 4.
  want[block.id] = "Q15 block rows " + std::to_string(cells) + ", plan " +
                   std::to_string((cells + 1) / 2 * 2);
  EXPECT_EQ(got, want);
  // An override with a person and a reason covers the misfit.
  db().Exec(ctx_, "UPDATE allocations SET fit_override = ? WHERE id = ?",
            {EncodeFitOverride(FitOverride{"u1", "", "agreed", {"loa_exceeds"}}), grown.id});
  // Only the overridden allocation is checked here, because the other three are still broken and
  // go on being reported.
  for (const store::Violation& v : Check()) EXPECT_NE(v.ids.at(0), grown.id) << v.detail;
}

}  // namespace
}  // namespace vorlo::occupancy
