// End to end in this process: the desktop edition (the application with a desktop runtime, on a
// loopback listener and a server one) runs its first run, the LAN switch, the secret key, a
// streamed restore and the peripheral bridge; the server edition pairs a browser over TLS and
// HTTP/2 and gets Secure cookies. No log line of either holds a password, token or key.
#include <gtest/gtest.h>

#include <curl/curl.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/components.h"
#include "cmd/e2e/contract.h"
#include "cmd/e2e/harness.h"
#include "config/config.h"
#include "domain/auth/service.h"
#include "domain/auth/totp.h"
#include "http/device/fake_runtime_test.h"
#include "http/server/self_signed_test.h"
#include "http/server/server.h"

namespace vorlo::cmd::desktop_walk {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

// Each password is used to log in and is later searched for in the log, so it is a phrase that
// would not turn up there by chance.
constexpr std::string_view kPassword = "a long owner passphrase";
constexpr std::string_view kStaffPassword = "a long staff passphrase";

// Every line the application logs, in JSON.
struct Logs {
  // Text and mutex are shared with the handler made in Logger(), which captures copies of both
  // pointers; a logger that outlives this object still writes to valid memory.
  std::shared_ptr<std::string> text = std::make_shared<std::string>();
  std::shared_ptr<std::mutex> mu = std::make_shared<std::mutex>();
  log::Logger Logger() {
    return log::Logger(log::NewHandler(
        log::Format::kJSON, log::Level::kDebug,
        [t = text, m = mu](std::string_view line) {
          // Lines can come from the serving thread while the test thread works, so appending and
          // reading take the same lock.
          std::lock_guard lock(*m);
          t->append(line);
        },
        nullptr));
  }
  // Returns a copy made under the lock, so the caller can search it while logging goes on.
  std::string Text() const {
    std::lock_guard lock(*mu);
    return *text;
  }
};

// The application on SQLite in a directory of its own, with a bootstrap owner, serving the
// given listeners until the object goes away.
class InProcess {
 public:
  explicit InProcess(std::string name, ext::Options options = {}) {
    // The process id keeps parallel runs apart: the name "desktop" in process 4711 gives
    // vorlo-e2e-desktop-4711.
    dir_ = std::filesystem::temp_directory_path() /
           fmt::format("vorlo-e2e-{}-{}", name, ::getpid());
    // Process ids are reused, so a directory left by a run that was killed is cleared first;
    // otherwise its database would be opened again.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_ / "mail");
    std::map<std::string, std::string> env = {
        {"VORLO_SECRET_KEY", std::string(e2e::kSecretKey)},
        {"VORLO_DATA_DIR", dir_.string()},
        {"VORLO_ADDR", "127.0.0.1:0"},
        {"VORLO_MAIL_DIR", (dir_ / "mail").string()},
        {"VORLO_BOOTSTRAP_OWNER_EMAIL", std::string(e2e::kOwnerEmail)},
        {"VORLO_BOOTSTRAP_OWNER_NAME", std::string(e2e::kOwnerName)},
        {"VORLO_BOOTSTRAP_OWNER_ORG", std::string(e2e::kOrganization)},
        {"VORLO_ADMIN_PASSWORD", std::string(kPassword)}};
    // The configuration is looked up in this map and not in the process environment, so variables
    // set on the machine cannot change the test. A name outside the map counts as unset.
    config::Config cfg = config::Load([env](std::string_view n) -> std::optional<std::string> {
      auto it = env.find(std::string(n));
      if (it == env.end()) return std::nullopt;
      return it->second;
    });
    app_ = app::App::NewWithOptions(Context(), std::move(cfg), "v1.0.0", logs_.Logger(), {},
                                    std::move(options));
    app_->Prepare(Context());
  }
  // The order matters: the serving thread is joined before the application it uses is destroyed,
  // and the application goes before the directory that holds its data.
  ~InProcess() {
    Stop();
    app_.reset();
    std::filesystem::remove_all(dir_);
  }

