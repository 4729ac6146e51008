/*
 * Exercises the sensor watch reads, and the night report that draws on the same tables, by storing
 * rows and comparing what comes back. The fixture's helpers write vessels, contracts, allocations,
 * releases, presences and state changes through the same `db()` the reads use. Order matters among
 * them: a contract line has to exist before the allocation that names it, and that allocation
 * before its release. Expected values mostly sit on a boundary, such as an instant equal to the
 * end of a range or two changes at one instant, so moving a fixture time by a minute can change
 * which rule a check proves.
 */
#include "store/sensor_watch.h"

#include "store/allocations.h"
#include "store/contracts.h"
#include "store/report_sensors.h"
#include "store/sensor_alerts.h"
#include "calendar/location.h"
#include "store/sensor_fixture_test.h"

namespace vorlo::store {
namespace {

using idtest::ExpectErr;
using std::chrono::minutes;
using calendar::Date;

// Adds row builders to the shared sensor fixture. They remember which contract each line belongs
// to, because a release stores the contract id while an allocation carries only the line id.
class SensorWatchStoreTest : public SensorStoreTest {
 protected:
  std::string AddVessel(int64_t loa) {
    std::string id = NewID();
    db().Exec(ctx_,
              "INSERT INTO vessels (id, marina_id, name, loa_cm, beam_cm, search_text, "
              "created_at, updated_at) VALUES (?, ?, 'Aria', ?, 350, 'aria', ?, ?)",
              {id, marina_.ID(), loa, now_, now_});
    return id;
  }

  // A contract of the kind with one line on the berth; returns the line id.
  std::string AddContractLine(const std::string& kind, const std::string& status,
                              const std::string& vessel, const std::string& berth) {
    Contract c;
    c.id = NewID();
    c.marina_id = marina_.ID();
    c.kind = kind;
    // Only mooring contracts get a term, which is why the transit resale further down is expected
    // to read back with an empty `contract_term`.
    if (kind == "mooring") c.term = "annual";
    c.number = ++numbers_;
    c.year = 2026;
    c.status = status;
    c.customer_id = AddCustomer(marina_);
    c.vessel_id = vessel;
    c.starts_on = Date::FromCivil(2026, 1, 1);
    c.ends_on = Date::FromCivil(2027, 1, 1);
    c.channel = "desk";
    c.policy = JSON("{}");
    c.created_at = c.updated_at = now_;
    InsertContract(ctx_, db(), c);
    ContractLine l{.id = NewID(), .marina_id = marina_.ID(), .contract_id = c.id, .seq = 1,
                   .line_kind = "resource", .resource_type = "berth", .resource_id = berth,
                   .created_at = now_, .updated_at = now_};
    InsertContractLines(ctx_, db(), {l});
    // Must be recorded before `AddRelease` is called for an allocation on this line, since the
    // release looks its contract id up here.
    contract_of_line_[l.id] = c.id;
    return l.id;
  }

  // Nights are inclusive at both ends, so a one-night stay passes the same date twice. Without a
  // line the allocation has no contract, and the contract fields of its `SensorStay` come back
  // empty.
  Allocation AddAlloc(const std::string& berth, const std::string& kind, Date first, Date last,
                      const std::string& vessel = "", const std::string& line = "",
                      const std::string& status = "active") {
    Allocation a{.id = NewID(), .contract_line_id = line, .vessel_id = vessel,
                 .resource_type = "berth", .resource_id = berth, .map_id = map_,
                 .first_night = first, .last_night = last, .kind = kind, .status = status,
                 .created_at = now_, .updated_at = now_};
    if (kind == "hold") a.expires_at = now_ + std::chrono::hours(24);
    if (kind == "block") a.block_reason = "lavori";
    InsertAllocation(ctx_, db(), marina_, a);
    return a;
  }

