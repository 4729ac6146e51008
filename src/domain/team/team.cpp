/*
 * Manages the members of a marina and the owners of an organization. Each public operation
 * authorizes the caller first, and the changing ones then work inside one transaction that also
 * carries the audit entry and, for membership changes, the outbox event, so that these stand or
 * fall together. Adding someone validates the input, finds or creates the account, inserts the
 * membership and invites the person if the account has no password yet. A membership with an empty
 * marina id applies to the whole organization, and several checks depend on that.
 */
#include "domain/team/team.h"

#include <utility>

#include "base/json.h"
#include "base/utf8.h"
#include "domain/auth/account_rules.h"
#include "domain/auth/errors.h"
#include "store/db/errors.h"
#include "store/db/db.h"
#include "store/organizations.h"

namespace vorlo::team {
namespace {

// A name that parses to kNone is refused just like one that does not parse.
bool KnownRole(std::string_view role) {
  auto r = auth::ParseRole(role);
  return r && *r != auth::Role::kNone;
}

// The scope is derived from whether the row has a marina id. A pending invitation is read from the
// missing password; no invitation record is looked up.
Member MemberOf(const store::MemberRow& row) {
  Member m;
  m.user_id = row.user_id;
  m.email = row.email;
  m.name = row.name;
  m.role = row.role;
  m.scope = std::string(row.marina_id.empty() ? kScopeOrganization : kScopeMarina);
  m.active = row.active;
  m.totp_enabled = row.totp_enabled;
  m.invitation_pending = !row.has_password;
  m.last_login_at = row.last_login_at;
  return m;
}

// The member as the changing operations return it: the user record carries no second-factor
// information, so TOTP reads false there.
Member MemberOf(const store::User& user, std::string_view role, std::string_view scope) {
  Member m;
  m.user_id = user.id;
  m.email = user.email;
  m.name = user.name;
  m.role = role;
  m.scope = scope;
  m.active = user.active;
  m.invitation_pending = user.password_hash.empty();
  m.last_login_at = user.last_login_at;
  return m;
}

// Builds the flat JSON object stored as the audit diff, with keys in the order given, such as from
// and to for a role change.
std::string RoleDiff(std::initializer_list<std::pair<std::string_view, std::string_view>> kv) {
  json::Writer w;
  w.BeginObject();
  for (const auto& [k, v] : kv) w.Key(k).String(v);
  w.EndObject();
  return w.Take();
}

// Removals pass an empty role, since no role is left to report.
event::MemberData MemberEvent(std::string_view user_id, std::string_view role,
                              std::string_view scope) {
  event::MemberData d;
  d.user_id = user_id;
  d.role = role;
  d.scope = scope;
  return d;
}

}  // namespace

// Returns a cleaned copy and leaves the input alone. Problems are gathered and thrown together, so
// the caller learns of every invalid field at once.
AddMemberInput ValidateNewMember(const AddMemberInput& in, bool check_role) {
  AddMemberInput out = in;
  auth::ValidationError errs;
  try {
    // A refused address is noted instead of passed on, so that the remaining fields are still
    // checked. The uncleaned address cannot get out, because ThrowIfAny then throws.
    out.email = auth::NormalizeEmail(in.email);
  } catch (const Error&) {
    errs.Add("email", "invalid");
  }
  out.name = std::string(TrimSpace(in.name));
  // Checked after trimming, so a name of spaces alone is judged as an empty one.
  if (!auth::ValidName(out.name)) errs.Add("name", "invalid");
  // The default is set before the check; an empty locale becomes "it" and passes.
  if (out.locale.empty()) out.locale = "it";
  if (out.locale != "it" && out.locale != "en") errs.Add("locale", "invalid");
  // AddOrgOwner sets the role itself and switches this check off.
  if (check_role && !KnownRole(out.role)) errs.Add("role", "invalid");
  errs.ThrowIfAny();
  return out;
}

Service::Service(Deps deps) : d_(std::move(deps)) {}

Time Service::Now() const { return store::UTC(d_.clock->Now()); }

// Expects an address already normalised by ValidateNewMember, since it is looked up as given. An
// existing account is returned untouched: the name and locale of the input are used only for a new
// one.
store::User Service::FindOrCreateUser(const Context& ctx, store::Runner& tx,
                                      const AddMemberInput& in, Time now) const {
  try {
    return store::UserByEmail(ctx, tx, in.email);
  } catch (const Error& e) {
    if (!errors::Is(e, store::kErrNotFound)) throw;
  }
  // The password hash is left empty, which is what later makes the callers send an invitation.
  store::User u;
  u.id = store::NewID();
  u.email = in.email;
  u.name = in.name;
  u.locale = in.locale;
  u.active = true;
  u.created_at = now;
  u.updated_at = now;
  if (store::InsertUserIfAbsent(ctx, tx, u)) return u;
  // Another transaction created the address in between: use its account.
  return store::UserByEmail(ctx, tx, in.email);
}

// The name only enriches the invitation, so a missing principal or a failed lookup gives an empty
// name and does not stop the operation.
std::string Service::InviterName(const Context& ctx, store::Runner& tx,
                                 const auth::Principal* p) const {
  if (p == nullptr || p->user_id.empty()) return "";
  try {
    return store::GetUser(ctx, tx, p->user_id).name;
  } catch (const Error&) {
    return "";
  }
}

// Writes through the caller's transaction, so an entry does not outlive a change that is rolled
// back. Organization-level actions pass an empty marina id.
void Service::Audit(const Context& ctx, store::Runner& tx, const auth::Principal* p,
                    std::string_view org_id, std::string_view marina_id, std::string_view action,
                    std::string_view user_id, std::string diff) const {
  d_.audit->Write(ctx, tx,
                  audit::Entry{std::string(org_id), std::string(marina_id), auth::ActorOf(p),
                               std::string(action), "user", std::string(user_id),
                               std::move(diff)});
}

std::vector<Member> Service::ListMembers(const Context& ctx, const auth::Principal* p,
                                         std::string_view marina_id) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, p, marina_id, auth::Permission::kUsersManage);
  std::vector<Member> out;
  for (const auto& row : store::MarinaMembers(ctx, *d_.db, scope)) out.push_back(MemberOf(row));
  return out;
}

