// The VAT content of what payments pay. A charge's buckets are its lines summed per VAT rate
// and nature; a payment's split is the sum, per rate and nature, of the parts of those buckets
// its matches covered. Each match takes the difference of two cumulative cuts of the charge, so
// the shares of all the payments of a charge add up to its buckets exactly once it is paid.
// Pure functions, thread-safe.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "pricing/breakdown.h"
#include "store/payment_matches.h"

namespace vorlo::payment {

using pricing::VATBucket;

// The charge buckets as the store reads them.
std::vector<VATBucket> BucketsOf(const std::vector<store::ChargeVATBucket>& rows);

// The part of the buckets paid up to `covered` cents of their gross: one bucket per input
// bucket, its gross the share of `covered` in proportion to the input grosses.
std::vector<VATBucket> CoveredBy(const std::vector<VATBucket>& buckets, int64_t covered);

// What `amount` cents paid after `paid_before` cover: CoveredBy(before + amount) −
// CoveredBy(before), bucket by bucket (negative for a reversal).
std::vector<VATBucket> ShareOf(const std::vector<VATBucket>& buckets, int64_t paid_before,
                               int64_t amount);

// The split with the buckets added per (rate, nature); all-zero buckets dropped; ordered by
// rate, higher first, then nature.
std::vector<VATBucket> AddBuckets(std::vector<VATBucket> split,
                                  const std::vector<VATBucket>& buckets);

// The stored JSON array; an empty or undecodable text gives no buckets.
std::vector<VATBucket> DecodeSplit(std::string_view text);
// "[]" when empty; "vat_nature" left out when empty.
std::string EncodeSplit(const std::vector<VATBucket>& buckets);

}  // namespace vorlo::payment
