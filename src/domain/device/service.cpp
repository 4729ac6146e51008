/*
 * Turns a pairing code into a registered device and manages that device until it is revoked. Pair
 * and PairSession normalise the code, consume it in a transaction, check the user behind it and go
 * through CreateDevice; Pair answers with a device token, PairSession with a browser session.
 * DemoPair reaches CreateDevice without a code, using the configured marina and user. Device,
 * audit entry and outbox event are written through one transaction, and so are those of a
 * revocation. Both ways to revoke, by an administrator or by the device itself, end in RevokeTx.
 */
#include "domain/device/service.h"

#include <utility>

#include "base/json.h"
#include "base/utf8.h"
#include "crypto/secret.h"
#include "domain/auth/errors.h"
#include "domain/event/payloads.h"
#include "reqctx/identity.h"
#include "store/apikeys.h"
#include "store/db/errors.h"
#include "store/db/types.h"
#include "store/device_sessions.h"
#include "store/organizations.h"
#include "store/users.h"

namespace vorlo::device {
namespace {

constexpr std::string_view kPlatforms[] = {"ios", "android", "windows", "macos", "linux", "other"};
constexpr int kLookupChars = 8;

std::vector<std::string> PermissionNames(const std::vector<auth::Permission>& perms) {
  std::vector<std::string> out;
  out.reserve(perms.size());
  for (auth::Permission p : perms) out.emplace_back(auth::Name(p));
  return out;
}

// Copies the fields that callers may see. token_hash and pairing_code_id are left out on purpose
// of the view, and the user's name comes from the caller because the device row holds only the id.
Device DeviceView(const store::Device& d, std::string user_name) {
  Device v;
  v.id = d.id;
  v.marina_id = d.marina_id;
  v.name = d.name;
  v.platform = d.platform;
  v.kind = d.kind;
  v.access = d.access;
  v.app_version = d.app_version;
  v.user_id = d.user_id;
  v.user_name = std::move(user_name);
  v.token_prefix = d.token_prefix;
  v.last_used_at = d.last_used_at;
  v.revoked_at = d.revoked_at;
  v.created_at = d.created_at;
  return v;
}

// Runs fn; a store miss becomes `err`, every other error passes.
template <class F>
auto MissAs(const Sentinel& err, F&& fn) {
  try {
    return fn();
  } catch (const Error& e) {
    // Only the store's not-found error is translated; a lost connection or a conflict must stay
    // recognisable to the code around the transaction.
    if (errors::Is(e, store::kErrNotFound)) throw Error(err);
    throw;
  }
}

// Uses the code up inside `tx` and resolves its marina; every way in which the code cannot
// pair reads as the one refusal.
std::pair<store::PairingCode, store::MarinaScope> ConsumeCode(const Context& ctx, store::Tx& tx,
                                                              std::string_view normalized,
                                                              std::string_view kind, Time now) {
  store::PairingCode code = MissAs(kErrPairingCodeInvalid, [&] {
    return store::ConsumePairingCode(ctx, tx, HashCode(normalized), now);
  });
  // A code stored without a kind pairs either kind of device; otherwise a code made for mobile is
  // refused for desktop with the same error as an unknown one.
  if (!code.kind.empty() && code.kind != kind) throw Error(kErrPairingCodeInvalid);
  store::MarinaScope scope = MissAs(kErrPairingCodeInvalid, [&] {
    return store::ResolveMarinaScope(ctx, tx, code.marina_id);
  });
  return {std::move(code), std::move(scope)};
}

}  // namespace

// Changes its argument: the name is trimmed in place, so callers pass a copy and store the trimmed
// form. Faults are collected and thrown together, so the user sees them in one answer.
void ValidatePairInput(PairInput& in, bool app_version) {
  auth::ValidationError invalid;
  in.name = std::string(TrimSpace(in.name));
  // Counted in characters after trimming, not in bytes: a name of blanks only counts 0 and is
  // refused, and an accented letter does not use up the limit faster merely because it takes two
  // bytes.
  size_t chars = CountRunes(in.name);
  if (chars < 1 || chars > kMaxNameChars) invalid.Add("name", "invalid");
  bool platform_ok = false;
  for (std::string_view p : kPlatforms) platform_ok = platform_ok || in.platform == p;
  if (!platform_ok) invalid.Add("platform", "invalid");
  if (in.kind != kKindMobile && in.kind != kKindDesktop) invalid.Add("kind", "invalid");
  // The limit applies to the version as sent, surrounding blanks included; CreateDevice trims it
  // only when storing.
  if (app_version && CountRunes(in.app_version) > kMaxAppVersionChars) {
    invalid.Add("app_version", "too_long");
  }
  invalid.ThrowIfAny();
}

Service::Service(Deps deps) : d_(std::move(deps)) {
  // QRPayload strips the slash from a target's origin but takes base_url as it is, so the trimming
  // has to happen here.
  while (!d_.options.base_url.empty() && d_.options.base_url.back() == '/') {
    d_.options.base_url.pop_back();
  }
}

Time Service::Now() const { return store::UTC(d_.clock->Now()); }

bool Service::DemoEnabled() const {
  // Both settings are needed, since DemoPair looks up the marina by one and the user by the other.
  return !d_.options.demo_user_email.empty() && !d_.options.demo_marina_slug.empty();
}

// Writes the device with its audit entry and event, and must run inside the caller's transaction.
// It checks neither input nor rights: the callers have validated `in` and established that the
// user has a grant on the marina.
Service::NewDevice Service::CreateDevice(const Context& ctx, store::Tx& tx,
                                         const store::MarinaScope& scope,
                                         std::string_view user_id, std::string_view code_id,
                                         std::string_view access, const PairInput& in,
                                         Time now) const {
  // The token is this prefix, "_" and a random secret. The prefix is stored readable and also
  // shown in the device view, so it must carry nothing of the secret.
  std::string prefix =
      std::string(reqctx::kDeviceTokenPrefix) + LowerASCII(crypto::RandomBase32(kLookupChars));
  std::string token = prefix + "_" + crypto::RandomToken(32);

  store::Device d;
  d.id = store::NewID();
  d.marina_id = scope.ID();
  d.user_id = user_id;
  d.name = in.name;
  d.platform = in.platform;
  d.kind = in.kind;
  d.app_version = std::string(TrimSpace(in.app_version));
  d.token_prefix = prefix;
  // The hash covers the whole token, prefix included. The token itself is not stored, so the
  // returned value is the one chance to hand it over.
  d.token_hash = crypto::SHA256Hex(token);
  d.pairing_code_id = code_id;
  d.access = access;
  d.created_at = d.updated_at = now;
  store::InsertDevice(ctx, tx, d);

  json::Writer w;
  // An empty code_id means that no code was consumed, which only DemoPair does; the audit entry
  // records this as demo.
  w.BeginObject()
      .Key("user_id").String(d.user_id)
      .Key("platform").String(d.platform)
      .Key("kind").String(d.kind)
      .Key("access").String(d.access)
      .Key("demo").Bool(code_id.empty())
      .EndObject();
  audit::Entry e;
  e.organization_id = scope.OrgID();
  e.marina_id = scope.ID();
  // The new device is its own actor, since nobody is signed in while a code is being redeemed.
  e.actor = audit::Actor{audit::kActorDevice, d.id};
  e.action = "device.pair";
  e.entity_type = "device";
  e.entity_id = d.id;
  e.diff = w.Take();
  d_.audit->Write(ctx, tx, e);

  event::DeviceData data;
  data.device_id = d.id;
  data.user_id = d.user_id;
  data.kind = d.kind;
  d_.outbox->Write(ctx, tx, scope, "device.paired", data);

  std::string user_name;
  try {
    user_name = store::GetUser(ctx, tx, d.user_id).name;
  } catch (const Error&) {
    // The device exists either way; a view without the name is still right about it.
  }
  return NewDevice{std::move(token), DeviceView(d, std::move(user_name))};
}

PairResult Service::Pair(const Context& ctx, const PairInput& input) const {
  PairInput in = input;
  ValidatePairInput(in, true);
  std::string normalized = NormalizeCode(in.code);
  // Checked after normalising, so "abcd-efgh" with its 9 bytes passes as 8. A wrong length is
  // refused before a transaction is opened.
  if (normalized.size() != kCodeChars) throw Error(kErrPairingCodeInvalid);

  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    // One time per run serves the expiry check, the device row and the link to the code, so the
    // three agree.
    Time now = Now();
    auto consumed = ConsumeCode(c, tx, normalized, in.kind, now);
    const store::PairingCode& code = consumed.first;
    const store::MarinaScope& scope = consumed.second;
    // The user's rights are read again at redemption: a user deactivated or removed from the
    // marina after the code was issued can no longer pair with it.
    if (TargetGrants(c, tx, code.user_id, scope).empty()) throw Error(kErrPairingCodeInvalid);
    NewDevice made = CreateDevice(c, tx, scope, code.user_id, code.id, kAccessToken, in, now);
    // The link can only follow CreateDevice, which draws the device's id.
    store::SetPairingDevice(c, tx, code.id, made.device.id, now);
    return PairResult{std::move(made.token), made.device, scope.ID(), code.user_id};
  });
}

