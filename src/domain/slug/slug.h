// The marina slug rule. A slug names a marina in public URLs, so it must be short, lower-case,
// hyphen-joined words, and never one of the server's own top-level path segments.
#pragma once

#include <string_view>

#include "base/error.h"

namespace vorlo::slug {

inline constexpr Sentinel kErrInvalid{"slug: invalid"};

// Throws kErrInvalid unless `s` has 3 to 63 bytes, matches ^[a-z0-9]+(-[a-z0-9]+)*$ and is not
// reserved ("admin", "api", "b", "static", "assets", "healthz", "readyz", "webhooks"). Safe from
// any thread.
void Validate(std::string_view s);

}  // namespace vorlo::slug
