/*
 * Runs the instalment functions against a database through the shared rights fixture. Each test
 * builds records, inserts them, moves them through issue, cancel or settle, and checks both the
 * returned result and what a fresh read shows. Some expected errors come from the store's own
 * checks and others from database constraints. Dates and amounts are chosen to sit on either side
 * of a boundary.
 */
#include "store/holder_installments.h"

#include "store/identity_test.h"
#include "store/rights_fixture_test.h"

namespace vorlo::store {
namespace {

using idtest::ExpectErr;
using V = std::vector<std::string>;

class HolderInstallmentsTest : public RightsStoreTest {
 protected:
  // Keeps the order of the rows, so comparing the result checks sorting as well as membership.
  V IDs(const std::vector<HolderInstallment>& rows) {
    V out;
    for (const auto& r : rows) out.push_back(r.id);
    return out;
  }
};

TEST_P(HolderInstallmentsTest, InsertsGoInChunksAndADuplicateIsAConflict) {
  std::string source = NewID();
  std::vector<HolderInstallment> rows;
  // At 500 rows per statement, 1201 rows need three: 500, 500 and 201.
  for (int64_t seq = 1; seq <= 1201; ++seq) {
    rows.push_back(NewHolderInst(customer_, seq, RightsDay(3, 1), 100, source));
  }
  // Index 1100 lies in the third chunk, which covers 1000 to 1200, so the clash appears only after
  // 1000 rows are written.
  rows[1100].seq = 5;  // the same source, customer and seq as a row of the first chunk
  CountingRunner counting(db());
  EXPECT_THROW(
      db().RunInTx(ctx_,
                   [&](const Context& c, Tx& tx) {
                     CountingRunner in_tx(tx);
                     try {
                       InsertHolderInstallments(c, in_tx, marina_, rows);
                     } catch (const Error& e) {
                       EXPECT_TRUE(errors::Is(e, kErrConflict)) << e.what();
                       EXPECT_EQ(in_tx.statements, 3);
                       auto n = tx.QueryRow(c, "SELECT COUNT(*) FROM holder_installments");
                       EXPECT_EQ(n->Int(0), 1000) << "the first two chunks were written";
                       // The error has to leave the callback for the transaction to roll back,
                       // which the count of 0 below confirms.
                       throw;
                     }
                   }),
      Error);
  EXPECT_EQ(CountRows("SELECT COUNT(*) FROM holder_installments"), 0);
  // Seq is the index plus one, so this restores the original value. The same records can then be
  // inserted again because nothing of the first attempt remained.
  rows[1100].seq = 1101;
  InsertHolderInstallments(ctx_, counting, marina_, rows);
  // This counter wraps db() and saw nothing of the failed attempt, which was counted by in_tx.
  EXPECT_EQ(counting.statements, 3);
  EXPECT_EQ(rows[0].marina_id, marina_.ID());
  EXPECT_EQ(MaxHolderSeq(ctx_, db(), marina_, "management_fee", source, customer_), 1201);
  EXPECT_EQ(MaxHolderSeq(ctx_, db(), marina_, "management_fee", source, customer2_), 0);
  std::vector<HolderInstallment> none;
  InsertHolderInstallments(ctx_, counting, marina_, none);
  // An empty list sends no statement, so the count stays at 3.
  EXPECT_EQ(counting.statements, 3);
}

TEST_P(HolderInstallmentsTest, TheDatabaseRefusesNegativeAmountsAndUnsettledPaidRows) {
  struct Case {
    const char* name;
    std::string source_type;
    std::string kind;
    int64_t amount;
    bool ok;
  };
  // A negative amount is accepted only for the pair common_balance and credit; the next two cases
  // each change one half of that pair and are refused.
  for (const Case& c : {Case{"balance credit", "common_balance", "credit", -500, true},
                        Case{"balance instalment", "common_balance", "installment", -500, false},
                        Case{"advance credit", "common_advance", "credit", -500, false},
                        Case{"fee", "management_fee", "installment", -1, false}}) {
    std::vector<HolderInstallment> rows = {NewHolderInst(customer_, 1, RightsDay(3, 1))};
    rows[0].source_type = c.source_type;
    rows[0].kind = c.kind;
    rows[0].amount_cents = c.amount;
    if (c.ok) {
      InsertHolderInstallments(ctx_, db(), marina_, rows);
    } else {
      EXPECT_THROW(InsertHolderInstallments(ctx_, db(), marina_, rows), Error) << c.name;
    }
  }
  std::vector<HolderInstallment> paid = {NewHolderInst(customer_, 1, RightsDay(3, 1))};
  // The settlement fields are still empty here, which a paid row may not have.
  paid[0].status = "paid";
  EXPECT_THROW(InsertHolderInstallments(ctx_, db(), marina_, paid), Error);
  // The customer belongs to other_ while the insert stamps the row with marina_, and the database
  // refuses the mix.
  std::vector<HolderInstallment> foreign = {NewHolderInst(AddCustomer(other_), 1,
                                                          RightsDay(3, 1))};
  EXPECT_THROW(InsertHolderInstallments(ctx_, db(), marina_, foreign), Error)
      << "a customer of another marina";
  // Only the balance credit was stored; each refused insert left nothing behind.
  EXPECT_EQ(CountRows("SELECT COUNT(*) FROM holder_installments"), 1);
}

TEST_P(HolderInstallmentsTest, IssueCancelAndSettleMoveOnlyFromOpenStates) {
  // The first row is issued and then settled, the second is cancelled, and the third stays
  // scheduled until the last check.
  std::vector<HolderInstallment> rows = {NewHolderInst(customer_, 1, RightsDay(3, 1)),
                                         NewHolderInst(customer_, 2, RightsDay(4, 1)),
                                         NewHolderInst(customer_, 3, RightsDay(5, 1))};
  InsertHolderInstallments(ctx_, db(), marina_, rows);
  Time at = now_ + std::chrono::hours(1);
  EXPECT_TRUE(IssueHolderInstallment(ctx_, db(), marina_, rows[0].id, at));
  EXPECT_FALSE(IssueHolderInstallment(ctx_, db(), marina_, rows[0].id, at)) << "issued already";
  // The id exists, but the marina condition hides it from other_. The row stays scheduled, as the
  // cancel below shows.
  EXPECT_FALSE(IssueHolderInstallment(ctx_, db(), other_, rows[1].id, at));
  HolderInstallment issued = GetHolderInstallment(ctx_, db(), marina_, rows[0].id);
  EXPECT_EQ(issued.status, "issued");
  EXPECT_EQ(issued.issued_at, at);
  EXPECT_EQ(issued.version, 2);

  // Of the three ids one is already issued, one is scheduled and "x" is malformed, so exactly one
  // row is cancelled and the bad id raises no error.
  EXPECT_EQ(CancelHolderInstallments(ctx_, db(), marina_, {rows[0].id, rows[1].id, "x"}, at), 1);
  EXPECT_EQ(GetHolderInstallment(ctx_, db(), marina_, rows[0].id).status, "issued");
  EXPECT_EQ(GetHolderInstallment(ctx_, db(), marina_, rows[1].id).status, "cancelled");
  EXPECT_EQ(CancelHolderInstallments(ctx_, db(), marina_, {"x"}, at), 0);

  // Settling: paid at the current version, then again at that version is a conflict, at an
  // older one a version mismatch; a cancelled row cannot be settled.
  HolderInstallment s = issued;
  s.status = "paid";
  s.settlement_source = "manual";
  s.settlement_method = "cash";
  s.settlement_ref_enc = "v1:sealed";
  s.settled_on = RightsDay(3, 2);
  s.settled_at = at;
  s.settled_by_user_id = user_id_;
  s.updated_at = at;
  SettleHolderInstallmentRow(ctx_, db(), marina_, s, 2);
  EXPECT_EQ(s.version, 3);
  // Comparing whole records shows that every settlement field was stored and that the version set
  // in `s` matches the row.
  EXPECT_EQ(GetHolderInstallment(ctx_, db(), marina_, s.id), s);
  // The version matches, so the closed status alone stops the update.
  ExpectErr([&] { SettleHolderInstallmentRow(ctx_, db(), marina_, s, 3); }, kErrConflict,
            "paid");
  // The row is at version 3, so expecting 2 is reported as stale although the row is closed too.
  ExpectErr([&] { SettleHolderInstallmentRow(ctx_, db(), marina_, s, 2); }, kErrVersionMismatch,
            "stale");
  // Read after the cancel, so its version is current and the refusal can come only from the
  // cancelled status.
  HolderInstallment c = GetHolderInstallment(ctx_, db(), marina_, rows[1].id);
  c.status = "partially_paid";
  c.settlement_source = "payment";
  ExpectErr([&] { SettleHolderInstallmentRow(ctx_, db(), marina_, c, c.version); },
            kErrConflict, "cancelled");
  ExpectErr([&] { SettleHolderInstallmentRow(ctx_, db(), other_, c, c.version); }, kErrNotFound,
            "other marina");
  // A paid status without its settlement is refused by the database.
  HolderInstallment bare = GetHolderInstallment(ctx_, db(), marina_, rows[2].id);
  // This row is still scheduled at version 1, so the update's own conditions hold and the refusal
  // comes from the database.
  bare.status = "paid";
  EXPECT_THROW(SettleHolderInstallmentRow(ctx_, db(), marina_, bare, 1), Error);
}

TEST_P(HolderInstallmentsTest, TwoIssuersOfOneInstalmentOneWins) {
  std::vector<HolderInstallment> rows = {NewHolderInst(customer_, 1, RightsDay(3, 1))};
  InsertHolderInstallments(ctx_, db(), marina_, rows);
  // Both transactions run the same conditional update. The loser finds the row no longer scheduled
  // and gets false, and a final version of 2 shows that only one update took effect.
  int wins = idtest::Race(db(), 2, [&](const Context& c, Tx& tx) {
    return IssueHolderInstallment(c, tx, marina_, rows[0].id, now_);
  });
  EXPECT_EQ(wins, 1);
  EXPECT_EQ(GetHolderInstallment(ctx_, db(), marina_, rows[0].id).version, 2);
}

TEST_P(HolderInstallmentsTest, FiltersOverdueAndPages) {
  BerthRight r = AddRight();
  std::vector<HolderInstallment> rows = {
      NewHolderInst(customer_, 1, RightsDay(3, 9)),           // issued, overdue
      NewHolderInst(customer_, 2, RightsDay(3, 9), 0),        // issued, zero
      NewHolderInst(customer_, 3, RightsDay(3, 10)),          // issued, due today
      NewHolderInst(customer2_, 1, RightsDay(3, 1), -300),    // credit, issued
      NewHolderInst(customer2_, 2, RightsDay(2, 1)),          // scheduled
  };
  rows[3].source_type = "common_balance";
  rows[3].kind = "credit";
  // Only the first row carries a right, so the checks by right below have exactly one possible
  // match.
  rows[0].right_id = r.id;
  InsertHolderInstallments(ctx_, db(), marina_, rows);
  // The fifth row stays scheduled although it is due first, so the overdue checks must exclude it
  // by status and not by date.
  for (int i : {0, 1, 2, 3}) IssueHolderInstallment(ctx_, db(), marina_, rows[i].id, now_);

  HolderInstallmentFilter overdue{.status = "overdue", .today = RightsDay(3, 10)};
  // The 1 March credit comes first, then the two 9 March rows by id. The row due on 10 March is
  // missing because that is `today`.
  EXPECT_EQ(IDs(AllHolderInstallments(ctx_, db(), marina_, overdue)),
            (V{rows[3].id, rows[0].id, rows[1].id}))
      << "credits and zero amounts included, by due day";
  // The same day and rows, but the credit and the zero amount drop out.
  EXPECT_EQ(IDs(UnpaidOverdueHolderInstallments(ctx_, db(), marina_, {customer_, customer2_},
                                                RightsDay(3, 10))),
            (V{rows[0].id}));
  EXPECT_EQ(RightsWithUnpaidFees(ctx_, db(), marina_, RightsDay(3, 10)),
            std::set<std::string>{r.id});
  // On 9 March the right's instalment is due that very day, so it does not count yet.
  EXPECT_TRUE(RightsWithUnpaidFees(ctx_, db(), marina_, RightsDay(3, 9)).empty());
  EXPECT_EQ(IDs(AllHolderInstallments(ctx_, db(), marina_,
                                      {.from = RightsDay(3, 2), .customer_id = customer_})),
            (V{rows[0].id, rows[1].id, rows[2].id}));
  EXPECT_EQ(IDs(AllHolderInstallments(ctx_, db(), marina_, {.status = "scheduled"})),
            (V{rows[4].id}));
  EXPECT_EQ(IDs(AllHolderInstallments(ctx_, db(), marina_, {.right_id = r.id})),
            (V{rows[0].id}));
  // The row due on 1 February becomes issuable on 22 January and not a day earlier, which pins the
  // inclusive issue_on bound.
  EXPECT_EQ(IDs(DueHolderInstallments(ctx_, db(), marina_, RightsDay(1, 22), 10)),
            (V{rows[4].id}));
  EXPECT_TRUE(DueHolderInstallments(ctx_, db(), marina_, RightsDay(1, 21), 10).empty());

  // Pages in due order split between two rows of one day by id.
  Page<HolderInstallment> p = ListHolderInstallments(ctx_, db(), marina_, 3, {}, "");
  EXPECT_EQ(IDs(p.items), (V{rows[4].id, rows[3].id, rows[0].id}));
  // The cursor names the first of the two 9 March rows, so this page must open with the other one,
  // found by id within the same day.
  Page<HolderInstallment> q = ListHolderInstallments(ctx_, db(), marina_, 3, {}, p.next_cursor);
  EXPECT_EQ(IDs(q.items), (V{rows[1].id, rows[2].id}));
  EXPECT_TRUE(q.next_cursor.empty());
  // Removes the very row the cursor points at; without its due_on the place in the order cannot be
  // found.
  db().Exec(ctx_, "DELETE FROM holder_installments WHERE id = ?", {rows[0].id});
  ExpectErr([&] { ListHolderInstallments(ctx_, db(), marina_, 3, {}, p.next_cursor); },
            kErrInvalidCursor, "cursor row gone");
  ExpectErr([&] { ListHolderInstallments(ctx_, db(), other_, 3, {}, p.next_cursor); },
            kErrInvalidCursor, "other marina");
}

// TEST_P bodies run only for a suite that has been instantiated with its parameters, so this line
// has to stay.
VORLO_STORE_SUITE(HolderInstallmentsTest);

}  // namespace
}  // namespace vorlo::store
