// The rental slot grid on SQLite (a file, as in production), 50 units × 365 days × 48 slots
// taken by one block per unit, but for a free fortnight of the first unit:
//
// - Allocating a booking of 3 and of 7 days with its buffer slot (145 and 337 rows) in a
//   transaction that is rolled back: one insert statement either way ("statements" counter),
//   since both stay below the chunk of 500 rows.
// - ListRentalWindowRows for a day and a week of all 50 units (2,400 and 16,800 rows), against
//   a point read of one block: the planner's week should cost at most about 3 times as much
//   per row read as the point read costs per call ("rows" counter).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "marina_fixture.h"
#include "statement_counter.h"
#include "calendar/date.h"
#include "store/rental_slots.h"

namespace vorlo {
namespace {

constexpr int kRentalUnits = 50;
constexpr int kRentalDays = 365;
const calendar::Date kRentalFirst = calendar::Date::FromCivil(2026, 1, 1);
constexpr int kRentalFreeFrom = 100;  // the first unit's free fortnight starts on this day

Time RentalBenchNow() {
  return store::UTC(std::chrono::sys_days(std::chrono::year(2026) / 1 / 1) +
                    std::chrono::hours(9));
}

struct RentalGrid {
  std::unique_ptr<bench::BenchMarina> marina;
  std::vector<std::string> units;
  std::vector<std::string> blocks;
  std::string formula;
};

RentalGrid& SharedRentalGrid() {
  static RentalGrid* grid = [] {
    auto* g = new RentalGrid;
    Time now = RentalBenchNow();
    g->marina = std::make_unique<bench::BenchMarina>(store::Kind::kSQLite, 0, now);
    store::DB& db = g->marina->db();
    const Context& ctx = g->marina->ctx;
    const store::MarinaScope& scope = g->marina->scope;
    db.RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
      std::string rc = store::NewID(), item = store::NewID();
      tx.Exec(c,
              "INSERT INTO revenue_classes (id, marina_id, code, name, created_at, updated_at) "
              "VALUES (?, ?, 'RENT', '{\"it\": \"Noleggio\"}', ?, ?)",
              {rc, scope.ID(), now, now});
      tx.Exec(c,
              "INSERT INTO items (id, marina_id, code, name, item_type, unit, vat_rate_bp, "
              "revenue_class_id, created_at, updated_at) VALUES (?, ?, 'RENT', "
              "'{\"it\": \"Noleggio\"}', 'berth_fee', 'night', 2200, ?, ?, ?)",
              {item, scope.ID(), rc, now, now});
      g->formula = store::NewID();
      tx.Exec(c,
              "INSERT INTO rental_formulas (id, marina_id, code, name, kind, created_at, "
              "updated_at) VALUES (?, ?, 'DAY', '{\"it\":\"Giornata\"}', 'day', ?, ?)",
              {g->formula, scope.ID(), now, now});
      for (int u = 0; u < kRentalUnits; ++u) {
        std::string vessel = store::NewID(), unit = store::NewID(), block = store::NewID();
        tx.Exec(c,
                "INSERT INTO vessels (id, marina_id, name, loa_cm, beam_cm, created_at, "
                "updated_at) VALUES (?, ?, 'R', 600, 250, ?, ?)",
                {vessel, scope.ID(), now, now});
        tx.Exec(c,
                "INSERT INTO rental_units (id, marina_id, vessel_id, code, category, seats, "
                "fuel_type, tank_milli, item_id, created_at, updated_at) VALUES (?, ?, ?, ?, "
                "'rib', 6, 'petrol', 60000, ?, ?, ?)",
                {unit, scope.ID(), vessel, fmt::format("U{}", u), item, now, now});
        store::RentalBlock b;
        b.id = block;
        b.unit_id = unit;
        b.from_on = kRentalFirst;
        b.to_on = kRentalFirst.AddDays(kRentalDays - 1);
        b.to_slot = 48;
        b.reason = "closure";
        b.created_at = b.updated_at = now;
        store::InsertRentalBlock(c, tx, scope, b);
        std::vector<store::RentalSlot> rows;
        for (int d = 0; d < kRentalDays; ++d) {
          if (u == 0 && d >= kRentalFreeFrom && d < kRentalFreeFrom + 14) continue;
          for (int s = 0; s < 48; ++s) {
            rows.push_back({unit, kRentalFirst.AddDays(d), s, "", "", block, "block", {}});
          }
        }
        store::InsertRentalSlots(c, tx, scope, std::move(rows));
        g->units.push_back(unit);
        g->blocks.push_back(block);
      }
    });
    return g;
  }();
  return *grid;
}

// A confirmed booking of `days` days on the first unit's free fortnight, rows and buffer
// inserted, then rolled back.
void BM_RentalAllocate(benchmark::State& state) {
  RentalGrid& g = SharedRentalGrid();
  int days = static_cast<int>(state.range(0));
  calendar::Date from = kRentalFirst.AddDays(kRentalFreeFrom);
  Time now = RentalBenchNow();
  struct Rollback {};
  int64_t statements = 0, rows = 0;
  for (auto _ : state) {
    try {
      g.marina->db().RunInTx(g.marina->ctx, [&](const Context& c, store::Tx& tx) {
        std::string booking = store::NewID();
        tx.Exec(c,
                "INSERT INTO rental_bookings (id, marina_id, number, year, unit_id, formula_id, "
                "starts_on, start_slot, ends_on, end_slot, status, created_at, updated_at) "
                "VALUES (?, ?, 1, 2026, ?, ?, ?, 0, ?, 48, 'confirmed', ?, ?)",
                {booking, g.marina->scope.ID(), g.units[0], g.formula, from,
                 from.AddDays(days - 1), now, now});
        std::vector<store::RentalSlot> wanted;
        for (int d = 0; d < days; ++d) {
          for (int s = 0; s < 48; ++s) {
            wanted.push_back({g.units[0], from.AddDays(d), s, "", booking, "", "booked", {}});
          }
        }
        wanted.push_back({g.units[0], from.AddDays(days), 0, "", booking, "", "buffer", {}});
        bench::StatementCounter counter(tx);
        rows = store::InsertRentalSlots(c, counter, g.marina->scope, std::move(wanted));
        statements = counter.statements;
        throw Rollback{};
      });
    } catch (const Rollback&) {
    }
  }
  state.counters["statements"] = static_cast<double>(statements);
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_RentalAllocate)->Arg(3)->Arg(7)->Unit(benchmark::kMillisecond);

// The planner's week over all units.
void BM_RentalWindowWeek(benchmark::State& state) {
  RentalGrid& g = SharedRentalGrid();
  calendar::Date first = kRentalFirst.AddDays(200);
  int days = static_cast<int>(state.range(0));
  size_t rows = 0;
  for (auto _ : state) {
    rows = store::ListRentalWindowRows(g.marina->ctx, g.marina->db(), g.marina->scope, false,
                                       first, first.AddDays(days - 1))
               .size();
  }
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_RentalWindowWeek)->Arg(1)->Arg(7)->Unit(benchmark::kMillisecond);

// A point read of one block, the yardstick of the window read.
void BM_RentalPointRead(benchmark::State& state) {
  RentalGrid& g = SharedRentalGrid();
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        store::GetRentalBlock(g.marina->ctx, g.marina->db(), g.marina->scope, g.blocks[7]));
  }
}
BENCHMARK(BM_RentalPointRead)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vorlo
