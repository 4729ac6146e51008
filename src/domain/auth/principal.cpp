/*
 * Turns a caller's grants into yes-or-no answers and into resolved store scopes. Enum values index
 * two constant tables, and RoleSets turns the permission table into one bitset per role on first
 * use. Can combines those sets with Applies, which decides whether a grant covers an organisation
 * and marina. The Authorize methods first refuse a principal that is absent or awaiting enrolment,
 * then resolve the id in the store, then look for a grant that applies, and ask Can last. That
 * order decides which error a caller sees. The free functions at the end add the null check and
 * delegate.
 */
#include "domain/auth/principal.h"

#include <array>
#include <bitset>

#include "domain/auth/errors.h"
#include "store/db/errors.h"

namespace vorlo::auth {
namespace {

// Indexed by the value of Role, so the order must match the enum. The extra first entry is kNone,
// which also makes ParseRole map the empty text to kNone rather than to nullopt.
constexpr std::array<std::string_view, kRoleCount + 1> kRoleNames = {
    "", "owner", "director", "office", "accounting", "dock", "yard_mgr", "yard", "rental", "viewer"};

// The role table, one row per permission in catalogue order; the columns are the roles in
// their order (owner, director, office, accounting, dock, yard_mgr, yard, rental, viewer).
struct Row {
  std::string_view permission;
  // One character per role, 'x' for held. There is no column for kNone, so column 0 is the role
  // with enum value 1.
  std::string_view roles;
};
// The row index is the enum value of the permission. Name, ParsePermission and RoleSets all depend
// on this, so a permission has to take the same position here and in the enum, with
// kPermissionCount adjusted to match.
constexpr std::array<Row, kPermissionCount> kTable = {{
    {"organization.manage", "x........"},
    {"marina.configure", "xx......."},
    {"marina.read", "xxxxxxxxx"},
    {"users.manage", "x........"},
    {"devices.manage", "xx......."},
    {"devices.pair_self", "xxxxxxxxx"},
    {"audit.read", "xx......."},
    {"customers.write", "xxx......"},
    {"customers.read", "xxxxxx.x."},
    {"contracts.write", "xxx......"},
    {"transits.desk", "xxx.x...."},
    {"occupancy.move", "xxx.x...."},
    {"presence.write", "xxx.xx..."},
    {"occupancy.override_fit", "xx......."},
    {"rights.manage", "xxxx....."},
    {"charges.manage", "xxxx....."},
    {"charges.export", "xx.x....."},
    {"payments.collect", "xxxx...x."},
    {"payments.collect_cash", "xxxxx..x."},
    {"refunds.issue", "xx.x....."},
    {"storage.manage", "xxx..x..."},
    {"storage.read", "xxx.xx..."},
    {"yard.manage", "xx...x..."},
    {"yard.read", "xxxx.xx.."},
    {"yard.timesheets", "xx...xx.."},
    {"rental.manage", "xxx....x."},
    {"maintenance.manage", "xxx.xx..."},
    {"maintenance.report", "xxx.xxxx."},
    {"reports.all", "xx.x....x"},
    {"reports.operational", "xxxx.x..x"},
    {"reports.yard", "xx.x.x..x"},
    {"reports.rental", "xx.x...xx"},
    {"map.view", "xxxxxxxxx"},
    {"harbor.configure", "xx......."},
    {"pricing.configure", "xx......."},
    {"pricing.read", "xxxxxx.xx"},
    {"contracts.read", "xxxxx...."},
    {"templates.configure", "xx......."},
    {"communications.send", "xxx......"},
    {"providers.configure", "x........"},
}};

// Built once: per role (kNone included, always empty), the set of permissions it holds.
const std::array<std::bitset<kPermissionCount>, kRoleCount + 1>& RoleSets() {
  static const auto kSets = [] {
    std::array<std::bitset<kPermissionCount>, kRoleCount + 1> sets{};
    for (size_t p = 0; p < kTable.size(); ++p) {
      for (size_t r = 0; r < kRoleCount; ++r) {
        // The r + 1 skips kNone. For example "charges.export" is row 16 with "xx.x.....": columns
        // 0, 1 and 3 set bit 16 in sets 1, 2 and 4, which are owner, director and accounting.
        if (kTable[p].roles[r] == 'x') sets[r + 1].set(p);
      }
    }
    return sets;
  }();
  return kSets;
}

// The organisation must match first. A grant {A, ""} then covers A with marina M, N or none, while
// {A, M} covers only M and does not apply to a question about A itself, where marina_id is empty.
bool Applies(const Grant& g, std::string_view org_id, std::string_view marina_id) {
  if (g.organization_id != org_id) return false;
  return g.marina_id.empty() || (!marina_id.empty() && g.marina_id == marina_id);
}

bool AnyApplies(const Principal& p, std::string_view org_id, std::string_view marina_id) {
  for (const Grant& g : p.grants) {
    if (Applies(g, org_id, marina_id)) return true;
  }
  return false;
}

// The null test has to come first because the second line dereferences the pointer. Callers run
// this before any store access, so neither refusal costs a query.
void RequireActive(const Principal* p) {
  if (p == nullptr) throw Error(kErrUnauthenticated);
  if (p->totp_enrolment_required) throw Error(kErrTOTPEnrolmentRequired);
}

}  // namespace

std::string_view Name(Role r) { return kRoleNames[static_cast<size_t>(r)]; }

std::string_view Name(Permission p) { return kTable[static_cast<size_t>(p)].permission; }

std::optional<Role> ParseRole(std::string_view text) {
  for (size_t i = 0; i < kRoleNames.size(); ++i) {
    if (kRoleNames[i] == text) return static_cast<Role>(i);
  }
  return std::nullopt;
}

std::optional<Permission> ParsePermission(std::string_view text) {
  for (size_t i = 0; i < kTable.size(); ++i) {
    if (kTable[i].permission == text) return static_cast<Permission>(i);
  }
  return std::nullopt;
}

const std::vector<Permission>& AllPermissions() {
  static const auto kAll = [] {
    std::vector<Permission> all;
    for (int i = 0; i < kPermissionCount; ++i) all.push_back(static_cast<Permission>(i));
    return all;
  }();
  return kAll;
}

bool RoleHolds(Role role, Permission p) {
  auto r = static_cast<size_t>(role);
  // A role value beyond the catalogue holds nothing. A permission has no such fallback:
  // bitset::test throws std::out_of_range for a value of 40 or more.
  if (r >= RoleSets().size()) return false;
  return RoleSets()[r].test(static_cast<size_t>(p));
}

bool APIKeyScopeAllowed(Permission p) {
  return static_cast<int>(p) < kPermissionCount && p != Permission::kUsersManage &&
         p != Permission::kOrganizationManage;
}

bool APIKeyScopeAllowed(std::string_view text) {
  auto p = ParsePermission(text);
  return p && APIKeyScopeAllowed(*p);
}

bool Principal::Can(std::string_view org_id, std::string_view marina_id, Permission p) const {
  if (totp_enrolment_required) return false;
  if (kind == kKindAPIKey) {
    // The grant of a key only says where the key works; its role is not consulted. The scope rule
    // is applied again here, so a scope that is not allowed for keys gives nothing even when it is
    // present in scopes.
    if (!AnyApplies(*this, org_id, marina_id) || !APIKeyScopeAllowed(p)) return false;
    for (Permission s : scopes) {
      if (s == p) return true;
    }
    return false;
  }
  // Users and devices get the union of their applicable grants: one grant that holds the
  // permission is enough, and another grant never takes it away.
  for (const Grant& g : grants) {
    if (!Applies(g, org_id, marina_id)) continue;
    // Managing the organisation comes only from organisation-wide grants.
    if (p == Permission::kOrganizationManage && !g.marina_id.empty()) continue;
    if (RoleHolds(g.role, p)) return true;
  }
  return false;
}

std::vector<Permission> Principal::PermissionsOn(std::string_view org_id,
                                                 std::string_view marina_id) const {
  std::vector<Permission> out;
  // Asks Can once per permission, so the key, enrolment and organisation-wide rules hold here
  // without being repeated, and a principal awaiting enrolment gets an empty list.
  for (Permission p : AllPermissions()) {
    if (Can(org_id, marina_id, p)) out.push_back(p);
  }
  return out;
}

std::vector<Role> Principal::RolesOn(std::string_view org_id, std::string_view marina_id) const {
  std::vector<Role> out;
  for (const Grant& g : grants) {
    if (g.role == Role::kNone || !Applies(g, org_id, marina_id)) continue;
    bool seen = false;
    // Keeps the first occurrence of each role: grants of viewer, office and viewer give viewer,
    // office. At most nine roles can collect, so a linear search is enough.
    for (Role r : out) seen = seen || r == g.role;
    if (!seen) out.push_back(g.role);
  }
  return out;
}

bool Principal::HasRole(Role role) const {
  for (const Grant& g : grants) {
    if (g.role == role) return true;
  }
  return false;
}

bool Principal::InOrganization(std::string_view org_id) const {
  for (const Grant& g : grants) {
    if (g.organization_id == org_id) return true;
  }
  return false;
}

bool Principal::OrgWide(std::string_view org_id) const {
  for (const Grant& g : grants) {
    if (g.organization_id == org_id && g.marina_id.empty()) return true;
  }
  return false;
}

audit::Actor Principal::Actor() const {
  if (kind == kKindDevice) return {audit::kActorDevice, device_id};
  if (kind == kKindAPIKey) return {audit::kActorAPIKey, api_key_id};
  return {audit::kActorUser, user_id};
}

std::string Principal::ID() const {
  // The prefix keeps callers of different kinds apart when their ids are equal: user 7 and device
  // 7 give different keys.
  if (kind == kKindDevice) return "device:" + device_id;
  if (kind == kKindAPIKey) return "api_key:" + api_key_id;
  return "user:" + user_id;
}

bool Principal::IsOwnerAnywhere() const {
  if (kind != kKindUser || totp_enrolment_required) return false;
  for (const Grant& g : grants) {
    if (g.role == Role::kOwner && g.marina_id.empty()) return true;
  }
  return false;
}

// Looks at the grants alone, so unlike IsOwnerAnywhere it still answers for a key, a device or a
// principal awaiting enrolment. Marina-bound owner grants are passed over.
std::string Principal::FirstOwnedOrganization() const {
  for (const Grant& g : grants) {
    if (g.role == Role::kOwner && g.marina_id.empty()) return g.organization_id;
  }
  return {};
}

store::MarinaScope Principal::Authorize(const Context& ctx, store::Runner& runner,
                                        std::string_view marina_id, Permission p) const {
  RequireActive(this);
  store::MarinaScope scope;
  try {
    scope = store::ResolveMarinaScope(ctx, runner, marina_id);
  } catch (const Error& e) {
    // Translates the store's sentinel into this module's own, so a missing marina and one outside
    // the grants give callers the same error. Other failures pass through unchanged.
    if (errors::Is(e, store::kErrNotFound)) throw Error(kErrNotFound);
    throw;
  }
  // Must precede the permission check: without it a marina the caller has no grant for would
  // answer forbidden and so reveal that it exists.
  if (!AnyApplies(*this, scope.OrgID(), scope.ID())) throw Error(kErrNotFound);
  if (!Can(scope.OrgID(), scope.ID(), p)) throw Error(kErrForbidden);
  return scope;
}

std::pair<store::MarinaScope, Permission> Principal::AuthorizeAny(
    const Context& ctx, store::Runner& runner, std::string_view marina_id,
    const std::vector<Permission>& ps) const {
  for (Permission p : ps) {
    try {
      // Each attempt is a complete Authorize, so the marina is resolved again for every permission
      // tried. Putting the likeliest permission first saves queries.
      return {Authorize(ctx, runner, marina_id, p), p};
    } catch (const Error& e) {
      // Only a refusal for lack of the permission moves on to the next one. A missing marina or a
      // store failure would not change with another permission.
      if (!errors::Is(e, kErrForbidden)) throw;
    }
  }
  throw Error(kErrForbidden);
}

store::OrgScope Principal::AuthorizeOrg(const Context& ctx, store::Runner& runner,
                                        std::string_view org_id, Permission p) const {
  RequireActive(this);
  store::OrgScope scope;
  try {
    scope = store::ResolveOrgScope(ctx, runner, org_id);
  } catch (const Error& e) {
    if (errors::Is(e, store::kErrNotFound)) throw Error(kErrNotFound);
    throw;
  }
  // A marina-bound grant is enough to pass here, so its holder may learn that the organisation
  // exists. The next check passes an empty marina, which leaves out such grants and yields
  // forbidden.
  if (!InOrganization(scope.ID())) throw Error(kErrNotFound);
  if (!Can(scope.ID(), "", p)) throw Error(kErrForbidden);
  return scope;
}

bool Can(const Principal* p, std::string_view org_id, std::string_view marina_id, Permission perm) {
  return p != nullptr && p->Can(org_id, marina_id, perm);
}

std::vector<Permission> PermissionsOn(const Principal* p, std::string_view org_id,
                                      std::string_view marina_id) {
  if (p == nullptr) return {};
  return p->PermissionsOn(org_id, marina_id);
}

audit::Actor ActorOf(const Principal* p) {
  return p == nullptr ? audit::SystemActor() : p->Actor();
}

bool IsOwnerAnywhere(const Principal* p) { return p != nullptr && p->IsOwnerAnywhere(); }

std::string FirstOwnedOrganization(const Principal* p) {
  return p == nullptr ? std::string() : p->FirstOwnedOrganization();
}

store::MarinaScope Authorize(const Context& ctx, store::Runner& runner, const Principal* p,
                             std::string_view marina_id, Permission perm) {
  // Needed before the call through p, although the method repeats the check for enrolment.
  RequireActive(p);
  return p->Authorize(ctx, runner, marina_id, perm);
}

std::pair<store::MarinaScope, Permission> AuthorizeAny(const Context& ctx, store::Runner& runner,
                                                       const Principal* p,
                                                       std::string_view marina_id,
                                                       const std::vector<Permission>& perms) {
  // Tested before the principal, so an empty list is forbidden even when p is null.
  if (perms.empty()) throw Error(kErrForbidden);
  RequireActive(p);
  return p->AuthorizeAny(ctx, runner, marina_id, perms);
}

store::OrgScope AuthorizeOrg(const Context& ctx, store::Runner& runner, const Principal* p,
                             std::string_view org_id, Permission perm) {
  RequireActive(p);
  return p->AuthorizeOrg(ctx, runner, org_id, perm);
}

namespace {
constexpr ContextKey<Principal> kPrincipalKey{"auth.principal"};
}  // namespace

Context WithPrincipal(const Context& ctx, Principal principal) {
  return ctx.WithValue(kPrincipalKey, std::move(principal));
}

const Principal* PrincipalFrom(const Context& ctx) { return ctx.Value(kPrincipalKey); }

}  // namespace vorlo::auth
