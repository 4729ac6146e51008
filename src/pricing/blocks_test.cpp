// Stay blocks and splits, through whole quotes.
#include <gtest/gtest.h>

#include "pricing/quote.h"
#include "pricing/test_fixture.h"

namespace vorlo::pricing {
namespace {

using testing::Base;
using testing::D;
using testing::Failure;

// One expected block. Its end may lie after the departure, while nights counts only those within
// the stay.
struct WantBlock {
  std::string from, to;
  int64_t nights;
  int64_t base;
};

// One stay with its price list and the expected outcome. A case with an error is checked for that
// error alone, so its blocks and split fields stay empty.
struct SplitCase {
  std::string name;
  std::string contract_type;
  std::string arrival, departure;
  std::string split;  // under the contract type; "*" prefix puts it under "*"
  std::optional<DateRange> window;
  std::vector<Rule> rules;
  std::vector<WantBlock> blocks;
  std::string split_code;
  std::map<std::string, std::string> split_params;
  std::string error;
};

TEST(BerthBlocks, Splits) {
  // A week at 6000 beats seven nights at 7000 but only equals six nights, and a month at 20000 is
  // too dear for the short stays searched below.
  const std::vector<Rule> nwm = {Base("n", "berth", "night", 1000), Base("w", "berth", "week", 6000),
                                 Base("m", "berth", "month", 20000)};
  // At 5000 the week is cheaper than six single nights at 6000, so the search should pick it
  // although it ends one day after the departure.
  const std::vector<Rule> cheap_week = {Base("n", "berth", "night", 1000),
                                        Base("w", "berth", "week", 5000),
                                        Base("m", "berth", "month", 20000)};
  // Both dates are inclusive, which makes 214 nights, so the season price of 214000 comes to 1000
  // a night and 31 nights to 31000.
  const DateRange window{D("2025-04-01"), D("2025-10-31")};
  // Prices are chosen to divide without a remainder: 62000 over a 31-night month is 2000 a night,
  // and 365000 over a year is 1000, so 184 nights cost 184000. Consecutive blocks meet at the same
  // date, since each end is exclusive.
  const SplitCase cases[] = {
      {"nightly exact", "transit", "2025-05-01", "2025-05-04", "", {}, nwm,
       {{"2025-05-01", "2025-05-02", 1, 1000}, {"2025-05-02", "2025-05-03", 1, 1000},
        {"2025-05-03", "2025-05-04", 1, 1000}},
       "split.exact", {{"unit", "night"}, {"count", "3"}}, ""},
      {"months from the 31st", "monthly", "2025-01-31", "2025-03-31", "", {},
       {Base("m", "berth", "month", 62000)},
       {{"2025-01-31", "2025-02-28", 28, 62000}, {"2025-02-28", "2025-03-31", 31, 62000}},
       "split.exact", {{"unit", "month"}, {"count", "2"}}, ""},
      {"pro rata month", "monthly", "2025-01-10", "2025-03-20", "", {},
       {Base("m", "berth", "month", 62000)},
       {{"2025-01-10", "2025-02-10", 31, 62000}, {"2025-02-10", "2025-03-10", 28, 62000},
        {"2025-03-10", "2025-03-20", 10, 20000}},
       "split.pro_rata",
       {{"unit", "month"}, {"nights", "10"}, {"unit_nights", "31"}, {"unit_cents", "62000"}}, ""},
      {"whole months", "monthly", "2025-01-10", "2025-03-20", "whole_months", {},
       {Base("m", "berth", "month", 62000)},
       {{"2025-01-10", "2025-02-10", 31, 62000}, {"2025-02-10", "2025-03-10", 28, 62000},
        {"2025-03-10", "2025-04-10", 10, 62000}},
       "split.whole_months", {{"months", "3"}}, ""},
      {"short annual", "annual", "2025-03-01", "2025-09-01", "", {},
       {Base("y", "berth", "year", 365000)},
       {{"2025-03-01", "2025-09-01", 184, 184000}},
       "split.pro_rata",
       {{"unit", "year"}, {"nights", "184"}, {"unit_nights", "365"}, {"unit_cents", "365000"}}, ""},
      {"annual across a leap day", "annual", "2023-06-01", "2024-06-01", "", {},
       {Base("y", "berth", "year", 366000)},
       {{"2023-06-01", "2024-06-01", 366, 366000}},
       "split.exact", {{"unit", "year"}, {"count", "1"}}, ""},
      {"exact season", "seasonal", "2025-04-01", "2025-11-01", "", window,
       {Base("s", "berth", "season", 214000)},
       {{"2025-04-01", "2025-11-01", 214, 214000}},
       "split.exact", {{"unit", "season"}, {"count", "1"}}, ""},
      {"season pro rata", "seasonal", "2025-05-01", "2025-06-01", "", window,
       {Base("s", "berth", "season", 214000)},
       {{"2025-05-01", "2025-06-01", 31, 31000}},
       "split.pro_rata",
       {{"unit", "season"}, {"nights", "31"}, {"unit_nights", "214"}, {"unit_cents", "214000"}},
       ""},
      {"season without window", "seasonal", "2025-05-01", "2025-06-01", "", {},
       {Base("s", "berth", "season", 214000)}, {}, "", {}, "no_price:unit_missing"},
      {"best of 9 nights", "transit", "2025-05-01", "2025-05-10", "*best_combination", {}, nwm,
       {{"2025-05-01", "2025-05-08", 7, 6000}, {"2025-05-08", "2025-05-09", 1, 1000},
        {"2025-05-09", "2025-05-10", 1, 1000}},
       "split.best", {{"blocks", "3"}}, ""},
      {"week past departure", "transit", "2025-05-01", "2025-05-07", "best_combination", {},
       cheap_week, {{"2025-05-01", "2025-05-08", 6, 5000}}, "split.best", {{"blocks", "1"}}, ""},
      {"exact months not searched", "monthly", "2025-01-31", "2025-03-31", "*best_combination",
       {}, nwm,
       {{"2025-01-31", "2025-02-28", 28, 20000}, {"2025-02-28", "2025-03-31", 31, 20000}},
       "split.exact", {{"unit", "month"}, {"count", "2"}}, ""},
      {"best without any price", "transit", "2025-05-01", "2025-05-03", "best_combination", {},
       {Base("y", "berth", "year", 1)}, {}, "", {}, "no_price:no_rule"},
      {"leap day night", "transit", "2024-02-28", "2024-03-01", "", {},
       {Base("n", "berth", "night", 1000)},
       {{"2024-02-28", "2024-02-29", 1, 1000}, {"2024-02-29", "2024-03-01", 1, 1000}},
       "split.exact", {{"unit", "night"}, {"count", "2"}}, ""},
  };
  // Each case starts from a new catalog, so a split rule or window set for one cannot carry over
  // to the next.
  for (const auto& c : cases) {
    Catalog cat = testing::BaseCatalog();
    // The earliest case arrives on 2023-06-01, so the list has to be valid from before that date.
    cat.price_list.valid_from = D("2023-01-01");
    if (!c.split.empty()) {
      // The marker selects the fallback key and is cut off before the rule is stored; without it
      // the rule goes under the contract type itself, which takes precedence.
      if (c.split[0] == '*') {
        cat.price_list.settings.split["*"] = c.split.substr(1);
      } else {
        cat.price_list.settings.split[c.contract_type] = c.split;
      }
    }
    cat.price_list.settings.season_window = c.window;
    cat.rules = c.rules;
    Input in = testing::Stay(c.contract_type, c.arrival, c.departure);
    if (!c.error.empty()) {
      EXPECT_EQ(Failure([&] { Quote(in, cat); }), c.error) << c.name;
      continue;
    }
    Breakdown b = Quote(in, cat);
    const auto& got = b.lines.at(0).blocks;
    // This has to be an assertion that stops the test, because the loop below indexes both lists
    // with the same i.
    ASSERT_EQ(got.size(), c.blocks.size()) << c.name;
    int64_t sum = 0;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].from.String(), c.blocks[i].from) << c.name << " block " << i;
      EXPECT_EQ(got[i].to.String(), c.blocks[i].to) << c.name << " block " << i;
      EXPECT_EQ(got[i].nights, c.blocks[i].nights) << c.name << " block " << i;
      EXPECT_EQ(got[i].base.value(), c.blocks[i].base) << c.name << " block " << i;
      sum += c.blocks[i].base;
    }
    // The line's base must equal the sum of its blocks' bases, including any pro rata block.
    EXPECT_EQ(b.lines[0].base.value(), sum) << c.name;
    // Every split path leaves exactly one trace step, so a second one fails inside the loop and a
    // missing one fails after it.
    bool found = false;
    for (const auto& t : b.trace) {
      if (t.code.rfind("split.", 0) != 0) continue;
      EXPECT_FALSE(found) << c.name << ": one split step only";
      found = true;
      EXPECT_EQ(t.code, c.split_code) << c.name;
      EXPECT_EQ(t.params, c.split_params) << c.name;
      EXPECT_EQ(t.line, 0);
      EXPECT_EQ(t.block, -1);
    }
    EXPECT_TRUE(found) << c.name;
  }
}

