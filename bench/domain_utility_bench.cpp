// The utilities service on SQLite (a file, as in production):
//
// - Split of one interval over 366 and 732 nights among 50 segments: linear, so the second
//   should take at most about twice the first.
// - Recompute of a power meter with 1,000 readings on a berth of 50 occupants when nothing
//   changed: it writes no row ("rows" stays 0) and sends a bounded number of statements
//   ("statements"; two occupancy queries per interval that is not frozen, none for frozen ones).
// - The charging run over 500 and 1,000 due contracts, each with one pending consumption; the
//   time per contract ("s_per_contract") should stay flat. The rows are reopened and the
//   charges removed outside the timing.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "clock/clock.h"
#include "domain/audit/audit.h"
#include "domain/charge/service.h"
#include "domain/event/outbox.h"
#include "domain/utility/consume/consume.h"
#include "domain/utility/service.h"
#include "marina_fixture.h"
#include "statement_counter.h"
#include "store/utility_consumptions.h"
#include "store/utility_meters.h"

namespace vorlo {
namespace {

// Times three parts of utility billing: the split of a quantity among berth occupants, a recompute
// that finds nothing to change, and the charging run. The last two share UtlBook, which joins a
// marina fixture to a fake clock and the charge and utility services, and writes contracts, nights
// and meters straight into the tables. The recompute needs its contracts and readings stored
// first; the charging run needs an item, an active price list and settings before its consumptions
// can be priced. The rows and the fake clock share this one instant.
const Time kUtlNow = Time(std::chrono::seconds(1750000000));  // 15 June 2025

// Counts days from 1 January 2025: UtlDay(0) is that day, UtlDay(364) is 31 December 2025 and
// UtlDay(365) is 1 January 2026.
calendar::Date UtlDay(int n) { return calendar::Date::FromCivil(2025, 1, 1).AddDays(n); }

void BM_UtilitySplit(benchmark::State& state) {
  const int nights = static_cast<int>(state.range(0));
  std::vector<utility::consume::Segment> segments;
  for (int i = 0; i < 50; ++i) {
    // Multiplying before dividing spreads the rounding, and each segment ends the day before the
    // next begins, so there is no gap or overlap. With 366 nights the first segment covers days 0
    // to 6, the second 7 to 13 and the last 358 to 365.
    segments.push_back({"s" + std::to_string(i), UtlDay(i * nights / 50),
                        UtlDay((i + 1) * nights / 50 - 1)});
  }
  for (auto _ : state) {
    auto shares = utility::consume::Split(qty::Milli(987654321), UtlDay(0), UtlDay(nights - 1),
                                          segments);
    benchmark::DoNotOptimize(shares);
  }
  state.counters["nights"] = nights;
}
BENCHMARK(BM_UtilitySplit)->Arg(366)->Arg(732);

// The order of the fields matters. The audit writer and the outbox are built from the clock, and
// the services are given the addresses of the fields above them, so those must be built earlier
// and destroyed later.
struct UtlBook {
  bench::BenchMarina m;
  clock::Fake clock{kUtlNow};
  audit::Writer audit{clock};
  event::Outbox outbox{clock};
  std::unique_ptr<charge::Service> charges;
  std::unique_ptr<utility::Service> svc;
  auth::Principal owner;
  std::string customer;

  UtlBook() : m(store::Kind::kSQLite, 1, kUtlNow) {
    // The charge service comes first because the utility service receives a plain pointer to it;
    // the book keeps the ownership.
    charges = std::make_unique<charge::Service>(
        charge::Deps{.db = &m.db(), .clock = &clock, .audit = &audit, .outbox = &outbox});
    svc = utility::NewService(utility::Deps{.db = &m.db(),
                                            .clock = &clock,
                                            .audit = &audit,
                                            .outbox = &outbox,
                                            .charges = charges.get()});
    owner = auth::Principal{.kind = "user",
                            .user_id = "",
                            .grants = {{m.scope.OrgID(), m.scope.ID(), auth::Role::kOwner}}};
    customer = store::NewID();
    m.db().Exec(m.ctx,
                "INSERT INTO customers (id, marina_id, kind, last_name, created_at, updated_at) "
                "VALUES (?, ?, 'person', 'Rossi', ?, ?)",
                {customer, m.scope.ID(), kUtlNow, kUtlNow});
  }

