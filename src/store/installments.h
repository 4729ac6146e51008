// Instalments: the payment plan of a contract, an optional deposit and then one single payment
// or a series, each with the day its payment request is issued and the day it falls due. A plan
// is stored as rows of one plan_version numbered from seq 1; the contract's
// installment_plan_version names the live one. Replacing a plan cancels the old plan's
// scheduled rows (replaced_by_plan = the new version) and leaves issued and paid rows where
// they are. The issue and overdue-notice steps are guarded single-row updates, so that of two
// racing runs only one acts. Also the berth lookup of the CSV imports. Every function but
// InsertInstallments filters by the scope's marina first. Safe from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "calendar/date.h"
#include "store/contracts.h"
#include "store/db/runner.h"
#include "store/db/types.h"

namespace vorlo::store {

// A row of "installments". Fields marked "empty is NULL" write their empty text, zero time or
// zero date as NULL and read NULL back as empty.
struct Installment {
  std::string id;
  std::string marina_id;
  std::string contract_id;
  int64_t plan_version = 1;
  int64_t seq = 0;
  std::string kind;  // "deposit", "installment", "single"
  calendar::Date issue_on;
  calendar::Date due_on;
  int64_t amount_cents = 0;
  std::string status;  // "scheduled", "issued", "partially_paid", "paid", "cancelled"
  Time issued_at{};            // zero is NULL
  Time overdue_notified_at{};  // zero is NULL
  std::string charge_id;          // empty is NULL
  std::string settlement_source;  // "manual", "payment"; empty is NULL
  std::string settlement_method;  // empty is NULL
  std::string settlement_ref_enc;  // ciphertext, never opened here; empty is NULL
  calendar::Date settled_on;       // zero is NULL
  Time settled_at{};               // zero is NULL
  std::string settled_by_user_id;  // empty is NULL
  std::optional<int64_t> replaced_by_plan;  // on a cancelled row: the plan that replaced it
  Time cancelled_at{};                      // zero is NULL
  int64_t version = 1;
  Time created_at{};
  Time updated_at{};

  bool operator==(const Installment&) const = default;
};

// The filter of the instalment lists; empty texts and absent dates add nothing.
struct InstallmentRowFilter {
  std::optional<calendar::Date> from;  // due_on >= from
  std::optional<calendar::Date> to;    // due_on <= to
  // Empty: every status but "cancelled"; "overdue": issued and due before `today`; otherwise
  // that status.
  std::string status;
  calendar::Date today;
  std::string customer_id;  // the contract's holder or billed customer
  std::string contract_id;
  std::string group_id;  // contracts with a berth line on a berth of the group
};

// The column list of "installments" and its scanner, for the other store files.
extern const Columns kInstallmentColumns;
Installment ScanInstallment(const Row& r);
// The condition that the contract of `contract_column` (in the marina of `marina_column`) has
// a berth line on a berth of the group given as the one argument.
std::string BerthGroupCondition(std::string_view contract_column, std::string_view marina_column);

// Inserts the rows in one statement (none for an empty list), as filled. kErrConflict for a
// repeated (contract, plan version, seq), charge or id; nothing is stored then.
void InsertInstallments(const Context& ctx, Runner& runner, const std::vector<Installment>& rows);
// The rows of the contracts (only those not cancelled when `live_only`), by contract_id,
// plan_version, seq; malformed ids are dropped.
std::vector<Installment> InstallmentsOfContracts(const Context& ctx, Runner& runner,
                                                 const MarinaScope& scope, bool live_only,
                                                 const std::vector<std::string>& contract_ids);
// kErrNotFound for a malformed id (no statement) or none in the marina.
Installment GetInstallment(const Context& ctx, Runner& runner, const MarinaScope& scope,
                           std::string_view id);
// The rows with the given ids, ascending by id; malformed ids are dropped.
std::vector<Installment> InstallmentsByIDs(const Context& ctx, Runner& runner,
                                           const MarinaScope& scope,
                                           const std::vector<std::string>& ids);
// Issued, partly paid and paid rows still without their charge, ids above `after_id` (when
// given), ascending, at most `limit`: the charge backfill's work list, paged by id.
std::vector<Installment> InstallmentsToBackfill(const Context& ctx, Runner& runner,
                                                const MarinaScope& scope, int64_t limit,
                                                std::string_view after_id);
// Moves a scheduled row to "issued" (issued_at = updated_at = UTC(now), version + 1). True when
// this call made the change; false when the row was not scheduled or does not exist.
bool IssueInstallmentRow(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         std::string_view id, Time now);
// Scheduled rows of active or suspended contracts to issue on `day` (issue_on <= day), by
// issue_on, id; limit 0 or less: all.
std::vector<Installment> DueToIssue(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                    int64_t limit, calendar::Date day);
// Issued rows due before `day` without an overdue notice, by due_on, id; limit as above.
std::vector<Installment> OverdueToNotify(const Context& ctx, Runner& runner,
                                         const MarinaScope& scope, int64_t limit,
                                         calendar::Date day);
// Stamps the overdue notice once (the version is not raised). True when this call stamped it.
bool MarkOverdueNotified(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         std::string_view id, Time now);
// Cancels the contract's rows in `statuses` (replaced_by_plan = `replacing`, cancelled_at =
// updated_at = UTC(now), version + 1) and returns their ids ascending; none: nothing written.
// kErrVersionMismatch when a row left those statuses between the read and the update (the
// caller's transaction must then roll back).
std::vector<std::string> CancelInstallments(const Context& ctx, Runner& runner,
                                            const MarinaScope& scope,
                                            std::optional<int64_t> replacing,
                                            std::string_view contract_id,
                                            const std::vector<std::string>& statuses, Time now);
// A page of rows in ascending (due_on, id) order. The cursor names the last row of the previous
// page, whose current due day is read again: a cursor that cannot be decoded, or whose row is
// gone or of another marina, throws kErrInvalidCursor. A filter id that is not a UUID gives an
// empty page without a statement.
Page<Installment> ListInstallmentRows(const Context& ctx, Runner& runner,
                                      const MarinaScope& scope, int64_t limit,
                                      const InstallmentRowFilter& f, std::string_view cursor);
// Every row of the filter in (due_on, id) order, at most `limit` (0 or less: all).
std::vector<Installment> AllInstallmentRows(const Context& ctx, Runner& runner,
                                            const MarinaScope& scope, int64_t limit,
                                            const InstallmentRowFilter& f);
// Whether an issued row falls due before `day`: of the contract when one is given, else of the
// contracts the customer holds (partially paid rows and billed customers do not count).
bool OverdueInstallmentExists(const Context& ctx, Runner& runner, const MarinaScope& scope,
                              std::string_view customer_id, std::string_view contract_id,
                              calendar::Date day);
// Writes policy, total_cents, price_snapshot, installment_plan_version and updated_at (c's
// updated_at becomes UTC(now)) with no version test: the caller has just inserted the contract
// or changes it under its version in the same transaction.
void SetContractPlan(const Context& ctx, Runner& runner, const MarinaScope& scope, Contract& c,
                     Time now);
// Berth code (as stored) → id, every berth of every map of the marina. Of two berths with one
// code, one is kept; which one is not fixed.
std::map<std::string, std::string> BerthIDsByCode(const Context& ctx, Runner& runner,
                                                  const MarinaScope& scope);

}  // namespace vorlo::store
