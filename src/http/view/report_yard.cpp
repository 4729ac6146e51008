#include "http/view/report.h"
#include "http/view/report_fields.h"

namespace vorlo::http::view {
namespace {

api::YardReportTotals YardTotalsJSON(const report::calc::YardTotals& t) {
  api::YardReportTotals out;
  out.records = t.records;
  out.hours_milli = t.hours_milli;
  out.capacity_milli = SetFigure(t.capacity);
  out.assigned_milli = SetFigure(t.assigned);
  out.load_bp = SetFigure(t.load_bp);
  out.revenue_cents = SetFigure(t.revenue);
  out.cost_cents = SetFigure(t.cost);
  out.margin_cents = SetFigure(t.margin);
  out.margin_bp = SetFigure(t.margin_bp);
  out.quote_net_cents = SetFigure(t.quote_net);
  out.booked_slots = SetFigure(t.booked_slots);
  out.window_slots = SetFigure(t.window_slots);
  return out;
}

}  // namespace

api::YardReport YardReportJSON(const report::calc::YardResult& res, std::string_view view) {
  api::YardReport out;
  PutEnvelope(res.envelope, out);
  out.view = api::YardReportView(view);
  out.totals = YardTotalsJSON(res.totals);
  for (const auto& g : res.groups) {
    out.groups.push_back(
        api::YardReportGroup{.key = g.key, .label = g.label, .totals = YardTotalsJSON(g.totals)});
  }
  out.records.reserve(res.records.size());
  for (const report::calc::YardRecord& r : res.records) {
    api::YardReportRecord rec;
    rec.date = RpD(r.date);
    rec.employee_id = SetText(r.employee_id);
    rec.employee_code = SetText(r.employee_code);
    rec.employee_name = SetText(r.employee_name);
    rec.department = SetText(r.department);
    rec.bay = SetText(r.bay);
    rec.work_order_id = SetText(r.work_order_id);
    rec.work_order_number = SetText(r.work_order_number);
    rec.work_order_status = SetEnum<api::WorkOrderStatus>(r.work_order_status);
    rec.billing_mode = SetEnum<api::YardBillingMode>(r.billing_mode);
    rec.work_type_id = SetText(r.work_type_id);
    rec.work_type_code = SetText(r.work_type_code);
    rec.qualification_id = SetText(r.qualification_id);
    rec.hours_milli = SetFigure(r.hours_milli);
    rec.capacity_milli = SetFigure(r.capacity);
    rec.assigned_milli = SetFigure(r.assigned);
    rec.actual_milli = SetFigure(r.actual);
    rec.load_bp = SetFigure(r.load_bp);
    rec.overload = r.overload;
    rec.revenue_cents = SetFigure(r.revenue);
    rec.cost_cents = SetFigure(r.cost);
    rec.cost_labour_cents = SetFigure(r.cost_labour);
    rec.cost_material_cents = SetFigure(r.cost_material);
    rec.cost_service_cents = SetFigure(r.cost_service);
    rec.cost_external_cents = SetFigure(r.cost_external);
    rec.margin_cents = SetFigure(r.margin);
    rec.margin_bp = SetFigure(r.margin_bp);
    rec.quote_net_cents = SetFigure(r.quote_net);
    rec.delta_net_cents = SetFigure(r.delta_net);
    rec.equipment_id = SetText(r.equipment_id);
    rec.equipment_code = SetText(r.equipment_code);
    rec.from_slot = r.from_slot;
    rec.to_slot = r.to_slot;
    rec.purpose = SetEnum<api::EquipmentBookingPurpose>(r.purpose);
    rec.booking_status = SetEnum<api::EquipmentBookingStatus>(r.booking_status);
    rec.ref = RefJSON(r.ref);
    out.records.push_back(std::move(rec));
  }
  return out;
}

}  // namespace vorlo::http::view
