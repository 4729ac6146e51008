/*
 * Checks the cash report queries, and also the customer lookup of the contract reports. The first
 * test sets sessions and fiscal documents on both sides of the period bounds and compares order,
 * amounts and JSON columns. The second counts statements to see that a long id list is split into
 * batches and an empty one costs none.
 */
#include "store/report_cash.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "store/cash_fixture_test.h"
#include "store/report_contracts.h"

namespace vorlo::store {
namespace {

class ReportCashTest : public CashStoreTest {};
VORLO_STORE_SUITE(ReportCashTest);

// Parsing and dumping again gives both sides one form, so the spacing or key order of the stored
// text cannot fail a comparison.
std::string JSONText(const std::string& raw) { return nlohmann::json::parse(raw).dump(); }

TEST_P(ReportCashTest, SessionsAndDocumentsOfThePeriodInReportOrder) {
  CashRegister b = AddRegister("B", true);
  CashRegister a = AddRegister("A");
  CashSession closed = NewSession(b);
  closed.business_date = CashDay(3, 2);
  InsertCashSession(ctx_, db(), closed);
  // The session is inserted open and then closed with its counts: 29940 counted against 30140
  // expected gives the difference of -200.
  closed.closed_by_user_id = user_id_;
  closed.expected = JSON(R"({"cash":30140})");
  closed.counted = JSON(R"({"cash":29940})");
  closed.difference_cents = -200;
  CloseCashSession(ctx_, db(), marina_, closed, 1, now_);
  // Opened after the session of register B, yet expected first, because the register code orders
  // sessions of one day.
  CashSession open = OpenSession(a);  // the same day, register A first
  CashSession before = NewSession(b);
  before.business_date = CashDay(3, 1);
  InsertCashSession(ctx_, db(), before);
  CloseCashSession(ctx_, db(), marina_, before, 1, now_);

  auto sessions = ReportCashSessions(ctx_, db(), marina_, CashDay(3, 2), CashDay(3, 2));
  ASSERT_EQ(sessions.size(), 2u);
  EXPECT_EQ(sessions[0].id, open.id);
  EXPECT_EQ(sessions[0].register_code, "A");
  EXPECT_EQ(sessions[0].status, "open");
  EXPECT_EQ(JSONText(sessions[0].expected), "{}");
  EXPECT_EQ(sessions[0].difference_cents, 0);
  EXPECT_EQ(sessions[1].id, closed.id);
  EXPECT_EQ(sessions[1].float_cents, 10000);
  EXPECT_EQ(JSONText(sessions[1].counted), R"({"cash":29940})");
  EXPECT_EQ(sessions[1].difference_cents, -200);
  EXPECT_EQ(sessions[1].business_date, CashDay(3, 2));
  // Widening the period by one day brings in the session of 1 March.
  EXPECT_EQ(ReportCashSessions(ctx_, db(), marina_, CashDay(3, 1), CashDay(3, 2)).size(), 3u);
  EXPECT_TRUE(ReportCashSessions(ctx_, db(), other_, CashDay(3, 1), CashDay(3, 2)).empty());

  Charge c = AddCharge();
  std::string pay = AddPaymentRow(12200, "cash", open.id);
  FiscalDocument issued = AddFiscalDoc(pay, c.id, "issued");
  FiscalDocument voided = AddFiscalDoc(AddPaymentRow(5500), c.id, "void");
  // Pending and failed documents share payment and charge with the issued one, so only their
  // status can exclude them.
  AddFiscalDoc(pay, c.id, "pending");
  AddFiscalDoc(pay, c.id, "failed");
  AddFiscalDoc(pay, c.id, "issued", "bridge", CashDay(3, 3));  // outside the period

  auto docs = ReportFiscalDocuments(ctx_, db(), marina_, CashDay(3, 1), CashDay(3, 2));
  ASSERT_EQ(docs.size(), 2u);
  EXPECT_EQ(docs[0].id, issued.id);
  EXPECT_EQ(docs[0].method, "cash");
  EXPECT_EQ(docs[0].total_cents, 12200);
  EXPECT_EQ(JSONText(docs[0].vat), JSONText(issued.vat.bytes()));
  EXPECT_EQ(docs[1].id, voided.id);
  EXPECT_EQ(docs[1].status, "void");
  EXPECT_EQ(docs[1].method, "card_pos");
}

TEST_P(ReportCashTest, CustomersInIdOrderAcrossBatchesAndNoStatementWithoutIds) {
  CountingRunner counted(db());
  EXPECT_TRUE(ReportCustomers(ctx_, counted, marina_, {}).empty());
  // An empty id list must return before any statement is sent.
  EXPECT_EQ(counted.statements, 0);

  std::vector<std::string> ids;
  for (int i = 0; i < 520; ++i) ids.push_back(AddCustomer(marina_));
  db().Exec(ctx_,
            "UPDATE customers SET kind = 'company', company_name = 'Vele srl', nationality = 'IT',"
            " category = 'member', anonymized_at = ? WHERE id = ?",
            {now_, ids[7]});
  std::string elsewhere = AddCustomer(other_);
  // The list holds 522 ids, 521 of them distinct: 520 of this marina, one of the other and one
  // repeated. Two statements and exactly 520 rows are expected, so the repeat must not yield a
  // second row.
  std::vector<std::string> asked = ids;
  asked.push_back(elsewhere);
  asked.push_back(ids[3]);  // twice
  std::reverse(asked.begin(), asked.end());
  CountingRunner batches(db());
  auto rows = ReportCustomers(ctx_, batches, marina_, asked);
  EXPECT_EQ(batches.statements, 2);
  ASSERT_EQ(rows.size(), 520u);
  // Strictly rising ids over the whole result prove that the order holds across the batch boundary
  // too, although the ids were passed in reversed.
  for (size_t i = 1; i < rows.size(); ++i) EXPECT_LT(rows[i - 1].id, rows[i].id);
  auto it = std::find_if(rows.begin(), rows.end(),
                         [&](const ReportCustomerRow& r) { return r.id == ids[7]; });
  ASSERT_NE(it, rows.end());
  EXPECT_EQ(it->kind, "company");
  EXPECT_EQ(it->company_name, "Vele srl");
  EXPECT_EQ(it->nationality, "IT");
  EXPECT_EQ(it->category, "member");
  EXPECT_TRUE(it->is_anonymized);
  auto plain = std::find_if(rows.begin(), rows.end(),
                            [&](const ReportCustomerRow& r) { return r.id == ids[0]; });
  EXPECT_EQ(plain->last_name, "Rossi");
  EXPECT_EQ(plain->nationality, "");
  EXPECT_FALSE(plain->is_anonymized);
}

}  // namespace
}  // namespace vorlo::store
