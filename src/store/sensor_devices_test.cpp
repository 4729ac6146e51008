/*
 * Runs the device store against a database prepared by the fixture, using its helpers to add
 * berths, areas, pedestals and devices. Most checks write a few rows, call one store function and
 * compare the whole result, so a lost or swapped column shows up. The second marina, other_, is
 * used to show that rows do not cross scopes. Where the number of statements matters, a
 * CountingRunner wraps db() and is passed in its place.
 */
#include "store/sensor_devices.h"

#include "store/sensor_fixture_test.h"

namespace vorlo::store {
namespace {

using idtest::ExpectErr;
using std::chrono::minutes;

// Adds nothing to the fixture; it gives these cases a suite name of their own.
class SensorDevicesStoreTest : public SensorStoreTest {};

// Follows one device through insert, key rotation and the ways an update can fail, then looks it
// up by key, external id and code.
TEST_P(SensorDevicesStoreTest, VersionedUpdateAndLookups) {
  SensorDevice d = NewSensorDevice("D1", "berth", AddSensorBerth("B1"));
  d.key_id = "dk_1";
  d.key_hash = "h1";
  d.key_issued_at = now_;
  d.model = "M-1";
  InsertSensorDevice(ctx_, db(), d);
  // Comparing whole records checks that binding and scanning agree on every compared column.
  EXPECT_EQ(GetSensorDevice(ctx_, db(), marina_, d.id), d);
  // Asked in raw SQL so that the test sees the stored NULL itself and not the text the scan makes
  // of it.
  EXPECT_TRUE(db().QueryRow(ctx_,
                            "SELECT 1 FROM sensor_devices WHERE id = ? AND gateway_id IS NULL "
                            "AND pedestal_socket IS NULL AND prev_key_id IS NULL",
                            {d.id}))
      << "empty texts are stored as NULL";

  // Key rotation: the old key becomes the previous one.
  SensorDevice rotated = d;
  rotated.prev_key_id = d.key_id;
  rotated.prev_key_hash = d.key_hash;
  rotated.prev_valid_until = now_ + minutes(60);
  rotated.key_id = "dk_2";
  rotated.key_hash = "h2";
  rotated.created_at = now_ + minutes(1);  // never rewritten
  rotated.updated_at = now_ + minutes(1);
  UpdateSensorDevice(ctx_, db(), marina_, rotated, 1);
  EXPECT_EQ(rotated.version, 2);
  SensorDevice stored = GetSensorDevice(ctx_, db(), marina_, d.id);
  EXPECT_EQ(stored.created_at, now_);
  EXPECT_EQ(stored.prev_key_id, "dk_1");
  EXPECT_EQ(stored.version, 2);

  // The same call again: the first one raised the stored version to 2, so expecting 1 is now
  // stale.
  ExpectErr([&] { UpdateSensorDevice(ctx_, db(), marina_, rotated, 1); }, kErrVersionMismatch);
  // The version is right but the marina is not, and the answer is kErrNotFound, so another marina
  // cannot tell that the device exists.
  ExpectErr([&] { UpdateSensorDevice(ctx_, db(), other_, rotated, 2); }, kErrNotFound);
  SensorDevice missing = rotated;
  missing.id = NewID();
  ExpectErr([&] { UpdateSensorDevice(ctx_, db(), marina_, missing, 2); }, kErrNotFound);

  EXPECT_EQ(SensorDeviceByKeyID(ctx_, db(), "dk_2").id, d.id);
  EXPECT_EQ(SensorDeviceByKeyID(ctx_, db(), "dk_1").id, d.id) << "the previous key finds it";
  ExpectErr([&] { SensorDeviceByKeyID(ctx_, db(), ""); }, kErrNotFound);
  ExpectErr([&] { SensorDeviceByKeyID(ctx_, db(), "dk_3"); }, kErrNotFound);

  EXPECT_EQ(SensorDevicesByExternalIDs(ctx_, db(), marina_, {"ext-D1", "nope"}).size(), 1u);
  EXPECT_TRUE(SensorDevicesByExternalIDs(ctx_, db(), other_, {"ext-D1"}).empty());

  EXPECT_FALSE(SensorDeviceCodeTaken(ctx_, db(), marina_, d.id, "D1", "ext-D1"))
      << "the device itself does not count";
  // Matches by code alone; the next line matches by external id alone. Either has to be enough.
  EXPECT_TRUE(SensorDeviceCodeTaken(ctx_, db(), marina_, NewID(), "D1", "other"));
  EXPECT_TRUE(SensorDeviceCodeTaken(ctx_, db(), marina_, NewID(), "D9", "ext-D1"));
  EXPECT_FALSE(SensorDeviceCodeTaken(ctx_, db(), other_, NewID(), "D1", "ext-D1"));
}

// Of the 1002 entries the malformed one is dropped, leaving 1001, hence statements of 500, 500 and
// 1 values. The second copy of b.id is the last value and falls in the third statement, so the
// device is read twice and must still give one map entry.
TEST_P(SensorDevicesStoreTest, BulkByIDsRunsOneStatementPer500) {
  std::vector<std::string> ids;
  SensorDevice a = AddSensorDevice("D1", "berth", AddSensorBerth("B1"));
  SensorDevice b = AddSensorDevice("D2", "berth", AddSensorBerth("B2"));
  ids.push_back(a.id);
  for (int i = 0; i < 998; ++i) ids.push_back(NewID());
  ids.push_back("not-an-id");
  ids.push_back(b.id);
  ids.push_back(b.id);
  CountingRunner counting(db());
  std::map<std::string, SensorDevice> got = SensorDevicesByIDs(ctx_, counting, marina_, ids);
  EXPECT_EQ(counting.statements, 3);
  EXPECT_EQ(got.size(), 2u);
  EXPECT_EQ(got.at(b.id), b);
  // With no valid id left there is no chunk, so the counter stays at 3.
  EXPECT_TRUE(SensorDevicesByIDs(ctx_, counting, marina_, {"x"}).empty());
  EXPECT_EQ(counting.statements, 3);
}

TEST_P(SensorDevicesStoreTest, ByExternalIDsTellsWhichHaveAState) {
  SensorDevice a = AddSensorDevice("D1", "berth", AddSensorBerth("B1"));
  SensorDevice b = AddSensorDevice("D2", "berth", AddSensorBerth("B2"));
  // Only b gets a state row, so a has to appear in the map but not in the set.
  EnsureSensorDeviceStates(ctx_, db(), marina_.ID(), {b.id}, now_);
  std::set<std::string> stated;
  CountingRunner counting(db());
  std::map<std::string, SensorDevice> got =
      SensorDevicesByExternalIDs(ctx_, counting, marina_, {"ext-D1", "ext-D2", "nope"}, stated);
  // One statement covers devices and states, because the state is joined and not read separately.
  EXPECT_EQ(counting.statements, 1);
  EXPECT_EQ(got, (std::map<std::string, SensorDevice>{{"ext-D1", a}, {"ext-D2", b}}));
  EXPECT_EQ(stated, std::set<std::string>{b.id});
  // The lookup only adds to the set, so without this b.id would remain and the last check would
  // fail.
  stated.clear();
  EXPECT_TRUE(SensorDevicesByExternalIDs(ctx_, db(), other_, {"ext-D2"}, stated).empty());
  EXPECT_TRUE(stated.empty());
}

TEST_P(SensorDevicesStoreTest, ResourcesSegmentsAndCounts) {
  // The two structures differ in shape: a polyline gives points, while a rectangle leaves
  // structure_points empty without failing the load.
  std::string quay = AddSensorStructure(R"({"points":[{"x":0,"y":0},{"x":2000,"y":0}],"closed":false})");
  std::string rect = AddSensorStructure(R"({"rect":{"x":0,"y":0,"w":10,"h":10}})");
  std::string linear = AddSensorArea("A1", "linear", quay);
  std::string on_rect = AddSensorArea("A2", "linear", rect);
  std::string surface = AddSensorArea("A3", "surface");
  std::string pedestal = AddSensorPedestal("P1", R"([{"code":"A","amps":16},{"code":"B"}])");
  std::string berth = AddSensorBerth("B1", pedestal, "A");
  // B1 and B2 use sockets A and B, B3 is inactive and B4 names no socket. That makes three active
  // berths on the pedestal and one on each socket, as PedestalBerthCounts has to report below.
  AddSensorBerth("B2", pedestal, "B");
  AddSensorBerth("B3", pedestal, "A", false);
  AddSensorBerth("B4", pedestal);

  SensorResource r = LoadSensorResource(ctx_, db(), marina_, "berth", berth);
  EXPECT_EQ(r.code, "B1");
  EXPECT_TRUE(r.active);
  EXPECT_EQ(r.x_cm, 500);
  EXPECT_EQ(r.y_cm, 700);
  r = LoadSensorResource(ctx_, db(), marina_, "dynamic_area", linear);
  EXPECT_EQ(r.area_kind, "linear");
  EXPECT_EQ(r.from_cm, 100);
  EXPECT_EQ(r.to_cm, 1100);
  EXPECT_EQ(r.structure_points, (std::vector<SensorPoint>{{0, 0}, {2000, 0}}));
  r = LoadSensorResource(ctx_, db(), marina_, "dynamic_area", on_rect);
  EXPECT_EQ(r.to_cm, 1100);
  EXPECT_TRUE(r.structure_points.empty());
  r = LoadSensorResource(ctx_, db(), marina_, "dynamic_area", surface);
  EXPECT_EQ(r.area_kind, "surface");
  // Without a stored extent the field keeps its default of 0.
  EXPECT_EQ(r.from_cm, 0);
  r = LoadSensorResource(ctx_, db(), marina_, "pedestal", pedestal);
  EXPECT_EQ(r.sockets, (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(r.x_cm, 120);
  // The id is well formed and belongs to a berth, so it is the unknown type that gets refused.
  ExpectErr([&] { LoadSensorResource(ctx_, db(), marina_, "land_resource", berth); },
            kErrNotFound, "type");
  ExpectErr([&] { LoadSensorResource(ctx_, db(), marina_, "pedestal", "p"); }, kErrNotFound);
  ExpectErr([&] { LoadSensorResource(ctx_, db(), other_, "berth", berth); }, kErrNotFound);

  std::map<std::string, int64_t> counts = PedestalBerthCounts(ctx_, db(), marina_);
  EXPECT_EQ(counts, (std::map<std::string, int64_t>{
                        {pedestal, 3}, {pedestal + "|A", 1}, {pedestal + "|B", 1}}));
  // Four berths, three areas and one pedestal; the inactive B3 is included.
  EXPECT_EQ(SensorResourceCodes(ctx_, db(), marina_).size(), 8u);

  // S1 goes in before S0 although it starts further along, so the expected order can only come
  // from the sort by from_cm. The two overlap between 400 and 500 and are still listed separately.
  SensorDevice s1 = NewSensorDevice("S1", "dynamic_area", linear);
  s1.from_cm = 400;
  s1.to_cm = 600;
  InsertSensorDevice(ctx_, db(), s1);
  SensorDevice s0 = AddSensorDevice("S0", "dynamic_area", linear);  // 0..500
  SensorDevice off = NewSensorDevice("S2", "dynamic_area", linear);
  off.active = false;
  InsertSensorDevice(ctx_, db(), off);
  EXPECT_EQ(ActiveSensorSegments(ctx_, db(), marina_, linear),
            (std::vector<SensorSegment>{{s0.id, 0, 500}, {s1.id, 400, 600}}));

  SensorSeedCandidateLists seeds = SensorSeedCandidates(ctx_, db(), marina_);
  // B3 is left out as inactive. Of the three areas the surface one drops out, and A1 comes before
  // A2 by code.
  EXPECT_EQ(seeds.berths.size(), 3u);
  ASSERT_EQ(seeds.areas.size(), 2u);
  EXPECT_EQ(seeds.areas[0].id, linear);
  ASSERT_EQ(seeds.pedestals.size(), 1u);
  // The active berths name sockets A and B, and the lowest one is offered.
  EXPECT_EQ(seeds.pedestals[0].socket, "A");

  EXPECT_EQ(ListSensorDevicesOf(ctx_, db(), marina_, "", "dynamic_area", linear, true).size(), 2u);
  // S2 is the only inactive device, so false has to filter and not be taken for "unset".
  EXPECT_EQ(ListSensorDevicesOf(ctx_, db(), marina_, map_, "", "", false).size(), 1u);
  EXPECT_TRUE(ListSensorDevicesOf(ctx_, db(), marina_, "bad", "", "", {}).empty());
}

TEST_P(SensorDevicesStoreTest, BindingCountsAndTheResourceIndex) {
  CountingRunner counting(db());
  // marina_id is a real column of the table and is refused all the same: only the two binding
  // columns may pass.
  for (std::string_view column : {"marina_id", "id; DROP TABLE x", ""}) {
    try {
      SensorDeviceCounts(ctx_, counting, marina_, column);
      ADD_FAILURE() << column;
    } catch (const Error& e) {
      EXPECT_STREQ(e.what(), "store: bad binding column");
    }
  }
  // The refusal comes before anything is sent to the database.
  EXPECT_EQ(counting.statements, 0);

  std::string gw = NewID();
  db().Exec(ctx_,
            "INSERT INTO sensor_gateways (id, marina_id, code, name, kind, active, version, "
            "created_at, updated_at) VALUES (?, ?, 'G', 'G', 'other', ?, 1, ?, ?)",
            {gw, marina_.ID(), true, now_, now_});
  SensorDevice a = NewSensorDevice("D1", "berth", AddSensorBerth("B1"));
  a.gateway_id = gw;
  // One of the two devices on the gateway is inactive, yet the expected count is 2.
  a.active = false;
  InsertSensorDevice(ctx_, db(), a);
  SensorDevice b = NewSensorDevice("D2", "berth", AddSensorBerth("B2"));
  b.gateway_id = gw;
  InsertSensorDevice(ctx_, db(), b);
  EXPECT_EQ(SensorDeviceCounts(ctx_, db(), marina_, "gateway_id"),
            (std::map<std::string, int64_t>{{gw, 2}}));
  EXPECT_TRUE(SensorDeviceCounts(ctx_, db(), marina_, "source_id").empty());

  std::string pedestal = AddSensorPedestal("P1", "[]");
  AddSensorDevice("P1", "pedestal", pedestal);
  // Against the device just stored, each case repeats one thing only: the pedestal without a
  // socket, the code, or the external id. The other values are new, so just one index can be
  // violated, and `resource` says whether it is the one SensorUniqueIsResource must recognise.
  struct Case {
    std::string code, external_id, socket;
    bool resource;
  } cases[] = {{"P2", "ext-P2", "", true},     // a second socket-less device on the pedestal
               {"P1", "ext-P3", "A", false},   // the code index
               {"P4", "ext-P1", "B", false}};  // the external-id index
  for (const Case& c : cases) {
    SensorDevice d = NewSensorDevice(c.code, "pedestal", pedestal);
    d.external_id = c.external_id;
    d.pedestal_socket = c.socket;
    try {
      InsertSensorDevice(ctx_, db(), d);
      ADD_FAILURE() << c.code << " inserted";
    } catch (const Error& e) {
      // All three are unique violations; only the second check tells them apart.
      EXPECT_TRUE(IsUniqueViolation(e)) << e.what();
      EXPECT_EQ(SensorUniqueIsResource(e), c.resource) << c.code << ": " << e.what();
    }
  }
}

VORLO_STORE_SUITE(SensorDevicesStoreTest);

}  // namespace
}  // namespace vorlo::store
