// Rental reservations on SQLite (a file, as in production), over 50 units and 10 skippers. The
// first half year of every unit is booked a week on, a week off (08:00 of a Monday to 19:00 of
// the Sunday, with a skipper on the first ten units), so the slot tables hold a busy season:
//
// - BM_RentalCreate14Days against BM_RawCreate14Days: a confirmed 14-day booking (its row and
//   its slot rows plus the buffer, its audit entry and event) through Create, and a
//   transaction writing the same booking and slot rows with the store's plain inserts. Each
//   booking is deleted again outside the timing. Create should stay within 1.5× the raw one.
// - BM_RentalPlanner62Days against BM_RawPlannerSelect: the planner of 62 booked days of every
//   unit and skipper, and plain SELECTs of the same unit and skipper slot rows. Within 1.5×.
// - BM_RentalList200 against BM_RawList200: one List page of 200 bookings (extras and charges
//   of the page in two queries), and a plain SELECT of the same 200 rows. Within 1.5×.
// - BM_RentalHoldsExpire/N: N held bookings whose hold ran out (written outside the timing)
//   cancelled by RunHoldsExpire, one transaction each; doubling N should stay within 2.2× the
//   time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "clock/clock.h"
#include "domain/audit/audit.h"
#include "domain/event/outbox.h"
#include "domain/rental/reservation/service.h"
#include "marina_fixture.h"
#include "store/rental_fleet.h"

namespace vorlo {
namespace {

namespace reservation = rental::reservation;
using calendar::Date;

const Time kResNow = Time(std::chrono::seconds(1735732800));  // 1 January 2025, noon UTC
const Date kSeason = Date::FromCivil(2025, 1, 6);

// A fixed price: the benchmark measures the reservation work, not the pricing engine.
class FlatPricer final : public reservation::Pricer {
 public:
  rental::price::Snapshot SnapshotTx(const Context&, store::Tx&, const store::MarinaScope&,
                                     const rental::fleet::SnapshotRequest& req) const override {
    rental::price::Snapshot s;
    s.unit_id = req.unit_id;
    s.formula_id = req.formula_id;
    s.kind = "multi_day";
    s.start = req.range.start.date;
    s.days = rental::slots::Days(req.range);
    s.breakdown.total = money::Cents(25000 * s.days);
    s.engine_version = 1;
    return s;
  }
};

struct ResBench {
  bench::BenchMarina m{store::Kind::kSQLite, 1, kResNow};
  clock::Fake clock{kResNow};
  event::Outbox outbox{clock};
  audit::Writer audit{clock};
  FlatPricer pricer;
  std::unique_ptr<reservation::Service> svc;
  auth::Principal owner;
  std::vector<std::string> units, skippers;
  std::string formula;
  int64_t raw_number = 900000;

