/*
 * Drives the rights import handler with short semicolon-separated rows and checks both its report
 * and the tables afterwards. Rejections are compared as one string, which covers line, issue,
 * field and berth code together. The fixture gives three customers known tax codes and builds the
 * handler over its service; Apply and Undo each run in a transaction of their own, so a refused
 * run can be shown to leave nothing behind. The ids that Apply returns are what Undo takes back.
 */
#include <gtest/gtest.h>

#include "csvimport/errors.h"
#include "csvimport/testing_test.h"
#include "domain/rights/import.h"
#include "domain/rights/rights_fixture_test.h"
#include "store/berth_rights.h"

namespace vorlo::rights {
namespace {

using testing::D;

// Rows of "berth_code;kind;from_on;to_on;holder_tax_id;share_millis;title_deed;title_date",
// numbered from 2 as under a header.
std::vector<csvimport::Row> ImportRows(const std::vector<std::string>& lines) {
  // The title number and notary have no column here. A line may also stop early, as most cases do
  // after the tax id or share.
  return csvimport::testing::Rows({"berth_code", "kind", "from_on", "to_on", "holder_tax_id",
                                   "share_millis", "title_deed", "title_date"}, lines);
}

// Each issue reads as line:code/field=berth, without the field part when the whole right is at
// fault, and issues are joined by spaces.
std::string ImportIssues(const csvimport::Report& r) {
  return csvimport::testing::Issues(r.rejected);
}

// Today is 2025-06-15; A, B and C have the fiscal codes AAA, BBB and CCC.
class RightsImportTest : public testing::RightsTest {
 protected:
  void SetUp() override {
    RightsTest::SetUp();
    // Only the first element spells out std::pair; it fixes the type that the braced ones after it
    // take.
    for (auto [id, code] : {std::pair{a_, "AAA"}, {b_, "BBB"}, {c_, "CCC"}}) {
      db().Exec(ctx_, "UPDATE customers SET fiscal_code = ? WHERE id = ?",
                {std::string(code), id});
    }
    // Built after the base SetUp because the handler keeps a reference to the service made there.
    handler_ = ImportHandler(*svc_);
  }

  csvimport::Report DryRun(const std::vector<std::string>& lines) {
    csvimport::Report report;
    handler_->DryRun(ctx_, db(), marina_, ImportRows(lines), report);
    return report;
  }

  // Applies in one transaction that rolls back when a row is rejected, as the import run does.
  std::pair<csvimport::Report, std::vector<csvimport::Created>> Apply(
      const std::vector<std::string>& lines) {
    // Declared outside the transaction so that the rejections survive its rollback.
    csvimport::Report report;
    std::vector<csvimport::Created> created;
    try {
      db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
        created = handler_->Apply(c, tx, marina_, ImportRows(lines), report);
        // The error serves only to force the rollback; the catch below recognises it by the
        // rejections in the report.
        if (!report.rejected.empty()) throw Error(store::kErrConflict);
        return 0;
      });
    } catch (const Error& e) {
      // With no rejected row the error is a real failure and must reach the test.
      if (report.rejected.empty()) throw;
      // The rollback removed these rights, so their ids must not be handed on.
      created.clear();
    }
    return {report, created};
  }

  void Undo(const std::vector<csvimport::Created>& created) {
    db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
      handler_->Undo(c, tx, marina_, created);
      return 0;
    });
  }

  std::shared_ptr<csvimport::EntityHandler> handler_;
};
VORLO_DB_SUITE(RightsImportTest);

TEST_P(RightsImportTest, RowFaultsRejectTheirWholeRight) {
  // The first case shows a lower-case tax id matching and 600 + 400 making a full 1000. The last
  // gives five rows different berths or first nights, so each fault stays with its own right and
  // adds no right_incomplete.
  struct Case {
    std::vector<std::string> lines;
    int64_t valid;
    std::string issues;
  } cases[] = {
      {{"B1;;2025-07-01;2030-12-31;aaa;600;Rogito;2020-05-04",
        "B1;;2025-07-01;2030-12-31;BBB;400"},
       2, ""},
      {{"B2;membership;2025-07-01;2030-12-31;CCC"}, 1, ""},
      {{"B1;;2025-07-01;2030-12-31;AAA;300", "B1;;2025-07-01;2030-12-31;ZZZ;300",
        "B1;;2025-07-01;2030-12-31;BBB;400"},
       0, "3:unknown_customer/holder_tax_id=B1 2:right_incomplete=B1 4:right_incomplete=B1"},
      {{"B1;;2025-07-01;2030-12-31;AAA;500", "B1;;2025-07-01;2030-12-31;BBB;400"}, 0,
       "2:shares_invalid/share_millis=B1 3:shares_invalid/share_millis=B1"},
      {{"B1;;2025-07-01;;AAA"}, 0, "2:invalid/to_on=B1"},
      {{"B1;;2025-01-01;2024-12-31;AAA"}, 0, "2:invalid/to_on=B1"},
      {{"B9;;2025-07-01;2030-12-31;AAA", "B1;lease;2025-07-01;2030-12-31;AAA",
        "B2;;2025-02-30;2030-12-31;AAA", "B3;;2025-07-01;2030-12-31;AAA;0",
        "B3;;2025-08-01;2030-12-31;AAA;1000;;2020-13-01"},
       0,
       "2:unknown_berth/berth_code=B9 3:invalid/kind=B1 4:invalid/from_on=B2 "
       "5:invalid/share_millis=B3 6:invalid/title_date=B3"},
  };
  for (const Case& c : cases) {
    csvimport::Report r = DryRun(c.lines);
    EXPECT_EQ(r.valid, c.valid) << c.lines[0];
    EXPECT_EQ(ImportIssues(r), c.issues) << c.lines[0];
  }
  // None of the dry runs above may write, not even those with valid rows.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM berth_rights"), 0);

  // Without an end the concession's expiry gives the default one.
  db().Exec(ctx_, "UPDATE marinas SET concession_expires_on = ? WHERE id = ?",
            {D("2040-01-01"), marina_.ID()});
  // The same row was rejected for its missing end in the table above, so the expiry alone makes
  // the difference.
  EXPECT_EQ(DryRun({"B1;;2025-07-01;;AAA"}).valid, 1);
}

