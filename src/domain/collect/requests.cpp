// Payment requests and their pay-link tokens: creation by hand, in bulk and for an issued
// charge, the change event, and closing as paid. Only the SHA-256 of a token is stored; the
// token itself is recomputed from the key ring, the request id and a generation.
#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>

#include "calendar/location.h"
#include "crypto/secret.h"
#include "domain/audit/audit.h"
#include "domain/auth/errors.h"
#include "domain/collect/service.h"
#include "domain/contract/errors.h"
#include "domain/event/outbox.h"
#include "domain/event/payloads.h"
#include "store/billing_settings.h"
#include "store/collections.h"
#include "store/db/errors.h"
#include "store/deadlines.h"
#include "store/organizations.h"

namespace vorlo::collect {

namespace {

constexpr int64_t kRequestMaxCharges = 200;
constexpr int64_t kBulkMaxCharges = 500;
// Counted from today for a request made by hand, but from the charge's due date for an automatic
// one.
constexpr int64_t kDefaultExpiryDays = 60;

// Equal texts, in a time that tells nothing about where they differ.
bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  // Differences are gathered over the whole length with no early exit, so the time taken does not
  // depend on where the first one lies. The lengths are compared openly; CurrentToken passes
  // SHA-256 texts, whose length is no secret.
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// Keeps the first occurrence and the given order: a, b, a becomes a, b. OpenCharges needs this
// before it compares counts.
std::vector<std::string> Distinct(const std::vector<std::string>& ids) {
  std::vector<std::string> out;
  std::set<std::string, std::less<>> seen;
  for (const std::string& id : ids) {
    if (seen.insert(id).second) out.push_back(id);
  }
  return out;
}

void CountError(std::string_view field) {
  auth::ValidationError v;
  // The entry is added right before ThrowIfAny, so this does not return; callers go on without a
  // check of their own.
  v.Add(std::string(field), "count");
  v.ThrowIfAny();
}

}  // namespace

// The date on the marina's calendar. Near midnight it can differ from the UTC date, and expiry
// dates are judged by it.
calendar::Date Service::Today(const Context& ctx, store::Runner& r,
                              const store::MarinaScope& scope) const {
  auto loc = store::MarinaLocation(ctx, r, scope);
  return calendar::In(Now(), loc.get());
}

Time Service::StartOfDay(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                         calendar::Date day) const {
  auto loc = store::MarinaLocation(ctx, r, scope);
  // A marina without a location falls back to UTC. The result is the instant at which that local
  // day begins, expressed in UTC.
  const calendar::Location& l = loc ? *loc : calendar::Location::UTC();
  return store::UTC(l.StartOfDay(day.Year(), day.Month(), day.Day()));
}

// An HMAC over "id:generation" under a key derived for pay links. The same inputs give the same
// token, which is why a link can be shown again although only its hash is stored. Changing the
// purpose, the message format or the encoding would leave stored hashes without a matching token.
std::string Service::TokenFor(std::string_view request_id, int64_t generation) const {
  if (!d_.keys) throw Error(kErrKeyRingNotWired);
  std::vector<uint8_t> key = d_.keys->Derive(kPayLinkPurpose, 32);
  std::string message = std::string(request_id) + ":" + std::to_string(generation);
  std::array<uint8_t, 32> mac = crypto::HmacSHA256(
      std::span<const uint8_t>(key.data(), key.size()),
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(message.data()), message.size()));
  return crypto::Base32Encode(mac);
}

std::pair<std::string, int64_t> Service::CurrentToken(const store::PaymentRequest& r) const {
  // The generation is not stored on the request, so it is found by trying: with sent_count 0 the
  // generations 0 and 1 are computed and their hashes compared with the stored one.
  for (int64_t g = 0; g <= r.sent_count + 1; ++g) {
    std::string token;
    try {
      token = TokenFor(r.id, g);
    } catch (const Error&) {
      // A token that cannot be computed counts as unknown here and not as an error. A caller that
      // goes on to make a new one meets the same error from TokenFor.
      return {"", 0};
    }
    if (SameText(crypto::SHA256Hex(token), r.token_hash)) return {token, g};
  }
  return {"", r.sent_count + 2};
}

