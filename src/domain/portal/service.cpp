// The customer portal: login links, booking links and sessions, and the customer's own
// operations behind a session. See service.h for the credentials and their lives.
#include "domain/portal/service.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "calendar/location.h"
#include "clock/clock.h"
#include "crypto/secret.h"
#include "domain/auth/errors.h"
#include "domain/customer/codes.h"
#include "domain/document/errors.h"
#include "domain/notify/service.h"
#include "domain/portal/errors.h"
#include "ext/bot.h"
#include "store/contracts.h"
#include "store/customers.h"
#include "store/db/errors.h"
#include "store/portal.h"
#include "store/vessels.h"

namespace vorlo::portal {

namespace {

using namespace std::chrono_literals;

// A hit exactly this old no longer counts, since Allow keeps only times later than the cut-off.
constexpr auto kLimiterWindow = 15min;
constexpr auto kLoginLife = 30min;
// Whole epoch seconds are divided by this, so seconds 1200 to 1799 share bucket 2. The buckets lie
// at fixed times and do not start with a customer's first request.
constexpr int64_t kLoginBucketSeconds = 600;
constexpr auto kSessionLife = std::chrono::hours(24 * 7);
// A session ends at whichever limit comes first. Use moves the idle limit forward, but the seven
// days of kSessionLife are fixed when the session opens.
constexpr auto kSessionIdle = 8h;
// Limits writes to one a minute per session. The idle limit is therefore counted from the last
// recorded touch: after a touch at 10:00:00, a request at 10:00:59 records nothing, and the
// session still lapses at 18:00:00.
constexpr auto kTouchEvery = 60s;
constexpr auto kBookingLinkAfterStay = std::chrono::hours(24 * 30);
constexpr auto kKeepExpired = std::chrono::hours(24 * 7);

// An equal-length test first (every slug of one marina has one length), then a comparison
// whose time does not depend on where the texts differ.
bool SameSlug(std::string_view want, std::string_view got) {
  return want.size() == got.size() && crypto::ConstantTimeEqual(want, got);
}

// Takes a marina id read from a row that was already found. An Error from the lookup leaves as the
// portal's one refusal, so the caller cannot tell this step from a bad link.
store::MarinaScope ScopeOrInvalid(const Context& ctx, store::Runner& r, std::string_view id) {
  try {
    return store::ResolveMarinaScope(ctx, r, id);
  } catch (const Error&) {
    throw Error(kErrPortalLinkInvalid);
  }
}

// A fresh token and its hash.
std::pair<std::string, std::string> NewToken() {
  // The portal rows keep the hash alone, and OpenSession and Resolve find them by hashing the
  // token they are given. The hash must be computed before the token is moved into the result.
  std::string token = crypto::RandomBase32(static_cast<int>(kTokenLength));
  std::string hash = crypto::SHA256Hex(token);
  return {std::move(token), std::move(hash)};
}

}  // namespace

// Sliding window per key. hits_ holds the accepted times of a key, and by_last_ lists each key
// once under its newest time, so idle keys can be swept from the front. A refused call adds no hit
// and so does not prolong the block.
bool EmailLimiter::Allow(const std::string& key, Time now) {
  std::lock_guard<std::mutex> lock(mu_);
  Time cutoff = now - std::chrono::duration_cast<std::chrono::microseconds>(kLimiterWindow);
  std::vector<Time>& hits = hits_[key];
  // Read before the pruning below, which may drop the very time under which by_last_ lists this
  // key; without it the old entry could not be found again.
  std::optional<Time> last;
  if (!hits.empty()) last = hits.back();
  std::erase_if(hits, [&](Time t) { return !(t > cutoff); });
  if (hits.size() >= kLoginsPerWindow) return false;
  if (last) {
    // Several keys can share one time, so the entry of this key has to be searched for within the
    // range.
    auto [from, to] = by_last_.equal_range(*last);
    for (auto it = from; it != to; ++it) {
      if (it->second == key) {
        by_last_.erase(it);
        break;
      }
    }
  }
  // This key's own entry was removed just above, so the sweep cannot erase the vector that hits
  // refers to. Moving the sweep before that removal could leave hits dangling.
  if (hits_.size() >= kLimiterSweepAt) {
    while (!by_last_.empty() && !(by_last_.begin()->first > cutoff)) {
      hits_.erase(by_last_.begin()->second);
      by_last_.erase(by_last_.begin());
    }
  }
  hits.push_back(now);
  by_last_.emplace(now, key);
  return true;
}

// Counts keys, not hits, and includes keys whose hits have expired but have not been swept yet.
size_t EmailLimiter::size() const {
  std::lock_guard<std::mutex> lock(mu_);
  return hits_.size();
}

// Expects a JSON array of objects with a text "value". Malformed JSON or another shape counts as
// no match, and odd entries are skipped. Stored values are normalized before comparing, so the
// second argument must be normalized already.
bool HasEmail(std::string_view stored, std::string_view normalized) {
  nlohmann::json list = nlohmann::json::parse(stored, nullptr, false);
  if (list.is_discarded() || !list.is_array()) return false;
  for (const nlohmann::json& e : list) {
    if (!e.is_object()) continue;
    auto it = e.find("value");
    if (it == e.end() || !it->is_string()) continue;
    std::optional<std::string> n = customer::NormalizeEmail(it->get<std::string>());
    if (n && *n == normalized) return true;
  }
  return false;
}

// Run before hashing and lookup, so malformed input costs no database query. The explicit ranges
// accept ASCII only, whatever the locale.
bool WellFormedToken(std::string_view token) {
  if (token.size() != kTokenLength) return false;
  for (char c : token) {
    bool ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!ok) return false;
  }
  return true;
}

