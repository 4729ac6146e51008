// The dry-storage scenarios:
//
// - ComputeMoves of 300 moves on one day, every boat going where the next one stands (one
//   circle): "pair_tests" counts the pairs compared for waiting, against the bound
//   n(n-1)/2 ("pair_bound").
// - Loading a scenario (what GetScenario reads) of 30 and of 300 items on SQLite (a file):
//   "statements" should be the same for both sizes.
// - Apply of a scenario that moves 300 boats, and InsertMovements of its 300 rows alone:
//   "statements" of the insert is 1 with 26 × 300 = 7,800 parameters, under SQLite's limit.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "clock/clock.h"
#include "domain/audit/audit.h"
#include "domain/event/outbox.h"
#include "domain/occupancy/service.h"
#include "domain/storage/scenario_state.h"
#include "marina_fixture.h"
#include "statement_counter.h"
#include "store/allocations.h"
#include "store/occupancy_rows.h"
#include "store/storage_movements.h"

namespace vorlo {
namespace {

using calendar::Date;

const Time kStoNow = Time(std::chrono::sys_days(std::chrono::year{2025} / 7 / 2));
constexpr int64_t kStoCols = 120;  // a floor of 120 × 60 cells of 1 m: 20 × 20 slots of 6 × 3

// Slots are filled row by row, 20 to a row: slot 19 is at (11400, 0), slot 20 at (0, 300) and slot
// 299 at (11400, 4200), in centimetres. Index 399 is the last that fits; 400 would start at y =
// 6000, the far edge of the floor.
geo::Placement SlotOf(int i) { return {(i % 20) * 600, (i / 20) * 300, 0}; }

// Gives the 18 cells under a slot, numbered row × 120 + column. Slot 21 starts at (600, 300), so
// it covers rows 3 to 5 and columns 6 to 11, cells 366 to 611 with gaps between rows. Slot sizes
// are whole multiples of the cell, so no two slots share one.
std::vector<int64_t> CellsOf(int i) {
  std::vector<int64_t> cells;
  geo::Placement p = SlotOf(i);
  for (int64_t r = p.y / 100; r < p.y / 100 + 3; ++r) {
    for (int64_t c = p.x / 100; c < p.x / 100 + 6; ++c) cells.push_back(r * kStoCols + c);
  }
  return cells;
}

// The scenario is put together in memory, without a database: snap.items says where the boats
// stand and st.items where they should go. Both lists are tied by the allocation id.
void BM_ComputeMovesOneDay(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  storage::ScenarioState st;
  st.sc.id = store::NewID();
  st.sc.from_on = Date::FromCivil(2025, 7, 5);
  st.area.row.area.id = store::NewID();
  geo::Area& a = st.area.la;
  a.kind = "surface";
  a.cell = 100;
  a.cols = kStoCols;
  a.rows = 60;
  a.usable.assign(static_cast<size_t>(a.cols * a.rows), true);
  std::vector<int64_t> exits;
  // Ten exit cells on the left edge, column 0 of rows 25 to 34: 3000, 3120 and so on up to 4080.
  for (int64_t r = 25; r < 35; ++r) exits.push_back(r * kStoCols);
  st.area.grid = optimizer::NewGrid(exits, a);
  for (int i = 0; i < n; ++i) {
    storage::SnapshotItem it;
    // Counting from 1000 keeps the ids at four digits, so their text order matches the order of
    // the slots for up to 9,000 boats.
    it.allocation.id = "alloc-" + std::to_string(1000 + i);
    it.allocation.resource_type = "dynamic_area";
    it.allocation.resource_id = st.area.row.area.id;
    it.allocation.x_cm = SlotOf(i).x;
    it.allocation.y_cm = SlotOf(i).y;
    it.allocation.rotation_dd = 0;
    it.allocation.first_night = Date::FromCivil(2025, 7, 1);
    it.allocation.last_night = Date::FromCivil(2025, 9, 1);
    it.on_area = true;
    it.fit.loa = 600;
    it.fit.beam = 300;
    it.cells = CellsOf(i);
    st.snap.items.push_back(it);
    store::ScenarioItem item;
    item.allocation_id = it.allocation.id;
    // Boat 0 goes to slot 1 and, with 300 boats, boat 299 goes back to slot 0. As each target is
    // still taken, no boat can go straight to its place first, and the circle has to be broken by
    // setting a boat aside.
    geo::Placement to = SlotOf((i + 1) % n);
    item.x_cm = to.x;
    item.y_cm = to.y;
    item.rotation_dd = 0;
    st.items.push_back(item);
  }
  int64_t tests = 0;
  size_t temporary = 0;
  for (auto _ : state) {
    std::vector<storage::PlannedMove> plan =
        storage::ComputeMoves(st, Date::FromCivil(2025, 7, 2), &tests);
    // Cleared in each pass, so the counter shows the temporary moves of one plan and not their sum
    // over the run.
    temporary = 0;
    for (const storage::PlannedMove& m : plan) temporary += m.temporary ? 1 : 0;
    benchmark::DoNotOptimize(plan);
  }
  state.counters["pair_tests"] = static_cast<double>(tests);
  // For 300 boats this is 300 × 299 / 2 = 44,850 pairs.
  state.counters["pair_bound"] = static_cast<double>(n) * (n - 1) / 2;
  state.counters["temporary"] = static_cast<double>(temporary);
}
BENCHMARK(BM_ComputeMovesOneDay)->Arg(300)->Unit(benchmark::kMillisecond);

// A yard area with `n` boats standing in their slots from 1 July to 1 September.
struct StoYard {
  bench::BenchMarina m{store::Kind::kSQLite, 0, kStoNow};
  // Noon of 2 July 2025 UTC, three days before the scenarios start, while the boats have been
  // standing since 1 July.
  clock::Fake clock{kStoNow + std::chrono::hours(12)};
  audit::Writer audit{clock};
  event::Outbox outbox{clock};
  std::unique_ptr<occupancy::Service> occ;
  std::unique_ptr<storage::Service> svc;
  auth::Principal owner;
  std::string area = store::NewID();
  // The position in this list is the slot number: allocations[i] is the boat in SlotOf(i), which
  // the apply benchmark relies on when it assigns the targets.
  std::vector<std::string> allocations;

