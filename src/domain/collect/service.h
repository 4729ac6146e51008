// The collection service: payment intents, provider events, the marina's payment provider
// settings, and dunning (reminder runs, exclusions, arrears, SEPA mandates and debits).
// Provider calls are never made inside a transaction: an intent is committed first, the
// provider called afterwards, and the outcome written in a short transaction of its own. The
// service is shared by every thread and keeps no state of its own: where each marina's batch
// walks go on is stored (store/walk_positions.h), so any process runs the next batch.
#pragma once

#include <cstdint>
#include <atomic>
#include <functional>
#include <map>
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
#include "domain/auth/principal.h"
#include "domain/collect/errors.h"
#include "domain/collect/rental_deposit.h"
#include "domain/collect/requests.h"
#include "domain/paydriver/registry.h"
#include "ext/payment.h"
#include "store/db/db.h"
#include "store/payment_intents.h"
#include "store/payment_providers.h"
#include "store/reminders.h"
#include "store/sepa_mandates.h"
#include "store/contracts.h"
#include "store/charges.h"
#include "store/customers.h"
#include "store/organizations.h"

namespace vorlo::clock {
class Clock;
}  // namespace vorlo::clock
namespace vorlo::audit {
class Writer;
}  // namespace vorlo::audit
namespace vorlo::event {
class Outbox;
}  // namespace vorlo::event
namespace vorlo::payment {
class Service;
}  // namespace vorlo::payment
namespace vorlo::contract {
class Service;
}  // namespace vorlo::contract
namespace vorlo::notify {
class Service;
}  // namespace vorlo::notify

