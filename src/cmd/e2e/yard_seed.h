// What the yard walks need, made over the API of a running server: a labour item and the
// lift-operator trade ("travel") whose labour it is, and a work order of nine hours of that
// labour, whose one task needs the trade.
#pragma once

#include <string>

#include <cstdint>

#include "cmd/e2e/harness.h"
#include "cmd/e2e/mooring.h"

namespace vorlo::cmd::e2e {

struct LiftTradeSeed {
  std::string labour_item_id;
  std::string qualification_id;
};

// Throws std::runtime_error naming the call whose answer was not the expected one.
LiftTradeSeed SeedLiftTrade(Client& c);

struct LabourOrderSeed {
  std::string order_id;
  std::string task_id;
  int64_t task_version = 0;
  std::string task_qualification_id;  // empty when the task needs none
};

// The order for the mooring seed's customer and vessel, with its work type "CAR".
LabourOrderSeed SeedLabourOrder(Client& c, const MooringSeed& seed, const std::string& labour);

}  // namespace vorlo::cmd::e2e