  app::App& app() { return *app_; }
  const std::filesystem::path& dir() const { return dir_; }
  std::string Log() const { return logs_.Text(); }

  // A plain listener with `tag`, or a TLS one of the server edition.
  void Listen(std::string tag, std::shared_ptr<const http::server::TLSConfig> tls = nullptr) {
    // Port 0 lets the system choose a free port; the real address is read back from the socket
    // below, before the listener is moved into the list.
    app::Listener l{.socket = http::server::Listener::Listen("127.0.0.1:0"), .tag = tag};
    // A TLS listener carries an HTTP server of its own, built with the certificate; a plain one
    // leaves that field at its default.
    if (tls) l.server = app_->NewHTTPServer(tag, {}, std::move(tls));
    addrs_.push_back(l.socket->address());
    listeners_.push_back(std::move(l));
  }
  // Every Listen() call must come before this one, since the thread moves the whole list into
  // Run(). The addresses are kept in a separate vector, so addr() works afterwards.
  void Start() {
    auto [ctx, cancel] = Context().WithCancel();
    cancel_ = cancel;
    // The context is copied into the lambda because the local one ends when Start() returns, while
    // the thread runs on.
    thread_ = std::thread([this, ctx = ctx]() mutable {
      try {
        app_->Run(ctx, std::move(listeners_));
      } catch (const std::exception& e) {
        // An exception leaving a thread function would end the whole process through
        // std::terminate; caught here, it fails only the test.
        ADD_FAILURE() << "serving failed: " << e.what();
      }
    });
  }
  // Runs twice in these tests, once when called and once from the destructor. The second time the
  // thread is no longer joinable, so the join is skipped.
  void Stop() {
    cancel_();
    if (thread_.joinable()) thread_.join();
  }
  // Indexes follow the order of the Listen() calls, from 0; one out of range throws.
  const std::string& addr(size_t i) const { return addrs_.at(i); }

