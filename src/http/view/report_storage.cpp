/*
 * Turns a storage calc result into its API record: envelope, totals, groups and one record per
 * allocation. Surfaces and counts are copied as plain numbers and are written even at zero, while
 * vessel, contract, exit day and production drop out when empty or unset.
 */
#include "http/view/report_storage.h"

#include "http/view/report.h"

namespace vorlo::http::view {
namespace {

// Used for the report and, passed as a function, for each group, so both carry the same keys. An
// unset occupancy is encoded as null in this record instead of losing its key; unset production
// loses it.
api::StorageReportTotals StorageTotalsJSON(const report::calc::StorageTotals& t) {
  api::StorageReportTotals out;
  out.available_m2_nights_milli = t.available_m2_milli;
  out.occupied_m2_nights_milli = t.occupied_m2_milli;
  out.hull_m2_nights_milli = t.hull_m2_milli;
  out.occupancy_bp = FigureOrAbsent(t.occupancy_bp);
  out.boats = t.boats;
  out.exits_blocked = t.exits_blocked;
  out.production_cents = CentsOrAbsent(t.production);
  return out;
}

}  // namespace

api::StorageReport StorageReportJSON(const report::calc::StorageResult& res) {
  api::StorageReport out;
  PutEnvelope(res.envelope, out);
  out.totals = StorageTotalsJSON(res.totals);
  out.groups = GroupsJSON<api::StorageReportGroup>(res.groups, StorageTotalsJSON);
  out.records.reserve(res.records.size());
  for (const report::calc::StorageRecord& r : res.records) {
    api::StorageReportRecord rec;
    rec.allocation_id = r.allocation_id;
    rec.area_id = r.area_id;
    rec.area_code = r.area_code;
    rec.map_kind = r.map_kind;
    rec.vessel_id = TextOrAbsent(r.vessel_id);
    // Lengths stay 0 when the record has no vessel, so a reader tells the case by the missing
    // vessel_id.
    rec.loa_cm = r.loa;
    rec.beam_cm = r.beam;
    rec.contract_kind = TextOrAbsent(r.contract_kind);
    rec.contract_code = TextOrAbsent(r.contract_code);
    rec.nights = r.nights;
    rec.hull_m2_nights_milli = r.hull_m2_milli;
    rec.footprint_m2_nights_milli = r.footprint_m2_milli;
    rec.exit_on = RpD(r.exit_on);
    // Written as true or false even when there is no exit day.
    rec.exit_blocked = r.exit_blocked;
    rec.production_cents = CentsOrAbsent(r.production);
    rec.ref = RefJSON(r.ref);
    out.records.push_back(std::move(rec));
  }
  return out;
}

}  // namespace vorlo::http::view
