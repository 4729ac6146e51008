// The split of a contract's total over its lines for display: the stored line amounts are
// informative only, so the detail shows each line's share of the total instead.
#pragma once

#include <cstdint>
#include <vector>

#include "pricing/breakdown.h"
#include "store/contracts.h"

namespace vorlo::contract {

// The lines with amount_cents set to their shares of `total` (the input is not changed).
// Breakdown lines of kind "berth" or without an item go to the placements (resource lines
// without an item that are not land resources; the first line when there is none) in equal
// parts; other breakdown lines go to the first contract line with the same item. What then
// differs from the total is spread over all lines weighted by their shares. Without a
// breakdown the whole total is spread over all lines in equal parts.
std::vector<store::ContractLine> WithLineShares(const std::vector<store::ContractLine>& lines,
                                                const pricing::Breakdown* breakdown,
                                                int64_t total);

// Adds `amount` to the shares at `positions`, split by `weights` (equal parts when they sum to
// 0) with the largest-remainder method; when the split overflows, all of it goes to the first
// position. Nothing happens for a zero amount or no positions.
void AddShares(std::vector<int64_t>& shares, const std::vector<size_t>& positions, int64_t amount,
               const std::vector<int64_t>& weights);

}  // namespace vorlo::contract