 private:
  std::filesystem::path dir_;
  Logs logs_;
  std::unique_ptr<app::App> app_;
  std::vector<app::Listener> listeners_;
  std::vector<std::string> addrs_;
  CancelFunc cancel_;
  std::thread thread_;
};

// Text that is not JSON gives a discarded value instead of a parse exception. Looking up a member
// by name in such a value throws a type error, which ends the test.
json Body(const e2e::Response& r) { return json::parse(r.body, nullptr, false); }

// A member of a new marina with the office role and a password, logged in on `addr`.
e2e::Client StaffMember(InProcess& p, e2e::Client& owner, const std::string& addr) {
  // The bootstrap owner belongs to the organisation named in the environment, and the first entry
  // of the answer supplies its id for the marina's path.
  const std::string org = Body(owner.Get("/api/admin/v1/auth/me"))["organizations"][0]["id"];
  e2e::Response marina = owner.Post("/api/admin/v1/organizations/" + org + "/marinas",
                                    R"({"name":"Porto Uno","slug":"porto-uno"})");
  // EXPECT and not ASSERT, here and below: the ASSERT macros return without a value, which a
  // function returning a Client cannot do.
  EXPECT_EQ(marina.status, 201) << marina.body;
  e2e::Response member =
      owner.Post("/api/admin/v1/marinas/" + Body(marina)["id"].get<std::string>() + "/members",
                 R"({"email":"mia@example.com","name":"Mia","role":"office"})");
  EXPECT_EQ(member.status, 201) << member.body;
  // The password is set through the application's own account service, in this process, and not by
  // a request; the login below then goes over HTTP like any other.
  p.app().components().accounts->SetPassword(Context(), Body(member)["user_id"].get<std::string>(),
                                             kStaffPassword);
  e2e::Client staff(addr);
  EXPECT_EQ(staff.Login("mia@example.com", kStaffPassword).status, 200);
  return staff;
}

// None of the secrets appears in what was logged.
void ExpectNoSecretLogged(const std::string& log, const std::vector<std::string>& secrets) {
  // A search in an empty log would find nothing and prove nothing, so the log must hold some text
  // first.
  ASSERT_FALSE(log.empty());
  for (const std::string& s : secrets) {
    // An empty string is found at position 0 of any text; stopping here shows that the secret was
    // never obtained, not that it was logged.
    ASSERT_FALSE(s.empty());
    EXPECT_EQ(log.find(s), std::string::npos) << "logged: " << s;
  }
}

TEST(DesktopEditionEndToEndTest, FirstRunLanSecretRestoreAndBridge) {
  auto runtime = std::make_shared<ext::testing::FakeRuntime>();
  // Starts without peripherals so that the first receipt below is refused; the test keeps its own
  // pointer to the runtime and changes it while the application is serving.
  runtime->with_peripherals = false;
  ext::Options options;
  options.desktop = runtime;
  InProcess p("desktop", options);
  // The order fixes the addresses: p.addr(0) is the loopback listener and p.addr(1) the server
  // one.
  p.Listen("loopback");
  p.Listen("server");
  p.Start();
  const std::string loopback = p.addr(0);

  // The server listener answers none of the desktop's own paths.
  e2e::Client outside(p.addr(1));
  EXPECT_EQ(outside.Get("/api/desktop/v1/status").status, 404);
  EXPECT_EQ(outside.Get("/api/bridge/v1/status").status, 404);

  e2e::Client local(loopback);
  e2e::Response status = local.Get("/api/desktop/v1/status");
  ASSERT_EQ(status.status, 200) << status.body;
  EXPECT_EQ(Body(status)["first_run_pending"], true);
  EXPECT_EQ(Body(status)["mode"], "local");

  // The first run signs the new owner in by cookies; the session token is not in the body.
  e2e::Client first(loopback);
  e2e::Response done = first.Post(
      "/api/desktop/v1/first-run",
      json{{"token", runtime->first_run_token}, {"organization", "Porto SpA"}, {"name", "Olga"},
           {"email", "olga@example.com"}, {"password", "a first-run passphrase"}}
          .dump());
  ASSERT_EQ(done.status, 201) << done.body;
  EXPECT_EQ(first.Cookie("vorlo_session"), "session-token-1");
  EXPECT_EQ(done.body.find("session-token-1"), std::string::npos) << done.body;
  EXPECT_EQ(Body(done)["user_id"], "user-1");

  // From here on the requests come from the bootstrap owner set up by the environment, not from
  // Olga of the first run.
  e2e::Client owner(loopback);
  ASSERT_EQ(owner.Login(e2e::kOwnerEmail, kPassword).status, 200);
  e2e::Client staff = StaffMember(p, owner, loopback);

  // The LAN listener: only an owner of the whole organisation switches it.
  const std::string lan = R"({"enabled":true,"port":8443})";
  // Staff and owner send the same body, so only the caller's role can explain the different
  // answers.
  EXPECT_EQ(staff.Put("/api/desktop/v1/lan", lan).status, 403);
  e2e::Response on = owner.Put("/api/desktop/v1/lan", lan);
  ASSERT_EQ(on.status, 200) << on.body;
  EXPECT_EQ(Body(on)["enabled"], true);

  // The secret key, shown once and never kept in clear for a replay.
  e2e::Response wrong = owner.Post("/api/desktop/v1/secret-key/reveal",
                                   R"({"password":"not it"})", {{"Idempotency-Key", "reveal-1"}});
  EXPECT_EQ(wrong.status, 400) << wrong.body;
  e2e::Response key =
      owner.Post("/api/desktop/v1/secret-key/reveal",
                 json{{"password", runtime->password}}.dump(), {{"Idempotency-Key", "reveal-2"}});
  ASSERT_EQ(key.status, 200) << key.body;
  EXPECT_EQ(key.Header("Cache-Control"), "no-store");
  EXPECT_EQ(Body(key)["secret_key"], runtime->secret_key);
  // Reads the table directly, because the rule concerns what is stored, not what is answered.
  // Every kept body is checked, not only the one for reveal-2.
  p.app().db().QueryEach(Context(), "SELECT response_body FROM idempotency_keys",
                         std::span<const store::Value>(), [&](const store::Row& r) {
                           EXPECT_EQ(r.Bytes(0).find(runtime->secret_key), std::string::npos);
                         });

  // A restore upload of 64 MiB reaches the runtime whole, as a stream.
  const std::string archive(64 << 20, 'z');
  e2e::Response restored = owner.Post("/api/desktop/v1/restore-upload", archive,
                                      {{"Content-Type", "application/gzip"}});
  EXPECT_EQ(restored.status, 202) << restored.body;
  ASSERT_FALSE(runtime->restored.empty());
  EXPECT_EQ(runtime->restored.back(), "upload:" + std::to_string(archive.size()));

  // The bridge: no printer is 503, a printer takes the receipt.
  const std::string payment = "01900000-0000-7000-8000-0000000000aa";
  // The payment is made known before the first attempt, which leaves the missing printer as the
  // reason for the 503.
  runtime->known_payments.insert(payment);
  const std::string receipt = json{{"payment_id", payment}}.dump();
  EXPECT_EQ(owner.Post("/api/bridge/v1/receipts", receipt).status, 503);
  runtime->with_peripherals = true;
  e2e::Response printed = owner.Post("/api/bridge/v1/receipts", receipt);
  EXPECT_EQ(printed.status, 202) << printed.body;
  // The count is one after two requests: the refused receipt was not held back and printed later.
  EXPECT_EQ(runtime->receipt->Printed().size(), 1u);

  // A queued scan is answered; then the wait ends empty-handed.
  runtime->reader->Feed("BOAT-42");
  e2e::Response scan = owner.Get("/api/bridge/v1/scanner/next?timeout=1");
  ASSERT_EQ(scan.status, 200) << scan.body;
  EXPECT_EQ(Body(scan)["text"], "BOAT-42");
  EXPECT_EQ(owner.Get("/api/bridge/v1/scanner/next?timeout=1").status, 204);

  // A local installation has no remote pairing to undo.
  EXPECT_EQ(owner.Delete("/api/desktop/v1/remote").status, 404);

  // Stopping joins the serving thread, so the log read next also holds the lines written during
  // shutdown.
  p.Stop();
  ExpectNoSecretLogged(p.Log(), {std::string(kPassword), std::string(kStaffPassword),
                                 runtime->password, runtime->secret_key,
                                 runtime->first_run_token, "session-token-1"});
}

// ---- TLS and HTTP/2 --------------------------------------------------------------------------

// A browser speaking HTTP/2 over TLS, trusting the test's certificate, keeping its cookies.
class H2Browser {
 public:
  // The second argument is the path of a PEM file, not its contents, as libcurl expects for
  // CURLOPT_CAINFO.
  H2Browser(int port, std::string ca) : port_(port), ca_(std::move(ca)) {}

