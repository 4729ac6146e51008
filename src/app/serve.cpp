// Bringing the wired application into service and out of it.
#include <fmt/format.h>

#include <condition_variable>
#include <filesystem>
#include <optional>
#include <thread>

#include "app/app.h"
#include "app/components.h"
#include "http/acme/manager.h"
#include "http/middleware/middleware.h"
#include "http/middleware/protect.h"
#include "clock/clock.h"
#include "http/respond/respond.h"
#include "http/router/router.h"
#include "http/server/server.h"
#include "migrations/runner.h"
#include "store/db/db.h"
#include "store/users.h"

namespace vorlo::app {

namespace server = http::server;

void App::Prepare(const Context& ctx) {
  if (config_.auto_migrate) {
    try {
      migrations::Migrate(ctx, *db_);
    } catch (const Error& e) {
      throw errors::Wrap("app: migrate", e);
    }
    // Applying nothing is not enough: a database that a newer executable has migrated holds a
    // schema this one does not know, and writing to it could damage its data.
    std::string_view dialect = store::KindName(db_->kind());
    int64_t version = migrations::Migrator(*db_).Version(ctx);
    int64_t latest = migrations::Latest(dialect);
    if (version > latest) {
      throw errors::Detail(Error(kErrSchemaTooNew),
                           fmt::format("version {}, this executable knows up to {} (upgrade vorlo)",
                                       version, latest));
    }
  } else {
    try {
      Ready(ctx);
    } catch (const Error& e) {
      throw errors::Wrap("app: database schema not up to date (run `vorlo migrate up`)", e);
    }
  }
  BootstrapOwner(ctx);
}

int64_t App::Ready(const Context& ctx) {
  migrations::Runner runner = migrations::Migrator(*db_);
  if (!runner.Aligned(ctx)) throw Error(kErrMigrationsPending);
  return runner.Version(ctx);
}

void App::BootstrapOwner(const Context& ctx) {
  if (config_.bootstrap_owner_email.empty()) return;
  if (store::CountUsers(ctx, *db_) > 0) return;
  if (config_.admin_password.empty()) {
    throw Error("app: VORLO_BOOTSTRAP_OWNER_* needs VORLO_ADMIN_PASSWORD");
  }
  auth::CreateOwnerResult r;
  try {
    r = components_->accounts->CreateOwner(
        ctx, auth::CreateOwnerInput{.email = config_.bootstrap_owner_email,
                                    .name = config_.bootstrap_owner_name,
                                    .password = config_.admin_password,
                                    .organization = config_.bootstrap_owner_org});
  } catch (const Error& e) {
    throw errors::Wrap("app: bootstrap owner", e);
  }
  log_.Info("bootstrap owner created",
            {{"user_id", r.user_id}, {"organization_id", r.organization_id}});
}

void App::Serve(const Context& ctx) {
  Prepare(ctx);
  std::vector<Listener> listeners = OpenListeners();
  // A development server asked for any port learns it only now: its links name the port it
  // got, so the services are wired again on that base URL before the first request.
  if (config_.base_url_from_addr && config_.autocert_domains.empty() &&
      config_.base_url->Port() == "0") {
    config_.base_url = config::ServedBaseURL(listeners.front().socket->address());
    components_.reset();
    try {
      Wire(ctx);
    } catch (const Error& e) {
      throw errors::Wrap("app: wire", e);
    }
  }
  Run(ctx, std::move(listeners));
}

std::vector<Listener> App::OpenListeners() {
  if (!config_.autocert_domains.empty()) {
    const ext::AutocertOptions& ac = opts_.autocert;
    http::acme::ManagerOptions mo;
    mo.domains = config_.autocert_domains;
    mo.cache_dir = (std::filesystem::path(config_.data_dir) / "certs").string();
    if (!ac.directory_url.empty()) mo.client.directory_url = ac.directory_url;
    mo.client.ca_pem = ac.ca_pem;
    mo.client.allow_http = ac.allow_http_directory;
    mo.clock = clock_;
    mo.logger = log_;
    auto manager = std::make_shared<http::acme::Manager>(std::move(mo));
    auto tls_server = NewServer("server", http::middleware::HostCheck({})(components_->router),
                                manager->TLSConfig(), components_->api_router);
    auto redirect_server =
        NewServer("server", manager->HTTPHandler(http::acme::RedirectHandler(config_.autocert_domains)),
                  nullptr);
    // The configured address is not used here: the authority reaches us on the standard ports.
    auto https = server::Listener::Listen(fmt::format("{}:{}", ac.host, ac.https_port));
    auto http = server::Listener::Listen(fmt::format("{}:{}", ac.host, ac.http_port));
    manager->StartRenewal();
    acme_ = manager;
    std::vector<Listener> listeners;
    listeners.push_back(Listener{.socket = std::move(https), .server = tls_server});
    listeners.push_back(Listener{.socket = std::move(http), .server = redirect_server});
    return listeners;
  }
  std::vector<Listener> listeners;
  listeners.push_back(Listener{.socket = server::Listener::Listen(config_.addr)});
  return listeners;
}

std::shared_ptr<server::Server> App::NewHTTPServer(std::string_view tag,
                                                   std::vector<std::string> allowed_hosts,
                                                   std::shared_ptr<const server::TLSConfig> tls) {
  return NewServer(tag, http::middleware::HostCheck(allowed_hosts)(components_->router),
                   std::move(tls), components_->api_router);
}

std::shared_ptr<server::Server> App::NewServer(std::string_view tag, server::Handler handler,
                                               std::shared_ptr<const server::TLSConfig> tls,
                                               std::shared_ptr<const http::router::Router> router) {
  server::Options opt;
  opt.read_header_timeout = std::chrono::seconds(10);
  opt.read_timeout = std::chrono::seconds(60);
  opt.write_timeout = std::chrono::seconds(60);
  opt.idle_timeout = std::chrono::seconds(120);
  opt.max_header_bytes = 65536;
  opt.listener_tag = tag == "lan" || tag == "loopback" ? std::string(tag) : "server";
  opt.logger = log_;
  opt.base_context = http::respond::WithLogger(Context(), log_);
  opt.now = [clock = clock_] { return clock->Now(); };
  opt.tls = std::move(tls);
  if (router) {
    opt.quick = [router = std::move(router)](const server::Request& req) {
      return router->AnswersAtOnce(req);
    };
  }
  // The middleware that keeps the desktop's own paths to loopback reads the tag from the
  // request's context.
  handler = http::middleware::ListenerTag(opt.listener_tag)(std::move(handler));
  auto s = std::make_shared<server::Server>(std::move(handler), std::move(opt));
  std::lock_guard lock(servers_mu_);
  servers_.push_back(s);
  return s;
}

namespace {

// The first failure of a serving thread, and the wake-up of the waiting caller.
struct Failures {
  std::mutex mu;
  std::condition_variable_any cv;
  std::optional<Error> first;

