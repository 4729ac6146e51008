#include "http/router/router.h"

#include <atomic>

#include <nlohmann/json.hpp>

#include "http/api/binding.h"
#include "http/api/operation.h"
#include "http/server/file.h"
#include "http/middleware/request.h"
#include "http/problem/problem.h"
#include "http/respond/respond.h"
#include "reqctx/identity.h"
#include "reqctx/reqctx.h"

namespace vorlo::http::router {
namespace {

using middleware::Middleware;
using server::Request;
using server::ResponseWriter;
using namespace std::chrono_literals;

// The bound parameters of the matched operation, handed through the per-operation chain.
struct Bound {
  const api::PathValues* path;
  const std::any* params;
};
constexpr ContextKey<Bound> kBoundKey{"router.bound"};

struct LimitRow {
  std::vector<std::string_view> operations;
  int limit;
  Duration window = 60s;
};

std::vector<LimitRow> LimitTable(int public_reads) {
  return {
      {{"pairDevice", "demoPairDevice", "pairDeviceSession", "verifyDeviceSessionTotp"}, 10},
      {{"getPublicMarina"}, public_reads},
      {{"resolvePublicLink", "getPublicLinkDocument", "acceptPublicQuote", "uploadPublicDocument",
        "acceptPublicRenewal", "declinePublicRenewal", "requestPublicSignatureOtp",
        "verifyPublicSignature", "declinePublicSignature", "publicUnsubscribe",
        "acceptPublicYardQuote"},
       30},
      {{"getPayPage", "startPayCheckout", "getPayStatus"}, 30},
      {{"paymentWebhook"}, 600},
      {{"getBookingConfig"}, 120},
      {{"getBookingAvailability"}, 60},
      {{"quoteBooking"}, 60},
      {{"createBooking"}, 10},
      {{"getBooking", "abandonBooking", "submitBookingDetails", "uploadBookingDocument",
        "startBookingPayment"},
       20},
      {{"getBookingStatus"}, 60},
      {{"requestAccountLink"}, 5, 900s},
      {{"openAccountSession", "closeAccountSession"}, 10},
      {{"listAccountVessels", "listAccountBookings", "getAccountBooking", "getAccountDocumentURL",
        "getAccountDocumentFile", "previewAccountCancellation"},
       60},
      {{"uploadAccountDocument", "payAccountBalance", "cancelAccountBooking",
        "previewAccountDateChange", "changeAccountDates"},
       20},
      {{"receiveChannelWebhook"}, 600},
      {{"ingestSensorReadings"}, 3000},
      {{"getPublicProfile"}, 120},
      {{"getPublicProfileMap"}, 60},
      {{"getPublicProfilePrices"}, 60},
      {{"getPublicOccupancy"}, 120},
      {{"getPublicProfilePhoto"}, 300},
  };
}

bool StartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

void PlainNotFound(ResponseWriter& w) { webapp::NotFound(w); }

// The route that AnswersAtOnce matched last on this thread, for Dispatch to take instead of
// looking it up again: the server runs a quick request's handler right after the check, on
// the same thread. A match depends only on the router and the request's method, path and path
// as received, so it is taken only for a request equal in these; the texts are kept in
// buffers that the thread reuses. Routers are told apart by a serial number, which no later
// router reuses as it could an address.
std::atomic<uint64_t> router_serials{0};

struct LastMatch {
  uint64_t router = 0;  // 0: none
  std::string method;
  std::string path;
  std::string raw_path;
  api::Match match;

  bool For(uint64_t r, const Request& req) const {
    return router == r && method == req.method() && path == req.path() &&
           raw_path == req.raw_path();
  }
};

thread_local LastMatch last_match;

void Redirect(ResponseWriter& w, std::string_view location, int status) {
  w.headers().Set("Location", location);
  w.WriteHeader(status);
}

}  // namespace

struct Router::State {
  middleware::Policies policies;
  RouterDeps deps;
  std::unique_ptr<api::RouteTable> table;
  // The per-operation chain of each route, and its pattern, by route index.
  std::vector<server::Handler> chains;
  std::vector<std::string> patterns;
  // The operations that no area serves yet, in registration order.
  std::vector<const api::Operation*> not_implemented;
  // Routes outside the API: exact patterns and catch-all prefixes, by method.
  std::map<std::string, std::map<std::string, server::Handler>, std::less<>> exact;
  std::map<std::string, std::map<std::string, server::Handler>, std::less<>> prefixes;
  server::Handler serve;  // the router-wide chain around Dispatch
  std::shared_ptr<middleware::Limiter> profile_limiter;
  const uint64_t serial = ++router_serials;