Service::Service(Deps deps) : d_(std::move(deps)), limiter_(std::make_unique<EmailLimiter>()) {
  while (!d_.base_url.empty() && d_.base_url.back() == '/') d_.base_url.pop_back();
}

Time Service::Now() const { return store::UTC(d_.clock->Now()); }

// Throws a plain Error, not the portal's refusal, because a service that was not wired is a setup
// fault and not the customer's. Callers resolve the session first, so a bad token is still
// reported as such.
const booking::Service& Service::BookingService() const {
  if (d_.booking == nullptr) throw Error("portal: booking service not wired");
  return *d_.booking;
}

// The token stands in the fragment after '#', which browsers do not send to the server, so it
// stays out of the request line. The slash before "b" is added here, which is why the constructor
// strips trailing ones from the base URL.
std::string Service::LinkURL(std::string_view slug, std::string_view token) const {
  return d_.base_url + "/b/" + std::string(slug) + "/a#t=" + std::string(token);
}

// Returns nothing whether the address matched, was unknown or hit the limit, so the caller learns
// nothing about it. Only a malformed address, an unknown marina, a failed bot check or a failure
// before the limiter is reported as an error.
void Service::RequestLink(const Context& ctx, std::string_view slug, std::string_view email,
                          std::string_view locale, std::string_view bot_token,
                          std::string_view client_address) const {
  std::optional<std::string> addr = customer::NormalizeEmail(email);
  if (!addr) throw auth::MakeValidationError("email", "invalid");
  store::Marina m;
  try {
    m = store::MarinaBySlug(ctx, *d_.db, slug);
  } catch (const Error& e) {
    if (errors::Is(e, store::kErrNotFound)) throw Error(kErrPortalLinkInvalid);
    throw;
  }
  if (d_.bot_protection != nullptr) {
    bool passed = false;
    try {
      passed = d_.bot_protection->Verify(ctx, bot_token, client_address);
    } catch (const Error& e) {
      // A check that could not be carried out stops the request as an error; it counts neither as
      // passed nor as a wrong bot_token.
      throw errors::Wrap("portal: bot protection", e);
    }
    if (!passed) throw auth::MakeValidationError("bot_token", "invalid");
  }
  store::MarinaScope scope = ScopeOrInvalid(ctx, *d_.db, m.id);
  Time now = Now();
  // Drawn and hashed before anything depends on the address, so every address costs the same.
  auto [token, token_hash] = NewToken();
  std::string addr_hash = crypto::SHA256Hex(*addr);
  // The key joins marina and address hash, so one address has a separate allowance at each marina
  // and the limiter never holds it in plain text.
  if (!limiter_->Allow(m.id + "|" + addr_hash, now)) return;
  std::vector<std::string> customers;
  try {
    customers = MatchCustomers(ctx, scope, *addr);
  } catch (const Error& e) {
    // Logged and swallowed: an error to the caller would show that this request got past the
    // limiter.
    d_.log.Error("portal login lookup failed", {{"marina_id", m.id}, {"err", e.what()}});
    return;
  }
  std::string loc = locale.empty() ? m.default_locale : std::string(locale);
  Time expires = now + std::chrono::duration_cast<std::chrono::microseconds>(kLoginLife);
  int64_t secs = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  int64_t bucket = secs / kLoginBucketSeconds;
  for (size_t i = 0; i < customers.size(); ++i) {
    // The first customer uses the token drawn above. Each further customer sharing the address
    // needs another one, because a link row belongs to one customer and is found by its token's
    // hash.
    if (i > 0) std::tie(token, token_hash) = NewToken();
    try {
      SendLogin(ctx, m, scope, customers[i], *addr, loc, token_hash, token, expires, bucket);
    } catch (const Error& e) {
      // One customer's failure must not keep the others from getting their mail, so the loop goes
      // on.
      d_.log.Error("portal login email failed",
                   {{"marina_id", m.id}, {"customer_id", customers[i]}, {"err", e.what()}});
    }
  }
}

