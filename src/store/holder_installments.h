// Holder instalments: what the holders of berth rights owe the marina (management-fee
// instalments, common-charge advances and balances, takeover fees). Each moves from
// scheduled to issued, partially paid or paid, or to cancelled, by single conditional
// statements, so two transactions racing on one instalment cannot both move it. Every
// function filters by the scope's marina first and runs inside the caller's transaction.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "calendar/date.h"
#include "store/db/runner.h"
#include "store/db/types.h"

namespace vorlo::store {

struct HolderInstallment {
  std::string id;
  std::string marina_id;
  std::string source_type;  // "management_fee", "common_advance", "common_balance", "transfer_fee"
  std::string source_id;
  std::string run_id;    // empty is NULL
  std::string right_id;  // empty is NULL
  std::string customer_id;
  int64_t seq = 0;
  std::string kind;  // "installment", "credit"
  calendar::Date issue_on;
  calendar::Date due_on;
  int64_t amount_cents = 0;  // negative only for a common-balance credit
  std::string status;  // "scheduled", "issued", "partially_paid", "paid", "cancelled"
  Time issued_at{};                // zero is NULL
  Time overdue_notified_at{};      // zero is NULL
  std::string charge_id;           // empty is NULL
  std::string settlement_source;   // "manual", "payment"; empty is NULL
  std::string settlement_method;   // empty is NULL
  std::string settlement_ref_enc;  // sealed by the caller; empty is NULL
  calendar::Date settled_on;       // zero is NULL
  Time settled_at{};               // zero is NULL
  std::string settled_by_user_id;  // empty is NULL
  Time cancelled_at{};             // zero is NULL
  int64_t version = 1;
  Time created_at{};
  Time updated_at{};

  bool operator==(const HolderInstallment&) const = default;
};

// Empty fields add no condition. Status "overdue" keeps the issued and partly paid
// instalments due before `today`.
struct HolderInstallmentFilter {
  calendar::Date from;
  calendar::Date to;
  std::string status;
  calendar::Date today;
  std::string customer_id;
  std::string right_id;
  std::string source_type;
  std::string run_id;
};

// Inserts the rows in order, 500 per statement; a duplicate (source, customer, seq) is
// kErrConflict, and chunks written before stay in the caller's transaction.
void InsertHolderInstallments(const Context& ctx, Runner& runner, const MarinaScope& scope,
                              std::vector<HolderInstallment>& rows);
// kErrNotFound for a malformed id (no statement) or none in the marina.
HolderInstallment GetHolderInstallment(const Context& ctx, Runner& runner,
                                       const MarinaScope& scope, std::string_view id);
// Issued, partly paid and paid rows still without their charge, ids above `after_id` (when
// given), ascending, at most `limit`: the charge backfill's work list, paged by id.
std::vector<HolderInstallment> HolderInstallmentsToBackfill(const Context& ctx, Runner& runner,
                                                            const MarinaScope& scope,
                                                            int64_t limit,
                                                            std::string_view after_id);
// One page by due_on, id; kErrInvalidCursor for a bad cursor or one whose row is gone.
Page<HolderInstallment> ListHolderInstallments(const Context& ctx, Runner& runner,
                                               const MarinaScope& scope, int64_t limit,
                                               const HolderInstallmentFilter& filter,
                                               std::string_view cursor);
// Every matching row, by due_on, id.
std::vector<HolderInstallment> AllHolderInstallments(const Context& ctx, Runner& runner,
                                                     const MarinaScope& scope,
                                                     const HolderInstallmentFilter& filter);
// Writes the record's status and settlement at version `expected` while the row is open
// (scheduled, issued, partially paid). A paid or cancelled row at that version is
// kErrConflict; another version is kErrVersionMismatch.
void SettleHolderInstallmentRow(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                HolderInstallment& row, int64_t expected);
// Scheduled rows issuable on `day`, by issue_on, id; at most `limit`.
std::vector<HolderInstallment> DueHolderInstallments(const Context& ctx, Runner& runner,
                                                     const MarinaScope& scope,
                                                     calendar::Date day, int64_t limit);
// Issues a scheduled row; false when it was no longer scheduled (or is missing).
bool IssueHolderInstallment(const Context& ctx, Runner& runner, const MarinaScope& scope,
                            std::string_view id, Time at);
// Cancels the scheduled rows among `ids`; returns how many.
int64_t CancelHolderInstallments(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                 const std::vector<std::string>& ids, Time at);
// The highest seq of the customer's instalments of the source; 0 without any.
int64_t MaxHolderSeq(const Context& ctx, Runner& runner, const MarinaScope& scope,
                     std::string_view source_type, std::string_view source_id,
                     std::string_view customer_id);
// The customers' issued or partly paid positive rows due before `day`, by due_on, id.
std::vector<HolderInstallment> UnpaidOverdueHolderInstallments(
    const Context& ctx, Runner& runner, const MarinaScope& scope,
    const std::vector<std::string>& customer_ids, calendar::Date day);
// The rights with an issued or partly paid positive row due before `day`.
std::set<std::string> RightsWithUnpaidFees(const Context& ctx, Runner& runner,
                                           const MarinaScope& scope, calendar::Date day);

}  // namespace vorlo::store
