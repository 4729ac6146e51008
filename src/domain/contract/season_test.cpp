/*
 * Checks against a database which day SeasonEnd returns for a given start. The tests store price
 * lists with AddList and ask through End, and both use the fixture's marina_, so they work on the
 * same marina unless a test swaps it. The cases fix three rules: a list counts when its validity
 * holds the start and its types include seasonal, the first such list decides alone, and the
 * answer is the day after its window closes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "domain/contract/inputs.h"
#include "domain/event/testing_test.h"
#include "pricing/stored_json.h"
#include "store/price_lists.h"

namespace vorlo::contract {
namespace {

calendar::Date SeasonDay(const char* text) { return calendar::Parse(text); }

class ContractSeasonEndTest : public event::testing::DBTest {
 protected:
  // An active list valid from..to for `types`, with a season window when given.
  void AddList(std::string code, const char* from, const char* to, std::vector<std::string> types,
               const char* window_from, const char* window_to, std::string raw_settings = "") {
    store::PriceList l;
    l.id = store::NewID();
    l.marina_id = marina_.ID();
    l.code = std::move(code);
    l.name = store::JSON(R"({"it":"Listino"})");
    l.status = "active";
    l.valid_from = SeasonDay(from);
    l.valid_to = SeasonDay(to);
    l.contract_types = store::Strings(std::move(types));
    pricing::ListSettings settings;
    if (window_from != nullptr) {
      settings.season_window = pricing::DateRange{SeasonDay(window_from), SeasonDay(window_to)};
    }
    // A non-empty raw_settings replaces the whole settings document, so the window arguments then
    // have no effect.
    l.settings = store::JSON(raw_settings.empty() ? pricing::ToJSON(settings) : raw_settings);
    l.activated_at = now_;
    l.content_sha256 = std::string(64, 'a');
    l.created_at = now_;
    l.updated_at = now_;
    store::InsertPriceList(ctx_, db(), marina_, l);
  }

  std::optional<calendar::Date> End(const char* start) {
    return SeasonEnd(ctx_, db(), marina_, SeasonDay(start));
  }
};
VORLO_DB_SUITE(ContractSeasonEndTest);

TEST_P(ContractSeasonEndTest, TheFirstSeasonalListHoldingTheStartDecides) {
  EXPECT_EQ(End("2025-05-01"), std::nullopt);  // no lists

  AddList("TRANSIT", "2025-01-01", "2025-12-31", {"transit"}, "2025-04-01", "2025-08-31");
  // The start lies inside this list's validity and window, so a search that ignored the types
  // would answer 2025-09-01.
  EXPECT_EQ(End("2025-05-01"), std::nullopt);  // not seasonal

  AddList("SEASON", "2025-01-01", "2025-12-31", {"seasonal", "annual"}, "2025-04-01",
          "2025-09-30");
  EXPECT_EQ(End("2025-05-01"), SeasonDay("2025-10-01"));
  // The window's last day is still a valid start: the end is exclusive, so one night remains.
  EXPECT_EQ(End("2025-09-30"), SeasonDay("2025-10-01"));
  EXPECT_EQ(End("2025-10-05"), std::nullopt);  // the window ended before the start
  EXPECT_EQ(End("2026-05-01"), std::nullopt);  // outside every validity
}

TEST_P(ContractSeasonEndTest, AListWithoutAWindowEndsTheSearch) {
  AddList("A-NOWINDOW", "2025-01-01", "2025-06-30", {"seasonal"}, nullptr, nullptr);
  AddList("B-WINDOW", "2025-02-01", "2025-12-31", {"seasonal"}, "2025-04-01", "2025-09-30");
  EXPECT_EQ(End("2025-05-01"), std::nullopt);  // the earlier list decides
  // A-NOWINDOW ran out on 30 June, so B-WINDOW is now the first list holding the start.
  EXPECT_EQ(End("2025-07-01"), SeasonDay("2025-10-01"));
}

TEST_P(ContractSeasonEndTest, OtherMarinasDoNotCount) {
  store::MarinaScope mine = marina_;
  // AddList takes both the scope and the row's marina id from marina_. The swap must be undone
  // before End, which reads marina_ too.
  marina_ = other_;
  AddList("SEASON", "2025-01-01", "2025-12-31", {"seasonal"}, "2025-04-01", "2025-09-30");
  marina_ = mine;
  EXPECT_EQ(End("2025-05-01"), std::nullopt);
}

}  // namespace
}  // namespace vorlo::contract
