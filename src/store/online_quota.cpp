/*
 * Keeps the online quota of berth groups as rows that change together: a counter per group and
 * night, and one claim row for every place taken. ClaimQuotaNight raises the counter and then
 * records the claim; ReleaseQuotaClaims deletes the claim and then lowers the counter. Neither
 * opens a transaction, so the caller's transaction is what makes each pair of writes atomic. The
 * remaining functions read quota groups, counters and claims, limited to the marina of the scope.
 * QuotaClaimsOf supplies the list that a release takes.
 */
#include "store/online_quota.h"

#include <algorithm>

#include "store/db/errors.h"
#include "store/identity_sql.h"

namespace vorlo::store {
namespace {

// The order serves the insert in ClaimQuotaNight, the select in QuotaUsage and the positional
// reads in ScanQuotaUsage, so a change here must be made in all of them.
constexpr std::string_view kQuotaUsageColumns[] = {"marina_id", "group_id", "night",
                                                   "cap",       "used",     "updated_at"};
constexpr std::string_view kQuotaClaimColumns[] = {"marina_id", "contract_id", "group_id",
                                                   "night", "created_at"};

// Groups with a quota and their active member berths; dynamic areas and land resources in a
// group never count.
constexpr std::string_view kQuotaGroupQuery =
    "SELECT g.id, g.online_quota_kind, g.online_quota_value, "
    "(SELECT COUNT(*) FROM berth_group_members AS mb JOIN berths AS b ON b.id = mb.resource_id "
    "WHERE mb.group_id = g.id AND mb.resource_type = 'berth' AND b.active = ?) AS member_berths "
    "FROM berth_groups AS g WHERE g.marina_id = ? AND g.online_quota_kind <> 'none'";

// Positions follow the select list of kQuotaGroupQuery, with the counted member berths last.
QuotaGroup ScanQuotaGroup(const Row& r) {
  return QuotaGroup{r.Text(0), r.Text(1), r.Int(2), r.Int(3)};
}

OnlineQuotaClaim ScanQuotaClaim(const Row& r) {
  return OnlineQuotaClaim{r.Text(0), r.Text(1), r.Text(2), r.DateAt(3), r.TimeAt(4)};
}

}  // namespace

OnlineQuotaUsage ScanQuotaUsage(const Row& r) {
  return OnlineQuotaUsage{r.Text(0), r.Text(1), r.DateAt(2), r.Int(3), r.Int(4), r.TimeAt(5)};
}

const Columns kQuotaUsageRecordColumns = kQuotaUsageColumns;

std::vector<QuotaGroup> QuotaGroupsOfResource(const Context& ctx, Runner& runner,
                                              const MarinaScope& scope,
                                              std::string_view resource_type,
                                              std::string_view resource_id) {
  if (!ValidID(resource_id)) return {};
  // The parameters bind in text order: `true` goes to the active flag inside the subquery, then
  // the marina id. Clauses added later bring their own parameters after these two.
  Statement s(kQuotaGroupQuery, {true, scope.ID()});
  // EXISTS tests membership without joining the member rows, so a group comes back once and its
  // berth count still covers all its active berths, not just the resource asked for.
  s.Add(
      " AND EXISTS (SELECT 1 FROM berth_group_members AS m WHERE m.group_id = g.id AND "
      "m.resource_type = ? AND m.resource_id = ?) ORDER BY g.id",
      {resource_type, resource_id});
  return internal::QueryAll(ctx, runner, s, ScanQuotaGroup);
}

std::vector<QuotaGroup> QuotaGroups(const Context& ctx, Runner& runner, const MarinaScope& scope) {
  Statement s(kQuotaGroupQuery, {true, scope.ID()});
  s.Add(" ORDER BY g.id");
  return internal::QueryAll(ctx, runner, s, ScanQuotaGroup);
}

std::vector<OnlineQuotaUsage> QuotaUsage(const Context& ctx, Runner& runner,
                                         const MarinaScope& scope,
                                         const std::vector<std::string>& group_ids,
                                         calendar::Date first, calendar::Date last) {
  std::vector<std::string> ids = ValidIDs(group_ids);
  if (ids.empty()) return {};
  Statement s = Select(kQuotaUsageColumns, "online_quota_usage");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("group_id IN (?)", {internal::IDList(ids)});
  // Both bounds are inclusive, so first == last reads a single night.
  s.Where("night >= ?", {first});
  s.Where("night <= ?", {last});
  s.Add(" ORDER BY group_id, night");
  return internal::QueryAll(ctx, runner, s, ScanQuotaUsage);
}

// The conditional UPDATE decides whether a place is free; no earlier read is trusted. With cap 3
// and used 2 the claim raises used to 3, and the next one fails `used < cap` and changes no row.
// `cap` matters only when the counter is created here. A refused claim can still leave a new
// counter behind, for example one with cap 0 and used 0.
bool ClaimQuotaNight(const Context& ctx, Runner& runner, const MarinaScope& scope,
                     std::string_view contract_id, std::string_view group_id,
                     calendar::Date night, int64_t cap, Time now) {
  Time t = UTC(now);
  // The first claim of a night creates its counter; a counter that exists keeps cap and use.
  Statement birth = Insert("online_quota_usage", kQuotaUsageColumns,
                           {scope.ID(), group_id, night, std::max<int64_t>(cap, 0), 0, t});
  birth.Add(" ON CONFLICT (group_id, night) DO NOTHING");
  runner.Exec(ctx, birth);
  ExecResult taken = runner.Exec(
      ctx,
      "UPDATE online_quota_usage SET used = used + 1, updated_at = ? "
      "WHERE marina_id = ? AND group_id = ? AND night = ? AND used < cap",
      {t, scope.ID(), group_id, night});
  // Returning before the insert keeps a refused claim from leaving a claim row that no counter
  // accounts for.
  if (taken.rows_affected == 0) return false;
  runner.Exec(ctx, Insert("online_quota_claims", kQuotaClaimColumns,
                          {scope.ID(), contract_id, group_id, night, t}));
  return true;
}

std::vector<OnlineQuotaClaim> QuotaClaimsOf(const Context& ctx, Runner& runner,
                                            const MarinaScope& scope,
                                            std::string_view contract_id,
                                            std::optional<calendar::Date> first) {
  if (!ValidID(contract_id)) return {};
  Statement s = Select(kQuotaClaimColumns, "online_quota_claims");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("contract_id = ?", {contract_id});
  // Without `first` the contract's claims on all nights are returned.
  if (first) s.Where("night >= ?", {*first});
  s.Add(" ORDER BY group_id, night");
  return internal::QueryAll(ctx, runner, s, ScanQuotaClaim);
}

int64_t ReleaseQuotaClaims(const Context& ctx, Runner& runner, const MarinaScope& scope,
                           std::vector<OnlineQuotaClaim>& claims, Time now) {
  // The order of the claims, so that releases and claims meet the counters in one order.
  std::sort(claims.begin(), claims.end(), [](const OnlineQuotaClaim& a, const OnlineQuotaClaim& b) {
    // Same order as the ORDER BY in QuotaClaimsOf. Transactions that lock the same counters in
    // opposite orders could end up waiting for each other.
    if (a.group_id != b.group_id) return a.group_id < b.group_id;
    return a.night < b.night;
  });
  Time t = UTC(now);
  int64_t released = 0;
  for (const OnlineQuotaClaim& c : claims) {
    ExecResult gone = runner.Exec(
        ctx,
        "DELETE FROM online_quota_claims "
        "WHERE marina_id = ? AND contract_id = ? AND group_id = ? AND night = ?",
        {scope.ID(), c.contract_id, c.group_id, c.night});
    // The row count of the delete decides whether the counter is touched, so a claim listed twice,
    // or already released elsewhere, lowers it only once.
    if (gone.rows_affected == 0) continue;
    // `used > 0` keeps the counter from going negative. The claim counts as released even if this
    // update matches no row.
    runner.Exec(ctx,
                "UPDATE online_quota_usage SET used = used - 1, updated_at = ? "
                "WHERE marina_id = ? AND group_id = ? AND night = ? AND used > 0",
                {t, scope.ID(), c.group_id, c.night});
    ++released;
  }
  return released;
}

}  // namespace vorlo::store
