/*
 * Runs the greedy planner on small hand-built inputs and compares the whole proposal as one line
 * of text. The builders fill only the fields a case needs, and Text flattens changes and unplaced
 * tasks in the order they came back, so a wrong order fails as surely as a wrong figure. Days are
 * offsets from one fixed Monday and hours are thousandths. Separate tests cover the arrangement of
 * tasks and the inputs that must throw.
 */
#include "domain/yardplan/auto/auto.h"

#include <gtest/gtest.h>

namespace vorlo::yardplan::autoplan {
namespace {

// Monday 16 June 2025 and the days after it.
Date Day(int n) { return Date::FromCivil(2025, 6, 16).AddDays(n); }

// All seven weekdays get the same minutes, so no case runs into a weekend without capacity: 480
// minutes make 8000 thousandths each day.
load::Employee Staff(std::string id, int64_t minutes, std::vector<std::string> quals = {}) {
  load::Employee e;
  e.id = std::move(id);
  e.qualifications = std::move(quals);
  e.week_minutes = {minutes, minutes, minutes, minutes, minutes, minutes, minutes};
  return e;
}

// `hours` is in thousandths, so 10000 means 10 h. The planned delivery stays zero unless a test
// sets it afterwards.
Task Job(std::string id, int64_t hours, std::vector<std::string> deps = {}, std::string qual = "",
         std::string order = "W1", int64_t seq = 0) {
  return Task{.id = id,
              .work_order_id = order,
              .order_number = "C2025-000001",
              .seq = seq,
              .qualification_id = std::move(qual),
              .remaining = Milli(hours),
              .depends_on = std::move(deps)};
}

load::Assignment Planned(std::string task, std::string employee, Date d, int64_t hours) {
  return load::Assignment{.employee_id = std::move(employee),
                          .task_id = std::move(task),
                          .date = d,
                          .hours = Milli(hours)};
}

// Each piece ends in a space, so the expected strings do too, and an empty proposal gives an empty
// string. The day is printed as its distance from the Monday that Day(0) returns.
std::string Text(const Proposal& p) {
  std::string out;
  for (const Change& c : p.changes) {
    out += c.task_id + "/" + c.employee_id + "/" + std::to_string(Date::FromCivil(2025, 6, 16)
                                                                      .DaysUntil(c.date)) +
           "=" + std::to_string(c.hours.value()) + " ";
  }
  for (const Unplaced& u : p.unplaced) {
    out += "unplaced " + u.task_id + "=" + std::to_string(u.remaining.value()) + " ";
  }
  return out;
}

TEST(AutoPlan, Golden) {
  struct Case {
    std::string name;
    std::vector<Task> tasks;
    std::vector<load::Employee> staff;
    std::vector<load::Assignment> planned;
    int64_t horizon;
    std::string want;
  };
  // Some figures traced: 444 minutes are 7400 thousandths, cut to 7000, which leaves 3000 for the
  // next day. With 7600 of 8000 taken, 400 are free: a last piece of 300 fits, but 1000 moves to
  // the next day. For the lowest ratio, A stands at 2000/8000 = 25 % and B at 3000/16000 = 18.75
  // %, so B wins despite having more hours.
  const Case cases[] = {
      {"10 h on 8 h days", {Job("T", 10000)}, {Staff("A", 480)}, {}, 14, "T/A/0=8000 T/A/1=2000 "},
      {"7.4 h days round down to half hours",
       {Job("T", 10000)}, {Staff("A", 444)}, {}, 14, "T/A/0=7000 T/A/1=3000 "},
      {"the last piece is placed whole",
       {Job("T", 300)}, {Staff("A", 480)}, {Planned("X", "A", Day(0), 7600)}, 14, "T/A/0=300 "},
      {"400 free is no half hour",
       {Job("T", 1000)}, {Staff("A", 480)}, {Planned("X", "A", Day(0), 7600)}, 14,
       "T/A/1=1000 "},
      {"the next task goes to the less loaded",
       {Job("T1", 2000, {}, "", "W1", 1), Job("T2", 2000, {}, "", "W1", 2)},
       {Staff("B", 480), Staff("A", 480)}, {}, 14, "T1/A/0=2000 T2/B/0=2000 "},
      {"lowest ratio wins",
       {Job("T", 1000)}, {Staff("A", 480), Staff("B", 960)},
       {Planned("X", "A", Day(0), 2000), Planned("X", "B", Day(0), 3000)}, 14, "T/B/0=1000 "},
      {"a successor starts after its predecessor's last day",
       {Job("T2", 1000, {"T1"}, "", "W1", 2), Job("T1", 10000, {}, "", "W1", 1)},
       {Staff("A", 480), Staff("B", 480)}, {}, 14,
       "T1/A/0=8000 T1/A/1=2000 T2/A/2=1000 "},
      {"a blocked successor is not tried",
       {Job("T1", 1000, {}, "WELD", "W1", 1), Job("T2", 3000, {"T1"}, "", "W1", 2)},
       {Staff("A", 480)}, {}, 14, "unplaced T1=1000 unplaced T2=3000 "},
      {"hours already there add to one change",
       {Job("T", 3000)}, {Staff("A", 480)}, {Planned("T", "A", Day(0), 2000)}, 14,
       "T/A/0=5000 "},
      {"what the horizon cannot hold stays unplaced",
       {Job("T", 20000)}, {Staff("A", 480)}, {}, 2, "T/A/0=8000 T/A/1=8000 unplaced T=4000 "},
      {"nothing left is neither placed nor reported", {Job("T", 0)}, {Staff("A", 480)}, {}, 14, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Text(Propose(Day(0), c.horizon, c.tasks, c.staff, c.planned)), c.want) << c.name;
  }
}

TEST(AutoPlan, OrderAndTopo) {
  Task late = Job("L", 1, {}, "", "W2", 1);
  late.planned_delivery = Day(10);
  Task soon = Job("S", 1, {}, "", "W3", 1);
  soon.planned_delivery = Day(2);
  std::vector<Task> got = Order({Job("U", 1, {}, "", "W1", 1), late, soon});
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].id, "S");
  EXPECT_EQ(got[1].id, "L");
  EXPECT_EQ(got[2].id, "U") << "orders without a delivery day come last";

