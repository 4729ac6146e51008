/*
 * Checks the task rules of tasks.h as pure functions: values go in, and a returned value or a
 * thrown error is compared, with no store or service involved. Most tests walk a table of cases
 * that holds the expected result, or for the checks that throw, whether the input passes. A
 * refusal is matched by its error kind or by its field and code, so a throw for the wrong reason
 * also fails. The later checklist and dependency tests add round trips and a long chain to the
 * tables.
 */
#include "domain/workorder/tasks.h"

#include <gtest/gtest.h>

#include "domain/auth/errors.h"
#include "domain/workorder/errors.h"
#include "store/work_tasks.h"

namespace vorlo::workorder {
namespace {

// The two in_progress rows at 10000 and 4200 show the cap: 10000 drops to 9999 because full
// progress belongs to "done" alone, while 4200 is left as it is.
TEST(WorkTaskRules, ProgressForStatus) {
  struct Case {
    std::string_view status;
    int64_t current, want;
  };
  const Case cases[] = {{"done", 0, 10000},       {"todo", 5000, 0},
                        {"in_progress", 10000, 9999}, {"in_progress", 0, 0},
                        {"in_progress", 4200, 4200},  {"cancelled", 4200, 4200}};
  for (const Case& c : cases) {
    EXPECT_EQ(ProgressForStatus(c.status, c.current), c.want) << c.status << " " << c.current;
  }
  EXPECT_TRUE(IsTaskStatus("cancelled"));
  // Status names are matched with their case, so "Done" is not a status.
  EXPECT_FALSE(IsTaskStatus("Done"));
}

TEST(WorkTaskRules, ApplyProgress) {
  struct Case {
    std::string_view status;
    int64_t current;
    std::optional<int64_t> reported;
    std::optional<bool> done;
    bool never_lower;
    int64_t want_bp;
    std::string_view want_status;
  };
  // The rows pair up on never_lower: from 10000, a report of 4000 gives 4000 and "in_progress"
  // without it, but stays at 10000 and "done" with it. In the row with done set to false, 6000
  // stands against a report of 4000, so false neither completes nor reopens the task.
  const Case cases[] = {
      {"todo", 0, 5000, std::nullopt, false, 5000, "in_progress"},
      {"todo", 0, 10000, std::nullopt, false, 10000, "done"},
      {"in_progress", 3000, std::nullopt, true, true, 10000, "done"},
      {"in_progress", 3000, 0, std::nullopt, false, 0, "in_progress"},
      {"todo", 0, 0, std::nullopt, false, 0, "todo"},
      {"done", 10000, 4000, std::nullopt, false, 4000, "in_progress"},
      {"done", 10000, 0, std::nullopt, false, 0, "in_progress"},
      {"done", 10000, 4000, std::nullopt, true, 10000, "done"},
      {"in_progress", 6000, 4000, false, true, 6000, "in_progress"},
      {"in_progress", 6000, std::nullopt, std::nullopt, false, 6000, "in_progress"},
  };
  for (const Case& c : cases) {
    ReportedProgress r = ApplyProgress(c.status, c.current, c.reported, c.done, c.never_lower);
    // The -1 only labels a case without a reported value in the failure message; it is never
    // passed to ApplyProgress.
    EXPECT_EQ(r.progress_bp, c.want_bp) << c.status << " " << c.reported.value_or(-1);
    EXPECT_EQ(r.status, c.want_status) << c.status << " " << c.reported.value_or(-1);
  }
}

TEST(WorkTaskRules, CheckDeviceTimeAt) {
  using std::chrono::hours;
  using std::chrono::minutes;
  using std::chrono::seconds;
  const Time now = Time(std::chrono::sys_days(std::chrono::year(2026) / 6 / 1));
  // Queued ten hours before now, so the offline rows tell the two references apart: queued plus 6
  // minutes lies well before now, yet must be refused.
  const Time queued = now - hours(10);
  struct Case {
    std::string name;
    Time instant;
    std::optional<Time> queued;
    bool ok;
  };
  const Case cases[] = {
      {"zero", Time{}, std::nullopt, true},
      {"online now", now, std::nullopt, true},
      {"online +5m", now + minutes(5), std::nullopt, true},
      {"online +5m1s", now + minutes(5) + seconds(1), std::nullopt, false},
      {"online long ago", now - hours(24 * 365), std::nullopt, true},
      {"offline at queue +5m", queued + minutes(5), queued, true},
      {"offline after queue +5m", queued + minutes(6), queued, false},
      {"offline 48h before", queued - hours(48), queued, true},
      {"offline over 48h before", queued - hours(48) - seconds(1), queued, false},
  };
  for (const Case& c : cases) {
    if (c.ok) {
      EXPECT_NO_THROW(CheckDeviceTimeAt(c.instant, c.queued, now)) << c.name;
    } else {
      try {
        CheckDeviceTimeAt(c.instant, c.queued, now);
        // Reached only when nothing was thrown; without it a missing error would pass unnoticed.
        ADD_FAILURE() << c.name;
      } catch (const Error& e) {
        EXPECT_TRUE(errors::Is(e, kErrOfflineTimeOutOfRange)) << c.name;
      }
    }
  }
}

// Keys are left empty on purpose, so the forty-item case also makes ValidateChecklist generate
// forty distinct keys.
std::vector<ChecklistItem> labels(size_t n) {
  std::vector<ChecklistItem> out;
  for (size_t i = 0; i < n; ++i) out.push_back({"", "item " + std::to_string(i), false});
  return out;
}

TEST(WorkTaskRules, ValidateChecklist) {
  std::string multibyte;
  // Each round adds one code point of two bytes, so the label has 200 code points in 400 bytes and
  // a limit counted in bytes would refuse it.
  for (int i = 0; i < 200; ++i) multibyte += "\xC3\xA8";
  struct Case {
    std::string name;
    std::vector<ChecklistItem> items;
    std::string field;  // empty: accepted
  };
  // In "made key repeats" the second item has no key and would get "c2", which the first already
  // carries; the error names the item whose key was generated.
  const Case cases[] = {
      {"empty", {}, ""},
      {"forty", labels(40), ""},
      {"forty-one", labels(41), "checklist"},
      {"200 code points", {{"", multibyte, false}}, ""},
      {"201 code points", {{"", multibyte + "x", false}}, "checklist[0].label"},
      {"spaces", {{"", "ok", false}, {"", "   ", false}}, "checklist[1].label"},
      {"key 40 bytes", {{std::string(40, 'k'), "a", false}}, ""},
      {"key 41 bytes", {{std::string(41, 'k'), "a", false}}, "checklist[0].key"},
      {"made key repeats", {{"c2", "a", false}, {"", "b", false}}, "checklist[1].key"},
      {"given key repeats", {{"x", "a", false}, {"x", "b", false}}, "checklist[1].key"},
  };
  for (const Case& c : cases) {
    try {
      auto out = ValidateChecklist(c.items);
      EXPECT_TRUE(c.field.empty()) << c.name << " accepted";
      EXPECT_EQ(out.size(), c.items.size());
    } catch (const Error& e) {
      const auto* v = errors::As<auth::ValidationError>(e);
      ASSERT_NE(v, nullptr) << c.name;
      // Validation stops at the first failing item, hence exactly one field.
      ASSERT_EQ(v->fields.size(), 1u);
      EXPECT_EQ(v->fields[0].field, c.field) << c.name;
      EXPECT_EQ(v->fields[0].code, c.field == "checklist" ? "too_many" : "invalid") << c.name;
    }
  }
  auto out = ValidateChecklist(
      {{"a", " first ", true}, {"b", "second", false}, {"", "third", false}});
  EXPECT_EQ(out[0], (ChecklistItem{"a", "first", true}));
  EXPECT_EQ(out[2].key, "c3");
}

TEST(WorkTaskRules, ChecklistStoredForm) {
  std::vector<ChecklistItem> items = {{"c1", "Sand \"hull\"", true}, {"c2", "Paint", false}};
  const std::string json = ChecklistJSON(items);
  EXPECT_EQ(json, R"([{"key":"c1","label":"Sand \"hull\"","done":true},)"
                  R"({"key":"c2","label":"Paint","done":false}])");
  EXPECT_EQ(ChecklistOf(json), items);
  EXPECT_EQ(ChecklistJSON({}), "[]");
  EXPECT_TRUE(ChecklistOf("not json").empty());
  EXPECT_TRUE(ChecklistOf("{}").empty());
  // An unknown member is ignored, and the missing label and done keep their defaults.
  EXPECT_EQ(ChecklistOf(R"([{"key":"k","extra":1}])"),
            (std::vector<ChecklistItem>{{"k", "", false}}));
}

