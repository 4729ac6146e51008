// Contract instalments, transits and holder instalments into charges, the true-up, the backfill
// and the target check that every billing test ends with.
#include <gtest/gtest.h>

#include <chrono>

#include "domain/charge/charge_fixture_test.h"
#include "domain/contract/service.h"
#include "domain/contract/snapshot.h"
#include "store/billing_settings.h"
#include "store/contracts.h"
#include "store/db/errors.h"
#include "store/holder_installments.h"
#include "store/installments.h"
#include "store/work_items.h"

namespace vorlo::charge {
namespace {

using namespace std::chrono;

// A credit granter that also records backfill payments by matching them as paid.
class FakePayer final : public CreditGranter, public BackfillPayer {
 public:
  void GrantAdjustmentCreditTx(const Context&, store::Runner&, const store::MarinaScope&,
                               const audit::Actor&, const store::Charge&,
                               int64_t amount) override {
    credited += amount;
  }
  void RecordBackfillPaymentTx(const Context& ctx, store::Runner& tx,
                               const store::MarinaScope&, const audit::Actor&,
                               const store::Charge& charge, const BackfillPayment& p) override {
    payments.push_back(p);
    tx.Exec(ctx,
            "UPDATE charges SET paid_amount_cents = paid_amount_cents + ?, payment_status = "
            "'paid' WHERE id = ?",
            {p.amount_cents, charge.id});
  }
  std::vector<BackfillPayment> payments;
  int64_t credited = 0;
};

class ChargeBillingTest : public testing::ChargeDBTest {
 protected:
  void SetUp() override {
    ChargeDBTest::SetUp();
    customer_ = store::NewID();
    db().Exec(ctx_, "INSERT INTO customers (id, marina_id, kind, first_name, last_name, "
                    "fiscal_code, created_at, updated_at) VALUES (?, ?, 'person', 'Ada', "
                    "'Neri', 'NRE', ?, ?)",
              {customer_, marina_.ID(), now_, now_});
    vessel_ = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO vessels (id, marina_id, name, loa_cm, beam_cm, search_text, "
              "created_at, updated_at) VALUES (?, ?, 'Aria', 1000, 350, 'aria', ?, ?)",
              {vessel_, marina_.ID(), now_, now_});
    item_ = AddItem(marina_, "MOOR");
    payer_ = std::make_shared<FakePayer>();
    svc_->SetCreditGranter(payer_);
  }

  void KeepItem(std::string_view key, const std::string& item) {
    origin_items_[std::string(key)] = item;
    store::ReplaceOriginItems(ctx_, db(), marina_, origin_items_, now_);
  }

  // A two-line plan: a berth of 1000.00 at 22 % and a service of 220.00 at 10 %.
  static std::string TwoLineSnapshot() {
    contract::PriceSnapshot s;
    pricing::Line berth;
    berth.seq = 1;
    berth.kind = "berth";
    berth.item_code = "MOOR";
    berth.gross = money::Cents(100000);
    berth.net = money::Cents(81967);
    berth.vat = money::Cents(18033);
    berth.vat_rate_bp = 2200;
    pricing::Line service = berth;
    service.seq = 2;
    service.kind = "service";
    service.item_code = "WATER";
    service.gross = money::Cents(22000);
    service.net = money::Cents(20000);
    service.vat = money::Cents(2000);
    service.vat_rate_bp = 1000;
    s.breakdown.lines = {berth, service};
    return contract::EncodeSnapshot(s);
  }

  store::Contract AddContract(std::string kind, int64_t total, std::string snapshot) {
    store::Contract c;
    c.id = store::NewID();
    c.marina_id = marina_.ID();
    c.kind = std::move(kind);
    if (c.kind == "mooring") c.term = "annual";
    c.number = ++numbers_;
    c.year = 2025;
    c.status = c.kind == "transit" ? "confirmed" : "active";
    c.customer_id = customer_;
    c.vessel_id = vessel_;
    c.starts_on = calendar::Parse("2025-07-01");
    c.ends_on = calendar::Parse("2026-01-01");
    c.channel = "desk";
    c.policy = store::JSON("{}");
    c.total_cents = total;
    if (!snapshot.empty()) c.price_snapshot = store::JSON(std::move(snapshot));
    c.installment_plan_version = c.kind == "transit" ? 0 : 1;
    c.created_at = c.updated_at = now_;
    store::InsertContract(ctx_, db(), c);
    return c;
  }