PairSessionResult Service::PairSession(const Context& ctx, const PairInput& input) const {
  if (d_.sessions == nullptr) throw Error("device: device sessions are not available");
  PairInput in = input;
  // The version is neither checked nor stored for a browser, so whatever the client sent is
  // dropped before CreateDevice can see it.
  in.app_version.clear();
  ValidatePairInput(in, false);
  std::string normalized = NormalizeCode(in.code);
  if (normalized.size() != kCodeChars) throw Error(kErrPairingCodeInvalid);

  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    Time now = Now();
    auto consumed = ConsumeCode(c, tx, normalized, in.kind, now);
    const store::PairingCode& code = consumed.first;
    const store::MarinaScope& scope = consumed.second;
    store::User user = MissAs(kErrPairingCodeInvalid,
                              [&] { return store::GetUser(c, tx, code.user_id); });
    if (!user.active) throw Error(kErrPairingCodeInvalid);
    // A browser session never reaches another marina, even through an organisation-wide role:
    // every grant is narrowed to this marina.
    std::vector<auth::Grant> grants;
    for (const store::Membership& m : store::MembershipsOfUser(c, tx, user.id)) {
      if (m.organization_id != scope.OrgID()) continue;
      if (!m.marina_id.empty() && m.marina_id != scope.ID()) continue;
      // An organisation-wide membership, stored with an empty marina_id, becomes a grant on this
      // one marina. The list decides whether pairing is allowed and fills the permissions in the
      // answer.
      grants.push_back(
          {scope.OrgID(), scope.ID(), auth::ParseRole(m.role).value_or(auth::Role::kNone)});
    }
    if (grants.empty()) throw Error(kErrPairingCodeInvalid);

    // The device token drawn here is dropped: a browser device authenticates by its session.
    NewDevice made = CreateDevice(c, tx, scope, user.id, code.id, kAccessBrowser, in, now);
    store::SetPairingDevice(c, tx, code.id, made.device.id, now);
    // The session refers to the device id, so the device must be created first. RevokeTx later
    // uses the same link to delete the device's sessions.
    DeviceSession session = d_.sessions->CreateDeviceSessionTx(c, tx, user.id, made.device.id, now);
    store::Marina marina = store::GetMarina(c, tx, scope);
    // Built only to work out the permissions shown in the answer; it is not stored.
    auth::Principal holder{.kind = std::string(auth::kKindUser), .user_id = user.id,
                           .grants = grants};

    PairSessionResult out;
    out.session_token = std::move(session.token);
    out.expires_at = session.expires_at;
    out.totp_required = session.totp_required;
    out.device = std::move(made.device);
    out.user_id = user.id;
    out.user_name = user.name;
    out.marina_id = marina.id;
    out.marina_slug = marina.slug;
    out.marina_name = marina.name;
    out.permissions = PermissionNames(holder.PermissionsOn(scope.OrgID(), scope.ID()));
    return out;
  });
}

