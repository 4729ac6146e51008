// Bot protection in front of online booking holds and portal login links.
#pragma once

#include <string_view>

#include "base/context.h"

namespace vorlo::ext {

class BotProtection {
 public:
  virtual ~BotProtection() = default;
  // Whether the caller with `token` from `client_address` passed; throws when the check could
  // not be made.
  virtual bool Verify(const Context& ctx, std::string_view token,
                      std::string_view client_address) = 0;
};

}  // namespace vorlo::ext
