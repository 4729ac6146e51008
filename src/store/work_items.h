// The office's work items: the stored state of each item (status, assignee, note and the
// occurrence that last raised it), one row per source in a marina, the raising of items by the
// services that detect a problem, and the source queries from which the work list derives its
// items at every reading. Functions run inside the caller's runner (the handle or an open
// transaction) and open none of their own. Safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "calendar/date.h"
#include "store/db/runner.h"
#include "store/db/types.h"

namespace vorlo::store {

// A row of "work_item_states".
struct WorkItemState {
  std::string id;
  std::string marina_id;
  std::string source_type;
  std::string source_id;        // text in both engines: the sources use record ids
  std::string assignee_user_id;  // empty is NULL
  std::string status;            // "open", "in_progress", "done" or "dismissed"
  std::string note;
  std::string occurrence;  // the occurrence of the condition that last raised the item
  int64_t version = 1;
  Time created_at{};
  Time updated_at{};

  bool operator==(const WorkItemState&) const = default;
};

// One row of a work-item source query.
struct WorkSource {
  std::string source_type;
  std::string source_id;
  std::string customer_id;  // empty when the source has none
  int64_t amount_cents = 0;
  calendar::Date due_on;  // zero for sources without a due date
  Time created_at{};
};

// Raises the item of the source: a new state in status "open" with the occurrence; for a
// source that has one already and another occurrence, records the new occurrence and reopens
// a "done" or "dismissed" item (assignee and note are kept). The same occurrence again
// changes nothing and is no error.
void RaiseWorkItem(const Context& ctx, Runner& runner, const MarinaScope& scope,
                   std::string_view source_type, std::string_view source_id,
                   std::string_view occurrence, Time now);

// The state of the source; kErrNotFound when it has none.
WorkItemState GetWorkItemState(const Context& ctx, Runner& runner, const MarinaScope& scope,
                               std::string_view source_type, std::string_view source_id);

// Writes assignee, status and note of the source's state (the last writer wins: no version
// test) and raises the stored version; a source without a state gets one, with a new id,
// version 1 and `occurrence` as the record holds it. Sets the record's marina and updated_at
// (and, for an insert, id, version and created_at). kErrConflict only when neither the update,
// the insert nor a second update wrote a row.
void SaveWorkItemState(const Context& ctx, Runner& runner, const MarinaScope& scope,
                       WorkItemState& state, Time now);

// Every state of the marina, ascending id.
std::vector<WorkItemState> WorkItemStates(const Context& ctx, Runner& runner,
                                          const MarinaScope& scope);

// The five source queries of the work list; rows in no particular order.
// Reminder items awaiting approval, with what is still open on their charge.
std::vector<WorkSource> ReminderApprovalSources(const Context& ctx, Runner& runner,
                                                const MarinaScope& scope);
// Charges still to invoice (not cancelled, no opening balance) issued on or before `issued_by`.
std::vector<WorkSource> ChargesToExportSources(const Context& ctx, Runner& runner,
                                               const MarinaScope& scope,
                                               calendar::Date issued_by);
// Failed payment intents, mandate set-ups left out.
std::vector<WorkSource> FailedIntentSources(const Context& ctx, Runner& runner,
                                            const MarinaScope& scope);
// Failed SEPA mandates.
std::vector<WorkSource> FailedMandateSources(const Context& ctx, Runner& runner,
                                             const MarinaScope& scope);
// Open deadlines.
std::vector<WorkSource> OpenDeadlineSources(const Context& ctx, Runner& runner,
                                            const MarinaScope& scope);

// Whether the user has a membership in the organisation (one limited to any of its marinas
// counts). A malformed user id is false without a statement.
bool UserInOrganization(const Context& ctx, Runner& runner, std::string_view organization_id,
                        std::string_view user_id);

// Whether the marina holds the source record: "reminder_item", "charge", "payment_intent",
// "sepa_mandate" or "deadline" with the id. Any other type, or a malformed id, is false without
// a statement: the type only ever selects one of the fixed table names.
bool WorkSourceExists(const Context& ctx, Runner& runner, const MarinaScope& scope,
                      std::string_view source_type, std::string_view source_id);

}  // namespace vorlo::store