TEST_P(RightsImportTest, ApplyCreatesEveryRightOrNoneAndUndoRemovesUntouchedOnes) {
  // Three rows but two rights: the B1 rows share a first night and carry 600 and 400, while B2 has
  // one holder with the default share.
  auto [report, created] = Apply({"B1;;2025-07-01;2030-12-31;aaa;600;Rogito",
                                  "B1;;2025-07-01;2030-12-31;BBB;400",
                                  "B2;long_term_use;2025-01-01;2027-12-31;CCC"});
  EXPECT_EQ(ImportIssues(report), "");
  EXPECT_EQ(report.valid, 3);
  EXPECT_EQ(report.created["berth_right"], 2);
  ASSERT_EQ(created.size(), 2u);
  Right r1 = svc_->GetRight(ctx_, owner_, marina_.ID(), created[0].entity_id);
  EXPECT_EQ(r1.Status, "active");
  EXPECT_EQ(r1.Kind, "ownership_share");
  EXPECT_EQ(r1.Title.Deed, "Rogito");
  ASSERT_EQ(r1.Holders.size(), 2u);
  // Holders keep the order of the rows.
  EXPECT_EQ(r1.Holders[0].CustomerID, a_);
  ASSERT_EQ(r1.Allocations.size(), 1u);
  // The owner nights start at the later of the first night and today.
  Right r2 = svc_->GetRight(ctx_, owner_, marina_.ID(), created[1].entity_id);
  ASSERT_EQ(r2.Allocations.size(), 1u);
  EXPECT_EQ(r2.Allocations[0].first_night, D("2025-06-15"));

  // Two rights of one berth whose nights overlap: the second is taken, nothing is written.
  const int64_t rights = Count("SELECT COUNT(*) FROM berth_rights");
  auto [clash, none] = Apply({"B3;;2025-07-01;2026-12-31;AAA", "B3;;2025-08-01;2026-12-31;BBB"});
  EXPECT_EQ(ImportIssues(clash), "3:resource_taken=B3");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM berth_rights"), rights);
  // A last night in the past passes the dry run and fails the apply.
  auto [past, none2] = Apply({"B3;;2025-01-01;2025-03-31;AAA"});
  EXPECT_EQ(ImportIssues(past), "2:invalid=B3");

  // A changed right stops the undo, which then removes nothing.
  svc_->UpdateRight(ctx_, owner_, marina_.ID(), r2.ID, r2.Version, RightPatch{});
  try {
    Undo(created);
    ADD_FAILURE() << "undid a changed right";
  } catch (const Error& e) {
    // The undo reaches created[0] first and removes it, then fails on the changed second right.
    // The unchanged count below therefore proves the rollback.
    EXPECT_TRUE(errors::Is(e, csvimport::kErrNotUndoable)) << e.what();
  }
  EXPECT_EQ(Count("SELECT COUNT(*) FROM berth_rights"), rights);

  // Undo passes over a right already gone and removes the untouched one with its nights.
  Undo({created[0], {"berth_right", store::NewID()}});
  EXPECT_EQ(Count("SELECT COUNT(*) FROM berth_rights"), rights - 1);
  // The active owner nights left are those of the changed right, which was not part of this undo.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM allocations WHERE status = 'active' AND kind = 'owner'"),
            1);
  // One entry only: the missing right wrote none, and the entry of the refused undo was rolled
  // back with it.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE action = 'right.cancel'"), 1);
}

TEST_P(RightsImportTest, UndoRefusesARightThatAChargeNames) {
  auto [report, created] = Apply({"B1;;2025-07-01;2030-12-31;AAA"});
  ASSERT_EQ(created.size(), 1u);
  const std::string charge = store::NewID();
  // Inserted directly, leaving the right itself at version 1, so the refusal can come only from
  // the count of dependents.
  db().Exec(ctx_,
            "INSERT INTO charges (id, marina_id, number, customer_id, origin_type, origin_id, "
            "right_id, issued_on, due_on, total_cents, net_cents, vat_cents, created_at, "
            "updated_at) VALUES (?, ?, 'A2025-000001', ?, 'manual', ?, ?, '2025-03-01', "
            "'2025-03-31', 12200, 10000, 2200, ?, ?)",
            {charge, marina_.ID(), a_, charge, created[0].entity_id, now_, now_});
  try {
    Undo(created);
    ADD_FAILURE() << "undid a charged right";
  } catch (const Error& e) {
    EXPECT_TRUE(errors::Is(e, csvimport::kErrNotUndoable)) << e.what();
  }
  // The right is still there after the refusal.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM berth_rights"), 1);
}

TEST_P(RightsImportTest, ACodeOfTwoMapsIsRefused) {
  // A second map with the same berth codes leaves B1 naming two berths.
  occupancy::testing::AddLedgerHarbour(ctx_, db(), marina_, now_);  // B1–B3 again
  csvimport::Report r = DryRun({"B1;;2025-07-01;2030-12-31;AAA"});
  EXPECT_EQ(r.valid, 0);
  EXPECT_EQ(ImportIssues(r), "2:ambiguous_berth/berth_code=B1");
}

}  // namespace
}  // namespace vorlo::rights
