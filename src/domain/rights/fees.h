// Management fees of berth rights: the yearly fee tables (one basis, rate rows and an ISTAT
// adjustment) and the fee runs that apply an active table to the rights of a year, line by
// line, and issue each holder's part as holder instalments.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/management_fees.h"

namespace vorlo::rights {

inline constexpr std::string_view kFeeBases[] = {"per_category", "per_m2_berth",
                                                 "per_length_band"};
inline constexpr int64_t kMaxFeeRows = 200;

// One rate row as given and as read; an absent number is distinct from 0.
struct FeeRow {
  std::string CategoryID;
  std::optional<int64_t> FromCm;
  std::optional<int64_t> ToCm;
  std::optional<int64_t> AmountCents;
  std::optional<int64_t> RateCentsPerM2;
  bool operator==(const FeeRow&) const = default;
};

struct FeeTable {
  std::string ID;
  int64_t Year = 0;
  std::string Name;
  std::string Basis;
  int64_t IstatBP = 0;
  std::string Status;
  std::vector<FeeRow> Rows;
  int64_t Version = 0;
};

struct FeeTableInput {
  int64_t Year = 0;
  std::string Name;
  std::string Basis;
  int64_t IstatBP = 0;
  std::vector<FeeRow> Rows;
};

// An absent field is left as stored; present rows replace every row.
struct FeeTablePatch {
  std::optional<std::string> Name;
  std::optional<int64_t> IstatBP;
  std::optional<std::vector<FeeRow>> Rows;
};

struct FeeCategoryTotal {
  std::string Category;
  int64_t Rights = 0;
  int64_t AmountCents = 0;
  std::optional<int64_t> PreviousCents;
  bool operator==(const FeeCategoryTotal&) const = default;
};

struct FeeExcluded {
  std::string RightID;
  std::string Reason;  // "outside_year", "no_category", "no_rate", "no_holders"
  bool operator==(const FeeExcluded&) const = default;
};

// The totals of a simulation; the previous-year members only when last year's issued run
// billed a right.
struct FeeTotals {
  int64_t TotalCents = 0;
  std::optional<int64_t> PreviousTotalCents;
  std::vector<FeeCategoryTotal> TotalsByCategory;
  std::optional<int64_t> DiffPreviousCents;
  std::vector<FeeExcluded> Excluded;
};
std::string EncodeFeeTotals(const FeeTotals& t);
// Nullopt for an empty text, "{}" or one that does not decode.
std::optional<FeeTotals> DecodeFeeTotals(std::string_view text);

struct LineHolder {
  std::string CustomerID;
  int64_t ShareMillis = 0;
  int64_t AmountCents = 0;
  std::string DisplayName;  // views only, never stored
  bool operator==(const LineHolder&) const = default;
};
std::string EncodeLineHolders(const std::vector<LineHolder>& holders);
// Empty for a text that does not decode.
std::vector<LineHolder> DecodeLineHolders(std::string_view text);

struct FeeRun {
  store::ManagementFeeRun Row;
  std::optional<FeeTotals> Simulation;
};
FeeRun FeeRunOf(store::ManagementFeeRun row);

struct FeeLine {
  store::ManagementFeeLine Row;
  std::vector<LineHolder> HolderShares;
};

struct FeeLinePage {
  std::vector<FeeLine> Items;
  std::string NextCursor;
};

}  // namespace vorlo::rights
