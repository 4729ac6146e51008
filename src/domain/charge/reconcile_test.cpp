/*
 * Checks how reconciliation reads a CSV and how it settles rows against charges in a test
 * database. The parser test needs no database; the other writes charges straight into chosen
 * states and sends the same rows as a dry run, a real run and a repeat, followed by a CSV. Those
 * calls build on one another: the repeat relies on the invoice set by the real run, and the final
 * counts cover all the earlier calls.
 */
#include <gtest/gtest.h>

#include "csvimport/errors.h"
#include "domain/charge/charge_fixture_test.h"
#include "domain/charge/export.h"

namespace vorlo::charge {
namespace {

TEST(ParseReconcileCSVTest, HeadersSeparatorsAndRefusals) {
  // The header mixes a byte order mark, underscore, capitals and repeated blanks, which must all
  // normalise away. The last row stops after the date, so its charge number has to come back empty
  // rather than fail.
  auto rows = ParseReconcileCSV(
      "\xEF\xBB\xBFID_ADDEBITO; Numero   Fattura ;DATA;Data fattura;Numero addebito\r\n"
      "abc;FT-1;05/03/2025;01/01/2025;a2025-000001\r\n"
      "\r\n"
      "def;FT-2;2025-03-06\r\n");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].row, 1);
  EXPECT_EQ(rows[0].charge_id, "abc");
  EXPECT_EQ(rows[0].charge_number, "A2025-000001");
  EXPECT_EQ(rows[0].invoice_number, "FT-1");
  EXPECT_EQ(rows[0].invoice_date, "05/03/2025");  // "data" wins over "data fattura"
  EXPECT_EQ(rows[1].row, 2);                      // blank lines are not numbered
  EXPECT_EQ(rows[1].charge_number, "");

  // The tab in the header decides the separator, so the comma in "F,1" stays part of the invoice
  // number.
  auto tabs = ParseReconcileCSV("numero addebito\tnumero fattura\tdata fattura\nA-1\tF,1\t1.2.2025\n");
  ASSERT_EQ(tabs.size(), 1u);
  EXPECT_EQ(tabs[0].invoice_number, "F,1");

  // Each text breaks one rule, and each must surface as the same sentinel whether the parser's own
  // checks or the CSV reader refuses it.
  for (std::string_view bad : {
           "numero fattura;data\nx;y\n",                      // no charge column
           "id addebito;data\nx;y\n",                          // no invoice number
           "id addebito;numero fattura;data\nx;\"y;z\n",      // a stray quote
           "id addebito;numero fattura;data\nx;\xff;z\n",     // not UTF-8
           "",
       }) {
    try {
      ParseReconcileCSV(bad);
      ADD_FAILURE() << "accepted: " << bad;
    } catch (const Error& e) {
      EXPECT_TRUE(errors::Is(e, csvimport::kErrInvalidCSV)) << e.what();
    }
  }
}

class ReconcileTest : public testing::ChargeDBTest {
 protected:
  // A charge of the marina in the invoicing state, written directly.
  store::Charge Charge(std::string invoicing, std::string payment = "open") {
    std::string id = InsertPlainCharge(1000);
    if (invoicing != "to_invoice") {
      // Sets the export id and time together with the status, so the charge looks exported without
      // running an export.
      db().Exec(ctx_, "UPDATE charges SET invoicing_status = 'exported', first_export_id = ?, "
                      "exported_at = ? WHERE id = ?", {store::NewID(), now_, id});
    }
    if (payment == "cancelled") {
      db().Exec(ctx_, "UPDATE charges SET payment_status = 'cancelled' WHERE id = ?", {id});
    }
    // Read back after the updates, so the returned copy carries the states just written.
    return store::GetCharge(ctx_, db(), marina_, id);
  }
};

VORLO_DB_SUITE(ReconcileTest);

