// getMe over HTTP on a warm session, beside the fixed answer of /healthz on the same server and
// the same kind of connection (one keep-alive HTTP/1.1 connection, one request at a time): the
// difference is what the session check, the account read and the view cost per request.
//
// getCustomer on a warm session against its two yardsticks in the same run: the plain SELECT of
// that customer's row on the server's own database handle (no HTTP), and nginx (Debian's
// nginx-light, when installed) answering the same bytes as a static file over the same kind of
// connection. Without nginx that benchmark is skipped. The same request without a socket, its
// steps and their statements alone say where its time goes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "app/app.h"
#include "app/testing.h"
#include "config/config.h"
#include "crypto/secret.h"
#include "domain/auth/service.h"
#include "domain/customer/service.h"
#include "app/components.h"
#include "http/server/recorder.h"
#include "http/server/request.h"
#include "http/server/server.h"
#include "store/customers.h"
#include "store/db/db.h"
#include "store/db/types.h"
#include "store/session_check.h"
#include "store/sessions.h"

namespace {

using namespace vorlo;

constexpr const char* kBenchKey = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=";
constexpr const char* kBenchPassword = "correct horse battery staple";

// One running server on a fresh SQLite database with a bootstrapped owner, logged in once.
struct Installation {
  std::filesystem::path dir;
  std::unique_ptr<app::App> app;
  std::thread thread;
  CancelFunc cancel;
  std::string addr;
  std::string cookie;
  std::string marina_id;
  std::string customer_id;
  std::string customer_path;
  std::string customer_body;  // the answer's body, for nginx to serve

  Installation() {
    dir = std::filesystem::temp_directory_path() / ("vorlo-app-bench-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::map<std::string, std::string> env = {
        {"VORLO_SECRET_KEY", kBenchKey},
        {"VORLO_DATA_DIR", dir.string()},
        {"VORLO_ADDR", "127.0.0.1:0"},
        {"VORLO_LOG_LEVEL", "error"},
        {"VORLO_BOOTSTRAP_OWNER_EMAIL", "owner@example.com"},
        {"VORLO_BOOTSTRAP_OWNER_NAME", "Owner"},
        {"VORLO_BOOTSTRAP_OWNER_ORG", "Org"},
        {"VORLO_ADMIN_PASSWORD", kBenchPassword}};
    config::Config cfg = config::Load([env](std::string_view name) -> std::optional<std::string> {
      auto it = env.find(std::string(name));
      if (it == env.end()) return std::nullopt;
      return it->second;
    });
    app = app::App::New(Context(), std::move(cfg), "v1.0.0", log::Logger());
    app->Prepare(Context());
    std::vector<app::Listener> listeners;
    listeners.push_back(app::Listener{.socket = http::server::Listener::Listen("127.0.0.1:0")});
    addr = listeners[0].socket->address();
    auto [ctx, c] = Context().WithCancel();
    cancel = c;
    thread = std::thread([this, ctx = ctx, ls = std::move(listeners)]() mutable {
      app->Run(ctx, std::move(ls));
    });
    auto login = app::testing::Do(
        addr, "POST", "/api/admin/v1/auth/login", {{"Content-Type", "application/json"}},
        std::string(R"({"email":"owner@example.com","password":")") + kBenchPassword + "\"}");
    if (login.status != 200) throw std::runtime_error("login failed: " + login.body);
    std::string csrf;
    for (const auto& [k, v] : login.headers) {
      if (k == "set-cookie" && v.starts_with("vorlo_session=")) cookie = v.substr(0, v.find(';'));
      if (k == "set-cookie" && v.starts_with("vorlo_csrf=")) csrf = v.substr(11, v.find(';') - 11);
    }
    const std::string org = Field(login.body, "organizations", "id");
    app::testing::HeaderList write = {{"Content-Type", "application/json"},
                                      {"Cookie", cookie + "; vorlo_csrf=" + csrf},
                                      {"X-CSRF-Token", csrf}};
    auto marina = app::testing::Do(addr, "POST", "/api/admin/v1/organizations/" + org + "/marinas",
                                   write, R"({"name":"Porto Bench","slug":"porto-bench"})");
    if (marina.status != 201) throw std::runtime_error("marina: " + marina.body);
    marina_id = Field(marina.body, "", "id");
    const std::string marina_path = "/api/admin/v1/marinas/" + marina_id;
    auto customer = app::testing::Do(
        addr, "POST", marina_path + "/customers", write,
        R"({"kind":"person","first_name":"Anna","last_name":"Rossi","emails":[{"label":"home","value":"anna@example.com"}]})");
    if (customer.status != 201) throw std::runtime_error("customer: " + customer.body);
    customer_id = Field(customer.body, "customer", "id");
    customer_path = marina_path + "/customers/" + customer_id;
    auto read = app::testing::Do(addr, "GET", customer_path, {{"Cookie", cookie}}, "");
    if (read.status != 200 || read.Header("content-length").empty()) {
      throw std::runtime_error("customer read: " + read.head);
    }
    customer_body = read.body;
  }

