/*
 * Checks the presence store against a database fixture, run once per parameter of the suite. Each
 * test builds its vessels, contracts and allocations with the yard helpers, writes presences or
 * vessel states, and reads them back through the store's own functions. Calls scoped to a second
 * marina must find nothing of the first. A CountingRunner wrapped round the database shows which
 * malformed inputs are refused before a statement is sent. The last test lets two transactions
 * race for one idempotency key.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "store/db/errors.h"
#include "store/identity_test.h"
#include "store/presences.h"
#include "store/storage_fixture_test.h"

namespace vorlo::store {
namespace {

using calendar::Date;
using idtest::ExpectErr;
using std::chrono::minutes;

// Adds presence builders to the yard fixture. A test that needs special fields takes a record from
// NewPresence, alters it and inserts it; the others call AddPresence.
class PresenceStoreTest : public YardStoreTest {
 protected:
  // Builds a record and writes nothing. Allocation, contract, user and photo stay empty, which the
  // store holds as NULL, so a test sets just the ones it is about.
  Presence NewPresence(const MarinaScope& scope, const std::string& vessel, Date night,
                       Time at, std::string key = {}) {
    Presence p;
    p.id = NewID();
    p.marina_id = scope.ID();
    p.vessel_id = vessel;
    p.event = "arrived";
    p.at = at;
    p.night = night;
    p.source = "staff";
    p.notes = "";
    // Copied rather than moved, because the next line still reads the key.
    p.idempotency_key = key;
    // Key and hash are set together or not at all: "k1" gives "hash-k1", and no key leaves both
    // empty.
    if (!key.empty()) p.idempotency_hash = "hash-" + key;
    p.created_at = p.updated_at = now_;
    return p;
  }
  // Inserts for the fixture's own marina and vessel, and returns the record so that the caller can
  // compare its id and times with what is read back.
  Presence AddPresence(Date night, Time at, std::string key = {}) {
    Presence p = NewPresence(marina_, vessel_, night, at, std::move(key));
    InsertPresence(ctx_, db(), p);
    return p;
  }
};

TEST_P(PresenceStoreTest, PresenceReadsAndKeyedLookups) {
  YardContract c = AddYardContract("storage", vessel_, "dynamic_area", area_);
  Allocation a = AddYardAlloc("dynamic_area", area_, yard_map_, YardDay(1), YardDay(5),
                              "contract", vessel_, c.line_id);
  // The one fully filled record of this test: each optional field set here has to survive the
  // round trip, while the bare presence below shows the NULL side.
  Presence p = NewPresence(marina_, vessel_, YardDay(2), now_, "k1");
  p.allocation_id = a.id;
  p.contract_id = c.id;
  p.user_id = user_id_;
  p.notes = "alato con gru";
  InsertPresence(ctx_, db(), p);
  // One minute later on the same night, so it must come last when the night is listed.
  Presence bare = AddPresence(YardDay(2), now_ + minutes(1));

  Presence got = GetPresence(ctx_, db(), marina_, p.id);
  EXPECT_EQ(got.allocation_id, a.id);
  EXPECT_EQ(got.contract_id, c.id);
  EXPECT_EQ(got.notes, "alato con gru");
  EXPECT_EQ(got.at, now_);
  EXPECT_EQ(got.night, YardDay(2));
  EXPECT_EQ(got.idempotency_hash, "hash-k1");
  EXPECT_TRUE(GetPresence(ctx_, db(), marina_, bare.id).idempotency_key.empty());
  EXPECT_EQ(PresenceByIdempotencyKey(ctx_, db(), marina_, "k1").id, p.id);
  // The row lock lasts until the transaction ends, so the locking read is tried inside one.
  db().RunInTx(ctx_, [&](const Context& cx, Tx& tx) {
    EXPECT_EQ(LockPresence(cx, tx, marina_, p.id).notes, "alato con gru");
  });
  ExpectErr([&] { LockPresence(ctx_, db(), other_, p.id); }, kErrNotFound, "lock, other marina");

  // The three calls below carry input that can match no row. They must fail without a statement,
  // which the count of 0 proves.
  CountingRunner counting(db());
  ExpectErr([&] { LockPresence(ctx_, counting, marina_, "x"); }, kErrNotFound, "lock, malformed");
  ExpectErr([&] { PresenceByIdempotencyKey(ctx_, counting, marina_, ""); }, kErrNotFound, "empty key");
  // Dropping the first character leaves 35 of the id's 36, a near miss that a loose format check
  // would let through.
  ExpectErr([&] { GetPresence(ctx_, counting, marina_, p.id.substr(1)); }, kErrNotFound, "35 chars");
  EXPECT_EQ(counting.statements, 0);
  ExpectErr([&] { GetPresence(ctx_, db(), other_, p.id); }, kErrNotFound, "other marina");
  ExpectErr([&] { PresenceByIdempotencyKey(ctx_, db(), other_, "k1"); }, kErrNotFound,
            "key of another marina");

  // Presences of contracts and of a night, in time order; two at one instant by id.
  Presence same = AddPresence(YardDay(2), now_);
  std::vector<Presence> night = PresencesOn(ctx_, db(), marina_, YardDay(2));
  ASSERT_EQ(night.size(), 3u);
  // The test does not control which of the two ids is lower, so min and max work out the expected
  // order.
  EXPECT_EQ(night[0].id, std::min(p.id, same.id));
  EXPECT_EQ(night[1].id, std::max(p.id, same.id));
  EXPECT_EQ(night[2].id, bare.id);
  EXPECT_TRUE(PresencesOn(ctx_, db(), marina_, YardDay(3)).empty());
  // The malformed id is dropped instead of failing the call. Only p carries the contract, so one
  // row remains of the three stored.
  std::vector<Presence> of = PresencesOfContracts(ctx_, db(), marina_, {c.id, "bad"});
  ASSERT_EQ(of.size(), 1u);
  EXPECT_EQ(of[0].id, p.id);
  // With its single id dropped there is nothing to look for, and the count stays at 0.
  EXPECT_TRUE(PresencesOfContracts(ctx_, counting, marina_, {"bad"}).empty());
  EXPECT_EQ(counting.statements, 0);
}

// The refused attempts come first, so that the empty photo read after them proves that neither
// changed the row.
TEST_P(PresenceStoreTest, SetPresencePhotoTouchesOnlyTheMarinasPresence) {
  Presence p = AddPresence(YardDay(1), now_);
  std::string file = AddYardFile(marina_);
  CountingRunner counting(db());
  ExpectErr([&] { SetPresencePhoto(ctx_, counting, marina_, "not-an-id", file, now_); },
            kErrNotFound, "malformed id");
  EXPECT_EQ(counting.statements, 0);
  ExpectErr([&] { SetPresencePhoto(ctx_, db(), other_, p.id, file, now_); }, kErrNotFound,
            "other marina");
  EXPECT_TRUE(GetPresence(ctx_, db(), marina_, p.id).photo_file_id.empty());

  // The 700 microseconds give the time a fine fraction. The expected value below goes through UTC
  // because the store stamps UTC(now), not the raw argument.
  Time later = now_ + minutes(5) + std::chrono::microseconds(700);
  SetPresencePhoto(ctx_, db(), marina_, p.id, file, later);
  Presence got = GetPresence(ctx_, db(), marina_, p.id);
  EXPECT_EQ(got.photo_file_id, file);
  EXPECT_EQ(got.updated_at, UTC(later));
  // Attaching a photo moves updated_at alone; the creation time must stay.
  EXPECT_EQ(got.created_at, now_);
}

// Stores 205 presences, five more than the largest page, so that one listing needs two pages.
TEST_P(PresenceStoreTest, ListPresencesPagesAndFilters) {
  std::string second_vessel = AddYardVessel(marina_, "Brezza");
  std::vector<std::string> ids;
  for (int i = 0; i < 205; ++i) {
    // Row i goes to the second vessel when i is odd, to night 1, 2 or 3 by i % 3, and to minute i.
    // The times are therefore distinct and rise with insertion, and the counts expected below
    // follow from i alone.
    Presence p = NewPresence(marina_, i % 2 ? second_vessel : vessel_, YardDay(1 + i % 3),
                             now_ + minutes(i));
    InsertPresence(ctx_, db(), p);
    ids.push_back(p.id);
  }
  struct Case {
    const char* name;
    PresenceFilter filter;
    int64_t limit;
    size_t want;
    bool more;
  };
  // For i from 0 to 204, night 2 needs i % 3 == 1, which is 1, 4, ... 202, or 68 rows. The second
  // vessel has the 102 odd values. Night 1 with the first vessel needs a multiple of 6, 0 to 204,
  // or 35 rows. Only the two unfiltered cases leave rows behind and so must return a cursor.
  const Case cases[] = {
      {"limit 0 is 50", {}, 0, 50, true},
      {"limit 500 is 200", {}, 500, 200, true},
      {"night", {YardDay(2), ""}, 200, 68, false},
      {"vessel", {Date(), second_vessel}, 200, 102, false},
      {"night and vessel", {YardDay(1), vessel_}, 200, 35, false},
  };
  for (const Case& c : cases) {
    Page<Presence> page = ListPresences(ctx_, db(), marina_, c.filter, c.limit, "");
    EXPECT_EQ(page.items.size(), c.want) << c.name;
    EXPECT_EQ(!page.next_cursor.empty(), c.more) << c.name;
    // The size alone could be right with the wrong rows, so each row is also held against the
    // parts of the filter that are set.
    for (const Presence& p : page.items) {
      if (!c.filter.night.IsZero()) {
        EXPECT_EQ(p.night, c.filter.night) << c.name;
      }
      if (!c.filter.vessel_id.empty()) {
        EXPECT_EQ(p.vessel_id, c.filter.vessel_id) << c.name;
      }
    }
  }
  // Newest first, and the cursor continues where the page stopped.
  Page<Presence> first = ListPresences(ctx_, db(), marina_, {}, 200, "");
  // Row 204 has the latest time and was pushed last.
  EXPECT_EQ(first.items.front().id, ids.back());
  Page<Presence> rest = ListPresences(ctx_, db(), marina_, {}, 200, first.next_cursor);
  // 205 less the 200 of the first page leaves rows 4 down to 0, so the oldest presence closes the
  // second page and no cursor follows.
  ASSERT_EQ(rest.items.size(), 5u);
  EXPECT_EQ(rest.items.back().id, ids.front());
  EXPECT_TRUE(rest.next_cursor.empty());
  EXPECT_TRUE(ListPresences(ctx_, db(), other_, {}, 10, "").items.empty());

  CountingRunner counting(db());
  // A filter vessel that is no id cannot match, so the page is empty and no statement runs.
  Page<Presence> none = ListPresences(ctx_, counting, marina_, {Date(), vessel_.substr(1)}, 10, "");
  EXPECT_TRUE(none.items.empty());
  EXPECT_TRUE(none.next_cursor.empty());
  EXPECT_EQ(counting.statements, 0);
  // Both the vessel and the cursor are malformed here. The cursor's error must win over the empty
  // page, which fixes the order of the two checks.
  ExpectErr([&] { ListPresences(ctx_, db(), marina_, {Date(), "bad"}, 10, "junk"); },
            kErrInvalidCursor, "malformed cursor before the vessel");
}

// Follows one vessel from its first state to a replacement, then adds a second vessel to test the
// ordering.
TEST_P(PresenceStoreTest, VesselStatesReadLockAndReplace) {
  Presence first = AddPresence(YardDay(1), now_);
  Presence second = AddPresence(YardDay(3), now_ + minutes(60));
  Allocation a = AddYardAlloc("dynamic_area", area_, yard_map_, YardDay(1), YardDay(5),
                              "transit", vessel_);
  // The fields are filled by position: vessel, marina, state, since, allocation, last presence,
  // expected return and update time. A reordering of the struct would silently shift the strings.
  VesselPresence vp{vessel_, marina_.ID(), "ashore", now_, a.id, first.id, YardDay(9), now_};
  UpsertVesselPresence(ctx_, db(), vp);
  VesselPresence got = GetVesselPresence(ctx_, db(), marina_, vessel_);
  EXPECT_EQ(got.allocation_id, a.id);
  EXPECT_EQ(got.expected_return_on, YardDay(9));

  // The replacement writes NULL for an empty allocation and a zero return day.
  VesselPresence out{vessel_, marina_.ID(), "out", now_ + minutes(60), "", second.id, Date(),
                     now_ + minutes(61)};
  // Same vessel as before, so this takes the replacing path of the upsert.
  UpsertVesselPresence(ctx_, db(), out);
  db().RunInTx(ctx_, [&](const Context& c, Tx& tx) {
    VesselPresence locked = LockVesselPresence(c, tx, marina_, vessel_);
    EXPECT_EQ(locked.state, "out");
    EXPECT_TRUE(locked.allocation_id.empty());
    EXPECT_TRUE(locked.expected_return_on.IsZero());
    EXPECT_EQ(locked.last_presence_id, second.id);
    EXPECT_EQ(locked.marina_id, marina_.ID());
  });
  // Reading back empty values cannot tell NULL from an empty string, so the columns are asked
  // directly. The count has no marina condition and relies on this vessel's state being the only
  // one so far.
  auto nulls = db().QueryRow(ctx_,
                             "SELECT COUNT(*) FROM vessel_presence WHERE allocation_id IS NULL "
                             "AND expected_return_on IS NULL");
  EXPECT_EQ(nulls->Int(0), 1);

  // States list by since, then vessel.
  std::string early = AddYardVessel(marina_, "Prima");
  Presence early_p = NewPresence(marina_, early, YardDay(1), now_);
  InsertPresence(ctx_, db(), early_p);
  UpsertVesselPresence(ctx_, db(), {early, marina_.ID(), "out", now_, "", early_p.id, Date(), now_});
  // The second vessel is out since now_, the first since an hour later, so the one written last is
  // listed first.
  std::vector<VesselPresence> outs = VesselsInState(ctx_, db(), marina_, "out");
  ASSERT_EQ(outs.size(), 2u);
  EXPECT_EQ(outs[0].vessel_id, early);
  EXPECT_EQ(outs[1].vessel_id, vessel_);
  EXPECT_TRUE(VesselsInState(ctx_, db(), other_, "out").empty());

  CountingRunner counting(db());
  ExpectErr([&] { GetVesselPresence(ctx_, counting, marina_, "x"); }, kErrNotFound, "malformed");
  ExpectErr([&] { LockVesselPresence(ctx_, counting, marina_, vessel_.substr(1)); }, kErrNotFound,
            "35 chars");
  EXPECT_EQ(counting.statements, 0);
  ExpectErr([&] { GetVesselPresence(ctx_, db(), other_, vessel_); }, kErrNotFound, "other marina");
  // Here the id is well formed and the vessel exists, but no state was ever written for it.
  ExpectErr([&] { GetVesselPresence(ctx_, db(), marina_, AddYardVessel(marina_, "Nuova")); },
            kErrNotFound, "vessel without a state");
}

// All allocations but the block belong to one vessel, and their nights overlap so that kind and
// first night have to decide.
TEST_P(PresenceStoreTest, VesselAllocationOnPrefersStaysOverHoldsAndLaterStarts) {
  std::string berth_map = AddYardMap(marina_, "water");
  // One berth for each allocation below keeps the overlapping nights on separate resources.
  std::vector<std::string> berths;
  for (const char* code : {"A1", "A2", "A3", "A4", "A5"}) {
    berths.push_back(AddYardBerth(berth_map, code));
  }
  // Covers the same nights as the contract allocation, so between these two only the kind can
  // decide.
  Allocation hold = AddYardAlloc("berth", berths[0], berth_map, YardDay(1), YardDay(10),
                                 "hold", vessel_);
  Allocation early = AddYardAlloc("berth", berths[1], berth_map, YardDay(1), YardDay(10),
                                  "contract", vessel_);
  Allocation late = AddYardAlloc("berth", berths[2], berth_map, YardDay(4), YardDay(10),
                                 "transit", vessel_);
  // The owner allocation and the vesselless block both cover night 15, and neither may be
  // returned.
  AddYardAlloc("berth", berths[3], berth_map, YardDay(1), YardDay(20), "owner", vessel_);
  AddYardAlloc("berth", berths[4], berth_map, YardDay(11), YardDay(20), "block", "");

  struct Case {
    Date night;
    std::string want;
  };
  // Night 2 is covered by the hold and early. Night 5 adds late, which starts on day 4 against day
  // 1 for early.
  const Case cases[] = {
      {YardDay(2), early.id},   // a contract before the hold
      {YardDay(5), late.id},    // the later start of two stays
      {YardDay(15), ""},        // only the owner allocation: none
  };
  for (const Case& c : cases) {
    // An empty want stands for kErrNotFound, since the lookup throws instead of returning an empty
    // allocation.
    if (c.want.empty()) {
      ExpectErr([&] { VesselAllocationOn(ctx_, db(), marina_, vessel_, c.night); }, kErrNotFound,
                c.night.String());
    } else {
      EXPECT_EQ(VesselAllocationOn(ctx_, db(), marina_, vessel_, c.night).id, c.want)
          << c.night.String();
    }
  }
  // With only the hold left, the hold counts.
  db().Exec(ctx_, "UPDATE allocations SET status = 'cancelled' WHERE id IN (?, ?)",
            {early.id, late.id});
  // Night 5 once more: the status condition removes early and late, and the owner allocation that
  // still covers the night must not be taken in place of the hold.
  EXPECT_EQ(VesselAllocationOn(ctx_, db(), marina_, vessel_, YardDay(5)).id, hold.id);
  CountingRunner counting(db());
  ExpectErr([&] { VesselAllocationOn(ctx_, counting, marina_, vessel_.substr(1), YardDay(5)); },
            kErrNotFound, "35 chars");
  EXPECT_EQ(counting.statements, 0);
}

// One set of allocations around day 5 serves both lookups. Each row that must be left out fails a
// single condition, so a dropped condition shows up as an extra id.
TEST_P(PresenceStoreTest, MovementAllocationsAndCoveringAllocations) {
  std::string water = AddYardMap(marina_, "water");
  std::string b1 = AddYardBerth(water, "B1"), b2 = AddYardBerth(water, "B2"),
              b3 = AddYardBerth(water, "B3"), b4 = AddYardBerth(water, "B4");
  std::string other_vessel = AddYardVessel(marina_, "Brezza");
  YardContract c1 = AddYardContract("mooring", vessel_, "berth", b1);
  YardContract c2 = AddYardContract("mooring", other_vessel, "berth", b2);
  YardContract c3 = AddYardContract("mooring", other_vessel, "berth", b3);
  Allocation arrives = AddYardAlloc("berth", b1, water, YardDay(5), YardDay(9), "contract",
                                    vessel_, c1.line_id);
  Allocation before = AddYardAlloc("berth", b2, water, YardDay(4), YardDay(5), "transit",
                                   other_vessel, c2.line_id);
  // Starts on day 5 with a vessel and a line, so its cancelled status alone keeps it out of the
  // arrivals.
  Allocation cancelled = AddYardAlloc("berth", b3, water, YardDay(5), YardDay(6), "contract",
                                      other_vessel, c3.line_id);
  db().Exec(ctx_, "UPDATE allocations SET status = 'cancelled' WHERE id = ?", {cancelled.id});
  // Its only night is day 5, which makes it a candidate for arrival and departure alike; the
  // missing contract line excludes it from both. The covering lookup must still return it.
  Allocation no_line = AddYardAlloc("berth", b4, water, YardDay(5), YardDay(5), "transit",
                                    other_vessel);
  // On the yard map, so it appears in the arrivals of every map and disappears when the water map
  // is asked for.
  Allocation yard = AddYardAlloc("dynamic_area", area_, yard_map_, YardDay(5), YardDay(8),
                                 "contract", other_vessel, c3.line_id);

  auto ids = [](const std::vector<ContractAllocation>& list) {
    std::vector<std::string> out;
    for (const ContractAllocation& ca : list) out.push_back(ca.allocation.id);
    return out;
  };
  using V = std::vector<std::string>;
  std::vector<std::string> arrivals_all = {arrives.id, yard.id};
  // The result is ordered by resource, and the test does not fix whether the berth or the area has
  // the lower id, so the expected order is computed from the two resource ids.
  std::sort(arrivals_all.begin(), arrivals_all.end(), [&](const auto& x, const auto& y) {
    std::string rx = x == arrives.id ? b1 : area_, ry = y == arrives.id ? b1 : area_;
    return rx < ry;
  });
  // Shared to the end of the test: the first lookup brings the count to 1, and the calls with
  // nothing valid to look for must leave it there.
  CountingRunner counting(db());
  EXPECT_EQ(ids(MovementAllocations(ctx_, counting, marina_, true, YardDay(5), "")), arrivals_all);
  EXPECT_EQ(counting.statements, 1);
  EXPECT_EQ(ids(MovementAllocations(ctx_, db(), marina_, true, YardDay(5), water)),
            V{arrives.id});
  EXPECT_EQ(ids(MovementAllocations(ctx_, db(), marina_, false, YardDay(5), water)),
            V{before.id});
  // Day 9 is the last night of arrives alone, and its contract must come through the allocation's
  // line.
  std::vector<ContractAllocation> dep = MovementAllocations(ctx_, db(), marina_, false, YardDay(9), "");
  ASSERT_EQ(dep.size(), 1u);
  EXPECT_EQ(dep[0].contract_id, c1.id);
  EXPECT_TRUE(MovementAllocations(ctx_, counting, marina_, true, YardDay(5), "bad").empty());
  EXPECT_EQ(counting.statements, 1);

  std::vector<ContractAllocation> covering =
      VesselAllocationsCovering(ctx_, db(), marina_, {other_vessel, vessel_, "bad"}, YardDay(5));
  std::vector<std::string> want = {before.id, no_line.id, yard.id};
  // Within a vessel the order is by id, so the expected ids are sorted before the comparison.
  std::sort(want.begin(), want.end());
  std::vector<std::string> got_other;
  // The order between the two vessels depends on their ids, so only one vessel's rows are compared
  // as a sequence; the total of 4 accounts for the other vessel's single row.
  for (const ContractAllocation& ca : covering) {
    if (ca.allocation.vessel_id == other_vessel) got_other.push_back(ca.allocation.id);
    if (ca.allocation.id == no_line.id) {
      EXPECT_TRUE(ca.contract_id.empty());
    }
    if (ca.allocation.id == before.id) {
      EXPECT_EQ(ca.contract_id, c2.id);
    }
  }
  EXPECT_EQ(got_other, want);
  EXPECT_EQ(covering.size(), 4u);
  EXPECT_TRUE(VesselAllocationsCovering(ctx_, counting, marina_, {}, YardDay(5)).empty());
  EXPECT_EQ(counting.statements, 1);
}

TEST_P(PresenceStoreTest, OneIdempotencyKeyIsStoredOncePerMarina) {
  std::string other_vessel = AddYardVessel(other_, "Altrove");
  // Two recordings with one key in one marina race: one is stored, the other is the unique
  // violation. The same key in another marina is stored too.
  for (int round = 0; round < 2; ++round) {
    // Runs the body in two competing transactions, i being 0 or 1. The last argument tells which
    // error counts as a lost race.
    YardRace race = RaceYardTx(
        2,
        [&](const Context& cx, Tx& tx, int i) {
          // In round 0 both write to the same marina and one loses. In round 1 the second writes
          // the same key to the other marina, so both commit.
          bool elsewhere = round == 1 && i == 1;
          InsertPresence(cx, tx,
                         NewPresence(elsewhere ? other_ : marina_,
                                     elsewhere ? other_vessel : vessel_, YardDay(1), now_,
                                     "race-" + std::to_string(round)));
        },
        [](const Error& e) { return IsUniqueViolation(e); });
    EXPECT_EQ(race.committed, round == 0 ? 1 : 2) << "round " << round;
    EXPECT_EQ(race.lost, round == 0 ? 1 : 0) << "round " << round;
  }
  // Presences without a key are never limited.
  AddPresence(YardDay(1), now_);
  AddPresence(YardDay(1), now_);
  // One row from each round plus the two without a key make 4; the row of the other marina is not
  // counted.
  EXPECT_EQ(PresencesOn(ctx_, db(), marina_, YardDay(1)).size(), 4u);
}

VORLO_STORE_SUITE(PresenceStoreTest);

}  // namespace
}  // namespace vorlo::store
