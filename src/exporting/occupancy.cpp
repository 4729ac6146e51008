/*
 * Turns the calculated results of five reports into export tables. Each builder fills a Spec with
 * record columns and totals, both read through getters over the result's structs, and hands it to
 * Build with the result and the language. A record column is tied to the total row by its third
 * string, the key of a total in the same Spec; an empty string leaves that cell of the total row
 * blank. A total that no column names still appears in the group summary. Waste alone goes on
 * after Build, to append a second summary sheet.
 */
#include "exporting/occupancy.h"

#include "exporting/build.h"

namespace vorlo::exporting {

namespace calc = report::calc;

namespace {

// Carries the ok flag over, so a ratio that could not be computed becomes an empty cell and not
// 0,00.
Value OccBP(const calc::BP& v) { return BP(Optional{v.value, v.ok}); }
// The inner value() unwraps the cents to a plain integer. It is read even when ok is false, but
// the flag then keeps the number out of the cell.
Value OccCents(const calc::OptCents& v) { return Opt(Optional{v.value.value(), v.ok}); }
Value OccOpt(const calc::Opt& v) { return Opt(Optional{v.value, v.ok}); }

// The member pointer is captured by value, so the returned getter refers to no local and can
// outlive this call inside the Spec. An empty string ends up as a null cell through Text.
template <class R>
auto OccText(std::string R::*f) {
  return [f](const R& r) { return Text(r.*f); };
}
// Unlike the optional getters above, this one has no empty state: a zero field is exported as a
// zero.
template <class R>
auto OccInt(int64_t R::*f) {
  return [f](const R& r) { return Int(r.*f); };
}

// The separator depends on the text gathered so far: {"a1", "a2"} gives "a1, a2", and an empty
// list gives an empty string, which Text then turns into a null cell.
std::string OccJoin(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& p : parts) {
    if (!out.empty()) out += ", ";
    out += p;
  }
  return out;
}

// Keeps the order of the berths and drops their ids; only the codes reach the sheet.
std::string OccJoinCodes(const std::vector<calc::WasteSuggestionBerth>& berths) {
  std::vector<std::string> codes;
  for (const auto& b : berths) codes.push_back(b.code);
  return OccJoin(codes);
}

}  // namespace

Table Occupancy(const calc::OccupancyResult& res, std::string_view lang) {
  using R = calc::OccupancyRecord;
  using T = calc::OccupancyTotals;
  // Looked up once and used for the columns and the totals alike, so a figure and its total print
  // on the same scale. For "cm_night", 12345 prints as 123,45.
  Type unit = UnitType(res.totals.unit);
  Spec<R, T> spec;
  // A column with a label table at the end comes out as two, the translated label and then the raw
  // code, so positions in the finished table run ahead of positions in this list.
  spec.cols = {
      {"role", Type::kText, "", OccText(&R::role), codes::kLabelOccupancyRole},
      {"resource_code", Type::kText, "", OccText(&R::resource_code)},
      {"resource_type", Type::kText, "", OccText(&R::resource_type), codes::kLabelResourceType},
      {"category", Type::kText, "", OccText(&R::category)},
      {"kind", Type::kText, "", OccText(&R::kind), codes::kLabelOccupancyKind},
      {"contract_number", Type::kText, "", OccText(&R::contract_number)},
      {"occupied_units", unit, "occupied_units", OccInt(&R::occupied_units)},
      {"available_units", unit, "available_units", OccInt(&R::available_units)},
      {"closed_units", unit, "closed_units", OccInt(&R::closed_units)},
      {"out_of_service_units", unit, "out_of_service_units", OccInt(&R::out_of_service_units)},
  };
  // The keys must match the third strings above. No column names released_units or occupancy_bp,
  // so these two show up only in the summary.
  spec.totals = {
      {"occupied_units", unit, OccInt(&T::occupied_units)},
      {"available_units", unit, OccInt(&T::available_units)},
      {"closed_units", unit, OccInt(&T::closed_units)},
      {"out_of_service_units", unit, OccInt(&T::out_of_service_units)},
      {"released_units", unit, OccInt(&T::released_units)},
      {"occupancy_bp", Type::kBP, [](const T& t) { return OccBP(t.occupancy_bp); }},
  };
  return Build(res, lang, spec);
}

