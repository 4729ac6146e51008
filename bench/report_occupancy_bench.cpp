// The occupancy-side reports on SQLite (a file, as in production), over a harbour of 500 berths
// booked through 2025 in confirmed transits of 7 nights with one free night between them (45
// stays and 315 nights a berth):
//
// - BM_Occupancy, BM_Efficiency, BM_BerthRevenue: each run step over the 365 nights of 2025
//   inside one read transaction, beside BM_PlainSelectAndDecode, the night and allocation rows
//   of the same period read and decoded by the store and nothing else (the yardstick: each at
//   most 1.5×). Argument: the number of berths; 1,000 against 500 must cost at most 2.2×.
//   "statements" counts what a run sends.
// - BM_OccupancyStatements: the occupancy run over 30 and over 365 nights; "statements" must
//   be the same for both.
// - BM_Suggest: the swap search over 1,000 and 2,000 listed allocations on one map (at most
//   4.4× for double: the pair search is quadratic).
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "clock/clock.h"
#include "domain/report/occupancy_run.h"
#include "domain/report/run.h"
#include "domain/report/service.h"
#include "domain/report/swap/swap.h"
#include "marina_fixture.h"
#include "statement_counter.h"
#include "store/report_occupancy.h"

namespace vorlo {
namespace {

using calendar::Date;

constexpr int kStayNights = 7;
constexpr int kStride = kStayNights + 1;
constexpr int kVessels = 40;

const Date kYearStart = Date::FromCivil(2025, 1, 1);

struct Harbour {
  std::unique_ptr<bench::BenchMarina> marina;
  clock::Fake clock{Time{}};
  std::unique_ptr<report::Service> reports;
  auth::Principal owner;
  int64_t allocations = 0;
};

// `berths` berths of 12.00×4.00 m, 40 vessels from 8.00×3.00 to 11.90×3.98 m, and on every
// berth a confirmed transit of 7 nights every 8 days of 2025, each with its contract and line.
// Written in four statements a berth.
Harbour& Book(int berths) {
  static std::map<int, Harbour*> books;
  Harbour*& h = books[berths];
  if (h != nullptr) return *h;
  h = new Harbour;
  Time now = Time(std::chrono::sys_days(std::chrono::year(2026) / 1 / 2));
  h->clock.Set(now);
  h->marina = std::make_unique<bench::BenchMarina>(store::Kind::kSQLite, berths, now);
  store::DB& db = h->marina->db();
  h->reports = std::make_unique<report::Service>(report::Deps{.db = &db, .clock = &h->clock});
  const store::MarinaScope& scope = h->marina->scope;
  h->owner = auth::Principal{.kind = "user", .user_id = store::NewID(),
                             .grants = {{scope.OrgID(), scope.ID(), auth::Role::kOwner}}};
  db.RunInTx(h->marina->ctx, [&](const Context& c, store::Tx& tx) {
    const std::string customer = store::NewID();
    tx.Exec(c, "INSERT INTO customers (id, marina_id, kind, last_name, created_at, updated_at)"
               " VALUES (?, ?, 'person', 'Rossi', ?, ?)",
            {customer, scope.ID(), now, now});
    std::vector<std::string> vessels;
    for (int v = 0; v < kVessels; ++v) {
      vessels.push_back(store::NewID());
      tx.Exec(c, "INSERT INTO vessels (id, marina_id, name, loa_cm, beam_cm, created_at,"
                 " updated_at) VALUES (?, ?, ?, ?, ?, ?, ?)",
              {vessels.back(), scope.ID(), fmt::format("V{}", v), 800 + v * 10, 300 + v * 2,
               now, now});
    }
    int64_t number = 0;
    const int stays = (365 - kStayNights) / kStride + 1;
    for (const std::string& berth : h->marina->berths) {
      std::vector<std::string> allocs =
          h->marina->AddSoldStays(c, tx, now, berth, customer, vessels, kYearStart, kStayNights,
                                  kStride, stays, number);
      store::Statement nights(
          "INSERT INTO berth_occupancies (marina_id, berth_id, night, allocation_id, kind,"
          " expires_at) VALUES ");
      for (size_t k = 0; k < allocs.size(); ++k) {
        const Date first = kYearStart.AddDays(static_cast<int64_t>(k) * kStride);
        for (int n = 0; n < kStayNights; ++n) {
          nights.Add(k == 0 && n == 0 ? "(?, ?, ?, ?, 'transit', NULL)"
                                      : ", (?, ?, ?, ?, 'transit', NULL)",
                     {scope.ID(), berth, first.AddDays(n), allocs[k]});
        }
      }
      tx.Exec(c, nights);
      h->allocations += static_cast<int64_t>(allocs.size());
    }
  });
  return *h;
}

report::Params Period(int nights) {
  report::Params p;
  p.from = kYearStart.AddDays(151);  // 1 June, so 30 nights fall inside the year
  if (nights >= 365) p.from = kYearStart;
  p.to = p.from.AddDays(nights - 1);
  return p;
}

// The harbour of `berths` berths, read as the benchmarks read it until two seconds have passed
// since it was written. Just after the seeding its reads run slower for about a second (the
// plain read took 250–265 ms as a program's first benchmark and 136–141 ms after the report
// had run; the report 283–285 ms, then 167–187 ms): whichever of a figure and its yardstick
// came first paid that, so both now meet the settled harbour.
Harbour& Warm(int berths) {
  static std::map<int, bool> warm;
  Harbour& h = Book(berths);
  if (warm[berths]) return h;
  warm[berths] = true;
  Context ctx;
  const report::Params p = Period(365);
  const auto start = std::chrono::steady_clock::now();
  for (int round = 0; round < 3 || std::chrono::steady_clock::now() - start < std::chrono::seconds(2);
       ++round) {
    h.marina->db().ReadTx(ctx, [&](const Context& c, store::Tx& tx) {
      auto nights = store::ReportBerthNights(c, tx, h.marina->scope, p.from, p.to);
      auto allocs = store::ReportAllocations(c, tx, h.marina->scope, p.from, p.to);
      report::Run run(*h.reports, c, tx, &h.owner, report::Access{h.marina->scope, true});
      auto r = report::RunOccupancy(run, p);
      benchmark::DoNotOptimize(nights);
      benchmark::DoNotOptimize(allocs);
      benchmark::DoNotOptimize(r);
      return 0;
    });
  }
  return h;
}

// Runs `step` over the period in one read transaction per iteration, as the frame does; the
// statements of the last run in "statements".
template <class Step>
void RunStep(benchmark::State& state, int berths, int nights, Step step) {
  Harbour& h = Warm(berths);
  Context ctx;
  const report::Params p = Period(nights);
  int64_t statements = 0;
  for (auto _ : state) {
    h.marina->db().ReadTx(ctx, [&](const Context& c, store::Tx& tx) {
      bench::StatementCounter counter(tx);
      report::Run run(*h.reports, c, counter, &h.owner,
                      report::Access{h.marina->scope, true});
      auto r = step(run, p);
      benchmark::DoNotOptimize(r);
      statements = counter.statements;
      return 0;
    });
  }
  state.counters["statements"] = static_cast<double>(statements);
  state.counters["allocations"] = static_cast<double>(h.allocations);
}

void BM_Occupancy(benchmark::State& state) {
  RunStep(state, static_cast<int>(state.range(0)), 365, report::RunOccupancy);
}
BENCHMARK(BM_Occupancy)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_Efficiency(benchmark::State& state) {
  RunStep(state, static_cast<int>(state.range(0)), 365, report::RunEfficiency);
}
BENCHMARK(BM_Efficiency)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_BerthRevenue(benchmark::State& state) {
  RunStep(state, static_cast<int>(state.range(0)), 365, report::RunBerthRevenue);
}
BENCHMARK(BM_BerthRevenue)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond);

// Argument: the nights of the period, on 500 berths.
void BM_OccupancyStatements(benchmark::State& state) {
  RunStep(state, 500, static_cast<int>(state.range(0)), report::RunOccupancy);
}
BENCHMARK(BM_OccupancyStatements)->Arg(30)->Arg(365)->Unit(benchmark::kMillisecond);

// The yardstick: the night rows and the allocation rows of the year, decoded by the store,
// in one read transaction.
void BM_PlainSelectAndDecode(benchmark::State& state) {
  Harbour& h = Warm(static_cast<int>(state.range(0)));
  Context ctx;
  const report::Params p = Period(365);
  for (auto _ : state) {
    h.marina->db().ReadTx(ctx, [&](const Context& c, store::Tx& tx) {
      auto nights = store::ReportBerthNights(c, tx, h.marina->scope, p.from, p.to);
      auto allocs = store::ReportAllocations(c, tx, h.marina->scope, p.from, p.to);
      benchmark::DoNotOptimize(nights);
      benchmark::DoNotOptimize(allocs);
      return 0;
    });
  }
}
BENCHMARK(BM_PlainSelectAndDecode)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond);

