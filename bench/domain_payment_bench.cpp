// The payments ledger on SQLite (a file, as in production). Matching one payment to 500
// charges through the service (locks of parents, payment and charges, the guarded updates,
// one match row per charge, the VAT buckets in one read, the split, audit and events) beside
// a raw SQL transaction that writes the same rows; the statement count of the service must
// grow by a constant per charge ("statements" against "charges"). A page of 200 payments in
// list form beside a plain SELECT of the same rows. Every write is rolled back.
#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "clock/clock.h"
#include "domain/audit/audit.h"
#include "domain/event/outbox.h"
#include "domain/payment/service.h"
#include "marina_fixture.h"
#include "statement_counter.h"
#include "store/charges.h"
#include "store/payments.h"

namespace vorlo {
namespace {

constexpr int kCharges = 500;
constexpr int kListed = 600;
constexpr int64_t kChargeCents = 12200;

struct Ledger {
  std::unique_ptr<bench::BenchMarina> marina;
  clock::Fake clock{Time{}};
  std::unique_ptr<audit::Writer> audit;
  std::unique_ptr<event::Outbox> outbox;
  std::unique_ptr<payment::Service> pay;
  auth::Principal owner;
  std::string payment_id;
  std::vector<std::string> charge_ids;
};

// 500 open charges of 122.00 (one 22 % line each), a bank transfer paying them all, and 600
// small payments to list.
Ledger& Book() {
  static Ledger* book = [] {
    auto* b = new Ledger;
    Time now = store::UTC(std::chrono::system_clock::now());
    b->clock.Set(now);
    b->marina = std::make_unique<bench::BenchMarina>(store::Kind::kSQLite, 0, now);
    b->audit = std::make_unique<audit::Writer>(b->clock);
    b->outbox = std::make_unique<event::Outbox>(b->clock);
    b->pay = std::make_unique<payment::Service>(payment::Deps{.db = &b->marina->db(),
                                                              .clock = &b->clock,
                                                              .audit = b->audit.get(),
                                                              .outbox = b->outbox.get()});
    b->owner = auth::Principal{
        .kind = "user",
        .user_id = store::NewID(),
        .grants = {{b->marina->scope.OrgID(), b->marina->scope.ID(), auth::Role::kOwner}}};
    Context& ctx = b->marina->ctx;
    store::DB& db = b->marina->db();
    std::string marina = b->marina->scope.ID(), customer = store::NewID();
    db.Exec(ctx, "INSERT INTO users (id, email, name, created_at, updated_at) VALUES "
                 "(?, 'bench@porto.it', 'Bench', ?, ?)",
            {b->owner.user_id, now, now});
    db.Exec(ctx,
            "INSERT INTO customers (id, marina_id, kind, last_name, created_at, updated_at) "
            "VALUES (?, ?, 'person', 'Rossi', ?, ?)",
            {customer, marina, now, now});
    db.RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
      for (int i = 0; i < kCharges; ++i) {
        store::Charge ch;
        ch.id = store::NewID();
        ch.marina_id = marina;
        ch.number = fmt::format("A2026-{:06d}", i + 1);
        ch.customer_id = customer;
        ch.origin_type = "manual";
        ch.origin_id = ch.id;
        ch.issued_on = calendar::Date::FromCivil(2026, 3, 1);
        ch.due_on = ch.issued_on.AddDays(30);
        ch.total_cents = kChargeCents;
        ch.net_cents = 10000;
        ch.vat_cents = 2200;
        ch.created_at = ch.updated_at = now;
        store::ChargeLine l;
        l.id = store::NewID();
        l.marina_id = marina;
        l.charge_id = ch.id;
        l.seq = 1;
        l.net_cents = 10000;
        l.vat_cents = 2200;
        l.gross_cents = kChargeCents;
        l.vat_rate_bp = 2200;
        l.created_at = l.updated_at = now;
        store::InsertCharge(c, tx, ch, {l});
        b->charge_ids.push_back(ch.id);
      }
      for (int i = 0; i <= kListed; ++i) {
        store::Payment p;
        p.id = store::NewID();
        p.marina_id = marina;
        p.number = fmt::format("P2026-{:06d}", i + 1);
        p.customer_id = customer;
        p.kind = "payment";
        p.method = "bank_transfer";
        p.source = "manual";
        p.amount_cents = i == 0 ? kChargeCents * kCharges : 1000 + i;
        p.received_on = calendar::Date::FromCivil(2026, 3, 10);
        p.created_at = p.updated_at = now;
        store::InsertPayment(c, tx, p);
        if (i == 0) b->payment_id = p.id;
      }
    });
    return b;
  }();
  return *book;
}

