/*
 * Issues, lists and revokes the API keys of one marina. Each operation first turns the principal
 * and the marina id into a MarinaScope through Authorize, and that scope names the marina for the
 * store calls, audit entry and event that follow. Create settles name and expiry, then scopes,
 * before it opens a transaction; Revoke authorises, reads and updates inside one. Row, audit entry
 * and event go through the same tx, so an exception from one of them undoes the others.
 */
#include "domain/apikey/service.h"

#include <set>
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

namespace vorlo::apikey {
namespace {

constexpr auth::Permission kManage = auth::Permission::kUsersManage;

// Copies field by field so that key_hash stays behind; a column added to the store row reaches
// callers only when it is named here.
APIKey KeyView(const store::APIKey& k) {
  APIKey v;
  v.id = k.id;
  v.name = k.name;
  v.prefix = k.prefix;
  v.scopes.assign(k.scopes.begin(), k.scopes.end());
  v.created_by = k.created_by_user_id;
  v.expires_at = k.expires_at;
  v.last_used_at = k.last_used_at;
  v.revoked_at = k.revoked_at;
  v.created_at = k.created_at;
  return v;
}

// The requested scopes, each one a permission that keys may carry and that the creator holds
// on the marina, without duplicates and in byte order. The first refused scope refuses all.
std::vector<std::string> CheckedScopes(const auth::Principal* p, const store::MarinaScope& scope,
                                       const std::vector<std::string>& requested) {
  // The loop below would accept an empty list and yield a key without permissions.
  if (requested.empty()) throw Error(kErrInvalidScope);
  std::set<std::string> set;
  for (const std::string& s : requested) {
    std::optional<auth::Permission> perm = auth::ParsePermission(s);
    // The order matters: perm may be dereferenced only after the first test has ruled out an
    // unknown name.
    if (!perm || !auth::APIKeyScopeAllowed(*perm) ||
        !auth::Can(p, scope.OrgID(), scope.ID(), *perm)) {
      throw Error(kErrInvalidScope);
    }
    set.insert(s);
  }
  return {set.begin(), set.end()};
}

void KeyAudit(const Context& ctx, const audit::Writer& writer, store::Runner& tx,
              const auth::Principal* p, const store::MarinaScope& scope, std::string_view action,
              std::string_view key_id, std::string diff) {
  audit::Entry e;
  e.organization_id = scope.OrgID();
  e.marina_id = scope.ID();
  e.actor = auth::ActorOf(p);
  e.action = action;
  e.entity_type = "api_key";
  e.entity_id = key_id;
  e.diff = std::move(diff);
  writer.Write(ctx, tx, e);
}

}  // namespace

Service::Service(Deps deps) : d_(std::move(deps)) {}

std::vector<APIKey> Service::List(const Context& ctx, const auth::Principal* p,
                                  std::string_view marina_id) const {
  return d_.db->ReadTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::MarinaScope scope = auth::Authorize(c, tx, p, marina_id, kManage);
    std::vector<APIKey> out;
    for (const store::APIKey& k : store::ListAPIKeys(c, tx, scope)) out.push_back(KeyView(k));
    return out;
  });
}

Created Service::Create(const Context& ctx, const auth::Principal* p, std::string_view marina_id,
                        const CreateInput& in) const {
  store::MarinaScope scope = auth::Authorize(ctx, *d_.db, p, marina_id, kManage);
  // Read once, so the expiry check, created_at and updated_at agree, even when the transaction
  // below is retried.
  Time now = store::UTC(d_.clock->Now());

  std::string name = std::string(TrimSpace(in.name));
  auth::ValidationError invalid;
  // Counted in code points after trimming: 100 two-byte letters make 200 bytes and still pass.
  size_t chars = CountRunes(name);
  if (chars < 1 || chars > kMaxNameChars) invalid.Add("name", "invalid");
  if (in.expires_at && store::UTC(*in.expires_at) <= now) invalid.Add("expires_at", "in_the_past");
  invalid.ThrowIfAny();
  std::vector<std::string> scopes = CheckedScopes(p, scope, in.scopes);

  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    // Drawn inside the attempt: a retried transaction stores and returns a key of its own.
    std::string prefix =
        std::string(reqctx::kAPIKeyPrefix) + LowerASCII(crypto::RandomBase32(kLookupChars));
    // 8 + 8 characters of prefix, the separator and 43 for the 32 bytes make kKeyChars, 60.
    std::string key = prefix + "_" + crypto::RandomToken(32);

    store::APIKey row;
    row.id = store::NewID();
    row.marina_id = scope.ID();
    row.name = name;
    row.prefix = prefix;
    // The hash covers prefix and separator too, so a check of a presented key must hash its whole
    // text.
    row.key_hash = crypto::SHA256Hex(key);
    row.scopes = store::Strings(scopes);
    row.created_by_user_id = p->user_id;
    row.expires_at = in.expires_at ? store::UTC(*in.expires_at) : Time{};
    row.created_at = row.updated_at = now;
    store::InsertAPIKey(c, tx, row);

    // Redaction goes by member names and never looks at values, so the clear key must not be put
    // in this diff under a harmless name.
    json::Writer w;
    w.BeginObject().Key("name").String(name).Key("scopes").BeginArray();
    for (const std::string& s : scopes) w.String(s);
    w.EndArray().Key("prefix").String(prefix).EndObject();
    KeyAudit(c, *d_.audit, tx, p, scope, "api_key.create", row.id, w.Take());

    event::APIKeyData data;
    data.api_key_id = row.id;
    d_.outbox->Write(c, tx, scope, "api_key.created", data);
    return Created{std::move(key), KeyView(row)};
  });
}

void Service::Revoke(const Context& ctx, const auth::Principal* p, std::string_view marina_id,
                     std::string_view key_id) const {
  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::MarinaScope scope = auth::Authorize(c, tx, p, marina_id, kManage);
    store::APIKey key;
    try {
      key = store::GetAPIKey(c, tx, scope, key_id);
    } catch (const Error& e) {
      // Reported like a marina the caller has no grant on; other store errors pass through
      // unchanged.
      if (errors::Is(e, store::kErrNotFound)) throw Error(auth::kErrNotFound);
      throw;
    }
    // Returning before the update keeps the time of the first revocation and adds no second audit
    // entry or event.
    if (!IsZero(key.revoked_at)) return;
    // Of two revocations racing past the read above only the one whose update took records it.
    if (!store::RevokeAPIKey(c, tx, scope, key.id, store::UTC(d_.clock->Now()))) return;
    KeyAudit(c, *d_.audit, tx, p, scope, "api_key.revoke", key.id, "");
    event::APIKeyData data;
    data.api_key_id = key.id;
    d_.outbox->Write(c, tx, scope, "api_key.revoked", data);
  });
}

}  // namespace vorlo::apikey
