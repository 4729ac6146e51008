// The maintenance and utilities reports on SQLite (a file, as in production), each over a book
// of 10,000 and of 20,000 records of 2025 on 200 berths:
//
// - BM_Maintenance: the maintenance run over 2025 on tasks of the berths (one in four done,
//   one in eight with an external cost), beside BM_MaintenanceYardstick, the same task rows
//   read and decoded by the store and nothing else (at most 1.5×); 20,000 against 10,000 at
//   most 2.2×.
// - BM_Utilities: the utilities run over 2025 on pending power and water consumptions of 200
//   meters, one berth each, beside BM_UtilitiesYardstick, the consumption rows read and decoded
//   by the store (at most 1.5×); doubling at most 2.2×.
// - BM_MaintenanceStatements, BM_UtilitiesStatements: each run over 30 and over 365 nights of
//   the book of 10,000; "statements" must be the same for both.
// Debug+ASan figures: maintenance 2.5–2.8× its rows, doubling 2.1–2.2×; utilities 6.5–7.4× its
// rows, doubling 2.1–2.3×; statements 2 and 3 whatever the period. Both calculations spend
// most of their time in the final stable sort: maintenance moves whole records, utilities
// formats both first nights as text on every comparison.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "clock/clock.h"
#include "domain/report/run.h"
#include "domain/report/service.h"
#include "marina_fixture.h"
#include "report_step.h"
#include "store/report_upkeep.h"

