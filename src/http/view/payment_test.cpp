/*
 * Checks the payment views by filling domain records by hand, converting them and comparing the
 * results with fixed values. Some checks read fields of the API record; those about which members
 * appear go through api::EncodeRecord, since the encoded text is what shows whether a member was
 * left out. The first two tests search that text for fragments, so they depend on its member order
 * and its lack of spaces, while the third parses it and asks for keys. Values are edited step by
 * step within a test, so later checks rely on earlier edits.
 */
#include "http/view/payment.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "http/api/codec.h"

namespace vorlo::http::view {
namespace {

// A plain substring search, so a fragment meant to be absent needs its quotes wherever a longer
// member name could contain it.
bool Has(const std::string& doc, std::string_view part) {
  return doc.find(part) != std::string::npos;
}

// The shared fixture, a partly allocated and partly refunded payment: 10000 received, less 6000
// allocated and 1000 refunded, leaves the 3000 unallocated that the test expects.
payment::Detail Paid() {
  payment::Detail d;
  store::Payment& p = d.payment;
  p.id = "p1";
  p.number = "P2026-000001";
  p.customer_id = "k1";
  p.kind = "payment";
  p.method = "bank_transfer";
  p.source = "manual";
  p.amount_cents = 10000;
  p.allocated_cents = 6000;
  p.refunded_cents = 1000;
  p.received_on = calendar::Parse("2026-03-02");
  p.reference_enc = "SEALED";
  p.idempotency_key = "KEY-1";
  p.vat_split = store::JSON(
      R"([{"vat_rate_bp":2200,"net_cents":4918,"vat_cents":1082,"gross_cents":6000}])");
  // Detail holds the split decoded beside the stored JSON, so the fixture fills both from the same
  // bytes to keep them in step.
  d.vat_split = payment::DecodeSplit(p.vat_split.bytes());
  auto match = [](std::string id, int64_t amount, int64_t reversed, std::string reverses) {
    store::PaymentMatch m;
    m.id = std::move(id);
    m.charge_id = "c1";
    m.amount_cents = amount;
    m.reversed_cents = reversed;
    m.reverses_match_id = std::move(reverses);
    return m;
  };
  // m1 is undone in two steps, -2500 and -1500, which together reach its 4000. m3 has only 1000 of
  // 3000 reversed, so it still counts as a live match.
  d.matches = {match("m1", 4000, 4000, ""), match("m2", -2500, 0, "m1"),
               match("m3", 3000, 1000, ""), match("m4", -1500, 0, "m1")};
  d.charge_numbers = {{"c1", "A2026-000007"}};
  store::Refund r;
  r.id = "r1";
  r.kind = "refund";
  r.method = "bank_transfer";
  r.source = "manual";
  r.status = "succeeded";
  r.amount_cents = 1000;
  r.business_date = calendar::Parse("2026-03-03");
  d.refunds = {r};
  store::FiscalDocument f;
  f.id = "f1";
  f.payment_id = "p1";
  f.charge_id = "c1";
  f.status = "issued";
  // Two rates in one document: the second entry has rate 0 and a VAT nature, which lets the test
  // see that the nature survives decoding.
  f.vat = store::JSON(R"([{"vat_rate_bp":2200,"net_cents":100,"vat_cents":22,"gross_cents":122},)"
                      R"({"vat_rate_bp":0,"vat_nature":"N4","net_cents":5,"vat_cents":0,)"
                      R"("gross_cents":5}])");
  d.fiscal_documents = {f};
  return d;
}

TEST(PaymentViewTest, FullAndListForms) {
  payment::Detail d = Paid();
  d.customer_name = "Neri Ada";
  api::Payment full = PaymentFull(d);
  EXPECT_EQ(full.unallocated_cents, 3000);
  EXPECT_TRUE(full.has_reference);
  // An ASSERT and not an EXPECT, because the loop below indexes four matches and must not run on a
  // shorter list.
  ASSERT_EQ(full.matches->size(), 4u);
  // Reversed: only a positive match whose reversals reached its amount.
  bool want[] = {true, false, false, false};
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ((*full.matches)[i].reversed, want[i]) << i;
  EXPECT_EQ((*full.matches)[0].charge_number, "A2026-000007");
  ASSERT_EQ(full.fiscal_documents->size(), 1u);
  ASSERT_EQ((*full.fiscal_documents)[0].vat.size(), 2u);
  EXPECT_EQ((*full.fiscal_documents)[0].vat[1].vat_nature, "N4");
  std::string doc = api::EncodeRecord(full);
  EXPECT_TRUE(Has(doc, R"("customer":{"display_name":"Neri Ada","id":"k1"})")) << doc;
  // The opening quote in "reference" matters: has_reference is a legitimate member and would match
  // the bare word. Both the stored values and the member names are looked for.
  for (std::string_view hidden : {"SEALED", "KEY-1", "\"reference\"", "idempotency"}) {
    EXPECT_FALSE(Has(doc, hidden)) << hidden;
  }

  std::vector<api::Payment> list = Payments({d});
  ASSERT_EQ(list.size(), 1u);
  std::string row = api::EncodeRecord(list[0]);
  for (std::string_view absent : {"\"matches\"", "\"refunds\"", "\"fiscal_documents\""}) {
    EXPECT_FALSE(Has(row, absent)) << absent;
  }
  // The list form drops the three lists but keeps the VAT split, with at least one entry here.
  EXPECT_TRUE(Has(row, R"("vat_split":[{)")) << row;

  // Without a name, or without a customer, the reference shrinks or goes.
  d.customer_name.clear();
  EXPECT_TRUE(Has(api::EncodeRecord(PaymentFull(d)), R"("customer":{"id":"k1"})"));
  d.payment.customer_id.clear();
  EXPECT_FALSE(Has(api::EncodeRecord(Payments({d})[0]), "\"customer\""));

  // A full form of nothing matched still lists its three members, empty.
  payment::Detail bare;
  // Only the payment row is copied, and its customer was cleared above. The lists and the decoded
  // split of the new Detail stay at their empty defaults.
  bare.payment = d.payment;
  bare.payment.vat_split = store::JSON("");
  std::string empty = api::EncodeRecord(PaymentFull(bare));
  for (std::string_view part : {R"("matches":[])", R"("refunds":[])", R"("fiscal_documents":[])",
                                R"("vat_split":[])"}) {
    EXPECT_TRUE(Has(empty, part)) << part << " " << empty;
  }
}

TEST(PaymentViewTest, LedgerChargeLeavesTheListsOut) {
  store::Charge c;
  c.id = "c9";
  c.number = "A2026-000009";
  c.customer_id = "k1";
  c.origin_type = "deposit_retention";
  c.origin_id = "p1";
  c.issued_on = c.due_on = calendar::Parse("2026-03-02");
  c.fiscal_mode = "invoice";
  c.invoicing_status = "to_invoice";
  c.payment_status = "partially_paid";
  c.total_cents = 20000;
  c.paid_amount_cents = 5000;
  c.version = 3;
  api::Charge a = LedgerCharge(c, "");
  // 20000 total less 5000 paid.
  EXPECT_EQ(a.residual_cents, 15000);
  std::string doc = api::EncodeRecord(a);
  EXPECT_TRUE(Has(doc, R"("customer":{"id":"k1"})")) << doc;
  for (std::string_view absent : {"lines", "overdue", "matches", "contract_id", "vat_summary"}) {
    EXPECT_FALSE(Has(doc, absent)) << absent;
  }
  // Cancelling wins over the arithmetic: the same 15000 is still unpaid, yet nothing is owed any
  // more.
  c.payment_status = "cancelled";
  EXPECT_EQ(LedgerCharge(c, "Neri Ada").residual_cents, 0);
  EXPECT_EQ(LedgerCharge(c, "Neri Ada").customer->display_name, "Neri Ada");
}

TEST(PaymentViewTest, MoneyPositionRecordsShowWhatTheServiceFilled) {
  payment::Receivable r;
  r.Row.kind = "scheduled_installment";
  r.Row.id = "i1";
  r.Row.due_on = calendar::Parse("2025-06-01");
  r.Bucket = "d0_30";
  // Parsed and not searched as text, so that contains() looks at the record's own keys and not at
  // nested names or values.
  auto plain = nlohmann::json::parse(api::EncodeRecord(Receivable(r)));
  for (const char* absent : {"customer", "excluded", "number", "last_reminder_level",
                             "origin_type", "contract_code"}) {
    EXPECT_FALSE(plain.contains(absent)) << absent;
  }
  r.Row.customer_id = "c1";
  r.Excluded = true;
  auto marked = nlohmann::json::parse(api::EncodeRecord(Receivable(r)));
  EXPECT_EQ(marked["excluded"], true);
  EXPECT_EQ(marked["customer"]["id"], "c1");
  EXPECT_FALSE(marked["customer"].contains("display_name"));

  payment::MapPaymentStatus m;
  m.Date = calendar::Parse("2025-06-15");
  // The two rows differ on purpose: nullopt leaves the residual out, while a residual of 0 is
  // written as 0. A reader can thus tell an amount not given from nothing owed.
  m.Resources = {{"berth", "b1", "", "ok", false, std::nullopt},
                 {"berth", "b2", "k1", "overdue", true, 0}};
  auto lens = nlohmann::json::parse(api::EncodeRecord(MapPaymentStatus(m)));
  EXPECT_FALSE(lens["resources"][0].contains("residual_cents"));
  EXPECT_FALSE(lens["resources"][0].contains("contract_id"));
  EXPECT_EQ(lens["resources"][0]["suspended"], false);
  EXPECT_EQ(lens["resources"][1]["residual_cents"], 0);

  payment::Dashboard d;
  d.CustomerID = "c1";
  // Billing is still false here, so the money members must be missing altogether, not zero or
  // empty.
  auto without = nlohmann::json::parse(api::EncodeRecord(Dashboard(d)));
  for (const char* absent : {"arrears", "balance_cents", "credit_cents", "future_installments",
                             "recent_payments"}) {
    EXPECT_FALSE(without.contains(absent)) << absent;
  }
  // Work orders do not depend on the billing flag and appear as an empty array.
  EXPECT_EQ(without["work_orders"], nlohmann::json::array());
  d.Billing = true;
  auto with = nlohmann::json::parse(api::EncodeRecord(Dashboard(d)));
  // With billing on, a zero balance and empty lists are written out.
  EXPECT_EQ(with["balance_cents"], 0);
  EXPECT_EQ(with["future_installments"], nlohmann::json::array());
  EXPECT_EQ(with["recent_payments"], nlohmann::json::array());

  payment::Statement st;
  st.CustomerID = "c1";
  // The row has neither an id nor a due date, and both must vanish from the JSON.
  st.Rows.push_back({{calendar::Parse("2025-06-01"), "charge", "", "A1", "x", {}, 5}, 5, 0, 5});
  auto stj = nlohmann::json::parse(api::EncodeRecord(Statement(st)));
  EXPECT_FALSE(stj["rows"][0].contains("id"));
  EXPECT_FALSE(stj["rows"][0].contains("due_on"));
  EXPECT_FALSE(stj.contains("credit_cents"));
}

}  // namespace
}  // namespace vorlo::http::view