namespace vorlo::collect {

using Principal = auth::Principal;

// The contract service's part: a transit whose payment lapsed goes back to "held" while its
// occupancy holds are live. Errors that count as "contract: invalid transition" or
// "occupancy: hold expired" are expected and swallowed by the caller.
class TransitPayments {
 public:
  virtual ~TransitPayments() = default;
  virtual void RevertTransitPaymentTx(const Context& ctx, store::Runner& runner,
                                      const store::MarinaScope& scope,
                                      std::string_view contract_id) const = 0;
};

// The contract service's part of an online booking's authorisation: a transit in pending
// payment whose card was authorised goes to awaiting approval with `reason` until `deadline`
// (its holds until the deadline plus 15 minutes). "contract: invalid transition" and
// "occupancy: hold expired" are expected and swallowed by the caller.
class TransitApprovals {
 public:
  virtual ~TransitApprovals() = default;
  virtual void PaymentAuthorizedTx(const Context& ctx, store::Runner& tx,
                                   const store::MarinaScope& scope, const audit::Actor& actor,
                                   std::string_view contract_id, std::string_view reason,
                                   Time deadline) const = 0;
};

// Dunning: the contract service's part of the arrears step. Suspends an active contract
// whose overdue charges before `cutoff` reach `min_amount_cents` (reason "arrears"); throws
// "contract: not in arrears", "contract: invalid transition", "contract: version mismatch" or
// the store's not found when it cannot.
class ArrearsSuspender {
 public:
  virtual ~ArrearsSuspender() = default;
  virtual void SuspendForArrearsTx(const Context& ctx, store::Runner& tx,
                                   const store::MarinaScope& scope, std::string_view contract_id,
                                   calendar::Date cutoff, calendar::Date today,
                                   int64_t min_amount_cents) const = 0;
};

// Dunning: the payment request behind a reminder mail, its pay link and the mail values of a
// request (marina, customer, amount, charges, bank details). Filled by the payment requests.
struct ReminderRequest {
  std::string request_id;
  std::string link;
  std::map<std::string, std::string> values;
};
class ReminderRequests {
 public:
  virtual ~ReminderRequests() = default;
  // Creates an open request of `source` for the customer's charges (amount: their residuals)
  // expiring at `expires_at`, inside the caller's transaction.
  virtual ReminderRequest CreateReminderRequestTx(const Context& ctx, store::Runner& tx,
                                                  const store::MarinaScope& scope,
                                                  const audit::Actor& actor,
                                                  std::string_view customer_id,
                                                  const std::vector<store::Charge>& charges,
                                                  Time expires_at) const = 0;
  // Records the queued mail as the request's last message and counts one sending.
  virtual void RequestSentTx(const Context& ctx, store::Runner& tx,
                             const store::MarinaScope& scope, std::string_view request_id,
                             std::string_view message_id) const = 0;
};

// The collaborators, supplied at construction. The payments service (recording, settlement,
// refunds), the charge ledger, the document and mail services join here when they land.
struct Deps {
  store::DB* db = nullptr;
  const clock::Clock* clock = nullptr;
  const audit::Writer* audit = nullptr;
  const event::Outbox* outbox = nullptr;
  std::optional<crypto::KeyRing> keys;  // absent: no credentials can be sealed or opened
  const TransitPayments* contracts = nullptr;
  const paydriver::Registry* drivers = nullptr;
  std::string base_url;  // public base URL; trailing "/" removed by NewService
  log::Logger log;
  // Payment requests, pay links and settlement: the payments ledger records and refunds, the
  // contract service confirms transits, the mail queue carries the links. Absent mail: no
  // mail is queued; absent payments or contracts: settlement fails.
  const payment::Service* payments = nullptr;
  const contract::Service* contract_service = nullptr;
  notify::Service* mail = nullptr;
  // Dunning: the contract service's arrears suspension (absent: no contract is suspended) and
  // the payment requests of reminder mails (absent: the mail goes out without a request and pay
  // link). Without mail, reminders count as sent without one.
  const ArrearsSuspender* arrears = nullptr;
  const ReminderRequests* reminder_requests = nullptr;
  // Online bookings: the approval of an authorised transit; absent, the contract service's.
  const TransitApprovals* approvals = nullptr;
};

// --- dunning records ---

// Outcome counters of a reminder run or a sending by hand; keys that never occurred are absent.
using ReminderCounts = std::map<std::string, int64_t>;

// A charge picked for a reminder at a level.
struct ReminderPick {
  store::Charge charge;
  std::string level;
};

// What a sending by hand did: items mailed or now awaiting approval, and every other charge.
struct SendResult {
  int64_t queued = 0;
  int64_t skipped = 0;
};

// A reminder item with its charge, absent when it could not be read.
struct ItemView {
  store::ReminderItem item;
  std::optional<store::Charge> charge;
};

// What the office submits for a dunning exclusion; a zero `until` has no end.
struct ExclusionInput {
  std::string customer_id;
  std::string charge_id;
  std::string kind;
  calendar::Date until;
  std::string note;
};

// The marina's arrears policy as read from its billing settings.
struct ArrearsPolicy {
  bool enabled = false;
  int64_t days_overdue = 60;
  int64_t min_amount_cents = 0;
};

// Never fails: unreadable members keep their defaults; 0 or fewer days read as 60.
ArrearsPolicy ParseArrears(std::string_view text);
// "suspended:" followed by the suspension time in RFC 3339 UTC, trailing fractional zeros cut.
std::string ArrearsOccurrence(const store::Contract& c);
// "invalid_transition", "version_mismatch", "not_found", "not_in_arrears" or "other".
std::string ArrearsErrorKind(const std::exception& err);
// The first address of a customer's stored list that is not blank, trimmed; empty when none.
std::string FirstEmailOf(const store::JSON& emails);

// The result of asking for a mandate: the pending mandate and the provider's setup page.
struct MandateSetup {
  store::SEPAMandate mandate;
  std::string setup_url;
};
// The contexts the provider's customer and payment-method references are sealed under.
std::string SEPACustomerContext(std::string_view mandate_id);
std::string SEPAPaymentMethodContext(std::string_view mandate_id);

// The direct-debit flag of a contract policy ({"payment":{"sepa":bool}}); `fallback` when the
// text does not parse or has no payment object.
bool SEPAPolicy(std::string_view policy, bool fallback);
// Candidates per marina and run, and the attempts after which a charge is no longer debited.
inline constexpr int64_t kSEPABatch = 100;
inline constexpr int64_t kMaxSEPAAttempts = 3;

// Not removed, and without end or ending on or after `day`.
bool ExclusionActive(const store::DunningExclusion& x, calendar::Date day);

// One entry of the provider list.
struct ProviderInfo {
  std::string code;
  ext::PaymentCapabilities capabilities;
  bool enabled = false;
  std::string mode;  // empty when the marina keeps no row
};

// The settings view shown to the office: never a secret, only whether one is stored.
struct ProviderSettings {
  store::PaymentProviderSettings row;  // ciphertexts stay inside the service
  bool has_secret_key = false;
  bool has_webhook_secret = false;
  std::vector<std::string> methods;
  std::string webhook_url;
};

// What the office sends. Absent secrets keep the stored value; present but blank removes it.
struct ProviderSettingsInput {
  bool enabled = false;
  std::string mode;
  std::vector<std::string> methods;
  std::optional<std::string> publishable_key;
  std::optional<std::string> secret_key;
  std::optional<std::string> webhook_secret;
  bool sepa_enabled = false;
  std::optional<std::string> statement_descriptor;
};

struct ProviderTest {
  bool ok = false;
  std::string code;  // empty when ok
};

// A provider found for a use: the driver and its settings row.
struct EnabledProvider {
  std::shared_ptr<ext::PaymentProvider> drv;
  store::PaymentProviderSettings row;
};

// What opening a hosted checkout needs: a stored intent and where the provider sends the payer.
struct CheckoutPlan {
  store::PaymentIntent intent;
  std::string reuse;  // a still valid checkout URL of the intent: no provider call
  EnabledProvider e;
  std::string desc;
  std::string locale;
  std::string success;
  std::string cancel;
  bool capture_manual = false;
};

// The marina's provider for online bookings: its code, and whether its driver can
// pre-authorise (capture and void later).
struct OnlineProvider {
  std::string code;
  bool authorize = false;
};

// What the booking flow asks to collect for a transit contract.
struct OnlineCheckoutInput {
  std::string contract_id;
  std::string customer_id;
  int64_t amount_cents = 0;  // above 0
  Time expires_at{};         // expiry of a new intent
  bool capture_manual = false;  // authorise now, capture when the desk approves
  std::string description;
  std::string locale;
  std::string success_url;
  std::string cancel_url;
  audit::Actor actor;
};

// A checkout prepared inside the booking's transaction and opened after its commit.
struct OnlineCheckout {
  std::optional<CheckoutPlan> plan;
  // The plan's intent id; empty without a plan.
  std::string IntentID() const { return plan ? plan->intent.id : std::string(); }
};

// Status moves of an intent; each is one conditional update naming the allowed statuses.
enum class IntentMove {
  kProcessing,      // created, open -> processing
  kSucceeded,       // created, open, processing, failed, expired, cancelled -> succeeded
  kFailed,          // created, open, processing -> failed (provider event)
  kCheckoutFailed,  // created, open -> failed (the provider refused the checkout)
  kExpired,         // created, open -> expired
  kCancelled,       // created, open -> cancelled
};

// 1250 -> "12,50 €", -300 -> "-3,00 €".
std::string Euro(int64_t cents);
// 2025-03-07 -> "07/03/2025"; the zero date stays empty.
std::string ItalianDate(const calendar::Date& d);
// The creator label of a stored row: the type alone without id ("system" for none), the id
// alone for type "system", otherwise type ":" id.
std::string CreatedByActor(const audit::Actor& actor);
// The first `max` bytes of `s`, cut back to a code-point boundary.
std::string CutUTF8(std::string_view s, size_t max);
// The short code of a failed driver call: the driver's own code, "not_supported" or
// "unavailable".
std::string ProviderCodeOf(const std::exception& err);
// True for codes of lower-case letters, digits, "_" and "-", 1 to 64 of them.
bool ValidProviderCode(std::string_view code);

class Service {
 public:
  // A missing logger becomes the default one; the base URL loses every trailing "/".
  static std::unique_ptr<Service> New(Deps deps);
  explicit Service(Deps deps);
  // Hands in the payment requests of reminder mails once the service exists (the service's own
  // PayLinkReminderRequests in the application); called at wiring, before any run.
  void SetReminderRequests(const ReminderRequests* r) { d_.reminder_requests = r; }

