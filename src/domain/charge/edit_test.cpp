#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "domain/auth/errors.h"
#include "domain/charge/charge_fixture_test.h"
#include "store/db/errors.h"

namespace vorlo::charge {
namespace {

class CountingGranter : public CreditGranter {
 public:
  void GrantAdjustmentCreditTx(const Context&, store::Runner&, const store::MarinaScope&,
                               const audit::Actor&, const store::Charge&,
                               int64_t amount_cents) override {
    granted += amount_cents;
  }
  int64_t granted = 0;
};

class ChargeEditTest : public testing::ChargeDBTest {
 protected:
  void SetUp() override {
    ChargeDBTest::SetUp();
    customer_ = store::NewID();
    db().Exec(ctx_, "INSERT INTO customers (id, marina_id, kind, first_name, last_name, "
                    "fiscal_code, created_at, updated_at) VALUES (?, ?, 'person', 'Ada', "
                    "'Neri', 'NRE', ?, ?)",
              {customer_, marina_.ID(), now_, now_});
    item_ = AddItem(marina_, "MOOR");  // 22 %, price without VAT
  }

  Detail Make(int64_t unit) {
    ManualInput in{.origin_type = "manual", .customer_id = customer_};
    in.lines = {ItemLine{.item_id = item_, .qty = 1000, .unit = unit}};
    return svc_->Create(ctx_, owner_, marina_.ID(), in);
  }

  void Export(const std::string& id) {
    db().Exec(ctx_, "UPDATE charges SET invoicing_status = 'exported' WHERE id = ?", {id});
  }

  std::string customer_, item_;
};
VORLO_DB_SUITE(ChargeEditTest);

TEST_P(ChargeEditTest, UpdateCancelAndTheEditableRule) {
  Detail d = Make(10000);
  EXPECT_EQ(d.charge.total_cents, 12200);
  EXPECT_EQ(d.lines.size(), 1u);
  ASSERT_TRUE(d.customer.has_value());
  EXPECT_EQ(d.customer->display_name, "Neri Ada");

  // Nothing given: nothing written.
  int64_t audits = Count("SELECT COUNT(*) FROM audit_log");
  Detail same = svc_->Update(ctx_, owner_, marina_.ID(), d.charge.id, 1,
                             EditInput{.customer_id = customer_});
  EXPECT_EQ(same.charge.version, 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log"), audits);

  EditInput lines;
  lines.lines = std::vector<ItemLine>{{.item_id = item_, .qty = 2000, .unit = 5000}};
  Detail up = svc_->Update(ctx_, owner_, marina_.ID(), d.charge.id, 1, lines);
  EXPECT_EQ(up.charge.total_cents, 12200);
  EXPECT_EQ(up.charge.version, 2);
  ExpectErr([&] { svc_->Update(ctx_, owner_, marina_.ID(), d.charge.id, 1, lines); },
            kErrVersionMismatch);
  EXPECT_EQ(Refusal([&] {
              svc_->Update(ctx_, owner_, marina_.ID(), d.charge.id, 2,
                           EditInput{.customer_id = std::string()});
            }),
            kErrCustomerRequired.text());

  // Editable charges are edited, never adjusted.
  ExpectErr([&] {
    svc_->Adjust(ctx_, owner_, marina_.ID(), d.charge.id, 2,
                 AdjustInput{.mode = "delta", .lines = {{.item_id = item_, .qty = 1000, .unit = 100}},
                             .reason = "x"});
  }, kErrUseEdit);

  // Exported: the due date still moves, lines no longer.
  Export(d.charge.id);
  Detail due = svc_->Update(ctx_, owner_, marina_.ID(), d.charge.id, 2,
                            EditInput{.due_on = calendar::Parse("2026-12-31")});
  EXPECT_EQ(due.charge.due_on.String(), "2026-12-31");
  ExpectErr([&] { svc_->Update(ctx_, owner_, marina_.ID(), d.charge.id, 3, lines); },
            kErrImmutable);
  ExpectErr([&] { svc_->Cancel(ctx_, owner_, marina_.ID(), d.charge.id, 3, "typo"); },
            kErrImmutable);

  Detail other = Make(1000);
  EXPECT_EQ(Refusal([&] { svc_->Cancel(ctx_, owner_, marina_.ID(), other.charge.id, 1, "  "); }),
            "reason:required");
  Detail gone = svc_->Cancel(ctx_, owner_, marina_.ID(), other.charge.id, 1, " typo ");
  EXPECT_EQ(gone.charge.payment_status, "cancelled");
  EXPECT_EQ(gone.charge.cancel_reason, "typo");
  ExpectErr([&] { svc_->Cancel(ctx_, owner_, marina_.ID(), other.charge.id, 2, "again"); },
            kErrCancelled);
  EXPECT_FALSE(gone.overdue);
}

TEST_P(ChargeEditTest, AdjustmentsOffsetAndNeedTheRefundRight) {
  Detail d = Make(10000);
  Export(d.charge.id);
  AdjustInput minus{.mode = "delta",
                    .lines = {{.item_id = item_, .qty = -1000, .unit = 410}},
                    .reason = "discount"};
  auth::Principal office = Member(auth::Role::kOffice);
  ExpectErr([&] { svc_->Adjust(ctx_, office, marina_.ID(), d.charge.id, 1, minus); },
            auth::kErrForbidden);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM charges"), 1);

  // The upper-case id names the same charge.
  std::string upper = d.charge.id;
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  std::vector<Detail> made = svc_->Adjust(ctx_, owner_, marina_.ID(), upper, 1, minus);
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0].charge.total_cents, -500);
  EXPECT_EQ(made[0].charge.origin_type, "adjustment");
  ASSERT_TRUE(made[0].corrects.has_value());
  EXPECT_EQ(made[0].corrects->id, d.charge.id);
  Detail after = svc_->Get(ctx_, owner_, marina_.ID(), d.charge.id);
  EXPECT_EQ(after.charge.credited_cents, 500);
  ASSERT_EQ(after.corrections.size(), 1u);
  ASSERT_EQ(after.offsets.size(), 1u);

