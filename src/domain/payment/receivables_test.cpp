/*
 * Checks the age buckets, the office files and the due list, from pure functions up to the
 * database. The first two tests need no fixture: they compare bucket edges with their date ranges
 * and match the CSV output byte for byte. The last one books charges on the bucket edges through
 * PaymentDBTest, then reads them back by page, by filter and as an ageing report, whose totals
 * must agree.
 */
#include "domain/payment/receivables.h"

#include <gtest/gtest.h>

#include "domain/payment/payment_fixture_test.h"

namespace vorlo::payment {
namespace {

using calendar::Parse;

TEST(BucketTest, DaysPastDueAndTheirRanges) {
  const calendar::Date today = Parse("2025-06-15");
  const struct {
    // Each bucket edge is tried from both sides, since an error of one day would show only there.
    int days_ago;
    const char* bucket;
  } cases[] = {{-5, "not_due"}, {0, "not_due"},   {1, "d0_30"},   {30, "d0_30"},
               {31, "d31_60"},  {60, "d31_60"},   {61, "d61_90"}, {90, "d61_90"},
               {91, "d90_plus"}, {400, "d90_plus"}};
  for (const auto& c : cases) {
    const calendar::Date due = today.AddDays(-c.days_ago);
    EXPECT_EQ(BucketOf(due, today), c.bucket) << c.days_ago;
    // Every due date lies in the range of its own bucket.
    auto [from, to] = DueRange(c.bucket, today);
    EXPECT_TRUE(from.IsZero() || from <= due) << c.days_ago;
    EXPECT_TRUE(to.IsZero() || due <= to) << c.days_ago;
  }
  EXPECT_EQ(DueRange("d31_60", today),
            std::make_pair(Parse("2025-04-16"), Parse("2025-05-15")));
  EXPECT_EQ(DueRange("bogus", today), std::make_pair(calendar::Date{}, calendar::Date{}));

  Ageing a;
  a.Add("d0_30", 100);
  a.Add("d90_plus", 5);
  // The unknown code adds nothing, so the total below is 100 + 5.
  a.Add("bogus", 1000);
  EXPECT_EQ(a.Total, 105);
  EXPECT_EQ(a.Plus(a).D0To30, 200);
  Ageing big;
  // The next Add fits its own bucket, which is still 0; it is the total, already at the maximum,
  // that overflows and throws.
  big.Add("not_due", INT64_MAX);
  EXPECT_THROW(big.Add("d0_30", 1), Error);
}

TEST(BucketTest, FilesGuardNamesAndWriteTheTotalLine) {
  Receivable x;
  x.Row.kind = "charge";
  x.Row.number = "A2025-000001";
  x.Row.description = "Ormeggio; giugno";
  x.Row.due_on = Parse("2025-06-01");
  x.Row.amount_cents = 12345;
  x.Row.residual_cents = 45;
  // Tries guard and quoting together: the leading = gets an apostrophe, the inner quotes are
  // doubled, and the field is quoted. The semicolon in the description forces quotes as well.
  x.CustomerName = "=HYPERLINK(\"http://x\")";
  x.Bucket = "d0_30";
  x.Excluded = true;
  EXPECT_EQ(ReceivablesCSV({x}),
            "Tipo;Numero;Cliente;Contratto;Origine;Descrizione;Scadenza;Importo;Residuo;"
            "Fascia;Ultimo sollecito;Escluso\n"
            "charge;A2025-000001;\"'=HYPERLINK(\"\"http://x\"\")\";;;\"Ormeggio; giugno\";"
            "2025-06-01;123,45;0,45;d0_30;;sì\n");
  AgeingReport r;
  // A report without rows still has its titles and a total line of zeros.
  EXPECT_EQ(AgeingCSV(r),
            "Cliente;Non scaduto;0-30;31-60;61-90;Oltre 90;Totale;Credito\n"
            "Totale;0,00;0,00;0,00;0,00;0,00;0,00;0,00\n");
  // The credit of 7 cents shows as 0,07 on the customer's line, while the total line keeps 0,00.
  r.Rows.push_back(AgeingRow{"c", "-1+1", {}, 7});
  r.Rows[0].Amounts.Add("d61_90", 300);
  r.Totals = r.Rows[0].Amounts;
  EXPECT_EQ(AgeingCSV(r),
            "Cliente;Non scaduto;0-30;31-60;61-90;Oltre 90;Totale;Credito\n"
            "'-1+1;0,00;0,00;0,00;3,00;0,00;3,00;0,07\n"
            "Totale;0,00;0,00;0,00;3,00;0,00;3,00;0,00\n");
  EXPECT_FALSE(ReceivablesXLSX({x}).empty());
  EXPECT_FALSE(AgeingXLSX(r).empty());
}

class ReceivablesTest : public testing::PaymentDBTest {};

TEST_P(ReceivablesTest, TheDueListPagesWithTotalsAndTheAgeingTiesOut) {
  const calendar::Date today = Parse("2025-06-15");
  // Adding the days to the amount makes each charge distinct, so a charge in the wrong bucket
  // changes a sum. The days add up to 364, hence the total of 8000 + 364.
  for (int days : {0, 1, 30, 31, 60, 61, 90, 91}) {
    Charge(today.AddDays(-days).String(), {Line(1000 + days, 0)});
  }
  ReceivablePage first = pay_->ListReceivables(ctx_, owner_, marina_.ID(), "", 3, {});
  ASSERT_EQ(first.Items.size(), 3u);
  // The oldest debt leads the list: the charge 91 days late.
  EXPECT_EQ(first.Items[0].Bucket, "d90_plus");
  EXPECT_FALSE(first.NextCursor.empty());
  EXPECT_EQ(first.Totals.Total, 8000 + 364);
  EXPECT_EQ(first.Totals.NotDue, 1000);
  EXPECT_EQ(first.Totals.D0To30, 1001 + 1030);
  EXPECT_EQ(first.Totals.D31To60, 1031 + 1060);
  EXPECT_EQ(first.Totals.D61To90, 1061 + 1090);
  EXPECT_EQ(first.Totals.D90Plus, 1091);
  ReceivablePage rest =
      pay_->ListReceivables(ctx_, owner_, marina_.ID(), first.NextCursor, 0, {});
  // Three of the eight lines went out on the first page, so five remain.
  EXPECT_EQ(rest.Items.size(), 5u);
  EXPECT_TRUE(rest.NextCursor.empty());
  EXPECT_EQ(rest.Totals, first.Totals);

  ReceivableFilter overdue;
  overdue.Status = "overdue";
  // Eight charges less the one due today, which is not overdue.
  EXPECT_EQ(pay_->ListReceivables(ctx_, owner_, marina_.ID(), "", 0, overdue).Items.size(), 7u);
  ReceivableFilter bucket;
  bucket.Bucket = "d31_60";
  EXPECT_EQ(pay_->ListReceivables(ctx_, owner_, marina_.ID(), "", 0, bucket).Totals.Total,
            1031 + 1060);
  // The two conditions exclude each other, so the list is empty.
  bucket.Status = "overdue";
  bucket.Bucket = "not_due";
  EXPECT_TRUE(pay_->ListReceivables(ctx_, owner_, marina_.ID(), "", 0, bucket).Items.empty());
  ReceivableFilter bad;
  // A malformed id gives an empty list, whereas a cursor that cannot be decoded, tried next,
  // throws.
  bad.CustomerID = "nope";
  EXPECT_TRUE(pay_->ListReceivables(ctx_, owner_, marina_.ID(), "", 0, bad).Items.empty());
  EXPECT_THROW(pay_->ListReceivables(ctx_, owner_, marina_.ID(), "%%%", 0, {}), Error);

  AgeingReport report = pay_->ReceivablesAgeing(ctx_, owner_, marina_.ID());
  ASSERT_EQ(report.Rows.size(), 1u);
  EXPECT_EQ(report.Rows[0].CustomerID, customer_);
  // The two agree because this test has no scheduled instalments and all its charges belong to one
  // customer.
  EXPECT_EQ(report.Totals, first.Totals);
  EXPECT_EQ(report.Rows[0].Amounts, report.Totals);
}

VORLO_DB_SUITE(ReceivablesTest);

}  // namespace
}  // namespace vorlo::payment
