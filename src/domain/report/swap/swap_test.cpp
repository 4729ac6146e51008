#include "domain/report/swap/swap.h"

#include <gtest/gtest.h>

namespace vorlo::report::swap {
namespace {

using calendar::Date;

Date SwDay(int d) { return calendar::Parse("2025-07-01").AddDays(d - 1); }

Berth SwBerth(std::string id, int64_t length, int64_t width, std::string map = "m1") {
  geo::fit::Target t;
  t.kind = "berth";
  t.length = t.max_loa = length;
  t.width = t.max_beam = width;
  return Berth{id, "C-" + id, std::move(map), t};
}

Alloc SwAlloc(std::string id, std::string berth, int64_t loa, int64_t beam, bool listed,
              int first = 1, int nights = 3, std::string map = "m1") {
  Alloc a;
  a.id = std::move(id);
  a.berth_id = std::move(berth);
  a.map_id = std::move(map);
  a.kind = "transit";
  for (int i = 0; i < nights; ++i) a.nights.push_back(SwDay(first + i));
  a.vessel.loa = loa;
  a.vessel.beam = beam;
  a.listed = listed;
  a.vessel_id = "v-" + a.id;
  return a;
}

// A big berth with a small boat and a small berth with a boat whose rectangle exceeds it:
// swapping them shrinks the empty area by 60000 cm² a night.
SuggestInput SwPair(bool listed_small, bool listed_big) {
  SuggestInput in;
  in.berths = {SwBerth("big", 1600, 500), SwBerth("small", 1100, 400)};
  in.allocs = {SwAlloc("s", "big", 1000, 350, listed_small),
               SwAlloc("t", "small", 1250, 400, listed_big)};
  in.berths[1].target.max_loa = 1300;
  for (const Alloc& a : in.allocs) {
    for (Date d : a.nights) in.occupied[a.berth_id][d] = a.id;
  }
  in.today = SwDay(1);
  return in;
}

TEST(Swap, OnePairOneCandidateAndNeverTwoUnlisted) {
  auto [both, cut] = Suggest(SwPair(true, true));
  ASSERT_EQ(both.size(), 1u);
  EXPECT_FALSE(cut);
  const calc::WasteSuggestion& s = both[0];
  EXPECT_EQ(s.kind, "swap");
  EXPECT_EQ(s.allocation_ids, (std::vector<std::string>{"s", "t"}));
  EXPECT_EQ(s.from_berths[0].code, "C-big");
  EXPECT_EQ(s.to_berths[0].code, "C-small");
  // before: (800000 − 350000)·3 + 0; after: (440000 − 350000)·3 + (800000 − 500000)·3
  EXPECT_EQ(s.gain_cm2_nights, 180000);
  EXPECT_EQ(s.waste_before_bp, 3629);  // 1350000 / 3720000
  EXPECT_EQ(s.waste_after_bp, 3145);   // 1170000 / 3720000
  EXPECT_EQ(Suggest(SwPair(false, true)).first.size(), 1u);
  EXPECT_TRUE(Suggest(SwPair(false, false)).first.empty());
}

TEST(Swap, MapsBerthsAndThirdAllocationsBlock) {
  SuggestInput other_map = SwPair(true, true);
  other_map.berths[1].map_id = "m2";
  other_map.allocs[1].map_id = "m2";
  EXPECT_TRUE(Suggest(other_map).first.empty());

  SuggestInput same_berth = SwPair(true, true);
  same_berth.allocs[1].berth_id = "big";
  same_berth.allocs[1].nights = {SwDay(10)};
  same_berth.occupied.erase("small");
  same_berth.occupied["big"][SwDay(10)] = "t";
  // No swap on one berth; s may still move to the small berth, now free.
  for (const auto& s : Suggest(same_berth).first) EXPECT_EQ(s.kind, "move");

  // A third allocation (a hold, say) takes the small berth on a night of s.
  SuggestInput blocked = SwPair(true, true);
  blocked.occupied["small"][SwDay(2)] = "third";
  EXPECT_TRUE(Suggest(blocked).first.empty());

  SuggestInput closed = SwPair(true, true);
  closed.closed["big"] = {SwDay(2)};
  EXPECT_TRUE(Suggest(closed).first.empty());

  SuggestInput owner = SwPair(true, true);
  owner.allocs[1].kind = "owner";
  EXPECT_TRUE(Suggest(owner).first.empty());
}

TEST(Swap, SwapsComeBeforeMovesOnEqualGain) {
  // A free berth of 740000 cm² takes s by a move that gains as much as the swap: both share
  // s, so only the swap is chosen.
  SuggestInput in = SwPair(true, false);
  in.berths.push_back(SwBerth("free", 1480, 500));
  auto [out, cut] = Suggest(in);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].kind, "swap");
  EXPECT_EQ(out[0].gain_cm2_nights, 180000);

  // Without the swap partner the move stands alone.
  in.allocs.pop_back();
  in.berths.erase(in.berths.begin() + 1);
  in.occupied.erase("small");
  auto [moves, cut2] = Suggest(in);
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(moves[0].kind, "move");
  EXPECT_EQ(moves[0].allocation_ids, (std::vector<std::string>{"s"}));
  EXPECT_EQ(moves[0].to_berths[0].id, "free");
  EXPECT_EQ(moves[0].gain_cm2_nights, 180000);
}

TEST(Swap, SixtyDisjointCandidatesGiveFiftyAndTheFlag) {
  for (int pairs : {60, 50}) {
    SuggestInput in;
    for (int i = 0; i < pairs; ++i) {
      std::string map = "m" + std::to_string(i);
      std::string big = "big" + std::to_string(i), small = "small" + std::to_string(i);
      in.berths.push_back(SwBerth(big, 1600, 500, map));
      in.berths.push_back(SwBerth(small, 1100, 400, map));
      in.allocs.push_back(SwAlloc("s" + std::to_string(i), big, 1000, 350, true, 1, 3, map));
      in.allocs.push_back(SwAlloc("t" + std::to_string(i), small, 1250, 400, false, 1, 3, map));
      in.berths.back().target.max_loa = 1300;
    }
    for (const Alloc& a : in.allocs) {
      for (Date d : a.nights) in.occupied[a.berth_id][d] = a.id;
    }
    auto [out, cut] = Suggest(in);
    EXPECT_EQ(out.size(), 50u) << pairs;
    EXPECT_EQ(cut, pairs == 60) << pairs;
  }
}

}  // namespace
}  // namespace vorlo::report::swap