  std::vector<store::Installment> AddInstallments(const store::Contract& c,
                                                  std::vector<int64_t> amounts) {
    std::vector<store::Installment> rows;
    for (size_t i = 0; i < amounts.size(); ++i) {
      store::Installment r;
      r.id = store::NewID();
      r.marina_id = marina_.ID();
      r.contract_id = c.id;
      r.seq = static_cast<int64_t>(i) + 1;
      r.kind = "installment";
      r.issue_on = calendar::Parse("2025-06-01");
      r.due_on = calendar::Parse("2025-07-01").AddDays(30 * static_cast<int64_t>(i));
      r.amount_cents = amounts[i];
      r.status = "scheduled";
      r.created_at = r.updated_at = now_;
      rows.push_back(r);
    }
    store::InsertInstallments(ctx_, db(), rows);
    return rows;
  }

  // Issues the instalment the way the contract service does and hands it to the hook.
  void Issue(const store::Contract& c, store::Installment& i) {
    db().RunInTx(ctx_, [&](const Context& cx, store::Tx& tx) {
      store::IssueInstallmentRow(cx, tx, marina_, i.id, now_);
      i = store::GetInstallment(cx, tx, marina_, i.id);
      svc_->OnInstallmentIssuedTx(cx, tx, marina_, audit::SystemActor(), c, i);
    });
    i = store::GetInstallment(ctx_, db(), marina_, i.id);
  }

  std::vector<store::Charge> ChargesOf(const store::Contract& c) {
    return store::ChargesOfContract(ctx_, db(), marina_, c.id);
  }

  std::vector<store::Violation> Findings() {
    return CheckTargets(ctx_, db(), marina_);
  }

  store::HolderInstallment AddHolder(std::string source_type, int64_t amount,
                                     std::string status = "issued") {
    store::HolderInstallment r;
    r.id = store::NewID();
    r.marina_id = marina_.ID();
    r.source_type = std::move(source_type);
    r.source_id = store::NewID();
    r.customer_id = customer_;
    r.seq = ++holder_seq_;
    r.kind = amount < 0 ? "credit" : "installment";
    r.issue_on = calendar::Parse("2027-03-15");
    r.due_on = calendar::Parse("2027-04-15");
    r.amount_cents = amount;
    r.status = std::move(status);
    if (r.status != "scheduled") r.issued_at = now_;
    if (r.status == "paid") {
      r.settlement_source = "manual";
      r.settlement_method = "cash";
      r.settled_on = calendar::Parse("2025-06-01");
      r.settled_at = now_;
    }
    r.created_at = r.updated_at = now_;
    std::vector<store::HolderInstallment> rows{r};
    store::InsertHolderInstallments(ctx_, db(), marina_, rows);
    return rows.front();
  }

  std::string customer_, vessel_, item_;
  std::map<std::string, std::string> origin_items_;
  std::shared_ptr<FakePayer> payer_;
  int64_t numbers_ = 0;
  int64_t holder_seq_ = 0;
};
VORLO_DB_SUITE(ChargeBillingTest);

TEST_P(ChargeBillingTest, InstalmentsShareThePlanAndTheLastOneTruesUp) {
  struct Case {
    const char* name;
    std::vector<int64_t> amounts;
    int64_t trueup;  // the true-up charge's total; 0 for none
  };
  const Case cases[] = {
      {"exact", {40000, 40000, 42000}, 0},
      {"short", {40000, 40000, 30000}, 12000},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    store::Contract c = AddContract("mooring", 122000, TwoLineSnapshot());
    std::vector<store::Installment> rows = AddInstallments(c, tc.amounts);

    Issue(c, rows[0]);
    std::vector<store::Charge> after1 = ChargesOf(c);
    ASSERT_EQ(after1.size(), 1u);
    EXPECT_EQ(after1[0].origin_type, "installment");
    EXPECT_EQ(after1[0].total_cents, 40000);
    EXPECT_EQ(after1[0].due_on, rows[0].due_on);
    EXPECT_EQ(rows[0].charge_id, after1[0].id);
    // Shared over both lines in proportion to what each still has to bill, VAT following.
    std::vector<store::ChargeLine> lines = store::ChargeLinesOf(ctx_, db(), marina_, {after1[0].id});
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].plan_key, "snap:1");
    EXPECT_EQ(lines[0].gross_cents, 32787);
    EXPECT_EQ(lines[1].plan_key, "snap:2");
    EXPECT_EQ(lines[1].gross_cents, 7213);

