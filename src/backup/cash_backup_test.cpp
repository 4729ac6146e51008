// The cash desk and fiscal tables in a backup: registers, a closed session with its movements,
// the day counters and issued, void and pending fiscal documents with their bridge columns
// travel SQLite → PostgreSQL → SQLite row for row, and the guards of closed sessions,
// movements and issued documents still refuse changes in the restored databases. The
// backup's boolean and JSON column lists match the tables as built.
#include <algorithm>

#include "backup/backup_through_test.h"
#include "store/backup/backup.h"
#include "store/backup/backup_tables.h"
#include "store/backup_copy_test.h"
#include "store/cash_fixture_test.h"
#include "store/db/errors.h"

namespace vorlo::store {
namespace {

// Builds a cash desk's state in a SQLite database, sends it through two backup-and-restore hops
// and compares each cash and fiscal table's lines with the source. The second hop reads the
// PostgreSQL copy, not the source, so its result depends on both restores. The comparison comes
// before the attempts to change protected rows and to draw the next fiscal number, so it sees the
// tables as restored. A separate test, on PostgreSQL only, holds the column lists against the
// declared column kinds.
constexpr std::string_view kCashBackedUp[] = {"cash_registers", "cash_sessions",
                                              "cash_movements", "fiscal_sequences",
                                              "fiscal_documents"};

// The payment tables of the same migrations, in the backup too; provider events stay behind.
constexpr std::string_view kPaymentBackedUp[] = {
    "payments",        "payment_matches",        "refunds",      "payment_provider_settings",
    "payment_intents", "payment_intent_charges", "sepa_mandates"};

class CashBackupTest : public CashStoreTest {};

TEST_P(CashBackupTest, BoolAndJSONListsMatchTheTablesAsBuilt) {
  if (!pg()) GTEST_SKIP() << "the lists describe the PostgreSQL declarations";
  std::vector<std::string_view> tables(std::begin(kCashBackedUp), std::end(kCashBackedUp));
  tables.insert(tables.end(), std::begin(kPaymentBackedUp), std::end(kPaymentBackedUp));
  for (std::string_view table : tables) {
    EXPECT_TRUE(IsBackupTable(table)) << table;
    for (const Column& c : TableColumns(ctx_, db(), Kind::kPostgres, table)) {
      // Equality tests both directions for the columns that exist: a boolean column absent from
      // the list fails, and so does a listed column of another kind.
      EXPECT_EQ(IsBoolColumn(table, c.name), c.kind == ColumnKind::kBool) << table << "." << c.name;
      EXPECT_EQ(IsJSONColumn(table, c.name), c.kind == ColumnKind::kJSON) << table << "." << c.name;
    }
  }
  EXPECT_FALSE(IsBackupTable("payment_provider_events"));
}

TEST_P(CashBackupTest, CashAndFiscalTablesRoundTripBetweenEngines) {
  std::vector<Kind> kinds = TestKinds();
  // The route itself uses both engines, so the PostgreSQL run is skipped, and so is a SQLite run
  // where TestKinds offers no PostgreSQL.
  if (pg() || std::find(kinds.begin(), kinds.end(), Kind::kPostgres) == kinds.end()) {
    GTEST_SKIP() << "runs once, from SQLite, when PostgreSQL is there";
  }
  CashRegister main = AddRegister("main", true);
  CashRegister bar = AddRegister("bar");
  CashSession closed = OpenSession(main);
  std::vector<std::string> movements;
  for (auto [kind, amount] : {std::pair{"in", 2500}, {"out", 700}}) {
    CashMovement m{NewID(), marina_.ID(), closed.id, kind, amount, "change", user_id_, now_};
    InsertCashMovement(ctx_, db(), m);
    // Kept in insertion order, so movements[0] is the 2500 "in" row that the guard check later
    // tries to change.
    movements.push_back(m.id);
  }
  std::string charge = AddCharge().id;
  std::string cash_payment = AddPaymentRow(12200, "cash", closed.id);
  closed.closed_by_user_id = user_id_;
  closed.expected = JSON(R"({"cash":12200})");
  closed.counted = JSON(R"({"cash":12100})");
  // Counted minus expected: 12100 - 12200 = -100, so the restores have a negative amount to carry.
  closed.difference_cents = -100;
  CloseCashSession(ctx_, db(), marina_, closed, 1, now_);
  // Stays open, so that cash_sessions holds an open row beside the closed one.
  OpenSession(bar);

  std::string device = NewID();
  db().Exec(ctx_,
            "INSERT INTO devices (id, marina_id, user_id, name, platform, kind, token_prefix, "
            "token_hash, created_at, updated_at) VALUES (?, ?, ?, 'Desk', 'windows', 'desktop', "
            "'p', 'h', ?, ?)",
            {device, marina_.ID(), user_id_, now_, now_});
  // Starts as pending because the claim comes first and the outcome second; both calls pass
  // "claim-1". The ASSERTs end the test if either is refused, since the guard check needs an
  // issued document.
  FiscalDocument issued = AddFiscalDoc(cash_payment, charge, "pending", "bridge");
  ASSERT_TRUE(ClaimBridgeDocument(ctx_, db(), marina_, issued.id, device, "claim-1", now_,
                                  now_ + std::chrono::seconds(60)));
  ASSERT_TRUE(SetBridgeOutcome(ctx_, db(), marina_, issued.id, "claim-1", "issued", "RT-1", "",
                               now_, now_));
  FiscalDocument voided = AddFiscalDoc(cash_payment, charge, "issued", "rt");
  ASSERT_TRUE(VoidFiscalDocument(ctx_, db(), marina_, voided.id, now_));
  std::string refund = AddRefundRow(cash_payment, 1000, "cash", "succeeded");
  // Dated a day after the CashDay(3, 2) whose counter is asked for at the end. It also fills
  // refund_id and error_code.
  FiscalDocument credit = NewFiscalDoc(cash_payment, charge, "failed", "rt", CashDay(3, 3));
  credit.refund_id = refund;
  credit.error_code = "offline";
  InsertFiscalDocument(ctx_, db(), credit);

  std::unique_ptr<TestDB> on_pg = backup::BackupThrough(ctx_, db(), Kind::kPostgres, now_);
  std::unique_ptr<TestDB> back_db = backup::BackupThrough(ctx_, on_pg->db(), Kind::kSQLite, now_);
  DB& pg_db = on_pg->db();
  DB& back = back_db->db();
  for (std::string_view table : kCashBackedUp) {
    std::vector<std::string> want = BackupTableLines(ctx_, db(), table);
    // Two empty tables would compare equal and prove nothing, so the source must have rows.
    EXPECT_FALSE(want.empty()) << table;
    EXPECT_EQ(BackupTableLines(ctx_, pg_db, table), want) << table << " on PostgreSQL";
    EXPECT_EQ(BackupTableLines(ctx_, back, table), want) << table << " back on SQLite";
  }

  struct Refused {
    std::string_view sql;
    std::string id;
    std::string_view guard;
  };
  const Refused refused[] = {
      {"UPDATE cash_sessions SET notes = 'x' WHERE id = ?", closed.id, "cash_session_closed"},
      {"DELETE FROM cash_sessions WHERE id = ?", closed.id, "cash_session_closed"},
      {"UPDATE cash_movements SET reason = 'x' WHERE id = ?", movements[0], "insert_only"},
      {"UPDATE fiscal_documents SET bridge_claim_id = 'x' WHERE id = ?", issued.id,
       "fiscal_document_immutable"},
      {"DELETE FROM fiscal_documents WHERE id = ?", voided.id, "fiscal_document_immutable"},
  };
  for (DB* restored : {&pg_db, &back}) {
    for (const Refused& r : refused) {
      try {
        restored->Exec(ctx_, r.sql, {r.id});
        // Reached only when Exec did not throw, which means that the restored database lacks the
        // guard.
        ADD_FAILURE() << r.sql << " was accepted after the restore";
      } catch (const Error& e) {
        // The guard's name is compared too, so a statement that fails for another reason, such as
        // a syntax error, does not pass as refused.
        EXPECT_TRUE(IsGuardViolation(e, r.guard)) << r.sql << ": " << e.what();
      }
    }
    // The counters go on where they stood.
    MarinaScope scope = MarinaScope::Unchecked(marina_.ID(), marina_.OrgID());
    // The answer 3 means that two numbers were already counted for that day in the source and that
    // the count survived each restore.
    EXPECT_EQ(NextFiscalNumber(ctx_, *restored, scope, CashDay(3, 2)), 3);
  }
}

VORLO_STORE_SUITE(CashBackupTest);

}  // namespace
}  // namespace vorlo::store
