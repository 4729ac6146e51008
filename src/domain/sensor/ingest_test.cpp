/*
 * Drives sensor ingest through the service and its database: requests are built as JSON batches,
 * signed or given a bearer key, and passed to Ingest. The tests then compare the counts, the
 * rejected list, the stored rows and the type of error thrown. Reading times are offsets from
 * now_, which stays fixed while clock_ is advanced, so a body built once can be sent again
 * unchanged as a repeat. Limits are probed on both sides, with one value that just passes and the
 * next that fails.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "domain/sensor/fixture_test.h"

namespace vorlo::sensor {
namespace {

using namespace std::chrono_literals;

class SensorIngestTest : public SensorServiceTest {
 protected:
  std::string At(Duration offset) {
    return audit::FormatOfflineTime(now_ + std::chrono::duration_cast<std::chrono::microseconds>(offset));
  }
  // The extra text is pasted in raw after the state, so it must start with a comma and hold whole
  // JSON members. Nothing is escaped: a quote in an argument would break the body.
  std::string Reading(const std::string& ext, Duration offset, std::string_view state,
                      std::string_view extra = "") {
    return fmt::format(R"({{"device_id":"{}","observed_at":"{}","state":"{}"{}}})", ext, At(offset),
                       state, extra);
  }
  static std::string Batch(const std::vector<std::string>& readings) {
    std::string out = R"({"readings":[)";
    // Only items after the first get a leading comma; an empty list gives {"readings":[]}, still
    // valid JSON.
    for (size_t i = 0; i < readings.size(); ++i) out += (i ? "," : "") + readings[i];
    return out + "]}";
  }
  // Returns the address of the first listed sentinel that the thrown error matches, so callers
  // compare pointers. A null result means that f did not throw, or that it threw some other Error,
  // which is also recorded as a test failure.
  static const Sentinel* Fails(const std::function<void()>& f) {
    try {
      f();
    } catch (const Error& e) {
      for (const Sentinel* s : {&kErrIngestUnauthorized, &kErrInvalidPayload, &kErrDatabaseBusy}) {
        if (errors::Is(e, *s)) return s;
      }
      ADD_FAILURE() << "unexpected error " << e.what();
    }
    return nullptr;
  }
};
VORLO_DB_SUITE(SensorIngestTest);

TEST_P(SensorIngestTest, TwoReadingsConfirmOneChangeAndRepeatsAreDuplicates) {
  std::string key;
  store::SensorDevice dev = AddDevice("S1", &key);
  // Reverse order within the batch: the pipeline sorts by time.
  std::string body = Batch({Reading(dev.external_id, -10s, "occupied", R"(,"battery_pct":80,"firmware":"1.2")"),
                            Reading(dev.external_id, -40s, "occupied", R"(,"battery_pct":90)")});
  IngestResult r = svc_->Ingest(ctx_, Signed(key, body));
  EXPECT_EQ(r.accepted, 2);
  EXPECT_EQ(r.duplicates, 0);
  EXPECT_TRUE(r.rejected.empty());
  EXPECT_EQ(r.server_time, now_);
  // Both readings say occupied, so only the earlier one changes the state.
  EXPECT_EQ(Count("sensor_state_changes"), 1);
  EXPECT_EQ(Count("outbox_events WHERE type = 'sensor.state_changed'"), 1);
  EXPECT_TRUE(wake_->TryTake());
  store::SensorDeviceState st = store::GetSensorDeviceState(ctx_, db(), marina_, dev.id);
  EXPECT_EQ(st.physical, "occupied");
  // The state dates from the reading 40 seconds ago, though it comes second in the body.
  EXPECT_EQ(st.physical_since, now_ - 40s);
  EXPECT_EQ(st.battery_pct, 80);  // the later reading wins
  EXPECT_EQ(st.firmware, "1.2");
  EXPECT_EQ(st.last_contact_at, now_);

  clock_.Advance(5s);
  // The body carries the same device and times as before, so both readings are duplicates: no new
  // change, and nothing to wake for.
  r = svc_->Ingest(ctx_, Signed(key, body));
  EXPECT_EQ(r.accepted, 0);
  EXPECT_EQ(r.duplicates, 2);
  EXPECT_EQ(Count("sensor_state_changes"), 1);
  EXPECT_FALSE(wake_->TryTake());
  // A batch of nothing but duplicates still counts as contact.
  EXPECT_EQ(store::GetSensorDeviceState(ctx_, db(), marina_, dev.id).last_contact_at, now_ + 5s);
  // The metrics add up over both calls: 2 + 0 readings, 0 + 2 duplicates, 1 + 0 changes.
  EXPECT_EQ(svc_->GetMetrics().readings.load(), 2);
  EXPECT_EQ(svc_->GetMetrics().duplicates.load(), 2);
  EXPECT_EQ(svc_->GetMetrics().changes.load(), 1);
}

TEST_P(SensorIngestTest, ReadingRejectCodes) {
  std::string key;
  store::SensorDevice dev = AddDevice("S1", &key);
  // S2 exists, so the ext-S2 case below shows that a device key cannot report even for another
  // registered device.
  AddDevice("S2", nullptr);
  const std::string& e = dev.external_id;
  std::string accented;
  // Each é takes two bytes in UTF-8, so this is 64 characters but 128 bytes. It is accepted as
  // firmware while one more character is not, so the limit counts characters.
  for (int i = 0; i < 64; ++i) accented += "é";
  struct Case {
    std::string reading;
    std::string code;  // empty: accepted
    std::string echoed;
  };
  // Accepted cases need distinct times, or one would count as a duplicate of another. Both time
  // limits are inclusive: 120s ahead and exactly 72h old pass, 121s and 72h plus 1ms do not. With
  // a bad time and a bad state together, the time is reported.
  std::vector<Case> cases = {
      {"5", "invalid_value", ""},
      {"null", "invalid_value", ""},
      {R"({"device_id":5})", "invalid_value", ""},
      {R"({"device_id":null,"state":"free"})", "invalid_value", ""},
      {Reading("ext-S2", -1s, "free"), "device_mismatch", "ext-S2"},
      {Reading("bad id", -1s, "free"), "device_mismatch", ""},
      {Reading(e, 121s, "free"), "observed_in_future", e},
      {Reading(e, 120s, "free"), "", ""},
      {Reading(e, -72h, "free"), "", ""},
      {Reading(e, -72h - 1ms, "free"), "observed_too_old", e},
      {Reading(e, -2s, "parked"), "invalid_state", e},
      {fmt::format(R"({{"device_id":"{}","observed_at":"yesterday","state":"parked"}})", e),
       "invalid_value", e},
      {Reading(e, -3s, "free", R"(,"battery_pct":50.5)"), "invalid_value", e},
      {Reading(e, -3s, "free", R"(,"battery_pct":"50")"), "invalid_value", e},
      {Reading(e, -3s, "free", R"(,"battery_pct":101)"), "invalid_value", e},
      {Reading(e, -4s, "free", R"(,"battery_pct":null,"rssi":-200,"distance_cm":10000)"), "", ""},
      {Reading(e, -5s, "free", R"(,"rssi":1)"), "invalid_value", e},
      {Reading(e, -6s, "free", ",\"firmware\":\"" + accented + "\""), "", ""},
      {Reading(e, -7s, "free", ",\"firmware\":\"" + accented + "x\""), "invalid_value", e},
  };
  std::vector<std::string> readings;
  for (const auto& c : cases) readings.push_back(c.reading);
  IngestResult r = svc_->Ingest(ctx_, Signed(key, Batch(readings)));
  std::vector<Rejected> want;
  int64_t accepted = 0;
  for (size_t i = 0; i < cases.size(); ++i) {
    if (cases[i].code.empty()) {
      ++accepted;
    } else {
      // The index is the zero-based place in the whole batch, accepted readings included: after
      // the 121s case at 6, the next rejection is 9.
      want.push_back({static_cast<int64_t>(i), cases[i].echoed, cases[i].code});
    }
  }
  EXPECT_EQ(r.rejected, want);
  EXPECT_EQ(r.accepted, accepted);
  EXPECT_EQ(Count("sensor_readings"), accepted);
}

TEST_P(SensorIngestTest, AuthenticationAndWholeBatchErrors) {
  std::string key;
  store::SensorDevice dev = AddDevice("S1", &key);
  std::string body = Batch({Reading(dev.external_id, -1s, "free")});
  // 400 seconds old: the timestamp error with the server time; a wrong key: unauthorized.
  try {
    svc_->Ingest(ctx_, Signed(key, body, -400));
    ADD_FAILURE() << "accepted an old signature";
  } catch (const Error& e) {
    const TimestampError* t = errors::As<TimestampError>(e);
    // Must stop the test on null, since the next check reads through t.
    ASSERT_NE(t, nullptr) << e.what();
    EXPECT_EQ(t->server_time, now_);
  }
  std::string other;
  AddDevice("S9", &other);
  // Signed with the key of S9 but sent under the key id of S1, so the id is known and only the
  // signature is wrong.
  IngestRequest wrong = Signed(other, body);
  wrong.vorlo_key = ingestauth::KeyIDOf(key).first;
  EXPECT_EQ(Fails([&] { svc_->Ingest(ctx_, wrong); }), &kErrIngestUnauthorized);
  // An unknown key id: unauthorized, and the body is never decoded.
  IngestRequest unknown = Signed("vo_sns_aaaaaaaaaaaaaaaa_" + std::string(43, 'A'), "not json");
  EXPECT_EQ(Fails([&] { svc_->Ingest(ctx_, unknown); }), &kErrIngestUnauthorized);
  // Whole-batch errors.
  std::vector<std::string> many(501, Reading(dev.external_id, -1s, "free"));
  // Each body is signed with the right key, so it passes authentication and fails on its content:
  // no JSON, no readings, a missing list, 501 readings, two JSON values in a row.
  for (std::string bad : {std::string("not json"), std::string(R"({"readings":[]})"),
                          std::string(R"({"other":1})"), Batch(many), std::string("{} {}")}) {
    EXPECT_EQ(Fails([&] { svc_->Ingest(ctx_, Signed(key, bad)); }), &kErrInvalidPayload) << bad;
  }
  EXPECT_EQ(Count("sensor_readings"), 0);
  // The limiter counts known keys before the signature check: 30 a minute for a device.
  WindowKeyLimiter fresh(clock_);
  // A new limiter has no counts from the Ingest calls above; of 31 calls in one window only the
  // last is refused.
  int refused = 0;
  for (int i = 0; i < 31; ++i) refused += fresh.Allow("k", false).allowed ? 0 : 1;
  EXPECT_EQ(refused, 1);
  clock_.Advance(1min);
  EXPECT_TRUE(fresh.Allow("k", false).allowed);
  // Passing true raises the allowance to 600. The clock has not moved since the window began, so
  // the refused call must wait the whole minute.
  for (int i = 0; i < 600; ++i) ASSERT_TRUE(fresh.Allow("g", true).allowed);
  KeyLimiter::Verdict v = fresh.Allow("g", true);
  EXPECT_FALSE(v.allowed);
  EXPECT_EQ(v.retry_after, 1min);
  clock_.Advance(2min);
  fresh.Allow("z", false);
  EXPECT_EQ(fresh.Tracked(), 1u);  // ended windows dropped
}

TEST_P(SensorIngestTest, RateLimitBeforeSignature) {
  std::string key;
  store::SensorDevice dev = AddDevice("S1", &key);
  std::string body = Batch({Reading(dev.external_id, -1s, "free")});
  // The signatures are 400 seconds old, so each request fails, yet each one uses up allowance. The
  // clock stands still, so the correctly signed 31st falls in the same window and is refused.
  for (int i = 0; i < 30; ++i) {
    EXPECT_THROW(svc_->Ingest(ctx_, Signed(key, body, -400)), Error);
  }
  try {
    svc_->Ingest(ctx_, Signed(key, body));
    ADD_FAILURE() << "31st request allowed";
  } catch (const Error& e) {
    ASSERT_NE(errors::As<RateLimitError>(e), nullptr) << e.what();
  }
}

TEST_P(SensorIngestTest, GatewayBearerAndBinding) {
  std::string gkey;
  store::SensorGateway gw = AddGateway("GW1", &gkey);
  store::SensorDevice bound = AddDevice("S1", nullptr, gw.id);
  store::SensorDevice loose = AddDevice("S2", nullptr);
  IngestRequest req;
  req.method = "POST";
  req.path = std::string(kIngestPath);
  req.body = Batch({Reading(bound.external_id, -1s, "free"), Reading(loose.external_id, -1s, "free"),
                    Reading("ext-none", -1s, "free")});
  req.authorization = "Bearer " + gkey;
  EXPECT_EQ(Fails([&] { svc_->Ingest(ctx_, req); }), &kErrIngestUnauthorized);  // not secure
  // Nothing else in the request changes, so this flag alone decides whether the bearer key is
  // accepted.
  req.secure = true;
  IngestResult r = svc_->Ingest(ctx_, req);
  EXPECT_EQ(r.accepted, 1);
  // One bad reading does not stop the others. A device that exists without being bound to this
  // gateway gets a different code from an unknown one.
  EXPECT_EQ(r.rejected, (std::vector<Rejected>{{1, "ext-S2", "device_not_bound"},
                                               {2, "ext-none", "unknown_device"}}));
  EXPECT_EQ(store::GetSensorGateway(ctx_, db(), marina_, gw.id).last_contact_at, now_);
  // A deactivated gateway is refused and nothing is stored.
  db().Exec(ctx_, "UPDATE sensor_gateways SET active = ? WHERE id = ?", {false, gw.id});
  clock_.Advance(1s);
  EXPECT_EQ(Fails([&] { svc_->Ingest(ctx_, req); }), &kErrIngestUnauthorized);
  EXPECT_EQ(Count("sensor_readings"), 1);
}

TEST_P(SensorIngestTest, KeyRotationGrace) {
  std::string old_key;
  store::SensorDevice dev = AddDevice("S1", &old_key);
  IssuedKey fresh = svc_->IssueKey(ingestauth::kDeviceKeyPrefix, std::string(kDeviceKeyContext) + dev.id);
  // Rotate changes the key fields of dev in memory only; the update below must store them before
  // Ingest can accept the new key.
  DeviceKeyCols(dev).Rotate(24h, fresh, now_);
  store::UpdateSensorDevice(ctx_, db(), marina_, dev, dev.version);
  EXPECT_EQ(svc_->KeyStatus(DeviceKeyCols(dev), std::string(kDeviceKeyContext) + dev.id, now_),
            "rotating");
  // The context holds the device id, so the same key columns under another id are unusable.
  EXPECT_EQ(svc_->KeyStatus(DeviceKeyCols(dev), std::string(kDeviceKeyContext) + "other", now_),
            "unusable");
  std::string body = Batch({Reading(dev.external_id, -1s, "free")});
  EXPECT_EQ(svc_->Ingest(ctx_, Signed(old_key, body)).accepted, 1);
  // Both keys work during the grace period. The reading is a duplicate because it was already
  // stored, whichever key signed it.
  EXPECT_EQ(svc_->Ingest(ctx_, Signed(fresh.key, body)).duplicates, 1);
  // The end of the grace period is exclusive: at exactly 24h the old key is refused and the status
  // is back to active.
  clock_.Advance(24h);
  EXPECT_EQ(Fails([&] { svc_->Ingest(ctx_, Signed(old_key, body)); }), &kErrIngestUnauthorized);
  EXPECT_EQ(svc_->KeyStatus(DeviceKeyCols(dev), std::string(kDeviceKeyContext) + dev.id, now_ + 24h),
            "active");
  DeviceKeyCols(dev).Revoke();
  // Checked at now_, inside the 24h grace, so revoking overrides a rotation still under way.
  EXPECT_EQ(svc_->KeyStatus(DeviceKeyCols(dev), "", now_), "revoked");
  EXPECT_FALSE(dev.prev_valid_until.has_value());
}

}  // namespace
}  // namespace vorlo::sensor
