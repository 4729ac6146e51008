// Matching one payment to many charges on SQLite (a file, as in production): the ledger locks
// the payment and the charges, then inserts one match and moves one charge per charge, and
// moves the payment's allocated amount once. The statement count must grow by at most a
// constant per charge ("statements" against "charges"); each iteration is rolled back.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "marina_fixture.h"
#include "statement_counter.h"
#include "store/charges.h"
#include "store/db/db.h"
#include "store/locks.h"
#include "store/payment_matches.h"
#include "store/payments.h"

namespace vorlo {
namespace {

// Times one transaction that matches a payment to 500 charges, and counts its statements. Book
// seeds the database on its first call and hands the same payment and charge ids to later runs. An
// iteration locks the rows, records the matches, moves the amounts, and then throws on purpose so
// that the writes are undone. The next iteration therefore starts from the same open charges,
// which keeps the iterations comparable.
constexpr int kMatchedCharges = 500;
// Gross of one charge in cents: 10000 net plus 2200 VAT, which is 22% or 2200 basis points. Book
// writes those parts as literals, so change them together with this value or the charge no longer
// adds up.
constexpr int64_t kMatchedChargeCents = 12200;

struct PaymentBook {
  std::unique_ptr<bench::BenchMarina> marina;
  store::MarinaScope scope;
  std::string payment_id;
  std::vector<std::string> charge_ids;
};

// One marina with 500 open charges of 122.00 and one bank transfer that pays them all.
PaymentBook& Book() {
  // Built once and held by a pointer that is not deleted, so the fixture's destructor does not run
  // at process exit. The library may call the benchmark function several times while it settles
  // the iteration count, and those calls share this one book.
  static PaymentBook* book = [] {
    auto* b = new PaymentBook;
    Time now = store::UTC(std::chrono::system_clock::now());
    b->marina = std::make_unique<bench::BenchMarina>(store::Kind::kSQLite, 0, now);
    Context& ctx = b->marina->ctx;
    store::DB& db = b->marina->db();
    std::string marina = b->marina->scope.ID(), customer = store::NewID();
    db.Exec(ctx,
            "INSERT INTO customers (id, marina_id, kind, last_name, created_at, updated_at) "
            "VALUES (?, ?, 'person', 'Rossi', ?, ?)",
            {customer, marina, now, now});
    b->scope = b->marina->scope;
    db.RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
      for (int i = 0; i < kMatchedCharges; ++i) {
        store::Charge ch;
        ch.id = store::NewID();
        ch.marina_id = marina;
        ch.number = fmt::format("A2026-{:06d}", i + 1);
        ch.customer_id = customer;
        ch.origin_type = "manual";
        ch.origin_id = ch.id;
        ch.issued_on = calendar::Date::FromCivil(2026, 3, 1);
        ch.due_on = ch.issued_on.AddDays(30);
        ch.total_cents = kMatchedChargeCents;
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
        l.gross_cents = kMatchedChargeCents;
        l.vat_rate_bp = 2200;
        l.created_at = l.updated_at = now;
        store::InsertCharge(c, tx, ch, {l});
        b->charge_ids.push_back(ch.id);
      }
      store::Payment p;
      p.id = store::NewID();
      p.marina_id = marina;
      p.number = "P2026-000001";
      p.customer_id = customer;
      p.kind = "payment";
      p.method = "bank_transfer";
      p.source = "manual";
      // 500 × 12200 = 6,100,000 cents, exactly the sum of the charges, so the payment covers them
      // with nothing left over.
      p.amount_cents = kMatchedChargeCents * kMatchedCharges;
      p.received_on = calendar::Date::FromCivil(2026, 3, 10);
      p.created_at = p.updated_at = now;
      store::InsertPayment(c, tx, p);
      b->payment_id = p.id;
    });
    return b;
  }();
  return *book;
}

void BM_MatchPaymentToCharges(benchmark::State& state) {
  PaymentBook& b = Book();
  Context ctx;
  int64_t statements = 0, matched = 0;
  for (auto _ : state) {
    try {
      b.marina->db().RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
        // Passed to the store calls in place of the transaction, so that the locks, inserts and
        // updates below are counted.
        bench::StatementCounter counter(tx);
        Time now = store::UTC(std::chrono::system_clock::now());
        store::Payment p = store::LockPayment(c, counter, b.scope, b.payment_id);
        std::vector<store::Charge> charges =
            store::LockChargesSorted(c, counter, b.scope, b.charge_ids);
        // Set afresh here, so "charges" reports one transaction, while statements adds up over the
        // iterations.
        matched = 0;
        int64_t allocated = 0;
        for (const store::Charge& ch : charges) {
          store::PaymentMatch m;
          m.id = store::NewID();
          m.marina_id = p.marina_id;
          m.payment_id = p.id;
          m.charge_id = ch.id;
          // The full 12200 in each iteration, because the payments of the previous one were rolled
          // back.
          m.amount_cents = ch.ResidualCents();
          m.created_at = now;
          store::InsertPaymentMatch(c, counter, m);
          if (!store::AddChargePaid(c, counter, b.scope, ch.id, m.amount_cents, now).ok) {
            throw Error("bench: charge refused");
          }
          allocated += m.amount_cents;
          ++matched;
        }
        if (!store::AddPaymentAllocated(c, counter, b.scope, p.id, allocated, now)) {
          throw Error("bench: payment refused");
        }
        statements += counter.statements;
        // Leaving by an exception makes RunInTx roll back. A normal return would commit, and the
        // next iteration would find the charges already paid.
        throw Error("roll back");
      });
    } catch (const Error& e) {
      // The planned exception is recognised by its text, so this string must stay equal to the one
      // thrown above. Other errors mark the benchmark as failed.
      if (std::string_view(e.what()) != "roll back") state.SkipWithError(e.what());
    }
  }
  state.counters["charges"] = static_cast<double>(matched);
  // kAvgIterations divides the sum by the iterations, giving statements per transaction, to be
  // read beside "charges".
  state.counters["statements"] =
      benchmark::Counter(static_cast<double>(statements), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_MatchPaymentToCharges)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vorlo
