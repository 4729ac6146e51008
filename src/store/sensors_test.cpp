/*
 * Exercises the sensor store against a real database, from the constraints of the schema up to the
 * queries that combine devices, states and berths. Most tests first add a berth, area or pedestal,
 * then a device on it, and then the states, changes or readings that name the device. The
 * fixture's now_ is the common time base, so cutoffs and versions can be checked exactly with
 * small offsets. A second marina, other_, shows that lookups and locks stay within the marina they
 * are given. Where a lock matters, the call runs inside RunInTx, as the lock has to last as long
 * as the transaction.
 */
#include "store/sensors.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <functional>

#include "store/sensor_devices.h"
#include "store/sensor_fixture_test.h"
#include "store/sensor_gateways.h"
#include "store/sensor_watch.h"

namespace vorlo::store {
namespace {

using idtest::ExpectErr;
using std::chrono::minutes;
using std::chrono::seconds;

class SensorsStoreTest : public SensorStoreTest {
 protected:
  // Takes the marina from the device so that the two agree, and keeps received_at at now_ whatever
  // the observation time is. The state is open to the caller, which lets a test pass a word the
  // table refuses.
  SensorReading Reading(const SensorDevice& d, Time at, std::string state = "occupied") {
    SensorReading r;
    r.device_id = d.id;
    r.observed_at = at;
    r.marina_id = d.marina_id;
    r.received_at = now_;
    r.state = std::move(state);
    r.origin = "device";
    return r;
  }