Member Service::AddMember(const Context& ctx, const auth::Principal* p,
                          std::string_view marina_id, const AddMemberInput& raw) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, p, marina_id, auth::Permission::kUsersManage);
  // Validated after the authorization, so a caller without permission gets no verdict on the
  // input, and before the transaction, so bad input opens none.
  AddMemberInput in = ValidateNewMember(raw, true);
  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    const Time now = Now();
    store::User user = FindOrCreateUser(c, tx, in, now);
    store::Membership m;
    m.id = store::NewID();
    m.user_id = user.id;
    m.organization_id = scope.OrgID();
    m.marina_id = scope.ID();
    m.role = in.role;
    // The creator stays unset when there is no principal.
    if (p != nullptr) m.created_by_user_id = p->user_id;
    m.created_at = now;
    m.updated_at = now;
    // The insert itself detects a duplicate membership, with no lookup beforehand that a parallel
    // request could overtake. Throwing here also undoes an account created just above.
    try {
      store::InsertMembership(c, tx, m);
    } catch (const Error& e) {
      if (errors::Is(e, store::kErrConflict)) throw Error(kErrAlreadyMember);
      throw;
    }
    // Decided by the password and not by whether the account is new: someone invited elsewhere who
    // never set a password is invited again, now for this marina.
    if (user.password_hash.empty()) {
      store::Marina marina = store::GetMarina(c, tx, scope);
      d_.accounts->IssueInvitation(c, tx, user, scope.ID(), marina.name, InviterName(c, tx, p));
    }
    Audit(c, tx, p, scope.OrgID(), scope.ID(), "member.add", user.id,
          RoleDiff({{"role", in.role}, {"scope", kScopeMarina}}));
    d_.outbox->Write(c, tx, scope, "member.added", MemberEvent(user.id, in.role, kScopeMarina));
    return MemberOf(user, in.role, kScopeMarina);
  });
}

