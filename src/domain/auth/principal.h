// The caller of every domain operation and what it may do. A Principal is a staff user, an API
// key or a paired device with the role grants it holds in organisations and marinas; the fixed
// catalogue of 9 roles and 40 permissions, and the table mapping one to the other, decide what
// each grant allows. Services call Authorize (or AuthorizeAny, AuthorizeOrg) before they touch
// data: a marina outside the caller's grants reads "auth: not found", exactly like a missing one.
//
// The catalogue and role table are immutable; a Principal is built per request and never
// changed once stored in a context, so every function here is safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "domain/audit/actor.h"
#include "store/db/runner.h"
#include "store/db/types.h"

namespace vorlo::auth {

// The roles, in their fixed order. kNone is the empty role of an API key's grant (and of any
// role text the catalogue does not know): it holds nothing.
enum class Role : uint8_t {
  kNone,
  kOwner,
  kDirector,
  kOffice,
  kAccounting,
  kDock,
  kYardMgr,
  kYard,
  kRental,
  kViewer,
};
inline constexpr int kRoleCount = 9;

// The permissions in catalogue order: every list of effective permissions follows it.
enum class Permission : uint8_t {
  kOrganizationManage,
  kMarinaConfigure,
  kMarinaRead,
  kUsersManage,
  kDevicesManage,
  kDevicesPairSelf,
  kAuditRead,
  kCustomersWrite,
  kCustomersRead,
  kContractsWrite,
  kTransitsDesk,
  kOccupancyMove,
  kPresenceWrite,
  kOccupancyOverrideFit,
  kRightsManage,
  kChargesManage,
  kChargesExport,
  kPaymentsCollect,
  kPaymentsCollectCash,
  kRefundsIssue,
  kStorageManage,
  kStorageRead,
  kYardManage,
  kYardRead,
  kYardTimesheets,
  kRentalManage,
  kMaintenanceManage,
  kMaintenanceReport,
  kReportsAll,
  kReportsOperational,
  kReportsYard,
  kReportsRental,
  kMapView,
  kHarborConfigure,
  kPricingConfigure,
  kPricingRead,
  kContractsRead,
  kTemplatesConfigure,
  kCommunicationsSend,
  kProvidersConfigure,
};
inline constexpr int kPermissionCount = 40;

// "owner", ..., "viewer"; "" for kNone.
std::string_view Name(Role r);
// "organization.manage", ...
std::string_view Name(Permission p);
// The role named `text` (kNone for the empty text); nullopt when no role has that name.
std::optional<Role> ParseRole(std::string_view text);
// The permission named `text`; nullopt when the catalogue has none.
std::optional<Permission> ParsePermission(std::string_view text);
// All 40 permissions in catalogue order.
const std::vector<Permission>& AllPermissions();
// The role table: whether `role` holds `p`. kNone holds nothing.
bool RoleHolds(Role role, Permission p);
// Every permission but "users.manage" and "organization.manage" may be an API-key scope.
bool APIKeyScopeAllowed(Permission p);
// The same for a stored scope text; false for a text that names no permission.
bool APIKeyScopeAllowed(std::string_view text);

inline constexpr std::string_view kKindUser = "user";
inline constexpr std::string_view kKindAPIKey = "api_key";
inline constexpr std::string_view kKindDevice = "device";

// One role held in an organisation: for one marina, or organisation-wide when marina_id is
// empty.
struct Grant {
  std::string organization_id;
  std::string marina_id;  // empty: every marina of the organisation
  Role role = Role::kNone;
  bool operator==(const Grant&) const = default;
};

struct Principal {
  std::string kind;  // "user", "api_key" or "device"
  // The user; for an API key the user who created it (may be empty); for a device its owner.
  std::string user_id;
  std::string session_id;  // the session that authenticated a user
  std::string api_key_id;
  // Device principals, and users authenticated through a browser device session.
  std::string device_id;
  // Users: one per membership, organisation-wide first. API keys: exactly one naming the key's
  // organisation and marina with kNone. Devices: the owner's grants narrowed to the device's
  // marina.
  std::vector<Grant> grants;
  // API keys only: the stored scopes that APIKeyScopeAllowed accepts.
  std::vector<Permission> scopes;
  // While set the principal may do nothing until it has enrolled a second factor.
  bool totp_enrolment_required = false;
  std::string locale;