  // --- frame ---
  Time Now() const;
  // Customer display names by id; empty without customers.read or on any failure.
  std::map<std::string, std::string> CustomerNames(const Context& ctx, const Principal& p,
                                                   std::string_view marina_id,
                                                   const std::vector<std::string>& ids) const;
  // Stores a verified event the driver ignored, once per (marina, provider, event id). No
  // event or an empty id stores nothing; an unknown marina is store's kErrNotFound.
  void RecordIgnoredEvent(const Context& ctx, std::string_view provider_code,
                          std::string_view marina_id, const ext::PaymentEvent* event) const;

  // --- intents ---
  // Creates the next attempt of (purpose, object) inside the caller's transaction and links
  // its charges; the same attempt started twice gives the first one (no second audit).
  // kErrPaymentInFlight when a charge is held by a live intent.
  store::PaymentIntent NewIntentTx(const Context& ctx, store::Runner& tx,
                                   const store::MarinaScope& scope, const audit::Actor& actor,
                                   store::PaymentIntent intent, std::string_view object,
                                   std::vector<store::IntentChargeLink> links) const;
  // One status move; false when the intent was in another status.
  bool MoveIntent(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                  std::string_view intent_id, IntentMove move,
                  std::string_view failure_code = {}) const;

  // --- provider events ---
  // Stores the event once and applies it in the same transaction. kErrInvalidWebhookSignature
  // without an event id; kErrRetryLater when its intent is not visible yet (nothing is
  // stored: the provider delivers it again).
  void ApplyProviderEvent(const Context& ctx, std::string_view provider_code,
                          std::string_view marina_id, const ext::PaymentEvent* event) const;
  // `release`, when given, receives the id of an intent whose card hold must be released
  // once the transaction has committed (an authorisation for an intent no longer live).
  void ApplyTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
               std::string_view provider_code, const ext::PaymentEvent& event,
               std::string* release = nullptr) const;
  // (stored status, intent id)
  std::pair<std::string, std::string> DispatchTx(const Context& ctx, store::Runner& tx,
                                                 const store::MarinaScope& scope,
                                                 std::string_view provider_code,
                                                 const ext::PaymentEvent& event,
                                                 std::string* release) const;
  std::optional<store::PaymentIntent> IntentOfEvent(const Context& ctx, store::Runner& tx,
                                                    const store::MarinaScope& scope,
                                                    std::string_view provider_code,
                                                    const ext::PaymentEvent& event) const;
  void FailedTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                const audit::Actor& actor, const store::PaymentIntent& intent,
                std::string_view failure_code) const;
  void ExpiredTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                 const audit::Actor& actor, const store::PaymentIntent& intent) const;
  void RevertTransitTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                       std::string_view contract_id) const;
  std::pair<std::string, std::string> DisputeTx(const Context& ctx, store::Runner& tx,
                                                const store::MarinaScope& scope,
                                                std::string_view provider_code,
                                                const ext::PaymentEvent& event) const;

  // --- provider settings ---
  std::vector<ProviderInfo> ListProviders(const Context& ctx, const Principal& p,
                                          std::string_view marina) const;
  ProviderSettings GetProviderSettings(const Context& ctx, const Principal& p,
                                       std::string_view marina, std::string_view code) const;
  ProviderSettings UpdateProviderSettings(const Context& ctx, const Principal& p,
                                          std::string_view marina, std::string_view code,
                                          int64_t expected, const ProviderSettingsInput& in) const;
  ProviderTest TestProvider(const Context& ctx, const Principal& p, std::string_view marina,
                            std::string_view code) const;
  std::string WebhookURL(std::string_view code, std::string_view marina_id) const;
  // True when an enabled provider with credentials can open checkouts for the marina.
  bool ProviderEnabled(const Context& ctx, store::Runner& runner,
                       const store::MarinaScope& scope) const;
  // The driver and decrypted webhook secret for a webhook path. kErrWebhookSecretMissing
  // when the row has no secret; store's kErrNotFound for every other failure.
  std::pair<std::shared_ptr<ext::PaymentProvider>, std::string> WebhookProvider(
      const Context& ctx, std::string_view code, std::string_view marina_id) const;

  // The first enabled provider (ascending code) with credentials whose driver passes `test`;
  // kErrProviderDisabled when none.
  EnabledProvider FindEnabledProvider(const Context& ctx, store::Runner& runner,
                                      const store::MarinaScope& scope,
                                      bool (*test)(const ext::PaymentCapabilities&,
                                                   const store::PaymentProviderSettings&)) const;
  // As above, with a test that may also look at the driver itself.
  EnabledProvider FindEnabledProvider(
      const Context& ctx, store::Runner& runner, const store::MarinaScope& scope,
      const std::function<bool(ext::PaymentProvider&, const store::PaymentProviderSettings&)>&
          test) const;
  // The driver and row of a code, enabled or not: kErrProviderUnknown, store's kErrNotFound.
  EnabledProvider ProviderByCode(const Context& ctx, store::Runner& runner,
                                 const store::MarinaScope& scope, std::string_view code) const;
  // A context carrying the row's decrypted credentials; kErrProviderDisabled without a key
  // ring or credentials.
  Context WithCreds(const Context& ctx, const store::MarinaScope& scope,
                    const store::PaymentProviderSettings& row) const;

  // --- reminders (reminders.cpp, reminder_items.cpp) ---
  // The job: every live marina whose local hour reached its reminder hour gets today's run.
  // Returns the joined errors of the marinas that failed; the others go on.
  void RunReminders(const Context& ctx) const;
  // Today's run for the marina now (charges.manage), new or the one that already exists.
  store::ReminderRun RunNow(const Context& ctx, const Principal& p,
                            std::string_view marina_id) const;
  // One marina's run for today in its own transaction; a second start returns the first run.
  store::ReminderRun RunDayTx(const Context& ctx, const store::MarinaScope& scope,
                              std::string_view actor_type, std::string_view actor_id) const;
  // Records an item per pick and mails each (customer, level) group once, inside the caller's
  // transaction. The picks' charges are locked and read again first, unless `picks_current`
  // says they were read in this transaction on SQLite (which holds the write lock from its
  // start) with nothing written to them since.
  ReminderCounts QueueTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                         const audit::Actor& actor, std::string_view run_id,
                         calendar::Date today, const std::vector<ReminderPick>& picks,
                         bool picks_current = false) const;
  // The reminder mail of a customer's charges at a level: (request id, message id). Throws
  // "contract: customer email missing" before writing anything for a customer without address.
  // `reads`, when given, holds what the mails of one transaction share: the marina and its
  // zone are read into it by the first mail, and a customer read before is taken from it.
  struct MailReads {
    std::optional<store::Marina> marina;
    std::optional<std::shared_ptr<const calendar::Location>> zone;
    std::map<std::string, store::Customer, std::less<>> customers;
  };
  std::pair<std::string, std::string> ReminderMailTx(
      const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
      const audit::Actor& actor, std::string_view customer_id, std::string_view level,
      const std::vector<store::Charge>& charges, std::string_view dedupe_key,
      MailReads* reads = nullptr) const;
  // The arrears step of a run: work items for paid-up suspensions, then suspensions.
  int64_t ArrearsTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                    calendar::Date today, const ArrearsPolicy& policy) const;

  SendResult SendReminders(const Context& ctx, const Principal& p, std::string_view marina_id,
                           const std::vector<std::string>& charge_ids,
                           std::string_view level) const;
  store::Page<store::ReminderRun> ListRuns(const Context& ctx, const Principal& p,
                                           std::string_view marina_id, std::string_view cursor,
                                           int64_t limit) const;
  std::pair<store::ReminderRun, store::Page<ItemView>> GetRun(const Context& ctx,
                                                              const Principal& p,
                                                              std::string_view marina_id,
                                                              std::string_view run_id,
                                                              int64_t limit,
                                                              std::string_view cursor) const;
  // No permission check: callers do.
  store::Page<ItemView> ListItems(const Context& ctx, store::Runner& runner,
                                  const store::MarinaScope& scope, std::string_view cursor,
                                  const store::ReminderItemFilter& filter, int64_t limit) const;
  store::Page<ItemView> PendingApprovals(const Context& ctx, const Principal& p,
                                         std::string_view marina_id, std::string_view cursor,
                                         int64_t limit) const;
  // A final notice awaiting approval is mailed (approve) or dismissed, once:
  // kErrReminderItemDecided for every later decision.
  ItemView ApproveItem(const Context& ctx, const Principal& p, std::string_view marina_id,
                       std::string_view item_id) const;
  ItemView DismissItem(const Context& ctx, const Principal& p, std::string_view marina_id,
                       std::string_view item_id) const;

  // --- dunning exclusions (exclusions.cpp); each returns the marina's today beside ---
  std::pair<store::Page<store::DunningExclusion>, calendar::Date> ListExclusions(
      const Context& ctx, const Principal& p, std::string_view marina_id, bool active_only,
      std::string_view cursor, store::DunningExclusionFilter filter, int64_t limit) const;
  std::pair<store::DunningExclusion, calendar::Date> CreateExclusion(
      const Context& ctx, const Principal& p, std::string_view marina_id,
      const ExclusionInput& in) const;
  // kErrExclusionRemoved for an exclusion removed already.
  void RemoveExclusion(const Context& ctx, const Principal& p, std::string_view marina_id,
                       std::string_view id) const;

  // --- SEPA mandates (sepa.cpp) ---
  // Every mandate of the customer, newest first; store's kErrNotFound for a customer that is
  // no UUID or not of the marina.
  std::vector<store::SEPAMandate> ListMandates(const Context& ctx, const Principal& p,
                                               std::string_view marina_id,
                                               std::string_view customer_id) const;
  // A pending mandate and its "mandate_setup" intent are committed, then the provider opens the
  // setup session, then (with `send`) the customer is mailed the link. kErrProviderDisabled
  // without a SEPA-capable provider, kErrProviderUnknown for an unknown code, a ProviderError
  // when the provider refuses (intent and mandate failed).
  MandateSetup RequestMandate(const Context& ctx, const Principal& p, std::string_view marina_id,
                              std::string_view customer_id, bool send,
                              std::string_view provider_code) const;
  // kErrMandateClosed for a mandate already revoked or failed.
  store::SEPAMandate RevokeMandate(const Context& ctx, const Principal& p,
                                   std::string_view marina_id, std::string_view customer_id,
                                   std::string_view mandate_id) const;
  // Store's kErrNotFound unless the id is a UUID naming a customer of the marina.
  void CustomerExistsTx(const Context& ctx, store::Runner& runner,
                        const store::MarinaScope& scope, std::string_view customer_id) const;
  // Provider events of mandates, inside the event's transaction.
  void MandateActiveTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                       const audit::Actor& actor, const store::PaymentIntent& intent,
                       const ext::PaymentEvent& event) const;
  // "applied" or "ignored".
  std::string MandateRevokedTx(const Context& ctx, store::Runner& tx,
                               const store::MarinaScope& scope, const audit::Actor& actor,
                               std::string_view provider_code,
                               const ext::PaymentEvent& event) const;

  // The job: every marina with an enabled provider; a failing marina does not stop the others.
  void RunSEPACollect(const Context& ctx) const;
  // One marina's debits; the number of candidates handled without error. 0 without a
  // SEPA-capable provider.
  int64_t SEPACollectMarina(const Context& ctx, std::string_view marina_id) const;
  void CollectOne(const Context& ctx, const store::MarinaScope& scope,
                  const EnabledProvider& provider, const audit::Actor& actor,
                  const store::SEPACandidate& cand) const;

  // The marina's local date now (its zone, UTC when missing or unknown).
  calendar::Date TodayTx(const Context& ctx, store::Runner& runner,
                         const store::MarinaScope& scope) const;

  static bool NeedCheckout(const ext::PaymentCapabilities& c,
                           const store::PaymentProviderSettings& row);
  static bool NeedSEPA(const ext::PaymentCapabilities& c,
                       const store::PaymentProviderSettings& row);

  // --- payment requests and pay-link tokens (requests.cpp) ---
  // The link token of a request's generation: 52 base-32 characters. kErrKeyRingNotWired
  // without a key ring. The token is a secret: never logged, stored or audited.
  std::string TokenFor(std::string_view request_id, int64_t generation) const;
  // The token whose hash the request stores and its generation, searched over 0 ..
  // sent_count + 1; an empty token and sent_count + 2 when none matches.
  std::pair<std::string, int64_t> CurrentToken(const store::PaymentRequest& r) const;
  std::string PayURL(std::string_view slug, std::string_view token) const;
  // (slug, name) of the scope's marina.
  std::pair<std::string, std::string> MarinaSlug(const Context& ctx, store::Runner& r,
                                                 const store::MarinaScope& scope) const;
  // The charges of the ids (repeats taken once) by due date, then number; store's
  // kErrNotFound when one is missing or malformed.
  std::vector<store::Charge> OpenCharges(const Context& ctx, store::Runner& r,
                                         const store::MarinaScope& scope,
                                         std::vector<std::string> ids) const;
  // The single writer of requests: (request, token). kErrChargesNotOpen when a charge is of
  // another customer or has nothing left to pay; `amount` counts only without charges.
  std::pair<store::PaymentRequest, std::string> CreateRequestTx(
      const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
      const audit::Actor& actor, std::string_view customer_id, std::string_view source,
      const std::vector<store::Charge>& charges, int64_t amount, Time expires_at) const;
  void EmitRequest(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                   const store::PaymentRequest& r, std::string_view status,
                   int64_t charge_count) const;
  // The charge ledger's hook: an automatic request, mailed at once, for an issued charge.
  void RequestForChargeTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                          const audit::Actor& actor, const store::Charge& charge,
                          std::string_view key) const;
  RequestView CreateRequest(const Context& ctx, const Principal& p, std::string_view marina_id,
                            const CreateRequestInput& in) const;
  RequestView CreateRequestForTx(const Context& ctx, store::Runner& tx,
                                 const store::MarinaScope& scope, const audit::Actor& actor,
                                 std::string_view customer_id,
                                 const std::vector<std::string>& charge_ids,
                                 calendar::Date expires_on, bool send,
                                 std::string_view source) const;
  BulkResult CreateRequestsBulk(const Context& ctx, const Principal& p, std::string_view marina_id,
                                const std::vector<std::string>& charge_ids, bool send) const;
  // Closes the open requests over the charges whose charges are all settled.
  void MarkRequestsPaidTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                          const audit::Actor& actor,
                          const std::vector<std::string>& charge_ids) const;
  void CloseRequestPaidTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                          const audit::Actor& actor, const store::PaymentRequest& r,
                          int64_t charge_count) const;

  // --- request mails, views, sending and cancelling (request_views.cpp) ---
  // Queues the pay-link mail; empty without a mail service; contract's
  // kErrCustomerEmailMissing for a customer without e-mail.
  std::string RequestMailTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                            const store::PaymentRequest& r, std::string_view token,
                            const std::vector<store::Charge>& charges,
                            std::string_view key) const;
  std::map<std::string, std::string> MailValues(const Context& ctx, store::Runner& r,
                                                const store::MarinaScope& scope,
                                                std::string_view marina_name,
                                                std::string_view customer_name,
                                                const std::vector<store::Charge>& charges,
                                                int64_t amount) const;
  RequestPage ListRequests(const Context& ctx, const Principal& p, std::string_view marina_id,
                           std::string_view cursor, int64_t limit,
                           const store::PaymentRequestFilter& filter) const;
  // One view per request, in order, from two queries whatever their number.
  std::vector<RequestView> RequestViews(const Context& ctx, store::Runner& r,
                                        const store::MarinaScope& scope,
                                        std::vector<store::PaymentRequest> requests) const;
  RequestView GetRequest(const Context& ctx, const Principal& p, std::string_view marina_id,
                         std::string_view id) const;
  RequestView SendRequest(const Context& ctx, const Principal& p, std::string_view marina_id,
                          std::string_view id, int64_t expected, bool rotate) const;
  RequestView CancelRequest(const Context& ctx, const Principal& p, std::string_view marina_id,
                            std::string_view id, int64_t expected) const;
  CustomerContact ContactOf(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                            std::string_view customer_id) const;

  // --- checkout sessions and transit pay links (checkout.cpp) ---
  // Opens the provider's session for a committed intent; never inside a transaction.
  std::string StartCheckout(const Context& ctx, const store::MarinaScope& scope,
                            const CheckoutPlan& plan) const;
  RequestView CreateTransitLink(const Context& ctx, const Principal& p, std::string_view marina_id,
                                std::string_view contract_id, int64_t expected,
                                const TransitLinkInput& in) const;
  std::string TransitMailTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                            const store::PaymentRequest& r, std::string_view token,
                            const store::Contract& c) const;
  std::string OnlineTransitLinkTx(const Context& ctx, store::Runner& tx,
                                  const store::MarinaScope& scope,
                                  const OnlineTransitLinkInput& in) const;
  // (pay link, amount) over the customer's open charges among the ids, reusing an open
  // request over exactly those charges.
  std::pair<std::string, int64_t> BalanceLink(const Context& ctx, const store::MarinaScope& scope,
                                              std::string_view customer_id,
                                              const audit::Actor& actor,
                                              const std::vector<std::string>& charge_ids) const;
  std::pair<std::optional<store::PaymentRequest>, std::string> ReusableRequestTx(
      const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
      const audit::Actor& actor, std::string_view customer_id,
      const std::vector<store::Charge>& charges, Time expires_at) const;

  // --- the public pay page (pay_page.cpp); the token is the only credential ---
  // kErrLinkInvalid for every link that cannot be used, whatever the reason.
  std::pair<store::PaymentRequest, store::MarinaScope> Resolve(const Context& ctx,
                                                               std::string_view slug,
                                                               std::string_view token) const;
  std::optional<store::Contract> TransitOf(const Context& ctx, store::Runner& r,
                                           const store::MarinaScope& scope,
                                           const store::PaymentRequest& req) const;
  PayPage GetPayPage(const Context& ctx, std::string_view slug, std::string_view token) const;
  // (status, verifying)
  std::pair<std::string, bool> PayStatus(const Context& ctx, std::string_view slug,
                                         std::string_view token) const;
  // The address of the provider's checkout page.
  std::string StartPayCheckout(const Context& ctx, std::string_view slug, std::string_view token,
                               std::string_view method) const;

  // --- settlement of succeeded intents and late transit payments (settle_intent.cpp) ---
  std::pair<std::string, std::string> SucceededTx(const Context& ctx, store::Runner& tx,
                                                  const store::MarinaScope& scope,
                                                  const audit::Actor& actor,
                                                  const store::PaymentIntent& intent,
                                                  const ext::PaymentEvent& event) const;
  // A provider's success for this marina that names no intent of it: the money is recorded
  // as a payment without customer or matches (once per provider reference) and put on the
  // office's work list as an overpayment to match. ("ignored", "") for an event of another
  // marina or without an amount.
  std::pair<std::string, std::string> UnmatchedSuccessTx(const Context& ctx, store::Runner& tx,
                                                         const store::MarinaScope& scope,
                                                         const audit::Actor& actor,
                                                         std::string_view provider_code,
                                                         const ext::PaymentEvent& event) const;
  std::vector<std::string> IntentChargeIDs(const Context& ctx, store::Runner& tx,
                                           const store::MarinaScope& scope,
                                           const store::PaymentIntent& intent) const;
  // Oldest due first (then number) over the locked charges.
  std::vector<Match> PlanMatches(const Context& ctx, store::Runner& tx,
                                 const store::MarinaScope& scope, int64_t amount,
                                 const std::vector<std::string>& charge_ids) const;
  void LatePaymentTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                     const store::PaymentIntent& intent, const store::Contract& c,
                     int64_t amount) const;
  bool LateRecoveryTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                      const store::Contract& c) const;
  void UnconfirmableTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                       const store::PaymentIntent& intent, const store::Contract& c,
                       int64_t amount) const;
  bool OnlineLateRefund(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                        const store::PaymentIntent& intent) const;
  void RefundLateTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                    const store::PaymentIntent& intent, const store::Payment& payment) const;

  // --- provider refunds (refunds_provider.cpp) ---
  bool RefundSupported(const Context& ctx, const store::MarinaScope& scope,
                       std::string_view provider_code) const;
  // Sends a pending provider refund; failures are logged and left to the reconcile job.
  void SendRefund(const Context& ctx, const store::MarinaScope& scope,
                  std::string_view refund_id) const;
  // As SendRefund, throwing what failed.
  void SendRefundOrThrow(const Context& ctx, const store::MarinaScope& scope,
                         std::string_view refund_id) const;
  std::pair<std::string, std::string> RefundEventTx(const Context& ctx, store::Runner& tx,
                                                    const store::MarinaScope& scope,
                                                    const audit::Actor& actor,
                                                    std::string_view provider_code,
                                                    const ext::PaymentEvent& event) const;

  // --- online booking checkout, authorisation, capture and void (online_checkout.cpp) ---
  // The enabled checkout provider; kErrProviderDisabled when none.
  OnlineProvider OnlineCheckoutProvider(const Context& ctx, store::Runner& runner,
                                        const store::MarinaScope& scope) const;
  // Prepares the contract's transit intent inside the booking's transaction: a live intent of
  // the same provider, amount and capture mode is adopted, any other live one cancelled.
  // kErrProviderDisabled (also for manual capture without an authorising driver), a validation
  // error on `amount_cents`, kErrPaymentInFlight while an intent is authorised or processing.
  OnlineCheckout OnlineCheckoutTx(const Context& ctx, store::Runner& tx,
                                  const store::MarinaScope& scope,
                                  const OnlineCheckoutInput& in) const;
  // Opens the provider's page after the commit; an adopted intent's valid URL is reused.
  std::string StartOnlineCheckout(const Context& ctx, const store::MarinaScope& scope,
                                  const OnlineCheckout& checkout) const;
  // Provider events "authorized" and "authorization_voided", inside the event's transaction;
  // a repeated event changes nothing. An authorisation for an intent that was cancelled,
  // failed or expired meanwhile is stored on it and AuthorizedTx answers true: nobody will
  // capture it, so the caller releases it after the commit.
  bool AuthorizedTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                    const audit::Actor& actor, const store::PaymentIntent& intent,
                    const ext::PaymentEvent& event) const;
  void VoidedTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                const audit::Actor& actor, const store::PaymentIntent& intent) const;
  // Captures an authorised intent at its provider (key "capture:" + id), then stamps it. An
  // intent with nothing to capture succeeds without a call. A refusal with a provider code
  // raises the work item "capture_failed" and throws a ProviderError; other failures pass
  // unchanged with nothing stored. Store's kErrNotFound, kErrProviderUnknown,
  // kErrProviderDisabled.
  void CaptureIntent(const Context& ctx, const store::MarinaScope& scope,
                     std::string_view intent_id) const;
  // Releases an authorised intent (key "void:" + id), then stamps it voided; a failure passes
  // unchanged with nothing stored.
  void VoidIntent(const Context& ctx, const store::MarinaScope& scope,
                  std::string_view intent_id) const;
  // The job "bookings.capture": captures the approved authorisations and voids those of
  // cancelled or expired transits, walking each marina on from where its last run stopped.
  void RunAuthorizations(const Context& ctx) const;
  void SettleAuthorizations(const Context& ctx, const store::MarinaScope& scope) const;

  // --- rental deposits and rental charge links (rental_deposit.cpp) ---
  // Installs the handover's hooks, once at wiring; without them every hook call is skipped.
  void SetRentalDepositHooks(const RentalDepositHooks* hooks);
  // Whether an enabled provider can pre-authorise a deposit: false without error when none
  // can, the error for any other failure.
  bool PreauthAvailable(const Context& ctx, store::Runner& runner,
                        const store::MarinaScope& scope) const;
  // The first enabled provider (ascending code) that opens checkouts and can capture and void
  // authorisations; kErrProviderDisabled when none.
  EnabledProvider EnabledAuthorizer(const Context& ctx, store::Runner& runner,
                                    const store::MarinaScope& scope) const;
  // The deposit's intent for the booking `object_key` inside the caller's transaction: the
  // live one with the same terms, or the next attempt (older unauthorised ones cancelled).
  // kErrCustomerRequired, "amount_cents" "positive", kErrProviderDisabled, kErrPaymentInFlight
  // while an attempt is authorised or processing.
  store::PaymentIntent StartRentalDepositTx(const Context& ctx, store::Runner& tx,
                                            const store::MarinaScope& scope,
                                            const audit::Actor& actor,
                                            std::string_view object_key,
                                            std::string_view customer_id,
                                            int64_t amount_cents) const;
  // Opens (or reuses while valid) the provider's page where the renter authorises the deposit.
  // Store's kErrNotFound for anything but a rental deposit intent of the marina.
  RentalDepositAuthorization OpenRentalDeposit(const Context& ctx,
                                               const store::MarinaScope& scope,
                                               std::string_view intent_id) const;
  // Captures up to the authorised amount; 0 or less releases the authorisation. A refusal
  // leaves the intent authorised and uncaptured ("amount_cents" "above_authorised" for more
  // than authorised, a ProviderError when the provider names a code).
  void CaptureIntentAmount(const Context& ctx, const store::MarinaScope& scope,
                           std::string_view intent_id, int64_t amount_cents) const;
  // The settlement's part for a succeeded rental deposit: tells the handover what was taken.
  void RentalDepositCapturedTx(const Context& ctx, store::Runner& tx,
                               const store::MarinaScope& scope, const audit::Actor& actor,
                               const store::PaymentIntent& intent,
                               const ext::PaymentEvent& event) const;
  // A pay link over the customer's open charges among `charge_ids` (locked, other customers'
  // and settled ones dropped), reusing an open request over exactly those charges.
  // kErrCustomerRequired, kErrProviderDisabled, kErrChargesNotOpen, store's kErrNotFound.
  ChargeLink ChargeLinkTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                          const audit::Actor& actor, std::string_view customer_id,
                          const std::vector<std::string>& charge_ids) const;

  // --- reconcile and intent expiry jobs (reconcile.cpp) ---
  void RunReconcile(const Context& ctx) const;
  // The number of events applied.
  int64_t ReconcileMarina(const Context& ctx, std::string_view marina_id) const;
  void RunIntentsExpire(const Context& ctx) const;
  void ExpireMarina(const Context& ctx, std::string_view marina_id) const;

 private:
  // Tells the handover that a deposit's authorisation was released, inside the transaction
  // that stored the release; nothing for other intents or before the hooks are installed.
  void RentalDepositVoidedTx(const Context& ctx, store::Runner& tx,
                             const store::MarinaScope& scope, const audit::Actor& actor,
                             const store::PaymentIntent& intent) const;
  std::shared_ptr<ext::PaymentProvider> Driver(std::string_view code) const;
  void Audit(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
             const audit::Actor& actor, std::string_view action, std::string_view entity_type,
             std::string_view entity_id, std::string diff) const;
  ProviderSettings View(const store::PaymentProviderSettings& row) const;
  calendar::Date Today(const Context& ctx, store::Runner& r, const store::MarinaScope& scope) const;
  Time StartOfDay(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                  calendar::Date day) const;

  // The pay-link mail of a request to its customer, with `extra` values over the shared ones.
  std::string QueueLinkMailTx(const Context& ctx, store::Runner& tx,
                              const store::MarinaScope& scope, const store::PaymentRequest& r,
                              std::string_view token, const std::vector<store::Charge>& charges,
                              std::string_view key,
                              const std::map<std::string, std::string>& extra) const;

  Deps d_;
  std::atomic<const RentalDepositHooks*> rental_hooks_{nullptr};
  ItemView Decide(const Context& ctx, const Principal& p, std::string_view marina_id,
                  std::string_view item_id, bool approve) const;

};

}  // namespace vorlo::collect