    // A second hook call for an instalment already charged changes nothing.
    db().RunInTx(ctx_, [&](const Context& cx, store::Tx& tx) {
      svc_->OnInstallmentIssuedTx(cx, tx, marina_, audit::SystemActor(), c, rows[0]);
    });
    EXPECT_EQ(ChargesOf(c).size(), 1u);

    Issue(c, rows[1]);
    Issue(c, rows[2]);
    std::vector<store::Charge> all = ChargesOf(c);
    ASSERT_EQ(all.size(), tc.trueup == 0 ? 3u : 4u);
    if (tc.trueup != 0) {
      EXPECT_EQ(all[3].origin_type, "contract_trueup");
      EXPECT_EQ(all[3].total_cents, tc.trueup);
      EXPECT_EQ(all[3].corrects_charge_id, all[2].id);
    }
  }
  EXPECT_TRUE(Findings().empty()) << (Findings().empty() ? "" : Findings()[0].detail);
}

TEST_P(ChargeBillingTest, ThePlanIsTheOneOfTheSnapshotAndTotalAskedFor) {
  // Asked one after another, as instalments of several contracts are issued, each plan is the
  // one of its own snapshot and total, also right after another one of the same snapshot.
  std::string two = TwoLineSnapshot();
  std::optional<contract::PriceSnapshot> moved = contract::DecodeSnapshot(two);
  ASSERT_TRUE(moved.has_value());
  moved->adjustments.push_back({.kind = "move", .old_cents = 100000, .new_cents = 105000});
  std::string adjusted = contract::EncodeSnapshot(*moved);
  moved->adjustments.clear();
  moved->breakdown.lines.pop_back();
  std::string one = contract::EncodeSnapshot(*moved);
  struct Case {
    const std::string* snapshot;
    int64_t total;
    int64_t want_first;  // gross of the first line; -1 for a mismatch
  };
  const Case cases[] = {
      {&two, 122000, 100000}, {&two, 122000, 100000}, {&one, 100000, 100000},
      {&two, 122000, 100000}, {&adjusted, 127000, 105000}, {&adjusted, 127000, 105000},
      {&two, 127000, -1},     {&adjusted, 122000, -1},  {&two, 122000, 100000},
  };
  int n = 0;
  for (const Case& tc : cases) {
    SCOPED_TRACE(++n);
    store::Contract c;
    c.total_cents = tc.total;
    c.price_snapshot = store::JSON(*tc.snapshot);
    if (tc.want_first < 0) {
      try {
        svc_->ContractTargetOf(ctx_, db(), marina_, c);
        ADD_FAILURE() << "no mismatch";
      } catch (const Error& e) {
        EXPECT_TRUE(errors::Is(e, pricing::chargeplan::kErrTargetMismatch)) << e.what();
      }
      continue;
    }
    std::vector<pricing::chargeplan::Line> lines = svc_->ContractTargetOf(ctx_, db(), marina_, c);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].gross.value(), tc.want_first);
    int64_t sum = 0;
    for (const pricing::chargeplan::Line& l : lines) sum += l.gross.value();
    EXPECT_EQ(sum, tc.total);
  }
}

TEST_P(ChargeBillingTest, ThePlansOfManySnapshotsAskedInTurnAreEachTheirOwn) {
  // The instalments of many contracts fall due in one run: each contract's plan is the one of
  // its own snapshot when they are asked in turn, round after round, also past the number of
  // plans the service keeps.
  constexpr int kContracts = 1100;
  std::optional<contract::PriceSnapshot> base = contract::DecodeSnapshot(TwoLineSnapshot());
  ASSERT_TRUE(base.has_value());
  std::vector<store::Contract> contracts;
  for (int k = 0; k < kContracts; ++k) {
    contract::PriceSnapshot s = *base;
    s.adjustments.push_back({.kind = "move", .old_cents = 100000, .new_cents = 100000 + k});
    store::Contract c;
    c.total_cents = 122000 + k;
    c.price_snapshot = store::JSON(contract::EncodeSnapshot(s));
    contracts.push_back(std::move(c));
  }
  for (int round = 0; round < 2; ++round) {
    for (int k = 0; k < kContracts; ++k) {
      int at = round == 0 ? k : kContracts - 1 - k;
      std::vector<pricing::chargeplan::Line> lines =
          svc_->ContractTargetOf(ctx_, db(), marina_, contracts[at]);
      ASSERT_EQ(lines.size(), 2u) << "round " << round << " contract " << at;
      ASSERT_EQ(lines[0].gross.value(), 100000 + at) << "round " << round << " contract " << at;
      ASSERT_EQ(lines[1].gross.value(), 22000) << "round " << round << " contract " << at;
    }
  }
}

