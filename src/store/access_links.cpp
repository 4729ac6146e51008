/*
 * Builds and runs the SQL for personal access links and for clearing old signature passwords. Rows
 * are written and read by position through one column list, which the insert, the scan and the
 * lookup by hash share. Revocation sets a time on links that are still open instead of deleting
 * them, and the lookup returns links in any state, so callers must judge expiry and revocation
 * themselves. Links leave the table here only through the expiry clean-up.
 */
#include "store/access_links.h"

#include "store/db/errors.h"
#include "store/identity_sql.h"

namespace vorlo::store {
namespace {

// The order is a contract with ScanAccessLink and the values in InsertAccessLink: a column added
// or moved here must be added or moved in both.
constexpr std::string_view kAccessLinkColumns[] = {
    "id",          "marina_id",  "purpose",    "subject_type", "subject_id",
    "customer_id", "token_hash", "expires_at", "revoked_at",   "last_used_at",
    "use_count",   "created_at", "updated_at"};

AccessLink ScanAccessLink(const Row& r) {
  AccessLink l;
  l.id = r.Text(0);
  l.marina_id = r.Text(1);
  l.purpose = r.Text(2);
  l.subject_type = r.Text(3);
  l.subject_id = r.Text(4);
  l.customer_id = r.Text(5);
  l.token_hash = r.Text(6);
  l.expires_at = r.TimeAt(7);
  l.revoked_at = r.TimeAt(8);
  l.last_used_at = r.TimeAt(9);
  l.use_count = r.Int(10);
  l.created_at = r.TimeAt(11);
  l.updated_at = r.TimeAt(12);
  return l;
}

}  // namespace

void InsertAccessLink(const Context& ctx, Runner& runner, const AccessLink& l) {
  // An empty customer id and zero revocation and use times become NULL; the revoke statements find
  // open links by that NULL.
  runner.Exec(ctx, Insert("access_links", kAccessLinkColumns,
                          {l.id, l.marina_id, l.purpose, l.subject_type, l.subject_id,
                           Value::OrNull(l.customer_id), l.token_hash, l.expires_at,
                           Value::OrNull(l.revoked_at), Value::OrNull(l.last_used_at), l.use_count,
                           l.created_at, l.updated_at}));
}

void RevokeAccessLinks(const Context& ctx, Runner& runner, const MarinaScope& scope,
                       std::string_view purpose, std::string_view subject_type,
                       std::string_view subject_id, std::string_view customer_id, Time at) {
  // A malformed marina, subject or customer id names no link.
  if (!ValidID(scope.ID()) || !ValidID(subject_id)) return;
  if (!customer_id.empty() && !ValidID(customer_id)) return;
  Statement s("UPDATE access_links SET revoked_at = ?, updated_at = ?", {at, at});
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("purpose = ?", {purpose});
  s.Where("subject_type = ?", {subject_type});
  s.Where("subject_id = ?", {subject_id});
  // Skips links already revoked, which keeps their first revocation time and their updated_at.
  s.Where("revoked_at IS NULL");
  // Without this condition the statement also reaches links whose customer is NULL, which no
  // comparison with an id would match.
  if (!customer_id.empty()) s.Where("customer_id = ?", {customer_id});
  runner.Exec(ctx, s);
}

void RevokeCustomersAccessLinks(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                std::string_view purpose,
                                const std::vector<std::string>& customer_ids, Time at) {
  if (!ValidID(scope.ID())) return;
  // Malformed ids are dropped first, then each batch gets its own statement. No transaction is
  // opened here, so a failure in a later batch does not by itself undo the earlier ones.
  for (const Value& list : internal::IDBatches(ValidIDs(customer_ids))) {
    Statement s("UPDATE access_links SET revoked_at = ?, updated_at = ?", {at, at});
    s.Where("marina_id = ?", {scope.ID()});
    s.Where("purpose = ?", {purpose});
    s.Where("subject_type = 'customer'");
    s.Where("subject_id IN (?)", {list});
    s.Where("revoked_at IS NULL");
    // Leaves out links about the customer that carry another customer id or NULL, since a
    // comparison with NULL is not true.
    s.Where("customer_id = subject_id");
    runner.Exec(ctx, s);
  }
}

AccessLinkWithSlug AccessLinkByHash(const Context& ctx, Runner& runner,
                                    std::string_view token_hash) {
  // The alias qualifies the link columns, because both joined tables have an id.
  auto row = runner.QueryRow(ctx,
                             "SELECT " + ColumnList(kAccessLinkColumns, "access_link") +
                                 ", m.slug AS slug FROM access_links AS access_link "
                                 "JOIN marinas AS m ON m.id = access_link.marina_id "
                                 "WHERE access_link.token_hash = ? LIMIT 1",
                             {token_hash});
  if (!row) throw Error(kErrNotFound);
  // The slug is selected right after the 13 link columns, so the size of the list, 13, is its
  // zero-based index.
  return {ScanAccessLink(*row), row->Text(std::size(kAccessLinkColumns))};
}

void TouchAccessLink(const Context& ctx, Runner& runner, std::string_view id, Time at) {
  if (!ValidID(id)) return;
  runner.Exec(ctx,
              "UPDATE access_links SET last_used_at = ?, use_count = use_count + 1 WHERE id = ?",
              {at, id});
}

int64_t DeleteExpiredAccessLinks(const Context& ctx, Runner& runner, Time cutoff) {
  // The comparison is strict: a link that expires exactly at the cutoff stays.
  return runner.Exec(ctx, "DELETE FROM access_links WHERE expires_at < ?", {cutoff}).rows_affected;
}

int64_t DeleteExpiredAccessLinks(const Context& ctx, Runner& runner, Time cutoff, int64_t limit) {
  // The limit sits in a subquery because PostgreSQL has no LIMIT on DELETE. No order is given, so
  // which expired links go first is open; a count below `limit` means that the statement found no
  // more.
  return runner
      .Exec(ctx,
            "DELETE FROM access_links WHERE id IN "
            "(SELECT id FROM access_links WHERE expires_at < ? LIMIT ?)",
            {cutoff, limit})
      .rows_affected;
}

int64_t DeleteOldOTPs(const Context& ctx, Runner& runner, Time cutoff) {
  return runner.Exec(ctx, "DELETE FROM signature_otps WHERE created_at < ?", {cutoff})
      .rows_affected;
}

}  // namespace vorlo::store
