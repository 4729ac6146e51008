// The frame of the booking service: the marina of a call, the guest's tokens, booking
// references, the hold of a contract and the online policy snapshot it carries.
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <nlohmann/json.hpp>

#include "base/hex.h"
#include "clock/clock.h"
#include "crypto/secret.h"
#include "domain/slug/slug.h"
#include "store/allocations.h"
#include "store/contracts.h"
#include "store/db/errors.h"
#include "store/db/types.h"
#include "domain/booking/service.h"

namespace vorlo::booking {

namespace {

// The purposes under which the two token keys are derived; no other key uses them.
constexpr std::string_view kBookingTokenPurpose = "booking: guest booking token";
// A purpose of its own gives status tokens their own key, so a MAC made for one kind of token does
// not pass as the other. Changing either text makes the tokens already handed out fail.
constexpr std::string_view kStatusTokenPurpose = "booking: guest status token";
constexpr int kReferenceDraws = 5;
constexpr int64_t kTokenDaysAfterStay = 30;

// Lower case matters here: the checks lower the presented text before comparing. A 32-byte MAC is
// 256 bits at 5 bits a character, so 52 characters come out.
std::string LowerBase32(std::span<const uint8_t> bytes) {
  std::string out = crypto::Base32Encode(bytes);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return out;
}

// Folds ASCII letters only, whatever the locale. Digits and the dot pass unchanged, so it serves
// both kinds of token.
std::string TrimLower(std::string_view s) {
  std::string out(TrimSpace(s));
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// An equal-length test first (lengths are no secret: every token has the same), then a
// comparison whose time does not depend on where the texts differ.
bool SameToken(std::string_view want, std::string_view got) {
  return want.size() == got.size() && crypto::ConstantTimeEqual(want, got);
}

// The result is borrowed: either the caller's own zone or the static UTC one, so nobody frees it.
const calendar::Location* ZoneOrUTC(const calendar::Location* zone) {
  return zone != nullptr ? zone : &calendar::Location::UTC();
}

// An unknown zone name falls back to UTC instead of failing the call, so a marina with a bad
// timezone setting can still be resolved.
std::shared_ptr<const calendar::Location> LoadZone(std::string_view name) {
  try {
    return calendar::LoadLocation(name);
  } catch (const Error&) {
    // The static UTC zone, not owned.
    return std::shared_ptr<const calendar::Location>(&calendar::Location::UTC(),
                                                     [](const calendar::Location*) {});
  }
}

}  // namespace

Error MakeUnavailable(std::vector<std::string> available_categories) {
  auto payload = std::make_shared<UnavailableError>();
  payload->available_categories = std::move(available_categories);
  return Error(kErrUnavailable).WithPayload(std::move(payload));
}

// Field and code are copied into the payload, not moved, because the message built afterwards
// still reads them.
Error MakeRules(std::string field, std::string code) {
  auto payload = std::make_shared<RulesError>();
  payload->field = field;
  payload->code = code;
  return Error(fmt::format("{}: {} {}", kErrRules.text(), field, code))
      .WithSentinel(kErrRules)
      .WithPayload(std::move(payload));
}

void ThrowRules(std::string field, std::string code) {
  throw MakeRules(std::move(field), std::move(code));
}

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The result is a view into the caller's text and lives no longer than that text does. A text of
// blanks alone gives an empty view.
std::string_view TrimSpace(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

std::string SHA256Hex(std::string_view text) { return crypto::SHA256Hex(text); }

// Each random byte picks one character by its remainder: with 10 characters, byte 25 picks index
// 5. The alphabet must not be empty, since its size is the divisor.
std::string RandomString(size_t n, std::string_view alphabet) {
  std::vector<uint8_t> bytes = crypto::RandomBytes(n);
  std::string out;
  out.reserve(n);
  for (uint8_t b : bytes) out.push_back(alphabet[b % alphabet.size()]);
  return out;
}

// 16 random bytes give 32 hex digits. The nonce goes into the MAC of the booking token, so giving
// a booking a new one ends its old token.
std::string NewNonce() { return HexEncode(crypto::RandomBytes(16)); }

// The end is exclusive: a stay ending on 1 July gives 31 July 00:00 in the marina's zone. Days are
// added on the calendar before the change to an instant, so a clock change in between does not
// move the midnight.
Time TokenValidUntil(calendar::Date ends_on, const calendar::Location* zone) {
  return ends_on.AddDays(kTokenDaysAfterStay).Time(ZoneOrUTC(zone));
}

// For 20 June this is 20 June 23:59 local time. Counting back from the next midnight stays right
// on days of 23 or 25 hours.
Time ArrivalDayEnd(calendar::Date arrival, const calendar::Location* zone) {
  return arrival.AddDays(1).Time(ZoneOrUTC(zone)) - std::chrono::minutes(1);
}

// Parsing runs with exceptions off, so broken JSON comes back as a discarded value and gives an
// empty name. A language that is missing or not a string stays empty without affecting the other.
Name NameOf(std::string_view json) {
  nlohmann::ordered_json v = nlohmann::ordered_json::parse(json, nullptr, false);
  if (v.is_discarded() || !v.is_object()) return {};
  Name n;
  if (auto it = v.find("it"); it != v.end() && it->is_string()) n.it = it->get<std::string>();
  if (auto it = v.find("en"); it != v.end() && it->is_string()) n.en = it->get<std::string>();
  return n;
}

// Empty both when the policy cannot be decoded and when it decodes but has no online part. Callers
// cannot tell the two apart and treat them alike.
std::optional<contract::OnlinePolicy> SnapshotPolicy(const store::Contract& c) {
  try {
    return contract::DecodePolicy(c.policy.bytes()).online;
  } catch (const Error&) {
    return std::nullopt;
  }
}

// The tiers keep their stored order and are not sorted here; OnlinePolicy sorts them before they
// are written.
std::vector<policy::Tier> SnapshotTiers(const store::Contract& c) {
  std::vector<policy::Tier> out;
  std::optional<contract::OnlinePolicy> p = SnapshotPolicy(c);
  if (!p) return out;
  for (const contract::OnlineTier& t : p->cancellation_tiers) {
    out.push_back(policy::Tier{t.min_days_before, t.refund_bp});
  }
  return out;
}

// Without a readable snapshot the whole total is due. With a 3000 basis point deposit, a total of
// 10001 cents gives 3000, and a stored deposit of 20000 on a total of 10000 is capped at 10000.
int64_t DueNow(const store::Contract& c) {
  std::optional<contract::OnlinePolicy> p = SnapshotPolicy(c);
  std::string mode = p ? p->payment_mode : "full";
  int64_t bp = p ? p->deposit_bp : 0;
  return policy::Deposit(mode, bp, money::Cents(c.total_cents), money::Cents(c.deposit_cents))
      .value();
}

std::vector<policy::Tier> TiersOf(const onlineconf::Settings& s) {
  std::vector<policy::Tier> tiers;
  for (const onlineconf::Tier& t : s.cancellation_tiers) {
    tiers.push_back(policy::Tier{t.min_days_before, t.refund_bp});
  }
  return policy::SortTiers(tiers);
}

Service::Service(Deps deps)
    : d_(std::move(deps)), lost_(std::make_unique<Dedupe>(kLostDemandTTL, kLostDemandKeys)) {
  // A zero or negative time to live would make a hold expired at the moment it is made, so the
  // default takes its place.
  if (d_.hold_ttl <= Duration::zero()) d_.hold_ttl = kDefaultHoldTTL;
}

// The links are kept as a plain pointer, so they must outlive the service or be replaced by
// another call.
void Service::SetPortal(const Links* links, SessionResolver resolver) {
  links_ = links;
  resolve_session_ = std::move(resolver);
}

void Service::SetPayments(const payment::Service* payments) { d_.payments = payments; }

// CreateAttempt calls the hook inside its transaction, after all writes, with the attempt number
// counted from 1.
void Service::SetBeforeCommit(std::function<void(int)> hook) { before_commit_ = std::move(hook); }

Time Service::Now() const { return store::UTC(d_.clock->Now()); }

// A malformed, unknown or switched-off slug gives the same error, so the answer does not tell
// which marinas exist. The slug is validated first, which keeps malformed text away from the
// database.
MarinaCtx Service::Resolve(const Context& ctx, std::string_view slug,
                           bool include_disabled) const {
  try {
    slug::Validate(slug);
  } catch (const Error&) {
    throw Error(kErrLinkInvalid);
  }
  MarinaCtx mc;
  try {
    mc.m = store::MarinaBySlug(ctx, *d_.db, slug);
  } catch (const Error& e) {
    if (errors::Is(e, store::kErrNotFound)) throw Error(kErrLinkInvalid);
    // Other store failures pass through as they are, so a database fault is not reported as a bad
    // link.
    throw;
  }
  if (!mc.m.booking_enabled && !include_disabled) throw Error(kErrLinkInvalid);
  try {
    mc.scope = store::SystemMarinaScope(ctx, *d_.db, mc.m.id);
  } catch (const Error&) {
    throw Error(kErrLinkInvalid);
  }
  mc.set = onlineconf::Load(ctx, *d_.db, mc.scope.ID(), mc.scope.OrgID());
  mc.loc = LoadZone(mc.m.timezone);
  return mc;
}

MarinaCtx Service::Scoped(const Context& ctx, store::Runner& runner, std::string_view marina_id,
                          std::string_view org_id) const {
  MarinaCtx mc;
  // The ids are taken as given and booking_enabled is not looked at, so the caller must already
  // have established both. All reads go through the runner, which lets this work inside a
  // transaction.
  mc.scope = store::MarinaScope::Unchecked(std::string(marina_id), std::string(org_id));
  mc.m = store::GetMarina(ctx, runner, mc.scope);
  mc.set = onlineconf::Load(ctx, runner, marina_id, org_id);
  mc.loc = LoadZone(mc.m.timezone);
  return mc;
}

// Each part is closed with a zero byte so that its boundary counts: "ab", "c" and "a", "bc" give
// different messages. Parts must therefore hold no zero byte themselves. A missing key ring
// throws, which the two check methods turn into a refusal.
std::array<uint8_t, 32> Service::Mac(std::string_view purpose,
                                     const std::vector<std::string_view>& parts) const {
  if (!d_.keys) throw Error("booking: key ring not configured");
  std::vector<uint8_t> key = d_.keys->Derive(purpose, 32);
  std::string message;
  for (std::string_view p : parts) {
    message.append(p);
    message.push_back('\0');
  }
  return crypto::HmacSHA256(
      std::span<const uint8_t>(key.data(), key.size()),
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(message.data()), message.size()));
}

// The token is computed from the booking's id and nonce each time, which is how Replay can hand
// out the same token again.
std::string Service::BookingToken(std::string_view booking_id, std::string_view nonce) const {
  return LowerBase32(Mac(kBookingTokenPurpose, {booking_id, nonce}));
}

bool Service::CheckBookingToken(const store::OnlineBooking* b, std::string_view token) const {
  if (b == nullptr || token.empty()) return false;
  std::string want;
  try {
    want = BookingToken(b->id, b->token_nonce);
  } catch (const Error&) {
    return false;
  }
  return SameToken(want, TrimLower(token));
}

// The expiry stands readable before the dot and is also part of the MAC, so altering it makes the
// token fail.
std::string Service::StatusToken(std::string_view booking_id, Time valid_until) const {
  int64_t s = std::chrono::duration_cast<std::chrono::seconds>(valid_until.time_since_epoch())
                  .count();
  std::string secs = std::to_string(s);
  return secs + "." + LowerBase32(Mac(kStatusTokenPurpose, {booking_id, secs}));
}

bool Service::CheckStatusToken(std::string_view booking_id, std::string_view token,
                               Time now) const {
  size_t dot = token.find('.');
  if (dot == std::string_view::npos) return false;
  std::string_view secs = token.substr(0, dot);
  int64_t s = 0;
  // The number is read from the untrimmed token and must fill the whole part before the dot. A
  // leading blank, an empty part or "12x" is refused, while a blank at the token's end is trimmed
  // later.
  auto [end, ec] = std::from_chars(secs.data(), secs.data() + secs.size(), s);
  if (ec != std::errc() || end != secs.data() + secs.size() || secs.empty()) return false;
  // Rounding down keeps the token good through the whole second written in it: expiry 100 passes
  // at 100.999999 and fails at 101.
  int64_t now_s =
      std::chrono::floor<std::chrono::seconds>(now.time_since_epoch()).count();
  if (s < now_s) return false;
  std::string want;
  try {
    // The MAC covers the digits as presented, not the parsed number, so "0100" does not stand in
    // for "100".
    want = std::string(secs) + "." + LowerBase32(Mac(kStatusTokenPurpose, {booking_id, secs}));
  } catch (const Error&) {
    return false;
  }
  return SameToken(want, TrimLower(token));
}

// The first draw not yet taken in this marina is returned; after five taken draws the call throws.
// The lookup uses the given runner, so inside a transaction it sees that transaction's own rows.
std::string Service::NewReference(const Context& ctx, store::Runner& runner,
                                  const store::MarinaScope& scope) const {
  for (int i = 0; i < kReferenceDraws; ++i) {
    std::string ref = RandomString(8, kReferenceAlphabet);
    if (!store::OnlineReferenceTaken(ctx, runner, scope, ref)) return ref;
  }
  throw Error("booking: no free reference");
}

// The booking is looked up within the marina's scope, so an id from another marina counts as
// unknown. Unknown ids, wrong tokens, other channels and expired access share one error.
std::pair<store::OnlineBooking, store::Contract> Service::LoadBooking(
    const Context& ctx, store::Runner& runner, const MarinaCtx& mc, std::string_view id,
    bool allow_status, std::string_view booking_token, std::string_view status_token) const {
  store::OnlineBooking b;
  try {
    b = store::GetOnlineBooking(ctx, runner, mc.scope, id);
  } catch (const Error& e) {
    if (errors::Is(e, store::kErrNotFound)) throw Error(kErrLinkInvalid);
    throw;
  }
  Time now = d_.clock->Now();
  bool ok = CheckBookingToken(&b, booking_token);
  // The status token is tried after the booking token has failed, and only where the caller allows
  // it.
  if (!ok && allow_status && !status_token.empty()) {
    ok = CheckStatusToken(b.id, status_token, now);
  }
  if (!ok || b.channel != "online") throw Error(kErrLinkInvalid);
  store::Contract c;
  try {
    c = store::GetContract(ctx, runner, mc.scope, b.contract_id);
  } catch (const Error&) {
    throw Error(kErrLinkInvalid);
  }
  // This limit also binds status tokens, even one with a later second written in it. At the exact
  // instant of the limit the call is refused.
  if (!(now < TokenValidUntil(c.ends_on, mc.loc.get()))) throw Error(kErrLinkInvalid);
  return {std::move(b), std::move(c)};
}

// Two answers come from one pass: the first active allocation of whatever kind, and the latest
// expiry among holds still running. At 10:00, holds until 10:20 and 10:30 give 10:30; with no
// running hold the expiry keeps its default.
HoldState Service::HoldExpiry(const Context& ctx, store::Runner& runner,
                              const store::MarinaScope& scope, std::string_view contract_id,
                              Time now) const {
  HoldState out;
  for (const store::ContractAllocation& ca :
       store::AllocationsOfContracts(ctx, runner, scope, {std::string(contract_id)})) {
    const store::Allocation& a = ca.allocation;
    if (a.status != "active") continue;
    if (!out.active) out.active = a;
    if (a.kind == "hold" && !IsZero(a.expires_at) && a.expires_at > now &&
        a.expires_at > out.expires_at) {
      out.expires_at = a.expires_at;
    }
  }
  return out;
}

std::string Service::OnlinePolicy(const MarinaCtx& mc) const {
  // Starting from an explicit array makes a marina without tiers write [] instead of null.
  nlohmann::ordered_json tiers = nlohmann::ordered_json::array();
  for (const policy::Tier& t : TiersOf(mc.set)) {
    tiers.push_back({{"min_days_before", t.min_days_before}, {"refund_bp", t.refund_bp}});
  }
  // The current settings are written out for the contract to carry, so amounts read back from its
  // snapshot do not follow later changes to the settings.
  nlohmann::ordered_json doc = {{"cancellation_tiers", tiers},
                                {"payment_mode", mc.set.payment_mode},
                                {"deposit_bp", mc.set.deposit_bp},
                                {"refund_as", mc.set.refund_as},
                                {"reveal_berth", mc.set.reveal_berth}};
  return store::MustJSON(doc).bytes();
}

}  // namespace vorlo::booking
