/*
 * Checks the instalment calendar as filtered pages and as CSV text. Both tests place instalments
 * of the fixture's contract around its today, 15 June 2025, and read them back through the
 * service. The page test also settles one instalment through the service, since only that leaves a
 * sealed reference to look for, and then compares what an owner and a dock hand see.
 */
#include <gtest/gtest.h>

#include "domain/contract/contract_fixture_test.h"

namespace vorlo::contract {
namespace {

calendar::Date ListDay(std::string_view s) { return calendar::Parse(s); }

class InstallmentListTest : public testing::AnnualContractFixture {
 protected:
  void SetUp() override {
    AnnualContractFixture::SetUp();
    // The surname starts like a formula and contains the CSV separator, so the export must both
    // guard and quote it. The base set-up has to run first, as it provides the customer.
    db().Exec(ctx_, "UPDATE customers SET last_name = '=SUM(A1);x' WHERE id = ?", {customer_});
  }

  store::Installment Row(int64_t seq, std::string_view due_on, int64_t amount,
                         std::string_view status) {
    return Instalment(seq, due_on, amount, status);
  }

  std::vector<int64_t> Seqs(const InstallmentRowPage& page) {
    std::vector<int64_t> out;
    for (const InstallmentRow& r : page.items) out.push_back(r.installment.seq);
    return out;
  }
};
VORLO_DB_SUITE(InstallmentListTest);

TEST_P(InstallmentListTest, FiltersPagesAndHidesWhatTheCallerMayNotSee) {
  store::Installment late = Row(1, "2025-06-14", 1230, "issued");  // due yesterday
  Row(2, "2025-06-15", 5050, "issued");                             // due today
  // Due weeks ago, but partially paid, so it must not count as overdue.
  Row(3, "2025-05-01", 50, "partially_paid");
  Row(4, "2025-07-01", 100, "cancelled");
  store::Installment paid = Row(5, "2025-08-01", 100, "scheduled");
  db().RunInTx(ctx_, [&](const Context& cx, store::Tx& tx) {
    // Moves the fifth instalment from "scheduled" to "paid". A failed ASSERT leaves only this
    // lambda, not the test.
    ASSERT_TRUE(keyed_->SettleTx(cx, tx, marina_, Who{}, paid, 0, "manual",
                                 {"bank_transfer", "CRO 123", ListDay("2025-06-10")}));
  });

  struct Case {
    std::string status;
    std::vector<int64_t> seqs;
  };
  // Rows come by due day: 1 May, 14 June, 15 June, 1 August. The empty status leaves out the
  // cancelled fourth, and "overdue" finds only the first, as the second is due today.
  for (const Case& k : std::vector<Case>{{"", {3, 1, 2, 5}},
                                         {"cancelled", {4}},
                                         {"overdue", {1}},
                                         {"paid", {5}}}) {
    InstallmentFilter f;
    f.status = k.status;
    EXPECT_EQ(Seqs(keyed_->ListInstallments(ctx_, &owner_, marina_.ID(), "", 0, f)), k.seqs)
        << k.status;
  }
  InstallmentFilter by_contract;
  // A malformed id matches nothing and is not an error, unlike a bad status or cursor.
  by_contract.contract_id = "not-an-id";
  EXPECT_TRUE(keyed_->ListInstallments(ctx_, &owner_, marina_.ID(), "", 0, by_contract)
                  .items.empty());
  InstallmentFilter bad;
  // Differs from a valid status only by its capital letter.
  bad.status = "Paid";
  EXPECT_EQ(Refusal([&] { keyed_->ListInstallments(ctx_, &owner_, marina_.ID(), "", 0, bad); }),
            std::vector<std::string>{"status/invalid"});
  EXPECT_EQ(Refusal([&] {
              keyed_->ListInstallments(ctx_, &owner_, marina_.ID(), "garbage", 0, {});
            }),
            std::vector<std::string>{"cursor/invalid"});

  // Pages of two follow each other to the end.
  InstallmentRowPage first = keyed_->ListInstallments(ctx_, &owner_, marina_.ID(), "", 2, {});
  EXPECT_EQ(Seqs(first), (std::vector<int64_t>{3, 1}));
  ASSERT_FALSE(first.next_cursor.empty());
  InstallmentRowPage second =
      keyed_->ListInstallments(ctx_, &owner_, marina_.ID(), first.next_cursor, 2, {});
  EXPECT_EQ(Seqs(second), (std::vector<int64_t>{2, 5}));

  // The owner sees the code, the customer's name, the overdue flag and the reference.
  InstallmentRow row = first.items[1];
  EXPECT_EQ(row.installment.id, late.id);
  EXPECT_TRUE(row.overdue);
  EXPECT_EQ(row.contract_code, Code(c_));
  ASSERT_TRUE(row.customer.has_value());
  EXPECT_EQ(row.customer->id, customer_);
  EXPECT_NE(row.customer->name, "");
  InstallmentFilter paid_only;
  paid_only.status = "paid";
  EXPECT_EQ(keyed_->ListInstallments(ctx_, &owner_, marina_.ID(), "", 0, paid_only)
                .items[0]
                .reference,
            "CRO 123");
  // The stored reference is sealed, and a dock hand without payments.collect sees none.
  EXPECT_EQ(store::GetInstallment(ctx_, db(), marina_, paid.id).settlement_ref_enc.find("CRO"),
            std::string::npos);
  // The same user as a dock hand: the row stays visible, and just the reference must be gone.
  auth::Principal dock{.kind = "user",
                       .user_id = user_id_,
                       .grants = {{org_id_, marina_.ID(), auth::Role::kDock}}};
  EXPECT_EQ(keyed_->ListInstallments(ctx_, &dock, marina_.ID(), "", 0, paid_only)
                .items[0]
                .reference,
            "");
}

TEST_P(InstallmentListTest, TheCSVIsSemicolonSeparatedWithCommaAmountsAndGuardedNames) {
  Row(1, "2025-06-14", 1230, "issued");
  Row(2, "2025-05-01", 50, "partially_paid");
  std::string csv = svc_->InstallmentsCSV(ctx_, &owner_, marina_.ID(), {});
  std::string code = Code(c_);
  // The name shows both protections: the leading "'" against formulas and the double quotes
  // because of the ";". The row due on 1 May comes first and says "no" for overdue, being
  // partially paid. Both lines end in two empty cells, the settlement day and the method.
  EXPECT_EQ(csv,
            "contratto;cliente;rata;tipo;emissione;scadenza;importo;stato;scaduta;saldata_il;"
            "metodo\n" +
                code + ";\"'=SUM(A1);x Anna\";2;installment;2025-05-01;2025-05-01;0,50;" +
                "partially_paid;no;;\n" + code +
                ";\"'=SUM(A1);x Anna\";1;installment;2025-06-14;2025-06-14;12,30;issued;si;;\n")
      << csv;
}

}  // namespace
}  // namespace vorlo::contract
