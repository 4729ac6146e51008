/*
 * Reads and writes renewal campaigns and their proposals, and finds the contracts a renewal can
 * start from or has led to. Reads, updates and deletes are tied to the marina of the given scope,
 * while inserts take the marina from the record itself. Column lists, scan functions and value
 * lists match by position, so a new column has to be added to all of them in the same place.
 * Updates compare a version the caller read earlier and fail if the row has moved on. The Lock
 * variants read the row for a change within the same transaction.
 */
#include "store/renewals.h"

#include "store/db/errors.h"
#include "store/identity_sql.h"

namespace vorlo::store {
namespace {

// The position in this list is the index ScanCampaign reads and the order in which
// InsertRenewalCampaign supplies its values.
constexpr std::string_view kCampaignColumns[] = {
    "id",          "marina_id",        "name",        "filter",     "price_list_id",
    "target_starts_rule", "target_starts_on", "deadline_on", "status", "message",
    "counts",      "launched_at",      "closed_at",   "created_by_user_id", "version",
    "created_at",  "updated_at"};

// The columns an update may change, in the order of CampaignWritten. The id, marina_id and
// created_at are fixed at insert, and version is raised in SQL. Keep updated_at last: the insert
// places two values just before the final one.
constexpr std::string_view kCampaignWritten[] = {
    "name",        "filter",  "price_list_id", "target_starts_rule", "target_starts_on",
    "deadline_on", "status",  "message",       "counts",             "launched_at",
    "closed_at",   "created_by_user_id",       "updated_at"};

// Read by index in ScanProposal, from 0 for the id to 22 for updated_at. Adding a column in the
// middle shifts the indexes after it.
constexpr std::string_view kProposalColumns[] = {
    "id",              "marina_id",       "campaign_id",      "source_contract_id",
    "new_contract_id", "status",          "exclusion_reason", "included_reason",
    "old_total_cents", "new_total_cents", "deadline_on",      "sent_at",
    "sent_count",      "accepted_at",     "accepted_via",     "accepted_plan",
    "decided_at",      "decline_reason",  "link_id",          "created_by_user_id",
    "version",         "created_at",      "updated_at"};

// The same scheme as for campaigns: 19 columns here plus id, marina_id, version and created_at
// give the 23 of the full list. Here too updated_at has to stay last.
constexpr std::string_view kProposalWritten[] = {
    "campaign_id",     "source_contract_id", "new_contract_id", "status",
    "exclusion_reason", "included_reason",   "old_total_cents", "new_total_cents",
    "deadline_on",     "sent_at",            "sent_count",      "accepted_at",
    "accepted_via",    "accepted_plan",      "decided_at",      "decline_reason",
    "link_id",         "created_by_user_id", "updated_at"};

// The statuses in which a proposal still counts as open. "signed" is among them, although
// ProposalsPastDeadline leaves it out.
constexpr std::string_view kOpenProposal =
    "status IN ('previewed','proposed','sent','accepted','signed')";

RenewalCampaign ScanCampaign(const Row& r) {
  RenewalCampaign c;
  c.id = r.Text(0);
  c.marina_id = r.Text(1);
  c.name = r.Text(2);
  c.filter = r.JsonAt(3);
  c.price_list_id = r.Text(4);
  c.target_starts_rule = r.Text(5);
  c.target_starts_on = r.DateAt(6);
  c.deadline_on = r.DateAt(7);
  c.status = r.Text(8);
  c.message = r.Text(9);
  c.counts = r.JsonAt(10);
  c.launched_at = r.TimeAt(11);
  c.closed_at = r.TimeAt(12);
  c.created_by_user_id = r.Text(13);
  c.version = r.Int(14);
  c.created_at = r.TimeAt(15);
  c.updated_at = r.TimeAt(16);
  return c;
}

// new_total_cents is read as an optional number, unlike old_total_cents, so a proposal without a
// new total is not mistaken for one of 0 cents.
RenewalProposal ScanProposal(const Row& r) {
  RenewalProposal p;
  p.id = r.Text(0);
  p.marina_id = r.Text(1);
  p.campaign_id = r.Text(2);
  p.source_contract_id = r.Text(3);
  p.new_contract_id = r.Text(4);
  p.status = r.Text(5);
  p.exclusion_reason = r.Text(6);
  p.included_reason = r.Text(7);
  p.old_total_cents = r.Int(8);
  p.new_total_cents = r.OptInt(9);
  p.deadline_on = r.DateAt(10);
  p.sent_at = r.TimeAt(11);
  p.sent_count = r.Int(12);
  p.accepted_at = r.TimeAt(13);
  p.accepted_via = r.Text(14);
  p.accepted_plan = r.Text(15);
  p.decided_at = r.TimeAt(16);
  p.decline_reason = r.Text(17);
  p.link_id = r.Text(18);
  p.created_by_user_id = r.Text(19);
  p.version = r.Int(20);
  p.created_at = r.TimeAt(21);
  p.updated_at = r.TimeAt(22);
  return p;
}

// Values in the order of kCampaignWritten. Optional references and times go through OrNull so that
// an unset one is stored as NULL; an empty string would not pass as a UUID in PostgreSQL. The
// message is written as it is, even when empty.
std::vector<Value> CampaignWritten(const RenewalCampaign& c) {
  return {c.name,          c.filter,   Value::OrNull(c.price_list_id), c.target_starts_rule,
          c.target_starts_on, c.deadline_on, c.status, c.message, c.counts,
          Value::OrNull(c.launched_at), Value::OrNull(c.closed_at),
          Value::OrNull(c.created_by_user_id), c.updated_at};
}

// Values in the order of kProposalWritten, two to a line as far as they go. decline_reason does
// not go through OrNull, unlike the exclusion and inclusion reasons, so an empty one stays an
// empty string.
std::vector<Value> ProposalWritten(const RenewalProposal& p) {
  return {Value::OrNull(p.campaign_id),      p.source_contract_id,
          Value::OrNull(p.new_contract_id),  p.status,
          Value::OrNull(p.exclusion_reason), Value::OrNull(p.included_reason),
          p.old_total_cents,                 p.new_total_cents,
          p.deadline_on,                     Value::OrNull(p.sent_at),
          p.sent_count,                      Value::OrNull(p.accepted_at),
          Value::OrNull(p.accepted_via),     Value::OrNull(p.accepted_plan),
          Value::OrNull(p.decided_at),       p.decline_reason,
          Value::OrNull(p.link_id),          Value::OrNull(p.created_by_user_id),
          p.updated_at};
}

// Shared by the Get and Lock functions of both tables. The columns and the scan function passed in
// must belong together, since the scan reads by position.
template <class T, class Scan>
T SelectByID(const Context& ctx, Runner& runner, Columns columns, std::string_view table,
             const MarinaScope& scope, std::string_view id, bool lock, Scan&& scan) {
  // A malformed id cannot name a row, so it is reported as not found without a query. PostgreSQL
  // would raise an error on it instead.
  if (!ValidID(id)) throw Error(kErrNotFound);
  Statement s = Select(columns, table);
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {id});
  // The row lock is requested on PostgreSQL alone. It lasts until the transaction ends, so a
  // caller outside a transaction gains nothing from it.
  if (lock && IsPostgres(runner)) s.Add(" FOR UPDATE");
  return internal::QueryOne(ctx, runner, s, scan);
}

// Returns the proposal with the highest id among those that point at the contract, or nothing. The
// column name becomes part of the SQL text because a placeholder cannot stand for a name, so pass
// fixed names as the callers below do; the contract id is bound as a value.
std::optional<RenewalProposal> FirstProposal(const Context& ctx, Runner& runner,
                                             const MarinaScope& scope, std::string_view column,
                                             std::string_view contract_id, bool open) {
  Statement s = Select(kProposalColumns, "renewal_proposals");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where(std::string(column) + " = ?", {contract_id});
  if (open) s.Where(kOpenProposal);
  s.Add(" ORDER BY id DESC LIMIT 1");
  auto row = runner.QueryRow(ctx, s);
  if (!row) return std::nullopt;
  return ScanProposal(*row);
}

}  // namespace

