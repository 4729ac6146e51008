// The benchmarks' marina: a migrated database with one marina, one map, a number of berths and
// one vessel, and linear areas added on demand. Rows are written straight.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/context.h"
#include "base/time.h"
#include "calendar/date.h"
#include "migrations/runner.h"
#include "store/db/db.h"
#include "store/db/testdb.h"
#include "store/map_elements.h"
#include "store/maps.h"

namespace vorlo::bench {

// Construction does the whole setup: it creates and migrates the database, writes the base rows in
// one transaction and keeps the ids that later calls need in the members. Both Add methods build
// on that state, mainly `scope` and `map_id`, and return the ids of what they wrote. AddSoldStays
// works on the runner it is handed and leaves the transaction to its caller, while AddLinearAreas
// opens one of its own on db(). The fixture owns the database, so a reference from db() must not
// outlive it.
struct BenchMarina {
  Context ctx;
  std::unique_ptr<store::TestDB> tdb;
  store::MarinaScope scope;
  std::string map_id;
  std::string vessel_id;
  std::vector<std::string> berths;

  // Migration has to run before the inserts, which need its tables. The ids are made up front
  // because the rows refer to one another by them, parents written first.
  BenchMarina(store::Kind kind, int n, Time now) {
    tdb = std::make_unique<store::TestDB>(kind, true);
    store::DB& db = tdb->db();
    migrations::Migrate(ctx, db);
    std::string org = store::NewID(), marina = store::NewID();
    scope = store::MarinaScope::Unchecked(marina, org);
    map_id = store::NewID();
    vessel_id = store::NewID();
    db.RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
      tx.Exec(c, "INSERT INTO organizations (id, name, created_at, updated_at) "
                 "VALUES (?, 'O', ?, ?)", {org, now, now});
      tx.Exec(c, "INSERT INTO marinas (id, organization_id, slug, name, created_at, "
                 "updated_at) VALUES (?, ?, 'bench', 'Bench', ?, ?)", {marina, org, now, now});
      // The name column holds JSON text, hence the double quotes inside the SQL literal.
      tx.Exec(c, "INSERT INTO maps (id, marina_id, kind, name, width_cm, height_cm, created_at, "
                 "updated_at) VALUES (?, ?, 'water', '\"Molo\"', 100000, 100000, ?, ?)",
              {map_id, marina, now, now});
      // At 1000 by 350 cm the vessel is within the 1200 by 400 cm maximum of every berth below.
      tx.Exec(c, "INSERT INTO vessels (id, marina_id, name, loa_cm, beam_cm, created_at, "
                 "updated_at) VALUES (?, ?, 'Aria', 1000, 350, ?, ?)",
              {vessel_id, marina, now, now});
      // berths[i] is the berth coded B<i>. Anchors are 500 cm apart and berths 400 cm wide, so B3
      // has its anchor at x = 1500.
      for (int i = 0; i < n; ++i) {
        berths.push_back(store::NewID());
        tx.Exec(c,
                "INSERT INTO berths (id, marina_id, map_id, code, anchor_x_cm, anchor_y_cm, "
                "rotation_dd, width_cm, length_cm, max_loa_cm, max_beam_cm, mooring_type, "
                "created_at, updated_at) VALUES (?, ?, ?, ?, ?, 0, 0, 400, 1200, 1200, 400, "
                "'finger', ?, ?)",
                {berths.back(), marina, map_id, fmt::format("B{}", i), 500 * i, now, now});
      }
    });
  }

  store::DB& db() { return tdb->db(); }

  // `count` confirmed transits of `nights` nights on `berth`, one every `stride` days from
  // `first`, each with its contract of 700.00 and resource line, written in three statements
  // inside `tx`; the vessels taken in turn by contract number, which `number` carries on. The
  // allocation ids, in order.
  std::vector<std::string> AddSoldStays(const Context& c, store::Runner& tx, Time now,
                                        const std::string& berth, const std::string& customer,
                                        const std::vector<std::string>& vessels,
                                        calendar::Date first, int nights, int stride, int count,
                                        int64_t& number) {
    store::Statement contracts(
        "INSERT INTO contracts (id, marina_id, kind, number, year, status, customer_id,"
        " vessel_id, starts_on, ends_on, total_cents, created_at, updated_at) VALUES ");
    store::Statement lines(
        "INSERT INTO contract_lines (id, marina_id, contract_id, seq, line_kind,"
        " resource_type, resource_id, amount_cents, created_at, updated_at) VALUES ");
    store::Statement allocs(
        "INSERT INTO allocations (id, marina_id, contract_line_id, vessel_id, resource_type,"
        " resource_id, map_id, first_night, last_night, kind, status, version, created_at,"
        " updated_at) VALUES ");
    std::vector<std::string> out;
    for (int k = 0; k < count; ++k) {
      const std::string contract = store::NewID(), line = store::NewID();
      out.push_back(store::NewID());
      // Read before `number` is incremented below: on entry with 7 and three vessels, the first
      // stay takes vessels[1] and contract number 8. `vessels` must not be empty, or the modulo
      // divides by zero.
      const std::string& vessel = vessels[static_cast<size_t>(number) % vessels.size()];
      const calendar::Date from = first.AddDays(static_cast<int64_t>(k) * stride);
      // The last night is inclusive, whereas the contract ends on the day after it. With 3 nights
      // and a stride of 4 from 1 June, the first stay has last night 3 June and ends_on 4 June,
      // and the next starts on 5 June. A stride below `nights` would make stays overlap on the
      // berth.
      const calendar::Date last = from.AddDays(nights - 1);
      const std::string sep = k == 0 ? "" : ", ";
      contracts.Add(sep + "(?, ?, 'transit', ?, 2025, 'confirmed', ?, ?, ?, ?, 70000, ?, ?)",
                    {contract, scope.ID(), ++number, customer, vessel, from, last.AddDays(1),
                     now, now});
      lines.Add(sep + "(?, ?, ?, 1, 'resource', 'berth', ?, 70000, ?, ?)",
                {line, scope.ID(), contract, berth, now, now});
      // Each stay binds ten values here, the most of the three statements, so the engine's limit
      // on bound values caps `count` for one call.
      allocs.Add(sep + "(?, ?, ?, ?, 'berth', ?, ?, ?, ?, 'transit', 'active', 1, ?, ?)",
                 {out.back(), scope.ID(), line, vessel, berth, map_id, from, last, now, now});
    }
    // Without a stay the statements would end at VALUES with no tuple, which is not valid SQL.
    if (count == 0) return out;
    // Lines carry contract ids and allocations carry line ids, so parents are written first.
    tx.Exec(c, contracts);
    tx.Exec(c, lines);
    tx.Exec(c, allocs);
    return out;
  }

  // Adds `count` stern-to linear areas of `cells` one-metre cells to the map, returning their
  // ids; area i is coded "L<i>".
  std::vector<std::string> AddLinearAreas(int count, int64_t cells, Time now) {
    std::vector<std::string> out;
    db().RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
      store::MapElements stored = store::LoadMapElements(c, tx, scope, map_id);
      // Starting from a copy keeps the elements already on the map in the wanted state.
      store::MapElements want = stored;
      for (int i = 0; i < count; ++i) {
        store::DynamicArea a;
        a.id = store::NewID();
        a.kind = "linear";
        // Codes restart at L0 on each call.
        a.code = fmt::format("L{}", i);
        a.side = "left";
        a.from_cm = 0;
        // Length and cell count must agree: 12 cells of 100 cm give to_cm 1200.
        a.to_cm = cells * 100;
        a.mooring_mode = "stern_to";
        a.cell_cm = 100;
        a.cell_count = cells;
        a.depth_profile = a.blocked_cells = a.exits = store::JSON("[]");
        a.created_at = a.updated_at = now;
        want.areas.push_back(a);
        out.push_back(a.id);
      }
      store::SaveMapElements(c, tx, scope, map_id, stored, want);
    });
    return out;
  }
};

}  // namespace vorlo::bench
