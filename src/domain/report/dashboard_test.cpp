/*
 * Checks the tile tables and their parameters without a database, and the service's dashboard and
 * comparison against one. The table tests pin the order of the keys and the drill each entry leads
 * to. The service tests run once per database engine on the fixture's marina, with principals that
 * differ in their role, and cover which tiles are listed, how unavailable entries behave, many
 * callers at once, and the order in which a comparison refuses a request.
 */
#include "domain/report/dashboard.h"

#include <gtest/gtest.h>

#include <thread>

#include "domain/auth/errors.h"
#include "domain/event/testing_test.h"
#include "domain/report/errors.h"

namespace vorlo::report {
namespace {

using calendar::Date;

std::vector<std::string> KeysOf(const std::vector<TileSpec>& table) {
  std::vector<std::string> keys;
  for (const TileSpec& s : table) keys.push_back(s.key);
  return keys;
}

TEST(DashboardTable, TilesAndExtraIndicatorsInTableOrder) {
  // The order matters as much as the names, since the dashboard lists its tiles in table order. A
  // new entry has to be added here at its place.
  EXPECT_EQ(KeysOf(TileSpecs()), (std::vector<std::string>{"production",
                                                           "charged",
                                                           "collected",
                                                           "receivables_open",
                                                           "receivables_overdue",
                                                           "occupancy",
                                                           "efficiency",
                                                           "berth_revenue_per_m",
                                                           "transit_avg_night",
                                                           "new_customers",
                                                           "renewal_rate",
                                                           "vessels_hosted",
                                                           "vessels_avg_loa",
                                                           "storage_occupancy",
                                                           "storage_exits_blocked",
                                                           "maintenance_overdue",
                                                           "utility_unbilled",
                                                           "yard_open_orders",
                                                           "yard_hours",
                                                           "yard_margin",
                                                           "rental_utilisation",
                                                           "rental_revenue"}));
  EXPECT_EQ(KeysOf(ExtraIndicators()),
            (std::vector<std::string>{"arrivals", "departures", "lost_demand_count",
                                      "lost_demand_value"}));
  // Every comparable indicator is an entry with a series; every entry has an indicator row.
  for (const std::string& key : ComparableIndicators()) {
    const TileSpec* s = TileSpecOf(key);
    ASSERT_NE(s, nullptr) << key;
    EXPECT_FALSE(s->no_series) << key;
  }
  for (const auto* table : {&TileSpecs(), &ExtraIndicators()}) {
    for (const TileSpec& s : *table) {
      EXPECT_TRUE(calc::IndicatorTable().contains(s.key)) << s.key;
      EXPECT_TRUE(s.reason.empty()) << s.key;
    }
  }
  EXPECT_EQ(TileSpecOf("no_such"), nullptr);
  EXPECT_EQ(&TileSpecs(), &TileSpecs());  // built once, shared by every caller
}

TEST(DashboardTable, ParametersDrillsAndDimensions) {
  // `dims` is what the request asks for; `drill` is the complete expected set of query parameters,
  // so an extra one fails the case as well.
  struct Case {
    const char* key;
    Dims dims;
    std::string report;
    std::map<std::string, std::string> drill;
  };
  const Case cases[] = {
      {"occupancy",
       {},
       "occupancy",
       {{"family", "berth"}, {"map_kind", "water"}, {"variant", "physical"}}},
      // A requested dimension replaces the tile's; an empty one keeps it.
      {"occupancy",
       {.map_id = "m1", .map_kind = "yard"},
       "occupancy",
       {{"family", "berth"}, {"map_id", "m1"}, {"map_kind", "yard"}, {"variant", "physical"}}},
      // A tile without dimension filters ignores them.
      {"production", {.map_kind = "yard"}, "production", {}},
      {"transit_avg_night", {}, "production", {{"kind", "transit"}}},
      {"charged", {}, "charges", {{"basis", "issued"}}},
      {"yard_margin", {}, "yard", {{"invoiced_in_period", "true"}, {"view", "margins"}}},
      {"receivables_overdue", {}, "receivables", {{"overdue", "true"}}},
      {"maintenance_overdue", {}, "maintenance", {{"overdue_only", "true"}}},
  };
  for (const Case& c : cases) {
    const TileSpec* s = TileSpecOf(c.key);
    ASSERT_NE(s, nullptr) << c.key;
    Params p = ParamsOf(*s, c.dims);
    // The dates are set to show that DrillOf leaves them out, as no expected drill has them, and
    // that DrillWithPeriod writes them.
    p.from = Date::FromCivil(2027, 3, 1);
    p.to = Date::FromCivil(2027, 3, 31);
    calc::Drill d = DrillOf(p);
    EXPECT_EQ(d.report, c.report) << c.key;
    EXPECT_EQ(d.params, c.drill) << c.key;
    EXPECT_EQ(DrillWithPeriod(p).params.at("from"), "2027-03-01") << c.key;
  }
  EXPECT_EQ(DimFilters(Dims{.map_kind = "yard", .category = "A"}),
            (std::map<std::string, std::string>{{"category", "A"}, {"map_kind", "yard"}}));
  EXPECT_TRUE(DimFilters(Dims{}).empty());
  // February 2027 has 28 days: the 15th is the first of the 30 days, the 28th the 14th, and 16
  // March the last.
  auto [from, to] = NextDays(30)(Date::FromCivil(2027, 2, 15));
  EXPECT_EQ(from, Date::FromCivil(2027, 2, 15));
  EXPECT_EQ(to, Date::FromCivil(2027, 3, 16));
}

class DashboardServiceTest : public event::testing::DBTest {
 protected:
  void SetUp() override {
    DBTest::SetUp();
    // The service takes its time from the fixture's clock, which stands at 2025-06-15 in the
    // checks below, so they do not depend on the day the tests run.
    svc_ = std::make_unique<Service>(Deps{.db = &db(), .clock = &clock_, .prices = nullptr});
  }
  // A new user with a single grant, on the fixture's marina, so that the role alone decides what
  // is seen.
  auth::Principal As(auth::Role role) {
    return auth::Principal{
        .kind = "user", .user_id = store::NewID(), .grants = {{org_id_, marina_.ID(), role}}};
  }
  // Gives just the dates. The comparison, the alignment and the dimensions stay empty, so the
  // defaults apply.
  DashboardParams March() {
    return DashboardParams{.from = Date::FromCivil(2025, 3, 1), .to = Date::FromCivil(2025, 3, 31)};
  }
  std::unique_ptr<Service> svc_;
};
INSTANTIATE_TEST_SUITE_P(Engines, DashboardServiceTest, ::testing::ValuesIn(store::TestKinds()),
                         store::KindNamer());

// Of the 22 tiles 10 need money access, 3 the yard and 2 the rental, which leaves these 7 for the
// office role.
TEST_P(DashboardServiceTest, OperationalAccessSeesSevenTilesAndNoMoney) {
  auth::Principal office = As(auth::Role::kOffice);
  calc::Dashboard d = svc_->Dashboard(ctx_, &office, marina_.ID(), March());
  std::vector<std::string> keys;
  for (const calc::Tile& t : d.tiles) keys.push_back(t.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"occupancy", "efficiency", "vessels_hosted",
                                            "vessels_avg_loa", "storage_occupancy",
                                            "storage_exits_blocked", "maintenance_overdue"}));
  EXPECT_EQ(d.compare, "previous_year");
  EXPECT_EQ(d.align, "date");
  EXPECT_EQ(d.granularity, "day");
  EXPECT_EQ(d.prev_from, Date::FromCivil(2024, 3, 1));
  EXPECT_EQ(d.today, Date::FromCivil(2025, 6, 15));
  // No berth: the occupancy has nothing available and no trend, yet the dashboard answers.
  const calc::Tile& occ = d.tiles[0];
  // No value is not the same as zero: the figure is marked as absent, yet still presented as a
  // fraction.
  EXPECT_FALSE(occ.current.value.ok);
  EXPECT_TRUE(occ.current.has_fraction);
  EXPECT_EQ(occ.trend, "none");
  // One point for each day of March, although there is no data behind them.
  EXPECT_EQ(occ.series.size(), 31u);
  const calc::Tile& exits = d.tiles[5];
  ASSERT_TRUE(exits.drill.has_value());
  // This tile ignores the requested March and counts from today: 15 June plus 29 days is 14 July.
  EXPECT_EQ(exits.drill->params.at("from"), "2025-06-15");
  EXPECT_EQ(exits.drill->params.at("to"), "2025-07-14");
  EXPECT_EQ(exits.current.value, calc::Opt::Of(0));  // no blocked exit in the next 30 days
  EXPECT_FALSE(exits.previous.has_value());
  EXPECT_TRUE(exits.series.empty());
  // Without report access nothing is run; the dock holds none.
  auth::Principal dock = As(auth::Role::kDock);
  // The refusal is thrown for the whole dashboard; it does not come back as an empty list of
  // tiles.
  EXPECT_THROW(svc_->Dashboard(ctx_, &dock, marina_.ID(), March()), Error);
}

