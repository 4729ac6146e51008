// The fixture of the dry-storage, scenario, presence and profile store tests: the store fixture
// plus maps, areas, berths, vessels, contracts and allocations with their nightly rows.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "calendar/date.h"
#include "store/allocations.h"
#include "store/db/errors.h"
#include "store/db/types.h"
#include "store/fixture_test.h"
#include "store/occupancy_rows.h"

namespace vorlo::store {

// Day d of July 2025.
inline calendar::Date YardDay(int d) { return calendar::Date::FromCivil(2025, 7, 1).AddDays(d - 1); }

// Seeds rows for the tests mostly with direct SQL, so a test can set up states without the store
// functions it is checking. Rows build on each other: a map, then an area or berth on it, then a
// contract or allocation of a vessel. Helpers that take a MarinaScope can also fill another
// marina, while the others write to marina_, so the ids passed to them should belong to it.
class YardStoreTest : public StoreTest {
 protected:
  // The base goes first because the helpers use its marina, clock and database, and the map must
  // exist before the area that refers to it.
  void SetUp() override {
    StoreTest::SetUp();
    yard_map_ = AddYardMap(marina_, "yard");
    area_ = AddYardArea(yard_map_, "S1", "surface");
    vessel_ = AddYardVessel(marina_, "Aria");
  }

  // The map is a square of 10000 cm, that is 100 m a side, and its name is a JSON object with one
  // text per language.
  std::string AddYardMap(const MarinaScope& scope, std::string_view kind) {
    std::string id = NewID();
    db().Exec(ctx_,
              "INSERT INTO maps (id, marina_id, kind, name, width_cm, height_cm, created_at, "
              "updated_at) VALUES (?, ?, ?, ?, 10000, 10000, ?, ?)",
              {id, scope.ID(), kind, JSON(R"({"it":"Piazzale"})"), now_, now_});
    return id;
  }

  // The kind decides which columns are filled. A "linear" area gets a side, a span from 100 to
  // 1100 cm and a mooring mode but a NULL outline; other kinds get an empty outline and NULL in
  // those columns.
  std::string AddYardArea(const std::string& map, std::string_view code, std::string_view kind,
                          bool active = true) {
    std::string id = NewID();
    bool linear = kind == "linear";
    db().Exec(ctx_,
              "INSERT INTO dynamic_areas (id, marina_id, map_id, kind, code, side, from_cm, "
              "to_cm, outline, mooring_mode, cell_cm, margin_cm, cell_count, active, "
              "created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 100, 0, 50, ?, ?, ?)",
              {id, marina_.ID(), map, kind, code, linear ? Value("left") : Value(),
               linear ? Value(100) : Value(), linear ? Value(1100) : Value(),
               linear ? Value() : Value(JSON("[]")), linear ? Value("alongside") : Value(),
               active, now_, now_});
    return id;
  }

  // An empty price_class is stored as NULL, not as an empty string. The berth is always sellable
  // online.
  std::string AddYardBerth(const std::string& map, std::string_view code, bool active = true,
                           std::string_view price_class = {}) {
    std::string id = NewID();
    db().Exec(ctx_,
              "INSERT INTO berths (id, marina_id, map_id, code, anchor_x_cm, anchor_y_cm, "
              "rotation_dd, width_cm, length_cm, max_loa_cm, max_beam_cm, mooring_type, "
              "price_class, online_sellable, attributes, active, created_at, updated_at) VALUES "
              "(?, ?, ?, ?, 500, 700, 0, 400, 1200, 1200, 400, 'finger', ?, ?, ?, ?, ?, ?)",
              {id, marina_.ID(), map, code, Value::OrNull(price_class), true,
               Strings{"water", "power"}, active, now_, now_});
    return id;
  }

  // At 1000 by 350 cm the vessel stays within the 1200 by 400 cm limits of a berth from
  // AddYardBerth.
  std::string AddYardVessel(const MarinaScope& scope, std::string_view name) {
    std::string id = NewID();
    db().Exec(ctx_,
              "INSERT INTO vessels (id, marina_id, name, loa_cm, beam_cm, created_at, "
              "updated_at) VALUES (?, ?, ?, 1000, 350, ?, ?)",
              {id, scope.ID(), name, now_, now_});
    return id;
  }

  // A stored file of purpose "document" of the scope's marina.
  std::string AddYardFile(const MarinaScope& scope) {
    // The id is also part of the storage key, so two files never share a key.
    std::string id = NewID();
    db().Exec(ctx_,
              "INSERT INTO stored_files (id, marina_id, purpose, content_type, size_bytes, "
              "sha256, storage_key, created_at, updated_at) VALUES (?, ?, 'document', "
              "'image/jpeg', 10, 'h', ?, ?, ?)",
              {id, scope.ID(), "files/" + id, now_, now_});
    return id;
  }