// Pairs without a code for the configured demo user. A disabled demo, an unknown marina or user
// and a user without a grant there give the same not-found error, so callers cannot tell them
// apart.
PairResult Service::DemoPair(const Context& ctx, const PairInput& input) const {
  if (!DemoEnabled()) throw Error(auth::kErrNotFound);
  PairInput in = input;
  ValidatePairInput(in, true);

  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    Time now = Now();
    store::Marina marina = MissAs(auth::kErrNotFound, [&] {
      return store::MarinaBySlug(c, tx, d_.options.demo_marina_slug);
    });
    store::User user = MissAs(auth::kErrNotFound, [&] {
      return store::UserByEmail(c, tx, LowerASCII(d_.options.demo_user_email));
    });
    store::MarinaScope scope =
        MissAs(auth::kErrNotFound, [&] { return store::ResolveMarinaScope(c, tx, marina.id); });
    if (TargetGrants(c, tx, user.id, scope).empty()) throw Error(auth::kErrNotFound);
    // The empty code id marks the device as a demo one in the audit entry, and there is no code to
    // link afterwards.
    NewDevice made = CreateDevice(c, tx, scope, user.id, "", kAccessToken, in, now);
    return PairResult{std::move(made.token), made.device, scope.ID(), user.id};
  });
}

