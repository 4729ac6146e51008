// Payment intents: one attempt to collect money through an online payment provider (a checkout
// for a payment request or a transit, a SEPA collection or mandate setup, a rental deposit's
// pre-authorisation), with the charges it pays. An intent in a live status ("created", "open",
// "processing") holds its charges through open links; a partial unique index allows one open
// link per charge, so two live intents never collect the same charge. The idempotency key
// (purpose ":" subject ":" attempt) and the provider references are unique as well, and these
// indexes, not reads, decide races between collectors.
//
// Every function filters by the scope's marina first, runs inside the caller's transaction
// and keeps no state. Status moves are compare-and-set on the status and answer false when the
// intent was not in an allowed status.
//
//   auto [intent, created] = InsertPaymentIntent(ctx, tx, scope, row, {{charge.id, 5000}});
//   if (!SetIntentStatus(ctx, tx, scope, intent.id, {"open"}, "succeeded", "", now)) { ... }
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "store/db/runner.h"
#include "store/db/types.h"
#include "store/refunds.h"

namespace vorlo::store {

// The live statuses, in their order: an intent in one of them holds its charges.
inline constexpr std::string_view kLiveIntentStatuses[] = {"created", "open", "processing"};

// A row of "payment_intents". Nullable texts and times write empty as NULL; an empty
// capture_method is written as "automatic".
struct PaymentIntent {
  std::string id;
  std::string marina_id;
  std::string purpose;  // "payment_request", "transit", "sepa_collect", "mandate_setup", ...
  std::string provider_code;
  std::string customer_id;
  int64_t amount_cents = 0;
  std::string currency = "EUR";
  std::string method;  // "card", "wallet", "sepa_debit"; empty when not chosen
  std::string request_id;
  std::string contract_id;
  std::string sepa_mandate_id;
  std::string provider_session_ref;
  std::string provider_payment_ref;
  std::string checkout_url;
  std::string status = "created";
  int64_t attempt = 1;
  std::string idempotency_key;  // purpose ":" subject id ":" attempt
  Time expires_at{};
  Time last_checked_at{};
  std::string failure_code;
  Time succeeded_at{};
  std::string capture_method = "automatic";  // or "manual"
  Time authorized_at{};
  Time captured_at{};
  Time voided_at{};
  std::string created_by_actor;
  int64_t version = 1;
  Time created_at{};
  Time updated_at{};

  bool operator==(const PaymentIntent&) const = default;
};

// A row of "payment_intent_charges": the part of a charge an intent collects.
struct PaymentIntentCharge {
  std::string id;
  std::string marina_id;
  std::string intent_id;
  std::string charge_id;
  int64_t amount_cents = 0;
  bool open_flag = true;
  Time created_at{};
  Time updated_at{};

  bool operator==(const PaymentIntentCharge&) const = default;
};

// A charge to link to a new intent, with the part of it the intent collects.
struct IntentChargeLink {
  std::string charge_id;
  int64_t amount_cents = 0;
};

// The provider's references to store on an intent; empty texts and the zero time are not given.
struct IntentRefs {
  std::string id;
  std::string session_ref;
  std::string payment_ref;
  std::string checkout_url;
  Time expires_at{};
  Time now{};
};

// An authorised manual-capture intent with its contract's status and the booking's approval.
struct AuthorizedIntent {
  PaymentIntent intent;
  std::string contract_status;
  Time approved_at{};  // zero without an approved online booking

