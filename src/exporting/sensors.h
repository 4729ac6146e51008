// The export table of the sensors report: one row per device-night with a discrepancy, the
// total row (its label only: no record column carries a total) and the summary sheet by group,
// where the compared nights and the coverage stay empty because groups do not compute them.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "domain/report/calc/sensors.h"
#include "exporting/table.h"

namespace vorlo::exporting {

// A length in centimetres that may be absent: a null cell, else the integer (a cm column
// prints it in metres).
Value CmOpt(const std::optional<int64_t>& cm);

Table Sensors(const report::calc::SensorsResult& res, std::string_view lang);

}  // namespace vorlo::exporting
