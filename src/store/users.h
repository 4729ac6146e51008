// User accounts and the memberships that give a user a role in an organisation as a whole or
// in one of its marinas. Password hashing, e-mail normalisation, role rules and the rule that
// an organisation keeps an owner belong to the accounts service: the store writes what it is
// given and reports what it finds.
//
// Every function runs on the runner it is given and opens no transaction of its own. Safe from
// any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "store/db/runner.h"
#include "store/db/types.h"

namespace vorlo::store {

// A row of "users".
struct User {
  std::string id;
  std::string email;          // lower case, 3 to 254 characters (checked by the table)
  std::string password_hash;  // the encoded hash; empty (NULL) while the user has no password
  std::string name;
  std::string locale;
  bool active = true;
  Time password_changed_at;  // zero is NULL
  Time last_login_at;        // zero is NULL
  Time created_at;
  Time updated_at;
};

// A row of "memberships". An empty marina_id is a membership of the whole organisation.
struct Membership {
  std::string id;
  std::string user_id;
  std::string organization_id;
  std::string marina_id;  // empty is NULL
  std::string role;
  std::string created_by_user_id;  // empty is NULL
  Time created_at;
  Time updated_at;
};

// One membership with its user, as the member listings return it.
struct MemberRow {
  std::string membership_id;
  std::string user_id;
  std::string organization_id;
  std::string marina_id;  // empty for an organisation-wide membership
  std::string role;
  std::string email;
  std::string name;
  bool active = false;
  bool has_password = false;  // the user's password_hash is set
  bool totp_enabled = false;  // the user has a confirmed TOTP enrolment
  Time last_login_at;         // zero when never
};

// Inserts the record; a unique-key violation (e-mail or id taken) throws kErrConflict, other
// errors (an e-mail that is not lower case, ...) pass unchanged.
void InsertUser(const Context& ctx, Runner& runner, const User& user);
// Inserts the record unless a user with its e-mail exists, which is then left untouched.
// Returns whether the row was inserted; of concurrent calls with one address exactly one wins.
bool InsertUserIfAbsent(const Context& ctx, Runner& runner, const User& user);
// The user `id`; kErrNotFound when there is none or the id is malformed (no statement then).
User GetUser(const Context& ctx, Runner& runner, std::string_view id);
// The user whose e-mail is exactly `email` (callers pass the normalised address).
User UserByEmail(const Context& ctx, Runner& runner, std::string_view email);
// The users among `ids` (malformed ids dropped; none left: no statement), in no defined order.
std::vector<User> UsersByIDs(const Context& ctx, Runner& runner,
                             const std::vector<std::string>& ids);
// The user `user_id` when active and a member of the scope's marina, either of the marina
// itself or organisation-wide of its organisation; kErrNotFound otherwise (also for a
// malformed id, without a statement).
User MarinaMemberUser(const Context& ctx, Runner& runner, const MarinaScope& scope,
                      std::string_view user_id);
// The number of users, active or not.
int64_t CountUsers(const Context& ctx, Runner& runner);
// Sets the password hash, password_changed_at and updated_at; kErrNotFound when no such user.
void SetUserPassword(const Context& ctx, Runner& runner, std::string_view id, std::string_view hash,
                     Time at);
// Stores the same password encoded anew: password_hash and updated_at only. A missing user is
// no error.
void RehashUserPassword(const Context& ctx, Runner& runner, std::string_view id,
                        std::string_view hash, Time at);
// Sets name, locale and updated_at; kErrNotFound when no such user.
void UpdateUserProfile(const Context& ctx, Runner& runner, std::string_view id,
                       std::string_view name, std::string_view locale, Time at);
// Sets last_login_at and updated_at. A missing user is no error.
void TouchUserLogin(const Context& ctx, Runner& runner, std::string_view id, Time at);

// Inserts the record. A unique-key violation (the user already has a membership of that scope)
// throws kErrConflict; a foreign-key violation (no such user, a marina of another
// organisation) passes unchanged.
void InsertMembership(const Context& ctx, Runner& runner, const Membership& membership);
// Every membership of the user: organisation-wide ones first, then by creation time and id.
// A malformed id gives an empty list.
std::vector<Membership> MembershipsOfUser(const Context& ctx, Runner& runner,
                                          std::string_view user_id);
// The user's membership of the scope's marina (organisation-wide memberships do not count);
// kErrNotFound when none.
Membership MarinaMembership(const Context& ctx, Runner& runner, const MarinaScope& scope,
                            std::string_view user_id);
// The user's organisation-wide membership of `org_id`; kErrNotFound when none.
Membership OrgMembership(const Context& ctx, Runner& runner, std::string_view org_id,
                         std::string_view user_id);
// Sets role and updated_at; kErrNotFound when no such membership.
void UpdateMembershipRole(const Context& ctx, Runner& runner, std::string_view id,
                          std::string_view role, Time at);
// Deletes the membership; kErrNotFound when no such membership.
void DeleteMembership(const Context& ctx, Runner& runner, std::string_view id);
// The number of organisation-wide "owner" memberships of `org_id` whose user is active. Takes
// no lock: a caller that must keep the last owner holds LockOrganization in its transaction.
int64_t CountActiveOrgOwners(const Context& ctx, Runner& runner, std::string_view org_id);
// The memberships of the scope's marina and every organisation-wide membership of its
// organisation, ordered by user name, user id, marina id (a user with both kinds is listed
// twice, adjacently). Inactive users are listed too.
std::vector<MemberRow> MarinaMembers(const Context& ctx, Runner& runner, const MarinaScope& scope);
// The organisation-wide owners of `org_id`, active or not, ordered by user name, then user id.
std::vector<MemberRow> OrgOwners(const Context& ctx, Runner& runner, std::string_view org_id);

}  // namespace vorlo::store