  struct Answer {
    e2e::Response response;
    long version = 0;
    std::vector<std::string> set_cookies;
  };

  Answer Post(const std::string& path, const std::string& body) {
    Answer a;
    std::string head;
    CURL* h = curl_easy_init();
    // libcurl checks the host name in the URL against the certificate, so the name used here has
    // to be one that the certificate covers.
    const std::string url = fmt::format("https://localhost:{}{}", port_, path);
    // The plus sign turns the lambda into a plain function pointer, which the variadic
    // curl_easy_setopt needs. It serves both body and headers, and must return the full byte
    // count, since any other number makes libcurl abort the transfer.
    auto append = +[](char* p, size_t size, size_t n, void* out) -> size_t {
      static_cast<std::string*>(out)->append(p, size * n);
      return size * n;
    };
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    std::string cookie;
    for (const auto& [k, v] : cookies_) cookie += (cookie.empty() ? "" : "; ") + k + "=" + v;
    if (!cookie.empty()) curl_easy_setopt(h, CURLOPT_COOKIE, cookie.c_str());
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    // This setting asks for HTTP/2 during the TLS handshake but accepts HTTP/1.1 if the server
    // does not agree, so the version really used is returned for the test to check.
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_2TLS);
    curl_easy_setopt(h, CURLOPT_CAINFO, ca_.c_str());
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    curl_easy_setopt(h, CURLOPT_TIMEOUT, 30L);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    // libcurl keeps this pointer without copying the data, so the body must live until the
    // transfer ends. The explicit size below spares it from relying on a terminating zero.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, append);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &a.response.body);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, append);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &head);
    CURLcode rc = curl_easy_perform(h);
    // A failed transfer is recorded without returning, so the handle and the header list are still
    // released below; with no response received, the status stays 0.
    EXPECT_EQ(rc, CURLE_OK) << curl_easy_strerror(rc);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_getinfo(h, CURLINFO_HTTP_VERSION, &a.version);
    curl_easy_cleanup(h);
    curl_slist_free_all(headers);
    a.response.status = static_cast<int>(status);
    a.response.head = head;
    // Splits the raw header block at each CRLF. The status line and the closing blank line have no
    // colon and are skipped. For example, "set-cookie: a=b; Path=/; Secure" gives the name
    // "set-cookie" and the value "a=b; Path=/; Secure", and stores cookie a with value b.
    for (size_t at = 0; at < head.size();) {
      size_t end = head.find("\r\n", at);
      if (end == std::string::npos) end = head.size();
      std::string line = head.substr(at, end - at);
      at = end + 2;
      size_t colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string name = line.substr(0, colon);
      // HTTP/2 sends header names in lower case but HTTP/1.1 may not, so they are made alike
      // before the comparison. The cast matters because std::tolower is undefined for negative
      // values.
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      std::string value = line.substr(colon + 1);
      value.erase(0, value.find_first_not_of(' '));
      a.response.headers.emplace_back(name, value);
      if (name != "set-cookie") continue;
      a.set_cookies.push_back(value);
      size_t eq = value.find('='), semi = value.find(';');
      // Without attributes semi is npos, the test still holds and substr stops at the end of the
      // text. An equals sign that first appears after the semicolon belongs to an attribute, so no
      // cookie is stored.
      if (eq != std::string::npos && eq < semi) {
        // A cookie of the same name is replaced, so the next request sends the renewed value.
        cookies_[value.substr(0, eq)] = value.substr(eq + 1, semi - eq - 1);
      }
    }
    e2e::RecordAnswer("POST", path, a.response);
    return a;
  }

