/*
 * Runs the match and charge-paid functions of the store against a real database, once per
 * parameter of the suite. The write tests push an amount up to its limit, one cent past it and
 * below zero, then read the row back to see that refusals left it alone. Cases in a table share
 * their rows and run in order, so each starts from the state the one before it left. The last test
 * covers the read side, where a statement-counting runner shows which calls reach the database at
 * all.
 */
#include "store/payment_matches.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "store/billing_settings.h"
#include "store/fiscal_documents.h"
#include "store/locks.h"
#include "store/payments_fixture_test.h"

namespace vorlo::store {
namespace {

using PaymentMatchesTest = PaymentStoreTest;

// Covers the reversed part of one match, then the trigger that keeps the stored row from changing
// in any other way, then the reads that return the match together with its reversal row.
TEST_P(PaymentMatchesTest, ReversalsGrowWithinTheMatchAndTheGuardRefusesOtherChanges) {
  Charge c = AddCharge(12200);
  Payment p = AddPayment(10000);
  PaymentMatch m = AddMatch(p, c, 10000);
  struct Case {
    const char* name;
    int64_t amount;
    int64_t want;  // new reversed part, or -1 for a refusal
  };
  // The reversed part carries over between cases. After 3000 of 10000 are reversed, 7001 would
  // reach 10001 and is refused, 7000 lands exactly on 10000 and passes, and then not even one cent
  // is left.
  const Case cases[] = {
      {"30.00", 3000, 3000}, {"zero", 0, -1},      {"negative", -100, -1},
      {"70.01", 7001, -1},   {"70.00", 7000, 10000}, {"one cent more", 1, -1},
  };
  for (const Case& k : cases) {
    auto [reversed, ok] = AddMatchReversed(ctx_, db(), marina_, m.id, k.amount);
    EXPECT_EQ(ok, k.want >= 0) << k.name;
    // A refusal reports 0, not the reversed part reached so far, so the flag has to be read before
    // the number.
    EXPECT_EQ(reversed, k.want >= 0 ? k.want : 0) << k.name;
  }
  // Inserting the reversal row does not itself grow the match's reversed part, which still reads
  // 10000 below. The two are separate writes that a caller has to pair.
  PaymentMatch reversal = AddMatch(p, c, -3000, m.id);
  EXPECT_FALSE(AddMatchReversed(ctx_, db(), marina_, reversal.id, 1).second);
  EXPECT_FALSE(AddMatchReversed(ctx_, db(), other_, m.id, 1).second);
  EXPECT_EQ(GetPaymentMatch(ctx_, db(), marina_, m.id).reversed_cents, 10000);
  // A malformed id and a match of another marina give the same error as a missing one, so the
  // caller cannot tell them apart.
  EXPECT_CHARGE_ERR(GetPaymentMatch(ctx_, db(), marina_, "m"), kErrNotFound);
  EXPECT_CHARGE_ERR(GetPaymentMatch(ctx_, db(), other_, m.id), kErrNotFound);

  // Plain SQL goes past the store functions, so only the trigger can refuse here. The second
  // statement would lower the reversed part from 10000 to 0, which is refused although the column
  // itself may grow.
  for (std::string_view change :
       {"UPDATE payment_matches SET amount_cents = 1 WHERE id = ?",
        "UPDATE payment_matches SET reversed_cents = 0 WHERE id = ?",
        "DELETE FROM payment_matches WHERE id = ?"}) {
    try {
      db().Exec(ctx_, change, {m.id});
      ADD_FAILURE() << change << " was allowed";
    } catch (const Error& e) {
      // Looks for the trigger's own word in the message, since this error is passed on without
      // being mapped to a store error.
      EXPECT_NE(std::string_view(e.what()).find("insert_only"), std::string_view::npos)
          << e.what();
    }
  }

  std::vector<PaymentMatch> of_payment = MatchesOfPayments(ctx_, db(), marina_, {p.id});
  ASSERT_EQ(of_payment.size(), 2u);
  EXPECT_EQ(of_payment[0].id, m.id);
  EXPECT_EQ(of_payment[1].reverses_match_id, m.id);
  // The payment and the charge have only these two rows between them, so both reads must return
  // equal lists, field by field and in the same order.
  EXPECT_EQ(MatchesOfCharges(ctx_, db(), marina_, {c.id}), of_payment);
  EXPECT_TRUE(MatchesOfCharges(ctx_, db(), marina_, {}).empty());
  EXPECT_TRUE(HasMatches(ctx_, db(), marina_, c.id));
  EXPECT_FALSE(HasMatches(ctx_, db(), other_, c.id));

  std::vector<ChargeMatchRow> rows = ChargeMatches(ctx_, db(), marina_, c.id);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].payment_number, p.number);
  EXPECT_EQ(rows[0].reverses_match_id, "");
  EXPECT_EQ(rows[1].amount_cents, -3000);
  EXPECT_EQ(rows[1].reverses_match_id, m.id);
}

