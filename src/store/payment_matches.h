// Payment matches: the insert-only record of which part of which payment settles which charge,
// with its partial reversals, and the charge reads and writes the payments ledger makes around
// a match. A stored match only ever grows its reversed part (a guard trigger refuses every
// other change with "insert_only", which reaches callers unmapped).
//
// The ledger keeps, in one transaction per operation: a charge's paid amount equals the sum of
// its match rows (reversal rows negative), a payment's allocated amount the same over its rows,
// and a match's reversed part minus the sum of its reversal rows. It locks the payment, then
// the charges in id order (LockPayment, LockChargesSorted), before it calls the guarded
// updates here, which re-test their limits on the row they change all the same.
//
//   if (!AddMatchReversed(ctx, tx, scope, match.id, 3000)) { ... beyond the match ... }
//   auto [status, paid, ok] = AddChargePaid(ctx, tx, scope, charge.id, -3000, now);
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "store/charges.h"
#include "store/db/runner.h"
#include "store/db/types.h"

namespace vorlo::store {

// A row of "payment_matches": a match (amount above 0) or a reversal row (amount below 0,
// naming the match it reverses).
struct PaymentMatch {
  std::string id;
  std::string marina_id;
  std::string payment_id;
  std::string charge_id;
  int64_t amount_cents = 0;
  std::string reverses_match_id;  // empty is NULL
  int64_t reversed_cents = 0;     // on a match: reversed so far; 0 on reversal rows
  std::string created_by_user_id;  // empty is NULL
  std::string created_by_actor;
  Time created_at{};

  bool operator==(const PaymentMatch&) const = default;
};

// The sums of a charge's lines of one VAT rate and nature.
struct ChargeVATBucket {
  std::string charge_id;
  int64_t vat_rate_bp = 0;
  std::string vat_nature;  // empty when the lines have none
  int64_t net = 0;
  int64_t vat = 0;
  int64_t gross = 0;

  bool operator==(const ChargeVATBucket&) const = default;
};

// A match of a charge with its payment's number, for the charge's detail.
struct ChargeMatchRow {
  std::string id;
  std::string payment_id;
  std::string payment_number;
  int64_t amount_cents = 0;  // negative on a reversal row
  std::string reverses_match_id;
  Time created_at{};

  bool operator==(const ChargeMatchRow&) const = default;
};

// The outcome of AddChargePaid: the charge's new status and paid amount when `ok`.
struct ChargePaidResult {
  std::string payment_status;
  int64_t paid_amount_cents = 0;
  bool ok = false;
};

// Writes -----------------------------------------------------------------------------------

// Inserts the row as filled; database errors (foreign keys, a zero amount) pass unchanged.
void InsertPaymentMatch(const Context& ctx, Runner& runner, const PaymentMatch& m);
// Inserts the matches as InsertPaymentMatch does, in multi-row statements of at most 1,000
// rows each; none for an empty list.
void InsertPaymentMatches(const Context& ctx, Runner& runner,
                          const std::vector<PaymentMatch>& matches);
// Grows the reversed part of a positive match by `amount` (above 0) while it stays within the
// match; returns the new reversed part and true, or 0 and false (a reversal row, a missing
// match, an amount of 0 or less, or one beyond the match).
std::pair<int64_t, bool> AddMatchReversed(const Context& ctx, Runner& runner,
                                          const MarinaScope& scope, std::string_view match_id,
                                          int64_t amount);
// Moves a positive charge's paid amount by `delta` and sets its payment status from paid +
// credited ("paid" at the total, "open" at 0, else "partially_paid"); raises the version.
// Refused (ok false, nothing written) for a missing, cancelled or credit charge, an amount that
// would over-settle it or bring the paid amount below 0, and a positive amount on a paid one.
ChargePaidResult AddChargePaid(const Context& ctx, Runner& runner, const MarinaScope& scope,
                               std::string_view charge_id, int64_t delta, Time now);
// One charge's move for AddChargesPaid.
struct ChargePaidDelta {
  std::string charge_id;
  int64_t delta = 0;
};
// AddChargePaid for many charges, each named once, in one statement per 500 of them (a
// charge named twice would move once). The outcomes by charge id: a charge refused, missing
// or malformed is absent.
std::map<std::string, ChargePaidResult, std::less<>> AddChargesPaid(
    const Context& ctx, Runner& runner, const MarinaScope& scope,
    const std::vector<ChargePaidDelta>& deltas, Time now);

// Reads ------------------------------------------------------------------------------------

// kErrNotFound for a malformed id (no statement) or none in the marina.
PaymentMatch GetPaymentMatch(const Context& ctx, Runner& runner, const MarinaScope& scope,
                             std::string_view id);
// Every row of the payments, or of the charges, by created_at, id; none for an empty list
// (no statement).
std::vector<PaymentMatch> MatchesOfPayments(const Context& ctx, Runner& runner,
                                            const MarinaScope& scope,
                                            const std::vector<std::string>& payment_ids);
std::vector<PaymentMatch> MatchesOfCharges(const Context& ctx, Runner& runner,
                                           const MarinaScope& scope,
                                           const std::vector<std::string>& charge_ids);
// The charges' line sums per VAT rate and nature, each charge's buckets by rate, then nature.
std::map<std::string, std::vector<ChargeVATBucket>> ChargeVATBuckets(
    const Context& ctx, Runner& runner, const MarinaScope& scope,
    const std::vector<std::string>& charge_ids);
// The charges among the ids, in no set order; kErrNotFound for the whole call when one id is
// malformed (no statement); ids without a charge are simply missing.
std::vector<Charge> LedgerChargesByIDs(const Context& ctx, Runner& runner,
                                       const MarinaScope& scope,
                                       const std::vector<std::string>& charge_ids);
// Charge id → number of the listed charges.
std::map<std::string, std::string> LedgerChargeNumbers(const Context& ctx, Runner& runner,
                                                       const MarinaScope& scope,
                                                       const std::vector<std::string>& charge_ids);
// The contract's positive open or partly paid charges, by due_on, number.
std::vector<Charge> LedgerOpenChargesOfContract(const Context& ctx, Runner& runner,
                                                const MarinaScope& scope,
                                                std::string_view contract_id);
// kErrNotFound for a malformed id (no statement) or none in the marina.
Charge LedgerCharge(const Context& ctx, Runner& runner, const MarinaScope& scope,
                    std::string_view charge_id);
// The item of the marina's origin key; kErrNotFound when it has none.
std::string LedgerOriginItemID(const Context& ctx, Runner& runner, const MarinaScope& scope,
                               std::string_view origin_key);

// Whether the charge has any match row (reversal rows count).
bool HasMatches(const Context& ctx, Runner& runner, const MarinaScope& scope,
                std::string_view charge_id);
// The charge's match rows with their payments' numbers, by created_at, id.
std::vector<ChargeMatchRow> ChargeMatches(const Context& ctx, Runner& runner,
                                          const MarinaScope& scope, std::string_view charge_id);
// Payment id → the numbers of the charges it still settles (rows of a charge netting to 0
// leave it out), ascending; malformed ids are dropped, batches of 500 ids per statement.
std::map<std::string, std::vector<std::string>> MatchedChargeNumbers(
    const Context& ctx, Runner& runner, const MarinaScope& scope,
    const std::vector<std::string>& payment_ids);

}  // namespace vorlo::store
