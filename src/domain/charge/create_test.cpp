#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "crypto/keyring.h"
#include "domain/auth/errors.h"
#include "domain/charge/charge_fixture_test.h"
#include "store/db/errors.h"

namespace vorlo::charge {
namespace {

using namespace std::chrono;

calendar::Date CD(std::string_view s) { return calendar::Parse(s); }

// Notes calls instead of acting on them. One object implements both interfaces because the tests
// register it through SetCreditGranter alone and still expect the follow calls to arrive.
class RecordingGranter : public CreditGranter, public OriginFollower {
 public:
  // The amount arrives positive although the charge is negative: a total of -3000 with 1500 offset
  // is recorded as 1500.
  void GrantAdjustmentCreditTx(const Context&, store::Runner&, const store::MarinaScope&,
                               const audit::Actor&, const store::Charge& negative,
                               int64_t amount) override {
    granted.emplace_back(negative.id, amount);
  }
  void FollowChargeOriginTx(const Context&, store::Runner&, const store::MarinaScope&,
                            const audit::Actor&, std::string_view charge_id) override {
    followed.emplace_back(charge_id);
  }
  std::vector<std::pair<std::string, int64_t>> granted;
  std::vector<std::string> followed;
};

class ChargeCreateTest : public testing::ChargeDBTest {
 protected:
  void SetUp() override {
    // The base set-up has to run first, since both helpers below work on the database and marina
    // it prepares.
    ChargeDBTest::SetUp();
    customer_ = AddCustomer(marina_);
    item_ = AddItem(marina_, "MOOR");
  }

  // Inserts a company customer straight into the table, bypassing the domain code, so no audit
  // entry or event is added to the counts. The name, VAT number and city are the values the
  // snapshot test later expects back.
  std::string AddCustomer(const store::MarinaScope& scope) {
    std::string id = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO customers (id, marina_id, kind, first_name, last_name, company_name, "
              "fiscal_code, vat_number, sdi_code, billing_address, created_at, updated_at) VALUES "
              "(?, ?, 'company', '', '', 'Vele Srl', NULL, '01234567890', 'ABC1234', "
              "'{\"line1\":\"Via Roma 1\",\"postal_code\":\"16100\",\"city\":\"Genova\","
              "\"province\":\"GE\",\"country\":\"IT\"}', ?, ?)",
              {id, scope.ID(), now_, now_});
    return id;
  }

  // A line of `net` at the rate (VAT rounded down); rate 0 is exempt under N4.
  LineInput Line(int64_t net, int64_t rate = 2200) {
    LineInput l;
    l.item_id = item_;
    l.item_code = "MOOR";
    l.description = "Ormeggio";
    l.net = net;
    // Integer division drops the fraction. Line(1000) gives 1000 * 2200 / 10000 = 220 and a gross
    // of 1220; the gross is derived from the other two, so a line built here adds up.
    l.vat = net * rate / 10000;
    l.gross = l.net + l.vat;
    l.vat_rate_bp = rate;
    if (rate == 0) l.vat_nature = "N4";
    return l;
  }

  // The default request is valid as it stands; tests change the origin, customer or correction
  // fields afterwards. No origin id is set, because a manual charge takes its own id as origin.
  CreateInput Manual(std::vector<LineInput> lines) {
    CreateInput in;
    in.origin_type = "manual";
    in.customer_id = customer_;
    in.description = "Varie";
    in.lines = std::move(lines);
    return in;
  }

  // Runs the creation in its own transaction. A refusal thrown by CreateTx leaves through RunInTx,
  // which rolls back whatever was written before it.
  Created Create(CreateInput in) {
    return db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
      return svc_->CreateTx(c, tx, marina_, owner_.Actor(), in);
    });
  }

  // Rows every creation writes: charges, lines, audit entries, events, sequence steps.
  std::string Written() {
    // COALESCE is needed because SUM over no rows yields NULL. Summing next_number, rather than
    // counting rows, also reveals a number drawn from a sequence that already exists.
    return fmt::format("{}/{}/{}/{}/{}", Count("SELECT COUNT(*) FROM charges"),
                       Count("SELECT COUNT(*) FROM charge_lines"),
                       Count("SELECT COUNT(*) FROM audit_log"),
                       Count("SELECT COUNT(*) FROM outbox_events"),
                       Count("SELECT COALESCE(SUM(next_number), 0) FROM billing_sequences"));
  }

  std::string customer_, item_;
};
VORLO_DB_SUITE(ChargeCreateTest);

