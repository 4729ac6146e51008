/*
 * Converts the occupancy, efficiency, allocation waste, vessels and berth revenue results into API
 * records. Each report function copies the envelope, converts the totals, hands the same totals
 * converter to GroupsJSON and then appends one output record per calculated record, in order.
 * Required values are assigned directly, while texts, kinds and figures that may be missing pass
 * through the OrAbsent helpers. The choice between the two is the main thing to keep when adding a
 * field. No figure is calculated or rounded here.
 */
#include "http/view/report_occupancy.h"

#include "http/view/report.h"

namespace vorlo::http::view {
namespace {

namespace calc = report::calc;

// Used for the report totals and for each group. The unit is sent with the counts because they
// cannot be read without it.
api::OccupancyTotals OccTotals(const calc::OccupancyTotals& t) {
  api::OccupancyTotals out;
  out.unit = api::ReportUnit(t.unit);
  out.occupied_units = t.occupied_units;
  out.available_units = t.available_units;
  out.closed_units = t.closed_units;
  out.out_of_service_units = t.out_of_service_units;
  out.released_units = t.released_units;
  // The rate is a figure that may be missing, unlike the plain counts above, so it needs the
  // optional conversion; a direct 0 would look like an empty period.
  out.occupancy_bp = FigureOrAbsent(t.occupancy_bp);
  return out;
}

// Vessel and resource units are both sent beside the ratio, so a reader still has the two
// quantities when the ratio itself is missing.
api::EfficiencyTotals EffTotals(const calc::EfficiencyTotals& t) {
  api::EfficiencyTotals out;
  out.unit = api::ReportUnit(t.unit);
  out.nights = t.nights;
  out.vessel_units = t.vessel_units;
  out.resource_units = t.resource_units;
  out.efficiency_bp = FigureOrAbsent(t.efficiency_bp);
  return out;
}

// Applied, list and lost money can each be missing on its own, so each is converted separately.
// The unpriced field is assigned directly and is present whether or not the money is.
api::WasteTotals WasteTotalsOf(const calc::WasteTotals& t) {
  api::WasteTotals out;
  out.count = t.count;
  out.nights = t.nights;
  out.waste_bp_nights = t.waste_bp_nights;
  out.applied_cents = CentsOrAbsent(t.applied);
  out.list_cents = CentsOrAbsent(t.list);
  out.lost_cents = CentsOrAbsent(t.lost);
  out.unpriced = t.unpriced;
  return out;
}

// The length sum and the average are both taken from the calculation; the average is not derived
// here from the sum and the count.
api::VesselsTotals VesselsTotalsOf(const calc::VesselsTotals& t) {
  api::VesselsTotals out;
  out.vessels = t.vessels;
  out.nights = t.nights;
  out.loa_sum_cm = t.loa_sum;
  out.avg_loa_cm = FigureOrAbsent(t.avg_loa);
  return out;
}

// Revenue is a plain amount and is always sent, 0 included, while revenue per metre may have no
// value and is converted as optional.
api::BerthRevenueTotals RevenueTotals(const calc::BerthRevenueTotals& t) {
  api::BerthRevenueTotals out;
  out.berths = t.berths;
  out.length_cm = t.length;
  out.revenue_cents = t.revenue.value();
  out.revenue_per_m_cents = CentsOrAbsent(t.revenue_per_m);
  return out;
}

// Reduces the berths of a suggestion to code and id, keeping their order. An empty list gives an
// empty list.
std::vector<api::ReportResourceBrief> Briefs(const std::vector<calc::WasteSuggestionBerth>& bs) {
  std::vector<api::ReportResourceBrief> out;
  for (const auto& b : bs) out.push_back(api::ReportResourceBrief{.code = b.code, .id = b.id});
  return out;
}

}  // namespace

api::OccupancyReport OccupancyJSON(const calc::OccupancyResult& res) {
  api::OccupancyReport out;
  PutEnvelope(res.envelope, out);
  // Variant and family are wrapped in their API types without a check here, so the calculation has
  // to supply texts those types know.
  out.variant = api::OccupancyReportVariant(res.variant);
  out.family = api::ReportFamily(res.family);
  out.totals = OccTotals(res.totals);
  out.groups = GroupsJSON<api::OccupancyGroup>(res.groups, OccTotals);
  for (const calc::OccupancyRecord& r : res.records) {
    api::OccupancyRecord rec;
    // The role is required and wrapped directly, whereas the kind below may be empty and must go
    // through EnumOrAbsent, or a blank text would be wrapped as if it were a kind.
    rec.role = api::OccupancyRecordRole(r.role);
    rec.resource_id = r.resource_id;
    rec.resource_code = r.resource_code;
    rec.resource_type = r.resource_type;
    rec.map_id = TextOrAbsent(r.map_id);
    rec.category = TextOrAbsent(r.category);
    rec.kind = EnumOrAbsent<api::OccupancyRecordKind>(r.kind);
    // Allocation and contract are optional here, so a record can stand for a resource without
    // either.
    rec.allocation_id = TextOrAbsent(r.allocation_id);
    rec.contract_id = TextOrAbsent(r.contract_id);
    rec.contract_number = TextOrAbsent(r.contract_number);
    rec.occupied_units = r.occupied_units;
    rec.available_units = r.available_units;
    rec.closed_units = r.closed_units;
    rec.out_of_service_units = r.out_of_service_units;
    rec.ref = RefJSON(r.ref);
    out.records.push_back(std::move(rec));
  }
  return out;
}

api::EfficiencyReport EfficiencyJSON(const calc::EfficiencyResult& res) {
  api::EfficiencyReport out;
  PutEnvelope(res.envelope, out);
  out.family = api::ReportFamily(res.family);
  out.totals = EffTotals(res.totals);
  out.groups = GroupsJSON<api::EfficiencyGroup>(res.groups, EffTotals);
  for (const calc::EfficiencyRecord& r : res.records) {
    api::EfficiencyRecord rec;
    rec.resource_id = r.resource_id;
    rec.resource_code = r.resource_code;
    rec.resource_type = r.resource_type;
    // Unlike in the occupancy records, the allocation is assigned directly: each efficiency record
    // carries the field, even if the contract or the vessel is missing.
    rec.allocation_id = r.allocation_id;
    rec.kind = api::EfficiencyRecordKind(r.kind);
    rec.contract_id = TextOrAbsent(r.contract_id);
    rec.contract_number = TextOrAbsent(r.contract_number);
    rec.vessel_id = TextOrAbsent(r.vessel_id);
    rec.vessel_name = TextOrAbsent(r.vessel_name);
    rec.loa_cm = r.loa;
    rec.beam_cm = r.beam;
    rec.nights = r.nights;
    rec.vessel_units = r.vessel_units;
    rec.resource_units = r.resource_units;
    // The record's own ratio, converted like the one in the totals; it can be missing for one
    // record while others have it.
    rec.efficiency_bp = FigureOrAbsent(r.efficiency_bp);
    rec.ref = RefJSON(r.ref);
    out.records.push_back(std::move(rec));
  }
  return out;
}

// The only report here with a second list: after the records it appends the suggestions, which
// have their own shape and no ref.
api::AllocationWasteReport WasteJSON(const calc::WasteResult& res) {
  api::AllocationWasteReport out;
  PutEnvelope(res.envelope, out);
  // The threshold is echoed from the result, so a reader sees the value that goes with these
  // records.
  out.threshold_bp = res.threshold_bp;
  out.totals = WasteTotalsOf(res.totals);
  out.groups = GroupsJSON<api::WasteGroup>(res.groups, WasteTotalsOf);
  for (const calc::WasteRecord& r : res.records) {
    api::WasteRecord rec;
    rec.allocation_id = r.allocation_id;
    rec.kind = api::WasteRecordKind(r.kind);
    rec.contract_id = TextOrAbsent(r.contract_id);
    rec.contract_number = TextOrAbsent(r.contract_number);
    rec.berth_id = r.berth_id;
    rec.berth_code = r.berth_code;
    rec.category = TextOrAbsent(r.category);
    rec.vessel_id = r.vessel_id;
    rec.vessel_name = TextOrAbsent(r.vessel_name);
    rec.loa_cm = r.loa;
    rec.beam_cm = r.beam;
    rec.berth_length_cm = r.berth_length;
    rec.berth_width_cm = r.berth_width;
    rec.fill_bp = r.fill_bp;
    rec.waste_bp = r.waste_bp;
    rec.nights_in_period = r.nights_in_period;
    // As in the totals, each amount may be missing independently of the others, so a record can
    // show a list price without a loss.
    rec.applied_cents = CentsOrAbsent(r.applied);
    rec.list_cents = CentsOrAbsent(r.list);
    rec.lost_cents = CentsOrAbsent(r.lost);
    rec.ref = RefJSON(r.ref);
    out.records.push_back(std::move(rec));
  }
  // Suggestions are copied in the calculation's order. One suggestion may name several allocations
  // and several berths on either side, which is why these fields are lists.
  for (const calc::WasteSuggestion& s : res.suggestions) {
    api::WasteSuggestion w;
    w.kind = api::WasteSuggestionKind(s.kind);
    w.allocation_ids = s.allocation_ids;
    w.from_berths = Briefs(s.from_berths);
    w.to_berths = Briefs(s.to_berths);
    // Waste before and after are sent next to the gain as calculated; the gain is in another unit
    // and is not their difference.
    w.waste_before_bp = s.waste_before_bp;
    w.waste_after_bp = s.waste_after_bp;
    w.gain_cm2_nights = s.gain_cm2_nights;
    out.suggestions.push_back(std::move(w));
  }
  return out;
}

api::VesselsReport VesselsReportJSON(const calc::VesselsResult& res) {
  api::VesselsReport out;
  PutEnvelope(res.envelope, out);
  out.totals = VesselsTotalsOf(res.totals);
  out.groups = GroupsJSON<api::VesselsGroup>(res.groups, VesselsTotalsOf);
  for (const calc::VesselsRecord& r : res.records) {
    api::VesselsRecord rec;
    rec.vessel_id = r.vessel_id;
    rec.name = r.name;
    rec.nights = r.nights;
    rec.loa_cm = r.loa;
    rec.beam_cm = r.beam;
    rec.hull_type = TextOrAbsent(r.hull_type);
    rec.flag = TextOrAbsent(r.flag);
    rec.length_band = api::ReportLengthBand(r.length_band);
    // The length band above is wrapped directly and so must be filled, while the kind may be empty
    // and is then left unset.
    rec.kind = EnumOrAbsent<api::VesselsRecordKind>(r.kind);
    rec.ref = RefJSON(r.ref);
    out.records.push_back(std::move(rec));
  }
  return out;
}

// Takes the per-metre figures from the calculation for totals, groups and records alike; none is
// derived from revenue and length at this point.
api::BerthRevenueReport BerthRevenueJSON(const calc::BerthRevenueResult& res) {
  api::BerthRevenueReport out;
  PutEnvelope(res.envelope, out);
  out.totals = RevenueTotals(res.totals);
  out.groups = GroupsJSON<api::BerthRevenueGroup>(res.groups, RevenueTotals);
  for (const calc::BerthRevenueRecord& r : res.records) {
    api::BerthRevenueRecord rec;
    rec.berth_id = r.berth_id;
    rec.berth_code = r.berth_code;
    rec.category = TextOrAbsent(r.category);
    rec.length_cm = r.length;
    rec.occupied_nights = r.occupied_nights;
    // Always sent, so a berth that earned nothing shows 0 and is not confused with one whose
    // per-metre figure is missing.
    rec.revenue_cents = r.revenue.value();
    rec.revenue_per_m_cents = CentsOrAbsent(r.revenue_per_m);
    rec.ref = RefJSON(r.ref);
    out.records.push_back(std::move(rec));
  }
  return out;
}

}  // namespace vorlo::http::view
