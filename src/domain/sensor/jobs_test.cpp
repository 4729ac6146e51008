/*
 * Runs the sensor jobs against a test database with a clock moved by hand and three drivers: a
 * queue-backed fake, one that throws and one that returns too much. The tests store sources and
 * devices, call the service and then read the rows back, because cursor, poll time and error code
 * are what a poll leaves behind. The silence test also needs a second marina, to show that one
 * failing marina does not stop the other. The last test covers the fake driver by itself.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "domain/sensor/fakesensor/fakesensor.h"
#include "domain/sensor/fixture_test.h"

namespace vorlo::sensor {
namespace {

using namespace std::chrono_literals;

// A driver that throws something other than an Error from its poll.
class ThrowingSource final : public ext::SensorSource {
 public:
  std::string Code() const override { return "throws"; }
  ext::SourceKeys ConfigKeys() const override { return {}; }
  std::pair<std::vector<ext::SensorReading>, std::string> Poll(const Context&,
                                                               const ext::SourceConfig&,
                                                               std::string_view, int) override {
    // PollSource catches Error only, so this exception leaves it and the claim on the source is
    // released by the guard's destructor.
    throw std::runtime_error("driver bug");
  }
};

// A driver that returns one reading more than it was asked for.
class OverfullSource final : public ext::SensorSource {
 public:
  std::string Code() const override { return "overfull"; }
  ext::SourceKeys ConfigKeys() const override { return {}; }
  std::pair<std::vector<ext::SensorReading>, std::string> Poll(const Context&,
                                                               const ext::SourceConfig&,
                                                               std::string_view, int limit) override {
    // With the service's limit of 500 this makes 501 readings. The cursor "next" must never reach
    // the database.
    return {std::vector<ext::SensorReading>(limit + 1), "next"};
  }
};

class SensorJobsTest : public SensorServiceTest {
 protected:
  void SetUp() override {
    SensorServiceTest::SetUp();
    fake_ = std::make_shared<fakesensor::Source>();
    // The service finds a driver by its code, so sources added as "fake", "throws" and "overfull"
    // reach these three. A code outside this list has no driver.
    Build({fake_, std::make_shared<ThrowingSource>(), std::make_shared<OverfullSource>()});
  }
  // Stores a source that is polled every 60 seconds. The id has to be set before the configuration
  // is encrypted, since it is part of the encryption context; without config_json the field stays
  // empty and no configuration is read.
  store::SensorSource AddSource(std::string_view code, std::string config_json = "") {
    store::SensorSource s;
    s.id = store::NewID();
    s.marina_id = marina_.ID();
    s.code = std::string(code);
    s.name = "src-" + s.id.substr(24);
    s.poll_seconds = 60;
    s.created_at = s.updated_at = now_;
    if (!config_json.empty()) {
      s.config_enc = keys_.EncryptString(config_json, std::string(kSourceConfigContext) + s.id);
    }
    store::InsertSensorSource(ctx_, db(), s);
    return s;
  }
  // The age counts back from now_, the start time of the test, and not from the clock after it was
  // advanced.
  ext::SensorReading Read(const store::SensorDevice& d, Duration ago, std::string state) {
    ext::SensorReading r;
    r.device_external_id = d.external_id;
    r.observed_at = now_ - std::chrono::duration_cast<std::chrono::microseconds>(ago);
    r.state = std::move(state);
    return r;
  }
  store::SensorSource Row(const std::string& id) {
    return store::GetSensorSource(ctx_, db(), marina_, id);
  }
  std::shared_ptr<fakesensor::Source> fake_;
};
VORLO_DB_SUITE(SensorJobsTest);

TEST_P(SensorJobsTest, PollFakeSourceIngestsAndRecordsOutcome) {
  store::SensorSource src = AddSource("fake", R"({"label":"L","token":"secret"})");
  store::SensorDevice bound = AddDevice("S1", nullptr, "", src.id);
  // This device exists but is not bound to the source, so its reading must be refused.
  store::SensorDevice other = AddDevice("S2", nullptr);
  fake_->Push(marina_.ID(), {Read(bound, 30s, "occupied"), Read(bound, 20s, "occupied"),
                             Read(other, 20s, "occupied")});
  PollResult r = svc_->PollSource(ctx_, marina_.ID(), src.id, false);
  // The two readings of S1 are counted in the first field and the refused one of S2 in the third.
  EXPECT_EQ(r, (PollResult{2, 0, 1, ""}));
  store::SensorSource row = Row(src.id);
  // The cursor counts all three readings handed out, the refused one included, so that one is not
  // fetched again.
  EXPECT_EQ(row.cursor, "3");
  EXPECT_EQ(row.last_polled_at, now_);
  // Two equal readings of S1 lead to a single change, not one per reading.
  EXPECT_EQ(Count("sensor_state_changes"), 1);
  EXPECT_EQ(fake_->PollsWithoutHTTP(), 1);  // no client in the test deps
  // Nothing new: no readings, cursor kept, poll time moves.
  clock_.Advance(1min);
  EXPECT_EQ(svc_->PollSource(ctx_, marina_.ID(), src.id, false), (PollResult{}));
  EXPECT_EQ(Row(src.id).last_polled_at, now_ + 1min);

  // A driver failure stores "unavailable" and keeps the cursor.
  fake_->Fail(Error("outside system down"));
  clock_.Advance(1min);
  EXPECT_EQ(svc_->PollSource(ctx_, marina_.ID(), src.id, false).error_code, "unavailable");
  row = Row(src.id);
  EXPECT_EQ(row.last_error_code, "unavailable");
  // The failed poll moves the poll time but leaves the cursor at "3", so no reading is skipped.
  EXPECT_EQ(row.cursor, "3");
  // 501 readings: "bad_response", nothing ingested, the cursor kept.
  store::SensorSource over = AddSource("overfull");
  EXPECT_EQ(svc_->PollSource(ctx_, marina_.ID(), over.id, true).error_code, "bad_response");
  EXPECT_EQ(Row(over.id).cursor, "");
  // The two rows are those of the first poll; the 501 readings added none.
  EXPECT_EQ(Count("sensor_readings"), 2);
}

TEST_P(SensorJobsTest, PollFailureCodesAndTheBusyGuard) {
  // No driver has this code. The result is the same "unavailable" as for a failing driver, and the
  // poll time is stored as well.
  store::SensorSource none = AddSource("nope");
  EXPECT_EQ(svc_->PollSource(ctx_, marina_.ID(), none.id, false).error_code, "unavailable");
  EXPECT_EQ(Row(none.id).last_polled_at, now_);
  store::SensorSource sealed_elsewhere = AddSource("fake");
  // The text is valid JSON but sealed under a different context, so decryption fails. The poll
  // ends with "auth" before the driver is called, which the count of 0 confirms.
  db().Exec(ctx_, "UPDATE sensor_sources SET config_enc = ? WHERE id = ?",
            {keys_.EncryptString("{}", "another context"), sealed_elsewhere.id});
  EXPECT_EQ(svc_->PollSource(ctx_, marina_.ID(), sealed_elsewhere.id, false).error_code, "auth");
  EXPECT_EQ(fake_->Polls(), 0);
  // A throwing driver still frees the source for the next poll.
  store::SensorSource throws = AddSource("throws");
  EXPECT_THROW(svc_->PollSource(ctx_, marina_.ID(), throws.id, false), std::runtime_error);
  // The second call is the real check: it reaches the driver again only if the first one took the
  // source id out of the polling set.
  EXPECT_THROW(svc_->PollSource(ctx_, marina_.ID(), throws.id, false), std::runtime_error);
  // A disabled source is skipped unless forced; an unknown one is "auth: not found".
  store::SensorSource off = AddSource("fake");
  db().Exec(ctx_, "UPDATE sensor_sources SET enabled = ? WHERE id = ?", {false, off.id});
  EXPECT_EQ(svc_->PollSource(ctx_, marina_.ID(), off.id, false), PollResult{});
  // A skipped source must look as if it had never been polled.
  EXPECT_FALSE(Row(off.id).last_polled_at.has_value());
  EXPECT_THROW(svc_->PollSource(ctx_, marina_.ID(), store::NewID(), false), Error);
}

TEST_P(SensorJobsTest, RunPollPollsDueSources) {
  store::SensorSource src = AddSource("fake");
  // The source has no poll time yet and is due at once. After 59 seconds it is not due; one more
  // second makes the full 60.
  svc_->RunPoll(ctx_);
  EXPECT_EQ(fake_->Polls(), 1);
  clock_.Advance(59s);
  svc_->RunPoll(ctx_);
  EXPECT_EQ(fake_->Polls(), 1);
  clock_.Advance(1s);
  svc_->RunPoll(ctx_);
  EXPECT_EQ(fake_->Polls(), 2);
  // No drivers: nothing is read.
  Build({});
  clock_.Advance(1h);
  svc_->RunPoll(ctx_);
  EXPECT_EQ(fake_->Polls(), 2);
}

TEST_P(SensorJobsTest, SilenceAndRetention) {
  std::string key;
  store::SensorDevice dev = AddDevice("S1", &key);
  store::SensorDeviceState st;
  st.device_id = dev.id;
  st.marina_id = marina_.ID();
  st.physical = "occupied";
  st.physical_since = now_ - 2h;
  // The device last reported an hour ago, which is beyond the offline delay, so the silence job
  // has to act on it.
  st.last_observed_at = now_ - 1h;
  st.updated_at = now_;
  store::UpsertSensorDeviceState(ctx_, db(), st);
  // A device of the second marina in the same state.
  std::string other_map = store::NewID();
  // The second marina needs its own map and berth, because the device below refers to both by id.
  db().Exec(ctx_,
            "INSERT INTO maps (id, marina_id, kind, name, width_cm, height_cm, created_at, "
            "updated_at) VALUES (?, ?, 'water', ?, 10000, 10000, ?, ?)",
            {other_map, other_.ID(), store::JSON(R"({"it":"Due"})"), now_, now_});
  std::string berth = store::NewID();
  db().Exec(ctx_,
            "INSERT INTO berths (id, marina_id, map_id, code, anchor_x_cm, anchor_y_cm, "
            "rotation_dd, width_cm, length_cm, max_loa_cm, max_beam_cm, mooring_type, "
            "active, created_at, updated_at) VALUES (?, ?, ?, 'X1', 1, 1, 0, 400, 1200, 1200, "
            "400, 'finger', ?, ?, ?)",
            {berth, other_.ID(), other_map, true, now_, now_});
  store::SensorDevice od;
  od.id = store::NewID();
  od.marina_id = other_.ID();
  od.external_id = "ext-X1";
  od.code = "X1";
  od.kind = "ultrasonic";
  od.resource_type = "berth";
  od.resource_id = berth;
  od.map_id = other_map;
  od.created_at = od.updated_at = now_;
  store::InsertSensorDevice(ctx_, db(), od);
  // Copies the times and the physical state, so both devices are equally silent and differ only in
  // their ids and marina.
  store::SensorDeviceState os = st;
  os.device_id = od.id;
  os.marina_id = other_.ID();
  store::UpsertSensorDeviceState(ctx_, db(), os);
  // The failing marina has to come before the healthy one. In the other order the run would not
  // show that work goes on after an error.
  ASSERT_LT(marina_.ID(), other_.ID());
  // SQLite accepts the text 'broken' in a time column, and the row then fails when it is read. A
  // database with strict column types would refuse the insert itself.
  if (GetParam() == store::Kind::kSQLite) {
    // The first marina's settings cannot be read: its run fails, the second is still silenced
    // and the first error is returned at the end.
    db().Exec(ctx_,
              "INSERT INTO sensor_settings (marina_id, hysteresis_readings, hysteresis_minutes, "
              "offline_after_minutes, silent_alert_minutes, battery_low_pct, "
              "unexpected_after_minutes, departure_cutoff_minutes, presence_effect_enabled, "
              "presence_out_after_hours, release_proposal_after_days, release_proposal_nights, "
              "version, created_at, updated_at) VALUES (?, 2, 5, 30, 180, 20, 15, 720, ?, 6, "
              "3, 7, 1, 'broken', 'broken')",
              {marina_.ID(), false});
    EXPECT_THROW(svc_->RunSilence(ctx_), Error);
    EXPECT_EQ(store::GetSensorDeviceState(ctx_, db(), marina_, dev.id).physical, "occupied");
    // Removes the unreadable row so that the second run below can get through the first marina
    // too.
    db().Exec(ctx_, "DELETE FROM sensor_settings WHERE marina_id = ?", {marina_.ID()});
    store::SensorDeviceState second = store::GetSensorDeviceState(ctx_, db(), other_, od.id);
    EXPECT_EQ(second.physical, "unknown");
    // The wake-up comes from the second marina's commit, although the run as a whole ended in an
    // error.
    EXPECT_TRUE(wake_->TryTake());
  }
  svc_->RunSilence(ctx_);
  // Retention: a reading exactly at the cutoff stays.
  std::vector<store::SensorReading> rows;
  // One second past 30 days is deleted, exactly 30 days and one hour are kept. That leaves the two
  // rows counted at the end.
  for (Duration age : {Duration(30 * 24h + 1s), Duration(30 * 24h), Duration(1h)}) {
    store::SensorReading r;
    r.device_id = dev.id;
    r.marina_id = marina_.ID();
    r.observed_at = now_ - std::chrono::duration_cast<std::chrono::microseconds>(age);
    r.received_at = now_;
    r.state = "free";
    r.origin = "device";
    rows.push_back(r);
  }
  store::InsertSensorReadings(ctx_, db(), rows);
  svc_->RunRetention(ctx_);
  EXPECT_EQ(Count("sensor_readings"), 2);
}

// The cursor is the position in the queue of one marina, written as a decimal number; an empty one
// starts at 0.
TEST(FakeSensor, Poll) {
  fakesensor::Source s;
  ext::SourceConfig cfg;
  cfg.marina_id = "m";
  std::vector<ext::SensorReading> five(5);
  for (int i = 0; i < 5; ++i) five[i].device_external_id = "d" + std::to_string(i);
  s.Push("m", five);
  auto [first, c1] = s.Poll(Context(), cfg, "", 2);
  EXPECT_EQ(first.size(), 2u);
  EXPECT_EQ(c1, "2");
  // Continues at 2 and gets the remaining three readings, 2 + 3 = 5, although 500 were allowed.
  auto [rest, c2] = s.Poll(Context(), cfg, c1, 500);
  EXPECT_EQ(rest.size(), 3u);
  EXPECT_EQ(c2, "5");
  // A cursor beyond the end is brought back to the queue's length, while a negative or non-numeric
  // one throws.
  EXPECT_EQ(s.Poll(Context(), cfg, "25", 500).second, "5");
  EXPECT_THROW(s.Poll(Context(), cfg, "-1", 5), Error);
  EXPECT_THROW(s.Poll(Context(), cfg, "x", 5), Error);
  cfg.marina_id = "n";
  // Queues are kept per marina, so "n" has no readings and its cursor is "0".
  EXPECT_EQ(s.Poll(Context(), cfg, "", 5).second, "0");
  s.Fail(Error("down"));
  EXPECT_THROW(s.Poll(Context(), cfg, "", 5), Error);
  s.Fail(std::nullopt);
  EXPECT_NO_THROW(s.Poll(Context(), cfg, "", 5));
  // Counts the calls that threw as well: two for bad cursors and one for the set failure among the
  // eight. The configuration never had an HTTP client, so the second counter is equal.
  EXPECT_EQ(s.Polls(), 8);
  EXPECT_EQ(s.PollsWithoutHTTP(), 8);
}

}  // namespace
}  // namespace vorlo::sensor