TEST_P(ChargeCreateTest, RefusalsWriteNothing) {
  // A well-formed customer that exists, but under the other marina. It must be refused with the
  // same text as a malformed id, so the answer does not reveal that the customer exists elsewhere.
  std::string foreign = AddCustomer(other_);
  // A case is one edit to an otherwise valid single-line request, paired with the exact refusal
  // text expected for it.
  struct Case {
    const char* name;
    std::function<void(CreateInput&)> edit;
    const char* want;
  };
  const Case cases[] = {
      {"no lines", [](CreateInput& i) { i.lines.clear(); }, "lines:required"},
      {"no customer", [](CreateInput& i) { i.customer_id.clear(); },
       "charge: customer required"},
      {"gross off on line 2",
       [](CreateInput& i) {
         // The copy has net 1000 and VAT 220 but gross 1221 instead of 1220. This message counts
         // lines from 1, while field errors such as lines[0].vat_nature count from 0.
         LineInput l = i.lines[0];
         l.gross += 1;
         i.lines.push_back(l);
       },
       "charge: line 2 net + vat != gross"},
      {"nature on a taxed line", [](CreateInput& i) { i.lines[0].vat_nature = "N4"; },
       "lines[0].vat_nature:invalid"},
      {"rate 0 without nature",
       [](CreateInput& i) {
         // VAT and gross are reset along with the rate so that net + VAT still equals gross;
         // otherwise the sum check could refuse the line before the missing nature is noticed.
         i.lines[0].vat_rate_bp = 0;
         i.lines[0].vat = 0;
         i.lines[0].gross = i.lines[0].net;
       },
       "lines[0].vat_nature:invalid"},
      {"origin id required", [](CreateInput& i) { i.origin_type = "installment"; },
       "origin_id:required"},
      {"customer of another marina", [&](CreateInput& i) { i.customer_id = foreign; },
       "auth: not found"},
      {"malformed customer", [](CreateInput& i) { i.customer_id = "x"; }, "auth: not found"},
      {"sum overflows",
       [](CreateInput& i) {
         LineInput big;
         // Net and gross agree and fit in int64_t, so a single line is in range. Two of them add
         // up to twice INT64_MAX less 20, which is where the limit is passed.
         big.net = big.gross = INT64_MAX - 10;
         big.vat_nature = "N4";
         i.lines = {big, big};
       },
       "lines:out_of_range"},
  };
  // The baseline is taken once for the whole table, so rows left behind by one case also show up
  // in the cases after it.
  std::string before = Written();
  for (const Case& c : cases) {
    // A fresh input per case keeps one edit from carrying over into the next.
    CreateInput in = Manual({Line(1000)});
    c.edit(in);
    EXPECT_EQ(Refusal([&] { Create(in); }), c.want) << c.name;
    EXPECT_EQ(Written(), before) << c.name;
  }
}

TEST_P(ChargeCreateTest, CreatesNumberedChargeWithLinesAuditAndEvent) {
  // The last day of the year separates the two dates: number and issue date stay in 2025, while
  // the due date, 30 days later, falls on 2026-01-30.
  clock_.Set(Time(sys_days(2025y / 12 / 31) + 12h));
  LineInput a = Line(1000);
  a.service_from = CD("2025-07-01");
  a.service_to = CD("2025-07-31");
  // A quantity of zero counts as not given and is stored as 1000 thousandths, that is one unit;
  // the 2500 on the other line is kept.
  a.qty = 0;
  LineInput b = Line(500, 0);
  b.service_from = CD("2025-06-15");
  b.qty = 2500;
  Created made = Create(Manual({a, b}));
  const store::Charge& c = made.charge;
  EXPECT_EQ(c.number, "A2025-000001");
  EXPECT_EQ(c.origin_id, c.id) << "a manual charge names itself";
  EXPECT_EQ(c.issued_on, CD("2025-12-31"));
  EXPECT_EQ(c.due_on, CD("2026-01-30"));
  // The totals are sums over the lines: net 1000 + 500 = 1500, VAT 220 + 0 = 220, total 1720.
  EXPECT_EQ(c.total_cents, 1720);
  EXPECT_EQ(c.net_cents, 1500);
  EXPECT_EQ(c.vat_cents, 220);
  // The charge's period spans its lines: the earliest start comes from the second line and the end
  // from the first, as the second line has no end date.
  EXPECT_EQ(c.service_from, CD("2025-06-15"));
  EXPECT_EQ(c.service_to, CD("2025-07-31"));
  EXPECT_EQ(c.payment_status, "open");
  EXPECT_EQ(c.invoicing_status, "to_invoice");
  EXPECT_EQ(c.fiscal_mode, "invoice");
  EXPECT_EQ(c.created_by_actor, "user");
  EXPECT_EQ(c.created_by_user_id, user_id_);
  EXPECT_TRUE(c.fiscal_snapshot_enc.empty()) << "no key ring, no snapshot";
  ASSERT_EQ(made.lines.size(), 2u);
  EXPECT_EQ(made.lines[0].qty_milli, 1000);
  EXPECT_EQ(made.lines[1].qty_milli, 2500);
  EXPECT_EQ(made.lines[1].seq, 2);

  store::Charge stored = store::GetCharge(ctx_, db(), marina_, c.id);
  EXPECT_EQ(stored.number, c.number);
  EXPECT_EQ(stored.total_cents, 1720);
  EXPECT_EQ(store::ChargeLinesOf(ctx_, db(), marina_, {c.id}).size(), 2u);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE action = 'charge.create' AND "
                  "entity_id = ?", {c.id}), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM outbox_events WHERE type = 'charge.created'"), 1);

  // Lines adding up to zero give nothing and draw no number.
  Created none = Create(Manual({Line(5000, 0), Line(-5000, 0)}));
  EXPECT_TRUE(none.Empty());
  // Getting 000002 here proves that the zero-sum request in between used up no number, so the
  // numbering has no gap.
  EXPECT_EQ(Create(Manual({Line(100)})).charge.number, "A2025-000002");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM charges"), 2);
}

