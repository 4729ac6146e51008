/*
 * Builds two handlers that can be chained. The first looks up method and path in a route table
 * shared by its copies, answers the two probes itself and hands other matches to the route's own
 * handler; only the readiness probe calls into the dependencies. The second compares the request's
 * normalised host with a set fixed at construction, and passes the request on only on a match.
 */
#include "app/interim_router.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <set>

#include "http/api/route_table.h"
#include "http/problem/problem.h"
#include "http/respond/respond.h"

namespace vorlo::app {
namespace {

namespace server = http::server;

constexpr std::chrono::seconds kReadyTimeout{3};

void Readyz(const InterimRouterDeps& deps, const Context& ctx, server::Request& req,
            server::ResponseWriter& w) {
  // The deadline reaches the check only through check_ctx: the call runs on this thread, so a
  // check that ignores its context can hold the request longer.
  auto [check_ctx, cancel] = ctx.WithTimeout(kReadyTimeout);
  int64_t version = 0;
  try {
    version = deps.ready(check_ctx);
  } catch (const std::exception& e) {
    // The cause goes to the log alone; the client sees just the problem code.
    http::respond::Logger(ctx).Warn("not ready", {{"error", e}});
    http::problem::Write(w, ctx, &req, "not_ready");
    return;
  }
  // Doubled braces are fmt's escape for literal ones: version 42 gives
  // {"schema_version":42,"status":"ok"}.
  http::respond::JSONText(w, 200, fmt::format(R"({{"schema_version":{},"status":"ok"}})", version));
}

void PlainNotFound(server::ResponseWriter& w) {
  w.headers().Set("Content-Type", "text/plain; charset=utf-8");
  w.headers().Set("X-Content-Type-Options", "nosniff");
  w.WriteHeader(404);
  w.Write("404 page not found\n");
}

}  // namespace

http::server::Handler NewInterimRouter(InterimRouterDeps deps) {
  auto table = std::make_shared<http::api::RouteTable>(
      [](server::ResponseWriter& w, server::Request& req, const http::api::PathValues&) {
        http::problem::Write(w, Context(), &req, "not_implemented");
      });
  auto shared = std::make_shared<const InterimRouterDeps>(std::move(deps));
  return [table, shared](const Context& ctx, server::Request& req, server::ResponseWriter& w) {
    http::api::Match match = table->Find(req.method(), req.path());
    switch (match.outcome) {
      case http::api::Match::Outcome::kFound: {
        std::string_view id = match.route->operation->operation_id;
        // Liveness never runs the readiness check, so it stays 200 while the database is down.
        if (id == "healthz") {
          http::respond::JSONText(w, 200, R"({"status":"ok"})");
        } else if (id == "readyz") {
          Readyz(*shared, ctx, req, w);
        } else {
          match.route->handler(w, req, match.values);
        }
        return;
      }
      case http::api::Match::Outcome::kMethodNotAllowed:
        http::problem::Write(w, ctx, &req, "method_not_allowed");
        return;
      case http::api::Match::Outcome::kNotFound:
        // "/api/x" gets the problem, while a bare "/api" gets the plain text.
        if (req.path().size() > 4 && req.path().starts_with("/api/")) {
          http::problem::Write(w, ctx, &req, "not_found");
        } else {
          PlainNotFound(w);
        }
        return;
    }
  };
}

std::string NormalizeHost(std::string_view host) {
  while (!host.empty() && (host.front() == ' ' || host.front() == '\t')) host.remove_prefix(1);
  while (!host.empty() && (host.back() == ' ' || host.back() == '\t')) host.remove_suffix(1);
  std::string h(host);
  std::transform(h.begin(), h.end(), h.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  size_t colon = h.rfind(':');
  // A colon inside brackets is no port: "[::1]" skips this branch, while "Example.com.:8080"
  // splits at its last colon and becomes "example.com:8080".
  if (colon != std::string::npos && colon > 0 && !h.ends_with("]")) {
    std::string name = h.substr(0, colon);
    if (name.ends_with(".")) name.pop_back();
    return name + h.substr(colon);
  }
  if (h.ends_with(".")) h.pop_back();
  return h;
}

http::server::Handler HostCheck(const std::vector<std::string>& allowed,
                                http::server::Handler next) {
  std::set<std::string, std::less<>> hosts;
  for (const std::string& a : allowed) {
    std::string n = NormalizeHost(a);
    if (!n.empty()) hosts.insert(std::move(n));
  }
  // A list whose names all normalise to nothing, such as " " or ".", also turns the check off.
  if (hosts.empty()) return next;
  return [hosts = std::move(hosts), next = std::move(next)](
             const Context& ctx, server::Request& req, server::ResponseWriter& w) {
    // Ports take part in the comparison: an allowed "example.com" does not admit
    // "example.com:8080".
    if (hosts.contains(NormalizeHost(req.host()))) {
      next(ctx, req, w);
      return;
    }
    http::problem::Write(w, ctx, &req, "bad_request",
                         {http::problem::Status(421), http::problem::Detail("unexpected host")});
  };
}

}  // namespace vorlo::app
