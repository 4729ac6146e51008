// The placement search. Solve over a snapshot held in memory: 2,000 berths and 20 linear areas
// of 100 one-metre cells (20 places each) over 365 nights, 70 % booked in runs of 3 to 30
// nights with free gaps of 1 to 13 nights, so that no resource holds a stay longer than 13
// nights. Set beside each other: a 7-night and a 365-night stay (direct search only), the
// same 7-night stay over twice the candidates, and a 20-night stay that nothing holds,
// searched directly and with chains (MaxSegments 2) over 2,000 and 4,000 berths.
//
// Search through the service on SQLite, the same marina written to a file, for a 7-night stay
// (limit 20 and limit 200), set beside the snapshot read alone (LoadSearchSnapshot, its
// statements counted for a 7-night and a 365-night window). The day view of the map, on 2,000
// and 4,000 berths, set beside the read of the day's allocations alone.
#include <benchmark/benchmark.h>

#include <map>

#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "calendar/date.h"
#include "domain/auth/principal.h"
#include "domain/occupancy/engine/solver.h"
#include "domain/occupancy/search.h"
#include "domain/occupancy/service.h"
#include "occupancy_harbour.h"
#include "statement_counter.h"
#include "store/occupancy_search.h"

namespace {

using namespace vorlo;
using bench::OccBenchHarbour;
using calendar::Date;
namespace engine = occupancy::engine;

constexpr int kSrchNights = 365;
constexpr int kSrchLanes = 20;     // places of an area, 5 cells each
constexpr int kSrchLaneCells = 5;  // a 400 cm beam stern-to with a 60 cm margin takes 460 cm

Date SrchDay(int d) { return Date::FromCivil(2026, 1, 1).AddDays(d); }

// Booked runs of 3..30 nights between free gaps of 1..13 nights over the year: about 70 %.
std::vector<engine::NightRange> SrchBusyRuns(std::mt19937& rng) {
  std::vector<engine::NightRange> out;
  int d = static_cast<int>(rng() % 14);
  while (d < kSrchNights) {
    int len = 3 + static_cast<int>(rng() % 28);
    int to = std::min(d + len - 1, kSrchNights - 1);
    out.push_back({SrchDay(d), SrchDay(to)});
    d = to + 2 + static_cast<int>(rng() % 13);
  }
  return out;
}

// The booked runs of every berth and of every place of every area, drawn from one seed.
struct SrchBookings {
  std::vector<std::vector<engine::NightRange>> berths;
  std::vector<std::vector<std::vector<engine::NightRange>>> areas;  // area → place → runs

