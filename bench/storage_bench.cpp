// Dry-storage and public-page reads on SQLite (a file, as in production):
//
// - AreaRowsBetween over a surface area of 2,000 cells, 70 % of them taken every night, for 180
//   and 360 nights: the time follows the rows returned ("rows" counter), so 360 nights should
//   cost at most about 2.2 times 180.
// - PublicActiveBerths + PublicOccupiedBerths + PublicBerthGroups for 2,000 and 4,000 berths
//   (the unauthenticated public page): three statements ("statements" counter), and 4,000
//   berths at most about 2.2 times 2,000.
// - MovementAllocations of a day: one statement whatever the number of allocations.
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "marina_fixture.h"
#include "statement_counter.h"
#include "calendar/date.h"
#include "store/presences.h"
#include "store/public_profile.h"
#include "store/storage.h"

namespace vorlo {
namespace {

// Times read queries over two kinds of prepared marina, a yard of occupied cells and a harbour of
// berths. SharedStorageYard and SharedPublicHarbour build their data on first use and keep it for
// the rest of the process, so the large inserts stay outside the timed loops. The benchmarks only
// read, which is what lets them share a fixture across repeated runs. Dates and times are fixed
// and tied to kStorageFirst, so the results do not depend on the day of the run.
constexpr int kStorageCells = 2000;
constexpr int kStorageNights = 360;
const calendar::Date kStorageFirst = calendar::Date::FromCivil(2025, 1, 1);

// 09:00 on the same day as kStorageFirst. The two must move together, since the harbour's stays
// begin on that night and its occupied berths are read as of this time.
Time StorageBenchNow() {
  return store::UTC(std::chrono::sys_days(std::chrono::year(2025) / 1 / 1) +
                    std::chrono::hours(9));
}

// Inserts `rows` after `head` ("INSERT INTO ... VALUES "), each as `group`, 500 to a statement.
void InsertStorageBenchRows(const Context& ctx, store::Runner& runner, std::string_view head,
                            const std::string& group,
                            const std::vector<std::vector<store::Value>>& rows) {
  // Blocks keep the parameter count of one statement bounded: 1,400 allocations of nine values go
  // out as 500, 500 and 400 rows. With no rows nothing is sent.
  for (size_t at = 0; at < rows.size(); at += 500) {
    store::Statement s(head);
    for (size_t i = at; i < rows.size() && i < at + 500; ++i) {
      s.Add(i == at ? group : ", " + group);
      // Values are bound in the order of the placeholders, so each row must hold exactly as many
      // as the group has question marks; constants such as the kind sit in the group text.
      s.AddArgs(rows[i]);
    }
    runner.Exec(ctx, s);
  }
}

// A yard area of 2,000 cells, 1,400 of them held over all 360 nights by one allocation each.
struct StorageYard {
  std::unique_ptr<bench::BenchMarina> marina;
  std::string area_id;
};

// The pointer is static, so the lambda runs on the first call only. The object is not deleted,
// which keeps the database open until the process ends.
StorageYard& SharedStorageYard() {
  static StorageYard* yard = [] {
    auto* y = new StorageYard;
    Time now = StorageBenchNow();
    y->marina = std::make_unique<bench::BenchMarina>(store::Kind::kSQLite, 0, now);
    store::DB& db = y->marina->db();
    const std::string& marina = y->marina->scope.ID();
    y->area_id = store::NewID();
    db.RunInTx(y->marina->ctx, [&](const Context& c, store::Tx& tx) {
      tx.Exec(c,
              "INSERT INTO dynamic_areas (id, marina_id, map_id, kind, code, outline, cell_cm, "
              "margin_cm, cell_count, created_at, updated_at) VALUES (?, ?, ?, 'surface', 'Y', "
              "'[]', 100, 0, ?, ?, ?)",
              {y->area_id, marina, y->marina->map_id, kStorageCells, now, now});
      std::vector<std::vector<store::Value>> allocations, cells;
      // Both ends are inclusive, hence the minus one: 360 nights from 1 January end on 26 December
      // 2025.
      calendar::Date last = kStorageFirst.AddDays(kStorageNights - 1);
      for (int cell = 0; cell < kStorageCells; ++cell) {
        // Cells ending in 7, 8 or 9 stay free, so 2,000 cells make 200 tens with seven taken in
        // each, 1,400 in all.
        if (cell % 10 >= 7) continue;  // 70 % taken
        std::string id = store::NewID();
        allocations.push_back({id, marina, y->marina->vessel_id, y->area_id,
                               y->marina->map_id, kStorageFirst, last, now, now});
        for (int n = 0; n < kStorageNights; ++n) {
          cells.push_back({marina, y->area_id, cell, kStorageFirst.AddDays(n), id});
        }
      }
      // Allocations go in before the cells, because every cell row carries the id of one. The
      // cells are 1,400 times 360, or 504,000 rows in 1,008 statements.
      InsertStorageBenchRows(
          c, tx,
          "INSERT INTO allocations (id, marina_id, vessel_id, resource_type, resource_id, "
          "map_id, x_cm, first_night, last_night, kind, created_at, updated_at) VALUES ",
          "(?, ?, ?, 'dynamic_area', ?, ?, 0, ?, ?, 'contract', ?, ?)", allocations);
      InsertStorageBenchRows(c, tx,
                             "INSERT INTO cell_occupancies (marina_id, area_id, cell, night, "
                             "allocation_id, kind) VALUES ",
                             "(?, ?, ?, ?, ?, 'contract')", cells);
    });
    return y;
  }();
  return *yard;
}

void BM_AreaRowsBetween(benchmark::State& state) {
  StorageYard& y = SharedStorageYard();
  const int nights = static_cast<int>(state.range(0));
  // An argument of 180 ends on 29 June 2025. An argument above kStorageNights would reach past the
  // nights the yard has data for.
  calendar::Date last = kStorageFirst.AddDays(nights - 1);
  size_t rows = 0;
  for (auto _ : state) {
    std::vector<store::AreaRow> got = store::AreaRowsBetween(
        y.marina->ctx, y.marina->db(), y.marina->scope, y.area_id, kStorageFirst, last, {});
    rows = got.size();
    benchmark::DoNotOptimize(got);
  }
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_AreaRowsBetween)->Arg(180)->Arg(360)->Unit(benchmark::kMillisecond);

// `berths` active berths in two groups, half of them taken on the night by a stay of one
// contract that arrives that day.
struct PublicHarbour {
  std::unique_ptr<bench::BenchMarina> marina;
};

// Keeps one marina per berth count. Elements of a std::map stay in place when others are added, so
// a reference for 2,000 berths remains valid after the harbour for 4,000 is built.
PublicHarbour& SharedPublicHarbour(int berths) {
  static std::map<int, PublicHarbour>* harbours = new std::map<int, PublicHarbour>;
  auto it = harbours->find(berths);
  if (it != harbours->end()) return it->second;
  PublicHarbour& h = (*harbours)[berths];
  Time now = StorageBenchNow();
  h.marina = std::make_unique<bench::BenchMarina>(store::Kind::kSQLite, berths, now);
  const std::string& marina = h.marina->scope.ID();
  h.marina->db().RunInTx(h.marina->ctx, [&](const Context& c, store::Tx& tx) {
    std::string contract = store::NewID();
    tx.Exec(c,
            "INSERT INTO contracts (id, marina_id, kind, term, number, year, status, vessel_id, "
            "starts_on, ends_on, policy, created_at, updated_at) VALUES (?, ?, 'mooring', "
            "'annual', 1, 2025, 'active', ?, ?, ?, '{}', ?, ?)",
            {contract, marina, h.marina->vessel_id, kStorageFirst, kStorageFirst.AddDays(365),
             now, now});
    std::string groups[2] = {store::NewID(), store::NewID()};
    for (int g = 0; g < 2; ++g) {
      tx.Exec(c,
              "INSERT INTO berth_groups (id, marina_id, code, name, created_at, updated_at) "
              "VALUES (?, ?, ?, '{}', ?, ?)",
              {groups[g], marina, fmt::format("G{}", g), now, now});
    }
    for (int i = 0; i < berths; ++i) {
      const std::string& berth = h.marina->berths[static_cast<size_t>(i)];
      tx.Exec(c,
              "INSERT INTO berth_group_members (id, marina_id, group_id, map_id, resource_type, "
              "resource_id, created_at) VALUES (?, ?, ?, ?, 'berth', ?, ?)",
              {store::NewID(), marina, groups[i % 2], h.marina->map_id, berth, now});
      // Even berths go on to get a stay, odd ones stop here. Groups are chosen by the same parity,
      // so with 2,000 berths all 1,000 in G0 are taken and all 1,000 in G1 are free.
      if (i % 2 != 0) continue;
      std::string alloc = store::NewID(), line = store::NewID();
      // From here each row needs the id of the one before: contract, line, allocation, occupancy.
      // The seq of i + 1 gives 1, 3, 5 and so on, unique within the contract but with gaps.
      tx.Exec(c,
              "INSERT INTO contract_lines (id, marina_id, contract_id, seq, line_kind, "
              "resource_type, resource_id, created_at, updated_at) VALUES "
              "(?, ?, ?, ?, 'resource', 'berth', ?, ?, ?)",
              {line, marina, contract, i + 1, berth, now, now});
      tx.Exec(c,
              "INSERT INTO allocations (id, marina_id, contract_line_id, vessel_id, "
              "resource_type, resource_id, map_id, first_night, last_night, kind, created_at, "
              "updated_at) VALUES (?, ?, ?, ?, 'berth', ?, ?, ?, ?, 'contract', ?, ?)",
              {alloc, marina, line, h.marina->vessel_id, berth, h.marina->map_id,
               kStorageFirst, kStorageFirst, now, now});
      tx.Exec(c,
              "INSERT INTO berth_occupancies (marina_id, berth_id, night, allocation_id, kind) "
              "VALUES (?, ?, ?, ?, 'contract')",
              {marina, berth, kStorageFirst, alloc});
    }
  });
  return h;
}

void BM_PublicBerthReads(benchmark::State& state) {
  PublicHarbour& h = SharedPublicHarbour(static_cast<int>(state.range(0)));
  // One counter serves the whole run and keeps adding up, so each iteration takes the difference
  // from its own start. It wraps the database and not a transaction.
  bench::StatementCounter counter(h.marina->db());
  Time now = StorageBenchNow();
  int64_t per_page = 0;
  for (auto _ : state) {
    int64_t before = counter.statements;
    auto berths = store::PublicActiveBerths(h.marina->ctx, counter, h.marina->scope);
    auto taken =
        store::PublicOccupiedBerths(h.marina->ctx, counter, h.marina->scope, kStorageFirst, now);
    auto groups = store::PublicBerthGroups(h.marina->ctx, counter, h.marina->scope);
    per_page = counter.statements - before;
    benchmark::DoNotOptimize(berths);
    benchmark::DoNotOptimize(taken);
    benchmark::DoNotOptimize(groups);
  }
  state.counters["statements"] = static_cast<double>(per_page);
}
BENCHMARK(BM_PublicBerthReads)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond);

// Uses the same harbours as the public reads. Their stays start on kStorageFirst, 1,000 of them
// for 2,000 berths and 2,000 for 4,000, so the arrivals counter should double while the statements
// counter stays the same.
void BM_MovementAllocations(benchmark::State& state) {
  PublicHarbour& h = SharedPublicHarbour(static_cast<int>(state.range(0)));
  bench::StatementCounter counter(h.marina->db());
  int64_t per_call = 0;
  size_t found = 0;
  for (auto _ : state) {
    int64_t before = counter.statements;
    auto got = store::MovementAllocations(h.marina->ctx, counter, h.marina->scope, true,
                                          kStorageFirst, h.marina->map_id);
    per_call = counter.statements - before;
    found = got.size();
    benchmark::DoNotOptimize(got);
  }
  state.counters["statements"] = static_cast<double>(per_call);
  state.counters["arrivals"] = static_cast<double>(found);
}
BENCHMARK(BM_MovementAllocations)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vorlo