TEST_P(ChargeBillingTest, AContractThatCannotBeBilledRaisesAWorkItemAndTheCheckReportsIt) {
  // No snapshot and no fallback item: nothing charged, the office is told.
  store::Contract c = AddContract("mooring", 50000, "");
  std::vector<store::Installment> rows = AddInstallments(c, {50000});
  Issue(c, rows[0]);
  EXPECT_TRUE(ChargesOf(c).empty());
  store::WorkItemState w =
      store::GetWorkItemState(ctx_, db(), marina_, "billing_item_missing", rows[0].id);
  EXPECT_EQ(w.occurrence, "v1");

  // With the fallback item kept, the backfill charges it as one "contract" line.
  KeepItem("contract_trueup_fallback", item_);
  Service::BackfillResult r = svc_->BackfillMarina(ctx_, marina_);
  ASSERT_FALSE(r.err) << r.err->what();
  EXPECT_EQ(r.counts.charges, 1);
  EXPECT_EQ(r.counts.payments, 0);
  std::vector<store::Charge> charged = ChargesOf(c);
  ASSERT_EQ(charged.size(), 1u);
  EXPECT_EQ(charged[0].issued_on, calendar::Parse("2025-06-15"));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE action = 'charge.backfill'"), 1);
  EXPECT_TRUE(Findings().empty()) << (Findings().empty() ? "" : Findings()[0].detail);

  // A charge billing more than the plan shows in the check with the amounts left (negative).
  db().Exec(ctx_, "UPDATE charge_lines SET gross_cents = gross_cents + 100, "
                  "net_cents = net_cents + 100 WHERE charge_id = ?",
            {charged[0].id});
  std::vector<store::Violation> f = Findings();
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].query, "B57");
  EXPECT_EQ(f[0].ids, std::vector<std::string>{c.id});
  EXPECT_EQ(f[0].detail, "line contract: gross -100 vat 0 left to charge");

  // Without the item the target cannot be built any more.
  KeepItem("contract_trueup_fallback", "");
  origin_items_.clear();
  store::ReplaceOriginItems(ctx_, db(), marina_, {}, now_);
  f = Findings();
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].detail, "billing_item_missing");
}

TEST_P(ChargeBillingTest, AnOverflowingPlanFailsTheHookInsteadOfWrapping) {
  KeepItem("contract_trueup_fallback", item_);
  store::Contract c = AddContract("mooring", INT64_MAX, "");
  std::vector<store::Installment> rows = AddInstallments(c, {100, 200});
  Issue(c, rows[0]);
  // A charged line so large that plan minus charged leaves the 64-bit range.
  db().Exec(ctx_, "UPDATE charge_lines SET gross_cents = ?, net_cents = ?, vat_cents = 0 "
                  "WHERE plan_key = 'contract'",
            {int64_t{-9000000000000000000}, int64_t{-9000000000000000000}});
  EXPECT_THROW(Issue(c, rows[1]), Error);
  EXPECT_EQ(ChargesOf(c).size(), 1u);
  EXPECT_EQ(store::GetInstallment(ctx_, db(), marina_, rows[1].id).status, "scheduled");
}

TEST_P(ChargeBillingTest, AStayPaidToTheBookingChannelOwesNothingMore) {
  KeepItem("contract_trueup_fallback", item_);
  store::Contract c = AddContract("transit", 30000, "");
  c.channel = "external";
  c.confirmation_source = "channel";
  db().Exec(ctx_, "UPDATE contracts SET channel = ?, confirmation_source = ? WHERE id = ?",
            {c.channel, c.confirmation_source, c.id});
  auto run = [&](auto&& fn) {
    db().RunInTx(ctx_, [&](const Context& cx, store::Tx& tx) { fn(cx, tx); });
  };
  // Neither the confirmation nor a later change of the stay raises a charge of its own: there
  // is nothing due at arrival and nothing for dunning to chase.
  run([&](const Context& cx, store::Tx& tx) {
    svc_->OnTransitConfirmedTx(cx, tx, marina_, audit::SystemActor(), c);
  });
  EXPECT_TRUE(ChargesOf(c).empty());
  c.total_cents = 36000;
  run([&](const Context& cx, store::Tx& tx) {
    svc_->OnContractRepricedTx(cx, tx, marina_, audit::SystemActor(), c, "change_stay");
    svc_->OnContractClosedTx(cx, tx, marina_, audit::SystemActor(), c, "cancelled");
  });
  EXPECT_TRUE(ChargesOf(c).empty());
  EXPECT_TRUE(Findings().empty());

  // The same stay confirmed at the desk is charged as usual.
  store::Contract d = AddContract("transit", 30000, "");
  d.channel = "external";
  d.confirmation_source = "manual";
  run([&](const Context& cx, store::Tx& tx) {
    svc_->OnTransitConfirmedTx(cx, tx, marina_, audit::SystemActor(), d);
  });
  ASSERT_EQ(ChargesOf(d).size(), 1u);
  EXPECT_EQ(ChargesOf(d)[0].total_cents, 30000);
}

