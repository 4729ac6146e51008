// Totals: gross per line, the rounding of the total shared over the lines, the VAT split from
// the final gross, the VAT summary and the deposit.
#include <algorithm>

#include "pricing/arith.h"
#include "pricing/engine.h"

namespace vorlo::pricing {
namespace {

// The contract type's own entry wins, then "*", then "none". An empty entry counts as absent, so
// {"transit": "", "*": "euro"} gives "euro" for a transit stay.
std::string RoundingMode(const ListSettings& s, const std::string& contract_type) {
  auto it = s.rounding.find(contract_type);
  if (it != s.rounding.end() && !it->second.empty()) return it->second;
  it = s.rounding.find("*");
  if (it != s.rounding.end() && !it->second.empty()) return it->second;
  return "none";
}

}  // namespace

// Works in two passes. The first finds each line's gross and the unrounded sum; the second adds
// the rounding shares and takes VAT out of the final gross. Splitting VAT any earlier would leave
// net plus VAT short of the rounded total.
void Engine::Finalize(Breakdown& b) {
  std::vector<int64_t> gross(b.lines.size());
  int64_t unrounded = 0;
  for (size_t i = 0; i < b.lines.size(); ++i) {
    const Line& l = b.lines[i];
    // Rates run from 0 to 100000 inclusive. This also keeps the divisor 10000 + r at 10000 or more
    // in the second pass.
    if (l.vat_rate_bp < 0 || l.vat_rate_bp > 100000) arith::Overflow();
    int64_t g = l.amount.value();
    if (!l.price_includes_vat && l.vat_rate_bp > 0) {
      // VAT is added on top of an exclusive price: 1000 at 2200 becomes 1000 + 220 = 1220.
      g = arith::Add(g, arith::MulDiv(g, l.vat_rate_bp, 10000));
    }
    gross[i] = g;
    unrounded = arith::Add(unrounded, g);
  }

  std::string mode = RoundingMode(settings, in.contract_type);
  // The step is in cents. Any other mode gives 0, which skips both the rounding and its trace
  // step.
  int64_t step = mode == "euro" ? 100 : mode == "five_euro" ? 500 : 0;
  std::vector<int64_t> shares(b.lines.size(), 0);
  int64_t rounding = 0;
  if (step > 0) {
    int64_t rounded = RoundToStep(unrounded, step);
    // Signed: 3579 rounded to 3600 gives 21, rounded to 3500 gives -79.
    rounding = arith::Sub(rounded, unrounded);
    if (rounding != 0) {
      std::vector<int64_t> weights;
      std::vector<size_t> at;
      for (size_t i = 0; i < gross.size(); ++i) {
        // Only lines with a positive gross carry a share; the rest keep 0. `at` remembers which
        // line each weight came from.
        if (gross[i] > 0) {
          weights.push_back(gross[i]);
          at.push_back(i);
        }
      }
      // There is a difference to spread but no line to carry it, so the calculation fails.
      if (weights.empty()) arith::Overflow();
      auto parts = arith::Allocate(rounding, weights);
      for (size_t k = 0; k < at.size(); ++k) shares[at[k]] = parts[k];
    }
    // Traced even when the total was already a multiple of the step.
    Trace("rounding.total", -1, -1, "",
          {{"mode", mode},
           {"from_cents", std::to_string(unrounded)},
           {"to_cents", std::to_string(rounded)}});
  }
  b.rounding_total = Cents(rounding);

  int64_t net = 0, vat = 0, total = 0;
  for (size_t i = 0; i < b.lines.size(); ++i) {
    Line& l = b.lines[i];
    int64_t g = arith::Add(gross[i], shares[i]);
    int64_t r = l.vat_rate_bp;
    // For 1000 at 2200 the net is 1000 * 10000 / 12200, rounded to 820. VAT is then the remainder,
    // 180, so each line adds up to its gross exactly.
    int64_t n = arith::MulDiv(g, 10000, 10000 + r);
    l.rounding_share = Cents(shares[i]);
    l.gross = Cents(g);
    l.net = Cents(n);
    l.vat = Cents(arith::Sub(g, n));
    net = arith::Add(net, n);
    vat = arith::Add(vat, l.vat.value());
    total = arith::Add(total, g);
    if (l.kind != "included") {
      Trace("vat.line", static_cast<int>(i), -1, "",
            {{"vat_rate_bp", std::to_string(r)}, {"gross_cents", std::to_string(g)}});
    }
    // Lines with a zero gross open no bucket. The others are grouped by rate and nature together.
    if (g != 0) {
      auto it = std::find_if(b.vat_summary.begin(), b.vat_summary.end(), [&](const VATBucket& v) {
        return v.rate_bp == r && v.nature == l.vat_nature;
      });
      if (it == b.vat_summary.end()) {
        b.vat_summary.push_back(VATBucket{r, l.vat_nature, {}, {}, {}});
        // push_back may reallocate the vector, so the iterator is taken afresh.
        it = b.vat_summary.end() - 1;
      }
      it->net = Cents(arith::Add(it->net.value(), n));
      it->vat = Cents(arith::Add(it->vat.value(), l.vat.value()));
      it->gross = Cents(arith::Add(it->gross.value(), g));
    }
  }
  b.net = Cents(net);
  b.vat = Cents(vat);
  b.total = Cents(total);
  // Highest rate first, then nature in ascending order.
  std::stable_sort(b.vat_summary.begin(), b.vat_summary.end(),
                   [](const VATBucket& x, const VATBucket& y) {
                     if (x.rate_bp != y.rate_bp) return x.rate_bp > y.rate_bp;
                     return x.nature < y.nature;
                   });

  // The input's policy replaces the list's. Otherwise the contract type's own key wins over "*"
  // merely by being present: an empty policy there gives a deposit of 0 and no fallback, unlike
  // RoundingMode.
  std::optional<DepositPolicy> policy = in.deposit;
  if (!policy) {
    const auto& deps = settings.deposits;
    auto it = deps.find(in.contract_type);
    if (it == deps.end()) it = deps.find("*");
    if (it != deps.end()) policy = it->second;
  }
  if (policy) {
    int64_t deposit = 0;
    // A percentage wins over a fixed amount and applies to the rounded total: 3000 of 3600 is
    // 1080.
    if (policy->percent_bp) {
      deposit = arith::MulDiv(total, *policy->percent_bp, 10000);
    } else if (policy->amount_cents) {
      deposit = policy->amount_cents->value();
    }
    // Holds the deposit between 0 and the total. The inner max keeps the upper bound from dropping
    // below 0 on a negative total, which std::clamp does not allow.
    deposit = std::clamp<int64_t>(deposit, 0, std::max<int64_t>(total, 0));
    b.deposit = Cents(deposit);
    Trace("deposit.computed", -1, -1, "", {{"deposit_cents", std::to_string(deposit)}});
  }
}

}  // namespace vorlo::pricing