// Walks a single charge up to paid and back, then tries the kinds of charge that take no payment.
TEST_P(PaymentMatchesTest, ChargePaidMovesStatusInBothDirections) {
  Charge c = AddCharge(10000);
  SetChargeColumns(c, "credited_cents = 2000");
  struct Case {
    const char* name;
    int64_t delta;
    bool ok;
    const char* status;
    int64_t paid;
  };
  // With 2000 of 10000 credited, only 8000 can be paid. After 5000, another 3001 would settle
  // 10001 and is refused, while 3000 settles exactly 10000 and gives "paid". Taking back 8000
  // leaves the credit alone, hence "partially_paid" with a paid amount of 0.
  const Case cases[] = {
      {"part", 5000, true, "partially_paid", 5000},
      {"one cent over", 3001, false, "", 0},
      {"the rest with the credit", 3000, true, "paid", 8000},
      {"more on a paid charge", 1, false, "", 0},
      {"take back", -8000, true, "partially_paid", 0},  // the credit still counts
      {"below zero", -1, false, "", 0},
  };
  for (const Case& k : cases) {
    ChargePaidResult r = AddChargePaid(ctx_, db(), marina_, c.id, k.delta, now_);
    EXPECT_EQ(r.ok, k.ok) << k.name;
    EXPECT_EQ(r.payment_status, k.status) << k.name;
    EXPECT_EQ(r.paid_amount_cents, k.paid) << k.name;
  }
  Charge fresh = AddCharge(5000);
  ASSERT_TRUE(AddChargePaid(ctx_, db(), marina_, fresh.id, 5000, now_).ok);
  // Without a credit the same step back to 0 ends at "open", because nothing settles the charge
  // any more.
  EXPECT_EQ(AddChargePaid(ctx_, db(), marina_, fresh.id, -5000, now_).payment_status, "open");

  Charge credit = AddCharge(-3000);
  EXPECT_FALSE(AddChargePaid(ctx_, db(), marina_, credit.id, 100, now_).ok);
  Charge cancelled = AddCharge(4000);
  ASSERT_TRUE(CancelChargeRow(ctx_, db(), marina_, cancelled.id, 0, "typo", now_));
  EXPECT_FALSE(AddChargePaid(ctx_, db(), marina_, cancelled.id, 100, now_).ok);
  // This charge is open again and 100 would fit into its 5000, so the other marina's scope is the
  // only ground for refusal.
  EXPECT_FALSE(AddChargePaid(ctx_, db(), other_, fresh.id, 100, now_).ok);
}