  // The text of member `name` of the first element of array `array` (or of the top-level
  // object when `array` is empty) in a JSON answer: enough for ids, without a JSON parser.
  static std::string Field(const std::string& body, std::string_view array, std::string_view name) {
    size_t from = 0;
    if (!array.empty()) {
      from = body.find("\"" + std::string(array) + "\":");
      if (from == std::string::npos) throw std::runtime_error("no " + std::string(array));
    }
    const std::string key = "\"" + std::string(name) + "\":\"";
    size_t at = body.find(key, from);
    if (at == std::string::npos) throw std::runtime_error("no " + std::string(name));
    at += key.size();
    return body.substr(at, body.find('"', at) - at);
  }
  ~Installation() {
    cancel();
    thread.join();
    app.reset();
    std::filesystem::remove_all(dir);
  }
};

Installation& Shared() {
  static Installation installation;
  return installation;
}

// A keep-alive connection that sends one request and reads its answer (Content-Length bodies).
class Connection {
 public:
  explicit Connection(const std::string& addr) {
    size_t colon = addr.rfind(':');
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(std::stoi(addr.substr(colon + 1))));
    ::inet_pton(AF_INET, addr.substr(0, colon).c_str(), &sa.sin_addr);
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
      throw std::runtime_error("connect failed");
    }
  }
  ~Connection() { ::close(fd_); }

  int RoundTrip(const std::string& request) {
    ::send(fd_, request.data(), request.size(), MSG_NOSIGNAL);
    buf_.clear();
    char chunk[16384];
    size_t head_end = std::string::npos;
    size_t want = 0;
    for (;;) {
      ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) throw std::runtime_error("connection closed");
      buf_.append(chunk, static_cast<size_t>(n));
      if (head_end == std::string::npos) {
        head_end = buf_.find("\r\n\r\n");
        if (head_end == std::string::npos) continue;
        size_t cl = buf_.find("Content-Length: ");
        want = head_end + 4 + (cl < head_end ? std::stoul(buf_.substr(cl + 16)) : 0);
      }
      if (buf_.size() >= want) return std::stoi(buf_.substr(9, 3));
    }
  }

 private:
  int fd_ = -1;
  std::string buf_;
};

void RunRequests(benchmark::State& state, const std::string& path, bool with_session) {
  Installation& inst = Shared();
  Connection conn(inst.addr);
  std::string request = "GET " + path + " HTTP/1.1\r\nHost: " + inst.addr + "\r\n";
  if (with_session) request += "Cookie: " + inst.cookie + "\r\n";
  request += "\r\n";
  for (auto _ : state) {
    if (conn.RoundTrip(request) != 200) state.SkipWithError("not 200");
  }
}

