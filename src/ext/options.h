// Replacements of built-in collaborators, and the desktop runtime, handed to the application
// when it is built. Every field may be absent; the executable passes the record empty.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "ext/desktop.h"

namespace vorlo::clock {
class Clock;
}  // namespace vorlo::clock
namespace vorlo::store {
class DB;
}  // namespace vorlo::store
namespace vorlo::auth {
struct Argon2Params;
}  // namespace vorlo::auth
namespace vorlo::notify {
class Transport;
}  // namespace vorlo::notify
namespace vorlo::device {
struct PairTarget;
}  // namespace vorlo::device

namespace vorlo::ext {

// Where automatic certificates come from and which ports they serve: for tests only, never
// configuration. The defaults are the production authority, the system's trust roots and the
// ports 443 and 80.
struct AutocertOptions {
  // Empty: Let's Encrypt's production directory.
  std::string directory_url;
  // Trust roots of the authority (PEM); empty: the system's.
  std::string ca_pem;
  // A plain-HTTP directory (a test authority on loopback).
  bool allow_http_directory = false;
  // 0 lets the system choose a free port.
  int https_port = 443;
  int http_port = 80;
  // Interface of both listeners; empty: all.
  std::string host;
};

struct Options {
  // The application's clock; the system clock when absent.
  std::shared_ptr<clock::Clock> clock;
  // A database used as is and never closed by the application; absent: it opens its own.
  std::shared_ptr<store::DB> db;
  // Password hashing parameters for the accounts service; absent: all zero, its defaults.
  std::shared_ptr<const auth::Argon2Params> argon2;
  // The mail transport; absent: chosen from the configuration.
  std::shared_ptr<notify::Transport> transport;
  // Present: the application runs as the desktop edition.
  std::shared_ptr<DesktopRuntime> desktop;
  // The pairing target for device pairing payloads.
  std::function<device::PairTarget()> pair_target;
  // The source of the desktop fiscal driver; absent: the desktop runtime's own peripherals.
  PeripheralsSource peripherals;
  // How long the servers get, together, to finish their requests at shutdown; zero: the
  // application's own grace (15 s).
  std::chrono::milliseconds shutdown_grace{0};
  // Automatic certificates (VORLO_TLS_AUTOCERT_DOMAINS), for tests.
  AutocertOptions autocert;
};

}  // namespace vorlo::ext