// The role is checked before the transaction opens. The membership is looked up for this marina,
// so roles the user holds elsewhere are not touched.
Member Service::ChangeRole(const Context& ctx, const auth::Principal* p,
                           std::string_view marina_id, std::string_view user_id,
                           std::string_view role) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, p, marina_id, auth::Permission::kUsersManage);
  if (!KnownRole(role)) throw auth::MakeValidationError("role", "invalid");
  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::Membership m;
    try {
      m = store::MarinaMembership(c, tx, scope, user_id);
    } catch (const Error& e) {
      // The store's not-found is turned into the service-level one; other store errors pass
      // unchanged.
      if (errors::Is(e, store::kErrNotFound)) throw Error(auth::kErrNotFound);
      throw;
    }
    store::User user = store::GetUser(c, tx, user_id);
    // Setting the role already held writes nothing, neither audit entry nor event, but still
    // returns the member, so a repeated request leaves no extra trace.
    if (m.role != role) {
      store::UpdateMembershipRole(c, tx, m.id, role, Now());
      // m was read before the update and still holds the old role, which the diff needs for
      // "from".
      Audit(c, tx, p, scope.OrgID(), scope.ID(), "member.role_change", user.id,
            RoleDiff({{"from", m.role}, {"to", role}}));
      d_.outbox->Write(c, tx, scope, "member.role_changed",
                       MemberEvent(user.id, role, kScopeMarina));
    }
    return MemberOf(user, role, kScopeMarina);
  });
}

// Deletes the membership only. The account remains, and so do its memberships in other marinas.
void Service::RemoveMember(const Context& ctx, const auth::Principal* p,
                           std::string_view marina_id, std::string_view user_id) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, p, marina_id, auth::Permission::kUsersManage);
  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::Membership m;
    try {
      m = store::MarinaMembership(c, tx, scope, user_id);
    } catch (const Error& e) {
      if (errors::Is(e, store::kErrNotFound)) throw Error(auth::kErrNotFound);
      throw;
    }
    store::DeleteMembership(c, tx, m.id);
    // The role is recorded here because the membership row that held it is gone.
    Audit(c, tx, p, scope.OrgID(), scope.ID(), "member.remove", m.user_id,
          RoleDiff({{"role", m.role}}));
    d_.outbox->Write(c, tx, scope, "member.removed", MemberEvent(m.user_id, "", kScopeMarina));
  });
}

void Service::SendPasswordReset(const Context& ctx, const auth::Principal* p,
                                std::string_view marina_id, std::string_view user_id) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, p, marina_id, auth::Permission::kUsersManage);
  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    // The user must belong to this organization, through this marina or organization-wide. With
    // marinas A and B in it, a member of B alone cannot be reached from A, while an owner with an
    // empty marina id can.
    bool granted = false;
    for (const auto& m : store::MembershipsOfUser(c, tx, user_id)) {
      if (m.organization_id == scope.OrgID() &&
          (m.marina_id.empty() || m.marina_id == scope.ID())) {
        granted = true;
        break;
      }
    }
    // The refusals below give this same error, so the caller cannot tell an unknown user from one
    // who belongs elsewhere or is inactive.
    if (!granted) throw Error(auth::kErrNotFound);
    store::User user;
    try {
      user = store::GetUser(c, tx, user_id);
    } catch (const Error& e) {
      if (errors::Is(e, store::kErrNotFound)) throw Error(auth::kErrNotFound);
      throw;
    }
    if (!user.active) throw Error(auth::kErrNotFound);
    // Without a password there is nothing to reset, so the invitation is issued again instead.
    if (!user.password_hash.empty()) {
      d_.accounts->IssuePasswordReset(c, tx, user);
    } else {
      store::Marina marina = store::GetMarina(c, tx, scope);
      d_.accounts->IssueInvitation(c, tx, user, scope.ID(), marina.name, InviterName(c, tx, p));
    }
    // Access does not change, so only an audit entry with an empty diff is written and no outbox
    // event.
    Audit(c, tx, p, scope.OrgID(), scope.ID(), "member.password_reset_sent", user.id, "");
  });
}

