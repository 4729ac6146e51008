#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>

#include <nlohmann/json.hpp>

#include "domain/event/testing_test.h"
#include "domain/report/calc/demand.h"
#include "domain/report/errors.h"
#include "domain/report/service.h"
#include "store/allocations.h"
#include "store/occupancy_rows.h"
#include "store/storage.h"

namespace vorlo::report {
namespace {

using calendar::Date;

Date June(int d) { return Date::FromCivil(2025, 6, d); }

class StorageReportServiceTest : public event::testing::DBTest {
 protected:
  void SetUp() override {
    DBTest::SetUp();
    svc_ = std::make_unique<Service>(Deps{.db = &db(), .clock = &clock_, .prices = nullptr});
    owner_ = As(auth::Role::kOwner);
    office_ = As(auth::Role::kOffice);
  }
  auth::Principal As(auth::Role role) {
    return auth::Principal{.kind = "user", .user_id = store::NewID(),
                           .grants = {{org_id_, marina_.ID(), role}}};
  }
  std::string Map(std::string_view kind) {
    std::string id = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO maps (id, marina_id, kind, name, width_cm, height_cm, created_at, "
              "updated_at) VALUES (?, ?, ?, '{\"it\":\"Piazzale\"}', 10000, 10000, ?, ?)",
              {id, marina_.ID(), std::string(kind), now_, now_});
    return id;
  }
  // A surface of `cols` × 1 cells of 100 cm.
  std::string Area(const std::string& map, std::string_view code, int cols,
                   std::string_view blocked = "[]", std::string_view exits = "[0]") {
    std::string id = store::NewID();
    std::string outline = nlohmann::json::array({{{"x", 0}, {"y", 0}},
                                                 {{"x", cols * 100}, {"y", 0}},
                                                 {{"x", cols * 100}, {"y", 100}},
                                                 {{"x", 0}, {"y", 100}}})
                              .dump();
    db().Exec(ctx_,
              "INSERT INTO dynamic_areas (id, marina_id, map_id, kind, code, outline, cell_cm, "
              "margin_cm, cell_count, exits, blocked_cells, active, created_at, updated_at) "
              "VALUES (?, ?, ?, 'surface', ?, ?, 100, 0, ?, ?, ?, ?, ?, ?)",
              {id, marina_.ID(), map, std::string(code), store::JSON(outline), cols,
               store::JSON(std::string(exits)), store::JSON(std::string(blocked)), true, now_,
               now_});
    maps_[id] = map;
    return id;
  }
  // A boat of 300 × 100 cm.
  std::string Vessel() {
    std::string id = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO vessels (id, marina_id, name, loa_cm, beam_cm, created_at, "
              "updated_at) VALUES (?, ?, 'Aria', 300, 100, ?, ?)",
              {id, marina_.ID(), now_, now_});
    return id;
  }
  struct Signed {
    std::string id, line, vessel;
  };
  // A contract of `kind` for a new boat on the area, 1 to 30 June, with one resource line.
  Signed Contract(const std::string& area, std::string_view kind, std::string_view status,
                  int64_t total) {
    Signed c{store::NewID(), store::NewID(), Vessel()};
    db().Exec(ctx_,
              "INSERT INTO contracts (id, marina_id, kind, term, number, year, status, "
              "vessel_id, starts_on, ends_on, total_cents, policy, created_at, updated_at) "
              "VALUES (?, ?, ?, 'period', ?, 2025, ?, ?, ?, ?, ?, '{}', ?, ?)",
              {c.id, marina_.ID(), std::string(kind), ++numbers_, std::string(status), c.vessel,
               June(1), June(30), total, now_, now_});
    db().Exec(ctx_,
              "INSERT INTO contract_lines (id, marina_id, contract_id, seq, line_kind, "
              "resource_type, resource_id, created_at, updated_at) VALUES "
              "(?, ?, ?, 1, 'resource', 'dynamic_area', ?, ?, ?)",
              {c.line, marina_.ID(), c.id, area, now_, now_});
    return c;
  }
  // The contract's boat (or a block) on cells first_cell.. of the area over the nights; placed
  // at the first cell unless `placed` is false.
  std::string Boat(const std::string& area, std::string_view kind, int first_cell, int cells,
                   Date first, Date last, const Signed& c = {}, bool placed = true) {
    store::Allocation a;
    a.id = store::NewID();
    a.resource_type = "dynamic_area";
    a.resource_id = area;
    a.map_id = maps_[area];
    a.x_cm = first_cell * 100;
    if (placed) {
      a.y_cm = 0;
      a.rotation_dd = 0;
    }
    a.first_night = first;
    a.last_night = last;
    a.kind = std::string(kind);
    a.status = "active";
    a.contract_line_id = c.line;
    if (kind == "block") {
      a.block_reason = "works";
    } else {
      a.vessel_id = c.vessel.empty() ? Vessel() : c.vessel;
    }
    a.created_at = a.updated_at = now_;
    store::InsertAllocation(ctx_, db(), marina_, a);
    std::vector<store::OccRow> rows;
    for (Date n = first; n <= last; n = n.AddDays(1)) {
      for (int c = first_cell; c < first_cell + cells; ++c) rows.push_back({area, c, n});
    }
    store::InsertOccupancyRows(ctx_, db(), marina_, a, rows);
    return a.id;
  }
  calc::StorageResult Report(const auth::Principal& who, Date from, Date to,
                          const std::function<void(Params&)>& edit = {}) {
    Params p;
    p.from = from;
    p.to = to;
    if (edit) edit(p);
    return svc_->Storage(ctx_, &who, marina_.ID(), p);
  }
  static const calc::StorageRecord* Find(const calc::StorageResult& r, const std::string& id) {
    for (const calc::StorageRecord& rec : r.records) {
      if (rec.allocation_id == id) return &rec;
    }
    return nullptr;
  }

