/*
 * Manages a marina's webhook endpoints and queues deliveries to them; no HTTP post is made here.
 * An operation for a principal goes through Authorize, whose MarinaScope the store calls then
 * take, and a change writes its audit entry in the same transaction as the row. Signing secrets
 * are sealed by the key ring under contexts that contain the endpoint id, so the id must exist
 * before the secret is sealed. SendTest and Redeliver leave a due row and have wake_ raised once
 * the transaction commits. Create differs from the other changes in that it authorizes before its
 * transaction opens.
 */
#include "domain/webhook/service.h"

#include <algorithm>
#include <set>

#include "base/json.h"
#include "crypto/secret.h"
#include "base/url.h"
#include "domain/auth/errors.h"
#include "domain/event/registry.h"
#include "store/db/errors.h"

namespace vorlo::webhook {
namespace {

// Reads and changes ask for the same permission, so a role that cannot manage users cannot list
// endpoints either.
constexpr auth::Permission kPermission = auth::Permission::kUsersManage;

std::string Trim(std::string_view s) {
  constexpr std::string_view ws = " \t\r\n\f\v";
  size_t b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(ws);
  return std::string(s.substr(b, e - b + 1));
}

// Code points of valid UTF-8 text (continuation bytes are not counted).
size_t CountChars(std::string_view s) {
  size_t n = 0;
  // The two bytes C3 A8 of one accented letter add 1: C3 & C0 is C0 and counts, A8 & C0 is 80 and
  // does not.
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

std::string NewSecret() { return std::string(kSecretPrefix) + crypto::RandomToken(32); }

// Store misses of the marina's rows are the caller's "not found".
template <class F>
auto MapNotFound(F&& fn) {
  // A missing row gives the same error that Authorize gives a principal without a grant. The bare
  // rethrow leaves other errors unchanged.
  try {
    return fn();
  } catch (const Error& e) {
    if (errors::Is(e, store::kErrNotFound)) throw Error(auth::kErrNotFound);
    throw;
  }
}

}  // namespace

// A secret is sealed and opened under the same context, so changing this text would break the
// secrets already stored.
std::string SecretContext(std::string_view id) { return "webhook:" + std::string(id); }
std::string PreviousSecretContext(std::string_view id) { return SecretContext(id) + ":previous"; }

// Checks the entries one by one, then lets a set sort them and drop duplicates: charge.paid,
// charge.created, charge.paid becomes charge.created, charge.paid. An empty list is refused.
std::vector<std::string> NormalizeEvents(const std::vector<std::string>& events) {
  if (events.empty()) throw Error(kErrUnknownEventType);
  std::set<std::string> set;
  for (const std::string& e : events) {
    if (e != "*") {
      auto info = event::Lookup(e);
      if (!info || !info->is_public) throw Error(kErrUnknownEventType);
    }
    set.insert(e);
  }
  // The wildcard replaces the named types only after the loop has checked them, so "*" next to an
  // unknown type still throws.
  if (set.count("*")) return {"*"};
  return {set.begin(), set.end()};
}

// wake_ must read d_.wake, because deps has been moved from by then. This works because d_ is
// declared before wake_ and so is initialized first.
Service::Service(Deps deps)
    : d_(std::move(deps)),
      wake_(d_.wake ? d_.wake : std::make_shared<jobs::WakeSignal>()) {}

// Yields the scope that the marina's store calls need, so the permission check has to come before
// them. It throws when the principal lacks the permission.
store::MarinaScope Service::Authorize(const Context& ctx, store::Runner& r, const Principal& p,
                                      std::string_view marina_id) {
  return p.Authorize(ctx, r, marina_id, kPermission);
}

store::WebhookEndpoint Service::Read(const Context& ctx, store::Runner& r,
                                     const store::MarinaScope& scope, std::string_view id) {
  return MapNotFound([&] { return store::GetWebhookEndpoint(ctx, r, scope, id); });
}

void Service::Audit(const Context& ctx, store::Runner& r, const Principal& p,
                    const store::MarinaScope& scope, std::string_view action,
                    std::string_view entity_type, std::string_view entity_id, std::string diff) {
  // The entry goes through the caller's runner: given a transaction, it is committed or rolled
  // back together with the change it describes.
  audit::Entry e;
  e.organization_id = scope.OrgID();
  e.marina_id = scope.ID();
  e.actor = p.Actor();
  e.action = action;
  e.entity_type = entity_type;
  e.entity_id = entity_id;
  e.diff = std::move(diff);
  d_.audit->Write(ctx, r, e);
}

// Returns the parsed URL written out again, not the raw text, so what is stored is what the policy
// check saw. Blank, overlong, unparsable and forbidden URLs end in the same error, which hides the
// reason from the caller.
std::string Service::CheckedURL(std::string_view raw) const {
  std::string url = Trim(raw);
  // The limit counts bytes after trimming: 2000 pass, 2001 do not.
  if (url.empty() || url.size() > kMaxURLBytes) throw Error(kErrInvalidURL);
  try {
    URL parsed = ParseURL(url);
    http::client::CheckURL(d_.policy, &parsed);
    return parsed.String();
  } catch (const Error&) {
    throw Error(kErrInvalidURL);
  }
}

// Builds the outward form of a row. The sealed secrets stay behind; a caller learns only whether a
// previous one still counts.
Endpoint Service::View(const store::WebhookEndpoint& e, Time now) const {
  Endpoint v;
  v.id = e.id;
  v.marina_id = e.marina_id;
  v.url = e.url;
  v.description = e.description;
  v.events = e.events;
  v.active = e.active;
  v.consecutive_failures = e.consecutive_failures;
  v.disabled_at = e.disabled_at;
  v.disabled_reason = e.disabled_reason;
  // The comparison is strict, so at the very moment of expiry the previous secret no longer
  // counts.
  v.has_previous_secret = !e.previous_secret_enc.empty() && now < e.previous_secret_expires_at;
  v.version = e.version;
  v.created_at = e.created_at;
  v.updated_at = e.updated_at;
  return v;
}

void Service::WakeAfterCommit(const Context& ctx) const {
  // The callback holds its own reference to the signal, so it does not depend on this service
  // still existing. Raising before the commit could wake the job while the new row is still
  // invisible to it.
  std::shared_ptr<jobs::WakeSignal> wake = wake_;
  store::AfterCommit(ctx, [wake] { wake->Raise(); });
}

std::vector<Endpoint> Service::List(const Context& ctx, const Principal& p,
                                    std::string_view marina_id) {
  return d_.db->ReadTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::MarinaScope scope = Authorize(c, tx, p, marina_id);
    Time now = store::UTC(d_.clock->Now());
    std::vector<Endpoint> out;
    for (const auto& e : store::ListWebhookEndpoints(c, tx, scope)) out.push_back(View(e, now));
    return out;
  });
}

