// The API view of the office work list.
#pragma once

#include <vector>

#include "domain/payment/worklist.h"
#include "http/api/records.h"

namespace vorlo::http::view {

// A work item: amount_cents left out when exactly 0, assignee and due date when none, customer
// when the item has none (its display name when the service supplied one). The note is not
// shown.
api::WorkItem WorkItem(const payment::WorkItem& it);
std::vector<api::WorkItem> WorkItems(const std::vector<payment::WorkItem>& items);

}  // namespace vorlo::http::view
