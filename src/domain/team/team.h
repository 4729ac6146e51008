// Team membership: who works in a marina, with which of the nine roles, and who owns an
// organisation. Adding a person whose address is new creates the account and sends an
// invitation (again on every add while the account has no password); the organisation-wide
// owners are listed, added and removed without ever leaving an organisation with no active
// owner. Every change is one transaction with its audit entry and its outbox event; the
// invitation and reset tokens and their mails join that transaction through the account port.
//
// The service holds no mutable state: safe from any number of threads.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "domain/team/errors.h"
#include "base/error.h"
#include "base/log.h"
#include "base/time.h"
#include "clock/clock.h"
#include "domain/audit/audit.h"
#include "domain/auth/principal.h"
#include "domain/event/outbox.h"
#include "store/db/db.h"
#include "store/users.h"

namespace vorlo::team {

inline constexpr std::string_view kScopeMarina = "marina";
inline constexpr std::string_view kScopeOrganization = "organization";

// What the team needs of the account service: both store their token and queue their mail
// through the runner they are given (the caller's transaction), so a rolled-back change leaves
// neither token nor mail behind; both throw the store's or the mailer's error.
class AccountTokens {
 public:
  virtual ~AccountTokens() = default;
  // A fresh invitation of `user` (valid 7 days) into `marina_id` (empty for an organisation),
  // named `marina_name` (the marina's or the organisation's name), from `inviter_name` (may be
  // empty).
  virtual void IssueInvitation(const Context& ctx, store::Runner& tx, const store::User& user,
                               std::string_view marina_id, std::string_view marina_name,
                               std::string_view inviter_name) = 0;
  // A password-reset token of `user` (valid one hour) and its mail.
  virtual void IssuePasswordReset(const Context& ctx, store::Runner& tx,
                                  const store::User& user) = 0;
};

struct AddMemberInput {
  std::string email;
  std::string name;
  std::string locale;  // empty: "it"
  std::string role;    // one of the nine roles (ignored by AddOrgOwner)
};

struct Member {
  std::string user_id;
  std::string email;
  std::string name;
  std::string role;
  std::string scope;  // "marina" or "organization"
  bool active = false;
  bool totp_enabled = false;
  bool invitation_pending = false;  // the account has no password yet
  Time last_login_at{};             // zero: never
};

struct Deps {
  store::DB* db = nullptr;
  const clock::Clock* clock = nullptr;
  AccountTokens* accounts = nullptr;
  const audit::Writer* audit = nullptr;
  const event::Outbox* outbox = nullptr;
  log::Logger log;
};

// Every operation authorises first ("users.manage" on the marina, or "organization.manage" on
// the organisation for the owner operations; a null principal is "auth: unauthenticated") and
// answers a marina or organisation that is missing, archived or outside the caller's grants
// with "auth: not found". Input errors are one auth::ValidationError with the fields "email",
// "name", "locale" and "role" (code "invalid"), thrown before anything is written.
class Service {
 public:
  // Every pointer of `deps` must outlive the service.
  explicit Service(Deps deps);

  // The marina's own members and the organisation-wide ones, by name, then user id (a user
  // with both is listed twice). One query.
  std::vector<Member> ListMembers(const Context& ctx, const auth::Principal* p,
                                  std::string_view marina_id) const;
  // Finds or creates the user and gives it `in.role` in the marina; invites a user without a
  // password. kErrAlreadyMember when the user is already a member of the marina.
  Member AddMember(const Context& ctx, const auth::Principal* p, std::string_view marina_id,
                   const AddMemberInput& in) const;
  // Changes the role of a marina-level membership ("auth: not found" when there is none); an
  // unchanged role writes nothing.
  Member ChangeRole(const Context& ctx, const auth::Principal* p, std::string_view marina_id,
                    std::string_view user_id, std::string_view role) const;
  // Deletes a marina-level membership; the account and its other memberships stay.
  void RemoveMember(const Context& ctx, const auth::Principal* p, std::string_view marina_id,
                    std::string_view user_id) const;
  // A reset mail for a user with a password, a fresh invitation otherwise. "auth: not found"
  // for a user without a grant on the marina or an inactive one.
  void SendPasswordReset(const Context& ctx, const auth::Principal* p,
                         std::string_view marina_id, std::string_view user_id) const;
  std::vector<Member> ListOrgOwners(const Context& ctx, const auth::Principal* p,
                                    std::string_view org_id) const;
  // Adds an organisation-wide owner, whatever role the input names. kErrAlreadyMember when
  // the user has an organisation-wide membership of any role.
  Member AddOrgOwner(const Context& ctx, const auth::Principal* p, std::string_view org_id,
                     const AddMemberInput& in) const;
  // Removes an organisation-wide owner under the organisation lock; kErrLastOwner when the
  // user is active and no other active owner would remain.
  void RemoveOrgOwner(const Context& ctx, const auth::Principal* p, std::string_view org_id,
                      std::string_view user_id) const;

 private:
  Time Now() const;
  store::User FindOrCreateUser(const Context& ctx, store::Runner& tx, const AddMemberInput& in,
                               Time now) const;
  std::string InviterName(const Context& ctx, store::Runner& tx, const auth::Principal* p) const;
  void Audit(const Context& ctx, store::Runner& tx, const auth::Principal* p,
             std::string_view org_id, std::string_view marina_id, std::string_view action,
             std::string_view user_id, std::string diff) const;

  Deps d_;
};

// Normalises `in` (address lower case and trimmed, name trimmed, empty locale "it") and throws
// the validation error of every failing field, the role only when `check_role`.
AddMemberInput ValidateNewMember(const AddMemberInput& in, bool check_role);

}  // namespace vorlo::team