  bool operator==(const AuthorizedIntent&) const = default;
};

// Inserts the intent and, when it was added, its links (open, with new ids and the intent's
// created_at) and returns it with true. When the marina already has the key, returns the
// stored intent with false and writes no link. kErrConflict when a link's charge is held by a
// live intent or listed twice (the intent row is then already written: the caller rolls
// back); kErrNotFound when the insert collided on another unique index (a provider reference)
// and no intent has the key.
std::pair<PaymentIntent, bool> InsertPaymentIntent(const Context& ctx, Runner& runner,
                                                   const MarinaScope& scope,
                                                   const PaymentIntent& intent,
                                                   std::vector<IntentChargeLink> links);
// kErrNotFound for a malformed id (no statement) or none in the marina. LockPaymentIntent
// holds the row until the transaction ends (FOR UPDATE on PostgreSQL).
PaymentIntent GetPaymentIntent(const Context& ctx, Runner& runner, const MarinaScope& scope,
                               std::string_view id);
PaymentIntent LockPaymentIntent(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                std::string_view id);
// The intent of the marina holding the session reference, else the payment reference (empty
// references are skipped); empty when neither is held (no statement for two empty ones).
std::string IntentIDByRef(const Context& ctx, Runner& runner, const MarinaScope& scope,
                          std::string_view provider_code, std::string_view session_ref,
                          std::string_view payment_ref);
// Whether an intent of another marina holds either reference; false without a statement for
// two empty ones.
bool IntentRefExistsElsewhere(const Context& ctx, Runner& runner, const MarinaScope& scope,
                              std::string_view provider_code, std::string_view session_ref,
                              std::string_view payment_ref);
// The intent's links by id, open and closed.
std::vector<PaymentIntentCharge> IntentCharges(const Context& ctx, Runner& runner,
                                               const MarinaScope& scope,
                                               std::string_view intent_id);
// Stores the given references (a stored session or payment reference stays; the checkout URL
// and expiry are replaced), moves "created" to "open" and raises the version, whatever the
// status. kErrConflict when a reference is held by another intent; a missing intent is no
// error.
void SetIntentRefs(const Context& ctx, Runner& runner, const MarinaScope& scope,
                   const IntentRefs& refs);
// Stores the payment reference on an intent that has none (no version change). An empty
// reference, an intent that has one, or a reference held by another intent change nothing
// and are no error.
void SetIntentPaymentRef(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         std::string_view intent_id, std::string_view payment_ref, Time now);
// Moves the intent from one of `allowed` to `status` (version + 1; a non-empty failure code is
// stored; "succeeded" sets succeeded_at) and, when the new status is not live, closes its
// links. False when the intent was not in an allowed status.
bool SetIntentStatus(const Context& ctx, Runner& runner, const MarinaScope& scope,
                     std::string_view intent_id, const std::vector<std::string>& allowed,
                     std::string_view status, std::string_view failure_code, Time now);
// Stamps last_checked_at only.
void TouchIntentChecked(const Context& ctx, Runner& runner, const MarinaScope& scope,
                        std::string_view intent_id, Time now);
// Open and processing intents created before the cut-off, least recently checked first
// (never checked first), then by id.
std::vector<PaymentIntent> IntentsToReconcile(const Context& ctx, Runner& runner,
                                              const MarinaScope& scope, int64_t limit,
                                              Time cutoff);
// Created and open intents whose expiry lies before now, by id.
std::vector<PaymentIntent> ExpiredOpenIntents(const Context& ctx, Runner& runner,
                                              const MarinaScope& scope, int64_t limit, Time now);
// The live intents, narrowed by each non-empty argument, by id.
std::vector<PaymentIntent> LiveIntentsOf(const Context& ctx, Runner& runner,
                                         const MarinaScope& scope, std::string_view request_id,
                                         std::string_view contract_id,
                                         std::string_view purpose);
// How many intents have a key that begins with `prefix` (wildcards in it are literal).
int64_t CountIntents(const Context& ctx, Runner& runner, const MarinaScope& scope,
                     std::string_view prefix);
// Every intent of the payment request, newest first.
std::vector<PaymentIntent> IntentsOfRequest(const Context& ctx, Runner& runner,
                                            const MarinaScope& scope,
                                            std::string_view request_id);
// Sets the method of a "created" intent (no version change); others are left alone.
void SetIntentMethod(const Context& ctx, Runner& runner, const MarinaScope& scope,
                     std::string_view intent_id, std::string_view method, Time now);
// The ids of the payments the intent produced, ascending.
std::vector<std::string> PaymentIDsOfIntent(const Context& ctx, Runner& runner,
                                            const MarinaScope& scope,
                                            std::string_view intent_id);
// Pending provider refunds by id, of one payment when given and created before the cut-off
// when it is not zero.
std::vector<Refund> PendingProviderRefunds(const Context& ctx, Runner& runner,
                                           const MarinaScope& scope, int64_t limit,
                                           std::string_view payment_id, Time cutoff);
// The marina's pending provider refunds created before the cut-off, by id from after
// `after_id`, going round to the oldest when the newest is reached (up to `after_id`): a walk
// whose position moves on never stalls behind refunds that keep failing. An empty or malformed
// position starts from the oldest.
std::vector<Refund> PendingProviderRefundsAfter(const Context& ctx, Runner& runner,
                                                const MarinaScope& scope, int64_t limit,
                                                Time cutoff, std::string_view after_id);

// Manual capture: the authorisation, capture and release of a pre-authorised intent, each
// recorded at most once. MarkIntentAuthorized moves a live, not yet authorised intent to
// "processing" (storing a non-empty payment reference); MarkIntentVoided records the release
// and cancels a live intent (other statuses stay); both raise the version and answer whether
// the intent changed. MarkIntentCaptured records the capture time only.
bool MarkIntentAuthorized(const Context& ctx, Runner& runner, const MarinaScope& scope,
                          std::string_view intent_id, std::string_view payment_ref, Time now);
// Records an authorisation that came for an intent already cancelled, failed or expired
// (storing a non-empty payment reference; the status stays), so that its release is owed and
// found; answers whether the intent changed.
bool MarkEndedIntentAuthorized(const Context& ctx, Runner& runner, const MarinaScope& scope,
                               std::string_view intent_id, std::string_view payment_ref,
                               Time now);
void MarkIntentCaptured(const Context& ctx, Runner& runner, const MarinaScope& scope,
                        std::string_view intent_id, Time now);
bool MarkIntentVoided(const Context& ctx, Runner& runner, const MarinaScope& scope,
                      std::string_view intent_id, Time now);
// Authorised intents neither captured, voided nor succeeded whose contract was approved while
// awaiting approval, or was cancelled or expired, or that were themselves cancelled, failed or
// expired, by id.
std::vector<AuthorizedIntent> AuthorizedIntentsPending(const Context& ctx, Runner& runner,
                                                       const MarinaScope& scope, int64_t limit);
// As AuthorizedIntentsPending, from after `after_id` and going round to the lowest id when the
// highest is reached (up to `after_id`), so that intents whose settling keeps failing do not hold
// back later ones. An empty or malformed position starts from the lowest.
std::vector<AuthorizedIntent> AuthorizedIntentsPendingAfter(const Context& ctx, Runner& runner,
                                                            const MarinaScope& scope,
                                                            int64_t limit,
                                                            std::string_view after_id);
// The contract's newest live transit intent, or its newest whatever the status; kErrNotFound
// when none.
PaymentIntent LiveTransitIntent(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                std::string_view contract_id);
PaymentIntent LatestTransitIntent(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                  std::string_view contract_id);

}  // namespace vorlo::store
