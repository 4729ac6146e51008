/*
 * Issues pairing codes. CreatePairingCode settles who the code is for and which permission that
 * takes, authorizes the caller, checks the input, and then stores the hashed code and its audit
 * entry in one transaction. The readable code leaves only in the returned value, as text, as links
 * and as a QR image, so it cannot be shown again later. Target supplies the address that those
 * links point to.
 */
#include <chrono>

#include "base/json.h"
#include "domain/auth/errors.h"
#include "domain/device/service.h"
#include "qrsvg/qrsvg.h"
#include "store/apikeys.h"
#include "store/db/types.h"

namespace vorlo::device {

PairTarget Service::Target() const {
  if (d_.options.pair_target) return d_.options.pair_target();
  return PairTarget{d_.options.base_url, "", true};
}

PairingCode Service::CreatePairingCode(const Context& ctx, const auth::Principal* p,
                                       std::string_view marina_id,
                                       const PairingInput& in) const {
  if (p == nullptr) throw Error(auth::kErrUnauthenticated);
  // Naming oneself is the same as naming nobody. Both need only kDevicesPairSelf, while a code for
  // another user needs kDevicesManage.
  bool for_self = in.user_id.empty() || in.user_id == p->user_id;
  auth::Permission perm;
  std::string target_user;
  if (for_self) {
    if (p->kind != auth::kKindUser) throw Error(auth::kErrForbidden);
    perm = auth::Permission::kDevicesPairSelf;
    target_user = p->user_id;
  } else {
    if (p->kind == auth::kKindAPIKey) throw Error(auth::kErrForbidden);
    perm = auth::Permission::kDevicesManage;
    target_user = in.user_id;
  }
  // Authorization runs before the input checks, so a caller without the permission gets that error
  // and not the validation messages.
  store::MarinaScope scope = auth::Authorize(ctx, *d_.db, p, marina_id, perm);

  auth::ValidationError invalid;
  if (!in.kind.empty() && in.kind != kKindMobile && in.kind != kKindDesktop) {
    invalid.Add("kind", "invalid");
  }
  Duration ttl = in.ttl == Duration::zero() ? kDefaultCodeTTL : in.ttl;
  if (ttl < kMinCodeTTL || ttl > kMaxCodeTTL) invalid.Add("ttl_seconds", "out_of_range");
  invalid.ThrowIfAny();

  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    std::vector<auth::Grant> grants = TargetGrants(c, tx, target_user, scope);
    if (grants.empty()) throw Error(auth::kErrNotFound);
    // A code for oneself needs no comparison, since the device would act for the same user. For
    // another user the creator must already hold whatever the device would gain.
    if (!for_self && !Covers(*p, scope, grants)) throw Error(auth::kErrForbidden);

    // Drawn inside the attempt: the caller only ever sees the code of the committed run.
    std::string code = NewCode();
    Time now = Now();
    store::PairingCode row;
    row.id = store::NewID();
    row.marina_id = scope.ID();
    row.user_id = target_user;
    row.created_by_user_id = p->user_id;
    row.kind = in.kind;
    // Hashed without the dash, because Pair and PairSession hash the normalised form of what was
    // typed; a hash of "XXXX-XXXX" would never match.
    row.code_hash = HashCode(NormalizeCode(code));
    row.expires_at = now + std::chrono::duration_cast<std::chrono::microseconds>(ttl);
    row.created_at = row.updated_at = now;
    store::InsertPairingCode(c, tx, row);

    json::Writer w;
    w.BeginObject()
        .Key("user_id").String(target_user)
        .Key("kind").String(in.kind)
        .Key("ttl_seconds").Int(std::chrono::duration_cast<std::chrono::seconds>(ttl).count())
        .EndObject();
    audit::Entry e;
    e.organization_id = scope.OrgID();
    e.marina_id = scope.ID();
    e.actor = p->Actor();
    e.action = "device.pairing_code_create";
    e.entity_type = "pairing_code";
    e.entity_id = row.id;
    e.diff = w.Take();
    d_.audit->Write(c, tx, e);

    PairTarget target = Target();
    PairingCode out;
    out.code = code;
    out.qr_payload = QRPayload(target, d_.options.base_url, code);
    out.pair_url = PairURL(target, code);
    // The image holds the pair URL and not qr_payload; native clients' payload is returned only as
    // text.
    out.qr_svg = qrsvg::Render(out.pair_url);
    out.expires_at = row.expires_at;
    out.fingerprint = target.fingerprint;
    out.reachable = target.reachable;
    return out;
  });
}

}  // namespace vorlo::device
