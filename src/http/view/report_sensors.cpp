/*
 * Turns the sensor comparison result into its API record: envelope, fixed view name, totals,
 * groups, then one output record per discrepancy. Group totals pass through a narrower helper than
 * the report's totals, so the two shapes differ on purpose and must be kept apart.
 */
#include "http/view/report.h"

namespace vorlo::http::view {
namespace {

api::SensorsReportTotals SensorsTotalsJSON(const report::calc::SensorsTotals& t) {
  api::SensorsReportTotals out;
  out.records = t.records;
  out.occupied_unexpected = FigureOrAbsent(t.occupied_unexpected);
  out.absent = FigureOrAbsent(t.absent);
  out.resources_with_discrepancy = FigureOrAbsent(t.resources_with_discrepancy);
  out.nights_compared = FigureOrAbsent(t.nights_compared);
  out.coverage_bp = FigureOrAbsent(t.coverage_bp);
  return out;
}

// Groups fold counts only: the compared nights and their coverage belong to the whole report.
api::SensorsReportTotals SensorsGroupTotalsJSON(const report::calc::SensorsTotals& t) {
  api::SensorsReportTotals out = SensorsTotalsJSON(t);
  // Cleared after the copy, so a group shows neither figure even if its totals hold them: 5 nights
  // and a coverage of 8000 leave no key.
  out.nights_compared.reset();
  out.coverage_bp.reset();
  return out;
}

}  // namespace

api::SensorsReport SensorsReportJSON(const report::calc::SensorsResult& res) {
  api::SensorsReport out;
  PutEnvelope(res.envelope, out);
  // This report takes no view argument; the name is constant.
  out.view = api::SensorsReportView("discrepancies");
  out.totals = SensorsTotalsJSON(res.totals);
  out.groups = GroupsJSON<api::SensorsReportGroup>(res.groups, SensorsGroupTotalsJSON);
  out.records.reserve(res.records.size());
  for (const report::calc::SensorsRecord& r : res.records) {
    api::SensorsReportRecord rec;
    rec.night = r.night.String();
    rec.map_id = TextOrAbsent(r.map_id);
    rec.map_name = TextOrAbsent(r.map_name);
    rec.resource_type = api::SensorResourceType(r.resource_type);
    rec.resource_id = r.resource_id;
    rec.resource_code = r.resource_code;
    // Both ends are copied as optionals. A stretch may start at 0, so testing for zero here would
    // lose a real position; a berth record leaves both unset.
    rec.from_cm = r.from_cm;
    rec.to_cm = r.to_cm;
    rec.contractual = api::SensorContractual(r.contractual);
    // Of the state fields, this one may be empty and is then left out; the others are converted
    // directly and need a value.
    rec.presence = EnumOrAbsent<api::PresenceState>(r.presence);
    rec.physical = api::SensorPhysicalState(r.physical);
    rec.kind = api::SensorDiscrepancyKind(r.kind);
    rec.alert_ids = r.alert_ids;
    rec.ref = RefJSON(r.ref);
    out.records.push_back(std::move(rec));
  }
  return out;
}

}  // namespace vorlo::http::view
