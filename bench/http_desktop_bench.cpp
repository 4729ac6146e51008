// The desktop edition's streaming and waiting paths, and pairing against a growing device list.
//
// RestoreUpload/<MiB>: a restore archive sent over loopback to the upload handler, which hands
// the body to the runtime as a stream. "peak_rss_mib" is the process's peak resident memory
// while the upload ran (the peak is reset before each run); the property is that 256 MiB costs
// no more than 1.1 times what 64 MiB costs.
//
// ScannerWait: a nextBridgeScan that waits its whole second for a scan that never comes;
// "cpu_ms_per_wait" is the processor time it burnt, near zero when it sleeps instead of polling.
//
// Pair/<devices>: pairing one device with a fresh code while <devices> devices are already
// paired in the marina; the time per pairing stays flat when pairing reads no device list
// (its statement count is fixed).
#include <benchmark/benchmark.h>

#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "marina_fixture.h"
#include "clock/clock.h"
#include "domain/audit/audit.h"
#include "domain/auth/principal.h"
#include "domain/device/service.h"
#include "domain/event/outbox.h"
#include "http/bridge/handler.h"
#include "http/desktop/handler.h"
#include "http/device/fake_runtime_test.h"
#include "http/server/recorder.h"
#include "http/server/server.h"
#include "store/users.h"

namespace vorlo {
namespace {

auth::Principal Owner(std::string org = "org", std::string user = "u") {
  return auth::Principal{.kind = "user", .user_id = std::move(user),
                         .grants = {{std::move(org), "", auth::Role::kOwner}}};
}

// Peak resident memory of this process in MiB since the last ResetPeak.
double PeakRSSMiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Sends one POST of `size` bytes in 1 MiB writes and reads the answer's status line.
int PostStream(int port, int64_t size) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return -1;
  std::string head = "POST /api/desktop/v1/restore-upload HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                     "Content-Type: application/gzip\r\nConnection: close\r\nContent-Length: " +
                     std::to_string(size) + "\r\n\r\n";
  ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
  static const std::string chunk(1 << 20, 'z');
  for (int64_t sent = 0; sent < size;) {
    size_t n = static_cast<size_t>(std::min<int64_t>(chunk.size(), size - sent));
    ssize_t w = ::send(fd, chunk.data(), n, MSG_NOSIGNAL);
    if (w <= 0) break;
    sent += w;
  }
  char buf[64] = {};
  ssize_t got = ::recv(fd, buf, sizeof buf - 1, 0);
  ::close(fd);
  return got > 12 ? std::atoi(buf + 9) : -1;
}

void RestoreUpload(benchmark::State& state) {
  auto rt = std::make_shared<ext::testing::FakeRuntime>();
  http::desktop::Handler h{.runtime = rt.get()};
  const Context owner = auth::WithPrincipal(Context{}, Owner());
  auto server = std::make_shared<http::server::Server>(
      [&](const Context&, http::server::Request& req, http::server::ResponseWriter& w) {
        h.UploadDesktopRestore(owner, req, w);
      },
      http::server::Options{});
  auto listener = http::server::Listener::Listen("127.0.0.1:0");
  const int port = listener->port();
  std::thread serving([&, l = std::move(listener)]() mutable {
    try {
      server->Serve(std::move(l));
    } catch (const Error&) {
      // closed below
    }
  });

  const int64_t size = state.range(0) << 20;
  double peak = 0;
  for (auto _ : state) {
    ResetPeak();
    if (PostStream(port, size) != 202) state.SkipWithError("upload refused");
    peak = std::max(peak, PeakRSSMiB());
  }
  server->Close();
  serving.join();
  state.counters["peak_rss_mib"] = peak;
  state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(RestoreUpload)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond)->Iterations(2);

double CPUSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  auto s = [](timeval t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return s(u.ru_utime) + s(u.ru_stime);
}

void ScannerWait(benchmark::State& state) {
  auto rt = std::make_shared<ext::testing::FakeRuntime>();
  http::bridge::Handler h{.runtime = rt.get()};
  const Context owner = auth::WithPrincipal(Context{}, Owner());
  double cpu = 0;
  for (auto _ : state) {
    auto req = http::server::Request::ForTest("GET", "/api/bridge/v1/scanner/next", {}, "");
    http::server::ResponseRecorder w;
    double before = CPUSeconds();
    h.NextBridgeScan(owner, *req, w, 1);
    cpu += CPUSeconds() - before;
    if (w.status() != 204) state.SkipWithError("a scan came");
  }
  state.counters["cpu_ms_per_wait"] = cpu * 1000.0 / static_cast<double>(state.iterations());
}
BENCHMARK(ScannerWait)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void Pair(benchmark::State& state) {
  clock::Fake clock{Time(std::chrono::seconds(1750000000))};
  bench::BenchMarina m(store::Kind::kSQLite, 1, clock.Now());
  store::DB& db = m.db();
  audit::Writer audit(clock);
  event::Outbox outbox(clock);
  device::Options options;
  options.base_url = "https://porto.example.com/";
  device::Service svc(device::Deps{&db, &clock, &audit, &outbox, nullptr, {}, options});

  const Time now = clock.Now();
  store::User u;
  u.id = store::NewID();
  u.email = "owner@porto.example.com";
  u.name = "Olga";
  u.locale = "it";
  u.created_at = u.updated_at = now;
  store::InsertUser(m.ctx, db, u);
  store::Membership mem;
  mem.id = store::NewID();
  mem.user_id = u.id;
  mem.organization_id = m.scope.OrgID();
  mem.role = "owner";
  mem.created_at = mem.updated_at = now;
  store::InsertMembership(m.ctx, db, mem);
  const auth::Principal owner = Owner(m.scope.OrgID(), u.id);

  int serial = 0;
  auto pair = [&] {
    device::PairingCode code = svc.CreatePairingCode(m.ctx, &owner, m.scope.ID(), {});
    svc.Pair(m.ctx, device::PairInput{.code = code.code,
                                      .name = "Telefono " + std::to_string(++serial),
                                      .platform = "android",
                                      .kind = "mobile",
                                      .app_version = "1.0"});
  };
  for (int64_t i = 0; i < state.range(0); ++i) pair();
  for (auto _ : state) pair();
  state.counters["devices"] = static_cast<double>(state.range(0));
}
BENCHMARK(Pair)->Arg(100)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vorlo
