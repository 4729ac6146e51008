// Payment requests: a customer asked to pay an amount, as a rule the residuals of some of his
// charges, through a link whose token only the office's mail and the customer ever see; the
// store keeps the SHA-256 of the token. The links between a request and the charges it covers
// are written once, with the request. A request is open until it is closed once as paid,
// cancelled or expired; every change here re-tests that it is still open.
//
// Every function but PaymentRequestByTokenHash filters by the scope's marina first, runs inside
// the caller's transaction and keeps no state. Database errors pass unchanged: a duplicate
// token hash or a charge listed twice is the database's own unique violation.
//
//   InsertPaymentRequest(ctx, tx, scope, request, links);
//   PaymentRequest r = LockPaymentRequest(ctx, tx, scope, id);
//   if (!SetRequestStatus(ctx, tx, scope, r.id, "cancelled", r.version, now)) { ... closed ... }
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "store/db/runner.h"
#include "store/db/types.h"

namespace vorlo::store {

// A row of "payment_requests". Fields marked "empty is NULL" write their empty text or zero
// time as NULL and read NULL back as empty.
struct PaymentRequest {
  std::string id;
  std::string marina_id;
  std::string customer_id;
  std::string token_hash;  // SHA-256 of the link token, 64 lower-case hex digits
  int64_t amount_cents = 0;
  std::string currency = "EUR";
  std::string status = "open";    // "open", "paid", "cancelled", "expired"
  std::string source = "manual";  // "manual", "auto", "reminder", "transit"
  Time expires_at{};              // zero is NULL: no expiry
  Time sent_at{};                 // zero is NULL
  int64_t sent_count = 0;
  std::string last_message_id;  // empty is NULL
  Time paid_at{};               // zero is NULL
  Time cancelled_at{};          // zero is NULL
  std::string created_by_user_id;  // empty is NULL
  std::string created_by_actor;
  int64_t version = 1;
  Time created_at{};
  Time updated_at{};

  bool operator==(const PaymentRequest&) const = default;
};

// A row of "payment_request_charges": the part of a request that falls on one charge.
struct PaymentRequestCharge {
  std::string id;
  std::string marina_id;
  std::string request_id;
  std::string charge_id;
  int64_t amount_cents = 0;
  Time created_at{};

  bool operator==(const PaymentRequestCharge&) const = default;
};

// The filter of ListPaymentRequests; an empty text adds no condition.
struct PaymentRequestFilter {
  std::string status;
  std::string customer_id;
};

// Inserts the request, then its links in list order. Each link gets a new id, the scope's
// marina, the request's id and created_at (filled in `links` too). The first failing insert
// ends the call with its error unchanged; what was written stays in the caller's transaction.
void InsertPaymentRequest(const Context& ctx, Runner& runner, const MarinaScope& scope,
                          const PaymentRequest& request, std::vector<PaymentRequestCharge>& links);

// kErrNotFound for a malformed id (no statement) or none in the marina.
PaymentRequest GetPaymentRequest(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                 std::string_view id);
// As GetPaymentRequest, locked FOR UPDATE on PostgreSQL until the transaction ends; on SQLite
// the write transaction already excludes every other writer.
PaymentRequest LockPaymentRequest(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                  std::string_view id);
// The request of a link, in whatever marina, and the slug of that marina. Takes the hash only,
// never the token: anything but 64 lower-case hex digits is kErrNotFound without a statement,
// as is an unknown hash or a request of an archived marina.
std::pair<PaymentRequest, std::string> PaymentRequestByTokenHash(const Context& ctx,
                                                                 Runner& runner,
                                                                 std::string_view token_hash);
// One page, newest first; kErrInvalidCursor for a bad cursor (no statement).
Page<PaymentRequest> ListPaymentRequests(const Context& ctx, Runner& runner,
                                         const MarinaScope& scope,
                                         const PaymentRequestFilter& filter,
                                         std::string_view cursor, int64_t limit);
// The charge ids of each request, in the order given at creation; requests without links (or
// of another marina) are absent. One statement; none for an empty list.
std::map<std::string, std::vector<std::string>> RequestChargeIDs(
    const Context& ctx, Runner& runner, const MarinaScope& scope,
    const std::vector<std::string>& request_ids);

// Records a sending of the open request: sent_at, sent_count + 1, the row's amount, token hash
// and last message id, version + 1; at `expected` unless it is 0. kErrVersionMismatch when no
// row changed (closed, stale or missing). On success updates `request` in memory.
void UpdateRequestSent(const Context& ctx, Runner& runner, const MarinaScope& scope,
                       PaymentRequest& request, int64_t expected, Time now);
// Sets the amount of a still open request and, unless `expires_at` is zero, its expiry; the
// version stays. A request no longer open silently stays as it is.
void SetRequestAmount(const Context& ctx, Runner& runner, const MarinaScope& scope,
                      std::string_view id, int64_t amount_cents, Time expires_at, Time now);
// Closes an open request as "paid" (paid_at), "cancelled" (cancelled_at) or "expired", raising
// the version; at `expected` unless it is 0. False when it is no longer open, at another
// version or missing.
bool SetRequestStatus(const Context& ctx, Runner& runner, const MarinaScope& scope,
                      std::string_view id, std::string_view status, int64_t expected, Time now);
// The open requests whose expiry lies before `now`, by id, at most `max` of them.
std::vector<PaymentRequest> ExpiredOpenRequests(const Context& ctx, Runner& runner,
                                                const MarinaScope& scope, Time now, int64_t max);
// The open requests covering at least one of the charges, by id; empty list, no statement.
std::vector<PaymentRequest> OpenRequestsOfCharges(const Context& ctx, Runner& runner,
                                                  const MarinaScope& scope,
                                                  const std::vector<std::string>& charge_ids);

}  // namespace vorlo::store
