/*
 * Reads two sets of rows for the storage report, the haul-out and launch days of given contracts
 * and the blocked cells of given areas. Both return early on an empty id list, so no statement is
 * run with nothing to match.
 */
#include "store/report_storage.h"

#include "store/identity_sql.h"

namespace vorlo::store {
namespace {

// A null day becomes the default Date, so callers must test for that value before using it.
calendar::Date ExitDateOrZero(const Row& r, size_t i) {
  return r.IsNull(i) ? calendar::Date() : r.DateAt(i);
}

}  // namespace

std::vector<ReportStorageExitRow> ReportStorageExits(const Context& ctx, Runner& runner,
                                                     const MarinaScope& scope,
                                                     const std::vector<std::string>& contract_ids) {
  if (contract_ids.empty()) return {};
  Statement s("SELECT contract_id, haul_out_on, launch_on FROM storage_contract_details");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("contract_id IN (?)", {internal::IDList(contract_ids)});
  s.Add(" ORDER BY contract_id");
  return internal::QueryAll(ctx, runner, s, [](const Row& r) {
    return ReportStorageExitRow{r.Text(0), ExitDateOrZero(r, 1), ExitDateOrZero(r, 2)};
  });
}

std::vector<ReportCellObstacleRow> ReportCellObstacles(const Context& ctx, Runner& runner,
                                                       const MarinaScope& scope,
                                                       const std::vector<std::string>& area_ids,
                                                       calendar::Date from, calendar::Date to) {
  if (area_ids.empty()) return {};
  // The night conditions apply before grouping, so the first and last night are cut to the period.
  // Nights 3, 4 and 7 of one allocation and cell give a single row from 3 to 7, which does not
  // show the gap.
  Statement s(
      "SELECT area_id, allocation_id, cell, MIN(night) AS first_night, MAX(night) AS last_night"
      " FROM cell_occupancies");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("area_id IN (?)", {internal::IDList(area_ids)});
  // Only blocks and maintenance count as obstacles; other kinds of occupancy are ignored.
  s.Where("kind IN (?)", {internal::IDList({"block", "maintenance"})});
  s.Where("night >= ?", {from});
  s.Where("night <= ?", {to});
  s.Add(" GROUP BY area_id, allocation_id, cell ORDER BY area_id, allocation_id, cell");
  return internal::QueryAll(ctx, runner, s, [](const Row& r) {
    return ReportCellObstacleRow{r.Text(0), r.Text(1), r.Int(2), r.DateAt(3), r.DateAt(4)};
  });
}

}  // namespace vorlo::store
