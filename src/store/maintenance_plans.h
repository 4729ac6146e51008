// Maintenance plans and their targets (tables maintenance_plans and maintenance_plan_targets).
// Plans are never deleted here; they are switched off through `active`. Conventions as in
// store/utility_meters.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "calendar/date.h"
#include "store/db/runner.h"
#include "store/db/types.h"

namespace vorlo::store {

struct MaintenancePlan {
  std::string id;
  std::string marina_id;
  std::string name;
  std::string intervention;  // underwater_inspection, pennant_replacement, chain_check,
                             // rcd_test, general, custom
  std::string intervention_label;  // empty = NULL; required for custom
  std::string period_kind;         // months, cycles, fixed_date
  std::optional<int64_t> period_every;
  std::string period_month_day;  // empty = NULL; "MM-DD"
  std::string period_meter_id;   // empty = NULL
  calendar::Date period_starts_on;  // zero = NULL
  int64_t lead_days = 0;
  std::string assignee_user_id;  // empty = NULL
  std::string supplier_name;     // empty = NULL
  JSON checklist;                // a JSON array; "[]" when written empty
  bool requires_free = false;
  int64_t nights = 1;
  bool active = true;
  int64_t version = 0;
  Time created_at{};
  Time updated_at{};

  bool operator==(const MaintenancePlan&) const = default;
};

struct MaintenancePlanTarget {
  std::string plan_id;
  std::string marina_id;
  std::string element_type;
  std::string element_id;

  bool operator==(const MaintenancePlanTarget&) const = default;
};

void InsertMaintenancePlan(const Context& ctx, Runner& runner, const MarinaScope& scope,
                           MaintenancePlan& plan);
MaintenancePlan GetMaintenancePlan(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                   std::string_view id);
void UpdateMaintenancePlan(const Context& ctx, Runner& runner, const MarinaScope& scope,
                           MaintenancePlan& plan, int64_t expected_version, Time now);
// Oldest first (ascending id). `element_type` keeps plans with at least one target of it.
Page<MaintenancePlan> ListMaintenancePlans(const Context& ctx, Runner& runner,
                                           const MarinaScope& scope, int64_t limit,
                                           std::optional<bool> active,
                                           std::string_view element_type,
                                           std::string_view cursor);
std::vector<MaintenancePlan> ActiveMaintenancePlans(const Context& ctx, Runner& runner,
                                                    const MarinaScope& scope);
// Deletes the plan's targets and inserts `targets` in one statement; atomic only inside the
// caller's transaction.
void ReplaceMaintenancePlanTargets(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                   std::string_view plan_id,
                                   std::vector<MaintenancePlanTarget>& targets);
// By plan, element type and element id.
std::vector<MaintenancePlanTarget> MaintenancePlanTargets(const Context& ctx, Runner& runner,
                                                          const MarinaScope& scope,
                                                          const std::vector<std::string>& plan_ids);

}  // namespace vorlo::store
