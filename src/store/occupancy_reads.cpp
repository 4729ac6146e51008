/*
 * Builds the read queries of the occupancy services and turns their rows into elements, maps and
 * snapshot rows. Single elements and element lists share two templates, which take columns, table
 * and scan function from the element's family. Lookups by a list of ids first reduce it with
 * ValidIDs and return an empty map without a query if nothing remains. Queries filter by marina,
 * so an id of another marina looks the same as an unknown one.
 */
#include "store/occupancy_reads.h"

#include <fmt/format.h>

#include "store/db/errors.h"
#include "store/identity_sql.h"
#include "store/map_rows.h"

namespace vorlo::store {
namespace {

template <class T>
T ElementByID(const Context& ctx, Runner& runner, const MarinaScope& scope,
              std::string_view id) {
  using F = internal::ElementFamily<T>;
  // A malformed id is answered without a query and with the same error kind as an absent one, so
  // callers handle a single case.
  if (!ValidID(id)) throw Error(kErrNotFound);
  Statement s = Select(F::kColumns, F::kTable);
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {id});
  return internal::QueryOne(ctx, runner, s, F::Scan);
}

template <class T>
std::vector<T> ElementsOf(const Context& ctx, Runner& runner, const MarinaScope& scope,
                          std::string_view map_id, bool only_active) {
  using F = internal::ElementFamily<T>;
  Statement s = Select(F::kColumns, F::kTable);
  s.Where("marina_id = ?", {scope.ID()});
  // An empty map id drops the condition, which widens the read to the whole marina.
  if (!map_id.empty()) s.Where("map_id = ?", {map_id});
  if (only_active) s.Where("active = ?", {true});
  // The id settles the order between elements with equal codes, so repeated reads list them alike.
  s.Add(" ORDER BY code, id");
  return internal::QueryAll(ctx, runner, s, F::Scan);
}

}  // namespace

Berth BerthByID(const Context& ctx, Runner& runner, const MarinaScope& scope,
                std::string_view id) {
  return ElementByID<Berth>(ctx, runner, scope, id);
}
DynamicArea DynamicAreaByID(const Context& ctx, Runner& runner, const MarinaScope& scope,
                            std::string_view id) {
  return ElementByID<DynamicArea>(ctx, runner, scope, id);
}
LandResource LandResourceByID(const Context& ctx, Runner& runner, const MarinaScope& scope,
                              std::string_view id) {
  return ElementByID<LandResource>(ctx, runner, scope, id);
}

// Runs three separate selects, one per table. A picture that is consistent across all three
// therefore depends on the transaction behind the runner.
MapResources LoadMapResources(const Context& ctx, Runner& runner, const MarinaScope& scope,
                              std::string_view map_id, bool only_active) {
  MapResources out;
  out.berths = ElementsOf<Berth>(ctx, runner, scope, map_id, only_active);
  out.areas = ElementsOf<DynamicArea>(ctx, runner, scope, map_id, only_active);
  out.lands = ElementsOf<LandResource>(ctx, runner, scope, map_id, only_active);
  return out;
}

std::map<std::string, std::vector<std::string>> GroupsOfResources(const Context& ctx,
                                                                  Runner& runner,
                                                                  const MarinaScope& scope,
                                                                  std::string_view map_id) {
  Statement s("SELECT resource_id, group_id FROM berth_group_members");
  s.Where("marina_id = ?", {scope.ID()});
  if (!map_id.empty()) s.Where("map_id = ?", {map_id});
  s.Add(" ORDER BY resource_id, group_id");
  std::map<std::string, std::vector<std::string>> out;
  // Rows arrive sorted by group id within a resource, so appending keeps each list ascending. A
  // resource without groups gets no entry, not an empty list.
  runner.QueryEach(ctx, s, [&](const Row& r) { out[r.Text(0)].push_back(r.Text(1)); });
  return out;
}