TEST_P(ChargeBillingTest, TransitsAreChargedRewrittenAndCancelled) {
  KeepItem("contract_trueup_fallback", item_);
  store::Contract c = AddContract("transit", 30000, "");
  auto run = [&](auto&& fn) {
    db().RunInTx(ctx_, [&](const Context& cx, store::Tx& tx) { fn(cx, tx); });
  };
  run([&](const Context& cx, store::Tx& tx) {
    svc_->OnTransitConfirmedTx(cx, tx, marina_, audit::SystemActor(), c);
  });
  std::vector<store::Charge> got = ChargesOf(c);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].origin_type, "transit");
  EXPECT_EQ(got[0].total_cents, 30000);
  EXPECT_EQ(got[0].due_on, calendar::Parse("2025-07-01"));

  // A longer stay while nobody touched the charge: the same charge rewritten.
  c.total_cents = 36000;
  db().Exec(ctx_, "UPDATE contracts SET total_cents = ? WHERE id = ?", {c.total_cents, c.id});
  run([&](const Context& cx, store::Tx& tx) {
    svc_->OnContractRepricedTx(cx, tx, marina_, audit::SystemActor(), c, "change_stay");
  });
  got = ChargesOf(c);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].total_cents, 36000);
  EXPECT_EQ(got[0].version, 2);
  EXPECT_TRUE(Findings().empty()) << (Findings().empty() ? "" : Findings()[0].detail);

  // Once exported, a price cut becomes a negative adjustment correcting it.
  db().Exec(ctx_, "UPDATE charges SET invoicing_status = 'exported' WHERE id = ?", {got[0].id});
  c.total_cents = 32000;
  db().Exec(ctx_, "UPDATE contracts SET total_cents = ? WHERE id = ?", {c.total_cents, c.id});
  run([&](const Context& cx, store::Tx& tx) {
    svc_->OnContractRepricedTx(cx, tx, marina_, audit::SystemActor(), c, "change_stay");
  });
  got = ChargesOf(c);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].origin_type, "adjustment");
  EXPECT_EQ(got[1].corrects_charge_id, got[0].id);
  EXPECT_EQ(got[1].total_cents, -4000);
  EXPECT_TRUE(Findings().empty()) << (Findings().empty() ? "" : Findings()[0].detail);

  // A termination changes nothing; a cancellation gives everything back.
  run([&](const Context& cx, store::Tx& tx) {
    svc_->OnContractClosedTx(cx, tx, marina_, audit::SystemActor(), c, "terminated");
  });
  EXPECT_EQ(ChargesOf(c).size(), 2u);
  run([&](const Context& cx, store::Tx& tx) {
    svc_->OnContractClosedTx(cx, tx, marina_, audit::SystemActor(), c, "cancelled");
  });
  got = ChargesOf(c);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[2].total_cents, -32000);

  // A second transit, untouched, is simply cancelled.
  store::Contract d = AddContract("transit", 10000, "");
  run([&](const Context& cx, store::Tx& tx) {
    svc_->OnTransitConfirmedTx(cx, tx, marina_, audit::SystemActor(), d);
    svc_->OnContractClosedTx(cx, tx, marina_, audit::SystemActor(), d, "no_show");
  });
  got = ChargesOf(d);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].payment_status, "cancelled");
  EXPECT_EQ(got[0].cancel_reason, "no_show");

  EXPECT_EQ(Refusal([&] {
              run([&](const Context& cx, store::Tx& tx) {
                svc_->SyncOriginTx(cx, tx, marina_, audit::SystemActor(), "holder_installment",
                                   c.id);
              });
            }),
            "charge: no sync for origin holder_installment");
}

