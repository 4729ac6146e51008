/*
 * Exercises the deposit side of the payment service on a real database: lines whose VAT is taken
 * out of the gross, deposits partly kept as a charge, and walk-in rental deposits with their
 * replays. The tests call the service through the fixture's pay_, then read payments, charges and
 * audit rows back, so both the returned values and what was stored are checked. Two small fakes
 * take the place of the fiscal recorder and the cash desk and keep what they were asked for the
 * assertions. Within a test the order of calls matters, since later checks count on the rows and
 * wiring left by earlier ones.
 */
#include <gtest/gtest.h>

#include "domain/charge/errors.h"
#include "domain/payment/payment_fixture_test.h"
#include "store/db/errors.h"

namespace vorlo::payment {
namespace {

// Keeps one "payment/charge" entry per call and writes nothing to the database, so a test can
// check both how many fiscal documents were asked for and for which pair.
class CountingFiscal : public FiscalRecorder {
 public:
  void RecordTx(const Context&, store::Runner&, const store::MarinaScope&, const audit::Actor&,
                const store::Payment& payment, const store::Charge& charge) override {
    calls.push_back(payment.id + "/" + charge.id);
  }
  std::vector<std::string> calls;
};

// A desk with no open session: cash is refused, a card goes without one.
class NoSession : public CashSessions {
 public:
  std::string SessionForPaymentTx(const Context&, store::Runner&, const store::MarinaScope&,
                                  std::string_view, bool required) override {
    // Counted before the refusal, so a cash payment that is turned down is counted like a card
    // that goes through.
    ++asked;
    if (required) throw Error(Sentinel("cash: open session required"));
    return {};
  }
  int asked = 0;
};

class DepositTest : public testing::PaymentDBTest {};

// Rates are in basis points and net plus VAT gives back the gross to the cent: 10000 at 22% is
// 10000 / 1.22 = 8196.72, so net 8197 and VAT 1803; 5000 at 10% is 4545.45, so 4545 and 455. A
// zero rate leaves the gross as net.
TEST_P(DepositTest, GrossLinesTakeTheVATOutOfTheGross) {
  struct Case {
    int64_t rate, gross, net, vat;
  };
  for (const Case& c : {Case{2200, 10000, 8197, 1803}, Case{2200, 100, 82, 18},
                        Case{1000, 5000, 4545, 455}, Case{0, 700, 700, 0}}) {
    store::Item item;
    item.id = store::NewID();
    item.code = "X";
    item.vat_rate_bp = c.rate;
    charge::LineInput l = pay_->GrossLine(ctx_, db(), marina_, item, c.gross, "d");
    EXPECT_EQ(l.net, c.net) << c.rate << " " << c.gross;
    EXPECT_EQ(l.vat, c.vat) << c.rate << " " << c.gross;
    EXPECT_EQ(l.gross, c.gross);
    // The unit price stays gross too, which is why the line must be flagged as including VAT.
    EXPECT_EQ(l.unit, c.gross);
    EXPECT_EQ(l.qty, 1000);
    EXPECT_TRUE(l.price_includes_vat);
    EXPECT_EQ(l.revenue_class_code, "");
  }
  // The item's revenue class gives its code; a class that is gone gives none.
  store::Item item = store::GetItem(ctx_, db(), marina_, AddItem(marina_, "RC1"));
  EXPECT_EQ(pay_->GrossLine(ctx_, db(), marina_, item, 100, "d").revenue_class_code, "RC1");
  // A fresh id matches no revenue class; the line must still be built, with an empty code rather
  // than an error.
  item.revenue_class_id = store::NewID();
  EXPECT_EQ(pay_->GrossLine(ctx_, db(), marina_, item, 100, "d").revenue_class_code, "");
}

// Follows one deposit of 50000 to its end: 20000 kept as a charge, 30000 refunded, nothing left
// unallocated.
TEST_P(DepositTest, RetentionIsAChargeTheDepositPays) {
  std::string item = ConfigureRetentionItem();
  store::Payment dep = Deposit(50000, customer_);
  store::Charge c = pay_->Retain(ctx_, owner_, marina_.ID(), dep.id,
                                 RetainInput{.amount = 20000, .reason = "  Danni al pontile "});
  EXPECT_EQ(c.origin_type, "deposit_retention");
  EXPECT_EQ(c.origin_id, dep.id);
  EXPECT_EQ(c.customer_id, customer_);
  // The reason was given with spaces around it and becomes the charge's description trimmed.
  EXPECT_EQ(c.description, "Danni al pontile");
  EXPECT_EQ(c.fiscal_mode, "invoice");
  EXPECT_EQ(c.total_cents, 20000);
  // The 20000 kept is a gross amount: 20000 / 1.22 = 16393.44, hence a net of 16393.
  EXPECT_EQ(c.net_cents, 16393);
  // The charge is born and paid in one call, by a match on the deposit itself; no further payment
  // is needed.
  EXPECT_EQ(c.payment_status, "paid");
  EXPECT_EQ(c.issued_on, calendar::Parse("2025-06-15"));
  EXPECT_EQ(c.due_on, calendar::Parse("2025-06-15"));
  store::Payment after = GetPay(dep.id);
  EXPECT_EQ(after.allocated_cents, 20000);
  EXPECT_EQ(after.UnallocatedCents(), 30000);
  // The input named no item, so finding the configured item's id in the diff shows that the
  // default one was used.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE action = 'payment.retain' AND "
                  "entity_id = ? AND CAST(diff AS TEXT) LIKE ?",
                  {dep.id, "%" + item + "%"}),
            1);

