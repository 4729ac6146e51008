// The reads with which collection finds its material, and the charge queries of the money
// desks: charges by ids in the caller's order, open charges for the reminder run, overdue
// residuals of contracts (summed in 64-bit cents under a range check, with row locks for the
// suspension of one contract), dunning exclusions in force, receivables (open charges and
// scheduled instalments merged by due date), the map payment lens, the charges collectible on
// the docks and the marking of a charge born invoiced.
//
// Every function filters by the scope's marina first and runs on the caller's runner; only
// LockOverdueOfContract locks (FOR UPDATE OF the charges on PostgreSQL) and only
// MarkChargeInvoicedAtCreation writes. Database errors pass unchanged.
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
#include "store/charges.h"
#include "store/contracts.h"
#include "store/db/runner.h"
#include "store/db/types.h"
#include "store/installments.h"

namespace vorlo::store {

// One receivable: an open charge or a scheduled instalment.
struct ReceivableRow {
  std::string kind;  // "charge" or "scheduled_installment"
  std::string id;
  std::string number;  // empty for an instalment
  std::string customer_id;
  std::string contract_id;  // empty for a charge without contract
  std::string contract_kind;
  int64_t contract_year = 0;
  int64_t contract_number = 0;
  std::string origin_type;
  std::string description;
  calendar::Date due_on;
  int64_t amount_cents = 0;
  int64_t residual_cents = 0;

  bool operator==(const ReceivableRow&) const = default;
};

// The filter of ReceivableRows. Zero dates and empty texts add no condition; both due bounds
// are inclusive. The two flags choose the sources.
struct ReceivableQuery {
  calendar::Date due_from;
  calendar::Date due_to;
  std::string customer_id;
  std::string contract_id;
  std::string group_id;     // a berth group of the harbour map
  std::string origin_type;  // "installment" keeps the scheduled instalments; any other drops them
  bool include_charges = false;
  bool include_scheduled = false;
};

// A match of one of the customer's deposits.
struct DepositMatch {
  std::string payment_id;
  std::string payment_number;
  std::string charge_id;
  int64_t amount_cents = 0;  // negative for a reversal
  Time created_at{};
  std::string match_id;

  bool operator==(const DepositMatch&) const = default;
};

// An exclusion in force: one of the two targets is the empty text.
struct ActiveExclusion {
  std::string customer_id;
  std::string charge_id;
  std::string kind;

  bool operator==(const ActiveExclusion&) const = default;
};

// A resource of a harbour map held under a contract on a night.
struct LensAllocation {
  std::string resource_type;
  std::string resource_id;
  std::string contract_id;
  std::string contract_status;
  std::string customer_id;  // the billing customer when there is one

