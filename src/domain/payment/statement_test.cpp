/*
 * Checks the statement in two layers. The plain tests build entries by hand and compare exact
 * rows, balances and file text, with no database involved. The fixture tests record charges and
 * payments through the service, then read the same customer's books by several routes (statement,
 * balance, dashboard) and expect the figures to agree. Amounts are signed cents throughout: debits
 * go in positive and credits negative, while the rows hold both as positive numbers in separate
 * columns.
 */
#include "domain/payment/statement.h"

#include <gtest/gtest.h>

#include "base/error.h"
#include "domain/auth/errors.h"
#include "domain/payment/payment_fixture_test.h"
#include "store/db/errors.h"

namespace vorlo::payment {
namespace {

using calendar::Parse;

Entry E(std::string_view day, std::string kind, std::string number, int64_t amount,
        std::string description = "") {
  // Braced initializers run left to right, so "id-" + number reads the number before the next
  // element moves it away. DueOn stays empty for a charge too; a test that needs one sets it
  // afterwards.
  return Entry{Parse(day), std::move(kind), "id-" + number, std::move(number),
               std::move(description), {}, amount};
}

TEST(StatementPrintTest, KindsAndMethodsReadInTheCustomersLanguage) {
  struct Case {
    Entry entry;
    std::string_view locale;
    std::string_view kind;
    std::string_view description;
  };
  // The same code reads differently by kind: a payment's or credit's description is looked up as a
  // method or source, while a refund's or charge's is free text. That is why "cash" passes through
  // untouched in the last two cases.
  const Case cases[] = {
      {E("2025-03-01", "charge", "A1", 100, "Ormeggio annuale"), "it", "Addebito",
       "Ormeggio annuale"},
      {E("2025-03-01", "payment", "P1", -100, "bank_transfer"), "it", "Pagamento", "Bonifico"},
      {E("2025-03-01", "payment", "P2", -100, "card_pos"), "en-GB", "Payment", "Card (POS)"},
      {E("2025-03-01", "payment", "P3", -100, "deposit"), "it", "Pagamento", "Cauzione"},
      {E("2025-03-01", "credit", "P4", -100, "manual"), "it", "Credito",
       "Registrazione manuale"},
      {E("2025-03-01", "refund", "R1", 100, "cash"), "it", "Rimborso", "cash"},  // a reason
      {E("2025-03-01", "charge", "A2", 100, "cash"), "it", "Addebito", "cash"},  // a text
  };
  for (const Case& c : cases) {
    PrintedEntry p = PrintedOf(c.entry, c.locale);
    EXPECT_EQ(p.Kind, c.kind) << c.entry.Number;
    EXPECT_EQ(p.Description, c.description) << c.entry.Number;
  }
}

TEST(StatementBuildTest, OrdersByDayKindAndNumberAndCarriesTheBalance) {
  std::vector<Entry> in = {
      E("2025-03-01", "payment", "P2", -10000),
      E("2025-03-01", "charge", "A10", 5000),
      E("2025-03-01", "charge", "A09", 5000),  // byte order: "A09" < "A10"
      E("2025-03-02", "refund", "R1", 2500),
      E("2025-03-02", "credit", "P3", -500),
      E("2025-02-01", "charge", "A01", 700),   // before the period: the opening
      E("2025-04-01", "charge", "A20", 900),   // after it: nowhere
  };
  // From the opening 700 the balance runs 5700 (A09), 10700 (A10), 700 (P2), 200 (P3) and 2700
  // (R1). P3 precedes R1 on 2 March because credits sort before refunds.
  Statement s = BuildStatement(in, Parse("2025-03-01"), Parse("2025-03-31"));
  EXPECT_EQ(s.Opening, 700);
  std::vector<std::string> order;
  for (const StatementRow& r : s.Rows) order.push_back(r.Entry.Number);
  EXPECT_EQ(order, (std::vector<std::string>{"A09", "A10", "P2", "P3", "R1"}));
  EXPECT_EQ(s.Rows[0].Debit, 5000);
  EXPECT_EQ(s.Rows[2].Credit, 10000);
  EXPECT_EQ(s.Rows[2].Balance, 700);
  EXPECT_EQ(s.Rows[4].Balance, 2700);
  EXPECT_EQ(s.Closing, 2700);
  // Closing = opening + the rows' amounts.
  int64_t sum = s.Opening;
  // Credit is held as a positive number, so it has to be subtracted here.
  for (const StatementRow& r : s.Rows) sum += r.Debit - r.Credit;
  EXPECT_EQ(sum, s.Closing);

  // A period later than all the entries turns all seven into the opening, 3600, A20 included. The
  // vector is passed by value, so `in` still has its original order and content.
  Statement empty = BuildStatement(in, Parse("2025-05-01"), Parse("2025-05-31"));
  EXPECT_TRUE(empty.Rows.empty());
  EXPECT_EQ(empty.Closing, empty.Opening);
  EXPECT_EQ(empty.Opening, 700 + 5000 + 5000 - 10000 + 2500 - 500 + 900);

  // A1 brings the balance to the largest 64-bit value, and the one cent of A2 must throw instead
  // of wrapping to a negative balance.
  std::vector<Entry> huge = {E("2025-03-01", "charge", "A1", INT64_MAX),
                             E("2025-03-01", "charge", "A2", 1)};
  EXPECT_THROW(BuildStatement(huge, Parse("2025-03-01"), Parse("2025-03-31")), Error);
}

TEST(StatementBuildTest, TheFileQuotesGuardsAndFramesTheRows) {
  Statement s = BuildStatement(
      {E("2025-03-01", "charge", "A1", 12345, "Ormeggio; marzo"),
       E("2025-03-02", "payment", "P1", -5, "=HYPERLINK(\"http://x\")")},
      Parse("2025-03-01"), Parse("2025-03-31"));
  // Set on the finished row, since E has no parameter for a due date; the payment's Scadenza
  // column stays empty.
  s.Rows[0].Entry.DueOn = Parse("2025-03-31");
  // The semicolon in the first description forces quotes around it. The second gets an apostrophe
  // before its "=", and its inner quotes are doubled. Its amount of -5 shows as 0,05 under Avere
  // and takes the balance from 123,45 to 123,40.
  EXPECT_EQ(StatementCSV(s),
            "Data;Tipo;Numero;Descrizione;Scadenza;Dare;Avere;Saldo\n"
            "2025-03-01;saldo_iniziale;;;;;;0,00\n"
            "2025-03-01;charge;A1;\"Ormeggio; marzo\";2025-03-31;123,45;0,00;123,45\n"
            "2025-03-02;payment;P1;\"'=HYPERLINK(\"\"http://x\"\")\";;0,00;0,05;123,40\n"
            "2025-03-31;saldo_finale;;;;;;123,40\n");
  EXPECT_EQ(Euros(-5), "-0,05");
  EXPECT_EQ(Euros(123456), "1234,56");
  EXPECT_EQ(Euros(0), "0,00");
}

class StatementTest : public testing::PaymentDBTest {};

TEST_P(StatementTest, TheLedgerOfACustomerAndItsBalance) {
  store::Charge owed = Charge("2025-06-30", {Line(30000, 0)});
  RecordInput in;
  in.customer_id = customer_;
  in.kind = "payment";
  in.method = "bank_transfer";
  in.amount = 5000;
  in.received_on = Parse("2025-06-10");
  // No matches are given, so the 5000 settles nothing: the charge stays fully owed and the payment
  // remains the customer's credit.
  pay_->Record(ctx_, owner_, marina_.ID(), in);

  Statement s = pay_->CustomerStatement(ctx_, owner_, marina_.ID(), customer_, {}, {});
  // With both dates left empty the period starts on 1 January and ends on 15 June, the day the
  // other expectations of this suite count from.
  EXPECT_EQ(s.From, Parse("2025-01-01"));
  EXPECT_EQ(s.To, Parse("2025-06-15"));
  ASSERT_EQ(s.Rows.size(), 2u);
  // The payment of 10 June comes before the charge, so the charge is dated later than that. Its 30
  // June argument is the due date and lies outside the period.
  EXPECT_EQ(s.Rows[0].Entry.Kind, "payment");
  EXPECT_EQ(s.Rows[0].Entry.Description, "bank_transfer");
  EXPECT_EQ(s.Rows[1].Entry.Kind, "charge");
  EXPECT_EQ(s.Rows[1].Entry.Number, owed.number);
  EXPECT_EQ(s.Closing, 30000 - 5000);
  EXPECT_EQ(s.CreditCents, 5000);
  EXPECT_FALSE(s.CustomerName.empty());
  // Balance = residuals − credit, and ties out with the statement.
  auto [balance, credit] = pay_->Balance(ctx_, owner_, marina_.ID(), customer_);
  // 30000 still owed less 5000 of credit.
  EXPECT_EQ(balance, 25000);
  EXPECT_EQ(credit, 5000);
  EXPECT_EQ(balance, s.Closing);

  // Turns the outcome of a call into text: the first field and code of a validation error, the
  // message of another Error, or a marker when nothing was thrown, so that a missing exception
  // shows up as a plain string mismatch.
  auto fields = [&](std::function<void()> fn) -> std::string {
    try {
      fn();
    } catch (const Error& e) {
      if (auto* v = errors::As<auth::ValidationError>(e)) return v->fields[0].field + "/" + v->fields[0].code;
      return e.what();
    }
    return "<no error>";
  };
  EXPECT_EQ(fields([&] {
              pay_->CustomerStatement(ctx_, owner_, marina_.ID(), customer_,
                                      Parse("2025-06-02"), Parse("2025-06-01"));
            }),
            "to/before_from");
  EXPECT_EQ(fields([&] {
              pay_->CustomerStatement(ctx_, owner_, marina_.ID(), store::NewID(), {}, {});
            }),
            "store: not found");
}

TEST_P(StatementTest, TheDashboardShowsTheBooksOnlyToTheirReaders) {
  Charge("2025-06-30", {Line(30000, 0)});
  Charge("2025-05-01", {Line(1000, 0)});
  Dashboard full = pay_->CustomerDashboard(ctx_, owner_, marina_.ID(), customer_);
  EXPECT_TRUE(full.Billing);
  EXPECT_EQ(full.Arrears.NotDue, 30000);
  // Due on 1 May and seen on 15 June, this charge is 45 days late; the other falls due on 30 June
  // and is not late yet.
  EXPECT_EQ(full.Arrears.D31To60, 1000);
  EXPECT_EQ(full.Arrears.Total, 31000);
  EXPECT_EQ(full.Balance, 31000);
  EXPECT_EQ(full.Credit, 0);
  EXPECT_FALSE(full.CustomerName.empty());

  // This key may read customers but no billing data. The call still succeeds, with Billing false,
  // zero sums and empty lists, so a zero total means "nothing owed" only when Billing is true.
  auth::Principal reader{.kind = "api_key",
                         .user_id = owner_.user_id,
                         .api_key_id = store::NewID(),
                         .grants = {{org_id_, marina_.ID(), auth::Role::kNone}},
                         .scopes = {auth::Permission::kCustomersRead}};
  Dashboard plain = pay_->CustomerDashboard(ctx_, reader, marina_.ID(), customer_);
  EXPECT_FALSE(plain.Billing);
  EXPECT_EQ(plain.Arrears.Total, 0);
  EXPECT_TRUE(plain.Contracts.empty());
  EXPECT_TRUE(plain.RecentPayments.empty());
  // An unknown customer is an error even for the owner, not an empty dashboard.
  EXPECT_THROW(pay_->CustomerDashboard(ctx_, owner_, marina_.ID(), store::NewID()), Error);
}

VORLO_DB_SUITE(StatementTest);

}  // namespace
}  // namespace vorlo::payment
