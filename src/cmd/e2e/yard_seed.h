// What the yard walks need before their staff exist, made over the API of a running server: a
// labour item and the lift-operator trade ("travel") whose labour it is.
#pragma once

#include <string>

#include "cmd/e2e/harness.h"

namespace vorlo::cmd::e2e {

struct LiftTradeSeed {
  std::string labour_item_id;
  std::string qualification_id;
};

// Throws std::runtime_error naming the call whose answer was not the expected one.
LiftTradeSeed SeedLiftTrade(Client& c);

}  // namespace vorlo::cmd::e2e
