// getMe over HTTP on a warm session, beside the fixed answer of /healthz on the same server and
// the same kind of connection (one keep-alive HTTP/1.1 connection, one request at a time): the
// difference is what the session check, the account read and the view cost per request.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "app/app.h"
#include "app/testing.h"
#include "config/config.h"
#include "http/server/server.h"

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
    for (const auto& [k, v] : login.headers) {
      if (k == "set-cookie" && v.starts_with("vorlo_session=")) cookie = v.substr(0, v.find(';'));
    }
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

void BM_FixedAnswer(benchmark::State& state) { RunRequests(state, "/healthz", false); }
void BM_GetMe(benchmark::State& state) { RunRequests(state, "/api/admin/v1/auth/me", true); }
BENCHMARK(BM_FixedAnswer)->UseRealTime();
BENCHMARK(BM_GetMe)->UseRealTime();

}  // namespace