// Stores the link and queues its mail in one transaction, so neither exists without the other.
void Service::SendLogin(const Context& ctx, const store::Marina& m,
                        const store::MarinaScope& scope, std::string_view customer_id,
                        std::string_view email, std::string_view locale,
                        std::string_view token_hash, const std::string& token, Time expires_at,
                        int64_t bucket) const {
  try {
    d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
      store::CustomerPortalLink l;
      l.id = store::NewID();
      l.marina_id = scope.ID();
      l.customer_id = std::string(customer_id);
      l.kind = "login";
      l.token_hash = std::string(token_hash);
      l.expires_at = expires_at;
      l.created_at = Now();
      store::InsertPortalLink(cx, tx, l);
      if (d_.notify == nullptr) throw Error("portal: mail service not wired");
      notify::Mail mail;
      mail.template_name = "portal_login";
      mail.marina_id = scope.ID();
      mail.customer_id = std::string(customer_id);
      mail.to = std::string(email);
      mail.locale = std::string(locale);
      // Two requests for one customer in the same bucket produce the same key. Requests at
      // 12:09:59 and 12:10:01 UTC fall into different buckets and each may send a mail.
      mail.dedupe_key = fmt::format("portal-login:{}:{}", customer_id, bucket);
      mail.source_type = "portal_link";
      mail.source_id = l.id;
      mail.values = {{"marina_name", m.name},
                     {"link", LinkURL(m.slug, token)},
                     {"expires_at", "30"}};
      // Leaving by exception rolls back the link inserted above, whose token would otherwise reach
      // nobody. The handler below turns this case into a normal return.
      if (!d_.notify->QueueMailTx(cx, tx, mail).second) throw Error(kErrLoginEmailSent);
    });
  } catch (const Error& e) {
    if (errors::Is(e, kErrLoginEmailSent)) return;
    throw;
  }
}

// The store's query only proposes candidates; HasEmail confirms the address on each. The remaining
// ids are then narrowed to customers with transits, so a matching customer without one gets no
// link.
std::vector<std::string> Service::MatchCustomers(const Context& ctx,
                                                 const store::MarinaScope& scope,
                                                 std::string_view email) const {
  std::vector<std::string> ids;
  for (const store::Customer& c :
       store::CustomerDuplicateCandidates(ctx, *d_.db, scope, "", "", "", {std::string(email)})) {
    if (HasEmail(c.emails.bytes(), email)) ids.push_back(c.id);
  }
  if (ids.empty()) return ids;
  return store::CustomersWithTransits(ctx, *d_.db, scope, ids);
}