Endpoint Service::Get(const Context& ctx, const Principal& p, std::string_view marina_id,
                      std::string_view id) {
  return d_.db->ReadTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::MarinaScope scope = Authorize(c, tx, p, marina_id);
    return View(Read(c, tx, scope, id), store::UTC(d_.clock->Now()));
  });
}

// Input is checked before the transaction opens, so bad input costs no write. The clear secret
// leaves in the returned value, while the row gets the sealed form.
Created Service::Create(const Context& ctx, const Principal& p, std::string_view marina_id,
                        const CreateInput& in) {
  store::MarinaScope scope = Authorize(ctx, *d_.db, p, marina_id);
  std::string url = CheckedURL(in.url);
  std::vector<std::string> events = NormalizeEvents(in.events);
  std::string description = Trim(in.description);
  if (CountChars(description) > kMaxDescriptionChars) {
    throw auth::MakeValidationError("description", "too_long");
  }
  std::string secret = NewSecret();
  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    // Counted before the insert: with 19 endpoints the twentieth is accepted, with 20 the next one
    // is refused.
    if (store::ListWebhookEndpoints(c, tx, scope).size() >= static_cast<size_t>(kMaxEndpoints)) {
      throw auth::MakeValidationError("url", "too_many_endpoints");
    }
    Time now = store::UTC(d_.clock->Now());
    store::WebhookEndpoint e;
    e.id = store::NewID();
    e.marina_id = scope.ID();
    e.url = url;
    e.description = description;
    // Needs e.id from above, since the id is part of the context.
    e.secret_enc = d_.keys->EncryptString(secret, SecretContext(e.id));
    e.events = store::Strings(events);
    e.active = true;
    e.version = 1;
    e.created_at = e.updated_at = now;
    store::InsertWebhookEndpoint(c, tx, e);
    json::Writer w;
    w.BeginObject().Key("url").String(url).Key("events").BeginArray();
    for (const auto& ev : events) w.String(ev);
    w.EndArray().EndObject();
    Audit(c, tx, p, scope, "webhook.create", "webhook_endpoint", e.id, w.Take());
    return Created{secret, View(e, now)};
  });
}