  void Dispatch(const Context& ctx, Request& req, ResponseWriter& w) const;
  const std::string& Pattern(const api::Route& route) const {
    return patterns[static_cast<size_t>(&route - table->routes().data())];
  }
  void ServeOperation(const Context& ctx, Request& req, ResponseWriter& w, api::Match& m) const;
};

Router::Router() : state_(std::make_unique<State>()) {}
Router::~Router() = default;

std::vector<const api::Operation*> Router::NotImplemented() const {
  return state_->not_implemented;
}

void Router::Handle(std::string_view method, std::string pattern, server::Handler handler) {
  bool prefix = pattern.size() >= 2 && pattern.compare(pattern.size() - 2, 2, "/*") == 0;
  auto& table = prefix ? state_->prefixes : state_->exact;
  if (prefix) pattern.pop_back();  // keep the trailing "/"
  auto& methods = table[pattern];
  if (!methods.emplace(std::string(method), std::move(handler)).second) {
    throw Panic("router: " + std::string(method) + " " + pattern + " registered twice");
  }
}

void Router::Serve(const Context& ctx, Request& req, ResponseWriter& w) const {
  state_->serve(ctx, req, w);
}

bool Router::AnswersAtOnce(const Request& req) const {
  const State& st = *state_;
  if (auto it = st.exact.find(req.path());
      it != st.exact.end() && it->second.contains(req.method())) {
    return false;
  }
  api::Match m = st.table->Find(req);
  if (m.outcome != api::Match::Outcome::kFound) return false;
  const api::Route* route = m.route;
  LastMatch& last = last_match;
  last.router = st.serial;
  last.method = req.method();
  last.path = req.path();
  last.raw_path = req.raw_path();
  last.match = std::move(m);
  if (route->operation->operation_id == "healthz") return true;
  const middleware::Policy* p = st.policies.Lookup(req.method(), st.Pattern(*route));
  if (p == nullptr || p->Public()) return false;
  // Any credential at all may need the database to be read: only their absence is quick.
  return req.headers().Get("Authorization").empty() &&
         req.headers().Values("Cookie").empty();
}

void Router::State::ServeOperation(const Context& ctx, Request& req, ResponseWriter& w,
                                   api::Match& m) const {
  std::any params;
  if (auto err = api::Bind(*m.route->operation, req, m.escaped, m.values, params)) {
    api::WriteBindProblem(w, ctx, req, *err);
    return;
  }
  size_t index = static_cast<size_t>(m.route - table->routes().data());
  Bound bound{&m.values, &params};
  Context op_ctx = middleware::WithRoutePattern(ctx, patterns[index])
                       .WithValue(kBoundKey, bound);
  chains[index](op_ctx, req, w);
}

void Router::State::Dispatch(const Context& ctx, Request& req, ResponseWriter& w) const {
  const std::string& path = req.path();
  bool path_known = false;
  std::vector<std::string> allowed;
  auto note_methods = [&](const std::map<std::string, server::Handler>& methods) {
    path_known = true;
    for (const auto& [m, h] : methods) allowed.push_back(m);
  };
  if (auto it = exact.find(path); it != exact.end()) {
    if (auto h = it->second.find(req.method()); h != it->second.end()) {
      h->second(ctx, req, w);
      return;
    }
    note_methods(it->second);
  }
  api::Match m;
  if (LastMatch& last = last_match; last.For(serial, req)) {
    m = std::move(last.match);
    last.router = 0;
  } else {
    m = table->Find(req);
  }
  if (m.outcome == api::Match::Outcome::kFound) {
    ServeOperation(ctx, req, w, m);
    return;
  }
  if (m.outcome == api::Match::Outcome::kMethodNotAllowed) {
    path_known = true;
    for (api::Method am : m.allowed) allowed.emplace_back(api::MethodName(am));
  }
  if (!path_known) {
    // The longest catch-all prefix wins.
    for (auto it = prefixes.rbegin(); it != prefixes.rend(); ++it) {
      if (!StartsWith(path, it->first)) continue;
      if (auto h = it->second.find(req.method()); h != it->second.end()) {
        h->second(ctx, req, w);
        return;
      }
      note_methods(it->second);
      break;
    }
  }
  if (path_known) {
    std::string allow;
    for (const std::string& a : allowed) allow += (allow.empty() ? "" : ", ") + a;
    w.headers().Set("Allow", allow);
    problem::Write(w, ctx, &req, "method_not_allowed");
    return;
  }
  if (path.size() > 4 && StartsWith(path, "/api/")) {
    problem::Write(w, ctx, &req, "not_found");
    return;
  }
  PlainNotFound(w);
}

const std::vector<std::string>& TOTPAllowedOperations() {
  static const std::vector<std::string> kOps = {"getMe", "logout", "enrollTotp", "confirmTotp"};
  return kOps;
}

namespace {

void Healthz(ResponseWriter& w) { respond::JSON(w, 200, nlohmann::ordered_json{{"status", "ok"}}); }

void Readyz(const std::function<int64_t(const Context&)>& ready, const Context& ctx, Request& req,
            ResponseWriter& w) {
  int64_t version = 0;
  try {
    if (!ready) throw Error("router: no readiness check");
    auto [limited, cancel] = ctx.WithTimeout(3s);
    version = ready(limited);
  } catch (const std::exception& e) {
    respond::Logger(ctx).Warn("not ready", {{"error", e.what()}});
    problem::Write(w, ctx, &req, "not_ready");
    return;
  }
  nlohmann::ordered_json body;
  body["schema_version"] = version;
  body["status"] = "ok";
  respond::JSON(w, 200, body);
}

// The area handler of an operation, by its path prefix.
const AreaHandler* AreaOf(const RouterDeps& d, std::string_view path) {
  if (StartsWith(path, "/api/admin/v1")) return d.admin.get();
  if (StartsWith(path, "/api/public/v1")) return d.public_api.get();
  if (StartsWith(path, "/api/desktop/v1")) return d.desktop.get();
  if (StartsWith(path, "/api/device/v1")) return d.device.get();
  if (StartsWith(path, "/api/bridge/v1")) return d.bridge.get();
  if (StartsWith(path, "/webhooks/")) return d.webhooks.get();
  if (StartsWith(path, "/api/ingest/v1")) return d.ingest.get();
  return nullptr;
}

void MountStatic(Router& r, const webapp::App& admin, const webapp::App& booking,
                 const Middleware& framing) {
  r.Handle("GET", "/", [](const Context&, Request&, ResponseWriter& w) {
    Redirect(w, "/admin/", 302);
  });
  r.Handle("GET", "/admin", [](const Context&, Request&, ResponseWriter& w) {
    Redirect(w, "/admin/", 301);
  });
  server::Handler admin_handler = admin.Handler();
  r.Handle("GET", "/admin/*", admin_handler);
  r.Handle("HEAD", "/admin/*", admin_handler);
  r.Handle("GET", "/favicon.ico", [admin](const Context& ctx, Request& req, ResponseWriter& w) {
    admin.ServeFile(ctx, req, w, "favicon.ico", false);
  });
  server::Handler booking_handler = framing(
      [booking](const Context& ctx, Request& req, ResponseWriter& w) {
        std::string_view rest = req.path();
        if (StartsWith(rest, "/b/")) rest.remove_prefix(3);
        if (StartsWith(rest, "assets/") ||
            (rest.find('.') != std::string_view::npos && rest.find('/') == std::string_view::npos)) {
          booking.ServeFile(ctx, req, w, rest, false);
          return;
        }
        booking.ServeIndex(ctx, req, w);
      });
  r.Handle("GET", "/b/*", booking_handler);
  r.Handle("HEAD", "/b/*", booking_handler);
  server::Handler loader = [booking](const Context& ctx, Request& req, ResponseWriter& w) {
    booking.ServeFile(ctx, req, w, "embed.js", false);
  };
  r.Handle("GET", "/embed.js", loader);
  r.Handle("HEAD", "/embed.js", loader);
  // The API description and its reference page are public: an integrator reads them before
  // they have a key. The page comes with the console's build.
  server::Handler description = [](const Context& ctx, Request& req, ResponseWriter& w) {
    w.headers().Set("Content-Type", "application/yaml; charset=utf-8");
    w.headers().Set("Cache-Control", "no-cache");
    server::ServeContent(ctx, req, w, "openapi.yaml", *server::BytesContent(api::OpenApiYaml()));
  };
  r.Handle("GET", "/api/openapi.yaml", description);
  r.Handle("HEAD", "/api/openapi.yaml", description);
  server::Handler reference = [admin](const Context& ctx, Request& req, ResponseWriter& w) {
    admin.ServeFile(ctx, req, w, "reference.html", false);
  };
  r.Handle("GET", "/api/reference", reference);
  r.Handle("HEAD", "/api/reference", reference);
}

void MountProfilePage(Router& r, std::shared_ptr<ProfilePage> page, const webapp::App& booking,
                      const Middleware& framing, std::shared_ptr<middleware::Limiter> limiter) {
  server::Handler h;
  if (!page) {
    h = [](const Context&, Request&, ResponseWriter& w) {
      w.headers().Set("X-Robots-Tag", "noindex");
      PlainNotFound(w);
    };
  } else {
    if (!page->index) page->index = [booking] { return booking.Index(); };
    server::Handler framed = framing([page](const Context& ctx, Request& req, ResponseWriter& w) {
      page->Serve(ctx, req, w);
    });
    h = [framed, limiter](const Context& ctx, Request& req, ResponseWriter& w) {
      auto d = limiter->Allow("profilePage|" + reqctx::PeerKey(reqctx::From(ctx)->client_ip));
      if (!d.allowed) {
        problem::Write(w, ctx, &req, "rate_limited", {problem::RetryAfter(d.wait)});
        return;
      }
      framed(ctx, req, w);
    };
  }
  r.Handle("GET", "/p/*", h);
  r.Handle("HEAD", "/p/*", h);
}

}  // namespace

namespace {

api::Handler NotImplementedEntry() {
  return [](server::ResponseWriter& w, server::Request&, const api::PathValues&) {
    problem::Write(w, Context(), nullptr, "not_implemented");
  };
}

}  // namespace

middleware::Policies OperationPolicies() {
  middleware::Policies out;
  for (const api::Area& area : api::Areas()) {
    for (const api::Operation& op : area.operations) {
      middleware::OperationFacts f;
      f.method = std::string(api::MethodName(op.method));
      f.path = std::string(op.path);
      f.operation_id = std::string(op.operation_id);
      auto& alternatives = f.security.emplace();
      for (std::span<const std::string_view> alt : api::SecurityAlternatives(op.security)) {
        alternatives.emplace_back(alt.begin(), alt.end());
      }
      if (op.max_body_bytes != 0) f.max_body_bytes = op.max_body_bytes;
      f.max_stream_bytes = op.max_stream_bytes;
      f.offline = op.offline;
      if (op.domain_idempotency) f.idempotency = "domain";
      for (std::string_view t : op.body_types) f.body_types.emplace_back(t);
      out.Add(middleware::PolicyKey(f.method, f.path), middleware::BuildPolicy(f));
    }
  }
  return out;
}

std::shared_ptr<Router> RouterBuilder::Build(RouterDeps deps, middleware::Policies policies,
                                             std::unique_ptr<api::RouteTable> table) {
  // 1. Policies.
  // Proxy-only and instance-token operations pass authentication as public: their checks live
  // elsewhere, so they are safe only where the loopback guard hides them from the network.
  for (const auto& [key, p] : policies.all()) {
    if (!p.proxy_only && !p.instance_token) continue;
    std::string_view path = std::string_view(key).substr(key.find(' ') + 1);
    bool guarded = false;
    for (std::string_view prefix : kLoopbackPrefixes) guarded = guarded || StartsWith(path, prefix);
    if (!guarded) {
      throw Error("router: " + key + ": an operation checked outside the server must lie under a " +
                  "loopback-only prefix");
    }
  }
  if (deps.clock == nullptr) throw Panic("router: no clock");
  // 2. Defaults.
  if (!deps.admin_app) deps.admin_app = webapp::App::Load("admin", "/admin/");
  if (!deps.booking_app) deps.booking_app = webapp::App::Load("booking", "/b/");
  if (deps.public_reads_per_minute < 1) deps.public_reads_per_minute = 120;

  std::shared_ptr<Router> router(new Router());
  Router::State& st = *router->state_;
  st.policies = std::move(policies);
  st.deps = std::move(deps);
  const RouterDeps& d = st.deps;
  const clock::Clock& clock = *d.clock;

  // 3, 11. The route table; its own handler entries are not used: operations run through the
  // chains built below, which carry the request context.
  st.table = std::move(table);
  for (const api::Route& route : st.table->routes()) {
    st.patterns.push_back(st.table->Pattern(route));
  }

  // 4, 5. Router-wide middleware.
  std::map<std::string, int64_t, std::less<>> exceptions;
  for (const auto& [key, p] : st.policies.all()) {
    if (p.max_stream_bytes > 0) exceptions[key] = p.max_stream_bytes;
  }
  std::vector<Middleware> outer = {
      middleware::RequestID(),
      middleware::RealIP(d.trusted_proxies),
      middleware::AccessLog(d.logger, clock),
      middleware::Recover(d.logger),
      middleware::SecurityHeaders(d.hsts),
      middleware::BodyLimitExcept(middleware::kDefaultBodyLimit, std::move(exceptions)),
  };
  for (std::string_view prefix : kLoopbackPrefixes) {
    outer.push_back(middleware::LoopbackOnly(std::string(prefix)));
  }
  Router::State* state = &st;
  st.serve = middleware::Chain(outer, [state](const Context& ctx, Request& req, ResponseWriter& w) {
    state->Dispatch(ctx, req, w);
  });

  // 6, 7. Web applications and profile pages.
  middleware::EmbedOriginsResolver resolver = d.embed_origins;
  if (!resolver) {
    resolver = [](const Context&, std::string_view) {
      return std::pair<std::vector<std::string>, bool>{{}, false};
    };
  }
  Middleware framing = middleware::EmbedFraming(resolver);
  MountStatic(*router, *d.admin_app, *d.booking_app, framing);
  st.profile_limiter = std::make_shared<middleware::Limiter>(clock, 120, 60s);
  MountProfilePage(*router, d.profile_page, *d.booking_app, framing, st.profile_limiter);

  // 8. Rate limiters.
  middleware::RateLimitOptions limits;
  for (const LimitRow& row : LimitTable(d.public_reads_per_minute)) {
    for (std::string_view op : row.operations) {
      limits.by_ip[std::string(op)] =
          std::make_shared<middleware::Limiter>(clock, row.limit, row.window);
    }
  }
  limits.api_key = std::make_shared<middleware::Limiter>(clock, 600, 60s);

  // 9. The per-operation middleware, first to run first.
  std::vector<Middleware> per_op = {
      middleware::Route(),
      d.auth ? middleware::Authenticate(*d.auth) : Middleware([](server::Handler h) { return h; }),
      middleware::BodyLimitByPolicy(st.policies),
      middleware::Enforce(st.policies, {TOTPAllowedOperations()}),
      middleware::RateLimit(st.policies, std::move(limits)),
      middleware::RequireJSON(st.policies),
      middleware::OfflineGuard(st.policies, clock),
  };
  if (d.idempotency_store != nullptr) {
    per_op.push_back(middleware::Idempotency({d.idempotency_store, &clock, &st.policies, d.keys}));
  }

  // 10, 11. Each operation's handler: the probes here, the rest by area.
  for (const api::Route& route : st.table->routes()) {
    const api::Operation& op = *route.operation;
    OperationHandler handler;
    if (op.operation_id == "healthz") {
      handler = [](const Context&, Request&, ResponseWriter& w, const api::PathValues&,
                   const std::any&) { Healthz(w); };
    } else if (op.operation_id == "readyz") {
      handler = [state](const Context& ctx, Request& req, ResponseWriter& w,
                        const api::PathValues&, const std::any&) {
        Readyz(state->deps.ready, ctx, req, w);
      };
    } else if (const AreaHandler* area = AreaOf(d, op.path)) {
      handler = area->Find(op);
    }
    if (!handler) {
      st.not_implemented.push_back(&op);
      handler = [](const Context& ctx, Request& req, ResponseWriter& w, const api::PathValues&,
                   const std::any&) { problem::Write(w, ctx, &req, "not_implemented"); };
    }
    st.chains.push_back(middleware::Chain(
        per_op, [handler = std::move(handler)](const Context& ctx, Request& req, ResponseWriter& w) {
          const Bound* b = ctx.Value(kBoundKey);
          handler(ctx, req, w, *b->path, *b->params);
        }));
  }

  // 12. Extension routes.
  if (d.routes) d.routes(*router);
  return router;
}

std::shared_ptr<Router> NewRouter(RouterDeps deps) {
  return RouterBuilder::Build(std::move(deps), OperationPolicies(),
               std::make_unique<api::RouteTable>(NotImplementedEntry()));
}

std::shared_ptr<Router> NewRouterFor(RouterDeps deps, std::string_view description,
                                     std::span<const api::Operation> operations) {
  return RouterBuilder::Build(std::move(deps), middleware::ParsePolicies(description),
               std::make_unique<api::RouteTable>(operations, NotImplementedEntry()));
}

server::Handler AsHandler(std::shared_ptr<Router> router) {
  return [router = std::move(router)](const Context& ctx, Request& req, ResponseWriter& w) {
    router->Serve(ctx, req, w);
  };
}

}  // namespace vorlo::http::router
