// The booking service: the public booking flow of transit berths (configuration, availability,
// quote, hold, guest details, documents and payment) and the online hooks of the contract
// service. A guest has no account: the booking token, a keyed digest of the booking's id and a
// stored nonce, opens one booking; the status token, valid until the instant written in it,
// only follows its status. Every refusal of a marina, link or token is the one
// kErrLinkInvalid, so a wrong token cannot be told from an expired or foreign one.
//
// The service is built once and shared by every thread; its only state that changes while
// serving is the lost-demand set, which guards itself.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <unordered_map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/log.h"
#include "base/time.h"
#include "calendar/date.h"
#include "calendar/location.h"
#include "crypto/keyring.h"
#include "domain/audit/actor.h"
#include "domain/auth/errors.h"
#include "domain/booking/errors.h"
#include "domain/booking/policy/policy.h"
#include "domain/contract/online.h"
#include "domain/contract/service.h"
#include "domain/contract/policy.h"
#include "domain/occupancy/search.h"
#include "domain/onlineconf/onlineconf.h"
#include "store/contracts.h"
#include "store/db/db.h"
#include "store/inquiries.h"
#include "store/charges.h"
#include "store/online_bookings.h"
#include "store/organizations.h"
#include "store/payment_intents.h"

namespace vorlo::clock {
class Clock;
}  // namespace vorlo::clock
namespace vorlo::audit {
class Writer;
}  // namespace vorlo::audit
namespace vorlo::event {
class Outbox;
}  // namespace vorlo::event
namespace vorlo::occupancy {
class Service;
}  // namespace vorlo::occupancy
namespace vorlo::contract {
class Service;
}  // namespace vorlo::contract
namespace vorlo::pricelist {
class Service;
}  // namespace vorlo::pricelist
namespace vorlo::collect {
class Service;
}  // namespace vorlo::collect
namespace vorlo::paydriver {
struct Registry;
}  // namespace vorlo::paydriver
namespace vorlo::document {
class Service;
}  // namespace vorlo::document
namespace vorlo::notify {
class Service;
}  // namespace vorlo::notify
namespace vorlo::payment {
class Service;
}  // namespace vorlo::payment
namespace vorlo::ext {
class BotProtection;
}  // namespace vorlo::ext

namespace vorlo::booking {

// The hold time used when the configured one is not positive.
inline constexpr std::chrono::minutes kDefaultHoldTTL{10};

// The collaborators, fixed at construction. Pointers are borrowed; absent ones disable what
// needs them.
struct Deps {
  store::DB* db = nullptr;
  const clock::Clock* clock = nullptr;
  const audit::Writer* audit = nullptr;
  const event::Outbox* outbox = nullptr;
  log::Logger log;
  std::optional<crypto::KeyRing> keys;  // absent: no token can be made or checked
  const occupancy::Service* occupancy = nullptr;
  const contract::Service* contracts = nullptr;
  const pricelist::Service* prices = nullptr;
  const collect::Service* collect = nullptr;
  const paydriver::Registry* drivers = nullptr;
  const document::Service* documents = nullptr;
  notify::Service* notify = nullptr;
  const payment::Service* payments = nullptr;
  ext::BotProtection* bot_protection = nullptr;  // absent: no check
  std::string base_url;
  Duration hold_ttl{};  // not positive: kDefaultHoldTTL
};

// What the customer portal offers the booking service.
class Links {
 public:
  virtual ~Links() = default;
  // A fresh portal link token for the customer's booking, inside the caller's transaction.
  virtual std::string IssueBookingLinkTx(const Context& ctx, store::Runner& runner,
                                         const store::MarinaScope& scope,
                                         std::string_view customer_id,
                                         std::string_view contract_id) const = 0;
  virtual std::string LinkURL(std::string_view slug, std::string_view token) const = 0;
};

// The customer id of a portal session of the marina `slug`; throws when it does not resolve.
using SessionResolver = std::function<std::string(const Context& ctx, std::string_view slug,
                                                  std::string_view token)>;

// A two-language label: category names, service names, price-line labels.
struct Name {
  std::string it;
  std::string en;
  bool operator==(const Name&) const = default;
};

// A guest's booking token and status token presented together.
struct Tokens {
  std::string booking;
  std::string status;
};

// The marina of one call, built afresh each time.
struct MarinaCtx {
  store::Marina m;
  store::MarinaScope scope;
  std::shared_ptr<const calendar::Location> loc;  // UTC when the zone cannot be loaded
  onlineconf::Settings set;
};

// The characters of booking references: digits and capitals without I, L, O and U.
inline constexpr std::string_view kReferenceAlphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

// ASCII white space, and the text without it around.
bool IsSpace(char c);
std::string_view TrimSpace(std::string_view s);
// SHA-256 of the text, 64 lower-case hexadecimal characters.
std::string SHA256Hex(std::string_view text);
// n characters of `alphabet`, character i the alphabet's character at byte i modulo its size.
std::string RandomString(size_t n, std::string_view alphabet);
// 32 lower-case hexadecimal characters from 16 secure random bytes.
std::string NewNonce();
// Midnight at the start of the day 30 days after `ends_on`, in the zone (null: UTC).
Time TokenValidUntil(calendar::Date ends_on, const calendar::Location* zone);
// 23:59 of the arrival day, in the zone (null: UTC).
Time ArrivalDayEnd(calendar::Date arrival, const calendar::Location* zone);
// A JSON object {"it": …, "en": …}; anything that does not decode is the empty name.
Name NameOf(std::string_view json);

// The online policy snapshot of the contract, none without one or when it does not decode.
std::optional<contract::OnlinePolicy> SnapshotPolicy(const store::Contract& c);
// The snapshot's cancellation tiers as stored; empty without a snapshot.
std::vector<policy::Tier> SnapshotTiers(const store::Contract& c);
// What the guest pays now: the deposit rule of the snapshot ("full" without one).
int64_t DueNow(const store::Contract& c);
// The settings' cancellation tiers, largest minimum first.
std::vector<policy::Tier> TiersOf(const onlineconf::Settings& s);

// --- the online catalogue ---

// A berth category as sold online: a price class with its name and size limits (0: none).
struct Category {
  std::string code;
  Name name;
  int64_t max_loa_cm = 0;
  int64_t max_beam_cm = 0;
  bool operator==(const Category&) const = default;
};

// The resources sold online grouped into categories, built per call.
struct Catalogue {
  std::vector<Category> categories;                // catalogue order
  std::map<std::string, std::string> class_of;     // resource id -> category code
  std::vector<store::OnlineResource> resources;    // by code, then id
};

// A service a guest may add; the price and quantity fields are not filled by the configuration.
struct ServiceOption {
  std::string item_id;
  Name name;
  Name description;
  std::string unit;
  int64_t unit_price_cents = 0;
  int64_t max_qty_milli = 0;
  bool default_selected = false;
};

// A published text to consent to.
struct TextRef {
  std::string kind;
  int64_t version = 0;
  onlineconf::LongText text;
};

// What the booking pages need to know of a marina.
struct Config {
  bool enabled = false;
  bool payable = false;  // an online provider (or booking without one) and terms and privacy
  std::string currency;
  onlineconf::Settings settings;
  std::vector<Category> categories;
  std::vector<ServiceOption> services;
  std::vector<TextRef> texts;
};

// The lost-demand set: a key is reported once per time to live from its first sighting; the
// oldest keys go first beyond the capacity. Guards itself; safe from any thread.
class Dedupe {
 public:
  Dedupe(Duration ttl, size_t max);
  // True when the key was recorded within the time to live; otherwise records it.
  bool Seen(std::string_view key, Time now);
  size_t size() const;