  std::unique_ptr<Service> svc_;
  auth::Principal owner_, office_;
  std::map<std::string, std::string> maps_;
  int64_t numbers_ = 0;
};
INSTANTIATE_TEST_SUITE_P(Engines, StorageReportServiceTest, ::testing::ValuesIn(store::TestKinds()),
                         store::KindNamer());

TEST_P(StorageReportServiceTest, SurfacesOfYardsAndShedsWithTheirUsableCells) {
  // A cell listed twice is blocked once, one outside the grid not at all: 8 usable cells.
  const std::string yard = Area(Map("yard"), "Y1", 10, "[0, 0, 3, 42, -1]");
  const std::string shed = Area(Map("shed"), "S1", 10);
  Area(Map("water"), "W1", 10);
  const std::string parking = Area(Map("parking"), "P1", 10);
  Boat(parking, "contract", 0, 3, June(1), June(2), Contract(parking, "storage", "active", 0));

  struct Case {
    const char* name;
    std::function<void(Params&)> edit;
    int64_t available_milli;
    size_t groups;
  };
  const Case cases[] = {
      {"all", {}, (8 + 10) * 10000 * 2 / 10, 0},
      {"by area", [](Params& p) { p.group_by = "area"; }, 36000, 2},
      {"one area", [&](Params& p) { p.area_id = shed; }, 20000, 0},
      {"one map", [&](Params& p) { p.dims.map_id = maps_[yard]; }, 16000, 0},
      {"sheds", [](Params& p) { p.dims.map_kind = "shed"; }, 20000, 0},
      {"water", [](Params& p) { p.dims.map_kind = "water"; }, 0, 0},
  };
  for (const Case& c : cases) {
    calc::StorageResult r = Report(office_, June(1), June(2), c.edit);
    EXPECT_EQ(r.totals.available_m2_milli, c.available_milli) << c.name;
    EXPECT_EQ(r.totals.boats, 0) << c.name;
    EXPECT_TRUE(r.records.empty()) << c.name;
    EXPECT_EQ(r.totals.occupancy_bp.ok, c.available_milli > 0) << c.name;
    EXPECT_EQ(r.groups.size(), c.groups) << c.name;
  }
  calc::StorageResult by_area = Report(office_, June(1), June(2), cases[1].edit);
  ASSERT_EQ(by_area.groups.size(), 2u);
  EXPECT_EQ(by_area.groups[0].label, "S1");
  EXPECT_EQ(by_area.groups[1].label, "Y1");
  EXPECT_EQ(by_area.groups[1].totals.available_m2_milli, 16000);
  EXPECT_EQ(by_area.envelope.report, "storage");
}

// An area whose stored lists do not read is reported as a note naming it and its error, never
// as an area without blocked cells or without a gate; the other areas are reported as usual.
TEST_P(StorageReportServiceTest, AnAreaThatFailsIsNamedAndTheRestReported) {
  const std::string map = Map("yard");
  const std::string good = Area(map, "G1", 10);
  Boat(good, "contract", 0, 3, June(1), June(2), Contract(good, "storage", "active", 0));
  struct Case {
    const char* name;
    const char* code;
    std::string_view blocked, exits;
    const char* column;
  };
  const Case cases[] = {
      {"blocked cells not a list", "A1", R"({"c":1})", "[0]", "blocked_cells"},
      {"blocked cell not a number", "A2", R"([1,"x"])", "[0]", "blocked_cells"},
      {"exits not a list", "A3", "[]", R"({"gate":0})", "exits"},
      {"exit not a number", "A4", "[]", R"([0,"x"])", "exits"},
  };
  for (const Case& c : cases) {
    const std::string area = Area(map, c.code, 10, c.blocked, c.exits);
    // The boat leaves with its contract on 30 June, inside the period: its exit is replayed.
    Boat(area, "contract", 0, 3, June(1), June(2), Contract(area, "storage", "active", 0));
    calc::StorageResult r = Report(office_, June(1), June(30));
    ASSERT_EQ(r.envelope.notes.size(), 1u) << c.name;
    const calc::Note& n = r.envelope.notes[0];
    EXPECT_EQ(n.code, "area_failed") << c.name;
    EXPECT_EQ(n.ref, (calc::Ref{"dynamic_area", area, c.code})) << c.name;
    EXPECT_NE(n.message.find("report: stored value does not read: dynamic_areas " + area + " " +
                             c.column),
              std::string::npos)
        << c.name << ": " << n.message;
    // The good area and its boat are there whatever the other area does.
    bool good_listed = false;
    for (const calc::StorageRecord& rec : r.records) good_listed |= rec.area_id == good;
    EXPECT_TRUE(good_listed) << c.name;
    // Mended, so the next case meets its own fault only.
    db().Exec(ctx_, "UPDATE dynamic_areas SET exits = ?, blocked_cells = ? WHERE id = ?",
              {store::JSON("[0]"), store::JSON("[]"), area});
  }
}

TEST_P(StorageReportServiceTest, ExitDaysBlockedExitsAndProduction) {
  // A corridor of 10 cells with its gate on cell 0. The front boat stands on the gate until its
  // launch on 20 June; the rear boat behind it leaves on 5 June and cannot pass; a boat without
  // coordinates of the front boat's contract stands apart; a block holds cell 9.
  const std::string area = Area(Map("yard"), "C1", 10);
  const Signed front_contract = Contract(area, "storage", "active", 300000);
  const Signed rear_contract = Contract(area, "storage", "draft", 50000);
  const std::string front = Boat(area, "contract", 0, 3, June(1), June(10), front_contract);
  const std::string rear = Boat(area, "contract", 3, 3, June(1), June(4), rear_contract);
  const std::string loose = Boat(area, "contract", 6, 2, June(1), June(10), front_contract, false);
  Boat(area, "block", 9, 1, June(1), June(10));
  store::StorageContractDetails d;
  d.contract_id = front_contract.id;
  d.marina_id = marina_.ID();
  d.support = "cradle";
  d.support_owner = "own";
  d.launch_on = June(20);
  d.created_at = d.updated_at = now_;
  store::InsertStorageDetails(ctx_, db(), d);

  calc::StorageResult r = Report(owner_, June(1), June(10));
  ASSERT_EQ(r.records.size(), 3u);
  const calc::StorageRecord* f = Find(r, front);
  const calc::StorageRecord* b = Find(r, rear);
  const calc::StorageRecord* l = Find(r, loose);
  ASSERT_TRUE(f && b && l);
  EXPECT_EQ(f->exit_on, June(20));  // the launch day
  EXPECT_EQ(b->exit_on, June(5));   // no storage details: the day after the last night
  EXPECT_FALSE(f->exit_blocked);
  EXPECT_TRUE(b->exit_blocked);
  EXPECT_FALSE(l->exit_blocked);
  EXPECT_EQ(r.totals.exits_blocked, 1);
  EXPECT_EQ(r.totals.available_m2_milli, (10 * 10 - 10) * 10000 / 10);
  EXPECT_EQ(r.totals.occupied_m2_milli, (3 * 10 + 3 * 4 + 2 * 10) * 10000 / 10);

  // The contract's production for the period on its first allocation, none when draft.
  const int64_t share =
      calc::Competence(money::Cents(300000), June(1), June(30), June(1), June(10)).value();
  const calc::StorageRecord* first = front < loose ? f : l;
  const calc::StorageRecord* second = front < loose ? l : f;
  EXPECT_EQ(first->production, calc::OptCents::Of(money::Cents(share)));
  EXPECT_EQ(second->production, calc::OptCents::Of(money::Cents(0)));
  EXPECT_EQ(b->production, calc::OptCents::Of(money::Cents(0)));
  EXPECT_EQ(r.totals.production, calc::OptCents::Of(money::Cents(share)));

  calc::StorageResult only = Report(office_, June(1), June(10), [](Params& p) {
    p.exits_blocked_only = true;
  });
  ASSERT_EQ(only.records.size(), 1u);
  EXPECT_EQ(only.records[0].allocation_id, rear);
  EXPECT_FALSE(only.records[0].production.ok);
  EXPECT_FALSE(only.totals.production.ok);
  EXPECT_EQ(only.totals.available_m2_milli, r.totals.available_m2_milli);

  // Once the rear boat's exit lies after the period it is not reported blocked.
  calc::StorageResult early = Report(owner_, June(1), June(4));
  const calc::StorageRecord* still = Find(early, rear);
  ASSERT_NE(still, nullptr);
  EXPECT_FALSE(still->exit_blocked);
}

}  // namespace
}  // namespace vorlo::report
