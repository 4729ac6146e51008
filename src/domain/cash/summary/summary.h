// The cash desk's arithmetic: a session's expected and counted amounts by payment method with
// their totals and difference, and VAT totals by rate and nature. Pure functions; nothing is
// read or written.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "money/cents.h"

namespace vorlo::cash::summary {

using money::Cents;

struct MethodAmount {
  std::string method;
  Cents amount;
  bool operator==(const MethodAmount&) const = default;
};

struct Result {
  std::vector<MethodAmount> expected;
  std::vector<MethodAmount> counted;  // the methods of `expected`, in the same order
  Cents expected_total;
  Cents counted_total;
  Cents difference;  // counted − expected: negative when money is missing
  Cents payments;
  Cents refunds;
  Cents movements_in;
  Cents movements_out;
  bool operator==(const Result&) const = default;
};

struct VATRow {
  int64_t rate_bp = 0;
  std::string nature;  // empty for taxed rows
  Cents gross;
  Cents net;
  Cents vat;
  bool operator==(const VATRow&) const = default;
};

using Amounts = std::map<std::string, Cents>;

// The methods are "cash" and every method with payments, refunds or a counted amount, "cash"
// first and the others in byte order. Expected cash is float + payments − refunds + in − out;
// expected of another method is its payments − refunds; a method not counted counts 0.
Result Compute(Cents opening_float, const Amounts& payments, const Amounts& refunds,
               Cents movements_in, Cents movements_out, const Amounts& counted);

// Negative, 0 or positive: "cash" before everything else, the rest in byte order.
int CompareMethods(std::string_view a, std::string_view b);

// Rows with only a gross are split at their rate first; then rows of the same rate and nature
// are summed, in the order of first appearance, and sorted by rate descending, then nature.
std::vector<VATRow> VATTotals(const std::vector<VATRow>& rows);

}  // namespace vorlo::cash::summary
