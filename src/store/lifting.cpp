/*
 * Answers read-only questions about a marina's lift settings, vessels, work orders and moved
 * allocations. Every statement filters by the scope's marina, so a row of another marina looks the
 * same as a missing one. A single id is checked for its form first, and a malformed one gets the
 * answer of an absent row without a statement. The functions keep no state between calls.
 */
#include "store/lifting.h"

#include <algorithm>
#include <array>

#include "store/db/errors.h"
#include "store/identity_sql.h"
#include "store/yard_work_sql.h"

namespace vorlo::store {
namespace {

// The only table names that reach the SQL text of RefExists.
constexpr std::array<std::string_view, 5> kLiftRefTables = {
    "vessels", "contracts", "allocations", "work_orders", "storage_movements"};

}  // namespace

LiftSettings GetLiftSettings(const Context& ctx, Runner& runner, const MarinaScope& scope) {
  Rows rows = runner.Query(
      ctx,
      "SELECT lift_from_slot, lift_to_slot, lift_request_on_move FROM yard_settings WHERE "
      "marina_id = ?",
      {scope.ID()});
  // A marina without a settings row gets a LiftSettings with its default values, not an error.
  if (rows.size() != 1) return {};
  return {rows[0].Int(0), rows[0].Int(1), rows[0].Bool(2)};
}

bool RefExists(const Context& ctx, Runner& runner, const MarinaScope& scope,
               std::string_view table, std::string_view id) {
  auto it = std::find(kLiftRefTables.begin(), kLiftRefTables.end(), table);
  // An unknown table throws, while a missing row gives false. A table name cannot be a bound
  // parameter, so the text is built from the matched array entry.
  if (it == kLiftRefTables.end()) throw Error(kErrNotFound);
  if (!ValidID(id)) return false;
  auto row = runner.QueryRow(
      ctx, "SELECT COUNT(*) FROM " + std::string(*it) + " WHERE marina_id = ? AND id = ?",
      {scope.ID(), id});
  return row && row->Int(0) > 0;
}

int64_t VesselDisplacement(const Context& ctx, Runner& runner, const MarinaScope& scope,
                           std::string_view vessel_id) {
  if (!ValidID(vessel_id)) throw Error(kErrNotFound);
  auto row = runner.QueryRow(
      ctx, "SELECT id, displacement_kg FROM vessels WHERE marina_id = ? AND id = ?",
      {scope.ID(), vessel_id});
  // A missing vessel is an error, so that it cannot be taken for a displacement of 0.
  if (!row) throw Error(kErrNotFound);
  return row->Int(1);
}

WorkOrderVesselRow WorkOrderVessel(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                   std::string_view work_order_id) {
  if (!ValidID(work_order_id)) throw Error(kErrNotFound);
  auto row = runner.QueryRow(
      ctx, "SELECT id, vessel_id, status FROM work_orders WHERE marina_id = ? AND id = ?",
      {scope.ID(), work_order_id});
  if (!row) throw Error(kErrNotFound);
  return {row->Text(1), row->Text(2)};
}

std::vector<MovedAllocation> MovedAllocations(const Context& ctx, Runner& runner,
                                              const MarinaScope& scope,
                                              const std::vector<std::string>& ids) {
  std::vector<std::string> valid = internal::YardValidSorted(ids);
  if (valid.empty()) return {};
  // The left joins keep an allocation that was not moved from another; its from_map_kind is then
  // empty. The inner join drops one whose own map is not found in the marina.
  Statement s(
      "SELECT a.id, COALESCE(CAST(a.vessel_id AS TEXT), '') AS vessel_id, a.first_night, "
      "m.kind AS map_kind, COALESCE(fm.kind, '') AS from_map_kind FROM allocations AS a JOIN "
      "maps AS m ON m.id = a.map_id AND m.marina_id = a.marina_id LEFT JOIN allocations AS f ON "
      "f.id = a.moved_from_id AND f.marina_id = a.marina_id LEFT JOIN maps AS fm ON fm.id = "
      "f.map_id AND fm.marina_id = f.marina_id");
  s.Where("a.marina_id = ?", {scope.ID()});
  s.Where("a.id IN (?)", {internal::IDList(valid)});
  s.Add(" ORDER BY a.id");
  return internal::QueryAll(ctx, runner, s, [](const Row& r) {
    return MovedAllocation{r.Text(0), r.Text(1), r.DateAt(2), r.Text(3), r.Text(4)};
  });
}

}  // namespace vorlo::store