// nginx serving one file on a loopback port, in the foreground as a child of this program, so
// that it goes when the benchmark ends. Absent when nginx is not installed.
class Nginx {
 public:
  explicit Nginx(const std::string& body) {
    const char* exe = "/usr/sbin/nginx";
    if (::access(exe, X_OK) != 0) return;
    dir_ = std::filesystem::temp_directory_path() / ("vorlo-nginx-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_ / "www");
    std::ofstream(dir_ / "www" / "customer.json") << body;
    for (int attempt = 0; attempt < 20 && pid_ < 0; ++attempt) {
      port_ = 30000 + static_cast<int>(::random() % 30000);
      const std::string d = dir_.string();
      std::ofstream(dir_ / "nginx.conf")
          << "daemon off; master_process off; worker_processes 1; error_log " << d
          << "/error.log; pid " << d << "/nginx.pid;\n"
          << "events { worker_connections 1024; }\n"
          << "http { access_log off; default_type application/json; keepalive_requests 1000000;\n"
          << "  client_body_temp_path " << d << "/tmp; proxy_temp_path " << d << "/tmp;\n"
          << "  fastcgi_temp_path " << d << "/tmp; uwsgi_temp_path " << d << "/tmp;\n"
          << "  scgi_temp_path " << d << "/tmp;\n"
          << "  server { listen 127.0.0.1:" << port_ << "; root " << d << "/www; } }\n";
      pid_t pid = ::fork();
      if (pid == 0) {
        ::execl(exe, exe, "-p", d.c_str(), "-c", (dir_ / "nginx.conf").c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
      }
      for (int i = 0; i < 100; ++i) {
        if (Answers()) {
          pid_ = pid;
          break;
        }
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) break;  // the port was taken
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      if (pid_ < 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
      }
    }
  }
  ~Nginx() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  bool running() const { return pid_ > 0; }
  std::string addr() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  bool Answers() const {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port_));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    ::close(fd);
    return ok;
  }

  std::filesystem::path dir_;
  int port_ = 0;
  pid_t pid_ = -1;
};

void BM_FixedAnswer(benchmark::State& state) { RunRequests(state, "/healthz", false); }
void BM_GetMe(benchmark::State& state) { RunRequests(state, "/api/admin/v1/auth/me", true); }
BENCHMARK(BM_FixedAnswer)->UseRealTime();
BENCHMARK(BM_GetMe)->UseRealTime();

// The authenticated read: session check (one statement), the marina's scope and the customer.
void BM_GetCustomer(benchmark::State& state) {
  RunRequests(state, Shared().customer_path, true);
}
BENCHMARK(BM_GetCustomer)->UseRealTime();

// The same request handed to the application's handler in this thread, without a socket: what
// routing, the session statement, the capability check, the marina's scope, the customer read,
// its JSON and the answer's header fields cost, free of the connection's system calls and
// thread wake-ups.
void BM_GetCustomerInProcess(benchmark::State& state) {
  Installation& inst = Shared();
  const http::server::Handler& handler = inst.app->components().router;
  Context ctx;
  for (auto _ : state) {
    http::server::Headers headers;
    headers.Set("Host", inst.addr);
    headers.Set("Cookie", inst.cookie);
    auto req = http::server::Request::ForTest("GET", inst.customer_path, std::move(headers));
    http::server::ResponseRecorder w;
    handler(ctx, *req, w);
    if (w.status() != 200) state.SkipWithError("not 200");
    benchmark::DoNotOptimize(w.body());
  }
}
BENCHMARK(BM_GetCustomerInProcess)->UseRealTime();

// The steps of that request one by one: the session statement with its principal (read in full,
// and kept as the server keeps it), then the
// service's read (the marina's scope, the capability check and the customer's row).
void BM_SessionPrincipal(benchmark::State& state) {
  Installation& inst = Shared();
  auth::Service& accounts = *inst.app->components().accounts;
  const std::string token = inst.cookie.substr(inst.cookie.find('=') + 1);
  Context ctx;
  for (auto _ : state) benchmark::DoNotOptimize(accounts.AuthenticateSession(ctx, token));
}
BENCHMARK(BM_SessionPrincipal)->UseRealTime();

// The same through the server's authenticator, which keeps the principal: the session's check
// statement and a copy of what it keeps.
void BM_KeptSessionPrincipal(benchmark::State& state) {
  Installation& inst = Shared();
  http::middleware::Authenticator& authn = *inst.app->components().authenticator;
  const std::string token = inst.cookie.substr(inst.cookie.find('=') + 1);
  Context ctx;
  for (auto _ : state) benchmark::DoNotOptimize(authn.AuthenticateSession(ctx, token));
}
BENCHMARK(BM_KeptSessionPrincipal)->UseRealTime();