std::vector<Device> Service::List(const Context& ctx, const auth::Principal* p,
                                  std::string_view marina_id) const {
  return d_.db->ReadTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::MarinaScope scope =
        auth::Authorize(c, tx, p, marina_id, auth::Permission::kDevicesManage);
    std::vector<Device> out;
    // The rows already carry the user's name, so no further lookup per device is needed.
    for (const store::DeviceRow& d : store::ListDevices(c, tx, scope)) {
      out.push_back(DeviceView(d, d.user_name));
    }
    return out;
  });
}

// The shared end of both revocations; the caller has authorized the request and resolved the
// scope. A device that is not found in that scope reads as not found.
void Service::RevokeTx(const Context& ctx, store::Tx& tx, const store::MarinaScope& scope,
                       std::string_view device_id, const audit::Actor& actor) const {
  store::Device d =
      MissAs(auth::kErrNotFound, [&] { return store::GetDevice(ctx, tx, scope, device_id); });
  // Revoking twice succeeds quietly: the first time is kept, and no second audit entry or event is
  // written.
  if (!IsZero(d.revoked_at)) return;
  // Of two revocations racing past the read above only the one whose update took records it.
  if (!store::RevokeDevice(ctx, tx, scope, d.id, Now())) return;
  // A browser device is signed out with the same commit.
  store::DeleteSessionsOfDevice(ctx, tx, d.id);

  audit::Entry e;
  e.organization_id = scope.OrgID();
  e.marina_id = scope.ID();
  e.actor = actor;
  e.action = "device.revoke";
  e.entity_type = "device";
  e.entity_id = d.id;
  d_.audit->Write(ctx, tx, e);

  event::DeviceData data;
  data.device_id = d.id;
  data.user_id = d.user_id;
  d_.outbox->Write(ctx, tx, scope, "device.revoked", data);
}

void Service::Revoke(const Context& ctx, const auth::Principal* p, std::string_view marina_id,
                     std::string_view device_id) const {
  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::MarinaScope scope =
        auth::Authorize(c, tx, p, marina_id, auth::Permission::kDevicesManage);
    RevokeTx(c, tx, scope, device_id, p->Actor());
  });
}

// Lets a device sign itself out without kDevicesManage. The marina comes from the device's own row
// and not from the caller, so a device can revoke nothing but itself.
void Service::RevokeSelf(const Context& ctx, const auth::Principal* p) const {
  if (p == nullptr) throw Error(auth::kErrUnauthenticated);
  if (p->kind != auth::kKindDevice) throw Error(auth::kErrForbidden);
  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    // A principal whose device row is gone is treated as not signed in, rather than as asking for
    // something missing.
    store::Device d = MissAs(auth::kErrUnauthenticated,
                             [&] { return store::DeviceByID(c, tx, p->device_id); });
    store::MarinaScope scope = MissAs(auth::kErrUnauthenticated,
                                      [&] { return store::ResolveMarinaScope(c, tx, d.marina_id); });
    RevokeTx(c, tx, scope, d.id, audit::Actor{audit::kActorDevice, d.id});
  });
}

SelfInfo Service::Self(const Context& ctx, const auth::Principal* p) const {
  if (p == nullptr) throw Error(auth::kErrUnauthenticated);
  if (p->kind != auth::kKindDevice) throw Error(auth::kErrForbidden);
  return d_.db->ReadTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::Device d = MissAs(auth::kErrUnauthenticated,
                             [&] { return store::DeviceByID(c, tx, p->device_id); });
    store::MarinaScope scope = MissAs(auth::kErrUnauthenticated,
                                      [&] { return store::ResolveMarinaScope(c, tx, d.marina_id); });
    store::Marina marina = store::GetMarina(c, tx, scope);
    store::User user = MissAs(auth::kErrUnauthenticated,
                              [&] { return store::GetUser(c, tx, d.user_id); });
    SelfInfo out;
    out.device = DeviceView(d, user.name);
    out.user_id = user.id;
    out.user_name = user.name;
    out.marina_id = marina.id;
    out.marina_slug = marina.slug;
    out.marina_name = marina.name;
    // Taken from the calling principal, so the answer reflects the rights this request runs with,
    // while names and marina are read fresh from the store.
    out.permissions = PermissionNames(p->PermissionsOn(scope.OrgID(), scope.ID()));
    return out;
  });
}

}  // namespace vorlo::device
