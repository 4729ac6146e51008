// The presences report, pure: the arrivals and departures of the period, the nights the vessel
// of each annual mooring was away from its berth (never after today), and the nights holders
// released for resale with how many were resold, the credit granted and the resale's revenue
// (money only with the full report access).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "domain/report/calc/calc.h"
#include "domain/report/calc/result.h"

namespace vorlo::report::calc {

struct PresenceEvent {
  std::string id;
  std::string vessel_id;
  std::string vessel_name;
  std::string event;  // "arrived" or "departed"
  Date night;
  std::string contract_id;
  std::string contract_number;
  std::string contract_kind;
  std::string berth_code;
};

struct AbsenceContract {
  std::string id;
  std::string number;
  std::string vessel_id;
  std::string vessel_name;
  Date starts_on;
  Date ends_on;  // exclusive
};

struct ReleaseInfo {
  std::string id;
  std::string contract_id;
  std::string contract_number;
  std::string vessel_name;
  std::string berth_code;
  Date from;
  Date to;  // included
  Cents credit;
  std::vector<Date> resold_nights;
  ContractValue resale;  // zero when not resold or the buying contract does not qualify
};

struct PresencesInput {
  Date from;
  Date to;
  Date today;  // zero: no bound
  bool full = false;
  std::string group_by;  // "day", "week", "month", "contract_kind"
  std::string section;   // "movements" (also empty), "absences", "releases"
  // The last events before the period, then the period's in the order they happened.
  std::vector<PresenceEvent> events;
  std::vector<AbsenceContract> contracts;
  std::vector<ReleaseInfo> releases;
};

struct PresencesRecord {
  std::string section;
  std::string presence_id;
  std::string event;
  Date night;
  std::string contract_id;
  std::string contract_number;
  std::string contract_kind;
  std::string vessel_id;
  std::string vessel_name;
  std::string berth_code;
  int64_t absence_nights = 0;
  std::string release_id;
  Date release_from;
  Date release_to;
  int64_t released_nights = 0;
  int64_t resold_nights = 0;
  OptCents credit;
  OptCents revenue;
  Ref ref;
};

struct PresencesTotals {
  int64_t arrivals = 0;
  int64_t departures = 0;
  int64_t absence_nights = 0;
  int64_t releases = 0;
  int64_t released_nights = 0;
  int64_t resold_nights = 0;
  OptCents release_credit;
  OptCents release_revenue;
};

using PresencesResult = Result<PresencesTotals, PresencesRecord>;

// Facts "arrivals" and "departures".
std::pair<PresencesResult, Facts> BuildPresences(const PresencesInput& in);
PresencesTotals FoldPresences(bool full, const std::vector<const PresencesRecord*>& rs);
// The group key of a movement record; none for any other group_by.
std::vector<std::string> PresencesKeys(const PresencesRecord& r, std::string_view group_by);

}  // namespace vorlo::report::calc
