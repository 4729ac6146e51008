// Contracts and their lines: the agreement under which a customer's vessel occupies the marina
// (a mooring for a term, a transit, dry storage or charter) and the resources and services it
// names. The store adds only what the database enforces (numbers unique per marina, kind and
// year; each kind within its own statuses; a term for moorings; a customer once a transit is
// confirmed) and the query shapes below; every rule of the life cycle is the contract service's.
// Every function filters by the scope's marina first and runs inside the caller's transaction.
// Safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "calendar/date.h"
#include "store/allocations.h"
#include "store/db/runner.h"
#include "store/db/types.h"
#include "store/maps.h"
#include "store/vessels.h"

namespace vorlo::store {

// A row of "contracts". Fields marked "empty is NULL" write their empty text, zero time or zero
// date as NULL and read NULL back as empty. A zero starts_on / ends_on or an empty policy is
// written as NULL too, which the NOT NULL columns refuse.
struct Contract {
  std::string id;
  std::string marina_id;
  std::string kind;  // "mooring", "transit", "storage", "charter"
  std::string term;  // "annual", "seasonal", "monthly", "period"; empty is NULL
  int64_t number = 0;
  int64_t year = 0;
  std::string status;
  std::string customer_id;          // the holder; empty is NULL
  std::string billing_customer_id;  // billed instead of the holder; empty is NULL
  std::string vessel_id;
  calendar::Date starts_on;
  calendar::Date ends_on;  // the first day after the contract
  std::string channel;     // "desk", "online", "api", "external"
  std::string quote_id;    // empty is NULL
  std::string price_list_id;  // empty is NULL
  JSON price_snapshot;        // empty is NULL
  int64_t engine_version = 0;
  int64_t total_cents = 0;
  int64_t deposit_cents = 0;
  JSON policy;
  std::string expected_arrival_time;    // "HH:MM"; empty is NULL
  std::string expected_departure_time;  // "HH:MM"; empty is NULL
  std::string notes;
  bool hold_lost = false;
  Time activated_at{};  // zero is NULL
  bool signed_on_paper = false;
  Time confirmed_at{};               // zero is NULL
  std::string confirmed_by_user_id;  // empty is NULL
  std::string confirmation_source;   // "manual", "provider", "channel"; empty is NULL
  std::string confirmation_ref;      // never logged; empty is NULL
  bool pay_at_departure = false;
  Time cancelled_at{};  // zero is NULL
  std::string cancel_reason;
  calendar::Date terminated_on;  // zero is NULL
  std::string terminate_reason;
  Time signed_at{};                  // zero is NULL
  std::string signed_document_id;    // empty is NULL
  std::string signature_request_id;  // empty is NULL
  Time suspended_at{};               // zero is NULL
  std::string suspend_reason;        // empty is NULL
  Time renewed_at{};                 // zero is NULL
  std::optional<int64_t> termination_amount_cents;  // negative refund, positive penalty
  int64_t installment_plan_version = 0;  // 0 while the contract has no plan
  bool charter = false;
  std::string created_by_user_id;  // empty is NULL
  int64_t version = 1;
  Time created_at{};
  Time updated_at{};

  bool operator==(const Contract&) const = default;
};

// A row of "contract_lines": a resource line (resource_type set) or a service line.
struct ContractLine {
  std::string id;
  std::string marina_id;
  std::string contract_id;
  int64_t seq = 0;
  std::string line_kind;      // "resource" or "service"
  std::string item_id;        // empty is NULL
  std::string resource_type;  // "berth", "dynamic_area", "land_resource"; empty is NULL
  std::string resource_id;    // empty is NULL
  int64_t qty_milli = 1000;
  int64_t amount_cents = 0;
  Time created_at{};
  Time updated_at{};