void InsertRenewalCampaign(const Context& ctx, Runner& runner, const RenewalCampaign& c) {
  std::vector<Value> values = {c.id, c.marina_id};
  // Gives 15 values with updated_at at index 14. Inserting two before the last puts version at 14
  // and created_at at 15 and moves updated_at to 16, the positions in kCampaignColumns.
  for (Value& v : CampaignWritten(c)) values.push_back(std::move(v));
  // Column order of the table list: version and created_at sit before updated_at.
  values.insert(values.end() - 1, {c.version, c.created_at});
  runner.Exec(ctx, Insert("renewal_campaigns", kCampaignColumns, std::move(values)));
}

// A plain read without a lock. The version it returns is what UpdateRenewalCampaign expects back.
RenewalCampaign GetRenewalCampaign(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                   std::string_view id) {
  return SelectByID<RenewalCampaign>(ctx, runner, kCampaignColumns, "renewal_campaigns", scope,
                                     id, false, ScanCampaign);
}

// For a read that is followed by an update in the same transaction: on PostgreSQL other writers of
// the row wait until it ends.
RenewalCampaign LockRenewalCampaign(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                    std::string_view id) {
  return SelectByID<RenewalCampaign>(ctx, runner, kCampaignColumns, "renewal_campaigns", scope,
                                     id, true, ScanCampaign);
}

