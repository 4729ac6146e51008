/*
 * Binds the Egress interface to the egress client of http/client. Posts go through the one egress_
 * object built in the constructor, and a positive request timeout narrows the caller's context for
 * the length of that call.
 */
#include "domain/webhook/ports.h"

#include <chrono>

namespace vorlo::webhook {

ClientEgress::ClientEgress(http::client::EgressPolicy policy, Duration timeout,
                           http::client::LookupFunc lookup)
    : egress_(policy, std::chrono::duration_cast<std::chrono::milliseconds>(timeout),
              std::move(lookup)) {}

PostResponse ClientEgress::PostJSON(const Context& ctx, const PostRequest& request) {
  auto post = [&](const Context& c) {
    http::client::PostResult r = http::client::PostJSON(egress_, c, request.url, request.headers,
                                                        request.body, request.excerpt_limit);
    return PostResponse{r.status, std::move(r.excerpt)};
  };
  // Zero or negative means no timeout of its own: the post runs on the caller's context.
  if (request.timeout <= Duration::zero()) return post(ctx);
  auto [call, cancel] = ctx.WithTimeout(request.timeout);
  // cancel runs on success and on a throw alike, so the derived context ends with the call.
  try {
    PostResponse out = post(call);
    cancel();
    return out;
  } catch (...) {
    cancel();
    throw;
  }
}

std::string ClientEgress::Sanitize(std::string_view text, size_t max) const {
  return http::client::Sanitize(text, max);
}

}  // namespace vorlo::webhook
