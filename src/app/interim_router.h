// The HTTP handler that every listener serves until the full router (middleware chain,
// policies, static applications) takes its place: the liveness and readiness probes, every
// operation of the API through the route table, each answering "not_implemented" until its
// handler exists, and the not-found and method-not-allowed answers. The wiring builds it in
// one place (the router step), which the full router replaces.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/log.h"
#include "http/server/server.h"

namespace vorlo::app {

struct InterimRouterDeps {
  log::Logger log;
  // The readiness check: the schema version, or throws when the database is not ready.
  std::function<int64_t(const Context&)> ready;
};

// Answers:
//   GET /healthz  200 {"status":"ok"}
//   GET /readyz   200 {"schema_version":N,"status":"ok"}, or the problem "not_ready" (503)
//                 when the check fails within 3 seconds (logged as "not ready")
//   an operation  its route's handler
//   no route      the problem "not_found" under /api/, else the text "404 page not found"
//   wrong method  the problem "method_not_allowed"
// The handler is thread-safe.
http::server::Handler NewInterimRouter(InterimRouterDeps deps);

// Host names compared as the host check compares them: blanks trimmed, lower case, one
// trailing "." removed (before the port, when there is one).
std::string NormalizeHost(std::string_view host);

// `next` behind the check that the request's Host is one of `allowed` (normalised; empty
// names dropped); any other host is answered with the problem "bad_request", status 421 and
// detail "unexpected host". With no allowed name, `next` unchanged.
http::server::Handler HostCheck(const std::vector<std::string>& allowed,
                                http::server::Handler next);

}  // namespace vorlo::app
