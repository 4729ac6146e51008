/*
 * Runs the SQL for customer portal links and sessions and for the customer lookups beside them.
 * Rows are written from column lists whose order the scan functions repeat by index, and both
 * lookups by hash share one template that joins the marina. The changes of state are single UPDATE
 * statements with their condition in the WHERE clause, so the database settles races and no state
 * is kept in memory. Where an id is tested with ValidID first, a malformed one counts as no match
 * and costs no statement.
 */
#include "store/portal.h"

#include <algorithm>

#include "store/db/errors.h"
#include "store/identity_sql.h"

namespace vorlo::store {
namespace {

// The order is shared by three places: this list, the values in InsertPortalLink and the indexes
// in ScanPortalLink. A new column has to go into all of them at the same position.
constexpr std::string_view kPortalLinkColumns[] = {
    "id", "marina_id", "customer_id", "kind", "contract_id", "token_hash", "expires_at",
    "used_at", "created_at"};
constexpr std::string_view kPortalSessionColumns[] = {
    "id", "marina_id", "customer_id", "token_hash", "last_seen_at", "expires_at", "revoked_at",
    "created_at"};

// Follows kPortalLinkColumns by index and the fields of the struct by position. The first six are
// all strings, so two swapped ones would still compile.
CustomerPortalLink ScanPortalLink(const Row& r) {
  return CustomerPortalLink{r.Text(0), r.Text(1),   r.Text(2),   r.Text(3),  r.Text(4),
                            r.Text(5), r.TimeAt(6), r.TimeAt(7), r.TimeAt(8)};
}

// Tied to kPortalSessionColumns in the same way; here the last four are times, which a swap would
// mix up silently.
CustomerPortalSession ScanPortalSession(const Row& r) {
  return CustomerPortalSession{r.Text(0),   r.Text(1),   r.Text(2),   r.Text(3),
                               r.TimeAt(4), r.TimeAt(5), r.TimeAt(6), r.TimeAt(7)};
}

// The row of `table` with the token hash and its marina's slug, unless the marina is archived.
template <class T, size_t N, class Scan>
PortalFound<T> PortalRowByHash(const Context& ctx, Runner& runner, std::string_view table,
                               const std::string_view (&columns)[N], Scan scan,
                               std::string_view token_hash) {
  // The columns need the "r" prefix because marinas has an id column too, and a bare id would be
  // ambiguous in the join.
  Statement s("SELECT " + ColumnList(columns, "r") + ", m.slug FROM " + std::string(table) +
              " AS r JOIN marinas AS m ON m.id = r.marina_id");
  s.Where("r.token_hash = ?", {token_hash});
  s.Where("m.archived_at IS NULL");
  s.Add(" LIMIT 1");
  // The slug is selected after the N columns of the table, so its index is N: 9 for links (columns
  // 0 to 8) and 8 for sessions.
  return internal::QueryOne(ctx, runner, s, [&](const Row& r) {
    return PortalFound<T>{scan(r), r.Text(N)};
  });
}

}  // namespace

void InsertPortalLink(const Context& ctx, Runner& runner, const CustomerPortalLink& l) {
  // An unused link must be stored with used_at NULL, since UsePortalLoginLink accepts only such
  // rows; a zero time written as a value would make the link count as used.
  runner.Exec(ctx, Insert("customer_portal_links", kPortalLinkColumns,
                          {l.id, l.marina_id, l.customer_id, l.kind, Value::OrNull(l.contract_id),
                           l.token_hash, UTC(l.expires_at), Value::OrNull(UTC(l.used_at)),
                           UTC(l.created_at)}));
}

PortalFound<CustomerPortalLink> PortalLinkByHash(const Context& ctx, Runner& runner,
                                                 std::string_view token_hash) {
  return PortalRowByHash<CustomerPortalLink>(ctx, runner, "customer_portal_links",
                                             kPortalLinkColumns, ScanPortalLink, token_hash);
}

bool UsePortalLoginLink(const Context& ctx, Runner& runner, std::string_view link_id, Time now) {
  if (!ValidID(link_id)) return false;
  // Test and write are one statement, so of two simultaneous calls the later finds used_at set and
  // changes 0 rows. Expiry is not part of the condition: the caller compares expires_at
  // beforehand.
  return runner
             .Exec(ctx,
                   "UPDATE customer_portal_links SET used_at = ? "
                   "WHERE id = ? AND kind = 'login' AND used_at IS NULL",
                   {UTC(now), link_id})
             .rows_affected == 1;
}

void TouchPortalBookingLink(const Context& ctx, Runner& runner, std::string_view link_id,
                            Time now) {
  if (!ValidID(link_id)) return;
  // Without a test on used_at each opening overwrites the last one. The test on kind keeps this
  // call from using up a login link.
  runner.Exec(ctx,
              "UPDATE customer_portal_links SET used_at = ? WHERE id = ? AND kind = 'booking'",
              {UTC(now), link_id});
}

void InsertPortalSession(const Context& ctx, Runner& runner, const CustomerPortalSession& s) {
  runner.Exec(ctx, Insert("customer_portal_sessions", kPortalSessionColumns,
                          {s.id, s.marina_id, s.customer_id, s.token_hash, UTC(s.last_seen_at),
                           UTC(s.expires_at), Value::OrNull(UTC(s.revoked_at)),
                           UTC(s.created_at)}));
}

PortalFound<CustomerPortalSession> PortalSessionByHash(const Context& ctx, Runner& runner,
                                                       std::string_view token_hash) {
  return PortalRowByHash<CustomerPortalSession>(ctx, runner, "customer_portal_sessions",
                                                kPortalSessionColumns, ScanPortalSession,
                                                token_hash);
}

void TouchPortalSession(const Context& ctx, Runner& runner, std::string_view session_id,
                        Time now) {
  if (!ValidID(session_id)) return;
  // Only last_seen_at moves; expires_at stays, so activity does not lengthen a session.
  runner.Exec(ctx,
              "UPDATE customer_portal_sessions SET last_seen_at = ? "
              "WHERE id = ? AND revoked_at IS NULL",
              {UTC(now), session_id});
}

void RevokePortalSession(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         std::string_view session_id, Time now) {
  if (!ValidID(session_id)) return;
  // The row count is not looked at, so an unknown id, another marina's session and one already
  // revoked all return quietly.
  runner.Exec(ctx,
              "UPDATE customer_portal_sessions SET revoked_at = ? "
              "WHERE marina_id = ? AND id = ? AND revoked_at IS NULL",
              {UTC(now), scope.ID(), session_id});
}

int64_t DeleteExpiredPortalRows(const Context& ctx, Runner& runner, Time cutoff) {
  Time t = UTC(cutoff);
  // Two separate statements: if the second fails, the links stay deleted unless the runner is a
  // transaction. A row that expires exactly at the cut-off is kept.
  int64_t links =
      runner.Exec(ctx, "DELETE FROM customer_portal_links WHERE expires_at < ?", {t}).rows_affected;
  int64_t sessions =
      runner.Exec(ctx, "DELETE FROM customer_portal_sessions WHERE expires_at < ?", {t})
          .rows_affected;
  return links + sessions;
}

std::vector<std::string> CustomersWithTransits(const Context& ctx, Runner& runner,
                                               const MarinaScope& scope,
                                               const std::vector<std::string>& customer_ids) {
  std::vector<std::string> ids = ValidIDs(customer_ids);
  if (ids.empty()) return {};
  Statement s("SELECT c.id FROM customers AS c");
  s.Where("c.marina_id = ?", {scope.ID()});
  s.Where("c.id IN (?)", {internal::IDList(ids)});
  s.Where("c.anonymized_at IS NULL");
  s.Where("c.merged_into_id IS NULL");
  // EXISTS instead of a join gives a customer with three transits one row, not three.
  s.Where(
      "EXISTS (SELECT 1 FROM contracts AS k WHERE k.marina_id = c.marina_id AND "
      "k.customer_id = c.id AND k.kind = 'transit')");
  s.Add(" ORDER BY c.id");
  return internal::QueryAll(ctx, runner, s, [](const Row& r) { return r.Text(0); });
}

bool LiveCustomer(const Context& ctx, Runner& runner, const MarinaScope& scope,
                  std::string_view customer_id) {
  if (!ValidID(customer_id)) return false;
  auto row = runner.QueryRow(ctx,
                             "SELECT COUNT(*) FROM customers WHERE marina_id = ? AND id = ? AND "
                             "anonymized_at IS NULL AND merged_into_id IS NULL",
                             {scope.ID(), customer_id});
  return row && row->Int(0) == 1;
}

std::vector<std::string> CustomerVesselIDs(const Context& ctx, Runner& runner,
                                           const MarinaScope& scope,
                                           std::string_view customer_id) {
  if (!ValidID(customer_id)) return {};
  // UNION drops duplicates, so a vessel that is both a party's and in a transit comes once. The
  // condition on kind belongs to the second SELECT only, and each SELECT takes its own marina and
  // customer, hence the repeated pair of values.
  Statement s(
      "SELECT vessel_id FROM vessel_parties WHERE marina_id = ? AND customer_id = ? "
      "UNION SELECT vessel_id FROM contracts WHERE marina_id = ? AND customer_id = ? "
      "AND kind = 'transit'",
      {scope.ID(), customer_id, scope.ID(), customer_id});
  return internal::QueryAll(ctx, runner, s, [](const Row& r) { return r.Text(0); });
}

Document DocumentOfCustomer(const Context& ctx, Runner& runner, const MarinaScope& scope,
                            std::string_view customer_id, std::string_view document_id) {
  Document d = GetDocument(ctx, runner, scope, document_id);
  // A document about a vessel may have an empty customer_id, which would equal an empty argument;
  // the first test prevents that match.
  if (!customer_id.empty() && d.customer_id == customer_id) return d;
  if (!d.vessel_id.empty()) {
    // Asked only when the direct match failed and the document names a vessel. A malformed
    // customer id gives an empty list and so ends in the error below.
    std::vector<std::string> vessels = CustomerVesselIDs(ctx, runner, scope, customer_id);
    if (std::find(vessels.begin(), vessels.end(), d.vessel_id) != vessels.end()) return d;
  }
  throw Error(kErrNotFound);
}

}  // namespace vorlo::store