std::map<std::string, std::string> StructureParents(const Context& ctx, Runner& runner,
                                                    const MarinaScope& scope) {
  std::map<std::string, std::string> out;
  // Structures at the top have no parent and are left out here, so a walk up the tree ends at the
  // first id that is missing from the map.
  runner.QueryEach(ctx,
                   Statement("SELECT id, parent_id FROM harbor_structures WHERE marina_id = ? "
                             "AND parent_id IS NOT NULL",
                             {scope.ID()}),
                   [&](const Row& r) { out[r.Text(0)] = r.Text(1); });
  return out;
}

std::map<std::string, calendar::Date> InsuranceUntil(const Context& ctx, Runner& runner,
                                                     const MarinaScope& scope,
                                                     const std::vector<std::string>& vessel_ids) {
  std::map<std::string, calendar::Date> out;
  std::vector<std::string> ids = ValidIDs(vessel_ids);
  if (ids.empty()) return out;
  Statement s("SELECT vessel_id, expires_on FROM documents");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("type = 'insurance_policy'");
  s.Where("vessel_id IN (?)", {internal::IDList(ids)});
  // Stands in for a missing expiry. As the latest date used here, it wins the comparison below
  // against dated policies.
  const calendar::Date kOpenEnded = calendar::Date::FromCivil(9999, 12, 31);
  runner.QueryEach(ctx, s, [&](const Row& r) {
    calendar::Date d = r.IsNull(1) ? kOpenEnded : r.DateAt(1);
    // Keeps the latest date per vessel, whatever order the rows come in. Policies ending
    // 2025-03-31 and 2026-03-31 give 2026-03-31; a third one without an expiry gives 9999-12-31.
    auto [it, inserted] = out.emplace(r.Text(0), d);
    if (!inserted && d > it->second) it->second = d;
  });
  return out;
}

std::map<std::string, std::string> ContractsOfAllocations(const Context& ctx, Runner& runner,
                                                          const MarinaScope& scope,
                                                          const std::vector<std::string>& ids) {
  std::map<std::string, std::string> out;
  std::vector<std::string> valid = ValidIDs(ids);
  if (valid.empty()) return out;
  // The inner join drops allocations whose contract_line_id is null, so they are absent from the
  // result. The marina condition is on the allocation; the line is reached through its id alone.
  Statement s("SELECT a.id, l.contract_id FROM allocations AS a JOIN contract_lines AS l "
              "ON l.id = a.contract_line_id");
  s.Where("a.marina_id = ?", {scope.ID()});
  s.Where("a.id IN (?)", {internal::IDList(valid)});
  runner.QueryEach(ctx, s, [&](const Row& r) { out[r.Text(0)] = r.Text(1); });
  return out;
}

// Takes a bare marina id instead of a scope, so the caller decides which marina may be read.
std::vector<SnapshotRow> OccupancyRowsOfMarina(const Context& ctx, Runner& runner,
                                               std::string_view marina_id) {
  // The three tables are brought to one shape: column names come from the first select, and berths
  // and land get cell 0 since they have no cells. The final ORDER BY sorts the whole union, so an
  // area allocation on cells 4 and 5 lists both cells of its first night before the second night.
  // The marina id is bound once per select.
  Statement s(
      "SELECT 'berth' AS type, berth_id AS resource, 0 AS cell, night, allocation_id, kind "
      "FROM berth_occupancies WHERE marina_id = ? "
      "UNION ALL SELECT 'dynamic_area', area_id, cell, night, allocation_id, kind "
      "FROM cell_occupancies WHERE marina_id = ? "
      "UNION ALL SELECT 'land_resource', resource_id, 0, night, allocation_id, kind "
      "FROM land_occupancies WHERE marina_id = ? "
      "ORDER BY allocation_id, night, cell",
      {marina_id, marina_id, marina_id});
  return internal::QueryAll(ctx, runner, s, [](const Row& r) {
    SnapshotRow x;
    x.type = r.Text(0);
    x.resource = r.Text(1);
    x.cell = r.Int(2);
    x.night = r.DateAt(3);
    x.allocation_id = r.Text(4);
    x.kind = r.Text(5);
    return x;
  });
}

