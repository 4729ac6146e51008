// The demonstration marina end to end, through the built executable: `vorlo seed demo` on an
// empty installation (the one the seed command's test ran for this test run, on PostgreSQL
// carried over by a backup and a restore),
// `vorlo serve` on what it made, the demo owner and a dock member logging
// in with the seeded password, the harbour, registry, pricing, season, dry storage and
// utilities as the office reads them, and a second seeding run that adds nothing.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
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

// The demo seeded for the run by the seed command's test (seed_cmd_test.cpp), when it has run:
// "<VORLO_TEST_DEMO_DIR>/live"; empty otherwise.
std::filesystem::path LiveDemo() {
  const char* shared = std::getenv("VORLO_TEST_DEMO_DIR");
  if (shared == nullptr || *shared == '\0') return {};
  const std::filesystem::path live = std::filesystem::path(shared) / "live";
  return std::filesystem::exists(live / "ready") ? live : std::filesystem::path();
}

class DemoEndToEndTest : public ::testing::TestWithParam<store::Kind> {};

TEST_P(DemoEndToEndTest, SeedServeAndSeedAgain) {
  // In development mode, as `make run` serves the demo: without a configured base URL the
  // public links name the address the server got.
  e2e::Server server(GetParam(), e2e::Server::Bare{},
                     {{"VORLO_ADMIN_PASSWORD", std::string(kDemoPassword)}, {"VORLO_DEV", "true"}});
  std::string out, err;
  std::string password(kDemoPassword);
  // The demo that the seed command's test made for this run, when there is one, with what its
  // creation run printed: on SQLite its data directory; on PostgreSQL the same demo carried
  // over by the executable's backup on SQLite and its restore here. Otherwise a creation run
  // here.
  namespace fs = std::filesystem;
  if (const fs::path live = LiveDemo(); !live.empty()) {
    if (GetParam() == store::Kind::kSQLite) {
      fs::copy(live / "data", server.dir() / "data",
               fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    } else {
      e2e::Server from(store::Kind::kSQLite, e2e::Server::Bare{});
      fs::copy(live / "data", from.dir() / "data",
               fs::copy_options::recursive | fs::copy_options::overwrite_existing);
      const std::string archive = (server.dir() / "demo.backup").string();
      ASSERT_EQ(from.Run({"backup", "--out", archive}, &out, &err), 0) << err << out;
      EXPECT_THAT(err, HasSubstr(", dialect sqlite\n"));
      ASSERT_EQ(server.Run({"restore", "--in", archive}, &out, &err), 0) << err << out;
      EXPECT_THAT(err, HasSubstr(" rows from sqlite backup of "));
      // The data directory's own files beside the database and the stored files: the marker.
      fs::copy_file(live / "data" / "demo-organization",
                    server.dir() / "data" / "demo-organization", fs::copy_options::copy_symlinks);
      fs::permissions(server.dir() / "data" / "demo-organization", fs::perms::owner_read |
                                                                      fs::perms::owner_write);
    }
    out = e2e::ReadFile(live / "seed.out");
    password = e2e::ReadFile(live / "password");
  } else {
    ASSERT_EQ(server.Run({"seed", "demo"}, &out, &err), 0) << err << out;
  }
  EXPECT_THAT(out, HasSubstr("demo organization \"Vorlo Demo\", marina \"Marina Demo\" (slug "
                             "demo)\n"));
  EXPECT_THAT(out, HasSubstr("users (one per role): owner@demo.vorlo.test, "
                             "director@demo.vorlo.test, office@demo.vorlo.test, "
                             "accounting@demo.vorlo.test, dock@demo.vorlo.test, "
                             "yard_mgr@demo.vorlo.test, yard@demo.vorlo.test, "
                             "rental@demo.vorlo.test, viewer@demo.vorlo.test\n"));
  // What the marina holds, counted from its rows, in plain words.
  for (std::string_view want :
       {"harbour and registry: maps 4,", "documents and messages: templates 1,",
        ", communications 2,", ", charter contracts 0,",
        ", renewal campaigns 1,", ", waiting list entries 6\n", ", management mandates 4,",
        ", right transfers 1,", ", management fee runs 1,", ", thousandths tables 2,",
        ", common charge runs 1,", ", dunning exclusions 2\n"}) {
    EXPECT_THAT(out, HasSubstr(want));
  }
  EXPECT_THAT(out, HasSubstr("yard, rental, online booking and sensors: yard quotes 10,"));
  EXPECT_THAT(out, HasSubstr(", rental boats 10, rental bookings 32,"));
  EXPECT_THAT(out, HasSubstr(", work orders 8,"));
  EXPECT_THAT(out, HasSubstr(", sensors 43,"));
  EXPECT_THAT(out, Not(HasSubstr("generated password")));
  EXPECT_THAT(out, HasSubstr("\n\nowner login: owner@demo.vorlo.test\n"));
  EXPECT_THAT(out + err, Not(HasSubstr(password)));
  const std::filesystem::path marker = server.dir() / "data" / "demo-organization";
  struct stat st {};
  ASSERT_EQ(::stat(marker.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::string organization = e2e::ReadFile(marker);
  ASSERT_EQ(organization.size(), 37u) << organization;
  EXPECT_EQ(organization.back(), '\n');

  server.Start();
  e2e::Client c(server);
  ASSERT_EQ(c.Login("owner@demo.vorlo.test", password).status, 200);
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

  // The registry: the oldest customer and company, the first vessel; the online booking guests
  // are the newest customers.
  const size_t guests = All(c, base + "/online-bookings").size();
  std::vector<json> customers = All(c, base + "/customers");
  ASSERT_EQ(customers.size(), 250u + guests);
  const json& oldest = customers.back();
  EXPECT_EQ(oldest["fiscal_code"].get<std::string>().substr(6, 9), "04R07E625") << oldest.dump();
  EXPECT_EQ(oldest["category"], "member");
  EXPECT_EQ(oldest["tags"], json::array({"vip", "socio-storico"}));
  EXPECT_EQ(customers[49 + guests]["vat_number"], "IT56618827796")
      << customers[49 + guests].dump();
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
  // Next year's list was activated for the renewal campaign.
  EXPECT_EQ(lists[fmt::format("LST-{}", year + 1)], "active 30");

  // The season: annual contracts on the berths and two on the linear area (the demo berths take
  // no multihull and the larger boats fit no berth left, so no seasonal one finds a boat).
  std::vector<json> moorings = All(c, base + "/contracts?kind=mooring");
  int seasonal = 0, on_area = 0, annual = 0;
  std::map<std::string, int> seasons;  // seasonal contracts by start day and status
  for (const json& k : moorings) {
    const std::string term = k.value("term", "");
    // Next year's contracts of the renewal campaign are not this season's.
    if (k.value("starts_on", "").rfind(std::to_string(year + 1), 0) == 0) continue;
    if (term == "seasonal" && k.value("starts_on", "") == fmt::format("{}-05-01", year)) {
      ++seasonal;
    }
    if (term == "seasonal") {
      ++seasons[k.value("starts_on", "") + " " + k.value("status", "")];
    }
    if (term == "annual") ++annual;
    if (term == "annual" && k["resources"].size() == 1 && k["resources"][0]["code"] == "T-FIANCO") {
      ++on_area;
    }
  }
  // This season's: the occupancy step's twelve at most and the renewals of last season's.
  EXPECT_LE(seasonal, 12 + 10);
  EXPECT_EQ(on_area, 2);
  EXPECT_GT(annual, 100);
  std::vector<std::string> outcomes;
  for (const json& q : All(c, base + "/inquiries")) outcomes.push_back(q["outcome"]);
  std::reverse(outcomes.begin(), outcomes.end());
  // After the occupancy step's twelve, one public inquiry per online booking.
  ASSERT_EQ(outcomes.size(), 12 + guests);
  for (size_t i = 12; i < outcomes.size(); ++i) {
    EXPECT_TRUE(outcomes[i] == "open" || outcomes[i] == "booked" ||
                outcomes[i] == "declined_other")
        << outcomes[i];
  }
  outcomes.resize(12);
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
  EXPECT_EQ(quote_states, (std::map<std::string, int>{
                              {"accepted", 5}, {"declined", 1}, {"draft", 2}, {"sent", 2}}));
  std::map<std::string, int> order_states;
  for (const json& o : All(c, base + "/yard/work-orders")) ++order_states[o["status"]];
  EXPECT_EQ(order_states, (std::map<std::string, int>{{"completed", 1},
                                                      {"delivered", 1},
                                                      {"in_progress", 2},
                                                      {"invoiced", 1},
                                                      {"on_hold", 1},
                                                      {"planned", 2}}));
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

  // The sensors: forty on the berths, two on the linear area, one on a pedestal.
  std::vector<json> devices = All(c, base + "/sensors/devices");
  EXPECT_EQ(devices.size(), 43u);
  int on_berths = 0;
  std::set<std::string> others;
  for (const json& d : devices) {
    if (d["resource_type"] == "berth") {
      ++on_berths;
    } else {
      others.insert(d["code"].get<std::string>());
    }
  }
  EXPECT_EQ(on_berths, 40);
  EXPECT_EQ(others, (std::set<std::string>{"S-COL-1", "S-LIN-1", "S-LIN-2"}));

  // The previous year: its price list, contracts and transits; the seasonal chain from last
  // summer's boats.
  EXPECT_THAT(out, HasSubstr("\nprevious year: contracts "));
  EXPECT_EQ(lists[fmt::format("LST-{}", year - 1)], "active 30");
  // Last summer's first ten season contracts were renewed into this season.
  EXPECT_EQ(seasons[fmt::format("{}-05-01 renewed", year - 1)], 10);
  json season_boat = Body(c.Get(base + "/vessels?q=GA07000"));
  ASSERT_EQ(season_boat["items"].size(), 1u);
  EXPECT_EQ(season_boat["items"][0]["name"], "Tramontana III");

  // Online booking: the transit berths, pier C and the area sold online; seven guests in the
  // desk's list; the public configuration and the published profile with its drawn photos.
  EXPECT_THAT(out, HasSubstr("\nonline booking: 79 berths and areas sold online, public page "
                             "/b/demo\n"));
  std::map<std::string, int> booking_states;
  for (const json& b : All(c, base + "/online-bookings")) ++booking_states[b["status"]];
  // A guest whose stay finds no category (near the year's end, next year's list is still a
  // draft) books nothing; the others end where the desk left them.
  EXPECT_GE(guests, 1u);
  EXPECT_LE(booking_states["awaiting_approval"], 3);
  EXPECT_LE(booking_states["confirmed"], 3);
  EXPECT_LE(booking_states["cancelled"], 1);
  EXPECT_EQ(booking_states["awaiting_approval"] + booking_states["confirmed"] +
                booking_states["cancelled"],
            static_cast<int>(guests));
  json config = Body(c.Get("/api/public/v1/demo/booking/config"));
  EXPECT_EQ(config["enabled"], true) << config.dump().substr(0, 500);
  json pub = Body(c.Get("/api/public/v1/demo/profile"));
  EXPECT_EQ(pub["vhf_channels"], json::array({9, 16})) << pub.dump().substr(0, 500);
  ASSERT_EQ(pub["photos"].size(), 3u) << pub.dump().substr(0, 500);
  EXPECT_EQ(pub["photos"][0]["alt"], "L'imboccatura del porto al tramonto");
  EXPECT_EQ(pub["page_url"], "http://" + server.addr() + "/p/demo");
  e2e::Response page = app::testing::Do(server.addr(), "GET", "/p/demo", {});
  ASSERT_EQ(page.status, 200) << page.body.substr(0, 500);
  EXPECT_THAT(page.body,
              HasSubstr("<link rel=\"canonical\" href=\"http://" + server.addr() + "/p/demo\">"));
  EXPECT_THAT(page.body,
              HasSubstr("<meta property=\"og:url\" content=\"http://" + server.addr() + "/p/demo\">"));
  EXPECT_THAT(page.body, Not(HasSubstr("localhost:8080")));
  // The address the page shows is the one in Olbia, where the harbour lies.
  EXPECT_EQ(pub["address"]["postal_code"], "07026") << pub["address"].dump();
  e2e::Response photo = c.Get(pub["photos"][0]["url"].get<std::string>());
  ASSERT_EQ(photo.status, 200) << photo.head;
  EXPECT_EQ(photo.Header("content-type"), "image/png");
  // The PNG header: width and height stand big-endian in the image header chunk.
  ASSERT_GT(photo.body.size(), 24u);
  EXPECT_EQ(photo.body.substr(1, 3), "PNG");
  auto be32 = [&](size_t at) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(photo.body[at + i]);
    return v;
  };
  EXPECT_EQ(be32(16), 960u);
  EXPECT_EQ(be32(20), 640u);
  // The contract life cycle: price-change addenda on the first three contracts that run more
  // than 30 days on (none in the last days of the year, when the season's contracts end), and
  // six customers waiting, the oldest first.
  const auto today = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
  const bool season_ending =
      today + std::chrono::days(31) >
      std::chrono::sys_days{std::chrono::year{year + 1} / 1 / 1};
  EXPECT_THAT(out, HasSubstr(season_ending ? ", addenda 0," : ", addenda 3,"));
  std::vector<std::pair<int64_t, int64_t>> waiting;
  for (const json& w : All(c, base + "/waitlist")) waiting.push_back({w["loa_cm"], w["priority"]});
  std::sort(waiting.begin(), waiting.end());
  EXPECT_EQ(waiting, (std::vector<std::pair<int64_t, int64_t>>{
                         {900, 0}, {1050, 1}, {1200, 2}, {1350, 0}, {1500, 1}, {1650, 2}}));

  // The rights register: the concession, its obligations, two active thousandths tables.
  EXPECT_EQ(Body(c.Get(base + "/concession"))["annual_fee_cents"], 4850000);
  EXPECT_EQ(Body(c.Get(base + "/concession/obligations"))["items"].size(), 4u);
  std::map<std::string, std::string> tables;
  const json table_page = Body(c.Get(base + "/millesimal-tables"));
  for (const json& t : table_page["items"]) {
    tables[t["code"].get<std::string>()] = t["id"].get<std::string>();
    EXPECT_EQ(t["status"], "active") << t.dump();
  }
  ASSERT_EQ(tables.size(), 2u);
  ASSERT_EQ(tables.count("GEN"), 1u);
  EXPECT_EQ(Body(c.Get(base + "/millesimal-tables/" + tables["GEN"] + "/entries"))["sum_millis"],
            1000);

  const json budgets = Body(c.Get(base + "/common-charge-budgets"));
  ASSERT_EQ(budgets["items"].size(), 1u) << budgets.dump();
  EXPECT_EQ(budgets["items"][0]["status"], "approved");
  EXPECT_EQ(budgets["items"][0]["items_count"], 6);
  EXPECT_EQ(budgets["items"][0]["budget_cents"], 6767753);

  // Billing, payments and the cash desk.
  EXPECT_EQ(All(c, base + "/charges?origin_type=opening_balance").size(), 12u);
  // The accountant's invoice numbers came back for the exported instalment charges.
  int invoiced = 0;
  for (const json& ch : All(c, base + "/charges?origin_type=installment&invoicing_status=invoiced")) {
    EXPECT_EQ(ch.value("external_invoice_number", "").rfind("FT-", 0), 0u) << ch.dump();
    ++invoiced;
  }
  EXPECT_GT(invoiced, 0);
  EXPECT_EQ(All(c, base + "/payments?source=goodwill").size(), 1u);
  // The marina's own deposit for keys and badge, beside the rental desk's boat deposits.
  std::vector<json> deposits;
  for (const json& d : All(c, base + "/payments?kind=deposit")) {
    if (d.value("notes", "") == "Cauzione chiavi e badge") deposits.push_back(d);
  }
  ASSERT_EQ(deposits.size(), 1u);
  EXPECT_EQ(deposits[0]["amount_cents"], 10000);
  // The cash desk's three closed days and its open one, beside the rental desk's open day.
  std::map<std::string, int> session_states;
  for (const json& cs : All(c, base + "/cash-sessions")) ++session_states[cs["status"]];
  EXPECT_EQ(session_states, (std::map<std::string, int>{{"closed", 3}, {"open", 2}}));
  EXPECT_EQ(All(c, base + "/dunning-exclusions").size(), 2u);

  // A staff member of the demo logs in with the same password.
  e2e::Client dock(server);
  EXPECT_EQ(dock.Login("dock@demo.vorlo.test", password).status, 200);

  // A second run finds the demo and adds nothing.
  ASSERT_EQ(server.Run({"seed", "demo"}, &out, &err), 0) << err << out;
  EXPECT_THAT(out, HasSubstr("demo marina \"demo\" already exists ("));
  EXPECT_THAT(out, HasSubstr("\nadded by this run: nothing\n"));
  EXPECT_EQ(All(c, base + "/customers").size(), 250u + guests);
  EXPECT_EQ(All(c, base + "/contracts?kind=mooring").size(), moorings.size());
  EXPECT_EQ(All(c, base + "/yard/work-orders").size(), 8u);
  EXPECT_EQ(All(c, base + "/sensors/devices").size(), 43u);
  EXPECT_EQ(e2e::ReadFile(marker), organization);
}

INSTANTIATE_TEST_SUITE_P(Engines, DemoEndToEndTest, ::testing::ValuesIn(store::TestKinds()),
                         store::KindNamer());

}  // namespace
}  // namespace vorlo::cmd