// A transit whose money the caller has already given back (the customer's cancellation or a
// cheaper date change, the previewed refund paid back first): the hooks give no paid money
// back a second time, settle only what is still open and keep the rest charged.
TEST_P(ChargeBillingTest, AGivenBackTransitIsSettledNotGivenBackTwice) {
  KeepItem("contract_trueup_fallback", item_);
  struct Case {
    const char* name;
    int64_t paid;        // of the 10000 charged
    int64_t given_back;  // by the caller, before the hook
    int64_t new_total;   // 0: the transit is cancelled
    int64_t adjustment;  // the settling charge; 0: none
    int64_t charged;     // what stays charged on the live charges
    int64_t due;         // still open on the primary charge
    bool cancelled;      // the primary charge itself
    size_t charges;      // with the primary and the settling charges
  };
  const Case cases[] = {
      {"nothing paid", 0, 0, 0, 0, 0, 0, true, 1},
      {"paid, full refund", 10000, 10000, 0, 0, 0, 0, true, 1},
      {"paid, half refund", 10000, 5000, 0, -5000, 5000, 0, false, 2},
      {"paid, nothing back", 10000, 0, 0, 0, 10000, 0, false, 1},
      {"deposit, nothing back", 3000, 0, 0, -7000, 3000, 0, false, 2},
      {"deposit, part back", 3000, 1000, 0, -8000, 2000, 0, false, 2},
      {"cheaper, paid, half the cut back", 10000, 1000, 8000, -1000, 9000, 0, false, 2},
      {"cheaper, paid, the whole cut back", 10000, 2000, 8000, -2000, 8000, 0, false, 2},
      {"cheaper, deposit, part back", 3000, 1000, 8000, -2000, 8000, 6000, false, 2},
      // Nothing open to settle: the kept money is a charge of its own, which the plan's
      // difference offsets.
      {"cheaper, paid, nothing back", 10000, 0, 8000, 2000, 10000, 0, false, 3},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    payer_->credited = 0;
    store::Contract c = AddContract("transit", 10000, "");
    db().RunInTx(ctx_, [&](const Context& cx, store::Tx& tx) {
      svc_->OnTransitConfirmedTx(cx, tx, marina_, audit::SystemActor(), c);
    });
    store::Charge primary = ChargesOf(c).at(0);
    int64_t paid = tc.paid - tc.given_back;
    db().Exec(ctx_,
              "UPDATE charges SET paid_amount_cents = ?, payment_status = ? WHERE id = ?",
              {paid, paid == 0 ? "open" : paid == 10000 ? "paid" : "partially_paid", primary.id});
    Context giving = contract::GivingBack(ctx_, c.id);
    db().RunInTx(giving, [&](const Context& cx, store::Tx& tx) {
      if (tc.new_total == 0) {
        svc_->OnContractClosedTx(cx, tx, marina_, audit::SystemActor(), c, "cancelled");
      } else {
        c.total_cents = tc.new_total;
        tx.Exec(cx, "UPDATE contracts SET total_cents = ? WHERE id = ?", {c.total_cents, c.id});
        svc_->OnContractRepricedTx(cx, tx, marina_, audit::SystemActor(), c, "change_stay");
      }
    });
    std::vector<store::Charge> got = ChargesOf(c);
    EXPECT_EQ(got.at(0).payment_status == "cancelled", tc.cancelled);
    EXPECT_EQ(got.at(0).ResidualCents(), tc.due);
    ASSERT_EQ(got.size(), tc.charges);
    int64_t charged = 0, due = 0;
    for (const store::Charge& ch : got) {
      if (ch.payment_status != "cancelled") charged += ch.total_cents;
      due += ch.ResidualCents();
    }
    EXPECT_EQ(charged, tc.charged);
    EXPECT_EQ(due, tc.due);
    if (tc.adjustment != 0) {
      EXPECT_EQ(got[1].total_cents, tc.adjustment);
      EXPECT_EQ(got[1].corrects_charge_id, primary.id);
    }
    if (tc.new_total == 0 && tc.adjustment != 0) {
      std::vector<store::ChargeLine> lines = store::ChargeLinesOf(ctx_, db(), marina_, {got[1].id});
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0].net_cents + lines[0].vat_cents, tc.adjustment);
    }
    if (tc.new_total != 0) {
      // The plan is charged at the new price, what the terms kept outside it, and the plan
      // check finds nothing to report.
      std::vector<std::string> ids;
      for (const store::Charge& ch : got) ids.push_back(ch.id);
      int64_t planned = 0, outside = 0;
      for (const store::ChargeLine& l : store::ChargeLinesOf(ctx_, db(), marina_, ids)) {
        (l.plan_key.empty() ? outside : planned) += l.gross_cents;
      }
      EXPECT_EQ(planned, tc.new_total);
      EXPECT_EQ(outside, tc.charged - tc.new_total);
      for (const store::Violation& v : Findings()) {
        EXPECT_NE(v.ids, std::vector<std::string>{c.id}) << v.detail;
      }
    }
    EXPECT_EQ(payer_->credited, 0);  // nothing given back beyond the caller's own give-back
  }
  // The office closing a transit whose terms kept part of a cheaper stay gives back all of it,
  // the kept money too.
  {
    payer_->credited = 0;
    store::Contract k = AddContract("transit", 10000, "");
    db().RunInTx(ctx_, [&](const Context& cx, store::Tx& tx) {
      svc_->OnTransitConfirmedTx(cx, tx, marina_, audit::SystemActor(), k);
    });
    db().Exec(ctx_, "UPDATE charges SET paid_amount_cents = 9000, payment_status = "
                    "'partially_paid' WHERE contract_id = ?", {k.id});
    k.total_cents = 8000;
    db().Exec(ctx_, "UPDATE contracts SET total_cents = ? WHERE id = ?", {k.total_cents, k.id});
    db().RunInTx(contract::GivingBack(ctx_, k.id), [&](const Context& cx, store::Tx& tx) {
      svc_->OnContractRepricedTx(cx, tx, marina_, audit::SystemActor(), k, "change_stay");
    });
    db().RunInTx(ctx_, [&](const Context& cx, store::Tx& tx) {
      svc_->OnContractClosedTx(cx, tx, marina_, audit::SystemActor(), k, "cancelled");
    });
    int64_t left = 0;
    for (const store::Charge& ch : ChargesOf(k)) {
      if (ch.payment_status != "cancelled") left += ch.total_cents;
    }
    EXPECT_EQ(left, 0);
    EXPECT_EQ(payer_->credited, 9000);  // what was paid, the kept 1000 included
  }
  // A dearer stay is repriced as ever, marked or not.
  payer_->credited = 0;
  store::Contract d = AddContract("transit", 10000, "");
  db().RunInTx(ctx_, [&](const Context& cx, store::Tx& tx) {
    svc_->OnTransitConfirmedTx(cx, tx, marina_, audit::SystemActor(), d);
  });
  db().Exec(ctx_, "UPDATE charges SET paid_amount_cents = 10000, payment_status = 'paid' "
                  "WHERE contract_id = ?", {d.id});
  d.total_cents = 12000;
  db().Exec(ctx_, "UPDATE contracts SET total_cents = ? WHERE id = ?", {d.total_cents, d.id});
  db().RunInTx(contract::GivingBack(ctx_, d.id), [&](const Context& cx, store::Tx& tx) {
    svc_->OnContractRepricedTx(cx, tx, marina_, audit::SystemActor(), d, "change_stay");
  });
  std::vector<store::Charge> dearer = ChargesOf(d);
  ASSERT_EQ(dearer.size(), 2u);
  EXPECT_EQ(dearer[1].total_cents, 2000);
  // Then cancelled with everything paid given back: the unpaid supplement is settled too.
  db().Exec(ctx_, "UPDATE charges SET paid_amount_cents = 0, payment_status = 'open' "
                  "WHERE id = ?", {dearer[0].id});
  db().RunInTx(contract::GivingBack(ctx_, d.id), [&](const Context& cx, store::Tx& tx) {
    svc_->OnContractClosedTx(cx, tx, marina_, audit::SystemActor(), d, "cancelled");
  });
  int64_t charged = 0, due = 0;
  for (const store::Charge& ch : ChargesOf(d)) {
    charged += ch.total_cents;
    due += ch.ResidualCents();
  }
  EXPECT_EQ(ChargesOf(d).size(), 4u);
  EXPECT_EQ(charged, 0);
  EXPECT_EQ(due, 0);
  EXPECT_EQ(payer_->credited, 0);
}

