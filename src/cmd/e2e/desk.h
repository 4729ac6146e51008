// What a cash desk walk needs, made on a running server: two catalogue items at 22 % and 10 %
// (prices without VAT), the owner's desktop paired with a device token of its own, and the
// billing settings naming that desktop the marina's fiscal bridge.
#pragma once

#include <string>

#include "cmd/e2e/harness.h"
#include "store/db/db.h"

namespace vorlo::cmd::e2e {

struct BridgeDesk {
  std::string item22;
  std::string item10;
  std::string device_id;
  std::string token;  // the desktop's bearer token
};

// Throws std::runtime_error naming the step whose answer was not the expected one.
BridgeDesk SeedBridgeDesk(Client& c, store::DB& db);

}  // namespace vorlo::cmd::e2e
