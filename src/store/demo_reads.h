// The reads of the demo command: the counts behind its closing summary line (how much yard,
// rental, online booking and sensor data a marina holds) and the census that decides whether a
// database holds nothing but the demo and may be wiped. Read-only. Identifiers are compared as
// text on both engines, and every value from outside is a bound parameter.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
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

// One count of what a marina holds, under the words the demo's report prints, in its section.
struct ContentCount {
  std::string section;
  std::string label;
  int64_t count = 0;
};

// Every count the demo's report prints, of the marina's stored rows, one statement each, in
// the report's order: harbour and registry, contracts and occupancy, berth rights and fees,
// documents and messages, charges, payments and cash, then yard, rental, online booking and
// sensors. The first failing statement's error is thrown.
std::vector<ContentCount> DemoContentCounts(const Context& ctx, Runner& runner,
                                            const MarinaScope& scope);

// Four counts of the marina's occupancy rows, one statement each, in this order:
// allocations, berth_occupancies, cell_occupancies, land_occupancies. The first failing
// statement's error is thrown.
std::vector<LabeledCount> OccupancyRowCounts(const Context& ctx, Runner& runner,
                                             const MarinaScope& scope);

// One count of the money steps' rows of the marina: "demo_payments" (payments with source
// "goodwill" or kind "deposit"), "cash_sessions", "fiscal_documents" or "reminder_items". An
// unknown label throws without a statement.
int64_t CountMoneyRows(const Context& ctx, Runner& runner, const MarinaScope& scope,
                       std::string_view label);

// The identifier and version of the marina's terminated contract with a termination amount
// other than 0 and the smallest identifier; none when there is no such contract.
std::optional<std::pair<std::string, int64_t>> FirstTerminationToCharge(
    const Context& ctx, Runner& runner, const MarinaScope& scope);

// The identifiers of the marina's customers that are not anonymised (and, with
// `without_merged`, not merged into another one), ascending, at most `limit`.
std::vector<std::string> LiveCustomerIDs(const Context& ctx, Runner& runner,
                                         const MarinaScope& scope, bool without_merged,
                                         int64_t limit);

// The identifiers of the marina's active items of type "product", "service" or "utility", by
// code, at most `limit`.
std::vector<std::string> CounterItemIDs(const Context& ctx, Runner& runner,
                                        const MarinaScope& scope, int64_t limit);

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