 private:
  struct Entry {
    std::string key;
    Time at;
  };
  mutable std::mutex mu_;
  Duration ttl_;
  size_t max_;
  std::list<Entry> order_;  // oldest first
  std::unordered_map<std::string_view, std::list<Entry>::iterator> by_key_;
};
inline constexpr std::chrono::minutes kLostDemandTTL{30};
// The dimensions a guest types (centimetres; a draft of 0 is not given).
struct Vessel {
  int64_t loa_cm = 0;
  int64_t beam_cm = 0;
  int64_t draft_cm = 0;
  std::string hull_type;
};

struct AvailabilityInput {
  calendar::Date arrival;
  calendar::Date departure;
  booking::Vessel vessel;
  // A saved vessel of a customer-portal session: both or neither.
  std::string vessel_id;
  std::string session_token;
  std::string client_key;  // tells a client's searches apart, for lost demand only
};

struct CategoryAvailability {
  std::string code;
  Name name;
  bool available = false;
  int64_t from_cents = 0;  // 0 when not available or not priced
  bool approval_required = false;
};

struct Availability {
  calendar::Date arrival;
  calendar::Date departure;
  int64_t nights = 0;
  std::string reason;  // empty, a stay rule, or "too_large"
  std::vector<CategoryAvailability> categories;
};

// The vessel of a portal session and its customer.
struct SessionVessel {
  booking::Vessel vessel;
  std::string customer_id;
};

using ServiceRequest = contract::ServiceRequest;

struct QuoteInput {
  calendar::Date arrival;
  calendar::Date departure;
  booking::Vessel vessel;
  std::string category;
  std::vector<ServiceRequest> services;
  std::string promo_code;
};

struct PriceLine {
  std::string kind;  // "berth" or "service"
  Name label;
  std::string item_id;
  int64_t qty_milli = 0;
  int64_t total_cents = 0;  // gross
};

struct Quote {
  std::string category;
  int64_t nights = 0;
  std::vector<PriceLine> lines;
  int64_t total_cents = 0;
  int64_t net_cents = 0;
  int64_t vat_cents = 0;
  int64_t due_now_cents = 0;
  std::string payment_mode;
  std::vector<policy::Tier> cancellation_tiers;
  bool promo_applied = false;
  bool approval_required = false;
  std::string currency;
};
inline constexpr size_t kLostDemandKeys = 10000;

// --- the hold and the guest's view ---

struct CreateInput {
  calendar::Date arrival;
  calendar::Date departure;
  booking::Vessel vessel;
  std::string vessel_id;
  std::string session_token;
  std::string category;
  std::vector<ServiceRequest> services;
  std::string promo_code;
  std::string locale;
  std::string embed_parent_origin;
  std::string idempotency_key;
  std::string body_sha256;  // of the request body, computed by the HTTP layer
  std::string bot_token;
  std::string remote_ip;
};

// How a hold is asked for. No request record carries these: only code inside this process
// sets them, so a hold asked for over HTTP always runs every check.
struct CreateOptions {
  // The caller runs in this process with no client behind it (the demo seeding), so there is
  // no bot token or client address to verify: the bot check is not run.
  bool in_process = false;
};

struct Created {
  std::string booking_id;
  std::string reference;
  std::string booking_token;  // a secret: never logged
  std::string status;
  Time hold_expires_at{};
  booking::Quote quote;
  bool approval_required = false;
  int64_t amount_due_now = 0;
};

struct VesselView {
  std::string name;
  int64_t loa_cm = 0;
  int64_t beam_cm = 0;
  int64_t draft_cm = 0;
  std::string hull_type;
};

// A booking's document as the guest sees it.
struct Document {
  std::string id;
  std::string type;
  Time uploaded_at{};
  bool verified = false;
};

// The guest's view of a booking.
struct Booking {
  std::string booking_id;
  std::string reference;
  std::string status;
  calendar::Date arrival;
  calendar::Date departure;
  std::string category;
  VesselView vessel;
  Time hold_expires_at{};
  booking::Quote quote;
  bool approval_required = false;
  Time approval_deadline{};
  int64_t amount_due_now = 0;
  bool details_complete = false;
  std::vector<Document> documents;
  std::vector<std::string> missing_documents;
};

struct StatusView {
  std::string booking_id;
  std::string reference;
  std::string status;
  bool verifying = false;
  Time hold_expires_at{};
};

// One document a guest uploads.
struct DocumentUpload {
  std::string type;
  calendar::Date expires_on;
  std::string file_name;
  std::string content_type;
  std::string body;
};

// The document types a booking accepts, in order.
inline constexpr std::string_view kBookingDocumentTypes[] = {
    "boating_licence", "navigation_licence", "insurance_policy", "registration_certificate",
    "identity_card"};
// The largest document a guest may upload.
inline constexpr size_t kMaxDocumentBytes = 10 * 1024 * 1024;

// The guest contact sealed on an online booking.
struct Contact {
  std::string first_name;
  std::string last_name;
  std::string email;
  std::string phone;
  std::string country;
  std::string locale;
};

// yyyy-mm-dd for "en", dd/mm/yyyy otherwise; empty for the zero date.
std::string DisplayDate(calendar::Date d, std::string_view locale);

// --- guest details ---

struct CustomerDetails {
  std::string first_name;
  std::string last_name;
  std::string email;
  std::string phone;
  std::string country;
  std::string locale;
};

struct VesselDetails {
  std::string name;
  std::string registration;
  std::string flag;
  std::string hull_type;
  int64_t draft_cm = 0;
};

// The versions of the published texts the guest consented to; 0 names none.
struct Consents {
  int64_t terms_version = 0;
  int64_t privacy_version = 0;
  bool marketing = false;
  int64_t marketing_version = 0;
};

struct DetailsInput {
  CustomerDetails customer;
  VesselDetails vessel;
  int64_t people_on_board = 0;
  std::string expected_arrival_time;
  std::string notes;
  booking::Consents consents;
};

// The key-ring context the guest contact of a booking is sealed under.
std::string ContactContext(std::string_view booking_id);
// White-space runs become one blank, ends trimmed; acceptable when not empty and at most `max`
// code points.
std::pair<std::string, bool> CleanName(std::string_view s, size_t max);
// Every field error of the details, in order; normalises the input in place.
auth::ValidationError CheckDetails(DetailsInput& in, const onlineconf::Settings& set);
// The current texts consented to, in the order terms, privacy, marketing.
std::vector<onlineconf::Text> ConsentTexts(const std::vector<onlineconf::Text>& current,
                                           const Consents& in);

// What starting the payment did.
struct PayResult {
  std::string status;        // the transit's status afterwards
  std::string redirect_url;  // the provider's checkout page; empty unless one was opened
  std::string status_token;  // a secret: never logged
};

// The return address in canonical form when its origin is one of the marina's embed origins
// exactly and it carries no user information; otherwise empty.
std::string AllowedReturnTo(const store::Marina& m, std::string_view candidate);

// Changes made for a guest: no principal, the system actor "public".
inline contract::Who PublicWho() {
  return contract::Who{std::nullopt, audit::Actor{"system", "public"}};
}

// The placement of a solution's first segment (position and rotation for areas).
contract::Segment PlacementOf(const occupancy::Solution& s);
// The guest's vessel as a new vessel without a name ("—") until the details name it.
contract::NewVesselInput NewVesselOf(const Vessel& v);

// The anonymous inquiry of a public search or hold (channel "online", source "public").
store::Inquiry PublicInquiry(const store::MarinaScope& scope, const Vessel& v,
                             calendar::Date arrival, calendar::Date departure,
                             std::string_view outcome);

// The vessel bounds of availability, quote and hold: ("loa_cm", "too_large"), ("beam_cm",
// "invalid"), ("draft_cm", "invalid").
void CheckVessel(const Vessel& v);

// The hold of a contract: the latest expiry of its live holds after `now` (zero when none)
// and its first active allocation.
struct HoldState {
  Time expires_at{};
  std::optional<store::Allocation> active;
};

// --- the customer's transits in the portal ---

// One payment made for a transit: its whole amount, also when it paid other charges too.
struct Receipt {
  std::string payment_id;
  calendar::Date received_on;
  int64_t amount = 0;
  std::string method;
};

// What a cancellation now would give. `reason` is "status" or "arrival_passed" when not allowed.
struct CancellationPreview {
  bool allowed = false;
  std::string reason;
  int64_t paid = 0;
  int64_t refund = 0;
  std::string refund_as;  // "refund" or "credit"
  std::optional<policy::Tier> tier;
};

// One transit as the customer sees it; the fields after `berth_code` are filled by the detail.
struct CustomerBooking {
  std::string contract_id;
  std::string reference;
  std::string code;
  std::string status;
  std::string channel;
  calendar::Date arrival;
  calendar::Date departure;
  std::string vessel_name;
  std::optional<Name> category;
  int64_t total = 0;
  int64_t paid = 0;
  int64_t residual = 0;
  bool approval_pending = false;
  std::string berth_code;
  std::string qr_payload;
  std::optional<onlineconf::ArrivalInfo> arrival_info;
  std::optional<VesselView> vessel;
  std::vector<Document> documents;
  std::vector<std::string> missing_documents;
  std::vector<Receipt> receipts;
  std::optional<CancellationPreview> cancellation;
  bool can_cancel = false;
  bool can_change_dates = false;
  bool can_pay_balance = false;
};

// The money of a transit's live charges (those not cancelled), in charge-number order.
struct TransitMoney {
  int64_t paid = 0;
  int64_t residual = 0;
  std::vector<store::Charge> live;
};
// The due part of a live charge: nothing for a credit or zero charge.
int64_t DuePart(const store::Charge& c);
// The day of `now` in the marina's zone.
calendar::Date MarinaToday(Time now, const calendar::Location* zone);

struct CancelResult {
  std::string status;
  int64_t refund = 0;
  std::string refund_as;
};

struct DateChangePreview {
  bool available = false;
  std::string reason;  // a stay rule or "unavailable"; empty when available
  int64_t old_total = 0;
  int64_t new_total = 0;
  int64_t delta = 0;
  int64_t refund = 0;
  int64_t supplement = 0;
};

struct DateChangeResult {
  std::string status;
  calendar::Date arrival;
  calendar::Date departure;
  int64_t new_total = 0;
  int64_t delta = 0;
  int64_t refund = 0;
  int64_t supplement = 0;
};

struct PayBalanceResult {
  std::string checkout_url;
  int64_t amount = 0;
};

// Changes a customer makes on their own transits: no principal, the system actor
// "customer:<id>".
inline contract::Who CustomerWho(std::string_view customer_id) {
  return contract::Who{std::nullopt, audit::Actor{"system", "customer:" + std::string(customer_id)}};
}
// Channel bookings (channel.h, channel.cpp).
struct ChannelPlan;
struct ChannelBookingInput;
struct ChannelBookingResult;
struct ChannelNight;

// --- the desk (desk.cpp) ---

// The desk list's filter: empty texts and absent dates add no condition; the dates bound the
// arrival day, inclusive. The store takes 50 for a limit of 0 or less, at most 200.
struct ListFilter {
  std::string status;
  std::string channel;
  std::optional<calendar::Date> from;
  std::optional<calendar::Date> to;
  std::string cursor;
  int64_t limit = 0;
};

// One online booking as the desk list shows it.
struct Summary {
  std::string contract_id;
  std::string reference;
  std::string code;
  std::string status;
  std::string channel;
  std::string channel_code;  // the outside channel's code, for channel "external" only
  calendar::Date arrival;
  calendar::Date departure;
  int64_t loa_cm = 0;  // 0 when the vessel cannot be read
  int64_t beam_cm = 0;
  std::string category;  // "standard" without an active allocation of a priced resource
  std::string approval_reason;
  Time approval_deadline{};
  Time hold_expires_at{};
  int64_t total = 0;
  int64_t due_now = 0;
  Time created_at{};
  int64_t version = 0;  // the contract's: what the desk sends back when it decides
};

struct Page {
  std::vector<Summary> items;
  std::string next_cursor;  // empty on the last page
};

struct DeskDocument {
  std::string id;
  std::string type;
  std::string file_name;
  calendar::Date expires_on;
  Time uploaded_at{};
  Time verified_at{};
  std::string verified_by_user_id;
};

struct DeskConsent {
  std::string kind;
  std::string version;
  bool granted = false;
  Time recorded_at{};
};

// The contract's latest transit payment intent as the desk sees it.
struct PaymentState {
  std::string state;  // "none" without an intent; "authorized" while held on the card
  std::string intent_id;
  std::string provider_code;
  int64_t amount = 0;
  std::string capture_method;
  Time authorized_at{};
  Time captured_at{};
  bool capture_failed = false;  // an open office work item "capture_failed" for the intent
};

struct Detail : Summary {
  std::string transit_code;
  std::string customer_id;
  std::string vessel_id;
  std::optional<booking::Contact> contact;  // only for callers who may read customers
  int64_t people_on_board = 0;
  std::string expected_arrival_time;
  std::string notes;
  std::string locale;
  std::vector<DeskDocument> documents;
  std::vector<DeskConsent> consents;
  PaymentState payment;
  Time approved_at{};
  std::string approved_by_user_id;
  Time rejected_at{};
  std::string reject_reason;
};

// The audit actor of the approval expiry job.
inline constexpr std::string_view kApprovalExpiryActor = "system:bookings.approval_expire";
// The rejection reason of an approval that timed out.
inline constexpr std::string_view kApprovalTimeout = "approval_timeout";

// Also the contract service's online hooks: the booking mails of approval and confirmation.
class Service : public contract::OnlineHooks {
 public:
  explicit Service(Deps deps);
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // --- wiring, before the first request ---
  void SetPortal(const Links* links, SessionResolver resolver);
  void SetPayments(const payment::Service* payments);
  // Tests only: called inside each attempt of the hold's transaction with its number.
  void SetBeforeCommit(std::function<void(int attempt)> hook);

