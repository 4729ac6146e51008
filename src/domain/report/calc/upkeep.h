// The maintenance and utilities reports, pure. The maintenance report lists the tasks that
// concern a period with their lateness, internal minutes and external cost; the utilities
// report lists the consumptions that meet it with their status in the charging cycle, the
// amount charged and the value still to charge. Money is shown only to a caller with the full
// report access; each builder also returns its daily figure for the dashboard
// ("maintenance_overdue", "utility_unbilled").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "domain/report/calc/calc.h"
#include "domain/report/calc/result.h"

namespace vorlo::report::calc {

// ---- Utilities ----------------------------------------------------------------------------

struct UtilityConsumption {
  std::string id;
  std::string meter_id;
  std::string meter_code;
  std::string kind;  // "power", "water", "hours" or "cycles"
  std::string resource_type;
  std::string resource_id;
  std::string contract_id;  // empty for a share without occupant
  std::string contract_code;
  std::string contract_kind;
  Date first;
  Date last;  // inclusive
  int64_t qty_milli = 0;
  std::string status;  // "pending", "anomaly", "unassigned", "charged" or "excluded"
  OptCents charged;        // OK for a charged consumption whose charge line was found
  OptCents pending_value;  // OK for a pending consumption whose price was found
};

struct UtilitiesInput {
  Date from;
  Date to;
  std::string group_by;  // "kind", "meter", "status", "contract", "month"; else no groups
  std::string kind;      // the filters: empty keeps all
  std::string status;
  std::string meter_id;
  std::string contract_id;
  bool full = false;  // money may be shown
  std::vector<UtilityConsumption> consumptions;
};

struct UtilitiesRecord {
  std::string consumption_id;
  std::string meter_id;
  std::string meter_code;
  std::string kind;
  std::string resource_type;
  std::string resource_id;
  std::string contract_id;
  std::string contract_code;
  Date first;
  Date last;
  int64_t nights = 0;
  int64_t qty_milli = 0;
  std::string status;
  OptCents charged;
  OptCents pending_value;
  Ref ref;
};

struct UtilitiesTotals {
  int64_t power_milli = 0;
  int64_t water_milli = 0;
  int64_t hours_milli = 0;
  int64_t cycles_milli = 0;
  int64_t pending_milli = 0;
  int64_t unassigned_milli = 0;
  int64_t charged_milli = 0;
  OptCents charged;
  OptCents pending_value;
  bool operator==(const UtilitiesTotals&) const = default;
};

using UtilitiesResult = Result<UtilitiesTotals, UtilitiesRecord>;

struct UtilitiesOutcome {
  UtilitiesResult result;
  Facts facts;
};

UtilitiesOutcome BuildUtilities(UtilitiesInput in);
// Quantities by kind (excluded consumptions left out) and by status; with `full` the charged
// and pending sums, not computable past 64 bits; without it both not computable.
UtilitiesTotals FoldUtilities(const std::vector<const UtilitiesRecord*>& records, bool full);

// ---- Maintenance --------------------------------------------------------------------------

struct MaintenanceTask {
  std::string id;
  std::string element_type;
  std::string element_id;
  std::string element_code;
  std::string intervention;
  std::string source;
  std::string priority;
  std::string status;  // "open", "scheduled", "in_progress", "done" or "cancelled"
  Date due_on;         // zero when none
  Date done_on;        // zero when not done
  Date created_on;
  Date closed_on;  // the day of the last change
  int64_t internal_minutes = 0;
  Cents external_cost;
};

struct MaintenanceInput {
  Date from;
  Date to;
  Date today;
  std::string group_by;  // "status", "priority", "element_type", "intervention", "month"
  std::string status;    // the filters: empty keeps all
  std::string element_type;
  bool overdue_only = false;
  bool full = false;
  std::vector<MaintenanceTask> tasks;
};

struct MaintenanceRecord {
  std::string task_id;
  std::string element_type;
  std::string element_id;
  std::string element_code;
  std::string intervention;
  std::string source;
  std::string priority;
  std::string status;
  Date due_on;
  Date done_on;
  bool overdue = false;  // still open after its due day
  int64_t overdue_days = 0;
  int64_t internal_minutes = 0;
  OptCents external_cost;
  Ref ref;
};

struct MaintenanceTotals {
  int64_t tasks = 0;
  int64_t open = 0;
  int64_t scheduled = 0;
  int64_t in_progress = 0;
  int64_t done = 0;
  int64_t cancelled = 0;
  int64_t overdue = 0;
  int64_t internal_minutes = 0;
  OptCents external_cost;
  bool operator==(const MaintenanceTotals&) const = default;
};

using MaintenanceResult = Result<MaintenanceTotals, MaintenanceRecord>;

struct MaintenanceOutcome {
  MaintenanceResult result;
  Facts facts;
};

// Whether the task concerns from..to: due in it; else not created after `to`, and a done task
// not completed before `from`, a cancelled one not closed before it.
bool TaskInPeriod(const MaintenanceTask& t, Date from, Date to);
MaintenanceOutcome BuildMaintenance(MaintenanceInput in);
MaintenanceTotals FoldMaintenance(const std::vector<const MaintenanceRecord*>& records,
                                  bool full);

}  // namespace vorlo::report::calc
