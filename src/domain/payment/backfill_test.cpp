/*
 * Runs the payment service's backfill, origin and transit paths against a test database, with the
 * contract side replaced by two fakes that note what they are told. The fixture wires the fakes
 * into deps_ and rebuilds the service; tests then create charges or transits, call the service,
 * and read back payments, matches, events and the fakes' notes. Changes to deps_ are followed by
 * Rebuild, while the fakes' own switches are flipped in place. Rows are counted across whole
 * tables in places, so extra payments or messages added to a test change its expected numbers.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "crypto/keyring.h"
#include "domain/charge/errors.h"
#include "domain/contract/errors.h"
#include "domain/event/outbox.h"
#include "domain/event/payloads.h"
#include "domain/notify/service.h"
#include "domain/notify/transport.h"
#include "domain/payment/payment_fixture_test.h"
#include "store/db/errors.h"

namespace vorlo::payment {
namespace {

// Notes each settlement it hears as one line of instalment id, status, method and reference, which
// the tests compare as text. With outbox set it also writes an event of its own.
class HeardOwner : public InstallmentOwner {
 public:
  void ApplyChargeSettlementTx(const Context& ctx, store::Runner& tx,
                               const store::MarinaScope& scope, const auth::Principal*,
                               std::string_view installment_id, std::string_view status,
                               const SettlementPayment& p) override {
    // An empty reference still leaves the separating space, so expected lines for such payments
    // end in a blank.
    heard.push_back(std::string(installment_id) + " " + std::string(status) + " " + p.method +
                    " " + p.reference);
    if (outbox != nullptr) {
      // An owner announces the settlement on the transaction, as the contracts do.
      event::PaymentChangedData data;
      data.payment_id = p.payment_id;
      data.change = "settled";
      outbox->Write(ctx, tx, scope, "payment.changed", data);
    }
  }
  std::vector<std::string> heard;
  // Null by default, so only the test about event order gets the extra event.
  const event::Outbox* outbox = nullptr;
};

// Confirms by moving a held transit to "confirmed"; fails when asked to.
class FakeConfirmer : public TransitConfirmer {
 public:
  void ConfirmTransitPaidTx(const Context& ctx, store::Runner& tx, const store::MarinaScope&,
                            const auth::Principal*, std::string_view transit_id,
                            std::string_view source) override {
    // Thrown before the update, so a failing confirmation changes no row and notes no source.
    if (fail) throw Error(Sentinel("contract: invalid transition"));
    tx.Exec(ctx, "UPDATE contracts SET status = 'confirmed' WHERE id = ?",
            {std::string(transit_id)});
    sources.push_back(std::string(source));
  }
  bool fail = false;
  std::vector<std::string> sources;
};

// Holds the fakes and the key ring by value and lends their addresses to deps_, so a test can
// change a fake after the service is built.
class BackfillTest : public testing::PaymentDBTest {
 protected:
  // The base set-up comes first, then the hooks are put in place, and Rebuild comes last so that
  // the service is built with them.
  void SetUp() override {
    PaymentDBTest::SetUp();
    deps_.keys = &keys_;
    deps_.contracts = &owner_hook_;
    deps_.transits = &confirmer_;
    Rebuild();
  }

  // A charge of an instalment of no contract, as the backfill creates it.
  store::Charge InstallmentCharge(int64_t net) {
    charge::CreateInput in;
    in.origin_type = "installment";
    in.origin_id = installment_;
    in.customer_id = customer_;
    in.description = "Rata";
    in.lines = {Line(net, 0)};
    return NewCharge(std::move(in));
  }

  // Gives each call its own transaction, so a second call for the same charge acts as a later run
  // that sees the first one's committed rows.
  void Backfill(const store::Charge& c, charge::BackfillPayment b) {
    InTx([&](const Context& ctx, store::Tx& tx) {
      pay_->RecordBackfillPaymentTx(ctx, tx, marina_, audit::Actor{"system", "charges.backfill"},
                                    c, b);
      return 0;
    });
  }

  // The payment matched to the charge.
  store::Payment PaymentOf(const std::string& charge_id) {
    // Expects exactly one match; with none it returns a blank payment, so the caller's checks fail
    // without reading the front of an empty list.
    auto m = store::MatchesOfCharges(ctx_, db(), marina_, {charge_id});
    EXPECT_EQ(m.size(), 1u);
    return m.empty() ? store::Payment{} : GetPay(m.front().payment_id);
  }

  std::vector<store::Payment> Backfilled() {
    store::PaymentFilter f;
    f.source = "backfill";
    return store::AllPayments(ctx_, db(), marina_, f);
  }

  // A held transit of the customer; returns its id.
  std::string Transit() {
    std::string vessel = store::NewID(), id = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO vessels (id, marina_id, name, loa_cm, beam_cm, created_at, "
              "updated_at) VALUES (?, ?, 'Aurora', 1200, 400, ?, ?)",
              {vessel, marina_.ID(), now_, now_});
    // The row is written directly, already held, so no contract service is needed to get there.
    // The counter gives each transit of a test its own number.
    db().Exec(ctx_,
              "INSERT INTO contracts (id, marina_id, kind, number, year, status, customer_id, "
              "vessel_id, starts_on, ends_on, created_at, updated_at) VALUES (?, ?, 'transit', "
              "?, 2025, 'held', ?, ?, '2025-06-15', '2025-06-18', ?, ?)",
              {id, marina_.ID(), ++transits_, customer_, vessel, now_, now_});
    return id;
  }

  // The contract id is what ties the charge to the transit and lets the confirmation find it among
  // the open charges; the due date decides its turn in the payment plan.
  store::Charge TransitCharge(const std::string& transit, std::string_view due, int64_t net) {
    charge::CreateInput in;
    in.origin_type = "manual";
    in.customer_id = customer_;
    in.contract_id = transit;
    in.description = "Sosta";
    in.due_on = calendar::Parse(due);
    in.lines = {Line(net, 0)};
    return NewCharge(std::move(in));
  }

  crypto::KeyRing keys_ = crypto::ParseKeyRing(crypto::GenerateKey());
  HeardOwner owner_hook_;
  FakeConfirmer confirmer_;
  std::string installment_ = store::NewID();
  int64_t transits_ = 0;
};

// Covers how the amount, method and date are settled, and that a repeated run adds nothing.
TEST_P(BackfillTest, SettledInstalmentsArePaidOnce) {
  struct Case {
    int64_t net, settled;
    std::string method;
    std::string received;
    int64_t want;
    std::string want_method, want_status, want_day;
  };
  // The first case caps 15000 at the total of 12000. The second takes the total because 0 was
  // settled, turns an online card into "other" and uses today for the missing date. The third pays
  // 8000 of 12000, leaving the charge partly paid, and replaces a date after 2025-06-15 with
  // today.
  for (const Case& k : std::vector<Case>{
           {12000, 15000, "cheque", "2025-05-02", 12000, "cheque", "paid", "2025-05-02"},
           {12000, 0, "card_online", "", 12000, "other", "paid", "2025-06-15"},
           {12000, 8000, "", "2025-07-01", 8000, "other", "partially_paid", "2025-06-15"},
       }) {
    // A new instalment for each case keeps the charges apart, as InstallmentCharge takes its
    // origin from this field.
    installment_ = store::NewID();
    store::Charge c = InstallmentCharge(k.net);
    size_t before = Backfilled().size();
    charge::BackfillPayment b{k.method, {}, "", k.settled};
    if (!k.received.empty()) b.received_on = calendar::Parse(k.received);
    Backfill(c, b);
    ASSERT_EQ(Backfilled().size(), before + 1);
    store::Payment p = PaymentOf(c.id);
    EXPECT_EQ(p.source, "backfill");
    EXPECT_EQ(p.amount_cents, k.want) << k.settled;
    EXPECT_EQ(p.allocated_cents, k.want);
    EXPECT_EQ(p.method, k.want_method);
    EXPECT_EQ(p.received_on.String(), k.want_day);
    store::Charge after = store::LedgerCharge(ctx_, db(), marina_, c.id);
    EXPECT_EQ(after.payment_status, k.want_status);
    // A second run of the same charge records nothing more.
    Backfill(after, b);
    // The third case still has 4000 open here, so it is the earlier payment's source, not a
    // missing residual, that stops the second run.
    EXPECT_EQ(Backfilled().size(), before + 1);
  }
  // A charge of no amount records nothing.
  store::Charge empty;
  // With an id set, the charge gets past the empty id test and is turned away for its total.
  empty.id = store::NewID();
  Backfill(empty, {"cash", {}, "", 100});
  // One payment for each of the three cases above and none for the blank charge.
  EXPECT_EQ(Backfilled().size(), 3u);
}

// Follows a sealed reference from the instalment to the payment, then tries it on the wrong
// instalment.
TEST_P(BackfillTest, ReferencesAreOpenedOnlyUnderTheInstalmentsContext) {
  store::Charge c = InstallmentCharge(5000);
  // Sealed under the same context string that RecordBackfillPaymentTx builds from the charge's
  // origin.
  std::string sealed = keys_.EncryptString("IBAN IT60X0542811101000000123456",
                                           "installment-ref:" + installment_);
  Backfill(c, {"bank_transfer", {}, sealed, 0});
  store::Payment p = PaymentOf(c.id);
  EXPECT_FALSE(p.reference_enc.empty());
  // The payment keeps the reference sealed again under its own id, so it no longer opens with the
  // instalment's context.
  EXPECT_EQ(keys_.DecryptString(p.reference_enc, "payment-ref:" + p.id),
            "IBAN IT60X0542811101000000123456");
  // The owner hears the paid status with the reference; nothing else carries it.
  ASSERT_FALSE(owner_hook_.heard.empty());
  EXPECT_EQ(owner_hook_.heard.back(),
            installment_ + " paid bank_transfer IBAN IT60X0542811101000000123456");
  // The reference in clear must not reach the audit log or the outbox, so both are searched as
  // text.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE CAST(diff AS TEXT) LIKE '%IT60X%'"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM outbox_events WHERE CAST(payload AS TEXT) LIKE "
                  "'%IT60X%'"),
            0);

  // A reference sealed for another instalment does not open: the payment has none.
  installment_ = store::NewID();
  store::Charge d = InstallmentCharge(5000);
  // The charge now belongs to another instalment, so the context differs and decryption throws.
  // PaymentOf still finds a payment, which shows that only the reference was dropped.
  Backfill(d, {"bank_transfer", {}, sealed, 0});
  EXPECT_EQ(PaymentOf(d.id).reference_enc, "");
}

// No money moves here: the owner hears the status the charge already has.
TEST_P(BackfillTest, FollowingAnOriginHandsOverTheChargeStatus) {
  store::Charge c = InstallmentCharge(5000);
  InTx([&](const Context& ctx, store::Tx& tx) {
    pay_->FollowChargeOriginTx(ctx, tx, marina_, owner_.Actor(), c.id);
    return 0;
  });
  ASSERT_EQ(owner_hook_.heard.size(), 1u);
  // "other" comes from the blank payment in FollowChargeOriginTx, and the trailing space from its
  // empty reference.
  EXPECT_EQ(owner_hook_.heard[0], installment_ + " open other ");
  // A charge of another origin is left alone; a missing one is refused.
  store::Charge manual = Charge("2025-06-30", {Line(100, 0)});
  InTx([&](const Context& ctx, store::Tx& tx) {
    pay_->FollowChargeOriginTx(ctx, tx, marina_, owner_.Actor(), manual.id);
    return 0;
  });
  EXPECT_EQ(owner_hook_.heard.size(), 1u);
  // The charge is loaded before its origin is looked at, so an unknown id throws instead of
  // returning quietly.
  ExpectErr([&] {
    InTx([&](const Context& ctx, store::Tx& tx) {
      pay_->FollowChargeOriginTx(ctx, tx, marina_, owner_.Actor(), store::NewID());
      return 0;
    });
  }, store::kErrNotFound);
}

// A match writes its charges' events together; an owner that writes its own on the same
// transaction finds them in the order things happened.
TEST_P(BackfillTest, AnOwnersEventsKeepTheirPlaceAmongTheMatchEvents) {
  // Switched on before the match, so the owner's event is written in the same transaction as the
  // events around it.
  owner_hook_.outbox = &outbox_;
  store::Charge a = Charge("2025-03-01", {Line(1000, 0)});
  store::Charge b = InstallmentCharge(2000);
  store::Charge c = Charge("2025-03-02", {Line(500, 0)});
  // Equals the three matches below, 1000, 2000 and 500, so each charge ends up paid.
  store::Payment p = Pay(3500);
  // The query keeps only events whose id sorts after this one, which leaves out those of the
  // set-up above. It relies on ids sorting in the order they are made.
  const std::string mark = store::NewID();
  InTx([&](const Context& ctx, store::Tx& tx) {
    return pay_->MatchTx(ctx, tx, marina_, owner_.Actor(), p.id,
                         {{a.id, 1000}, {b.id, 2000}, {c.id, 500}});
  });
  std::vector<std::string> got;
  db().QueryEach(ctx_, "SELECT type, payload FROM outbox_events WHERE id > ? ORDER BY id",
                 std::vector<store::Value>{mark}, [&](const store::Row& r) {
                   const auto payload = nlohmann::json::parse(r.Text(1));
                   // Charge events are told apart by charge id and payment events by their change;
                   // the key an event lacks reads as an empty string.
                   got.push_back(r.Text(0) + " " + payload.value("charge_id", std::string()) +
                                 payload.value("change", std::string()));
                 });
  // The owner's "settled" stands after the first charge's event and before that of its own charge.
  // Holding the charge events back until the end of the match, without regard to the owner, would
  // break this order.
  const std::vector<std::string> want = {"charge.paid " + a.id, "payment.changed settled",
                                         "charge.paid " + b.id, "charge.paid " + c.id,
                                         "payment.changed matched"};
  EXPECT_EQ(got, want);
}

// Two charges of 10000 and 5000 are paid with less than, exactly and more than what is open.
TEST_P(BackfillTest, TransitsAreConfirmedWithTheirPayment) {
  struct Case {
    int64_t amount;
    std::vector<int64_t> matched;
    int64_t unallocated;
  };
  // 12000 fills the 10000 and leaves 2000 for the second charge. An amount of 0 becomes the open
  // 15000. Of 20000, the 5000 beyond the open charges stays unallocated.
  for (const Case& k : std::vector<Case>{{12000, {10000, 2000}, 0},
                                         {0, {10000, 5000}, 0},
                                         {20000, {10000, 5000}, 5000}}) {
    std::string t = Transit();
    // The later due date is created first, so a plan that followed creation order would fail the
    // check on the first match.
    store::Charge later = TransitCharge(t, "2025-06-20", 5000);
    store::Charge first = TransitCharge(t, "2025-06-16", 10000);
    store::Payment p = pay_->ConfirmTransitWithPayment(
        ctx_, owner_, marina_.ID(), t, 0,
        TransitPayment{.method = "bank_transfer", .amount = k.amount});
    auto matches = store::MatchesOfPayments(ctx_, db(), marina_, {p.id});
    ASSERT_EQ(matches.size(), k.matched.size());
    EXPECT_EQ(matches[0].charge_id, first.id);
    for (size_t i = 0; i < matches.size(); ++i) EXPECT_EQ(matches[i].amount_cents, k.matched[i]);
    EXPECT_EQ(p.UnallocatedCents(), k.unallocated);
    EXPECT_EQ(p.customer_id, customer_);
    EXPECT_EQ(confirmer_.sources.back(), "manual");
    (void)later;
  }
}

// Goes through the refusals in turn on one transit; it stays usable because each refused call
// leaves it held.
TEST_P(BackfillTest, TransitConfirmationRefusalsLeaveNothingBehind) {
  std::string t = Transit();
  TransitCharge(t, "2025-06-16", 10000);
  auto confirm = [&](const auth::Principal& who, int64_t expected, TransitPayment in) {
    // Refusal gives the error as text, so each check pins down which rule refused and not just
    // that one did.
    return Refusal([&] { pay_->ConfirmTransitWithPayment(ctx_, who, marina_.ID(), t, expected, in); });
  };
  // Refused before the transaction is opened, so the confirmer is never reached.
  EXPECT_EQ(confirm(owner_, 0, {.method = "bank_transfer", .amount = -1}),
            "payment.amount_cents:positive");
  // Any expected version other than 0 is compared with the stored one, and 7 is not it.
  EXPECT_EQ(confirm(owner_, 7, {.method = "bank_transfer"}), "contract: version mismatch");
  // The method is refused while the payment is being recorded, after the confirmer has already
  // updated the status.
  EXPECT_EQ(confirm(owner_, 0, {.method = "wallet"}), "method:invalid");
  // A cash payment the desk cannot take undoes the confirmation.
  EXPECT_EQ(confirm(owner_, 0, {.method = "cash"}), "payment: cash sessions not wired");
  // The confirmer had set the status on the calls that got as far as the payment, so a row still
  // held shows that the update was rolled back with it.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM contracts WHERE id = ? AND status = 'held'", {t}), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM payments"), 0);
  confirmer_.fail = true;
  EXPECT_EQ(confirm(owner_, 0, {.method = "bank_transfer"}), "contract: invalid transition");
  confirmer_.fail = false;
  // A transit with nothing open, and something that is no transit.
  std::string bare = Transit();
  // The confirmation succeeds first and the empty list of charges then throws, which undoes it.
  EXPECT_EQ(Refusal([&] {
              pay_->ConfirmTransitWithPayment(ctx_, owner_, marina_.ID(), bare, 0,
                                              {.method = "bank_transfer"});
            }),
            "charge: billing item missing");
  // An id that does not exist is refused when the contract is locked. The service gives the same
  // error for a contract of another kind.
  EXPECT_EQ(Refusal([&] {
              pay_->ConfirmTransitWithPayment(ctx_, owner_, marina_.ID(), store::NewID(), 0,
                                              {.method = "bank_transfer"});
            }),
            "store: not found");
  // Without the hook and with no contract service, the call is refused before a transaction
  // starts.
  deps_.transits = nullptr;
  Rebuild();
  EXPECT_EQ(confirm(owner_, 0, {.method = "bank_transfer"}),
            "payment: contract service not wired");
}

// Three payments are recorded, and only the one that asks for a receipt and has an address to send
// it to leaves a message.
TEST_P(BackfillTest, ReceiptsAreMailedToTheFirstAddress) {
  notify::Service mail(db(), clock_, crypto::ParseKeyRing(crypto::GenerateKey()),
                       std::make_shared<notify::LogTransport>(log::Logger()), "https://x",
                       log::Logger());
  // deps_ only points at the local mail service, which has to outlive the payments made below.
  deps_.notify = &mail;
  Rebuild();
  // The first contact's value is blank, so the receipt has to pass over it and take the second
  // one.
  std::string with = AddCustomer("Verdi", R"([{"label":"a","value":"  "},{"value":"v@x.it"}])");
  std::string without = AddCustomer("Neri");
  auto pay = [&](const std::string& customer, bool receipt) {
    RecordInput in;
    in.customer_id = customer;
    in.kind = "payment";
    in.method = "bank_transfer";
    in.amount = 12345;
    in.send_receipt = receipt;
    return Record(in);
  };
  store::Payment p = pay(with, true);
  pay(with, false);
  // Asks for a receipt with no contact on file: the payment must still go through, without a
  // message.
  pay(without, true);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM message_log"), 1);
  // The dedupe key holds the payment's id, which ties the single message to the first payment.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM message_log WHERE template = 'payment_receipt' AND "
                  "dedupe_key = ?",
                  {"payment:" + p.id + ":receipt"}),
            1);
}

VORLO_DB_SUITE(BackfillTest);

}  // namespace
}  // namespace vorlo::payment