  // A live retention blocks a second one; more than is left is refused; a refund returns it.
  ExpectErr([&] { pay_->Retain(ctx_, owner_, marina_.ID(), dep.id, {100, "", "Ancora"}); },
            charge::kErrOriginAlreadyCharged);
  // One cent more than the 30000 left. It is refused for the amount although a live retention
  // exists, so the amount is checked before the origin.
  ExpectErr([&] { pay_->Retain(ctx_, owner_, marina_.ID(), dep.id, {30001, "", "Troppo"}); },
            kErrRefundExceeds);
  // Exactly the remainder: 50000 - 20000 retained - 30000 refunded = 0.
  store::Refund r = pay_->Refund(ctx_, owner_, marina_.ID(), dep.id,
                                 RefundInput{.amount = 30000, .reason = "Restituzione"});
  EXPECT_EQ(r.status, "succeeded");
  EXPECT_EQ(GetPay(dep.id).UnallocatedCents(), 0);
}

// Goes through the refusals in the order the service meets them; the retention item is configured
// only halfway, so moving a check across that line changes the error it gets.
TEST_P(DepositTest, RetentionRefusals) {
  store::Payment dep = Deposit(5000, customer_);
  store::Payment plain = Pay(5000);
  auto retain = [&](const std::string& id, RetainInput in) {
    return Refusal([&] { pay_->Retain(ctx_, owner_, marina_.ID(), id, in); });
  };
  // Validation is collected; nothing is configured yet.
  EXPECT_EQ(retain(dep.id, {0, "nope", " "}),
            "amount_cents:positive,reason:required,item_id:invalid");
  EXPECT_EQ(retain(dep.id, {100, "", std::string(501, 'x')}), "reason:too_long");
  // The input is valid and the deposit exists, so the item not yet configured is what stops it.
  EXPECT_EQ(retain(dep.id, {100, "", "r"}), "charge: billing item missing");
  // Still without an item, yet the answer is "not found": the deposit is looked up before the
  // item.
  EXPECT_EQ(retain(store::NewID(), {100, "", "r"}), "store: not found");
  ConfigureRetentionItem();
  EXPECT_EQ(retain(plain.id, {100, "", "r"}), "payment: not a deposit");
  // One cent above the whole deposit of 5000.
  EXPECT_EQ(retain(dep.id, {5001, "", "r"}), "payment: refund exceeds the unallocated amount");
  // A well-formed id of no item gets past validation and fails in the lookup, unlike the malformed
  // "nope" above.
  EXPECT_EQ(retain(dep.id, {100, store::NewID(), "r"}), "store: not found");
  // A walk-in deposit has no customer for an invoice.
  store::Payment walk_in = InTx([&](const Context& c, store::Tx& tx) {
    // This call works inside a transaction that its caller opens, hence the wrapper; no customer
    // is passed, which makes the deposit a walk-in.
    return pay_->RecordRentalDepositTx(c, tx, marina_, owner_.Actor(),
                                       {.method = "card_pos", .amount = 3000});
  });
  EXPECT_EQ(retain(walk_in.id, {100, "", "r"}), "charge: customer required");
  // No refusal may leave a charge behind or take anything from the deposit, even one that fails
  // after validation.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM charges WHERE origin_type = 'deposit_retention'"), 0);
  EXPECT_EQ(GetPay(dep.id).allocated_cents, 0);
  // Only charges.manage retains; without the charge ledger nothing is retained.
  ExpectErr([&] {
    pay_->Retain(ctx_, Member(auth::Role::kDock), marina_.ID(), dep.id, {100, "", "r"});
  }, auth::kErrForbidden);
  // Comes last because the rebuilt service has no charge ledger, and the checks above need one.
  unwired_charges_ = true;
  deps_.charges = nullptr;
  Rebuild();
  EXPECT_EQ(retain(dep.id, {100, "", "r"}), "payment: charge service not wired");
}

