// Payments: money a customer or counterparty handed over (payments proper, deposits and credit
// notes), the gap-free yearly ledger numbers of payments and refunds, the two guarded counters
// that say how much of a payment is matched to charges or refunded, the customers' credit
// totals, and the small follow-up updates that recording or reversing a payment makes on
// instalments and releases.
//
// Every function filters by the scope's marina first, runs inside the caller's transaction
// (never beginning or ending one, so a rollback also gives a ledger number back) and keeps no
// state. A payment is inserted once, complete, and never deleted; afterwards only its two
// counters and its VAT split change. The counters move only under guards re-tested on the row
// they change, backed by the table's checks, so no two writers push a payment past its amount.
//
//   int64_t n = NextLedgerNumber(ctx, tx, scope, 2026, "payment");   // "P2026-000042"
//   InsertPayment(ctx, tx, payment);
//   if (!AddPaymentAllocated(ctx, tx, scope, payment.id, 5000, now)) { ... over-allocated ... }
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/time.h"
#include "calendar/date.h"
#include "store/billing_settings.h"
#include "store/db/runner.h"
#include "store/db/types.h"

namespace vorlo::store {

// A sum of money columns that does not fit in 64-bit cents.
inline constexpr Sentinel kErrSumOutOfRange{"store: sum out of range"};

// A row of "payments". Fields marked "empty is NULL" write their empty text or zero time as
// NULL and read NULL back as empty.
struct Payment {
  std::string id;
  std::string marina_id;
  std::string number;       // "P2026-000042"
  std::string customer_id;  // empty is NULL: a walk-in counter sale
  std::string kind;         // "payment", "deposit", "credit"
  std::string method;       // "cash", "card_pos", "bank_transfer", ..., "credit_note"
  std::string source;       // "manual", "provider", "backfill", "adjustment", ...
  std::string provider_code;         // empty is NULL
  std::string provider_ref;          // empty is NULL
  std::string intent_id;             // empty is NULL
  std::string adjustment_charge_id;  // empty is NULL
  std::string release_id;            // empty is NULL
  std::string mandate_id;            // empty is NULL
  int64_t amount_cents = 0;          // above 0
  int64_t allocated_cents = 0;       // the sum of the payment's match rows
  int64_t refunded_cents = 0;        // its pending and succeeded refunds
  int64_t fee_cents = 0;
  std::string currency = "EUR";
  calendar::Date received_on;
  std::string cash_session_id;  // empty is NULL
  JSON vat_split;               // [] when never split
  std::string reference_enc;    // sealed under "payment-ref:" + id; empty is NULL
  std::string notes;
  std::string idempotency_key;   // empty is NULL
  std::string idempotency_hash;  // empty is NULL
  std::string recorded_by_user_id;  // empty is NULL
  std::string recorded_by_actor;
  int64_t version = 1;
  Time created_at{};
  Time updated_at{};

  // What is still the customer's: the amount less what is matched and refunded.
  int64_t UnallocatedCents() const { return amount_cents - allocated_cents - refunded_cents; }

  bool operator==(const Payment&) const = default;
};

// The filter of ListPayments and AllPayments; empty fields add no condition.
struct PaymentFilter {
  std::string method;
  std::string kind;
  std::string source;
  std::string customer_id;
  calendar::Date from;  // received on or after
  calendar::Date to;    // received on or before
  bool unallocated = false;  // only payments with a remainder above 0
  std::string session_id;
  std::string mandate_id;
};

// The remainders a customer still holds: of payments and credits, and of deposits.
struct CustomerCreditTotals {
  std::string customer_id;
  int64_t credit_cents = 0;
  int64_t deposits_cents = 0;

  bool operator==(const CustomerCreditTotals&) const = default;
};

// One money movement of the payments export file: a payment or a refund.
struct PaymentExportRow {
  std::string kind;          // "payment" or "refund"
  std::string id;
  std::string number;
  std::string payment_kind;  // "payment", "deposit", "refund", "payout"
  std::string method;
  std::string source;
  std::string provider_code;
  std::string provider_ref;
  calendar::Date day;  // received on, or the refund's business date
  int64_t amount_cents = 0;
  int64_t fee_cents = 0;  // 0 for refunds
  std::string customer_id;
  std::string status;  // empty for payments

