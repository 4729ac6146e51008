// The views of moves, swaps, area layouts and their undo: the allocations an operation created
// and changed, its undo deadline and, when priced, its effect on the contracts. Pure
// conversions; safe on any thread.
#pragma once

#include "domain/occupancy/service.h"
#include "http/api/records.h"

namespace vorlo::http::view {

api::PriceEffect PriceEffect(const occupancy::PriceEffect& e);
// A fit check's result; an issue carries its limit and actual values when either is set.
api::FitResult FitResultOf(const geo::fit::Result& r);
// The created allocations first, then the changed ones, as the ledger lists them.
api::MoveResult MoveResult(const occupancy::MoveResult& r);

}  // namespace vorlo::http::view
