// The work-order views: orders with their budget lines and the yard board as API records.
// Pure conversions; safe on any thread.
#pragma once

#include "domain/workorder/service.h"
#include "http/api/records.h"

namespace vorlo::http::view {

api::WorkOrder WorkOrder(const workorder::OrderView& v);
api::YardBoard YardBoard(const workorder::Board& b);

}  // namespace vorlo::http::view
