// Shared pieces of the middleware tests: a small API description, a log that keeps its lines,
// and a way to run a per-operation chain as the router would (request record and route set).
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/log_capture.h"
#include "http/middleware/middleware.h"
#include "http/middleware/request.h"
#include "http/respond/respond.h"

namespace vorlo::http::middleware::testing {

inline constexpr std::string_view kDescription = R"(
openapi: 3.1.0
paths:
  /api/admin/v1/things:
    parameters: []
    get:
      operationId: listThings
      security: &read
        - {cookieAuth: []}
        - {apiKeyAuth: []}
        - {deviceAuth: []}
    post:
      operationId: createThing
      security: &write
        - {cookieAuth: [], csrfToken: []}
        - {apiKeyAuth: []}
        - {deviceAuth: []}
      requestBody: {content: {application/json: {}}}
  /api/admin/v1/auth/me:
    get: {operationId: getMe, security: *read}
  /api/admin/v1/auth/logout:
    post: {operationId: logout, security: [{cookieAuth: [], csrfToken: []}]}
  /api/admin/v1/photos:
    post:
      operationId: uploadPhoto
      security: *write
      requestBody: {content: {Image/PNG: {}, image/jpeg: {}}}
      x-vorlo-max-body-bytes: 2048
      x-vorlo-offline: true
  /api/public/v1/bookings:
    post:
      operationId: createBooking
      security: []
      requestBody: {content: {application/json: {}}}
      x-vorlo-idempotency: domain
  /api/public/v1/quotes:
    post: {operationId: quoteBooking, security: []}
  /api/desktop/v1/restore:
    post:
      operationId: restore
      security: []
      requestBody: {content: {application/gzip: {}}}
      x-vorlo-max-stream-bytes: 4294967296
  /api/desktop/v1/activate:
    post: {operationId: activateDesktop, security: [{instanceToken: []}]}
  /api/ingest/v1/readings:
    post: {operationId: ingestSensorReadings, security: []}
)";

using LogLines = log::Capture;

// Runs `list` and then `h` for requests of the operation at `route`, as the router would: the
// request record first, the route pattern recorded.
inline server::Handler Operation(std::string route, std::vector<Middleware> list,
                                 server::Handler h) {
  std::vector<Middleware> all = {RequestID(), [route](server::Handler next) -> server::Handler {
                                   return [next, route](const Context& ctx, server::Request& req,
                                                        server::ResponseWriter& w) {
                                     // Quiet: errors answered here are expected by the tests.
                                     next(respond::WithLogger(WithRoutePattern(ctx, route),
                                                              log::Logger()),
                                          req, w);
                                   };
                                 },
                                 Route()};
  all.insert(all.end(), list.begin(), list.end());
  return Chain(all, std::move(h));
}

// A handler that answers 200 "ok".
inline void Ok(const Context&, server::Request&, server::ResponseWriter& w) {
  w.WriteHeader(200);
  w.Write("ok");
}

}  // namespace vorlo::http::middleware::testing
