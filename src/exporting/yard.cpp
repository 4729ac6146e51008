/*
 * Picks the columns and totals of the yard export by view, then has Build make the table from the
 * same result whichever view was chosen. An if chain fills one Spec, and its last branch, the
 * hours view, also catches unknown view text. Columns point to totals by key within their own
 * branch, so a column and its total must be changed together. A total that no column names still
 * gets a column in the summary by group. Figures that could not be computed stay null instead of
 * turning into zero.
 */
#include "exporting/yard.h"

#include <optional>

#include "exporting/view_columns.h"

namespace vorlo::exporting {
namespace {

using report::calc::YardRecord;
using report::calc::YardTotals;

// An integer cell of an optional integer: none gives the null cell, 0 the integer 0.
Value IntPtr(const std::optional<int64_t>& v) { return v ? Int(*v) : Value(); }

}  // namespace

Table Yard(const report::calc::YardResult& res, std::string_view view, std::string_view lang) {
  using R = YardRecord;
  using T = YardTotals;
  // Fixes the record type so that V is deduced from the member pointer, which lets one helper take
  // both plain numbers and cents. Leaving out the last argument gives a column with a blank total
  // cell.
  auto num = []<class V>(std::string key, Type type, report::calc::OptOf<V> R::*f,
                         std::string total = "") {
    return FigureCol<R>(std::move(key), type, f, std::move(total));
  };
  // Shared by the load, lifting and hours views, each of which copies it into its list; the
  // margins views have no date column.
  auto day = Col<R>{"date", Type::kDate, "", [](const R& r) { return Day(r.date); }};
  Spec<R, T> spec;
  if (view == "load") {
    // The actual hours column takes its total from hours_milli, since the load totals hold no
    // figure called actual. The keys differ on purpose and must not be aligned on one side only.
    spec.cols = {day,
                 TextCol<R>("employee_code", &R::employee_code),
                 TextCol<R>("employee_name", &R::employee_name),
                 TextCol<R>("department", &R::department),
                 TextCol<R>("bay", &R::bay),
                 num("capacity_milli", Type::kMilli, &R::capacity, "capacity_milli"),
                 num("assigned_milli", Type::kMilli, &R::assigned, "assigned_milli"),
                 num("actual_milli", Type::kMilli, &R::actual, "hours_milli"),
                 num("load_bp", Type::kBP, &R::load_bp, "load_bp"),
                 Col<R>{"overload", Type::kText, "", [lang = std::string(lang)](const R& r) {
                          // An unset overload gives a null cell, while a set false still goes
                          // through YesNo as an answer. The lambda owns a copy of lang, so it does
                          // not depend on the caller's text staying alive.
                          return r.overload ? YesNo(*r.overload, lang) : Value();
                        }}};
    // hours_milli is a plain integer in the totals, hence CountTotal; the others are optional
    // figures and need FigureTotal to carry their null state.
    spec.totals = {FigureTotal<T>("capacity_milli", Type::kMilli, &T::capacity),
                   FigureTotal<T>("assigned_milli", Type::kMilli, &T::assigned),
                   CountTotal<T>("hours_milli", Type::kMilli, &T::hours_milli),
                   FigureTotal<T>("load_bp", Type::kBP, &T::load_bp)};
  } else if (view == "margins" || view == "margins_by_work_type") {
    // Both margins views give these same columns. The four cost parts and the difference from the
    // quote name no total, so only revenue, cost, margin and quote are totalled. Status and
    // billing mode are written as stored codes, for example in_progress, whatever the language.
    spec.cols = {TextCol<R>("work_order_number", &R::work_order_number),
                 TextCol<R>("work_order_status", &R::work_order_status),
                 TextCol<R>("billing_mode", &R::billing_mode),
                 TextCol<R>("work_type_code", &R::work_type_code),
                 num("revenue_cents", Type::kCents, &R::revenue, "revenue_cents"),
                 num("cost_cents", Type::kCents, &R::cost, "cost_cents"),
                 num("cost_labour_cents", Type::kCents, &R::cost_labour),
                 num("cost_material_cents", Type::kCents, &R::cost_material),
                 num("cost_service_cents", Type::kCents, &R::cost_service),
                 num("cost_external_cents", Type::kCents, &R::cost_external),
                 num("margin_cents", Type::kCents, &R::margin, "margin_cents"),
                 num("margin_bp", Type::kBP, &R::margin_bp, "margin_bp"),
                 num("quote_net_cents", Type::kCents, &R::quote_net, "quote_net_cents"),
                 num("delta_net_cents", Type::kCents, &R::delta_net)};
    // No column names records, so the row count is seen in the summary only.
    spec.totals = {CountTotal<T>("records", Type::kInteger, &T::records),
                   FigureTotal<T>("revenue_cents", Type::kCents, &T::revenue),
                   FigureTotal<T>("cost_cents", Type::kCents, &T::cost),
                   FigureTotal<T>("margin_cents", Type::kCents, &T::margin),
                   FigureTotal<T>("margin_bp", Type::kBP, &T::margin_bp),
                   FigureTotal<T>("quote_net_cents", Type::kCents, &T::quote_net)};
  } else if (view == "lifting") {
    // Slots use IntPtr because slot 0 is a real position: it must print as 0, not as an empty
    // cell.
    spec.cols = {day,
                 TextCol<R>("equipment_code", &R::equipment_code),
                 Col<R>{"from_slot", Type::kInteger, "",
                        [](const R& r) { return IntPtr(r.from_slot); }},
                 Col<R>{"to_slot", Type::kInteger, "", [](const R& r) { return IntPtr(r.to_slot); }},
                 TextCol<R>("booking_purpose", &R::purpose),
                 TextCol<R>("booking_status", &R::booking_status)};
    // Neither total is named by a column, so the total row of this view holds just its label and
    // the slot figures appear by group in the summary.
    spec.totals = {FigureTotal<T>("booked_slots", Type::kInteger, &T::booked_slots),
                   FigureTotal<T>("window_slots", Type::kInteger, &T::window_slots)};
  } else {
    spec.cols = {day,
                 TextCol<R>("employee_code", &R::employee_code),
                 TextCol<R>("employee_name", &R::employee_name),
                 TextCol<R>("work_order_number", &R::work_order_number),
                 TextCol<R>("work_type_code", &R::work_type_code),
                 TextCol<R>("qualification_id", &R::qualification_id),
                 num("hours_milli", Type::kMilli, &R::hours_milli, "hours_milli"),
                 num("cost_cents", Type::kCents, &R::cost, "cost_cents")};
    spec.totals = {CountTotal<T>("hours_milli", Type::kMilli, &T::hours_milli),
                   FigureTotal<T>("cost_cents", Type::kCents, &T::cost)};
  }
  return Build(res, lang, spec);
}

}  // namespace vorlo::exporting