TEST_P(ChargeCreateTest, ReceiptsSnapshotsAndInvoicedAtCreation) {
  // A counter sale on a receipt may have no customer, whereas the plain manual request is refused
  // without one.
  CreateInput walk_in = Manual({Line(1000)});
  walk_in.customer_id.clear();
  walk_in.fiscal_mode = "receipt";
  walk_in.origin_type = "counter_sale";
  Created r = Create(walk_in);
  EXPECT_EQ(store::GetCharge(ctx_, db(), marina_, r.charge.id).customer_id, "");
  EXPECT_TRUE(r.charge.fiscal_snapshot_enc.empty());

  crypto::KeyRing ring = crypto::ParseKeyRing("AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=");
  // The service is rebuilt with a key ring because the fixture's own one seals no snapshots. It is
  // handed a pointer to the local ring, so the ring must outlive the calls made through svc_.
  svc_ = std::make_unique<Service>(
      Deps{.db = &db(), .clock = &clock_, .audit = &audit_, .outbox = &outbox_, .keys = &ring});
  CreateInput in = Manual({Line(1000)});
  in.invoiced = true;
  in.invoice_number = "FT-12";
  in.invoice_date = CD("2025-05-31");
  Created c = Create(in);
  store::Charge stored = store::GetCharge(ctx_, db(), marina_, c.charge.id);
  EXPECT_EQ(stored.invoicing_status, "invoiced");
  EXPECT_EQ(stored.external_invoice_number, "FT-12");
  EXPECT_EQ(stored.external_invoice_date, CD("2025-05-31"));
  EXPECT_EQ(c.charge.invoicing_status, "invoiced");
  ASSERT_FALSE(stored.fiscal_snapshot_enc.empty());
  EXPECT_EQ(stored.fiscal_snapshot_enc.find("Vele"), std::string::npos) << "sealed";
  FiscalSnapshot s = svc_->DecryptSnapshot(stored);
  EXPECT_EQ(s.kind, "company");
  EXPECT_EQ(s.name, "Vele Srl");
  EXPECT_EQ(s.vat_number, "01234567890");
  EXPECT_EQ(s.address.city, "Genova");
  EXPECT_EQ(s.customer_ref, customer_);
  EXPECT_FALSE(s.Incomplete());
  // The snapshot belongs to its charge: moved to another, it does not open.
  store::Charge moved = stored;
  // Nothing but the id changes, so the failure shows that the sealed data is tied to the charge id
  // and not merely to the key.
  moved.id = r.charge.id;
  EXPECT_THROW(svc_->DecryptSnapshot(moved), Error);
}

