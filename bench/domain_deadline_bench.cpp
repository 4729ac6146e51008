// The deadline engine on SQLite (a file, as in production):
//
// - SyncMarina over 20,000 derived sources (20,000 contracts, each a "contract_end") whose
//   deadlines are already stored, read through the engine's ten real source queries: with
//   nothing changed the sync runs eleven source statements (the concession runs two;
//   "source_statements" counter), reads the stored rows once and opens no write transaction
//   (the result's counts and the audit rows stay at zero). Set beside a run in which 1 % of
//   the contracts (200) moved their end date, changed outside the timing.
// - ListDeadlines of 50,000 rows walked page by page (limit 50; the per-page time is
//   "s_per_page") beside the first page alone.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "domain/audit/actor.h"
#include "domain/deadline/service.h"
#include "store/deadline_sources.h"
#include "marina_fixture.h"
#include "page_counters.h"

namespace vorlo {
namespace {

constexpr int kDlSources = 20000;
constexpr int kDlChanged = kDlSources / 100;
constexpr int kDlListed = 50000;
const Time kDlNow = Time(std::chrono::seconds(1750000000));

calendar::Date DlDay(int d) { return calendar::Date::FromCivil(2026, 1, 1).AddDays(d); }

// Passes statements on to `inner` and counts them.
class DlCountingRunner final : public store::Runner {
 public:
  DlCountingRunner(store::Runner& inner, int64_t& count) : inner_(inner), count_(count) {}
  store::Kind kind() const override { return inner_.kind(); }

 protected:
  store::ExecResult DoExec(const Context& ctx, std::string_view sql,
                           std::span<const store::Value> args) override {
    ++count_;
    return inner_.Exec(ctx, sql, args);
  }
  void DoQuery(const Context& ctx, std::string_view sql, std::span<const store::Value> args,
               const store::RowFunc& fn) override {
    ++count_;
    inner_.QueryEach(ctx, sql, args, fn);
  }

 private:
  store::Runner& inner_;
  int64_t& count_;
};

struct DlSyncBook {
  bench::BenchMarina m{store::Kind::kSQLite, 0, kDlNow};
  clock::Fake clock{kDlNow};
  audit::Writer audit{clock};
  event::Outbox outbox{clock};
  std::unique_ptr<deadline::Service> svc;
  int64_t source_statements = 0;
  std::vector<std::string> contracts;

  DlSyncBook() {
    m.db().RunInTx(m.ctx, [&](const Context& c, store::Tx& tx) {
      for (int i = 0; i < kDlSources; ++i) {
        contracts.push_back(store::NewID());
        tx.Exec(c,
                "INSERT INTO contracts (id, marina_id, kind, term, number, year, status, "
                "vessel_id, starts_on, ends_on, policy, created_at, updated_at) VALUES "
                "(?, ?, 'mooring', 'annual', ?, 2026, 'active', ?, ?, ?, '{}', ?, ?)",
                {contracts.back(), m.scope.ID(), int64_t{i + 1}, m.vessel_id, DlDay(-365),
                 DlDay(i % 365), kDlNow, kDlNow});
      }
    });
    deadline::Deps deps;
    deps.db = &m.db();
    deps.clock = &clock;
    deps.audit = &audit;
    deps.outbox = &outbox;
    // Every real source query, each through a runner that counts its statements.
    for (deadline::SourceFunc fn :
         std::vector<deadline::SourceFunc>{
             store::ContractEndSources, store::InstallmentSources,
             store::HolderInstallmentSources, store::RightEndSources, store::MandateEndSources,
             store::ConcessionSources, store::RenewalDeadlineSources, store::WaitlistOfferSources,
             store::FailedDocumentSources, store::SignatureExpirySources}) {
      deps.sources.push_back([this, fn](const Context& ctx, store::Runner& r,
                                        const store::MarinaScope& scope) {
        DlCountingRunner counting(r, source_statements);
        return fn(ctx, counting, scope);
      });
    }
    svc = std::make_unique<deadline::Service>(std::move(deps));
    Sync();  // stores the 20,000 deadlines
  }

