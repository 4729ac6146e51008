// Dunning: the daily reminder run of a marina, the reminder items (one level of one charge,
// queued, held for approval, skipped or sent) and the dunning exclusions that keep a customer
// or one charge out of reminders and arrears checks until a day or until removed.
//
// The database keeps one run per marina and day and one item per charge and level, whatever
// its status; both inserts skip a row that is already there instead of failing, so a repeated
// or concurrent start does nothing twice. Decisions on items are guarded by the item's prior
// status, removals of exclusions by their not being removed yet.
//
// Every function but the two inserts of complete rows filters by the scope's marina first,
// runs inside the caller's transaction and keeps no state. Database errors (checks, foreign
// keys) pass unchanged.
//
//   auto [run, created] = InsertReminderRun(ctx, tx, scope, run);
//   if (!created) return;   // the day's run exists already
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "calendar/date.h"
#include "store/db/runner.h"
#include "store/db/types.h"

namespace vorlo::store {

// A row of "reminder_runs". Counts is a JSON object of outcome counters, never empty.
struct ReminderRun {
  std::string id;
  std::string marina_id;
  calendar::Date run_on;
  std::string status = "running";  // "running", "done", "failed"
  JSON counts{"{}"};
  Time started_at{};
  Time finished_at{};  // zero is NULL
  std::string created_by_actor;
  Time created_at{};
  Time updated_at{};

  bool operator==(const ReminderRun&) const = default;
};

// A row of "reminder_items". Fields marked "empty is NULL" write their empty text or zero time
// as NULL and read NULL back as empty.
struct ReminderItem {
  std::string id;
  std::string marina_id;
  std::string run_id;  // empty is NULL: sent by the office outside a run
  std::string charge_id;
  std::string customer_id;
  std::string level;   // "pre_due", "due", "courteous", "formal", "final_notice"
  std::string status;  // "queued", "awaiting_approval", "skipped_excluded", "skipped_paid",
                       // "skipped_no_email", "sent", "dismissed"
  std::string request_id;          // empty is NULL
  std::string message_id;          // empty is NULL
  std::string decided_by_user_id;  // empty is NULL
  Time decided_at{};               // zero is NULL
  int64_t version = 1;
  Time created_at{};
  Time updated_at{};

  bool operator==(const ReminderItem&) const = default;
};

// A row of "dunning_exclusions": exactly one of customer_id and charge_id is set.
struct DunningExclusion {
  std::string id;
  std::string marina_id;
  std::string customer_id;  // empty is NULL
  std::string charge_id;    // empty is NULL
  std::string kind;         // "payment_plan", "disputed", "other"
  calendar::Date until_on;  // zero is NULL: without end; the day itself is still excluded
  std::string note;
  std::string created_by_user_id;  // empty is NULL
  Time removed_at{};               // zero is NULL
  std::string removed_by_user_id;  // empty is NULL
  Time created_at{};
  Time updated_at{};

  bool operator==(const DunningExclusion&) const = default;
};

// Filters of the lists; empty texts and a zero date add no condition.
struct ReminderItemFilter {
  std::string run_id;
  std::string status;
  std::string charge_id;
};
struct DunningExclusionFilter {
  std::string customer_id;
  std::string charge_id;
  calendar::Date active_on;  // only exclusions active on this day
};

// One reminder of a charge, for the charge's detail.
struct ChargeReminderRow {
  std::string level;
  std::string status;
  Time created_at{};

