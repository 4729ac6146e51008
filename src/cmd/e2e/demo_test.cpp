// The demonstration marina end to end, through the built executable: `vorlo seed demo` on an
// empty installation, `vorlo serve` on what it made, the demo owner and a dock member logging
// in with the seeded password, the harbour, registry, pricing, season, dry storage and
// utilities as the office reads them, and a second seeding run that adds nothing.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "cmd/e2e/harness.h"
#include "store/db/types.h"

namespace vorlo::cmd {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr std::string_view kDemoPassword = "demo-walk-password";

json Body(const e2e::Response& r) {
  EXPECT_EQ(r.status, 200) << r.body;
  return json::parse(r.body, nullptr, false);
}

// Every item of a paged list.
std::vector<json> All(e2e::Client& c, const std::string& path) {
  std::vector<json> out;
  std::string cursor;
  const char* sep = path.find('?') == std::string::npos ? "?" : "&";
  for (int page = 0; page < 50; ++page) {
    json b = Body(c.Get(path + sep + "limit=200" + (cursor.empty() ? "" : "&cursor=" + cursor)));
    for (const json& it : b["items"]) out.push_back(it);
    if (!b.contains("next_cursor") || b["next_cursor"].is_null() ||
        b["next_cursor"].get<std::string>().empty()) {
      break;
    }
    cursor = b["next_cursor"].get<std::string>();
  }
  return out;
}

class DemoEndToEndTest : public ::testing::TestWithParam<store::Kind> {};

TEST_P(DemoEndToEndTest, SeedServeAndSeedAgain) {
  e2e::Server server(GetParam(), e2e::Server::Bare{},
                     {{"VORLO_ADMIN_PASSWORD", std::string(kDemoPassword)}});
  std::string out, err;
  ASSERT_EQ(server.Run({"seed", "demo"}, &out, &err), 0) << err << out;
  EXPECT_THAT(out, HasSubstr("demo organization \"Vorlo Demo\", marina \"Marina Demo\" (slug "
                             "demo)\n"));
  EXPECT_THAT(out, HasSubstr("users (one per role): owner@demo.vorlo.test, "
                             "director@demo.vorlo.test, office@demo.vorlo.test, "
                             "accounting@demo.vorlo.test, dock@demo.vorlo.test, "
                             "yard_mgr@demo.vorlo.test, yard@demo.vorlo.test, "
                             "rental@demo.vorlo.test, viewer@demo.vorlo.test\n"));
  for (std::string_view want :
       {"maps 4,", "customers 250,", "vessels 260,", "documents 450,", "items 30,",
        "price_lists 4,", "inquiries 12,", "templates 1,", "communications 2,", "charters 0,"}) {
    EXPECT_THAT(out, HasSubstr(want));
  }
  EXPECT_THAT(out, HasSubstr("yard, rental, online booking and sensors: yard_quotes 10,"));
  EXPECT_THAT(out, HasSubstr(", rental_units 10, rental_bookings 32,"));
  EXPECT_THAT(out, Not(HasSubstr("generated password")));
  EXPECT_THAT(out + err, Not(HasSubstr(kDemoPassword)));
  const std::filesystem::path marker = server.dir() / "data" / "demo-organization";
  struct stat st {};
  ASSERT_EQ(::stat(marker.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::string organization = e2e::ReadFile(marker);
  ASSERT_EQ(organization.size(), 37u) << organization;
  EXPECT_EQ(organization.back(), '\n');

  server.Start();
  e2e::Client c(server);
  ASSERT_EQ(c.Login("owner@demo.vorlo.test", kDemoPassword).status, 200);
  const std::string base = c.MarinaPath();

  // The harbour: four maps, eight groups, the berths of each pier.
  json maps = Body(c.Get(base + "/maps"));
  ASSERT_EQ(maps["items"].size(), 4u) << maps.dump();
  std::string water_map = maps["items"][0]["id"].get<std::string>();
  std::vector<std::string> groups;
  std::map<std::string, std::string> group_ids;
  const json group_page = Body(c.Get(base + "/berth-groups"));
  for (const json& g : group_page["items"]) {
    groups.push_back(g["code"].get<std::string>());
    group_ids[groups.back()] = g["id"].get<std::string>();
  }
  EXPECT_EQ(groups, (std::vector<std::string>{"PONT-A", "PONT-B", "PONT-C", "PONT-D", "PONT-E",
                                              "PONT-T", "TRANSITI", "BOE"}));
  const std::pair<std::string_view, size_t> piers[] = {{"PONT-A", 80}, {"PONT-B", 72},
                                                       {"PONT-C", 64}, {"PONT-D", 56},
                                                       {"PONT-E", 48}, {"TRANSITI", 14}};
  for (const auto& [code, count] : piers) {
    EXPECT_EQ(All(c, base + "/berths?group_id=" + group_ids[std::string(code)]).size(), count)
        << code;
  }
  json water = Body(c.Get(base + "/maps/" + water_map));
  json first_depth;
  for (const json& d : water["decorations"]) {
    if (d.value("kind", "") == "depth_label") {
      first_depth = d;
      break;
    }
  }
  EXPECT_FALSE(first_depth.is_null()) << water.dump().substr(0, 2000);
  EXPECT_EQ(first_depth["depth_cm"], 483) << first_depth.dump();
  EXPECT_EQ(first_depth["position"]["x"], 3000) << first_depth.dump();
  EXPECT_EQ(first_depth["position"]["y"], 25012) << first_depth.dump();

  // The registry: the oldest customer and company, the first vessel.
  std::vector<json> customers = All(c, base + "/customers");
  ASSERT_EQ(customers.size(), 250u);
  const json& oldest = customers.back();
  EXPECT_EQ(oldest["fiscal_code"].get<std::string>().substr(6, 9), "04R07E625") << oldest.dump();
  EXPECT_EQ(oldest["category"], "member");
  EXPECT_EQ(oldest["tags"], json::array({"vip", "socio-storico"}));
  EXPECT_EQ(customers[49]["vat_number"], "IT56618827796") << customers[49].dump();
  json aurora = Body(c.Get(base + "/vessels?q=RM01000"));
  ASSERT_EQ(aurora["items"].size(), 1u);
  EXPECT_EQ(aurora["items"][0]["name"], "Aurora");
  EXPECT_EQ(aurora["items"][0]["hull_type"], "catamaran");
  EXPECT_EQ(aurora["items"][0]["loa_cm"], 1180);
  EXPECT_EQ(aurora["items"][0]["beam_cm"], 590);

  // Pricing: eleven categories, this year's list active with its thirty rules.
  EXPECT_EQ(Body(c.Get(base + "/berth-categories"))["items"].size(), 11u);
  const int year = std::chrono::year_month_day(
                       std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now()))
                       .year()
                       .
                       operator int();
  std::map<std::string, std::string> lists;
  const json list_page = Body(c.Get(base + "/price-lists"));
  for (const json& l : list_page["items"]) {
    lists[l["code"].get<std::string>()] =
        l["status"].get<std::string>() + " " + std::to_string(l["rule_count"].get<int>());
  }
  EXPECT_EQ(lists[fmt::format("LST-{}", year)], "active 30");
  EXPECT_EQ(lists[fmt::format("LST-{}", year + 1)], "draft 30");

  // The season: annual contracts on the berths and two on the linear area (the demo berths take
  // no multihull and the larger boats fit no berth left, so no seasonal one finds a boat).
  std::vector<json> moorings = All(c, base + "/contracts?kind=mooring");
  int seasonal = 0, on_area = 0, annual = 0;
  for (const json& k : moorings) {
    const std::string term = k.value("term", "");
    if (term == "seasonal") ++seasonal;
    if (term == "annual") ++annual;
    if (term == "annual" && k["resources"].size() == 1 && k["resources"][0]["code"] == "T-FIANCO") {
      ++on_area;
    }
  }
  EXPECT_LE(seasonal, 12);
  EXPECT_EQ(on_area, 2);
  EXPECT_GT(annual, 100);
  std::vector<std::string> outcomes;
  for (const json& q : All(c, base + "/inquiries")) outcomes.push_back(q["outcome"]);
  std::reverse(outcomes.begin(), outcomes.end());
  EXPECT_EQ(outcomes,
            (std::vector<std::string>{"declined_no_space", "declined_no_space", "declined_no_space",
                                      "declined_no_space", "declined_no_space", "declined_no_space",
                                      "declined_size", "lost", "declined_no_space", "open",
                                      "declined_size", "lost"}));

  // The promotional mailing reached the sixty customers who gave marketing consent.
  std::string promo;
  const json comms_page = Body(c.Get(base + "/communications"));
  for (const json& m : comms_page["items"]) {
    if (m.value("name", "") == "Offerta rimessaggio") promo = m["id"].get<std::string>();
  }
  ASSERT_FALSE(promo.empty());
  EXPECT_EQ(All(c, base + "/communications/" + promo + "/recipients?status=queued").size(), 60u);

  // Storage and utilities.
  EXPECT_EQ(lists[fmt::format("RIM-{}", year)], "active 1");
  EXPECT_EQ(All(c, base + "/utility-meters").size(), 13u);
  std::vector<std::string> equipment;
  for (const json& e : All(c, base + "/equipment")) equipment.push_back(e["code"]);
  std::sort(equipment.begin(), equipment.end());
  EXPECT_EQ(equipment, (std::vector<std::string>{"GR-1", "MUL-1", "TL-70"}));
  EXPECT_EQ(All(c, base + "/maintenance/plans").size(), 3u);

  // The yard: its list and ten quotes, two sent and one declined; the rental fleet in its sort
  // order with its list of 55 rules.
  EXPECT_EQ(lists[fmt::format("CANT-{}", year)], "active 7");
  EXPECT_EQ(lists[fmt::format("NOL-{}", year)], "active 55");
  std::map<std::string, int> quote_states;
  for (const json& q : All(c, base + "/yard/quotes")) ++quote_states[q["status"]];
  EXPECT_EQ(quote_states, (std::map<std::string, int>{{"declined", 1}, {"draft", 7}, {"sent", 2}}));
  std::vector<std::string> units;
  for (const json& u : All(c, base + "/rental/units")) units.push_back(u["code"]);
  EXPECT_EQ(units, (std::vector<std::string>{"GOM58", "GOM65", "OPEN55", "VELA26", "SUP1", "GOM50",
                                             "GOM70", "OPEN60", "VELA32", "SUP2"}));
  // The rental desk's history: nine past rentals and two of today's back and closed, two of
  // today's still out.
  std::map<std::string, int> rental_states;
  for (const json& b : All(c, base + "/rental/bookings")) ++rental_states[b["status"]];
  EXPECT_EQ(rental_states["closed"], 11);
  EXPECT_EQ(rental_states["checked_out"], 2);

  // A staff member of the demo logs in with the same password.
  e2e::Client dock(server);
  EXPECT_EQ(dock.Login("dock@demo.vorlo.test", kDemoPassword).status, 200);

  // A second run finds the demo and adds nothing.
  ASSERT_EQ(server.Run({"seed", "demo"}, &out, &err), 0) << err << out;
  EXPECT_THAT(out, HasSubstr("demo marina \"demo\" already exists ("));
  EXPECT_THAT(out, HasSubstr("added: maps 0, berths 0, customers 0, vessels 0, documents 0,"));
  EXPECT_EQ(All(c, base + "/customers").size(), 250u);
  EXPECT_EQ(All(c, base + "/contracts?kind=mooring").size(), moorings.size());
  EXPECT_EQ(e2e::ReadFile(marker), organization);
}

INSTANTIATE_TEST_SUITE_P(Engines, DemoEndToEndTest, ::testing::ValuesIn(store::TestKinds()),
                         store::KindNamer());

}  // namespace
}  // namespace vorlo::cmd
