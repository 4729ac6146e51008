// The reads of the demo command: the counts behind its closing summary line (how much yard,
// rental, online booking and sensor data a marina holds) and the census that decides whether a
// database holds nothing but the demo and may be wiped. Read-only. Identifiers are compared as
// text on both engines, and every value from outside is a bound parameter.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "store/db/runner.h"
#include "store/db/types.h"

namespace vorlo::store {

struct LabeledCount {
  std::string label;
  int64_t count = 0;
};

// Ten counts of the marina's rows, one statement each, in this order: yard_quotes,
// work_orders, task_assignments, timesheets, lifting_bookings (equipment bookings),
// rental_units, rental_bookings, online_bookings, sensor_devices and open_sensor_alerts (alerts
// with status "open"). The first failing statement's error is thrown.
std::vector<LabeledCount> DemoSummaryCounts(const Context& ctx, Runner& runner,
                                            const MarinaScope& scope);

// Four counts of the marina's occupancy rows, one statement each, in this order:
// allocations, berth_occupancies, cell_occupancies, land_occupancies. The first failing
// statement's error is thrown.
std::vector<LabeledCount> OccupancyRowCounts(const Context& ctx, Runner& runner,
                                             const MarinaScope& scope);

struct OrganizationRef {
  std::string id;
  std::string name;
};

// Every organisation, archived ones included, by identifier.
std::vector<OrganizationRef> AllOrganizationRefs(const Context& ctx, Runner& runner);
// The organisations whose identifier differs from `org_id`.
int64_t CountOrganizationsBesides(const Context& ctx, Runner& runner, std::string_view org_id);
// The marinas, archived ones included, that are not the marina with slug `slug` of
// organisation `org_id`.
int64_t CountMarinasBesides(const Context& ctx, Runner& runner, std::string_view org_id,
                            std::string_view slug);
// The users without any membership, or with a membership in another organisation than
// `org_id`.
int64_t CountUsersOutside(const Context& ctx, Runner& runner, std::string_view org_id);

}  // namespace vorlo::store
