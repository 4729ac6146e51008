/*
 * Checks the yard calculations from input to result: hour rounding and allowed groupings first,
 * then the hours, load, margin and lifting views. The tests fill a YardInput by hand, run
 * BuildYard and compare sorted records, totals, groups and daily facts with worked figures. Within
 * a test one input is reused and altered step by step, so a filter or grouping set earlier still
 * acts on later calls until it is overwritten.
 */
#include "domain/report/calc/yard.h"

#include <gtest/gtest.h>

namespace vorlo::report::calc {
namespace {

Date YDay(const char* s) { return calendar::Parse(s); }

// Both ends belong to the period: with 2 to 3 March an entry of 3 March counts and one of 4 March
// does not.
YardInput YPeriod(const char* from, const char* to, std::string view) {
  YardInput in;
  in.from = YDay(from);
  in.to = YDay(to);
  in.view = std::move(view);
  return in;
}

YardOrder YOrder(std::string id, std::string number, std::string status, int64_t revenue,
                 int64_t cost) {
  // The order starts inactive and without an invoice date, so unless open_only is set a test must
  // mark it active or invoice it inside the period for it to appear.
  YardOrder o;
  o.id = std::move(id);
  o.number = std::move(number);
  o.status = std::move(status);
  o.billing_mode = "actual";
  o.created_on = YDay("2026-01-10");
  o.revenue = Cents(revenue);
  o.cost = Cents(cost);
  o.quote_net = Cents(9000);
  o.hours_milli = 1500;
  return o;
}

TEST(YardCalc, CapacityAndGroupings) {
  struct Case {
    int64_t minutes, absent, want;
  };
  // Milli-hours are minutes × 1000 / 60: 1 minute gives 16.67 and rounds to 17, 2 give 33.33 and
  // round to 33. An absence of 500 against 480 minutes stops at 0 instead of going negative.
  for (const Case& c : {Case{480, 0, 8000}, Case{450, 0, 7500}, Case{1, 0, 17}, Case{2, 0, 33},
                        Case{480, 500, 0}, Case{0, 0, 0}, Case{960, 0, 16000},
                        Case{480, 120, 6000}, Case{25, 0, 417}}) {
    EXPECT_EQ(YardCapacityMilli(c.minutes, c.absent), c.want) << c.minutes << "-" << c.absent;
  }
  EXPECT_TRUE(YardGroupAllowed("hours", "week"));
  EXPECT_FALSE(YardGroupAllowed("hours", "bay"));
  EXPECT_FALSE(YardGroupAllowed("margins", "employee"));
  EXPECT_FALSE(YardGroupAllowed("x", "status"));
  YardRecord r;
  EXPECT_EQ(YardQualKeys(r), std::vector<std::string>{"none"});
  r.qualifications = {"A", "B"};
  EXPECT_EQ(YardQualKeys(r), (std::vector<std::string>{"A", "B"}));
  r.qualification_id = "Q";
  EXPECT_EQ(YardQualKeys(r), std::vector<std::string>{"Q"});
}

TEST(YardCalc, HoursAndLoad) {
  YardInput in = YPeriod("2026-03-02", "2026-03-03", "");
  // The later day is given first, so the check on records[0] proves the sort by date. Totals are
  // 1500 + 2000 = 3500 and 5250 + 7000 = 12250; the third entry would spoil both.
  in.entries = {
      {"e2", YDay("2026-03-03"), "m1", "M1", "Ada Neri", "yard", "o1", "C2026-000001", "w1",
       "PAINT", "", 2000, Cents(7000)},
      {"e1", YDay("2026-03-02"), "m1", "M1", "Ada Neri", "yard", "o1", "C2026-000001", "w1",
       "PAINT", "q1", 1500, Cents(5250)},
      {"e3", YDay("2026-03-04"), "m1", "M1", "Ada Neri", "yard", "o1", "C2026-000001", "", "",
       "", 9999, Cents(1)},  // the day after the period
  };
  in.group_by = "qualification";
  YardBuilt b = BuildYard(in);
  ASSERT_EQ(b.result.records.size(), 2u);
  EXPECT_EQ(b.result.records[0].date, YDay("2026-03-02"));
  EXPECT_EQ(b.result.records[0].ref, (Ref{"work_order", "o1", "C2026-000001"}));
  EXPECT_EQ(b.result.totals.hours_milli, 3500);
  EXPECT_EQ(b.result.totals.cost, OptCents::Of(Cents(12250)));
  ASSERT_EQ(b.result.groups.size(), 2u);
  EXPECT_EQ(b.result.groups[0].key, "none");
  EXPECT_EQ(b.facts.at("yard_hours").at(YDay("2026-03-02")), (Fact{1500, 0}));
  EXPECT_EQ(b.facts.count("yard_margin"), 0u);

  in.view = "load";
  in.group_by = "qualification";
  // The rows end in capacity, assigned and actual. Records come by employee, then date: A on 2
  // March, A on 3 March, then B, although B is given first.
  in.days = {{"m2", "B", "Bo", "yard", {}, YDay("2026-03-02"), 0, 2000, 0},
             {"m1", "A", "Al", "yard", {"q1", "q2"}, YDay("2026-03-03"), 8000, 9000, 7000},
             {"m1", "A", "Al", "yard", {"q1", "q2"}, YDay("2026-03-02"), 6000, 0, 0}};
  b = BuildYard(in);
  const auto& rs = b.result.records;
  ASSERT_EQ(rs.size(), 3u);
  EXPECT_EQ(rs[0].date, YDay("2026-03-02"));
  // 9000 assigned over a capacity of 8000 is 9000 × 10000 / 8000 = 11250 basis points, and
  // assigned above capacity is an overload.
  EXPECT_EQ(rs[1].load_bp, BP::Of(11250));
  EXPECT_EQ(rs[1].overload, true);
  EXPECT_EQ(rs[0].overload, false);
  EXPECT_EQ(rs[2].overload, true);  // capacity 0, 2000 assigned
  EXPECT_FALSE(rs[2].load_bp.ok);
  EXPECT_EQ(rs[2].ref, (Ref{"employee", "m2", "B"}));
  EXPECT_EQ(b.result.totals.capacity, Opt::Of(14000));
  EXPECT_EQ(b.result.totals.assigned, Opt::Of(11000));
  // In the load view this total sums the actual hours, 7000 + 0 + 0, not the assigned ones.
  EXPECT_EQ(b.result.totals.hours_milli, 7000);
  ASSERT_EQ(b.result.groups.size(), 3u);  // none, q1, q2: both days of A in each
  // A's days count in both q1 and q2, so the groups hold 1 + 2 + 2 = 5 records against 3 in all;
  // group totals do not add up to the overall total.
  EXPECT_EQ(b.result.groups[1].totals.records, 2);
  EXPECT_EQ(b.result.groups[0].totals.capacity, Opt::Of(0));
  EXPECT_FALSE(b.result.groups[0].totals.load_bp.ok);

  in.group_by = "bay";
  // Grouping by bay takes the records from bay_days and ignores the employee days still in the
  // input. Bay rows carry no capacity, so that total is unset rather than 0.
  in.bay_days = {{"none", YDay("2026-03-02"), 500}, {"B1", YDay("2026-03-03"), 700}};
  b = BuildYard(in);
  ASSERT_EQ(b.result.records.size(), 2u);
  EXPECT_EQ(b.result.records[0].bay, "B1");
  EXPECT_EQ(b.result.records[0].ref, (Ref{"work_order", "", "B1"}));
  EXPECT_FALSE(b.result.records[0].capacity.ok);
  EXPECT_EQ(b.result.totals.assigned, Opt::Of(1200));
  EXPECT_FALSE(b.result.totals.capacity.ok);

  in.view = "other";
  b = BuildYard(in);
  EXPECT_EQ(b.result.totals.records, 0);
  EXPECT_TRUE(b.result.groups.empty());
}

TEST(YardCalc, MarginsAndTheirFlags) {
  YardInput in = YPeriod("2026-03-01", "2026-03-31", "margins");
  YardOrder open = YOrder("o1", "C2026-000001", "in_progress", 10000, 7500);
  YardOrder loss = YOrder("o2", "C2026-000002", "completed", 0, 5000);
  loss.created_on = YDay("2026-04-01");  // created after the period
  loss.active = true;
  YardOrder late = YOrder("o3", "C2026-000003", "invoiced", 20000, 10000);
  late.invoiced_on = YDay("2026-04-01");
  late.active = true;
  YardOrder billed = YOrder("o4", "C2026-000004", "invoiced", 30000, 10000);
  billed.invoiced_on = YDay("2026-03-15");
  YardOrder gone = YOrder("o5", "C2026-000005", "cancelled", 1, 0);
  gone.active = true;
  YardOrder delivered = YOrder("o6", "C2026-000006", "delivered", 1, 0);
  delivered.by_work_type = {{"w2", "PAINT", Cents(600), Cents(200)},
                            {"w1", "ENG", Cents(400), Cents(100)}};
  delivered.active = true;
  in.orders = {billed, late, loss, open, gone, delivered};

  struct Case {
    bool open_only, invoiced;
    std::vector<std::string> want;
  };
  // Without flags an order counts when it is active or invoiced inside the period, unless
  // cancelled: o4 enters by its invoice of 15 March, o2 despite its later creation. Open only
  // keeps o1 although it is not active; invoiced in period leaves out o3, billed on 1 April.
  for (const Case& c : {Case{false, false, {"o2", "o3", "o4", "o6"}},
                        Case{true, false, {"o1"}}, Case{false, true, {"o4"}}}) {
    in.open_only = c.open_only;
    in.invoiced_in_period = c.invoiced;
    YardBuilt b = BuildYard(in);
    std::vector<std::string> got;
    for (const YardRecord& r : b.result.records) got.push_back(r.work_order_id);
    EXPECT_EQ(got, c.want) << c.open_only << c.invoiced;
    EXPECT_EQ(b.facts.count("yard_margin"), c.invoiced ? 1u : 0u);
  }
  in.open_only = true;
  in.invoiced_in_period = false;
  YardRecord r = BuildYard(in).result.records[0];
  EXPECT_EQ(r.margin, OptCents::Of(Cents(2500)));
  EXPECT_EQ(r.margin_bp, BP::Of(2500));
  EXPECT_EQ(r.delta_net, OptCents::Of(Cents(1000)));
  EXPECT_TRUE(r.date.IsZero());

  in.open_only = false;
  in.group_by = "month";
  YardBuilt b = BuildYard(in);
  EXPECT_FALSE(b.result.records[0].margin_bp.ok);  // revenue 0
  EXPECT_EQ(b.result.records[0].margin, OptCents::Of(Cents(-5000)));
  // Months follow the invoice date, not the creation date: o4 in March, o3 in April, and the
  // uninvoiced o2 and o6 under none.
  ASSERT_EQ(b.result.groups.size(), 3u);
  EXPECT_EQ(b.result.groups[0].key, "2026-03");
  EXPECT_EQ(b.result.groups[2].key, "none");
  EXPECT_EQ(b.result.totals.quote_net, OptCents::Of(Cents(36000)));
  in.invoiced_in_period = true;
  b = BuildYard(in);
  EXPECT_EQ(b.facts.at("yard_margin").at(YDay("2026-03-15")), (Fact{20000, 0}));

  in.invoiced_in_period = false;
  in.view = "margins_by_work_type";
  in.group_by = "work_type";
  in.work_order_id = "o6";
  b = BuildYard(in);
  // One record per work type of o6, with ENG sorted before PAINT against the given order; ENG
  // keeps 300 of 400, which is 7500 basis points.
  ASSERT_EQ(b.result.records.size(), 2u);
  EXPECT_EQ(b.result.records[0].work_type_code, "ENG");
  EXPECT_EQ(b.result.records[0].margin_bp, BP::Of(7500));
  EXPECT_FALSE(b.result.totals.quote_net.ok);
  EXPECT_EQ(b.result.totals.margin, OptCents::Of(Cents(700)));
  EXPECT_EQ(b.result.groups.size(), 2u);
  in.work_type_id = "w2";
  EXPECT_EQ(BuildYard(in).result.records.size(), 1u);
  in.view = "margins";
  in.group_by = "bay";
  // A grouping the view does not allow yields no groups instead of failing.
  EXPECT_TRUE(BuildYard(in).result.groups.empty());
}

TEST(YardCalc, LiftingAgainstTheWindow) {
  YardInput in = YPeriod("2026-03-02", "2026-03-04", "lifting");
  in.window_slots = 48;
  in.equipment = {"t1", "t2"};
  in.bookings = {{"b2", "t1", "TL1", YDay("2026-03-02"), 40, 44, "launch", "done", ""},
                 {"b1", "t1", "TL1", YDay("2026-03-02"), 30, 34, "haul_out", "booked", "o1"},
                 {"b3", "t2", "CR1", YDay("2026-03-03"), 30, 32, "move", "cancelled", ""},
                 {"b4", "t2", "CR1", YDay("2026-03-05"), 30, 32, "move", "booked", ""}};
  in.group_by = "status";
  YardBuilt b = BuildYard(in);
  ASSERT_EQ(b.result.records.size(), 2u);
  EXPECT_EQ(b.result.records[0].from_slot, 30);
  EXPECT_EQ(b.result.records[0].ref, (Ref{"equipment_booking", "b1", "TL1"}));
  // Only b1 and b2 count, 4 slots each: b3 is cancelled and b4 lies after the period.
  EXPECT_EQ(b.result.totals.booked_slots, Opt::Of(8));
  // 48 slots × 3 days × 2 pieces of equipment = 288, with t2 included although none of its
  // bookings count. The booked group below carries the same whole window, not a share of it.
  EXPECT_EQ(b.result.totals.window_slots, Opt::Of(288));
  ASSERT_EQ(b.result.groups.size(), 2u);
  EXPECT_EQ(b.result.groups[0].key, "booked");
  EXPECT_EQ(b.result.groups[0].totals.booked_slots, Opt::Of(4));
  EXPECT_EQ(b.result.groups[0].totals.window_slots, Opt::Of(288));
  in.equipment_id = "t1";
  EXPECT_EQ(BuildYard(in).result.totals.window_slots, Opt::Of(144));
}

}  // namespace
}  // namespace vorlo::report::calc
