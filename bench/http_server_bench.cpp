// A fixed 200 answer over keep-alive loopback connections, through the server layer and,
// for comparison in the same run, through a minimal thread-per-connection Beast server that
// answers the same bytes. Counters: requests per second and p99 latency in microseconds.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include "http/server/server.h"

namespace {

using namespace vorlo::http::server;
namespace asio = boost::asio;
namespace bhttp = boost::beast::http;

constexpr std::string_view kRequest = "GET /ping HTTP/1.1\r\nHost: bench\r\n\r\n";

// Drives `connections` keep-alive clients for `seconds`; returns {requests/s, p99 µs}.
std::pair<double, double> Drive(int port, int connections, double seconds) {
  std::atomic<bool> stop = false;
  std::vector<std::vector<double>> lat(connections);
  std::vector<std::thread> threads;
  for (int i = 0; i < connections; ++i) {
    threads.emplace_back([&, i] {
      int fd = ::socket(AF_INET, SOCK_STREAM, 0);
      int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(static_cast<uint16_t>(port));
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
      std::string buf;
      char tmp[4096];
      while (!stop) {
        auto t0 = std::chrono::steady_clock::now();
        if (::send(fd, kRequest.data(), kRequest.size(), MSG_NOSIGNAL) <= 0) break;
        // Each answer ends with the 2-byte body "ok" after its header.
        for (;;) {
          size_t h = buf.find("\r\n\r\n");
          if (h != std::string::npos && buf.size() >= h + 4 + 2) {
            buf.erase(0, h + 4 + 2);
            break;
          }
          ssize_t n = ::recv(fd, tmp, sizeof tmp, 0);
          if (n <= 0) {
            ::close(fd);
            return;
          }
          buf.append(tmp, static_cast<size_t>(n));
        }
        lat[i].push_back(std::chrono::duration<double, std::micro>(
                             std::chrono::steady_clock::now() - t0).count());
      }
      ::close(fd);
    });
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  stop = true;
  for (auto& t : threads) t.join();
  std::vector<double> all;
  for (auto& l : lat) all.insert(all.end(), l.begin(), l.end());
  if (all.empty()) return {0, 0};
  std::sort(all.begin(), all.end());
  return {all.size() / seconds, all[all.size() * 99 / 100]};
}

void BM_ServerLayer(benchmark::State& state) {
  Server server(
      [](const vorlo::Context&, Request&, ResponseWriter& w) {
        w.headers().Set("Content-Type", "text/plain");
        w.Write("ok");
      },
      Options{});
  auto l = Listener::Listen("127.0.0.1:0");
  int port = l->port();
  std::thread t([&] {
    try {
      server.Serve(std::move(l));
    } catch (const vorlo::Error&) {
    }
  });
  for (auto _ : state) {
    auto [rps, p99] = Drive(port, static_cast<int>(state.range(0)), 1.0);
    state.counters["rps"] = rps;
    state.counters["p99_us"] = p99;
  }
  server.Close();
  t.join();
}

void BM_MinimalBeast(benchmark::State& state) {
  asio::io_context ioc;
  asio::ip::tcp::acceptor acceptor(ioc, {asio::ip::make_address("127.0.0.1"), 0});
  int port = acceptor.local_endpoint().port();
  std::atomic<bool> done = false;
  std::thread accept_thread([&] {
    while (!done) {
      boost::system::error_code ec;
      asio::ip::tcp::socket sock(ioc);
      acceptor.accept(sock, ec);
      if (ec || done) return;
      std::thread([s = std::move(sock)]() mutable {
        boost::beast::flat_buffer buf;
        boost::system::error_code e;
        s.set_option(asio::ip::tcp::no_delay(true));
        for (;;) {
          bhttp::request<bhttp::empty_body> req;
          bhttp::read(s, buf, req, e);
          if (e) return;
          bhttp::response<bhttp::string_body> res{bhttp::status::ok, 11};
          res.set(bhttp::field::content_type, "text/plain");
          res.set(bhttp::field::date, "Mon, 01 Jan 2024 00:00:00 GMT");
          res.body() = "ok";
          res.prepare_payload();
          bhttp::write(s, res, e);
          if (e) return;
        }
      }).detach();
    }
  });
  for (auto _ : state) {
    auto [rps, p99] = Drive(port, static_cast<int>(state.range(0)), 1.0);
    state.counters["rps"] = rps;
    state.counters["p99_us"] = p99;
  }
  done = true;
  ::shutdown(acceptor.native_handle(), SHUT_RDWR);
  acceptor.close();
  accept_thread.join();
}

BENCHMARK(BM_ServerLayer)->Arg(1)->Arg(8)->Arg(64)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MinimalBeast)->Arg(1)->Arg(8)->Arg(64)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
