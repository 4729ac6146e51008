// The berth-rights tables survive a backup's journey SQLite → PostgreSQL → SQLite: frozen rows
// (entries of an active thousandths table, lines of an issued fee run, allocations of an
// issued common-charge run) load before their parent's status, every row comes back equal,
// and the guards refuse changes again afterwards.
#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "backup/backup.h"
#include "backup/backup_through_test.h"
#include "clock/clock.h"
#include "migrations/runner.h"
#include "store/backup/backup.h"
#include "store/backup/backup_tables.h"
#include "store/backup_copy_test.h"
#include "store/concessions.h"
#include "store/identity_test.h"
#include "store/right_transfers.h"
#include "store/rights_fixture_test.h"

namespace vorlo::store {
namespace {

using idtest::ExpectErr;

// Populate must leave at least one row in each of these, as the round trip fails on an empty
// table.
constexpr std::string_view kRightsBackupTables[] = {
    "concessions",          "concession_obligations",    "berth_rights",
    "berth_right_holders",  "berth_right_vessels",       "berth_right_allocations",
    "right_transfers",      "management_mandates",       "mandate_revenues",
    "management_fee_tables", "management_fee_table_rows", "management_fee_runs",
    "management_fee_lines", "millesimal_tables",         "millesimal_entries",
    "common_charge_budgets", "common_charge_items",      "common_charge_runs",
    "common_charge_allocations", "holder_installments"};

class RightsBackupTest : public RightsStoreTest {
 protected:
  // A backup of `from` restored into a fresh database of `kind`.
  std::unique_ptr<TestDB> Through(DB& from, Kind kind) {
    return backup::BackupThrough(ctx_, from, kind, now_);
  }

