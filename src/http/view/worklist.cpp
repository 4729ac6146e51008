/*
 * Maps work items to API records one at a time, setting an optional field only when the item has a
 * value for it.
 */
#include "http/view/worklist.h"

#include "http/view/view.h"

namespace vorlo::http::view {

api::WorkItem WorkItem(const payment::WorkItem& it) {
  api::WorkItem out;
  if (it.amount_cents != 0) out.amount_cents = it.amount_cents;
  out.assignee_user_id = OptionalText(it.assignee_user_id);
  out.created_at = it.created_at;
  // The id decides whether there is a customer at all: a name without an id is dropped, while an
  // id without a name still gives a customer.
  if (!it.customer_id.empty()) {
    out.customer = api::CustomerBrief{.display_name = OptionalText(it.customer_name),
                                      .id = it.customer_id};
  }
  out.due_on = OptionalDate(it.due_on);
  out.kind = api::WorkItemKind(it.kind);
  out.source_id = it.source_id;
  out.source_type = it.source_type;
  out.status = api::WorkItemStatus(it.status);
  return out;
}

std::vector<api::WorkItem> WorkItems(const std::vector<payment::WorkItem>& items) {
  std::vector<api::WorkItem> out;
  out.reserve(items.size());
  for (const payment::WorkItem& it : items) out.push_back(WorkItem(it));
  return out;
}

}  // namespace vorlo::http::view