namespace {

// Pairs each table with the type name reported for its rows. Both lookups below loop over it, so a
// new resource table has to be added here to be found.
constexpr std::pair<std::string_view, std::string_view> kResourceTables[] = {
    {"berths", "berth"}, {"dynamic_areas", "dynamic_area"}, {"land_resources", "land_resource"}};

void ReadResourceRefs(const Context& ctx, Runner& runner, const MarinaScope& scope,
                      std::string_view table, std::string_view type,
                      const std::vector<std::string>& valid,
                      std::map<std::string, ResourceRef>& out) {
  // The table name is formatted into the SQL, so it must come from kResourceTables and not from
  // input; the ids are bound as values.
  Statement s(fmt::format("SELECT id, code, map_id FROM {}", table));
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id IN (?)", {internal::IDList(valid)});
  runner.QueryEach(ctx, s, [&](const Row& r) {
    ResourceRef ref{std::string(type), r.Text(0), r.Text(1), r.Text(2)};
    // The key is read from ref.id before the assignment moves the strings out, as std::move by
    // itself is only a cast.
    out[ref.id] = std::move(ref);
  });
}

}  // namespace

std::map<std::string, ResourceRef> ResourceRefs(const Context& ctx, Runner& runner,
                                                const MarinaScope& scope,
                                                const std::vector<std::string>& ids) {
  std::map<std::string, ResourceRef> out;
  std::vector<std::string> valid = ValidIDs(ids);
  if (valid.empty()) return out;
  // The type is not known in advance, so the ids are tried in each table and the one that holds
  // the id supplies the type. Ids found nowhere are missing from the result.
  for (auto [table, type] : kResourceTables) {
    ReadResourceRefs(ctx, runner, scope, table, type, valid, out);
  }
  return out;
}

// Sorts the references by type first, so that each table sees only its own ids. Two berths and one
// land resource cost two queries, and dynamic_areas is not read. The result is keyed by id alone,
// without the type.
std::map<std::string, ResourceRef> TypedResourceRefs(
    const Context& ctx, Runner& runner, const MarinaScope& scope,
    const std::vector<std::pair<std::string, std::string>>& typed_ids) {
  std::map<std::string, ResourceRef> out;
  for (auto [table, type] : kResourceTables) {
    std::vector<std::string> ids;
    for (const auto& [t, id] : typed_ids) {
      // A type that matches no entry of kResourceTables is never collected, so its reference is
      // dropped silently.
      if (t == type) ids.push_back(id);
    }
    std::vector<std::string> valid = ValidIDs(ids);
    if (!valid.empty()) ReadResourceRefs(ctx, runner, scope, table, type, valid, out);
  }
  return out;
}

}  // namespace vorlo::store

namespace vorlo::store {

std::pair<int64_t, int64_t> VesselSize(const Context& ctx, Runner& runner,
                                       const MarinaScope& scope, std::string_view vessel_id) {
  if (!ValidID(vessel_id)) throw Error(kErrNotFound);
  // Length and beam are chosen independently: a vessel with source 'measured', a measured length
  // of 1210 and no measured beam returns 1210 with the beam from beam_cm. With another source,
  // measured values are ignored even if present.
  Statement s(
      "SELECT CASE WHEN dimensions_source = 'measured' AND measured_loa_cm IS NOT NULL "
      "THEN measured_loa_cm ELSE loa_cm END, CASE WHEN dimensions_source = 'measured' AND "
      "measured_beam_cm IS NOT NULL THEN measured_beam_cm ELSE beam_cm END FROM vessels");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {vessel_id});
  return internal::QueryOne(ctx, runner, s, [](const Row& r) {
    return std::pair<int64_t, int64_t>{r.Int(0), r.Int(1)};
  });
}

}  // namespace vorlo::store
