/*
 * Turns public events into queued webhook deliveries and sends the due ones. The sink writes one
 * row per subscribed endpoint and wakes the sender once they are committed. The deliverer claims a
 * batch, loads its endpoints and events, posts each delivery outside any transaction of its own,
 * then saves the result together with the endpoint's success or failure. A failed delivery is
 * either scheduled again or closed for good.
 */
#include "domain/webhook/delivery.h"

#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "domain/event/dispatcher.h"
#include "domain/event/envelope.h"
#include "domain/event/registry.h"
#include "domain/webhook/signature.h"
#include "store/db/errors.h"
#include "store/outbox.h"
#include "store/webhooks.h"

namespace vorlo::webhook {
namespace {

// Matches a whole type or the single entry "*"; a pattern such as "vessel.*" would match nothing
// else.
bool Subscribed(const store::WebhookEndpoint& e, std::string_view type) {
  return std::any_of(e.events.begin(), e.events.end(),
                     [&](const std::string& s) { return s == "*" || s == type; });
}

// The organisation's marinas that are not archived, by name then id.
std::vector<store::MarinaScope> OrgMarinas(const Context& ctx, store::Runner& r,
                                           const store::OrgScope& org) {
  std::vector<store::MarinaScope> out;
  r.QueryEach(ctx,
              store::Statement("SELECT id FROM marinas WHERE organization_id = ? AND "
                               "archived_at IS NULL ORDER BY name, id",
                               {org.ID()}),
              [&](const store::Row& row) {
                // No further check is made on the scope, since the query already limits the rows
                // to this organisation.
                out.push_back(store::MarinaScope::Unchecked(row.Text(0), org.ID()));
              });
  return out;
}

}  // namespace

// Events of an unknown or non-public type are dropped without an error.
void FanOutSink::Handle(const Context& ctx, const ext::Event& event) {
  auto info = event::Lookup(event.type);
  if (!info || !info->is_public) return;
  // One transaction covers all target marinas, so an organisation-wide event is queued for all of
  // them or for none.
  bool inserted = db_.RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    std::vector<store::MarinaScope> targets;
    try {
      // A marina id wins over an organisation id. An event with neither has no targets and queues
      // nothing.
      if (!event.marina_id.empty()) {
        targets.push_back(store::SystemMarinaScope(c, tx, event.marina_id));
      } else if (!event.organization_id.empty()) {
        store::OrgScope org = store::ResolveOrgScope(c, tx, event.organization_id);
        targets = OrgMarinas(c, tx, org);
      }
    } catch (const Error& e) {
      // A marina or organisation that is gone ends the event quietly; other errors go up to the
      // caller.
      if (errors::Is(e, store::kErrNotFound)) return false;
      throw;
    }
    Time now = store::UTC(clock_.Now());
    bool any = false;
    for (const store::MarinaScope& scope : targets) {
      for (const store::WebhookEndpoint& ep : store::ActiveWebhookEndpoints(c, tx, scope)) {
        if (!Subscribed(ep, event.type)) continue;
        store::WebhookDelivery d;
        d.id = store::NewID();
        d.marina_id = scope.ID();
        d.endpoint_id = ep.id;
        d.event_id = event.id;
        d.event_type = event.type;
        d.next_attempt_at = d.created_at = d.updated_at = now;
        // The insert stands left of the || on purpose: with `any` first, the inserts after the
        // first success would be skipped.
        any = store::InsertWebhookDelivery(c, tx, d) || any;
      }
    }
    if (any) {
      // The callback holds its own shared pointer and so does not depend on the sink. Raising the
      // signal before the commit could wake the sender while the rows are still invisible to it.
      std::shared_ptr<jobs::WakeSignal> wake = wake_;
      store::AfterCommit(c, [wake] { wake->Raise(); });
    }
    return any;
  });
  (void)inserted;
}