void BM_CustomerServiceGet(benchmark::State& state) {
  Installation& inst = Shared();
  auth::Service& accounts = *inst.app->components().accounts;
  Context ctx;
  auth::Principal p =
      accounts.AuthenticateSession(ctx, inst.cookie.substr(inst.cookie.find('=') + 1));
  customer::Service& customers = *inst.app->components().customers;
  for (auto _ : state) {
    benchmark::DoNotOptimize(customers.Get(ctx, p, inst.marina_id, inst.customer_id));
  }
}
BENCHMARK(BM_CustomerServiceGet)->UseRealTime();

// The statements under those steps, each alone: the session's one statement, the marina's
// scope and the customer's row as the store reads them.
void BM_SessionStatement(benchmark::State& state) {
  Installation& inst = Shared();
  const std::string hash = crypto::SHA256Hex(inst.cookie.substr(inst.cookie.find('=') + 1));
  Context ctx;
  for (auto _ : state) {
    benchmark::DoNotOptimize(store::SessionPrincipalByTokenHash(ctx, inst.app->db(), hash));
  }
}
BENCHMARK(BM_SessionStatement)->UseRealTime();

// The statement that checks a kept principal: the session and its user by key.
void BM_SessionCheckStatement(benchmark::State& state) {
  Installation& inst = Shared();
  const std::string hash = crypto::SHA256Hex(inst.cookie.substr(inst.cookie.find('=') + 1));
  Context ctx;
  for (auto _ : state) {
    benchmark::DoNotOptimize(store::SessionCheckByTokenHash(ctx, inst.app->db(), hash));
  }
}
BENCHMARK(BM_SessionCheckStatement)->UseRealTime();

void BM_MarinaScopeStatement(benchmark::State& state) {
  Installation& inst = Shared();
  Context ctx;
  for (auto _ : state) {
    benchmark::DoNotOptimize(store::ResolveMarinaScope(ctx, inst.app->db(), inst.marina_id));
  }
}
BENCHMARK(BM_MarinaScopeStatement)->UseRealTime();

void BM_CustomerStatement(benchmark::State& state) {
  Installation& inst = Shared();
  Context ctx;
  store::MarinaScope scope = store::ResolveMarinaScope(ctx, inst.app->db(), inst.marina_id);
  for (auto _ : state) {
    benchmark::DoNotOptimize(store::GetCustomer(ctx, inst.app->db(), scope, inst.customer_id));
  }
}
BENCHMARK(BM_CustomerStatement)->UseRealTime();

// The customer's own row, read on the server's database handle.
void BM_PlainCustomerSelect(benchmark::State& state) {
  Installation& inst = Shared();
  store::DB& db = inst.app->db();
  Context ctx;
  for (auto _ : state) {
    auto row = db.QueryRow(ctx, "SELECT * FROM customers WHERE marina_id = ? AND id = ?",
                           {inst.marina_id, inst.customer_id});
    if (!row) state.SkipWithError("no row");
    benchmark::DoNotOptimize(row);
  }
}
BENCHMARK(BM_PlainCustomerSelect)->UseRealTime();

// nginx's static answer of the same bytes over the same kind of connection.
void BM_NginxStatic(benchmark::State& state) {
  Installation& inst = Shared();
  static Nginx nginx(inst.customer_body);
  if (!nginx.running()) {
    state.SkipWithError("nginx is not installed (apt-get install nginx-light)");
    return;
  }
  Connection conn(nginx.addr());
  const std::string request =
      "GET /customer.json HTTP/1.1\r\nHost: " + nginx.addr() + "\r\n\r\n";
  for (auto _ : state) {
    if (conn.RoundTrip(request) != 200) state.SkipWithError("not 200");
  }
}
BENCHMARK(BM_NginxStatic)->UseRealTime();

}  // namespace
