// The maintenance, utilities and storage reports on SQLite (a file, as in production), each
// over a book of 10,000 and of 20,000 records of 2025 (tasks and consumptions on 200 berths,
// stays on the surface areas of a yard):
//
// - BM_Maintenance: the maintenance run over 2025 on tasks of the berths (one in four done,
//   one in eight with an external cost), beside BM_MaintenanceYardstick, the same task rows
//   read and decoded by the store and nothing else (at most 1.5×); 20,000 against 10,000 at
//   most 2.2×.
// - BM_Utilities: the utilities run over 2025 on pending power and water consumptions of 200
//   meters, one berth each, beside BM_UtilitiesYardstick, the consumption rows read and decoded
//   by the store (at most 1.5×); doubling at most 2.2×.
// - BM_Storage: the storage run over 2025 on week-long stays of placed boats under storage
//   contracts (one area of 20 places per 1,000 records, half the exits blocked), with its exit
//   check, beside BM_StorageYardstick, its four reads (cell nights, allocations, handling dates,
//   obstacles) decoded by the store (at most 1.5×); doubling at most 2.2×.
// - BM_MaintenanceStatements, BM_UtilitiesStatements, BM_StorageStatements: each run over 30
//   and over 365 nights of the book of 10,000; "statements" must be the same for both.
// - BM_UtilitiesPricedStatements: the utilities run over 30 and over 365 nights when each of
//   the 200 meters has an item of its own priced by two lists of the year: the prices are read
//   once for the range ("statements" the same for both, however many consumptions are valued,
//   in "priced"), not once per item and last night.
// Debug+ASan figures on a shared machine, minimum to median of five runs: maintenance 1.4–1.6×
// its rows, utilities 1.5–1.6×, storage 1.5–1.6× its reads, doubling about 2.1× for each;
// statements 2, 3 and 10 whatever the period. The calculations sort indices by keys made once
// per record and build each record in its place; the exit check's search reads the day's cells
// directly. What is left is mostly moving strings from rows to inputs to records, and, for
// storage, the exit check's searches for the boxes in a shut-in boat's way. Priced utilities: 4
// statements over a month (945 consumptions valued) and over the year (10,000 valued).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "clock/clock.h"
#include "domain/report/run.h"
#include "domain/report/service.h"
#include "domain/report/storage_run.h"
#include "marina_fixture.h"
#include "report_step.h"
#include "store/report_occupancy.h"
#include "store/report_storage.h"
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
  std::vector<std::string> areas;      // the storage areas, ascending
  std::vector<std::string> contracts;  // the storage contracts on them, ascending
};

enum class Shape { kTasks, kConsumptions, kPricedConsumptions, kStorage };

Time At(Date d, int hour) {
  return d.Time(nullptr) + std::chrono::hours(hour);
}

