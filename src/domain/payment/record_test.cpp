/*
 * Exercises recording, matching, reversing, refunding and crediting of payments against a
 * database, and the input hash without one. The fixture builds a service with a few parts left out
 * and one customer; its helpers create charges and record payments in a transaction each. The
 * tests then read back rows, statuses, splits and outbox events rather than trust the returned
 * values alone. Dates and ledger numbers rest on a fixed clock standing at 15 June 2025. Many
 * amounts lie one cent beyond a limit, so that both sides of it are tested.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "crypto/secret.h"
#include "domain/charge/charge_fixture_test.h"
#include "domain/payment/service.h"
#include "store/db/errors.h"

namespace vorlo::payment {
namespace {

// The service gets no key ring, cash sessions or notifier. Tests therefore pay by bank transfer,
// cheque or provider, and Refusals checks what happens when a missing part is needed.
class PaymentRecordTest : public charge::testing::ChargeDBTest {
 protected:
  void SetUp() override {
    // The base must be set up first, as the service takes pointers to its database, clock, audit
    // and outbox.
    ChargeDBTest::SetUp();
    pay_ = std::make_unique<Service>(
        Deps{.db = &db(), .clock = &clock_, .audit = &audit_, .outbox = &outbox_});
    customer_ = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO customers (id, marina_id, kind, first_name, last_name, created_at, "
              "updated_at) VALUES (?, ?, 'person', 'Anna', 'Rossi', ?, ?)",
              {customer_, marina_.ID(), now_, now_});
  }

  // The rate is in hundredths of a percent and the tax is cut to whole cents: 10000 at 2200 gives
  // 2200 tax and 12200 gross. A line at rate 0 carries the nature "N4", which shows up again in
  // the expected splits.
  static charge::LineInput Line(int64_t net, int64_t rate) {
    charge::LineInput l;
    l.item_code = "VAR";
    l.description = "Varie";
    l.net = net;
    l.vat = net * rate / 10000;
    l.gross = l.net + l.vat;
    l.vat_rate_bp = rate;
    if (rate == 0) l.vat_nature = "N4";
    return l;
  }

  // A manual charge of the customer due on the day with the lines.
  store::Charge Charge(std::string_view due, std::vector<charge::LineInput> lines) {
    charge::CreateInput in;
    in.origin_type = "manual";
    in.customer_id = customer_;
    in.description = "Varie";
    in.due_on = calendar::Parse(due);
    in.lines = std::move(lines);
    return db()
        .RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
          return svc_->CreateTx(c, tx, marina_, owner_.Actor(), in);
        })
        .charge;
  }

  // A valid input that tests then bend. The source stays empty and becomes "manual", and a bank
  // transfer needs no cash session.
  RecordInput Bank(int64_t amount) {
    RecordInput in;
    in.customer_id = customer_;
    in.kind = "payment";
    in.method = "bank_transfer";
    in.amount = amount;
    return in;
  }

  // Calls the service's RecordTx directly, without the permission check and the field clearing of
  // Record. That is how tests can set a provider or credit source.
  store::Payment RecordTx(RecordInput in) {
    return db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
      return pay_->RecordTx(c, tx, marina_, owner_.Actor(), in);
    });
  }

  store::Charge Get(const std::string& id) { return store::GetCharge(ctx_, db(), marina_, id); }

  // "limit charge_id" of a LimitError, else the error text.
  template <class F>
  std::string Limit(F&& fn) {
    // A LimitError reads "charge" plus the id, or "payment" alone when the payment's own money
    // runs out.
    try {
      fn();
      return "<no error>";
    } catch (const Error& e) {
      if (auto* l = errors::As<LimitError>(e)) {
        EXPECT_TRUE(errors::Is(e, kErrMatchExceeds));
        return l->limit + (l->charge_id.empty() ? "" : " " + l->charge_id);
      }
      return e.what();
    }
  }

  std::unique_ptr<Service> pay_;
  std::string customer_;
};

// The events of a match are written together; they must read as if written one by one: each
// charge paid in the order of the matches, then the payment's change.
TEST_P(PaymentRecordTest, MatchEventsFollowTheOrderOfTheMatches) {
  std::vector<std::string> want;
  // Seven charges on consecutive days, each a cent dearer than the one before, so each charge.paid
  // can be told from the others by its id.
  for (int i = 0; i < 7; ++i) {
    want.push_back("charge.paid " +
                   Charge(fmt::format("2025-03-{:02d}", i + 1), {Line(1000 + i, 0)}).id);
  }
  // The blank at the end stays because this event has no charge_id and the query below joins both
  // parts with a blank.
  want.push_back("payment.changed ");
  // Taken after the charges exist, so their own events have smaller ids and drop out of the query.
  // This relies on new ids sorting after earlier ones.
  const std::string mark = store::NewID();
  // 7 times 1000 plus 0 to 6 makes 7021, so the payment covers all seven charges exactly.
  RecordInput in = Bank(7021);
  in.auto_match = "oldest_due_first";
  store::Payment p = RecordTx(in);
  std::vector<std::string> got;
  db().QueryEach(ctx_, "SELECT type, payload FROM outbox_events WHERE id > ? ORDER BY id",
                 std::vector<store::Value>{mark}, [&](const store::Row& r) {
                   const auto payload = nlohmann::json::parse(r.Text(1));
                   got.push_back(r.Text(0) + " " + payload.value("charge_id", std::string()));
                   if (r.Text(0) == "payment.changed") {
                     EXPECT_EQ(payload.value("payment_id", std::string()), p.id);
                   }
                 });
  // Checked before the resize, which would otherwise pad a short list with empty strings. The
  // resize cuts off later events such as payment.succeeded.
  ASSERT_GE(got.size(), want.size());
  got.resize(want.size());
  EXPECT_EQ(got, want);
}

TEST_P(PaymentRecordTest, OldestDueFirstPaysTheOlderChargeFirst) {
  // The charge due later is created first, so the test fails if matching goes by creation instead
  // of due date.
  store::Charge b = Charge("2025-03-15", {Line(7000, 0)});
  store::Charge a = Charge("2025-03-01", {Line(6000, 0)});
  // Counted after the charges, so the difference below holds just the payment's events.
  int64_t events = Count("SELECT COUNT(*) FROM outbox_events");
  RecordInput in = Bank(10000);
  in.auto_match = "oldest_due_first";
  store::Payment p = RecordTx(in);
  EXPECT_EQ(p.number, "P2025-000001");
  EXPECT_EQ(p.received_on, calendar::Parse("2025-06-15"));
  // 6000 go to the charge of 1 March and the remaining 4000 to that of 15 March, which keeps 3000
  // open.
  EXPECT_EQ(p.allocated_cents, 10000);
  // Inserted with version 1; matching two charges raises it once, not once per match.
  EXPECT_EQ(p.version, 2);
  EXPECT_EQ(Get(a.id).payment_status, "paid");
  EXPECT_EQ(Get(b.id).payment_status, "partially_paid");
  EXPECT_EQ(Get(b.id).paid_amount_cents, 4000);
  auto matches = store::MatchesOfPayments(ctx_, db(), marina_, {p.id});
  ASSERT_EQ(matches.size(), 2u);
  EXPECT_EQ(matches[0].charge_id, a.id);
  EXPECT_EQ(matches[0].amount_cents, 6000);
  EXPECT_EQ(matches[1].amount_cents, 4000);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM outbox_events") - events, 3);  // paid, changed, succeeded
  EXPECT_EQ(Count("SELECT COUNT(*) FROM outbox_events WHERE type = 'charge.paid'"), 1);

  // A second payment goes to what is still open, oldest first.
  store::Charge c = Charge("2025-04-01", {Line(100, 0)});
  RecordInput more = Bank(500);
  more.auto_match = "oldest_due_first";
  store::Payment q = RecordTx(more);
  EXPECT_EQ(q.number, "P2025-000002");
  EXPECT_EQ(q.allocated_cents, 500);
  // The March charge still had 3000 open and takes all 500, rising from 4000 to 4500. Nothing is
  // left for the April one.
  EXPECT_EQ(Get(b.id).paid_amount_cents, 4500);
  EXPECT_EQ(Get(c.id).paid_amount_cents, 0);
}

TEST_P(PaymentRecordTest, TheSplitOfAChargePaidInTwoParts) {
  // The lines come to 12200 and 5000 gross, 17200 in all.
  store::Charge c = Charge("2025-06-01", {Line(10000, 2200), Line(5000, 0)});
  ASSERT_EQ(c.total_cents, 17200);
  RecordInput first = Bank(10000);
  first.matches = std::vector<MatchInput>{{c.id, 10000}};
  store::Payment p = RecordTx(first);
  // The payment covers 10000 of 17200. The first line's share is 12200 * 10000 / 17200 = 7093, the
  // second's 2907, and together they give exactly 10000. The net of 5814 and the tax of 1279 again
  // add up to 7093.
  EXPECT_EQ(EncodeSplit(DecodeSplit(p.vat_split.bytes())),
            R"([{"vat_rate_bp":2200,"net_cents":5814,"vat_cents":1279,"gross_cents":7093},)"
            R"({"vat_rate_bp":0,"vat_nature":"N4","net_cents":2907,"vat_cents":0,"gross_cents":2907}])");
  RecordInput second = Bank(7200);
  second.matches = std::vector<MatchInput>{{c.id, 7200}};
  store::Payment q = RecordTx(second);
  // The second payment gets what the first left over: 10000 - 5814 = 4186 net, 2200 - 1279 = 921
  // tax and 5000 - 2907 = 2093 for the untaxed line. No cent is lost to rounding over the two
  // parts.
  EXPECT_EQ(EncodeSplit(DecodeSplit(q.vat_split.bytes())),
            R"([{"vat_rate_bp":2200,"net_cents":4186,"vat_cents":921,"gross_cents":5107},)"
            R"({"vat_rate_bp":0,"vat_nature":"N4","net_cents":2093,"vat_cents":0,"gross_cents":2093}])");
  EXPECT_EQ(Get(c.id).payment_status, "paid");
}

TEST_P(PaymentRecordTest, LimitsRollBackTheWholeRecording) {
  store::Charge c = Charge("2025-06-01", {Line(1000, 0)});
  RecordInput over_charge = Bank(5000);
  // The payment has money enough, so it is the charge's limit of 1000 that is broken by one cent.
  over_charge.matches = std::vector<MatchInput>{{c.id, 1001}};
  EXPECT_EQ(Limit([&] { RecordTx(over_charge); }), "charge " + c.id);
  RecordInput over_payment = Bank(500);
  // Here the charge has room for 501 but the payment holds 500.
  over_payment.matches = std::vector<MatchInput>{{c.id, 501}};
  EXPECT_EQ(Limit([&] { RecordTx(over_payment); }), "payment");
  // The row is inserted before its matches are made, so a count of zero shows that the failed
  // matches undid the insert as well.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM payments"), 0);
  EXPECT_EQ(Get(c.id).paid_amount_cents, 0);

  // Upper-case ids name the same charge; twice is a duplicate.
  std::string upper = c.id;
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  RecordInput dup = Bank(500);
  dup.matches = std::vector<MatchInput>{{c.id, 1}, {upper, 1}};
  EXPECT_EQ(Refusal([&] { RecordTx(dup); }), "matches:duplicate");
  RecordInput upper_only = Bank(500);
  upper_only.matches = std::vector<MatchInput>{{upper, 500}};
  // This leaves 500 of the charge open for the two payments that follow.
  EXPECT_EQ(RecordTx(upper_only).allocated_cents, 500);

  // Two payments through Match: one residual, one winner.
  store::Payment a = RecordTx(Bank(500));
  store::Payment b = RecordTx(Bank(500));
  pay_->Match(ctx_, owner_, marina_.ID(), a.id, {{c.id, 500}});
  // The payment before took the last 500, so even one cent more is refused.
  EXPECT_EQ(Limit([&] { pay_->Match(ctx_, owner_, marina_.ID(), b.id, {{c.id, 1}}); }),
            "charge " + c.id);
  EXPECT_EQ(store::GetPayment(ctx_, db(), marina_, b.id).allocated_cents, 0);
  ExpectErr([&] { pay_->Match(ctx_, owner_, marina_.ID(), b.id, {{store::NewID(), 1}}); },
            store::kErrNotFound);
}

// Each case spoils one valid input and names the refusal as "field:code", several joined by
// commas, or as the error's text.
TEST_P(PaymentRecordTest, Refusals) {
  struct Case {
    const char* name;
    std::function<void(RecordInput&)> edit;
    std::string want;
  };
  // The first cases fail in CheckRecord. The future date, the unwired cash sessions, the missing
  // key ring and the unknown customer pass it and fail later in RecordTx. "two faults" shows that
  // faults are gathered in the order of the checks.
  std::vector<Case> cases = {
      {"kind", [](RecordInput& in) { in.kind = "gift"; }, "kind:invalid"},
      {"provider method at desk", [](RecordInput& in) { in.method = "card_online"; },
       "method:invalid"},
      {"cheque via provider",
       [](RecordInput& in) { in.method = "cheque"; in.source = "provider"; in.provider_code = "x"; },
       "method:invalid"},
      {"provider code", [](RecordInput& in) { in.method = "wallet"; in.source = "provider"; },
       "provider_code:required"},
      {"credit manual", [](RecordInput& in) { in.kind = "credit"; }, "source:invalid"},
      {"amount", [](RecordInput& in) { in.amount = -1; }, "amount_cents:positive"},
      {"deposit without customer", [](RecordInput& in) { in.kind = "deposit"; in.customer_id = ""; },
       "customer_id:required"},
      {"short customer", [](RecordInput& in) { in.customer_id.pop_back(); }, "customer_id:invalid"},
      {"reference", [](RecordInput& in) { in.reference = std::string(201, 'a'); },
       "reference:too_long"},
      {"auto match", [](RecordInput& in) { in.auto_match = "newest"; }, "auto_match:invalid"},
      {"deposit matched",
       [](RecordInput& in) { in.kind = "deposit"; in.auto_match = "oldest_due_first"; },
       "matches:deposit"},
      {"count", [](RecordInput& in) { in.matches = std::vector<MatchInput>(501, {"x", 1}); },
       "matches:count"},
      {"match amount", [](RecordInput& in) { in.matches = std::vector<MatchInput>{{"x", 0}}; },
       "matches.amount_cents:positive"},
      {"future", [](RecordInput& in) { in.received_on = calendar::Parse("2025-06-16"); },
       "received_on:in_future"},
      {"two faults", [](RecordInput& in) { in.amount = 0; in.notes = std::string(501, 'n'); },
       "amount_cents:positive,notes:too_long"},
      {"cash unwired", [](RecordInput& in) { in.method = "cash"; },
       "payment: cash sessions not wired"},
      {"no key ring", [](RecordInput& in) { in.reference = "CRO 123"; },
       "payment: key ring not wired"},
      {"foreign customer", [](RecordInput& in) { in.customer_id = store::NewID(); },
       "store: not found"},
  };
  for (const Case& c : cases) {
    // A fresh input for each case keeps one edit from leaking into the next.
    RecordInput in = Bank(1000);
    c.edit(in);
    EXPECT_EQ(Refusal([&] { RecordTx(in); }), c.want) << c.name;
  }
  // 200 letters of two bytes each are 200 characters.
  RecordInput ok = Bank(1000);
  // Exactly 500 characters is still allowed, as the case above with 501 is not.
  ok.notes = std::string(500, 'n');
  ok.customer_id.clear();  // a walk-in payment
  EXPECT_EQ(RecordTx(ok).customer_id, "");
  RecordInput credit = Bank(1000);
  // The cash method is replaced by "credit_note", and a credit needs no cash session, so the
  // missing cash part does not matter.
  credit.kind = "credit";
  credit.method = "cash";
  credit.source = "goodwill";
  EXPECT_EQ(RecordTx(credit).method, "credit_note");
  // Just the two accepted inputs left a row; none of the refused ones did.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM payments"), 2);
  // The desk cannot record credits.
  EXPECT_EQ(Refusal([&] { pay_->Record(ctx_, owner_, marina_.ID(), credit); }), "kind:invalid");
}

TEST_P(PaymentRecordTest, KeysAnswerReplaysAndRefuseOtherInputs) {
  RecordInput in = Bank(1000);
  in.idempotency_key = "k-1";
  in.notes = "rata";
  Detail first = pay_->Record(ctx_, owner_, marina_.ID(), in);
  // Taken after the first recording; an unchanged count later proves that the replay wrote nothing
  // new to the audit log.
  int64_t audits = Count("SELECT COUNT(*) FROM audit_log");
  RecordInput again = in;
  // The receipt wish is not part of the hash, and the blanks around the notes are trimmed before
  // hashing, so this is still the same input.
  again.send_receipt = true;
  again.notes = "  rata ";
  EXPECT_EQ(pay_->Record(ctx_, owner_, marina_.ID(), again).payment.id, first.payment.id);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log"), audits);
  RecordInput other = in;
  // One cent more under the same key changes the hash and is refused.
  other.amount = 1001;
  ExpectErr([&] { pay_->Record(ctx_, owner_, marina_.ID(), other); }, kErrIdempotencyReused);
  EXPECT_EQ(first.customer_name, "Rossi Anna");

  // A provider reference already recorded answers with its payment whatever the amount.
  RecordInput prov = Bank(700);
  prov.source = "provider";
  prov.method = "card_online";
  prov.provider_code = "stripe";
  prov.provider_ref = "pi_1";
  store::Payment p1 = RecordTx(prov);
  // No key is set here, so provider code and reference alone find the first payment, and the
  // changed amount is not compared.
  prov.amount = 900;
  EXPECT_EQ(RecordTx(prov).id, p1.id);
}

// One match of 17200 is taken back in two steps, 3000 and then the rest. Each step adds a match
// with a negative amount, and at the end payment and charge stand as if never matched.
TEST_P(PaymentRecordTest, ReversalsInPartsGiveTheSplitBack) {
  store::Charge c = Charge("2025-06-01", {Line(10000, 2200), Line(5000, 0)});
  RecordInput in = Bank(17200);
  in.matches = std::vector<MatchInput>{{c.id, 17200}};
  store::Payment p = RecordTx(in);
  std::string match = store::MatchesOfPayments(ctx_, db(), marina_, {p.id}).front().id;
  auto reverse = [&](std::string_view id, int64_t amount) {
    return db().RunInTx(ctx_, [&](const Context& cx, store::Tx& tx) {
      return pay_->ReverseMatchTx(cx, tx, marina_, owner_.Actor(), id, amount);
    });
  };
  store::PaymentMatch r1 = reverse(match, 3000);
  EXPECT_EQ(r1.amount_cents, -3000);
  EXPECT_EQ(Get(c.id).payment_status, "partially_paid");
  // After 3000 are reversed, 14200 are left, so 14201 is one cent too many. A negative amount is
  // refused in the same way.
  EXPECT_EQ(Refusal([&] { reverse(match, 14201); }), "amount_cents:above_match");
  EXPECT_EQ(Refusal([&] { reverse(match, -1); }), "amount_cents:above_match");
  // An amount of zero stands for all that is left of the match.
  EXPECT_EQ(reverse(match, 0).amount_cents, -14200);
  ExpectErr([&] { reverse(match, 0); }, kErrMatchReversed);
  // A match that is itself a reversal cannot be reversed either.
  ExpectErr([&] { reverse(r1.id, 0); }, kErrMatchReversed);
  store::Payment after = store::GetPayment(ctx_, db(), marina_, p.id);
  EXPECT_EQ(after.allocated_cents, 0);
  EXPECT_EQ(EncodeSplit(DecodeSplit(after.vat_split.bytes())), "[]");
  EXPECT_EQ(Get(c.id).payment_status, "open");
  // The original match keeps count of both reversals: 3000 + 14200 = 17200.
  EXPECT_EQ(store::GetPaymentMatch(ctx_, db(), marina_, match).reversed_cents, 17200);

  // Through the office: the match must belong to the named payment.
  store::Payment other = RecordTx(Bank(100));
  RecordInput again = Bank(500);
  again.matches = std::vector<MatchInput>{{c.id, 500}};
  store::Payment q = RecordTx(again);
  std::string m2 = store::MatchesOfPayments(ctx_, db(), marina_, {q.id}).front().id;
  // The match is real but belongs to another payment, so it is answered as not found.
  ExpectErr([&] { pay_->ReverseMatch(ctx_, owner_, marina_.ID(), other.id, m2); },
            store::kErrNotFound);
  Detail d = pay_->ReverseMatch(ctx_, owner_, marina_.ID(), q.id, m2);
  EXPECT_EQ(d.payment.allocated_cents, 0);
  // Reversing deletes nothing: the original match and its negative counterpart are both listed.
  EXPECT_EQ(d.matches.size(), 2u);
}

// Stands in for a payment provider: it accepts one provider code and notes the ids it was asked to
// refund, so a test can see what was sent.
class FakeRefunder : public ProviderRefunder {
 public:
  bool RefundSupported(const Context&, const store::MarinaScope&, std::string_view code) override {
    return code == "stripe";
  }
  void SendRefund(const Context&, const store::MarinaScope&, std::string_view id) override {
    sent.emplace_back(id);
  }
  std::vector<std::string> sent;
};

// The payment of 3000 has 1000 matched, so 2000 can be refunded at once.
TEST_P(PaymentRecordTest, RefundsOfTheUnallocatedPart) {
  store::Charge c = Charge("2025-06-01", {Line(1000, 0)});
  RecordInput in = Bank(3000);
  in.method = "cheque";
  in.matches = std::vector<MatchInput>{{c.id, 1000}};
  store::Payment p = RecordTx(in);
  // One cent above the free part. The blanks around the reason test its trimming.
  RefundInput r{.amount = 2001, .reason = " troppo "};
  ExpectErr([&] { pay_->Refund(ctx_, owner_, marina_.ID(), p.id, r); }, kErrRefundExceeds);
  r.amount = 2000;
  r.idempotency_key = "r-1";
  store::Refund done = pay_->Refund(ctx_, owner_, marina_.ID(), p.id, r);
  EXPECT_EQ(done.number, "R2025-000001");
  EXPECT_EQ(done.status, "succeeded");
  // No method was given, so the refund takes over that of the payment.
  EXPECT_EQ(done.method, "cheque");
  EXPECT_EQ(done.reason, "troppo");
  EXPECT_EQ(pay_->Refund(ctx_, owner_, marina_.ID(), p.id, r).id, done.id);
  // The key was used for 2000, so the same key with another amount is refused rather than
  // replayed.
  r.amount = 1;
  ExpectErr([&] { pay_->Refund(ctx_, owner_, marina_.ID(), p.id, r); }, kErrIdempotencyReused);
  // The matched money is freed by reversing its match in the same refund.
  std::string match = store::MatchesOfPayments(ctx_, db(), marina_, {p.id}).front().id;
  // Zero in unmatch stands for the whole match. Undoing it frees the last 1000, which this same
  // refund then pays out, so 2000 + 1000 = 3000 are refunded in the end.
  RefundInput rest{.amount = 1000, .reason = "annullato", .unmatch = {{match, 0}}};
  EXPECT_EQ(pay_->Refund(ctx_, owner_, marina_.ID(), p.id, rest).number, "R2025-000002");
  store::Payment after = store::GetPayment(ctx_, db(), marina_, p.id);
  EXPECT_EQ(after.refunded_cents, 3000);
  EXPECT_EQ(after.allocated_cents, 0);
  EXPECT_EQ(Get(c.id).payment_status, "open");

  struct Case {
    RefundInput in;
    std::string want;
  };
  // The payment has nothing left to refund by now, yet each case gives its own refusal and not
  // kErrRefundExceeds, so these checks come first.
  std::vector<Case> cases = {
      {{.amount = 0, .reason = "x"}, "amount_cents:positive"},
      {{.amount = 1, .reason = "  "}, "reason:required"},
      {{.amount = 1, .reason = std::string(501, 'x')}, "reason:too_long"},
      {{.amount = 1, .method = "card_online", .reason = "x"}, "method:invalid"},
      {{.amount = 1, .reason = "x", .unmatch = std::vector<UnmatchInput>(101)}, "unmatch:count"},
      {{.amount = 1, .reason = "x", .unmatch = {{match, -1}}}, "unmatch.amount_cents:positive"},
      {{.amount = 1, .via_provider = true, .reason = "x"}, "payment: provider refund unsupported"},
      {{.amount = 1, .method = "cash", .reason = "x"}, "payment: cash sessions not wired"},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(Refusal([&] { pay_->Refund(ctx_, owner_, marina_.ID(), p.id, k.in); }), k.want);
  }
}

TEST_P(PaymentRecordTest, ProviderRefundsArePendingUntilFinishedOnce) {
  // The test keeps its own handle to the fake, as it looks into sent afterwards.
  auto refunder = std::make_shared<FakeRefunder>();
  pay_->SetProviderRefunder(refunder);
  RecordInput in = Bank(5000);
  in.source = "provider";
  in.method = "card_online";
  in.provider_code = "stripe";
  in.provider_ref = "pi_9";
  store::Payment p = RecordTx(in);
  RefundInput r{.amount = 2000, .via_provider = true, .reason = "rimborso",
                .idempotency_key = "k"};
  store::Refund pending = pay_->Refund(ctx_, owner_, marina_.ID(), p.id, r);
  EXPECT_EQ(pending.status, "pending");
  EXPECT_EQ(pending.provider_code, "stripe");
  // Sent exactly once, under the id of the refund row and not that of the payment.
  EXPECT_EQ(refunder->sent, std::vector<std::string>{pending.id});
  // The same key for a manual refund is another input.
  RefundInput manual = r;
  manual.via_provider = false;
  ExpectErr([&] { pay_->Refund(ctx_, owner_, marina_.ID(), p.id, manual); },
            kErrIdempotencyReused);
  // Reports the failure of the same refund on each call, as a provider may do more than once.
  auto fail = [&] {
    return db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
      return pay_->FailProviderRefundTx(c, tx, marina_, audit::SystemActor(), pending.id,
                                        "provider_failed");
    });
  };
  int64_t events = Count("SELECT COUNT(*) FROM outbox_events");
  EXPECT_EQ(fail().status, "failed");
  EXPECT_EQ(fail().status, "failed");
  // The first call writes the one event; the second finds the refund already failed and adds
  // nothing.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM outbox_events") - events, 1);
  // The failed refund no longer counts against the payment, so its money can be refunded again.
  EXPECT_EQ(store::GetPayment(ctx_, db(), marina_, p.id).refunded_cents, 0);
}

TEST_P(PaymentRecordTest, CreditsAreGrantedOnceAndAppliedOldestFirst) {
  CreditInput goodwill{.amount = 1500, .reason = " scusa ", .source = "goodwill"};
  // Here the key is an argument of its own, not a field of the input.
  Detail g = pay_->GrantCredit(ctx_, owner_, marina_.ID(), customer_, goodwill, "g-1");
  EXPECT_EQ(g.payment.kind, "credit");
  EXPECT_EQ(g.payment.notes, "scusa");
  EXPECT_EQ(pay_->GrantCredit(ctx_, owner_, marina_.ID(), customer_, goodwill, "g-1").payment.id,
            g.payment.id);
  CreditInput more = goodwill;
  more.amount = 1600;
  ExpectErr([&] { pay_->GrantCredit(ctx_, owner_, marina_.ID(), customer_, more, "g-1"); },
            kErrIdempotencyReused);
  std::string other = store::NewID();
  db().Exec(ctx_,
            "INSERT INTO customers (id, marina_id, kind, first_name, last_name, created_at, "
            "updated_at) VALUES (?, ?, 'person', 'Bea', 'Neri', ?, ?)",
            {other, marina_.ID(), now_, now_});
  // The same key and input for another customer is a different request, so the customer takes part
  // in the comparison.
  ExpectErr([&] { pay_->GrantCredit(ctx_, owner_, marina_.ID(), other, goodwill, "g-1"); },
            kErrIdempotencyReused);
  // All three faults come back together. The release id is asked for because the source is
  // "release".
  EXPECT_EQ(Refusal([&] {
              pay_->GrantCredit(ctx_, owner_, marina_.ID(), customer_,
                                {.amount = 0, .reason = "", .source = "release"}, "");
            }),
            "amount_cents:positive,reason:required,release_id:required");
  // The customer has 1500 in credit but no charge to put it on, and that gives this error too.
  ExpectErr([&] { pay_->ApplyCredit(ctx_, owner_, marina_.ID(), customer_, {}); },
            kErrCreditInsufficient);

  // A negative charge left after offsetting becomes an adjustment credit.
  std::shared_ptr<Service> shared(pay_.get(), [](Service*) {});
  // The handle passed here has a deleter that does nothing, because pay_ keeps owning the service.
  svc_->SetCreditGranter(shared);
  store::Charge neg = Charge("2025-06-01", {Line(-700, 0)});
  auto credits = store::UnallocatedPayments(ctx_, db(), marina_, customer_, {"credit"});
  // 1500 of goodwill and 700 from the negative charge make 2200 in credit.
  ASSERT_EQ(credits.size(), 2u);
  EXPECT_EQ(credits[1].source, "adjustment");
  EXPECT_EQ(credits[1].adjustment_charge_id, neg.id);
  EXPECT_EQ(credits[1].amount_cents, 700);

  store::Charge a = Charge("2025-05-01", {Line(2000, 0)});
  store::Charge b = Charge("2025-05-02", {Line(2000, 0)});
  // Naming a charge limits the credit to it: the later one is paid in full although an older one
  // is open.
  EXPECT_EQ(pay_->ApplyCredit(ctx_, owner_, marina_.ID(), customer_, {b.id}), 2000);
  EXPECT_EQ(Get(b.id).payment_status, "paid");
  EXPECT_EQ(Get(a.id).payment_status, "open");
  // With no charge named, the remaining 2200 - 2000 = 200 go to what is still open.
  EXPECT_EQ(pay_->ApplyCredit(ctx_, owner_, marina_.ID(), customer_, {}), 200);
  CreditPage page = pay_->ListCredits(ctx_, owner_, marina_.ID(), "", 0);
  // With its credit used up, the customer drops off the list.
  EXPECT_EQ(page.rows.size(), 0u);
  CustomerCreditView v = pay_->CustomerCredit(ctx_, owner_, marina_.ID(), customer_);
  EXPECT_EQ(v.row.credit, 0);
  EXPECT_EQ(v.row.customer_name, "Rossi Anna");
}

TEST(PaymentHashTest, HashesThePublishedJSONForm) {
  RecordInput in;
  in.customer_id = "c";
  in.kind = "payment";
  in.method = "cash";
  in.source = "manual";
  in.amount = 1250;
  in.reference = "  <a&b>  ";
  in.matches = std::vector<MatchInput>{{"x", 5}};
  in.idempotency_key = "ignored";
  in.send_receipt = true;
  std::string want =
      R"({"CustomerID":"c","Kind":"payment","Method":"cash","Source":"manual","Amount":1250,)"
      R"("ReceivedOn":null,"Reference":"\u003ca\u0026b\u003e","Notes":"",)"
      R"("Matches":[{"ChargeID":"x","Amount":5}],"AutoMatch":"","CashRegisterID":"",)"
      R"("IdempotencyKey":"","SendReceipt":false,"ProviderCode":"","ProviderRef":"",)"
      R"("IntentID":"","Fee":0,"AdjustmentChargeID":"","ReleaseID":"","MandateID":""})";
  EXPECT_EQ(Service::InputHash(in), crypto::SHA256Hex(want));
  in.received_on = calendar::Parse("2026-01-02");
  // A set date takes the place of null, so the hash must differ.
  EXPECT_NE(Service::InputHash(in), crypto::SHA256Hex(want));
}

// Tests written with TEST_P run once their suite is instantiated; the hash test is a plain TEST
// and needs no entry here.
VORLO_DB_SUITE(PaymentRecordTest);

}  // namespace
}  // namespace vorlo::payment
