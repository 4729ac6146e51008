/*
 * Reads and writes a marina's single settings row, taking the marina filter from the scope rather
 * than from the struct. One column list drives both the select and the insert, and the row scanner
 * reads by position, so the three must stay in step. Updates are guarded by a version the caller
 * read earlier, so a concurrent change shows as kErrVersionMismatch instead of being overwritten.
 */
#include "store/occupancy_settings.h"

#include "store/db/errors.h"
#include "store/identity_sql.h"

namespace vorlo::store {
namespace {

// The order matters: ScanOccupancySettings reads by index and InsertOccupancySettings lists its
// values in the same order. A column added before version would shift its index from 13 to 14.
constexpr std::string_view kOccupancySettingsColumns[] = {
    "marina_id",           "safety_clearance_cm",   "waste_threshold_bp",
    "draft_hold_days",     "desk_hold_hours",       "quote_validity_days",
    "max_segments",        "absent_days_threshold", "arrival_grace_minutes",
    "default_arrival_time", "default_departure_time", "reprice_on_move",
    "release_policy",      "version",               "created_at",
    "updated_at"};

OccupancySettings ScanOccupancySettings(const Row& r) {
  OccupancySettings s;
  s.marina_id = r.Text(0);
  s.safety_clearance_cm = r.Int(1);
  s.waste_threshold_bp = r.Int(2);
  s.draft_hold_days = r.Int(3);
  s.desk_hold_hours = r.Int(4);
  s.quote_validity_days = r.Int(5);
  s.max_segments = r.Int(6);
  s.absent_days_threshold = r.Int(7);
  s.arrival_grace_minutes = r.Int(8);
  s.default_arrival_time = r.Text(9);
  s.default_departure_time = r.Text(10);
  s.reprice_on_move = r.Bool(11);
  s.release_policy = r.Text(12);
  s.version = r.Int(13);
  s.created_at = r.TimeAt(14);
  s.updated_at = r.TimeAt(15);
  return s;
}

}  // namespace

OccupancySettings DefaultOccupancySettings(std::string marina_id, Time now) {
  OccupancySettings s;
  s.marina_id = std::move(marina_id);
  // The other fields keep the struct's member initialisers, so version starts at 1.
  s.created_at = s.updated_at = UTC(now);
  return s;
}

OccupancySettings GetOccupancySettings(const Context& ctx, Runner& runner,
                                       const MarinaScope& scope) {
  Statement s = Select(kOccupancySettingsColumns, "occupancy_settings");
  s.Where("marina_id = ?", {scope.ID()});
  return internal::QueryOne(ctx, runner, s, ScanOccupancySettings);
}

OccupancySettings ContractOccupancySettings(const Context& ctx, Runner& runner,
                                            const MarinaScope& scope, Time now) {
  try {
    return GetOccupancySettings(ctx, runner, scope);
  } catch (const Error& e) {
    // Only a missing row falls through to the defaults; a failed query is rethrown so that it
    // cannot pass for a marina without settings.
    if (!errors::Is(e, kErrNotFound)) throw;
  }
  return DefaultOccupancySettings(scope.ID(), now);
}

void InsertOccupancySettings(const Context& ctx, Runner& runner, const MarinaScope& scope,
                             OccupancySettings& s) {
  // Replaces whatever marina the caller filled in, in the caller's own struct too.
  s.marina_id = scope.ID();
  internal::InsertUnique(
      ctx, runner,
      Insert("occupancy_settings", kOccupancySettingsColumns,
             {s.marina_id, s.safety_clearance_cm, s.waste_threshold_bp, s.draft_hold_days,
              s.desk_hold_hours, s.quote_validity_days, s.max_segments, s.absent_days_threshold,
              s.arrival_grace_minutes, s.default_arrival_time, s.default_departure_time,
              s.reprice_on_move, s.release_policy, s.version, s.created_at, s.updated_at}));
}

void UpdateOccupancySettings(const Context& ctx, Runner& runner, const MarinaScope& scope,
                             OccupancySettings& s, int64_t expected) {
  constexpr std::string_view kWritten[] = {
      "safety_clearance_cm",   "waste_threshold_bp",   "draft_hold_days",
      "desk_hold_hours",       "quote_validity_days",  "max_segments",
      "absent_days_threshold", "arrival_grace_minutes", "default_arrival_time",
      "default_departure_time", "reprice_on_move",     "release_policy",
      "updated_at"};
  Statement st = Update("occupancy_settings", kWritten,
                        {s.safety_clearance_cm, s.waste_threshold_bp, s.draft_hold_days,
                         s.desk_hold_hours, s.quote_validity_days, s.max_segments,
                         s.absent_days_threshold, s.arrival_grace_minutes,
                         s.default_arrival_time, s.default_departure_time, s.reprice_on_move,
                         s.release_policy, s.updated_at});
  // Continues the SET list, hence the leading comma and the place before the Where calls.
  st.Add(", version = version + 1");
  st.Where("marina_id = ?", {scope.ID()});
  st.Where("version = ?", {expected});
  if (runner.Exec(ctx, st).rows_affected == 0) {
    // Zero rows means another version or no row, and both end in kErrVersionMismatch. The read
    // only lets an error other than kErrNotFound surface first.
    try {
      GetOccupancySettings(ctx, runner, scope);
    } catch (const Error& e) {
      if (!errors::Is(e, kErrNotFound)) throw;
    }
    throw Error(kErrVersionMismatch);
  }
  // Reached only after a row matched, so a failed update leaves the caller's version as it was.
  // With expected 1, s ends at 2 like the stored row.
  s.version = expected + 1;
}

}  // namespace vorlo::store