// Changes the fields present in the input and leaves the others as read. An input with no fields
// still passes through the version check, gets a new updated_at and writes an audit entry with an
// empty field list.
Endpoint Service::Update(const Context& ctx, const Principal& p, std::string_view marina_id,
                         std::string_view id, int64_t expected_version, const UpdateInput& in) {
  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::MarinaScope scope = Authorize(c, tx, p, marina_id);
    store::WebhookEndpoint e = Read(c, tx, scope, id);
    Time now = store::UTC(d_.clock->Now());
    std::vector<std::string_view> fields;
    if (in.url) {
      e.url = CheckedURL(*in.url);
      fields.push_back("url");
    }
    if (in.description) {
      std::string description = Trim(*in.description);
      if (CountChars(description) > kMaxDescriptionChars) {
        throw auth::MakeValidationError("description", "too_long");
      }
      e.description = description;
      fields.push_back("description");
    }
    if (in.events) {
      e.events = store::Strings(NormalizeEvents(*in.events));
      fields.push_back("events");
    }
    if (in.active) {
      e.active = *in.active;
      if (e.active) {
        // Switching on clears the failure count and the disabling marks, even if the endpoint was
        // already active.
        e.consecutive_failures = 0;
        e.disabled_at = Time{};
        e.disabled_reason.clear();
      } else if (e.disabled_at == Time{}) {
        // Reached only when no disabling time is set, so switching off an endpoint that is already
        // disabled keeps its first time and reason, for example "consecutive_failures".
        e.disabled_at = now;
        e.disabled_reason = "manual";
      }
      fields.push_back("active");
    }
    e.updated_at = now;
    // The store compares expected_version with the row, so a caller working from an older copy
    // gets a version mismatch and does not overwrite a newer change.
    try {
      store::UpdateWebhookEndpoint(c, tx, scope, expected_version, e);
    } catch (const Error& err) {
      if (errors::Is(err, store::kErrVersionMismatch)) throw Error(kErrVersionMismatch);
      if (errors::Is(err, store::kErrNotFound)) throw Error(auth::kErrNotFound);
      throw;
    }
    // Names the changed fields, not their values; switching off alone gives
    // {"fields":["active"],"active":false}.
    json::Writer w;
    w.BeginObject().Key("fields").BeginArray();
    for (auto f : fields) w.String(f);
    w.EndArray().Key("active").Bool(e.active).EndObject();
    Audit(c, tx, p, scope, "webhook.update", "webhook_endpoint", e.id, w.Take());
    return View(e, now);
  });
}

void Service::Delete(const Context& ctx, const Principal& p, std::string_view marina_id,
                     std::string_view id) {
  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::MarinaScope scope = Authorize(c, tx, p, marina_id);
    MapNotFound([&] {
      store::DeleteWebhookEndpoint(c, tx, scope, id);
      return 0;
    });
    Audit(c, tx, p, scope, "webhook.delete", "webhook_endpoint", id, {});
  });
}