// Writes the full set of changeable columns, so c should come from a fresh read and not be filled
// in part. With expected 4, a row at version 4 goes to 5 and c.version becomes 5; a row already at
// 5 matches nothing and the call throws.
void UpdateRenewalCampaign(const Context& ctx, Runner& runner, const MarinaScope& scope,
                           int64_t expected, RenewalCampaign& c, Time now) {
  // Set before the values are collected, because CampaignWritten copies updated_at from the
  // struct.
  c.updated_at = UTC(now);
  Statement s = Update("renewal_campaigns", kCampaignWritten, CampaignWritten(c));
  // Continues the SET list, so it has to be added before the first Where. Raising the version in
  // SQL keeps the step in the same statement as the check of the old one.
  s.Add(", version = version + 1");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {c.id});
  s.Where("version = ?", {expected});
  // No matching row means that the version has changed, but also that the id is unknown in this
  // marina; the caller gets the same error for both.
  if (runner.Exec(ctx, s).rows_affected == 0) throw Error(kErrVersionMismatch);
  c.version = expected + 1;
}

// Lists campaigns from the highest id down, optionally in one status. The cursor stands for the
// last id already seen, so rows added meanwhile with higher ids do not shift the following pages.
Page<RenewalCampaign> ListRenewalCampaigns(const Context& ctx, Runner& runner,
                                           const MarinaScope& scope, int64_t limit,
                                           std::string_view status, std::string_view cursor) {
  int lim = ClampLimit(limit);
  std::string after = DecodeCursor(cursor);
  Statement s = Select(kCampaignColumns, "renewal_campaigns");
  s.Where("marina_id = ?", {scope.ID()});
  if (!status.empty()) s.Where("status = ?", {status});
  if (!after.empty()) s.Where("id < ?", {after});
  // Asks for one row more than the page holds, so that PageOf can tell whether more follow. With a
  // page of 20, a 21st row means there is a next page.
  s.Add(" ORDER BY id DESC LIMIT ?", {lim + 1});
  return PageOf(internal::QueryAll(ctx, runner, s, ScanCampaign), lim, &RenewalCampaign::id);
}

std::vector<RenewalCampaign> CampaignsInStatus(const Context& ctx, Runner& runner,
                                               const MarinaScope& scope,
                                               const std::vector<std::string>& statuses) {
  // No statuses means no campaigns. Without this return the list would be empty inside IN, which
  // PostgreSQL does not accept. ProposalsOfCampaign treats an empty list the other way round, as
  // no filter.
  if (statuses.empty()) return {};
  Statement s = Select(kCampaignColumns, "renewal_campaigns");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("status IN (?)", {internal::IDList(statuses)});
  s.Add(" ORDER BY id");
  return internal::QueryAll(ctx, runner, s, ScanCampaign);
}

void InsertRenewalProposal(const Context& ctx, Runner& runner, const RenewalProposal& p) {
  std::vector<Value> values = {p.id, p.marina_id};
  for (Value& v : ProposalWritten(p)) values.push_back(std::move(v));
  // There are 21 values at this point, with updated_at at index 20. The insert puts version at 20
  // and created_at at 21 and leaves updated_at at 22, as ScanProposal reads them.
  values.insert(values.end() - 1, {p.version, p.created_at});
  internal::InsertUnique(ctx, runner,
                         Insert("renewal_proposals", kProposalColumns, std::move(values)));
}

