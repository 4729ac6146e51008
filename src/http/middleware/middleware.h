// The shape every middleware of the HTTP core shares: a function that takes the next handler
// and returns the handler that wraps it, plus the routing values the router leaves in the
// request context for the per-operation middleware.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "http/server/server.h"

namespace vorlo::http::middleware {

using Handler = server::Handler;
using Middleware = std::function<Handler(Handler)>;

// Thrown by a handler that wants the connection dropped without an answer; Recover lets it
// through unchanged.
inline constexpr Sentinel kErrAbortHandler{"http: abort handler"};

// Wraps `h` so that list[0] runs first (is outermost) and the last entry runs just before `h`.
Handler Chain(std::span<const Middleware> list, Handler h);

// True for every method except GET, HEAD, OPTIONS and TRACE (exact, upper-case comparison).
bool UnsafeMethod(std::string_view method);

// The route pattern that the router matched ("/api/admin/v1/marinas/{marinaId}/customers"),
// carried in the request context for the Route middleware.
Context WithRoutePattern(const Context& ctx, std::string pattern);
// The pattern stored by WithRoutePattern, or nullptr.
const std::string* RoutePattern(const Context& ctx);

}  // namespace vorlo::http::middleware