  bool operator==(const ContractLine&) const = default;
};

// The filter of ListContracts; empty texts, absent dates and a number of 0 or less add nothing.
struct ContractFilter {
  std::string kind;
  std::string status;
  std::string term;
  std::string customer_id;  // the holder or the billed customer
  std::string vessel_id;
  std::optional<calendar::Date> active_on;  // starts_on <= d < ends_on
  std::optional<calendar::Date> arrival_from;
  std::optional<calendar::Date> arrival_to;
  std::string search;  // folded like the vessels' search text
  int64_t number = 0;  // with a search only: also the contracts of this number
};

// The columns of contracts in record order, and the scan of a row that starts with them at
// `at`, for the reads of the other contract store files.
extern const Columns kContractColumns;
Contract ScanContract(const Row& r, size_t at = 0);

// Inserts the contract as filled (the record carries its marina). kErrConflict for a repeated
// id or number (marina, kind, year); check and reference violations pass unchanged.
void InsertContract(const Context& ctx, Runner& runner, const Contract& c);
// kErrNotFound for a malformed id (no statement) or none in the marina.
Contract GetContract(const Context& ctx, Runner& runner, const MarinaScope& scope,
                     std::string_view id);
// As GetContract, holding the row lock to the end of the transaction on PostgreSQL.
Contract LockContract(const Context& ctx, Runner& runner, const MarinaScope& scope,
                      std::string_view id);
// The contracts of the marina with the given ids, ascending by id; malformed ids are dropped.
std::vector<Contract> ContractsByIDs(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                     const std::vector<std::string>& ids);
// Writes the 27 changeable columns (status, customers, dates, price, policy, times, flags,
// confirmation, cancellation, termination and updated_at as the record holds it) when the version
// is `expected`; c.version becomes expected + 1. kErrNotFound for a missing row,
// kErrVersionMismatch for another version. Kind, term, number, year, vessel, channel and quote
// never change here.
void UpdateContract(const Context& ctx, Runner& runner, const MarinaScope& scope,
                    int64_t expected, Contract& c);
// The second half of a contract update, in the same transaction after UpdateContract: vessel,
// signature, suspension, renewal, termination amount, plan version and charter flag. No version
// test or step; a missing row is not an error.
void SetContractM4(const Context& ctx, Runner& runner, const MarinaScope& scope,
                   const Contract& c);
// A page of contracts, newest id first. A customer or vessel filter that is not a UUID gives an
// empty page without a statement; a malformed cursor throws kErrInvalidCursor first.
Page<Contract> ListContracts(const Context& ctx, Runner& runner, const MarinaScope& scope,
                             int64_t limit, const ContractFilter& f, std::string_view cursor);
// The contract of the line; kErrNotFound for a malformed line id (no statement) or none.
Contract ContractByLine(const Context& ctx, Runner& runner, const MarinaScope& scope,
                        std::string_view line_id);
// Inserts the lines in one statement (none for an empty list). A repeated (contract, seq) is the
// database's own unique violation, passed unchanged.
void InsertContractLines(const Context& ctx, Runner& runner,
                         const std::vector<ContractLine>& lines);
// The lines of the contracts, by contract_id, seq; malformed ids are dropped.
std::vector<ContractLine> LinesOfContracts(const Context& ctx, Runner& runner,
                                           const MarinaScope& scope,
                                           const std::vector<std::string>& contract_ids);
// max(seq) + 1 over the contract's lines: 1 without lines, and for a malformed id without a
// statement. Callers hold the contract's lock while they number and insert a line.
int64_t NextLineSeq(const Context& ctx, Runner& runner, const MarinaScope& scope,
                    std::string_view contract_id);

// Cross-reads, job queries and seeding reads: what hangs on contracts outside their own tables.
// Nothing here locks; CloseReleasesFrom is the one writer.

// An allocation with the contract of its line.
struct ContractAllocation {
  Allocation allocation;
  std::string contract_id;
};

// The resources the demonstration data places contracts on.
struct SeedResourceLists {
  std::vector<Berth> berths;       // active
  std::vector<DynamicArea> areas;  // active and linear
  std::vector<LandResource> lands;  // active
};

// A mooring contract's customer, vessel, term, berth and policy, for seeding.
struct SeedPlacement {
  std::string customer_id;
  std::string vessel_id;
  std::string term;
  std::string resource_id;
  JSON policy;
};

// Every allocation (any kind or status) on a line of the contracts, by contract_id, first_night,
// created_at, id; malformed ids are dropped (none left: no statement).
std::vector<ContractAllocation> AllocationsOfContracts(const Context& ctx, Runner& runner,
                                                       const MarinaScope& scope,
                                                       const std::vector<std::string>& contract_ids);
// The allocations of the marina with the given ids, ascending by id.
std::vector<Allocation> AllocationsByIDs(const Context& ctx, Runner& runner,
                                         const MarinaScope& scope,
                                         const std::vector<std::string>& ids);
// The contract of the allocation's line; empty for a malformed id (no statement), a missing
// allocation or one without a contract line.
std::string ContractOfAllocation(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                 std::string_view allocation_id);
// Ends the contract's active releases that reach `night` or later, for a termination: one that
// starts before `night` keeps the nights before it, one that starts on or after it is revoked
// (revoked_at = now). Each changed release's version rises by one. Returns the ids changed, in
// the order read; an error leaves earlier updates in the caller's transaction.
std::vector<std::string> CloseReleasesFrom(const Context& ctx, Runner& runner,
                                           const MarinaScope& scope, std::string_view contract_id,
                                           calendar::Date night, Time now);

// Every marina not archived, of every organisation, ascending.
std::vector<std::string> MarinaIDsForJobs(const Context& ctx, Runner& runner);
// Held or pending-payment transits whose hold is gone (no active allocation, or an active hold
// expired before UTC(now)), by id, at most `limit` (0 or less: all).
std::vector<Contract> HeldTransitsToExpire(const Context& ctx, Runner& runner,
                                           const MarinaScope& scope, int64_t limit, Time now);
// Transits awaiting approval whose online booking was approved and whose hold is gone, as
// above: the approval's capture never confirmed them.
std::vector<Contract> ApprovedTransitsToExpire(const Context& ctx, Runner& runner,
                                               const MarinaScope& scope, int64_t limit, Time now);
// Drafts (not transits) not yet flagged hold_lost whose hold is gone, as above.
std::vector<Contract> DraftContractsLostHold(const Context& ctx, Runner& runner,
                                             const MarinaScope& scope, int64_t limit, Time now);
// Active contracts (not transits) with ends_on <= day, by id, at most `limit`.
std::vector<Contract> ActiveContractsEnded(const Context& ctx, Runner& runner,
                                           const MarinaScope& scope, int64_t limit,
                                           calendar::Date day);

// Seeding reads.
int64_t CountContracts(const Context& ctx, Runner& runner, const MarinaScope& scope);
int64_t CountContractsBefore(const Context& ctx, Runner& runner, const MarinaScope& scope,
                             calendar::Date day);
// Active berths, active linear dynamic areas and active land resources, each by code, id.
SeedResourceLists SeedResources(const Context& ctx, Runner& runner, const MarinaScope& scope);
// The marina's vessels not archived, ascending id.
std::vector<Vessel> AllVessels(const Context& ctx, Runner& runner, const MarinaScope& scope);
// The berth placements of the mooring contracts with a customer starting on `day`, by number,
// allocation id.
std::vector<SeedPlacement> SeedMooringPlacements(const Context& ctx, Runner& runner,
                                                 const MarinaScope& scope, calendar::Date day);

namespace internal {
// "INSERT INTO <table> (<columns>) VALUES (...), (...)" with one group per row; every row holds
// one value per column.
Statement InsertRows(std::string_view table, Columns columns,
                     const std::vector<std::vector<Value>>& rows);
}  // namespace internal

}  // namespace vorlo::store
