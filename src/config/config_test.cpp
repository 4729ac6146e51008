#include "config/config.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "base/error.h"

namespace vorlo::config {
namespace {

using namespace std::chrono_literals;
using Env = std::map<std::string, std::string, std::less<>>;

constexpr std::string_view kKey = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";

LookupFunc Lookup(const Env& env) {
  return [env](std::string_view name) -> std::optional<std::string> {
    auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  };
}

// The error text of Load, or "" when it loads.
std::string LoadError(const Env& env) {
  try {
    Load(Lookup(env));
    return "";
  } catch (const Error& e) {
    return e.message();
  }
}

Env Prod(Env extra = {}) {
  extra.emplace("VORLO_SECRET_KEY", std::string(kKey));
  return extra;
}

Env Dev(Env extra = {}) {
  extra.emplace("VORLO_DEV", "true");
  return extra;
}

TEST(Load, EmptyEnvironment) {
  EXPECT_EQ(LoadError({}),
            "config: VORLO_SECRET_KEY: is required (generate one with: openssl rand -base64 32)");

  Config c = Load(Lookup(Dev()));
  EXPECT_TRUE(c.dev);
  EXPECT_FALSE(c.keys.has_value());
  EXPECT_EQ(c.log_format, "text");
  EXPECT_EQ(c.addr, ":8080");
  ASSERT_TRUE(c.base_url.has_value());
  EXPECT_EQ(c.base_url->String(), "http://localhost:8080");
  EXPECT_EQ(c.data_dir, "./data");
  EXPECT_EQ(c.database_url, "");
  EXPECT_TRUE(c.auto_migrate);
  EXPECT_EQ(c.mail_from, "Vorlo <no-reply@localhost>");
  EXPECT_EQ(c.hold_ttl, 10min);
  EXPECT_EQ(c.log_level, log::Level::kInfo);
  EXPECT_EQ(c.sensor_raw_retention, 30 * 24h);
  EXPECT_EQ(c.public_reads_per_minute, 120);
  EXPECT_EQ(c.login_attempts_per_minute, 30);
  EXPECT_FALSE(c.telemetry);
  EXPECT_TRUE(c.trusted_proxies.empty());
  EXPECT_TRUE(c.autocert_domains.empty());

  Config p = Load(Lookup(Prod()));
  EXPECT_EQ(p.log_format, "json");
  ASSERT_TRUE(p.keys.has_value());
  EXPECT_EQ(p.keys->ActiveKeyID(), "630dcd29");
  EXPECT_EQ(p.secret_key, kKey);
}

TEST(Load, EveryFailureAtOnceInCheckOrder) {
  Env env{
      {"VORLO_DEV", "yes"},
      {"VORLO_ADDR", "8080"},
      {"VORLO_BASE_URL", "http://marina.example.com/?x=1"},
      {"DATABASE_URL", "mysql://db"},
      {"VORLO_HOLD_TTL", "2h"},
      {"VORLO_LOG_LEVEL", "verbose"},
      {"VORLO_TELEMETRY", "1"},
      {"VORLO_BOOTSTRAP_OWNER_NAME", "Ada"},
  };
  EXPECT_EQ(LoadError(env),
            "config: VORLO_DEV: must be true or false\n"
            "VORLO_ADDR: must be host:port\n"
            "VORLO_BASE_URL: must not contain credentials, a query or a fragment\n"
            "VORLO_BASE_URL: must use https (http is allowed only with VORLO_DEV=true or on "
            "localhost)\n"
            "DATABASE_URL: must be a postgres:// or postgresql:// URL\n"
            "VORLO_SECRET_KEY: is required (generate one with: openssl rand -base64 32)\n"
            "VORLO_HOLD_TTL: must be a duration between 1m0s and 1h0m0s\n"
            "VORLO_LOG_LEVEL: must be debug, info, warn or error\n"
            "VORLO_TELEMETRY: is not supported: Vorlo has no telemetry\n"
            "VORLO_BOOTSTRAP_OWNER_EMAIL: VORLO_BOOTSTRAP_OWNER_NAME and "
            "VORLO_BOOTSTRAP_OWNER_ORG must be set together");
  try {
    Load(Lookup(env));
  } catch (const Error& e) {
    EXPECT_EQ(e.causes().size(), 10u);
  }
}

// One variable at a time, on top of a valid production (or development) environment.
TEST(Load, VariableRules) {
  struct Case {
    bool dev;
    Env env;
    std::string_view failure;  // empty: loads
  };
  const Case cases[] = {
      {false, {{"VORLO_DEV", "False"}}, ""},
      {false, {{"VORLO_ADDR", "127.0.0.1:9000"}}, ""},
      {false, {{"VORLO_ADDR", "[::1]:9000"}}, ""},
      {false, {{"VORLO_ADDR", "localhost:"}}, "VORLO_ADDR: must be host:port"},
      {false, {{"VORLO_ADDR", "8080"}}, "VORLO_ADDR: must be host:port"},
      {false, {{"VORLO_BASE_URL", "https://marina.example.com"}}, ""},
      {false, {{"VORLO_BASE_URL", "http://localhost:8080"}}, ""},
      {false, {{"VORLO_BASE_URL", "http://127.0.0.1"}}, ""},
      {false, {{"VORLO_BASE_URL", "http://[::1]:8080/"}}, ""},
      {true, {{"VORLO_BASE_URL", "http://marina.example.com"}}, ""},
      {false, {{"VORLO_BASE_URL", "http://marina.example.com"}},
       "VORLO_BASE_URL: must use https (http is allowed only with VORLO_DEV=true or on localhost)"},
      {false, {{"VORLO_BASE_URL", "https://x.example/#top"}},
       "VORLO_BASE_URL: must not contain credentials, a query or a fragment"},
      {false, {{"VORLO_BASE_URL", "https://u:p@x.example/"}},
       "VORLO_BASE_URL: must not contain credentials, a query or a fragment"},
      {false, {{"VORLO_BASE_URL", "ftp://x.example/"}}, "VORLO_BASE_URL: must be an absolute http(s) URL"},
      {false, {{"VORLO_BASE_URL", "/relative"}}, "VORLO_BASE_URL: must be an absolute http(s) URL"},
      {false, {{"VORLO_BASE_URL", "https://"}}, "VORLO_BASE_URL: must be an absolute http(s) URL"},
      {false, {{"DATABASE_URL", "postgres://vorlo@db/vorlo"}}, ""},
      {false, {{"DATABASE_URL", "PostgreSQL://db:5432/vorlo"}}, ""},
      {false, {{"DATABASE_URL", "postgres:///vorlo"}},
       "DATABASE_URL: must be a postgres:// or postgresql:// URL"},
      {false, {{"DATABASE_URL", "sqlite://x"}}, "DATABASE_URL: must be a postgres:// or postgresql:// URL"},
      {false, {{"VORLO_SECRET_KEY", "c2hvcnQ="}},
       "VORLO_SECRET_KEY: must be a comma-separated list of base64 32-byte keys"},
      {false, {{"VORLO_AUTO_MIGRATE", "no"}}, "VORLO_AUTO_MIGRATE: must be true or false"},
      {false, {{"VORLO_TLS_AUTOCERT_DOMAINS", "a.example.com,,b.example.com"}}, ""},
      {false, {{"VORLO_TLS_AUTOCERT_DOMAINS", "a.example.com."}},
       "VORLO_TLS_AUTOCERT_DOMAINS: contains an invalid hostname"},
      {false, {{"VORLO_TLS_AUTOCERT_DOMAINS", "*.example.com,-bad,also_bad"}},
       "VORLO_TLS_AUTOCERT_DOMAINS: contains an invalid hostname"},
      {false, {{"VORLO_TLS_AUTOCERT_DOMAINS", std::string(64, 'a') + ".com"}},
       "VORLO_TLS_AUTOCERT_DOMAINS: contains an invalid hostname"},
      {false, {{"VORLO_TLS_AUTOCERT_DOMAINS", std::string(63, 'a') + ".com"}}, ""},
      {false, {{"VORLO_TLS_AUTOCERT_DOMAINS", "-a.com"}},
       "VORLO_TLS_AUTOCERT_DOMAINS: contains an invalid hostname"},
      {false, {{"VORLO_TLS_AUTOCERT_DOMAINS", "porto\xc3\xa8.it"}},
       "VORLO_TLS_AUTOCERT_DOMAINS: contains an invalid hostname"},
      {false, {{"VORLO_SMTP_URL", "smtps://u:p@mail.example.com:465"}, {"VORLO_MAIL_FROM", "Porto <info@porto.it>"}}, ""},
      {false, {{"VORLO_SMTP_URL", "smtp://mail.example.com"}},
       "VORLO_MAIL_FROM: must use a real domain when VORLO_SMTP_URL is set"},
      {true, {{"VORLO_SMTP_URL", "smtp://mail.example.com"}}, ""},
      {false, {{"VORLO_SMTP_URL", "smtp://mail.example.com"}, {"VORLO_MAIL_FROM", "a@porto"}},
       "VORLO_MAIL_FROM: must use a real domain when VORLO_SMTP_URL is set"},
      {false, {{"VORLO_SMTP_URL", "http://mail.example.com"}, {"VORLO_MAIL_FROM", "a@porto.it"}},
       "VORLO_SMTP_URL: must be smtp://[user:pass@]host[:port] or smtps://…"},
      {true, {{"VORLO_SMTP_URL", "smtp://:25"}},
       "VORLO_SMTP_URL: must be smtp://[user:pass@]host[:port] or smtps://…"},
      {false, {{"VORLO_MAIL_FROM", "\"Porto, Ufficio\" <ufficio@porto.it>"}}, ""},
      {false, {{"VORLO_MAIL_FROM", "not an address"}}, "VORLO_MAIL_FROM: must be an RFC 5322 address"},
      {false, {{"VORLO_HOLD_TTL", "59s"}}, "VORLO_HOLD_TTL: must be a duration between 1m0s and 1h0m0s"},
      {false, {{"VORLO_HOLD_TTL", "1d"}}, "VORLO_HOLD_TTL: must be a duration between 1m0s and 1h0m0s"},
      {false, {{"VORLO_HOLD_TTL", "ten"}}, "VORLO_HOLD_TTL: must be a duration between 1m0s and 1h0m0s"},
      {false, {{"VORLO_HOLD_TTL", "1m"}}, ""},
      {false, {{"VORLO_HOLD_TTL", "60m"}}, ""},
      {false, {{"VORLO_HOLD_TTL", "0.5h"}}, ""},
      {false, {{"VORLO_SENSOR_RAW_RETENTION", "1d"}}, ""},
      {false, {{"VORLO_SENSOR_RAW_RETENTION", "3650d"}}, ""},
      {false, {{"VORLO_SENSOR_RAW_RETENTION", "23h"}},
       "VORLO_SENSOR_RAW_RETENTION: must be a duration between 1d and 3650d"},
      {false, {{"VORLO_SENSOR_RAW_RETENTION", "3651d"}},
       "VORLO_SENSOR_RAW_RETENTION: must be a duration between 1d and 3650d"},
      {false, {{"VORLO_SENSOR_RAW_RETENTION", "1.5d"}},
       "VORLO_SENSOR_RAW_RETENTION: must be a duration between 1d and 3650d"},
      {false, {{"VORLO_SENSOR_RAW_RETENTION", "d"}},
       "VORLO_SENSOR_RAW_RETENTION: must be a duration between 1d and 3650d"},
      {false, {{"VORLO_SENSOR_RAW_RETENTION", "99999999999999999999d"}},
       "VORLO_SENSOR_RAW_RETENTION: must be a duration between 1d and 3650d"},
      {false, {{"VORLO_LOG_LEVEL", "WARN"}}, ""},
      {false, {{"VORLO_LOG_FORMAT", "xml"}}, "VORLO_LOG_FORMAT: must be json or text"},
      {false, {{"VORLO_TRUSTED_PROXIES", "10.0.0.1, 192.168.0.0/16,fe80::1%eth0"}}, ""},
      {false, {{"VORLO_TRUSTED_PROXIES", "10.0.0.1,bogus,also-bogus"}},
       "VORLO_TRUSTED_PROXIES: must be a comma-separated list of CIDR prefixes"},
      {false, {{"VORLO_TRUSTED_PROXIES", "10.0.0.0/33"}},
       "VORLO_TRUSTED_PROXIES: must be a comma-separated list of CIDR prefixes"},
      {false, {{"VORLO_TELEMETRY", "false"}}, ""},
      {true, {{"VORLO_DEMO_PAIRING_USER", "demo@porto.it"}},
       "VORLO_DEMO_PAIRING_USER: and VORLO_DEMO_PAIRING_MARINA must be set together"},
      {true, {{"VORLO_DEMO_PAIRING_MARINA", "m1"}},
       "VORLO_DEMO_PAIRING_USER: and VORLO_DEMO_PAIRING_MARINA must be set together"},
      {true, {{"VORLO_DEMO_PAIRING_USER", "nobody"}, {"VORLO_DEMO_PAIRING_MARINA", "m1"}},
       "VORLO_DEMO_PAIRING_USER: must be an email address"},
      {true, {{"VORLO_DEMO_PAIRING_USER", "demo@porto.it"}, {"VORLO_DEMO_PAIRING_MARINA", "m1"}}, ""},
      {false,
       {{"VORLO_DEMO_PAIRING_USER", "demo@porto.it"}, {"VORLO_DEMO_PAIRING_MARINA", "m1"},
        {"VORLO_DEMO_INSTANCE", "true"}},
       ""},
      {false, {{"VORLO_DEMO_PAIRING_MARINA", "m1"}, {"VORLO_DEMO_PAIRING_USER", "demo@porto.it"}},
       "VORLO_DEMO_PAIRING_USER: is allowed only with VORLO_DEV=true or VORLO_DEMO_INSTANCE=true\n"
       "VORLO_DEMO_PAIRING_MARINA: is allowed only with VORLO_DEV=true or VORLO_DEMO_INSTANCE=true"},
      {false,
       {{"VORLO_DEMO_PAIRING_MARINA", "m1"}, {"VORLO_DEMO_PAIRING_USER", "demo@porto.it"},
        {"VORLO_DEMO_INSTANCE", "TRUE"}},
       "VORLO_DEMO_PAIRING_USER: is allowed only with VORLO_DEV=true or VORLO_DEMO_INSTANCE=true\n"
       "VORLO_DEMO_PAIRING_MARINA: is allowed only with VORLO_DEV=true or VORLO_DEMO_INSTANCE=true"},
      {false, {{"VORLO_PUBLIC_READS_PER_MINUTE", "10001"}},
       "VORLO_PUBLIC_READS_PER_MINUTE: must be an integer between 1 and 10000"},
      {false, {{"VORLO_PUBLIC_READS_PER_MINUTE", "+10"}}, ""},
      {false, {{"VORLO_PUBLIC_READS_PER_MINUTE", "1e3"}},
       "VORLO_PUBLIC_READS_PER_MINUTE: must be an integer between 1 and 10000"},
      {false, {{"VORLO_LOGIN_ATTEMPTS_PER_MINUTE", "31"}},
       "VORLO_LOGIN_ATTEMPTS_PER_MINUTE: may exceed 30 only with VORLO_DEV=true"},
      {true, {{"VORLO_LOGIN_ATTEMPTS_PER_MINUTE", "31"}}, ""},
      {true, {{"VORLO_LOGIN_ATTEMPTS_PER_MINUTE", "0"}},
       "VORLO_LOGIN_ATTEMPTS_PER_MINUTE: must be an integer between 1 and 100000"},
      {true, {{"VORLO_LOGIN_ATTEMPTS_PER_MINUTE", "99999999999999999999"}},
       "VORLO_LOGIN_ATTEMPTS_PER_MINUTE: must be an integer between 1 and 100000"},
      {false, {{"VORLO_STRIPE_API_BASE", "https://api.stripe.com"}},
       "VORLO_STRIPE_API_BASE: is allowed only with VORLO_DEV=true"},
      {true, {{"VORLO_STRIPE_API_BASE", "http://127.0.0.1:12111/"}}, ""},
      {true, {{"VORLO_STRIPE_API_BASE", "http://127.0.0.1:12111/?a=b"}},
       "VORLO_STRIPE_API_BASE: must be an http(s) URL without query"},
      {true, {{"VORLO_STRIPE_API_BASE", "localhost:12111"}},
       "VORLO_STRIPE_API_BASE: must be an http(s) URL without query"},
      {false, {{"VORLO_DEV_FAKE_CHANNEL", "true"}}, "VORLO_DEV_FAKE_CHANNEL: is allowed only with VORLO_DEV=true"},
      {true, {{"VORLO_DEV_FAKE_CHANNEL", "true"}}, ""},
      {false, {{"VORLO_DEV_WEB_DIR", "/"}}, "VORLO_DEV_WEB_DIR: is allowed only with VORLO_DEV=true"},
      {true, {{"VORLO_DEV_WEB_DIR", "/no/such/web/build"}}, "VORLO_DEV_WEB_DIR: must be a directory"},
      {true, {{"VORLO_DEV_WEB_DIR", "/"}}, ""},
      {false, {{"VORLO_BOOTSTRAP_OWNER_EMAIL", "ada@porto.it"}, {"VORLO_BOOTSTRAP_OWNER_ORG", "Porto"}},
       "VORLO_BOOTSTRAP_OWNER_EMAIL: VORLO_BOOTSTRAP_OWNER_NAME and VORLO_BOOTSTRAP_OWNER_ORG "
       "must be set together"},
      {false,
       {{"VORLO_BOOTSTRAP_OWNER_EMAIL", "Ada <ada@porto.it>"}, {"VORLO_BOOTSTRAP_OWNER_NAME", "Ada"},
        {"VORLO_BOOTSTRAP_OWNER_ORG", "Porto"}},
       ""},
      {false,
       {{"VORLO_BOOTSTRAP_OWNER_EMAIL", "ada"}, {"VORLO_BOOTSTRAP_OWNER_NAME", "Ada"},
        {"VORLO_BOOTSTRAP_OWNER_ORG", "Porto"}},
       "VORLO_BOOTSTRAP_OWNER_EMAIL: must be an email address"},
  };
  for (const auto& c : cases) {
    Env env = c.dev ? Dev(c.env) : Prod(c.env);
    std::string want = c.failure.empty() ? "" : "config: " + std::string(c.failure);
    EXPECT_EQ(LoadError(env), want) << env.begin()->first << "=" << env.begin()->second;
  }
}

TEST(Load, StoredValues) {
  Config c = Load(Lookup(Dev({
      {"VORLO_BASE_URL", "https://marina.example.com/app//"},
      {"VORLO_ADDR", "   "},
      {"VORLO_ADMIN_PASSWORD", "  "},
      {"VORLO_TRUSTED_PROXIES", "10.1.2.3/8, 192.0.2.7 ,,fe80::1%eth0, ::ffff:10.0.0.1"},
      {"VORLO_TLS_AUTOCERT_DOMAINS", ",a.example.com,,B.example.com,"},
      {"VORLO_LOG_FORMAT", " TEXT "},
      {"VORLO_LOG_LEVEL", "Debug"},
      {"VORLO_DEMO_PAIRING_USER", "Demo@Porto.IT"},
      {"VORLO_DEMO_PAIRING_MARINA", "Porto Nord"},
      {"VORLO_BOOTSTRAP_OWNER_EMAIL", "Ada <ADA@porto.it>"},
      {"VORLO_BOOTSTRAP_OWNER_NAME", "Ada"},
      {"VORLO_BOOTSTRAP_OWNER_ORG", "Porto"},
      {"VORLO_STRIPE_API_BASE", "http://localhost:12111/v1//"},
      {"VORLO_SENSOR_RAW_RETENTION", "2160h"},
      {"VORLO_MAIL_FROM", "  Porto <info@porto.it>  "},
  })));
  EXPECT_EQ(c.base_url->String(), "https://marina.example.com/app");
  EXPECT_EQ(c.addr, ":8080");
  EXPECT_EQ(c.admin_password, "  ");
  ASSERT_EQ(c.trusted_proxies.size(), 4u);
  EXPECT_EQ(c.trusted_proxies[0].String(), "10.0.0.0/8");
  EXPECT_EQ(c.trusted_proxies[1].String(), "192.0.2.7/32");
  EXPECT_EQ(c.trusted_proxies[2].String(), "fe80::1/128");
  EXPECT_EQ(c.trusted_proxies[3].String(), "::ffff:10.0.0.1/128");
  EXPECT_EQ(c.autocert_domains, (std::vector<std::string>{"a.example.com", "B.example.com"}));
  EXPECT_EQ(c.log_format, "text");
  EXPECT_EQ(c.log_level, log::Level::kDebug);
  EXPECT_EQ(c.demo_pairing_user, "demo@porto.it");
  EXPECT_EQ(c.demo_pairing_marina, "Porto Nord");
  EXPECT_EQ(c.bootstrap_owner_email, "ada <ada@porto.it>");
  EXPECT_EQ(c.stripe_api_base, "http://localhost:12111/v1");
  EXPECT_EQ(c.sensor_raw_retention, 90 * 24h);
  EXPECT_EQ(c.mail_from, "Porto <info@porto.it>");
}

TEST(Load, MessagesNeverShowSecrets) {
  const Env env = Dev({
      {"DATABASE_URL", "mysql://vorlo:hunter2-db@db/vorlo"},
      {"VORLO_SMTP_URL", "imap://mailer:hunter2-smtp@mail.example.com"},
      {"VORLO_BASE_URL", "https://admin:hunter2-base@marina.example.com"},
      {"VORLO_SECRET_KEY", "aHVudGVyMi1rZXk="},  // base64 of "hunter2-key"
      {"VORLO_STRIPE_API_BASE", "https://sk:hunter2-stripe@x.example?q=1"},
  });
  std::string message = LoadError(env);
  EXPECT_NE(message, "");
  EXPECT_EQ(message.find("hunter2"), std::string::npos) << message;
  EXPECT_EQ(message.find("aHVudGVyMi1rZXk"), std::string::npos) << message;
  EXPECT_EQ(message.find("xxxxx"), std::string::npos) << "no URL is echoed at all";
}

TEST(Config, SecureCookies) {
  struct Case {
    bool dev;
    std::string_view base_url;
    bool want;
  };
  const Case cases[] = {
      {false, "http://127.0.0.1:8080", false}, {false, "http://[::1]:8080", false},
      {false, "http://localhost:8080", true},  {true, "http://marina.example.com", false},
      {true, "http://localhost:8080", false},  {false, "https://marina.example.com", true},
      {true, "https://marina.example.com", true},
  };
  for (const auto& c : cases) {
    Env env = c.dev ? Dev({{"VORLO_BASE_URL", std::string(c.base_url)}})
                    : Prod({{"VORLO_BASE_URL", std::string(c.base_url)}});
    EXPECT_EQ(Load(Lookup(env)).SecureCookies(), c.want) << c.base_url << " dev=" << c.dev;
  }
  EXPECT_TRUE(Config{}.SecureCookies());
}

// A development server's links name where it serves unless a base URL is configured; a
// production server's never follow the listen address.
TEST(Load, BaseURLOfADevelopmentServer) {
  struct Case {
    Env env;
    std::string_view want;
    bool from_addr;
  };
  const Case cases[] = {
      {Dev(), "http://localhost:8080", true},
      {Dev({{"VORLO_ADDR", "127.0.0.1:9090"}}), "http://127.0.0.1:9090", true},
      {Dev({{"VORLO_ADDR", "0.0.0.0:8181"}}), "http://localhost:8181", true},
      {Dev({{"VORLO_ADDR", "[::]:8282"}}), "http://localhost:8282", true},
      {Dev({{"VORLO_ADDR", "[::1]:8383"}}), "http://[::1]:8383", true},
      {Dev({{"VORLO_ADDR", "127.0.0.1:0"}}), "http://127.0.0.1:0", true},
      {Dev({{"VORLO_ADDR", "127.0.0.1:9090"}, {"VORLO_BASE_URL", "https://porto.example/"}}),
       "https://porto.example", false},
      {Prod({{"VORLO_ADDR", "127.0.0.1:9090"}}), "http://localhost:8080", false},
  };
  for (const Case& c : cases) {
    Config cfg = Load(Lookup(c.env));
    std::string name = ::testing::PrintToString(c.env);
    ASSERT_TRUE(cfg.base_url.has_value()) << name;
    EXPECT_EQ(cfg.base_url->String(), c.want) << name;
    EXPECT_EQ(cfg.base_url_from_addr, c.from_addr) << name;
  }
  EXPECT_EQ(ServedBaseURL("127.0.0.1:43117").String(), "http://127.0.0.1:43117");
  EXPECT_EQ(ServedBaseURL(":80").String(), "http://localhost:80");
}

// The help's list names exactly the variables Load reads, each once.
TEST(Variables, AreTheOnesLoadReads) {
  std::set<std::string> read;
  LookupFunc recording = [&read](std::string_view name) -> std::optional<std::string> {
    read.emplace(name);
    return std::nullopt;
  };
  EXPECT_THROW(Load(recording), Error);
  std::set<std::string> listed;
  for (const Variable& v : Variables()) {
    EXPECT_TRUE(listed.emplace(v.name).second) << v.name;
    EXPECT_FALSE(v.about.empty()) << v.name;
  }
  EXPECT_EQ(listed, read);
}

class DevSecretTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vorlo-config-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  Config DevConfig(const std::string& data_dir) {
    return Load(Lookup(Dev({{"VORLO_DATA_DIR", data_dir}})));
  }

