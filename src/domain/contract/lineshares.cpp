/*
 * Spreads a contract total over its lines in whole cents. WithLineShares books each breakdown
 * amount on a line or in an unassigned pot, then calls AddShares twice: once to share out the pot,
 * once to close the gap to the total. AddShares computes its split on a copy and replaces the
 * caller's vector only when the entire split succeeded.
 */
#include "domain/contract/lineshares.h"

#include <cstdlib>

#include "money/cents.h"

namespace vorlo::contract {

// Two weights of INT64_MAX already exceed int64_t, so the weights are summed in 128 bits.
__extension__ typedef __int128 Int128;

void AddShares(std::vector<int64_t>& shares, const std::vector<size_t>& positions, int64_t amount,
               const std::vector<int64_t>& weights) {
  if (amount == 0 || positions.empty()) return;
  // Positions without a weight keep 0 and surplus weights are ignored; an empty list gives sum 0
  // and so equal parts.
  std::vector<int64_t> w(positions.size(), 0);
  Int128 sum = 0;
  for (size_t i = 0; i < positions.size() && i < weights.size(); ++i) {
    w[i] = weights[i];
    sum += weights[i];
  }
  if (sum == 0) w.assign(positions.size(), 1);
  // Working on a copy matters for the fallback: had some parts already reached `shares`, adding
  // the whole amount in the catch would count them twice.
  std::vector<int64_t> next = shares;
  try {
    // A negative amount is split by its magnitude and negated; -INT64_MIN does not exist.
    if (amount == INT64_MIN) throw Error(money::kErrOverflow);
    const bool negative = amount < 0;
    std::vector<money::Cents> parts =
        money::Allocate(money::Cents(negative ? -amount : amount), w);
    for (size_t i = 0; i < positions.size(); ++i) {
      int64_t part = negative ? -parts[i].value() : parts[i].value();
      int64_t& share = next[positions[i]];
      if (__builtin_add_overflow(share, part, &share)) throw Error(money::kErrOverflow);
    }
  } catch (const Error&) {
    shares[positions.front()] += amount;
    return;
  }
  shares = std::move(next);
}

std::vector<store::ContractLine> WithLineShares(const std::vector<store::ContractLine>& lines,
                                                const pricing::Breakdown* breakdown,
                                                int64_t total) {
  if (lines.empty()) return lines;
  std::vector<store::ContractLine> out = lines;
  std::vector<int64_t> shares(out.size(), 0);

  std::vector<size_t> main;
  for (size_t i = 0; i < out.size(); ++i) {
    const store::ContractLine& l = out[i];
    if (l.line_kind == "resource" && l.item_id.empty() && l.resource_type != "land_resource") {
      main.push_back(i);
    }
  }
  if (main.empty()) main.push_back(0);

  if (breakdown != nullptr) {
    int64_t unassigned = 0;
    for (const pricing::Line& b : breakdown->lines) {
      const int64_t gross = b.gross.value();
      if (gross == 0) continue;
      if (b.kind == "berth" || b.item_id.empty()) {
        unassigned += gross;
        continue;
      }
      bool placed = false;
      for (size_t i = 0; i < out.size(); ++i) {
        if (out[i].item_id == b.item_id) {
          shares[i] += gross;
          placed = true;
          break;
        }
      }
      if (!placed) unassigned += gross;
    }
    AddShares(shares, main, unassigned, {});
  }

  int64_t sum = 0;
  for (int64_t s : shares) sum += s;
  if (sum != total) {
    // Magnitudes serve as weights because shares can be negative. Shares 20000 and 10000 with
    // total 30003 leave 3, split 2 and 1, giving 20002 and 10001.
    std::vector<size_t> all(out.size());
    std::vector<int64_t> weights(out.size());
    for (size_t i = 0; i < out.size(); ++i) {
      all[i] = i;
      weights[i] = std::llabs(shares[i]);
    }
    AddShares(shares, all, total - sum, weights);
  }
  for (size_t i = 0; i < out.size(); ++i) out[i].amount_cents = shares[i];
  return out;
}

}  // namespace vorlo::contract
