// The occupancy benchmarks' harbour: the benchmarks' marina with the ledger on it.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "calendar/date.h"
#include "clock/clock.h"
#include "domain/audit/audit.h"
#include "domain/event/outbox.h"
#include "domain/event/payloads.h"
#include "domain/occupancy/service.h"
#include "marina_fixture.h"
#include "statement_counter.h"

namespace vorlo::bench {

using calendar::Date;

// Puts an occupancy service, with its audit writer and outbox, on a benchmark marina whose time
// comes from a fake clock. Allocate and AllocateAudited book through the service, the first bare
// and the second with its audit row and event; AllocateRaw inserts equivalent rows by hand as a
// baseline. All three turn a berth index and a slot into a run of nights, so a caller must not
// reuse a berth and slot pair on one harbour, nor mix lengths there: slot 0 of 365 nights covers
// slot 1 of 7.
struct OccBenchHarbour : BenchMarina {
  // Declared ahead of audit and outbox, which are constructed from it.
  clock::Fake clock{Time(std::chrono::seconds(1750000000))};
  audit::Writer audit{clock};
  event::Outbox outbox{clock};
  std::unique_ptr<occupancy::Service> svc;

  // The base is constructed before the clock member exists, so the start time is spelled out again
  // here; the two values must stay equal.
  OccBenchHarbour(store::Kind kind, int n)
      : BenchMarina(kind, n, Time(std::chrono::seconds(1750000000))) {
    // Deps takes the addresses of this object's own members. svc is declared last, so it is
    // destroyed before them.
    svc = std::make_unique<occupancy::Service>(
        occupancy::Deps{.db = &db(), .clock = &clock, .audit = &audit, .outbox = &outbox});
  }

  std::vector<std::string> AddLinearAreas(int count, int64_t cells) {
    return BenchMarina::AddLinearAreas(count, cells, clock.Now());
  }

  // One transit of `nights` nights on berth `i`, in the `slot`-th free range of the berth; the
  // statements it sent in `statements` when given.
  void Allocate(size_t i, int64_t slot, int nights, int64_t* statements = nullptr) {
    occupancy::NewAllocation n;
    n.kind = "transit";
    n.vessel_id = vessel_id;
    n.spec.resource_type = "berth";
    n.spec.resource_id = berths[i];
    // Slots lie end to end: with 7 nights, slot 2 starts on 2026-01-15 and its last night is
    // 2026-01-21.
    n.spec.first = Date::FromCivil(2026, 1, 1).AddDays(slot * nights);
    n.spec.last = n.spec.first.AddDays(nights - 1);
    db().RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
      StatementCounter counter(tx);
      // The ledger writes through the counter instead of tx, which is how its statements get
      // counted.
      svc->AllocateTx(c, counter, scope, clock.Now(), n);
      // Assigned, not added up, so a caller that loops ends with the count of its latest
      // allocation.
      if (statements != nullptr) *statements = counter.statements;
    });
  }

  // The same transit written as a caller of the ledger writes it: AllocateTx, one audit row
  // and one outbox event, in one transaction.
  void AllocateAudited(size_t i, int64_t slot, int nights) {
    occupancy::NewAllocation n;
    n.kind = "transit";
    n.vessel_id = vessel_id;
    n.spec.resource_type = "berth";
    n.spec.resource_id = berths[i];
    n.spec.first = Date::FromCivil(2026, 1, 1).AddDays(slot * nights);
    n.spec.last = n.spec.first.AddDays(nights - 1);
    db().RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
      Time now = clock.Now();
      store::Allocation a = svc->AllocateTx(c, tx, scope, now, n);
      // The audit row and the event need the id that AllocateTx returns, so the allocation comes
      // first; sharing tx makes the three commit or roll back together.
      audit.Write(c, tx,
                  audit::Entry{scope.OrgID(), scope.ID(), audit::Actor{"system", ""},
                               "allocation.create", "allocation", a.id,
                               R"({"kind":"transit"})"});
      event::OccupancyAllocatedData data;
      data.allocation_ids = {a.id};
      data.resource_type = a.resource_type;
      data.resource_ids = {a.resource_id};
      data.map_id = a.map_id;
      data.kind = a.kind;
      data.from = a.first_night;
      data.to = a.last_night;
      outbox.Write(c, tx, scope, "occupancy.allocated", data);
    });
  }

  // The rows AllocateAudited leaves, written straight in one transaction: the allocation, its
  // nights in one statement per 500, one audit row and one outbox row.
  void AllocateRaw(size_t i, int64_t slot, int nights) {
    // Same slot arithmetic as the ledger paths, so raw and ledger runs fill the same nights.
    Date first = Date::FromCivil(2026, 1, 1).AddDays(slot * nights);
    Date last = first.AddDays(nights - 1);
    db().RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
      Time now = store::UTC(clock.Now());
      std::string id = store::NewID();
      tx.Exec(c,
              "INSERT INTO allocations (id, marina_id, vessel_id, resource_type, resource_id, "
              "map_id, first_night, last_night, kind, status, version, created_at, updated_at) "
              "VALUES (?, ?, ?, 'berth', ?, ?, ?, ?, 'transit', 'active', 1, ?, ?)",
              {id, scope.ID(), vessel_id, berths[i], map_id, first, last, now, now});
      // Up to 500 nights take one statement; 501 would take two, the second holding only night 500
      // counted from zero.
      for (int at = 0; at < nights; at += 500) {
        store::Statement s(
            "INSERT INTO berth_occupancies (marina_id, berth_id, night, allocation_id, kind, "
            "expires_at) VALUES ");
        for (int k = at; k < nights && k < at + 500; ++k) {
          // Only the first tuple of a statement goes without the leading comma, hence the test
          // against at and not against zero.
          s.Add(k == at ? "(?, ?, ?, ?, 'transit', NULL)" : ", (?, ?, ?, ?, 'transit', NULL)",
                {scope.ID(), berths[i], first.AddDays(k), id});
        }
        tx.Exec(c, s);
      }
      tx.Exec(c,
              "INSERT INTO audit_log (id, organization_id, marina_id, actor_type, actor_id, "
              "action, entity_type, entity_id, diff, request_id, ip, created_at) VALUES "
              "(?, ?, ?, 'system', NULL, 'allocation.create', 'allocation', ?, ?, '', '', ?)",
              {store::NewID(), scope.OrgID(), scope.ID(), id,
               store::JSON(R"({"kind":"transit"})"), now});
      // Mirrors the event filled in AllocateAudited: a field added there has to be added here too,
      // or the two paths no longer write comparable rows.
      std::string payload = R"({"allocation_ids":[")" + id +
                            R"("],"from":")" + first.String() + R"(","kind":"transit","map_id":")" +
                            map_id + R"(","resource_ids":[")" + berths[i] +
                            R"("],"resource_type":"berth","to":")" + last.String() + R"("})";
      tx.Exec(c,
              "INSERT INTO outbox_events (id, organization_id, marina_id, type, version, "
              "payload, occurred_at, attempts, created_at, updated_at) VALUES "
              "(?, ?, ?, 'occupancy.allocated', 1, ?, ?, 0, ?, ?)",
              {store::NewID(), scope.OrgID(), scope.ID(), store::JSON(payload), now, now, now});
    });
  }

};

}  // namespace vorlo::bench
