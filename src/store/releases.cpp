/*
 * Stores releases: spans of nights on a resource, tied to an allocation and a contract, with a
 * status and the nights resold. Reads start from one select that already carries the marina
 * condition, add their own filters and decode through the same scanner. The night searches treat
 * from_night and to_night as both included and look at active rows only, while the page and the
 * lookup by allocation also return other statuses. Updates are guarded by version, so a caller
 * reads a release, changes it and passes back the version it read.
 */
#include "store/releases.h"

#include "store/db/errors.h"
#include "store/identity_sql.h"

namespace vorlo::store {
namespace {

// The select, ScanRelease's indexes and InsertRelease's values all rely on this order. A new
// column is safest at the end, with all three extended together.
constexpr std::string_view kReleaseColumns[] = {
    "id",          "marina_id",  "allocation_id",        "contract_id",   "resource_type",
    "resource_id", "from_night", "to_night",             "status",        "source",
    "resold_allocation_id", "resold_nights", "credit_cents", "notes",     "created_by_user_id",
    "revoked_at",  "version",    "created_at",           "updated_at"};

Release ScanRelease(const Row& r) {
  Release x;
  x.id = r.Text(0);
  x.marina_id = r.Text(1);
  x.allocation_id = r.Text(2);
  x.contract_id = r.Text(3);
  x.resource_type = r.Text(4);
  x.resource_id = r.Text(5);
  x.from_night = r.DateAt(6);
  x.to_night = r.DateAt(7);
  x.status = r.Text(8);
  x.source = r.Text(9);
  x.resold_allocation_id = r.Text(10);
  x.resold_nights = r.Int(11);
  x.credit_cents = r.Int(12);
  x.notes = r.Text(13);
  x.created_by_user_id = r.Text(14);
  x.revoked_at = r.TimeAt(15);
  x.version = r.Int(16);
  x.created_at = r.TimeAt(17);
  x.updated_at = r.TimeAt(18);
  return x;
}

// The shared start of the reads here. Each later Where narrows it further, so a query built on it
// cannot leave the marina.
Statement SelectReleases(const MarinaScope& scope) {
  Statement s = Select(kReleaseColumns, "releases");
  s.Where("marina_id = ?", {scope.ID()});
  return s;
}

}  // namespace

// Changes the caller's record: the marina is taken from the scope whatever the record held, and a
// version of 0 becomes 1. Any other version is stored as given.
void InsertRelease(const Context& ctx, Runner& runner, const MarinaScope& scope, Release& r) {
  r.marina_id = scope.ID();
  if (r.version == 0) r.version = 1;
  runner.Exec(ctx, Insert("releases", kReleaseColumns,
                          {r.id, r.marina_id, r.allocation_id, r.contract_id, r.resource_type,
                           r.resource_id, r.from_night, r.to_night, r.status, r.source,
                           Value::OrNull(r.resold_allocation_id), r.resold_nights,
                           r.credit_cents, r.notes, Value::OrNull(r.created_by_user_id),
                           Value::OrNull(r.revoked_at), r.version, r.created_at,
                           r.updated_at}));
}

Release GetRelease(const Context& ctx, Runner& runner, const MarinaScope& scope,
                   std::string_view id) {
  if (!ValidID(id)) throw Error(kErrNotFound);
  Statement s = SelectReleases(scope);
  s.Where("id = ?", {id});
  return internal::QueryOne(ctx, runner, s, ScanRelease);
}

// Writes the nights, the status and the resale and revocation fields. Changes to the credit,
// notes, resource or contract in the record are not saved. Here `expected` is used as it is, with
// no fallback to the record's version.
void UpdateRelease(const Context& ctx, Runner& runner, const MarinaScope& scope, Release& r,
                   int64_t expected, Time now) {
  // Set before the statement runs, so the record carries the new time even when the update throws;
  // its version moves only on success.
  r.updated_at = UTC(now);
  constexpr std::string_view kWritten[] = {"from_night",           "to_night",
                                           "status",               "resold_allocation_id",
                                           "resold_nights",        "revoked_at",
                                           "updated_at"};
  Statement s = Update("releases", kWritten,
                       {r.from_night, r.to_night, r.status, Value::OrNull(r.resold_allocation_id),
                        r.resold_nights, Value::OrNull(r.revoked_at), r.updated_at});
  s.Add(", version = version + 1");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {r.id});
  s.Where("version = ?", {expected});
  // GetRelease throws kErrNotFound for an absent release, so the mismatch is raised only when the
  // row exists at another version.
  if (runner.Exec(ctx, s).rows_affected == 0) {
    GetRelease(ctx, runner, scope, r.id);
    throw Error(kErrVersionMismatch);
  }
  r.version = expected + 1;
}