// Many charges in one call take what AddChargePaid gives each of them, refusals included.
TEST_P(PaymentMatchesTest, ChargesPaidTogetherKeepEachChargesGuards) {
  // Each charge is prepared for one outcome, so a refusal in the shared statement can be traced to
  // one guard and shown not to stop its neighbours.
  Charge credited = AddCharge(10000);
  SetChargeColumns(credited, "credited_cents = 2000");
  Charge paid = AddCharge(5000);
  ASSERT_TRUE(AddChargePaid(ctx_, db(), marina_, paid.id, 5000, now_).ok);
  Charge cancelled = AddCharge(4000);
  ASSERT_TRUE(CancelChargeRow(ctx_, db(), marina_, cancelled.id, 0, "typo", now_));
  Charge part = AddCharge(3000);
  Charge over = AddCharge(3000);
  Charge credit = AddCharge(-3000);
  struct Case {
    const char* name;
    std::string id;
    int64_t delta;
    bool ok;
    const char* status;
    int64_t paid;
  };
  const Case cases[] = {
      {"the rest with the credit", credited.id, 8000, true, "paid", 8000},
      {"taken back from a paid one", paid.id, -5000, true, "open", 0},
      {"cancelled", cancelled.id, 100, false, "", 0},
      {"part", part.id, 1000, true, "partially_paid", 1000},
      {"one cent over", over.id, 3001, false, "", 0},
      {"a credit", credit.id, 100, false, "", 0},
      {"missing", NewID(), 100, false, "", 0},
      {"malformed", "c", 100, false, "", 0},
  };
  std::vector<ChargePaidDelta> deltas;
  for (const Case& k : cases) deltas.push_back({k.id, k.delta});
  auto got = AddChargesPaid(ctx_, db(), marina_, deltas, now_ + std::chrono::seconds(1));
  for (const Case& k : cases) {
    auto it = got.find(k.id);
    // Refused charges are absent from the map instead of present with a false flag. The assertion
    // also stops the test before a missing entry would be dereferenced below.
    ASSERT_EQ(it != got.end(), k.ok) << k.name;
    if (!k.ok) continue;
    EXPECT_EQ(it->second.payment_status, k.status) << k.name;
    EXPECT_EQ(it->second.paid_amount_cents, k.paid) << k.name;
    Charge after = LedgerCharge(ctx_, db(), marina_, k.id);
    EXPECT_EQ(after.paid_amount_cents, k.paid) << k.name;
    EXPECT_EQ(after.payment_status, k.status) << k.name;
  }
  // Three of the eight deltas are accepted, so the map holds no entry beyond those checked in the
  // loop.
  EXPECT_EQ(got.size(), 3u);
  Charge untouched = LedgerCharge(ctx_, db(), marina_, over.id);
  EXPECT_EQ(untouched.paid_amount_cents, 0);
  // A refused charge keeps its version too, so a caller holding the old version does not run into
  // a mismatch over a payment that never happened.
  EXPECT_EQ(untouched.version, over.version);
  EXPECT_EQ(LedgerCharge(ctx_, db(), marina_, part.id).version, part.version + 1);
  // The charge has 1000 of 3000 paid and could take 100 more, so an empty result here comes from
  // the scope.
  EXPECT_TRUE(AddChargesPaid(ctx_, db(), other_, {{part.id, 100}}, now_).empty());
  EXPECT_TRUE(AddChargesPaid(ctx_, db(), marina_, {}, now_).empty());

  // Past one statement's share of charges.
  std::vector<Charge> many;
  std::vector<ChargePaidDelta> all;
  db().RunInTx(ctx_, [&](const Context& c, Tx& tx) {
    // One statement takes 500 charges, so 501 need a second one whose outcomes must be merged into
    // the same map. Even positions pay the full 200, odd ones only 100.
    for (int i = 0; i < 501; ++i) {
      Charge ch = NewCharge(200);
      InsertCharge(c, tx, ch, {NewChargeLine(ch, 1, ch.total_cents)});
      // The id is copied into the delta before the charge is moved into the other list.
      all.push_back({ch.id, i % 2 == 0 ? 200 : 100});
      many.push_back(std::move(ch));
    }
  });
  got = AddChargesPaid(ctx_, db(), marina_, all, now_);
  ASSERT_EQ(got.size(), 501u);
  EXPECT_EQ(got.at(many[499].id).payment_status, "partially_paid");
  EXPECT_EQ(got.at(many[500].id).payment_status, "paid");
  EXPECT_EQ(LedgerCharge(ctx_, db(), marina_, many[500].id).paid_amount_cents, 200);
}

// The contenders take no lock of their own first, so it is the limit tested inside each update
// that has to hold.
TEST_P(PaymentMatchesTest, ConcurrentMatchingAndReversingNeverPassALimit) {
  Charge c = AddCharge(12200);
  int wins = idtest::Race(db(), 16, [&](const Context& x, Tx& tx) {
    return AddChargePaid(x, tx, marina_, c.id, 1000, now_).ok;
  });
  // Twelve payments of 1000 fit into 12200. A thirteenth would reach 13000, so the last 200 stay
  // open and the status remains "partially_paid".
  EXPECT_EQ(wins, 12);
  Charge after = LedgerCharge(ctx_, db(), marina_, c.id);
  EXPECT_EQ(after.paid_amount_cents, 12000);
  EXPECT_EQ(after.payment_status, "partially_paid");

  Payment p = AddPayment(10000);
  PaymentMatch m = AddMatch(p, c, 10000);
  wins = idtest::Race(db(), 16, [&](const Context& x, Tx& tx) {
    return AddMatchReversed(x, tx, marina_, m.id, 1000).second;
  });
  EXPECT_EQ(wins, 10);
  EXPECT_EQ(GetPaymentMatch(ctx_, db(), marina_, m.id).reversed_cents, 10000);
}