  // --- frame ---
  // The marina of a public call by slug; kErrLinkInvalid for a malformed, unknown, archived or
  // (unless `include_disabled`) switched-off marina.
  MarinaCtx Resolve(const Context& ctx, std::string_view slug, bool include_disabled) const;
  // The marina of a known scope, without the archive and booking tests.
  MarinaCtx Scoped(const Context& ctx, store::Runner& runner, std::string_view marina_id,
                   std::string_view org_id) const;
  // The clock's time in UTC, truncated to microseconds.
  Time Now() const;
  Duration HoldTTL() const { return d_.hold_ttl; }

  // --- tokens and references ---
  // HMAC-SHA-256 under the key derived for `purpose` over each part followed by a zero byte.
  // "booking: key ring not configured" without a key ring.
  std::array<uint8_t, 32> Mac(std::string_view purpose,
                              const std::vector<std::string_view>& parts) const;
  std::string BookingToken(std::string_view booking_id, std::string_view nonce) const;
  bool CheckBookingToken(const store::OnlineBooking* b, std::string_view token) const;
  std::string StatusToken(std::string_view booking_id, Time valid_until) const;
  bool CheckStatusToken(std::string_view booking_id, std::string_view token, Time now) const;
  // A reference the marina does not use yet, read in the caller's transaction; "booking: no
  // free reference" after five taken draws.
  std::string NewReference(const Context& ctx, store::Runner& runner,
                           const store::MarinaScope& scope) const;

