// The lifting service on SQLite (a file, as in production): CreateBooking of a 4-hour window
// (the booking row, its 16 machine slots in one statement, the audit entry) beside a raw
// transaction that writes the same booking, slot and audit rows.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "clock/clock.h"
#include "domain/audit/audit.h"
#include "domain/lifting/service.h"
#include "marina_fixture.h"

namespace vorlo {
namespace {

const Time kLiftNow = Time(std::chrono::seconds(1750000000));  // 15 June 2025

struct LiftYard {
  bench::BenchMarina m;
  clock::Fake clock{kLiftNow};
  audit::Writer audit{clock};
  std::unique_ptr<lifting::Service> svc;
  auth::Principal owner;
  std::string machine;

  LiftYard() : m(store::Kind::kSQLite, 1, kLiftNow) {
    svc = lifting::NewService(lifting::Deps{.db = &m.db(), .clock = &clock, .audit = &audit});
    owner = auth::Principal{.kind = "user",
                            .user_id = "",
                            .grants = {{m.scope.OrgID(), m.scope.ID(), auth::Role::kOwner}}};
    store::Equipment e;
    e.id = store::NewID();
    e.code = "TL1";
    e.name = "Travel lift";
    e.kind = "travel_lift";
    e.bookable = true;
    e.created_at = e.updated_at = kLiftNow;
    store::InsertEquipment(m.ctx, m.db(), m.scope, e);
    machine = e.id;
  }
};

// Each round books the next day, 07:00 to 11:00.
void BM_LiftingCreateBooking4h(benchmark::State& state) {
  LiftYard y;
  int day = 0;
  for (auto _ : state) {
    auto b = y.svc->CreateBooking(
        y.m.ctx, y.owner, y.m.scope.ID(),
        lifting::BookingInput{.equipment_id = y.machine,
                              .date = calendar::Date::FromCivil(2025, 6, 16).AddDays(++day),
                              .from_slot = 28,
                              .to_slot = 44,
                              .purpose = "haul_out",
                              .vessel_id = y.m.vessel_id});
    benchmark::DoNotOptimize(b);
  }
}
BENCHMARK(BM_LiftingCreateBooking4h)->Unit(benchmark::kMicrosecond);

// The yardstick: the booking row, its 16 slot rows and the audit row in one raw transaction.
void BM_LiftingRawBooking4h(benchmark::State& state) {
  LiftYard y;
  int day = 0;
  for (auto _ : state) {
    const calendar::Date d = calendar::Date::FromCivil(2025, 6, 16).AddDays(++day);
    y.m.db().RunInTx(y.m.ctx, [&](const Context& c, store::Tx& tx) {
      const std::string id = store::NewID();
      tx.Exec(c,
              "INSERT INTO equipment_bookings (id, marina_id, equipment_id, date, from_slot, "
              "to_slot, purpose, vessel_id, status, source, version, created_at, updated_at) "
              "VALUES (?, ?, ?, ?, 28, 44, 'haul_out', ?, 'booked', 'office', 1, ?, ?)",
              {id, y.m.scope.ID(), y.machine, d, y.m.vessel_id, kLiftNow, kLiftNow});
      std::string sql =
          "INSERT INTO equipment_slots (equipment_id, date, slot, marina_id, booking_id) VALUES ";
      std::vector<store::Value> args;
      for (int s = 28; s < 44; ++s) {
        sql += s == 28 ? "(?, ?, ?, ?, ?)" : ", (?, ?, ?, ?, ?)";
        args.insert(args.end(), {y.machine, d, int64_t{s}, y.m.scope.ID(), id});
      }
      tx.Exec(c, sql, args);
      tx.Exec(c,
              "INSERT INTO audit_log (id, organization_id, marina_id, actor_type, action, "
              "entity_type, entity_id, diff, created_at) VALUES (?, ?, ?, 'user', "
              "'equipment_booking.create', 'equipment_booking', ?, '{}', ?)",
              {store::NewID(), y.m.scope.OrgID(), y.m.scope.ID(), id, kLiftNow});
    });
  }
}
BENCHMARK(BM_LiftingRawBooking4h)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vorlo