  // Builds the rows in order of dependency: whatever another row refers to by id comes first.
  // Tables whose children freeze are stored as drafts, given their children and only then moved
  // on, because the store refuses child changes afterwards. The frozen parents and the budget item
  // stay in members, so that ExpectGuards can aim at the same ids later.
  void Populate() {
    BerthRight r = AddRight();
    BerthRight s = AddRight(berth2_);
    // The two holders' shares, 600 and 400, make up the full 1000 thousandths.
    ReplaceRightHolders(ctx_, db(), marina_, r.id,
                        {{NewID(), "", "", customer_, 600, now_, now_},
                         {NewID(), "", "", customer2_, 400, now_, now_}});
    ReplaceRightVessels(ctx_, db(), marina_, r.id,
                        {{NewID(), "", "", vessel_, true, JSON(R"({"ok":true})"),
                          JSON(R"({"reason":"ok"})"), now_, now_}});
    Allocation owner = AddSoldAllocation(berth_, RightsDay(1, 1), RightsDay(2, 28), "owner");
    LinkRightAllocation(ctx_, db(), marina_, r.id, owner.id, now_);

    // A completed transfer that created a right.
    BerthRight created = AddRight(berth2_, RightsDay(9, 1), RightsDay(12, 31, 2030));
    // The right it creates already exists, so the completed transfer can point to it. It is
    // inserted as a draft and completed by an update.
    RightTransfer t;
    t.id = NewID();
    t.right_id = s.id;
    t.effective_on = RightsDay(9, 1);
    t.to_holders = JSON(R"([{"share_millis":1000}])");
    t.requirement_policy = "block";
    t.requirement_issues = JSON("[]");
    t.fees_policy = "prorata";
    t.status = "draft";
    t.created_at = t.updated_at = now_;
    InsertRightTransfer(ctx_, db(), marina_, t);
    t.status = "completed";
    t.new_right_id = created.id;
    t.completed_at = now_;
    UpdateRightTransfer(ctx_, db(), marina_, t, 1);

    // A mandate with one settled and one open revenue row.
    ManagementMandate m = NewMandate(r, RightsDay(6, 1), RightsDay(8, 31));
    InsertMandate(ctx_, db(), marina_, m);
    // Both months get the same figures on an allocation of their own, and only June's row is then
    // marked settled.
    for (int month : {6, 7}) {
      Allocation a = AddSoldAllocation(berth_, RightsDay(month, 1), RightsDay(month, 10));
      MandateRevenue rev{NewID(), "", m.id, a.id, "", 10, 50000, 35000, RightsDay(month, 10),
                         {}, now_, now_};
      UpsertMandateRevenue(ctx_, db(), marina_, rev);
      if (month == 6) MarkMandateRevenuesSettled(ctx_, db(), marina_, {rev.id}, now_);
    }

    // An active thousandths table with its entries, a budget with an item on it, an issued
    // advance with allocations (one the marina's own share).
    millesimal_ = {NewID(), "", "Generale", "GEN", "draft", {}, {}, 1, now_, now_};
    InsertMillesimalTable(ctx_, db(), marina_, millesimal_);
    // The entries have to go in while the table is still a draft; once it is active, the same call
    // fails with kErrImmutable, as ExpectGuards shows. The weights 600 and 400 also decide the
    // split of the charge allocations below.
    ReplaceMillesimalEntries(ctx_, db(), marina_, millesimal_.id,
                             {{NewID(), "", "", berth_, 600, now_, now_},
                              {NewID(), "", "", berth2_, 400, now_, now_}});
    millesimal_.status = "active";
    millesimal_.activated_at = now_;
    UpdateMillesimalTable(ctx_, db(), marina_, millesimal_, 1);
    CommonChargeBudget b{NewID(), "", 2025, "Bilancio", "approved", now_, {}, 1, now_, now_};
    InsertBudget(ctx_, db(), marina_, b);
    CommonChargeItem item{NewID(), "", b.id, "Pulizie", millesimal_.id, 100000, 90000, 0, 1,
                          now_, now_};
    InsertBudgetItem(ctx_, db(), marina_, item);
    // Kept for ExpectGuards, which tries to add one more allocation for this item.
    item_ = item;
    common_run_ = {NewID(), "", b.id, "advance", 1, 5000, RightsDay(1, 1), "draft",
                   JSON(R"({"total":50000})"), JSON(R"({"kind":"single"})"), {}, user_id_, 1,
                   now_, now_};
    InsertCommonRun(ctx_, db(), marina_, common_run_);
    // The amounts follow from the run's total of 50000. The first berth weighs 600 of 1000 and
    // bears 30000, shared by its holders 600 to 400 as 18000 and 12000. The second berth bears the
    // remaining 20000 with neither right nor holder, which is the marina's own share. 18000 +
    // 12000 + 20000 gives 50000 again.
    std::vector<CommonChargeAllocation> allocs = {
        {NewID(), "", common_run_.id, item.id, berth_, r.id, customer_, 30000, 18000, now_},
        {NewID(), "", common_run_.id, item.id, berth_, r.id, customer2_, 30000, 12000, now_},
        {NewID(), "", common_run_.id, item.id, berth2_, "", "", 20000, 20000, now_}};
    InsertCommonAllocations(ctx_, db(), marina_, allocs);
    // Issuing comes after the allocations, because an issued run takes no more of them.
    common_run_.status = "issued";
    common_run_.issued_at = now_;
    UpdateCommonRun(ctx_, db(), marina_, common_run_, 1);

    // An issued fee run with lines.
    ManagementFeeTable ft{NewID(), "", 2025, "Tariffa", "per_length_band", 150, "active", 1,
                          now_, now_};
    ManagementFeeTableRow row{NewID(), "", "", "", 0, 1200, 50000, std::nullopt, 1, now_, now_};
    InsertFeeTable(ctx_, db(), marina_, ft, {row});
    fee_run_ = {NewID(), "", 2025, ft.id, "draft", JSON("{}"), JSON(R"({"n":2})"), now_, {},
                "", 1, now_, now_};
    InsertFeeRun(ctx_, db(), marina_, fee_run_);
    ManagementFeeLine line{NewID(), "", "", r.id, berth_, "B", 50000, 365, 50750, 49000,
                           JSON(R"([{"share_millis":600}])"), false, "", now_, now_};
    // Unlike the line above, this one has an absent amount, a true flag and an empty JSON list, so
    // that a null and both boolean values make the journey.
    ManagementFeeLine excluded{NewID(), "", "", s.id, berth2_, "", 0, 0, 0, std::nullopt,
                               JSON("[]"), true, "no_rate", now_, now_};
    ReplaceFeeLines(ctx_, db(), marina_, fee_run_.id, {line, excluded});
    // The lines are in place by now; from here on replacing them is refused.
    fee_run_.status = "issued";
    fee_run_.issued_at = now_;
    UpdateFeeRun(ctx_, db(), marina_, fee_run_, 1);

    // Holder instalments in every status.
    std::vector<HolderInstallment> hs;
    // Five instalments with indexes 0 to 4, which the steps below pick by index: 0 stays as
    // created, 1 is only issued, 2 becomes partially paid, 3 paid and 4 cancelled.
    for (int64_t seq = 1; seq <= 5; ++seq) {
      hs.push_back(NewHolderInst(customer_, seq, RightsDay(static_cast<int>(seq), 1)));
      hs.back().right_id = r.id;
      hs.back().run_id = fee_run_.id;
    }
    // A negative amount of -500 from another source. It is appended last, as index 5, so the
    // indexes used below still mean the five instalments above.
    HolderInstallment credit = NewHolderInst(customer2_, 1, RightsDay(3, 1), -500);
    credit.source_type = "common_balance";
    credit.kind = "credit";
    hs.push_back(credit);
    InsertHolderInstallments(ctx_, db(), marina_, hs);
    // Issuing comes before settling: 2 and 3 are issued here and settled in the next loop, while 1
    // stays issued.
    for (int i : {1, 2, 3}) IssueHolderInstallment(ctx_, db(), marina_, hs[i].id, now_);
    for (int i : {2, 3}) {
      // Read again because issuing changed the stored row, while hs still holds the copy made
      // before the insert. The version handed to the settling call must come from the stored row.
      HolderInstallment h = GetHolderInstallment(ctx_, db(), marina_, hs[i].id);
      h.status = i == 2 ? "partially_paid" : "paid";
      h.settlement_source = "manual";
      h.settlement_method = "bank_transfer";
      h.settlement_ref_enc = "v1:sealed";
      h.settled_on = RightsDay(3, 2);
      h.settled_at = now_;
      h.settled_by_user_id = user_id_;
      SettleHolderInstallmentRow(ctx_, db(), marina_, h, h.version);
    }
    CancelHolderInstallments(ctx_, db(), marina_, {hs[4].id}, now_);

    // The concession with two obligations.
    Concession c{NewID(), "", "Autorità", "decreto", "12/2020", RightsDay(1, 1, 2020),
                 RightsDay(12, 31, 2045), 1500000, JSON(R"([{"m2":12000}])"), "nessuna",
                 "active", 1, now_, now_};
    InsertConcession(ctx_, db(), marina_, c);
    // The March obligation has its last date set and the September one leaves it empty, so both a
    // real and an empty date are carried over.
    for (int month : {3, 9}) {
      ConcessionObligation o{NewID(), "", c.id, "fee_instalment", "Canone", RightsDay(month, 1),
                             "yearly", 750000, month == 3 ? RightsDay(2, 27) : calendar::Date{},
                             1, now_, now_};
      InsertObligation(ctx_, db(), marina_, o);
    }
  }