  // A contract of `status` holding the berth over first..last (no allocation when `first` is
  // zero); returns the contract id.
  std::string Contract(store::Runner& tx, int number, std::string_view status,
                       calendar::Date first = {}, calendar::Date last = {}) {
    const std::string contract = store::NewID();
    // The contract's own term is fixed at days 0 to 365, whatever nights the caller asks for;
    // first and last only shape the allocation below.
    tx.Exec(m.ctx,
            "INSERT INTO contracts (id, marina_id, kind, term, number, year, status, customer_id, "
            "vessel_id, starts_on, ends_on, policy, created_at, updated_at) VALUES "
            "(?, ?, 'mooring', 'annual', ?, 2025, ?, ?, ?, ?, ?, '{}', ?, ?)",
            {contract, m.scope.ID(), number, std::string(status), customer, m.vessel_id,
             UtlDay(0), UtlDay(365), kUtlNow, kUtlNow});
    // Without nights there is no line, allocation or occupancy. That is enough for the charging
    // run, whose consumptions name their contract directly.
    if (first.IsZero()) return contract;
    // The rows are written parents first: the line names the contract, the allocation names the
    // line, and each occupied night names the allocation.
    const std::string line = store::NewID(), alloc = store::NewID();
    tx.Exec(m.ctx,
            "INSERT INTO contract_lines (id, marina_id, contract_id, seq, line_kind, "
            "resource_type, resource_id, created_at, updated_at) VALUES "
            "(?, ?, ?, 1, 'resource', 'berth', ?, ?, ?)",
            {line, m.scope.ID(), contract, m.berths[0], kUtlNow, kUtlNow});
    tx.Exec(m.ctx,
            "INSERT INTO allocations (id, marina_id, contract_line_id, vessel_id, resource_type, "
            "resource_id, map_id, first_night, last_night, kind, status, version, created_at, "
            "updated_at) VALUES (?, ?, ?, ?, 'berth', ?, ?, ?, ?, 'contract', 'active', 1, ?, ?)",
            {alloc, m.scope.ID(), line, m.vessel_id, m.berths[0], m.map_id, first, last, kUtlNow,
             kUtlNow});
    // One row per night with the last one included, so days 0 to 6 give 7 rows. Callers must pass
    // ranges that don't overlap, since each contract takes the same berth.
    for (calendar::Date d = first; d <= last; d = d.AddDays(1)) {
      tx.Exec(m.ctx,
              "INSERT INTO berth_occupancies (marina_id, berth_id, night, allocation_id, kind) "
              "VALUES (?, ?, ?, ?, 'contract')",
              {m.scope.ID(), m.berths[0], d, alloc});
    }
    return contract;
  }