TEST_P(DashboardServiceTest, AnEntryWithAReasonIsListedUnavailableWithoutARun) {
  // Copies of the real entries, so the changes below do not reach the shared tables.
  std::vector<TileSpec> table = {*TileSpecOf("occupancy"), *TileSpecOf("production"),
                                 *TileSpecOf("vessels_hosted")};
  table[0].reason = "not_configured";
  // No run function stands behind this report: reaching it would fail the dashboard.
  table[0].report = "no-such-report";
  auth::Principal office = As(auth::Role::kOffice);
  calc::Dashboard d = DashboardOf(*svc_, ctx_, &office, marina_.ID(), March(), table);
  ASSERT_EQ(d.tiles.size(), 2u);  // production is money: hidden
  EXPECT_EQ(d.tiles[0].key, "occupancy");
  EXPECT_FALSE(d.tiles[0].available);
  EXPECT_EQ(d.tiles[0].reason, "not_configured");
  EXPECT_EQ(d.tiles[0].unit, "bp");  // the unit its figures would have
  EXPECT_EQ(d.tiles[0].trend, "none");
  EXPECT_TRUE(d.tiles[0].series.empty());
  EXPECT_FALSE(d.tiles[0].drill.has_value());
  EXPECT_TRUE(d.tiles[1].available);
  // The same report without a reason fails the whole dashboard.
  table[0].reason.clear();
  try {
    DashboardOf(*svc_, ctx_, &office, marina_.ID(), March(), table);
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_TRUE(errors::Is(e, kErrUnknownIndicator)) << e.what();
  }
}