// Builds one set of charges and payments and checks the ledger's reads on it, including the
// payments' fiscal documents.
TEST_P(PaymentMatchesTest, LedgerReadsOfChargesItemsAndMatchedNumbers) {
  Charge a = AddCharge(12200);
  Charge b = NewCharge(3000);
  // Lines of rate 0 with two natures, and one at 22 %.
  std::vector<ChargeLine> lines = {NewChargeLine(b, 1, 1000), NewChargeLine(b, 2, 1000),
                                   NewChargeLine(b, 3, 1000)};
  for (int i : {0, 1}) {
    lines[i].vat_rate_bp = 0;
    lines[i].vat_cents = 0;
    lines[i].net_cents = 1000;
    lines[i].vat_nature = i == 0 ? "N1" : "N4";
  }
  InsertCharge(ctx_, db(), b, lines);
  auto buckets = ChargeVATBuckets(ctx_, db(), marina_, {a.id, b.id});
  ASSERT_EQ(buckets.size(), 2u);
  ASSERT_EQ(buckets.at(b.id).size(), 3u);
  // Buckets sort by rate before nature: both lines at rate 0 come first, N1 ahead of N4, and the
  // line at 2200 basis points last.
  EXPECT_EQ(buckets.at(b.id)[0].vat_nature, "N1");
  EXPECT_EQ(buckets.at(b.id)[1].vat_nature, "N4");
  EXPECT_EQ(buckets.at(b.id)[2].vat_rate_bp, 2200);
  EXPECT_EQ(buckets.at(b.id)[2].vat_nature, "");
  EXPECT_EQ(buckets.at(a.id)[0].gross, 12200);

  // An unknown but well-formed id is left out of the result, whereas a malformed one fails the
  // whole call.
  EXPECT_EQ(LedgerChargesByIDs(ctx_, db(), marina_, {a.id, NewID()}).size(), 1u);
  EXPECT_CHARGE_ERR(LedgerChargesByIDs(ctx_, db(), marina_, {a.id, "bad"}), kErrNotFound);
  EXPECT_EQ(LedgerChargeNumbers(ctx_, db(), marina_, {a.id, b.id}).at(b.id), b.number);
  EXPECT_EQ(LedgerCharge(ctx_, db(), marina_, a.id).id, a.id);
  EXPECT_CHARGE_ERR(LedgerCharge(ctx_, db(), other_, a.id), kErrNotFound);
  EXPECT_CHARGE_ERR(LedgerOriginItemID(ctx_, db(), marina_, "deposit_retention"), kErrNotFound);
  std::string item = AddChargeItem();
  ReplaceOriginItems(ctx_, db(), marina_, {{"deposit_retention", item}}, now_);
  EXPECT_EQ(LedgerOriginItemID(ctx_, db(), marina_, "deposit_retention"), item);

  // A payment on two charges, one partly reversed, lists both; one fully reversed lists none.
  Payment two = AddPayment(20000);
  // The first payment still settles 4000 of one charge after the reversal and 3000 of the other.
  // The second nets 1000 against -1000, so it gets no entry at all.
  PaymentMatch on_a = AddMatch(two, a, 5000);
  AddMatch(two, b, 3000);
  ASSERT_TRUE(AddMatchReversed(ctx_, db(), marina_, on_a.id, 1000).second);
  AddMatch(two, a, -1000, on_a.id);
  Payment gone = AddPayment(1000);
  PaymentMatch g = AddMatch(gone, a, 1000);
  ASSERT_TRUE(AddMatchReversed(ctx_, db(), marina_, g.id, 1000).second);
  AddMatch(gone, a, -1000, g.id);
  CountingRunner counting(db());
  auto numbers = MatchedChargeNumbers(ctx_, counting, marina_, {two.id, gone.id, "short"});
  EXPECT_EQ(counting.statements, 1);
  ASSERT_EQ(numbers.size(), 1u);
  std::vector<std::string> want = {a.number, b.number};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(numbers.at(two.id), want);
  // With the malformed id dropped nothing is left to ask for, so the statement count stays at 1.
  EXPECT_TRUE(MatchedChargeNumbers(ctx_, counting, marina_, {"short"}).empty());
  EXPECT_EQ(counting.statements, 1);

  // The fiscal documents of the payments, oldest first.
  std::vector<std::string> of_two;
  int64_t seq = 0;
  // The other payment's document sits between the two wanted ones. The counter gives each a
  // creation time one second after the last, so the expected order is unambiguous.
  for (const Payment* paid : {&two, &gone, &two}) {
    FiscalDocument d;
    d.id = NewID();
    d.marina_id = marina_.ID();
    d.payment_id = paid->id;
    d.charge_id = a.id;
    d.driver = "bridge";
    d.business_date = ChargeDay(3, 2);
    d.number = FiscalNumber(d.business_date, ++seq);
    d.status = "pending";
    d.total_cents = 1000;
    d.created_at = d.updated_at = now_ + std::chrono::seconds(seq);
    InsertFiscalDocument(ctx_, db(), d);
    if (paid == &two) of_two.push_back(d.id);
  }
  std::vector<std::string> got;
  for (const FiscalDocument& d : LedgerFiscalDocuments(ctx_, db(), marina_, {two.id})) {
    got.push_back(d.id);
  }
  EXPECT_EQ(got, of_two);
  EXPECT_EQ(LedgerFiscalDocuments(ctx_, db(), marina_, {two.id, gone.id}).size(), 3u);
  EXPECT_TRUE(LedgerFiscalDocuments(ctx_, db(), other_, {two.id}).empty());
  EXPECT_TRUE(LedgerFiscalDocuments(ctx_, counting, marina_, {}).empty());
  EXPECT_EQ(counting.statements, 1);
}

VORLO_STORE_SUITE(PaymentMatchesTest);

}  // namespace
}  // namespace vorlo::store