  // Puts the meter on the berth that Contract allocates, so that its readings can be matched to
  // the occupants of that berth.
  store::UtilityMeter Meter() {
    store::UtilityMeter meter;
    meter.id = store::NewID();
    meter.code = "P-1";
    meter.kind = "power";
    meter.unit = "kwh";
    meter.resource_type = "berth";
    meter.resource_id = m.berths[0];
    meter.created_at = meter.updated_at = kUtlNow;
    store::InsertUtilityMeter(m.ctx, m.db(), m.scope, meter);
    return meter;
  }
};

void BM_UtilityRecomputeUnchanged(benchmark::State& state) {
  UtlBook b;
  const store::UtilityMeter meter = b.Meter();
  b.m.db().RunInTx(b.m.ctx, [&](const Context& c, store::Tx& tx) {
    // 50 occupants of 7 nights each over the first 350 days.
    for (int i = 0; i < 50; ++i) b.Contract(tx, i + 1, "active", UtlDay(i * 7), UtlDay(i * 7 + 6));
    // 1,000 readings, three a day, one every eight hours.
    for (int i = 0; i < 1000; ++i) {
      store::MeterReading r;
      r.id = store::NewID();
      r.meter_id = meter.id;
      // Reading i comes 8 * i + 1 hours after day 0: readings 0, 1 and 2 at hours 1, 9 and 17,
      // reading 3 at hour 25. The last, 999, comes at hour 7993, which is 333 days and one hour,
      // still within the 350 occupied days.
      r.read_at = UtlDay(0).Time(nullptr) + std::chrono::hours(8 * i + 1);
      r.read_on = calendar::In(r.read_at, nullptr);
      // The register climbs by the same 1000 thousandths at each reading, so it never runs
      // backwards and each interval has something to share out.
      r.value_milli = 1000 * i;
      r.created_at = r.updated_at = kUtlNow;
      store::InsertMeterReadingIfAbsent(c, tx, b.m.scope, r);
    }
  });
  // This untimed pass stores the results. Without it the first timed pass would have to write
  // them, and the "rows" counter would not stay at 0.
  b.m.db().RunInTx(b.m.ctx, [&](const Context& c, store::Tx& tx) {
    return b.svc->Recompute(c, tx, b.m.scope, meter);
  });
  int64_t rows = 0, statements = 0;
  for (auto _ : state) {
    b.m.db().RunInTx(b.m.ctx, [&](const Context& c, store::Tx& tx) {
      // The counter wraps the open transaction, so it sees the statements of Recompute but not the
      // begin and commit, which are still part of the time. It is new in each pass: "statements"
      // reports the last pass, while "rows" adds up all of them, so a write in any pass shows.
      bench::StatementCounter counter(tx);
      rows += b.svc->Recompute(c, counter, b.m.scope, meter);
      statements = counter.statements;
    });
  }
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["statements"] = static_cast<double>(statements);
}
BENCHMARK(BM_UtilityRecomputeUnchanged)->Unit(benchmark::kMillisecond);

void BM_UtilityChargeRun(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  UtlBook b;
  const store::UtilityMeter meter = b.Meter();
  const std::string item = store::NewID(), rc = store::NewID(), list = store::NewID();
  store::DB& db = b.m.db();
  const Context& ctx = b.m.ctx;
  db.Exec(ctx,
          "INSERT INTO revenue_classes (id, marina_id, code, name, created_at, updated_at) "
          "VALUES (?, ?, 'UT', '{\"it\": \"Utenze\"}', ?, ?)",
          {rc, b.m.scope.ID(), kUtlNow, kUtlNow});
  db.Exec(ctx,
          "INSERT INTO items (id, marina_id, code, name, item_type, unit, vat_rate_bp, "
          "revenue_class_id, created_at, updated_at) VALUES (?, ?, 'KWH', "
          "'{\"it\": \"Energia\"}', 'utility', 'kwh', 2200, ?, ?, ?)",
          {item, b.m.scope.ID(), rc, kUtlNow, kUtlNow});
  // The list starts as a draft, receives its rule and is made active last, so it is never active
  // without a price.
  db.Exec(ctx,
          "INSERT INTO price_lists (id, marina_id, code, name, status, valid_from, valid_to, "
          "created_at, updated_at) VALUES (?, ?, 'L', '{\"it\":\"L\"}', 'draft', ?, ?, ?, ?)",
          {list, b.m.scope.ID(), UtlDay(0), UtlDay(364), kUtlNow, kUtlNow});
  db.Exec(ctx,
          "INSERT INTO price_rules (id, marina_id, price_list_id, seq, stage, name, item_id, "
          "priority, body, created_at, updated_at) VALUES (?, ?, ?, 1, 'base', 'R', ?, 0, "
          "'{\"unit_cents\": 30}', ?, ?)",
          {store::NewID(), b.m.scope.ID(), list, item, kUtlNow, kUtlNow});
  db.Exec(ctx, "UPDATE price_lists SET status = 'active', content_sha256 = 'x' WHERE id = ?",
          {list});
  // Links power consumption to the item priced above, which is why the settings follow the
  // catalogue rows.
  b.svc->UpdateSettings(ctx, b.owner, b.m.scope.ID(), 1,
                        {.power_item_id = item, .mode = "with_installment"});
  store::MeterReading r0, r1;
  // The two readings bound one interval: 0 on day 100 and 1000000 thousandths on day 130. The
  // consumptions below cover its 30 nights, 100 to 129, the last being the night before the
  // closing reading.
  for (auto* r : {&r0, &r1}) {
    r->id = store::NewID();
    r->meter_id = meter.id;
    r->read_at = UtlDay(r == &r0 ? 100 : 130).Time(nullptr);
    r->read_on = calendar::In(r->read_at, nullptr);
    r->value_milli = r == &r0 ? 0 : 1000000;
    r->created_at = r->updated_at = kUtlNow;
    store::InsertMeterReadingIfAbsent(ctx, db, b.m.scope, *r);
  }
  db.RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    std::vector<store::UtilityConsumption> rows;
    for (int i = 0; i < n; ++i) {
      // The consumptions are written by hand, without a recompute. They share the readings and the
      // nights, so the index in share_key and a contract of its own tell each one apart.
      store::UtilityConsumption u;
      u.id = store::NewID();
      u.meter_id = meter.id;
      u.from_reading_id = r0.id;
      u.to_reading_id = r1.id;
      u.share_key = "bench:" + std::to_string(i);
      u.contract_id = b.Contract(tx, i + 1, "expired");
      u.customer_id = b.customer;
      u.first_night = UtlDay(100);
      u.last_night = UtlDay(129);
      // Each quantity is at least 1000 thousandths, one whole kWh, and differs from row to row.
      u.qty_milli = 1000 + i;
      u.created_at = u.updated_at = kUtlNow;
      rows.push_back(std::move(u));
    }
    store::InsertUtilityConsumptions(c, tx, b.m.scope, rows);
  });
  int64_t charged = 0;
  for (auto _ : state) {
    utility::RunResult r = b.svc->Run(ctx, b.owner, b.m.scope.ID(), "");
    charged += static_cast<int64_t>(r.charges.size());
    state.PauseTiming();
    // Puts the consumptions back to pending and clears their links, so that the next Run finds
    // them waiting again. There is no WHERE because the table holds only this benchmark's rows.
    db.Exec(ctx, "UPDATE utility_consumptions SET status = 'pending', charge_id = NULL, "
                 "billing_id = NULL");
    state.ResumeTiming();
  }
  state.counters["contracts"] = n;
  state.counters["charged"] = static_cast<double>(charged);
  // The rate is contracts per second, and kInvert turns it into seconds per contract. For 500
  // contracts and 3 iterations the count is 1500; if they took 3 seconds, the counter would show
  // 0.002.
  state.counters["s_per_contract"] =
      benchmark::Counter(static_cast<double>(n) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// With a fixed number of iterations the library does not repeat the function, and its long set-up,
// to find one.
BENCHMARK(BM_UtilityChargeRun)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace vorlo