RenewalProposal GetRenewalProposal(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                   std::string_view id) {
  return SelectByID<RenewalProposal>(ctx, runner, kProposalColumns, "renewal_proposals", scope,
                                     id, false, ScanProposal);
}

// Takes the row lock where the engine has one; use it before UpdateRenewalProposal when the new
// values depend on the current ones.
RenewalProposal LockRenewalProposal(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                    std::string_view id) {
  return SelectByID<RenewalProposal>(ctx, runner, kProposalColumns, "renewal_proposals", scope,
                                     id, true, ScanProposal);
}

// Works by version like the campaign update, but a proposal can also collide with another row
// under a unique rule. That case becomes kErrConflict, so callers can tell it from a stale
// version.
void UpdateRenewalProposal(const Context& ctx, Runner& runner, const MarinaScope& scope,
                           int64_t expected, RenewalProposal& p, Time now) {
  // Kept so that a failing statement can hand p back with the time it came with.
  Time before = p.updated_at;
  p.updated_at = UTC(now);
  Statement s = Update("renewal_proposals", kProposalWritten, ProposalWritten(p));
  s.Add(", version = version + 1");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {p.id});
  s.Where("version = ?", {expected});
  ExecResult r;
  try {
    r = runner.Exec(ctx, s);
  } catch (const Error& e) {
    p.updated_at = before;
    // Errors other than a unique violation pass through unchanged. After a failed statement
    // PostgreSQL refuses further work in that transaction, so the caller has to roll back to a
    // savepoint or give it up.
    if (IsUniqueViolation(e)) throw Error(kErrConflict);
    throw;
  }
  if (r.rows_affected == 0) throw Error(kErrVersionMismatch);
  p.version = expected + 1;
}

// Deletes whatever the status and version of the proposal, so such checks are up to the caller. An
// id that matches nothing is not an error, and the result does not tell whether a row was deleted.
void DeleteRenewalProposal(const Context& ctx, Runner& runner, const MarinaScope& scope,
                           std::string_view id) {
  // PostgreSQL would refuse a malformed id as a UUID; no proposal has one.
  if (!ValidID(id)) return;
  runner.Exec(ctx, "DELETE FROM renewal_proposals WHERE marina_id = ? AND id = ?",
              {scope.ID(), id});
}

// Finds the renewal under way for a contract that is to be replaced. Closed proposals, for example
// a completed one, are passed over.
std::optional<RenewalProposal> OpenProposalOfSource(const Context& ctx, Runner& runner,
                                                    const MarinaScope& scope,
                                                    std::string_view source_contract_id) {
  return FirstProposal(ctx, runner, scope, "source_contract_id", source_contract_id, true);
}

// Looks from the other end, from the new contract to the open proposal it belongs to.
std::optional<RenewalProposal> OpenProposalOfSuccessor(const Context& ctx, Runner& runner,
                                                       const MarinaScope& scope,
                                                       std::string_view new_contract_id) {
  return FirstProposal(ctx, runner, scope, "new_contract_id", new_contract_id, true);
}

// Like OpenProposalOfSuccessor but in any status, so it still finds the proposal once it is
// completed.
std::optional<RenewalProposal> ProposalOfSuccessor(const Context& ctx, Runner& runner,
                                                   const MarinaScope& scope,
                                                   std::string_view new_contract_id) {
  return FirstProposal(ctx, runner, scope, "new_contract_id", new_contract_id, false);
}

// Finds the contract that took over from the given one. Both sides have to agree: the contract
// must be in one of the listed statuses and a proposal linking the two must be signed or
// completed.
std::optional<Contract> SignedSuccessorOf(const Context& ctx, Runner& runner,
                                          const MarinaScope& scope,
                                          std::string_view source_contract_id) {
  Statement s("SELECT " + ColumnList(kContractColumns, "contract") +
              " FROM contracts AS contract");
  s.Where("contract.marina_id = ?", {scope.ID()});
  // Includes contracts that have since ended, so a successor that was signed and later terminated
  // still counts as one.
  s.Where("contract.status IN ('active','suspended','renewed','expired','terminated')");
  // EXISTS instead of a join keeps the result to contract columns and to one row per contract,
  // even if several proposals match. The marina is compared inside as well, so a proposal of
  // another marina cannot supply the link.
  s.Where(
      "EXISTS (SELECT 1 FROM renewal_proposals AS p WHERE p.new_contract_id = contract.id AND "
      "p.marina_id = contract.marina_id AND p.source_contract_id = ? AND "
      "p.status IN ('signed','completed'))",
      {source_contract_id});
  // There is no ORDER BY, so if several contracts qualified it would be left open which one comes
  // back.
  s.Add(" LIMIT 1");
  auto row = runner.QueryRow(ctx, s);
  if (!row) return std::nullopt;
  return ScanContract(*row);
}

