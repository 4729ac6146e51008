// The refund walk of a customer's transit on both engines: the most recent payment money goes
// back first, reversed matches count only for what is left of them, credit reverses instead of
// refunding, and more than the matched money refuses the whole transaction.
#include <gtest/gtest.h>

#include "domain/booking/service.h"
#include "domain/payment/payment_fixture_test.h"
#include "store/contracts.h"

namespace vorlo::booking {
namespace {

class RefundWalkTest : public payment::testing::PaymentDBTest {
 protected:
  void SetUp() override {
    PaymentDBTest::SetUp();
    std::string vessel = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO vessels (id, marina_id, name, loa_cm, beam_cm, created_at, updated_at) "
              "VALUES (?, ?, 'Aria', 1000, 300, ?, ?)",
              {vessel, marina_.ID(), now_, now_});
    contract_id_ = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO contracts (id, marina_id, kind, number, year, status, customer_id, "
              "vessel_id, starts_on, ends_on, channel, created_at, updated_at) "
              "VALUES (?, ?, 'transit', 1, 2025, 'confirmed', ?, ?, ?, ?, 'online', ?, ?)",
              {contract_id_, marina_.ID(), customer_, vessel, std::string("2025-07-01"),
               std::string("2025-07-04"), now_, now_});
    charge::CreateInput in;
    in.origin_type = "transit";
    in.origin_id = contract_id_;
    in.contract_id = contract_id_;
    in.customer_id = customer_;
    in.description = "Transito";
    in.due_on = calendar::Parse("2025-06-20");
    in.lines = {Line(10000, 0)};
    charge_ = NewCharge(std::move(in));
    booking_ = std::make_unique<Service>(Deps{.db = &db(), .clock = &clock_, .payments = pay_.get()});
  }
  store::Payment PayCharge(int64_t amount) {
    payment::RecordInput in;
    in.customer_id = customer_;
    in.kind = "payment";
    in.method = "bank_transfer";
    in.amount = amount;
    in.matches = std::vector<payment::MatchInput>{{charge_.id, amount}};
    return Record(std::move(in));
  }
  void Refund(int64_t amount, bool as_credit, std::string_view step = "cancel:") {
    store::Contract c = store::GetContract(ctx_, db(), marina_, contract_id_);
    InTx([&](const Context& cx, store::Tx& tx) {
      booking_->RefundTransitTx(cx, tx, marina_, c, customer_, amount, as_credit,
                                std::string(step) + contract_id_);
      return 0;
    });
  }
  // payment id -> refunded cents
  std::map<std::string, int64_t> Refunds() {
    std::map<std::string, int64_t> out;
    for (const auto& r : db().Query(ctx_, "SELECT payment_id, amount_cents, method FROM refunds")) {
      EXPECT_EQ(r.Text(2), "bank_transfer");
      out[r.Text(0)] += r.Int(1);
    }
    return out;
  }
  int64_t Count(std::string_view sql) { return db().QueryRow(ctx_, std::string(sql))->Int(0); }

  std::string contract_id_;
  store::Charge charge_;
  std::unique_ptr<Service> booking_;
};

TEST_P(RefundWalkTest, NewestMoneyFirstAndNoMoreThanMatched) {
  store::Payment older = PayCharge(3000);
  clock_.Advance(std::chrono::minutes(1));
  store::Payment newer = PayCharge(7000);

  // More than was matched: refused, nothing written.
  try {
    Refund(10001, false);
    ADD_FAILURE() << "refunded beyond the matched money";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "refund of 10001 cents exceeds the matched money by 1");
  }
  EXPECT_EQ(Count("SELECT COUNT(*) FROM refunds"), 0);

  Refund(8000, false);
  EXPECT_EQ(Refunds(), (std::map<std::string, int64_t>{{newer.id, 7000}, {older.id, 1000}}));
  // What is left on the older match is all that can still go back (under another key: the
  // same key with another amount is the payment service's refusal).
  Refund(0, false);
  try {
    Refund(2001, false, "dates:");
    ADD_FAILURE() << "refunded a reversed match again";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "refund of 2001 cents exceeds the matched money by 1");
  }
}

TEST_P(RefundWalkTest, CreditReversesWithoutARefund) {
  store::Payment p = PayCharge(5000);
  Refund(2000, true);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM refunds"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM payment_matches WHERE reverses_match_id IS NOT NULL"), 1);
  EXPECT_EQ(GetPay(p.id).allocated_cents, 3000);
}

VORLO_DB_SUITE(RefundWalkTest);

}  // namespace
}  // namespace vorlo::booking
