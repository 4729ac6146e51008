/*
 * Composes middleware into one handler, classifies request methods and carries the matched route
 * pattern through the request context.
 */
#include "http/middleware/middleware.h"

namespace vorlo::http::middleware {
namespace {

constexpr ContextKey<std::string> kRouteKey{"middleware.route"};

}  // namespace

Handler Chain(std::span<const Middleware> list, Handler h) {
  // Wrapping starts at the back, so {A, B} yields A(B(h)) and A runs first.
  for (auto it = list.rbegin(); it != list.rend(); ++it) h = (*it)(std::move(h));
  return h;
}

bool UnsafeMethod(std::string_view method) {
  return method != "GET" && method != "HEAD" && method != "OPTIONS" && method != "TRACE";
}

Context WithRoutePattern(const Context& ctx, std::string pattern) {
  return ctx.WithValue(kRouteKey, std::move(pattern));
}

const std::string* RoutePattern(const Context& ctx) { return ctx.Value(kRouteKey); }

}  // namespace vorlo::http::middleware