// The storage yard of `n` records: a yard map of n / 1,000 surface areas of 8 × 21 cells of
// 2.50 m, the gate along the left edge. Each area has 20 places of 10.00 × 5.00 m in ten rows
// of two, a front place on the gate and a rear place whose boat leaves past it, and a
// maintenance block on two cells of its last row all year. Each place holds 50 boats in turn,
// a week each from 1 January (the rear places from 4 January, so that a rear boat leaving
// finds the front boat in its way), on 8 cells, each under a storage contract of its own; half
// the contracts carry their haul-out and launch days. Allocations and contracts are written in
// a few statements a place; the cell nights by one INSERT … SELECT over the allocations.
void AddStorage(Book& b, const Context& c, store::Tx& tx, int n, Time now) {
  constexpr int kPlaces = 20, kStays = 50, kNights = 7, kCols = 8, kRows = 21, kCell = 250;
  const store::MarinaScope& scope = b.marina->scope;
  const std::string yard = store::NewID();
  tx.Exec(c, "INSERT INTO maps (id, marina_id, kind, name, width_cm, height_cm, created_at, "
             "updated_at) VALUES (?, ?, 'yard', '\"Piazzale\"', 100000, 100000, ?, ?)",
          {yard, scope.ID(), now, now});
  nlohmann::json gate = nlohmann::json::array();
  for (int r = 0; r < kRows; ++r) gate.push_back(r * kCols);
  const std::string outline = nlohmann::json::array({{{"x", 0}, {"y", 0}},
                                                     {{"x", kCols * kCell}, {"y", 0}},
                                                     {{"x", kCols * kCell}, {"y", kRows * kCell}},
                                                     {{"x", 0}, {"y", kRows * kCell}}})
                                  .dump();
  const int places = n / kStays;
  int64_t number = 0;
  for (int p = 0; p < places; ++p) {
    if (p % kPlaces == 0) {
      b.areas.push_back(store::NewID());
      tx.Exec(c,
              "INSERT INTO dynamic_areas (id, marina_id, map_id, kind, code, outline, cell_cm, "
              "margin_cm, cell_count, exits, blocked_cells, active, created_at, updated_at) "
              "VALUES (?, ?, ?, 'surface', ?, ?, ?, 0, ?, ?, '[]', ?, ?, ?)",
              {b.areas.back(), scope.ID(), yard, fmt::format("Y{}", p / kPlaces),
               store::JSON(outline), int64_t{kCell}, int64_t{kCols * kRows},
               store::JSON(gate.dump()), true, now, now});
      const std::string block = store::NewID();
      tx.Exec(c,
              "INSERT INTO allocations (id, marina_id, resource_type, resource_id, map_id, "
              "x_cm, y_cm, rotation_dd, first_night, last_night, kind, status, version, "
              "created_at, updated_at) VALUES (?, ?, 'dynamic_area', ?, ?, ?, ?, 0, ?, ?, "
              "'maintenance', 'active', 1, ?, ?)",
              {block, scope.ID(), b.areas.back(), yard, int64_t{6 * kCell},
               int64_t{(kRows - 1) * kCell}, kYearStart, kYearStart.AddDays(364), now, now});
    }
    const std::string vessel = store::NewID();
    tx.Exec(c, "INSERT INTO vessels (id, marina_id, name, loa_cm, beam_cm, created_at, "
               "updated_at) VALUES (?, ?, ?, 1000, 400, ?, ?)",
            {vessel, scope.ID(), fmt::format("Boat {}", p), now, now});
    const int64_t x = (p % 2) * 4 * kCell, y = (p % kPlaces / 2) * 2 * kCell;
    store::Statement contracts(
        "INSERT INTO contracts (id, marina_id, kind, term, number, year, status, vessel_id, "
        "starts_on, ends_on, total_cents, created_at, updated_at) VALUES ");
    store::Statement lines(
        "INSERT INTO contract_lines (id, marina_id, contract_id, seq, line_kind, resource_type, "
        "resource_id, amount_cents, created_at, updated_at) VALUES ");
    store::Statement allocs(
        "INSERT INTO allocations (id, marina_id, contract_line_id, vessel_id, resource_type, "
        "resource_id, map_id, x_cm, y_cm, rotation_dd, first_night, last_night, kind, status, "
        "version, created_at, updated_at) VALUES ");
    store::Statement details(
        "INSERT INTO storage_contract_details (contract_id, marina_id, support, haul_out_on, "
        "launch_on, created_at, updated_at) VALUES ");
    for (int k = 0; k < kStays; ++k) {
      const std::string contract = store::NewID(), line = store::NewID();
      const Date first = kYearStart.AddDays(k * kNights + (p % 2) * 3);
      const Date last = first.AddDays(kNights - 1);
      const std::string sep = k == 0 ? "" : ", ";
      contracts.Add(sep + "(?, ?, 'storage', 'period', ?, 2025, 'active', ?, ?, ?, 70000, ?, ?)",
                    {contract, scope.ID(), ++number, vessel, first, last.AddDays(1), now, now});
      lines.Add(sep + "(?, ?, ?, 1, 'resource', 'dynamic_area', ?, 70000, ?, ?)",
                {line, scope.ID(), contract, b.areas.back(), now, now});
      allocs.Add(sep + "(?, ?, ?, ?, 'dynamic_area', ?, ?, ?, ?, 0, ?, ?, 'contract', 'active', "
                       "1, ?, ?)",
                 {store::NewID(), scope.ID(), line, vessel, b.areas.back(), yard, x, y, first,
                  last, now, now});
      if (k % 2 == 0) {
        details.Add(sep + "(?, ?, 'cradle', ?, ?, ?, ?)",
                    {contract, scope.ID(), first, last.AddDays(1), now, now});
      }
      b.contracts.push_back(contract);
    }
    tx.Exec(c, contracts);
    tx.Exec(c, lines);
    tx.Exec(c, allocs);
    tx.Exec(c, details);
  }
  // Each allocation's cells on each of its nights, from its corner: 4 × 2 cells a boat.
  tx.Exec(c,
          "WITH RECURSIVE k(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM k WHERE i < 364) "
          "INSERT INTO cell_occupancies (marina_id, area_id, cell, night, allocation_id, kind) "
          "SELECT a.marina_id, a.resource_id, (a.y_cm / ? + r.i) * ? + a.x_cm / ? + w.i, "
          "date(a.first_night, '+' || d.i || ' days'), a.id, a.kind FROM allocations AS a "
          "JOIN k AS d ON d.i <= julianday(a.last_night) - julianday(a.first_night) "
          "JOIN k AS r ON r.i < (CASE a.kind WHEN 'maintenance' THEN 1 ELSE 2 END) "
          "JOIN k AS w ON w.i < (CASE a.kind WHEN 'maintenance' THEN 2 ELSE 4 END) "
          "WHERE a.marina_id = ? AND a.resource_type = 'dynamic_area'",
          {int64_t{kCell}, int64_t{kCols}, int64_t{kCell}, scope.ID()});
  std::sort(b.contracts.begin(), b.contracts.end());
  std::sort(b.areas.begin(), b.areas.end());
}

