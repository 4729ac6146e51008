/*
 * Builds the SQL for charter fleets, their vessel rows and charter contracts, and turns result
 * rows back into records. Each table has one column list that serves both its insert and its
 * select, and one scan function that reads the columns by position. Reads and updates filter by
 * the scope's marina, while an insert takes the marina from the record or, for vessel rows, from
 * the scope. SetFleetVessels builds on FleetVessels: it reads the fleet's rows, then writes just
 * the differences through the same runner.
 */
#include "store/charter.h"

#include <map>
#include <set>

#include "store/db/errors.h"
#include "store/identity_sql.h"

namespace vorlo::store {
namespace {

// The place of a name here is its index in ScanCharterFleet: "version" is column 4, read by
// r.Int(4). A new column must go into this list, the scan and the values of InsertCharterFleet at
// the same place.
constexpr std::string_view kCharterFleetColumns[] = {
    "id", "marina_id", "customer_id", "name", "version", "created_at", "updated_at"};

constexpr std::string_view kFleetVesselColumns[] = {
    "id", "marina_id", "fleet_id", "vessel_id", "active", "created_at", "updated_at"};

constexpr std::string_view kCharterContractColumns[] = {
    "contract_id",  "marina_id",  "fleet_id",   "changeover_weekday", "pricing_mode",
    "out_nights",   "version",    "created_at", "updated_at"};

// The braces fill the struct by position as well, so the field order in the header counts too.
CharterFleet ScanCharterFleet(const Row& r) {
  return CharterFleet{r.Text(0), r.Text(1), r.Text(2), r.Text(3),
                      r.Int(4),  r.TimeAt(5), r.TimeAt(6)};
}

CharterFleetVessel ScanFleetVessel(const Row& r) {
  return CharterFleetVessel{r.Text(0), r.Text(1), r.Text(2),  r.Text(3),
                            r.Bool(4), r.TimeAt(5), r.TimeAt(6)};
}

CharterContract ScanCharterContract(const Row& r) {
  return CharterContract{r.Text(0),   r.Text(1), r.Text(2),   r.Int(3),   r.Text(4),
                         r.JsonAt(5), r.Int(6),  r.TimeAt(7), r.TimeAt(8)};
}

// Runs one write of SetFleetVessels; the partial unique index of active vessels answers a vessel
// active in another fleet with a unique violation, which is the caller's conflict.
void FleetVesselWrite(const Context& ctx, Runner& runner, const Statement& s) {
  try {
    runner.Exec(ctx, s);
  } catch (const Error& e) {
    // Any unique violation becomes the conflict, whichever index raised it. Other errors, such as
    // a reference to a vessel that does not exist, are rethrown as they came.
    if (IsUniqueViolation(e)) throw Error(kErrConflict);
    throw;
  }
}

}  // namespace

void InsertCharterFleet(const Context& ctx, Runner& runner, const CharterFleet& f) {
  runner.Exec(ctx, Insert("charter_fleets", kCharterFleetColumns,
                          {f.id, f.marina_id, f.customer_id, f.name, f.version, f.created_at,
                           f.updated_at}));
}

CharterFleet GetCharterFleet(const Context& ctx, Runner& runner, const MarinaScope& scope,
                             std::string_view id) {
  if (!ValidID(id)) throw Error(kErrNotFound);
  Statement s = Select(kCharterFleetColumns, "charter_fleets");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {id});
  return internal::QueryOne(ctx, runner, s, ScanCharterFleet);
}

// The version is compared and raised in one UPDATE, so of two writers that both read version 3 the
// first stores 4 and the second matches no row. Only the name and the time are written; other
// changed fields of f are ignored. f.updated_at is set before the checks and so changes even on
// failure, f.version only after success.
void UpdateCharterFleet(const Context& ctx, Runner& runner, const MarinaScope& scope,
                        int64_t expected, CharterFleet& f, Time now) {
  f.updated_at = UTC(now);
  if (!ValidID(f.id)) throw Error(kErrVersionMismatch);
  ExecResult r = runner.Exec(ctx,
                             "UPDATE charter_fleets SET name = ?, updated_at = ?, version = "
                             "version + 1 WHERE marina_id = ? AND id = ? AND version = ?",
                             {f.name, f.updated_at, scope.ID(), f.id, expected});
  if (r.rows_affected == 0) throw Error(kErrVersionMismatch);
  f.version = expected + 1;
}