  EXPECT_EQ(Refusal([&] {
              svc_->Adjust(ctx_, owner_, marina_.ID(), d.charge.id, after.charge.version,
                           AdjustInput{.mode = "swap", .reason = "x"});
            }),
            "mode:invalid");
  auto granter = std::make_shared<CountingGranter>();
  svc_->SetCreditGranter(granter);
  std::vector<Detail> rep = svc_->Adjust(
      ctx_, owner_, marina_.ID(), d.charge.id, after.charge.version,
      AdjustInput{.mode = "replace", .lines = {{.item_id = item_, .qty = 1000, .unit = 9000}},
                  .reason = "price"});
  ASSERT_EQ(rep.size(), 2u);
  EXPECT_EQ(rep[0].charge.total_cents, -12200) << "the reversal first";
  ASSERT_EQ(rep[0].lines.size(), 1u);
  EXPECT_EQ(rep[0].lines[0].unit_cents, 10000);
  EXPECT_EQ(rep[0].lines[0].qty_milli, -1000);
  EXPECT_EQ(rep[1].charge.total_cents, 10980);
  EXPECT_EQ(rep[1].charge.origin_type, "manual");
  EXPECT_EQ(granter->granted, 500) << "what the reversal leaves after offsetting";
}

TEST_P(ChargeEditTest, InvoiceReferenceNeedsAnExport) {
  Detail d = Make(10000);
  ExpectErr([&] {
    svc_->SetInvoice(ctx_, owner_, marina_.ID(), d.charge.id, "F1", calendar::Parse("2026-01-31"));
  }, kErrNotExported);
  EXPECT_EQ(Refusal([&] {
              svc_->SetInvoice(ctx_, owner_, marina_.ID(), d.charge.id, std::string(65, 'x'),
                               calendar::Parse("2026-01-31"));
            }),
            "number:invalid");
  Export(d.charge.id);
  Detail inv = svc_->SetInvoice(ctx_, owner_, marina_.ID(), d.charge.id, " F1 ",
                                calendar::Parse("2026-01-31"));
  EXPECT_EQ(inv.charge.invoicing_status, "invoiced");
  EXPECT_EQ(inv.charge.external_invoice_number, "F1");
  svc_->SetInvoice(ctx_, owner_, marina_.ID(), d.charge.id, "F2", calendar::Parse("2026-02-01"));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE action = 'charge.invoice'"), 2);
}

TEST_P(ChargeEditTest, ListsFilterAndReadersNeedARight) {
  Detail a = Make(10000);
  Make(2000);
  RowPage all = svc_->List(ctx_, owner_, marina_.ID(), false, "", {}, 0);
  ASSERT_EQ(all.rows.size(), 2u);
  EXPECT_EQ(all.rows[1].charge.id, a.charge.id) << "newest number first";
  RowPage one = svc_->List(ctx_, owner_, marina_.ID(), false, "",
                           store::ChargeFilter{.number = " " + a.charge.number + " "}, 0);
  ASSERT_EQ(one.rows.size(), 1u);
  RowPage overdue = svc_->List(ctx_, owner_, marina_.ID(), true, "", {}, 0);
  EXPECT_TRUE(overdue.rows.empty());
  // The collector reads charges; without customers.read the names stay empty.
  auth::Principal collector = Member(auth::Role::kRental);
  Detail seen = svc_->Get(ctx_, collector, marina_.ID(), a.charge.id);
  ASSERT_TRUE(seen.customer.has_value());
  auth::Principal none = Member(auth::Role::kViewer);
  ExpectErr([&] { svc_->Get(ctx_, none, marina_.ID(), a.charge.id); }, auth::kErrForbidden);
}

class TerminationChargeTest : public ChargeEditTest {
 protected:
  void SetUp() override {
    ChargeEditTest::SetUp();
    vessel_ = store::NewID();
    db().Exec(ctx_, "INSERT INTO vessels (id, marina_id, name, loa_cm, beam_cm, created_at, "
                    "updated_at) VALUES (?, ?, 'Maestrale', 1200, 400, ?, ?)",
              {vessel_, marina_.ID(), now_, now_});
    penalty_ = AddItem(marina_, "PEN");
    refund_ = AddItem(marina_, "REF");
  }