// The database, clock and audit writer are kept by reference and must outlive the deliverer.
Deliverer::Deliverer(store::DB& db, const clock::Clock& clock, crypto::KeyRing keys,
                     std::shared_ptr<Egress> egress, const audit::Writer& audit, log::Logger log,
                     std::string version)
    : db_(db),
      clock_(clock),
      keys_(std::move(keys)),
      egress_(std::move(egress)),
      audit_(audit),
      log_(std::move(log)),
      version_(std::move(version)) {}

// Makes one attempt and reports it without saving anything. A non-empty error means that no
// response came back, and `final` that a retry is pointless. An answer such as HTTP 500 is no
// error here; DeliverDue judges the status.
Deliverer::Outcome Deliverer::Send(const Context& ctx, const store::WebhookEndpoint& ep,
                                   const store::OutboxEvent& row,
                                   const store::WebhookDelivery& d) {
  Outcome out;
  std::string body;
  try {
    body = event::EncodeEnvelope(event::EnvelopeOf(event::FromRow(row)));
  } catch (const std::exception&) {
    // The same row would fail to encode again, so this is final, as is a body over 262144 bytes.
    return {0, {}, "cannot encode event", true};
  }
  if (body.size() > kMaxBodyBytes) return {0, {}, "payload too large", true};

  // One reading of the clock serves both the expiry check and the signature.
  Time now = store::UTC(clock_.Now());
  std::vector<std::string> secrets;
  try {
    secrets.push_back(keys_.DecryptString(ep.secret_enc, SecretContext(ep.id)));
  } catch (const Error&) {
    return {0, {}, "cannot decrypt endpoint secret", true};
  }
  // While the previous secret has not expired, the body is signed with both, the current one
  // first. At the exact expiry time it no longer counts.
  if (!ep.previous_secret_enc.empty() && now < ep.previous_secret_expires_at) {
    try {
      secrets.push_back(keys_.DecryptString(ep.previous_secret_enc, PreviousSecretContext(ep.id)));
    } catch (const Error&) {
      // An unreadable previous secret only drops the second signature.
    }
  }

  PostRequest req;
  req.url = ep.url;
  // The signature is computed over the body before the body is moved into the request below; the
  // order must stay.
  req.headers = {{"Content-Type", "application/json"},
                 {"Vorlo-Signature", SignAll(secrets, body, now)},
                 {"Vorlo-Event", d.event_type},
                 {"Vorlo-Delivery", d.id},
                 {"User-Agent", "Vorlo-Webhooks/" + version_}};
  req.body = std::move(body);
  req.timeout = kDeliveryTimeout;
  req.excerpt_limit = kExcerptBytes;
  try {
    PostResponse resp = egress_->PostJSON(ctx, req);
    out.status = resp.status;
    out.excerpt = std::move(resp.excerpt);
    if (out.excerpt.size() > kExcerptBytes) out.excerpt.resize(kExcerptBytes);
  } catch (const std::exception& e) {
    out.error = egress_->Sanitize(e.what(), kMaxErrorBytes);
    // Without this text an empty error with status 0 would be recorded as "HTTP 0".
    if (out.error.empty()) out.error = "request failed";
  }
  return out;
}

