// The error values of the pricing engine. A missing price and unusable input are records
// carried as payloads, so callers can tell them apart from every other failure with
// errors::Is(e, kErrNoPrice) / errors::Is(e, kErrInvalidInput) and read them with errors::As.
#pragma once

#include <string>

#include "base/error.h"
#include "pricing/model.h"

namespace vorlo::pricing {

inline constexpr Sentinel kErrNoPrice{"pricing: no price"};
inline constexpr Sentinel kErrInvalidInput{"pricing: invalid input"};
inline constexpr Sentinel kErrAmountOverflow{"pricing: amount overflow"};
inline constexpr Sentinel kErrPromoNotApplicable{"pricing: promo code not applicable"};
// Not returned by this package; the price-list service tests renewal failures against it.
inline constexpr Sentinel kErrInvalidCatalog{"pricing: invalid catalog"};
// A stored rule, setting, catalogue, input or breakdown (stored_json.h) does not read: not
// JSON, or a member of another kind than the writers give it. Callers name the table and row.
inline constexpr Sentinel kErrStoredValue{"pricing: stored value does not read"};
// Not returned by this package; declared for the callers' error mapping.
inline constexpr Sentinel kErrRentalQuoteNotImplemented{"pricing: rental quote not implemented"};

// The price list cannot price something.
struct NoPriceError : ErrorPayload {
  std::string item_id;
  std::string contract_type;
  Date night;
  std::string unit;
  std::string category;
  std::string band;
  std::string reason;  // "no_primary_item", "outside_validity", "no_rule", "unit_missing",
                       // "no_band", "no_amount"
};

// The input is unusable.
struct InputError : ErrorPayload {
  std::string field;
  std::string code;
};

// "pricing: no price for item %s (%s) on %s: %s"; the error is kErrNoPrice and nothing else.
Error MakeError(NoPriceError e);
// "pricing: invalid input %s: %s"; the error is kErrInvalidInput and nothing else.
Error MakeInputError(std::string field, std::string code);

}  // namespace vorlo::pricing
