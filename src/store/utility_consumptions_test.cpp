/*
 * Follows consumption rows through the database: inserted as pending or unassigned, claimed by a
 * charging run, frozen while charged, and returned to pending when the charge is cancelled. The
 * fixture gives a test one meter with three readings ten days apart and two contracts, and most
 * rows span two neighbouring readings. Later tests cover statement counts for large batches, the
 * rows the tables refuse, list filters with paging, and the occupancy and instalment lookups. Raw
 * SQL fills the occupancy tables and a dynamic area, while consumptions go in through the store
 * functions.
 */
#include "store/utility_consumptions.h"

#include <algorithm>
#include <atomic>
#include <chrono>

#include "store/allocations.h"
#include "store/identity_test.h"
#include "store/utility_fixture_test.h"

namespace vorlo::store {
namespace {

using idtest::ExpectErr;
using std::chrono::hours;

// The values rise from 1000 to 5000 to 9000, so a row from r0_ to r1_ and one from r1_ to r2_
// carry 4000 each. r1_ ends the first span and starts the second, and its day therefore belongs to
// the nights of both rows.
class UtilityConsumptionsStoreTest : public UtilityStoreTest {
 protected:
  // The base fixture has to run first, because the meter needs its berth and the readings are
  // placed relative to its now_.
  void SetUp() override {
    UtilityStoreTest::SetUp();
    meter_ = AddMeter("P-1");
    r0_ = AddReading(meter_, now_, 1000);
    r1_ = AddReading(meter_, now_ + hours(24 * 10), 5000);
    r2_ = AddReading(meter_, now_ + hours(24 * 20), 9000);
    contract_a_ = AddContract();
    contract_b_ = AddContract();
  }

  // A utility charge of the contract and the billing it originates from.
  UtilityBilling AddBilledCharge(const std::string& contract_id) {
    // The charge and the billing name each other. The billing id is made first so that the charge
    // can carry it as its origin, then the charge is stored, and only then the billing with the
    // charge's id.
    UtilityBilling b;
    b.id = NewID();
    b.contract_id = contract_id;
    b.run_on = UtilDay(7, 1);
    b.created_at = now_;
    Charge c = NewCharge(500, "utility", b.id);
    c.contract_id = contract_id;
    b.charge_id = AddCharge(c).id;
    InsertUtilityBilling(ctx_, db(), marina_, b);
    return b;
  }