std::string Service::PayURL(std::string_view slug, std::string_view token) const {
  return d_.base_url + "/b/" + std::string(slug) + "/pay/" + std::string(token);
}

std::pair<std::string, std::string> Service::MarinaSlug(const Context& ctx, store::Runner& r,
                                                        const store::MarinaScope& scope) const {
  store::Marina m = store::GetMarina(ctx, r, scope);
  return {m.slug, m.name};
}

// Does not look at whether the charges are still owed, in spite of the name; that check is made in
// CreateRequestTx.
std::vector<store::Charge> Service::OpenCharges(const Context& ctx, store::Runner& r,
                                                const store::MarinaScope& scope,
                                                std::vector<std::string> ids) const {
  ids = Distinct(ids);
  std::vector<store::Charge> charges = store::CollectChargesByIDs(ctx, r, scope, ids);
  // Fewer rows than distinct ids means that at least one was not found, and the whole call fails.
  // Without the Distinct above, an id given twice would look like a missing one.
  if (charges.size() < ids.size()) throw Error(store::kErrNotFound);
  std::stable_sort(charges.begin(), charges.end(),
                   [](const store::Charge& a, const store::Charge& b) {
                     // By due date, then by number, so the request, its mail and its view list the
                     // charges in one fixed order.
                     if (a.due_on != b.due_on) return a.due_on < b.due_on;
                     return a.number < b.number;
                   });
  return charges;
}

// Returns the token in clear next to the stored request, because callers need it for the link and
// the row holds its hash only.
std::pair<store::PaymentRequest, std::string> Service::CreateRequestTx(
    const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
    const audit::Actor& actor, std::string_view customer_id, std::string_view source,
    const std::vector<store::Charge>& charges, int64_t amount, Time expires_at) const {
  std::vector<store::PaymentRequestCharge> rows;
  int64_t sum = 0;
  for (const store::Charge& c : charges) {
    int64_t residual = Residual(c);
    // One charge of another customer, or one with nothing left to pay, refuses the whole request,
    // so a link cannot mix customers.
    if (c.customer_id != customer_id || residual <= 0) throw Error(kErrChargesNotOpen);
    store::PaymentRequestCharge row;
    row.charge_id = c.id;
    // The row keeps what was owed at creation. Later views work out the residual from the charge
    // again.
    row.amount_cents = residual;
    rows.push_back(std::move(row));
    sum += residual;
  }
  Time now = Now();
  store::PaymentRequest r;
  r.id = store::NewID();
  r.marina_id = scope.ID();
  r.customer_id = std::string(customer_id);
  // The amount passed in counts only for a request without charges; the callers in this file that
  // pass charges give 0.
  r.amount_cents = charges.empty() ? amount : sum;
  r.currency = "EUR";
  r.status = "open";
  r.source = std::string(source);
  r.expires_at = expires_at;
  // The user id is filled for a user alone, while created_by_actor is set for other kinds of actor
  // as well.
  if (actor.type == audit::kActorUser) r.created_by_user_id = actor.id;
  r.created_by_actor = CreatedByActor(actor);
  r.version = 1;
  r.created_at = now;
  r.updated_at = now;
  // A new request starts at generation 0, the first one that CurrentToken tries.
  std::string token = TokenFor(r.id, 0);
  r.token_hash = crypto::SHA256Hex(token);
  store::InsertPaymentRequest(ctx, tx, scope, r, rows);
  nlohmann::ordered_json diff = {{"customer_id", r.customer_id},
                                 {"source", r.source},
                                 {"amount_cents", r.amount_cents},
                                 {"charge_count", rows.size()}};
  Audit(ctx, tx, scope, actor, "payment_request.create", "payment_request", r.id, diff.dump());
  EmitRequest(ctx, tx, scope, r, "created", static_cast<int64_t>(rows.size()));
  return {r, token};
}

void Service::EmitRequest(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                          const store::PaymentRequest& r, std::string_view status,
                          int64_t charge_count) const {
  event::PaymentRequestChangedData data;
  data.request_id = r.id;
  data.status = std::string(status);
  data.charge_count = charge_count;
  // Written through the caller's runner, so the event belongs to the same transaction as the
  // change it reports.
  d_.outbox->Write(ctx, tx, scope, "payment_request.changed", data);
}

