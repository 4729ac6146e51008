// The read-only rows behind the maintenance and utilities reports: the maintenance tasks that
// may concern a period, the utility consumptions that overlap it with the charge lines that
// priced them, and the marina's default power and water items. Run inside the report's read
// transaction; every statement filters by the scope's marina first, and one text serves both
// dialects.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "calendar/date.h"
#include "store/db/runner.h"
#include "store/db/types.h"

namespace vorlo::store {

struct ReportMaintenanceTaskRow {
  std::string id;
  std::string element_type;  // empty when the task names no element
  std::string element_id;
  std::string element_code;  // empty when the element has none or no longer exists
  std::string intervention;
  std::string source;
  std::string priority;
  std::string status;
  calendar::Date due_on;  // zero when none
  Time done_at{};         // zero when not done
  Time created_at{};
  Time updated_at{};
  std::optional<int64_t> internal_minutes;
  std::optional<int64_t> external_cost_cents;
};

struct ReportConsumptionRow {
  std::string id;
  std::string meter_id;
  std::string meter_code;
  std::string kind;           // "power", "water", "hours" or "cycles"
  std::string meter_item_id;  // empty when the meter has no item
  std::string resource_type;  // the consumption's own, else the meter's; empty when neither
  std::string resource_id;
  std::string contract_id;  // empty for a share without occupant
  std::string contract_kind;
  int64_t contract_year = 0;
  int64_t contract_number = 0;
  calendar::Date first_night;
  calendar::Date last_night;  // inclusive
  int64_t qty_milli = 0;
  std::string status;
  std::string charge_id;  // set exactly when charged
};

struct ReportUtilityLineRow {
  std::string charge_id;
  int64_t seq = 0;
  calendar::Date service_from;  // zero when not set
  calendar::Date service_to;
  int64_t qty_milli = 0;
  int64_t gross_cents = 0;
};

// Tasks due in from..to, or created before `end` and still open (open, scheduled, in progress)
// or changed or completed at or after `start`; by id. `start` and `end` are midnight of the
// first day and of the day after the last, in the marina's zone.
std::vector<ReportMaintenanceTaskRow> ReportMaintenanceTasks(const Context& ctx, Runner& runner,
                                                             const MarinaScope& scope,
                                                             calendar::Date from,
                                                             calendar::Date to, Time start,
                                                             Time end);
// Every consumption whose nights meet from..to, whatever its status, by meter code, first
// night and id.
std::vector<ReportConsumptionRow> ReportConsumptions(const Context& ctx, Runner& runner,
                                                     const MarinaScope& scope,
                                                     calendar::Date from, calendar::Date to);
// The lines of the charges, by charge and seq; no statement for an empty list.
std::vector<ReportUtilityLineRow> ReportUtilityLines(const Context& ctx, Runner& runner,
                                                     const MarinaScope& scope,
                                                     const std::vector<std::string>& charge_ids);
// The default power and water items of the marina's utility settings; two empty ids when it
// has no settings.
std::pair<std::string, std::string> ReportUtilityItems(const Context& ctx, Runner& runner,
                                                       const MarinaScope& scope);

}  // namespace vorlo::store