// Exchanges a link token for a session with a token of its own. A login link works once, while a
// booking link can open sessions repeatedly until it expires.
Session Service::OpenSession(const Context& ctx, std::string_view slug,
                             std::string_view token) const {
  if (!WellFormedToken(token) || slug.empty()) throw Error(kErrPortalLinkInvalid);
  store::PortalFound<store::CustomerPortalLink> found;
  try {
    found = store::PortalLinkByHash(ctx, *d_.db, crypto::SHA256Hex(token));
  } catch (const Error& e) {
    if (errors::Is(e, store::kErrNotFound)) throw Error(kErrPortalLinkInvalid);
    throw errors::Wrap("portal: resolving link", e);
  }
  const store::CustomerPortalLink& link = found.row;
  Time now = Now();
  // A link is already dead at the exact moment of expires_at. The slug must be that of the link's
  // marina, so a token does not work under another marina's address.
  if (!SameSlug(found.slug, slug) || !(now < link.expires_at)) throw Error(kErrPortalLinkInvalid);
  if (link.kind == "login" && !IsZero(link.used_at)) throw Error(kErrPortalLinkInvalid);
  store::MarinaScope scope = ScopeOrInvalid(ctx, *d_.db, link.marina_id);
  auto [session_token, session_hash] = NewToken();
  store::CustomerPortalSession s;
  s.id = store::NewID();
  s.marina_id = scope.ID();
  s.customer_id = link.customer_id;
  s.token_hash = session_hash;
  s.last_seen_at = now;
  s.created_at = now;
  s.expires_at = now + std::chrono::duration_cast<std::chrono::microseconds>(kSessionLife);
  d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
    if (!store::LiveCustomer(cx, tx, scope, link.customer_id)) throw Error(kErrPortalLinkInvalid);
    if (link.kind == "login") {
      // The used_at test above read the row outside this transaction, so two requests can both
      // pass it. The result of this call decides, and the loser's throw leaves no session behind.
      if (!store::UsePortalLoginLink(cx, tx, link.id, now)) throw Error(kErrPortalLinkInvalid);
    } else {
      store::TouchPortalBookingLink(cx, tx, link.id, now);
    }
    store::InsertPortalSession(cx, tx, s);
  });
  return Session{session_token, s.expires_at};
}

// The gate for each operation behind a session: it turns slug and token into marina, customer and
// session id. Those ids come from the stored row and never from the request.
Principal Service::Resolve(const Context& ctx, std::string_view slug,
                           std::string_view token) const {
  if (!WellFormedToken(token) || slug.empty()) throw Error(kErrPortalLinkInvalid);
  store::PortalFound<store::CustomerPortalSession> found;
  try {
    found = store::PortalSessionByHash(ctx, *d_.db, crypto::SHA256Hex(token));
  } catch (const Error& e) {
    if (errors::Is(e, store::kErrNotFound)) throw Error(kErrPortalLinkInvalid);
    throw errors::Wrap("portal: resolving session", e);
  }
  const store::CustomerPortalSession& s = found.row;
  Time now = Now();
  if (!SameSlug(found.slug, slug) || !IsZero(s.revoked_at) || !(now < s.expires_at) ||
      !(now < s.last_seen_at + std::chrono::duration_cast<std::chrono::microseconds>(kSessionIdle))) {
    throw Error(kErrPortalLinkInvalid);
  }
  store::MarinaScope scope = ScopeOrInvalid(ctx, *d_.db, s.marina_id);
  // Checked on each request, so a session stops working once its customer is no longer live, even
  // before it expires.
  if (!store::LiveCustomer(ctx, *d_.db, scope, s.customer_id)) throw Error(kErrPortalLinkInvalid);
  if (now - s.last_seen_at >= std::chrono::duration_cast<std::chrono::microseconds>(kTouchEvery)) {
    store::TouchPortalSession(ctx, *d_.db, s.id, now);
  }
  return Principal{scope, s.customer_id, s.id};
}

