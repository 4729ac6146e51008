// The closed list of event types. For each type the registry says which live topic it belongs
// to (the event stream labels each message with it; a type without a topic is never streamed)
// and whether webhook endpoints may subscribe to it.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace vorlo::event {

struct TypeInfo {
  std::string_view type;
  std::string_view topic;  // empty only for "webhook.test"
  bool is_public = false;  // "public"
};

// The whole registry, in registry order (113 entries).
std::vector<TypeInfo> Types();

// The entry of `type`, compared byte for byte; nullopt for a type the registry lacks.
std::optional<TypeInfo> Lookup(std::string_view type);

}  // namespace vorlo::event
