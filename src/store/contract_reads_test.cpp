// The contract cross-reads, job queries and seeding reads.
#include <gtest/gtest.h>

#include "store/allocations.h"
#include "store/contracts.h"
#include "store/contracts_fixture_test.h"
#include "store/identity_test.h"
#include "store/releases.h"

namespace vorlo::store {
namespace {

using calendar::Date;
using idtest::ExpectErr;
using std::chrono::hours;
using std::chrono::seconds;

// Adds one map and one berth to the contract fixture. Alloc puts every allocation on that berth,
// so the tests give each its own nights.
class ContractReadsTest : public ContractStoreTest {
 protected:
  void SetUp() override {
    // The base goes first because the map is added to its marina_; the berth in turn needs map_.
    ContractStoreTest::SetUp();
    map_ = AddContractMap(marina_);
    berth_ = AddContractBerth(marina_, map_, "B1");
  }

  // A contract with one berth line and, when `kind` is set, one allocation on it.
  std::pair<Contract, ContractLine> WithLine(Contract c) {
    // The contract is stored before the line that is built from it.
    InsertContract(ctx_, db(), c);
    ContractLine l = NewLine(c, 1, "berth", berth_);
    InsertContractLines(ctx_, db(), {l});
    return {c, l};
  }
  // Ties the allocation to a contract only through contract_line_id; the reads under test have to
  // go through the line to find the contract. expires is left at the zero time except for holds.
  Allocation Alloc(const ContractLine& l, std::string kind, Date first, Date last,
                   std::string status = "active", Time expires = Time{}) {
    Allocation a;
    a.id = NewID();
    a.contract_line_id = l.id;
    a.vessel_id = vessel_;
    a.resource_type = "berth";
    a.resource_id = berth_;
    a.map_id = map_;
    a.first_night = first;
    a.last_night = last;
    a.kind = std::move(kind);
    a.status = std::move(status);
    a.expires_at = expires;
    a.created_at = a.updated_at = now_;
    InsertAllocation(ctx_, db(), marina_, a);
    return a;
  }
  static std::vector<std::string> ContractIDs(const std::vector<Contract>& cs) {
    std::vector<std::string> out;
    for (const auto& c : cs) out.push_back(c.id);
    return out;
  }

