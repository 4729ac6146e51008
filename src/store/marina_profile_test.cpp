/*
 * Tests the versioned save of a marina's profile and the public reads beside it: active and
 * occupied berths, berth groups and uploaded photos. Save tests hand SaveMarinaProfile the version
 * they expect and then read the row back, so the error and the stored state are checked together.
 * The first test is one chain in which the row goes from absent to version 1 to version 2, and its
 * later steps need the earlier ones. Read tests insert their rows through fixture helpers or plain
 * SQL, with near misses that the query must leave out.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "store/db/errors.h"
#include "store/identity_test.h"
#include "store/marina_profile.h"
#include "store/public_profile.h"
#include "store/storage_fixture_test.h"

namespace vorlo::store {
namespace {

using idtest::ExpectErr;
using std::chrono::minutes;

class ProfileStoreTest : public YardStoreTest {
 protected:
  // An unpublished profile that the database accepts. Every JSON field is set because a default
  // one is NULL, which its column refuses; marina_id, version and the times are left to
  // SaveMarinaProfile.
  MarinaProfile NewProfile() {
    MarinaProfile p;
    p.locales = JSON(R"(["it","en"])");
    p.address = JSON(R"({"city":"Genova"})");
    p.phone = "+39 010 000";
    p.email = "info@example.org";
    p.vhf_channels = p.office_hours = p.dock_hours = p.shelter = p.access_images = p.photos =
        p.occupancy_categories = p.poi = JSON("[]");
    p.hours_note = p.access_notes = p.lights = p.services = p.description = JSON("{}");
    // Degrees times 10^7: 444000000 is 44.4 and 89000000 is 8.9. Both halves go together, since
    // half a position is refused.
    p.entrance_lat_e7 = 444000000;
    p.entrance_lon_e7 = 89000000;
    p.depth_min_cm = 250;
    p.depth_max_cm = 600;
    return p;
  }
};

TEST_P(ProfileStoreTest, SavesUnderTheVersion) {
  ExpectErr([&] { GetMarinaProfile(ctx_, db(), marina_); }, kErrNotFound, "never saved");
  MarinaProfile p = NewProfile();
  // A non-zero expected version takes the update path, which must not fall back to an insert when
  // the row is absent.
  ExpectErr([&] { SaveMarinaProfile(ctx_, db(), marina_, 1, p, now_); }, kErrConflict,
            "update without a row");
  // The save writes the new version and the marina's id back into p, so the caller can go on from
  // p without reading again.
  SaveMarinaProfile(ctx_, db(), marina_, 0, p, now_);
  EXPECT_EQ(p.version, 1);
  EXPECT_EQ(p.marina_id, marina_.ID());
  MarinaProfile got = GetMarinaProfile(ctx_, db(), marina_);
  EXPECT_EQ(got.version, 1);
  EXPECT_EQ(got.created_at, now_);
  EXPECT_EQ(got.entrance_lat_e7, 444000000);
  EXPECT_FALSE(got.max_loa_cm.has_value());
  EXPECT_TRUE(got.seabed.empty());
  EXPECT_TRUE(got.map_id.empty());
  EXPECT_FALSE(got.published_at.has_value());
  // Compared in compact form, so that spacing in the stored text does not matter.
  EXPECT_EQ(got.locales.Compact(), JSON(R"(["it","en"])"));
  // A row at version 1 now exists, so expecting 0 must fail rather than overwrite it.
  MarinaProfile again = NewProfile();
  ExpectErr([&] { SaveMarinaProfile(ctx_, db(), marina_, 0, again, now_); }, kErrConflict,
            "second first save");

  // Publish: every written column lands, the creation time stays.
  got.published = true;
  got.published_at = now_ + minutes(1);
  got.seabed = "mud";
  got.show_map = got.show_occupancy = true;
  got.map_id = yard_map_;
  got.max_loa_cm = 2400;
  got.poi = JSON(R"([{"kind":"fuel","x_cm":1,"y_cm":2}])");
  // The locked row only supplies the version (1); the values written come from the edited copy.
  // Lock and save share one transaction, so on PostgreSQL no other save can slip in between them.
  db().RunInTx(ctx_, [&](const Context& cx, Tx& tx) {
    MarinaProfile locked = LockMarinaProfile(cx, tx, marina_);
    SaveMarinaProfile(cx, tx, marina_, locked.version, got, now_ + minutes(1));
  });
  EXPECT_EQ(got.version, 2);
  MarinaProfile stored = GetMarinaProfile(ctx_, db(), marina_);
  EXPECT_TRUE(stored.published);
  EXPECT_EQ(stored.published_at, now_ + minutes(1));
  EXPECT_EQ(stored.seabed, "mud");
  EXPECT_EQ(stored.map_id, yard_map_);
  EXPECT_TRUE(stored.show_occupancy);
  EXPECT_FALSE(stored.show_prices);
  EXPECT_EQ(stored.max_loa_cm, 2400);
  EXPECT_EQ(stored.created_at, now_);
  EXPECT_EQ(stored.updated_at, now_ + minutes(1));
  EXPECT_EQ(stored.version, 2);
  // The row is at version 2, so expecting 1 is stale. The refused save must also leave the
  // caller's version as it was.
  ExpectErr([&] { SaveMarinaProfile(ctx_, db(), marina_, 1, got, now_); }, kErrConflict, "stale");
  EXPECT_EQ(got.version, 2);

  // The database refuses what the checks forbid; nothing changes.
  struct Bad {
    const char* name;
    std::function<void(MarinaProfile&)> change;
  };
  // Each change breaks one rule of the stored profile, which is published, has a full position and
  // has depths 250 to 600. A minimum of 700 exceeds the maximum of 600, and 900000001 is one step
  // past 90 degrees (900000000).
  const Bad bad[] = {
      {"published without entrance",
       [](auto& x) { x.entrance_lat_e7 = x.entrance_lon_e7 = std::nullopt; }},
      {"published without time", [](auto& x) { x.published_at = std::nullopt; }},
      {"half a position", [](auto& x) { x.entrance_lon_e7 = std::nullopt; }},
      {"depths reversed", [](auto& x) { x.depth_min_cm = 700; }},
      {"empty JSON", [](auto& x) { x.services = JSON(); }},
      {"latitude out of range", [](auto& x) { x.entrance_lat_e7 = 900000001; }},
  };
  // Every case starts from a new copy, so faults do not add up. Version 2 is the current one, so
  // the refusal cannot come from the version test.
  for (const Bad& b : bad) {
    MarinaProfile x = stored;
    b.change(x);
    EXPECT_THROW(SaveMarinaProfile(ctx_, db(), marina_, 2, x, now_), Error) << b.name;
    EXPECT_EQ(x.version, 2) << b.name;
  }
  EXPECT_EQ(GetMarinaProfile(ctx_, db(), marina_).version, 2);
  // The insert path must meet the same checks: the copy is still published but has no position,
  // and the other marina has no row yet, so expected 0 is the right version for it.
  MarinaProfile first = stored;
  first.entrance_lat_e7 = first.entrance_lon_e7 = std::nullopt;
  EXPECT_THROW(SaveMarinaProfile(ctx_, db(), other_, 0, first, now_), Error)
      << "a published first save without entrance";
  ExpectErr([&] { GetMarinaProfile(ctx_, db(), other_); }, kErrNotFound, "nothing written");
}

TEST_P(ProfileStoreTest, ConcurrentSavesConflict) {
  // Two first saves, then two saves of version 1: one of each pair loses with kErrConflict.
  for (int64_t expected : {0, 1}) {
    // The rounds depend on their order: the winner of the first leaves version 1, which both
    // transactions of the second expect. The last argument tells which errors count as a lost
    // race.
    YardRace race = RaceYardTx(
        2,
        [&](const Context& cx, Tx& tx, int) {
          MarinaProfile p = NewProfile();
          SaveMarinaProfile(cx, tx, marina_, expected, p, now_);
        },
        [](const Error& e) { return errors::Is(e, kErrConflict); });
    EXPECT_EQ(race.committed, 1) << "expected " << expected;
    EXPECT_EQ(race.lost, 1) << "expected " << expected;
  }
  // Two winners in all: 0 to 1, then 1 to 2. A loser that had written too would show here as a
  // higher version.
  EXPECT_EQ(GetMarinaProfile(ctx_, db(), marina_).version, 2);
}

TEST_P(ProfileStoreTest, PublicBerthReads) {
  EXPECT_TRUE(PublicActiveBerths(ctx_, db(), marina_).empty());
  std::string water = AddYardMap(marina_, "water");
  std::string b1 = AddYardBerth(water, "B1", true, "C12");
  std::string b2 = AddYardBerth(water, "B2");
  std::string b3 = AddYardBerth(water, "B3");
  // B4 is inactive and must be missing from the result below.
  AddYardBerth(water, "B4", false);
  std::vector<PublicBerthRow> active = PublicActiveBerths(ctx_, db(), marina_);
  // The rows are expected in id order, which need not be the order of creation or of the codes.
  std::vector<std::string> want = {b1, b2, b3};
  std::sort(want.begin(), want.end());
  ASSERT_EQ(active.size(), 3u);
  for (size_t i = 0; i < active.size(); ++i) {
    EXPECT_EQ(active[i].id, want[i]);
    EXPECT_EQ(active[i].map_id, water);
    EXPECT_TRUE(active[i].structure_id.empty());
    EXPECT_EQ(active[i].price_class, active[i].id == b1 ? "C12" : "");
    EXPECT_TRUE(active[i].online_sellable);
    EXPECT_EQ(active[i].attributes, (Strings{"water", "power"}));
  }

  // Occupied on night 2: a contract (no expiry) and a hold still to expire, not a lapsed hold.
  AddYardAlloc("berth", b1, water, YardDay(1), YardDay(3), "contract", vessel_);
  AddYardAlloc("berth", b2, water, YardDay(2), YardDay(2), "hold", AddYardVessel(marina_, "H"));
  AddYardAlloc("berth", b3, water, YardDay(2), YardDay(2), "hold", AddYardVessel(marina_, "L"));
  // Moves the expiry of b3's hold to one minute before now_, so the row still covers night 2 but
  // no longer counts.
  db().Exec(ctx_, "UPDATE berth_occupancies SET expires_at = ? WHERE berth_id = ?",
            {now_ - minutes(1), b3});
  EXPECT_EQ(PublicOccupiedBerths(ctx_, db(), marina_, YardDay(2), now_),
            (std::set<std::string>{b1, b2}));
  // Ninety minutes on, b2's hold has lapsed as well, while the contract on b1, having no expiry,
  // still counts. The time passed in decides this, not the clock.
  EXPECT_EQ(PublicOccupiedBerths(ctx_, db(), marina_, YardDay(2), now_ + minutes(90)),
            (std::set<std::string>{b1}));
  EXPECT_TRUE(PublicOccupiedBerths(ctx_, db(), other_, YardDay(2), now_).empty());

  std::string g1 = NewID(), g2 = NewID();
  for (const std::string& g : {g1, g2}) {
    db().Exec(ctx_,
              "INSERT INTO berth_groups (id, marina_id, code, name, created_at, updated_at) "
              "VALUES (?, ?, ?, ?, ?, ?)",
              {g, marina_.ID(), "G" + g.substr(30), JSON(R"({"it":"Gruppo"})"), now_, now_});
  }
  auto member = [&](const std::string& g, std::string_view type, const std::string& r) {
    db().Exec(ctx_,
              "INSERT INTO berth_group_members (id, marina_id, group_id, map_id, resource_type, "
              "resource_id, created_at) VALUES (?, ?, ?, ?, ?, ?, ?)",
              {NewID(), marina_.ID(), g, water, type, r, now_});
  };
  member(g1, "berth", b1);
  member(g2, "berth", b1);
  // A member that is not a berth: g2 also holds an area, yet the result has the single key b1,
  // with both groups under it.
  member(g2, "dynamic_area", area_);
  std::map<std::string, std::vector<std::string>> groups = PublicBerthGroups(ctx_, db(), marina_);
  ASSERT_EQ(groups.size(), 1u);
  std::vector<std::string> of_b1 = groups.at(b1);
  // Both sides are sorted because the order of a berth's groups is not part of the test.
  std::sort(of_b1.begin(), of_b1.end());
  std::vector<std::string> both = {g1, g2};
  std::sort(both.begin(), both.end());
  EXPECT_EQ(of_b1, both);
}

TEST_P(ProfileStoreTest, ProfilePhotoUploadedReadsTheMarinasAuditEntry) {
  std::string file = NewID(), foreign = NewID(), other_action = NewID();
  // Only marina, action and file id vary, so each refused lookup below differs from the accepted
  // one in the marina or the action alone.
  auto audit = [&](const MarinaScope& scope, std::string_view action, const std::string& id) {
    db().Exec(ctx_,
              "INSERT INTO audit_log (id, marina_id, actor_type, action, entity_type, entity_id, "
              "created_at) VALUES (?, ?, 'user', ?, 'profile_photo', ?, ?)",
              {NewID(), scope.ID(), action, id, now_});
  };
  audit(marina_, "marina_profile.photo_upload", file);
  audit(other_, "marina_profile.photo_upload", foreign);
  audit(marina_, "marina_profile.update", other_action);
  EXPECT_TRUE(ProfilePhotoUploaded(ctx_, db(), marina_, file));
  EXPECT_FALSE(ProfilePhotoUploaded(ctx_, db(), marina_, foreign)) << "another marina's upload";
  EXPECT_FALSE(ProfilePhotoUploaded(ctx_, db(), marina_, other_action));
  CountingRunner counting(db());
  // Without its first character the id is malformed. The answer must be false before the database
  // is asked, which the count of zero statements proves.
  EXPECT_FALSE(ProfilePhotoUploaded(ctx_, counting, marina_, file.substr(1)));
  EXPECT_EQ(counting.statements, 0);
}

VORLO_STORE_SUITE(ProfileStoreTest);

}  // namespace
}  // namespace vorlo::store
