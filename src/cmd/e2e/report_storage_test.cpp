// The storage report end to end, through the built executable: a yard surface of ten cells of
// 250 cm with one boat of 10 × 4 m on eight of them for one night, as JSON for the owner and
// for an office member who sees no production, for the water maps, as CSV, and refused for
// parameters outside their values.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "calendar/date.h"
#include "calendar/location.h"
#include "cmd/e2e/harness.h"
#include "cmd/e2e/report_walk_test.h"
#include "cmd/e2e/storage_walk_test.h"
#include "store/db/types.h"
#include "store/deadlines.h"

namespace vorlo::cmd {
namespace {

using nlohmann::json;

// Runs once for each database kind the build tests against.
class StorageReportEndToEndTest : public ::testing::TestWithParam<store::Kind> {};

// The area and the boat are put in the database directly and only the report goes through HTTP.
// The period is the single night of today, so each expected figure is an area in thousandths of a
// square metre times one night.
TEST_P(StorageReportEndToEndTest, OneBoatOnAYardSurfaceForOwnerAndOffice) {
  e2e::Server server(GetParam());
  e2e::Client c(server);
  ASSERT_EQ(c.Login().status, 200);
  const std::string m = c.MarinaPath();
  const std::string marina = c.MarinaID();
  store::DB& db = server.db();
  Context ctx;
  // Whole seconds, so the timestamps written below carry no fraction.
  const Time now =
      std::chrono::floor<std::chrono::seconds>(store::UTC(std::chrono::system_clock::now()));
  const store::MarinaScope scope = store::SystemMarinaScope(ctx, db, marina);
  // Today is taken in the marina's own time zone: around midnight the UTC date can be a different
  // one, and the stay and the period would then be a day off.
  auto zone = calendar::LoadLocation(store::MarinaTimezone(ctx, db, scope));
  const calendar::Date today = calendar::In(now, zone.get());

  e2e::AddMember(server, marina, "office@example.com", "office");
  e2e::Client office(server);
  ASSERT_EQ(office.Login("office@example.com", e2e::kOwnerPassword).status, 200);

  // A yard surface of 5 × 2 cells of 250 cm with its gate on the left column.
  const std::string yard = e2e::AddStorageMap(db, marina, "yard", now);
  const std::string area = store::NewID();
  // 1250 × 500 cm in cells of 250 cm is 5 columns by 2 rows, which has to agree with the
  // cell_count of 10 stored beside it.
  const std::string outline = json::array({{{"x", 0}, {"y", 0}},
                                           {{"x", 1250}, {"y", 0}},
                                           {{"x", 1250}, {"y", 500}},
                                           {{"x", 0}, {"y", 500}}})
                                  .dump();
  // Cells are numbered row by row from 0, so the first row is 0 to 4 and the second 5 to 9. Exits
  // 0 and 5 are therefore the left column, and the boat's cells leave 4 and 9 free.
  db.Exec(ctx,
          "INSERT INTO dynamic_areas (id, marina_id, map_id, kind, code, outline, cell_cm, "
          "margin_cm, cell_count, exits, blocked_cells, active, created_at, updated_at) VALUES "
          "(?, ?, ?, 'surface', 'P1', ?, 250, 0, 10, '[0, 5]', '[]', ?, ?, ?)",
          {area, marina, yard, store::JSON(outline), true, now, now});

  // A boat of 10 × 4 m under a storage contract, on the four left columns of both rows.
  const e2e::StoredIDs boat = e2e::AddStoredBoat(
      db, scope, yard, area,
      e2e::StoredBoat{.name = "Aria",
                      .loa_cm = 1000,
                      .beam_cm = 400,
                      .total_cents = 100000,
                      .starts_on = today.AddDays(-5),
                      .ends_on = today.AddDays(5),
                      .first_night = today.AddDays(-5),
                      .last_night = today.AddDays(4),
                      .cells = {0, 1, 2, 3, 5, 6, 7, 8}},
      now);

  // From and to are the same day, which is one night of the boat's ten (five days ago to four days
  // ahead).
  const std::string report =
      m + "/reports/storage?from=" + today.String() + "&to=" + today.String();
  json r = e2e::StoBody(c.Get(report), 200);
  EXPECT_EQ(r["report"], "storage");
  // Ten cells of 2.5 × 2.5 m are 62.5 m², or 62500 thousandths for the one night.
  EXPECT_EQ(r["totals"]["available_m2_nights_milli"], 62500);
  // Occupied counts the eight cells taken, 8 × 6.25 = 50 m², while hull counts the boat itself, 10
  // × 4 = 40 m². Occupancy uses the cells: 50 / 62.5 = 8000 basis points.
  EXPECT_EQ(r["totals"]["occupied_m2_nights_milli"], 50000);
  EXPECT_EQ(r["totals"]["hull_m2_nights_milli"], 40000);
  EXPECT_EQ(r["totals"]["occupancy_bp"], 8000);
  EXPECT_EQ(r["totals"]["boats"], 1);
  EXPECT_EQ(r["totals"]["exits_blocked"], 0);
  // Only the presence of the amount is checked for the owner; the office's answer below must not
  // have the key at any depth.
  EXPECT_TRUE(r["totals"].contains("production_cents")) << r.dump();
  ASSERT_EQ(r["records"].size(), 1u);
  const json& rec = r["records"][0];
  EXPECT_EQ(rec["allocation_id"], boat.allocation);
  EXPECT_EQ(rec["area_code"], "P1");
  EXPECT_EQ(rec["map_kind"], "yard");
  EXPECT_EQ(rec["loa_cm"], 1000);
  EXPECT_EQ(rec["beam_cm"], 400);
  // The nights are those inside the period, not the length of the stay.
  EXPECT_EQ(rec["nights"], 1);
  EXPECT_EQ(rec["footprint_m2_nights_milli"], 50000);
  EXPECT_EQ(rec["hull_m2_nights_milli"], 40000);
  // The exit is the day after the last night, which is also the contract's end, even though it
  // lies beyond the period.
  EXPECT_EQ(rec["exit_on"], today.AddDays(5).String());
  EXPECT_EQ(rec["exit_blocked"], false);
  EXPECT_EQ(rec["ref"]["type"], "contract");
  EXPECT_EQ(rec["ref"]["id"], boat.contract);

  json seen = e2e::StoBody(office.Get(report + "&group_by=area"), 200);
  EXPECT_EQ(seen["totals"]["occupied_m2_nights_milli"], 50000);
  EXPECT_FALSE(e2e::HasKeyAnywhere(seen, "production_cents")) << seen.dump();
  ASSERT_EQ(seen["groups"].size(), 1u);
  EXPECT_EQ(seen["groups"][0]["label"], "P1");
  EXPECT_EQ(seen["groups"][0]["totals"]["occupancy_bp"], 8000);

  // The only area is on a yard map, so the water filter leaves nothing to count.
  json water = e2e::StoBody(office.Get(report + "&map_kind=water"), 200);
  EXPECT_EQ(water["totals"]["available_m2_nights_milli"], 0);
  EXPECT_EQ(water["totals"]["occupied_m2_nights_milli"], 0);
  EXPECT_EQ(water["totals"]["hull_m2_nights_milli"], 0);
  EXPECT_EQ(water["totals"]["boats"], 0);
  // With no area available there is no ratio, so the occupancy is null and not 0. The key is
  // checked first because reading a missing key of a non-const json inserts a null, and the next
  // check would then pass without it.
  ASSERT_TRUE(water["totals"].contains("occupancy_bp")) << water.dump();
  EXPECT_TRUE(water["totals"]["occupancy_bp"].is_null()) << water.dump();
  EXPECT_EQ(water["records"], json::array());

  e2e::Response csv = c.Get(report + "&format=csv&lang=en");
  ASSERT_EQ(csv.status, 200) << csv.body;
  EXPECT_EQ(csv.body.rfind("\xEF\xBB\xBF", 0), 0u) << csv.body;
  EXPECT_NE(csv.body.find("\r\nP1;Yard;yard;"), std::string::npos) << csv.body;

  // Values outside their lists, once the caller's access is known; a period the wrong way round.
  const std::string ident(40, 'a');
  // Each query is paired with the parameter that the first entry of "errors" must name.
  const std::pair<std::string, std::string> bad[] = {
      {"&group_by=employee", "group_by"},
      {"&map_kind=lake", "map_kind"},
      {"&area_id=" + ident, "area_id"},
      {"&map_id=" + ident, "map_id"},
  };
  for (const auto& [query, field] : bad) {
    e2e::Response refused = office.Get(report + query);
    EXPECT_EQ(refused.status, 422) << query << " " << refused.body;
    json doc = json::parse(refused.body, nullptr, false);
    EXPECT_EQ(doc.value("type", ""), "invalid_report_filter") << refused.body;
    // Stops before errors[0] is read from a document that has no such list.
    ASSERT_TRUE(doc.contains("errors")) << refused.body;
    EXPECT_EQ(doc["errors"][0]["field"], field) << refused.body;
  }
  e2e::StoProblem(office.Get(m + "/reports/storage?from=" + today.String() + "&to=" +
                             today.AddDays(-1).String()),
                  422, "invalid_period");
  // A flag that is neither true nor false is answered with 400, unlike the 422 for a value outside
  // its list.
  e2e::Response maybe = office.Get(report + "&exits_blocked_only=maybe");
  EXPECT_EQ(maybe.status, 400) << maybe.body;

  // Without report access the caller is refused before any parameter is looked at.
  e2e::AddMember(server, marina, "dock@example.com", "dock");
  e2e::Client dock(server);
  ASSERT_EQ(dock.Login("dock@example.com", e2e::kOwnerPassword).status, 200);
  // The same group_by earned the office a 422 above; here the 403 has to win.
  e2e::StoProblem(dock.Get(report + "&group_by=employee"), 403, "forbidden");
}

INSTANTIATE_TEST_SUITE_P(Engines, StorageReportEndToEndTest,
                         ::testing::ValuesIn(store::TestKinds()), store::KindNamer());

}  // namespace
}  // namespace vorlo::cmd
