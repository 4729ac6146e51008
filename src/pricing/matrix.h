// The price matrix: what one price list charges for a grid of probe stays (rows by length band
// or berth category, columns by rate period or one year, season or catch-all column), each cell
// a complete quote; and coverage, the probes of every served contract type that have no price.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "pricing/breakdown.h"
#include "pricing/model.h"

namespace vorlo::pricing {

// A berth category as a probe; a length of 0 or less means the probe has no vessel.
struct CoverageCategory {
  std::string code;
  int64_t loa_cm = 0;
  int64_t beam_cm = 0;
  int64_t berth_length_cm = 0;
  int64_t berth_width_cm = 0;
};

struct MatrixSpec {
  std::string contract_type;
  std::string item_id;  // empty: every probe uses the list's primary item
  std::string rows;     // "bands" (or empty) or "categories"
  std::vector<CoverageCategory> categories;
  std::string channel;  // empty: "desk"
  std::string customer_category;
  Date quoted_on;
};

struct MatrixRow {
  std::string key;
  std::string kind;  // "band" or "category"
  int64_t probe_loa_cm = 0;
  int64_t probe_beam_cm = 0;
};

struct MatrixColumn {
  std::string key;  // a rate period code, or "year", "season" or "all"
  Date arrival;
  Date departure;
};

struct MatrixCell {
  int row = 0;
  int col = 0;
  Input probe;
  std::optional<Breakdown> breakdown;
  std::string error;  // set exactly when breakdown is not
};

struct MatrixResult {
  std::string contract_type;
  std::string item_id;
  std::vector<MatrixRow> rows;
  std::vector<MatrixColumn> columns;
  std::vector<MatrixCell> cells;
};

struct Gap {
  std::string contract_type;
  std::string category;
  std::string band;
  std::string period;
  std::string item_id;
  std::string reason;
};

// One cell of a comparison of two matrices.
struct DiffCell {
  int row = 0;
  int col = 0;
  std::optional<Cents> old_cents;
  std::optional<Cents> new_cents;
  std::optional<Cents> delta_cents;
  std::optional<int64_t> delta_bp;
};

// Quotes every probe of the grid. Throws an InputError ("contract_type" /
// "contract_type_not_served", "channel" / "invalid_channel", "rows" / "invalid_rows") before
// any probe is quoted; a probe that fails never fails the matrix.
MatrixResult Matrix(const Catalog& cat, const MatrixSpec& spec);

// The probes without a price of every served contract type, over the categories and then the
// bands, and the number of probes examined. Never fails.
std::vector<Gap> Coverage(const std::vector<CoverageCategory>& categories, Date quoted_on,
                          const Catalog& cat, int* probes);

// The cell error code of a failure: "no_price:<reason>", "invalid_input:<code>",
// "promo_not_applicable", "overflow" or "error".
std::string ErrorCode(const std::exception& e);

// The probe beam of a length: length × num ÷ den (the list's minimum beam ratio, else 1/3).
int64_t ProbeBeam(const ListSettings& s, int64_t length);

// JSON forms.
void WriteJSON(json::Writer& w, const MatrixRow& r);
void WriteJSON(json::Writer& w, const MatrixColumn& c);
void WriteJSON(json::Writer& w, const MatrixCell& c);
void WriteJSON(json::Writer& w, const Gap& g);
void WriteJSON(json::Writer& w, const DiffCell& d);

}  // namespace vorlo::pricing
