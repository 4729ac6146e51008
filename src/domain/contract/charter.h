// The records of charter fleets and charter contracts: a charter company's named group of
// vessels, one contract placing the fleet's boats on several berths, and the rotation that
// moves fleet vessels between the contract's lines.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "calendar/date.h"
#include "domain/contract/inputs.h"
#include "domain/contract/policy.h"
#include "domain/contract/records.h"
#include "domain/contract/who.h"
#include "store/charter.h"
#include "store/occupancy_settings.h"
#include "store/vessels.h"

namespace vorlo::contract {

inline constexpr size_t kMaxFleetName = 120;
inline constexpr size_t kMaxFleetVessels = 200;
inline constexpr int64_t kMaxCharterNights = 400;
inline constexpr size_t kMaxCharterPlacements = 100;
inline constexpr size_t kMaxCharterOutNights = 200;
inline constexpr size_t kMaxRotationAssignments = 100;

// A change of a fleet; an absent field stays, a present empty list empties the fleet.
struct FleetPatch {
  std::optional<std::string> name;
  std::optional<std::vector<std::string>> vessel_ids;
};

// A fleet as every fleet operation answers it.
struct Fleet {
  store::CharterFleet row;
  std::vector<store::CharterFleetVessel> vessels;  // active and inactive, by creation, id
  Party customer;                                  // the name only for customer readers
  std::map<std::string, store::Vessel> names;      // the vessels that could be read, by id
};

// A stretch when vessels are away; stored and shown, read by no rule.
struct OutNight {
  calendar::Date from;
  calendar::Date to;
  std::string berth_id;
};

// One berth of a charter and the fleet vessel put on it; the service makes the target cover
// the whole stay.
struct CharterPlacementInput {
  Segment target;
  std::string vessel_id;
};

struct CharterInput {
  std::string fleet_id;
  calendar::Date starts_on;
  calendar::Date ends_on;  // exclusive
  std::vector<CharterPlacementInput> placements;
  std::string pricing_mode;  // "per_berth", "per_vessel" or "flat"
  std::optional<int64_t> flat_cents;
  std::string flat_reason;
  int64_t changeover_weekday = 0;  // ISO, 1 = Monday .. 7 = Sunday
  std::vector<OutNight> out_nights;
  std::vector<ServiceRequest> services;
  std::optional<PolicyInput> policy;
  bool activate = false;
  std::optional<FitOverrideInput> fit_override;
};

// What createCharterTx writes: the checked input with the fleet, the merged policy, the total
// and the marina's occupancy settings.
struct CharterRecord {
  Who who;
  CharterInput in;
  store::CharterFleet fleet;
  Policy policy;
  int64_t total_cents = 0;
  std::string flat_reason;  // trimmed
  store::OccupancySettings occ;
};

// A fleet vessel to put on a contract line from the rotation's night on.
struct RotationAssignment {
  std::string line_id;
  std::string vessel_id;
};

}  // namespace vorlo::contract