int64_t Deliverer::DeliverDue(const Context& ctx, int64_t limit) {
  Time now = store::UTC(clock_.Now());
  std::vector<store::WebhookDelivery> batch;
  try {
    batch = store::ClaimWebhookDeliveries(ctx, db_, now, kDeliveryLease, limit);
  } catch (const Error& e) {
    throw errors::Wrap("webhook: claim", e);
  }
  if (batch.empty()) return 0;

  std::vector<std::string> endpoint_ids, event_ids;
  for (const auto& d : batch) {
    endpoint_ids.push_back(d.endpoint_id);
    event_ids.push_back(d.event_id);
  }
  // Loaded once for the whole batch. An id without a row is simply absent from its map and handled
  // in the loop.
  std::map<std::string, store::WebhookEndpoint> endpoints;
  for (auto& e : store::WebhookEndpointsByIDs(ctx, db_, endpoint_ids)) endpoints[e.id] = e;
  std::map<std::string, store::OutboxEvent> events;
  for (auto& e : store::OutboxEventsByIDs(ctx, db_, event_ids)) events[e.id] = e;

  int64_t succeeded = 0;
  for (store::WebhookDelivery& d : batch) {
    Time started = store::UTC(clock_.Now());
    // Set on the first attempt only, because the 24 hours before giving up run from here and not
    // from the creation.
    if (d.first_attempt_at == Time{}) d.first_attempt_at = started;
    auto ep = endpoints.find(d.endpoint_id);
    auto ev = events.find(d.event_id);
    Outcome o;
    if (ep == endpoints.end() || ev == events.end()) {
      // No request is sent in these two cases, but the attempt is still counted and saved.
      o = {0, {}, "endpoint or event no longer exists", true};
    } else if (!ep->second.active) {
      o = {0, {}, "endpoint disabled", true};
    } else {
      o = Send(ctx, ep->second, ev->second, d);
    }

    d.attempts += 1;
    d.last_status_code = o.status;
    d.response_excerpt = o.excerpt;
    d.updated_at = store::UTC(clock_.Now());
    // Only 2xx succeeds: 204 does, 301 and the 0 of a failed request do not.
    bool ok = o.error.empty() && o.status >= 200 && o.status <= 299;
    if (ok) {
      d.status = store::kDeliveryDelivered;
      d.delivered_at = d.updated_at;
      d.last_error.clear();
    } else {
      d.last_error = o.error.empty() ? fmt::format("HTTP {}", o.status) : o.error;
      // A refusal such as 404 is not final and is retried until 24 hours have passed since the
      // first attempt.
      if (o.final || d.updated_at - d.first_attempt_at >= kGiveUpAfter) {
        d.status = store::kDeliveryFailed;
        d.failed_at = d.updated_at;
      } else {
        // The attempt is already counted, so the first failure asks for delay 0. The wait starts
        // at the end of the attempt.
        d.next_attempt_at = store::UTC(d.updated_at + event::RetryDelay(d.attempts - 1));
      }
    }

    bool endpoint_exists = ep != endpoints.end();
    bool endpoint_active = endpoint_exists && ep->second.active;
    try {
      // The attempt and the endpoint's record change together. A vanished endpoint has no record
      // to update, and failures of an inactive one are not counted.
      db_.RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
        store::SaveWebhookAttempt(c, tx, d);
        if (!endpoint_exists) return;
        if (ok) {
          store::RecordWebhookSuccess(c, tx, d.endpoint_id, d.updated_at);
        } else if (endpoint_active) {
          int64_t failures = store::RecordWebhookFailure(c, tx, d.endpoint_id, d.updated_at);
          // The audit entry is written only if the disabling call returns true, and in the same
          // transaction.
          if (failures >= kDisableAfterFailures &&
              store::DisableWebhookEndpoint(c, tx, d.endpoint_id, "consecutive_failures",
                                            d.updated_at)) {
            audit::Entry a;
            a.marina_id = ep->second.marina_id;
            a.actor = audit::SystemActor();
            a.action = "webhook.disable";
            a.entity_type = "webhook_endpoint";
            a.entity_id = d.endpoint_id;
            // Doubled braces print as single ones: 20 failures give
            // {"reason":"consecutive_failures","failures":20}.
            a.diff = fmt::format(R"({{"reason":"consecutive_failures","failures":{}}})",
                                 failures);
            audit_.Write(c, tx, a);
          }
        }
      });
    } catch (const Error& e) {
      // Ends the run, so the rest of the batch is not attempted in it.
      throw errors::Wrap("webhook: save attempt", e);
    }
    if (ok) {
      ++succeeded;
    } else {
      // Logged after the save, with ids and counts but neither the URL nor the error text.
      log_.Info("webhook delivery failed", {{"delivery_id", d.id},
                                            {"endpoint_id", d.endpoint_id},
                                            {"status_code", d.last_status_code},
                                            {"attempts", d.attempts},
                                            {"final", d.status == store::kDeliveryFailed}});
    }
  }
  return succeeded;
}

}  // namespace vorlo::webhook
