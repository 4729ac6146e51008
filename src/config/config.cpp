/*
 * Builds the server's configuration from named variables supplied by a lookup function. Load reads
 * them in a fixed order through one Reader, which trims values, applies defaults and collects
 * failures instead of stopping at the first. One run can thus report several mistakes; at the end
 * a non-empty list becomes a single exception, and a Config is returned only when the list is
 * empty. VORLO_DEV is read first because later rules depend on it. ProcessEnvironment supplies the
 * lookup over the real environment, and Variables holds a descriptive table that Load does not
 * consult.
 */
#include "config/config.h"

#include <cstdlib>
#include <filesystem>
#include <limits>

#include <fmt/format.h>

#include "base/duration.h"
#include "base/mailaddr.h"
#include "config/text.h"

namespace vorlo::config {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kDefaultMailFrom = "Vorlo <no-reply@localhost>";
constexpr std::string_view kDefaultBaseURL = "http://localhost:8080";
// Both the default and the ceiling outside development mode. Variables() spells the number out in
// its text, so the two have to change together.
constexpr int kLoginAttemptsWithoutDev = 30;

bool IsLocalHostname(std::string_view host, bool include_name) {
  std::string h = Lower(host);
  return (include_name && h == "localhost") || h == "127.0.0.1" || h == "::1";
}

// 1 to 253 bytes, labels of 1 to 63 ASCII letters, digits and "-", no "-" at either end.
bool ValidHostname(std::string_view name) {
  if (name.empty() || name.size() > 253) return false;
  size_t start = 0;
  for (;;) {
    // Each pass checks one label, up to the next dot or the end. "a.b" gives "a" and then "b";
    // "a..b" and "a.b." each give an empty label, so a trailing dot is refused.
    size_t dot = name.find('.', start);
    std::string_view label =
        name.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') {
      return false;
    }
    for (char c : label) {
      bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                c == '-';
      if (!ok) return false;
    }
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

// Whole days print as days, so 24h reads "1d" and 3650 * 24h reads "3650d"; a shorter or uneven
// span such as 36h goes to FormatDuration. Dur puts the text into its failure message.
std::string FormatBound(Duration d) {
  constexpr Duration kDay = 24h;
  if (d >= kDay && d % kDay == Duration{0}) return fmt::format("{}d", d / kDay);
  return FormatDuration(d);
}

// Turns the parser's exception into an empty result, so callers can join it with their scheme and
// host checks in one condition and record one failure.
std::optional<URL> TryParseURL(std::string_view text) {
  try {
    return ParseURL(text);
  } catch (const Error&) {
    return std::nullopt;
  }
}

// `out` is written only on success and may be null when just the verdict is needed. Load asks for
// the parsed address of VORLO_MAIL_FROM because it goes on to check the domain.
bool IsMailAddress(std::string_view text, MailAddress* out = nullptr) {
  try {
    MailAddress a = ParseMailAddress(text);
    if (out != nullptr) *out = std::move(a);
    return true;
  } catch (const Error&) {
    return false;
  }
}

// Reads variables and collects the failures of one load.
class Reader {
 public:
  // The lookup is held by reference and must outlive the reader.
  explicit Reader(const LookupFunc& lookup) : lookup_(lookup) {}

  // The trimmed value, or empty when unset or blank.
  std::string Value(std::string_view name) const {
    std::optional<std::string> v = lookup_(name);
    return v ? std::string(TrimSpace(*v)) : std::string();
  }

  // Skips the trimming and keeps unset (nullopt) apart from set but empty. Load uses it where the
  // exact text matters: VORLO_DEMO_INSTANCE and VORLO_ADMIN_PASSWORD.
  std::optional<std::string> Raw(std::string_view name) const { return lookup_(name); }

  std::string Text(std::string_view name, std::string_view def) const {
    std::string v = Value(name);
    return v.empty() ? std::string(def) : v;
  }

  // Only records; control returns to the caller and loading goes on. Load throws if anything was
  // recorded, so a value left behind by a failed check does not reach its caller.
  void Fail(std::string_view name, std::string_view message) {
    failures_.push_back(Error(fmt::format("{}: {}", name, message)));
  }

  // Only the listed spellings count, so "yes" or "tRUE" is a failure. The default is returned even
  // then, which lets later checks that depend on the flag run.
  bool Bool(std::string_view name, bool def) {
    std::string v = Value(name);
    if (v.empty()) return def;
    for (std::string_view t : {"1", "t", "T", "TRUE", "true", "True"}) {
      if (v == t) return true;
    }
    for (std::string_view f : {"0", "f", "F", "FALSE", "false", "False"}) {
      if (v == f) return false;
    }
    Fail(name, "must be true or false");
    return def;
  }

  // The default comes back both for a blank value and after a failure, and is not itself checked
  // against `lo` and `hi`. A leading sign is allowed, but a sign alone fails because no digits
  // remain.
  int Int(std::string_view name, int def, int lo, int hi) {
    std::string v = Value(name);
    if (v.empty()) return def;
    std::string_view digits = v;
    bool neg = false;
    if (digits[0] == '+' || digits[0] == '-') {
      neg = digits[0] == '-';
      digits.remove_prefix(1);
    }
    bool ok = !digits.empty();
    int64_t n = 0;
    for (char c : digits) {
      // The limit is tested before the multiplication, so n is at most 2147483647 when it grows
      // and the result stays below 2.2e10, well within int64_t. A longer run of digits is rejected
      // at the next digit instead of overflowing.
      if (c < '0' || c > '9' || n > std::numeric_limits<int32_t>::max()) {
        ok = false;
        break;
      }
      n = n * 10 + (c - '0');
    }
    if (neg) n = -n;
    if (!ok || n < lo || n > hi) {
      Fail(name, fmt::format("must be an integer between {} and {}", lo, hi));
      return def;
    }
    return static_cast<int>(n);
  }

  // `def` is parsed on every call and outside the try block, so it must be a valid duration even
  // when the variable is set. Text that does not parse and a value out of range share one message:
  // with bounds of 1m and 1h, "2h" gets the same text as a malformed value.
  Duration Dur(std::string_view name, std::string_view def, Duration lo, Duration hi) {
    Duration fallback = ParseDurationDays(def);
    std::string v = Value(name);
    if (v.empty()) return fallback;
    try {
      Duration d = ParseDurationDays(v);
      if (d >= lo && d <= hi) return d;
    } catch (const Error&) {
      // Reported below with the bounds.
    }
    Fail(name, fmt::format("must be a duration between {} and {}", FormatBound(lo), FormatBound(hi)));
    return fallback;
  }

  std::vector<std::string> List(std::string_view name) const {
    std::vector<std::string> items;
    std::string v = Value(name);
    size_t start = 0;
    // Runs once more after a trailing comma and once for a blank value; both passes give an empty
    // item, which is dropped. "a, ,b" yields "a" and "b". With no comma left, `start` becomes
    // v.size() + 1 and the loop ends.
    while (start <= v.size()) {
      size_t comma = v.find(',', start);
      if (comma == std::string::npos) comma = v.size();
      std::string_view item = TrimSpace(std::string_view(v).substr(start, comma - start));
      if (!item.empty()) items.emplace_back(item);
      start = comma + 1;
    }
    return items;
  }

  // Moves the list out, so it belongs after the last check.
  std::vector<Error> TakeFailures() { return std::move(failures_); }

 private:
  const LookupFunc& lookup_;
  std::vector<Error> failures_;
};

// Returns a URL even after a failure, so that Load can go on. A value that cannot be used at all
// is replaced by the default.
URL LoadBaseURL(Reader& r, bool dev) {
  constexpr std::string_view kName = "VORLO_BASE_URL";
  std::optional<URL> u = TryParseURL(r.Text(kName, kDefaultBaseURL));
  if (!u || (u->scheme != "http" && u->scheme != "https") || u->host.empty()) {
    r.Fail(kName, "must be an absolute http(s) URL");
    return ParseURL(kDefaultBaseURL);
  }
  // This check and the next do not return, so a URL that breaks both rules produces two failures.
  if (u->user || !u->raw_query.empty() || u->force_query || !u->fragment.empty()) {
    r.Fail(kName, "must not contain credentials, a query or a fragment");
  }
  if (u->scheme == "http" && !dev && !IsLocalHostname(u->Hostname(), true)) {
    r.Fail(kName, "must use https (http is allowed only with VORLO_DEV=true or on localhost)");
  }
  while (!u->path.empty() && u->path.back() == '/') u->path.pop_back();
  while (!u->raw_path.empty() && u->raw_path.back() == '/') u->raw_path.pop_back();
  // Trailing slashes are gone from both forms of the path by now: "/app/" has become "/app", and
  // "/" has become empty.
  return *u;
}

}  // namespace

// Turns a listen address into a URL that can be opened. An empty host or a wildcard address means
// every interface and is no destination, so ":8080" becomes localhost with port 8080. A host
// containing a colon is an IPv6 address and needs brackets in a URL: "::1" becomes "[::1]".
URL ServedBaseURL(std::string_view addr) {
  HostPort hp = SplitHostPort(addr);
  std::string host = hp.host;
  if (host.empty() || host == "0.0.0.0" || host == "::") host = "localhost";
  if (host.find(':') != std::string::npos) host = "[" + host + "]";
  return ParseURL(fmt::format("http://{}:{}", host, hp.port));
}

// Name, default and description of each variable, as text for people. Apart from the mail sender,
// whose constant is shared, the defaults repeat what Load has in its own calls, so a change to one
// must be made in the other. The list is built on the first call and the same object is returned
// afterwards.
const std::vector<Variable>& Variables() {
  static const std::vector<Variable> kVariables = {
      {"VORLO_DEV", "false",
       "development mode: generated secret key, plain http, text logs, relaxed limits"},
      {"VORLO_ADDR", ":8080", "the listen address, host:port"},
      {"VORLO_BASE_URL", "http://localhost:8080; in development mode http://VORLO_ADDR",
       "the public base URL of every link the server writes"},
      {"VORLO_DATA_DIR", "./data", "the data directory: SQLite database, stored files, keys"},
      {"DATABASE_URL", "SQLite in the data directory",
       "a postgres:// or postgresql:// URL to use PostgreSQL"},
      {"VORLO_SECRET_KEY", "none, it is required; in development mode one is generated into the data directory",
       "comma-separated base64 32-byte keys, the first one seals (openssl rand -base64 32)"},
      {"VORLO_AUTO_MIGRATE", "true", "apply pending migrations at start"},
      {"VORLO_TLS_AUTOCERT_DOMAINS", "",
       "comma-separated host names: serve TLS on 443 with certificates from an ACME authority"},
      {"VORLO_SMTP_URL", "",
       "mail transport smtp://[user:pass@]host[:port] or smtps://…; without it and without "
       "VORLO_MAIL_DIR mail is only logged"},
      {"VORLO_MAIL_FROM", kDefaultMailFrom, "the sender of outgoing mail"},
      {"VORLO_MAIL_DIR", "", "mail transport: write each message as an .eml file here"},
      {"VORLO_HOLD_TTL", "10m", "how long an online booking holds its berth (1m to 1h)"},
      {"VORLO_LOG_LEVEL", "info", "debug, info, warn or error"},
      {"VORLO_LOG_FORMAT", "json; text in development mode", "json or text"},
      {"VORLO_TRUSTED_PROXIES", "", "comma-separated CIDR prefixes whose forwarding headers count"},
      {"VORLO_REQUIRE_TOTP_FOR_OWNERS", "false", "owners must log in with a second factor"},
      {"VORLO_TELEMETRY", "false", "not supported: there is no telemetry"},
      {"VORLO_SENSOR_RAW_RETENTION", "30d", "how long raw sensor readings are kept (1d to 3650d)"},
      {"VORLO_DEMO_PAIRING_USER", "",
       "demo device pairing: the user (with VORLO_DEMO_PAIRING_MARINA; dev or demo instance)"},
      {"VORLO_DEMO_PAIRING_MARINA", "", "demo device pairing: the marina slug"},
      {"VORLO_DEMO_INSTANCE", "false", "exactly true on a public demo instance"},
      {"VORLO_WEBHOOKS_ALLOW_PRIVATE", "false", "webhooks may target private addresses"},
      {"VORLO_PUBLIC_READS_PER_MINUTE", "120", "public API reads per client and minute"},
      {"VORLO_LOGIN_ATTEMPTS_PER_MINUTE", "30",
       "login attempts per address and minute (above 30 only in development mode)"},
      {"VORLO_STRIPE_API_BASE", "", "development mode: another card provider API address"},
      {"VORLO_DEV_FAKE_CHANNEL", "false", "development mode: offer the fake booking channel"},
      {"VORLO_DEV_WEB_DIR", "",
       "development mode: serve the web applications from this directory's admin/ and booking/"},
      {"VORLO_BOOTSTRAP_OWNER_EMAIL", "",
       "create this owner at start on an empty database (with _NAME, _ORG and "
       "VORLO_ADMIN_PASSWORD)"},
      {"VORLO_BOOTSTRAP_OWNER_NAME", "", "the bootstrap owner's name"},
      {"VORLO_BOOTSTRAP_OWNER_ORG", "", "the bootstrap owner's organization"},
      {"VORLO_ADMIN_PASSWORD", "",
       "the password of the bootstrap owner, of admin create and of seed demo"},
  };
  return kVariables;
}

Config Load(const LookupFunc& lookup) {
  Reader r(lookup);
  Config c;
  c.dev = r.Bool("VORLO_DEV", false);

  c.addr = r.Text("VORLO_ADDR", ":8080");
  // An address that cannot be split and one without a port end in the same handler. The fallback
  // matters in development mode, where ServedBaseURL splits c.addr again outside a try block.
  try {
    if (SplitHostPort(c.addr).port.empty()) throw Error("empty port");
  } catch (const Error&) {
    r.Fail("VORLO_ADDR", "must be host:port");
    c.addr = ":8080";
  }

  c.base_url = LoadBaseURL(r, c.dev);
  // A development server's links lead to where it serves, unless a base URL is configured.
  if (c.dev && r.Value("VORLO_BASE_URL").empty()) {
    c.base_url = ServedBaseURL(c.addr);
    c.base_url_from_addr = true;
  }
  c.data_dir = r.Text("VORLO_DATA_DIR", "./data");

  c.database_url = r.Value("DATABASE_URL");
  if (!c.database_url.empty()) {
    std::optional<URL> u = TryParseURL(c.database_url);
    if (!u || (u->scheme != "postgres" && u->scheme != "postgresql") || u->host.empty()) {
      r.Fail("DATABASE_URL", "must be a postgres:// or postgresql:// URL");
    }
  }

  std::string secret = r.Value("VORLO_SECRET_KEY");
  // The key ring is parsed before the text is stored, so c.secret_key is set only for an accepted
  // value. In development mode a missing key passes and leaves both fields as constructed.
  if (!secret.empty()) {
    try {
      c.keys = crypto::ParseKeyRing(secret);
      c.secret_key = secret;
    } catch (const Error&) {
      // The parser's detail stays out of the message: it is about key material.
      r.Fail("VORLO_SECRET_KEY", "must be a comma-separated list of base64 32-byte keys");
    }
  } else if (!c.dev) {
    r.Fail("VORLO_SECRET_KEY", "is required (generate one with: openssl rand -base64 32)");
  }

  c.auto_migrate = r.Bool("VORLO_AUTO_MIGRATE", true);

  for (const std::string& domain : r.List("VORLO_TLS_AUTOCERT_DOMAINS")) {
    // One bad name empties the list and ends the loop, so the variable adds a single failure
    // however many names are wrong.
    if (!ValidHostname(domain)) {
      r.Fail("VORLO_TLS_AUTOCERT_DOMAINS", "contains an invalid hostname");
      c.autocert_domains.clear();
      break;
    }
    c.autocert_domains.push_back(domain);
  }

  c.smtp_url = r.Value("VORLO_SMTP_URL");
  if (!c.smtp_url.empty()) {
    std::optional<URL> u = TryParseURL(c.smtp_url);
    if (!u || (u->scheme != "smtp" && u->scheme != "smtps") || u->Hostname().empty()) {
      r.Fail("VORLO_SMTP_URL", "must be smtp://[user:pass@]host[:port] or smtps://…");
    }
  }

  c.mail_from = r.Text("VORLO_MAIL_FROM", kDefaultMailFrom);
  MailAddress from;
  if (!IsMailAddress(c.mail_from, &from)) {
    r.Fail("VORLO_MAIL_FROM", "must be an RFC 5322 address");
    c.mail_from = kDefaultMailFrom;
  } else if (!c.smtp_url.empty() && !c.dev) {
    std::string domain = Lower(from.Domain());
    // The default sender is at localhost, so outside development mode setting VORLO_SMTP_URL makes
    // it necessary to set VORLO_MAIL_FROM as well.
    if (domain.find('.') == std::string::npos || domain == "localhost") {
      r.Fail("VORLO_MAIL_FROM", "must use a real domain when VORLO_SMTP_URL is set");
    }
  }

  c.mail_dir = r.Value("VORLO_MAIL_DIR");
  c.hold_ttl = r.Dur("VORLO_HOLD_TTL", "10m", 1min, 1h);

  std::string level = Lower(r.Text("VORLO_LOG_LEVEL", "info"));
  if (level == "debug") {
    c.log_level = log::Level::kDebug;
  } else if (level == "info") {
    c.log_level = log::Level::kInfo;
  } else if (level == "warn") {
    c.log_level = log::Level::kWarn;
  } else if (level == "error") {
    c.log_level = log::Level::kError;
  } else {
    r.Fail("VORLO_LOG_LEVEL", "must be debug, info, warn or error");
  }

  // Development mode changes only the default; an explicit format wins in either mode.
  std::string default_format = c.dev ? "text" : "json";
  c.log_format = Lower(r.Text("VORLO_LOG_FORMAT", default_format));
  if (c.log_format != "json" && c.log_format != "text") {
    r.Fail("VORLO_LOG_FORMAT", "must be json or text");
    c.log_format = default_format;
  }

  try {
    c.trusted_proxies = ParseIPPrefixList(r.Value("VORLO_TRUSTED_PROXIES"));
  } catch (const Error&) {
    r.Fail("VORLO_TRUSTED_PROXIES", "must be a comma-separated list of CIDR prefixes");
  }
  c.require_totp_for_owners = r.Bool("VORLO_REQUIRE_TOTP_FOR_OWNERS", false);
  // Read only to refuse a true value; the field is false in either case.
  if (r.Bool("VORLO_TELEMETRY", false)) {
    r.Fail("VORLO_TELEMETRY", "is not supported: Vorlo has no telemetry");
  }
  c.telemetry = false;
  c.sensor_raw_retention = r.Dur("VORLO_SENSOR_RAW_RETENTION", "30d", 24h, 3650 * 24h);

  c.demo_pairing_user = Lower(r.Value("VORLO_DEMO_PAIRING_USER"));
  c.demo_pairing_marina = r.Value("VORLO_DEMO_PAIRING_MARINA");
  // The two emptiness tests differ exactly when one variable is set without the other.
  if (c.demo_pairing_user.empty() != c.demo_pairing_marina.empty()) {
    r.Fail("VORLO_DEMO_PAIRING_USER", "and VORLO_DEMO_PAIRING_MARINA must be set together");
  }
  if (!c.demo_pairing_user.empty() && !IsMailAddress(c.demo_pairing_user)) {
    r.Fail("VORLO_DEMO_PAIRING_USER", "must be an email address");
  }
  // Demo pairing hands a device token with the demo user's grants to any anonymous caller:
  // only a development server or a public demo instance may offer that.
  c.demo_instance = r.Raw("VORLO_DEMO_INSTANCE") == std::optional<std::string>("true");
  // The instance flag was compared untrimmed with "true", so "1", "TRUE" or "true" with a blank
  // after it does not open this gate.
  if (!c.dev && !c.demo_instance) {
    for (std::string_view name : {"VORLO_DEMO_PAIRING_USER", "VORLO_DEMO_PAIRING_MARINA"}) {
      // Asks the reader again for each name, so that every variable that is set gets a failure of
      // its own.
      if (!r.Value(name).empty()) {
        r.Fail(name, "is allowed only with VORLO_DEV=true or VORLO_DEMO_INSTANCE=true");
      }
    }
    c.demo_pairing_user.clear();
    c.demo_pairing_marina.clear();
  }

  c.webhooks_allow_private = r.Bool("VORLO_WEBHOOKS_ALLOW_PRIVATE", false);
  c.public_reads_per_minute = r.Int("VORLO_PUBLIC_READS_PER_MINUTE", 120, 1, 10000);
  c.login_attempts_per_minute = r.Int("VORLO_LOGIN_ATTEMPTS_PER_MINUTE", kLoginAttemptsWithoutDev,
                                      1, 100000);
  // The range above goes up to 100000 for the sake of development mode. Without it, 31 is already
  // a failure and the value drops back to 30.
  if (c.login_attempts_per_minute > kLoginAttemptsWithoutDev && !c.dev) {
    r.Fail("VORLO_LOGIN_ATTEMPTS_PER_MINUTE",
           fmt::format("may exceed {} only with VORLO_DEV=true", kLoginAttemptsWithoutDev));
    c.login_attempts_per_minute = kLoginAttemptsWithoutDev;
  }

  std::string stripe = r.Value("VORLO_STRIPE_API_BASE");
  if (!stripe.empty()) {
    if (!c.dev) {
      r.Fail("VORLO_STRIPE_API_BASE", "is allowed only with VORLO_DEV=true");
    } else {
      std::optional<URL> u = TryParseURL(stripe);
      if (!u || (u->scheme != "http" && u->scheme != "https") || u->host.empty() ||
          !u->raw_query.empty() || u->force_query) {
        r.Fail("VORLO_STRIPE_API_BASE", "must be an http(s) URL without query");
      } else {
        while (!stripe.empty() && stripe.back() == '/') stripe.pop_back();
        // Assigned only after the checks have passed, so a rejected address leaves the field as
        // constructed.
        c.stripe_api_base = stripe;
      }
    }
  }

  c.dev_fake_channel = r.Bool("VORLO_DEV_FAKE_CHANNEL", false);
  if (c.dev_fake_channel && !c.dev) {
    r.Fail("VORLO_DEV_FAKE_CHANNEL", "is allowed only with VORLO_DEV=true");
    c.dev_fake_channel = false;
  }

  c.dev_web_dir = r.Value("VORLO_DEV_WEB_DIR");
  if (!c.dev_web_dir.empty()) {
    // With an error code, is_directory returns false on a file system error instead of throwing,
    // so a path that cannot be examined becomes an ordinary failure in the list.
    std::error_code ec;
    if (!c.dev) {
      r.Fail("VORLO_DEV_WEB_DIR", "is allowed only with VORLO_DEV=true");
      c.dev_web_dir.clear();
    } else if (!std::filesystem::is_directory(c.dev_web_dir, ec)) {
      r.Fail("VORLO_DEV_WEB_DIR", "must be a directory");
      c.dev_web_dir.clear();
    }
  }

  c.bootstrap_owner_email = Lower(r.Value("VORLO_BOOTSTRAP_OWNER_EMAIL"));
  c.bootstrap_owner_name = r.Value("VORLO_BOOTSTRAP_OWNER_NAME");
  c.bootstrap_owner_org = r.Value("VORLO_BOOTSTRAP_OWNER_ORG");
  // Each comparison adds 0 or 1. A sum of 1 or 2 means a partly filled group; 0 (no bootstrap
  // owner) and 3 (all given) pass.
  int owner_set = !c.bootstrap_owner_email.empty() + !c.bootstrap_owner_name.empty() +
                  !c.bootstrap_owner_org.empty();
  if (owner_set == 1 || owner_set == 2) {
    r.Fail("VORLO_BOOTSTRAP_OWNER_EMAIL",
           "VORLO_BOOTSTRAP_OWNER_NAME and VORLO_BOOTSTRAP_OWNER_ORG must be set together");
  }
  if (!c.bootstrap_owner_email.empty() && !IsMailAddress(c.bootstrap_owner_email)) {
    r.Fail("VORLO_BOOTSTRAP_OWNER_EMAIL", "must be an email address");
  }

  // Read raw because blanks at either end are part of a password. An unset variable becomes an
  // empty string.
  c.admin_password = r.Raw("VORLO_ADMIN_PASSWORD").value_or("");

  std::vector<Error> failures = r.TakeFailures();
  if (!failures.empty()) {
    std::string message = "config: ";
    // The first message follows the prefix and the others stand on lines of their own, in the
    // order recorded. The text is built before the list is moved into the exception, which carries
    // the single errors too.
    for (size_t i = 0; i < failures.size(); ++i) {
      if (i > 0) message += '\n';
      message += failures[i].message();
    }
    throw Error(std::move(message), std::move(failures));
  }
  return c;
}

bool Config::SecureCookies() const {
  if (!base_url || base_url->scheme != "http") return true;
  if (dev) return false;
  if (IsLocalHostname(base_url->Hostname(), false)) return false;
  return true;
}

// getenv needs a null-terminated name, which a view does not promise, hence the temporary string.
// The value is copied at once because a later change to the environment may invalidate the
// pointer. A variable set to nothing gives "", not nullopt.
LookupFunc ProcessEnvironment() {
  return [](std::string_view name) -> std::optional<std::string> {
    const char* v = std::getenv(std::string(name).c_str());
    if (v == nullptr) return std::nullopt;
    return std::string(v);
  };
}

}  // namespace vorlo::config
