/*
 * Turns a rental calc result into its API record for the view the caller names. One wide record
 * type serves the different views: a field the calculation left unset is left out of the JSON, so
 * the filled fields decide the shape and the view name does not. The envelope goes in first, then
 * the totals, the groups through the same totals helper, and the records in their calculated
 * order.
 */
#include "http/view/report.h"

namespace vorlo::http::view {
namespace {

// Serves the report and its groups alike. The record count is always written; the other figures
// appear only when set, and a set zero counts as set, so a retained amount of 0 still gives
// "retained_cents":0.
api::RentalReportTotals RentalTotalsJSON(const report::calc::RentalTotals& t) {
  api::RentalReportTotals out;
  out.records = t.records;
  out.available_slots = FigureOrAbsent(t.available_slots);
  out.rented_slots = FigureOrAbsent(t.rented_slots);
  out.utilisation_bp = FigureOrAbsent(t.utilisation_bp);
  out.net_cents = FigureOrAbsent(t.net);
  out.vat_cents = FigureOrAbsent(t.vat);
  out.gross_cents = FigureOrAbsent(t.gross);
  out.estimate_cents = FigureOrAbsent(t.estimate);
  out.retained_cents = FigureOrAbsent(t.retained);
  out.deposit_cents = FigureOrAbsent(t.deposit);
  out.released_cents = FigureOrAbsent(t.released);
  out.outstanding_cents = FigureOrAbsent(t.outstanding);
  return out;
}

}  // namespace

// The view name comes from the caller and nothing in res is consulted for it, so it has to be the
// view the result was calculated for.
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
    // A default date yields no value here, so the key is left out.
    rec.date = RpD(r.date);
    rec.unit_id = TextOrAbsent(r.unit_id);
    rec.unit_code = TextOrAbsent(r.unit_code);
    // The target enum has to be spelled out, since the source is plain text; an empty text leaves
    // the field unset.
    rec.category = EnumOrAbsent<api::RentalCategory>(r.category);
    rec.formula_id = TextOrAbsent(r.formula_id);
    rec.formula_code = TextOrAbsent(r.formula_code);
    rec.booking_id = TextOrAbsent(r.booking_id);
    rec.booking_number = TextOrAbsent(r.booking_number);
    rec.line_kind = TextOrAbsent(r.line_kind);
    rec.charge_id = TextOrAbsent(r.charge_id);
    rec.available_slots = FigureOrAbsent(r.available_slots);
    rec.rented_slots = FigureOrAbsent(r.rented_slots);
    rec.utilisation_bp = FigureOrAbsent(r.utilisation_bp);
    rec.net_cents = FigureOrAbsent(r.net);
    rec.vat_cents = FigureOrAbsent(r.vat);
    rec.gross_cents = FigureOrAbsent(r.gross);
    rec.damage_id = TextOrAbsent(r.damage_id);
    rec.damage_status = EnumOrAbsent<api::RentalDamageStatus>(r.damage_status);
    rec.estimate_cents = FigureOrAbsent(r.estimate);
    rec.retained_cents = FigureOrAbsent(r.retained);
    rec.deposit_mode = EnumOrAbsent<api::RentalDepositMode>(r.deposit_mode);
    rec.deposit_status = EnumOrAbsent<api::RentalDepositStatus>(r.deposit_status);
    rec.deposit_cents = FigureOrAbsent(r.deposit);
    rec.released_cents = FigureOrAbsent(r.released);
    rec.outstanding_cents = FigureOrAbsent(r.outstanding);
    rec.ref = RefJSON(r.ref);
    // The record is built afresh in each pass, so moving it out leaves nothing behind for the next
    // one.
    out.records.push_back(std::move(rec));
  }
  return out;
}

}  // namespace vorlo::http::view