// Covers the longest stay accepted. With three units tried per night the search prices 10980
// candidate blocks, whereas trying every sequence of units would never finish.
TEST(BerthBlocks, LongBestCombinationStaysLinear) {
  Catalog cat = testing::BaseCatalog();
  // A stay of 3660 nights from 2025-01-01 departs on 2035-01-09, so the list must stay valid into
  // 2035.
  cat.price_list.valid_to = D("2035-12-31");
  cat.price_list.settings.split["transit"] = "best_combination";
  cat.rules = {Base("n", "berth", "night", 1000), Base("w", "berth", "week", 6000),
               Base("m", "berth", "month", 20000)};
  Input in = testing::Stay("transit", "2025-01-01", "2025-01-01");
  // The departure is set here from the night count, replacing the one given to Stay.
  in.departure = in.arrival.AddDays(3660);
  Breakdown b = Quote(in, cat);
  EXPECT_EQ(b.nights, 3660);
  int64_t nights = 0;
  // Blocks count only nights within the stay, so the sum matches its length even if the last block
  // ends later.
  for (const auto& bl : b.lines[0].blocks) nights += bl.nights;
  EXPECT_EQ(nights, 3660);
  // One night more must be refused, which pins the limit at exactly 3660.
  in.departure = in.arrival.AddDays(3661);
  EXPECT_EQ(Failure([&] { Quote(in, cat); }), "departure/too_many_nights");
}

}  // namespace
}  // namespace vorlo::pricing