  ResBench() {
    svc = std::make_unique<reservation::Service>(reservation::Deps{
        .db = &m.db(), .clock = &clock, .audit = &audit, .outbox = &outbox, .pricer = &pricer});
    owner = auth::Principal{.kind = "user",
                            .user_id = "",
                            .grants = {{m.scope.OrgID(), m.scope.ID(), auth::Role::kOwner}}};
    const std::string rc = store::NewID(), item = store::NewID();
    m.db().Exec(m.ctx,
                "INSERT INTO revenue_classes (id, marina_id, code, name, created_at, updated_at) "
                "VALUES (?, ?, 'rental', '{\"it\":\"N\"}', ?, ?)",
                {rc, m.scope.ID(), kResNow, kResNow});
    m.db().Exec(m.ctx,
                "INSERT INTO items (id, marina_id, code, name, item_type, unit, vat_rate_bp, "
                "revenue_class_id, created_at, updated_at) VALUES (?, ?, 'BOAT', "
                "'{\"it\":\"B\"}', 'service', 'hour', 2200, ?, ?, ?)",
                {item, m.scope.ID(), rc, kResNow, kResNow});
    m.db().RunInTx(m.ctx, [&](const Context& ctx, store::Tx& tx) {
      for (int i = 0; i < 50; ++i) {
        std::string vessel = store::NewID();
        tx.Exec(ctx,
                "INSERT INTO vessels (id, marina_id, name, loa_cm, beam_cm, created_at, "
                "updated_at) VALUES (?, ?, 'V', 600, 250, ?, ?)",
                {vessel, m.scope.ID(), kResNow, kResNow});
        store::RentalUnit u;
        u.id = store::NewID();
        u.vessel_id = vessel;
        u.code = "U" + std::to_string(100 + i);
        u.category = "rib";
        u.seats = 6;
        u.licence = "never";
        u.fuel_type = "electric";
        u.status = "available";
        u.item_id = item;
        u.ownership = "marina";
        u.sort = i;
        u.created_at = u.updated_at = kResNow;
        store::InsertRentalUnit(ctx, tx, m.scope, u);
        units.push_back(u.id);
      }
      for (int i = 0; i < 10; ++i) {
        store::RentalSkipper s;
        s.id = store::NewID();
        s.name = "S" + std::to_string(i);
        s.created_at = s.updated_at = kResNow;
        store::InsertRentalSkipper(ctx, tx, m.scope, s);
        skippers.push_back(s.id);
      }
      store::RentalFormula f;
      f.id = store::NewID();
      f.code = "GIORNI";
      f.name = store::JSON(R"({"it":"Giorni"})");
      f.kind = "multi_day";
      f.min_slots = 1;
      f.min_days = 2;
      f.max_days = 30;
      f.skipper = "optional";
      f.fuel = "included";
      f.grace_minutes = 15;
      f.late_step_minutes = 30;
      f.categories = store::JSON("[]");
      f.created_at = f.updated_at = kResNow;
      store::InsertRentalFormula(ctx, tx, m.scope, f);
      formula = f.id;
    });
    // The first 26 weeks: a week booked, a week free, on every unit.
    for (int week = 0; week < 26; week += 2) {
      for (int u = 0; u < 50; ++u) {
        Date from = kSeason.AddDays(7 * week);
        svc->Create(m.ctx, owner, m.scope.ID(),
                    {.unit_id = units[u],
                     .formula_id = formula,
                     .skipper_id = u < 10 ? skippers[u] : "",
                     .range = {{from, 16}, {from.AddDays(6), 38}},
                     .allow_outside_hours = true});
      }
    }
  }

  // A 14-day range in the second half year that nothing else uses.
  rental::slots::Range Fortnight() const {
    Date from = kSeason.AddDays(7 * 30);
    return {{from, 16}, {from.AddDays(13), 38}};
  }