  // C and D wait on each other; E on itself only (ignored); B on A.
  std::vector<Task> topo = Topo({Job("B", 1, {"A"}, "", "W1", 1), Job("C", 1, {"D"}, "", "W1", 2),
                                 Job("D", 1, {"C"}, "", "W1", 3), Job("A", 1, {}, "", "W1", 4),
                                 Job("E", 1, {"E", "elsewhere"}, "", "W1", 5)});
  // A has to precede B although B has the lower seq. Once A is out, B (1) comes before E (5); E's
  // dependencies on itself and on an id outside the list do not hold it back. C and D never become
  // ready and follow by seq.
  std::string ids;
  for (const Task& t : topo) ids += t.id;
  EXPECT_EQ(ids, "ABECD");
}

// 0 and 91 are the nearest values outside the horizon 1..90. The start, horizon and assignment
// checks run with an empty task list, so the refusal must come even when there is nothing to
// place.
TEST(AutoPlan, InvalidInput) {
  const std::vector<load::Employee> staff = {Staff("A", 480)};
  EXPECT_THROW(Propose(Date{}, 14, {}, staff, {}), Error);
  EXPECT_THROW(Propose(Day(0), 0, {}, staff, {}), Error);
  EXPECT_THROW(Propose(Day(0), 91, {}, staff, {}), Error);
  EXPECT_THROW(Propose(Day(0), 14, {Job("T", -1)}, staff, {}), Error);
  EXPECT_THROW(Propose(Day(0), 14, {}, staff, {Planned("T", "A", Day(0), -1)}), Error);
}

}  // namespace
}  // namespace vorlo::yardplan::autoplan
