/*
 * Runs MapService against a test database, from creating a map through saving, reading and dry-run
 * validation to refused saves and a refused deletion. Most steps take a returned document, turn it
 * into a request, change one thing and send it back with the version it was read at. A guard that
 * refuses removals stands in for occupancy and records what it was shown, so a test can check both
 * the error and the reported changes. The steps of the long test build on each other and cannot be
 * reordered.
 */
#include <gtest/gtest.h>

#include "domain/audit/audit.h"
#include "domain/event/outbox.h"
#include "domain/event/testing_test.h"
#include "domain/harbor/errors.h"
#include "domain/harbor/maps.h"

namespace vorlo::harbor {
namespace {

// Refuses every removal, as occupancy does for elements with allocations.
class RefuseRemovals : public OccupancyGuard {
 public:
  void CheckChanges(const Context&, store::Runner&, const store::MarinaScope&, std::string_view,
                    const std::vector<ElementChange>& changes) const override {
    // Recorded before the loop can throw, so the list can be inspected after a refusal. Each call
    // replaces the previous list.
    seen = changes;
    for (const auto& c : changes) {
      if (c.removed) throw MakeElementInUseError({c.id});
    }
  }
  // Mutable because CheckChanges is const in the interface.
  mutable std::vector<ElementChange> seen;
};

class HarborMapSaveTest : public event::testing::DBTest {
 protected:
  void SetUp() override {
    DBTest::SetUp();
    svc_ = std::make_unique<MapService>(
        SettingsDeps{.db = &db(), .clock = &clock_, .audit = &audit_, .outbox = &outbox_},
        &guard_);
    // The one grant has to cover both viewing and configuring, since the tests do both with this
    // principal.
    owner_ = auth::Principal{
        .kind = "user", .user_id = "u1", .grants = {{org_id_, marina_.ID(), auth::Role::kOwner}}};
  }

  // Leaves out icon and grid_cm, so the created map shows the defaults for both.
  Document SaveCreate() {
    MapCreate in{.kind = "water", .name = {"Bacino", "Basin"}, .width_cm = 20000,
                 .height_cm = 20000};
    return svc_->CreateMap(ctx_, owner_, marina_.ID(), in);
  }

  // A pier along x = 2000 from y 1000 to 9000 with `n` berths on its right side.
  static SaveRequest SavePier(const Document& doc, int n) {
    SaveRequest r = doc.Request();
    r.elements = {};
    Structure pier;
    pier.key = "p-1";
    pier.kind = "pier";
    pier.code = "P";
    pier.points = {{2000, 1000}, {2000, 9000}};
    pier.width_cm = 300;
    r.elements.structures.push_back(pier);
    for (int i = 0; i < n; ++i) {
      Berth b;
      b.key = "b" + std::to_string(i);
      b.code = "P" + std::to_string(i + 1);
      // Refers to the pier by its request key, as it has no id yet. The save replaces the key with
      // the new id.
      b.structure_id = "p-1";
      b.side = "left";
      b.position = i;
      // x is the pier's centre line plus half its width, 2000 + 300 / 2 = 2150. The anchors lie
      // 500 cm apart, more than the berth width of 400, so neighbours do not overlap. With six
      // berths y runs from 1500 to 4000, within the pier's length.
      b.anchor = {2150, 1500 + 500 * i};
      b.width_cm = 400;
      b.length_cm = 1200;
      b.mooring_type = "mooring_line";
      b.active = true;
      r.elements.berths.push_back(b);
    }
    return r;
  }

  // Fails both when `fn` returns normally and when it throws an Error that does not match `want`.
  template <class F>
  void ExpectSaveErr(F&& fn, const Sentinel& want) {
    try {
      fn();
      ADD_FAILURE() << "no error, want " << want.text();
    } catch (const Error& e) {
      EXPECT_TRUE(errors::Is(e, want)) << e.what();
    }
  }

