/*
 * Checks the set that suppresses repeated searches with made-up times, and the online catalogue
 * against a real database. The fixture switches booking on, creates a map and offers helpers that
 * insert berths, areas and categories. The catalogue test fills one marina, compares the grouped
 * result, and then reads the same data through GetConfig with booking on and off.
 */
#include <gtest/gtest.h>

#include "crypto/secret.h"
#include "domain/booking/service.h"
#include "domain/event/testing_test.h"
#include "store/catalog.h"

namespace vorlo::booking {
namespace {

using namespace std::chrono_literals;

TEST(Dedupe, FirstSightingOpensTheWindowAndTheOldestGoesFirst) {
  Time t0 = Time(std::chrono::seconds(1'750'000'000));
  Dedupe d(30min, 3);
  EXPECT_FALSE(d.Seen("a", t0));
  EXPECT_TRUE(d.Seen("a", t0 + 29min));
  // The window runs from the first sighting: a repeat does not refresh it.
  EXPECT_FALSE(d.Seen("a", t0 + 30min));
  // With "a" reopened at 30 minutes, "b" and "c" fill the three places.
  EXPECT_FALSE(d.Seen("b", t0 + 31min));
  EXPECT_FALSE(d.Seen("c", t0 + 31min));
  EXPECT_EQ(d.size(), 3u);
  // At capacity the oldest key is forgotten.
  EXPECT_FALSE(d.Seen("d", t0 + 32min));
  EXPECT_EQ(d.size(), 3u);
  // "a" was pushed out by "d", so it counts as new and in turn pushes out "b". That leaves "c",
  // "d" and "a", which is why "c" is still known.
  EXPECT_FALSE(d.Seen("a", t0 + 33min));
  EXPECT_TRUE(d.Seen("c", t0 + 33min));
  // Everything ages out together.
  EXPECT_FALSE(d.Seen("z", t0 + 2h));
  // The old entries were removed before "z" went in, so it stands alone.
  EXPECT_EQ(d.size(), 1u);
}

class CatalogueTest : public event::testing::DBTest {
 protected:
  void SetUp() override {
    // Must come first: the statements below need the database and the marina it prepares.
    DBTest::SetUp();
    db().Exec(ctx_, "UPDATE marinas SET booking_enabled = ?", {true});
    // No collect service is passed, so GetConfig finds no payment provider.
    svc_ = std::make_unique<Service>(Deps{.db = &db(), .clock = &clock_, .keys = keys_});
    map_ = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO maps (id, marina_id, kind, name, width_cm, height_cm, created_at, "
              "updated_at) VALUES (?, ?, 'water', '\"M\"', 10000, 10000, ?, ?)",
              {map_, marina_.ID(), now_, now_});
  }
  // The beam limit is 390 for each berth, so tests vary only length, class and whether it is sold
  // online. An empty class stands for a berth without one.
  void Berth(std::string_view code, std::string_view cls, int64_t loa, bool sellable = true) {
    db().Exec(ctx_,
              "INSERT INTO berths (id, marina_id, map_id, code, anchor_x_cm, anchor_y_cm, "
              "rotation_dd, width_cm, length_cm, max_loa_cm, max_beam_cm, mooring_type, "
              "active, online_sellable, price_class, created_at, updated_at) "
              "VALUES (?, ?, ?, ?, 0, 0, 0, 400, 1600, ?, 390, 'finger', ?, ?, ?, ?, ?)",
              {store::NewID(), marina_.ID(), map_, code, loa, true, sellable,
               store::Value::OrNull(cls), now_, now_});
  }
  void Area(std::string_view code, std::string_view cls) {
    db().Exec(ctx_,
              "INSERT INTO dynamic_areas (id, marina_id, map_id, kind, code, side, from_cm, "
              "to_cm, mooring_mode, cell_cm, margin_cm, cell_count, price_class, "
              "online_sellable, created_at, updated_at) "
              "VALUES (?, ?, ?, 'linear', ?, 'left', 100, 1100, 'alongside', 100, 0, 10, ?, ?, "
              "?, ?)",
              {store::NewID(), marina_.ID(), map_, code, store::Value::OrNull(cls), true, now_,
               now_});
  }
  // The name is raw JSON with a text per language, as the catalogue reads it.
  void Category(std::string code, int64_t sort, std::string name) {
    store::BerthCategory c;
    c.id = store::NewID();
    c.created_at = c.updated_at = now_;
    c.applies_to = store::Strings{};
    c.code = std::move(code);
    c.name = store::JSON(std::move(name));
    c.sort_order = sort;
    store::InsertBerthCategory(ctx_, db(), marina_, c);
  }

  crypto::KeyRing keys_ = crypto::ParseKeyRing(crypto::GenerateKey());
  std::unique_ptr<Service> svc_;
  std::string map_;
};

TEST_P(CatalogueTest, CategoriesInConfiguredThenCodeOrderWithTheirLimits) {
  // Without resources there are no categories.
  EXPECT_TRUE(svc_->LoadCatalogue(ctx_, db(), marina_).categories.empty());
  // Inserted so that the sort order, L12 before L10, contradicts the order by code.
  Category("L12", 1, R"({"it":"Dodici","en":"Twelve"})");
  Category("L10", 2, R"({"it":"Dieci"})");
  // Sorts before the others but has no resources, so it must be missing from the result.
  Category("EMPTY", 0, R"({"it":"Vuota"})");
  Berth("A1", "L10", 1200);
  Berth("A2", "L10", 1500);
  // Not sold online: its 1900 must not raise the limit of L10 above 1500.
  Berth("A3", "L10", 1900, false);
  Berth("B1", "GOLD", 1800);
  // The area removes the limits of L12, even though berth C2 in the same class has 1100.
  Area("C1", "L12");
  Berth("C2", "L12", 1100);
  Berth("D1", "", 900);
  Catalogue cat = svc_->LoadCatalogue(ctx_, db(), marina_);
  // L10 has no English name and keeps it empty, while GOLD is not configured and shows its code in
  // both languages.
  const std::vector<booking::Category> want = {
      {"L12", {"Dodici", "Twelve"}, 0, 0},
      {"L10", {"Dieci", ""}, 1500, 390},
      {"GOLD", {"GOLD", "GOLD"}, 1800, 390},
      {"standard", {"Posto barca", "Berth"}, 900, 390},
  };
  EXPECT_EQ(cat.categories, want);
  // A1, A2, B1, C1, C2 and D1; the unsold A3 is left out.
  EXPECT_EQ(cat.resources.size(), 6u);
  for (const store::OnlineResource& r : cat.resources) {
    EXPECT_EQ(cat.class_of.at(r.id), r.price_class.empty() ? "standard" : r.price_class);
  }

  // The configuration: switched off, only the defaults; on, payable once a way to pay and
  // both texts exist.
  Config on = svc_->GetConfig(ctx_, "porto-uno");
  EXPECT_TRUE(on.enabled);
  // Neither a provider nor the required texts exist yet.
  EXPECT_FALSE(on.payable);
  EXPECT_EQ(on.currency, "EUR");
  EXPECT_EQ(on.categories, want);
  db().Exec(ctx_, "UPDATE marinas SET booking_enabled = ? WHERE id = ?", {false, marina_.ID()});
  Config off = svc_->GetConfig(ctx_, "porto-uno");
  EXPECT_FALSE(off.enabled);
  EXPECT_TRUE(off.categories.empty());
  EXPECT_EQ(off.settings, onlineconf::Defaults());
}

VORLO_DB_SUITE(CatalogueTest);

}  // namespace
}  // namespace vorlo::booking