TEST_P(ChargeCreateTest, NegativeTotalsOffsetThenCredit) {
  auto granter = std::make_shared<RecordingGranter>();
  store::Charge target = Create(Manual({Line(2000, 0)})).charge;
  // Sets the payment directly in the table: 500 of 2000 is paid, which leaves 1500 open for the
  // correction to offset.
  db().Exec(ctx_, "UPDATE charges SET paid_amount_cents = 500, payment_status = "
                  "'partially_paid' WHERE id = ?", {target.id});

  CreateInput fix = Manual({Line(-3000, 0)});
  fix.origin_type = "adjustment";
  fix.origin_id = target.id;
  fix.corrects_charge_id = target.id;
  fix.correction_kind = "delta";
  // The correction of 3000 exceeds the open 1500, so a credit is due and someone must grant it.
  // Without a granter the whole creation fails, including the offset.
  EXPECT_EQ(Refusal([&] { Create(fix); }), "charge: no credit granter registered");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM charge_offsets"), 0) << "rolled back whole";

  svc_->SetCreditGranter(granter);
  store::Charge neg = Create(fix).charge;
  EXPECT_EQ(neg.payment_status, "paid");
  // The negative charge is settled in full at creation, 1500 by offset and 1500 by credit, so its
  // credited amount equals its total.
  EXPECT_EQ(neg.credited_cents, -3000);
  store::Charge after = store::GetCharge(ctx_, db(), marina_, target.id);
  // 500 paid plus 1500 credited covers the 2000, which turns the target to paid.
  EXPECT_EQ(after.credited_cents, 1500);
  EXPECT_EQ(after.payment_status, "paid");
  // Two charges now have the status paid, the target and the negative one, yet a single event is
  // expected.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM outbox_events WHERE type = 'charge.paid'"), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE action = 'charge.offset' AND "
                  "entity_id = ?", {target.id}), 1);
  EXPECT_EQ(granter->granted, (std::vector<std::pair<std::string, int64_t>>{{neg.id, 1500}}));
  EXPECT_EQ(granter->followed, std::vector<std::string>{target.id});

  // Against a cancelled charge nothing is offset and the whole amount is credited.
  store::Charge gone = Create(Manual({Line(2000, 0)})).charge;
  db().Exec(ctx_, "UPDATE charges SET payment_status = 'cancelled', cancel_reason = 'x', "
                  "cancelled_at = ? WHERE id = ?", {now_, gone.id});
  // The same request is aimed at the cancelled charge, so the full 3000 goes to the granter.
  fix.origin_id = fix.corrects_charge_id = gone.id;
  store::Charge neg2 = Create(fix).charge;
  EXPECT_EQ(granter->granted.back(), (std::pair<std::string, int64_t>{neg2.id, 3000}));

  // NoCredit stores the credit charge and does nothing else.
  CreateInput quiet = Manual({Line(-700, 0)});
  quiet.no_credit = true;
  store::Charge neg3 = Create(quiet).charge;
  EXPECT_EQ(neg3.credited_cents, -700);
  // Still the two grants from before: the quiet charge added none.
  EXPECT_EQ(granter->granted.size(), 2u);
}

TEST_P(ChargeCreateTest, CorrectionOfAnInstalmentChargeLocksItsContractFirst) {
  std::string vessel = store::NewID(), contract = store::NewID();
  // The vessel is inserted before the contract because the contract row refers to it.
  db().Exec(ctx_, "INSERT INTO vessels (id, marina_id, name, loa_cm, beam_cm, created_at, "
                  "updated_at) VALUES (?, ?, 'Maestrale', 1200, 400, ?, ?)",
            {vessel, marina_.ID(), now_, now_});
  db().Exec(ctx_, "INSERT INTO contracts (id, marina_id, kind, term, number, year, status, "
                  "customer_id, vessel_id, starts_on, ends_on, created_at, updated_at) VALUES "
                  "(?, ?, 'mooring', 'annual', 1, 2025, 'active', ?, ?, ?, ?, ?, ?)",
            {contract, marina_.ID(), customer_, vessel, CD("2025-01-01"), CD("2025-12-31"), now_,
             now_});
  auto granter = std::make_shared<RecordingGranter>();
  svc_->SetCreditGranter(granter);
  CreateInput inst = Manual({Line(2000, 0)});
  inst.origin_type = "installment";
  // The id is kept in inst so that the last step can submit the very same instalment again.
  inst.origin_id = store::NewID();
  inst.contract_id = contract;
  store::Charge target = Create(inst).charge;

  CreateInput fix = Manual({Line(-500, 0)});
  fix.origin_type = "adjustment";
  fix.origin_id = fix.corrects_charge_id = target.id;
  fix.correction_kind = "delta";
  fix.contract_id = contract;
  // The 500 fits within the open 2000, so it is offset entirely: 1500 stays open, the target
  // becomes partially_paid without any money received, and no credit is granted.
  Create(fix);
  store::Charge after = store::GetCharge(ctx_, db(), marina_, target.id);
  EXPECT_EQ(after.credited_cents, 500);
  EXPECT_EQ(after.payment_status, "partially_paid");
  EXPECT_TRUE(granter->granted.empty()) << "all of it offset";
  EXPECT_EQ(Count("SELECT COUNT(*) FROM outbox_events WHERE type = 'charge.paid'"), 0);

  // A second live primary charge of the instalment is refused.
  EXPECT_EQ(Refusal([&] { Create(inst); }), "charge: origin already charged");
}

}  // namespace
}  // namespace vorlo::charge
