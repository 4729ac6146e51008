// The demo marina's dashboard and its comparison over HTTP, as the console asks for them: the
// whole demo seeded once per process (about a minute in a release build) on SQLite in a data
// directory of its own, then served by a fresh application on that directory on loopback and
// read by its owner's session, one request at a time, each on a new connection.
//
// - BM_DemoDashboard: the home page's default, the current year so far beside the same days of
//   the previous year; warm (the first answer is made before the timing starts). Its target is
//   absolute: 150 ms.
// - BM_DemoDashboardAlone: the same without the previous year (compare=none).
// - BM_DemoComparison/<years>: the comparison report of the occupancy indicator over the same
//   period with one and with five earlier years; one year back must stay within twice the
//   dashboard.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "app/app.h"
#include "app/testing.h"
#include "config/config.h"
#include "demo/seed.h"
#include "demo_install.h"
#include "http/server/server.h"

namespace vorlo {
namespace {

constexpr std::string_view kDemoPassword = "bench-password-1";

// A prepared application on the data directory `dir` as it stands.
std::unique_ptr<app::App> OpenApp(const std::filesystem::path& dir) {
  std::map<std::string, std::string> env = {{"VORLO_SECRET_KEY", std::string(bench::kDemoBenchKey)},
                                            {"VORLO_DATA_DIR", dir.string()},
                                            {"VORLO_ADDR", "127.0.0.1:0"},
                                            {"VORLO_LOG_LEVEL", "error"}};
  config::Config cfg = config::Load([env](std::string_view n) -> std::optional<std::string> {
    auto it = env.find(std::string(n));
    if (it == env.end()) return std::nullopt;
    return it->second;
  });
  std::unique_ptr<app::App> a = app::App::New(Context(), std::move(cfg), "v1.0.0", log::Logger());
  a->Prepare(Context());
  return a;
}

// The seeded demo, served until the process ends.
struct Served {
  std::filesystem::path dir;
  std::unique_ptr<app::App> app;
  std::thread thread;
  CancelFunc cancel;
  std::string addr;
  std::string cookie;
  std::string marina_path;

  Served() {
    dir = std::filesystem::temp_directory_path() /
          fmt::format("vorlo-demo-dashboard-bench-{}", ::getpid());
    demo::SeedResult r = demo::SeedDemo(Context(), *bench::NewDemoApp(dir), kDemoPassword);
    marina_path = "/api/admin/v1/marinas/" + r.marina_id;
    // Served by an application of its own, as `vorlo serve` serves what `vorlo seed demo` left.
    app = OpenApp(dir);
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
        fmt::format(R"({{"email":"{}","password":"{}"}})", r.owner_email, kDemoPassword));
    if (login.status != 200) throw std::runtime_error("login failed: " + login.body);
    for (const auto& [k, v] : login.headers) {
      if (k == "set-cookie" && v.starts_with("vorlo_session=")) cookie = v.substr(0, v.find(';'));
    }
    if (cookie.empty()) throw std::runtime_error("login set no session");
  }
  ~Served() {
    cancel();
    thread.join();
    app.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  // One GET of the marina's `path`; throws unless it answers 200.
  size_t Get(const std::string& path) const {
    auto res = app::testing::Do(addr, "GET", marina_path + path, {{"Cookie", cookie}});
    if (res.status != 200) throw std::runtime_error(path + ": " + res.head + res.body);
    return res.body.size();
  }
};

Served& Demo() {
  static Served served;
  return served;
}

void Answer(benchmark::State& state, const std::string& path) {
  Served& s = Demo();
  size_t bytes = s.Get(path);  // warm: the first answer is not timed
  for (auto _ : state) bytes = s.Get(path);
  state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_DemoDashboard(benchmark::State& state) { Answer(state, "/dashboard"); }
BENCHMARK(BM_DemoDashboard)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

void BM_DemoDashboardAlone(benchmark::State& state) { Answer(state, "/dashboard?compare=none"); }
BENCHMARK(BM_DemoDashboardAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

void BM_DemoComparison(benchmark::State& state) {
  Answer(state, fmt::format("/reports/comparison?indicator=occupancy&years_back={}",
                            state.range(0)));
}
BENCHMARK(BM_DemoComparison)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond)->UseRealTime()
    ->MinTime(2);

}  // namespace
}  // namespace vorlo
