#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "domain/auth/errors.h"
#include "domain/sensor/fakesensor/fakesensor.h"
#include "domain/sensor/fixture_test.h"
#include "store/audit.h"

namespace vorlo::sensor {
namespace {

using namespace std::chrono_literals;

class SensorRegistryTest : public SensorServiceTest {
 protected:
  static std::string Fields(const std::function<void()>& f) {
    try {
      f();
    } catch (const Error& e) {
      auto* v = errors::As<auth::ValidationError>(e);
      if (!v) return e.what();
      std::string out;
      for (const auto& fe : v->fields) out += (out.empty() ? "" : ",") + fe.field + " " + fe.code;
      return out;
    }
    return "";
  }
  DeviceInput Input(std::string code, std::string type, std::string resource) {
    DeviceInput in;
    in.external_id = "ext-" + code;
    in.code = code;
    in.kind = "ultrasonic";
    in.resource_type = std::move(type);
    in.resource_id = std::move(resource);
    return in;
  }
  std::string AuditText() {
    std::string out;
    for (const auto& e : store::ListAudit(ctx_, db(), marina_, {}, "", 200).items) {
      out += e.action + " " + e.diff.bytes() + "\n";
    }
    return out;
  }
};
VORLO_DB_SUITE(SensorRegistryTest);

TEST_P(SensorRegistryTest, Settings) {
  auth::Principal owner = Owner();
  Settings s = svc_->GetSettings(ctx_, owner, marina_.ID());
  EXPECT_EQ(s.row.version, 0);
  EXPECT_EQ(s.raw_retention_days, 30);
  SettingsInput in = s.row;
  EXPECT_EQ(svc_->PutSettings(ctx_, owner, marina_.ID(), 0, in).row.version, 1);
  EXPECT_EQ(Fields([&] { svc_->PutSettings(ctx_, owner, marina_.ID(), 0, in); }),
            std::string(kErrVersionMismatch.text()));
  SettingsInput bad = in;
  bad.silent_alert_minutes = 20;
  bad.hysteresis_readings = 0;
  bad.departure_cutoff_minutes = 1440;
  EXPECT_EQ(Fields([&] { svc_->PutSettings(ctx_, owner, marina_.ID(), 1, bad); }),
            "hysteresis_readings out_of_range,silent_alert_minutes out_of_range,"
            "silent_alert_minutes below_offline,departure_cutoff_minutes out_of_range");
  auth::Principal stranger{.kind = "user", .user_id = "x", .grants = {}};
  EXPECT_THROW(svc_->GetSettings(ctx_, stranger, marina_.ID()), Error);
}

TEST_P(SensorRegistryTest, DevicesCreatePlaceMoveAndKeys) {
  auth::Principal owner = Owner();
  std::string a = AddBerth("A");
  std::string b = AddBerth("B");
  std::string area = AddLinearArea("L1");
  DeviceWithKey created = svc_->CreateDevice(ctx_, owner, marina_.ID(), Input("S1", "berth", a));
  EXPECT_EQ(created.key.size(), 67u);
  EXPECT_EQ(created.device.key_status, "active");
  EXPECT_EQ(created.device.device.version, 1);
  EXPECT_EQ(created.device.device.x_cm, 500);
  ASSERT_TRUE(created.device.state.has_value());
  // The key is never in the audit, only its id.
  EXPECT_EQ(AuditText().find(created.key), std::string::npos);
  EXPECT_NE(AuditText().find(created.device.device.key_id), std::string::npos);
  // Repeats and conflicts.
  EXPECT_EQ(Fields([&] { svc_->CreateDevice(ctx_, owner, marina_.ID(), Input("S1", "berth", b)); }),
            std::string(kErrCodeTaken.text()));
  EXPECT_EQ(Fields([&] { svc_->CreateDevice(ctx_, owner, marina_.ID(), Input("S2", "berth", a)); }),
            std::string(kErrResourceHasSensor.text()));
  DeviceInput seg = Input("S3", "dynamic_area", area);
  seg.from_cm = 0;
  seg.to_cm = 100;
  DeviceWithKey on_area = svc_->CreateDevice(ctx_, owner, marina_.ID(), seg);
  EXPECT_EQ(on_area.device.device.x_cm, 150);  // 100 along the line from the area's start
  DeviceInput overlap = Input("S4", "dynamic_area", area);
  overlap.from_cm = 50;
  overlap.to_cm = 150;
  EXPECT_EQ(Fields([&] { svc_->CreateDevice(ctx_, owner, marina_.ID(), overlap); }),
            std::string(kErrSegmentOverlap.text()));
  overlap.from_cm = 100;
  overlap.to_cm = 199;
  EXPECT_EQ(Fields([&] { svc_->CreateDevice(ctx_, owner, marina_.ID(), overlap); }),
            std::string(kErrInvalidResource.text()));
  DeviceInput bad = Input("bad code", "harbour", a);
  bad.external_id = "has space";
  bad.kind = "laser";
  bad.gateway_id = store::NewID();
  bad.source_id = store::NewID();
  EXPECT_EQ(Fields([&] { svc_->CreateDevice(ctx_, owner, marina_.ID(), bad); }),
            "external_id invalid,code invalid,kind invalid,source_id conflict");

  // An occupied device moved to berth B: one "device_moved" change on berth A.
  const std::string& id = created.device.device.id;
  std::string key = created.key;
  std::string body = fmt::format(
      R"({{"readings":[{{"device_id":"ext-S1","observed_at":"{}","state":"occupied"}},)"
      R"({{"device_id":"ext-S1","observed_at":"{}","state":"occupied"}}]}})",
      audit::FormatOfflineTime(now_ - 20s), audit::FormatOfflineTime(now_ - 10s));
  EXPECT_EQ(svc_->Ingest(ctx_, Signed(key, body)).accepted, 2);
  DevicePatch move;
  move.resource_id = b;
  DeviceView moved = svc_->UpdateDevice(ctx_, owner, marina_.ID(), id, 1, move);
  EXPECT_EQ(moved.device.resource_id, b);
  EXPECT_EQ(moved.device.version, 2);
  EXPECT_EQ(moved.state->physical, "unknown");
  auto change = db().QueryRow(ctx_,
                              "SELECT resource_id, reason FROM sensor_state_changes WHERE "
                              "device_id = ? AND reason = 'device_moved'",
                              {id});
  ASSERT_TRUE(change.has_value());
  EXPECT_EQ(change->Text(0), a);
  EXPECT_EQ(Fields([&] { svc_->UpdateDevice(ctx_, owner, marina_.ID(), id, 1, move); }),
            std::string(kErrVersionMismatch.text()));

  // Rotation with no grace: the old key stops at once.
  DeviceWithKey rotated = svc_->RotateDeviceKey(ctx_, owner, marina_.ID(), id, 2, 0);
  EXPECT_FALSE(rotated.device.device.prev_valid_until.has_value());
  clock_.Advance(1s);
  EXPECT_THROW(svc_->Ingest(ctx_, Signed(key, body)), Error);
  EXPECT_EQ(svc_->Ingest(ctx_, Signed(rotated.key, body)).duplicates, 2);
  EXPECT_EQ(Fields([&] { svc_->RotateDeviceKey(ctx_, owner, marina_.ID(), id, 3, 169); }),
            "grace_hours out_of_range");
  DeviceView revoked = svc_->RevokeDeviceKey(ctx_, owner, marina_.ID(), id, 3);
  EXPECT_EQ(revoked.key_status, "revoked");
  EXPECT_EQ(AuditText().find(rotated.key), std::string::npos);

  // The health filter: 31 minutes without an observation, reported or not, is offline.
  DeviceFilter offline;
  offline.health = "offline";
  EXPECT_TRUE(svc_->ListDevices(ctx_, owner, marina_.ID(), "", 0, offline).items.empty());
  clock_.Advance(31min);
  EXPECT_EQ(svc_->ListDevices(ctx_, owner, marina_.ID(), "", 0, offline).items.size(), 2u);

  // Lists, reads and the row check.
  store::Page<DeviceView> page = svc_->ListDevices(ctx_, owner, marina_.ID(), "", 1, {});
  ASSERT_EQ(page.items.size(), 1u);
  EXPECT_FALSE(page.next_cursor.empty());
  page = svc_->ListDevices(ctx_, owner, marina_.ID(), page.next_cursor, 1, {});
  EXPECT_EQ(page.items.size(), 1u);
  EXPECT_TRUE(page.next_cursor.empty());
  EXPECT_EQ(svc_->GetDevice(ctx_, owner, marina_.ID(), id).device.code, "S1");
  EXPECT_EQ(Fields([&] { svc_->GetDevice(ctx_, owner, marina_.ID(), store::NewID()); }),
            std::string(auth::kErrNotFound.text()));
}

TEST_P(SensorRegistryTest, GatewaysAndSources) {
  auth::Principal owner = Owner();
  GatewayWithKey gw = svc_->CreateGateway(ctx_, owner, marina_.ID(), {" GW1 ", "North", "lorawan"});
  EXPECT_EQ(gw.key.size(), 66u);
  EXPECT_EQ(gw.gateway.key_status, "active");
  EXPECT_EQ(Fields([&] { svc_->CreateGateway(ctx_, owner, marina_.ID(), {"GW1", "x", "lorawan"}); }),
            std::string(kErrCodeTaken.text()));
  GatewayWithKey rotated = svc_->RotateGatewayKey(ctx_, owner, marina_.ID(), gw.gateway.gateway.id, 1, 24);
  EXPECT_EQ(rotated.gateway.key_status, "rotating");
  GatewayView updated = svc_->UpdateGateway(ctx_, owner, marina_.ID(), gw.gateway.gateway.id, 2,
                                            {std::string("South"), std::nullopt, false});
  EXPECT_EQ(updated.gateway.name, "South");
  EXPECT_FALSE(updated.gateway.active);
  EXPECT_EQ(svc_->ListGateways(ctx_, owner, marina_.ID()).size(), 1u);
  EXPECT_EQ(AuditText().find(gw.key), std::string::npos);

  auto fake = std::make_shared<fakesensor::Source>();
  Build({fake});
  SourceInput in;
  in.code = "fake";
  in.name = "Demo";
  in.config = std::map<std::string, std::string>{{"label", "L"}, {"token", "t0ps3cret"}};
  SourceView src = svc_->CreateSource(ctx_, owner, marina_.ID(), in);
  EXPECT_TRUE(src.config_set);
  EXPECT_EQ(src.config_public, (std::map<std::string, std::string>{{"label", "L"}}));
  EXPECT_EQ(src.source.poll_seconds, 60);
  EXPECT_EQ(AuditText().find("t0ps3cret"), std::string::npos);
  SourceInput unknown = in;
  unknown.name = "Other";
  unknown.config = std::map<std::string, std::string>{{"password", "x"}};
  EXPECT_EQ(Fields([&] { svc_->CreateSource(ctx_, owner, marina_.ID(), unknown); }),
            "config.password unknown");
  SourceInput long_value = in;
  long_value.name = "Long";
  long_value.config = std::map<std::string, std::string>{{"label", std::string(1025, 'x')}};
  EXPECT_EQ(Fields([&] { svc_->CreateSource(ctx_, owner, marina_.ID(), long_value); }),
            "config.label too_long");
  long_value.config->at("label").pop_back();
  SourceView long_ok = svc_->CreateSource(ctx_, owner, marina_.ID(), long_value);
  // Without its driver the source keeps its row but takes no new configuration.
  Build({});
  EXPECT_TRUE(svc_->ListSources(ctx_, owner, marina_.ID())[0].config_public.empty());
  SourcePatch orphan;
  orphan.config = std::map<std::string, std::string>{{"label", "x"}};
  EXPECT_EQ(Fields([&] { svc_->UpdateSource(ctx_, owner, marina_.ID(), long_ok.source.id, 1, orphan); }),
            "config unknown_driver");
  Build({fake});
  SourcePatch clear;
  clear.config = std::map<std::string, std::string>{};
  SourceView cleared = svc_->UpdateSource(ctx_, owner, marina_.ID(), src.source.id, 1, clear);
  EXPECT_FALSE(cleared.config_set);
  EXPECT_EQ(svc_->PollSourceNow(ctx_, owner, marina_.ID(), src.source.id), PollResult{});
  EXPECT_EQ(fake->Polls(), 1);
  ASSERT_EQ(svc_->Drivers().size(), 1u);
  EXPECT_EQ(svc_->Drivers()[0].secret_keys, std::vector<std::string>{"token"});
}

TEST_P(SensorRegistryTest, SeedBackdated) {
  auth::Principal owner = Owner();
  store::SensorDevice a = AddDevice("S1", nullptr);
  store::SensorDevice b = AddDevice("S2", nullptr);
  EXPECT_THROW(svc_->SeedBackdated(ctx_, owner, marina_.ID(), {{a.id, "parked"}}, now_ - 24h), Error);
  EXPECT_EQ(svc_->SeedBackdated(ctx_, owner, marina_.ID(),
                                {{a.id, "occupied"}, {b.id, "unknown"}}, now_ - 24h),
            2);
  EXPECT_EQ(Count("sensor_state_changes"), 1);
  EXPECT_EQ(svc_->SeedBackdated(ctx_, owner, marina_.ID(), {{a.id, "free"}}, now_ - 2h), 0);
}

}  // namespace
}  // namespace vorlo::sensor
