/*
 * Runs the map service against a real database to check listing, deleting and reordering. The
 * fixture inserts maps and elements directly through the store, so the audit entries and events
 * found at the end come from the service calls alone. The single test works on one set of three
 * maps from start to end, and each step relies on the state left by the one before.
 */
#include "domain/harbor/maps.h"

#include <gtest/gtest.h>

#include "domain/audit/audit.h"
#include "domain/event/outbox.h"
#include "domain/event/testing_test.h"
#include "domain/harbor/errors.h"
#include "store/audit.h"
#include "store/map_elements.h"

namespace vorlo::harbor {
namespace {

class HarborMapLifeTest : public event::testing::DBTest {
 protected:
  void SetUp() override {
    DBTest::SetUp();
    // No occupancy guard or file store is passed, as listing, deleting and reordering use neither.
    svc_ = std::make_unique<MapService>(
        SettingsDeps{.db = &db(), .clock = &clock_, .audit = &audit_, .outbox = &outbox_});
    owner_ = auth::Principal{
        .kind = "user", .user_id = "u1", .grants = {{org_id_, marina_.ID(), auth::Role::kOwner}}};
  }
  store::Map LifeMap(int64_t sort_order) {
    store::Map m;
    m.id = store::NewID();
    m.kind = "water";
    m.name = store::JSON(R"({"it":"D"})");
    m.width_cm = m.height_cm = 5000;
    m.water_polygons = m.land_polygons = store::JSON("[]");
    m.sort_order = sort_order;
    m.created_at = m.updated_at = now_;
    store::InsertMap(ctx_, db(), marina_, m);
    return m;
  }
  // One structure, and a berth when asked, saved on the map.
  void LifeElements(const store::Map& m, bool with_berth) {
    // Saving against an empty old set makes every element here a new row. The map's version stays
    // at 1, which the deletes in the test rely on.
    store::MapElements e;
    store::HarborStructure s;
    s.id = store::NewID();
    s.kind = "pier";
    s.code = "P";
    s.geometry = store::JSON(R"({"points":[]})");
    s.attributes = store::JSON("{}");
    s.created_at = s.updated_at = now_;
    e.structures.push_back(s);
    if (with_berth) {
      store::Berth b;
      b.id = store::NewID();
      b.code = "B1";
      b.width_cm = b.length_cm = b.max_loa_cm = b.max_beam_cm = 100;
      b.mooring_type = "finger";
      b.created_at = b.updated_at = now_;
      e.berths.push_back(b);
    }
    store::SaveMapElements(ctx_, db(), marina_, m.id, store::MapElements{}, e);
  }
  template <class F>
  void ExpectHarborErr(F&& fn, const Sentinel& want) {
    // ADD_FAILURE records the failure without throwing, so the catch below sees only errors from
    // `fn`.
    try {
      fn();
      ADD_FAILURE() << "no error, want " << want.text();
    } catch (const Error& e) {
      EXPECT_TRUE(errors::Is(e, want)) << e.what();
    }
  }

  // Declared before `svc_`, which holds pointers to both, so that they are destroyed after it.
  event::Outbox outbox_{clock_};
  audit::Writer audit_{clock_};
  std::unique_ptr<MapService> svc_;
  auth::Principal owner_;
};
VORLO_DB_SUITE(HarborMapLifeTest);

TEST_P(HarborMapLifeTest, ListDeleteAndReorder) {
  // The three maps cover the cases: `a` holds a structure and a berth, `b` only a structure, `c`
  // nothing.
  store::Map a = LifeMap(0), b = LifeMap(1), c = LifeMap(2);
  LifeElements(a, true);
  LifeElements(b, false);
  std::vector<Summary> list = svc_->ListMaps(ctx_, owner_, marina_.ID());
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].id, a.id);
  EXPECT_EQ(list[0].counts.berths, 1);
  EXPECT_EQ(list[1].counts.structures, 1);
  EXPECT_EQ(list[2].counts.structures, 0) << "a map without elements counts zeros";
  EXPECT_FALSE(list[0].georeferenced);
  EXPECT_FALSE(list[0].has_background);

  // The version 1 is right here, so only the berth can cause the refusal. The next call turns this
  // round: `b` has nothing bookable, but version 2 is stale.
  ExpectHarborErr([&] { svc_->DeleteMap(ctx_, owner_, marina_.ID(), a.id, 1); }, kErrMapNotEmpty);
  ExpectHarborErr([&] { svc_->DeleteMap(ctx_, owner_, marina_.ID(), b.id, 2); },
                  kErrVersionMismatch);
  ExpectHarborErr([&] { svc_->DeleteMap(ctx_, owner_, marina_.ID(), store::NewID(), 1); },
                  store::kErrNotFound);
  svc_->DeleteMap(ctx_, owner_, marina_.ID(), b.id, 1);  // its structure goes with it
  EXPECT_EQ(svc_->ListMaps(ctx_, owner_, marina_.ID()).size(), 2u);

  // With `b` deleted, the valid set is {a, c}. The lists leave out `a`, name the deleted `b`, and
  // repeat `c` at the right length, which a check of the size alone would let through.
  for (const std::vector<std::string>& wrong :
       {std::vector<std::string>{c.id}, {c.id, a.id, b.id}, {c.id, c.id}}) {
    try {
      svc_->ReorderMaps(ctx_, owner_, marina_.ID(), wrong);
      ADD_FAILURE() << "a list that is not every map once";
    } catch (const Error& e) {
      auto* v = errors::As<auth::ValidationError>(e);
      // Stops the test on another error type, since the next line dereferences `v`.
      ASSERT_NE(v, nullptr) << e.what();
      EXPECT_EQ(v->fields.at(0), (auth::FieldError{"map_ids", "must_list_every_map"}));
    }
  }
  svc_->ReorderMaps(ctx_, owner_, marina_.ID(), {c.id, a.id});
  list = svc_->ListMaps(ctx_, owner_, marina_.ID());
  EXPECT_EQ(list[0].id, c.id);
  EXPECT_EQ(list[1].version, 1) << "a reorder leaves versions";

  std::vector<std::string> actions;
  for (const auto& e : store::ListAudit(ctx_, db(), marina_, {}, "", 10).items) {
    // The audit list comes newest first; inserting at the front turns it into the order of the
    // calls.
    actions.insert(actions.begin(), e.action);
  }
  EXPECT_EQ(actions, (std::vector<std::string>{"map.delete", "map.reorder"}));
  // One event from the delete and one from the reorder: the refused calls left neither events nor
  // audit entries.
  EXPECT_EQ(db().QueryRow(ctx_, "SELECT COUNT(*) FROM outbox_events WHERE type = "
                                "'config.map_changed'")->Int(0),
            2);
}

}  // namespace
}  // namespace vorlo::harbor