  UtilityMeter meter_;
  MeterReading r0_, r1_, r2_;
  Contract contract_a_, contract_b_;
};

TEST_P(UtilityConsumptionsStoreTest, ChargingRunsClaimOnceAndCancellingReopens) {
  // NewConsumption makes a row without a contract unassigned and the others pending. The third row
  // is therefore open but cannot be claimed.
  std::vector<UtilityConsumption> rows = {
      NewConsumption(r0_, r1_, "alloc-a", contract_a_.id),
      NewConsumption(r1_, r2_, "alloc-a", contract_a_.id),
      NewConsumption(r1_, r2_, "unassigned"),
      NewConsumption(r1_, r2_, "alloc-b", contract_b_.id),
  };
  InsertUtilityConsumptions(ctx_, db(), marina_, rows);
  std::vector<UtilityConsumption> none;
  // An empty insert and an empty claim must both return without reaching the database, which the
  // zero statement count proves.
  CountingRunner counting(db());
  InsertUtilityConsumptions(ctx_, counting, marina_, none);
  EXPECT_EQ(ClaimConsumptions(ctx_, counting, marina_, {}, NewID(), NewID(), now_), 0);
  EXPECT_EQ(counting.statements, 0);
  // The insert writes the first version back into the caller's row. The comparison after it covers
  // every field, so the caller's copy must equal what a read gives.
  EXPECT_EQ(rows[0].version, 1);
  EXPECT_EQ(GetUtilityConsumption(ctx_, db(), marina_, rows[0].id), rows[0]);
  EXPECT_EQ(ConsumptionsOfMeter(ctx_, db(), marina_, meter_.id).size(), 4u);

  // The function returns ids in ascending order, which need not be the order in which the fixture
  // added the contracts.
  std::vector<std::string> want_contracts = {contract_a_.id, contract_b_.id};
  std::sort(want_contracts.begin(), want_contracts.end());
  EXPECT_EQ(ContractsWithPendingConsumptions(ctx_, db(), marina_), want_contracts);
  std::vector<UtilityConsumption> pending =
      PendingConsumptionsOfContract(ctx_, db(), marina_, contract_a_.id);
  ASSERT_EQ(pending.size(), 2u);
  EXPECT_EQ(pending[0].id, rows[0].id);

  // Two charging runs claim the same rows: one changes them, the other learns it from the count.
  UtilityBilling billing = AddBilledCharge(contract_a_.id);
  Charge charge;
  charge.id = billing.charge_id;
  std::vector<std::string> claim = {rows[0].id, rows[1].id, rows[2].id};  // one is unassigned
  // Atomic because both claims may add to it at the same time.
  std::atomic<int> total{0};
  // A claim wins when it changes both pending rows; the unassigned one keeps the count at 2 of 3
  // ids. One win with a total of 2 means the loser changed 0 rows rather than sharing the work.
  int wins = idtest::Race(db(), 2, [&](const Context& c, Tx& tx) {
    int64_t n = ClaimConsumptions(c, tx, marina_, claim, charge.id, billing.id, now_ + hours(1));
    total += static_cast<int>(n);
    return n == 2;
  });
  EXPECT_EQ(wins, 1);
  EXPECT_EQ(total.load(), 2);
  UtilityConsumption charged = GetUtilityConsumption(ctx_, db(), marina_, rows[1].id);
  EXPECT_EQ(charged.status, "charged");
  EXPECT_EQ(charged.billing_id, billing.id);
  EXPECT_EQ(charged.version, 2);
  // r2_ is the end of the charged row rows[1]. The charged rows end at r1_ and r2_, and the later
  // of the two is the last charged instant.
  EXPECT_TRUE(ReadingCharged(ctx_, db(), marina_, r2_.id));
  EXPECT_EQ(LastChargedReadAt(ctx_, db(), marina_, meter_.id), r2_.read_at);
  // Both rows of contract_a_ are charged now, and the unassigned row names no contract, so only
  // contract_b_ remains.
  EXPECT_EQ(ContractsWithPendingConsumptions(ctx_, db(), marina_),
            std::vector<std::string>{contract_b_.id});

  // Charged rows are frozen against updates and deletes.
  ExpectErr([&] { UpdateUtilityConsumption(ctx_, db(), marina_, charged, 2, now_); },
            kErrVersionMismatch);
  // The update above passed the current version 2, so it was refused for the status alone. Here
  // rows[3] is open and would go, but the error must undo the whole transaction: the last delete
  // of this test needs that row to be there still.
  ExpectErr(
      [&] {
        db().RunInTx(ctx_, [&](const Context& c, Tx& tx) {
          DeleteOpenUtilityConsumptions(c, tx, marina_, {rows[3].id, charged.id});
        });
      },
      kErrVersionMismatch);
  // The claim skipped this unassigned row, so it still has version 1 and can be excluded.
  UtilityConsumption open = GetUtilityConsumption(ctx_, db(), marina_, rows[2].id);
  open.status = "excluded";
  open.exclude_reason = "office";
  UpdateUtilityConsumption(ctx_, db(), marina_, open, 1, now_ + hours(2));
  EXPECT_EQ(open.version, 2);
  ExpectErr([&] { UpdateUtilityConsumption(ctx_, db(), marina_, open, 1, now_); },
            kErrVersionMismatch);
  // An id without a row must be told apart from a stale version, although an update changes no row
  // in either case.
  UtilityConsumption missing = open;
  missing.id = NewID();
  ExpectErr([&] { UpdateUtilityConsumption(ctx_, db(), marina_, missing, 1, now_); },
            kErrNotFound);

  // Cancelling the charge returns its rows to pending, once.
  std::vector<std::string> reopened =
      ReopenConsumptionsOfCharge(ctx_, db(), marina_, charge.id, now_ + hours(3));
  // The reopened ids come back in ascending order. rows[2] is not among them because the charge
  // never claimed it.
  std::vector<std::string> want = {rows[0].id, rows[1].id};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(reopened, want);
  UtilityConsumption back = GetUtilityConsumption(ctx_, db(), marina_, rows[1].id);
  EXPECT_EQ(back.status, "pending");
  EXPECT_TRUE(back.charge_id.empty());
  EXPECT_TRUE(back.billing_id.empty());
  // The rows no longer name the charge, so repeating the cancellation finds nothing to reopen.
  EXPECT_TRUE(ReopenConsumptionsOfCharge(ctx_, db(), marina_, charge.id, now_).empty());
  // Reopened rows count as open again and may be deleted. Of the four rows, the reopened rows[1]
  // and the excluded rows[2] stay.
  DeleteOpenUtilityConsumptions(ctx_, db(), marina_, {rows[0].id, rows[3].id});
  EXPECT_EQ(ConsumptionsOfMeter(ctx_, db(), marina_, meter_.id).size(), 2u);
}

TEST_P(UtilityConsumptionsStoreTest, DeletingOpenRowsCountsEachIdOnce) {
  std::vector<UtilityConsumption> rows = {
      NewConsumption(r0_, r1_, "alloc-a", contract_a_.id),
      NewConsumption(r1_, r2_, "alloc-a", contract_a_.id),
      NewConsumption(r1_, r2_, "unassigned"),
  };
  InsertUtilityConsumptions(ctx_, db(), marina_, rows);
  // Two mentions of one id make one distinct id and one deleted row, so the counts agree and no
  // mismatch is raised.
  DeleteOpenUtilityConsumptions(ctx_, db(), marina_, {rows[0].id, rows[0].id});
  EXPECT_EQ(ConsumptionsOfMeter(ctx_, db(), marina_, meter_.id).size(), 2u);

  UtilityBilling billing = AddBilledCharge(contract_a_.id);
  ASSERT_EQ(ClaimConsumptions(ctx_, db(), marina_, {rows[1].id}, billing.charge_id, billing.id,
                              now_),
            1);
  // Three entries name two distinct ids, but only rows[2] is open. One deletion against two ids
  // raises the mismatch, and the rollback keeps both rows.
  ExpectErr(
      [&] {
        db().RunInTx(ctx_, [&](const Context& c, Tx& tx) {
          DeleteOpenUtilityConsumptions(c, tx, marina_, {rows[2].id, rows[2].id, rows[1].id});
        });
      },
      kErrVersionMismatch);
  EXPECT_EQ(ConsumptionsOfMeter(ctx_, db(), marina_, meter_.id).size(), 2u);
}

// A charging run's claim is one statement however many rows it names, and a large
// recomputation inserts beyond what one statement could bind.
TEST_P(UtilityConsumptionsStoreTest, LargeBatchesInsertAndClaim) {
  std::vector<UtilityConsumption> rows;
  // All rows share the same pair of readings, so each needs its own share key to be accepted.
  for (int i = 0; i < 2100; ++i) {
    rows.push_back(NewConsumption(r0_, r1_, "s" + std::to_string(i), contract_a_.id));
  }
  CountingRunner counting(db());
  InsertUtilityConsumptions(ctx_, counting, marina_, rows);
  // Three statements for 2100 rows mean that at least one of them carries 700 rows or more.
  EXPECT_EQ(counting.statements, 3);
  EXPECT_EQ(TableRows("utility_consumptions"), 2100);
  UtilityBilling billing = AddBilledCharge(contract_a_.id);
  std::vector<std::string> ids;
  for (size_t i = 0; i < 1000; ++i) ids.push_back(rows[i].id);
  // Starts the count again so that it covers the claim alone.
  counting.statements = 0;
  EXPECT_EQ(ClaimConsumptions(ctx_, counting, marina_, ids, billing.charge_id, billing.id, now_), 1000);
  EXPECT_EQ(counting.statements, 1);
}

TEST_P(UtilityConsumptionsStoreTest, TheDatabaseRefusesUnsoundConsumptions) {
  struct Case {
    const char* name;
    std::function<void(UtilityConsumption&)> edit;
  };
  // The charge exists, so the second case cannot be refused merely for pointing at a charge that
  // is not there.
  std::string charge_id = AddCharge().id;
  // Each edit breaks one rule: a charged row needs a charge, a pending row must not have one, and
  // the last night may not come before the first.
  const Case bad[] = {
      {"charged without charge", [](UtilityConsumption& c) { c.status = "charged"; }},
      {"charge while pending", [&](UtilityConsumption& c) { c.charge_id = charge_id; }},
      {"nights reversed", [](UtilityConsumption& c) { c.last_night = c.first_night.AddDays(-1); }},
  };
  for (const Case& tc : bad) {
    // A fresh, valid row for each case, so that the edit is the only reason for a refusal.
    std::vector<UtilityConsumption> one = {NewConsumption(r0_, r1_, "k", contract_a_.id)};
    tc.edit(one[0]);
    EXPECT_THROW(InsertUtilityConsumptions(ctx_, db(), marina_, one), Error) << tc.name;
  }
  // Same readings and same share key. The count of zero below also shows that the first of the
  // pair is not kept when the second is refused.
  std::vector<UtilityConsumption> twice = {NewConsumption(r0_, r1_, "k"),
                                           NewConsumption(r0_, r1_, "k")};
  EXPECT_THROW(InsertUtilityConsumptions(ctx_, db(), marina_, twice), Error) << "one per share";
  EXPECT_EQ(TableRows("utility_consumptions"), 0);
}

TEST_P(UtilityConsumptionsStoreTest, ListFiltersAndPages) {
  UtilityMeter water = AddMeter("W-1", "water", "m3");
  MeterReading w0 = AddReading(water, now_, 0);
  MeterReading w1 = AddReading(water, now_ + hours(24 * 3), 700);
  std::vector<UtilityConsumption> rows = {
      NewConsumption(r0_, r1_, "a", contract_a_.id), NewConsumption(r1_, r2_, "a", contract_a_.id),
      NewConsumption(w0, w1, "w", contract_b_.id)};
  InsertUtilityConsumptions(ctx_, db(), marina_, rows);
  auto ids = [](const Page<UtilityConsumption>& p) {
    std::vector<std::string> out;
    for (const UtilityConsumption& c : p.items) out.push_back(c.id);
    return out;
  };
  struct Case {
    const char* name;
    UtilityConsumptionFilter filter;
    std::vector<std::string> want;
  };
  // Counted in days from now_, rows[0] covers 0 to 10, rows[1] 10 to 20 and rows[2] 0 to 3. A
  // start at day 11 leaves rows[1], and an end at day 0 keeps the two rows that begin there. A
  // malformed contract id gives an empty page, not an error.
  std::vector<Case> cases = {
      {"water meters", {.kind = "water"}, {rows[2].id}},
      {"contract", {.contract_id = contract_a_.id}, {rows[0].id, rows[1].id}},
      {"malformed contract", {.contract_id = "c"}, {}},
      {"nights overlapping", {.from = r1_.read_on.AddDays(1)}, {rows[1].id}},
      {"nights before", {.to = r0_.read_on}, {rows[0].id, rows[2].id}},
      {"status", {.status = "charged"}, {}},
  };
  for (const Case& tc : cases) {
    EXPECT_EQ(ids(ListUtilityConsumptions(ctx_, db(), marina_, tc.filter, 0)), tc.want)
        << tc.name;
  }
  // Two of three rows fill the first page. The second page holds the last row and must have no
  // cursor, which is how a caller knows to stop.
  Page<UtilityConsumption> first = ListUtilityConsumptions(ctx_, db(), marina_, {}, 2);
  EXPECT_EQ(ids(first), (std::vector<std::string>{rows[0].id, rows[1].id}));
  Page<UtilityConsumption> second =
      ListUtilityConsumptions(ctx_, db(), marina_, {.cursor = first.next_cursor}, 2);
  EXPECT_EQ(ids(second), std::vector<std::string>{rows[2].id});
  EXPECT_TRUE(second.next_cursor.empty());
}

TEST_P(UtilityConsumptionsStoreTest, OccupantsNightsAndDueInputs) {
  // Measured against 1 to 31 July, this stay overlaps with its last two nights and the August one
  // with its first. The hold lies inside the range but is no occupant, and the next two miss by
  // date and by berth.
  Allocation june = AddSoldAllocation(berth_, UtilDay(6, 30), UtilDay(7, 2));
  Allocation august = AddSoldAllocation(berth_, UtilDay(7, 31), UtilDay(8, 5), "transit");
  AddSoldAllocation(berth_, UtilDay(7, 10), UtilDay(7, 12), "hold");
  AddSoldAllocation(berth_, UtilDay(8, 6), UtilDay(8, 9));
  AddSoldAllocation(berth2_, UtilDay(7, 5), UtilDay(7, 6));
  // Built by hand because it must have no contract line, which is what leaves the contract fields
  // of its occupant empty.
  Allocation owner;
  owner.id = NewID();
  owner.vessel_id = vessel_;
  owner.resource_type = "berth";
  owner.resource_id = berth_;
  owner.map_id = map_;
  owner.first_night = UtilDay(7, 20);
  owner.last_night = UtilDay(7, 21);
  owner.kind = "owner";
  owner.status = "active";
  owner.created_at = owner.updated_at = now_;
  InsertAllocation(ctx_, db(), marina_, owner);

  std::vector<MeterOccupant> occ =
      MeterOccupants(ctx_, db(), marina_, "berth", berth_, UtilDay(7, 1), UtilDay(7, 31));
  // The order follows the first night: 30 June, 20 July, 31 July.
  ASSERT_EQ(occ.size(), 3u);
  EXPECT_EQ(occ[0].allocation_id, june.id);
  EXPECT_EQ(occ[0].kind, "contract");
  EXPECT_EQ(occ[0].customer_id, customer_);
  EXPECT_FALSE(occ[0].contract_id.empty());
  EXPECT_EQ(occ[0].contract_kind, "mooring");
  EXPECT_EQ(occ[1].allocation_id, owner.id);
  EXPECT_TRUE(occ[1].contract_id.empty());
  EXPECT_TRUE(occ[1].billing_customer_id.empty());
  EXPECT_EQ(occ[2].allocation_id, august.id);
  EXPECT_EQ(occ[2].contract_kind, "transit");
  EXPECT_TRUE(MeterOccupants(ctx_, db(), marina_, "berth", "b", UtilDay(7, 1), UtilDay(7, 31))
                  .empty());

  // Inserted with the later night first, so the expected order can only come from the query.
  for (int d : {2, 1}) {
    db().Exec(ctx_,
              "INSERT INTO berth_occupancies (marina_id, berth_id, night, allocation_id, kind) "
              "VALUES (?, ?, ?, ?, 'contract')",
              {marina_.ID(), berth_, UtilDay(7, d), june.id});
  }
  // This night belongs to the same allocation but lies one day before the range, so it must not be
  // returned.
  db().Exec(ctx_,
            "INSERT INTO berth_occupancies (marina_id, berth_id, night, allocation_id, kind) "
            "VALUES (?, ?, ?, ?, 'contract')",
            {marina_.ID(), berth_, UtilDay(6, 30), june.id});
  std::vector<OccupiedNight> nights =
      OccupiedNights(ctx_, db(), marina_, "berth", berth_, UtilDay(7, 1), UtilDay(7, 31));
  EXPECT_EQ(nights, (std::vector<OccupiedNight>{{june.id, UtilDay(7, 1)},
                                                {june.id, UtilDay(7, 2)}}));

  // On a dynamic area an allocation holds several cells a night: one pair per night.
  std::string area = NewID();
  db().Exec(ctx_,
            "INSERT INTO dynamic_areas (id, marina_id, map_id, kind, code, outline, cell_cm, "
            "margin_cm, cell_count, created_at, updated_at) VALUES (?, ?, ?, 'surface', 'DA', "
            "?, 100, 0, 10, ?, ?)",
            {area, marina_.ID(), map_, JSON("[]"), now_, now_});
  Allocation on_area = owner;
  on_area.id = NewID();
  on_area.resource_type = "dynamic_area";
  on_area.resource_id = area;
  on_area.x_cm = 100;
  on_area.first_night = UtilDay(7, 4);
  on_area.last_night = UtilDay(7, 5);
  InsertAllocation(ctx_, db(), marina_, on_area);
  // Two nights with three cells each give six rows, which must come back as two pairs.
  for (int d : {5, 4}) {
    for (int cell : {0, 1, 2}) {
      db().Exec(ctx_,
                "INSERT INTO cell_occupancies (marina_id, area_id, cell, night, allocation_id, "
                "kind) VALUES (?, ?, ?, ?, ?, 'contract')",
                {marina_.ID(), area, cell, UtilDay(7, d), on_area.id});
    }
  }
  EXPECT_EQ(OccupiedNights(ctx_, db(), marina_, "dynamic_area", area, UtilDay(7, 1), UtilDay(7, 31)),
            (std::vector<OccupiedNight>{{on_area.id, UtilDay(7, 4)}, {on_area.id, UtilDay(7, 5)}}));
  // The same id asked for as a berth finds nothing, so the resource type has to take part in the
  // lookup.
  EXPECT_TRUE(
      OccupiedNights(ctx_, db(), marina_, "berth", area, UtilDay(7, 1), UtilDay(7, 31)).empty());

  std::string june_contract = occ[0].contract_id;
  // The allocation ends on 2 July. contract_a_ has no allocations, which gives the zero date.
  EXPECT_EQ(LastNightOfContract(ctx_, db(), marina_, june_contract), UtilDay(7, 2));
  EXPECT_TRUE(LastNightOfContract(ctx_, db(), marina_, contract_a_.id).IsZero());

  // Instalment charges issued on a day: the live ones only, the earliest due date first.
  auto installment = [&](int due_day, std::string_view cancel_or_correct) {
    Charge c = NewCharge(1000, "installment", NewID());
    c.contract_id = contract_a_.id;
    c.issued_on = UtilDay(7, 1);
    c.due_on = UtilDay(7, due_day);
    if (cancel_or_correct == "correction") c.corrects_charge_id = AddCharge().id;
    AddCharge(c);
    // The charge is stored first and cancelled afterwards by changing its column.
    if (cancel_or_correct == "cancelled") SetChargeColumns(c, "payment_status = 'cancelled'");
  };
  EXPECT_FALSE(InstallmentChargeIssued(ctx_, db(), marina_, contract_a_.id, UtilDay(7, 1)).found);
  // The cancelled and the correction charge are due on the 5th and 6th, before both live ones, so
  // counting either would give a wrong date. The 20th goes in before the 15th, so the first live
  // charge stored is not the earliest due.
  installment(5, "cancelled");
  installment(6, "correction");
  installment(20, "");
  installment(15, "");
  InstallmentIssued issued =
      InstallmentChargeIssued(ctx_, db(), marina_, contract_a_.id, UtilDay(7, 1));
  EXPECT_TRUE(issued.found);
  EXPECT_EQ(issued.due_on, UtilDay(7, 15));
  // The day is compared with the issue date: on 2 July nothing was issued, though charges fall due
  // later.
  EXPECT_FALSE(InstallmentChargeIssued(ctx_, db(), marina_, contract_a_.id, UtilDay(7, 2)).found);
}

VORLO_STORE_SUITE(UtilityConsumptionsStoreTest);

}  // namespace
}  // namespace vorlo::store