  bool operator==(const PaymentExportRow&) const = default;
};

// The column list of "payments" and its scanner, for the other payment store files.
extern const Columns kPaymentColumns;
Payment ScanPayment(const Row& r, size_t at = 0);
// Reads a SUM of cents as 64-bit; kErrSumOutOfRange when the engine's sum does not fit (a
// wide numeric on PostgreSQL, SQLite's integer overflow), never a wrapped value.
int64_t ReadCentsSum(const Row& r, size_t i);
// Runs a query of money sums. SQLite stops a SUM that leaves 64 bits with its own "integer
// overflow" error, which is told apart here so both engines answer kErrSumOutOfRange.
void QueryCentsSums(const Context& ctx, Runner& runner, const Statement& s, const RowFunc& fn);

// Numbers ----------------------------------------------------------------------------------

// The next number of the "payment" or "refund" series in the year (1 for the first of every
// year), counted in the caller's transaction, which holds the counter row until it ends: a
// rollback gives the number back. Errors are "billing sequence seed: <cause>" and "billing
// sequence next: <cause>". Callers format "P"/"R" + "%04d-%06d".
int64_t NextLedgerNumber(const Context& ctx, Runner& runner, const MarinaScope& scope, int year,
                         std::string_view series);

// Writes -----------------------------------------------------------------------------------

// Inserts the row as filled; an empty vat_split is first set to "[]" (also in `p`). Database
// errors (a duplicate number, key or provider reference, a failed check) pass unchanged.
void InsertPayment(const Context& ctx, Runner& runner, Payment& p);
// Moves allocated_cents by `delta` (negative for a reversal) while allocated + refunded stays
// within the amount and allocated at 0 or above; raises the version. False, with the row
// untouched, when the payment is missing or a guard fails.
bool AddPaymentAllocated(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         std::string_view payment_id, int64_t delta, Time now);
// The same on refunded_cents.
bool AddPaymentRefunded(const Context& ctx, Runner& runner, const MarinaScope& scope,
                        std::string_view payment_id, int64_t delta, Time now);
// Replaces the VAT split alone (no version, no updated_at); a missing row is no error. The
// split must be a JSON array text.
void SetPaymentVATSplit(const Context& ctx, Runner& runner, const MarinaScope& scope,
                        std::string_view payment_id, const JSON& split);

// Moves a contract instalment (FollowInstallment) or a holder instalment
// (FollowHolderInstallment) in one of `allowed` statuses to `status` and clears its settlement;
// false when it is missing or in another status.
bool FollowInstallment(const Context& ctx, Runner& runner, const MarinaScope& scope,
                       std::string_view installment_id, const std::vector<std::string>& allowed,
                       std::string_view status, Time now);
bool FollowHolderInstallment(const Context& ctx, Runner& runner, const MarinaScope& scope,
                             std::string_view installment_id,
                             const std::vector<std::string>& allowed, std::string_view status,
                             Time now);
// Marks an issued, scheduled or partly paid contract instalment paid with its settlement;
// `expected` 0 compares no version. False when the guard does not hold.
bool PayInstallment(const Context& ctx, Runner& runner, const MarinaScope& scope,
                    std::string_view installment_id, std::string_view settlement_source,
                    std::string_view settlement_method, std::string_view ref_enc,
                    calendar::Date settled_on, Time settled_at, std::string_view user_id,
                    int64_t expected);
// Adds `amount` (unbounded) to the credit of a resold release whose contract belongs to the
// customer (as customer or billing customer). False for malformed ids (no statement) or when
// the release does not qualify.
bool AddReleaseCredit(const Context& ctx, Runner& runner, const MarinaScope& scope,
                      int64_t amount, std::string_view release_id, std::string_view customer_id,
                      Time now);

// Reads ------------------------------------------------------------------------------------

// kErrNotFound for a malformed id (no statement) or none in the marina.
Payment GetPayment(const Context& ctx, Runner& runner, const MarinaScope& scope,
                   std::string_view id);
// The payments among the ids in one statement, in no set order; none for an empty list
// (no statement).
std::vector<Payment> PaymentsByIDs(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                   const std::vector<std::string>& ids);
// kErrNotFound when none.
Payment PaymentByIdempotencyKey(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                std::string_view key);
Payment PaymentByProviderRef(const Context& ctx, Runner& runner, const MarinaScope& scope,
                             std::string_view provider_code, std::string_view provider_ref);
// One page, newest first; kErrInvalidCursor for a bad cursor (no statement).
Page<Payment> ListPayments(const Context& ctx, Runner& runner, const MarinaScope& scope,
                           const PaymentFilter& filter, std::string_view cursor, int64_t limit);
// Every matching payment by received_on, id.
std::vector<Payment> AllPayments(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                 const PaymentFilter& filter);
// The customer's payments of the kinds with a remainder, by received_on, number.
std::vector<Payment> UnallocatedPayments(const Context& ctx, Runner& runner,
                                         const MarinaScope& scope, std::string_view customer_id,
                                         const std::vector<std::string>& kinds);
// Credit totals per customer with payments: of every customer when `customer_ids` is absent,
// of the listed ones otherwise (an empty list gives an empty map without a statement).
// kErrSumOutOfRange when a total does not fit in 64 bits.
std::map<std::string, CustomerCreditTotals> CreditsOfCustomers(
    const Context& ctx, Runner& runner, const MarinaScope& scope,
    const std::optional<std::vector<std::string>>& customer_ids);
// The totals of one customer; 0 and 0 when it has no payments.
CustomerCreditTotals CreditOf(const Context& ctx, Runner& runner, const MarinaScope& scope,
                              std::string_view customer_id);
// The customers that still hold a remainder, by customer id; kErrInvalidCursor for a bad
// cursor, kErrSumOutOfRange as above.
Page<CustomerCreditTotals> CustomersWithCredit(const Context& ctx, Runner& runner,
                                               const MarinaScope& scope, std::string_view cursor,
                                               int64_t limit);
// The marina's billing settings row; kErrNotFound when it never saved one.
BillingSettings LedgerBillingSettings(const Context& ctx, Runner& runner,
                                      const MarinaScope& scope);

// The money movements between the two days (inclusive) for the payments file: payments other
// than credit notes by received_on, number, then refunds other than failed ones by
// business_date, number; each query reads at most `limit` rows; `method` filters both when
// set.
std::vector<PaymentExportRow> PaymentsForExport(const Context& ctx, Runner& runner,
                                                const MarinaScope& scope, int64_t limit,
                                                calendar::Date from, calendar::Date to,
                                                std::string_view method);
// What the owners already received under a management mandate: its mandate payments plus its
// payouts that did not fail.
int64_t MandateSettledCents(const Context& ctx, Runner& runner, const MarinaScope& scope,
                            std::string_view mandate_id);

}  // namespace vorlo::store
