// Who made a change, as the audit log records it.
#pragma once

#include <string>

namespace vorlo::audit {

inline constexpr const char* kActorUser = "user";
inline constexpr const char* kActorAPIKey = "api_key";
inline constexpr const char* kActorDevice = "device";
inline constexpr const char* kActorSystem = "system";

struct Actor {
  std::string type;  // "user", "api_key", "device" or "system"; empty is stored as "system"
  std::string id;    // empty for the system actor
  bool operator==(const Actor&) const = default;
};

// The actor of scheduled jobs and command-line actions, which run without a principal.
inline Actor SystemActor() { return Actor{kActorSystem, ""}; }

}  // namespace vorlo::audit