// Called for an issued charge, so reasons not to ask for money are no errors: a charge without id
// or customer, one with nothing owed, or the setting switched off simply end the call.
void Service::RequestForChargeTx(const Context& ctx, store::Runner& tx,
                                 const store::MarinaScope& scope, const audit::Actor& actor,
                                 const store::Charge& charge, std::string_view key) const {
  if (charge.id.empty() || charge.customer_id.empty() || Residual(charge) <= 0) return;
  store::BillingSettings settings = store::GetBillingSettings(ctx, tx, scope, Now());
  if (!settings.auto_payment_request) return;
  // A charge due on 2025-06-20 gives a link that ends as 2025-08-19 begins at the marina.
  Time expires = StartOfDay(ctx, tx, scope, charge.due_on.AddDays(kDefaultExpiryDays));
  auto [r, token] =
      CreateRequestTx(ctx, tx, scope, actor, charge.customer_id, "auto", {charge}, 0, expires);
  // A caller can pass a key of its own to tie the mail to its own operation; otherwise the
  // request's id makes it unique.
  std::string mail_key = key.empty() ? "payment_request:" + r.id : std::string(key);
  std::string message;
  try {
    message = RequestMailTx(ctx, tx, scope, r, token, {charge}, mail_key);
  } catch (const Error& e) {
    // The request stays open and unsent; the office can send it once an address is known.
    if (errors::Is(e, contract::kErrCustomerEmailMissing)) return;
    throw;
  }
  r.last_message_id = message;
  store::UpdateRequestSent(ctx, tx, scope, r, 0, Now());
}

RequestView Service::CreateRequest(const Context& ctx, const Principal& p,
                                   std::string_view marina_id,
                                   const CreateRequestInput& in) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kChargesManage);
  // An id of the wrong shape is answered like an unknown one, before a transaction is opened.
  if (in.customer_id.size() != 36 || !store::ValidID(in.customer_id)) {
    throw Error(store::kErrNotFound);
  }
  int64_t n = static_cast<int64_t>(in.charge_ids.size());
  // Counts the ids as given, before duplicates are removed: 201 times the same id is still
  // refused.
  if (n < 1 || n > kRequestMaxCharges) CountError("charge_ids");
  RequestView view;
  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    view = CreateRequestForTx(c, tx, scope, p.Actor(), in.customer_id, in.charge_ids,
                              in.expires_on, in.send, "manual");
  });
  return view;
}

RequestView Service::CreateRequestForTx(const Context& ctx, store::Runner& tx,
                                        const store::MarinaScope& scope,
                                        const audit::Actor& actor, std::string_view customer_id,
                                        const std::vector<std::string>& charge_ids,
                                        calendar::Date expires_on, bool send,
                                        std::string_view source) const {
  std::vector<store::Charge> charges = OpenCharges(ctx, tx, scope, charge_ids);
  calendar::Date today = Today(ctx, tx, scope);
  calendar::Date until = expires_on.IsZero() ? today.AddDays(kDefaultExpiryDays) : expires_on;
  // Today itself is accepted, because the link stays usable to the end of that day.
  if (until < today) {
    auth::ValidationError v;
    v.Add("expires_on", "in_past");
    v.ThrowIfAny();
  }
  // The link works through the whole expiry date.
  Time expires = StartOfDay(ctx, tx, scope, until.AddDays(1));
  auto [r, token] = CreateRequestTx(ctx, tx, scope, actor, customer_id, source, charges, 0, expires);
  // Unlike RequestForChargeTx, a missing address is not caught here. In CreateRequest the error
  // leaves the transaction body, and the caller is told.
  if (send) {
    r.last_message_id =
        RequestMailTx(ctx, tx, scope, r, token, charges, "payment_request:" + r.id + ":1");
    store::UpdateRequestSent(ctx, tx, scope, r, 0, Now());
    EmitRequest(ctx, tx, scope, r, "sent", static_cast<int64_t>(charges.size()));
  }
  RequestView view;
  // The link is returned even if no mail was asked for, so the office can hand it over in another
  // way.
  view.url = PayURL(MarinaSlug(ctx, tx, scope).first, token);
  view.request = r;
  for (const store::Charge& c : charges) {
    view.charges.push_back(RequestCharge{c, Residual(c), Residual(c)});
  }
  return view;
}

