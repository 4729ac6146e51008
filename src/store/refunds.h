// Refunds: money paid back against a payment (a refund) or paid out without one (a payout, such
// as the owners' share of a management mandate). A manual refund and a payout are inserted
// succeeded; a provider refund is inserted pending and finished once. A refund counts in its
// payment's refunded_cents while pending or succeeded; the payments ledger moves that counter
// (AddPaymentRefunded) in the same transaction.
//
// Every function filters by the scope's marina first, runs inside the caller's transaction
// and keeps no state. Refunds are never deleted.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "calendar/date.h"
#include "store/db/runner.h"
#include "store/db/types.h"

namespace vorlo::store {

// A row of "refunds". Every nullable column writes its empty text or zero time as NULL.
struct Refund {
  std::string id;
  std::string marina_id;
  std::string number;      // "R2026-000007"
  std::string payment_id;  // empty is NULL: a payout
  std::string kind;        // "refund", "payout"
  std::string method;
  std::string source;      // "manual", "provider"
  std::string provider_code;
  std::string provider_ref;
  std::string intent_id;
  std::string status;  // "pending", "succeeded", "failed"
  int64_t amount_cents = 0;
  std::string reason;
  calendar::Date business_date;
  std::string cash_session_id;
  std::string mandate_id;
  std::string customer_id;
  std::string failure_code;
  Time completed_at{};
  std::string idempotency_key;
  std::string recorded_by_user_id;
  std::string recorded_by_actor;
  int64_t version = 1;
  Time created_at{};
  Time updated_at{};

  bool operator==(const Refund&) const = default;
};

// The filter of ListRefunds and AllRefunds; empty fields add no condition.
struct RefundFilter {
  std::string payment_id;
  std::string status;
  std::string kind;
  std::string customer_id;
  std::string mandate_id;
  std::string session_id;
  calendar::Date from;  // business date on or after
  calendar::Date to;    // business date on or before
};

// The column list of "refunds" and its scanner, for the other payment store files.
extern const Columns kRefundColumns;
Refund ScanRefund(const Row& r);

// Inserts the row as filled; database errors (duplicates, a refund without a payment or a
// payout with one) pass unchanged.
void InsertRefund(const Context& ctx, Runner& runner, const Refund& r);
// Ends a pending refund with `status`, completed_at and updated_at now, version + 1; a given
// provider reference fills only an empty one, a given failure code is stored. False when the
// refund is missing or no longer pending.
bool FinishRefund(const Context& ctx, Runner& runner, const MarinaScope& scope,
                  std::string_view id, std::string_view status, std::string_view provider_ref,
                  std::string_view failure_code, Time now);

// kErrNotFound for a malformed id (no statement) or none in the marina. LockRefund also
// holds the row until the transaction ends (FOR UPDATE on PostgreSQL; SQLite's write
// transaction already excludes other writers).
Refund GetRefund(const Context& ctx, Runner& runner, const MarinaScope& scope,
                 std::string_view id);
Refund LockRefund(const Context& ctx, Runner& runner, const MarinaScope& scope,
                  std::string_view id);
// kErrNotFound when none.
Refund RefundByIdempotencyKey(const Context& ctx, Runner& runner, const MarinaScope& scope,
                              std::string_view key);
// One page, newest first; kErrInvalidCursor for a bad cursor (no statement).
Page<Refund> ListRefunds(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         const RefundFilter& filter, std::string_view cursor, int64_t limit);
// Every matching refund by business_date, id.
std::vector<Refund> AllRefunds(const Context& ctx, Runner& runner, const MarinaScope& scope,
                               const RefundFilter& filter);
// The refunds of the payments by created_at, id; none for an empty list (no statement).
std::vector<Refund> RefundsOfPayments(const Context& ctx, Runner& runner,
                                      const MarinaScope& scope,
                                      const std::vector<std::string>& payment_ids);

}  // namespace vorlo::store
