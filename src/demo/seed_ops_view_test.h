// What the yard, lift and sensor steps of the demo made, as a user reads it, without
// identifiers or creation instants, so that two seeded databases can be compared.
#pragma once

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/components.h"
#include "domain/lifting/service.h"
#include "domain/sensor/service.h"
#include "domain/sensor/watch/service.h"
#include "store/equipment_slots.h"
#include "store/organizations.h"
#include "store/task_assignments.h"
#include "store/work_orders.h"
#include "store/work_tasks.h"

namespace vorlo::demo {

// The records of the yard and lift steps.
inline std::vector<std::string> OpsView(app::App& a, const std::string& m) {
  // Identifiers are used only as keys into the three name maps, and the lines print the names. The
  // maps must be filled before they are read: employees and orders first, then tasks, then
  // assignments and lifts. An id missing from a map prints as an empty string, because operator[]
  // inserts one.
  const Context ctx;
  store::DB& db = a.db();
  store::MarinaScope scope = store::ResolveMarinaScope(ctx, db, m);
  std::vector<std::string> out;
  std::map<std::string, std::string> order_names, task_names, employee_codes;
  for (const store::Employee& e : store::ActiveEmployees(ctx, db, scope, "")) {
    employee_codes[e.id] = e.code;
  }
  std::vector<std::string> ids;
  // Only orders in these statuses are listed, and the ids collected here also limit which tasks
  // are read below.
  for (const store::WorkOrder& o : store::WorkOrdersByStatus(
           ctx, db, scope,
           {"planned", "in_progress", "on_hold", "completed", "delivered", "invoiced"})) {
    order_names[o.id] = fmt::format("C{}-{}", o.year, o.number);
    ids.push_back(o.id);
    out.push_back(fmt::format("order {} {} {} {} {}", order_names[o.id], o.status,
                              o.planned_start_on.String(), o.planned_delivery_on.String(),
                              o.notes));
  }
  for (const store::WorkTask& t : store::WorkTasksOfOrders(ctx, db, scope, ids)) {
    task_names[t.id] = order_names[t.work_order_id] + "/" + t.title;
    // Hours are in thousandths, so an estimate of 10000 reads as ten hours.
    out.push_back(fmt::format("task {} {} {} {}", task_names[t.id], t.estimated_hours_milli,
                              t.status, t.progress_bp));
  }
  for (const store::PlanAssignment& asg : store::ListPlanAssignments(
           ctx, db, scope, calendar::Date(), calendar::Date(), std::nullopt, std::nullopt)) {
    out.push_back(fmt::format("assignment {} {} {} {}", asg.work_date.String(),
                              employee_codes[asg.employee_id], task_names[asg.task_id],
                              asg.hours_milli));
  }
  for (const store::BookingView& b : store::ListEquipmentBookings(ctx, db, scope, {})) {
    // A booking without slots prints -1 for each, giving "-1--1" instead of failing on the empty
    // optional.
    out.push_back(fmt::format("lift {} {}-{} {} {} {} {} {}", b.date.String(),
                              b.from_slot.value_or(-1), b.to_slot.value_or(-1), b.purpose,
                              b.status, b.vessel_name, employee_codes[b.operator_employee_id],
                              b.note));
  }
  // Sorting removes the order of the queries from the result, so two databases with the same
  // records compare equal.
  std::sort(out.begin(), out.end());
  return out;
}

// Reads through the services as the given principal, not straight from the store. Devices and
// alerts are each one page of at most 200, so a larger seed would need paging here to be compared
// in full.
inline std::vector<std::string> SensorView(app::App& a, const auth::Principal& p,
                                    const std::string& m) {
  const Context ctx;
  std::vector<std::string> out;
  for (const sensor::DeviceView& d :
       a.components().sensors->ListDevices(ctx, p, m, "", 200, {}).items) {
    // A device without a state prints "none -1". One with a state but no battery reading also
    // prints -1, and the physical state tells the two apart.
    out.push_back(fmt::format("device {} {} {} {} {} {}", d.device.code, d.device.external_id,
                              d.device.kind, d.resource_code,
                              d.state ? d.state->physical : "none",
                              d.state ? d.state->battery_pct.value_or(-1) : -1));
  }
  for (const sensor::watch::AlertView& al :
       a.components().sensor_watch->ListAlerts(ctx, p, m, "", 200, {.status = "all"}).items) {
    out.push_back(fmt::format("alert {} {}", al.alert.kind, al.alert.status));
  }
  std::sort(out.begin(), out.end());
  sensor::Settings s = a.components().sensors->GetSettings(ctx, p, m);
  // Added after the sort so that it stays the last line, where the tests look for it with back();
  // an example is "settings true 1440 1440".
  out.push_back(fmt::format("settings {} {} {}", s.row.presence_effect_enabled,
                            s.row.offline_after_minutes, s.row.silent_alert_minutes));
  return out;
}

}  // namespace vorlo::demo
