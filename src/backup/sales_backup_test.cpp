// The sales tables survive a backup's journey between the engines: a whole sales cycle (an
// inquiry quoted with three options on held berths, accepted into a contract, renewed by a
// campaign with a successor, a waiting entry offered the quote) is archived on SQLite, restored
// on PostgreSQL, archived again and restored on SQLite, every row equal. The links that close
// the cycles between inquiries, quotes and contracts are checked at commit on both engines, so
// the restore must load them after every row is in. The backup's boolean and JSON column lists
// match the tables as built.
#include <algorithm>
#include <sstream>

#include "backup/backup.h"
#include "backup/backup_through_test.h"
#include "clock/clock.h"
#include "migrations/runner.h"
#include "store/backup/backup.h"
#include "store/backup/backup_tables.h"
#include "store/backup_copy_test.h"
#include "store/sales_fixture_test.h"

namespace vorlo::store {
namespace {

constexpr std::string_view kSalesBackupTables[] = {
    "inquiries",         "quotes",           "quote_options",   "quote_option_placements",
    "renewal_campaigns", "renewal_proposals", "waitlist_entries"};

class SalesBackupTest : public SalesStoreTest {};

TEST_P(SalesBackupTest, BoolAndJSONListsMatchTheTablesAsBuilt) {
  if (!pg()) GTEST_SKIP() << "the lists describe the PostgreSQL declarations";
  for (std::string_view table : kSalesBackupTables) {
    EXPECT_TRUE(IsBackupTable(table)) << table;
    for (const Column& c : TableColumns(ctx_, db(), Kind::kPostgres, table)) {
      EXPECT_EQ(IsBoolColumn(table, c.name), c.kind == ColumnKind::kBool) << table << "." << c.name;
      EXPECT_EQ(IsJSONColumn(table, c.name), c.kind == ColumnKind::kJSON) << table << "." << c.name;
    }
  }
}

TEST_P(SalesBackupTest, ASalesCycleRoundTripsBetweenEngines) {
  std::vector<Kind> kinds = TestKinds();
  if (pg() || std::find(kinds.begin(), kinds.end(), Kind::kPostgres) == kinds.end()) {
    GTEST_SKIP() << "runs once, from SQLite, when PostgreSQL is there";
  }
  std::string map = AddContractMap(marina_);
  std::string b1 = AddContractBerth(marina_, map, "A1");
  std::string b2 = AddContractBerth(marina_, map, "A2");
  std::string group = AddGroupOf(map, {b1}, "G");

  Contract source = NewContract("mooring");
  source.status = "active";
  InsertContract(ctx_, db(), source);

  db().RunInTx(ctx_, [&](const Context& c, Tx& tx) {
    Inquiry inq = NewInquiry();
    inq.draft_cm = 120;
    Quote q = NewQuote();
    q.inquiry_id = inq.id;
    q.policy = JSON(R"({"notice_days":30,"auto_renew":true})");
    std::vector<QuoteOption> opts;
    std::vector<QuoteOptionPlacement> placements;
    for (int64_t seq = 1; seq <= 3; ++seq) {
      QuoteOption o = NewOption(q, seq);
      o.hold = seq != 3;
      o.price_snapshot = JSON(R"({"total":)" + std::to_string(1000 * seq) + "}");
      if (seq == 2) o.fit_override = JSON(R"({"codes":["beam"],"reason":"fender","user_id":"u"})");
      opts.push_back(o);
    }
    // Contract made from the accepted first option; every link closes at commit.
    Contract made = NewContract("mooring");
    made.status = "active";
    made.quote_id = q.id;
    q.status = "accepted";
    q.accepted_option_id = opts[0].id;
    q.contract_id = made.id;
    q.accepted_via = "link";
    q.sent_count = 1;
    q.decided_at = now_;
    inq.outcome = "booked";
    inq.quote_id = q.id;
    inq.contract_id = made.id;
    InsertInquiry(c, tx, inq);
    InsertQuote(c, tx, q);
    InsertQuoteOptions(c, tx, opts);
    for (int64_t seq = 1; seq <= 3; ++seq) {
      const QuoteOption& o = opts[seq - 1];
      Allocation hold;
      if (o.hold) {
        hold.id = NewID();
        hold.vessel_id = vessel_;
        hold.resource_type = "berth";
        hold.resource_id = seq == 1 ? b1 : b2;
        hold.map_id = map;
        hold.first_night = ContractDay(static_cast<int>(seq), 1);
        hold.last_night = ContractDay(static_cast<int>(seq), 5);
        hold.kind = "hold";
        hold.expires_at = now_ + std::chrono::hours(48);
        hold.created_at = hold.updated_at = now_;
        InsertAllocation(c, tx, marina_, hold);
      }
      QuoteOptionPlacement p = NewPlacement(o, 1, seq == 1 ? b1 : b2, hold.id);
      p.first_night = ContractDay(static_cast<int>(seq), 1);
      p.last_night = ContractDay(static_cast<int>(seq), 5);
      placements.push_back(p);
    }
    InsertQuotePlacements(c, tx, placements);
    InsertContract(c, tx, made);

    RenewalCampaign camp = NewCampaign();
    camp.counts = JSON(R"({"signed":1})");
    InsertRenewalCampaign(c, tx, camp);
    Contract successor = NewContract("mooring");
    RenewalProposal p = NewProposal(source.id, "signed", camp.id);
    p.new_contract_id = successor.id;
    p.new_total_cents = 110000;
    p.accepted_plan = "early_payment";
    InsertRenewalProposal(c, tx, p);
    InsertContract(c, tx, successor);

    WaitlistEntry e = NewEntry(2);
    e.group_ids = Strings{group};
    e.status = "offered";
    e.offered_quote_id = q.id;
    e.offered_at = now_;
    InsertWaitlistEntry(c, tx, e);
  });

  std::unique_ptr<TestDB> on_pg = backup::BackupThrough(ctx_, db(), Kind::kPostgres, now_);
  std::unique_ptr<TestDB> back_db = backup::BackupThrough(ctx_, on_pg->db(), Kind::kSQLite, now_);
  DB& pg_db = on_pg->db();
  DB& back = back_db->db();

  for (std::string_view table : kSalesBackupTables) {
    std::vector<std::string> want = BackupTableLines(ctx_, db(), table);
    EXPECT_FALSE(want.empty()) << table;
    EXPECT_EQ(BackupTableLines(ctx_, pg_db, table), want) << table << " on PostgreSQL";
    EXPECT_EQ(BackupTableLines(ctx_, back, table), want) << table << " back on SQLite";
  }
  EXPECT_EQ(BackupTableLines(ctx_, back, "contracts"),
            BackupTableLines(ctx_, db(), "contracts"));
}

VORLO_STORE_SUITE(SalesBackupTest);

}  // namespace
}  // namespace vorlo::store
