// The collection work list of a marina: what needs a person in the office (reminders waiting
// for approval, charges waiting too long to be invoiced, failed online payments and SEPA
// mandates, open deadlines, and the problems other services raise). Items are not stored:
// every listing derives them from the source queries and merges in the stored state of each
// (status, assignee, note). Each item is visible only to callers holding the permission of its
// source. The service holds no mutable state and is shared by every thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "calendar/date.h"
#include "clock/clock.h"
#include "domain/audit/audit.h"
#include "domain/auth/principal.h"
#include "domain/event/outbox.h"
#include "store/db/db.h"

namespace vorlo::payment {

using Principal = auth::Principal;

// One work item as callers receive it.
struct WorkItem {
  std::string kind;
  std::string source_type;
  std::string source_id;
  std::string status;
  std::string assignee_user_id;  // empty when nobody
  std::string note;
  std::string customer_id;    // empty when none
  std::string customer_name;  // empty without customers.read
  int64_t amount_cents = 0;
  calendar::Date due_on;  // zero when the source has none
  Time created_at{};
};

struct WorkItemPage {
  std::vector<WorkItem> items;
  std::string next_cursor;  // empty when nothing follows
};

// Listing filters; an empty text sets no condition (an empty status keeps open and
// in-progress items).
struct WorklistFilter {
  std::string kind;
  std::string status;
  std::string assignee_user_id;
};

// A change of one item: absent members keep the stored value, an empty assignee removes it.
struct WorkItemChange {
  std::optional<std::string> assignee_user_id;
  std::string status;  // required: "open", "in_progress", "done" or "dismissed"
  std::optional<std::string> note;
};

struct WorklistDeps {
  store::DB* db = nullptr;
  const clock::Clock* clock = nullptr;
  const audit::Writer* audit = nullptr;
  const event::Outbox* outbox = nullptr;
};

// The source types that services raise, in list order.
const std::vector<std::string>& RaisedKinds();

// The work list's cursor: "c1:" + source id + "/" + source type, unpadded base64url. A page
// starts after the position it names, so items that leave the list meanwhile lose nothing.
std::string EncodeWorkCursor(std::string_view source_id, std::string_view source_type);
// The position of a cursor (type empty for the plain "c1:" + id form: after every item of
// that id); nullopt for the empty cursor. store::kErrInvalidCursor when malformed.
std::optional<std::pair<std::string, std::string>> DecodeWorkCursor(std::string_view cursor);

class WorklistService {
 public:
  explicit WorklistService(WorklistDeps deps);

  // charges.manage or contracts.read. One page of the visible items that pass the filter,
  // by source id descending, then source type; 50 per page by default and at most 200.
  // store::kErrInvalidCursor for a malformed cursor, before any source is read.
  WorkItemPage Worklist(const Context& ctx, const Principal& p, std::string_view marina_id,
                        int64_t limit, const WorklistFilter& filter,
                        std::string_view cursor) const;

  // The permission of the item's source. Sets the status, and the assignee and note when
  // given; the last change wins. Field errors: status/invalid, note/too_long,
  // assignee_user_id/unknown. store::kErrNotFound for a source type outside the work list,
  // a missing source record, or a raised item never raised. Audit "work_item.update" and the
  // event "billing.changed" go with the state in one transaction.
  WorkItem UpdateWorkItem(const Context& ctx, const Principal& p, std::string_view marina_id,
                          std::string_view source_type, std::string_view source_id,
                          const WorkItemChange& change) const;

  // Every item of the marina visible to the principal, sorted, unfiltered.
  std::vector<WorkItem> BuildWorklist(const Context& ctx, const store::MarinaScope& scope,
                                      const Principal* p) const;

 private:
  WorklistDeps d_;
};

}  // namespace vorlo::payment