  // Counts over all marinas, with no filter. The table name is joined into the SQL text because a
  // placeholder cannot stand for a name, so pass only literals.
  int64_t CountRows(std::string_view table) {
    return db().QueryRow(ctx_, "SELECT COUNT(*) FROM " + std::string(table))->Int(0);
  }
};

// Each case starts from a valid device and breaks one rule, so that a refusal can be put down to
// that rule. The second half shows the neighbouring rows that must still be accepted.
TEST_P(SensorsStoreTest, TheSchemaRefusesUnsoundRows) {
  std::string berth = AddSensorBerth("B1");
  std::string area = AddSensorArea("A1", "linear");
  SensorDevice base = AddSensorDevice("D1", "berth", berth);
  SensorGateway gw;
  gw.id = NewID();
  gw.marina_id = marina_.ID();
  gw.code = "GW";
  gw.name = "Gateway";
  gw.kind = "lorawan";
  gw.created_at = gw.updated_at = now_;
  // Both the gateway and the source are really stored, so the device that names the two at once
  // has valid references and is refused for the combination alone.
  InsertSensorGateway(ctx_, db(), gw);
  SensorSource src;
  src.id = NewID();
  src.marina_id = marina_.ID();
  src.code = "fake";
  src.name = "Fake";
  src.created_at = src.updated_at = now_;
  InsertSensorSource(ctx_, db(), src);

  struct Case {
    std::string_view name;
    std::function<void(SensorDevice&)> change;
  };
  const Case bad_devices[] = {
      {"area without ends", [&](SensorDevice& d) {
         d.resource_type = "dynamic_area";
         d.resource_id = area;
         d.from_cm.reset();
       }},
      {"berth with both ends", [&](SensorDevice& d) { d.from_cm = 0, d.to_cm = 100; }},
      {"negative start", [&](SensorDevice& d) {
         d.resource_type = "dynamic_area";
         d.resource_id = area;
         // The span still runs upwards, from -1 to 100, which leaves the sign as the only thing
         // wrong.
         d.from_cm = -1, d.to_cm = 100;
       }},
      {"start not below end", [&](SensorDevice& d) {
         d.resource_type = "dynamic_area";
         d.resource_id = area;
         // Equal ends make an empty span; the start has to be strictly below the end.
         d.from_cm = 100, d.to_cm = 100;
       }},
      {"socket off a pedestal", [&](SensorDevice& d) { d.pedestal_socket = "A"; }},
      {"gateway and source", [&](SensorDevice& d) {
         d.gateway_id = gw.id;
         d.source_id = src.id;
       }},
      {"key id without hash", [&](SensorDevice& d) { d.key_id = "k1"; }},
      {"second active on the berth", [&](SensorDevice&) {}},
      {"same code, inactive first", [&](SensorDevice& d) {
         // An inactive device still holds its code, unlike its berth, which deactivation frees for
         // another device.
         d.code = base.code;
         d.active = false;
       }},
      {"same external id", [&](SensorDevice& d) { d.external_id = base.external_id; }},
      {"gateway of another marina", [&](SensorDevice& d) { d.gateway_id = NewID(); }},
  };
  int n = 0;
  for (const Case& c : bad_devices) {
    SensorDevice d = NewSensorDevice("X" + std::to_string(++n), "berth", berth);
    // Every other case gets a berth of its own, or it would fail for sharing B1 with D1 and prove
    // nothing about its own rule. The eighth case, X8, stays on B1 and changes nothing else.
    if (std::string_view(c.name) != "second active on the berth") {
      d.resource_id = AddSensorBerth("XB" + std::to_string(n));
    }
    c.change(d);
    EXPECT_THROW(InsertSensorDevice(ctx_, db(), d), Error) << c.name;
  }

  // Freed by deactivation, the berth takes another device; areas take several; another marina
  // may reuse the code.
  base.active = false;
  base.updated_at = now_;
  UpdateSensorDevice(ctx_, db(), marina_, base, 1);
  AddSensorDevice("D2", "berth", berth);
  AddSensorDevice("AR1", "dynamic_area", area);
  AddSensorDevice("AR2", "dynamic_area", area);
  // D1 is still taken in marina_ by the deactivated device, so this insert passes only because
  // codes are unique per marina.
  SensorDevice foreign = NewSensorDevice("D1", "berth", NewID());
  foreign.marina_id = other_.ID();
  foreign.map_id = AddSensorMap(other_);
  InsertSensorDevice(ctx_, db(), foreign);

  const std::string_view bad_rows[] = {
      "INSERT INTO sensor_settings (marina_id, offline_after_minutes, silent_alert_minutes, "
      "created_at, updated_at) VALUES (?, 60, 30, ?, ?)",
      "INSERT INTO sensor_settings (marina_id, presence_effect_enabled, created_at, updated_at) "
      "VALUES (?, 2, ?, ?)",
  };
  // The first statement puts the silent alert at 30 minutes, before the device counts as offline
  // at 60; the second stores 2 in a yes/no column. As the first is refused, no settings row exists
  // for the second to collide with.
  for (std::string_view sql : bad_rows) {
    EXPECT_THROW(db().Exec(ctx_, sql, {marina_.ID(), now_, now_}), Error) << sql;
  }
  SensorStateChange same;
  same.marina_id = marina_.ID();
  same.device_id = base.id;
  same.resource_type = "berth";
  same.resource_id = berth;
  same.map_id = map_;
  // A change whose two states are equal records nothing and is refused.
  same.from_state = same.to_state = "free";
  same.reason = "readings";
  same.at = same.created_at = now_;
  EXPECT_THROW(InsertSensorStateChange(ctx_, db(), same), Error);

  SensorDevice bound = NewSensorDevice("G1", "pedestal", AddSensorPedestal("P1", "[]"));
  bound.gateway_id = gw.id;
  InsertSensorDevice(ctx_, db(), bound);
  // Plain SQL goes past the store's functions, so the refusal has to come from the database
  // itself.
  EXPECT_THROW(db().Exec(ctx_, "DELETE FROM sensor_gateways WHERE id = ?", {gw.id}), Error)
      << "a gateway a device names stays";
}

// The last argument of a save is the version the caller believes is stored, with 0 for no row yet.
// The test walks 0 to 1 to 2 and repeats each used version to see it refused.
TEST_P(SensorsStoreTest, SettingsSaveByVersion) {
  // With nothing saved, loading yields the defaults at version 0, which is the number the first
  // save has to pass.
  SensorSettings s = LoadSensorSettings(ctx_, db(), marina_);
  EXPECT_EQ(s, DefaultSensorSettings(marina_.ID()));
  EXPECT_EQ(s.version, 0);

  s.hysteresis_readings = 3;
  s.presence_effect_enabled = true;
  s.created_at = s.updated_at = now_;
  SaveSensorSettings(ctx_, db(), s, 0);
  // The save writes the new version back into the object, and the full comparison on the next line
  // depends on that.
  EXPECT_EQ(s.version, 1);
  EXPECT_EQ(LoadSensorSettings(ctx_, db(), marina_), s);

  SensorSettings again = DefaultSensorSettings(marina_.ID());
  again.created_at = again.updated_at = now_;
  ExpectErr([&] { SaveSensorSettings(ctx_, db(), again, 0); }, kErrVersionMismatch, "second 0");

  SensorSettings next = s;
  next.battery_low_pct = 35;
  next.created_at = now_ + minutes(5);  // never rewritten
  next.updated_at = now_ + minutes(5);
  SaveSensorSettings(ctx_, db(), next, 1);
  EXPECT_EQ(next.version, 2);
  SensorSettings stored = LoadSensorSettings(ctx_, db(), marina_);
  EXPECT_EQ(stored.battery_low_pct, 35);
  EXPECT_EQ(stored.created_at, now_);
  // next already carries version 2 in memory, but the argument 1 is what gets compared with the
  // stored 2, so the save is refused.
  ExpectErr([&] { SaveSensorSettings(ctx_, db(), next, 1); }, kErrVersionMismatch, "stale");
  EXPECT_EQ(LoadSensorSettings(ctx_, db(), marina_).version, 2);

  // The reconcile lock leaves the saved row as it is, and stores defaults (version 1) where
  // there is none.
  EXPECT_EQ(LockSensorSettings(ctx_, db(), marina_, now_).battery_low_pct, 35);
  SensorSettings fresh = LockSensorSettings(ctx_, db(), other_, now_);
  EXPECT_EQ(fresh.version, 1);
  // The 2 is the default; marina_ was saved with 3, so settings of one marina do not leak into the
  // other.
  EXPECT_EQ(fresh.hysteresis_readings, 2);
  EXPECT_EQ(LoadSensorSettings(ctx_, db(), other_), fresh);
}

TEST_P(SensorsStoreTest, ASecondReconcileWaitsForTheSettingsLock) {
  if (!pg()) GTEST_SKIP() << "SQLite write transactions exclude each other from their start";
  std::atomic<bool> second_done{false};
  // Declared outside the transaction so that it can be joined after the commit. Joining inside
  // would deadlock: the second transaction waits for the lock that the first gives up only when it
  // ends.
  std::thread second;
  db().RunInTx(ctx_, [&](const Context& c, Tx& tx) {
    // No settings row exists at this point, so the lock must hold off a rival even while the row
    // is still being inserted.
    LockSensorSettings(c, tx, marina_, now_);
    second = std::thread([&] {
      Context ctx;
      db().RunInTx(ctx, [&](const Context& c2, Tx& tx2) {
        LockSensorSettings(c2, tx2, marina_, now_ + minutes(1));
      });
      // Set only after the second transaction has returned, so the flag means it got the lock and
      // finished.
      second_done = true;
    });
    // Gives the second thread time to run past a lock that does not hold. A slow thread start
    // cannot fail the check, since the flag then stays false as well.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(second_done.load()) << "the second reconcile ran beside the first";
  });
  second.join();
  EXPECT_TRUE(second_done.load());
  // The second call passed now_ plus one minute, so a created_at of now_ shows that it found the
  // first row and did not write its own.
  EXPECT_EQ(LoadSensorSettings(ctx_, db(), marina_).created_at, now_) << "inserted once";
}

TEST_P(SensorsStoreTest, RowAccessStaysInTheMarina) {
  SensorDevice d = AddSensorDevice("D1", "berth", AddSensorBerth("B1"));
  EXPECT_EQ(GetSensorDevice(ctx_, db(), marina_, d.id), d);
  db().RunInTx(ctx_, [&](const Context& c, Tx& tx) {
    EXPECT_EQ(LockSensorDevice(c, tx, marina_, d.id).code, "D1");
  });
  SensorExists(ctx_, db(), marina_, "sensor_devices", d.id);
  ExpectErr([&] { GetSensorDevice(ctx_, db(), other_, d.id); }, kErrNotFound, "other marina");
  // An id that is not well formed ends as not found, just like an unknown one, and not as a
  // database error.
  ExpectErr([&] { GetSensorDevice(ctx_, db(), marina_, "x"); }, kErrNotFound, "malformed");
  ExpectErr([&] { SensorExists(ctx_, db(), other_, "sensor_devices", d.id); }, kErrNotFound);
  // The id exists, but as a device; the lookup must hold to the table it is given.
  ExpectErr([&] { SensorExists(ctx_, db(), marina_, "sensor_gateways", d.id); }, kErrNotFound);
  ExpectErr([&] { SensorExists(ctx_, db(), marina_, "berths", d.id); }, kErrNotFound, "table");
  ExpectErr([&] { SensorExists(ctx_, db(), marina_, "sensor_devices", "1"); }, kErrNotFound);
  // Adding a device creates no state row; that takes an ensure or an upsert.
  ExpectErr([&] { GetSensorDeviceState(ctx_, db(), marina_, d.id); }, kErrNotFound, "no state");
}

TEST_P(SensorsStoreTest, ReadingsAreStoredOnceAndPurgedOldestFirst) {
  SensorDevice a = AddSensorDevice("D1", "berth", AddSensorBerth("B1"));
  SensorDevice b = AddSensorDevice("D2", "berth", AddSensorBerth("B2"));
  std::vector<SensorReading> batch;
  for (int i = 0; i < 250; ++i) batch.push_back(Reading(a, now_ + seconds(i)));
  batch.push_back(Reading(b, now_));
  batch.push_back(Reading(b, now_));  // repeated inside the list

  CountingRunner counting(db());
  std::vector<SensorReadingKey> keys = InsertSensorReadings(ctx_, counting, batch);
  // 250 readings of a and 2 of b make 252, too many for one statement, so they go out in two. The
  // repeated reading of b drops out, which leaves 251 keys.
  EXPECT_EQ(counting.statements, 2);
  ASSERT_EQ(keys.size(), 251u);
  // A reading is identified by its device and observation time, and the keys come back in the
  // order of the batch.
  EXPECT_EQ(keys.front(), (SensorReadingKey{a.id, now_}));
  EXPECT_EQ(keys.back(), (SensorReadingKey{b.id, now_}));
  EXPECT_TRUE(InsertSensorReadings(ctx_, db(), batch).empty()) << "a repeated batch adds nothing";
  // An empty list sends no statement, so the counter below still stands at 2.
  EXPECT_TRUE(InsertSensorReadings(ctx_, counting, {}).empty());
  EXPECT_EQ(counting.statements, 2);

  // A failing second chunk fails the call; the transaction keeps nothing of the first.
  std::vector<SensorReading> failing;
  // Starting ten minutes later keeps these readings clear of the stored ones, which would
  // otherwise be skipped as repeats.
  for (int i = 0; i < 251; ++i) failing.push_back(Reading(b, now_ + minutes(10) + seconds(i)));
  // The bad state sits in the 251st reading, so the first chunk has already been written when the
  // second one fails.
  failing.back().state = "sideways";
  EXPECT_THROW(db().RunInTx(ctx_, [&](const Context& c, Tx& tx) {
    return InsertSensorReadings(c, tx, failing);
  }),
               Error);
  EXPECT_EQ(CountRows("sensor_readings"), 251);

  // Before now_ + 2s: the readings at now_ (a and b) and now_ + 1s; the limit takes two.
  EXPECT_EQ(DeleteSensorReadingsBefore(ctx_, db(), now_ + seconds(2), 2), 2);
  EXPECT_EQ(DeleteSensorReadingsBefore(ctx_, db(), now_ + seconds(2), 2), 1);
  EXPECT_EQ(DeleteSensorReadingsBefore(ctx_, db(), now_ + seconds(2), 2), 0);
  // What remains is a's readings from 2 to 249 seconds, which is 248.
  EXPECT_EQ(CountRows("sensor_readings"), 248) << "the one at the cutoff stays";
}

TEST_P(SensorsStoreTest, DeviceStatesEnsureLockAndSilence) {
  SensorDevice a = AddSensorDevice("D1", "berth", AddSensorBerth("B1"));
  SensorDevice b = AddSensorDevice("D2", "berth", AddSensorBerth("B2"));
  SensorDevice c = AddSensorDevice("D3", "berth", AddSensorBerth("B3"));
  // c is left out on purpose, so that the later ensure has one row to create beside two it must
  // leave alone.
  EnsureSensorDeviceStates(ctx_, db(), marina_.ID(), {a.id, b.id}, now_);
  SensorDeviceState st = GetSensorDeviceState(ctx_, db(), marina_, a.id);
  EXPECT_EQ(st.physical, "unknown");
  EXPECT_FALSE(st.last_observed_at);

  st.physical = "occupied";
  st.physical_since = now_;
  st.candidate = "free";
  st.candidate_since = now_ + seconds(5);
  st.candidate_count = 1;
  st.last_observed_at = now_ + seconds(5);
  st.battery_pct = 80;
  st.rssi = -70;
  st.firmware = "1.2";
  st.updated_at = now_ + seconds(5);
  UpsertSensorDeviceState(ctx_, db(), st);
  EnsureSensorDeviceStates(ctx_, db(), marina_.ID(), {a.id, b.id, c.id}, now_ + minutes(1));
  EXPECT_EQ(GetSensorDeviceState(ctx_, db(), marina_, a.id), st) << "ensure never resets";

  std::map<std::string, SensorDeviceState> locked = db().RunInTx(
      ctx_, [&](const Context& cx, Tx& tx) {
        // Unknown and malformed ids are passed over without an error, so four ids give two
        // entries.
        return LockSensorDeviceStates(cx, tx, marina_.ID(), {c.id, a.id, NewID(), "bad"});
      });
  EXPECT_EQ(locked.size(), 2u);
  EXPECT_EQ(locked.at(a.id), st);
  // Read with their devices: the same states, and each device as it is stored.
  std::map<std::string, SensorDeviceWithState> with = db().RunInTx(
      ctx_, [&](const Context& cx, Tx& tx) {
        return LockSensorDeviceStatesWithDevices(cx, tx, marina_, {c.id, a.id, NewID(), "bad"});
      });
  ASSERT_EQ(with.size(), 2u);
  EXPECT_EQ(with.at(a.id).state, st);
  EXPECT_EQ(with.at(a.id).device, GetSensorDevice(ctx_, db(), marina_, a.id));
  EXPECT_EQ(with.at(c.id).state, locked.at(c.id));
  EXPECT_EQ(with.at(c.id).device, c);
  EXPECT_TRUE(db().RunInTx(ctx_, [&](const Context& cx, Tx& tx) {
                    return LockSensorDeviceStatesWithDevices(cx, tx, other_, {a.id, c.id});
                  }).empty())
      << "another marina's";
  EXPECT_EQ(SensorStatesOf(ctx_, db(), marina_).size(), 3u);

  // b is known and observed exactly at the cutoff; c is unknown; a observed after it.
  SensorDeviceState sb = GetSensorDeviceState(ctx_, db(), marina_, b.id);
  sb.physical = "free";
  sb.last_observed_at = now_;
  UpsertSensorDeviceState(ctx_, db(), sb);
  EXPECT_EQ(SilentSensorDevices(ctx_, db(), marina_.ID(), now_, 500),
            std::vector<std::string>{b.id});
  // A minute later both a, observed at 5 seconds, and b qualify, and the limit of 1 cuts the list
  // to one.
  EXPECT_EQ(SilentSensorDevices(ctx_, db(), marina_.ID(), now_ + minutes(1), 1).size(), 1u);
  // Both a and b have a known state, yet their marina is listed once.
  EXPECT_EQ(MarinasWithKnownSensorStates(ctx_, db()), std::vector<std::string>{marina_.ID()});

  SensorStateChange ch;
  ch.marina_id = marina_.ID();
  ch.device_id = a.id;
  ch.resource_type = "berth";
  ch.resource_id = a.resource_id;
  ch.map_id = map_;
  ch.from_state = "unknown";
  ch.to_state = "occupied";
  ch.at = ch.created_at = now_;
  ch.reason = "readings";
  InsertSensorStateChange(ctx_, db(), ch);
  // The insert fills in the id, which was left empty above.
  EXPECT_TRUE(ValidID(ch.id));
  EXPECT_EQ(CountRows("sensor_state_changes"), 1);

  // Deleting the device takes its state and history with it.
  db().Exec(ctx_, "DELETE FROM sensor_devices WHERE id = ?", {a.id});
  EXPECT_EQ(CountRows("sensor_state_changes"), 0);
  EXPECT_EQ(SensorStatesOf(ctx_, db(), marina_).size(), 2u);
}

TEST_P(SensorsStoreTest, DeviceStatesUpsertTogether) {
  SensorDevice a = AddSensorDevice("D1", "berth", AddSensorBerth("B1"));
  SensorDevice b = AddSensorDevice("D2", "berth", AddSensorBerth("B2"));
  EnsureSensorDeviceStates(ctx_, db(), marina_.ID(), {a.id}, now_);
  SensorDeviceState sa = GetSensorDeviceState(ctx_, db(), marina_, a.id);
  sa.physical = "occupied";
  sa.physical_since = now_;
  sa.last_contact_at = now_ + seconds(3);
  sa.battery_pct = 55;
  sa.updated_at = now_ + seconds(3);
  // One call has to update a's row and insert b's. The two set different optional fields, battery
  // and contact for a, candidate and firmware for b, so values that slip from one row to the other
  // would be noticed.
  SensorDeviceState sb;  // no row yet
  sb.device_id = b.id;
  sb.marina_id = marina_.ID();
  sb.physical = "free";
  sb.candidate = "occupied";
  sb.candidate_since = now_ + seconds(2);
  sb.candidate_count = 1;
  sb.firmware = "2.0";
  sb.updated_at = now_ + seconds(3);
  // The list holds plain pointers and owns nothing, so sa and sb have to outlive the call.
  std::vector<SensorDeviceState*> both{&sa, &sb};
  UpsertSensorDeviceStates(ctx_, db(), both);
  EXPECT_EQ(GetSensorDeviceState(ctx_, db(), marina_, a.id), sa);
  EXPECT_EQ(GetSensorDeviceState(ctx_, db(), marina_, b.id), sb);
  UpsertSensorDeviceStates(ctx_, db(), {});  // nothing to write: no statement, no error
  EXPECT_EQ(SensorStatesOf(ctx_, db(), marina_).size(), 2u);
}

// A berth's state can come from a device on the berth itself or from one on its pedestal socket.
// Occupied beats free, and a berth with no active device that can be tied to it has no entry.
TEST_P(SensorsStoreTest, PhysicalByBerthLetsOccupiedWin) {
  std::string p1 = AddSensorPedestal("P1", R"([{"code":"A"},{"code":"B"}])");
  std::string shared = AddSensorBerth("B1", p1, "A");
  std::string beside = AddSensorBerth("B2", p1, "B");
  AddSensorBerth("B3", p1, "C", /*active=*/false);
  std::string lone = AddSensorBerth("B4");
  std::string silent = AddSensorBerth("B5");
  // Upserts a fresh state, so the device needs no state row beforehand.
  auto set = [&](const SensorDevice& d, std::string_view word) {
    SensorDeviceState st;
    st.device_id = d.id;
    st.marina_id = marina_.ID();
    st.physical = std::string(word);
    st.updated_at = now_;
    UpsertSensorDeviceState(ctx_, db(), st);
  };
  set(AddSensorDevice("D1", "berth", shared), "occupied");
  set(AddSensorDevice("D2", "pedestal", p1), "free");  // no socket: two berths, no entry
  SensorDevice on_b = NewSensorDevice("D3", "pedestal", p1);
  // Pedestal and socket together lead to one berth, here B2, which has no device of its own.
  on_b.pedestal_socket = "B";
  InsertSensorDevice(ctx_, db(), on_b);
  set(on_b, "occupied");
  SensorDevice on_a = NewSensorDevice("D4", "pedestal", p1);
  // Socket A leads to B1, where D1 already reports occupied. This free is written later, so a rule
  // of latest write wins would give the wrong answer.
  on_a.pedestal_socket = "A";
  InsertSensorDevice(ctx_, db(), on_a);
  set(on_a, "free");  // loses against the berth device's occupied
  set(AddSensorDevice("D5", "berth", lone), "free");
  SensorDevice off = NewSensorDevice("D6", "berth", AddSensorBerth("B6"));
  // Only the inactive flag keeps this occupied report out of the result; B6 must not appear at
  // all.
  off.active = false;
  InsertSensorDevice(ctx_, db(), off);
  set(off, "occupied");
  AddSensorDevice("D7", "berth", silent);  // no state row
  set(AddSensorDevice("D8", "dynamic_area", AddSensorArea("A1", "linear")), "occupied");

  std::map<std::string, std::string> want = {
      {shared, "occupied"}, {beside, "occupied"}, {lone, "free"}, {silent, "unknown"}};
  // B3 is inactive, B6 has only an inactive device and D8 watches an area, so none of them adds an
  // entry. B5 has a device without a state and reads as unknown.
  EXPECT_EQ(SensorPhysicalByBerth(ctx_, db(), marina_), want);
  EXPECT_TRUE(SensorPhysicalByBerth(ctx_, db(), other_).empty());
}

TEST_P(SensorsStoreTest, WatchMarinasAndPedestalBerths) {
  std::string p1 = AddSensorPedestal("P1", "[]");
  std::string b1 = AddSensorBerth("B1", p1, "A");
  std::string b2 = AddSensorBerth("B2", p1);
  AddSensorBerth("B3", p1, "C", false);
  EXPECT_TRUE(MarinasWithActiveSensors(ctx_, db()).empty());
  AddSensorDevice("D1", "berth", b1);
  AddSensorDevice("D2", "berth", b2);
  // Two active devices still list the marina once.
  EXPECT_EQ(MarinasWithActiveSensors(ctx_, db()), std::vector<std::string>{marina_.ID()});
  // Archiving the marina removes it from the watch although its devices stay active.
  db().Exec(ctx_, "UPDATE marinas SET archived_at = ? WHERE id = ?", {now_, marina_.ID()});
  EXPECT_TRUE(MarinasWithActiveSensors(ctx_, db()).empty());

  std::vector<SensorPedestalBerth> got = SensorPedestalBerths(ctx_, db(), marina_, {p1, "x"});
  std::vector<SensorPedestalBerth> want = {{p1, "A", b1}, {p1, "", b2}};
  // The result is expected in order of berth id, and new ids need not sort in the order they were
  // made, so the expected pair is swapped when b2 sorts first. B3 is inactive and stays out.
  if (b2 < b1) std::swap(want[0], want[1]);
  EXPECT_EQ(got, want);
  EXPECT_TRUE(SensorPedestalBerths(ctx_, db(), marina_, {"x"}).empty());
}

VORLO_STORE_SUITE(SensorsStoreTest);

}  // namespace
}  // namespace vorlo::store