  std::string map_, berth_;
};

TEST_P(ContractReadsTest, AllocationsComeGroupedByContract) {
  auto [c, cl] = WithLine(NewContract());
  auto [d, dl] = WithLine(NewContract());
  // Stored before c1 though its nights are later, and cancelled. The expected order c1, c2
  // therefore shows sorting by night within a contract, and that cancelled allocations are
  // returned too.
  Allocation c2 = Alloc(cl, "contract", ContractDay(8, 1), ContractDay(8, 5), "cancelled");
  Allocation c1 = Alloc(cl, "contract", ContractDay(7, 1), ContractDay(7, 5));
  Allocation d1 = Alloc(dl, "contract", ContractDay(6, 1), ContractDay(6, 5));
  // A block has neither line nor vessel, so no contract can be found for it.
  Allocation block;
  block.id = NewID();
  block.resource_type = "berth";
  block.resource_id = berth_;
  block.map_id = map_;
  block.first_night = block.last_night = ContractDay(9, 1);
  block.kind = "block";
  block.block_reason = "works";
  block.created_at = block.updated_at = now_;
  InsertAllocation(ctx_, db(), marina_, block);

  // Counts the statements passed on to the database. Malformed ids such as "x" have to be dropped
  // beforehand, so the count stays at 0 and the results are empty.
  CountingRunner counting(db());
  EXPECT_TRUE(AllocationsOfContracts(ctx_, counting, marina_, {"x", "y"}).empty());
  EXPECT_TRUE(AllocationsByIDs(ctx_, counting, marina_, {"x"}).empty());
  EXPECT_EQ(ContractOfAllocation(ctx_, counting, marina_, "x"), "");
  EXPECT_EQ(counting.statements, 0);

  auto got = AllocationsOfContracts(ctx_, db(), marina_, {c.id, d.id});
  ASSERT_EQ(got.size(), 3u);
  std::vector<std::pair<std::string, std::string>> order;
  for (const auto& ca : got) order.emplace_back(ca.contract_id, ca.allocation.id);
  std::vector<std::pair<std::string, std::string>> of_c = {{c.id, c1.id}, {c.id, c2.id}};
  // Contracts come in id order, and which of the two ids is lower is not fixed here. If c is lower
  // the order is c1, c2, d1; otherwise it is d1, c1, c2.
  std::vector<std::pair<std::string, std::string>> want =
      c.id < d.id ? of_c : std::vector<std::pair<std::string, std::string>>{{d.id, d1.id}};
  if (c.id < d.id) {
    want.push_back({d.id, d1.id});
  } else {
    want.insert(want.end(), of_c.begin(), of_c.end());
  }
  EXPECT_EQ(order, want);
  EXPECT_EQ(got[0].allocation.marina_id, marina_.ID());
  // The contract exists, but in another marina, so nothing comes back.
  EXPECT_TRUE(AllocationsOfContracts(ctx_, db(), other_, {c.id}).empty());

  // Unlike the read by contract, this one also returns the block, and in id order rather than in
  // the order asked for.
  auto by_ids = AllocationsByIDs(ctx_, db(), marina_, {d1.id, c1.id, block.id});
  ASSERT_EQ(by_ids.size(), 3u);
  EXPECT_LT(by_ids[0].id, by_ids[1].id);
  EXPECT_EQ(ContractOfAllocation(ctx_, db(), marina_, d1.id), d.id);
  EXPECT_EQ(ContractOfAllocation(ctx_, db(), marina_, block.id), "") << "a block has no line";
  EXPECT_EQ(ContractOfAllocation(ctx_, db(), other_, d1.id), "");
}

TEST_P(ContractReadsTest, CloseReleasesFromCutsAndRevokes) {
  auto [c, cl] = WithLine(NewContract());
  Allocation a = Alloc(cl, "contract", ContractDay(6, 1), ContractDay(6, 30));
  // Makes a release on nights of June within allocation a, which covers the whole month. A revoked
  // one also gets its revoked_at, as a real revocation would leave it.
  auto release = [&](int from, int to, std::string status = "active") {
    Release r;
    r.id = NewID();
    r.allocation_id = a.id;
    r.contract_id = c.id;
    r.resource_type = "berth";
    r.resource_id = berth_;
    r.from_night = ContractDay(6, from);
    r.to_night = ContractDay(6, to);
    r.status = std::move(status);
    r.source = "office";
    if (r.status == "revoked") r.revoked_at = now_;
    r.created_at = r.updated_at = now_;
    InsertRelease(ctx_, db(), marina_, r);
    return r;
  };
  // The five cases around a cut on 10 June: one running across it (5 to 15), one starting on it
  // (10 to 15), one starting later (12 to 20), one ending the night before (1 to 9), and one
  // across later nights that is revoked already.
  Release cut = release(5, 15);
  Release starts = release(10, 15);
  Release after = release(12, 20);
  Release before = release(1, 9);
  Release gone = release(11, 13, "revoked");
  // An hour after the fixture's time, so that updated_at and revoked_at can be told apart from the
  // values set at insert.
  Time at = now_ + hours(1);
  std::vector<std::string> ids = CloseReleasesFrom(ctx_, db(), marina_, c.id, ContractDay(6, 10), at);
  // Both sides are sorted because the order of the returned ids is not part of the check. They
  // include shortened releases as well as revoked ones.
  std::sort(ids.begin(), ids.end());
  std::vector<std::string> want = {cut.id, starts.id, after.id};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(ids, want);
  Release got = GetRelease(ctx_, db(), marina_, cut.id);
  EXPECT_EQ(got.status, "active");
  // The cut day itself is given up: closing from the 10th leaves the 9th as the last night.
  EXPECT_EQ(got.to_night, ContractDay(6, 9));
  EXPECT_EQ(got.version, 2);
  EXPECT_EQ(got.updated_at, at);
  // Shortening these to the 9th would leave them no night at all, so they are revoked and keep
  // their row.
  for (const Release& r : {starts, after}) {
    got = GetRelease(ctx_, db(), marina_, r.id);
    EXPECT_EQ(got.status, "revoked");
    EXPECT_EQ(got.revoked_at, at);
    EXPECT_EQ(got.version, 2);
  }
  for (const Release& r : {before, gone}) {
    EXPECT_EQ(GetRelease(ctx_, db(), marina_, r.id).version, 1) << "untouched";
  }
  // In marina_ the releases before and cut are still active and would qualify from 1 June, so the
  // empty result comes from the marina filter.
  EXPECT_TRUE(CloseReleasesFrom(ctx_, db(), other_, c.id, ContractDay(6, 1), at).empty());
}

TEST_P(ContractReadsTest, JobQueriesFindWhatARunMustMoveOn) {
  Time now = now_;
  // Transits: no active allocation; an expired hold beside an active stay; a hold still running;
  // a confirmed one.
  Contract bare = NewContract("transit");
  InsertContract(ctx_, db(), bare);
  auto [expired, el] = WithLine(NewContract("transit"));
  // Expired one second before now. The active stay added next does not save the contract: one
  // lapsed hold is enough to list it.
  Alloc(el, "hold", ContractDay(7, 1), ContractDay(7, 2), "active", now - seconds(1));
  Alloc(el, "transit", ContractDay(7, 3), ContractDay(7, 4));
  Contract pending = NewContract("transit");
  pending.status = "pending_payment";
  auto [running, rl] = WithLine(pending);
  Alloc(rl, "hold", ContractDay(8, 1), ContractDay(8, 2), "active", now + hours(1));
  Contract conf = NewContract("transit");
  conf.status = "confirmed";
  InsertContract(ctx_, db(), conf);
  std::vector<std::string> want = {bare.id, expired.id};
  std::sort(want.begin(), want.end());
  // A limit of 0 means no cap, so both contracts come back, in id order; the limit of 1 below
  // returns one of them.
  EXPECT_EQ(ContractIDs(HeldTransitsToExpire(ctx_, db(), marina_, 0, now)), want);
  EXPECT_EQ(HeldTransitsToExpire(ctx_, db(), marina_, 1, now).size(), 1u);

  // Drafts: without allocation (returned), flagged already (not), active contract (not).
  Contract draft = AddContract();
  Contract flagged = NewContract();
  // Already marked, so a repeated run does not pick it up again.
  flagged.hold_lost = true;
  InsertContract(ctx_, db(), flagged);
  Contract active = NewContract();
  active.status = "active";
  // This contract serves twice: it has no allocation but is no draft, so the query below skips it,
  // and its end date makes it the one match for the ended contracts.
  active.ends_on = ContractDay(9, 1);
  InsertContract(ctx_, db(), active);
  EXPECT_EQ(ContractIDs(DraftContractsLostHold(ctx_, db(), marina_, 500, now)),
            std::vector<std::string>{draft.id});

  // Ended: ends_on on or before the day; not a suspended one.
  Contract suspended = NewContract();
  suspended.status = "suspended";
  suspended.ends_on = ContractDay(9, 1);
  InsertContract(ctx_, db(), suspended);
  // The day asked for is included: an end on 1 September matches 1 September, but not 31 August.
  EXPECT_EQ(ContractIDs(ActiveContractsEnded(ctx_, db(), marina_, 0, ContractDay(9, 1))),
            std::vector<std::string>{active.id});
  EXPECT_TRUE(ActiveContractsEnded(ctx_, db(), marina_, 0, ContractDay(8, 31)).empty());

  // Marinas: archived ones are left out.
  MarinaScope archived = AddMarina("porto-chiuso");
  db().Exec(ctx_, "UPDATE marinas SET archived_at = ? WHERE id = ?", {now_, archived.ID()});
  // Takes no scope, as it spans all marinas. The result is compared unsorted, so it has to arrive
  // in id order.
  std::vector<std::string> marinas = MarinaIDsForJobs(ctx_, db());
  std::vector<std::string> want_marinas = {marina_.ID(), other_.ID()};
  std::sort(want_marinas.begin(), want_marinas.end());
  EXPECT_EQ(marinas, want_marinas);
}

TEST_P(ContractReadsTest, SeedingReads) {
  // Added with false as its last argument; the berth list below has to leave it out.
  std::string inactive = AddContractBerth(marina_, map_, "B0", false);
  (void)inactive;
  // Written directly in SQL to get a vessel that is archived from the start. AllVessels still
  // returns it beside the fixture's own, hence two.
  db().Exec(ctx_,
            "INSERT INTO vessels (id, marina_id, name, loa_cm, beam_cm, archived_at, created_at, "
            "updated_at) VALUES (?, ?, 'Old', 800, 300, ?, ?, ?)",
            {NewID(), marina_.ID(), now_, now_, now_});
  SeedResourceLists res = SeedResources(ctx_, db(), marina_);
  ASSERT_EQ(res.berths.size(), 1u);
  EXPECT_EQ(res.berths[0].id, berth_);
  EXPECT_TRUE(res.areas.empty());
  std::vector<Vessel> vessels = AllVessels(ctx_, db(), marina_);
  ASSERT_EQ(vessels.size(), 2u);
  EXPECT_LT(vessels[0].id, vessels[1].id);

  Contract c = NewContract();
  c.starts_on = ContractDay(3, 1);
  c.policy = JSON(R"({"k":1})");
  auto [m, ml] = WithLine(c);
  Alloc(ml, "contract", ContractDay(3, 1), ContractDay(3, 31));
  Contract later = AddContract();
  (void)later;
  EXPECT_EQ(CountContracts(ctx_, db(), marina_), 2);
  // The contract c starts on 1 March, so the one counted before 1 February is the fixture's
  // default contract.
  EXPECT_EQ(CountContractsBefore(ctx_, db(), marina_, ContractDay(2, 1)), 1);
  EXPECT_EQ(CountContracts(ctx_, db(), other_), 0);
  // 1 March is both the contract's start and the first allocated night. The default contract has
  // no allocation, so it yields no placement.
  auto placements = SeedMooringPlacements(ctx_, db(), marina_, ContractDay(3, 1));
  ASSERT_EQ(placements.size(), 1u);
  EXPECT_EQ(placements[0].customer_id, customer_);
  EXPECT_EQ(placements[0].resource_id, berth_);
  EXPECT_EQ(placements[0].term, "annual");
  // Compacted before comparing, since the stored policy may come back with other spacing.
  EXPECT_EQ(placements[0].policy.Compact().bytes(), R"({"k":1})");
  // 1 January lies before the allocation's nights, so no placement is found.
  EXPECT_TRUE(SeedMooringPlacements(ctx_, db(), marina_, ContractDay(1, 1)).empty());
}

VORLO_STORE_SUITE(ContractReadsTest);

}  // namespace
}  // namespace vorlo::store