// What a dashboard says, tile by tile: key, current and previous figures, series length.
std::string Shown(const calc::TileValue& v) {
  // A figure without a value still shows its fraction, so two results that differ in the parts
  // alone do not compare equal. A value of 5000 from 1 of 2 reads "5000 1/2".
  return (v.value.ok ? std::to_string(v.value.value) : "n/a") + " " +
         std::to_string(v.numerator) + "/" + std::to_string(v.denominator);
}
// One line per tile, with "-" for a tile that has no previous figure. Breakdowns and drills are
// not part of the line, so a difference there would go unnoticed.
std::vector<std::string> Figures(const calc::Dashboard& d) {
  std::vector<std::string> out;
  for (const calc::Tile& t : d.tiles) {
    std::string line = t.key + " " + Shown(t.current) + " ";
    line += t.previous ? Shown(*t.previous) : "-";
    line += " " + std::to_string(t.series.size()) + " " + t.trend;
    out.push_back(std::move(line));
  }
  return out;
}

// Each comparing dashboard reads the previous period on a second connection: more callers at
// once than the pool has connections must all finish, each with the answer one alone gets.
TEST_P(DashboardServiceTest, MoreDashboardsAtOnceThanConnectionsAllAnswerAlike) {
  auth::Principal owner = As(auth::Role::kOwner);
  const std::vector<std::string> alone =
      Figures(svc_->Dashboard(ctx_, &owner, marina_.ID(), March()));
  ASSERT_FALSE(alone.empty());
  // Each caller reads at least the current and the previous period of the tiles that are not
  // money, in separate transactions, so twelve callers open 24 or more.
  constexpr int kCallers = 12;
  // Sized before the threads start, and each thread writes to its own index only, so no lock is
  // needed.
  std::vector<std::vector<std::string>> got(kCallers);
  std::vector<std::string> failed(kCallers);
  {
    // The inner block ends by joining the threads, as a jthread does on destruction, so the
    // results are complete before they are checked.
    std::vector<std::jthread> callers;
    for (int i = 0; i < kCallers; ++i) {
      callers.emplace_back([&, i] {
        // An exception leaving the thread would end the whole test program; its message is kept
        // and reported by index instead.
        try {
          got[i] = Figures(svc_->Dashboard(ctx_, &owner, marina_.ID(), March()));
        } catch (const std::exception& e) {
          failed[i] = e.what();
        }
      });
    }
  }
  for (int i = 0; i < kCallers; ++i) {
    EXPECT_EQ(failed[i], "") << i;
    EXPECT_EQ(got[i], alone) << i;
  }
}