  // Takes the contract id from `contract_of_line_`. The lookup uses `operator[]`, so an allocation
  // whose line did not come from `AddContractLine` yields an empty contract id and also leaves an
  // empty entry in the map. An empty `resold` is stored as NULL.
  std::string AddRelease(const Allocation& a, Date from, Date to, const std::string& resold,
                         const std::string& status = "active") {
    std::string id = NewID();
    db().Exec(ctx_,
              "INSERT INTO releases (id, marina_id, allocation_id, contract_id, resource_type, "
              "resource_id, from_night, to_night, status, source, resold_allocation_id, "
              "created_at, updated_at) VALUES (?, ?, ?, ?, 'berth', ?, ?, ?, ?, 'office', ?, ?, ?)",
              {id, marina_.ID(), a.id, contract_of_line_[a.contract_line_id], a.resource_id, from,
               to, status, Value::OrNull(resold), now_, now_});
    return id;
  }

  // Writes the event row only. The vessel's current state lives in `vessel_presence`, which a test
  // has to insert itself, pointing `last_presence_id` at the id returned here.
  std::string AddPresence(const std::string& vessel, const std::string& event, Time at,
                          const std::string& source = "staff") {
    std::string id = NewID();
    db().Exec(ctx_,
              "INSERT INTO presences (id, marina_id, vessel_id, event, at, night, source, "
              "created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
              {id, marina_.ID(), vessel, event, at, calendar::In(at, nullptr), source, now_, now_});
    return id;
  }

  // `at` and `created` are separate so that two changes can share an instant and still differ in
  // creation time, which is what settles a tie.
  SensorStateChange Change(const SensorDevice& d, std::string resource, std::string to, Time at,
                           Time created) {
    // Initializers run in written order, so `from_state` compares `to` before `to_state` moves it
    // away. The previous state is simply the opposite one: anything other than "occupied" is
    // recorded as coming from "occupied".
    SensorStateChange c{.marina_id = marina_.ID(), .device_id = d.id, .resource_type = "berth",
                        .resource_id = std::move(resource), .map_id = map_,
                        .from_state = to == "occupied" ? "free" : "occupied",
                        .to_state = std::move(to), .at = at, .reason = "readings",
                        .created_at = created};
    InsertSensorStateChange(ctx_, db(), c);
    return c;
  }

  std::map<std::string, std::string> contract_of_line_;
  // Incremented before use, so the first contract gets number 1 and no two contracts of a test
  // share a number within the year.
  int64_t numbers_ = 0;
};

TEST_P(SensorWatchStoreTest, DevicesCodesAndMaps) {
  std::string b1 = AddSensorBerth("B1");
  std::string b2 = AddSensorBerth("B2", {}, {}, false);
  std::string area = AddSensorArea("A1", "surface");
  // D2 is stored before D1, so finding D1 first in the result shows the order comes from the code
  // and not from insertion.
  SensorDevice d2 = AddSensorDevice("D2", "berth", b1);
  SensorDevice d1 = NewSensorDevice("D1", "dynamic_area", area);
  d1.active = false;
  InsertSensorDevice(ctx_, db(), d1);
  // Only D2 gets a state row. D1 has none and must still be listed, with "unknown" and empty
  // optionals, so the join may not drop devices without state.
  SensorDeviceState st{.device_id = d2.id, .marina_id = marina_.ID(), .physical = "occupied",
                       .physical_since = now_ - minutes(5), .last_contact_at = now_,
                       .battery_pct = 40, .updated_at = now_};
  UpsertSensorDeviceState(ctx_, db(), st);

  auto all = SensorWatchDevices(ctx_, db(), marina_, {});
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].id, d1.id);
  EXPECT_EQ(all[0].physical, "unknown");
  EXPECT_FALSE(all[0].physical_since || all[0].last_contact_at || all[0].battery_pct);
  EXPECT_EQ(all[0].from_cm, 0);
  EXPECT_EQ(all[0].to_cm, 500);
  EXPECT_FALSE(all[0].active);
  EXPECT_EQ(all[1].physical, "occupied");
  EXPECT_EQ(all[1].physical_since, now_ - minutes(5));
  EXPECT_EQ(all[1].battery_pct, 40);