  // Declared before svc_, which is given the addresses of these members, so they are destroyed
  // after it.
  event::Outbox outbox_{clock_};
  audit::Writer audit_{clock_};
  RefuseRemovals guard_;
  std::unique_ptr<MapService> svc_;
  auth::Principal owner_;
};
VORLO_DB_SUITE(HarborMapSaveTest);

// The version goes from 1 at creation to 2 and 3 with the first two saves, stays at 3 through the
// refusals and reaches 4 with the moved berth.
TEST_P(HarborMapSaveTest, CreateSaveReadAndRefusals) {
  Document created = SaveCreate();
  EXPECT_EQ(created.version, 1);
  EXPECT_EQ(created.meta.grid_cm, 50) << "the default grid without settings";
  EXPECT_TRUE(created.meta.water_polygons.empty());
  EXPECT_FALSE(created.meta.background);
  EXPECT_EQ(created.meta.icon, "map");

  SaveRequest req = SavePier(created, 6);
  SaveResult r = svc_->SaveMap(ctx_, owner_, marina_.ID(), created.id, 1, req);
  EXPECT_EQ(r.document.version, 2);
  ASSERT_EQ(r.document.elements.berths.size(), 6u);
  // One pier and six berths are new, so seven keys are mapped to ids.
  ASSERT_EQ(r.id_map.size(), 7u);
  const std::string pier_id = r.id_map.at("p-1");
  for (const Berth& b : r.document.elements.berths) {
    EXPECT_EQ(b.structure_id, pier_id);
    // The request sets no max_beam_cm, so the 350 for a width of 400 is filled in by the save.
    EXPECT_EQ(b.max_beam_cm, 350);
    EXPECT_TRUE(b.key.empty());
  }
  Document read = svc_->GetMap(ctx_, owner_, marina_.ID(), created.id);
  EXPECT_EQ(DocumentJSON(read), DocumentJSON(r.document));

  // Saving the read document unchanged keeps every id and writes no element row.
  SaveResult again = svc_->SaveMap(ctx_, owner_, marina_.ID(), created.id, 2, read.Request());
  EXPECT_EQ(again.document.version, 3);
  EXPECT_TRUE(again.id_map.empty());
  EXPECT_EQ(again.document.elements.berths[0].id, read.elements.berths[0].id);
  EXPECT_TRUE(guard_.seen.empty());

  // Refusals leave rows and version as they were.
  ExpectSaveErr([&] { svc_->SaveMap(ctx_, owner_, marina_.ID(), created.id, 2, req); },
                kErrVersionMismatch);
  SaveRequest overlap = again.document.Request();
  Berth twin = overlap.elements.berths[0];
  // A new key and code without an id make the twin a separate berth, which leaves the shared
  // position as the fault to report.
  twin.id.clear();
  twin.key = "twin";
  twin.code = "TWIN";
  overlap.elements.berths.push_back(twin);
  try {
    svc_->SaveMap(ctx_, owner_, marina_.ID(), created.id, 3, overlap);
    ADD_FAILURE() << "overlapping berths were saved";
  } catch (const Error& e) {
    auto* inv = errors::As<MapInvalidError>(e);
    ASSERT_NE(inv, nullptr) << e.what();
    EXPECT_FALSE(inv->report.errors.empty());
  }
  // The same request that made SaveMap throw is answered here with a report.
  geo::Report dry = svc_->ValidateMap(ctx_, owner_, marina_.ID(), created.id, overlap);
  EXPECT_FALSE(dry.errors.empty()) << "the dry run answers the errors";

  SaveRequest removal = again.document.Request();
  removal.elements.berths.pop_back();
  ExpectSaveErr([&] { svc_->SaveMap(ctx_, owner_, marina_.ID(), created.id, 3, removal); },
                kErrElementInUse);
  // The other five berths are unchanged, so the removed one is the only entry.
  ASSERT_EQ(guard_.seen.size(), 1u);
  EXPECT_TRUE(guard_.seen[0].removed);

  SaveRequest bad = again.document.Request();
  // Two faults in different berths show that field errors are collected and reported together.
  bad.elements.berths[2].width_cm = 0;
  bad.elements.berths[3].anchor.y = -100000001;
  try {
    svc_->SaveMap(ctx_, owner_, marina_.ID(), created.id, 3, bad);
    ADD_FAILURE() << "field errors were saved";
  } catch (const Error& e) {
    auto* v = errors::As<auth::ValidationError>(e);
    ASSERT_NE(v, nullptr) << e.what();
    EXPECT_EQ(v->fields, (std::vector<auth::FieldError>{{"berths[2].width_cm", "out_of_range"},
                                                       {"berths[3].anchor", "out_of_range"}}));
  }
  Document after = svc_->GetMap(ctx_, owner_, marina_.ID(), created.id);
  EXPECT_EQ(after.version, 3);
  EXPECT_EQ(DocumentJSON(after), DocumentJSON(again.document));

  // Moving a berth reaches the guard as a shape change; the map then cannot be deleted.
  SaveRequest moved = after.Request();
  // One centimetre counts as a change. The guard refuses only removals, so this save goes through.
  moved.elements.berths[0].anchor.x += 1;
  svc_->SaveMap(ctx_, owner_, marina_.ID(), created.id, 3, moved);
  ASSERT_EQ(guard_.seen.size(), 1u);
  EXPECT_TRUE(guard_.seen[0].geometry_changed);
  // Version 4 is the current one, so the refusal comes from the elements still on the map and not
  // from a stale version.
  ExpectSaveErr([&] { svc_->DeleteMap(ctx_, owner_, marina_.ID(), created.id, 4); },
                kErrMapNotEmpty);
}

TEST_P(HarborMapSaveTest, CreateChecksInputAndUsesSettingsGrid) {
  // The name is a single space, which counts as missing. A height of 100 is accepted, so it does
  // not appear among the expected errors, while a width of 10 is refused.
  MapCreate bad{.kind = "lake", .name = {" ", std::nullopt}, .width_cm = 10, .height_cm = 100,
                .grid_cm = 20000};
  try {
    svc_->CreateMap(ctx_, owner_, marina_.ID(), bad);
    ADD_FAILURE() << "created";
  } catch (const Error& e) {
    auto* v = errors::As<auth::ValidationError>(e);
    ASSERT_NE(v, nullptr) << e.what();
    EXPECT_EQ(v->fields, (std::vector<auth::FieldError>{{"kind", "invalid"},
                                                       {"name.it", "required"},
                                                       {"width_cm", "out_of_range"},
                                                       {"grid_cm", "out_of_range"}}));
  }
  SettingsService settings(
      SettingsDeps{.db = &db(), .clock = &clock_, .audit = &audit_, .outbox = &outbox_});
  // No settings row exists yet, and version 1 is what a client on the defaults has to name.
  settings.UpdateSettings(ctx_, owner_, marina_.ID(), 1, SettingsPatch{.default_grid_cm = 25});
  EXPECT_EQ(SaveCreate().meta.grid_cm, 25);
  // This is the second map stored in the marina. Numbering starts at 0, and the refused creation
  // took no place.
  EXPECT_EQ(SaveCreate().meta.sort_order, 1);
}

}  // namespace
}  // namespace vorlo::harbor
