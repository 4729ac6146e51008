// The frame of the collection service: construction, time, audit, the money and date texts,
// customer names, the ignored provider events, and the payment intents with their moves.
#include "domain/collect/service.h"

#include <nlohmann/json.hpp>
#include <set>

#include "base/utf8.h"
#include "calendar/location.h"
#include "clock/clock.h"
#include "domain/audit/audit.h"
#include "domain/customer/codes.h"
#include "ext/errors.h"
#include "store/customers.h"
#include "store/db/errors.h"
#include "store/db/types.h"
#include "store/payment_providers.h"

namespace vorlo::collect {

// Supplies the building blocks for the collection service's other work: errors that carry a
// sentinel or a provider code, short display texts, and the first and later writes of a payment
// intent. An intent enters through NewIntentTx as "created" and afterwards changes status through
// MoveIntent. Both write through the runner the caller passes in, so the caller decides when the
// work commits, while CustomerNames and RecordIgnoredEvent go straight to the service's own
// database handle. The methods share only the collaborators held in d_, which none of them changes
// after construction.
Error ConflictError(const Sentinel& which) {
  return Error(std::string(which.text()) + ": " + std::string(store::kErrConflict.text()),
               {Error(store::kErrConflict)})
      .WithSentinel(which);
}

// The code goes into both the message and the payload. ProviderCodeOf reads it back from the
// payload, so nobody has to parse the text.
Error MakeProviderError(std::string code) {
  auto payload = std::make_shared<ProviderError>();
  payload->code = code;
  return Error(std::string(kErrProviderError.text()) + ": " + code)
      .WithSentinel(kErrProviderError)
      .WithPayload(std::move(payload));
}

std::string Euro(int64_t cents) {
  bool neg = cents < 0;
  // Negating the smallest int64_t would overflow, so one is added before the negation and again
  // afterwards in unsigned arithmetic. For -5 this gives -(-4) + 1 = 5, which prints as "-0,05 €"
  // once the fraction is padded.
  uint64_t abs = neg ? static_cast<uint64_t>(-(cents + 1)) + 1 : static_cast<uint64_t>(cents);
  std::string frac = std::to_string(abs % 100);
  if (frac.size() < 2) frac.insert(0, "0");
  return (neg ? "-" : "") + std::to_string(abs / 100) + "," + frac + " €";
}

std::string ItalianDate(const calendar::Date& d) {
  if (d.IsZero()) return "";
  std::string s = d.String();
  // The offsets below fit only the ten characters of YYYY-MM-DD, so text of another length is
  // returned unchanged.
  if (s.size() != 10) return s;
  return s.substr(8, 2) + "/" + s.substr(5, 2) + "/" + s.substr(0, 4);
}

std::string CreatedByActor(const audit::Actor& actor) {
  // An empty type counts as "system" from here on, so an actor with an id but no type is labelled
  // by the id alone.
  std::string start = actor.type.empty() ? "system" : actor.type;
  if (actor.id.empty()) return start;
  if (start == "system") return actor.id;
  return start + ":" + actor.id;
}

std::string CutUTF8(std::string_view s, size_t max) {
  if (s.size() <= max) return std::string(s);
  // s[n] is the first byte left out, and it exists because s is longer than max. If it is a
  // continuation byte, the cut falls inside a character, which is then dropped whole: "aà" is 61
  // C3 A0, and with max 2 the cut moves from A0 back to C3, leaving "a".
  size_t n = max;
  // Step back over continuation bytes so that no sequence is split.
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return std::string(s.substr(0, n));
}

std::string ProviderCodeOf(const std::exception& err) {
  if (const auto* e = dynamic_cast<const Error*>(&err)) {
    // The driver's own code comes first, then the one set by MakeProviderError. An empty code
    // falls through to the next test, and exceptions that are not an Error end as "unavailable".
    if (const auto* coded = errors::As<ext::ProviderCoded>(*e); coded && !coded->code.empty()) {
      return coded->code;
    }
    if (const auto* pe = errors::As<ProviderError>(*e); pe && !pe->code.empty()) return pe->code;
    if (errors::Is(*e, ext::kErrNotSupported)) return "not_supported";
  }
  return "unavailable";
}

bool ValidProviderCode(std::string_view code) {
  if (code.empty() || code.size() > 64) return false;
  for (char c : code) {
    // Bytes of non-ASCII characters fall outside these ranges whether char is signed or not, so
    // they are refused.
    bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::unique_ptr<Service> Service::New(Deps deps) {
  return std::make_unique<Service>(std::move(deps));
}

Service::Service(Deps deps) : d_(std::move(deps)) {
  while (!d_.base_url.empty() && d_.base_url.back() == '/') d_.base_url.pop_back();
}

Time Service::Now() const { return store::UTC(d_.clock->Now()); }

void Service::Audit(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                    const audit::Actor& actor, std::string_view action,
                    std::string_view entity_type, std::string_view entity_id,
                    std::string diff) const {
  d_.audit->Write(ctx, tx,
                  audit::InMarina(scope, actor, action, entity_type, entity_id, std::move(diff)));
}

std::shared_ptr<ext::PaymentProvider> Service::Driver(std::string_view code) const {
  // A null result means there is no driver to call. "manual" is a well-formed code but is never
  // looked up in the registry.
  if (d_.drivers == nullptr || !ValidProviderCode(code) || code == "manual") return nullptr;
  return d_.drivers->Get(code);
}

std::map<std::string, std::string> Service::CustomerNames(
    const Context& ctx, const Principal& p, std::string_view marina_id,
    const std::vector<std::string>& ids) const {
  std::map<std::string, std::string> names;
  store::MarinaScope scope;
  try {
    // Names are an extra for the caller's view, so a refused authorisation gives an empty map
    // instead of an error.
    scope = p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kCustomersRead);
  } catch (const Error&) {
    return names;
  }
  std::vector<std::string> keep;
  std::set<std::string, std::less<>> seen;
  for (const std::string& id : ids) {
    // The validity test runs first, so malformed ids never reach the set. A repeated id fails the
    // insert and is asked for once.
    if (!store::ValidID(id) || !seen.insert(id).second) continue;
    keep.push_back(id);
  }
  if (keep.empty()) return names;
  try {
    for (const store::Customer& c : store::CustomerNamesByIDs(ctx, *d_.db, scope, keep)) {
      names[c.id] = customer::DisplayName(c);
    }
  } catch (const Error&) {
    // Names gathered before the failure are dropped too: the caller gets the full result or an
    // empty map.
    return {};
  }
  return names;
}

void Service::RecordIgnoredEvent(const Context& ctx, std::string_view provider_code,
                                 std::string_view marina_id, const ext::PaymentEvent* event) const {
  // The event id is part of what identifies a stored event, so without one a repeat could not be
  // recognised.
  if (event == nullptr || event->event_id.empty()) return;
  store::MarinaScope scope = store::SystemMarinaScope(ctx, *d_.db, marina_id);
  Time now = Now();
  store::PaymentProviderEvent row;
  row.id = store::NewID();
  row.marina_id = scope.ID();
  row.provider_code = std::string(provider_code);
  row.event_id = CutUTF8(event->event_id, 200);
  row.status = "ignored";
  row.received_at = now;
  row.created_at = now;
  store::InsertProviderEvent(ctx, *d_.db, row);
}

// --- intents ---

store::PaymentIntent Service::NewIntentTx(const Context& ctx, store::Runner& tx,
                                          const store::MarinaScope& scope,
                                          const audit::Actor& actor, store::PaymentIntent intent,
                                          std::string_view object,
                                          std::vector<store::IntentChargeLink> links) const {
  // The closing colon keeps one object's prefix from also matching another's keys: "p:4:" does not
  // begin "p:42:1". With two earlier attempts for object 4, the new key is "p:4:3".
  std::string prefix = intent.purpose + ":" + std::string(object) + ":";
  int64_t attempt = store::CountIntents(ctx, tx, scope, prefix) + 1;
  Time now = Now();
  intent.id = store::NewID();
  intent.marina_id = scope.ID();
  intent.attempt = attempt;
  intent.idempotency_key = prefix + std::to_string(attempt);
  intent.status = "created";
  intent.currency = "EUR";
  intent.version = 1;
  intent.created_at = now;
  intent.updated_at = now;
  intent.created_by_actor = CreatedByActor(actor);
  // Counted now because links is moved into the insert below, while the audit entry still needs
  // the number.
  size_t charge_count = links.size();
  std::pair<store::PaymentIntent, bool> stored;
  try {
    stored = store::InsertPaymentIntent(ctx, tx, scope, intent, std::move(links));
  } catch (const Error& e) {
    // Only a store conflict is reported as a payment in flight; other errors are rethrown as they
    // came.
    if (errors::Is(e, store::kErrConflict)) throw ConflictError(kErrPaymentInFlight);
    throw;
  }
  // The flag is false when this attempt was already stored. The returned row is then the earlier
  // one, and the id generated above is not used.
  if (stored.second) {
    nlohmann::ordered_json diff = {
        {"purpose", intent.purpose},           {"provider_code", intent.provider_code},
        {"amount_cents", intent.amount_cents}, {"attempt", attempt},
        {"request_id", intent.request_id},     {"contract_id", intent.contract_id},
        {"charge_count", charge_count}};
    Audit(ctx, tx, scope, actor, "intent.create", "payment_intent", stored.first.id, diff.dump());
  }
  return stored.first;
}

bool Service::MoveIntent(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                         std::string_view intent_id, IntentMove move,
                         std::string_view failure_code) const {
  struct Rule {
    std::vector<std::string> from;
    const char* to;
  };
  // No rule starts from "succeeded", so that status is final here and a repeated success returns
  // false. Success is also accepted from "failed", "expired" and "cancelled", since money can
  // arrive after an intent was closed. The two failure moves differ in "processing": a refused
  // checkout cannot fail an intent already being processed, but a provider event can.
  static const std::map<IntentMove, Rule> kRules = {
      {IntentMove::kProcessing, {{"created", "open"}, "processing"}},
      {IntentMove::kSucceeded,
       {{"created", "open", "processing", "failed", "expired", "cancelled"}, "succeeded"}},
      {IntentMove::kFailed, {{"created", "open", "processing"}, "failed"}},
      {IntentMove::kCheckoutFailed, {{"created", "open"}, "failed"}},
      {IntentMove::kExpired, {{"created", "open"}, "expired"}},
      {IntentMove::kCancelled, {{"created", "open"}, "cancelled"}},
  };
  // A move added to the enum without a rule in the table throws std::out_of_range here.
  const Rule& r = kRules.at(move);
  return store::SetIntentStatus(ctx, tx, scope, intent_id, r.from, r.to, CutUTF8(failure_code, 64),
                                Now());
}

}  // namespace vorlo::collect