void RolledBack(benchmark::State& state, const std::function<void(const Context&, store::Tx&)>& fn) {
  Ledger& b = Book();
  try {
    b.marina->db().RunInTx(Context(), [&](const Context& c, store::Tx& tx) {
      fn(c, tx);
      throw Error("roll back");
    });
  } catch (const Error& e) {
    if (std::string_view(e.what()) != "roll back") state.SkipWithError(e.what());
  }
}

void BM_ServiceMatchesFiveHundredCharges(benchmark::State& state) {
  Ledger& b = Book();
  std::vector<payment::MatchInput> list;
  for (const std::string& id : b.charge_ids) list.push_back({id, kChargeCents});
  int64_t statements = 0;
  for (auto _ : state) {
    RolledBack(state, [&](const Context& c, store::Tx& tx) {
      bench::StatementCounter counter(tx);
      b.pay->MatchTx(c, counter, b.marina->scope, b.owner.Actor(), b.payment_id, list);
      statements += counter.statements;
    });
  }
  state.counters["charges"] = kCharges;
  state.counters["statements"] =
      benchmark::Counter(static_cast<double>(statements), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ServiceMatchesFiveHundredCharges)->Unit(benchmark::kMillisecond);

// The same rows written by hand: one match and one charge update per charge, the payment once.
void BM_RawSQLWritesTheSameRows(benchmark::State& state) {
  Ledger& b = Book();
  std::string marina = b.marina->scope.ID();
  for (auto _ : state) {
    RolledBack(state, [&](const Context& c, store::Tx& tx) {
      Time now = store::UTC(std::chrono::system_clock::now());
      for (const std::string& id : b.charge_ids) {
        tx.Exec(c,
                "INSERT INTO payment_matches (id, marina_id, payment_id, charge_id, "
                "amount_cents, created_by_actor, created_at) VALUES (?, ?, ?, ?, ?, 'user', ?)",
                {store::NewID(), marina, b.payment_id, id, kChargeCents, now});
        tx.Exec(c,
                "UPDATE charges SET paid_amount_cents = paid_amount_cents + ?, "
                "payment_status = 'paid', version = version + 1, updated_at = ? "
                "WHERE marina_id = ? AND id = ?",
                {kChargeCents, now, marina, id});
      }
      tx.Exec(c,
              "UPDATE payments SET allocated_cents = allocated_cents + ?, version = version + 1, "
              "vat_split = ?, updated_at = ? WHERE marina_id = ? AND id = ?",
              {kChargeCents * kCharges,
               std::string(R"([{"vat_rate_bp":2200,"net_cents":5000000,"vat_cents":1100000,)"
                           R"("gross_cents":6100000}])"),
               now, marina, b.payment_id});
    });
  }
}
BENCHMARK(BM_RawSQLWritesTheSameRows)->Unit(benchmark::kMillisecond);

void BM_ListPaymentsPage(benchmark::State& state) {
  Ledger& b = Book();
  Context ctx;
  for (auto _ : state) {
    payment::PaymentPage page =
        b.pay->List(ctx, b.owner, b.marina->scope.ID(), "", 200, store::PaymentFilter{});
    benchmark::DoNotOptimize(page);
  }
}
BENCHMARK(BM_ListPaymentsPage)->Unit(benchmark::kMicrosecond);

void BM_PlainSelectOfAPage(benchmark::State& state) {
  Ledger& b = Book();
  Context ctx;
  for (auto _ : state) {
    std::vector<store::Payment> rows;
    std::string marina = b.marina->scope.ID();
    store::Value args[] = {marina};
    b.marina->db().QueryEach(
        ctx,
        fmt::format("SELECT {} FROM payments WHERE marina_id = ? ORDER BY id DESC LIMIT 201",
                    store::ColumnList(store::kPaymentColumns)),
        args, [&](const store::Row& r) { rows.push_back(store::ScanPayment(r)); });
    benchmark::DoNotOptimize(rows);
  }
}
BENCHMARK(BM_PlainSelectOfAPage)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vorlo