void Service::CloseSession(const Context& ctx, std::string_view slug,
                           std::string_view token) const {
  // Only a session that still resolves can be closed; closing it a second time throws
  // kErrPortalLinkInvalid.
  Principal p = Resolve(ctx, slug, token);
  store::RevokePortalSession(ctx, *d_.db, p.scope, p.session_id, Now());
}

// Works on the caller's runner, so the link commits or rolls back with the caller's own changes.
// The returned token cannot be read back from the stored row, so the caller must pass it on.
std::string Service::IssueBookingLinkTx(const Context& ctx, store::Runner& runner,
                                        const store::MarinaScope& scope,
                                        std::string_view customer_id,
                                        std::string_view contract_id) const {
  store::Contract c = store::GetContract(ctx, runner, scope, contract_id);
  // The explicit test for an empty id keeps it from matching a contract that has no customer.
  if (customer_id.empty() || c.customer_id != customer_id) {
    throw Error("portal: booking link for a customer that is not the transit's");
  }
  store::Marina m = store::GetMarina(ctx, runner, scope);
  std::shared_ptr<const calendar::Location> zone = calendar::LoadLocation(m.timezone);
  Time now = Now();
  Time expires = c.ends_on.Time(zone.get()) + std::chrono::duration_cast<std::chrono::microseconds>(kBookingLinkAfterStay);
  // For a stay that ended long ago the date above already lies in the past. A link issued on 10
  // August for a stay that ended on 1 June then runs 30 days from issue, to 9 September.
  if (!(expires > now)) expires = now + std::chrono::duration_cast<std::chrono::microseconds>(kBookingLinkAfterStay);
  auto [token, hash] = NewToken();
  store::CustomerPortalLink l;
  l.id = store::NewID();
  l.marina_id = scope.ID();
  l.customer_id = std::string(customer_id);
  l.kind = "booking";
  l.contract_id = c.id;
  l.token_hash = hash;
  l.expires_at = store::UTC(expires);
  l.created_at = now;
  store::InsertPortalLink(ctx, runner, l);
  return token;
}

// The cut-off lies seven days back, so rows that expired more recently are not yet due for
// deletion.
void Service::Cleanup(const Context& ctx) const {
  int64_t rows = store::DeleteExpiredPortalRows(
      ctx, *d_.db, Now() - std::chrono::duration_cast<std::chrono::microseconds>(kKeepExpired));
  if (rows > 0) d_.log.Info("portal cleanup", {{"rows", rows}});
}

std::vector<Vessel> Service::Vessels(const Context& ctx, std::string_view slug,
                                     std::string_view token) const {
  Principal p = Resolve(ctx, slug, token);
  std::vector<Vessel> out;
  std::vector<std::string> ids = store::CustomerVesselIDs(ctx, *d_.db, p.scope, p.customer_id);
  for (const store::Vessel& v : store::VesselsByIDs(ctx, *d_.db, p.scope, ids)) {
    // Archived vessels stay linked to the customer but are not shown in the portal.
    if (!IsZero(v.archived_at)) continue;
    out.push_back(Vessel{v.id, v.name, v.loa_cm, v.beam_cm, v.draft_cm, v.hull_type});
  }
  return out;
}

std::vector<booking::CustomerBooking> Service::Bookings(const Context& ctx, std::string_view slug,
                                                        std::string_view token) const {
  Principal p = Resolve(ctx, slug, token);
  return BookingService().CustomerBookings(ctx, p.scope, p.customer_id);
}

booking::CustomerBooking Service::Booking(const Context& ctx, std::string_view slug,
                                          std::string_view token,
                                          std::string_view contract_id) const {
  Principal p = Resolve(ctx, slug, token);
  // The contract id comes from the request, so the session's customer id goes with it to tie the
  // lookup to that customer.
  return BookingService().CustomerBookingDetail(ctx, p.scope, p.customer_id, contract_id);
}

booking::Document Service::UploadDocument(const Context& ctx, std::string_view slug,
                                          std::string_view token, std::string_view contract_id,
                                          const booking::DocumentUpload& up) const {
  Principal p = Resolve(ctx, slug, token);
  return BookingService().AttachCustomerDocument(ctx, p.scope, p.customer_id, contract_id, up);
}