  // A terminated contract with the amount (none when 0), at version 1.
  std::string Contract(int64_t amount) {
    std::string id = store::NewID();
    db().Exec(ctx_, "INSERT INTO contracts (id, marina_id, kind, term, number, year, status, "
                    "customer_id, vessel_id, starts_on, ends_on, terminated_on, "
                    "termination_amount_cents, created_at, updated_at) VALUES (?, ?, 'mooring', "
                    "'annual', ?, 2025, 'terminated', ?, ?, ?, ?, ?, ?, ?, ?)",
              {id, marina_.ID(), ++numbers_, customer_, vessel_, calendar::Parse("2025-01-01"),
               calendar::Parse("2025-12-31"), calendar::Parse("2025-06-30"),
               amount == 0 ? store::Value() : store::Value(amount), now_, now_});
    return id;
  }

  void Items() {
    db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
      store::ReplaceOriginItems(c, tx, marina_,
                                {{"termination_penalty", penalty_}, {"termination_refund", refund_}},
                                now_);
    });
  }

  std::string vessel_, penalty_, refund_;
  int64_t numbers_ = 0;
};
VORLO_DB_SUITE(TerminationChargeTest);

TEST_P(TerminationChargeTest, ChargedOnceAsPenaltyOrRefund) {
  ExpectErr([&] { svc_->CreateTermination(ctx_, owner_, marina_.ID(), Contract(0), 1); },
            kErrNoTerminationAmount);
  std::string pen = Contract(12200);
  ExpectErr([&] { svc_->CreateTermination(ctx_, owner_, marina_.ID(), pen, 1); },
            kErrBillingItemMissing);
  Items();
  ExpectErr([&] { svc_->CreateTermination(ctx_, owner_, marina_.ID(), pen, 2); },
            kErrVersionMismatch);
  Detail d = svc_->CreateTermination(ctx_, owner_, marina_.ID(), pen, 1);
  EXPECT_EQ(d.charge.origin_type, "termination");
  EXPECT_EQ(d.charge.total_cents, 12200);
  EXPECT_EQ(d.charge.customer_id, customer_);
  EXPECT_EQ(d.charge.service_from.String(), "2025-06-30");
  ASSERT_EQ(d.lines.size(), 1u);
  EXPECT_EQ(d.lines[0].net_cents, 10000);
  EXPECT_EQ(d.lines[0].item_id, penalty_);
  EXPECT_EQ(d.lines[0].description, "Ormeggio");
  EXPECT_EQ(d.contract_code.empty(), false);
  ExpectErr([&] { svc_->CreateTermination(ctx_, owner_, marina_.ID(), pen, 1); },
            kErrOriginAlreadyCharged);

  // A refund corrects the contract's last positive charge and is charged once as well.
  std::string ref = Contract(-3000);
  db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
    CreateInput in;
    in.origin_type = "installment";
    in.origin_id = store::NewID();
    in.contract_id = ref;
    in.customer_id = customer_;
    in.lines = {LineInput{.net = 10000, .vat = 2200, .gross = 12200, .vat_rate_bp = 2200}};
    svc_->CreateTx(c, tx, marina_, owner_.Actor(), in);
  });
  ExpectErr([&] {
    svc_->CreateTermination(ctx_, Member(auth::Role::kOffice), marina_.ID(), ref, 1);
  }, auth::kErrForbidden);
  Detail r = svc_->CreateTermination(ctx_, owner_, marina_.ID(), ref, 1);
  EXPECT_EQ(r.charge.total_cents, -3000);
  ASSERT_TRUE(r.corrects.has_value());
  EXPECT_EQ(r.corrects->credited_cents, 3000) << "offset against the instalment charge";
  ExpectErr([&] { svc_->CreateTermination(ctx_, owner_, marina_.ID(), ref, 1); },
            kErrOriginAlreadyCharged);
}

