/*
 * Describes the storage report to the shared table builder: record columns, some linked to a
 * total, and the figures of the group summary. Storage fills one Spec and passes it to Build with
 * the result and the language. The third field of a column is the key of the total shown beneath
 * it, so those keys must match entries in spec.totals.
 */
#include "exporting/storage.h"

#include <string>

#include "exporting/build.h"
#include "exporting/labels.h"

namespace vorlo::exporting {

Table Storage(const report::calc::StorageResult& res, std::string_view lang) {
  using R = report::calc::StorageRecord;
  using T = report::calc::StorageTotals;
  Spec<R, T> spec;
  // Surfaces arrive in cm² times nights and print as m²: 400000 becomes 40,00. The footprint
  // column takes its total from occupied_m2_nights, a key other than its own. The nights column
  // names no total, so its cell in the total row stays empty.
  spec.cols = {
      {"area_code", Type::kText, "", TextOf(&R::area_code)},
      {"map_kind", Type::kText, "", TextOf(&R::map_kind), codes::kLabelMapKind},
      {"contract_code", Type::kText, "", TextOf(&R::contract_code)},
      {"contract_kind", Type::kText, "", TextOf(&R::contract_kind), codes::kLabelContractKind},
      {"loa_cm", Type::kCM, "", IntOf(&R::loa)},
      {"beam_cm", Type::kCM, "", IntOf(&R::beam)},
      {"nights", Type::kInteger, "", IntOf(&R::nights)},
      {"hull_m2_nights", Type::kCM2, "hull_m2_nights", IntOf(&R::hull_cm2_nights)},
      {"footprint_m2_nights", Type::kCM2, "occupied_m2_nights",
       IntOf(&R::footprint_cm2_nights)},
      {"exit_on", Type::kDate, "", DayOf(&R::exit_on)},
      {"exit_blocked", Type::kText, "",
       [lang = std::string(lang)](const R& r) { return YesNo(r.exit_blocked, lang); }},
      {"production_cents", Type::kCents, "production_cents", OptCentsOf(&R::production)},
  };
  spec.totals = {
      {"available_m2_nights", Type::kCM2, IntOf(&T::available_cm2_nights)},
      {"occupied_m2_nights", Type::kCM2, IntOf(&T::occupied_cm2_nights)},
      {"hull_m2_nights", Type::kCM2, IntOf(&T::hull_cm2_nights)},
      {"occupancy_bp", Type::kBP,
       [](const T& t) { return BP(Optional{t.occupancy_bp.value, t.occupancy_bp.ok}); }},
      {"boats", Type::kInteger, IntOf(&T::boats)},
      {"exits_blocked", Type::kInteger, IntOf(&T::exits_blocked)},
      {"production_cents", Type::kCents, OptCentsOf(&T::production)},
  };
  return Build(res, lang, spec);
}

}  // namespace vorlo::exporting