  void Put(Error e) {
    {
      std::lock_guard lock(mu);
      if (!first) first = std::move(e);
    }
    cv.notify_all();
  }
};

}  // namespace

void App::Run(const Context& ctx, std::vector<Listener> listeners) {
  if (listeners.empty()) throw Error(kErrNoListener);

  Failures failures;
  std::vector<std::shared_ptr<server::Server>> servers;
  std::vector<std::jthread> threads;
  for (Listener& l : listeners) {
    std::shared_ptr<server::Server> s = l.server ? l.server : NewHTTPServer(l.tag, l.allowed_hosts);
    servers.push_back(s);
    std::string tag = l.tag == "lan" || l.tag == "loopback" ? l.tag : "server";
    threads.emplace_back([this, s, tag, socket = std::move(l.socket), &failures]() mutable {
      log_.Info("listening", {{"addr", socket->address()}, {"listener", tag}, {"tls", s->tls()}});
      try {
        s->Serve(std::move(socket));
      } catch (const Error& e) {
        if (!errors::Is(e, server::kErrServerClosed)) failures.Put(e);
      } catch (const std::exception& e) {
        failures.Put(Error(e.what()));
      }
    });
  }

  // The signal cancels ctx, not the jobs: they end only after the servers have stopped, so a
  // request in its last seconds still finds its background work running. They start after the
  // servers: their first runs open connections that each read the whole schema, which need not
  // hold up the first answers (a wake raised before keeps until the job's loop takes it).
  auto [jobs_ctx, cancel_jobs] = ctx.WithoutCancel().WithCancel();
  if (components_->live_relay) components_->live_relay->Start();
  components_->jobs->Start(jobs_ctx);

  bool cancelled = false;
  {
    std::unique_lock lock(failures.mu);
    std::stop_token stop = ctx.StopToken();
    failures.cv.wait(lock, stop, [&] { return failures.first.has_value(); });
    cancelled = !failures.first.has_value();
  }

  log_.Info("shutting down");
  auto grace = opts_.shutdown_grace > std::chrono::milliseconds::zero()
                   ? opts_.shutdown_grace
                   : std::chrono::duration_cast<std::chrono::milliseconds>(kShutdownGrace);
  auto [shutdown_ctx, cancel_shutdown] = ctx.WithoutCancel().WithTimeout(grace);
  for (const auto& s : servers) {
    try {
      s->Shutdown(shutdown_ctx);
    } catch (const std::exception& e) {
      log_.Warn("http shutdown", {{"error", e}});
      // The requests still running are told to stop; Close waits for them before it releases
      // anything they use.
      s->Close();
    }
  }
  for (auto& t : threads) t.join();

  cancel_jobs();
  components_->jobs->Wait();
  if (components_->live_relay) components_->live_relay->Stop();
  cancel_shutdown();

  if (!cancelled) {
    std::lock_guard lock(failures.mu);
    throw *failures.first;
  }
}

}  // namespace vorlo::app