  // Shows that a restore brings the guards back along with the rows: emptying the entries,
  // emptying the fee lines and adding an allocation must each fail with kErrImmutable. The ids
  // come from the members that Populate fills, so it works only on a database restored from that
  // data. The text in where tells the engines apart in a failure message.
  void ExpectGuards(DB& d, std::string_view where) {
    ExpectErr([&] { ReplaceMillesimalEntries(ctx_, d, marina_, millesimal_.id, {}); },
              kErrImmutable, std::string(where) + ": entries");
    ExpectErr([&] { ReplaceFeeLines(ctx_, d, marina_, fee_run_.id, {}); }, kErrImmutable,
              std::string(where) + ": fee lines");
    // A single new row with the smallest amounts is enough, since the run's issued status is what
    // must refuse it.
    std::vector<CommonChargeAllocation> more = {{NewID(), "", common_run_.id, item_.id, berth_,
                                                 "", "", 1, 1, now_}};
    ExpectErr([&] { InsertCommonAllocations(ctx_, d, marina_, more); }, kErrImmutable,
              std::string(where) + ": allocations");
  }

  // Set by Populate and left in their final state, active or issued for the three that freeze
  // their children.
  MillesimalTable millesimal_;
  CommonChargeItem item_;
  CommonChargeRun common_run_;
  ManagementFeeRun fee_run_;
};

TEST_P(RightsBackupTest, BoolAndJSONListsMatchTheTablesAsBuilt) {
  if (!pg()) GTEST_SKIP() << "the lists describe the PostgreSQL declarations";
  for (std::string_view table : kRightsBackupTables) {
    EXPECT_TRUE(IsBackupTable(table)) << table;
    for (const Column& c : TableColumns(ctx_, db(), Kind::kPostgres, table)) {
      // Equality works both ways: it fails for a boolean column the list lacks and for a listed
      // column of another kind. The next line does the same for JSON.
      EXPECT_EQ(IsBoolColumn(table, c.name), c.kind == ColumnKind::kBool) << table << "." << c.name;
      EXPECT_EQ(IsJSONColumn(table, c.name), c.kind == ColumnKind::kJSON) << table << "." << c.name;
    }
  }
}

TEST_P(RightsBackupTest, RightsTablesRoundTripAndStayGuarded) {
  std::vector<Kind> kinds = TestKinds();
  if (pg() || std::find(kinds.begin(), kinds.end(), Kind::kPostgres) == kinds.end()) {
    GTEST_SKIP() << "runs once, from SQLite, when PostgreSQL is there";
  }
  Populate();
  // Each hop restores into a new database, and the second one archives the PostgreSQL copy, so a
  // value altered on either crossing shows up in the comparisons with the source.
  std::unique_ptr<TestDB> on_pg = Through(db(), Kind::kPostgres);
  std::unique_ptr<TestDB> back = Through(on_pg->db(), Kind::kSQLite);
  for (std::string_view table : kRightsBackupTables) {
    std::vector<std::string> want = BackupTableLines(ctx_, db(), table);
    // Without this, a table that Populate forgot would compare as equal everywhere.
    EXPECT_FALSE(want.empty()) << table;
    EXPECT_EQ(BackupTableLines(ctx_, on_pg->db(), table), want) << table << " on PostgreSQL";
    EXPECT_EQ(BackupTableLines(ctx_, back->db(), table), want) << table << " back on SQLite";
  }
  // Besides the raw lines, one row is read through the typed getter and compared as a whole
  // struct. Its id and the expected value both come from the first instalment listed in the source
  // database.
  EXPECT_EQ(GetHolderInstallment(ctx_, back->db(), marina_,
                                 AllHolderInstallments(ctx_, db(), marina_, {})[0].id),
            AllHolderInstallments(ctx_, db(), marina_, {})[0]);
  // Both restored databases are tried, as each engine has to enforce the guards itself. This comes
  // after the comparisons, so an attempt that wrongly succeeded could not disturb them.
  ExpectGuards(on_pg->db(), "PostgreSQL");
  ExpectGuards(back->db(), "SQLite");
}

VORLO_STORE_SUITE(RightsBackupTest);

}  // namespace
}  // namespace vorlo::store