// Most requests here break more than one rule, and the message tells which check came first. An
// empty string means the comparison was answered.
TEST_P(DashboardServiceTest, CompareChecksInOrder) {
  auth::Principal office = As(auth::Role::kOffice);
  auth::Principal dock = As(auth::Role::kDock);
  auto compare = [&](const auth::Principal& who, std::string indicator,
                     std::optional<int64_t> years) -> std::string {
    try {
      svc_->Compare(ctx_, &who, marina_.ID(),
                    ComparisonParams{.indicator = std::move(indicator),
                                     .from = Date::FromCivil(2025, 3, 1),
                                     .to = Date::FromCivil(2025, 3, 31),
                                     .years_back = years});
    } catch (const Error& e) {
      return e.what();
    }
    return "";
  };
  // Unknown key and too many years besides, but missing access wins.
  EXPECT_EQ(compare(dock, "no_such", 9), "auth: forbidden");
  // The key exists, but its tile has no series, which is refused like an unknown one and ahead of
  // the years.
  EXPECT_EQ(compare(office, "receivables_open", 9), "report: unknown indicator");
  // A known indicator of money: the second access check refuses it before the 9 years are looked
  // at.
  EXPECT_EQ(compare(office, "production", 9), "auth: forbidden");
  // Six is the first value beyond the limit of five.
  EXPECT_EQ(compare(office, "occupancy", 6), "report: invalid filter years_back");
  EXPECT_EQ(compare(office, "arrivals", std::nullopt), "");
  calc::Comparison c = svc_->Compare(ctx_, &office, marina_.ID(),
                                     ComparisonParams{.indicator = "occupancy",
                                                      .from = Date::FromCivil(2025, 3, 1),
                                                      .to = Date::FromCivil(2025, 3, 31),
                                                      .years_back = 0,
                                                      .align = "weekday"});
  // A given 0 is treated like a missing value and becomes one year.
  EXPECT_EQ(c.years_back, 1);
  EXPECT_EQ(c.unit, "bp");
  EXPECT_EQ(c.granularity, "day");
  // By weekday the period moves back 52 whole weeks, 364 days: Saturday 1 March 2025 is set
  // against Saturday 2 March 2024.
  EXPECT_EQ(c.previous.from, Date::FromCivil(2025, 3, 1).AddDays(-364));
  // The request named no dimension, so these are the tile's own fixed parameters; the period is
  // not among them.
  EXPECT_EQ(c.filters, (std::map<std::string, std::string>{
                           {"family", "berth"}, {"map_kind", "water"}, {"variant", "physical"}}));
  EXPECT_EQ(c.series.size(), 31u);
}

}  // namespace
}  // namespace vorlo::report
