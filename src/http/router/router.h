// The one HTTP handler that every listener of the process serves. NewRouter reads the
// per-operation policies out of the embedded API description, installs the router-wide
// middleware, mounts the web applications and the public profile pages, builds the rate limiters
// and the per-operation middleware, puts every operation of the API on the route table with the
// handler of its area, and lets extensions add routes of their own.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/log.h"
#include "base/netip.h"
#include "clock/clock.h"
#include "http/api/route_table.h"
#include "http/middleware/auth.h"
#include "http/middleware/idempotency.h"
#include "http/middleware/policy.h"
#include "http/middleware/protect.h"
#include "http/server/server.h"
#include "http/static/static.h"

namespace vorlo::http::router {

// Answers one operation. `params` holds the operation's bound parameter record (see
// api::ParamsOf); `path` its decoded path parameters.
using OperationHandler =
    std::function<void(const Context& ctx, server::Request& req, server::ResponseWriter& w,
                       const api::PathValues& path, const std::any& params)>;

// The operations of one area of the API (admin, public, device, …). Asked once per operation
// while the router is built.
class AreaHandler {
 public:
  virtual ~AreaHandler() = default;
  // The handler of `op`, or an empty function while the area does not serve it yet (the
  // operation then answers not_implemented, 501).
  virtual OperationHandler Find(const api::Operation& op) const = 0;
};

// The operation of an area handler's method that reads neither path nor parameters.
template <class H>
using PlainMethod = void (H::*)(const Context&, server::Request&, server::ResponseWriter&) const;
template <class H>
OperationHandler PlainOperation(std::shared_ptr<const H> h, PlainMethod<H> m) {
  return [h = std::move(h), m](const Context& ctx, server::Request& req, server::ResponseWriter& w,
                               const api::PathValues&, const std::any&) { ((*h).*m)(ctx, req, w); };
}

// The server-rendered public profile pages under "/p/".
class ProfilePage {
 public:
  virtual ~ProfilePage() = default;
  virtual void Serve(const Context& ctx, server::Request& req, server::ResponseWriter& w) = 0;
  // The shell page the profile is rendered into; the router sets the booking application's
  // index page when it is unset.
  std::function<std::optional<std::string_view>()> index;
};

struct RouterDeps {
  log::Logger logger;
  const clock::Clock* clock = nullptr;
  std::shared_ptr<const AreaHandler> admin;
  std::shared_ptr<const AreaHandler> device;
  std::shared_ptr<const AreaHandler> public_api;
  std::shared_ptr<const AreaHandler> webhooks;  // absent: every operation not_implemented
  std::shared_ptr<const AreaHandler> desktop;   // absent: likewise
  std::shared_ptr<const AreaHandler> bridge;    // absent: likewise
  std::shared_ptr<const AreaHandler> ingest;    // absent: likewise
  std::shared_ptr<ProfilePage> profile_page;    // absent: "/p/" answers 404
  middleware::Authenticator* auth = nullptr;
  middleware::IdempotencyStore* idempotency_store = nullptr;
  const crypto::KeyRing* keys = nullptr;  // seals stored answers; required with the store
  // The readiness check: the schema version, or throws.
  std::function<int64_t(const Context&)> ready;
  std::vector<IPPrefix> trusted_proxies;
  bool hsts = false;
  int public_reads_per_minute = 0;  // below 1: 120
  middleware::EmbedOriginsResolver embed_origins;
  std::optional<webapp::App> admin_app;    // absent: the embedded "admin" tree under "/admin/"
  std::optional<webapp::App> booking_app;  // absent: the embedded "booking" tree under "/b/"
  // Extension hook that registers further routes; called last.
  std::function<void(class Router&)> routes;
};

// The router. Built once by NewRouter, then only read (except the rate limiters' windows), by
// any number of serving threads. Extension routes must be added before serving starts.
class Router {
 public:
  Router(const Router&) = delete;
  Router& operator=(const Router&) = delete;
  ~Router();

  // Registers a route outside the API description. `pattern` is an exact path ("/embed.js") or
  // a prefix ending in "/*" ("/admin/*"). Exact routes and the API go before catch-alls. Panics on
  // a second registration of one method and pattern.
  void Handle(std::string_view method, std::string pattern, server::Handler handler);

  // Serves one request through the router-wide middleware.
  void Serve(const Context& ctx, server::Request& req, server::ResponseWriter& w) const;

  // Whether Serve answers `req` without the database or any other wait: an operation that
  // needs credentials asked without any (refused "unauthorized" by the policy), and the
  // liveness probe. The server runs these on its event loop (server::Options::quick).
  bool AnswersAtOnce(const server::Request& req) const;

  // The operations of the API description that still answer not_implemented, in registration
  // order.
  std::vector<const api::Operation*> NotImplemented() const;

  struct State;

 private:
  friend class RouterBuilder;
  Router();
  std::unique_ptr<State> state_;
};

class RouterBuilder {
 public:
  static std::shared_ptr<Router> Build(RouterDeps deps, middleware::Policies policies,
                                       std::unique_ptr<api::RouteTable> table);
};

// Builds the router, its policies from the generated operation table. Throws the error of
// BuildPolicy when an operation breaks the description's rules, and refuses (Error "router: …") an operation that passes authentication as public
// only because it is checked elsewhere (proxy-only, instance token) yet lies outside the
// loopback-only prefixes. `deps.clock` must outlive the router, and so must `auth`,
// `idempotency_store` and `keys`.
std::shared_ptr<Router> NewRouter(RouterDeps deps);

// The policies of every operation of the generated table: what ParsePolicies finds in the
// embedded API description, without parsing it.
middleware::Policies OperationPolicies();

// NewRouter over a given API description (parsed for its policies) and operation list (tests).
std::shared_ptr<Router> NewRouterFor(RouterDeps deps, std::string_view description,
                                     std::span<const api::Operation> operations);

// The router as a server handler (it keeps the router alive).
server::Handler AsHandler(std::shared_ptr<Router> router);

// The operation ids open to a user who must enrol in TOTP first.
const std::vector<std::string>& TOTPAllowedOperations();

// The prefixes answered only through the loopback listener from a loopback address.
inline constexpr std::string_view kLoopbackPrefixes[] = {"/api/desktop/v1/", "/api/bridge/v1/"};

}  // namespace vorlo::http::router
