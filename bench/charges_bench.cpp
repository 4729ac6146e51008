// Charge store reads and the export flip on SQLite (a file, as in production):
//
// - ListCharges over the 100,000 charges of one marina, page by page (limit 50): each page
//   should cost at most about three GetCharge calls.
// - ExportableCharges + MarkExported of 10,000 charges (rolled back after each iteration): the
//   statement count must not grow with the number of charges (1 + 20 chunks of 500).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "migrations/runner.h"
#include "statement_counter.h"
#include "store/charge_exports.h"
#include "store/charges.h"
#include "store/db/db.h"
#include "store/db/testdb.h"

namespace vorlo {
namespace {

constexpr int kBenchCharges = 100000;
constexpr int kBenchExportable = 10000;

struct ChargeBook {
  std::unique_ptr<store::TestDB> db;
  store::MarinaScope scope;
  std::vector<std::string> ids;
};

// 100,000 charges with one line each; the last 10,000 issued in April 2026 and still to be
// invoiced, the others issued earlier and exported.
ChargeBook& Charges() {
  static ChargeBook* book = [] {
    auto* b = new ChargeBook;
    Context ctx;
    b->db = std::make_unique<store::TestDB>(store::Kind::kSQLite, true);
    store::DB& db = b->db->db();
    migrations::Migrate(ctx, db);
    Time now = store::UTC(std::chrono::system_clock::now());
    std::string org = store::NewID(), marina = store::NewID(), customer = store::NewID();
    db.Exec(ctx, "INSERT INTO organizations (id, name, created_at, updated_at) VALUES (?, 'O', ?, ?)",
            {org, now, now});
    db.Exec(ctx,
            "INSERT INTO marinas (id, organization_id, slug, name, created_at, updated_at) "
            "VALUES (?, ?, 'bench', 'Bench', ?, ?)",
            {marina, org, now, now});
    db.Exec(ctx,
            "INSERT INTO customers (id, marina_id, kind, last_name, created_at, updated_at) "
            "VALUES (?, ?, 'person', 'Rossi', ?, ?)",
            {customer, marina, now, now});
    b->scope = store::MarinaScope::Unchecked(marina, org);
    db.RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
      for (int i = 0; i < kBenchCharges; ++i) {
        store::Charge ch;
        ch.id = store::NewID();
        ch.marina_id = marina;
        ch.number = fmt::format("A2026-{:06d}", i + 1);
        ch.customer_id = customer;
        ch.origin_type = "manual";
        ch.origin_id = ch.id;
        bool open = i >= kBenchCharges - kBenchExportable;
        ch.issued_on = calendar::Date::FromCivil(2026, open ? 4 : 3, 1 + i % 28);
        ch.due_on = ch.issued_on.AddDays(30);
        ch.total_cents = 12200;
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
        l.gross_cents = 12200;
        l.vat_rate_bp = 2200;
        l.created_at = l.updated_at = now;
        store::InsertCharge(c, tx, ch, {l});
        b->ids.push_back(ch.id);
      }
      tx.Exec(c, "UPDATE charges SET invoicing_status = 'exported' WHERE issued_on < ?",
              {calendar::Date::FromCivil(2026, 4, 1)});
    });
    return b;
  }();
  return *book;
}

void BM_GetCharge(benchmark::State& state) {
  ChargeBook& b = Charges();
  Context ctx;
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        store::GetCharge(ctx, b.db->db(), b.scope, b.ids[(i++ * 7919) % b.ids.size()]));
  }
}
BENCHMARK(BM_GetCharge)->Unit(benchmark::kMicrosecond);

// One iteration walks every page; the per-page time is "s_per_page".
void BM_ListChargesPages(benchmark::State& state) {
  ChargeBook& b = Charges();
  Context ctx;
  int64_t pages = 0;
  for (auto _ : state) {
    std::string cursor;
    do {
      store::Page<store::Charge> p = store::ListCharges(ctx, b.db->db(), b.scope, {}, cursor, 50);
      cursor = p.next_cursor;
      ++pages;
    } while (!cursor.empty());
  }
  state.counters["s_per_page"] = benchmark::Counter(
      static_cast<double>(pages), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ListChargesPages)->Unit(benchmark::kMillisecond)->Iterations(1);

// Selects the April charges with the lock flag and flips them, then rolls back.
void BM_ExportableAndMarkExported(benchmark::State& state) {
  ChargeBook& b = Charges();
  Context ctx;
  store::ExportSelection sel;
  sel.period_from = calendar::Date::FromCivil(2026, 4, 1);
  sel.period_to = calendar::Date::FromCivil(2026, 4, 30);
  int64_t statements = 0, flipped = 0;
  for (auto _ : state) {
    try {
      b.db->db().RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
        bench::StatementCounter counter(tx);
        std::vector<store::Charge> charges =
            store::ExportableCharges(c, counter, b.scope, 20000, sel, true);
        std::vector<std::string> ids;
        ids.reserve(charges.size());
        for (const store::Charge& ch : charges) ids.push_back(ch.id);
        flipped = static_cast<int64_t>(
            store::MarkExported(c, counter, b.scope, ids, store::NewID(), store::UTC(std::chrono::system_clock::now()))
                .size());
        statements += counter.statements;
        throw Error("roll back");
      });
    } catch (const Error&) {
    }
  }
  state.counters["charges"] = static_cast<double>(flipped);
  state.counters["statements"] =
      benchmark::Counter(static_cast<double>(statements), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ExportableAndMarkExported)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vorlo
