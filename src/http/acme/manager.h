// Automatic certificates for a fixed list of host names.
//
// The Manager hands the TLS listener a certificate for each handshake's server name: from
// memory when it has one, else it orders one from the authority (concurrent handshakes for one
// name share the order; a failed order is not retried before its back-off has passed). Names
// that are not configured, and handshakes without a name, fail without any request to the
// authority. Certificates, their keys and the account key live in the cache directory ("certs"
// in the data directory), read once at start, so a handshake with a cached certificate does no
// file I/O. A background thread renews each certificate once two thirds of its lifetime have
// passed (30 days before expiry for the authority's usual 90 days) while the old one keeps
// serving.
//
// Challenges: tls-alpn-01 handshakes ("acme-tls/1") get the challenge certificate and are
// closed after the handshake; http-01 is answered by HTTPHandler under
// "/.well-known/acme-challenge/", for pending authorisations only.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/log.h"
#include "clock/clock.h"
#include "http/acme/client.h"
#include "http/server/server.h"

namespace vorlo::http::acme {

inline constexpr Sentinel kErrHostNotAllowed{"acme: host not configured"};
inline constexpr Sentinel kErrBackingOff{"acme: recent order failed, waiting before the next"};

struct ManagerOptions {
  std::vector<std::string> domains;
  std::string cache_dir;
  ClientOptions client;
  std::shared_ptr<const clock::Clock> clock;
  log::Logger logger;
  // Challenge types offered to the authority, preferred first.
  std::vector<std::string> challenge_types = {"tls-alpn-01", "http-01"};
  // Wait after a failed order before the next one for that name; doubles up to backoff_max.
  std::chrono::seconds backoff{std::chrono::minutes(1)};
  std::chrono::seconds backoff_max{std::chrono::hours(1)};
  // How often the renewal thread looks at the certificates.
  std::chrono::milliseconds renew_check{std::chrono::hours(1)};
};

class Manager {
 public:
  // Creates the cache directory (0700) and reads the account key and the certificates in it;
  // a corrupt cache file is logged and replaced later, never fatal.
  explicit Manager(ManagerOptions options);
  ~Manager();
  Manager(const Manager&) = delete;
  Manager& operator=(const Manager&) = delete;

  // The certificate chain (PEM) for a server name, ordering it when needed. Throws
  // kErrHostNotAllowed, kErrBackingOff or the order's failure.
  std::string CertificatePEM(const Context& ctx, std::string_view server_name);

  // A TLS configuration (TLS 1.2 or newer) that takes its certificates from this manager and
  // offers "http/1.1" and "acme-tls/1"; it keeps what handshakes need alive on its own.
  std::shared_ptr<const server::TLSConfig> TLSConfig();

  // Answers http-01 challenges and hands every other request to `next`.
  server::Handler HTTPHandler(server::Handler next);

  // Renews every certificate that is due (see above); failures are logged.
  void RenewDue(const Context& ctx);
  // Starts the renewal thread; it ends with the manager.
  void StartRenewal();

  // How many orders reached the authority (for tests and diagnostics).
  int orders() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
  std::jthread renewal_;
};

// The redirect of the port-80 listener: 301 to "https://" + host + path and query as
// received; a host that is not configured becomes the first configured domain, and any port is
// dropped.
server::Handler RedirectHandler(std::vector<std::string> domains);

}  // namespace vorlo::http::acme