  struct Case {
    std::string name;
    SensorWatchFilter filter;
    std::vector<std::string> want;
  };
  // Each case sets one field and leaves the rest at their defaults, which match everything. D1 is
  // the inactive one on the area and D2 the active one on the berth, so each filter separates
  // them; a fresh map id matches neither.
  std::vector<Case> cases = {
      {"active only", {.active_only = true}, {d2.id}},
      {"ids", {.ids = std::vector<std::string>{d1.id}}, {d1.id}},
      {"resource type", {.resource_type = "berth"}, {d2.id}},
      {"other map", {.map_id = NewID()}, {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> got;
    for (const auto& d : SensorWatchDevices(ctx_, db(), marina_, c.filter)) got.push_back(d.id);
    EXPECT_EQ(got, c.want) << c.name;
  }
  // A list that is present but holds no valid id must select nothing. Treating it like an absent
  // list would return every device, and the count of zero shows that the database is not even
  // asked.
  CountingRunner counting(db());
  EXPECT_TRUE(SensorWatchDevices(ctx_, counting, marina_,
                                 {.ids = std::vector<std::string>{"nope"}})
                  .empty());
  EXPECT_TRUE(SensorDeviceCodes(ctx_, counting, marina_, {"nope"}).empty());
  EXPECT_EQ(counting.statements, 0);

  EXPECT_EQ(SensorDeviceCodes(ctx_, db(), marina_, {d1.id, d2.id}),
            (std::map<std::string, std::string>{{d1.id, "D1"}, {d2.id, "D2"}}));
  // Inactive resources keep their codes here, and the fresh id, which belongs to nothing, is left
  // out of the map instead of getting an empty code.
  EXPECT_EQ(SensorResourceCodesOf(ctx_, db(), marina_, {b1, b2, area, NewID()}),
            (std::map<std::string, std::string>{{b1, "B1"}, {b2, "B2"}, {area, "A1"}}));
  EXPECT_TRUE(SensorResourceCodesOf(ctx_, db(), other_, {b1}).empty());

  // Water maps first, then sort order, then id.
  std::string yard = NewID();
  // If sort order were compared before the kind, -5 would put this yard ahead of any water map at
  // zero or above. It is returned only while the marina has no water map.
  db().Exec(ctx_,
            "INSERT INTO maps (id, marina_id, kind, name, width_cm, height_cm, sort_order, "
            "created_at, updated_at) VALUES (?, ?, 'yard', ?, 100, 100, -5, ?, ?)",
            {yard, other_.ID(), JSON(R"({"it":"Piazzale"})"), now_, now_});
  MarinaScope empty = AddMarina("vuota");
  ExpectErr([&] { FirstWaterMap(ctx_, db(), empty); }, kErrNotFound);
  EXPECT_EQ(FirstWaterMap(ctx_, db(), other_), yard);
  std::string water = AddSensorMap(other_);
  EXPECT_EQ(FirstWaterMap(ctx_, db(), other_), water);
}

TEST_P(SensorWatchStoreTest, StaysReleasesAndPresences) {
  // The window is 10 to 12 May. The mooring stay covers 5 to 10 May and the block 12 to 15 May, so
  // each touches the window with a single night; the hold starts on 13 May and falls outside.
  const Date d = Date::FromCivil(2026, 5, 10);
  const Date e = d.AddDays(2);
  std::string b1 = AddSensorBerth("B1");
  std::string v1 = AddVessel(1100);
  std::string v2 = AddVessel(900);
  Allocation ends_on_d = AddAlloc(b1, "contract", d.AddDays(-5), d, v1,
                                  AddContractLine("mooring", "active", v1, b1));
  Allocation block = AddAlloc(b1, "block", e, e.AddDays(3));
  AddAlloc(b1, "contract", d, e, v1, "", "cancelled");
  AddAlloc(b1, "hold", e.AddDays(1), e.AddDays(2), v2);
  Allocation resale = AddAlloc(b1, "transit", d.AddDays(1), d.AddDays(1), v2,
                               AddContractLine("transit", "arrived", v2, b1));

  // Three rows are left, ordered by first night: mooring on the 5th, resale on the 11th, block on
  // the 12th. The cancelled stay lies inside the window and is dropped for its status alone, and
  // "bad" is ignored without spoiling the valid id.
  auto stays = SensorStays(ctx_, db(), marina_, {b1, "bad"}, d, e);
  ASSERT_EQ(stays.size(), 3u);
  EXPECT_EQ(stays[0].allocation_id, ends_on_d.id);
  EXPECT_EQ(stays[0].vessel_id, v1);
  EXPECT_EQ(stays[0].loa_cm, 1100);
  EXPECT_EQ(stays[0].contract_kind, "mooring");
  EXPECT_EQ(stays[0].contract_term, "annual");
  EXPECT_EQ(stays[0].contract_status, "active");
  EXPECT_EQ(stays[0].contract_id, contract_of_line_[ends_on_d.contract_line_id]);
  EXPECT_EQ(stays[1].allocation_id, resale.id);
  EXPECT_EQ(stays[1].contract_term, "");
  // A block has neither vessel nor contract line, so the length falls back to 0 and the texts to
  // empty; inner joins on either would lose the row.
  EXPECT_EQ(stays[2], (SensorStay{block.id, "berth", b1, map_, "", "block", e, e.AddDays(3),
                                  std::nullopt, 0, "", "", "", ""}));

  std::string resold = AddRelease(ends_on_d, d.AddDays(-1), d, resale.id);
  std::string plain = AddRelease(ends_on_d, d.AddDays(-2), d.AddDays(-2), "");
  AddRelease(ends_on_d, d, d, "", "revoked");
  // The window is 7 to 10 May. The plain release of 8 May comes before the resold one of 9 to 10
  // May although it was stored later, and the revoked one on 10 May is excluded by status.
  auto releases = SensorReleases(ctx_, db(), marina_, {b1}, d.AddDays(-3), d);
  ASSERT_EQ(releases.size(), 2u);
  EXPECT_EQ(releases[0], (SensorRelease{plain, ends_on_d.id, b1, d.AddDays(-2), d.AddDays(-2),
                                        "", "", 1}));
  EXPECT_EQ(releases[1].id, resold);
  EXPECT_EQ(releases[1].resold_allocation_id, resale.id);
  // This is the status of the contract behind the resale allocation ("arrived"), not of the
  // mooring contract that was released ("active").
  EXPECT_EQ(releases[1].resale_status, "arrived");
  EXPECT_TRUE(SensorReleases(ctx_, db(), marina_, {b1}, e, e).empty());

  Time t0 = now_ - minutes(120);
  AddPresence(v1, "arrived", t0);
  std::string out = AddPresence(v1, "departed", t0 + minutes(60), "sensor");
  db().Exec(ctx_,
            "INSERT INTO vessel_presence (vessel_id, marina_id, state, since, last_presence_id, "
            "expected_return_on, updated_at) VALUES (?, ?, 'out', ?, ?, ?, ?)",
            {v1, marina_.ID(), t0 + minutes(60), out, d, now_});
  // The second vessel has no `vessel_presence` row and is therefore absent from the map. "sensor"
  // comes from the event row that `last_presence_id` points to, the other values from the presence
  // row.
  EXPECT_EQ(SensorVesselPresences(ctx_, db(), marina_, {v1, v2}),
            (std::map<std::string, SensorVesselPresence>{
                {v1, SensorVesselPresence{v1, "out", t0 + minutes(60), out, "sensor", d}}}));
  // The departure lies exactly on the bound and is left out, because the bound is exclusive.
  EXPECT_EQ(SensorPresenceEvents(ctx_, db(), marina_, {v1, v2}, t0 + minutes(60)),
            (std::vector<SensorPresenceEvent>{{v1, "arrived", t0}}));
}

TEST_P(SensorWatchStoreTest, ChangesStatesAndReadingPages) {
  std::string b1 = AddSensorBerth("B1");
  std::string b2 = AddSensorBerth("B2");
  SensorDevice d1 = AddSensorDevice("D1", "berth", b1);
  SensorDevice d2 = AddSensorDevice("D2", "berth", b2);  // once on B1, moved since
  SensorDevice d3 = NewSensorDevice("D3", "berth", b1);  // never changed
  d3.active = false;
  InsertSensorDevice(ctx_, db(), d3);
  // Minutes after `t`: D1 turns occupied at 0, then free and occupied again both at 10, created at
  // 11 and 12. D2 turns occupied on B1 at 5 and free on B2 at 20.
  Time t = now_ - minutes(600);
  SensorStateChange at_from = Change(d1, b1, "occupied", t, t);
  Change(d1, b1, "free", t + minutes(10), t + minutes(11));
  SensorStateChange tie_last = Change(d1, b1, "occupied", t + minutes(10), t + minutes(12));
  SensorStateChange moved = Change(d2, b1, "occupied", t + minutes(5), t + minutes(5));
  Change(d2, b2, "free", t + minutes(20), t + minutes(20));

  // The range includes its start and excludes its end: the change at 0 is in, D2's at 20 is out,
  // leaving three for D1 and one for D2. The two changes at 10 are ordered by creation, so the one
  // created at 12 sits at index 2.
  auto of = SensorStateChangesOf(ctx_, db(), marina_, {d2.id, d1.id}, t, t + minutes(20));
  ASSERT_EQ(of.size(), 4u);
  EXPECT_EQ(of[0], at_from);
  EXPECT_EQ(of[2], tie_last);
  EXPECT_EQ(of[3], moved);
  // Selection goes by the resource stored with each change, not by where the device is placed now:
  // D2's change at 5 counts for B1 although D2 sits on B2.
  auto on = SensorStateChangesOnResource(ctx_, db(), marina_, b1, t + minutes(1), t + minutes(30));
  ASSERT_EQ(on.size(), 3u);
  EXPECT_EQ(on[0], moved);

  std::vector<std::string> want = {d1.id, d2.id, d3.id};
  std::sort(want.begin(), want.end());
  // Three ways in: D1 both changed here and is placed here yet appears once, D2 only changed here
  // at 5, and D3 is only placed here, inactive and without a change.
  EXPECT_EQ(SensorDevicesOnResource(ctx_, db(), marina_, b1, t + minutes(6)), want);

  // At exactly 10 both tied changes are still excluded, so D1's state comes from the change at 0.
  // D3 has no change and is absent.
  EXPECT_EQ(SensorStatesBefore(ctx_, db(), marina_, {d1.id, d2.id, d3.id}, t + minutes(10)),
            (std::map<std::string, std::string>{{d1.id, "occupied"}, {d2.id, "occupied"}}));
  // One minute later the tie is in range, and the later-created "occupied" must win over "free".
  EXPECT_EQ(SensorStatesBefore(ctx_, db(), marina_, {d1.id, d2.id}, t + minutes(11)),
            (std::map<std::string, std::string>{{d1.id, "occupied"}, {d2.id, "occupied"}}));
  EXPECT_EQ(SensorStatesBefore(ctx_, db(), marina_, {d2.id}, t + minutes(21)),
            (std::map<std::string, std::string>{{d2.id, "free"}}));
  EXPECT_TRUE(SensorStatesBefore(ctx_, db(), marina_, {d1.id}, t).empty());

  // Three devices read at one instant, one of them also later: pages of two never skip the
  // readings that share the instant where a page ends.
  std::vector<SensorDevice> devs = {d1, d2, d3};
  // Readings at one instant come back by device id, so the expected sequence can only be written
  // down once the devices are sorted the same way.
  std::sort(devs.begin(), devs.end(), [](auto& a, auto& b) { return a.id < b.id; });
  std::vector<SensorReading> readings;
  for (const auto& d : devs) {
    readings.push_back(SensorReading{d.id, t, marina_.ID(), t, "free", {}, {}, {}, "device"});
  }
  readings.push_back(
      SensorReading{devs[2].id, t + minutes(1), marina_.ID(), t, "free", {}, {}, {}, "device"});
  InsertSensorReadings(ctx_, db(), readings);
  std::vector<std::string> ids = {d1.id, d2.id, d3.id};
  std::vector<std::pair<std::string, Time>> seen;
  std::optional<SensorReadingCursor> cursor;
  // With two rows a page, the first holds the reading at minute 1 and the first device at `t`, the
  // second the other two devices at `t`, and the third is empty and ends the loop. A cursor on
  // time alone would skip those two or repeat the first.
  for (int page = 0; page < 3; ++page) {
    auto got = SensorReadingsOf(ctx_, db(), marina_, ids, t, t + minutes(2), cursor, 2);
    for (const auto& r : got) seen.emplace_back(r.device_id, r.observed_at);
    if (got.empty()) break;
    cursor = SensorReadingCursor{got.back().observed_at, got.back().device_id};
  }
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, Time>>{{devs[2].id, t + minutes(1)},
                                                             {devs[0].id, t},
                                                             {devs[1].id, t},
                                                             {devs[2].id, t}}));
  // The exclusive end drops the reading at minute 1, and a limit of 0 returns all three that
  // remain.
  EXPECT_EQ(SensorReadingsOf(ctx_, db(), marina_, ids, t, t + minutes(1), {}, 0).size(), 3u);
}

