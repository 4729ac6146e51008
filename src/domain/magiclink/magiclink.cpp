/*
 * Issues, resolves, revokes and cleans up links that let their holder in by a random token.
 * Creating a link first revokes earlier ones for the same purpose and subject, then stores the
 * token's hash and hands the token itself back to the caller, who passes it to URL. Opening a link
 * hashes the presented token, looks the row up and checks slug, revocation and expiry. The Tx
 * methods write through the caller's runner, while resolving and cleanup use the service's own
 * database.
 */
#include "domain/magiclink/magiclink.h"

#include <algorithm>
#include <set>

#include "crypto/secret.h"
#include "store/access_links.h"
#include "store/db/errors.h"
#include "store/db/insert_batch.h"

namespace vorlo::magiclink {
namespace {

constexpr std::string_view kLinkPurposes[] = {kPurposeQuote, kPurposeRenewal, kPurposeSignature,
                                              kPurposeUnsubscribe};
// Digits and capital letters without I, L, O and U. Lower case is not accepted either.
constexpr std::string_view kCrockford = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

bool KnownPurpose(std::string_view purpose) {
  return std::find(std::begin(kLinkPurposes), std::end(kLinkPurposes), purpose) !=
         std::end(kLinkPurposes);
}

// A new link's row for `token`, which the row keeps only as its hash.
store::AccessLink NewLink(const store::MarinaScope& scope, std::string_view purpose,
                          std::string_view subject_type, std::string_view subject_id,
                          std::string_view customer_id, const std::string& token,
                          Time expires_at, Time now) {
  store::AccessLink link;
  link.id = store::NewID();
  link.marina_id = scope.ID();
  link.purpose = purpose;
  link.subject_type = subject_type;
  link.subject_id = subject_id;
  link.customer_id = customer_id;
  // The token cannot be read back from the row, so a lost link has to be replaced by a new one.
  link.token_hash = crypto::SHA256Hex(token);
  link.expires_at = store::UTC(expires_at);
  link.created_at = now;
  link.updated_at = now;
  return link;
}

}  // namespace

bool WellFormedToken(std::string_view token) {
  return token.size() == kTokenLength &&
         std::all_of(token.begin(), token.end(),
                     [](char c) { return kCrockford.find(c) != std::string_view::npos; });
}

// Trailing slashes are cut from the base address because URL adds a path that begins with one.
Service::Service(Deps deps) : d_(std::move(deps)) {
  while (!d_.base_url.empty() && d_.base_url.back() == '/') d_.base_url.pop_back();
}

Time Service::Now() const { return store::UTC(d_.clock->Now()); }

std::pair<std::string, std::string> Service::CreateTx(const Context& ctx, store::Runner& tx,
                                                      const store::MarinaScope& scope,
                                                      std::string_view purpose,
                                                      std::string_view subject_type,
                                                      std::string_view subject_id,
                                                      std::string_view customer_id,
                                                      Time expires_at) const {
  // The arguments are checked before the first write, so a refused request leaves earlier links
  // working.
  if (!KnownPurpose(purpose) || subject_type.empty() || subject_id.empty()) {
    throw Error(kErrInvalidRequest);
  }
  const Time now = Now();
  // An expiry equal to the present moment is refused too, as such a link could never be opened.
  if (!(expires_at > now)) throw Error(kErrExpiryInPast);
  // Revoking comes before the insert; afterwards it would match the new link as well.
  store::RevokeAccessLinks(ctx, tx, scope, purpose, subject_type, subject_id, customer_id, now);
  std::string token = crypto::RandomBase32(kTokenLength);
  store::AccessLink link =
      NewLink(scope, purpose, subject_type, subject_id, customer_id, token, expires_at, now);
  store::InsertAccessLink(ctx, tx, link);
  return {std::move(token), link.id};
}

// Creates one link per customer, with the customer as its subject, and returns token and link id
// in the order of the input. An empty or repeated id refuses the whole list before anything is
// written.
std::vector<std::pair<std::string, std::string>> Service::CreateForCustomersTx(
    const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
    std::string_view purpose, const std::vector<std::string>& customer_ids,
    Time expires_at) const {
  if (!KnownPurpose(purpose)) throw Error(kErrInvalidRequest);
  // The views point into customer_ids, which outlives the set.
  std::set<std::string_view> seen;
  for (const std::string& id : customer_ids) {
    if (id.empty() || !seen.insert(id).second) throw Error(kErrInvalidRequest);
  }
  const Time now = Now();
  if (!(expires_at > now)) throw Error(kErrExpiryInPast);
  std::vector<std::pair<std::string, std::string>> out;
  // An empty list ends here without touching the database, but only after purpose and expiry were
  // checked.
  if (customer_ids.empty()) return out;
  store::RevokeCustomersAccessLinks(ctx, tx, scope, purpose, customer_ids, now);
  out.reserve(customer_ids.size());
  store::BatchedInserts links(tx, {"access_links"});
  for (const std::string& customer : customer_ids) {
    std::string token = crypto::RandomBase32(kTokenLength);
    store::AccessLink link =
        NewLink(scope, purpose, "customer", customer, customer, token, expires_at, now);
    store::InsertAccessLink(ctx, links, link);
    out.emplace_back(std::move(token), std::move(link.id));
  }
  // Sends the inserts still waiting in the batch; without it tokens could be returned whose rows
  // were never written.
  links.Flush(ctx);
  return out;
}

void Service::RevokeTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                       std::string_view purpose, std::string_view subject_type,
                       std::string_view subject_id) const {
  // No customer is given here, so the links are selected by purpose and subject.
  store::RevokeAccessLinks(ctx, tx, scope, purpose, subject_type, subject_id, "", Now());
}