// `listed` allocations of 7 nights on as many 12.00×4.00 m berths of one map, each vessel
// filling its berth to a different degree so swaps and moves pay off, plus 10 % free berths
// to move to.
report::swap::SuggestInput SwapHarbour(int listed) {
  report::swap::SuggestInput in;
  const int berths = listed + listed / 10;
  for (int b = 0; b < berths; ++b) {
    geo::fit::Target t;
    t.kind = "berth";
    t.length = t.max_loa = 1200 + (b % 7) * 100;
    t.width = t.max_beam = 400 + (b % 5) * 25;
    in.berths.push_back(report::swap::Berth{fmt::format("b{:05d}", b), fmt::format("B{}", b),
                                            "m1", t});
  }
  for (int i = 0; i < listed; ++i) {
    report::swap::Alloc a;
    a.id = fmt::format("a{:05d}", i);
    a.berth_id = in.berths[static_cast<size_t>(i)].id;
    a.map_id = "m1";
    a.kind = "transit";
    for (int n = 0; n < kStayNights; ++n) a.nights.push_back(kYearStart.AddDays(n));
    a.vessel.loa = 800 + (i * 37) % 400;
    a.vessel.beam = 280 + (i * 13) % 120;
    a.listed = true;
    a.vessel_id = "v" + a.id;
    for (Date d : a.nights) in.occupied[a.berth_id][d] = a.id;
    in.allocs.push_back(std::move(a));
  }
  in.today = kYearStart;
  return in;
}

void BM_Suggest(benchmark::State& state) {
  const report::swap::SuggestInput in = SwapHarbour(static_cast<int>(state.range(0)));
  size_t suggestions = 0;
  for (auto _ : state) {
    auto [list, cut] = report::swap::Suggest(in);
    suggestions = list.size();
    benchmark::DoNotOptimize(list);
  }
  state.counters["suggestions"] = static_cast<double>(suggestions);
}
BENCHMARK(BM_Suggest)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vorlo