TEST_P(SensorWatchStoreTest, NightFactsKeepAlertsClearedAfterTheFirstMidnight) {
  // The night the clocks go back: its day has 25 hours, so 22 hours before 22:00 is 01:00.
  auto rome = calendar::LoadLocation("Europe/Rome");
  const Date night = Date::FromCivil(2026, 10, 25);
  auto local = [&](int day, int hour, int minute) {
    return rome->FromCivil(calendar::CivilTime{2026, 10, day, hour, minute});
  };
  std::string b1 = AddSensorBerth("B1");
  SensorDevice d = AddSensorDevice("D1", "berth", b1);
  // The kind doubles as the condition key, and clearing finds the alert by device and that key, so
  // each kind may be used once per device here. The id is read after the insert because the alert
  // is built without one.
  auto alert = [&](std::string kind, Time opened, std::optional<Time> cleared) {
    SensorAlert a{.kind = kind, .device_id = d.id, .resource_type = "berth", .resource_id = b1,
                  .map_id = map_, .condition_key = kind, .opened_at = opened,
                  .created_at = opened, .updated_at = opened};
    InsertSensorAlertIfNew(ctx_, db(), marina_, a);
    if (cleared) ClearSensorAlertCondition(ctx_, db(), marina_, d.id, kind, *cleared);
    return a.id;
  };
  // Cleared at 00:30, after the night's midnight but before the 01:00 that subtracting 22 hours
  // from the start would give. It is kept only if the real local midnight is used.
  std::string after_midnight = alert("device_silent", local(20, 10, 0), local(25, 0, 30));
  alert("battery_low", local(20, 10, 0), local(24, 23, 59));
  std::string open = alert("unexpected_occupied", local(25, 23, 0), std::nullopt);
  // Opened exactly at the query's end, which is exclusive, so it is not reported.
  alert("early_return", local(26, 6, 0), std::nullopt);
  Change(d, b1, "occupied", local(25, 23, 0), local(25, 23, 0));
  // Stored last but five days older than the night: it must not count as a change of the night,
  // only supply the state the device had when the night began.
  Change(d, b1, "free", local(20, 23, 0), local(20, 23, 0));

  SensorNightQuery q{.device_ids = {d.id, "bad"}, .resource_ids = {b1}, .from = night,
                     .to = night, .start = local(25, 22, 0), .end = local(26, 6, 0),
                     .from_midnight = night.Time(rome.get())};
  SensorNightFacts f = LoadSensorNightFacts(ctx_, db(), marina_, q);
  ASSERT_EQ(f.alerts.size(), 2u);
  EXPECT_EQ(f.alerts[0].id, after_midnight);
  EXPECT_EQ(f.alerts[1].id, open);
  ASSERT_EQ(f.changes.size(), 1u);
  EXPECT_EQ(f.changes[0].to_state, "occupied");
  EXPECT_EQ(f.states_before, (std::map<std::string, std::string>{{d.id, "free"}}));

  CountingRunner counting(db());
  // With no valid device id the alerts, changes and earlier states come back empty without a
  // statement, even though B1 is still queried and the stored alerts name it.
  q.device_ids = {"bad"};
  SensorNightFacts none = LoadSensorNightFacts(ctx_, counting, marina_, q);
  EXPECT_TRUE(none.alerts.empty() && none.changes.empty() && none.states_before.empty());
  EXPECT_EQ(counting.statements, 2);  // the stays and the releases only
}

// GoogleTest runs `TEST_P` cases only for an instantiated suite, so without one for this fixture
// none of the tests above would execute.
VORLO_STORE_SUITE(SensorWatchStoreTest);

}  // namespace
}  // namespace vorlo::store
