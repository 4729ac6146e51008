/*
 * Reads and writes user accounts and memberships through the runner the caller passes in.
 * Functions that take ids check their form first, then build a statement, and reads turn rows into
 * structs by column position, so column lists and scan functions must change together. Membership
 * writes also replace the user's access stamp in a second statement, and the two take effect as a
 * unit only when the caller's runner is a transaction. An organisation-wide membership is one
 * whose marina is NULL, and the scope conditions here depend on that.
 */
#include "store/users.h"

#include "store/db/errors.h"
#include "store/identity_sql.h"

namespace vorlo::store {
namespace {

// The order is shared by ScanUser, which reads by index, and InsertUserStatement, which lists its
// values in the same sequence. A column added in the middle shifts every later index.
constexpr std::string_view kUserColumns[] = {
    "id",         "email",     "password_hash",       "name",
    "locale",     "active",    "password_changed_at", "last_login_at",
    "created_at", "updated_at"};

// ScanMembership and the values in InsertMembership follow this order.
constexpr std::string_view kMembershipColumns[] = {"id",         "user_id",   "organization_id",
                                                   "marina_id",  "role",      "created_by_user_id",
                                                   "created_at", "updated_at"};

// Has no outer condition, so each caller must add its own scope. The password hash is reduced to a
// yes or no inside the database and is not fetched. The TOTP test is an EXISTS and not a join, so
// it cannot multiply membership rows.
constexpr std::string_view kMemberQuery =
    "SELECT m.id AS membership_id, m.user_id, m.organization_id, m.marina_id, m.role, "
    "u.email, u.name, u.active, u.last_login_at, "
    "(u.password_hash IS NOT NULL) AS has_password, "
    "EXISTS (SELECT 1 FROM user_totp t WHERE t.user_id = u.id AND t.confirmed_at IS NOT NULL) "
    "AS totp_enabled "
    "FROM memberships AS m JOIN users AS u ON u.id = m.user_id";

User ScanUser(const Row& r) {
  User u;
  u.id = r.Text(0);
  u.email = r.Text(1);
  u.password_hash = r.Text(2);
  u.name = r.Text(3);
  u.locale = r.Text(4);
  u.active = r.Bool(5);
  u.password_changed_at = r.TimeAt(6);
  u.last_login_at = r.TimeAt(7);
  u.created_at = r.TimeAt(8);
  u.updated_at = r.TimeAt(9);
  return u;
}

Membership ScanMembership(const Row& r) {
  Membership m;
  m.id = r.Text(0);
  m.user_id = r.Text(1);
  m.organization_id = r.Text(2);
  m.marina_id = r.Text(3);
  m.role = r.Text(4);
  m.created_by_user_id = r.Text(5);
  m.created_at = r.TimeAt(6);
  m.updated_at = r.TimeAt(7);
  return m;
}

// The indexes follow kMemberQuery and not the order of the struct's fields: last login is column
// 8, ahead of the two flags at 9 and 10.
MemberRow ScanMemberRow(const Row& r) {
  MemberRow m;
  m.membership_id = r.Text(0);
  m.user_id = r.Text(1);
  m.organization_id = r.Text(2);
  m.marina_id = r.Text(3);
  m.role = r.Text(4);
  m.email = r.Text(5);
  m.name = r.Text(6);
  m.active = r.Bool(7);
  m.last_login_at = r.TimeAt(8);
  m.has_password = r.Bool(9);
  m.totp_enabled = r.Bool(10);
  return m;
}

// Shared by both user inserts. An empty hash must be stored as NULL, because the member listings
// derive `has_password` from IS NOT NULL and an empty string would count as a password.
Statement InsertUserStatement(const User& u) {
  return Insert("users", kUserColumns,
                {u.id, u.email, Value::OrNull(u.password_hash), u.name, u.locale, u.active,
                 Value::OrNull(u.password_changed_at), Value::OrNull(u.last_login_at), u.created_at,
                 u.updated_at});
}

}  // namespace

void InsertUser(const Context& ctx, Runner& runner, const User& user) {
  internal::InsertUnique(ctx, runner, InsertUserStatement(user));
}

bool InsertUserIfAbsent(const Context& ctx, Runner& runner, const User& user) {
  Statement s = InsertUserStatement(user);
  // Only a clash on the e-mail is absorbed. A taken id still raises the database's error, which is
  // not turned into kErrConflict on this path.
  s.Add(" ON CONFLICT (email) DO NOTHING");
  // One affected row means this call inserted the user, and zero means the e-mail was already
  // there.
  return runner.Exec(ctx, s).rows_affected == 1;
}

User GetUser(const Context& ctx, Runner& runner, std::string_view id) {
  // A malformed id gets the same answer as an unknown one, so callers have a single case to
  // handle.
  if (!ValidID(id)) throw Error(kErrNotFound);
  Statement s = Select(kUserColumns, "users");
  s.Where("id = ?", {id});
  return internal::QueryOne(ctx, runner, s, ScanUser);
}

User UserByEmail(const Context& ctx, Runner& runner, std::string_view email) {
  Statement s = Select(kUserColumns, "users");
  s.Where("email = ?", {email});
  return internal::QueryOne(ctx, runner, s, ScanUser);
}

User MarinaMemberUser(const Context& ctx, Runner& runner, const MarinaScope& scope,
                      std::string_view user_id) {
  if (!ValidID(user_id)) throw Error(kErrNotFound);
  Statement s = Select(kUserColumns, "users AS u");
  s.Where("u.id = ?", {user_id});
  s.Where("u.active = ?", {true});
  // As a subquery this yields the user once even when both a marina and an organisation-wide
  // membership match. A join would give two rows and make unqualified columns such as `id`
  // ambiguous. The inner parentheses keep both alternatives tied to this user.
  s.Where("EXISTS (SELECT 1 FROM memberships AS m WHERE m.user_id = u.id AND "
          "(m.marina_id = ? OR (m.organization_id = ? AND m.marina_id IS NULL)))",
          {scope.ID(), scope.OrgID()});
  return internal::QueryOne(ctx, runner, s, ScanUser);
}

std::vector<User> UsersByIDs(const Context& ctx, Runner& runner,
                             const std::vector<std::string>& ids) {
  std::vector<std::string> valid = ValidIDs(ids);
  // Leaves the IN list below with at least one id.
  if (valid.empty()) return {};
  return internal::QueryAllByIDs(
      ctx, runner, valid,
      [&](const Value& list) {
        Statement s = Select(kUserColumns, "users");
        s.Where("id IN (?)", {list});
        return s;
      },
      ScanUser);
}

int64_t CountUsers(const Context& ctx, Runner& runner) {
  // COUNT without grouping gives exactly one row even for an empty table, so the result is read
  // without testing for a missing row.
  return runner.QueryRow(ctx, "SELECT COUNT(*) FROM users")->Int(0);
}

void SetUserPassword(const Context& ctx, Runner& runner, std::string_view id, std::string_view hash,
                     Time at) {
  if (!ValidID(id)) throw Error(kErrNotFound);
  // ExpectOne turns an update that matched no row into the not-found error. One instant goes into
  // both time columns, so they agree exactly.
  ExpectOne(runner.Exec(ctx,
                        "UPDATE users SET password_hash = ?, password_changed_at = ?, "
                        "updated_at = ? WHERE id = ?",
                        {hash, at, at, id}));
}

void RehashUserPassword(const Context& ctx, Runner& runner, std::string_view id,
                        std::string_view hash, Time at) {
  if (!ValidID(id)) return;
  // `password_changed_at` stays as it is because the password itself has not changed. The
  // affected-row count is ignored, so a user deleted meanwhile does not raise an error.
  runner.Exec(ctx, "UPDATE users SET password_hash = ?, updated_at = ? WHERE id = ?",
              {hash, at, id});
}

void UpdateUserProfile(const Context& ctx, Runner& runner, std::string_view id,
                       std::string_view name, std::string_view locale, Time at) {
  if (!ValidID(id)) throw Error(kErrNotFound);
  ExpectOne(runner.Exec(ctx, "UPDATE users SET name = ?, locale = ?, updated_at = ? WHERE id = ?",
                        {name, locale, at, id}));
}

void TouchUserLogin(const Context& ctx, Runner& runner, std::string_view id, Time at) {
  if (!ValidID(id)) return;
  runner.Exec(ctx, "UPDATE users SET last_login_at = ?, updated_at = ? WHERE id = ?", {at, at, id});
}

namespace internal {

// A fresh id serves as the stamp, so it differs from the one before. The stamp is not among
// kUserColumns, so a loaded User does not carry it, and `updated_at` is left alone. An unknown
// user simply matches no row.
void RenewAccessStamp(const Context& ctx, Runner& runner, std::string_view user_id) {
  if (!ValidID(user_id)) return;
  runner.Exec(ctx, "UPDATE users SET access_stamp = ? WHERE id = ?", {NewID(), user_id});
}

}  // namespace internal

// Each write to a membership renews its user's access stamp after the write itself: a reader
// between the two statements sees the new grant under the old stamp and reads it anew on the
// next request, never the old grant under the new stamp.
void InsertMembership(const Context& ctx, Runner& runner, const Membership& m) {
  // An empty marina must become NULL, since the organisation-wide lookups test for IS NULL and
  // would miss an empty string. If the insert throws, the stamp is not renewed.
  internal::InsertUnique(
      ctx, runner,
      Insert("memberships", kMembershipColumns,
             {m.id, m.user_id, m.organization_id, Value::OrNull(m.marina_id), m.role,
              Value::OrNull(m.created_by_user_id), m.created_at, m.updated_at}));
  internal::RenewAccessStamp(ctx, runner, m.user_id);
}

std::vector<Membership> MembershipsOfUser(const Context& ctx, Runner& runner,
                                          std::string_view user_id) {
  if (!ValidID(user_id)) return {};
  Statement s = Select(kMembershipColumns, "memberships");
  s.Where("user_id = ?", {user_id});
  // The CASE fixes where NULL sorts. PostgreSQL puts NULL last in ascending order, which would
  // place organisation-wide memberships after the marina ones.
  s.Add(" ORDER BY CASE WHEN marina_id IS NULL THEN 0 ELSE 1 END, created_at, id");
  return internal::QueryAll(ctx, runner, s, ScanMembership);
}

Membership MarinaMembership(const Context& ctx, Runner& runner, const MarinaScope& scope,
                            std::string_view user_id) {
  if (!ValidID(user_id) || !ValidID(scope.ID())) throw Error(kErrNotFound);
  Statement s = Select(kMembershipColumns, "memberships");
  // Equality is never true for NULL, so organisation-wide memberships drop out without a further
  // condition.
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("user_id = ?", {user_id});
  return internal::QueryOne(ctx, runner, s, ScanMembership);
}

Membership OrgMembership(const Context& ctx, Runner& runner, std::string_view org_id,
                         std::string_view user_id) {
  if (!ValidID(org_id) || !ValidID(user_id)) throw Error(kErrNotFound);
  Statement s = Select(kMembershipColumns, "memberships");
  s.Where("organization_id = ?", {org_id});
  // Without this condition, memberships of the organisation's single marinas would match as well.
  s.Where("marina_id IS NULL");
  s.Where("user_id = ?", {user_id});
  return internal::QueryOne(ctx, runner, s, ScanMembership);
}

void UpdateMembershipRole(const Context& ctx, Runner& runner, std::string_view id,
                          std::string_view role, Time at) {
  if (!ValidID(id)) throw Error(kErrNotFound);
  ExpectOne(runner.Exec(ctx, "UPDATE memberships SET role = ?, updated_at = ? WHERE id = ?",
                        {role, at, id}));
  // Only the membership id is known here, so the subquery finds the user. This works after the
  // write because the updated row still exists, unlike in DeleteMembership.
  runner.Exec(ctx,
              "UPDATE users SET access_stamp = ? "
              "WHERE id = (SELECT user_id FROM memberships WHERE id = ?)",
              {NewID(), id});
}

void DeleteMembership(const Context& ctx, Runner& runner, std::string_view id) {
  if (!ValidID(id)) throw Error(kErrNotFound);
  // The user id has to be read before the delete, which removes the only link to it. A missing row
  // is not reported here: the delete then affects nothing and ExpectOne raises the error.
  auto row = runner.QueryRow(ctx, "SELECT user_id FROM memberships WHERE id = ?", {id});
  ExpectOne(runner.Exec(ctx, "DELETE FROM memberships WHERE id = ?", {id}));
  if (row) internal::RenewAccessStamp(ctx, runner, row->Text(0));
}

int64_t CountActiveOrgOwners(const Context& ctx, Runner& runner, std::string_view org_id) {
  // A malformed id counts as an organisation without owners, not as an error.
  if (!ValidID(org_id)) return 0;
  return runner
      .QueryRow(ctx,
                "SELECT COUNT(*) FROM memberships AS m JOIN users AS u ON u.id = m.user_id "
                "WHERE m.organization_id = ? AND m.marina_id IS NULL AND m.role = 'owner' "
                "AND u.active = ?",
                {org_id, true})
      ->Int(0);
}

std::vector<MemberRow> MarinaMembers(const Context& ctx, Runner& runner, const MarinaScope& scope) {
  if (!ValidID(scope.ID()) || !ValidID(scope.OrgID())) return {};
  Statement s(kMemberQuery);
  // The outer parentheses keep the OR together as one condition, whatever else is added to the
  // statement.
  s.Where("(m.marina_id = ? OR (m.organization_id = ? AND m.marina_id IS NULL))",
          {scope.ID(), scope.OrgID()});
  s.Add(" ORDER BY u.name, u.id, m.marina_id");
  return internal::QueryAll(ctx, runner, s, ScanMemberRow);
}

std::vector<MemberRow> OrgOwners(const Context& ctx, Runner& runner, std::string_view org_id) {
  if (!ValidID(org_id)) return {};
  Statement s(kMemberQuery);
  s.Where("m.organization_id = ?", {org_id});
  s.Where("m.marina_id IS NULL");
  // Inactive owners are kept, so this list can be longer than CountActiveOrgOwners reports: with
  // three owners, one of them inactive, it has three rows while the count is 2.
  s.Where("m.role = 'owner'");
  s.Add(" ORDER BY u.name, u.id");
  return internal::QueryAll(ctx, runner, s, ScanMemberRow);
}

}  // namespace vorlo::store
