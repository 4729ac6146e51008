/*
 * Checks BuildRights from end to end on one small fixture, whose rows are listed out of order so
 * that the sorting shows. The first test requests the sections in turn and expects the same totals
 * each time; the second changes group_by and looks at the keys and subtotals. A change to the
 * fixture shifts the expected sums in both.
 */
#include "domain/report/calc/rights.h"

#include <gtest/gtest.h>

namespace vorlo::report::calc {
namespace {

using money::Cents;

Date RightsDay(const char* s) { return calendar::Parse(s); }

RightsInput RightsFixture() {
  RightsInput in;
  // Right r1 on A1 with two holders; k1 also holds r2 on B1.
  in.holders = {{"r2", "b2", "B1", "k1", 1000},
                {"r1", "b1", "A1", "k2", 400},
                {"r1", "b1", "A1", "k1", 600}};
  // Both charges share a day, and the higher number comes first, so the tie must be broken by
  // number. The second has no right but still counts in the totals.
  in.charges = {{"c1", "H2", "r1", "k1", RightsDay("2026-03-05"), Cents(10000), Cents(4000), Cents(1000)},
                {"c2", "H1", "", "k2", RightsDay("2026-03-05"), Cents(500), Cents(0), Cents(0)}};
  // The row on C1 has neither right nor customer, which makes its 200 the marina's share. The run2
  // row is listed last but has the earliest date.
  in.allotments = {{"run1", "advance", "Pulizie", "b1", "A1", "r1", "k1", RightsDay("2026-04-01"),
                    Cents(300)},
                   {"run1", "advance", "Pulizie", "b3", "C1", "", "", RightsDay("2026-04-01"),
                    Cents(200)},
                   {"run2", "balance", "Luce", "b1", "A1", "r1", "k1", RightsDay("2026-03-20"),
                    Cents(-50)}};
  // The revenue and the credit fall on the same day, leaving their ids to decide the order.
  in.mandates = {{"revenue", "x1", "m1", "r1", RightsDay("2026-03-31"), Cents(9000), "mandate"},
                 {"credit", "p1", "m1", "r1", RightsDay("2026-03-31"), Cents(6300), "payment"},
                 {"payout", "f1", "m1", "r1", RightsDay("2026-04-02"), Cents(100), "refund"}};
  in.names = {{"k1", "Bianchi"}, {"k2", "Azzurri"}};
  return in;
}

TEST(BuildRights, SectionsAndTotals) {
  RightsResult res = BuildRights(RightsFixture());
  ASSERT_EQ(res.records.size(), 3u);
  // Holders by berth code, right, then name: Azzurri before Bianchi on A1.
  EXPECT_EQ(res.records[0].holder_name, "Azzurri");
  EXPECT_EQ(res.records[1].holder_id, "k1");
  EXPECT_EQ(res.records[1].right_number, "A1");
  EXPECT_EQ(res.records[1].ref, (Ref{"right", "r1", "A1"}));
  EXPECT_EQ(res.records[2].berth_code, "B1");
  // Values follow the field order of RightsTotals. Berths is 2 because b3 appears on an allotment
  // alone; the residual is 5000 + 500.
  const RightsTotals want{2,          2,          2,         Cents(10500), Cents(4000),
                          Cents(5500), Cents(500), Cents(-50), Cents(200), Cents(9000),
                          Cents(6400)};
  EXPECT_EQ(res.totals, want);

  RightsInput in = RightsFixture();
  in.section = "charges";
  RightsResult charges = BuildRights(in);
  ASSERT_EQ(charges.records.size(), 2u);
  EXPECT_EQ(charges.records[0].number, "H1");  // same day, by number
  EXPECT_EQ(charges.records[1].residual, Cents(5000));
  EXPECT_EQ(charges.records[1].date, RightsDay("2026-03-05"));
  // The requested section changes the records, not the totals.
  EXPECT_EQ(charges.totals, want);

  in.section = "mandates";
  RightsResult moves = BuildRights(in);
  ASSERT_EQ(moves.records.size(), 3u);
  // The revenue links to its mandate but sorts by its own row: "x1" after "p1".
  EXPECT_EQ(moves.records[0].ref, (Ref{"payment", "p1", ""}));
  EXPECT_EQ(moves.records[1].ref, (Ref{"mandate", "m1", ""}));
  EXPECT_EQ(moves.records[2].kind, "payout");
  EXPECT_TRUE(moves.records[1].holder_id.empty());

  in.section = "allotments";
  RightsResult allot = BuildRights(in);
  ASSERT_EQ(allot.records.size(), 3u);
  // 20 March precedes 1 April, whatever the run ids.
  EXPECT_EQ(allot.records[0].run_id, "run2");
  EXPECT_EQ(allot.records[1].berth_code, "A1");  // run1: A1 before C1
  EXPECT_EQ(allot.records[2].ref, (Ref{"common_charge_run", "run1", "advance"}));
}

TEST(BuildRights, Groups) {
  RightsInput in = RightsFixture();
  in.group_by = "holder";
  RightsResult by_holder = BuildRights(in);
  ASSERT_EQ(by_holder.groups.size(), 3u);
  EXPECT_EQ(by_holder.groups[0].key, "k1");
  EXPECT_EQ(by_holder.groups[0].totals.rights, 2);
  EXPECT_EQ(by_holder.groups[0].totals.charges_issued, Cents(10000));
  // The 9000 of revenue is on right r1, which k1 holds, yet mandate moves join no holder group.
  EXPECT_EQ(by_holder.groups[0].totals.mandate_revenue, Cents(0));
  EXPECT_EQ(by_holder.groups[2].key, "none");
  EXPECT_EQ(by_holder.groups[2].totals.marina_share, Cents(200));

  in.group_by = "item";
  RightsResult by_item = BuildRights(in);
  ASSERT_EQ(by_item.groups.size(), 2u);
  EXPECT_EQ(by_item.groups[0].key, "Luce");
  EXPECT_EQ(by_item.groups[1].totals.rights, 0);
  // Both advance rows of run1 share the item: 300 + 200.
  EXPECT_EQ(by_item.groups[1].totals.advance, Cents(500));

  in.group_by = "month";
  RightsResult by_month = BuildRights(in);
  ASSERT_EQ(by_month.groups.size(), 2u);
  EXPECT_EQ(by_month.groups[0].key, "2026-03");
  EXPECT_EQ(by_month.groups[0].totals.holders, 0);  // holder records have no date
  // March holds the credit of 6300; the payout of 100 falls in April.
  EXPECT_EQ(by_month.groups[0].totals.mandate_payout, Cents(6300));

  // This report has no weekly grouping, so an unknown key gives no groups rather than an error.
  in.group_by = "week";
  EXPECT_TRUE(BuildRights(in).groups.empty());
  EXPECT_TRUE(BuildRights(RightsInput{}).records.empty());
}

}  // namespace
}  // namespace vorlo::report::calc