std::vector<Member> Service::ListOrgOwners(const Context& ctx, const auth::Principal* p,
                                           std::string_view org_id) const {
  store::OrgScope org =
      auth::AuthorizeOrg(ctx, *d_.db, p, org_id, auth::Permission::kOrganizationManage);
  std::vector<Member> out;
  for (const auto& row : store::OrgOwners(ctx, *d_.db, org.ID())) out.push_back(MemberOf(row));
  return out;
}

Member Service::AddOrgOwner(const Context& ctx, const auth::Principal* p, std::string_view org_id,
                            const AddMemberInput& raw) const {
  store::OrgScope org =
      auth::AuthorizeOrg(ctx, *d_.db, p, org_id, auth::Permission::kOrganizationManage);
  AddMemberInput in = raw;
  // Overwrites whatever role the caller sent, before validation, which is why the role check can
  // be off on the next line.
  in.role = "owner";
  in = ValidateNewMember(in, false);
  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    const Time now = Now();
    store::User user = FindOrCreateUser(c, tx, in, now);
    // marina_id is left empty on purpose: that makes the membership organization-wide for MemberOf
    // and for the check in SendPasswordReset.
    store::Membership m;
    m.id = store::NewID();
    m.user_id = user.id;
    m.organization_id = org.ID();
    m.role = "owner";
    if (p != nullptr) m.created_by_user_id = p->user_id;
    m.created_at = now;
    m.updated_at = now;
    try {
      store::InsertMembership(c, tx, m);
    } catch (const Error& e) {
      if (errors::Is(e, store::kErrConflict)) throw Error(kErrAlreadyMember);
      throw;
    }
    if (user.password_hash.empty()) {
      // With no marina involved, the invitation carries the organization's name and an empty
      // marina id.
      store::Organization o = store::GetOrganization(c, tx, org.ID());
      d_.accounts->IssueInvitation(c, tx, user, "", o.name, InviterName(c, tx, p));
    }
    Audit(c, tx, p, org.ID(), "", "member.add", user.id,
          RoleDiff({{"role", "owner"}, {"scope", kScopeOrganization}}));
    // Kept in a local variable because WriteOrg takes a pointer to it.
    event::MemberData data = MemberEvent(user.id, "owner", kScopeOrganization);
    d_.outbox->WriteOrg(c, tx, org.ID(), "member.added", &data);
    return MemberOf(user, "owner", kScopeOrganization);
  });
}

// Removes an owner's membership but refuses to leave the organization without an active owner. The
// account itself is kept.
void Service::RemoveOrgOwner(const Context& ctx, const auth::Principal* p, std::string_view org_id,
                             std::string_view user_id) const {
  store::OrgScope org =
      auth::AuthorizeOrg(ctx, *d_.db, p, org_id, auth::Permission::kOrganizationManage);
  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    // Taken before reading and counting, so two owners removing each other are serialised and
    // the second sees the first removal.
    store::LockOrganization(c, tx, org.ID());
    store::Membership m;
    try {
      m = store::OrgMembership(c, tx, org.ID(), user_id);
    } catch (const Error&) {
      throw Error(auth::kErrNotFound);
    }
    // Another organization-level role is treated as not found, since this operation concerns
    // owners only.
    if (m.role != "owner") throw Error(auth::kErrNotFound);
    // Counted before the deletion, so an active user is still included. With two active owners the
    // count is 2 and the removal goes through; the next attempt sees 1 and gets kErrLastOwner.
    int64_t owners = store::CountActiveOrgOwners(c, tx, org.ID());
    store::User user = store::GetUser(c, tx, user_id);
    // An inactive owner is not counted, so it can always go.
    if (user.active && owners <= 1) throw Error(kErrLastOwner);
    store::DeleteMembership(c, tx, m.id);
    Audit(c, tx, p, org.ID(), "", "member.remove", m.user_id,
          RoleDiff({{"role", "owner"}, {"scope", kScopeOrganization}}));
    event::MemberData data = MemberEvent(m.user_id, "", kScopeOrganization);
    d_.outbox->WriteOrg(c, tx, org.ID(), "member.removed", &data);
  });
}

}  // namespace vorlo::team
