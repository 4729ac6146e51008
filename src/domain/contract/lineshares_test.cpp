/*
 * Checks the split of a total over contract lines. A table of cases runs through WithLineShares
 * and compares the resulting amounts line by line, with and without a breakdown. A second test
 * calls AddShares directly on one vector, so each of its steps builds on the amounts left by the
 * step before.
 */
#include "domain/contract/lineshares.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorlo::contract {
namespace {

// The stored amount of -1 would show up in the results if it leaked into a share, and it lets the
// test see that the input was not changed.
store::ContractLine ShareLine(std::string kind, std::string item, std::string resource_type) {
  store::ContractLine l;
  l.line_kind = std::move(kind);
  l.item_id = std::move(item);
  l.resource_type = std::move(resource_type);
  l.amount_cents = -1;  // stored amounts are ignored
  return l;
}

// Sets only the three fields the split reads: kind, item and gross.
pricing::Line Gross(std::string kind, std::string item, int64_t cents) {
  pricing::Line l;
  l.kind = std::move(kind);
  l.item_id = std::move(item);
  l.gross = money::Cents(cents);
  return l;
}

// An empty `breakdown` stands for a contract without one and reaches WithLineShares as a null
// pointer, which differs from a breakdown with no lines.
struct ShareCase {
  std::string name;
  std::vector<store::ContractLine> lines;
  std::optional<std::vector<pricing::Line>> breakdown;
  int64_t total;
  std::vector<int64_t> want;
};

TEST(ContractLineSharesTest, Shares) {
  const auto berth = ShareLine("resource", "", "berth");
  const auto area = ShareLine("resource", "", "dynamic_area");
  const auto land = ShareLine("resource", "", "land_resource");
  const auto water = ShareLine("service", "item-water", "");
  // Odd cents go to the earlier line on a tie: 10001 over two equal placements gives 5001 and
  // 5000. The negative case has 30000 booked against a total of 29997, so -3 is split as -2 and
  // -1, giving 19998 and 9999.
  const std::vector<ShareCase> cases = {
      {"berth and service by item", {berth, water},
       std::vector{Gross("berth", "item-moor", 90000), Gross("service", "item-water", 10000)},
       100000, {90000, 10000}},
      {"unknown item goes to the placement", {berth, water},
       std::vector{Gross("berth", "item-moor", 90000), Gross("service", "item-other", 10000)},
       100000, {100000, 0}},
      {"two placements share the berth fee", {area, area},
       std::vector{Gross("berth", "item-moor", 10001)}, 10001, {5001, 5000}},
      {"difference weighted by the shares", {berth, water},
       std::vector{Gross("berth", "", 20000), Gross("service", "item-water", 10000)}, 30003,
       {20002, 10001}},
      {"no snapshot: equal parts", {berth, water, water}, std::nullopt, 10000,
       {3334, 3333, 3333}},
      {"no placement: the first line takes the unassigned", {land, water},
       std::vector{Gross("berth", "", 5000), Gross("included", "", 0),
                   Gross("service", "item-water", 700)},
       5700, {5000, 700}},
      {"negative difference", {berth, water},
       std::vector{Gross("berth", "", 20000), Gross("service", "item-water", 10000)}, 29997,
       {19998, 9999}},
      {"no lines", {}, std::nullopt, 500, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pricing::Breakdown b;
    if (c.breakdown) b.lines = *c.breakdown;
    // `b` lives outside the call, so the pointer to it stays valid while the shares are computed.
    auto out = WithLineShares(c.lines, c.breakdown ? &b : nullptr, c.total);
    std::vector<int64_t> got;
    for (const auto& l : out) got.push_back(l.amount_cents);
    EXPECT_EQ(got, c.want);
    if (!c.lines.empty()) {
      EXPECT_EQ(c.lines[0].amount_cents, -1);  // input untouched
    }
  }
}

TEST(ContractLineSharesTest, AddSharesEdges) {
  std::vector<int64_t> shares = {10, 20, 30};
  AddShares(shares, {}, 5, {});
  AddShares(shares, {0, 1}, 0, {});
  EXPECT_EQ(shares, (std::vector<int64_t>{10, 20, 30}));
  // The odd cent follows the order of the positions, not of the shares: index 2 comes first and
  // gets 3, index 0 gets 2.
  AddShares(shares, {2, 0}, 5, {0, 0});  // zero weights count as equal
  EXPECT_EQ(shares, (std::vector<int64_t>{12, 20, 33}));
  // Index 0 takes all 7 and goes from 12 to 19, while index 1 stays at 20, so no partial split
  // remains.
  AddShares(shares, {0, 1}, 7, {INT64_MAX, INT64_MAX});  // the split overflows
  EXPECT_EQ(shares, (std::vector<int64_t>{19, 20, 33}));
}

}  // namespace
}  // namespace vorlo::contract