  // --- shared steps ---
  // The online booking and its contract by token; kErrLinkInvalid for every refusal. The
  // status token counts only with `allow_status`.
  std::pair<store::OnlineBooking, store::Contract> LoadBooking(
      const Context& ctx, store::Runner& runner, const MarinaCtx& mc, std::string_view id,
      bool allow_status, std::string_view booking_token, std::string_view status_token) const;
  HoldState HoldExpiry(const Context& ctx, store::Runner& runner,
                       const store::MarinaScope& scope, std::string_view contract_id,
                       Time now) const;
  // The marina's online policy snapshot as stored on a new hold's contract.
  std::string OnlinePolicy(const MarinaCtx& mc) const;

  // --- catalogue and configuration (catalogue.cpp) ---
  // A switched-off marina answers with `enabled` false and the built-in settings.
  Config GetConfig(const Context& ctx, std::string_view slug) const;
  Catalogue LoadCatalogue(const Context& ctx, store::Runner& runner,
                          const store::MarinaScope& scope) const;
  Dedupe& LostDemand() const { return *lost_; }

  // --- availability (availability.cpp) ---
  Availability GetAvailability(const Context& ctx, std::string_view slug,
                               const AvailabilityInput& in) const;
  // The stay rule that blocks the stay ("min_nights", "max_nights", "advance", "weekday",
  // "closed"), empty when none.
  std::string BlockReason(const Context& ctx, const MarinaCtx& mc, calendar::Date arrival,
                          calendar::Date departure) const;
  std::vector<occupancy::Solution> Search(const Context& ctx, const store::MarinaScope& scope,
                                          std::string_view channel, calendar::Date arrival,
                                          calendar::Date departure,
                                          const booking::Vessel& v) const;
  // The one-segment solutions in the catalogue, by category code, in search order.
  static std::map<std::string, std::vector<occupancy::Solution>> ByCategory(
      const Catalogue& cat, const std::vector<occupancy::Solution>& solutions);
  static bool NeedsApproval(const onlineconf::Settings& set, int64_t loa_cm,
                            const occupancy::Solution& s,
                            const std::map<std::string, std::vector<std::string>>& groups);
  // kErrLinkInvalid unless the session owns the vessel.
  SessionVessel VesselOfSession(const Context& ctx, const MarinaCtx& mc, std::string_view slug,
                                std::string_view vessel_id, std::string_view token) const;
  void RecordLostDemand(const Context& ctx, const MarinaCtx& mc, std::string_view outcome,
                        const AvailabilityInput& in) const;