std::vector<Release> ActiveReleasesOf(const Context& ctx, Runner& runner,
                                      const MarinaScope& scope,
                                      const std::vector<std::string>& allocation_ids) {
  if (allocation_ids.empty()) return {};
  Statement s = SelectReleases(scope);
  s.Where("allocation_id IN (?)", {internal::IDList(allocation_ids)});
  s.Where("status = 'active'");
  // Keeps the releases of one allocation together and in night order, so a caller can walk them in
  // one pass.
  s.Add(" ORDER BY allocation_id, from_night");
  return internal::QueryAll(ctx, runner, s, ScanRelease);
}

std::vector<Release> ReleasesOnResource(const Context& ctx, Runner& runner,
                                        const MarinaScope& scope, std::string_view resource_type,
                                        std::string_view resource_id, calendar::Date first,
                                        calendar::Date last) {
  Statement s = SelectReleases(scope);
  s.Where("resource_type = ?", {resource_type});
  s.Where("resource_id = ?", {resource_id});
  s.Where("status = 'active'");
  // Two inclusive spans overlap when each starts no later than the other ends. A release of nights
  // 10 to 12 matches a search for 12 to 15, as 10 <= 15 and 12 >= 12, but not one for 13 to 15, as
  // 12 < 13.
  s.Where("from_night <= ?", {last});
  s.Where("to_night >= ?", {first});
  s.Add(" ORDER BY from_night, id");
  return internal::QueryAll(ctx, runner, s, ScanRelease);
}

// The overlap test for a single night, across all resources of the marina: a release whose first
// or last night is this one counts.
std::vector<Release> ReleasesCovering(const Context& ctx, Runner& runner,
                                      const MarinaScope& scope, calendar::Date night) {
  Statement s = SelectReleases(scope);
  s.Where("status = 'active'");
  s.Where("from_night <= ?", {night});
  s.Where("to_night >= ?", {night});
  s.Add(" ORDER BY id");
  return internal::QueryAll(ctx, runner, s, ScanRelease);
}

Page<Release> ListReleases(const Context& ctx, Runner& runner, const MarinaScope& scope,
                           calendar::Date first, calendar::Date last,
                           std::string_view resource_id, std::string_view status,
                           std::string_view cursor, int64_t limit) {
  int n = ClampLimit(limit);
  std::string after = DecodeCursor(cursor);
  // The resource comes from the query string: an id that is not a UUID would be a type error
  // on PostgreSQL, so it matches nothing instead.
  if (!resource_id.empty() && !ValidID(resource_id)) return {};
  Statement s = SelectReleases(scope);
  // A zero date leaves that side open. With both given this is the same overlap test, so a release
  // that only partly falls in the range is listed.
  if (!first.IsZero()) s.Where("to_night >= ?", {first});
  if (!last.IsZero()) s.Where("from_night <= ?", {last});
  if (!resource_id.empty()) s.Where("resource_id = ?", {resource_id});
  if (!status.empty()) s.Where("status = ?", {status});
  // Pages run upwards by id here, so the next one continues above the cursor; the comparison and
  // the ORDER BY must keep the same direction.
  if (!after.empty()) s.Where("id > ?", {after});
  // One row beyond the page, by which PageOf can tell whether another page follows.
  s.Add(" ORDER BY id LIMIT ?", {n + 1});
  return PageOf(internal::QueryAll(ctx, runner, s, ScanRelease), n,
                [](const Release& r) { return r.id; });
}

std::vector<Release> ReleasesOfAllocations(const Context& ctx, Runner& runner,
                                           const MarinaScope& scope,
                                           const std::vector<std::string>& allocation_ids) {
  // Drops malformed ids, and an empty remainder returns without a query. No status condition
  // follows, so releases that are no longer active are included.
  std::vector<std::string> ids = ValidIDs(allocation_ids);
  if (ids.empty()) return {};
  Statement s = SelectReleases(scope);
  s.Where("allocation_id IN (?)", {internal::IDList(ids)});
  s.Add(" ORDER BY from_night, id");
  return internal::QueryAll(ctx, runner, s, ScanRelease);
}

}  // namespace vorlo::store