TEST_P(ChargeBillingTest, HolderInstalmentsAreChargedFromTheKeptItem) {
  KeepItem("management_fee", item_);
  store::HolderInstallment fee = AddHolder("management_fee", 12000);
  store::HolderInstallment zero = AddHolder("management_fee", 0);
  store::HolderInstallment advance = AddHolder("common_advance", 5000);
  db().RunInTx(ctx_, [&](const Context& cx, store::Tx& tx) {
    for (const auto* h : {&fee, &zero, &advance}) {
      svc_->OnHolderInstallmentIssuedTx(cx, tx, marina_, audit::SystemActor(), *h);
    }
  });
  store::HolderInstallment got = store::GetHolderInstallment(ctx_, db(), marina_, fee.id);
  ASSERT_FALSE(got.charge_id.empty());
  store::Charge c = store::GetCharge(ctx_, db(), marina_, got.charge_id);
  EXPECT_EQ(c.origin_type, "holder_installment");
  EXPECT_EQ(c.total_cents, 12000);
  EXPECT_EQ(c.due_on, fee.due_on);
  std::vector<store::ChargeLine> lines = store::ChargeLinesOf(ctx_, db(), marina_, {c.id});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].net_cents, 9836);
  EXPECT_EQ(lines[0].vat_cents, 2164);
  EXPECT_EQ(lines[0].plan_key, "");
  EXPECT_EQ(lines[0].service_from, calendar::Parse("2027-01-01"));
  EXPECT_EQ(lines[0].service_to, calendar::Parse("2027-12-31"));

  EXPECT_TRUE(store::GetHolderInstallment(ctx_, db(), marina_, zero.id).charge_id.empty());
  EXPECT_TRUE(store::GetHolderInstallment(ctx_, db(), marina_, advance.id).charge_id.empty());
  store::WorkItemState w =
      store::GetWorkItemState(ctx_, db(), marina_, "billing_item_missing", advance.id);
  EXPECT_EQ(w.occurrence, "");
}