  // --- quote (quote.cpp) ---
  booking::Quote GetQuote(const Context& ctx, std::string_view slug, const QuoteInput& in) const;
  std::pair<booking::Quote, contract::OnlinePrice> QuoteOf(
      const Context& ctx, const MarinaCtx& mc, std::string_view channel, calendar::Date arrival,
      calendar::Date departure, const booking::Vessel& v, const occupancy::Solution& s,
      std::string_view category, const std::vector<ServiceRequest>& services,
      std::string_view promo_code) const;
  // The stay on the solution's first segment, priced for the channel by the contract service.
  contract::OnlinePrice PriceStay(const Context& ctx, const MarinaCtx& mc,
                                  std::string_view channel, calendar::Date arrival,
                                  calendar::Date departure, const booking::Vessel& v,
                                  const occupancy::Solution& s,
                                  const std::vector<ServiceRequest>& services,
                                  std::string_view promo_code) const;
  std::vector<ServiceRequest> CheckServices(const Context& ctx, const store::MarinaScope& scope,
                                            const std::vector<ServiceRequest>& in) const;

  // --- the hold (hold.cpp) ---
  // One transaction per attempt: a failed attempt leaves nothing behind.
  Created Create(const Context& ctx, std::string_view slug, const CreateInput& in,
                 const CreateOptions& opts = {}) const;
  // The earlier request's booking as it is now; none when the key is new;
  // kErrIdempotencyMismatch for another body.
  std::optional<Created> Replay(const Context& ctx, const MarinaCtx& mc, std::string_view hash,
                                std::string_view body_sha256) const;
  Created CreateAttempt(const Context& ctx, const MarinaCtx& mc, const booking::Vessel& v,
                        const CreateInput& in, const occupancy::Solution& s,
                        const contract::OnlinePrice& price,
                        const std::vector<ServiceRequest>& services,
                        contract::OnlineBookingRow row, int attempt) const;
  Booking View(const Context& ctx, store::Runner& runner, const MarinaCtx& mc,
               const store::OnlineBooking& b, const store::Contract& c) const;
  Booking Get(const Context& ctx, std::string_view slug, std::string_view id,
              const Tokens& t) const;
  // Cancels a held booking; the contract's invalid transition for any other status.
  void Abandon(const Context& ctx, std::string_view slug, std::string_view id,
               const Tokens& t) const;
  // Also for a marina that switched online booking off; the status token suffices.
  StatusView Status(const Context& ctx, std::string_view slug, std::string_view id,
                    const Tokens& t) const;

