/*
 * Exercises the payment reads through the service on a fixture database: paging, filters, who may
 * read, and the difference between the short list form and the full form of one payment. Each test
 * first records its own payments and charges and then reads them back, so the expected counts
 * follow from the set-up. Access is tried both with user roles and with an API key of narrow
 * scope.
 */
#include <gtest/gtest.h>

#include "domain/payment/payment_fixture_test.h"
#include "store/db/errors.h"

namespace vorlo::payment {
namespace {

class PaymentViewsTest : public testing::PaymentDBTest {};

TEST_P(PaymentViewsTest, ListsArePagedInListForm) {
  // 5000 net at 22 % makes 6100 gross, which the first payment below covers in full.
  store::Charge a = Charge("2025-06-01", {Line(5000, 2200)});
  RecordInput in;
  in.customer_id = customer_;
  in.kind = "payment";
  in.method = "bank_transfer";
  in.amount = 6100;
  in.matches = std::vector<MatchInput>{{a.id, 6100}};
  store::Payment paid = Record(in);
  // Together with the matched payment this makes 53, enough for one page of 50 and a second of 3.
  // A limit of 0 therefore stands for a default page of 50.
  for (int i = 0; i < 52; ++i) Pay(100 + i);

  PaymentPage page = pay_->List(ctx_, owner_, marina_.ID(), "", 0, {});
  ASSERT_EQ(page.items.size(), 50u);
  EXPECT_FALSE(page.next_cursor.empty());
  EXPECT_EQ(page.items[0].customer_name, "Rossi Anna");
  EXPECT_TRUE(page.items[0].matches.empty());
  PaymentPage rest = pay_->List(ctx_, owner_, marina_.ID(), page.next_cursor, 0, {});
  ASSERT_EQ(rest.items.size(), 3u);
  EXPECT_EQ(rest.next_cursor, "");
  // The payment recorded first comes last, so the list runs from newest to oldest.
  EXPECT_EQ(rest.items.back().payment.id, paid.id);
  // The list form carries the VAT split but not the match behind it.
  EXPECT_EQ(rest.items.back().vat_split.size(), 1u);
  EXPECT_TRUE(rest.items.back().matches.empty());
  // A limit of 500 is accepted and returns everything on one page.
  EXPECT_EQ(pay_->List(ctx_, owner_, marina_.ID(), "", 500, {}).items.size(), 53u);

  // Charges.manage alone reads the list too.
  EXPECT_EQ(pay_->List(ctx_, Member(auth::Role::kAccounting), marina_.ID(), "", 5, {})
                .items.size(),
            5u);

  // A key that may collect but not read customers sees every name empty.
  auth::Principal key{.kind = "api_key",
                      .api_key_id = store::NewID(),
                      .grants = {{org_id_, marina_.ID(), auth::Role::kNone}},
                      .scopes = {auth::Permission::kPaymentsCollect}};
  PaymentPage blind = pay_->List(ctx_, key, marina_.ID(), "", 5, {});
  ASSERT_EQ(blind.items.size(), 5u);
  for (const Detail& d : blind.items) {
    // Only the name is withheld; the customer's ID remains visible to the key.
    EXPECT_EQ(d.payment.customer_id, customer_);
    EXPECT_EQ(d.customer_name, "");
  }
  EXPECT_EQ(pay_->Get(ctx_, key, marina_.ID(), paid.id).customer_name, "");

  store::PaymentFilter f;
  f.unallocated = true;
  f.to = calendar::Parse("2025-06-15");
  // The filter drops the fully matched payment and keeps the 52 that have no match.
  EXPECT_EQ(pay_->List(ctx_, owner_, marina_.ID(), "", 200, f).items.size(), 52u);
  ExpectErr([&] { pay_->List(ctx_, owner_, marina_.ID(), "garbage", 0, {}); },
            store::kErrInvalidCursor);
  // These roles hold neither of the two permissions, so the call fails outright instead of giving
  // an empty page.
  for (auth::Role r : {auth::Role::kViewer, auth::Role::kDock}) {
    ExpectErr([&] { pay_->List(ctx_, Member(r), marina_.ID(), "", 0, {}); }, auth::kErrForbidden);
  }
}

TEST_P(PaymentViewsTest, TheFullFormCarriesMatchesRefundsAndFiscalDocuments) {
  store::Charge a = Charge("2025-06-01", {Line(5000, 2200)});
  store::Payment p = Pay(8000);
  // 6100 of the 8000 goes to the charge, and the remaining 1900 is refunded next.
  pay_->Match(ctx_, owner_, marina_.ID(), p.id, {{a.id, 6100}});
  pay_->Refund(ctx_, owner_, marina_.ID(), p.id, RefundInput{.amount = 1900, .reason = "Resto"});
  store::FiscalDocument doc;
  doc.id = store::NewID();
  doc.marina_id = marina_.ID();
  doc.payment_id = p.id;
  doc.charge_id = a.id;
  doc.driver = "bridge";
  doc.business_date = calendar::Parse("2025-06-15");
  doc.number = "20250615-0001";
  doc.status = "pending";
  doc.total_cents = 6100;
  doc.created_at = doc.updated_at = now_;
  // Written straight through the store, so the test needs no fiscal driver at work. It shares its
  // payment_id with the payment, which is how the full form finds it.
  store::InsertFiscalDocument(ctx_, db(), doc);

  Detail d = pay_->Get(ctx_, owner_, marina_.ID(), p.id);
  ASSERT_EQ(d.matches.size(), 1u);
  EXPECT_EQ(d.charge_numbers.at(a.id), a.number);
  ASSERT_EQ(d.refunds.size(), 1u);
  ASSERT_EQ(d.fiscal_documents.size(), 1u);
  EXPECT_EQ(d.fiscal_documents[0].id, doc.id);
  ExpectErr([&] { pay_->Get(ctx_, owner_, marina_.ID(), store::NewID()); }, store::kErrNotFound);
  auto other = AddMarina("porto-tre");
  ExpectErr([&] {
    // The grant names no marina and so covers the whole organization. The payment is still "not
    // found" through another marina, because reads are bound to the scope asked for.
    pay_->Get(ctx_, auth::Principal{.kind = "user", .user_id = user_id_,
                                    .grants = {{org_id_, "", auth::Role::kOwner}}},
              other.ID(), p.id);
  }, store::kErrNotFound);

  RefundPage refunds = pay_->ListRefunds(ctx_, owner_, marina_.ID(), "", 0,
                                         store::RefundFilter{.payment_id = p.id});
  ASSERT_EQ(refunds.items.size(), 1u);
  EXPECT_EQ(refunds.items[0].amount_cents, 1900);
  // The payment's refund is not pending, so filtering on that status finds nothing.
  EXPECT_TRUE(pay_->ListRefunds(ctx_, owner_, marina_.ID(), "", 0,
                                store::RefundFilter{.status = "pending"})
                  .items.empty());
}

VORLO_DB_SUITE(PaymentViewsTest);

}  // namespace
}  // namespace vorlo::payment
