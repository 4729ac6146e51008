/*
 * Pins the rules of the work order domain that work on plain values: which action leads to which
 * status, what input an action accepts, how order numbers and rate snapshots are written and read,
 * and how store errors are translated. Larger sets of cases sit in tables, and each loop streams
 * its input into the failure message so that the failing row can be found. The cases share no
 * state, so they can run in any order.
 */
#include "domain/workorder/machine.h"

#include <gtest/gtest.h>

#include "domain/auth/errors.h"
#include "domain/workorder/errors.h"
#include "store/db/errors.h"

namespace vorlo::workorder {
namespace {

TEST(WorkOrderMachine, NextStatus) {
  struct Case {
    std::string_view from, action;
    std::optional<std::string_view> to;
  };
  // An empty optional means the action is refused from that status. Delivering an invoiced order
  // is allowed but leaves it invoiced, and "Start" with a capital is refused because actions are
  // matched exactly.
  const Case cases[] = {
      {"planned", "start", "in_progress"},     {"in_progress", "hold", "on_hold"},
      {"on_hold", "resume", "in_progress"},    {"in_progress", "complete", "completed"},
      {"completed", "reopen", "in_progress"},  {"completed", "deliver", "delivered"},
      {"invoiced", "deliver", "invoiced"},     {"completed", "invoice", "invoiced"},
      {"delivered", "invoice", "invoiced"},    {"planned", "cancel", "cancelled"},
      {"in_progress", "cancel", "cancelled"},  {"on_hold", "cancel", "cancelled"},
      {"planned", "complete", std::nullopt},   {"completed", "cancel", std::nullopt},
      {"delivered", "cancel", std::nullopt},   {"invoiced", "cancel", std::nullopt},
      {"cancelled", "start", std::nullopt},    {"cancelled", "reopen", std::nullopt},
      {"on_hold", "complete", std::nullopt},   {"delivered", "deliver", std::nullopt},
      {"in_progress", "start", std::nullopt},  {"planned", "Start", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NextStatus(c.from, c.action), c.to) << c.from << " " << c.action;
  }
}

TEST(WorkOrderMachine, CheckTransitionInput) {
  struct Case {
    std::string action, reason;
    std::string field, code;  // empty: accepted
    std::string trimmed;
  };
  // One character over the limit of 500, while max_reason sits exactly on it. The padded
  // max_reason row shows that trimming comes before counting.
  const std::string long_reason(501, 'x');
  const std::string max_reason(500, 'x');
  std::string accented;
  for (int i = 0; i < 500; ++i) accented += "\xC3\xA8";  // 500 code points, 1000 bytes
  const Case cases[] = {
      {"start", "", "", "", ""},
      {"hold", "  waiting for parts ", "", "", "waiting for parts"},
      {"invoice", "", "action", "invalid", ""},
      {"", "", "action", "invalid", ""},
      {"cancel", "   ", "reason", "required", ""},
      {"cancel", "customer withdrew", "", "", "customer withdrew"},
      {"hold", long_reason, "reason", "too_long", ""},
      {"hold", " " + max_reason + " ", "", "", max_reason},
      {"cancel", accented, "", "", accented},
  };
  for (const Case& c : cases) {
    try {
      EXPECT_EQ(CheckTransitionInput(c.action, c.reason), c.trimmed) << c.action;
      // Reached only when the input was accepted, so a row that expects an error fails here
      // instead of passing unnoticed.
      EXPECT_TRUE(c.field.empty()) << c.action << " accepted";
    } catch (const Error& e) {
      const auto* v = errors::As<auth::ValidationError>(e);
      // An assertion, not an expectation, because the lines below dereference v.
      ASSERT_NE(v, nullptr) << e.what();
      ASSERT_EQ(v->fields.size(), 1u);
      EXPECT_EQ(v->fields[0].field, c.field) << c.action;
      EXPECT_EQ(v->fields[0].code, c.code) << c.action;
    }
  }
}

TEST(WorkOrderMachine, OpenStatusesAndNumber) {
  for (auto s : {"planned", "in_progress", "on_hold", "completed"}) EXPECT_TRUE(IsOpenForWork(s));
  // The empty status counts as not open, like the closed ones.
  for (auto s : {"delivered", "invoiced", "cancelled", ""}) EXPECT_FALSE(IsOpenForWork(s));
  EXPECT_EQ(OrderNumber(2026, 1), "C2026-000001");
  // Six digits are a minimum width: a seventh digit widens the number and nothing is cut off.
  EXPECT_EQ(OrderNumber(2026, 1234567), "C2026-1234567");
}

TEST(WorkOrderMachine, RateSnapshotOf) {
  struct Case {
    std::string json;
    size_t units, labour, vat;
  };
  // Input that is empty, malformed or not an object gives empty maps, not an error. In the fifth
  // row "b" has a text where a price belongs and is dropped alone, so units counts 1.
  const Case cases[] = {
      {"", 0, 0, 0},
      {"not json", 0, 0, 0},
      {"{}", 0, 0, 0},
      {"[1,2]", 0, 0, 0},
      {R"({"units":{"a":100,"b":"x"},"labour_items":{"q":"a"}})", 1, 1, 0},
      {R"({"units":{"a":100},"labour_items":{"q":"a"},"vat":{"a":{"RateBP":2200,"Nature":"",)"
       R"("PriceIncludesVAT":true}}})",
       1, 1, 1},
  };
  for (const Case& c : cases) {
    RateSnapshot s = RateSnapshotOf(c.json);
    EXPECT_EQ(s.units.size(), c.units) << c.json;
    EXPECT_EQ(s.labour_items.size(), c.labour) << c.json;
    EXPECT_EQ(s.vat.size(), c.vat) << c.json;
  }
  RateSnapshot s;
  s.units["i"] = money::Cents(4500);
  s.labour_items["q"] = "i";
  s.vat["i"] = account::VAT{1000, "N4", true};
  // Writes and reads back, so a key renamed on one side only would fail here.
  RateSnapshot back = RateSnapshotOf(RateSnapshotJSON(s));
  EXPECT_EQ(back.units.at("i"), money::Cents(4500));
  EXPECT_EQ(back.labour_items.at("q"), "i");
  EXPECT_EQ(back.vat.at("i").rate_bp, 1000);
  EXPECT_EQ(back.vat.at("i").nature, "N4");
  EXPECT_TRUE(back.vat.at("i").price_includes_vat);
}

TEST(WorkOrderMachine, VersionErr) {
  EXPECT_TRUE(errors::Is(VersionErr(Error(store::kErrVersionMismatch)), kErrVersionMismatch));
  EXPECT_TRUE(errors::Is(VersionErr(Error(store::kErrNotFound)), auth::kErrNotFound));
  // An error that is neither a version mismatch nor a missing row keeps its text.
  Error other("store: something else");
  EXPECT_EQ(std::string(VersionErr(other).what()), "store: something else");
}

}  // namespace
}  // namespace vorlo::workorder