  explicit StoYard(int n) {
    // The occupancy service comes first because the storage service is given a pointer to it.
    occ = std::make_unique<occupancy::Service>(
        occupancy::Deps{.db = &m.db(), .clock = &clock, .audit = &audit, .outbox = &outbox});
    svc = storage::NewService(storage::Deps{.db = &m.db(),
                                            .clock = &clock,
                                            .audit = &audit,
                                            .outbox = &outbox,
                                            .occupancy = occ.get()});
    owner = auth::Principal{.kind = "user",
                            .user_id = "",
                            .grants = {{m.scope.OrgID(), m.scope.ID(), auth::Role::kOwner}}};
    const std::string yard = store::NewID();
    m.db().RunInTx(m.ctx, [&](const Context& c, store::Tx& tx) {
      tx.Exec(c,
              "INSERT INTO maps (id, marina_id, kind, name, width_cm, height_cm, created_at, "
              "updated_at) VALUES (?, ?, 'yard', '\"Piazzale\"', 100000, 100000, ?, ?)",
              {yard, m.scope.ID(), kStoNow, kStoNow});
      // These values depend on each other: 12,000 by 6,000 cm in cells of 100 gives 120 × 60 =
      // 7,200, the cell count, and 120 is also kStoCols, from which CellsOf numbers its cells. The
      // exits are column 0 of rows 25 to 28.
      tx.Exec(c,
              "INSERT INTO dynamic_areas (id, marina_id, map_id, kind, code, outline, cell_cm, "
              "margin_cm, cell_count, exits, blocked_cells, active, created_at, updated_at) "
              "VALUES (?, ?, ?, 'surface', 'A', ?, 100, 0, 7200, ?, '[]', ?, ?, ?)",
              {area, m.scope.ID(), yard,
               store::JSON(R"([{"x":0,"y":0},{"x":12000,"y":0},{"x":12000,"y":6000},)"
                           R"({"x":0,"y":6000}])"),
               store::JSON("[3000, 3120, 3240, 3360]"), true, kStoNow, kStoNow});
      for (int i = 0; i < n; ++i) {
        const std::string vessel = store::NewID();
        tx.Exec(c,
                "INSERT INTO vessels (id, marina_id, name, loa_cm, beam_cm, created_at, "
                "updated_at) VALUES (?, ?, ?, 600, 300, ?, ?)",
                {vessel, m.scope.ID(), "Barca " + std::to_string(i), kStoNow, kStoNow});
        store::Allocation a;
        a.id = store::NewID();
        a.vessel_id = vessel;
        a.resource_type = "dynamic_area";
        a.resource_id = area;
        a.map_id = yard;
        a.x_cm = SlotOf(i).x;
        a.y_cm = SlotOf(i).y;
        a.rotation_dd = 0;
        a.first_night = Date::FromCivil(2025, 7, 1);
        a.last_night = Date::FromCivil(2025, 9, 1);
        a.kind = "contract";
        a.status = "active";
        a.created_at = a.updated_at = kStoNow;
        store::InsertAllocation(c, tx, m.scope, a);
        std::vector<store::OccRow> rows;
        // The last night is included, so 1 July to 1 September is 63 nights; with 18 cells each
        // that makes 1,134 rows a boat and 340,200 for 300 boats. The rows must cover the same
        // cells as the allocation's position, or the two would disagree about where the boat is.
        for (Date d = a.first_night; d <= a.last_night; d = d.AddDays(1)) {
          for (int64_t cell : CellsOf(i)) rows.push_back({area, cell, d});
        }
        store::InsertOccupancyRows(c, tx, m.scope, a, rows);
        allocations.push_back(a.id);
      }
    });
  }