  bool operator==(const ChargeReminderRow&) const = default;
};

// Runs -------------------------------------------------------------------------------------

// Inserts the run unless its marina already has one on that day. Returns the given row and
// true when this call created it, else the existing run of the day and false.
std::pair<ReminderRun, bool> InsertReminderRun(const Context& ctx, Runner& runner,
                                               const MarinaScope& scope, const ReminderRun& run);
// kErrNotFound when the day has no run.
ReminderRun ReminderRunOn(const Context& ctx, Runner& runner, const MarinaScope& scope,
                          calendar::Date day);
// kErrNotFound for a malformed id (no statement) or none in the marina.
ReminderRun GetReminderRun(const Context& ctx, Runner& runner, const MarinaScope& scope,
                           std::string_view id);
// Writes the final status, counts and finish time, whatever the run's status; a run missing
// in the marina is no error.
void FinishReminderRun(const Context& ctx, Runner& runner, const MarinaScope& scope,
                       std::string_view id, std::string_view status, const JSON& counts,
                       Time now);
// One page, newest first; kErrInvalidCursor for a bad cursor (no statement).
Page<ReminderRun> ListReminderRuns(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                   std::string_view cursor, int64_t limit);

// Items ------------------------------------------------------------------------------------

// Inserts the complete row; false (nothing written) when the charge already has the level.
bool InsertReminderItem(const Context& ctx, Runner& runner, const ReminderItem& item);
// InsertReminderItem for many items: multi-row statements of the sizes of kInsertBatchRows,
// each item skipped when it conflicts (an item of the same charge and level, or its id, is
// there). Returns the ids inserted; no statement for no items.
std::set<std::string> InsertReminderItems(const Context& ctx, Runner& runner,
                                          const std::vector<ReminderItem>& items);
// kErrNotFound for a malformed id (no statement) or none in the marina.
ReminderItem GetReminderItem(const Context& ctx, Runner& runner, const MarinaScope& scope,
                             std::string_view id);
// One page, newest first; kErrInvalidCursor for a bad cursor (no statement).
Page<ReminderItem> ListReminderItems(const Context& ctx, Runner& runner,
                                     const MarinaScope& scope, const ReminderItemFilter& filter,
                                     std::string_view cursor, int64_t limit);
// The levels that each charge already has an item of, in any status; charges without items
// are absent. One statement per 500 ids; none for an empty list.
std::map<std::string, std::vector<std::string>> ReminderLevelsSent(
    const Context& ctx, Runner& runner, const MarinaScope& scope,
    const std::vector<std::string>& charge_ids);
// Moves the item from one of `allowed` statuses to the row's status, request, message and
// deciding user (decided_at only when a user is given) and raises the version (also in
// `item`). False when the item is in another status or missing.
bool UpdateReminderItem(const Context& ctx, Runner& runner, const MarinaScope& scope,
                        ReminderItem& item, const std::vector<std::string>& allowed, Time now);
// UpdateReminderItem without a deciding user for many items that take the same outcome:
// each of `ids` still in one of `allowed` moves to `status` with the request and message
// (empty is NULL), its version raised; one statement per 500 ids. Returns the rows moved.
int64_t SetReminderItemsOutcome(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                const std::vector<std::string>& ids, std::string_view status,
                                std::string_view request_id, std::string_view message_id,
                                const std::vector<std::string>& allowed, Time now);
// The items that take one outcome together, for SetReminderItemsOutcomes.
struct ReminderItemsOutcome {
  std::vector<std::string> ids;
  std::string status;
  std::string request_id;  // empty is NULL
  std::string message_id;  // empty is NULL
};
// SetReminderItemsOutcome for many outcomes at once: each item of an outcome still in one of
// `allowed` moves to that outcome's status, request and message, its version raised; one
// statement per 500 items whatever the number of outcomes. Malformed ids are left out. An id
// named by two outcomes takes either. Returns the rows moved.
int64_t SetReminderItemsOutcomes(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                 const std::vector<ReminderItemsOutcome>& outcomes,
                                 const std::vector<std::string>& allowed, Time now);
// The reminders of one charge, oldest first.
std::vector<ChargeReminderRow> ChargeReminders(const Context& ctx, Runner& runner,
                                               const MarinaScope& scope,
                                               std::string_view charge_id);

// Exclusions -------------------------------------------------------------------------------

void InsertDunningExclusion(const Context& ctx, Runner& runner, const DunningExclusion& x);
// kErrNotFound for a malformed id (no statement) or none in the marina.
DunningExclusion GetDunningExclusion(const Context& ctx, Runner& runner,
                                     const MarinaScope& scope, std::string_view id);
// One page, newest first; kErrInvalidCursor for a bad cursor (no statement). Without
// active_on the list holds removed and lapsed exclusions too.
Page<DunningExclusion> ListDunningExclusions(const Context& ctx, Runner& runner,
                                             const MarinaScope& scope,
                                             const DunningExclusionFilter& filter,
                                             std::string_view cursor, int64_t limit);
// Removes the exclusion once (soft: removed_at and the user); false when it was removed
// already or is missing.
bool RemoveDunningExclusion(const Context& ctx, Runner& runner, const MarinaScope& scope,
                            std::string_view id, std::string_view user_id, Time now);

}  // namespace vorlo::store