TEST_P(ChargeBillingTest, BackfillPaysAHolderChargeOnlyOnce) {
  KeepItem("management_fee", item_);
  // Paid before billing was wired: the backfill makes the charge and records the payment.
  store::HolderInstallment fresh = AddHolder("management_fee", 12000, "paid");
  db().Exec(ctx_, "UPDATE holder_installments SET settlement_method = 'bank_transfer', "
                  "settled_on = ? WHERE id = ?",
            {calendar::Parse("2025-06-10"), fresh.id});
  // Paid, with a live charge that already carries its payment but lost its link.
  store::HolderInstallment linked = AddHolder("management_fee", 8000, "paid");
  db().RunInTx(ctx_, [&](const Context& cx, store::Tx& tx) {
    svc_->OnHolderInstallmentIssuedTx(cx, tx, marina_, audit::SystemActor(), linked);
  });
  std::string charge_id = store::GetHolderInstallment(ctx_, db(), marina_, linked.id).charge_id;
  db().Exec(ctx_, "UPDATE charges SET paid_amount_cents = total_cents, payment_status = 'paid' "
                  "WHERE id = ?",
            {charge_id});
  db().Exec(ctx_, "UPDATE holder_installments SET charge_id = NULL WHERE id = ?", {linked.id});

  Service::BackfillResult r = svc_->RunBackfillCount(ctx_);
  ASSERT_FALSE(r.err) << r.err->what();
  EXPECT_EQ(r.counts.charges, 2);
  EXPECT_EQ(r.counts.payments, 1);
  ASSERT_EQ(payer_->payments.size(), 1u);
  EXPECT_EQ(payer_->payments[0].method, "bank_transfer");
  EXPECT_EQ(payer_->payments[0].received_on, calendar::Parse("2025-06-10"));
  EXPECT_EQ(payer_->payments[0].amount_cents, 12000);
  EXPECT_EQ(store::GetHolderInstallment(ctx_, db(), marina_, linked.id).charge_id, charge_id);
  store::Charge linked_charge = store::GetCharge(ctx_, db(), marina_, charge_id);
  EXPECT_EQ(linked_charge.paid_amount_cents, linked_charge.total_cents);

  // A second run finds nothing left.
  r = svc_->RunBackfillCount(ctx_);
  EXPECT_EQ(r.counts.charges, 0);
  EXPECT_EQ(r.counts.payments, 0);
}

// The backfill walks its rows a page of 200 at a time: the row after a full page is charged too.
TEST_P(ChargeBillingTest, BackfillGoesPastAFullPage) {
  KeepItem("management_fee", item_);
  for (int i = 0; i < 201; ++i) AddHolder("management_fee", 1000 + i);
  Service::BackfillResult r = svc_->RunBackfillCount(ctx_);
  ASSERT_FALSE(r.err) << r.err->what();
  EXPECT_EQ(r.counts.charges, 201);
  EXPECT_EQ(db().QueryRow(ctx_, "SELECT COUNT(*) FROM holder_installments WHERE charge_id IS NULL",
                          {})->Int(0),
            0);
  EXPECT_EQ(svc_->RunBackfillCount(ctx_).counts.charges, 0);
}

}  // namespace
}  // namespace vorlo::charge
