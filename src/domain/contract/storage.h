// Dry-storage contracts: a boat kept on land on a surface area or a land resource, optionally
// on a marina cradle, with a details row beside the contract (support, whose it is, planned
// haul-out and launch days, handling notes). The dry-storage service authorises its caller,
// prepares the input outside any transaction (prices it), then creates the contract through
// the mooring creation path inside its own transaction.
#pragma once

#include <optional>
#include <string>

#include "base/error.h"
#include "calendar/date.h"
#include "domain/auth/errors.h"
#include "domain/contract/inputs.h"
#include "domain/contract/policy.h"
#include "domain/contract/snapshot.h"
#include "store/occupancy_settings.h"
#include "store/storage.h"

namespace vorlo::contract {

inline constexpr Sentinel kErrStorageNotPrepared{"contract: storage input not prepared"};

// The most nights a storage contract may run.
inline constexpr int64_t kMaxStorageNights = 400;

struct StorageDetailsInput {
  std::string support;        // "cradle", "trailer", "rack" or "none"
  std::string support_owner;  // "own" (also when empty) or "marina"
  std::optional<calendar::Date> haul_out_on;
  std::optional<calendar::Date> launch_on;
  std::string notes_handling;
};

// A marina cradle booked for the whole contract.
struct StorageCradle {
  std::string land_resource_id;
  std::string item_id;
};

// What PrepareStorage resolves and prices; nothing of it is written.
struct PreparedStorage {
  calendar::Date ends_on;
  Priced priced;
  Policy policy;
  std::string notes;
  store::OccupancySettings occupancy;
};

struct StorageInput {
  std::string term;  // "annual", "seasonal", "monthly" or "period"
  std::string customer_id;
  std::string billing_customer_id;
  std::string vessel_id;
  calendar::Date starts_on;
  std::optional<calendar::Date> ends_on;
  Segment placement;  // a dynamic area (with its position) or a land resource
  std::optional<StorageCradle> cradle;
  std::vector<ServiceRequest> services;
  std::optional<PolicyInput> policy;
  std::string notes;
  bool activate = false;
  std::optional<FitOverrideInput> fit_override;
  StorageDetailsInput details;
  std::optional<PreparedStorage> prepared;
};

// A change of the details: absent fields stay; the clear flags empty a day.
struct StorageDetailsPatch {
  std::optional<std::string> support;
  std::optional<std::string> support_owner;
  std::optional<std::string> notes_handling;
  std::optional<calendar::Date> haul_out_on;
  std::optional<calendar::Date> launch_on;
  bool clear_haul_out = false;
  bool clear_launch = false;
};

// The day the boat arrives on land: the planned haul-out when set, else the start, never before
// the start and at the latest the day before the end.
calendar::Date StorageArrivalOn(const store::StorageContractDetails* details,
                                calendar::Date starts_on, calendar::Date ends_on);

// The default end of a seasonal storage starting on `day`: the day after the season window of
// the first active list for storage whose validity holds the day; nullopt when there is none.
std::optional<calendar::Date> StorageSeasonEnd(const Context& ctx, store::Runner& runner,
                                               const store::MarinaScope& scope,
                                               calendar::Date day);

// The support, its owner (empty becomes "own"), the trimmed handling notes and the days against
// the period start..end, both included. Normalises `in` in place.
void CheckStorageDetails(auth::ValidationError& errors, StorageDetailsInput& in,
                         calendar::Date start, calendar::Date end);
void CheckStorageDates(auth::ValidationError& errors,
                       const std::optional<calendar::Date>& haul_out_on,
                       const std::optional<calendar::Date>& launch_on, calendar::Date start,
                       calendar::Date end);

}  // namespace vorlo::contract
