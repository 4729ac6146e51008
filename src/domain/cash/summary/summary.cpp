/*
 * Computes a session's totals by payment method and merges VAT rows into one row per rate and
 * nature. Compute gathers the methods, orders them with CompareMethods and fills the expected and
 * counted lists in a single pass. Its sums, and those of VATTotals, go through Add and Sub, which
 * throw when a result leaves 64 bits.
 */
#include "domain/cash/summary/summary.h"

#include <algorithm>
#include <set>

namespace vorlo::cash::summary {

namespace {

// Sums over stored amounts are checked: a session whose amounts add up beyond 64 bits fails
// with "money: overflow" instead of showing a wrapped total.
Cents Add(Cents a, Cents b) {
  int64_t out = 0;
  if (__builtin_add_overflow(a.value(), b.value(), &out)) {
    throw errors::Detail(Error(money::kErrOverflow), "cash summary: sum out of range");
  }
  return Cents(out);
}

// A negative result is valid, 0 − 5 gives −5; only leaving the 64-bit range throws.
Cents Sub(Cents a, Cents b) {
  int64_t out = 0;
  if (__builtin_sub_overflow(a.value(), b.value(), &out)) {
    throw errors::Detail(Error(money::kErrOverflow), "cash summary: sum out of range");
  }
  return Cents(out);
}

}  // namespace

int CompareMethods(std::string_view a, std::string_view b) {
  // Equality is tested first so that "cash" against itself gives 0; std::sort needs an order in
  // which nothing comes before itself.
  if (a == b) return 0;
  if (a == "cash") return -1;
  if (b == "cash") return 1;
  return a < b ? -1 : 1;
}

Result Compute(Cents opening_float, const Amounts& payments, const Amounts& refunds,
               Cents movements_in, Cents movements_out, const Amounts& counted) {
  // Starting with "cash" gives it a row even when all three maps are empty.
  std::vector<std::string> methods{"cash"};
  for (const Amounts* m : {&payments, &refunds, &counted}) {
    for (const auto& [method, _] : *m) {
      if (std::find(methods.begin(), methods.end(), method) == methods.end()) {
        methods.push_back(method);
      }
    }
  }
  std::sort(methods.begin(), methods.end(), [](const std::string& a, const std::string& b) {
    return CompareMethods(a, b) < 0;
  });
  auto of = [](const Amounts& m, const std::string& k) {
    auto it = m.find(k);
    return it == m.end() ? Cents() : it->second;
  };
  Result r;
  for (const std::string& method : methods) {
    Cents paid = of(payments, method);
    Cents refunded = of(refunds, method);
    Cents expected = Sub(paid, refunded);
    if (method == "cash") {
      // Float and movements belong to cash alone. With float 10000, in 2000 and out 3000 the inner
      // part is 9000; payments 5000 less refunds 1000 add 4000, giving 13000. Each intermediate
      // step is checked for overflow too.
      expected = Add(expected, Sub(Add(opening_float, movements_in), movements_out));
    }
    Cents count = of(counted, method);
    r.expected.push_back({method, expected});
    r.counted.push_back({method, count});
    r.expected_total = Add(r.expected_total, expected);
    r.counted_total = Add(r.counted_total, count);
    r.payments = Add(r.payments, paid);
    r.refunds = Add(r.refunds, refunded);
  }
  r.movements_in = movements_in;
  r.movements_out = movements_out;
  r.difference = Sub(r.counted_total, r.expected_total);
  return r;
}

std::vector<VATRow> VATTotals(const std::vector<VATRow>& rows) {
  std::vector<VATRow> groups;
  // The row is a copy, so filling in net and VAT leaves the caller's input unchanged.
  for (VATRow row : rows) {
    // Splitting happens per row, before merging, so each row is rounded on its own. A row with any
    // net or VAT is taken as already split.
    if (row.net.value() == 0 && row.vat.value() == 0 && row.gross.value() != 0) {
      money::VATParts parts = money::VATSplit(row.gross, row.rate_bp);
      row.net = parts.net;
      row.vat = parts.vat;
    }
    auto it = std::find_if(groups.begin(), groups.end(), [&](const VATRow& g) {
      return g.rate_bp == row.rate_bp && g.nature == row.nature;
    });
    if (it == groups.end()) {
      groups.push_back(row);
    } else {
      it->gross = Add(it->gross, row.gross);
      it->net = Add(it->net, row.net);
      it->vat = Add(it->vat, row.vat);
    }
  }
  std::stable_sort(groups.begin(), groups.end(), [](const VATRow& a, const VATRow& b) {
    if (a.rate_bp != b.rate_bp) return a.rate_bp > b.rate_bp;
    return a.nature < b.nature;
  });
  return groups;
}

}  // namespace vorlo::cash::summary
