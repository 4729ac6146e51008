// The dry-storage, presence and profile tables survive a backup's journey between the engines:
// copied through their portable form SQLite → PostgreSQL → SQLite, every row comes back equal.
#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "migrations/runner.h"
#include "store/backup/backup_tables.h"
#include "store/backup_copy_test.h"
#include "store/marina_profile.h"
#include "store/presences.h"
#include "store/scenarios.h"
#include "store/storage.h"
#include "store/storage_fixture_test.h"
#include "store/storage_movements.h"

namespace vorlo::store {
namespace {

using std::chrono::minutes;

class StorageBackupTest : public YardStoreTest {};

TEST_P(StorageBackupTest, StorageTablesRoundTripBetweenEngines) {
  std::vector<Kind> kinds = TestKinds();
  // The route opens PostgreSQL itself, so it starts only from the SQLite run. GTEST_SKIP returns
  // from the test body, and a machine without PostgreSQL reports a skip instead of a failure.
  if (pg() || std::find(kinds.begin(), kinds.end(), Kind::kPostgres) == kinds.end()) {
    GTEST_SKIP() << "runs once, from SQLite, when PostgreSQL is there";
  }
  // Used for the membership check here and for the comparison at the end, which requires rows. A
  // table added to this list therefore also needs at least one row inserted below.
  const char* tables[] = {"storage_contract_details", "storage_scenarios", "scenario_items",
                          "scenario_moves", "storage_movements", "presences",
                          "vessel_presence", "marina_profiles"};
  for (const char* t : tables) EXPECT_TRUE(IsBackupTable(t)) << t;
  // SQLite has no boolean type of its own and PostgreSQL does, so the copy has to know which
  // columns are flags. The JSON columns are checked for a similar reason.
  EXPECT_TRUE(IsBoolColumn("scenario_items", "pinned"));
  EXPECT_TRUE(IsBoolColumn("storage_movements", "temporary_position"));
  EXPECT_TRUE(IsJSONColumn("storage_scenarios", "score"));
  EXPECT_TRUE(IsJSONColumn("storage_scenarios", "base"));

  // The contract comes first because the details carry its id and the allocation its line id.
  YardContract c = AddYardContract("storage", vessel_, "dynamic_area", area_);
  // The apostrophe in the notes would break a value pasted into SQL as plain text.
  StorageContractDetails d{c.id, marina_.ID(), "cradle", "marina", YardDay(1), YardDay(20),
                           "attenzione all'elica", 1, now_, now_};
  InsertStorageDetails(ctx_, db(), d);
  Allocation a = AddYardAlloc("dynamic_area", area_, yard_map_, YardDay(1), YardDay(20),
                              "contract", vessel_, c.line_id, 0, 2);
  std::string brezza = AddYardVessel(marina_, "Brezza");
  Allocation b = AddYardAlloc("dynamic_area", area_, yard_map_, YardDay(1), YardDay(20),
                              "transit", brezza, "", 10, 1);

  StorageScenario sc;
  sc.id = NewID();
  sc.marina_id = marina_.ID();
  sc.area_id = area_;
  sc.name = "Inverno \"A\"";
  sc.author_user_id = user_id_;
  sc.from_on = YardDay(1);
  sc.to_on = YardDay(20);
  sc.status = "applied";
  // The top bit is set, so the stored int64_t is negative, and its size is beyond the 2^53 up to
  // which a double holds every integer. A trip through floating point could change the low digits.
  sc.seed = static_cast<int64_t>(0xF00DFACE12345678ULL);
  // Array order matters in JSON, and this one is not sorted. 0.25 has an exact binary form, so a
  // faithful copy involves no rounding.
  sc.score = JSON(R"({"moves":2,"free":0.25,"tags":["b","a"]})");
  sc.base = JSON(R"({")" + a.id + R"(":1})");
  sc.applied_at = now_ + minutes(5);
  sc.applied_by_user_id = user_id_;
  sc.created_at = sc.updated_at = now_;
  InsertScenario(ctx_, db(), sc);
  ScenarioItem placed{sc.id, marina_.ID(), a.id, vessel_, 100, 200, 900, true, "area"};
  // The counterpart of the placed item: no vessel, no position and not pinned, so both the filled
  // and the missing form of these columns are copied.
  ScenarioItem tray{sc.id, marina_.ID(), b.id, "", std::nullopt, std::nullopt, std::nullopt,
                    false, "tray"};
  ReplaceScenarioItems(ctx_, db(), marina_, sc.id, {placed, tray});
  // This move starts from real zeros, while the next one has no starting position at all. Zero and
  // missing are different values and both must come through.
  ScenarioMove move{sc.id, marina_.ID(), 1, a.id, vessel_, "dynamic_area", area_, 0, 0, 0,
                    "dynamic_area", area_, 100, 200, 900, YardDay(2), "move"};
  ScenarioMove place{sc.id, marina_.ID(), 2, b.id, "", "", "", std::nullopt, std::nullopt,
                     std::nullopt, "dynamic_area", area_, std::nullopt, std::nullopt,
                     std::nullopt, YardDay(2), "place"};
  ReplaceScenarioMoves(ctx_, db(), marina_, sc.id, {move, place});
  std::vector<StorageMovement> work(2);
  for (size_t i = 0; i < work.size(); ++i) {
    StorageMovement& m = work[i];
    // Each movement mirrors one scenario move, index 0 the move and index 1 the placement, so the
    // missing positions are covered in storage_movements too.
    const ScenarioMove& from = i == 0 ? move : place;
    m.id = NewID();
    m.marina_id = marina_.ID();
    m.area_id = area_;
    m.scenario_id = sc.id;
    m.allocation_id = from.allocation_id;
    m.vessel_id = from.vessel_id;
    m.seq = from.seq;
    m.move_on = from.move_on;
    m.from_resource_type = from.from_resource_type;
    m.from_resource_id = from.from_resource_id;
    m.from_x_cm = from.from_x_cm;
    m.from_y_cm = from.from_y_cm;
    m.from_rotation_dd = from.from_rotation_dd;
    m.to_resource_type = from.to_resource_type;
    m.to_resource_id = from.to_resource_id;
    m.to_x_cm = from.to_x_cm;
    m.to_y_cm = from.to_y_cm;
    m.to_rotation_dd = from.to_rotation_dd;
    m.equipment_hint = i == 0 ? "travel_lift" : "none";
    m.temporary_position = i == 1;
    m.status = i == 0 ? "done" : "pending";
    // Only the first movement is done. The pending one keeps its completion time and user unset.
    if (i == 0) {
      m.done_at = now_ + minutes(30);
      m.done_by_user_id = user_id_;
    }
    m.version = 1;
    m.created_at = m.updated_at = now_;
  }
  InsertMovements(ctx_, db(), work);

  Presence keyed;
  keyed.id = NewID();
  keyed.marina_id = marina_.ID();
  keyed.vessel_id = vessel_;
  keyed.allocation_id = a.id;
  keyed.contract_id = c.id;
  keyed.event = "hauled_out";
  keyed.at = now_;
  keyed.night = YardDay(1);
  keyed.source = "staff";
  keyed.user_id = user_id_;
  keyed.notes = "ok";
  keyed.photo_file_id = AddYardFile(marina_);
  keyed.idempotency_key = "key-1";
  keyed.idempotency_hash = "hash-1";
  keyed.created_at = keyed.updated_at = now_;
  InsertPresence(ctx_, db(), keyed);
  // Starts as a full copy, so the id must be renewed and the optional references and idempotency
  // fields emptied. Fields not reassigned, such as the notes and the night, stay equal to the
  // first presence.
  Presence plain = keyed;
  plain.id = NewID();
  plain.vessel_id = brezza;
  plain.allocation_id = plain.contract_id = plain.user_id = plain.photo_file_id = "";
  plain.idempotency_key = plain.idempotency_hash = "";
  plain.event = "arrived";
  plain.source = "sensor";
  InsertPresence(ctx_, db(), plain);
  // Each of these rows refers to a presence by id, so both presences are inserted before them. The
  // second has an empty allocation and a zero date where the first has real values.
  UpsertVesselPresence(ctx_, db(), {vessel_, marina_.ID(), "ashore", now_, a.id, keyed.id,
                                    YardDay(20), now_});
  UpsertVesselPresence(ctx_, db(), {brezza, marina_.ID(), "in_port", now_, "", plain.id,
                                    calendar::Date(), now_});

  MarinaProfile p;
  p.published = true;
  p.published_at = now_;
  p.locales = JSON(R"(["it","en"])");
  // The negative latitude covers the sign, and 1800000000 is still below the signed 32-bit limit
  // of 2147483647.
  p.entrance_lat_e7 = -12345678;
  p.entrance_lon_e7 = 1800000000;
  // Some JSON writers escape <, > and &, which would make the copied text differ from the source.
  p.address = JSON(R"({"city":"La Spezia","street":"Via <Mare> & Co"})");
  p.vhf_channels = JSON("[9,16]");
  p.office_hours = JSON(R"([{"weekday":1,"from":"08:00","to":"18:00"}])");
  p.dock_hours = p.shelter = p.access_images = p.photos = p.occupancy_categories = p.poi =
      JSON("[]");
  p.hours_note = JSON(R"({"it":"Chiuso a Natale"})");
  p.access_notes = p.lights = p.services = p.description = JSON("{}");
  p.depth_min_cm = 0;
  p.seabed = "sand";
  p.show_map = true;
  p.map_id = yard_map_;
  p.show_prices = true;
  SaveMarinaProfile(ctx_, db(), marina_, 0, p, now_);

  TestDB pg_db(Kind::kPostgres);
  // The new database needs its tables before rows can be copied in, so migration comes first for
  // both targets.
  migrations::Migrate(ctx_, pg_db.db());
  CopyBackupTables(ctx_, db(), pg_db.db());
  TestDB back(Kind::kSQLite);
  migrations::Migrate(ctx_, back.db());
  // Reads from PostgreSQL and not from the original, so these rows have passed through both
  // engines.
  CopyBackupTables(ctx_, pg_db.db(), back.db());

  for (std::string_view table : tables) {
    std::vector<std::string> want = BackupTableLines(ctx_, db(), table);
    // Two empty tables would compare equal, so without this check a table with no rows would pass
    // unnoticed.
    EXPECT_FALSE(want.empty()) << table;
    // Comparing after each leg helps to place a fault: a difference only in the next check points
    // at the way back to SQLite.
    EXPECT_EQ(BackupTableLines(ctx_, pg_db.db(), table), want) << table << " on PostgreSQL";
    EXPECT_EQ(BackupTableLines(ctx_, back.db(), table), want) << table << " back on SQLite";
  }
  // From here the copies are read through the ordinary store functions, which also shows that the
  // copied rows still load into their types. The cast turns the negative stored seed back into the
  // unsigned pattern it was built from.
  EXPECT_EQ(static_cast<uint64_t>(GetScenario(ctx_, pg_db.db(), marina_, sc.id).seed),
            0xF00DFACE12345678ULL);
  EXPECT_EQ(ScenarioItems(ctx_, back.db(), marina_, sc.id),
            ScenarioItems(ctx_, db(), marina_, sc.id));
  EXPECT_EQ(ListMovements(ctx_, back.db(), marina_, calendar::Date(), "", ""),
            ListMovements(ctx_, db(), marina_, calendar::Date(), "", ""));
  EXPECT_EQ(GetMarinaProfile(ctx_, back.db(), marina_).entrance_lon_e7, 1800000000);
}

VORLO_STORE_SUITE(StorageBackupTest);

}  // namespace
}  // namespace vorlo::store