  storage::ScenarioDetail Scenario() {
    // The range of 5 July to 31 August lies within the stay of the seeded boats, so they stand in
    // the area on all of its nights.
    return svc->CreateScenario(m.ctx, owner, m.scope.ID(),
                               {area, "Bench", Date::FromCivil(2025, 7, 5),
                                Date::FromCivil(2025, 8, 31)});
  }
};

void BM_LoadScenario(benchmark::State& state) {
  StoYard y(static_cast<int>(state.range(0)));
  storage::ScenarioDetail d = y.Scenario();
  // The scenario row is read before the loop and outside the counter, so the count covers
  // LoadScenario alone.
  store::StorageScenario row = store::GetScenario(y.m.ctx, y.m.db(), y.m.scope, d.scenario.id);
  int64_t statements = 0;
  for (auto _ : state) {
    bench::StatementCounter counting(y.m.db());
    storage::ScenarioState st = y.svc->LoadScenario(y.m.ctx, counting, y.m.scope, row);
    statements = counting.statements;
    benchmark::DoNotOptimize(st);
  }
  state.counters["items"] = static_cast<double>(d.items.size());
  state.counters["statements"] = static_cast<double>(statements);
}
BENCHMARK(BM_LoadScenario)->Arg(30)->Arg(300)->Unit(benchmark::kMillisecond);

void BM_ApplyScenario(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  size_t movements = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Applying changes the yard and the scenario, so each pass builds its own, with the timer
    // stopped. Only the Apply call is timed.
    auto y = std::make_unique<StoYard>(n);
    storage::ScenarioDetail d = y->Scenario();
    std::vector<storage::LayoutItem> items;
    for (int i = 0; i < n; ++i) items.push_back({y->allocations[i], SlotOf((i + 1) % n), false});
    d = y->svc->SaveItems(y->m.ctx, y->owner, y->m.scope.ID(), d.scenario.id, 0, items);
    state.ResumeTiming();
    storage::ApplyResult r = y->svc->Apply(y->m.ctx, y->owner, y->m.scope.ID(), d.scenario.id, 0);
    movements = r.movements.size();
    // Tearing the yard down is left out of the time as well. The timer must be running again when
    // the pass ends, because the library stops it itself after the last one.
    state.PauseTiming();
    y.reset();
    state.ResumeTiming();
  }
  state.counters["movements"] = static_cast<double>(movements);
}
// One iteration is fixed because the setup, with hundreds of thousands of occupancy rows, costs a
// great deal and the library would otherwise repeat it to reach its usual running time.
BENCHMARK(BM_ApplyScenario)->Arg(300)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_InsertMovements(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  // One boat is enough: the movements all name its allocation and differ in id, sequence number
  // and target slot.
  StoYard y(1);
  int64_t statements = 0;
  for (auto _ : state) {
    std::vector<store::StorageMovement> rows;
    for (int i = 0; i < n; ++i) {
      store::StorageMovement mv;
      mv.id = store::NewID();
      mv.marina_id = y.m.scope.ID();
      mv.area_id = y.area;
      mv.allocation_id = y.allocations[0];
      mv.seq = i + 1;
      mv.move_on = Date::FromCivil(2025, 7, 5);
      mv.to_resource_type = "dynamic_area";
      mv.to_resource_id = y.area;
      mv.to_x_cm = SlotOf(i).x;
      mv.to_y_cm = SlotOf(i).y;
      mv.to_rotation_dd = 0;
      mv.equipment_hint = "none";
      mv.status = "pending";
      mv.created_at = mv.updated_at = kStoNow;
      rows.push_back(std::move(mv));
    }
    y.m.db().RunInTx(y.m.ctx, [&](const Context& c, store::Tx& tx) {
      // The counter wraps the open transaction and only the insert goes through it. The delete
      // uses tx directly, so it is not counted, though it is timed; it empties the table before
      // the next pass.
      bench::StatementCounter counting(tx);
      store::InsertMovements(c, counting, rows);
      statements = counting.statements;
      tx.Exec(c, "DELETE FROM storage_movements", {});
    });
  }
  state.counters["statements"] = static_cast<double>(statements);
  // Worked out, not measured: 26 stands for the parameters of one row and has to be changed by
  // hand if the insert gains or loses a column.
  state.counters["parameters"] = 26.0 * n;
}
BENCHMARK(BM_InsertMovements)->Arg(300)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vorlo
