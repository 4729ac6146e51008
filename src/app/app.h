// The application object: it owns every long-lived component of the server (configuration,
// database handle, services, event machinery, job runner, HTTP router), builds them in one
// fixed order, brings them into service and takes them out again.
//
//   auto app = app::App::New(ctx, std::move(cfg), version, logger);
//   app->Serve(ctx);   // prepare, listen, run until ctx is cancelled or a server fails
//   app->Close();      // also done by the destructor
//
// There is no global state: several applications may live in one process, also on one
// database (the options' DB), each with its own clock.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/log.h"
#include "config/config.h"
#include "ext/extensions.h"
#include "ext/options.h"

namespace vorlo::clock {
class Clock;
}  // namespace vorlo::clock
namespace vorlo::store {
class DB;
}  // namespace vorlo::store
namespace vorlo::http::server {
class Listener;
class Request;
class ResponseWriter;
class Server;
class TLSConfig;
}  // namespace vorlo::http::server
namespace vorlo::http::acme {
class Manager;
}  // namespace vorlo::http::acme
namespace vorlo::http::router {
class Router;
}  // namespace vorlo::http::router

namespace vorlo::app {

inline constexpr Sentinel kErrNoKeyRing{"app: VORLO_SECRET_KEY is required"};
inline constexpr Sentinel kErrMigrationsPending{"app: migrations pending"};
// The database was migrated by a newer executable; serving it could damage its data.
inline constexpr Sentinel kErrSchemaTooNew{"app: database schema is newer than this executable"};
inline constexpr Sentinel kErrNoListener{"app: no listener"};

// How long the servers get, together, to finish their requests at shutdown, unless the options
// set another.
inline constexpr std::chrono::seconds kShutdownGrace{15};

// One listening socket and how it is served.
struct Listener {
  std::unique_ptr<http::server::Listener> socket;
  // "server", "lan" or "loopback"; anything else is served as "server".
  std::string tag = "server";
  // The host names requests on this socket may name; empty: no host check.
  std::vector<std::string> allowed_hosts;
  // The server for this socket; absent: Run makes one with NewHTTPServer.
  std::shared_ptr<http::server::Server> server;
};

// Every component the wiring builds, in wiring order (defined in app/components.h).
struct Components;

class App {
 public:
  // NewWithOptions with empty extensions and options: what the executable uses.
  static std::unique_ptr<App> New(const Context& ctx, config::Config cfg, std::string version,
                                  log::Logger log);
  // Builds and wires the application. Throws kErrNoKeyRing before opening anything when the
  // configuration holds no key ring; the database's open error unchanged; the first error of
  // the wiring, after closing a database it opened itself. Never returns a partly wired one.
  static std::unique_ptr<App> NewWithOptions(const Context& ctx, config::Config cfg,
                                             std::string version, log::Logger log,
                                             ext::Extensions extensions, ext::Options options);

  // Close().
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Makes the database fit to serve: with automatic migration every pending migration is
  // applied ("app: migrate: <cause>") and a schema newer than this executable is refused
  // (kErrSchemaTooNew); without it the schema must be current ("app: database schema not up
  // to date (run `vorlo migrate up`): <cause>"). Then the bootstrap owner: with
  // VORLO_BOOTSTRAP_OWNER_EMAIL set and no user yet, "app: VORLO_BOOTSTRAP_OWNER_* needs
  // VORLO_ADMIN_PASSWORD" without a password, else the owner and organisation are created
  // ("app: bootstrap owner: <cause>" on failure).
  void Prepare(const Context& ctx);

  // The schema version when the database is exactly at the newest embedded migration; throws
  // kErrMigrationsPending when it is not, the migration runner's errors unchanged. Called by
  // the readiness probe from any thread.
  int64_t Ready(const Context& ctx);

  // Prepare, then the listeners, then Run. No port is bound before Prepare succeeded. A
  // development server whose base URL follows a listen address with port 0 is wired again on
  // the port it got.
  void Serve(const Context& ctx);

  // Starts the job runner, then one serving thread per listener; waits for the cancellation
  // of ctx (returns normally) or the first server failure (throws it); then shuts the servers
  // down in order under one deadline (kShutdownGrace unless the options set it) and ends the jobs. Requests still
  // running at the deadline have their contexts cancelled and are awaited by Close, so nothing
  // they use is released under them. Throws kErrNoListener for an empty list. Call once.
  void Run(const Context& ctx, std::vector<Listener> listeners);

  // A server for one listener: the router behind the host check of `allowed_hosts`, the
  // listener tag on every request, the common timeouts; TLS (HTTP/2 by ALPN) when `tls` is
  // given. Thread-safe.
  std::shared_ptr<http::server::Server> NewHTTPServer(
      std::string_view tag, std::vector<std::string> allowed_hosts,
      std::shared_ptr<const http::server::TLSConfig> tls = nullptr);

  // The listeners Serve runs: one on the configured address, or with automatic certificates
  // port 443 (TLS, certificates from the authority) then port 80 (the authority's HTTP
  // challenge and the redirect to HTTPS) on all interfaces, both tagged "server"; the first
  // is closed when the second fails. Throws the listen error.
  std::vector<Listener> OpenListeners();

  // Waits for the requests still running in the application's servers, releases every
  // component and closes the database when the application opened it (a database given in the
  // options stays open). A second call does nothing.
  void Close();

  const config::Config& config() const { return config_; }
  store::DB& db() const { return *db_; }
  // The database handle itself, for a second application on the same database.
  std::shared_ptr<store::DB> shared_db() const { return db_; }
  const std::string& version() const { return version_; }
  const log::Logger& log() const { return log_; }
  clock::Clock& clock() const { return *clock_; }
  const ext::Extensions& extensions() const { return ext_; }
  const ext::Options& options() const { return opts_; }
  // The wired components; valid until Close.
  Components& components() const { return *components_; }

 private:
  App(config::Config cfg, std::string version, log::Logger log, ext::Extensions extensions,
      ext::Options options);
  // Builds every component in its fixed order.
  void Wire(const Context& ctx);
  void BootstrapOwner(const Context& ctx);
  // A server with the common settings, the listener tag and the handler, registered for
  // AwaitRequests. `router` (when the handler is the router's) tells the server which
  // requests it may answer on its event loops.
  std::shared_ptr<http::server::Server> NewServer(
      std::string_view tag,
      std::function<void(const Context&, http::server::Request&, http::server::ResponseWriter&)>
          handler,
      std::shared_ptr<const http::server::TLSConfig> tls,
      std::shared_ptr<const http::router::Router> router = nullptr);
  // Waits until no request of any server made here is running any more.
  void AwaitRequests();

  config::Config config_;
  std::shared_ptr<store::DB> db_;
  std::string version_;
  log::Logger log_;
  std::shared_ptr<clock::Clock> clock_;
  ext::Extensions ext_;
  ext::Options opts_;
  std::unique_ptr<Components> components_;
  bool own_db_ = false;

  std::mutex servers_mu_;
  std::vector<std::shared_ptr<http::server::Server>> servers_;
  // Automatic certificates, when configured: made by OpenListeners, renewing until Close.
  std::shared_ptr<http::acme::Manager> acme_;
};

}  // namespace vorlo::app
