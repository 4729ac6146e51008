/*
 * Feeds hand-made rows to BuildRental and compares records, totals, facts and groups for each
 * view, then tests the grouping rules and keys directly. The row builders fix the unit, category
 * and similar fields so that a case shows just the values it turns on. Several tests change one
 * input step by step and build again, so later assertions depend on the fields set before them.
 */
#include "domain/report/calc/rental.h"

#include <gtest/gtest.h>

namespace vorlo::report::calc {
namespace {

Date RDay(const char* s) { return calendar::Parse(s); }

RentalInput RPeriod(const char* from, const char* to, std::string view = "") {
  RentalInput in;
  in.from = RDay(from);
  in.to = RDay(to);
  in.view = std::move(view);
  in.slots_per_day = 22;
  return in;
}

// Without a creation date the unit counts as open on each day of the period, unless it is retired.
RentalUnitInfo RUnit(std::string id, std::string code, const char* created = nullptr) {
  RentalUnitInfo u{id, std::move(code), "rib", "v-" + id, false, {}};
  if (created != nullptr) u.created_on = RDay(created);
  return u;
}

RentalChargeLine RLine(std::string charge, const char* day, std::string number,
                      std::string kind, int64_t net, std::string formula = "F1") {
  RentalChargeLine l;
  l.charge_id = std::move(charge);
  l.issued_on = RDay(day);
  // The id is built from number before number is moved away; the other order would read a
  // moved-from string.
  l.booking_id = "b-" + number;
  l.booking_number = std::move(number);
  l.unit_id = "u1";
  l.unit_code = "U1";
  l.category = "rib";
  l.formula_id = std::move(formula);
  l.formula_code = "DAY";
  l.line_kind = std::move(kind);
  l.net = Cents(net);
  // VAT is a fifth of the net in whole cents, so a net of 700 gives 140 and a gross of 840.
  l.vat = Cents(net / 5);
  l.gross = Cents(net + net / 5);
  return l;
}

RentalDepositRow RDeposit(std::string number, std::string mode, std::string status,
                         int64_t deposit, int64_t retained) {
  RentalDepositRow d;
  // As in RLine, the id has to be made before number is moved.
  d.booking_id = "b-" + number;
  d.booking_number = std::move(number);
  d.date = RDay("2026-06-01");
  d.unit_id = "u1";
  d.unit_code = "U1";
  d.category = "rib";
  d.formula_id = "F1";
  d.mode = std::move(mode);
  d.status = std::move(status);
  d.deposit = Cents(deposit);
  d.retained = Cents(retained);
  return d;
}

TEST(RentalCalc, UtilisationCountsSlotsPerUnitAndDay) {
  RentalInput in = RPeriod("2026-06-01", "2026-06-05");
  RentalUnitInfo retired = RUnit("u3", "A9");
  retired.retired = true;
  // The codes are given out of order so that the sort shows. The unit C1 is created on the last
  // day, which leaves it one open day.
  in.units = {RUnit("u2", "B2"), RUnit("u1", "B10"), retired, RUnit("u4", "C1", "2026-06-05")};
  in.slot_days = {
      {"u1", RDay("2026-06-01"), 9, 2}, {"u1", RDay("2026-06-01"), 0, 2},  // added up
      {"u1", RDay("2026-06-02"), 25, 0},                                  // capped at 22
      {"u1", RDay("2026-06-03"), 0, 22},                                  // fully blocked
      {"u3", RDay("2026-06-04"), 6, 0},   // retired, rented
      {"u4", RDay("2026-06-02"), 4, 0},   // before its creation, rented
      {"u1", RDay("2026-07-01"), 5, 0},   // outside the period
  };
  RentalBuilt b = BuildRental(in);
  // This refers into b, so it is valid only until b is assigned again further down.
  const auto& rs = b.result.records;
  // B10 before B2: codes compare byte-wise. B10 5 days, B2 5 days, A9 1 day, C1 2 days.
  ASSERT_EQ(rs.size(), 13u);
  // The retired unit appears solely for the day it was rented, with nothing available and
  // therefore no ratio.
  EXPECT_EQ(rs[0].unit_code, "A9");
  EXPECT_EQ(rs[0].available_slots, Opt::Of(0));
  EXPECT_EQ(rs[0].rented_slots, Opt::Of(6));
  EXPECT_FALSE(rs[0].utilisation_bp.ok);
  EXPECT_EQ(rs[1].unit_code, "B10");
  // Two slot rows with 2 blocked each leave 18 of 22, and 9 rented is half of that.
  EXPECT_EQ(rs[1].available_slots, Opt::Of(18));
  EXPECT_EQ(rs[1].rented_slots, Opt::Of(9));
  EXPECT_EQ(rs[1].utilisation_bp, BP::Of(5000));
  EXPECT_EQ(rs[1].ref, (Ref{"rental_unit", "u1", "B10"}));
  // The 25 rented slots are cut to 22, so the day reads as full instead of above 100 percent.
  EXPECT_EQ(rs[2].rented_slots, Opt::Of(22));
  EXPECT_EQ(rs[2].utilisation_bp, BP::Of(10000));
  // A fully blocked day of an open unit keeps its record, with 0 available and no ratio.
  EXPECT_EQ(rs[3].available_slots, Opt::Of(0));
  EXPECT_FALSE(rs[3].utilisation_bp.ok);
  EXPECT_EQ(rs[6].unit_code, "B2");  // no slot rows: every day, nothing rented
  EXPECT_EQ(rs[6].available_slots, Opt::Of(22));
  // Index 11 is the day before creation that was kept because 4 slots were rented; the idle days
  // before creation give no record.
  EXPECT_EQ(rs[11].unit_code, "C1");
  EXPECT_EQ(rs[11].date, RDay("2026-06-02"));
  EXPECT_EQ(rs[11].available_slots, Opt::Of(0));
  EXPECT_EQ(rs[12].date, RDay("2026-06-05"));
  EXPECT_EQ(rs[12].available_slots, Opt::Of(22));

  EXPECT_EQ(b.result.totals.records, 13);
  // In order: B10's five days, B2's five full days, and C1's single open day. The days of A9 and
  // C1 that were closed add nothing available, though their 6 and 4 rented slots are in the next
  // sum.
  EXPECT_EQ(b.result.totals.available_slots, Opt::Of(18 + 22 + 0 + 22 + 22 + 5 * 22 + 22));
  EXPECT_EQ(b.result.totals.rented_slots, Opt::Of(9 + 22 + 6 + 4));
  EXPECT_FALSE(b.result.totals.net.ok);
  ASSERT_EQ(b.facts.count("rental_revenue"), 0u);
  const Daily& daily = b.facts.at("rental_utilisation");
  // B10 brings 9 of 18 and the idle B2 brings 0 of 22, so the day's fact is 9 of 40.
  EXPECT_EQ(daily.at(RDay("2026-06-01")), (Fact{9, 18 + 22}));
  EXPECT_EQ(daily.at(RDay("2026-06-03")), (Fact{0, 22}));  // B10 blocked, B2 open

  in.group_by = "unit";
  b = BuildRental(in);
  ASSERT_EQ(b.result.groups.size(), 4u);
  EXPECT_EQ(b.result.groups[1].key, "B10");
  // The group's ratio comes from sums: 31 rented of 84 available, with the blocked day adding 0 to
  // both.
  EXPECT_EQ(b.result.groups[1].totals.utilisation_bp, Scaled(9 + 22, 18 + 22 + 22 + 22, 10000));
}

TEST(RentalCalc, ViewsFiltersAndGroups) {
  RentalInput in = RPeriod("2026-06-01", "2026-06-30", "revenue");
  // Lines arrive unsorted, one has no kind, one has another formula, and the last is issued a day
  // after the period ends.
  in.lines = {RLine("c2", "2026-06-02", "NL2026-000001", "unit", 10000),
              RLine("c1", "2026-06-02", "NL2026-000001", "skipper", 5000),
              RLine("c1", "2026-06-02", "NL2026-000001", "", 700),
              RLine("c3", "2026-06-01", "NL2026-000002", "fuel", 900, "F2"),
              RLine("c4", "2026-07-01", "NL2026-000003", "unit", 100)};
  RentalBuilt b = BuildRental(in);
  const auto& rs = b.result.records;
  ASSERT_EQ(rs.size(), 4u);
  EXPECT_EQ(rs[0].charge_id, "c3");
  EXPECT_EQ(rs[1].line_kind, "");  // c1's lines by kind, then c2
  EXPECT_EQ(rs[2].line_kind, "skipper");
  EXPECT_EQ(rs[3].charge_id, "c2");
  EXPECT_EQ(rs[3].ref, (Ref{"charge", "c2", "NL2026-000001"}));
  // 10000, 5000, 700 and 900 add up to 16600; the July line is left out.
  EXPECT_EQ(b.result.totals.net, OptCents::Of(Cents(16600)));
  EXPECT_FALSE(b.result.totals.available_slots.ok);
  // The three lines of 2 June make 15700 net, and the second number stays 0 for revenue.
  EXPECT_EQ(b.facts.at("rental_revenue").at(RDay("2026-06-02")), (Fact{15700, 0}));

  in.group_by = "line_kind";
  b = BuildRental(in);
  // The groups are fuel, none, skipper and unit, with the empty kind standing under "none".
  ASSERT_EQ(b.result.groups.size(), 4u);
  EXPECT_EQ(b.result.groups[1].key, "none");
  EXPECT_EQ(b.result.groups[1].totals.net, OptCents::Of(Cents(700)));
  in.group_by = "day";
  EXPECT_EQ(BuildRental(in).result.groups[0].key, "2026-06-01");
  in.group_by = "mode";  // not a grouping of the revenue view
  EXPECT_TRUE(BuildRental(in).result.groups.empty());

  in.group_by.clear();
  in.formula_id = "F2";
  EXPECT_EQ(BuildRental(in).result.records.size(), 1u);
  in.view = "utilisation";
  in.units = {RUnit("u1", "U1")};
  EXPECT_TRUE(BuildRental(in).result.records.empty());  // unit-days carry no formula
  in.formula_id.clear();
  in.view = "other";
  b = BuildRental(in);
  EXPECT_TRUE(b.result.records.empty());
  // An unknown view folds like utilisation: the slot sums are a known zero, and the ratio is unset
  // because nothing is available.
  EXPECT_EQ(b.result.totals.available_slots, Opt::Of(0));
  EXPECT_FALSE(b.result.totals.utilisation_bp.ok);
}

TEST(RentalCalc, DepositsAndDamages) {
  struct Case {
    std::string mode, status;
    int64_t deposit, retained;
    int64_t want_deposit, want_retained, want_released, want_outstanding;
  };
  // Columns three and four are the input deposit and retained amount, and the rest are the
  // expected amounts. Waiving by mode or by status zeroes everything, even when the other field
  // says otherwise. Retaining 25000 of 20000 is held to 20000.
  const Case cases[] = {
      {"waived", "held", 20000, 0, 0, 0, 0, 0},
      {"cash", "waived", 20000, 0, 0, 0, 0, 0},
      {"cash", "partially_retained", 20000, 5000, 20000, 5000, 15000, 0},
      {"card_pos", "retained", 20000, 25000, 20000, 20000, 0, 0},
      {"preauth", "released", 20000, 0, 20000, 0, 20000, 0},
      {"preauth", "authorized", 20000, 0, 20000, 0, 0, 20000},
      {"cash", "capture_pending", 300, 0, 300, 0, 0, 300},
  };
  for (const Case& c : cases) {
    RentalInput in = RPeriod("2026-06-01", "2026-06-30", "deposits");
    in.deposits = {RDeposit("NL2026-000001", c.mode, c.status, c.deposit, c.retained)};
    RentalBuilt b = BuildRental(in);
    ASSERT_EQ(b.result.records.size(), 1u) << c.mode << "/" << c.status;
    const RentalRecord& r = b.result.records[0];
    EXPECT_EQ(r.deposit, OptCents::Of(Cents(c.want_deposit))) << c.mode << "/" << c.status;
    EXPECT_EQ(r.retained, OptCents::Of(Cents(c.want_retained))) << c.mode << "/" << c.status;
    EXPECT_EQ(r.released, OptCents::Of(Cents(c.want_released))) << c.mode << "/" << c.status;
    EXPECT_EQ(r.outstanding, OptCents::Of(Cents(c.want_outstanding)))
        << c.mode << "/" << c.status;
    // Deposits give no daily facts, not even an empty entry.
    EXPECT_TRUE(b.facts.empty());
  }
  RentalInput in = RPeriod("2026-06-01", "2026-06-30", "deposits");
  // Just the first row may survive: the second lacks a mode and the third has status "none".
  in.deposits = {RDeposit("NL2026-000002", "cash", "held", 100, 0),
                 RDeposit("NL2026-000001", "", "held", 100, 0),  // no mode: left out
                 RDeposit("NL2026-000003", "cash", "none", 100, 0)};
  in.group_by = "status";
  RentalBuilt b = BuildRental(in);
  ASSERT_EQ(b.result.records.size(), 1u);
  ASSERT_EQ(b.result.groups.size(), 1u);
  EXPECT_EQ(b.result.groups[0].key, "held");
  EXPECT_EQ(b.result.totals.outstanding, OptCents::Of(Cents(100)));

  // The grouping by status carries over from the deposits above, since both views allow it.
  in.view = "damages";
  RentalDamageRow d{"d1", RDay("2026-06-30"), "b1", "NL2026-000001", "u1", "U1", "rib", "v1",
                    "charged", Cents(8000), Cents(3000)};
  RentalDamageRow late = d;
  late.id = "d0";
  // The period's last day is included, so 30 June counts and 1 July is the first day left out.
  late.date = RDay("2026-07-01");
  in.damages = {d, late};
  b = BuildRental(in);
  ASSERT_EQ(b.result.records.size(), 1u);
  EXPECT_EQ(b.result.records[0].damage_status, "charged");
  EXPECT_EQ(b.result.records[0].ref, (Ref{"rental_booking", "b1", "NL2026-000001"}));
  // A damage record leaves the deposit amount unset, not zero.
  EXPECT_FALSE(b.result.records[0].deposit.ok);
  ASSERT_EQ(b.result.groups.size(), 1u);
  EXPECT_EQ(b.result.groups[0].key, "charged");
  EXPECT_EQ(b.result.totals.estimate, OptCents::Of(Cents(8000)));
  EXPECT_EQ(b.result.totals.retained, OptCents::Of(Cents(3000)));
}

TEST(RentalCalc, GroupingsAllowedPerView) {
  EXPECT_TRUE(RentalGroupAllowed("utilisation", ""));
  EXPECT_TRUE(RentalGroupAllowed("revenue", "line_kind"));
  EXPECT_FALSE(RentalGroupAllowed("utilisation", "line_kind"));
  EXPECT_FALSE(RentalGroupAllowed("damages", "line_kind"));
  EXPECT_TRUE(RentalGroupAllowed("deposits", "mode"));
  EXPECT_FALSE(RentalGroupAllowed("x", "unit"));
  RentalRecord r;
  // The record has no date yet, so a date grouping falls back to "none".
  EXPECT_EQ(RentalKeys("week", r), std::vector<std::string>{"none"});
  r.date = RDay("2026-06-04");
  // The week key is the date of the week's Monday: 4 June 2026 is a Thursday and belongs to 1
  // June.
  EXPECT_EQ(RentalKeys("week", r), std::vector<std::string>{"2026-06-01"});
  EXPECT_EQ(RentalKeys("month", r), std::vector<std::string>{"2026-06"});
}

}  // namespace
}  // namespace vorlo::report::calc