std::vector<RenewalProposal> ProposalsOfCampaign(const Context& ctx, Runner& runner,
                                                 const MarinaScope& scope, int64_t limit,
                                                 std::string_view campaign_id,
                                                 const std::vector<std::string>& statuses) {
  Statement s = Select(kProposalColumns, "renewal_proposals");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("campaign_id = ?", {campaign_id});
  // An empty list of statuses means every status here, unlike in CampaignsInStatus.
  if (!statuses.empty()) s.Where("status IN (?)", {internal::IDList(statuses)});
  s.Add(" ORDER BY id");
  // A limit of 0 or less returns all proposals of the campaign. In the other limited queries that
  // bind the limit directly, 0 would return none.
  if (limit > 0) s.Add(" LIMIT ?", {limit});
  return internal::QueryAll(ctx, runner, s, ScanProposal);
}

// Pages through the proposals of a campaign from the lowest id up, the opposite direction to the
// campaign list.
Page<RenewalProposal> ListRenewalProposals(const Context& ctx, Runner& runner,
                                           const MarinaScope& scope, int64_t limit,
                                           std::string_view campaign_id, std::string_view status,
                                           std::string_view cursor) {
  int lim = ClampLimit(limit);
  std::string after = DecodeCursor(cursor);
  Statement s = Select(kProposalColumns, "renewal_proposals");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("campaign_id = ?", {campaign_id});
  if (!status.empty()) s.Where("status = ?", {status});
  // The comparison has to follow the sort order: ascending ids continue above the cursor, whereas
  // ListRenewalCampaigns continues below it.
  if (!after.empty()) s.Where("id > ?", {after});
  s.Add(" ORDER BY id LIMIT ?", {lim + 1});
  return PageOf(internal::QueryAll(ctx, runner, s, ScanProposal), lim, &RenewalProposal::id);
}

// Returns a count per status and, beside it, one per exclusion reason under "excluded_" plus the
// reason. With 4 sent and 3 excluded, 2 of them for a reason r, the map holds sent 4, excluded 3
// and excluded_r 2. Adding up all values would count excluded proposals twice. A status without
// proposals has no key.
std::map<std::string, int64_t> CountProposalsByStatus(const Context& ctx, Runner& runner,
                                                      const MarinaScope& scope,
                                                      std::string_view campaign_id) {
  std::map<std::string, int64_t> counts;
  runner.QueryEach(ctx,
                   Statement("SELECT status, COUNT(*) AS n FROM renewal_proposals WHERE "
                             "marina_id = ? AND campaign_id = ? GROUP BY status",
                             {scope.ID(), campaign_id}),
                   [&](const Row& r) { counts[r.Text(0)] = r.Int(1); });
  // Without excluded proposals there are no reasons to count, so the second query is saved.
  if (!counts.contains("excluded")) return counts;
  runner.QueryEach(
      ctx,
      Statement("SELECT exclusion_reason, COUNT(*) AS n FROM renewal_proposals WHERE "
                "marina_id = ? AND campaign_id = ? AND status = ? AND exclusion_reason IS NOT "
                "NULL GROUP BY exclusion_reason",
                {scope.ID(), campaign_id, "excluded"}),
      [&](const Row& r) { counts["excluded_" + r.Text(0)] = r.Int(1); });
  return counts;
}