Table Efficiency(const calc::EfficiencyResult& res, std::string_view lang) {
  using R = calc::EfficiencyRecord;
  using T = calc::EfficiencyTotals;
  Type unit = UnitType(res.totals.unit);
  Spec<R, T> spec;
  // Nights stay a plain integer whatever the unit is. Vessel sizes carry no total key, so their
  // cells in the total row stay blank.
  spec.cols = {
      {"resource_code", Type::kText, "", OccText(&R::resource_code)},
      {"resource_type", Type::kText, "", OccText(&R::resource_type), codes::kLabelResourceType},
      {"kind", Type::kText, "", OccText(&R::kind), codes::kLabelOccupancyKind},
      {"contract_number", Type::kText, "", OccText(&R::contract_number)},
      {"vessel_name", Type::kText, "", OccText(&R::vessel_name)},
      {"loa_cm", Type::kCM, "", OccInt(&R::loa)},
      {"beam_cm", Type::kCM, "", OccInt(&R::beam)},
      {"nights", Type::kInteger, "nights", OccInt(&R::nights)},
      {"vessel_units", unit, "vessel_units", OccInt(&R::vessel_units)},
      {"resource_units", unit, "resource_units", OccInt(&R::resource_units)},
      {"efficiency_bp", Type::kBP, "efficiency_bp",
       [](const R& r) { return OccBP(r.efficiency_bp); }},
  };
  // The total ratio is the one stored in the totals, not a sum or mean of the records' ratios, and
  // it is left empty when it was not computable.
  spec.totals = {
      {"nights", Type::kInteger, OccInt(&T::nights)},
      {"vessel_units", unit, OccInt(&T::vessel_units)},
      {"resource_units", unit, OccInt(&T::resource_units)},
      {"efficiency_bp", Type::kBP, [](const T& t) { return OccBP(t.efficiency_bp); }},
  };
  return Build(res, lang, spec);
}

Table Waste(const calc::WasteResult& res, std::string_view lang) {
  using R = calc::WasteRecord;
  using T = calc::WasteTotals;
  Spec<R, T> spec;
  // The fill and waste shares are plain integers, so 0 prints as 0,00, while the three amounts are
  // optional and stay empty without a price. The column nights_in_period takes its total from the
  // differently named key "nights".
  spec.cols = {
      {"berth_code", Type::kText, "", OccText(&R::berth_code)},
      {"category", Type::kText, "", OccText(&R::category)},
      {"kind", Type::kText, "", OccText(&R::kind), codes::kLabelOccupancyKind},
      {"contract_number", Type::kText, "", OccText(&R::contract_number)},
      {"vessel_name", Type::kText, "", OccText(&R::vessel_name)},
      {"loa_cm", Type::kCM, "", OccInt(&R::loa)},
      {"beam_cm", Type::kCM, "", OccInt(&R::beam)},
      {"berth_length_cm", Type::kCM, "", OccInt(&R::berth_length)},
      {"berth_width_cm", Type::kCM, "", OccInt(&R::berth_width)},
      {"fill_bp", Type::kBP, "", OccInt(&R::fill_bp)},
      {"waste_bp", Type::kBP, "", OccInt(&R::waste_bp)},
      {"nights_in_period", Type::kInteger, "nights", OccInt(&R::nights_in_period)},
      {"applied_cents", Type::kCents, "applied_cents", [](const R& r) { return OccCents(r.applied); }},
      {"list_cents", Type::kCents, "list_cents", [](const R& r) { return OccCents(r.list); }},
      {"lost_cents", Type::kCents, "lost_cents", [](const R& r) { return OccCents(r.lost); }},
  };
  // The waste_bp_nights total is typed as an integer, so it prints unscaled, without the two
  // decimals of a basis-point column.
  spec.totals = {
      {"count", Type::kInteger, OccInt(&T::count)},
      {"nights", Type::kInteger, OccInt(&T::nights)},
      {"waste_bp_nights", Type::kInteger, OccInt(&T::waste_bp_nights)},
      {"applied_cents", Type::kCents, [](const T& t) { return OccCents(t.applied); }},
      {"list_cents", Type::kCents, [](const T& t) { return OccCents(t.list); }},
      {"lost_cents", Type::kCents, [](const T& t) { return OccCents(t.lost); }},
      {"unpriced", Type::kInteger, OccInt(&T::unpriced)},
  };
  // Build comes first because it creates the group summary; the suggestions sheet appended below
  // then lands after it.
  Table t = Build(res, lang, spec);
  // The sheet name is fixed text in every language, while the column labels follow lang. In these
  // entries the type comes third, not second as in the Spec columns.
  Sheet s{"Suggerimenti",
          Columns({{"suggestion_kind", "", Type::kText},
                   {"allocation_ids", "", Type::kText},
                   {"from_berths", "", Type::kText},
                   {"to_berths", "", Type::kText},
                   {"waste_before_bp", "", Type::kBP},
                   {"waste_after_bp", "", Type::kBP},
                   {"gain_cm2_nights", "", Type::kCM2}},
                  lang),
          {}};
  // Cells are matched to the columns above by position, so a change of order there must be
  // repeated here. With no suggestions the sheet keeps its header and has no rows.
  for (const calc::WasteSuggestion& g : res.suggestions) {
    s.rows.push_back({Text(g.kind), Text(OccJoin(g.allocation_ids)),
                      Text(OccJoinCodes(g.from_berths)), Text(OccJoinCodes(g.to_berths)),
                      Int(g.waste_before_bp), Int(g.waste_after_bp), Int(g.gain_cm2_nights)});
  }
  t.summaries.push_back(std::move(s));
  return t;
}

