/*
 * Pins down how policy texts are read and which reminder level follows on a given day. The policy
 * cases compare the whole ladder: names, offsets and flags. The date cases use the default ladder
 * or one read from text, mostly with a due date of 1 March 2024, so that day counts cross the end
 * of a leap-year February.
 */
#include "domain/collect/levels/levels.h"

#include <gtest/gtest.h>

namespace vorlo::collect::levels {
namespace {

calendar::Date D(std::string_view s) { return calendar::Parse(s); }

std::vector<int64_t> Days(const Policy& p) {
  std::vector<int64_t> out;
  for (const Step& s : p.steps) out.push_back(s.days);
  return out;
}
std::vector<bool> Enabled(const Policy& p) {
  std::vector<bool> out;
  for (const Step& s : p.steps) out.push_back(s.enabled);
  return out;
}

TEST(ReminderLevels, ParsePolicyTable) {
  struct Case {
    std::string_view text;
    int64_t pre_due;
    std::vector<int64_t> days;
    std::vector<bool> enabled;
  };
  const std::vector<bool> all = {true, true, true, true, true};
  // The first four texts are empty, not JSON or hold a wrong type, and give the full default.
  // Later ones show the repairs: formal at 10 after courteous at 30 rises to 30, 900 is cut to 365
  // and -3 to 0, and a disabled courteous still lifts formal.
  const Case cases[] = {
      {"", 7, {7, 0, 7, 21, 45}, all},
      {"not json", 7, {7, 0, 7, 21, 45}, all},
      {R"({"levels":"x"})", 7, {7, 0, 7, 21, 45}, all},
      {R"({"levels":[{"level":"due","days":"3"}]})", 7, {7, 0, 7, 21, 45}, all},
      {R"({"levels":[{"level":"courteous","days":30,"enabled":true},)"
       R"({"level":"formal","days":10,"enabled":true}]})",
       7, {7, 0, 30, 30, 45}, all},
      {R"({"levels":[{"level":"formal","days":21}]})", 7, {7, 0, 7, 21, 45},
       {true, true, true, false, true}},
      {R"({"levels":[{"level":"due","days":5,"enabled":true},)"
       R"({"level":"final_notice","days":900,"enabled":true},)"
       R"({"level":"courteous","days":-3,"enabled":true}]})",
       7, {7, 0, 0, 21, 365}, all},
      {R"({"pre_due_days":-10,"levels":[{"level":"pre_due","days":3,"enabled":true}]})", 10,
       {10, 0, 7, 21, 45}, all},
      {R"({"levels":[{"level":"pre_due","days":-3,"enabled":true}]})", 3, {3, 0, 7, 21, 45},
       all},
      {R"({"levels":[{"level":"holiday","days":3,"enabled":false},)"
       R"({"level":"courteous","days":30,"enabled":false}]})",
       7, {7, 0, 30, 30, 45}, {true, true, false, true, true}},
      {R"({"levels":[{"level":"due","days":1,"enabled":false},{"level":"due","enabled":true}]})",
       7, {7, 0, 7, 21, 45}, all},
  };
  for (const Case& c : cases) {
    Policy p = ParsePolicy(c.text);
    // Has to stop the test, since the loop below indexes five steps.
    ASSERT_EQ(p.steps.size(), 5u) << c.text;
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(p.steps[i].level, kAllLevels[i]) << c.text;
    EXPECT_EQ(p.pre_due_days, c.pre_due) << c.text;
    EXPECT_EQ(Days(p), c.days) << c.text;
    EXPECT_EQ(Enabled(p), c.enabled) << c.text;
  }
}

TEST(ReminderLevels, TriggerOnAcrossMonthEnds) {
  Policy p = DefaultPolicy();
  // 2024 is a leap year: seven days before 1 March is 23 February, because the 29th counts.
  calendar::Date due = D("2024-03-01");
  EXPECT_EQ(p.TriggerOn("pre_due", due), D("2024-02-23"));
  EXPECT_EQ(p.TriggerOn("due", due), due);
  EXPECT_EQ(p.TriggerOn("courteous", due), D("2024-03-08"));
  EXPECT_EQ(p.TriggerOn("formal", due), D("2024-03-22"));
  EXPECT_EQ(p.TriggerOn("final_notice", due), D("2024-04-15"));
  EXPECT_EQ(p.TriggerOn("holiday", due), due);
  // The 31 days of January and 14 of February make up the 45.
  EXPECT_EQ(p.TriggerOn("final_notice", D("2023-12-31")), D("2024-02-14"));
}

TEST(ReminderLevels, NextAndNextAfterTable) {
  Policy def = DefaultPolicy();
  // Levels listed without "enabled" are off, so only pre_due is left, and after the due date
  // neither function has anything to send.
  Policy pre_only = ParsePolicy(
      R"({"levels":[{"level":"pre_due","days":3,"enabled":true},{"level":"due"},)"
      R"({"level":"courteous"},{"level":"formal"},{"level":"final_notice"}]})");
  // With 0 days the pre-due reminder would trigger on the due date itself, when it is no longer
  // sent. Next never gives it; NextAfter still does on the day before.
  Policy zero_pre = ParsePolicy(R"({"pre_due_days":0})");
  struct Case {
    const Policy* policy;
    std::string_view today;
    std::string_view last;
    std::optional<std::string> next;
    std::optional<std::string> after;
  };
  using S = std::optional<std::string>;
  // On 25 March, 24 days late, formal (21) is reached and final_notice (45) is not. On 2 March
  // with due already sent, Next gives nothing, while NextAfter offers courteous.
  const Case cases[] = {
      {&def, "2024-02-22", "", S(), S("pre_due")},
      {&def, "2024-02-23", "", S("pre_due"), S("pre_due")},
      {&def, "2024-03-01", "", S("due"), S("due")},
      {&def, "2024-03-01", "pre_due", S("due"), S("due")},
      {&def, "2024-03-02", "due", S(), S("courteous")},
      {&def, "2024-03-25", "", S("formal"), S("formal")},
      {&def, "2024-04-15", "", S("final_notice"), S("final_notice")},
      {&def, "2024-04-15", "final_notice", S(), S()},
      {&def, "2024-05-15", "final_notice", S(), S()},
      {&pre_only, "2024-03-05", "", S(), S()},
      {&pre_only, "2024-02-20", "", S(), S("pre_due")},
      {&zero_pre, "2024-02-29", "", S(), S("pre_due")},
      {&zero_pre, "2024-03-01", "", S("due"), S("due")},
  };
  calendar::Date due = D("2024-03-01");
  for (const Case& c : cases) {
    EXPECT_EQ(Next(due, D(c.today), c.last, *c.policy), c.next) << c.today << " " << c.last;
    EXPECT_EQ(NextAfter(due, D(c.today), c.last, *c.policy), c.after)
        << c.today << " " << c.last;
  }
}

TEST(ReminderLevels, HighestAndRank) {
  EXPECT_EQ(Highest({"due", "formal", "courteous"}), "formal");
  // An empty result stands for no level, and Rank maps it back to -1.
  EXPECT_EQ(Highest({}), "");
  EXPECT_EQ(Highest({"holiday"}), "");
  EXPECT_EQ(Rank("final_notice"), 4);
  EXPECT_EQ(Rank(""), -1);
}

}  // namespace
}  // namespace vorlo::collect::levels
