// What the planner draws: every resource of a map on one day with its allocation, vessel,
// contract, customer, presence, release, fit, deadlines, utilities and anomalies; the
// allocations of a map over a range of nights; one allocation in detail. Plain records filled
// by the occupancy service's views.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/time.h"
#include "calendar/date.h"
#include "geo/area.h"

namespace vorlo::occupancy {

// A vessel with its effective dimensions (a measured value above 0 replaces the declared one
// when the vessel's dimensions are measured).
struct VesselBrief {
  std::string id;
  std::string name;
  int64_t loa_cm = 0;
  int64_t beam_cm = 0;
  std::string hull_type;
  std::optional<int64_t> draft_cm;  // only when above 0
};

struct ContractBrief {
  std::string id;
  std::string code;
  std::string kind;
  std::string status;
  std::string term;  // empty when the contract has none
};

// The name only for a caller who may read customers and when the customer exists.
struct CustomerBrief {
  std::string id;
  std::optional<std::string> display_name;
};

struct DayPresence {
  std::string state;  // "in_port", "out", "ashore" or "yard"
  Time since{};
  calendar::Date expected_return_on;  // zero when unset
  int64_t away_days = 0;              // whole days away; 0 in port
};

struct DayRelease {
  std::string id;
  calendar::Date from;
  calendar::Date to;
  bool resold = false;
};

struct DayFit {
  int64_t fill_bp = 0;
  bool override_given = false;
  std::vector<std::string> blocking_codes;
};

struct DayDeadlines {
  calendar::Date contract_ends_on;  // zero unless a mooring contract with an end date
  std::string insurance;            // "ok", "expiring", "expired" or "missing"
  std::string documents;            // "ok", "expiring" or "expired"
};

struct DayUtilities {
  std::optional<int64_t> power_a;  // only when above 0
  std::string power_phase;
  bool water = false;
};

// One resource of the map on the day.
struct DayElement {
  std::string resource_type;
  std::string resource_id;
  std::string code;
  std::string status;  // "free", "closed", "released" or the holding allocation's kind
  std::string allocation_id;
  int64_t allocation_version = 0;
  std::string kind;
  Time hold_expires_at{};
  std::optional<ContractBrief> contract;
  std::optional<VesselBrief> vessel;
  std::optional<CustomerBrief> customer;
  std::optional<DayPresence> presence;
  std::optional<DayRelease> release;
  bool arrival_today = false;
  bool departure_today = false;
  std::optional<DayFit> fit;
  std::optional<DayDeadlines> deadlines;
  std::optional<DayUtilities> utilities;
  std::vector<std::string> anomalies;
};

// One vessel allocation on a dynamic area on the day.
struct AreaPlacement {
  std::string area_id;
  std::string allocation_id;
  int64_t allocation_version = 0;
  geo::Placement placement;
  bool linear = false;
  std::vector<int64_t> cells;
  std::string status;
  std::string kind;
  std::optional<ContractBrief> contract;
  VesselBrief vessel;  // empty fields when the vessel record is missing
  std::optional<CustomerBrief> customer;
  std::optional<DayPresence> presence;
  std::optional<DayFit> fit;
  std::vector<std::string> anomalies;
};

// A vessel in port that no booking of the day places on any map.
struct UnplacedVessel {
  VesselBrief vessel;
  std::string presence_id;
  std::string reason;  // "arrived_without_booking"
};

struct DayView {
  std::string map_id;
  calendar::Date date;
  int64_t map_version = 0;
  Time generated_at{};
  std::vector<DayElement> elements;
  std::vector<AreaPlacement> area_placements;
  std::vector<UnplacedVessel> unplaced;
  int64_t anomaly_count = 0;
};

}  // namespace vorlo::occupancy