TEST(WorkTaskRules, CheckDeps) {
  const std::vector<std::string> tasks = {"a", "b", "c", "d"};
  // b depends on a, c depends on b.
  const std::vector<store::WorkTaskDep> deps = {{"b", "a", "m"}, {"c", "b", "m"}};
  struct Case {
    std::string task;
    std::vector<std::string> requested;
    bool ok;
  };
  // Requests replace the task's own rows: c may move from b to a, but a may not take b, since b
  // already depends on a.
  const Case cases[] = {
      {"d", {"c", "a"}, true},
      {"a", {}, true},
      {"c", {"a"}, true},        // c's own rows are replaced
      {"a", {"c"}, false},       // a ← c ← b ← a
      {"a", {"b"}, false},
      {"b", {"c"}, false},
      {"d", {"d"}, false},       // itself
      {"d", {"x"}, false},       // unknown
      {"d", {"a", "a"}, false},  // repeated
  };
  for (const Case& c : cases) {
    if (c.ok) {
      EXPECT_NO_THROW(CheckDeps(c.task, c.requested, tasks, deps)) << c.task;
    } else {
      try {
        CheckDeps(c.task, c.requested, tasks, deps);
        ADD_FAILURE() << c.task;
      } catch (const Error& e) {
        EXPECT_TRUE(errors::Is(e, kErrDependencyViolation)) << c.task;
      }
    }
  }
  // A long chain checks without deep recursion.
  std::vector<std::string> many;
  std::vector<store::WorkTaskDep> chain;
  // Each task depends on the one before it, so t4999 reaches t0 through 4999 links.
  for (int i = 0; i < 5000; ++i) {
    many.push_back("t" + std::to_string(i));
    if (i > 0) chain.push_back({many[i], many[i - 1], "m"});
  }
  // The new edge from t0 to t4999 closes the loop over the whole chain, so the check must follow
  // every link to find it.
  EXPECT_THROW(CheckDeps("t0", {"t4999"}, many, chain), Error);
  // The row from t4999 to t4998 is replaced, which leaves t0, a task without predecessors, and so
  // no cycle.
  EXPECT_NO_THROW(CheckDeps("t4999", {"t0"}, many, chain));
}

}  // namespace
}  // namespace vorlo::workorder
