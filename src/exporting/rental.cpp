/*
 * Builds the rental export table, whose columns depend on the chosen view. The date column is
 * shared, then one branch adds the view's own columns and sets its totals, and Build turns the
 * finished Spec into the table. Columns and totals meet by key, so both must be changed together
 * within a branch.
 */
#include "exporting/rental.h"

#include "exporting/view_columns.h"

namespace vorlo::exporting {

using report::calc::RentalRecord;
using report::calc::RentalTotals;

Table Rental(const report::calc::RentalResult& res, std::string_view view,
             std::string_view lang) {
  using R = RentalRecord;
  using T = RentalTotals;
  // V is deduced from the member pointer, so the same helper takes slots, basis points and
  // amounts. The column's key is also its total key, and the copy is made first because key itself
  // is moved into the call.
  auto num = []<class V>(std::string key, Type type, report::calc::OptOf<V> R::*f) {
    std::string total = key;
    return FigureCol<R>(std::move(key), type, f, std::move(total));
  };
  Spec<R, T> spec;
  spec.cols.push_back({"date", Type::kDate, "", [](const R& r) { return Day(r.date); }});
  // Counts the records for the three named views. No column uses its key, so the count is seen
  // only in the summary.
  TCol<T> records = CountTotal<T>("records", Type::kInteger, &T::records);
  if (view == "revenue") {
    // The order of these calls is the order of the columns in the file.
    spec.cols.push_back(TextCol<R>("booking_number", &R::booking_number));
    spec.cols.push_back(TextCol<R>("unit_code", &R::unit_code));
    spec.cols.push_back(TextCol<R>("category", &R::category));
    spec.cols.push_back(TextCol<R>("formula_code", &R::formula_code));
    spec.cols.push_back(TextCol<R>("line_kind", &R::line_kind));
    spec.cols.push_back(num("net_cents", Type::kCents, &R::net));
    spec.cols.push_back(num("vat_cents", Type::kCents, &R::vat));
    spec.cols.push_back(num("gross_cents", Type::kCents, &R::gross));
    // The assignment sets the whole list of totals, so anything added to it before this point
    // would be lost.
    spec.totals = {records, FigureTotal<T>("net_cents", Type::kCents, &T::net),
                   FigureTotal<T>("vat_cents", Type::kCents, &T::vat),
                   FigureTotal<T>("gross_cents", Type::kCents, &T::gross)};
  } else if (view == "damages") {
    spec.cols.push_back(TextCol<R>("booking_number", &R::booking_number));
    spec.cols.push_back(TextCol<R>("unit_code", &R::unit_code));
    spec.cols.push_back(TextCol<R>("damage_status", &R::damage_status));
    // An amount that is not set gives an empty cell, which differs from a stored zero, printed as
    // 0,00.
    spec.cols.push_back(num("estimate_cents", Type::kCents, &R::estimate));
    spec.cols.push_back(num("retained_cents", Type::kCents, &R::retained));
    spec.totals = {records, FigureTotal<T>("estimate_cents", Type::kCents, &T::estimate),
                   FigureTotal<T>("retained_cents", Type::kCents, &T::retained)};
  } else if (view == "deposits") {
    spec.cols.push_back(TextCol<R>("booking_number", &R::booking_number));
    spec.cols.push_back(TextCol<R>("unit_code", &R::unit_code));
    spec.cols.push_back(TextCol<R>("deposit_mode", &R::deposit_mode));
    spec.cols.push_back(TextCol<R>("deposit_status", &R::deposit_status));
    spec.cols.push_back(num("deposit_cents", Type::kCents, &R::deposit));
    spec.cols.push_back(num("retained_cents", Type::kCents, &R::retained));
    spec.cols.push_back(num("released_cents", Type::kCents, &R::released));
    spec.cols.push_back(num("outstanding_cents", Type::kCents, &R::outstanding));
    spec.totals = {records, FigureTotal<T>("deposit_cents", Type::kCents, &T::deposit),
                   FigureTotal<T>("retained_cents", Type::kCents, &T::retained),
                   FigureTotal<T>("released_cents", Type::kCents, &T::released),
                   FigureTotal<T>("outstanding_cents", Type::kCents, &T::outstanding)};
  } else {
    // This branch also takes an empty or misspelt view. It leaves out the record count.
    spec.cols.push_back(TextCol<R>("unit_code", &R::unit_code));
    spec.cols.push_back(TextCol<R>("category", &R::category));
    spec.cols.push_back(num("available_slots", Type::kInteger, &R::available_slots));
    spec.cols.push_back(num("rented_slots", Type::kInteger, &R::rented_slots));
    spec.cols.push_back(num("utilisation_bp", Type::kBP, &R::utilisation_bp));
    // The total utilisation is read from the result's totals and not derived from the rows, so it
    // can be empty while both slot figures are 0.
    spec.totals = {FigureTotal<T>("available_slots", Type::kInteger, &T::available_slots),
                   FigureTotal<T>("rented_slots", Type::kInteger, &T::rented_slots),
                   FigureTotal<T>("utilisation_bp", Type::kBP, &T::utilisation_bp)};
  }
  return Build(res, lang, spec);
}

}  // namespace vorlo::exporting