  deadline::SyncResult Sync() { return svc->SyncMarina(m.ctx, m.scope, audit::SystemActor()); }
  int64_t AuditRows() {
    return m.db().QueryRow(m.ctx, "SELECT COUNT(*) FROM audit_log")->Int(0);
  }
};

DlSyncBook& DlSync() {
  static DlSyncBook* book = new DlSyncBook();
  return *book;
}

void BM_DlSyncUnchanged(benchmark::State& state) {
  DlSyncBook& b = DlSync();
  int64_t audit_before = b.AuditRows();
  int64_t statements = b.source_statements;
  int64_t written = 0;
  for (auto _ : state) {
    deadline::SyncResult r = b.Sync();
    written += r.created + r.updated + r.closed;
  }
  if (written != 0 || b.AuditRows() != audit_before) state.SkipWithError("the sync wrote");
  state.counters["source_statements"] = benchmark::Counter(
      static_cast<double>(b.source_statements - statements), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_DlSyncUnchanged)->Unit(benchmark::kMillisecond);

void BM_DlSyncOnePercentChanged(benchmark::State& state) {
  DlSyncBook& b = DlSync();
  int shift = 0;
  int64_t updated = 0;
  for (auto _ : state) {
    state.PauseTiming();
    shift = shift == 0 ? 1 : 0;
    b.m.db().RunInTx(b.m.ctx, [&](const Context& c, store::Tx& tx) {
      for (int i = 0; i < kDlChanged; ++i) {
        size_t k = static_cast<size_t>(i) * (kDlSources / kDlChanged);
        tx.Exec(c, "UPDATE contracts SET ends_on = ? WHERE id = ?",
                {DlDay(static_cast<int>(k % 365) + shift), b.contracts[k]});
      }
    });
    state.ResumeTiming();
    updated = b.Sync().updated;
  }
  if (updated != kDlChanged) state.SkipWithError("not every changed source was updated");
  state.counters["updated"] = static_cast<double>(updated);
}
BENCHMARK(BM_DlSyncOnePercentChanged)->Unit(benchmark::kMillisecond);

struct DlListBook {
  bench::BenchMarina m{store::Kind::kSQLite, 0, kDlNow};

  DlListBook() {
    m.db().RunInTx(m.ctx, [&](const Context& c, store::Tx& tx) {
      for (int i = 0; i < kDlListed; ++i) {
        store::Deadline d;
        d.id = store::NewID();
        d.marina_id = m.scope.ID();
        d.source_type = "contract";
        d.source_id = store::NewID();
        d.kind = "contract_end";
        d.vessel_id = m.vessel_id;
        d.due_on = DlDay(i % 730);
        d.status = "open";
        d.notified_at = store::JSON("[]");
        d.created_at = d.updated_at = kDlNow;
        store::InsertDeadline(c, tx, d);
      }
    });
  }
};

DlListBook& DlList() {
  static DlListBook* book = new DlListBook();
  return *book;
}

// One iteration walks every page of limit 50.
void BM_DlListDeadlinesPages(benchmark::State& state) {
  DlListBook& b = DlList();
  int64_t pages = 0, rows = 0;
  for (auto _ : state) {
    store::DeadlineFilter f;
    rows = 0;
    do {
      store::Page<store::Deadline> p = store::ListDeadlines(b.m.ctx, b.m.db(), b.m.scope, 50, f);
      f.cursor = p.next_cursor;
      rows += static_cast<int64_t>(p.items.size());
      ++pages;
    } while (!f.cursor.empty());
  }
  bench::SetPageCounters(state, pages, rows);
}
BENCHMARK(BM_DlListDeadlinesPages)->Unit(benchmark::kMillisecond);

void BM_DlListDeadlinesFirstPage(benchmark::State& state) {
  DlListBook& b = DlList();
  for (auto _ : state) {
    benchmark::DoNotOptimize(store::ListDeadlines(b.m.ctx, b.m.db(), b.m.scope, 50, {}));
  }
}
BENCHMARK(BM_DlListDeadlinesFirstPage)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vorlo