TEST_P(TerminationChargeTest, ConcurrentCallsGiveOneCharge) {
  Items();
  std::string k = Contract(5000);
  std::atomic<int> ready{0}, won{0}, refused{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 2; ++i) {
    threads.emplace_back([&] {
      Context ctx;
      ready.fetch_add(1);
      while (ready.load() < 2) std::this_thread::yield();
      try {
        svc_->CreateTermination(ctx, owner_, marina_.ID(), k, 1);
        ++won;
      } catch (const Error& e) {
        if (errors::Is(e, kErrOriginAlreadyCharged)) {
          ++refused;
        } else {
          ADD_FAILURE() << e.what();
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(won.load(), 1);
  EXPECT_EQ(refused.load(), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM charges WHERE origin_type = 'termination'"), 1);
}

TEST_P(TerminationChargeTest, InstalmentChargesTakeACustomerButNoLines) {
  std::string other = store::NewID();
  db().Exec(ctx_, "INSERT INTO customers (id, marina_id, kind, company_name, fiscal_code, "
                  "created_at, updated_at) VALUES (?, ?, 'company', 'Vela Srl', 'X', ?, ?)",
            {other, marina_.ID(), now_, now_});
  std::string k = Contract(0);
  store::Charge inst = db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
    CreateInput in;
    in.origin_type = "installment";
    in.origin_id = store::NewID();
    in.contract_id = k;
    in.customer_id = customer_;
    in.lines = {LineInput{.net = 10000, .vat = 2200, .gross = 12200, .vat_rate_bp = 2200}};
    return svc_->CreateTx(c, tx, marina_, owner_.Actor(), in).charge;
  });
  EditInput lines;
  lines.lines = std::vector<ItemLine>{{.item_id = item_, .qty = 1000, .unit = 100}};
  ExpectErr([&] { svc_->Update(ctx_, owner_, marina_.ID(), inst.id, 1, lines); }, kErrImmutable);
  Detail moved = svc_->Update(ctx_, owner_, marina_.ID(), inst.id, 1,
                              EditInput{.customer_id = other});
  EXPECT_EQ(moved.charge.customer_id, other);
  EXPECT_EQ(moved.customer->display_name, "Vela Srl");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM outbox_events WHERE type = 'charge.changed'"), 1);
  // A customer of another marina is not found and changes nothing.
  ExpectErr([&] {
    svc_->Update(ctx_, owner_, marina_.ID(), inst.id, 2, EditInput{.customer_id = store::NewID()});
  }, auth::kErrNotFound);
}

// An adjustment of an instalment charge and another correction of it take the contract before
// the charge, so running together they never wait on each other in a circle.
TEST_P(TerminationChargeTest, CorrectionsOfAnInstalmentChargeLockTheContractFirst) {
  std::string k = Contract(0);
  store::Charge target = db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
    CreateInput in;
    in.origin_type = "installment";
    in.origin_id = store::NewID();
    in.contract_id = k;
    in.customer_id = customer_;
    in.lines = {LineInput{.net = 10000, .vat = 2200, .gross = 12200, .vat_rate_bp = 2200}};
    return svc_->CreateTx(c, tx, marina_, owner_.Actor(), in).charge;
  });
  Export(target.id);
  std::atomic<int> ready{0}, adjusted{0};
  std::thread a([&] {
    Context ctx;
    ready.fetch_add(1);
    while (ready.load() < 2) std::this_thread::yield();
    try {
      svc_->Adjust(ctx, owner_, marina_.ID(), target.id, 1,
                   AdjustInput{.mode = "delta",
                               .lines = {{.item_id = item_, .qty = -1000, .unit = 410}},
                               .reason = "sconto"});
      ++adjusted;
    } catch (const Error& e) {
      if (!errors::Is(e, kErrVersionMismatch)) ADD_FAILURE() << e.what();
    }
  });
  std::thread b([&] {
    Context ctx;
    ready.fetch_add(1);
    while (ready.load() < 2) std::this_thread::yield();
    try {
      db().RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
        CreateInput in;
        in.origin_type = "adjustment";
        in.origin_id = in.corrects_charge_id = target.id;
        in.correction_kind = "delta";
        in.contract_id = k;
        in.customer_id = customer_;
        in.lines = {LineInput{.net = -246, .vat = -54, .gross = -300, .vat_rate_bp = 2200}};
        svc_->CreateTx(c, tx, marina_, owner_.Actor(), in);
      });
    } catch (const Error& e) {
      ADD_FAILURE() << e.what();
    }
  });
  a.join();
  b.join();
  store::Charge after = store::GetCharge(ctx_, db(), marina_, target.id);
  EXPECT_EQ(after.credited_cents, 300 + 500 * adjusted.load());
}

}  // namespace
}  // namespace vorlo::charge
