// The one entry point that prices a stay.
#pragma once

#include <string>

#include "pricing/breakdown.h"
#include "pricing/model.h"

namespace vorlo::pricing {

// Prices the stay of `in` against `cat` into a breakdown with its lines, VAT summary, rounding,
// deposit, trace and warnings. Throws an Error: an InputError payload (kErrInvalidInput), a
// NoPriceError payload (kErrNoPrice), kErrAmountOverflow or kErrPromoNotApplicable; nothing is
// returned partially. Pure and thread-safe; the arguments are not changed.
Breakdown Quote(Input in, Catalog cat);

// The canonical catalogue hash: SHA-256 of the canonical serialisation, 64 lower-case
// hexadecimal digits. Two catalogues that differ only in the order of their items, rules or
// periods hash alike.
std::string CatalogHash(const Catalog& cat);

// The canonical serialisation that CatalogHash digests.
std::string CanonicalJSON(const Catalog& cat);

}  // namespace vorlo::pricing