  // The ids of both rows; line_id is the one to pass as `line` to AddYardAlloc.
  struct YardContract {
    std::string id;
    std::string line_id;
  };
  // A contract of the vessel with one resource line; `kind` "storage" or "mooring".
  YardContract AddYardContract(std::string_view kind, const std::string& vessel,
                               std::string_view resource_type, const std::string& resource,
                               std::string_view status = "active") {
    // Both ids are drawn up front, so the line can name its contract without reading anything
    // back.
    YardContract c{NewID(), NewID()};
    // The counter is raised before use, so the contracts of one test are numbered 1, 2, 3 within
    // 2025. The term ends on YardDay(60), which is 29 August 2025.
    db().Exec(ctx_,
              "INSERT INTO contracts (id, marina_id, kind, term, number, year, status, "
              "vessel_id, starts_on, ends_on, policy, created_at, updated_at) VALUES "
              "(?, ?, ?, 'annual', ?, 2025, ?, ?, ?, ?, '{}', ?, ?)",
              {c.id, marina_.ID(), kind, ++contracts_, status, vessel, YardDay(1), YardDay(60),
               now_, now_});
    db().Exec(ctx_,
              "INSERT INTO contract_lines (id, marina_id, contract_id, seq, line_kind, "
              "resource_type, resource_id, created_at, updated_at) VALUES "
              "(?, ?, ?, 1, 'resource', ?, ?, ?, ?)",
              {c.line_id, marina_.ID(), c.id, resource_type, resource, now_, now_});
    return c;
  }

  // An allocation of `vessel` (none for a block) on the resource, with its nightly rows (cells
  // `first_cell`.. `first_cell + cells - 1` on an area).
  Allocation AddYardAlloc(std::string_view type, const std::string& resource,
                          const std::string& map, calendar::Date first, calendar::Date last,
                          std::string_view kind, const std::string& vessel,
                          const std::string& line = {}, int first_cell = 0, int cells = 1,
                          bool rows = true) {
    Allocation a;
    a.id = NewID();
    a.resource_type = std::string(type);
    a.resource_id = resource;
    a.map_id = map;
    // Only an area has a position along or on it to record; on other resources x_cm keeps its
    // default.
    if (type == "dynamic_area") a.x_cm = 100;
    a.first_night = first;
    a.last_night = last;
    a.kind = std::string(kind);
    // A block carries a reason in place of a vessel, so the `vessel` argument is ignored for it.
    if (kind == "block") {
      a.block_reason = "works";
    } else {
      a.vessel_id = vessel;
    }
    a.contract_line_id = line;
    // A hold expires one hour after the test's clock; other kinds get no expiry here.
    if (kind == "hold") a.expires_at = now_ + std::chrono::hours(1);
    a.created_at = a.updated_at = now_;
    InsertAllocation(ctx_, db(), marina_, a);
    // Passing rows = false leaves an allocation without nightly rows, for tests of readers that
    // must cope with that.
    if (rows) {
      std::vector<OccRow> plan;
      // Both ends are included: nights 1 to 3 with first_cell 3 and cells 2 give 3 x 2 = 6 rows.
      // Off an area every row takes cell 0, so `cells` must stay 1 there or the same row would be
      // planned twice.
      for (calendar::Date n = first; n <= last; n = n.AddDays(1)) {
        for (int c = first_cell; c < first_cell + cells; ++c) {
          plan.push_back({resource, type == "dynamic_area" ? c : 0, n});
        }
      }
      InsertOccupancyRows(ctx_, db(), marina_, a, plan);
    }
    return a;
  }

  // The outcome of racing transactions: how many committed and how many lost the expected way.
  struct YardRace {
    // The two counts add up to n unless a racer failed in an unexpected way, which has then
    // already failed the test.
    int committed = 0;
    int lost = 0;
  };
  // Runs fn(ctx, tx, i) for i = 0..n-1 in n transactions started together. A failure that
  // `lost_if` accepts counts as lost; any other fails the test.
  YardRace RaceYardTx(int n, const std::function<void(const Context&, Tx&, int)>& fn,
                      const std::function<bool(const Error&)>& lost_if) {
    // The counters are atomic because the racers change them concurrently, without a lock.
    std::atomic<int> committed{0}, lost{0}, ready{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i) {
      // The index is captured by value since the loop changes it. The rest is captured by
      // reference, which holds because the threads are joined before this method returns.
      threads.emplace_back([&, i] {
        Context c;
        // A start barrier: each racer announces itself and spins until all n have arrived. Without
        // it the first could commit before the last thread even starts, and nothing would be
        // raced.
        ready.fetch_add(1);
        while (ready.load() < n) std::this_thread::yield();
        try {
          // The commit is counted only after RunInTx returns, so an error thrown by fn or by the
          // transaction itself skips the count and lands in the handler.
          db().RunInTx(c, [&](const Context& cx, Tx& tx) { fn(cx, tx, i); });
          ++committed;
        } catch (const Error& e) {
          if (lost_if(e)) {
            ++lost;
          } else {
            ADD_FAILURE() << "racer failed: " << e.what();
          }
        }
      });
    }
    for (auto& t : threads) t.join();
    return {committed.load(), lost.load()};
  }
  // The usual `lost_if` for updates under a version test, where the loser finds the version
  // already raised.
  static bool IsYardMismatch(const Error& e) { return errors::Is(e, kErrVersionMismatch); }

  std::string yard_map_, area_, vessel_;
  int contracts_ = 0;
};

}  // namespace vorlo::store
