// The work-task views: tasks with their checklist and predecessors as API records. Pure
// conversions; safe on any thread.
#pragma once

#include "domain/workorder/service.h"
#include "http/api/records.h"

namespace vorlo::http::view {

api::WorkTask WorkTask(const workorder::TaskView& v);

}  // namespace vorlo::http::view
