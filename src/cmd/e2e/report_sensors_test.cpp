// The sensors report end to end, through the built executable: over five past nights a berth
// sensor sees its berth free throughout while a contract holds it on three of them, and a
// pedestal sensor sits on a socket two berths share. The report as JSON for the owner and for an
// office member, grouped, as CSV, and refused for a bad view, a caller without report access
// and a period one day longer than a leap year.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "calendar/date.h"
#include "calendar/location.h"
#include "cmd/e2e/harness.h"
#include "store/db/types.h"
#include "store/deadlines.h"

namespace vorlo::cmd {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

json SensorsBody(const e2e::Response& r, int status) {
  EXPECT_EQ(r.status, status) << r.body;
  return json::parse(r.body, nullptr, false);
}

class SensorsReportEndToEndTest : public ::testing::TestWithParam<store::Kind> {};

TEST_P(SensorsReportEndToEndTest, DiscrepanciesForOwnerAndOffice) {
  e2e::Server server(GetParam());
  e2e::Client c(server);
  ASSERT_EQ(c.Login().status, 200);
  const std::string m = c.MarinaPath();
  const std::string marina = c.MarinaID();
  store::DB& db = server.db();
  Context ctx;
  const Time now = store::UTC(std::chrono::system_clock::now());
  const store::MarinaScope scope = store::SystemMarinaScope(ctx, db, marina);
  auto zone = calendar::LoadLocation(store::MarinaTimezone(ctx, db, scope));
  const calendar::Date today = calendar::In(now, zone.get());
  auto day = [&](int d) { return today.AddDays(d).String(); };

  e2e::AddMember(server, marina, "office@example.com", "office");
  e2e::Client office(server);
  ASSERT_EQ(office.Login("office@example.com", e2e::kOwnerPassword).status, 200);
  e2e::AddMember(server, marina, "dock@example.com", "dock");
  e2e::Client dock(server);
  ASSERT_EQ(dock.Login("dock@example.com", e2e::kOwnerPassword).status, 200);

  // A basin with berth B1, and pedestal P1 whose socket A serves both B2 and B3.
  const std::string map = store::NewID(), pedestal = store::NewID();
  db.Exec(ctx,
          "INSERT INTO maps (id, marina_id, kind, name, width_cm, height_cm, created_at, "
          "updated_at) VALUES (?, ?, 'water', ?, 10000, 10000, ?, ?)",
          {map, marina, store::JSON(R"({"it":"Darsena","en":"Basin"})"), now, now});
  db.Exec(ctx,
          "INSERT INTO pedestals (id, marina_id, map_id, code, x_cm, y_cm, sockets, created_at, "
          "updated_at) VALUES (?, ?, ?, 'P1', 100, 100, ?, ?, ?)",
          {pedestal, marina, map, store::JSON(R"([{"code":"A","kind":"power"}])"), now, now});
  std::map<std::string, std::string> berths;
  for (const char* code : {"B1", "B2", "B3"}) {
    berths[code] = store::NewID();
    const bool shared = std::string_view(code) != "B1";
    db.Exec(ctx,
            "INSERT INTO berths (id, marina_id, map_id, code, anchor_x_cm, anchor_y_cm, "
            "rotation_dd, width_cm, length_cm, max_loa_cm, max_beam_cm, mooring_type, "
            "pedestal_id, pedestal_socket, active, created_at, updated_at) VALUES (?, ?, ?, ?, "
            "500, 700, 0, 400, 1200, 1200, 400, 'finger', ?, ?, ?, ?, ?)",
            {berths[code], marina, map, code,
             shared ? store::Value(pedestal) : store::Value(nullptr),
             shared ? store::Value("A") : store::Value(nullptr), true, now, now});
  }
  // A contract boat on B1 for the middle three of the five nights.
  const std::string vessel = store::NewID();
  db.Exec(ctx,
          "INSERT INTO vessels (id, marina_id, name, loa_cm, beam_cm, created_at, updated_at) "
          "VALUES (?, ?, 'Aria', 1000, 350, ?, ?)",
          {vessel, marina, now, now});
  db.Exec(ctx,
          "INSERT INTO allocations (id, marina_id, vessel_id, resource_type, resource_id, "
          "map_id, first_night, last_night, kind, status, version, created_at, updated_at) "
          "VALUES (?, ?, ?, 'berth', ?, ?, ?, ?, 'contract', 'active', 1, ?, ?)",
          {store::NewID(), marina, vessel, berths["B1"], map, today.AddDays(-4),
           today.AddDays(-2), now, now});

  auto device = [&](std::string ext, std::string code, std::string type, std::string resource,
                    std::string socket) {
    json body = {{"external_id", ext}, {"code", code}, {"kind", "ultrasonic"},
                 {"resource_type", type}, {"resource_id", resource}};
    if (!socket.empty()) body["pedestal_socket"] = socket;
    return SensorsBody(c.Post(m + "/sensors/devices", body.dump()), 201)["device"]["id"]
        .get<std::string>();
  };
  const std::string on_berth = device("ext-1", "D1", "berth", berths["B1"], "");
  const std::string on_pedestal = device("ext-2", "D2", "pedestal", pedestal, "A");
  // Both saw their place in one state since before the first night: B1 free, P1 occupied.
  const Time before = calendar::Date(today.AddDays(-6)).Time(zone.get()) + 12h;
  for (auto [dev, type, resource, state] :
       {std::tuple{on_berth, "berth", berths["B1"], "free"},
        std::tuple{on_pedestal, "pedestal", pedestal, "occupied"}}) {
    db.Exec(ctx,
            "INSERT INTO sensor_state_changes (id, marina_id, device_id, resource_type, "
            "resource_id, map_id, from_state, to_state, at, reason, created_at) VALUES (?, ?, "
            "?, ?, ?, ?, 'unknown', ?, ?, 'readings', ?)",
            {store::NewID(), marina, dev, type, resource, map, state, before, now});
  }

  const std::string report = m + "/reports/sensors?from=" + day(-5) + "&to=" + day(-1);
  json r = SensorsBody(c.Get(report), 200);
  EXPECT_EQ(r["view"], "discrepancies");
  ASSERT_EQ(r["records"].size(), 3u) << r.dump();
  for (int i = 0; i < 3; ++i) {
    const json& rec = r["records"][i];
    EXPECT_EQ(rec["night"], day(-4 + i));
    EXPECT_EQ(rec["kind"], "absent");
    EXPECT_EQ(rec["contractual"], "contract");
    EXPECT_EQ(rec["physical"], "free");
    EXPECT_EQ(rec["resource_code"], "B1");
    EXPECT_EQ(rec["map_name"], "Darsena");
    EXPECT_EQ(rec["alert_ids"], json::array());
    EXPECT_FALSE(rec.contains("from_cm")) << rec.dump();
  }
  EXPECT_EQ(r["totals"], (json{{"records", 3}, {"occupied_unexpected", 0}, {"absent", 3},
                               {"resources_with_discrepancy", 1}, {"nights_compared", 5},
                               {"coverage_bp", 10000}}));
  EXPECT_EQ(r["groups"], json::array());

  // The office sees the same; "discrepancies" is the view anyway; grouped by night, the groups
  // carry no compared nights and no coverage.
  json seen = SensorsBody(office.Get(report + "&view=discrepancies&group_by=night"), 200);
  EXPECT_EQ(seen["records"], r["records"]);
  ASSERT_EQ(seen["groups"].size(), 3u);
  EXPECT_EQ(seen["groups"][0]["key"], day(-4));
  EXPECT_EQ(seen["groups"][0]["totals"], (json{{"records", 1}, {"occupied_unexpected", 0},
                                               {"absent", 1},
                                               {"resources_with_discrepancy", 1}}));

  // A bad view: the office learns which parameter, a caller without report access only that
  // it may not look.
  e2e::Response bad_view = office.Get(report + "&view=x");
  EXPECT_EQ(bad_view.status, 422) << bad_view.body;
  EXPECT_NE(bad_view.body.find("invalid_report_filter"), std::string::npos) << bad_view.body;
  EXPECT_NE(bad_view.body.find("view"), std::string::npos) << bad_view.body;
  EXPECT_EQ(dock.Get(report + "&view=x").status, 403);
  EXPECT_EQ(dock.Get(report).status, 403);

  // 366 nights are served; 367 are not, although other reports take up to 400.
  EXPECT_EQ(office.Get(m + "/reports/sensors?from=" + day(-366) + "&to=" + day(-1)).status, 200);
  e2e::Response long_period =
      office.Get(m + "/reports/sensors?from=" + day(-367) + "&to=" + day(-1));
  EXPECT_EQ(long_period.status, 422) << long_period.body;
  EXPECT_NE(long_period.body.find("invalid_period"), std::string::npos) << long_period.body;

  e2e::Response csv = c.Get(report + "&format=csv&lang=en");
  ASSERT_EQ(csv.status, 200) << csv.body;
  EXPECT_EQ(csv.Header("Content-Disposition"),
            "attachment; filename=\"vorlo-sensors-" + day(-5) + "-" + day(-1) + ".csv\"");
  EXPECT_EQ(csv.body.rfind("\xEF\xBB\xBFNight;Map;Resource;", 0), 0u) << csv.body;
  EXPECT_EQ(csv.body.find("\xEF\xBB\xBF", 1), std::string::npos) << csv.body;
  EXPECT_NE(
      csv.body.find(";Darsena;B1;Berth;berth;;;Contract;contract;;;Free;free;Absent;absent;0\r\n"),
      std::string::npos)
      << csv.body;
}

INSTANTIATE_TEST_SUITE_P(Engines, SensorsReportEndToEndTest,
                         ::testing::ValuesIn(store::TestKinds()), store::KindNamer());

}  // namespace
}  // namespace vorlo::cmd