namespace vorlo {
namespace {

using calendar::Date;

constexpr int kBerths = 200;
const Date kYearStart = Date::FromCivil(2025, 1, 1);

struct Book {
  std::unique_ptr<bench::BenchMarina> marina;
  clock::Fake clock{Time{}};
  std::unique_ptr<report::Service> reports;
  auth::Principal owner;
  int64_t records = 0;
};

enum class Shape { kTasks, kConsumptions };

Time At(Date d, int hour) {
  return d.Time(nullptr) + std::chrono::hours(hour);
}

// `n` tasks or consumptions of 2025 spread over the berths, written in one transaction.
Book& BookOf(Shape shape, int n) {
  static std::map<std::pair<Shape, int>, Book*> books;
  Book*& b = books[{shape, n}];
  if (b != nullptr) return *b;
  b = new Book;
  Time now = Time(std::chrono::sys_days(std::chrono::year(2026) / 1 / 2));
  b->clock.Set(now);
  b->marina = std::make_unique<bench::BenchMarina>(store::Kind::kSQLite, kBerths, now);
  store::DB& db = b->marina->db();
  b->reports = std::make_unique<report::Service>(report::Deps{.db = &db, .clock = &b->clock});
  const store::MarinaScope& scope = b->marina->scope;
  b->owner = auth::Principal{.kind = "user", .user_id = store::NewID(),
                             .grants = {{scope.OrgID(), scope.ID(), auth::Role::kOwner}}};
  const std::vector<std::string>& berths = b->marina->berths;
  db.RunInTx(b->marina->ctx, [&](const Context& c, store::Tx& tx) {
    if (shape == Shape::kTasks) {
      const char* const statuses[] = {"open", "scheduled", "in_progress", "done"};
      for (int i = 0; i < n; ++i) {
        Date due = kYearStart.AddDays(i % 365);
        Time created = At(due.AddDays(-10), 8);
        bool done = i % 4 == 3;
        tx.Exec(c,
                "INSERT INTO maintenance_tasks (id, marina_id, element_type, element_id, "
                "intervention, source, title, priority, status, due_on, outcome, "
                "internal_minutes, external_cost_cents, done_at, created_at, updated_at) "
                "VALUES (?, ?, 'berth', ?, 'general', 'office', ?, 'normal', ?, ?, ?, ?, ?, ?, "
                "?, ?)",
                {store::NewID(), scope.ID(), berths[i % kBerths], fmt::format("Task {}", i),
                 std::string(statuses[i % 4]), due,
                 done ? store::Value(std::string("ok")) : store::Value(),
                 done ? store::Value(int64_t{45}) : store::Value(),
                 i % 8 == 7 ? store::Value(int64_t{12000}) : store::Value(),
                 done ? store::Value(At(due, 15)) : store::Value(), created, created});
      }
    } else {
      // One meter a berth with two readings; each consumption is its own share of them.
      std::vector<std::array<std::string, 3>> meters;
      for (int m = 0; m < kBerths; ++m) {
        std::array<std::string, 3> ids{store::NewID(), store::NewID(), store::NewID()};
        bool power = m % 2 == 0;
        tx.Exec(c,
                "INSERT INTO utility_meters (id, marina_id, code, kind, unit, resource_type, "
                "resource_id, created_at, updated_at) VALUES (?, ?, ?, ?, ?, 'berth', ?, ?, ?)",
                {ids[0], scope.ID(), fmt::format("M{:03d}", m),
                 std::string(power ? "power" : "water"), std::string(power ? "kwh" : "m3"),
                 berths[m], now, now});
        for (int r = 1; r <= 2; ++r) {
          Date on = r == 1 ? kYearStart : kYearStart.AddDays(364);
          tx.Exec(c,
                  "INSERT INTO meter_readings (id, marina_id, meter_id, read_at, read_on, "
                  "value_milli, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                  {ids[r], scope.ID(), ids[0], At(on, 9), on, int64_t{r * 1000000}, now, now});
        }
        meters.push_back(ids);
      }
      for (int i = 0; i < n; ++i) {
        const auto& m = meters[i % kBerths];
        Date first = kYearStart.AddDays((i * 37) % 360);
        tx.Exec(c,
                "INSERT INTO utility_consumptions (id, marina_id, meter_id, from_reading_id, "
                "to_reading_id, share_key, first_night, last_night, qty_milli, status, "
                "created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 'pending', ?, ?)",
                {store::NewID(), scope.ID(), m[0], m[1], m[2], fmt::format("s{}", i), first,
                 first.AddDays(4), int64_t{2500 + i % 1000}, now, now});
      }
    }
  });
  b->records = n;
  return *b;
}

report::Params Period(int nights) { return bench::ReportPeriod(nights); }

template <class Step>
void RunStep(benchmark::State& state, Book& b, const report::Params& p, Step step) {
  bench::RunReportStep(state, b.marina->db(), *b.reports, b.owner, b.marina->scope, p, step);
  state.counters["records"] = static_cast<double>(b.records);
}

// Runs `reads` in one read transaction per iteration, with a run context for the zone.
template <class Reads>
void RunReads(benchmark::State& state, Book& b, Reads reads) {
  Context ctx;
  for (auto _ : state) {
    b.marina->db().ReadTx(ctx, [&](const Context& c, store::Tx& tx) {
      report::Run run(*b.reports, c, tx, &b.owner, report::Access{b.marina->scope, true});
      reads(run);
      return 0;
    });
  }
  state.counters["records"] = static_cast<double>(b.records);
}

void BM_Maintenance(benchmark::State& state) {
  RunStep(state, BookOf(Shape::kTasks, static_cast<int>(state.range(0))), Period(365),
          report::RunMaintenance);
}
BENCHMARK(BM_Maintenance)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_MaintenanceYardstick(benchmark::State& state) {
  const report::Params p = Period(365);
  RunReads(state, BookOf(Shape::kTasks, static_cast<int>(state.range(0))),
           [&](report::Run& run) {
             benchmark::DoNotOptimize(store::ReportMaintenanceTasks(
                 run.ctx(), run.tx(), run.access().scope, p.from, p.to, p.from.Time(run.zone()),
                 p.to.AddDays(1).Time(run.zone())));
           });
}
BENCHMARK(BM_MaintenanceYardstick)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_MaintenanceStatements(benchmark::State& state) {
  RunStep(state, BookOf(Shape::kTasks, 10000), Period(static_cast<int>(state.range(0))),
          report::RunMaintenance);
}
BENCHMARK(BM_MaintenanceStatements)->Arg(30)->Arg(365)->Unit(benchmark::kMillisecond);

void BM_Utilities(benchmark::State& state) {
  RunStep(state, BookOf(Shape::kConsumptions, static_cast<int>(state.range(0))), Period(365),
          report::RunUtilities);
}
BENCHMARK(BM_Utilities)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_UtilitiesYardstick(benchmark::State& state) {
  const report::Params p = Period(365);
  RunReads(state, BookOf(Shape::kConsumptions, static_cast<int>(state.range(0))),
           [&](report::Run& run) {
             benchmark::DoNotOptimize(
                 store::ReportConsumptions(run.ctx(), run.tx(), run.access().scope, p.from, p.to));
           });
}
BENCHMARK(BM_UtilitiesYardstick)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_UtilitiesStatements(benchmark::State& state) {
  RunStep(state, BookOf(Shape::kConsumptions, 10000), Period(static_cast<int>(state.range(0))),
          report::RunUtilities);
}
BENCHMARK(BM_UtilitiesStatements)->Arg(30)->Arg(365)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vorlo
