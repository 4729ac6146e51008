// The process configuration, read once at start-up from the environment: the variables with
// the prefix VORLO_ and DATABASE_URL. Load checks every variable and reports every problem at
// once, so that an operator fixes a deployment in one go. Development mode (VORLO_DEV) relaxes
// the rules that protect a production deployment and lets EnsureDevSecret create a key file.
//
// A Config is built on the main thread before any other thread starts and is read-only from
// then on; reading it from several threads needs no lock.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/log.h"
#include "base/netip.h"
#include "base/time.h"
#include "base/url.h"
#include "crypto/keyring.h"

namespace vorlo::config {

// Returns the value of an environment variable, or nullopt when it is not set. Tests pass
// their own; the executable passes ProcessEnvironment().
using LookupFunc = std::function<std::optional<std::string>(std::string_view name)>;

struct Config {
  std::string addr;                          // VORLO_ADDR, the listen address "host:port"
  std::optional<URL> base_url;               // VORLO_BASE_URL, no trailing "/" in its path
  // Development mode without VORLO_BASE_URL: base_url is ServedBaseURL(addr), and the server
  // makes it name the port it was given when addr asks for any ("0").
  bool base_url_from_addr = false;
  std::string data_dir;                      // VORLO_DATA_DIR
  // DATABASE_URL: empty selects SQLite in the data directory. It may hold a password: log
  // only ParseURL(database_url).Redacted().
  std::string database_url;
  std::string secret_key;                    // VORLO_SECRET_KEY or the development key file
  std::optional<crypto::KeyRing> keys;       // absent until a key is known
  bool auto_migrate = true;                  // VORLO_AUTO_MIGRATE
  std::vector<std::string> autocert_domains; // VORLO_TLS_AUTOCERT_DOMAINS
  std::string smtp_url;                      // VORLO_SMTP_URL; may hold a password, as above
  std::string mail_from;                     // VORLO_MAIL_FROM, as written
  std::string mail_dir;                      // VORLO_MAIL_DIR
  Duration hold_ttl{};                       // VORLO_HOLD_TTL
  log::Level log_level = log::Level::kInfo;  // VORLO_LOG_LEVEL
  std::string log_format;                    // VORLO_LOG_FORMAT: "json" or "text"
  std::vector<IPPrefix> trusted_proxies;     // VORLO_TRUSTED_PROXIES, host bits cleared
  bool require_totp_for_owners = false;      // VORLO_REQUIRE_TOTP_FOR_OWNERS
  bool telemetry = false;                    // VORLO_TELEMETRY: always false once loaded
  Duration sensor_raw_retention{};           // VORLO_SENSOR_RAW_RETENTION
  std::string demo_pairing_user;             // VORLO_DEMO_PAIRING_USER, lower case
  std::string demo_pairing_marina;           // VORLO_DEMO_PAIRING_MARINA
  // VORLO_DEMO_INSTANCE, exactly "true": a public demo instance. Demo pairing needs it or dev.
  bool demo_instance = false;
  bool dev = false;                          // VORLO_DEV
  bool webhooks_allow_private = false;       // VORLO_WEBHOOKS_ALLOW_PRIVATE
  int public_reads_per_minute = 0;           // VORLO_PUBLIC_READS_PER_MINUTE
  int login_attempts_per_minute = 0;         // VORLO_LOGIN_ATTEMPTS_PER_MINUTE
  std::string stripe_api_base;               // VORLO_STRIPE_API_BASE, no trailing "/"
  bool dev_fake_channel = false;             // VORLO_DEV_FAKE_CHANNEL
  std::string dev_web_dir;                   // VORLO_DEV_WEB_DIR
  std::string bootstrap_owner_email;         // VORLO_BOOTSTRAP_OWNER_EMAIL, lower case
  std::string bootstrap_owner_name;          // VORLO_BOOTSTRAP_OWNER_NAME
  std::string bootstrap_owner_org;           // VORLO_BOOTSTRAP_OWNER_ORG
  std::string admin_password;                // VORLO_ADMIN_PASSWORD, exactly as set

  // In development mode without a key, reads the key ring from "secret.key" in the data
  // directory, creating the directory (0700) and a new key file (0600) when missing. Returns
  // true when the file was written just now. Does nothing (false) when a key ring is present
  // or development mode is off. Throws "config: create data dir: ...", "config: read dev
  // secret: ...", "config: write dev secret: ..." or "config: <path> is not a valid key".
  bool EnsureDevSecret();

  // Whether cookies set by the server carry the Secure attribute.
  bool SecureCookies() const;
};

// One variable that Load reads, as the command line's help describes it.
struct Variable {
  std::string_view name;
  std::string_view default_text;  // what applies when it is unset; empty: nothing
  std::string_view about;
};

// Every variable Load reads, in the order of its checks.
const std::vector<Variable>& Variables();

// The base URL of a development server listening on `addr` ("host:port"): plain http, with
// "localhost" for an empty or unspecified host ("0.0.0.0", "::"). Throws kErrInvalidHostPort.
URL ServedBaseURL(std::string_view addr);

// Reads and checks every variable. Throws one Error, "config: " followed by every failure
// ("VARIABLE: message") in the order of the checks, one per line; each failure is also a
// cause of the error. No message contains a key, a password or URL credentials.
Config Load(const LookupFunc& lookup);

// The lookup over the process environment.
LookupFunc ProcessEnvironment();

}  // namespace vorlo::config
