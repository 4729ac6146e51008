// Carrying a price list into the next season: Renew shifts every date by whole years and
// raises every base amount by an index and the office's adjustments; Diff prices the same
// probe grid against two catalogues and compares the cells.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "pricing/matrix.h"
#include "pricing/model.h"

namespace vorlo::pricing {

// One price change of a renewal; exactly one of percent_bp and amount_cents is set.
struct Adjustment {
  std::string scope;  // "all", "item" or "category"
  std::string item_id;
  std::string category;
  std::optional<int64_t> percent_bp;  // -10000 to 100000
  std::optional<Cents> amount_cents;  // -100000000 to 100000000
};

struct RenewOptions {
  int64_t shift_years = 0;  // 0 to 5
  int64_t istat_bp = 0;     // 0 to 10000, applied before the adjustments
  std::vector<Adjustment> adjustments;
  std::string amount_rounding;  // "", "none", "ten_cents" or "euro"
  std::string code;
  std::optional<Date> valid_from;
  std::optional<Date> valid_to;
};

struct MatrixDiff {
  std::string contract_type;
  MatrixResult before;
  MatrixResult after;
  std::vector<DiffCell> cells;
};

// The renewed catalogue: list and rule ids emptied, dates shifted, base amounts renewed. Throws
// an InputError (code "out_of_range") for invalid options and kErrAmountOverflow. The source
// is never changed.
Catalog Renew(const Catalog& source, const RenewOptions& opts);

// Matrices of both catalogues for one spec, compared cell by cell by position. Throws the
// matrices' InputError or kErrAmountOverflow.
MatrixDiff Diff(const Catalog& before, const Catalog& after, const MatrixSpec& spec);

}  // namespace vorlo::pricing
