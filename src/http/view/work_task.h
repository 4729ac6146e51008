// The work-task views: tasks with their checklist and predecessors as API records. Pure
// conversions; safe on any thread.
#pragma once

#include "domain/workorder/service.h"
#include "http/api/records.h"

namespace vorlo::http::view {

api::WorkTask WorkTask(const workorder::TaskView& v);
// A task's file: its id, kind, sniffed content type and creation time.
api::WorkTaskFile WorkTaskFile(const store::WorkTaskFileRow& f);

}  // namespace vorlo::http::view