// Replays are told apart by the idempotency key: the same input gives back the first payment, a
// changed one is refused.
TEST_P(DepositTest, WalkInDepositsAndTheirReplays) {
  auto record = [&](RentalDepositInput in) {
    return InTx([&](const Context& c, store::Tx& tx) {
      return pay_->RecordRentalDepositTx(c, tx, marina_, owner_.Actor(), in);
    });
  };
  RentalDepositInput card{.method = "card_pos", .amount = 20000,
                          .idempotency_key = "rental_deposit:1", .notes = "  barca 3 "};
  store::Payment p = record(card);
  EXPECT_EQ(p.kind, "deposit");
  EXPECT_EQ(p.customer_id, "");
  EXPECT_EQ(p.cash_session_id, "");
  // No hash is stored for a walk-in, so the mismatches refused below must be found by comparing
  // the input with the payment itself.
  EXPECT_EQ(p.idempotency_hash, "");
  EXPECT_EQ(p.notes, "barca 3");
  EXPECT_EQ(p.number, "P2025-000001");
  // The same key and input return the first payment's id instead of recording a second deposit.
  EXPECT_EQ(record(card).id, p.id);
  RentalDepositInput other = card;
  // A single cent of difference under the same key is enough to be refused.
  other.amount = 20001;
  EXPECT_EQ(Refusal([&] { record(other); }),
            "payment: idempotency key reused with a different input");
  other = card;
  other.method = "cash";
  EXPECT_EQ(Refusal([&] { record(other); }),
            "payment: idempotency key reused with a different input");
  // Cash needs the desk; the customer's deposit goes through recording with its hash.
  EXPECT_EQ(Refusal([&] { record({.method = "cash", .amount = 100}); }),
            "payment: cash sessions not wired");
  EXPECT_EQ(Refusal([&] { record({.method = "wallet", .amount = 100}); }), "method:invalid");
  // No cash desk is wired yet, but the amount is what gets reported: validation runs before the
  // session is asked for.
  EXPECT_EQ(Refusal([&] { record({.method = "cash", .amount = 0}); }), "amount_cents:positive");
  // Held by the test as well as by the service, so that the counter can be read after the calls.
  auto cash = std::make_shared<NoSession>();
  pay_->SetCash(cash);
  EXPECT_EQ(Refusal([&] { record({.method = "cash", .amount = 100}); }),
            "cash: open session required");
  EXPECT_EQ(record({.method = "card_pos", .amount = 100}).cash_session_id, "");
  // One refused cash deposit and one card. The calls before SetCash never reached this object.
  EXPECT_EQ(cash->asked, 2);
  store::Payment known =
      record({.customer_id = customer_, .method = "card_pos", .amount = 500});
  EXPECT_EQ(known.customer_id, customer_);
  // The two walk-in deposits recorded, of 20000 and 100. Replays and refusals write no such row,
  // and the known customer's deposit is not marked walk-in.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE action = 'payment.record' AND "
                  "CAST(diff AS TEXT) LIKE '%walk_in%'"),
            2);
}