// Collects proposals whose deadline has gone by, across all campaigns of the marina. Rows come in
// id order up to the limit, so a caller working in batches has to move them out of these statuses
// to reach the rest.
std::vector<RenewalProposal> ProposalsPastDeadline(const Context& ctx, Runner& runner,
                                                   const MarinaScope& scope, int64_t limit,
                                                   calendar::Date today) {
  Statement s = Select(kProposalColumns, "renewal_proposals");
  s.Where("marina_id = ?", {scope.ID()});
  // The open statuses without "signed": a proposal that has been signed no longer runs out.
  s.Where("status IN ('previewed','proposed','sent','accepted')");
  // The deadline day itself still belongs to the customer: with a deadline on the 10th, the row is
  // returned from the 11th on.
  s.Where("deadline_on < ?", {today});
  s.Add(" ORDER BY id LIMIT ?", {limit});
  return internal::QueryAll(ctx, runner, s, ScanProposal);
}

// Spans the campaigns of the marina, and also finds proposals without a campaign. The limit is
// bound as given.
std::vector<RenewalProposal> ProposalsInStatus(const Context& ctx, Runner& runner,
                                               const MarinaScope& scope, int64_t limit,
                                               std::string_view status) {
  Statement s = Select(kProposalColumns, "renewal_proposals");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("status = ?", {status});
  s.Add(" ORDER BY id LIMIT ?", {limit});
  return internal::QueryAll(ctx, runner, s, ScanProposal);
}

// Picks the active mooring contracts a renewal can be offered for. The filters narrow one another,
// while the values within one filter are alternatives; a filter left empty does not restrict.
std::vector<Contract> ActiveContractsFor(const Context& ctx, Runner& runner,
                                         const MarinaScope& scope, int64_t limit,
                                         const RenewalTargetFilter& f) {
  Statement s("SELECT " + ColumnList(kContractColumns, "contract") +
              " FROM contracts AS contract");
  s.Where("contract.marina_id = ?", {scope.ID()});
  s.Where("contract.kind = 'mooring'");
  s.Where("contract.status = 'active'");
  if (!f.terms.empty()) s.Where("contract.term IN (?)", {internal::IDList(f.terms)});
  // Both ends of the range count, and either may be missing. From the 1st to the 31st takes in
  // contracts ending on the 1st and on the 31st.
  if (f.ends_from) s.Where("contract.ends_on >= ?", {*f.ends_from});
  if (f.ends_to) s.Where("contract.ends_on <= ?", {*f.ends_to});
  if (!f.contract_ids.empty()) {
    std::vector<std::string> valid = ValidIDs(f.contract_ids);
    // If ids were given but none is well formed, the result is empty. Skipping the filter instead
    // would select every active contract and offer renewals far too widely. With one good id among
    // several bad ones, the good one is used.
    if (valid.empty()) return {};
    s.Where("contract.id IN (?)", {internal::IDList(valid)});
  }
  if (!f.group_ids.empty()) {
    std::vector<std::string> valid = ValidIDs(f.group_ids);
    // The same rule as for contract ids: a group filter made up of malformed ids selects nothing
    // rather than everything.
    if (valid.empty()) return {};
    // The member's type always equals the line's (a resource id names one resource); saying so
    // lets both engines look each line's membership up by the full key instead of reading every
    // member of the marina once per contract.
    s.Where(
        "EXISTS (SELECT 1 FROM contract_lines AS l\n"
        "JOIN berth_group_members AS g ON g.resource_id = l.resource_id AND g.marina_id = "
        "l.marina_id AND g.resource_type = l.resource_type\n"
        "WHERE l.contract_id = contract.id AND l.marina_id = contract.marina_id AND g.group_id "
        "IN (?))",
        {internal::IDList(valid)});
  }
  // The category belongs to the customer, so it is checked through EXISTS, which keeps one row per
  // contract. Categories are plain text and are not checked as ids are.
  if (!f.customer_categories.empty()) {
    s.Where(
        "EXISTS (SELECT 1 FROM customers AS cu WHERE cu.id = contract.customer_id AND "
        "cu.marina_id = contract.marina_id AND cu.category IN (?))",
        {internal::IDList(f.customer_categories)});
  }
  // Ordering by id makes the choice repeatable when more contracts match than the limit allows;
  // the lowest ids are kept.
  s.Add(" ORDER BY contract.id LIMIT ?", {limit});
  return internal::QueryAll(ctx, runner, s, [](const Row& r) { return ScanContract(r); });
}

}  // namespace vorlo::store