 private:
  int port_;
  std::string ca_;
  std::map<std::string, std::string> cookies_;
};

uint64_t StepNow() {
  return auth::TOTPStep(
      std::chrono::time_point_cast<Time::duration>(std::chrono::system_clock::now()));
}

TEST(DeviceTlsEndToEndTest, BrowserPairsOverHttp2AndGetsSecureCookies) {
  // With default options there is no desktop runtime, which makes this the server edition.
  InProcess p("device-tls");
  const http::server::testing::TempCert cert = http::server::testing::MakeSelfSigned(p.dir());
  p.Listen("server");
  p.Listen("server", http::server::TLSConfig::FromFiles(cert.cert, cert.key));
  p.Start();
  const int tls_port = std::stoi(p.addr(1).substr(p.addr(1).rfind(':') + 1));

  // The owner confirms a second factor, then makes a pairing code over plain HTTP.
  e2e::Client office(p.addr(0));
  ASSERT_EQ(office.Login(e2e::kOwnerEmail, kPassword).status, 200);
  const std::string secret = Body(office.Post("/api/admin/v1/auth/totp/enroll", ""))["secret"];
  // The step is read once and kept, so that the later code can be computed relative to the one
  // confirmed here, even if the clock moves on in between.
  const uint64_t step = StepNow();
  ASSERT_EQ(office
                .Post("/api/admin/v1/auth/totp/confirm",
                      json{{"code", auth::TOTPCode(secret, step)}}.dump())
                .status,
            200);
  const std::string org = Body(office.Get("/api/admin/v1/auth/me"))["organizations"][0]["id"];
  e2e::Response marina = office.Post("/api/admin/v1/organizations/" + org + "/marinas",
                                     R"({"name":"Porto Uno","slug":"porto-uno"})");
  ASSERT_EQ(marina.status, 201) << marina.body;
  e2e::Response code = office.Post(
      "/api/admin/v1/marinas/" + Body(marina)["id"].get<std::string>() + "/devices/pairing-codes");
  ASSERT_EQ(code.status, 201) << code.body;

  // Over TLS the session cookies are Secure, whatever the configuration says.
  H2Browser browser(tls_port, cert.cert);
  H2Browser::Answer paired = browser.Post(
      "/api/device/v1/pair-session",
      json{{"code", Body(code)["code"]}, {"name", "Tablet"}, {"platform", "other"},
           {"kind", "mobile"}}
          .dump());
  ASSERT_EQ(paired.response.status, 201) << paired.response.body;
  EXPECT_EQ(paired.version, CURL_HTTP_VERSION_2_0);
  // The owner who made the code has confirmed a second factor, so the new session still has to
  // pass it.
  EXPECT_EQ(Body(paired.response)["totp_required"], true);
  ASSERT_FALSE(paired.set_cookies.empty());
  for (const std::string& c : paired.set_cookies) {
    EXPECT_NE(c.find("; Secure"), std::string::npos) << c;
  }

  // The second factor: blanks name the rule, a wrong code is 401, the right one renews the
  // cookies.
  H2Browser::Answer blank = browser.Post("/api/device/v1/pair-session/totp", "{}");
  EXPECT_EQ(blank.response.status, 400);
  EXPECT_NE(blank.response.body.find("exactly one of totp_code and recovery_code"),
            std::string::npos)
      << blank.response.body;
  // The code for step was already used to confirm the enrolment, so this one belongs to the next
  // step. With step 100 confirmed, the code is that of step 101, normally a little ahead of the
  // clock, and the server is expected to take it.
  const std::string right = auth::TOTPCode(secret, step + 1);
  // The wrong code must differ from the right one: it is "123456" unless that happens to be right,
  // and then "654321".
  const std::string wrong = right == "123456" ? "654321" : "123456";
  H2Browser::Answer refused =
      browser.Post("/api/device/v1/pair-session/totp", json{{"totp_code", wrong}}.dump());
  EXPECT_EQ(refused.response.status, 401);
  EXPECT_NE(refused.response.body.find("invalid_totp"), std::string::npos)
      << refused.response.body;
  // The same browser goes on after the refusal with the cookies it got from pairing, so a wrong
  // code must not end the session.
  H2Browser::Answer verified =
      browser.Post("/api/device/v1/pair-session/totp", json{{"totp_code", right}}.dump());
  EXPECT_EQ(verified.response.status, 204) << verified.response.body;
  ASSERT_FALSE(verified.set_cookies.empty());
  for (const std::string& c : verified.set_cookies) {
    EXPECT_NE(c.find("; Secure"), std::string::npos) << c;
  }

  p.Stop();
  ExpectNoSecretLogged(p.Log(), {std::string(kPassword), Body(code)["code"].get<std::string>(),
                                 secret});
}

}  // namespace
}  // namespace vorlo::cmd::desktop_walk