Link Service::Resolve(const Context& ctx, std::string_view slug, std::string_view token) const {
  // The form is checked before any query: a guessed token costs no database work.
  if (!WellFormedToken(token) || slug.empty()) throw Error(kErrInvalidLink);
  store::AccessLinkWithSlug found;
  try {
    found = store::AccessLinkByHash(ctx, *d_.db, crypto::SHA256Hex(token));
  } catch (const Error& e) {
    // An unknown token gets the same error as a malformed one. Other database errors are passed on
    // with context, so a failure is not mistaken for a bad link.
    if (errors::Is(e, store::kErrNotFound)) throw Error(kErrInvalidLink);
    throw errors::Wrap("magiclink: resolving link", e);
  }
  const Time now = Now();
  const store::AccessLink& l = found.link;
  // Sizes are compared first, then the contents in constant time.
  bool slug_ok = found.slug.size() == slug.size() && crypto::ConstantTimeEqual(found.slug, slug);
  // A default revoked_at means not revoked. The link works up to, but not at, its expiry: when now
  // equals expires_at it is refused.
  if (!slug_ok || l.revoked_at != Time{} || !(now < l.expires_at)) throw Error(kErrInvalidLink);
  // Reached only by a link that passed the checks, so refused attempts do not mark it as used.
  store::TouchAccessLink(ctx, *d_.db, l.id, now);
  return Link{l.id, l.marina_id, l.purpose, l.subject_type, l.subject_id, l.customer_id,
              l.expires_at};
}

Link Service::ResolvePurpose(const Context& ctx, std::string_view slug, std::string_view token,
                             std::string_view purpose) const {
  Link l = Resolve(ctx, slug, token);
  // A valid link opened for another purpose gets the same error as an unknown one.
  if (l.purpose != purpose) throw Error(kErrInvalidLink);
  return l;
}

std::string Service::URL(std::string_view slug, std::string_view purpose,
                         std::string_view token) const {
  std::string out = d_.base_url;
  out.append("/b/").append(slug).append("/m/").append(purpose).append("/").append(token);
  return out;
}

// Deletes old links in batches, so no single statement has to remove them all, and then old
// one-time codes. The cutoffs come from one reading of the clock and do not move while the loop
// runs.
void Service::Cleanup(const Context& ctx) const {
  const Time now = Now();
  const Time link_cutoff = store::UTC(now - kLinkRetention);
  int64_t links = 0;
  for (;;) {
    // Stops between batches once the context is done; batches already deleted stay deleted.
    ctx.ThrowIfDone();
    int64_t n = store::DeleteExpiredAccessLinks(ctx, *d_.db, link_cutoff, kCleanupBatch);
    links += n;
    // A batch that is not full was the last. If the total is an exact multiple of the batch size,
    // one more pass deletes 0 rows and ends the loop.
    if (n < kCleanupBatch) break;
  }
  int64_t otps = store::DeleteOldOTPs(ctx, *d_.db, store::UTC(now - kOTPRetention));
  if (links > 0 || otps > 0) d_.log.Info("links cleanup", {{"links", links}, {"otps", otps}});
}

}  // namespace vorlo::magiclink
