/*
 * Encodes one work item at two stages of filling and checks the resulting JSON, so the view and
 * the codec are tested together.
 */
#include "http/view/worklist.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "http/api/codec.h"

namespace vorlo::http::view {
namespace {

using namespace std::chrono;

// Goes through the encoded text because that is where an unset field shows as a missing key.
nlohmann::json WorkItemJSON(const payment::WorkItem& it) {
  return nlohmann::json::parse(api::EncodeRecord(WorkItem(it)));
}

TEST(WorklistViews, PresenceFollowsTheItem) {
  payment::WorkItem it;
  it.kind = "late_payment";
  it.source_type = "late_payment";
  it.source_id = "s1";
  it.status = "open";
  it.note = "private";
  it.created_at = Time(sys_days(2026y / 3 / 1));
  nlohmann::json bare = WorkItemJSON(it);
  // Compares the whole object, so an unexpected key such as the note fails too.
  EXPECT_EQ(bare, nlohmann::json::parse(
                      R"({"created_at":"2026-03-01T00:00:00Z","kind":"late_payment",)"
                      R"("source_id":"s1","source_type":"late_payment","status":"open"})"))
      << bare.dump();

  // The same item is filled further, so its note is still set when its absence is checked below.
  it.kind = "reminder_approval";
  it.source_type = "reminder_item";
  it.amount_cents = -500;
  it.assignee_user_id = "u1";
  it.customer_id = "c1";
  it.due_on = calendar::Date::FromCivil(2026, 3, 31);
  nlohmann::json full = WorkItemJSON(it);
  EXPECT_EQ(full["amount_cents"], -500);  // only an amount of exactly 0 is left out
  EXPECT_EQ(full["assignee_user_id"], "u1");
  EXPECT_EQ(full["customer"], nlohmann::json::parse(R"({"id":"c1"})"));
  EXPECT_EQ(full["due_on"], "2026-03-31");
  EXPECT_FALSE(full.contains("note"));
  it.customer_name = "Rossi Anna";
  EXPECT_EQ(WorkItemJSON(it)["customer"]["display_name"], "Rossi Anna");
}

}  // namespace
}  // namespace vorlo::http::view
