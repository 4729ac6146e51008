/*
 * Tests mandate settlement end to end on a database. The helpers write a right with its holders, a
 * mandate and revenue rows straight through the store, then settle through the public service
 * call. Results are read back from payments, refunds and the audit log and compared with the
 * settled total that the next settlement would subtract. A mandate must exist before its revenue
 * rows, and settlements in a test build on one another, so their dates and order are part of each
 * case.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <random>

#include "domain/auth/errors.h"
#include "domain/payment/errors.h"
#include "domain/payment/payment_fixture_test.h"
#include "store/allocations.h"
#include "store/berth_rights.h"
#include "store/db/errors.h"
#include "store/mandates.h"

namespace vorlo::payment {
namespace {

using calendar::Parse;

class MandateSettleTest : public testing::PaymentDBTest {
 protected:
  // The base set-up runs first, since the marina and the clock used here come from it; the map
  // goes in before the berth that refers to it.
  void SetUp() override {
    PaymentDBTest::SetUp();
    map_ = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO maps (id, marina_id, kind, name, width_cm, height_cm, created_at, "
              "updated_at) VALUES (?, ?, 'water', '\"M\"', 10000, 10000, ?, ?)",
              {map_, marina_.ID(), now_, now_});
    berth_ = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO berths (id, marina_id, map_id, code, anchor_x_cm, anchor_y_cm, "
              "rotation_dd, width_cm, length_cm, max_loa_cm, max_beam_cm, mooring_type, "
              "active, created_at, updated_at) "
              "VALUES (?, ?, ?, 'A1', 0, 0, 0, 400, 1300, 1200, 390, 'finger', ?, ?, ?)",
              {berth_, marina_.ID(), map_, true, now_, now_});
    second_ = AddCustomer("Bianchi");
  }

  // A right held by the customers with the shares given, and its mandate for July 2025.
  store::ManagementMandate Mandate(std::vector<std::pair<std::string, int64_t>> holders,
                                   int64_t guarantee = 0) {
    store::BerthRight r;
    r.id = store::NewID();
    r.berth_id = berth_;
    r.kind = "ownership_share";
    r.from_on = Parse("2025-01-01");
    r.to_on = Parse("2030-12-31");
    r.title = store::JSON("{}");
    r.status = "active";
    r.created_at = r.updated_at = now_;
    store::InsertBerthRight(ctx_, db(), marina_, r);
    std::vector<store::BerthRightHolder> rows;
    for (const auto& [customer, millis] : holders) {
      store::BerthRightHolder h;
      // Ids are drawn in the order the holders are listed, and the split between equal shares
      // rests on that order.
      h.id = store::NewID();
      h.right_id = r.id;
      h.customer_id = customer;
      // Thousandths of the right; the tests pass shares that add up to 1000.
      h.share_millis = millis;
      h.created_at = h.updated_at = now_;
      rows.push_back(h);
    }
    store::ReplaceRightHolders(ctx_, db(), marina_, r.id, rows);
    store::ManagementMandate m;
    m.id = store::NewID();
    m.right_id = r.id;
    m.from_on = Parse("2025-07-01");
    m.to_on = Parse("2025-07-31");
    // Half of the revenue in basis points, in line with the rows below, whose revenue is twice the
    // owner share.
    m.owner_share_bp = 5000;
    m.min_guaranteed_cents = guarantee;
    m.channels = store::Strings(std::vector<std::string>{"transit"});
    m.settlement = "credit";
    m.status = "active";
    m.created_at = m.updated_at = now_;
    store::InsertMandate(ctx_, db(), marina_, m);
    return m;
  }

  // A revenue row of a fresh allocation (or of `alloc`) with the owner share, through `day`.
  std::string Revenue(const store::ManagementMandate& m, int64_t share, std::string_view day,
                      std::string alloc = {}) {
    // Each row needs an allocation; without one given, a single blocked night on the day is
    // created, and its id is returned so that a later call can rewrite the row.
    if (alloc.empty()) {
      store::Allocation a;
      a.id = store::NewID();
      a.resource_type = "berth";
      a.resource_id = berth_;
      a.map_id = map_;
      a.first_night = a.last_night = Parse(day);
      a.kind = "block";
      a.block_reason = "lavori";
      a.status = "active";
      a.created_at = a.updated_at = now_;
      store::InsertAllocation(ctx_, db(), marina_, a);
      alloc = a.id;
    }
    store::MandateRevenue rev;
    rev.id = store::NewID();
    rev.mandate_id = m.id;
    rev.allocation_id = alloc;
    rev.nights = 1;
    rev.revenue_cents = share * 2;
    rev.owner_share_cents = share;
    rev.through_on = Parse(day);
    rev.created_at = rev.updated_at = now_;
    // For an allocation that already has a row, this replaces its figures although a new id was
    // drawn; the test with lowered shares depends on it.
    store::UpsertMandateRevenue(ctx_, db(), marina_, rev);
    return alloc;
  }

  // Goes through the public call as the owner, so the permission, the validation and the
  // transaction are exercised too.
  SettleMandateResult Settle(const store::ManagementMandate& m, std::string_view through,
                             std::string_view mode = "credit") {
    return pay_->SettleMandate(ctx_, owner_, marina_.ID(), m.id, Parse(through), mode);
  }

  // Credits of the mandate as "customer:amount", by amount descending.
  std::vector<std::string> Credits(const store::ManagementMandate& m) {
    std::vector<std::string> out;
    // The customer id as second sort key keeps the order fixed when two credits are equal.
    for (const store::Row& row : db().Query(
             ctx_,
             "SELECT customer_id, amount_cents FROM payments WHERE mandate_id = ? AND "
             "kind = 'credit' AND source = 'mandate' ORDER BY amount_cents DESC, customer_id",
             {m.id})) {
      out.push_back(row.Text(0) + ":" + std::to_string(row.Int(1)));
    }
    return out;
  }

  // Turns a refusal into text. Validation errors become "field/code " pairs, each with a trailing
  // space that the expected strings must repeat; other errors give their message.
  std::string Err(const std::function<void()>& fn) {
    try {
      fn();
    } catch (const Error& e) {
      if (auto* v = errors::As<auth::ValidationError>(e)) {
        std::string out;
        for (const auto& f : v->fields) out += f.field + "/" + f.code + " ";
        return out;
      }
      return e.what();
    }
    // Returned when nothing was thrown, so that a missing refusal shows up as a plain mismatch.
    return "<no error>";
  }

  std::string map_, berth_, second_;
};

TEST_P(MandateSettleTest, CreditsSplitByLargestRemainderAndSettleOnce) {
  store::ManagementMandate m = Mandate({{customer_, 500}, {second_, 500}});
  Revenue(m, 10001, "2025-07-10");
  Revenue(m, 5000, "2025-07-20");  // after `through`: not yet due

  SettleMandateResult r = Settle(m, "2025-07-15");
  EXPECT_EQ(r.credited, 10001);
  EXPECT_EQ(r.paid_out, 0);
  // Equal shares: holders come by share, then holder id (the first written is the smaller);
  // the first one takes the odd cent.
  EXPECT_EQ(Credits(m), (std::vector<std::string>{customer_ + ":5001", second_ + ":5000"}));
  EXPECT_EQ(store::MandateSettledCents(ctx_, db(), marina_, m.id), 10001);
  // The second run finds 10001 - 10001 = 0 due and no row waiting, since the one of 20 July lies
  // after the date.
  EXPECT_EQ(Err([&] { Settle(m, "2025-07-15"); }), "payment: nothing to settle");
  auto audit = db().QueryRow(ctx_,
                             "SELECT entity_type, diff FROM audit_log WHERE action = "
                             "'mandate.settle'",
                             {});
  ASSERT_TRUE(audit.has_value());
  EXPECT_EQ(audit->Text(0), "management_mandate");
  auto diff = nlohmann::json::parse(audit->Text(1));
  // Only the row of 10 July was marked, and 15 July comes before the mandate's end on the 31st.
  EXPECT_EQ(diff["revenues"], 1);
  EXPECT_EQ(diff["closed"], false);
}

// Seeded runs over random shares, revenues and settlement dates: every settlement splits what
// it settles among the holders to the cent, the credits follow the settled total, the total
// never passes what is owed, and the final settlement brings it to the revenue or the guarantee.
TEST_P(MandateSettleTest, SuccessiveSettlementsNeverPayMoreThanIsOwed) {
  const std::string third = AddCustomer("Verdi");
  // Fixed seeds make a failing run repeatable, and each message names the seed. Each seed has a
  // right and a mandate of its own, so the totals start from zero.
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    std::mt19937 rng(seed);
    auto draw = [&](int64_t lo, int64_t hi) {
      return std::uniform_int_distribution<int64_t>(lo, hi)(rng);
    };
    // The bounds leave each holder at least one thousandth: with 998 drawn first, the second draw
    // can only be 1, and 1 remains for the third.
    const int64_t first_share = draw(1, 998);
    const int64_t second_share = draw(1, 999 - first_share);
    // Only even seeds have a guarantee. Revenue can reach 8 x 9999 = 79992, so either it or the
    // guarantee may turn out the larger.
    const int64_t guarantee = seed % 2 == 0 ? draw(0, 60000) : 0;
    store::ManagementMandate m =
        Mandate({{customer_, first_share},
                 {second_, second_share},
                 {third, 1000 - first_share - second_share}},
                guarantee);
    int64_t revenue = 0;
    for (int i = draw(1, 8); i > 0; --i) {
      const int64_t share = draw(1, 9999);
      revenue += share;
      Revenue(m, share, fmt::format("2025-07-{:02}", draw(1, 31)));
    }
    int64_t settled = 0;
    for (std::string_view through : {"2025-07-08", "2025-07-16", "2025-07-24", "2025-07-31"}) {
      SettleMandateResult r;
      // Before the first revenue day, or when no new row came in since the last date, a settlement
      // has nothing to do. That refusal is accepted; any other error fails the test.
      try {
        r = Settle(m, through);
      } catch (const Error& e) {
        EXPECT_TRUE(errors::Is(e, kErrNothingToSettle)) << e.what();
        continue;
      }
      int64_t parts = 0;
      // Sums the credits of all settlements so far, not just the latest, which is why it is
      // compared with the running total.
      for (const store::Row& row : db().Query(
               ctx_, "SELECT amount_cents FROM payments WHERE mandate_id = ?", {m.id})) {
        parts += row.Int(0);
      }
      settled += r.credited + r.paid_out;
      EXPECT_EQ(parts, settled) << "seed " << seed << " through " << through;
      EXPECT_EQ(store::MandateSettledCents(ctx_, db(), marina_, m.id), settled) << seed;
      EXPECT_LE(settled, std::max(revenue, guarantee)) << seed;
    }
    // 31 July covers each day that can be drawn and is the mandate's end, so the bound above
    // becomes an equality here.
    EXPECT_EQ(settled, std::max(revenue, guarantee)) << "seed " << seed;
  }
}

TEST_P(MandateSettleTest, TheGuaranteeCountsOnlyInTheFinalSettlement) {
  store::ManagementMandate m = Mandate({{customer_, 667}, {second_, 333}}, 100000);
  Revenue(m, 30000, "2025-07-10");
  // Not the final date, so just the 30000 earned is paid and the guarantee stays out.
  EXPECT_EQ(Settle(m, "2025-07-15").credited, 30000);
  SettleMandateResult last = Settle(m, "2025-07-31");
  // The entitlement is now raised to 100000, and 100000 - 30000 already settled leaves 70000.
  EXPECT_EQ(last.credited, 70000);
  EXPECT_EQ(store::MandateSettledCents(ctx_, db(), marina_, m.id), 100000);
  // A later date is still final, but the guarantee was fully paid and is not granted again.
  EXPECT_EQ(Err([&] { Settle(m, "2025-08-31"); }), "payment: nothing to settle");
}

TEST_P(MandateSettleTest, PayoutsDrawConsecutiveRefundNumbers) {
  const std::string third = AddCustomer("Verdi");
  store::ManagementMandate m = Mandate({{customer_, 500}, {second_, 300}, {third, 200}});
  Revenue(m, 10000, "2025-07-10");
  SettleMandateResult r = Settle(m, "2025-07-31", "payout");
  EXPECT_EQ(r.paid_out, 10000);
  EXPECT_EQ(r.credited, 0);
  std::vector<std::string> numbers;
  // Sorted by number, the amounts fall from 5000 to 2000, which shows that numbers are drawn in
  // the order of the holders' shares.
  for (const store::Row& row : db().Query(
           ctx_,
           "SELECT number, amount_cents, kind, method, status FROM refunds WHERE mandate_id = ? "
           "ORDER BY number",
           {m.id})) {
    numbers.push_back(row.Text(0) + " " + std::to_string(row.Int(1)) + " " + row.Text(2) + " " +
                      row.Text(3) + " " + row.Text(4));
  }
  EXPECT_EQ(numbers, (std::vector<std::string>{
                         "R2025-000001 5000 payout bank_transfer succeeded",
                         "R2025-000002 3000 payout bank_transfer succeeded",
                         "R2025-000003 2000 payout bank_transfer succeeded"}));
  // Payouts count toward the settled total just as credits do; otherwise a second run would pay
  // them again.
  EXPECT_EQ(store::MandateSettledCents(ctx_, db(), marina_, m.id), 10000);
}

TEST_P(MandateSettleTest, LoweredSharesAndRefusals) {
  store::ManagementMandate m = Mandate({{customer_, 1000}});
  // The allocation's id is kept to lower this same row after it was settled.
  std::string alloc = Revenue(m, 500, "2025-07-10");
  EXPECT_EQ(Settle(m, "2025-07-15").credited, 500);
  // The accrual lowered the settled row: nothing is taken back, the row waits for nothing.
  Revenue(m, 300, "2025-07-10", alloc);
  // A new row, not yet settled; it is what lets the next settlement run although nothing is due.
  Revenue(m, 100, "2025-07-12");
  SettleMandateResult r = Settle(m, "2025-07-15");
  EXPECT_EQ(r.credited, 0);  // due 400 - 500 < 1, but a row was waiting
  // The balance is still -100, but the waiting row was marked by the run before, so now there is
  // nothing to do.
  EXPECT_EQ(Err([&] { Settle(m, "2025-07-15"); }), "payment: nothing to settle");

  // Taken before the refused calls and compared after them, to show that they record no payment.
  const int64_t payments = db().QueryRow(ctx_, "SELECT COUNT(*) FROM payments", {})->Int(0);
  EXPECT_EQ(Err([&] {
              pay_->SettleMandate(ctx_, owner_, marina_.ID(), m.id, {}, "transfer");
            }),
            "through/required mode/invalid ");
  EXPECT_EQ(Err([&] { pay_->SettleMandate(ctx_, owner_, marina_.ID(), store::NewID(),
                                          Parse("2025-07-15"), "credit"); }),
            "store: not found");
  EXPECT_EQ(db().QueryRow(ctx_, "SELECT COUNT(*) FROM payments", {})->Int(0), payments);
}

VORLO_DB_SUITE(MandateSettleTest);

}  // namespace
}  // namespace vorlo::payment
