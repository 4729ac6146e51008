// Pure helpers of the final account's view: VAT buckets of the account lines and item names
// for descriptions. Thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "domain/workorder/account/account.h"

namespace vorlo::workorder {

// One VAT total of the account, keyed by rate and nature (price-includes-VAT is no part of it).
struct VATBucket {
  int64_t rate_bp = 0;
  std::string nature;
  money::Cents net;
  money::Cents vat;
  money::Cents gross;
  bool operator==(const VATBucket&) const = default;
};

// The buckets of the lines whose revenue or VAT is not zero: higher rate first, equal rates by
// nature in ascending byte order. Sums are checked (money::kErrOverflow).
std::vector<VATBucket> Buckets(const std::vector<account::Line>& lines);

// The name of an item from its stored names (a JSON object from locale to text): Italian when
// set, else English, else the first non-empty text by locale code; else the item's code.
std::string ItemName(std::string_view names_json, std::string_view code);

}  // namespace vorlo::workorder