document::FileURL Service::DocumentURL(const Context& ctx, std::string_view slug,
                                       std::string_view token,
                                       std::string_view document_id) const {
  Principal p = Resolve(ctx, slug, token);
  if (d_.documents == nullptr) throw Error("portal: document service not wired");
  try {
    return d_.documents->CustomerFileURL(ctx, *d_.db, p.scope, slug, p.customer_id, document_id);
  } catch (const Error& e) {
    // A document that does not exist and one that is not found for this customer get the same
    // refusal; other errors pass unchanged.
    if (errors::Is(e, auth::kErrNotFound) || errors::Is(e, store::kErrNotFound)) {
      throw Error(kErrPortalLinkInvalid);
    }
    throw;
  }
}

// Needs no session: customer, document, expiry and signature all come from the link, and the
// document service judges them. The slug supplies only the marina.
document::File Service::OpenDocument(const Context& ctx, std::string_view slug,
                                     std::string_view customer_id,
                                     std::string_view document_id, int64_t expires_unix,
                                     std::string_view signature) const {
  store::MarinaScope scope;
  try {
    store::Marina m = store::MarinaBySlug(ctx, *d_.db, slug);
    scope = store::ResolveMarinaScope(ctx, *d_.db, m.id);
  } catch (const Error&) {
    throw Error(kErrPortalLinkInvalid);
  }
  if (d_.documents == nullptr) throw Error("portal: document service not wired");
  try {
    return d_.documents->OpenCustomerFile(ctx, scope, customer_id, document_id, expires_unix,
                                          signature);
  } catch (const Error& e) {
    // A rejected signature or expiry joins the not-found cases, so the answer does not reveal
    // whether the document exists.
    if (errors::Is(e, auth::kErrNotFound) || errors::Is(e, store::kErrNotFound) ||
        errors::Is(e, document::kErrLinkInvalid)) {
      throw Error(kErrPortalLinkInvalid);
    }
    throw;
  }
}

booking::CancellationPreview Service::PreviewCancellation(const Context& ctx,
                                                          std::string_view slug,
                                                          std::string_view token,
                                                          std::string_view contract_id) const {
  Principal p = Resolve(ctx, slug, token);
  return BookingService().PreviewCancellation(ctx, p.scope, p.customer_id, contract_id);
}

booking::CancelResult Service::Cancel(const Context& ctx, std::string_view slug,
                                      std::string_view token, std::string_view contract_id,
                                      int64_t expected_refund) const {
  Principal p = Resolve(ctx, slug, token);
  // The refund the customer expects is handed on unchanged; nothing is compared here.
  return BookingService().CancelByCustomer(ctx, p.scope, p.customer_id, contract_id,
                                           expected_refund);
}

booking::DateChangePreview Service::PreviewDateChange(const Context& ctx, std::string_view slug,
                                                      std::string_view token,
                                                      std::string_view contract_id,
                                                      calendar::Date arrival,
                                                      calendar::Date departure) const {
  Principal p = Resolve(ctx, slug, token);
  return BookingService().PreviewDateChange(ctx, p.scope, p.customer_id, contract_id, arrival,
                                            departure);
}

booking::DateChangeResult Service::ChangeDates(const Context& ctx, std::string_view slug,
                                               std::string_view token,
                                               std::string_view contract_id,
                                               calendar::Date arrival, calendar::Date departure,
                                               std::optional<int64_t> expected_total) const {
  Principal p = Resolve(ctx, slug, token);
  // An absent expected_total is passed on as absent and not replaced by zero, so the booking
  // service can tell the two apart.
  return BookingService().ChangeDates(ctx, p.scope, p.customer_id, contract_id, arrival,
                                      departure, expected_total);
}

booking::PayBalanceResult Service::PayBalance(const Context& ctx, std::string_view slug,
                                              std::string_view token,
                                              std::string_view contract_id) const {
  Principal p = Resolve(ctx, slug, token);
  // The amount is no parameter: the request names only the contract, and the booking service is
  // left to work out what is owed.
  return BookingService().PayBalance(ctx, p.scope, p.customer_id, contract_id);
}

}  // namespace vorlo::portal