  static mode_t Mode(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
  }

  std::string root_;
};

TEST_F(DevSecretTest, CreatesThenReuses) {
  std::string dir = root_ + "/nested/data";
  Config first = DevConfig(dir);
  EXPECT_TRUE(first.EnsureDevSecret());
  ASSERT_TRUE(first.keys.has_value());
  EXPECT_EQ(Mode(root_ + "/nested"), 0700u);
  EXPECT_EQ(Mode(dir), 0700u);
  std::string file = dir + "/secret.key";
  EXPECT_EQ(Mode(file), 0600u);
  std::ifstream in(file, std::ios::binary);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(content.size(), 45u);
  EXPECT_EQ(content.back(), '\n');
  EXPECT_EQ(first.secret_key, content.substr(0, 44));

  Config second = DevConfig(dir);
  EXPECT_FALSE(second.EnsureDevSecret());
  ASSERT_TRUE(second.keys.has_value());
  EXPECT_EQ(second.keys->ActiveKeyID(), first.keys->ActiveKeyID());
  // What one start seals, the next start opens.
  EXPECT_EQ(second.keys->DecryptString(first.keys->EncryptString("iban", "c"), "c"), "iban");
}

TEST_F(DevSecretTest, BadFilesNameTheirPath) {
  for (std::string_view content : {"", "garbage", "c2hvcnQ=\n"}) {
    std::ofstream(root_ + "/secret.key", std::ios::trunc) << content;
    Config c = DevConfig(root_);
    try {
      c.EnsureDevSecret();
      ADD_FAILURE() << "accepted " << content;
    } catch (const Error& e) {
      EXPECT_EQ(e.message(), "config: " + root_ + "/secret.key is not a valid key");
    }
    EXPECT_FALSE(c.keys.has_value());
  }
}

TEST_F(DevSecretTest, NothingToDo) {
  Config configured = Load(Lookup(Dev({{"VORLO_DATA_DIR", root_ + "/d"},
                                       {"VORLO_SECRET_KEY", std::string(kKey)}})));
  EXPECT_FALSE(configured.EnsureDevSecret());
  EXPECT_EQ(configured.keys->ActiveKeyID(), "630dcd29");
  Config prod = Load(Lookup(Prod({{"VORLO_DATA_DIR", root_ + "/p"}})));
  prod.keys.reset();
  EXPECT_FALSE(prod.EnsureDevSecret());
  EXPECT_FALSE(std::filesystem::exists(root_ + "/d"));
  EXPECT_FALSE(std::filesystem::exists(root_ + "/p"));
}

TEST_F(DevSecretTest, DataDirThatIsAFile) {
  std::ofstream(root_ + "/file") << "x";
  Config c = DevConfig(root_ + "/file/data");
  try {
    c.EnsureDevSecret();
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(e.message(), "config: create data dir: mkdir " + root_ + "/file: not a directory");
  }
}

}  // namespace
}  // namespace vorlo::config
