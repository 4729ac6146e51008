// The contract service as the occupancy ledger's move pricer: what moving allocations of
// contracts to other resources does to their totals, applied inside the move's transaction as
// price adjustments ("move") and reversed by the move's undo ("move_undo").
#pragma once

#include <memory>

#include "domain/contract/snapshot.h"
#include "domain/occupancy/service.h"

namespace vorlo::contract {

class Service;

// Contract statuses whose totals follow a move.
bool MoveRepricable(std::string_view status);

// Whether two adjustments record the same change (the addendum id is not compared).
bool SameAdjustment(const PriceAdjustment& a, const PriceAdjustment& b);

// The pricer over the contract service; `svc` must outlive it.
std::unique_ptr<occupancy::MovePricer> NewMovePricer(const Service* svc);

}  // namespace vorlo::contract