// Here the retention belongs to a booking rather than to the deposit, so its uniqueness, fiscal
// mode and receipt are checked from that side.
TEST_P(DepositTest, RentalRetentionsByBooking) {
  ConfigureRetentionItem();
  auto fiscal = std::make_shared<CountingFiscal>();
  pay_->SetFiscal(fiscal);
  store::Payment walk_in = InTx([&](const Context& c, store::Tx& tx) {
    return pay_->RecordRentalDepositTx(c, tx, marina_, owner_.Actor(),
                                       {.method = "card_pos", .amount = 30000});
  });
  auto retain = [&](RetainDepositInput in) {
    return InTx([&](const Context& c, store::Tx& tx) {
      return pay_->RetainDepositTx(c, tx, marina_, owner_.Actor(), in);
    });
  };
  std::string booking = store::NewID();
  store::Charge c = retain({.deposit_payment_id = walk_in.id, .amount = 5000,
                            .booking_id = booking});
  // The origin is the booking; in Retain it is the deposit's own id.
  EXPECT_EQ(c.origin_id, booking);
  // No mode was asked for and there is no customer to invoice, so it becomes a receipt, which is
  // what calls the fiscal recorder.
  EXPECT_EQ(c.fiscal_mode, "receipt");
  // Without a reason the default text is used, on the charge and on its line.
  EXPECT_EQ(c.description, "Trattenuta cauzione");
  EXPECT_EQ(c.payment_status, "paid");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM charge_lines WHERE charge_id = ? AND "
                  "description = 'Trattenuta cauzione'",
                  {c.id}),
            1);
  // Asserted rather than expected, because the next line reads the first element.
  ASSERT_EQ(fiscal->calls.size(), 1u);
  EXPECT_EQ(fiscal->calls[0], walk_in.id + "/" + c.id);
  EXPECT_EQ(GetPay(walk_in.id).allocated_cents, 5000);

  // The booking carries one retention, whichever deposit pays it.
  store::Payment dep = Deposit(10000, customer_);
  // This deposit still has its full 10000, so only the booking's earlier retention can be the
  // cause.
  EXPECT_EQ(Refusal([&] {
              retain({.deposit_payment_id = dep.id, .amount = 100, .booking_id = booking});
            }),
            "charge: origin already charged");
  struct Case {
    RetainDepositInput in;
    std::string want;
  };
  std::string other_booking = store::NewID();
  // Each case runs in a transaction of its own and is refused, so all of them can share one
  // booking id; the retention after the loop succeeds on that same booking, which shows that none
  // was left behind.
  for (const Case& k : std::vector<Case>{
           {{.deposit_payment_id = dep.id, .amount = 0, .booking_id = other_booking},
            "amount_cents:positive"},
           {{.deposit_payment_id = dep.id, .amount = 1, .booking_id = "b-1"}, "booking_id:invalid"},
           {{.deposit_payment_id = dep.id, .amount = 1, .fiscal_mode = "x",
             .booking_id = other_booking},
            "fiscal_mode:invalid"},
           {{.deposit_payment_id = dep.id, .amount = 1, .customer_id = AddCustomer("Bianchi"),
             .booking_id = other_booking},
            "customer_id:other_customer"},
           {{.deposit_payment_id = walk_in.id, .amount = 1, .fiscal_mode = "invoice",
             .booking_id = other_booking},
            "charge: customer required"},
           {{.deposit_payment_id = dep.id, .amount = 10001, .booking_id = other_booking},
            "payment: refund exceeds the unallocated amount"},
       }) {
    EXPECT_EQ(Refusal([&] { retain(k.in); }), k.want);
  }
  // An invoice retention of the customer's deposit makes no fiscal document.
  store::Charge inv = retain({.deposit_payment_id = dep.id, .amount = 2500,
                              .fiscal_mode = "invoice", .booking_id = other_booking,
                              .reason = "Vela strappata"});
  EXPECT_EQ(inv.fiscal_mode, "invoice");
  EXPECT_EQ(inv.description, "Vela strappata");
  // Still the one receipt from the walk-in's retention.
  EXPECT_EQ(fiscal->calls.size(), 1u);
}

VORLO_DB_SUITE(DepositTest);

}  // namespace
}  // namespace vorlo::payment