  void Delete(const std::string& id) {
    m.db().Exec(m.ctx, "DELETE FROM rental_slots WHERE booking_id = ?", {id});
    m.db().Exec(m.ctx, "DELETE FROM rental_bookings WHERE id = ?", {id});
  }
};

ResBench& Fixture() {
  static ResBench* b = new ResBench();
  return *b;
}

void BM_RentalCreate14Days(benchmark::State& state) {
  ResBench& b = Fixture();
  for (auto _ : state) {
    reservation::BookingView v = b.svc->Create(
        b.m.ctx, b.owner, b.m.scope.ID(),
        {.unit_id = b.units[0], .formula_id = b.formula, .range = b.Fortnight()});
    state.PauseTiming();
    b.Delete(v.booking.id);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_RentalCreate14Days)->Unit(benchmark::kMillisecond);

void BM_RawCreate14Days(benchmark::State& state) {
  ResBench& b = Fixture();
  const rental::slots::Range r = b.Fortnight();
  for (auto _ : state) {
    store::RentalBooking row;
    b.m.db().RunInTx(b.m.ctx, [&](const Context& ctx, store::Tx& tx) {
      row.id = store::NewID();
      row.marina_id = b.m.scope.ID();
      row.number = ++b.raw_number;
      row.year = 2025;
      row.unit_id = b.units[1];
      row.formula_id = b.formula;
      row.starts_on = r.start.date;
      row.start_slot = r.start.slot;
      row.ends_on = r.end.date;
      row.end_slot = r.end.slot;
      row.status = "confirmed";
      row.channel = "desk";
      row.price_snapshot = store::JSON("{}");
      row.total_cents = 350000;
      row.deposit_status = "none";
      row.version = 1;
      row.created_at = row.updated_at = kResNow;
      store::InsertRentalBooking(ctx, tx, b.m.scope, row);
      std::vector<store::RentalSlot> slots;
      const int64_t booked = rental::slots::Count(r);
      for (const rental::slots::Key& k : rental::slots::Expand(r, 1)) {
        slots.push_back({.unit_id = row.unit_id, .date = k.date, .slot = k.slot,
                         .marina_id = row.marina_id, .booking_id = row.id,
                         .kind = static_cast<int64_t>(slots.size()) < booked ? "booked" : "buffer"});
      }
      benchmark::DoNotOptimize(store::InsertRentalSlots(ctx, tx, b.m.scope, std::move(slots)));
    });
    state.PauseTiming();
    b.Delete(row.id);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_RawCreate14Days)->Unit(benchmark::kMillisecond);

void BM_RentalPlanner62Days(benchmark::State& state) {
  ResBench& b = Fixture();
  size_t segments = 0;
  for (auto _ : state) {
    reservation::PlannerView v = b.svc->Planner(
        b.m.ctx, b.owner, b.m.scope.ID(), {.from = kSeason, .to = kSeason.AddDays(62)});
    segments = 0;
    for (const auto& row : v.rows) segments += row.segments.size();
    benchmark::DoNotOptimize(v);
  }
  state.counters["segments"] = static_cast<double>(segments);
}
BENCHMARK(BM_RentalPlanner62Days)->Unit(benchmark::kMillisecond);

void BM_RawPlannerSelect(benchmark::State& state) {
  ResBench& b = Fixture();
  int64_t rows = 0;
  for (auto _ : state) {
    rows = 0;
    for (const char* table : {"rental_slots", "rental_skipper_slots"}) {
      const std::string owner = std::string(table) == "rental_slots" ? "unit_id" : "skipper_id";
      b.m.db().QueryEach(b.m.ctx,
                         "SELECT " + owner + ", date, slot, booking_id, block_id, kind, "
                         "expires_at FROM " + table +
                         " WHERE marina_id = ? AND date BETWEEN ? AND ? ORDER BY " + owner +
                         ", date, slot",
                         std::vector<store::Value>{b.m.scope.ID(), kSeason, kSeason.AddDays(62)},
                         [&](const store::Row& r) {
                           benchmark::DoNotOptimize(r.cell(0));
                           ++rows;
                         });
    }
  }
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_RawPlannerSelect)->Unit(benchmark::kMillisecond);

void BM_RentalList200(benchmark::State& state) {
  ResBench& b = Fixture();
  for (auto _ : state) {
    auto page = b.svc->List(b.m.ctx, b.owner, b.m.scope.ID(), {.limit = 200});
    benchmark::DoNotOptimize(page);
  }
}
BENCHMARK(BM_RentalList200)->Unit(benchmark::kMillisecond);

void BM_RawList200(benchmark::State& state) {
  ResBench& b = Fixture();
  for (auto _ : state) {
    std::vector<store::RentalBooking> rows;
    b.m.db().QueryEach(b.m.ctx,
                       "SELECT * FROM rental_bookings WHERE marina_id = ? ORDER BY id DESC "
                       "LIMIT 200",
                       std::vector<store::Value>{b.m.scope.ID()},
                       [&](const store::Row& r) { rows.push_back(store::ScanRentalBooking(r)); });
    benchmark::DoNotOptimize(rows);
  }
}
BENCHMARK(BM_RawList200)->Unit(benchmark::kMillisecond);

void BM_RentalHoldsExpire(benchmark::State& state) {
  ResBench& b = Fixture();
  const int64_t n = state.range(0);
  for (auto _ : state) {
    state.PauseTiming();
    b.m.db().RunInTx(b.m.ctx, [&](const Context& ctx, store::Tx& tx) {
      for (int64_t i = 0; i < n; ++i) {
        store::RentalBooking row;
        row.id = store::NewID();
        row.number = ++b.raw_number;
        row.year = 2025;
        row.unit_id = b.units[i % 50];
        row.formula_id = b.formula;
        row.starts_on = kSeason.AddDays(300);
        row.start_slot = 20;
        row.ends_on = kSeason.AddDays(300);
        row.end_slot = 24;
        row.status = "held";
        row.channel = "desk";
        row.hold_expires_at = kResNow - std::chrono::minutes(1 + i);
        row.price_snapshot = store::JSON("{}");
        row.deposit_status = "none";
        row.version = 1;
        row.created_at = row.updated_at = kResNow - std::chrono::hours(1);
        store::InsertRentalBooking(ctx, tx, b.m.scope, row);
      }
    });
    state.ResumeTiming();
    b.svc->RunHoldsExpire(b.m.ctx);
  }
  state.counters["holds"] = static_cast<double>(n);
}
BENCHMARK(BM_RentalHoldsExpire)->Arg(1000)->Arg(2000)->Iterations(1)->Unit(
    benchmark::kMillisecond);

}  // namespace
}  // namespace vorlo
