// Utility consumptions and billings (tables utility_consumptions and utility_billings): the
// recomputation of a meter's consumptions, the charging run's claims and reopenings, and the
// occupancy and contract inputs that split a consumption among occupants and decide when a
// contract is due. Conventions as in store/utility_meters.h.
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

struct UtilityBilling {
  std::string id;  // also the origin id of the utility charge
  std::string marina_id;
  std::string contract_id;
  std::string kind = "primary";  // primary, adjustment
  calendar::Date run_on;
  std::string charge_id;           // empty = NULL
  std::string created_by_user_id;  // empty = NULL
  Time created_at{};

  bool operator==(const UtilityBilling&) const = default;
};

struct UtilityConsumption {
  std::string id;
  std::string marina_id;
  std::string meter_id;
  std::string from_reading_id;
  std::string to_reading_id;
  // The occupant's allocation id or "unassigned"; a correction row is
  // "corr:<reading id>:<allocation id or unassigned>".
  std::string share_key;
  std::string contract_id;    // empty = NULL
  std::string allocation_id;  // empty = NULL
  std::string customer_id;    // empty = NULL
  std::string resource_type;  // empty = NULL
  std::string resource_id;    // empty = NULL
  calendar::Date first_night;
  calendar::Date last_night;
  int64_t qty_milli = 0;
  std::string status = "pending";  // pending, anomaly, unassigned, charged, excluded
  std::string charge_id;           // empty = NULL; set exactly when charged
  std::string billing_id;          // empty = NULL
  std::string exclude_reason;      // empty = NULL
  int64_t version = 0;
  Time created_at{};
  Time updated_at{};

  bool operator==(const UtilityConsumption&) const = default;
};

struct UtilityConsumptionFilter {
  std::string status;
  std::string contract_id;
  std::string meter_id;
  std::string kind;     // meter kind
  calendar::Date from;  // nights overlapping [from, to]; zero = open
  calendar::Date to;
  std::string cursor;
};

// An occupant of a meter's resource: an active contract, transit or owner allocation.
struct MeterOccupant {
  std::string allocation_id;
  std::string kind;
  std::string vessel_id;  // empty when none
  calendar::Date first_night;
  calendar::Date last_night;
  std::string contract_id;  // the four below are empty without a contract line
  std::string contract_kind;
  std::string customer_id;
  std::string billing_customer_id;

  bool operator==(const MeterOccupant&) const = default;
};

struct OccupiedNight {
  std::string allocation_id;
  calendar::Date night;

  bool operator==(const OccupiedNight&) const = default;
};

// Every consumption of the meter, corrections included, by first night then id.
std::vector<UtilityConsumption> ConsumptionsOfMeter(const Context& ctx, Runner& runner,
                                                    const MarinaScope& scope,
                                                    std::string_view meter_id);
// All rows in one statement; nothing for an empty list.
void InsertUtilityConsumptions(const Context& ctx, Runner& runner, const MarinaScope& scope,
                               std::vector<UtilityConsumption>& rows);
// Deletes the open (neither charged nor excluded) rows among `ids` (an id given twice counts
// once); kErrVersionMismatch when fewer rows went than distinct ids were given, and the caller
// abandons its transaction.
void DeleteOpenUtilityConsumptions(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                   const std::vector<std::string>& ids);
UtilityConsumption GetUtilityConsumption(const Context& ctx, Runner& runner,
                                         const MarinaScope& scope, std::string_view id);
// Versioned update of status, contract, customer, quantity and exclusion reason; a charged
// row never changes (kErrVersionMismatch).
void UpdateUtilityConsumption(const Context& ctx, Runner& runner, const MarinaScope& scope,
                              UtilityConsumption& row, int64_t expected_version, Time now);
// By ascending id.
Page<UtilityConsumption> ListUtilityConsumptions(const Context& ctx, Runner& runner,
                                                 const MarinaScope& scope,
                                                 const UtilityConsumptionFilter& filter,
                                                 int64_t limit);
// The contract's pending, unclaimed rows by first night then id.
std::vector<UtilityConsumption> PendingConsumptionsOfContract(const Context& ctx, Runner& runner,
                                                              const MarinaScope& scope,
                                                              std::string_view contract_id);
// Distinct contract ids of pending rows, ascending.
std::vector<std::string> ContractsWithPendingConsumptions(const Context& ctx, Runner& runner,
                                                          const MarinaScope& scope);
// Marks the pending, unclaimed rows among `ids` charged by the charge and billing, in one
// statement, and returns how many it changed: a second run claiming the same rows gets 0.
int64_t ClaimConsumptions(const Context& ctx, Runner& runner, const MarinaScope& scope,
                          const std::vector<std::string>& ids, std::string_view charge_id,
                          std::string_view billing_id, Time now);
// Returns the rows charged by the charge to pending, without charge and billing, and gives
// their ids (empty when there were none).
std::vector<std::string> ReopenConsumptionsOfCharge(const Context& ctx, Runner& runner,
                                                    const MarinaScope& scope,
                                                    std::string_view charge_id, Time now);
void InsertUtilityBilling(const Context& ctx, Runner& runner, const MarinaScope& scope,
                          UtilityBilling& billing);

// The occupants of the resource whose nights overlap [from, to], by first night then id.
std::vector<MeterOccupant> MeterOccupants(const Context& ctx, Runner& runner,
                                          const MarinaScope& scope,
                                          std::string_view resource_type,
                                          std::string_view resource_id, calendar::Date from,
                                          calendar::Date to);
// The (allocation, night) pairs of every allocation on the resource within [from, to], by
// allocation id then night.
std::vector<OccupiedNight> OccupiedNights(const Context& ctx, Runner& runner,
                                          const MarinaScope& scope,
                                          std::string_view resource_type,
                                          std::string_view resource_id, calendar::Date from,
                                          calendar::Date to);
// The last night of the contract's active allocations; the zero date when it has none.
calendar::Date LastNightOfContract(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                   std::string_view contract_id);
// Whether a live instalment charge of the contract was issued on `day`, and the earliest due
// date of those.
struct InstallmentIssued {
  calendar::Date due_on;
  bool found = false;
};
InstallmentIssued InstallmentChargeIssued(const Context& ctx, Runner& runner,
                                          const MarinaScope& scope, std::string_view contract_id,
                                          calendar::Date day);

}  // namespace vorlo::store