  // Whether the principal holds `p` on marina `marina_id` of organisation `org_id` (on the
  // organisation itself when `marina_id` is empty: then only organisation-wide grants count).
  // Allocates nothing.
  bool Can(std::string_view org_id, std::string_view marina_id, Permission p) const;
  // Every permission for which Can holds, in catalogue order.
  std::vector<Permission> PermissionsOn(std::string_view org_id, std::string_view marina_id) const;
  // The distinct roles (kNone left out) of the grants that apply, in grant order.
  std::vector<Role> RolesOn(std::string_view org_id, std::string_view marina_id) const;
  // Some grant, anywhere, has `role`.
  bool HasRole(Role role) const;
  // Some grant belongs to `org_id`.
  bool InOrganization(std::string_view org_id) const;
  // Some grant of `org_id` is organisation-wide.
  bool OrgWide(std::string_view org_id) const;
  // The audit actor: "device" with the device id, "api_key" with the key id, else "user".
  audit::Actor Actor() const;
  // "device:<id>", "api_key:<id>" or "user:<id>": the key of per-caller state.
  std::string ID() const;
  // A user, not held by the enrolment requirement, with an organisation-wide owner grant.
  bool IsOwnerAnywhere() const;
  // The organisation of the first organisation-wide owner grant; empty when none.
  std::string FirstOwnedOrganization() const;

  // Resolves the marina (UUID text only; archived counts as missing) and checks `p` on it.
  // Throws kErrTOTPEnrolmentRequired before any query when enrolment is pending; kErrNotFound
  // for a malformed, missing or archived marina and for one where no grant applies;
  // kErrForbidden when a grant applies but none holds `p`; other store errors unchanged.
  store::MarinaScope Authorize(const Context& ctx, store::Runner& runner,
                               std::string_view marina_id, Permission p) const;
  // Tries `ps` in order and returns the scope with the first permission that succeeds. An empty
  // list, or every permission forbidden, throws kErrForbidden; any other error stops at once.
  std::pair<store::MarinaScope, Permission> AuthorizeAny(const Context& ctx, store::Runner& runner,
                                                         std::string_view marina_id,
                                                         const std::vector<Permission>& ps) const;
  // The organisation-level check: kErrNotFound for a malformed or missing organisation and for
  // one where the principal holds no grant; otherwise only organisation-wide grants decide.
  store::OrgScope AuthorizeOrg(const Context& ctx, store::Runner& runner,
                               std::string_view org_id, Permission p) const;
};

// The same checks for a principal that may be absent (null): an absent principal holds nothing,
// is the system actor, and is refused by the Authorize functions with kErrUnauthenticated.
bool Can(const Principal* p, std::string_view org_id, std::string_view marina_id, Permission perm);
std::vector<Permission> PermissionsOn(const Principal* p, std::string_view org_id,
                                      std::string_view marina_id);
audit::Actor ActorOf(const Principal* p);
bool IsOwnerAnywhere(const Principal* p);
std::string FirstOwnedOrganization(const Principal* p);
store::MarinaScope Authorize(const Context& ctx, store::Runner& runner, const Principal* p,
                             std::string_view marina_id, Permission perm);
std::pair<store::MarinaScope, Permission> AuthorizeAny(const Context& ctx, store::Runner& runner,
                                                       const Principal* p,
                                                       std::string_view marina_id,
                                                       const std::vector<Permission>& perms);
store::OrgScope AuthorizeOrg(const Context& ctx, store::Runner& runner, const Principal* p,
                             std::string_view org_id, Permission perm);

// A child of `ctx` carrying `principal`.
Context WithPrincipal(const Context& ctx, Principal principal);
// The principal stored by WithPrincipal, or nullptr.
const Principal* PrincipalFrom(const Context& ctx);

}  // namespace vorlo::auth
