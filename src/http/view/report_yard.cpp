/*
 * Turns a yard calc result into its API record for the view the caller names. Records about
 * employees, work orders and equipment bookings share one wide type, and a field the calculation
 * did not fill is left out, so each record shows only its own kind of data. Envelope and view name
 * go in first, then totals, groups and records; figures are copied as calculated and nothing is
 * summed or compared here.
 */
#include "http/view/report.h"

namespace vorlo::http::view {
namespace {

// Shared by the report and its groups. Record count and hours are plain numbers and are written
// even at 0; the other figures need to be set to appear.
api::YardReportTotals YardTotalsJSON(const report::calc::YardTotals& t) {
  api::YardReportTotals out;
  out.records = t.records;
  out.hours_milli = t.hours_milli;
  out.capacity_milli = FigureOrAbsent(t.capacity);
  out.assigned_milli = FigureOrAbsent(t.assigned);
  out.load_bp = FigureOrAbsent(t.load_bp);
  out.revenue_cents = FigureOrAbsent(t.revenue);
  out.cost_cents = FigureOrAbsent(t.cost);
  out.margin_cents = FigureOrAbsent(t.margin);
  out.margin_bp = FigureOrAbsent(t.margin_bp);
  out.quote_net_cents = FigureOrAbsent(t.quote_net);
  out.booked_slots = FigureOrAbsent(t.booked_slots);
  out.window_slots = FigureOrAbsent(t.window_slots);
  return out;
}

}  // namespace

// The view name is turned into the API type and passed on, but it selects no fields. It has to
// match the view that res was calculated for, since res is not asked.
api::YardReport YardReportJSON(const report::calc::YardResult& res, std::string_view view) {
  api::YardReport out;
  PutEnvelope(res.envelope, out);
  out.view = api::YardReportView(view);
  out.totals = YardTotalsJSON(res.totals);
  for (const auto& g : res.groups) {
    out.groups.push_back(
        api::YardReportGroup{.key = g.key, .label = g.label, .totals = YardTotalsJSON(g.totals)});
  }
  // One output record per input record, in the same order, so the final size is known beforehand.
  out.records.reserve(res.records.size());
  for (const report::calc::YardRecord& r : res.records) {
    api::YardReportRecord rec;
    rec.date = RpD(r.date);
    rec.employee_id = TextOrAbsent(r.employee_id);
    rec.employee_code = TextOrAbsent(r.employee_code);
    rec.employee_name = TextOrAbsent(r.employee_name);
    rec.department = TextOrAbsent(r.department);
    rec.bay = TextOrAbsent(r.bay);
    rec.work_order_id = TextOrAbsent(r.work_order_id);
    rec.work_order_number = TextOrAbsent(r.work_order_number);
    // Empty status texts become unset fields, so a record without a work order shows none of these
    // keys.
    rec.work_order_status = EnumOrAbsent<api::WorkOrderStatus>(r.work_order_status);
    rec.billing_mode = EnumOrAbsent<api::YardBillingMode>(r.billing_mode);
    rec.work_type_id = TextOrAbsent(r.work_type_id);
    rec.work_type_code = TextOrAbsent(r.work_type_code);
    rec.qualification_id = TextOrAbsent(r.qualification_id);
    // Optional here, unlike in the totals: a record without hours has no key, not a 0.
    rec.hours_milli = FigureOrAbsent(r.hours_milli);
    rec.capacity_milli = FigureOrAbsent(r.capacity);
    rec.assigned_milli = FigureOrAbsent(r.assigned);
    rec.actual_milli = FigureOrAbsent(r.actual);
    rec.load_bp = FigureOrAbsent(r.load_bp);
    // Copied as an optional flag with three states: unset leaves the key out, while false and true
    // are both written.
    rec.overload = r.overload;
    rec.revenue_cents = FigureOrAbsent(r.revenue);
    rec.cost_cents = FigureOrAbsent(r.cost);
    // The cost parts travel independently of the cost above; a part that is unset is left out and
    // is not folded into another.
    rec.cost_labour_cents = FigureOrAbsent(r.cost_labour);
    rec.cost_material_cents = FigureOrAbsent(r.cost_material);
    rec.cost_service_cents = FigureOrAbsent(r.cost_service);
    rec.cost_external_cents = FigureOrAbsent(r.cost_external);
    rec.margin_cents = FigureOrAbsent(r.margin);
    rec.margin_bp = FigureOrAbsent(r.margin_bp);
    rec.quote_net_cents = FigureOrAbsent(r.quote_net);
    rec.delta_net_cents = FigureOrAbsent(r.delta_net);
    rec.equipment_id = TextOrAbsent(r.equipment_id);
    rec.equipment_code = TextOrAbsent(r.equipment_code);
    // Slots are copied as optionals, because 0 is a valid slot: a booking from 0 to 4 must show
    // both ends.
    rec.from_slot = r.from_slot;
    rec.to_slot = r.to_slot;
    rec.purpose = EnumOrAbsent<api::EquipmentBookingPurpose>(r.purpose);
    rec.booking_status = EnumOrAbsent<api::EquipmentBookingStatus>(r.booking_status);
    rec.ref = RefJSON(r.ref);
    out.records.push_back(std::move(rec));
  }
  return out;
}

}  // namespace vorlo::http::view
