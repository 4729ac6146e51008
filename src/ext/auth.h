// Authentication providers and the organisation resolver: carried in the extension record for
// embedding hosts; nothing in this server reads them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/context.h"

namespace vorlo::ext {

class AuthProvider {
 public:
  virtual ~AuthProvider() = default;
  virtual std::string Name() const = 0;
};

class TenantResolver {
 public:
  virtual ~TenantResolver() = default;
  // The organisation identifier of `slug`, when there is one.
  virtual std::optional<std::string> ResolveSlug(const Context& ctx, std::string_view slug) = 0;
};

}  // namespace vorlo::ext