  // --- guest details (details.cpp) ---
  // Only the booking token opens the booking; the contract must still be held.
  Booking SubmitDetails(const Context& ctx, std::string_view slug, std::string_view id,
                        const Tokens& t, DetailsInput in) const;
  // The one customer whose stored e-mail is the guest's address, or a new one.
  std::string ResolveCustomerTx(const Context& ctx, store::Runner& tx,
                                const store::MarinaScope& scope, const audit::Actor& actor,
                                const CustomerDetails& c) const;
  // A new person from the details (no e-mail: an empty list), with its audit entry and event.
  std::string InsertGuestCustomerTx(const Context& ctx, store::Runner& tx,
                                    const store::MarinaScope& scope, const audit::Actor& actor,
                                    const CustomerDetails& c) const;
  void CustomerCreatedTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                         const audit::Actor& actor, std::string_view customer_id) const;
  void RecordConsentsTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                        std::string_view customer_id, const std::vector<onlineconf::Text>& texts,
                        bool marketing) const;

  // --- starting the payment (payment.cpp) ---
  PayResult StartPayment(const Context& ctx, std::string_view slug, std::string_view id,
                         const Tokens& t, std::string_view return_to) const;
  // base "/b/" slug "/r/" id "#" then the form-encoded cancelled, rt and st.
  std::string ReturnURL(const MarinaCtx& mc, std::string_view booking_id,
                        std::string_view status_token, std::string_view return_to,
                        bool cancelled) const;

  // --- mails and contract hooks (mails.cpp) ---
  // None without a stored contact or key ring, or when it does not open.
  std::optional<Contact> ContactOf(const store::OnlineBooking& b) const;
  std::map<std::string, std::string> MailBase(const MarinaCtx& mc, const store::OnlineBooking& b,
                                              const store::Contract& c,
                                              const Contact& contact) const;
  // Queues the mail to the guest inside the caller's transaction; nothing without a mail
  // service or an address. Empty extra values are dropped.
  void QueueBookingMail(const Context& ctx, store::Runner& tx, const MarinaCtx& mc,
                        const store::OnlineBooking& b, const store::Contract& c,
                        const std::map<std::string, std::string>& extra,
                        std::string_view template_name, std::string_view dedupe_key) const;
  std::optional<std::pair<MarinaCtx, store::OnlineBooking>> BookingFor(
      const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
      std::string_view contract_id) const;
  // The code of the resource the contract occupies; store's kErrNotFound without one.
  std::string BerthCode(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                        std::string_view contract_id) const;
  void OnOnlineApprovalRequestedTx(const Context& ctx, store::Runner& tx,
                                   const store::MarinaScope& scope, const store::Contract& c,
                                   std::string_view reason) override;
  void OnOnlineConfirmedTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                           const store::Contract& c) override;

  // --- documents (documents.cpp) ---
  Document UploadDocument(const Context& ctx, std::string_view slug, std::string_view id,
                          const Tokens& t, const DocumentUpload& up) const;
  // Files the document under the contract's customer or vessel and links it to the contract's
  // online booking, all in one transaction once the file passed its checks.
  Document AttachDocument(const Context& ctx, const store::MarinaScope& scope,
                          const store::Contract& c, const DocumentUpload& up) const;
  // (documents, missing required types). An empty booking id lists the documents of the
  // contract's vessel and customer.
  std::pair<std::vector<Document>, std::vector<std::string>> BookingDocuments(
      const Context& ctx, store::Runner& runner, const MarinaCtx& mc, const store::Contract& c,
      std::string_view booking_id) const;


  // --- the customer's transits (customer.cpp, customer_cancel.cpp, customer_dates.cpp) ---
  // The customer's transit contract; kErrLinkInvalid for every other outcome, a failed read
  // included, so another customer's contract looks missing.
  store::Contract CustomerTransit(const Context& ctx, store::Runner& runner,
                                  const store::MarinaScope& scope, std::string_view customer_id,
                                  std::string_view contract_id) const;
  TransitMoney MoneyOf(const Context& ctx, store::Runner& runner, const store::MarinaScope& scope,
                       const store::Contract& c) const;
  // Without the detail fields; reads that only decorate it never fail it.
  booking::CustomerBooking CustomerSummary(const Context& ctx, store::Runner& runner,
                                           const MarinaCtx& mc, const store::Contract& c,
                                           const store::OnlineBooking* b) const;
  std::vector<Receipt> ReceiptsOf(const Context& ctx, store::Runner& runner,
                                  const store::MarinaScope& scope,
                                  const store::Contract& c) const;
  CancellationPreview Preview(const Context& ctx, store::Runner& runner, const MarinaCtx& mc,
                              const store::Contract& c) const;
  // The customer's 200 transits with the latest arrivals, newest first.
  std::vector<booking::CustomerBooking> CustomerBookings(const Context& ctx,
                                                         const store::MarinaScope& scope,
                                                         std::string_view customer_id) const;
  booking::CustomerBooking CustomerBookingDetail(const Context& ctx,
                                                 const store::MarinaScope& scope,
                                                 std::string_view customer_id,
                                                 std::string_view contract_id) const;
  Document AttachCustomerDocument(const Context& ctx, const store::MarinaScope& scope,
                                  std::string_view customer_id, std::string_view contract_id,
                                  const DocumentUpload& up) const;

  CancellationPreview PreviewCancellation(const Context& ctx, const store::MarinaScope& scope,
                                          std::string_view customer_id,
                                          std::string_view contract_id) const;
  // Cancels the customer's online transit when the refund is still `expected_refund`; the
  // refund, the cancellation and its mail commit together, the void of an authorised card
  // payment follows the commit.
  CancelResult CancelByCustomer(const Context& ctx, const store::MarinaScope& scope,
                                std::string_view customer_id, std::string_view contract_id,
                                int64_t expected_refund) const;
  // Gives `amount` back from the transit's payment matches, the most recent first: reversed
  // into unallocated money as credit, else refunded (through the provider when it can, else by
  // bank transfer) under the idempotency key prefix + ":" + match id.
  void RefundTransitTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                       const store::Contract& c, std::string_view customer_id, int64_t amount,
                       bool as_credit, std::string_view key_prefix) const;

  // The preview of moving the transit to new dates, and the placement it would take.
  std::pair<DateChangePreview, std::optional<contract::OnlinePrice>> DateChange(
      const Context& ctx, store::Runner& runner, const MarinaCtx& mc, const store::Contract& c,
      calendar::Date arrival, calendar::Date departure, contract::Segment& placement) const;
  DateChangePreview PreviewDateChange(const Context& ctx, const store::MarinaScope& scope,
                                      std::string_view customer_id, std::string_view contract_id,
                                      calendar::Date arrival, calendar::Date departure) const;
  DateChangeResult ChangeDates(const Context& ctx, const store::MarinaScope& scope,
                               std::string_view customer_id, std::string_view contract_id,
                               calendar::Date arrival, calendar::Date departure,
                               std::optional<int64_t> expected_total) const;
  PayBalanceResult PayBalance(const Context& ctx, const store::MarinaScope& scope,
                              std::string_view customer_id, std::string_view contract_id) const;
  // --- channel bookings (channel.cpp) ---
  // Checks the reservation against the online rules and picks a placement and its price,
  // reading through the database handle.
  ChannelPlan PlanChannelBooking(const Context& ctx, std::string_view marina_id,
                                 std::string_view org_id, const ChannelBookingInput& in) const;
  // Books the reservation in `tx`; the occupancy conflicts of a stale plan are thrown.
  ChannelBookingResult CreateChannelBookingTx(const Context& ctx, store::Runner& tx,
                                              std::string_view marina_id, std::string_view org_id,
                                              const ChannelBookingInput& in) const;
  // The guest's customer: the marina's one customer with the e-mail, else a new one.
  std::string ChannelCustomerTx(const Context& ctx, store::Runner& tx,
                                const store::MarinaScope& scope, const contract::Who& who,
                                const CustomerDetails& guest) const;
  // Cancels a live channel transit; one already ended comes back unchanged.
  store::Contract CancelChannelBookingTx(const Context& ctx, store::Runner& tx,
                                         std::string_view marina_id, std::string_view org_id,
                                         const contract::Who& who,
                                         std::string_view contract_id) const;
  // Category code -> one entry per night from today, for every catalogue category.
  std::map<std::string, std::vector<ChannelNight>> ChannelNights(
      const Context& ctx, std::string_view marina_id, std::string_view org_id, int64_t nights,
      bool with_prices, const booking::Vessel& v) const;

  // --- the desk (desk.cpp); each authorises "transits.desk" in the marina first ---
  Page List(const Context& ctx, const auth::Principal& p, std::string_view marina_id,
            const ListFilter& f) const;
  booking::Detail GetDetail(const Context& ctx, const auth::Principal& p,
                            std::string_view marina_id, std::string_view contract_id) const;
  // The decisions on a booking awaiting approval, each answering the detail after its commit.
  // An expected version of 0 is not checked. Capture and void run after the commit, detached
  // from the request's cancellation; their failures are only logged.
  booking::Detail Approve(const Context& ctx, const auth::Principal& p,
                          std::string_view marina_id, std::string_view contract_id,
                          int64_t expected) const;
  booking::Detail Reject(const Context& ctx, const auth::Principal& p,
                         std::string_view marina_id, std::string_view contract_id,
                         int64_t expected, std::string_view reason, bool notify) const;
  booking::Detail SendPaymentLink(const Context& ctx, const auth::Principal& p,
                                  std::string_view marina_id, std::string_view contract_id,
                                  int64_t expected) const;

  Summary SummaryOf(const Context& ctx, store::Runner& runner, const store::MarinaScope& scope,
                    const store::OnlineBooking& b, const store::Contract& c, Time now) const;
  // The code of the outside channel that sent the contract; store's kErrNotFound otherwise.
  std::string ChannelOfContract(const Context& ctx, store::Runner& runner,
                                const store::MarinaScope& scope,
                                std::string_view contract_id) const;
  // auth's kErrNotFound when the contract or its online booking cannot be read.
  booking::Detail DetailOf(const Context& ctx, store::Runner& runner, const auth::Principal* p,
                           std::string_view contract_id, const store::MarinaScope& scope) const;
  // The live transit intent holding an authorisation that was not voided.
  std::optional<store::PaymentIntent> AuthorizedIntent(const Context& ctx, store::Runner& runner,
                                                       const store::MarinaScope& scope,
                                                       std::string_view contract_id) const;
  // Approves the locked contract by payment link inside the caller's transaction and mails it.
  void ApproveWithLinkTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                         const contract::Who& who, const store::Contract& c,
                         int64_t expected) const;
  // A rejection or expiry in its own transaction; the id of an authorised intent to void, or
  // empty.
  std::string RejectTx(const Context& ctx, const store::MarinaScope& scope,
                       std::string_view contract_id, const contract::Who& who, int64_t expected,
                       std::string_view action, std::string_view reason, bool notify) const;

  // Captures (or voids) the intent after a decision's commit, detached from the request's
  // cancellation; a failure is only logged, for the capture job to settle.
  void SettleAfterCommit(const Context& ctx, const store::MarinaScope& scope,
                         std::string_view contract_id, std::string_view intent_id,
                         bool capture) const;
  booking::Detail DetailAfter(const Context& ctx, const auth::Principal& p,
                              std::string_view contract_id,
                              const store::MarinaScope& scope) const;

  // --- jobs (jobs.cpp) ---
  // "bookings.approval_expire": rejects the bookings whose approval deadline passed, at most
  // 200 per marina and run; the failures of the run joined.
  void RunApprovalExpiry(const Context& ctx) const;
  // "bookings.capture": online collection's settling of card authorisations; nothing without
  // online collection.
  void RunCaptureRetry(const Context& ctx) const;

 private:
  Deps d_;
  const Links* links_ = nullptr;
  SessionResolver resolve_session_;
  std::function<void(int)> before_commit_;
  std::unique_ptr<Dedupe> lost_;
};

}  // namespace vorlo::booking