Table Vessels(const calc::VesselsResult& res, std::string_view lang) {
  using R = calc::VesselsRecord;
  using T = calc::VesselsTotals;
  Spec<R, T> spec;
  // The loa_cm column points at loa_sum_cm, so its total cell holds the summed length. The average
  // has no column and appears only in the summary.
  spec.cols = {
      {"name", Type::kText, "", OccText(&R::name)},
      {"nights", Type::kInteger, "nights", OccInt(&R::nights)},
      {"loa_cm", Type::kCM, "loa_sum_cm", OccInt(&R::loa)},
      {"beam_cm", Type::kCM, "", OccInt(&R::beam)},
      {"hull_type", Type::kText, "", OccText(&R::hull_type)},
      {"flag", Type::kText, "", OccText(&R::flag)},
      {"length_band", Type::kText, "", OccText(&R::length_band)},
      {"kind", Type::kText, "", OccText(&R::kind), codes::kLabelOccupancyKind},
  };
  spec.totals = {
      {"vessels", Type::kInteger, OccInt(&T::vessels)},
      {"nights", Type::kInteger, OccInt(&T::nights)},
      {"loa_sum_cm", Type::kCM, OccInt(&T::loa_sum)},
      {"avg_loa_cm", Type::kCM, [](const T& t) { return OccOpt(t.avg_loa); }},
  };
  return Build(res, lang, spec);
}

Table BerthRevenue(const calc::BerthRevenueResult& res, std::string_view lang) {
  using R = calc::BerthRevenueRecord;
  using T = calc::BerthRevenueTotals;
  Spec<R, T> spec;
  // Revenue is a plain amount and always prints, but revenue per metre is optional: a berth of
  // length 0 with 500 cents can show 5,00 next to an empty cell. Occupied nights have no total
  // key.
  spec.cols = {
      {"berth_code", Type::kText, "", OccText(&R::berth_code)},
      {"category", Type::kText, "", OccText(&R::category)},
      {"length_cm", Type::kCM, "length_cm", OccInt(&R::length)},
      {"occupied_nights", Type::kInteger, "", OccInt(&R::occupied_nights)},
      {"revenue_cents", Type::kCents, "revenue_cents", [](const R& r) { return Int(r.revenue.value()); }},
      {"revenue_per_m_cents", Type::kCents, "revenue_per_m_cents",
       [](const R& r) { return OccCents(r.revenue_per_m); }},
  };
  // The berth count is not tied to a column, so it is seen only in the summary.
  spec.totals = {
      {"berths", Type::kInteger, OccInt(&T::berths)},
      {"length_cm", Type::kCM, OccInt(&T::length)},
      {"revenue_cents", Type::kCents, [](const T& t) { return Int(t.revenue.value()); }},
      {"revenue_per_m_cents", Type::kCents, [](const T& t) { return OccCents(t.revenue_per_m); }},
  };
  return Build(res, lang, spec);
}

}  // namespace vorlo::exporting