  SrchBookings(int berth_count, int area_count) {
    std::mt19937 rng(42);
    for (int b = 0; b < berth_count; ++b) berths.push_back(SrchBusyRuns(rng));
    areas.resize(static_cast<size_t>(area_count));
    for (auto& places : areas) {
      for (int p = 0; p < kSrchLanes; ++p) places.push_back(SrchBusyRuns(rng));
    }
  }
};

engine::Request SrchRequest(int berth_count, int area_count) {
  SrchBookings book(berth_count, area_count);
  engine::Request r;
  engine::Snapshot& s = r.snapshot;
  s.today = SrchDay(0);
  for (int b = 0; b < berth_count; ++b) {
    engine::BerthCand c;
    c.id = "berth-" + std::to_string(b);
    c.code = fmt::format("B{:05}", b);
    c.target.kind = "berth";
    c.target.max_loa = c.target.length = 1500;
    c.target.max_beam = c.target.width = 500;
    c.online_sellable = true;
    s.busy[c.id] = book.berths[static_cast<size_t>(b)];
    s.berths.push_back(std::move(c));
  }
  for (int a = 0; a < area_count; ++a) {
    engine::AreaCand c;
    c.id = "area-" + std::to_string(a);
    c.code = fmt::format("L{:03}", a);
    c.target.kind = "linear_area";
    c.mode = "stern_to";
    c.cell_cm = 100;
    c.margin_cm = 60;
    c.cell_count = kSrchLanes * kSrchLaneCells;
    c.length_cm = c.cell_count * c.cell_cm;
    auto& nights = s.area_busy[c.id];
    for (int p = 0; p < kSrchLanes; ++p) {
      for (const engine::NightRange& run : book.areas[static_cast<size_t>(a)][p]) {
        for (Date n = run.from; n <= run.to; n = n.AddDays(1)) {
          nights[n].push_back({p * kSrchLaneCells, (p + 1) * kSrchLaneCells - 1});
        }
      }
    }
    s.areas.push_back(std::move(c));
  }
  r.vessel.loa = 1200;
  r.vessel.beam = 400;
  r.purpose = "transit";
  r.channel = "desk";
  return r;
}

// Solve for a stay of `nights` from night 100; state.range: nights, berths, areas, segments.
void BM_SrchSolve(benchmark::State& state) {
  engine::Request r =
      SrchRequest(static_cast<int>(state.range(1)), static_cast<int>(state.range(2)));
  int nights = static_cast<int>(state.range(0));
  r.arrival = nights >= kSrchNights ? SrchDay(0) : SrchDay(100);
  r.departure = r.arrival.AddDays(nights);
  r.max_segments = static_cast<int>(state.range(3));
  size_t found = 0;
  for (auto _ : state) {
    std::vector<engine::Solution> s = engine::Solve({}, r);
    found = s.size();
    benchmark::DoNotOptimize(s);
  }
  state.counters["solutions"] = static_cast<double>(found);
}
BENCHMARK(BM_SrchSolve)
    ->ArgNames({"nights", "berths", "areas", "segments"})
    ->Args({7, 2000, 20, 0})
    ->Args({7, 4000, 40, 0})
    ->Args({365, 2000, 20, 0})
    ->Args({20, 2000, 20, 0})
    ->Args({20, 2000, 20, 2})
    ->Args({20, 4000, 20, 2})
    ->Unit(benchmark::kMicrosecond);

// The same marina in a database: an allocation per booked run, its rows per night (and cell);
// one area per 100 berths.
OccBenchHarbour* NewSrchMarina(int berths) {
  const int areas_count = berths / 100;
  auto* out = new OccBenchHarbour(store::Kind::kSQLite, berths);
  std::vector<std::string> areas =
      out->AddLinearAreas(areas_count, kSrchLanes * kSrchLaneCells);
  SrchBookings book(berths, areas_count);
  Time now = out->clock.Now();
  out->db().RunInTx(out->ctx, [&](const Context& c, store::Tx& tx) {
    auto allocation = [&](const std::string& type, const std::string& resource,
                          std::optional<int64_t> x, const engine::NightRange& run) {
      std::string id = store::NewID();
      tx.Exec(c,
              "INSERT INTO allocations (id, marina_id, vessel_id, resource_type, "
              "resource_id, map_id, x_cm, y_cm, rotation_dd, first_night, last_night, kind, "
              "status, version, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
              "?, 'transit', 'active', 1, ?, ?)",
              {id, out->scope.ID(), out->vessel_id, type, resource, out->map_id,
               x ? store::Value(*x) : store::Value(), x ? store::Value(0) : store::Value(),
               x ? store::Value(0) : store::Value(), run.from, run.to, now, now});
      return id;
    };
    for (size_t b = 0; b < book.berths.size(); ++b) {
      for (const engine::NightRange& run : book.berths[b]) {
        std::string id = allocation("berth", out->berths[b], std::nullopt, run);
        for (Date n = run.from; n <= run.to; n = n.AddDays(1)) {
          tx.Exec(c,
                  "INSERT INTO berth_occupancies (marina_id, berth_id, night, "
                  "allocation_id, kind) VALUES (?, ?, ?, ?, 'transit')",
                  {out->scope.ID(), out->berths[b], n, id});
        }
      }
    }
    for (size_t a = 0; a < areas.size(); ++a) {
      for (int p = 0; p < kSrchLanes; ++p) {
        for (const engine::NightRange& run : book.areas[a][static_cast<size_t>(p)]) {
          std::string id = allocation("dynamic_area", areas[a],
                                      int64_t{p * kSrchLaneCells * 100 + 30}, run);
          for (Date n = run.from; n <= run.to; n = n.AddDays(1)) {
            for (int cell = p * kSrchLaneCells; cell < (p + 1) * kSrchLaneCells; ++cell) {
              tx.Exec(c,
                      "INSERT INTO cell_occupancies (marina_id, area_id, cell, night, "
                      "allocation_id, kind) VALUES (?, ?, ?, ?, ?, 'transit')",
                      {out->scope.ID(), areas[a], int64_t{cell}, n, id});
            }
          }
        }
      }
    }
  });
  return out;
}

OccBenchHarbour& SrchMarina(int berths = 2000) {
  static std::map<int, OccBenchHarbour*> marinas;
  OccBenchHarbour*& h = marinas[berths];
  if (h == nullptr) h = NewSrchMarina(berths);
  return *h;
}

// Search of a 7-night stay from night 100; state.range(0) is the limit.
void BM_SrchSearch7Nights(benchmark::State& state) {
  OccBenchHarbour& h = SrchMarina();
  auth::Principal owner{.kind = "user",
                        .grants = {{h.scope.OrgID(), h.scope.ID(), auth::Role::kOwner}}};
  occupancy::SearchInput in;
  in.purpose = "transit";
  in.vessel = geo::fit::Vessel{};
  in.vessel->loa = 1200;
  in.vessel->beam = 400;
  in.arrival = SrchDay(100);
  in.departure = SrchDay(107);
  in.channel = "desk";
  in.limit = state.range(0);
  size_t found = 0;
  for (auto _ : state) {
    occupancy::SearchResult r = h.svc->Search(h.ctx, owner, h.scope.ID(), in);
    found = r.solutions.size();
    benchmark::DoNotOptimize(r);
  }
  state.counters["solutions"] = static_cast<double>(found);
}
BENCHMARK(BM_SrchSearch7Nights)->ArgName("limit")->Arg(20)->Arg(200)->Unit(
    benchmark::kMillisecond);

// The snapshot read alone, for a window of state.range(0) nights from night 100 (night 0 for
// the year); its statements do not grow with the window.
void BM_SrchLoadSnapshot(benchmark::State& state) {
  OccBenchHarbour& h = SrchMarina();
  int nights = static_cast<int>(state.range(0));
  Date first = nights >= kSrchNights ? SrchDay(0) : SrchDay(100);
  int64_t statements = 0;
  size_t rows = 0;
  for (auto _ : state) {
    h.db().ReadTx(h.ctx, [&](const Context& c, store::Tx& tx) {
      bench::StatementCounter counter(tx);
      store::SearchSnapshot s = store::LoadSearchSnapshot(
          c, counter, h.scope, false, first, first.AddDays(nights - 1), h.clock.Now(), "");
      statements = counter.statements;
      rows = s.rows.size();
      benchmark::DoNotOptimize(s);
    });
  }
  state.counters["statements"] = static_cast<double>(statements);
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_SrchLoadSnapshot)->ArgName("nights")->Arg(7)->Arg(365)->Unit(
    benchmark::kMillisecond);

// The day view of the whole map on night 100 (an owner: names too); state.range(0) is the
// number of berths. Compare with the day's allocations read alone below.
void BM_SrchGetDay(benchmark::State& state) {
  OccBenchHarbour& h = SrchMarina(static_cast<int>(state.range(0)));
  auth::Principal owner{.kind = "user",
                        .grants = {{h.scope.OrgID(), h.scope.ID(), auth::Role::kOwner}}};
  size_t elements = 0;
  for (auto _ : state) {
    occupancy::DayView v = h.svc->GetDay(h.ctx, owner, h.scope.ID(), h.map_id, SrchDay(100));
    elements = v.elements.size();
    benchmark::DoNotOptimize(v);
  }
  state.counters["elements"] = static_cast<double>(elements);
}
BENCHMARK(BM_SrchGetDay)->ArgName("berths")->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond);

// `DayAllocations` of the map on night 100 alone, in a read transaction as the view's.
void BM_SrchDayAllocations(benchmark::State& state) {
  OccBenchHarbour& h = SrchMarina(static_cast<int>(state.range(0)));
  size_t rows = 0;
  for (auto _ : state) {
    h.db().ReadTx(h.ctx, [&](const Context& c, store::Tx& tx) {
      std::vector<store::DayAllocation> day = store::DayAllocations(
          c, tx, h.scope, h.map_id, SrchDay(100), SrchDay(100), std::nullopt);
      rows = day.size();
      benchmark::DoNotOptimize(day);
    });
  }
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_SrchDayAllocations)->ArgName("berths")->Arg(2000)->Arg(4000)->Unit(
    benchmark::kMillisecond);

}  // namespace