std::vector<CharterFleet> ListCharterFleets(const Context& ctx, Runner& runner,
                                            const MarinaScope& scope,
                                            std::string_view customer_id) {
  // An empty customer means no filter, a malformed one matches nothing: the first lists every
  // fleet of the marina, the second gives an empty list without a statement.
  if (!customer_id.empty() && !ValidID(customer_id)) return {};
  Statement s = Select(kCharterFleetColumns, "charter_fleets");
  s.Where("marina_id = ?", {scope.ID()});
  if (!customer_id.empty()) s.Where("customer_id = ?", {customer_id});
  s.Add(" ORDER BY name, id");
  return internal::QueryAll(ctx, runner, s, ScanCharterFleet);
}

std::vector<CharterFleetVessel> FleetVessels(const Context& ctx, Runner& runner,
                                             const MarinaScope& scope,
                                             const std::vector<std::string>& fleet_ids) {
  std::vector<std::string> valid = ValidIDs(fleet_ids);
  if (valid.empty()) return {};
  Statement s = Select(kFleetVesselColumns, "charter_fleet_vessels");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("fleet_id IN (?)", {internal::IDList(valid)});
  s.Add(" ORDER BY fleet_id, created_at, id");
  return internal::QueryAll(ctx, runner, s, ScanFleetVessel);
}

// Compares the stored rows with the wanted list and writes one statement per difference. With A
// and C active, B inactive and the list A, B, D, it turns C off, turns B on, inserts D and leaves
// A untouched: one read and three writes.
void SetFleetVessels(const Context& ctx, Runner& runner, const MarinaScope& scope,
                     std::string_view fleet_id, const std::vector<std::string>& vessel_ids,
                     Time now) {
  Time at = UTC(now);
  std::vector<CharterFleetVessel> rows =
      FleetVessels(ctx, runner, scope, {std::string(fleet_id)});
  std::set<std::string> wanted(vessel_ids.begin(), vessel_ids.end());
  std::map<std::string, const CharterFleetVessel*> by_vessel;
  // The map points into rows, which must stay unchanged until the last loop ends.
  for (const CharterFleetVessel& r : rows) by_vessel[r.vessel_id] = &r;

  for (const CharterFleetVessel& r : rows) {
    if (r.active && !wanted.contains(r.vessel_id)) {
      // Turning a row inactive cannot break an index that covers active rows only, so this write
      // needs no conflict mapping.
      runner.Exec(ctx,
                  "UPDATE charter_fleet_vessels SET active = ?, updated_at = ? WHERE "
                  "marina_id = ? AND id = ?",
                  {false, at, scope.ID(), r.id});
    }
  }
  // by_vessel is not updated here, which is why the list must be distinct: a new vessel named
  // twice would be inserted twice, and the second insert would end as a conflict.
  for (const std::string& vessel : vessel_ids) {
    auto it = by_vessel.find(vessel);
    if (it == by_vessel.end()) {
      FleetVesselWrite(ctx, runner,
                       Insert("charter_fleet_vessels", kFleetVesselColumns,
                              {NewID(), scope.ID(), fleet_id, vessel, true, at, at}));
    } else if (!it->second->active) {
      // created_at stays, so a returning vessel keeps its place in the order of FleetVessels. A
      // row that is already active reaches neither branch and keeps its updated_at.
      FleetVesselWrite(ctx, runner,
                       Statement("UPDATE charter_fleet_vessels SET active = ?, updated_at = ? "
                                 "WHERE marina_id = ? AND id = ?",
                                 {true, at, scope.ID(), it->second->id}));
    }
  }
}

// Weekday range, pricing mode and out_nights are not checked here; the statement fails when the
// database refuses them.
void InsertCharterContract(const Context& ctx, Runner& runner, const CharterContract& c) {
  runner.Exec(ctx, Insert("charter_contracts", kCharterContractColumns,
                          {c.contract_id, c.marina_id, c.fleet_id, c.changeover_weekday,
                           c.pricing_mode, c.out_nights, c.version, c.created_at,
                           c.updated_at}));
}

CharterContract GetCharterContract(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                   std::string_view contract_id) {
  if (!ValidID(contract_id)) throw Error(kErrNotFound);
  Statement s = Select(kCharterContractColumns, "charter_contracts");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("contract_id = ?", {contract_id});
  return internal::QueryOne(ctx, runner, s, ScanCharterContract);
}

}  // namespace vorlo::store