// Gives each meter an item of its own, priced by two active lists of 2025 (January to June at
// 30 cents, July to December at 35), one base rule an item in each.
void PriceMeters(const Context& c, store::Tx& tx, const store::MarinaScope& scope,
                 const std::vector<std::array<std::string, 3>>& meters, Time now) {
  const std::string rc = store::NewID();
  tx.Exec(c, "INSERT INTO revenue_classes (id, marina_id, code, name, created_at, updated_at) "
             "VALUES (?, ?, 'UT', '{\"it\": \"Utenze\"}', ?, ?)",
          {rc, scope.ID(), now, now});
  const std::array<std::string, 2> lists{store::NewID(), store::NewID()};
  for (size_t l = 0; l < lists.size(); ++l) {
    const Date from = l == 0 ? kYearStart : Date::FromCivil(2025, 7, 1);
    tx.Exec(c,
            "INSERT INTO price_lists (id, marina_id, code, name, status, valid_from, valid_to, "
            "created_at, updated_at) VALUES (?, ?, ?, '{\"it\":\"L\"}', 'draft', ?, ?, ?, ?)",
            {lists[l], scope.ID(), fmt::format("H{}", l + 1), from,
             l == 0 ? Date::FromCivil(2025, 6, 30) : kYearStart.AddDays(364), now, now});
  }
  for (size_t m = 0; m < meters.size(); ++m) {
    const std::string item = store::NewID();
    const bool power = m % 2 == 0;
    tx.Exec(c,
            "INSERT INTO items (id, marina_id, code, name, item_type, unit, vat_rate_bp, "
            "revenue_class_id, created_at, updated_at) VALUES (?, ?, ?, '{\"it\": \"U\"}', "
            "'utility', ?, 2200, ?, ?, ?)",
            {item, scope.ID(), fmt::format("U{:03d}", m), std::string(power ? "kwh" : "m3"), rc,
             now, now});
    for (size_t l = 0; l < lists.size(); ++l) {
      tx.Exec(c,
              "INSERT INTO price_rules (id, marina_id, price_list_id, seq, stage, name, item_id, "
              "priority, body, created_at, updated_at) VALUES (?, ?, ?, ?, 'base', 'R', ?, 0, "
              "?, ?, ?)",
              {store::NewID(), scope.ID(), lists[l], static_cast<int64_t>(m + 1), item,
               store::JSON(fmt::format("{{\"unit_cents\": {}}}", l == 0 ? 30 : 35)), now, now});
    }
    tx.Exec(c, "UPDATE utility_meters SET item_id = ? WHERE id = ?", {item, meters[m][0]});
  }
  for (const std::string& list : lists) {
    tx.Exec(c, "UPDATE price_lists SET status = 'active', content_sha256 = 'x' WHERE id = ?",
            {list});
  }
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
    if (shape == Shape::kStorage) {
      AddStorage(*b, c, tx, n, now);
    } else if (shape == Shape::kTasks) {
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
      if (shape == Shape::kPricedConsumptions) PriceMeters(c, tx, scope, meters, now);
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

// Runs the storage report; its boats and blocked exits in "boats" and "exits_blocked".
void RunStorageStep(benchmark::State& state, Book& b, const report::Params& p) {
  int64_t boats = 0, blocked = 0;
  RunStep(state, b, p, [&](report::Run& run, const report::Params& q) {
    report::calc::StorageOutcome out = report::RunStorage(run, q);
    boats = out.result.totals.boats;
    blocked = out.result.totals.exits_blocked;
    return out;
  });
  state.counters["boats"] = static_cast<double>(boats);
  state.counters["exits_blocked"] = static_cast<double>(blocked);
}

void BM_Storage(benchmark::State& state) {
  RunStorageStep(state, BookOf(Shape::kStorage, static_cast<int>(state.range(0))), Period(365));
}
BENCHMARK(BM_Storage)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

// The storage report's four reads: the cell nights, the allocations, the handling dates of the
// storage contracts and the obstacles of the areas, each decoded by the store.
void BM_StorageYardstick(benchmark::State& state) {
  const report::Params p = Period(365);
  Book& b = BookOf(Shape::kStorage, static_cast<int>(state.range(0)));
  RunReads(state, b, [&](report::Run& run) {
    const store::MarinaScope& scope = run.access().scope;
    benchmark::DoNotOptimize(store::ReportCellNights(run.ctx(), run.tx(), scope, p.from, p.to));
    benchmark::DoNotOptimize(store::ReportAllocations(run.ctx(), run.tx(), scope, p.from, p.to));
    benchmark::DoNotOptimize(store::ReportStorageExits(run.ctx(), run.tx(), scope, b.contracts));
    benchmark::DoNotOptimize(
        store::ReportCellObstacles(run.ctx(), run.tx(), scope, b.areas, p.from, p.to));
  });
}
BENCHMARK(BM_StorageYardstick)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_StorageStatements(benchmark::State& state) {
  RunStorageStep(state, BookOf(Shape::kStorage, 10000), Period(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_StorageStatements)->Arg(30)->Arg(365)->Unit(benchmark::kMillisecond);

// The utilities run on meters with items of their own: "priced" counts the consumptions valued.
void BM_UtilitiesPricedStatements(benchmark::State& state) {
  int64_t priced = 0;
  RunStep(state, BookOf(Shape::kPricedConsumptions, 10000),
          Period(static_cast<int>(state.range(0))),
          [&](report::Run& run, const report::Params& q) {
            report::calc::UtilitiesOutcome out = report::RunUtilities(run, q);
            priced = std::count_if(out.result.records.begin(), out.result.records.end(),
                                   [](const auto& r) { return r.pending_value.ok; });
            return out;
          });
  state.counters["priced"] = static_cast<double>(priced);
}
BENCHMARK(BM_UtilitiesPricedStatements)->Arg(30)->Arg(365)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vorlo