  bool operator==(const LensAllocation&) const = default;
};

// Collection queries -------------------------------------------------------------------------

// The charges of the well-formed ids, in list order, each once; ids without a charge in the
// marina are skipped. One statement; none when no id is well-formed.
std::vector<Charge> CollectChargesByIDs(const Context& ctx, Runner& runner,
                                        const MarinaScope& scope,
                                        const std::vector<std::string>& ids);
// A charge as a payment request shows it, with the request that links it.
struct RequestChargeSummary {
  std::string request_id;
  // Only id, marina_id, number, customer_id, due_on, description, total_cents,
  // paid_amount_cents, credited_cents and payment_status are read (what a request shows of a
  // charge and its residual); every other field keeps its default.
  Charge charge;
};
// The charges linked to the requests of `request_ids` (malformed ones dropped), each
// request's in the order given at its creation; links to a charge missing from the marina are
// skipped. One statement; none when no id is well-formed.
std::vector<RequestChargeSummary> RequestChargeSummaries(
    const Context& ctx, Runner& runner, const MarinaScope& scope,
    const std::vector<std::string>& request_ids);
// The lines of the charge by seq.
std::vector<ChargeLine> CollectChargeLines(const Context& ctx, Runner& runner,
                                           const MarinaScope& scope, std::string_view charge_id);
// Open positive charges with a customer, due on or before `day`, by customer, due day, number.
std::vector<Charge> OpenChargesForReminders(const Context& ctx, Runner& runner,
                                            const MarinaScope& scope, calendar::Date day);
// Per mooring or charter contract, the residuals of its open positive charges due before
// `due_before` that no charge exclusion holds on `exclusion_day`. A sum beyond 64 bits is an
// error, never a wrapped number.
std::map<std::string, int64_t> OverdueByContract(const Context& ctx, Runner& runner,
                                                 const MarinaScope& scope,
                                                 calendar::Date due_before,
                                                 calendar::Date exclusion_day);
// The same sum for one contract, whatever its kind, with the charges locked (PostgreSQL) until
// the transaction ends, so that no payment lands on them while a suspension is decided.
// kErrSumOutOfRange when the sum leaves 64 bits.
int64_t LockOverdueOfContract(const Context& ctx, Runner& runner, const MarinaScope& scope,
                              std::string_view contract_id, calendar::Date due_before,
                              calendar::Date exclusion_day);
// Whether a customer exclusion is in force on `day`; false for an empty id, without statement.
bool CustomerDunningExcluded(const Context& ctx, Runner& runner, const MarinaScope& scope,
                             std::string_view customer_id, calendar::Date day);
// The contracts of the kinds in the status, by id, with only id, kind, status, customer_id,
// billing_customer_id, suspended_at and suspend_reason filled.
std::vector<Contract> CollectContractsByStatus(const Context& ctx, Runner& runner,
                                               const MarinaScope& scope,
                                               const std::vector<std::string>& kinds,
                                               std::string_view status);

// Receivables and lens -----------------------------------------------------------------------

// The customer's open charges with a residual, by due day and number. An absent id list adds
// no condition; a present empty one gives nothing without a statement.
std::vector<Charge> OpenCustomerCharges(const Context& ctx, Runner& runner,
                                        const MarinaScope& scope, std::string_view customer_id,
                                        const std::optional<std::vector<std::string>>& ids);
// Open charges with a residual of the customer (every customer when empty) and, when the list
// is present, of those contracts (none for an empty list), by due day and number.
std::vector<Charge> OpenPositiveCharges(
    const Context& ctx, Runner& runner, const MarinaScope& scope, std::string_view customer_id,
    const std::optional<std::vector<std::string>>& contract_ids);
// Every charge of the customer that is not cancelled, by issue day and number.
std::vector<Charge> CustomerCharges(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                    std::string_view customer_id);
// The match rows of the customer's deposits, reversals included, by creation.
std::vector<DepositMatch> DepositMatchesOfCustomer(const Context& ctx, Runner& runner,
                                                   const MarinaScope& scope,
                                                   std::string_view customer_id);
// Open charges and scheduled instalments under the query, sorted by SortReceivables. Two
// statements at most, none when both flags are cleared; unpaged, so callers bound the query.
std::vector<ReceivableRow> ReceivableRows(const Context& ctx, Runner& runner,
                                          const MarinaScope& scope, const ReceivableQuery& q);
// Stable sort by due day, then id as bytes.
void SortReceivables(std::vector<ReceivableRow>& rows);
// Per charge, the level of its latest sent, awaiting or queued reminder.
std::map<std::string, std::string> LastReminderLevels(const Context& ctx, Runner& runner,
                                                      const MarinaScope& scope,
                                                      const std::vector<std::string>& charge_ids);
// The exclusions in force on `day`, in no defined order.
std::vector<ActiveExclusion> ActiveExclusions(const Context& ctx, Runner& runner,
                                              const MarinaScope& scope, calendar::Date day);
// The active allocations of the map's resources on the night, with contract and customer.
std::vector<LensAllocation> LensAllocations(const Context& ctx, Runner& runner,
                                            const MarinaScope& scope, std::string_view map_id,
                                            calendar::Date night);
// Issued or partly paid instalments of the contracts with an amount and no charge yet.
std::vector<Installment> IssuedInstallmentsWithoutCharge(
    const Context& ctx, Runner& runner, const MarinaScope& scope,
    const std::vector<std::string>& contract_ids);

// Charge queries of the desks ----------------------------------------------------------------

// One page (limit clamped to 1..200, 50 by default) of the charges with a residual of the
// contracts whose vessel is in port on `day` (an active allocation with a vessel holding the
// night before or the night of the day), newest id first. kErrInvalidCursor for a bad cursor.
Page<Charge> CollectibleCharges(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                int64_t limit, calendar::Date day, std::string_view cursor);
// Marks a charge still to be invoiced as invoiced with the accountant's number and date,
// leaving version and updated_at. kErrConflict when the charge is missing or no longer waits
// to be invoiced; kErrImmutable from the charge's guard.
void MarkChargeInvoicedAtCreation(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                  std::string_view charge_id, std::string_view invoice_number,
                                  calendar::Date invoice_date, Time now);

}  // namespace vorlo::store
