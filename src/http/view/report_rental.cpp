#include "http/view/report.h"
#include "http/view/report_fields.h"

namespace vorlo::http::view {
namespace {

api::RentalReportTotals RentalTotalsJSON(const report::calc::RentalTotals& t) {
  api::RentalReportTotals out;
  out.records = t.records;
  out.available_slots = SetFigure(t.available_slots);
  out.rented_slots = SetFigure(t.rented_slots);
  out.utilisation_bp = SetFigure(t.utilisation_bp);
  out.net_cents = SetFigure(t.net);
  out.vat_cents = SetFigure(t.vat);
  out.gross_cents = SetFigure(t.gross);
  out.estimate_cents = SetFigure(t.estimate);
  out.retained_cents = SetFigure(t.retained);
  out.deposit_cents = SetFigure(t.deposit);
  out.released_cents = SetFigure(t.released);
  out.outstanding_cents = SetFigure(t.outstanding);
  return out;
}

}  // namespace

api::RentalReport RentalReportJSON(const report::calc::RentalResult& res,
                                   std::string_view view) {
  api::RentalReport out;
  PutEnvelope(res.envelope, out);
  out.view = api::RentalReportView(view);
  out.totals = RentalTotalsJSON(res.totals);
  for (const auto& g : res.groups) {
    out.groups.push_back(api::RentalReportGroup{
        .key = g.key, .label = g.label, .totals = RentalTotalsJSON(g.totals)});
  }
  out.records.reserve(res.records.size());
  for (const report::calc::RentalRecord& r : res.records) {
    api::RentalReportRecord rec;
    rec.date = RpD(r.date);
    rec.unit_id = SetText(r.unit_id);
    rec.unit_code = SetText(r.unit_code);
    rec.category = SetEnum<api::RentalCategory>(r.category);
    rec.formula_id = SetText(r.formula_id);
    rec.formula_code = SetText(r.formula_code);
    rec.booking_id = SetText(r.booking_id);
    rec.booking_number = SetText(r.booking_number);
    rec.line_kind = SetText(r.line_kind);
    rec.charge_id = SetText(r.charge_id);
    rec.available_slots = SetFigure(r.available_slots);
    rec.rented_slots = SetFigure(r.rented_slots);
    rec.utilisation_bp = SetFigure(r.utilisation_bp);
    rec.net_cents = SetFigure(r.net);
    rec.vat_cents = SetFigure(r.vat);
    rec.gross_cents = SetFigure(r.gross);
    rec.damage_id = SetText(r.damage_id);
    rec.damage_status = SetEnum<api::RentalDamageStatus>(r.damage_status);
    rec.estimate_cents = SetFigure(r.estimate);
    rec.retained_cents = SetFigure(r.retained);
    rec.deposit_mode = SetEnum<api::RentalDepositMode>(r.deposit_mode);
    rec.deposit_status = SetEnum<api::RentalDepositStatus>(r.deposit_status);
    rec.deposit_cents = SetFigure(r.deposit);
    rec.released_cents = SetFigure(r.released);
    rec.outstanding_cents = SetFigure(r.outstanding);
    rec.ref = RefJSON(r.ref);
    out.records.push_back(std::move(rec));
  }
  return out;
}

}  // namespace vorlo::http::view
