// The maintenance views: equipment, plans, tasks, task files, the worklist and the map lens as
// API records. Pure conversions; safe on any thread.
#pragma once

#include <vector>

#include "domain/maintenance/service.h"
#include "http/api/records.h"

namespace vorlo::http::view {

api::Equipment Equipment(const maintenance::EquipmentView& v);
api::MaintenancePlan MaintenancePlan(const maintenance::PlanView& v);
api::MaintenanceFile MaintenanceFile(const store::MaintenanceTaskFileWithFile& f);
api::MaintenanceTask MaintenanceTask(const maintenance::TaskView& v);
std::vector<api::MaintenanceTask> MaintenanceTasks(const std::vector<maintenance::TaskView>& list);
api::MaintenanceMap MaintenanceMap(const maintenance::MapResult& m);

}  // namespace vorlo::http::view