// Makes the current secret the previous one and installs a new one. Only the secret current at
// that moment is handed on: after rotating A to B and B to C, the previous secret is B and A is
// gone.
Rotated Service::RotateSecretUntil(const Context& ctx, const Principal& p,
                                   std::string_view marina_id, std::string_view id) {
  std::string secret = NewSecret();
  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::MarinaScope scope = Authorize(c, tx, p, marina_id);
    store::WebhookEndpoint e = Read(c, tx, scope, id);
    // The two secrets use different contexts, so the old one has to be opened and sealed again;
    // moving its sealed text across would not do.
    std::string current = d_.keys->DecryptString(e.secret_enc, SecretContext(e.id));
    std::string previous_enc = d_.keys->EncryptString(current, PreviousSecretContext(e.id));
    std::string secret_enc = d_.keys->EncryptString(secret, SecretContext(e.id));
    Time now = store::UTC(d_.clock->Now());
    Time until = now + kPreviousSecretValidity;
    MapNotFound([&] {
      store::RotateWebhookSecret(c, tx, scope, e.id, secret_enc, previous_enc, until, now);
      return 0;
    });
    Audit(c, tx, p, scope, "webhook.rotate_secret", "webhook_endpoint", e.id, {});
    return Rotated{secret, until};
  });
}

// Writes the event and its delivery row in one transaction. Subscribers cannot choose
// "webhook.test", so the row for this endpoint is inserted here and not left to the fan-out.
std::string Service::SendTest(const Context& ctx, const Principal& p, std::string_view marina_id,
                              std::string_view id) {
  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::MarinaScope scope = Authorize(c, tx, p, marina_id);
    store::WebhookEndpoint e = Read(c, tx, scope, id);
    if (!e.active) throw Error(kErrEndpointDisabled);
    event::WebhookTestData data;
    data.endpoint_id = e.id;
    ext::Event ev = d_.outbox->Write(c, tx, scope, "webhook.test", data);
    Time now = store::UTC(d_.clock->Now());
    store::WebhookDelivery d;
    d.id = store::NewID();
    d.marina_id = scope.ID();
    d.endpoint_id = e.id;
    d.event_id = ev.id;
    d.event_type = ev.type;
    // Due at once, so the next delivery run can pick it up.
    d.next_attempt_at = d.created_at = d.updated_at = now;
    store::InsertWebhookDelivery(c, tx, d);
    WakeAfterCommit(c);
    Audit(c, tx, p, scope, "webhook.test", "webhook_endpoint", e.id, {});
    return d.id;
  });
}

store::Page<store::WebhookDelivery> Service::ListDeliveries(
    const Context& ctx, const Principal& p, std::string_view marina_id,
    std::string_view endpoint_id, int64_t limit, std::string_view status,
    std::string_view cursor) {
  // An empty status means no filter. Another value is refused before the database is touched.
  if (!status.empty() && status != store::kDeliveryPending &&
      status != store::kDeliveryDelivered && status != store::kDeliveryFailed) {
    throw auth::MakeValidationError("status", "invalid");
  }
  return d_.db->ReadTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::MarinaScope scope = Authorize(c, tx, p, marina_id);
    // The row is not used; the read makes an unknown endpoint "not found" instead of an empty
    // page.
    Read(c, tx, scope, endpoint_id);
    try {
      return store::ListWebhookDeliveries(c, tx, scope, limit, endpoint_id, status, cursor);
    } catch (const Error& e) {
      if (errors::Is(e, store::kErrInvalidCursor)) {
        throw auth::MakeValidationError("cursor", "invalid");
      }
      throw;
    }
  });
}

void Service::Redeliver(const Context& ctx, const Principal& p, std::string_view marina_id,
                        std::string_view endpoint_id, std::string_view delivery_id) {
  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::MarinaScope scope = Authorize(c, tx, p, marina_id);
    MapNotFound([&] {
      // The reset below takes no endpoint id, so this read is what ties the delivery to the
      // endpoint named by the caller.
      store::GetWebhookDelivery(c, tx, scope, endpoint_id, delivery_id);
      store::ResetWebhookDelivery(c, tx, scope, delivery_id, store::UTC(d_.clock->Now()));
      return 0;
    });
    WakeAfterCommit(c);
    Audit(c, tx, p, scope, "webhook.redeliver", "webhook_delivery", delivery_id, {});
  });
}

// Takes no principal and spans marinas, as a retention job needs. The cutoff is now minus age, and
// the count of deleted rows is returned.
int64_t Service::PurgeOld(const Context& ctx, Duration age) {
  return store::PurgeWebhookDeliveries(ctx, *d_.db, store::UTC(d_.clock->Now() - age));
}

}  // namespace vorlo::webhook
