#include "store/demo_reads.h"

#include <string_view>

#include "store/db/runner.h"

namespace vorlo::store {
namespace {

struct SummaryTable {
  std::string_view label;
  std::string_view table;
  std::string_view condition;  // empty: none
};

// Table names and conditions are fixed here, never taken from input.
constexpr SummaryTable kSummaryTables[] = {
    {"yard_quotes", "yard_quotes", ""},
    {"work_orders", "work_orders", ""},
    {"task_assignments", "task_assignments", ""},
    {"timesheets", "timesheets", ""},
    {"lifting_bookings", "equipment_bookings", ""},
    {"rental_units", "rental_units", ""},
    {"rental_bookings", "rental_bookings", ""},
    {"online_bookings", "online_bookings", ""},
    {"sensor_devices", "sensor_devices", ""},
    {"open_sensor_alerts", "sensor_alerts", "status = 'open'"},
};

constexpr SummaryTable kOccupancyTables[] = {
    {"allocations", "allocations", ""},
    {"berth_occupancies", "berth_occupancies", ""},
    {"cell_occupancies", "cell_occupancies", ""},
    {"land_occupancies", "land_occupancies", ""},
};

template <size_t N>
std::vector<LabeledCount> CountTables(const Context& ctx, Runner& runner,
                                      const MarinaScope& scope, const SummaryTable (&tables)[N]) {
  std::vector<LabeledCount> out;
  out.reserve(N);
  for (const SummaryTable& t : tables) {
    Statement s;
    s.Add("SELECT COUNT(*) FROM " + std::string(t.table));
    s.Where("marina_id = ?", {scope.ID()});
    if (!t.condition.empty()) s.Where(t.condition);
    auto row = runner.QueryRow(ctx, s);
    out.push_back({std::string(t.label), row ? row->Int(0) : 0});
  }
  return out;
}

}  // namespace

std::vector<LabeledCount> DemoSummaryCounts(const Context& ctx, Runner& runner,
                                            const MarinaScope& scope) {
  return CountTables(ctx, runner, scope, kSummaryTables);
}

std::vector<LabeledCount> OccupancyRowCounts(const Context& ctx, Runner& runner,
                                             const MarinaScope& scope) {
  return CountTables(ctx, runner, scope, kOccupancyTables);
}

std::vector<OrganizationRef> AllOrganizationRefs(const Context& ctx, Runner& runner) {
  std::vector<OrganizationRef> out;
  for (const Row& row :
       runner.Query(ctx, "SELECT CAST(id AS TEXT), name FROM organizations ORDER BY id")) {
    out.push_back({row.Text(0), row.Text(1)});
  }
  return out;
}

namespace {

int64_t DemoCount(const Context& ctx, Runner& runner, const Statement& s) {
  auto row = runner.QueryRow(ctx, s);
  return row ? row->Int(0) : 0;
}

}  // namespace

int64_t CountOrganizationsBesides(const Context& ctx, Runner& runner, std::string_view org_id) {
  return DemoCount(ctx, runner,
                   Statement("SELECT COUNT(*) FROM organizations WHERE CAST(id AS TEXT) <> ?",
                             {std::string(org_id)}));
}

int64_t CountMarinasBesides(const Context& ctx, Runner& runner, std::string_view org_id,
                            std::string_view slug) {
  return DemoCount(ctx, runner,
                   Statement("SELECT COUNT(*) FROM marinas WHERE CAST(organization_id AS TEXT) <> ? "
                             "OR slug <> ?",
                             {std::string(org_id), std::string(slug)}));
}

int64_t CountUsersOutside(const Context& ctx, Runner& runner, std::string_view org_id) {
  return DemoCount(
      ctx, runner,
      Statement("SELECT COUNT(*) FROM users u WHERE NOT EXISTS (SELECT 1 FROM memberships m "
                "WHERE m.user_id = u.id) OR EXISTS (SELECT 1 FROM memberships m WHERE "
                "m.user_id = u.id AND CAST(m.organization_id AS TEXT) <> ?)",
                {std::string(org_id)}));
}

}  // namespace vorlo::store