TEST_P(ReconcileTest, OutcomesInOrderDryRunAndRepeat) {
  store::Charge exported = Charge("exported"), other = Charge("exported");
  store::Charge open = Charge("to_invoice"), cancelled = Charge("exported", "cancelled");
  // Upper-cases the id to show that the lookup normalises it before comparing.
  std::string upper = exported.id;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Row numbers are left at 0 so that Reconcile fills in 1 to 6. The third row names by number the
  // charge the second named by id, which makes it a duplicate despite its different invoice
  // number.
  std::vector<ReconcileRow> rows = {
      {0, store::NewID(), "", "FT-0", "2025-03-05"},        // unknown_charge
      {0, upper, "", "FT-1", "5/3/2025"},                   // ok, by an upper-case id
      {0, "", exported.number, "FT-9", "2025-03-05"},       // duplicate_row
      {0, cancelled.id, "", "FT-2", "2025-03-05"},          // cancelled
      {0, "", open.number, "FT-3", "2025-03-05"},           // not_exported
      {0, other.id, "", "FT-4", "31/02/2025"},              // invalid_date
  };
  // The first entry has no charge number because nothing was found to take it from; the others
  // report the stored number even when the row gave only an id.
  std::vector<ReportRow> want = {
      {1, "", "unknown_charge"},
      {2, exported.number, "ok"},
      {3, exported.number, "duplicate_row"},
      {4, cancelled.number, "cancelled"},
      {5, open.number, "not_exported"},
      {6, other.number, "invalid_date"},
  };

  Reconciled dry = svc_->Reconcile(ctx_, owner_, marina_.ID(), "", rows, true);
  EXPECT_EQ(dry.report, want);
  // Only the ok row counts as matched, out of six.
  EXPECT_EQ(dry.reconciliation.matched_count, 1);
  EXPECT_EQ(dry.reconciliation.source, "manual");
  // The dry run reports ok yet leaves the charge exported and, as the next check shows, writes no
  // audit entry.
  EXPECT_EQ(store::GetCharge(ctx_, db(), marina_, exported.id).invoicing_status, "exported");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE action = 'invoice_reconciliation.apply'"), 0);

  Reconciled real = svc_->Reconcile(ctx_, owner_, marina_.ID(), "", rows, false);
  EXPECT_EQ(real.report, want);
  store::Charge invoiced = store::GetCharge(ctx_, db(), marina_, exported.id);
  EXPECT_EQ(invoiced.invoicing_status, "invoiced");
  EXPECT_EQ(invoiced.external_invoice_number, "FT-1");
  EXPECT_EQ(invoiced.external_invoice_date, calendar::Parse("2025-03-05"));
  // One event for six rows: the rows that were not ok must not announce an invoice.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM outbox_events WHERE type = 'charge.invoiced'"), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE action = 'invoice_reconciliation.apply'"), 1);

  // The same rows again: ok and matched, nothing written.
  Reconciled again = svc_->Reconcile(ctx_, owner_, marina_.ID(), "", rows, false);
  EXPECT_EQ(again.report, want);
  EXPECT_EQ(again.reconciliation.matched_count, 1);
  // An unchanged version shows that the repeat did not touch the charge, though the row still
  // counts as matched.
  EXPECT_EQ(store::GetCharge(ctx_, db(), marina_, exported.id).version, invoiced.version);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM outbox_events WHERE type = 'charge.invoiced'"), 1);

  // From a CSV: its digest, source "csv"; the stored report reads back.
  std::string csv = "Numero addebito;Numero fattura;Data fattura\r\n" + other.number +
                    ";FT-4;06.03.2025\r\n";
  // The charge in this file failed earlier on its date and so is still exported, which lets it be
  // matched now.
  Reconciled file = svc_->Reconcile(ctx_, owner_, marina_.ID(), csv, {}, false);
  EXPECT_EQ(file.reconciliation.source, "csv");
  // SHA-256 is 32 bytes, written as 64 hex digits.
  EXPECT_EQ(file.reconciliation.file_sha256.size(), 64u);
  EXPECT_EQ(ReportOf(file.reconciliation), (std::vector<ReportRow>{{1, other.number, "ok"}}));
  auto page = svc_->ListReconciliations(ctx_, owner_, marina_.ID(), "", 0);
  // The dry run, the real run, the repeat and the CSV each left a record, and the newest comes
  // first.
  ASSERT_EQ(page.items.size(), 4u);
  EXPECT_EQ(ReportOf(page.items[0]), file.report);

  // A blank CSV counts as none given, so the empty row list is what gets refused.
  ExpectErr([&] { svc_->Reconcile(ctx_, owner_, marina_.ID(), "  ", {}, false); },
            csvimport::kErrInvalidCSV);
  // Usable rows do not rescue a bad CSV: once it has content, it alone is read.
  ExpectErr([&] { svc_->Reconcile(ctx_, owner_, marina_.ID(), "data\nx\n", rows, false); },
            csvimport::kErrInvalidCSV);
  // Still four, so neither refused call left a record.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM invoice_reconciliations"), 4);
}

}  // namespace
}  // namespace vorlo::charge
