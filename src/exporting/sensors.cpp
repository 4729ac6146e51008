/*
 * Describes the sensors report to the shared table builder as two lists: the columns of a record
 * and the figures of the summary, each entry pairing a key and a type with a function that fetches
 * the cell. Sensors fills one Spec and hands it to Build with the result and the language. CmOpt
 * and OptOf turn figures that may be missing into null cells.
 */
#include "exporting/sensors.h"

#include "exporting/build.h"

namespace vorlo::exporting {
namespace {

using report::calc::SensorsRecord;
using report::calc::SensorsTotals;

// Returns a getter that repacks a calc Opt field as this module's Optional, so a figure with ok
// false gives a null cell while a computed 0 stays 0.
template <class T>
auto OptOf(report::calc::Opt T::*f) {
  return [f](const T& t) { return Opt(Optional{(t.*f).value, (t.*f).ok}); };
}

}  // namespace

Value CmOpt(const std::optional<int64_t>& cm) { return cm ? Int(*cm) : Value(); }

Table Sensors(const report::calc::SensorsResult& res, std::string_view lang) {
  using R = SensorsRecord;
  using T = SensorsTotals;
  Spec<R, T> spec;
  // An entry with a label set yields two columns, name and raw code: eleven entries, five of them
  // labelled, make 16 columns. The empty third field means the column has no total.
  spec.cols = {
      {"night", Type::kDate, "", DayOf(&R::night)},
      {"map_name", Type::kText, "", TextOf(&R::map_name)},
      {"resource_code", Type::kText, "", TextOf(&R::resource_code)},
      {"resource_type", Type::kText, "", TextOf(&R::resource_type), codes::kLabelResourceType},
      {"from_cm", Type::kCM, "", [](const R& r) { return CmOpt(r.from_cm); }},
      {"to_cm", Type::kCM, "", [](const R& r) { return CmOpt(r.to_cm); }},
      {"contractual", Type::kText, "", TextOf(&R::contractual), codes::kLabelSensorContractual},
      {"presence", Type::kText, "", TextOf(&R::presence), codes::kLabelPresenceState},
      {"physical", Type::kText, "", TextOf(&R::physical), codes::kLabelSensorPhysical},
      {"discrepancy_kind", Type::kText, "", TextOf(&R::kind),
       codes::kLabelSensorDiscrepancy},
      {"alert_count", Type::kInteger, "",
       [](const R& r) { return Int(static_cast<int64_t>(r.alert_ids.size())); }},
  };
  spec.totals = {
      {"records", Type::kInteger, IntOf(&T::records)},
      {"occupied_unexpected", Type::kInteger, OptOf(&T::occupied_unexpected)},
      {"absent", Type::kInteger, OptOf(&T::absent)},
      {"resources_with_discrepancy", Type::kInteger, OptOf(&T::resources_with_discrepancy)},
      {"nights_compared", Type::kInteger, OptOf(&T::nights_compared)},
      {"coverage_bp", Type::kBP,
       [](const T& t) { return BP(Optional{t.coverage_bp.value, t.coverage_bp.ok}); }},
  };
  return Build(res, lang, spec);
}

}  // namespace vorlo::exporting
