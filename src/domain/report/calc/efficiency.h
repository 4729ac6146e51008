// The efficiency report (how well the occupied space fitted its vessels, night by night) and
// the vessels report (the vessels hosted in the period, one line each), both over the
// occupancy grid. Pure; never fails.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "domain/report/calc/occupancy.h"

namespace vorlo::report::calc {

struct EfficiencyRecord {
  std::string resource_id;
  std::string resource_code;
  std::string resource_type;
  std::string allocation_id;
  std::string kind;
  std::string contract_id;
  std::string contract_number;
  std::string vessel_id;
  std::string vessel_name;
  int64_t loa = 0;
  int64_t beam = 0;
  int64_t nights = 0;
  int64_t vessel_units = 0;
  int64_t resource_units = 0;
  BP efficiency_bp;
  Ref ref;
};

struct EfficiencyTotals {
  std::string unit;  // "cm_night" or "cm2_night"
  int64_t nights = 0;
  int64_t vessel_units = 0;
  int64_t resource_units = 0;
  BP efficiency_bp;
};

struct EfficiencyResult : Result<EfficiencyTotals, EfficiencyRecord> {
  std::string family;
};

struct VesselsRecord {
  std::string vessel_id;
  std::string name;
  int64_t nights = 0;
  int64_t loa = 0;
  int64_t beam = 0;
  std::string hull_type;
  std::string flag;
  std::string length_band;
  std::string kind;
  Ref ref;
};

struct VesselsTotals {
  int64_t vessels = 0;
  int64_t nights = 0;
  int64_t loa_sum = 0;
  Opt avg_loa;
};

using VesselsResult = Result<VesselsTotals, VesselsRecord>;

std::pair<EfficiencyResult, Facts> BuildEfficiency(const OccupancyInput& in);
EfficiencyTotals FoldEfficiency(std::string_view unit,
                                const std::vector<const EfficiencyRecord*>& rs);
void SortEfficiency(std::vector<EfficiencyRecord>& rs);

// group_by is passed apart: the input's own is not read.
VesselsResult BuildVessels(std::string_view group_by, const OccupancyInput& in);
VesselsTotals FoldVessels(const std::vector<const VesselsRecord*>& rs);
void SortVessels(std::vector<VesselsRecord>& rs);
// The key of a vessel under group_by ("hull_type", "length_band", "flag", "kind"); none for
// any other value.
std::vector<std::string> VesselKeys(const VesselsRecord& r, std::string_view group_by);
// The band of a length overall in cm: "lt8", "m8_10", …, "ge25".
std::string LengthBand(int64_t loa_cm);

}  // namespace vorlo::report::calc