// Groups the charges by customer and makes one request for each group. The result counts different
// things: created counts requests, skipped counts charges.
BulkResult Service::CreateRequestsBulk(const Context& ctx, const Principal& p,
                                       std::string_view marina_id,
                                       const std::vector<std::string>& charge_ids,
                                       bool send) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kChargesManage);
  int64_t n = static_cast<int64_t>(charge_ids.size());
  if (n < 1 || n > kBulkMaxCharges) CountError("charge_ids");
  BulkResult result;
  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    // Reset inside the body, so that running the body a second time would not add to the counts of
    // the first.
    result = BulkResult{};
    std::vector<std::string> ids = Distinct(charge_ids);
    std::vector<store::Charge> charges = store::CollectChargesByIDs(c, tx, scope, ids);
    // Unknown ids are skipped and not refused as in OpenCharges. Take five ids of which one is
    // repeated, one unknown and one settled: four are distinct, three are found, and skipped
    // becomes 1 here and 2 after the loop below.
    result.skipped = static_cast<int64_t>(ids.size() - charges.size());
    std::vector<std::string> customers;
    std::map<std::string, std::vector<std::string>> groups;
    for (const store::Charge& ch : charges) {
      if (ch.customer_id.empty() || Residual(ch) <= 0) {
        ++result.skipped;
        continue;
      }
      auto [it, fresh] = groups.try_emplace(ch.customer_id);
      // The map sorts by customer id; this list keeps the order in which customers first appear,
      // and requests are created in that order.
      if (fresh) customers.push_back(ch.customer_id);
      it->second.push_back(ch.id);
    }
    for (const std::string& customer : customers) {
      const std::vector<std::string>& group = groups[customer];
      try {
        RequestView v = CreateRequestForTx(c, tx, scope, p.Actor(), customer, group, {}, send,
                                           "manual");
        ++result.created;
        result.request_ids.push_back(v.request.id);
      } catch (const Error& e) {
        if (!errors::Is(e, contract::kErrCustomerEmailMissing)) throw;
        result.skipped += static_cast<int64_t>(group.size());
      }
    }
  });
  return result;
}

// Run after charges were paid. The ids given only serve to find the requests; whether one is
// closed depends on all its charges, including those not named in this call.
void Service::MarkRequestsPaidTx(const Context& ctx, store::Runner& tx,
                                 const store::MarinaScope& scope, const audit::Actor& actor,
                                 const std::vector<std::string>& charge_ids) const {
  std::vector<store::PaymentRequest> open = store::OpenRequestsOfCharges(ctx, tx, scope, charge_ids);
  if (open.empty()) return;
  for (const RequestView& v : RequestViews(ctx, tx, scope, open)) {
    // all_of is true for an empty list, so a request without charges would otherwise be closed
    // here as paid with nothing paid on it.
    if (v.charges.empty()) continue;
    bool settled = std::all_of(v.charges.begin(), v.charges.end(),
                               [](const RequestCharge& rc) { return rc.residual <= 0; });
    if (settled) {
      CloseRequestPaidTx(ctx, tx, scope, actor, v.request, static_cast<int64_t>(v.charges.size()));
    }
  }
}

void Service::CloseRequestPaidTx(const Context& ctx, store::Runner& tx,
                                 const store::MarinaScope& scope, const audit::Actor& actor,
                                 const store::PaymentRequest& r, int64_t charge_count) const {
  // If the status did not change, the request is left alone and neither audit entry nor event is
  // written, so a second call does not report the payment twice.
  if (!store::SetRequestStatus(ctx, tx, scope, r.id, "paid", 0, Now())) return;
  Audit(ctx, tx, scope, actor, "payment_request.paid", "payment_request", r.id,
        nlohmann::ordered_json{{"status", "paid"}}.dump());
  EmitRequest(ctx, tx, scope, r, "paid", charge_count);
}

}  // namespace vorlo::collect
