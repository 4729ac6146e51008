/*
 * Pins the capacity arithmetic to fixed figures: minutes after absences, rounding, load and
 * overload, sums over cells, period starts and the delivery check. Tables of cases cover the
 * single-value functions, while the delivery check runs against a staff of two through a small
 * lambda. The days lie mostly in the first week of June 2025, and hours are thousandths.
 */
#include "domain/yardplan/load/load.h"

#include <gtest/gtest.h>

namespace vorlo::yardplan::load {
namespace {

// 2025-06-02 is a Monday.
Date LoadDay(int d) { return Date::FromCivil(2025, 6, d); }

// Works Monday to Friday only, so 7 and 8 June have no capacity.
Employee Worker(std::string id, std::vector<std::string> quals = {}, int64_t minutes = 480) {
  Employee e;
  e.id = std::move(id);
  e.qualifications = std::move(quals);
  e.week_minutes = {minutes, minutes, minutes, minutes, minutes, 0, 0};
  return e;
}

TEST(YardLoadTest, CapacityAfterAbsences) {
  struct Case {
    std::string name;
    int64_t minutes;
    std::vector<Absence> absences;
    int64_t want_minutes;
    int64_t want_milli;
  };
  // An empty optional stands for a whole-day absence in the table below.
  const std::optional<int64_t> whole;
  // Every case is measured on Monday 2 June, so absences ending on the 1st or starting on the 3rd
  // test both edges. 25 minutes are 416.67 thousandths and round to 417; two minutes are 33.33 and
  // round to 33.
  const Case cases[] = {
      {"plain day", 480, {}, 480, 8000},
      {"capped at 16 hours", 1000, {}, 960, 16000},
      {"25 minutes", 25, {}, 25, 417},
      {"one minute", 1, {}, 1, 17},
      {"two minutes", 2, {}, 2, 33},
      {"negative week", -5, {}, 0, 0},
      {"whole-day absence wins", 480, {{LoadDay(2), LoadDay(2), whole}, {LoadDay(2), LoadDay(2), 60}},
       0, 0},
      {"partials add up to the day", 480, {{LoadDay(1), LoadDay(3), 300}, {LoadDay(2), LoadDay(2), 300}},
       0, 0},
      {"one partial", 480, {{LoadDay(2), LoadDay(2), 120}}, 360, 6000},
      {"ends the day before", 480, {{LoadDay(1), LoadDay(1), whole}}, 480, 8000},
      {"starts the day after", 480, {{LoadDay(3), LoadDay(9), whole}}, 480, 8000},
  };
  for (const Case& c : cases) {
    Employee e = Worker("e", {}, c.minutes);
    e.absences = c.absences;
    EXPECT_EQ(CapacityMinutes(LoadDay(2), e), c.want_minutes) << c.name;
    EXPECT_EQ(Capacity(LoadDay(2), e), Milli(c.want_milli)) << c.name;
  }
  EXPECT_EQ(Capacity(LoadDay(7), Worker("e")), Milli(0));  // Saturday
}

TEST(YardLoadTest, RemainingAndLoadRules) {
  struct Rem {
    int64_t est, bp, want;
  };
  // Halves go to the even neighbour: at 5000, 5 leaves 2.5 and gives 2, 3 leaves 1.5 and gives 2,
  // and 1 leaves 0.5 and gives 0. Progress of -5 counts as 0, and a negative estimate leaves
  // nothing.
  for (const Rem& r : {Rem{8000, 2500, 6000}, Rem{5, 5000, 2}, Rem{3, 5000, 2}, Rem{1, 5000, 0},
                       Rem{10000, 9999, 1}, Rem{7, 3333, 5}, Rem{100, -5, 100},
                       Rem{100, 10000, 0}, Rem{-3, 0, 0}}) {
    EXPECT_EQ(RemainingHours(Milli(r.est), r.bp), Milli(r.want)) << r.est << " " << r.bp;
  }
  struct LoadCase {
    int64_t assigned, capacity;
    std::optional<int64_t> want;
    bool overload;
  };
  // 8000 over 7500 is 10666.67 and rounds to 10667. The exact halves are 1 over 20000 (0.5, to 0)
  // and 3 over 20000 (1.5, to 2). Without capacity there is no load figure, yet 100 assigned hours
  // still raise the overload flag.
  for (const LoadCase& l :
       {LoadCase{8000, 7500, 10667, true}, LoadCase{7500, 7500, 10000, false},
        LoadCase{1, 3, 3333, false}, LoadCase{1, 20000, 0, false}, LoadCase{3, 20000, 2, false},
        LoadCase{0, 7500, 0, false}, LoadCase{100, 0, std::nullopt, true},
        LoadCase{0, 0, std::nullopt, false}}) {
    const Cell c = WithLoad(Cell{.capacity = Milli(l.capacity), .assigned = Milli(l.assigned)});
    EXPECT_EQ(c.load_bp, l.want) << l.assigned << "/" << l.capacity;
    EXPECT_EQ(c.overload, l.overload) << l.assigned << "/" << l.capacity;
  }
}

TEST(YardLoadTest, AggregateAndPeriods) {
  // The first cell brings a load of 1 and an overload flag that must not reach the sum: 14000 over
  // 15000 gives 9333 and no overload.
  const Cell sum = Aggregate(
      {Cell{.capacity = Milli(7500), .assigned = Milli(8000), .load_bp = 1, .overload = true},
       Cell{.capacity = Milli(7500), .assigned = Milli(6000), .actual = Milli(4000)}});
  EXPECT_EQ(sum.capacity, Milli(15000));
  EXPECT_EQ(sum.assigned, Milli(14000));
  EXPECT_EQ(sum.actual, Milli(4000));
  EXPECT_EQ(sum.load_bp, 9333);
  EXPECT_FALSE(sum.overload);
  // An empty list sums to zero capacity, hence no load.
  const Cell none = Aggregate({});
  EXPECT_FALSE(none.load_bp);
  EXPECT_FALSE(none.overload);
  EXPECT_THROW(Aggregate({Cell{.assigned = Milli(-1)}}), Error);
  // INT64_MAX + 1 leaves 64 bits, so the sum throws instead of wrapping to a negative capacity.
  EXPECT_THROW(Aggregate({Cell{.capacity = Milli(INT64_MAX)}, Cell{.capacity = Milli(1)}}), Error);

  EXPECT_EQ(PeriodStart(LoadDay(8), "week"), LoadDay(2));  // a Sunday
  EXPECT_EQ(PeriodStart(LoadDay(2), "week"), LoadDay(2));
  EXPECT_EQ(PeriodStart(Date::FromCivil(2025, 5, 31), "month"), Date::FromCivil(2025, 5, 1));
  EXPECT_EQ(PeriodStart(LoadDay(5), "day"), LoadDay(5));
  // An unknown period falls back to the day itself, not to an error.
  EXPECT_EQ(PeriodStart(LoadDay(5), "year"), LoadDay(5));
}

TEST(YardLoadTest, AtRisk) {
  // One mechanic and one painter, each with 8000 free thousandths per weekday.
  const std::vector<Employee> staff = {Worker("a", {"mech"}), Worker("b", {"paint"})};
  // Every call asks about order "o1", so an assignment carrying that id is the order's own.
  auto risk = [&](Date today, Date due, std::vector<RiskTask> tasks,
                  std::vector<Assignment> as = {}) {
    return AtRisk("o1", today, due, tasks, staff, as);
  };
  // No due day: nothing; all tasks done: only lateness.
  EXPECT_FALSE(risk(LoadDay(2), Date(), {{"mech", Milli(99000), 0}}).late);
  // Progress of 10000 leaves no need, so a past due day gives lateness without risks.
  AtRiskResult done = risk(LoadDay(4), LoadDay(3), {{"mech", Milli(8000), 10000}});
  EXPECT_TRUE(done.late);
  EXPECT_TRUE(done.risks.empty());
  // One day of a qualified mechanic: 8000 free hours cover 8000, not 8001.
  EXPECT_TRUE(risk(LoadDay(2), LoadDay(2), {{"mech", Milli(8000), 0}}).risks.empty());
  AtRiskResult short_ = risk(LoadDay(2), LoadDay(2), {{"mech", Milli(8001), 0}});
  ASSERT_EQ(short_.risks.size(), 1u);
  EXPECT_EQ(short_.risks[0].remaining, Milli(8001));
  EXPECT_EQ(short_.risks[0].free, Milli(8000));
  // Other orders use capacity, down to 0; the order itself does not.
  EXPECT_TRUE(risk(LoadDay(2), LoadDay(2), {{"mech", Milli(8000), 0}},
                   {{"a", "t", "o1", LoadDay(2), Milli(8000)}})
                  .risks.empty());
  AtRiskResult busy = risk(LoadDay(2), LoadDay(3), {{"mech", Milli(8000), 0}},
                           {{"a", "t", "o2", LoadDay(2), Milli(9000)},
                            {"a", "t", "o2", LoadDay(3), Milli(1000)}});
  ASSERT_EQ(busy.risks.size(), 1u);
  // The 2nd is overbooked by 1000 and counts as 0, the 3rd leaves 7000. Were the excess carried
  // over, the result would be 6000.
  EXPECT_EQ(busy.risks[0].free, Milli(7000));
  // Work needing no qualification counts everybody; ids come in byte order, the empty first.
  AtRiskResult both = risk(LoadDay(4), LoadDay(3), {{"paint", Milli(1), 0}, {"", Milli(1), 0}});
  EXPECT_TRUE(both.late);
  ASSERT_EQ(both.risks.size(), 2u);
  EXPECT_EQ(both.risks[0].qualification_id, "");
  // The due day lies before today, so no day is counted and even a need of 1 is short.
  EXPECT_EQ(both.risks[1].free, Milli(0));
  // Five weekdays, two people and 8000 each make exactly the 80000 needed, so the due day itself
  // has to count.
  EXPECT_EQ(risk(LoadDay(2), LoadDay(6), {{"", Milli(80000), 0}}).risks.size(), 0u);
  EXPECT_THROW(risk(LoadDay(2), LoadDay(3), {{"mech", Milli(-1), 0}}), Error);
}

}  // namespace
}  // namespace vorlo::yardplan::load
