// A fixed 200 answer over keep-alive loopback connections, through the server layer and,
// for comparison in the same run, through a minimal thread-per-connection Beast server that
// answers the same bytes. Counters: requests per second and p99 latency in microseconds.
// Over TLS: 100 concurrent HTTP/2 streams on one connection against 8 HTTP/1.1 keep-alive
// connections on the same server (counter: requests per second), and the memory and threads
// of a server holding many idle HTTP/2 connections.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <span>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <nghttp2/nghttp2.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include "http/server/server.h"

namespace {

using namespace vorlo::http::server;
namespace asio = boost::asio;
namespace bhttp = boost::beast::http;

// HTTP/1.1 keeps the connection open unless told otherwise, so without a Connection header the
// same socket serves request after request. The plain and the TLS clients for HTTP/1.1 send these
// same bytes.
constexpr std::string_view kRequest = "GET /ping HTTP/1.1\r\nHost: bench\r\n\r\n";

// Drives `connections` keep-alive clients for `seconds`; returns {requests/s, p99 µs}.
std::pair<double, double> Drive(int port, int connections, double seconds) {
  std::atomic<bool> stop = false;
  // One list per client, sized before any thread starts. Each thread appends only to its own list,
  // so no lock is needed, and the lists are read only after the join.
  std::vector<std::vector<double>> lat(connections);
  std::vector<std::thread> threads;
  for (int i = 0; i < connections; ++i) {
    threads.emplace_back([&, i] {
      int fd = ::socket(AF_INET, SOCK_STREAM, 0);
      // Turns off Nagle's algorithm, so a small request leaves at once instead of waiting for
      // earlier data to be acknowledged.
      int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(static_cast<uint16_t>(port));
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
      std::string buf;
      char tmp[4096];
      // The flag is read only between requests, so a request already sent still gets its answer,
      // and is counted, before the thread ends.
      while (!stop) {
        auto t0 = std::chrono::steady_clock::now();
        // With MSG_NOSIGNAL a connection closed by the server shows up as an error result here;
        // without it, SIGPIPE would end the whole process.
        if (::send(fd, kRequest.data(), kRequest.size(), MSG_NOSIGNAL) <= 0) break;
        // Each answer ends with the 2-byte body "ok" after its header.
        for (;;) {
          // The answer is complete once the blank line (4 bytes) and the body (2 bytes) are in.
          // With the header ending at h = 100, that takes 106 bytes, and exactly those are erased.
          // A handler with another body length would need this number changed in both HTTP/1.1
          // clients.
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
        // Measured from just before the send until the last byte of the body was found, in
        // microseconds.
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
  // No client got an answer. Returning here keeps the index below from reaching into an empty
  // list.
  if (all.empty()) return {0, 0};
  std::sort(all.begin(), all.end());
  // The 99th percentile is taken by index from the sorted list: 1000 samples give index 990, and a
  // single sample gives index 0, so the index stays below the size. The rate divides by the
  // requested duration, not by a measured one.
  return {all.size() / seconds, all[all.size() * 99 / 100]};
}

// Drive does the measuring and runs for one second per iteration, so the counters are the result
// here, not the time the library prints. The benchmark's argument is the number of client
// connections.
void BM_ServerLayer(benchmark::State& state) {
  Server server(
      [](const vorlo::Context&, Request&, ResponseWriter& w) {
        w.headers().Set("Content-Type", "text/plain");
        w.Write("ok");
      },
      Options{});
  // Port 0 lets the system choose a free port. It has to be read before the serving thread starts,
  // since that thread moves the listener away.
  auto l = Listener::Listen("127.0.0.1:0");
  int port = l->port();
  // Serve holds its thread until the server is closed, so it gets one of its own. An exception
  // leaving a thread function would terminate the process, hence the catch.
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

// The yardstick for BM_ServerLayer: the same clients and counters, against blocking reads and
// writes with one thread per connection.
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
      // Accept also returns when the benchmark ends, so the flag is tested again before the socket
      // is put to use.
      if (ec || done) return;
      std::thread([s = std::move(sock)]() mutable {
        // Lives as long as the connection, not the request: a read may take in bytes beyond the
        // current request, and they must be there for the next one.
        boost::beast::flat_buffer buf;
        boost::system::error_code e;
        s.set_option(asio::ip::tcp::no_delay(true));
        for (;;) {
          bhttp::request<bhttp::empty_body> req;
          bhttp::read(s, buf, req, e);
          // Once the client closes its socket the read fails, and that is how this detached thread
          // ends.
          if (e) return;
          bhttp::response<bhttp::string_body> res{bhttp::status::ok, 11};
          res.set(bhttp::field::content_type, "text/plain");
          // A constant, so the yardstick spends nothing on formatting the time.
          res.set(bhttp::field::date, "Mon, 01 Jan 2024 00:00:00 GMT");
          res.body() = "ok";
          // Sets Content-Length to 2 from the body, which marks the end of the answer without
          // closing the connection.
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
  // The order matters: the flag is set first, then the shutdown wakes the accept that is blocking
  // in the other thread, and only then can the join return. On Linux, closing the descriptor alone
  // does not wake a blocked accept.
  done = true;
  ::shutdown(acceptor.native_handle(), SHUT_RDWR);
  acceptor.close();
  accept_thread.join();
}

// A TLS server with a self-signed certificate answering "ok".
class TLSBench {
 public:
  // Writes a fresh certificate and key to disk, starts the server from them and returns once the
  // port is known. The directory name contains the process id, so the child process of
  // BM_IdleHttp2Connections gets a directory of its own.
  TLSBench() {
    dir_ = std::filesystem::temp_directory_path() / ("vorlo_h2_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    EVP_PKEY* pkey = EVP_EC_gen("P-256");
    X509* x = X509_new();
    ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
    // Valid from 60 seconds before now until 3600 seconds after it.
    X509_gmtime_adj(X509_getm_notBefore(x), -60);
    X509_gmtime_adj(X509_getm_notAfter(x), 3600);
    X509_set_pubkey(x, pkey);
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
    X509_set_issuer_name(x, name);
    // Signing comes last because the signature covers every field set above. Subject and issuer
    // are the same name, and the key signs itself.
    X509_sign(x, pkey, EVP_sha256());
    FILE* f = std::fopen((dir_ / "cert.pem").c_str(), "w");
    PEM_write_X509(f, x);
    std::fclose(f);
    f = std::fopen((dir_ / "key.pem").c_str(), "w");
    // No cipher is given, so the key can be loaded without a passphrase. Closing the file flushes
    // it, which must happen before FromFiles reads it.
    PEM_write_PrivateKey(f, pkey, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(f);
    X509_free(x);
    EVP_PKEY_free(pkey);
    Options opt;
    opt.tls = TLSConfig::FromFiles((dir_ / "cert.pem").string(), (dir_ / "key.pem").string());
    server_ = std::make_unique<Server>(
        [](const vorlo::Context&, Request&, ResponseWriter& w) {
          w.headers().Set("Content-Type", "text/plain");
          w.Write("ok");
        },
        std::move(opt));
    auto l = Listener::Listen("127.0.0.1:0");
    port_ = l->port();
    // The thread owns the listener from here on; the lambda is mutable because Serve takes the
    // listener by move.
    thread_ = std::thread([this, l = std::move(l)]() mutable {
      try {
        server_->Serve(std::move(l));
      } catch (const vorlo::Error&) {
      }
    });
  }
  // Closing comes before the join, since the thread stays in Serve until then. The server and the
  // directory go only when nothing is serving any more.
  ~TLSBench() {
    server_->Close();
    thread_.join();
    std::filesystem::remove_all(dir_);
  }

  // A TLS client connection offering `alpn`; nullptr when it failed.
  SSL* Connect(SSL_CTX* ctx) const { return Connect(ctx, port_); }
  // Needs no object, because in BM_IdleHttp2Connections the server lives in another process and
  // only its port is known here.
  static SSL* Connect(SSL_CTX* ctx, int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      ::close(fd);
      return nullptr;
    }
    SSL* ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    if (SSL_connect(ssl) != 1) return nullptr;
    return ssl;
  }
  int port() const { return port_; }
  // The descriptor is read out first, as the SSL object cannot be asked once it is freed.
  // SSL_set_fd leaves the descriptor with the caller, so it takes a close of its own.
  static void Release(SSL* ssl) {
    int fd = SSL_get_fd(ssl);
    SSL_free(ssl);
    ::close(fd);
  }

 private:
  std::filesystem::path dir_;
  // Held by pointer because it can only be made in the constructor's body, after the certificate
  // files exist.
  std::unique_ptr<Server> server_;
  int port_ = 0;
  std::thread thread_;
};

// ALPN wants each protocol name preceded by its length in one byte: "h2" becomes 3 bytes, the
// first being 2, and "http/1.1" becomes 9. OpenSSL clients do not verify the peer by default, so
// the self-signed certificate is accepted. The caller frees the context.
SSL_CTX* ClientContext(std::string_view alpn) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  std::string wire(1, static_cast<char>(alpn.size()));
  wire += alpn;
  SSL_CTX_set_alpn_protos(ctx, reinterpret_cast<const unsigned char*>(wire.data()),
                          static_cast<unsigned>(wire.size()));
  return ctx;
}

// 8 HTTP/1.1 keep-alive TLS connections, one request in flight on each.
void BM_Https11Connections(benchmark::State& state) {
  // One server serves all the connections; each client thread has its own connection and buffer,
  // and shares only the stop flag and the counter.
  TLSBench bench;
  SSL_CTX* ctx = ClientContext("http/1.1");
  for (auto _ : state) {
    std::atomic<bool> stop = false;
    std::atomic<int64_t> done = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < state.range(0); ++i) {
      threads.emplace_back([&] {
        SSL* ssl = bench.Connect(ctx);
        if (ssl == nullptr) return;
        std::string buf;
        char tmp[4096];
        while (!stop) {
          SSL_write(ssl, kRequest.data(), static_cast<int>(kRequest.size()));
          for (;;) {
            size_t h = buf.find("\r\n\r\n");
            if (h != std::string::npos && buf.size() >= h + 4 + 2) {
              buf.erase(0, h + 4 + 2);
              break;
            }
            int n = SSL_read(ssl, tmp, sizeof tmp);
            // A connection that fails midway leaves without counting the unfinished request.
            if (n <= 0) return TLSBench::Release(ssl);
            buf.append(tmp, static_cast<size_t>(n));
          }
          ++done;
        }
        TLSBench::Release(ssl);
      });
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    stop = true;
    for (auto& t : threads) t.join();
    // The window is one second, so the count is already the rate. The threads connect while that
    // second runs, so their TLS handshakes are part of it.
    state.counters["rps"] = static_cast<double>(done);
  }
  SSL_CTX_free(ctx);
}

// One HTTP/2 connection keeping `streams` requests in flight.
struct H2Driver {
  // Made by Open and deleted by whoever owns the driver; null means that Open was never called.
  nghttp2_session* session = nullptr;
  int64_t done = 0;
  // Once set, finished streams are no longer replaced, so in_flight runs down to zero and the
  // caller's loop ends.
  bool stop = false;
  int in_flight = 0;

  // nghttp2 takes non-const pointers, hence the casts, but does not write through them. Without
  // the no-copy flags it copies names and values on submission, so the array in Submit may be a
  // local.
  static nghttp2_nv Nv(const char* name, const char* value) {
    return {reinterpret_cast<uint8_t*>(const_cast<char*>(name)),
            reinterpret_cast<uint8_t*>(const_cast<char*>(value)), std::strlen(name),
            std::strlen(value), NGHTTP2_NV_FLAG_NONE};
  }
  // Makes the client session, which counts each stream answered and, until `stop`, asks again
  // when one ends, and queues its SETTINGS frame.
  void Open(std::span<const nghttp2_settings_entry> settings) {
    nghttp2_session_callbacks* cbs = nullptr;
    nghttp2_session_callbacks_new(&cbs);
    nghttp2_session_callbacks_set_on_stream_close_callback(
        cbs, [](nghttp2_session*, int32_t, uint32_t error_code, void* user) -> int {
          auto* drv = static_cast<H2Driver*>(user);
          // A refused or reset stream is no answer.
          if (error_code == NGHTTP2_NO_ERROR) ++drv->done;
          // The finished stream is taken off before Submit adds its successor, so the number in
          // flight returns to what it was.
          --drv->in_flight;
          if (!drv->stop) drv->Submit();
          return 0;
        });
    // The session keeps this pointer and passes it to the callback, so the driver must not move
    // once it is open. The callbacks are copied into the session and can be deleted right after.
    nghttp2_session_client_new(&session, cbs, this);
    nghttp2_session_callbacks_del(cbs);
    nghttp2_submit_settings(session, NGHTTP2_FLAG_NONE, settings.data(), settings.size());
  }
  // Only queues the request: nothing reaches the socket until the caller fetches the bytes with
  // nghttp2_session_mem_send. Without a data provider the request has no body and ends with its
  // headers.
  void Submit() {
    nghttp2_nv nv[] = {Nv(":method", "GET"), Nv(":path", "/ping"), Nv(":scheme", "https"),
                       Nv(":authority", "bench")};
    nghttp2_submit_request(session, nullptr, nv, std::size(nv), nullptr, nullptr);
    ++in_flight;
  }
};

// A single thread runs the connection: it sends what is queued, waits for input, and feeds that to
// the session, whose callback counts the answers and queues new requests. This goes on for about a
// second and then drains.
void BM_Https2Streams(benchmark::State& state) {
  TLSBench bench;
  SSL_CTX* ctx = ClientContext("h2");
  for (auto _ : state) {
    SSL* ssl = bench.Connect(ctx);
    if (ssl == nullptr) {
      state.SkipWithError("no TLS connection");
      break;
    }
    H2Driver d;
    const nghttp2_settings_entry window{NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE, 1 << 20};
    d.Open({&window, 1});
    for (int i = 0; i < state.range(0); ++i) d.Submit();
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    char tmp[65536];
    while (d.in_flight > 0) {
      if (std::chrono::steady_clock::now() >= until) d.stop = true;
      const uint8_t* out = nullptr;
      std::string pending;
      // Each call yields one piece, valid only until the next call, so the pieces are gathered and
      // go out in a single SSL_write. With 100 streams that saves up to a hundred small writes per
      // round.
      for (ssize_t n; (n = nghttp2_session_mem_send(d.session, &out)) > 0;) {
        pending.append(reinterpret_cast<const char*>(out), static_cast<size_t>(n));
      }
      if (!pending.empty()) SSL_write(ssl, pending.data(), static_cast<int>(pending.size()));
      // Blocks until the server sends something. The loop gets here only with a stream in flight,
      // so an answer is still due.
      int n = SSL_read(ssl, tmp, sizeof tmp);
      if (n <= 0) break;
      nghttp2_session_mem_recv(d.session, reinterpret_cast<const uint8_t*>(tmp),
                               static_cast<size_t>(n));
    }
    nghttp2_session_del(d.session);
    TLSBench::Release(ssl);
    state.counters["rps"] = static_cast<double>(d.done);
  }
  SSL_CTX_free(ctx);
}

// The server's resident memory (KiB) and threads, from /proc.
std::pair<long, long> ProcStatus(pid_t pid) {
  std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
  long rss = 0, threads = 0;
  char line[256];
  while (f != nullptr && std::fgets(line, sizeof line, f) != nullptr) {
    // Each pattern matches only its own line and leaves the value alone on the others, so both can
    // be tried on every line. If the file cannot be opened, both values stay 0.
    std::sscanf(line, "VmRSS: %ld", &rss);
    std::sscanf(line, "Threads: %ld", &threads);
  }
  if (f != nullptr) std::fclose(f);
  return {rss, threads};
}

// `connections` HTTP/2 connections that each made one request and then stay open without a
// word, held on a server in a child process so that its memory and threads are its own.
// Counters: the server's threads before and while they are held, its resident memory per held
// connection (KiB), and how many connections got their answer.
void BM_IdleHttp2Connections(benchmark::State& state) {
  PrepareProcess();
  // The child reports its port through from_child. Nothing is ever written to to_child: its
  // closing is the signal to stop. That works only if the child drops its own copy of the write
  // end, or its read would never see the end.
  int to_child[2], from_child[2];
  if (::pipe(to_child) != 0 || ::pipe(from_child) != 0) {
    state.SkipWithError("no pipe");
    return;
  }
  pid_t child = ::fork();
  if (child == 0) {
    ::close(to_child[1]);
    ::close(from_child[0]);
    {
      // The inner scope makes the destructor run, which closes the server and removes its
      // directory; _exit below runs no destructors.
      TLSBench bench;
      int port = bench.port();
      (void)!::write(from_child[1], &port, sizeof port);
      char c;
      while (::read(to_child[0], &c, 1) > 0) {
      }
    }
    ::_exit(0);
  }
  ::close(to_child[0]);
  ::close(from_child[1]);
  int port = 0;
  // Waits until the child's server is listening. If the child ends early, the read returns 0,
  // because the parent has closed its own copy of the write end.
  if (::read(from_child[0], &port, sizeof port) != sizeof port) {
    state.SkipWithError("no server");
    return;
  }
  SSL_CTX* ctx = ClientContext("h2");
  struct Held {
    SSL* ssl = nullptr;
    H2Driver d;
  };
  for (auto _ : state) {
    // One connection first, so that the loops and the pool have started.
    SSL* first = TLSBench::Connect(ctx, port);
    if (first != nullptr) TLSBench::Release(first);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    auto [rss0, threads0] = ProcStatus(child);
    // Sized once and never grown, because each open session points back to the driver inside its
    // element.
    std::vector<Held> held(static_cast<size_t>(state.range(0)));
    int answered = 0;
    for (Held& h : held) {
      h.ssl = TLSBench::Connect(ctx, port);
      // Both pointers stay null for a connection that failed, and the cleanup below tests them one
      // by one.
      if (h.ssl == nullptr) continue;
      h.d.stop = true;  // one request, then the connection stays quiet
      h.d.Open({});
      h.d.Submit();
      char tmp[16384];
      // The same exchange as in BM_Https2Streams, but with stop already set the single stream is
      // not replaced, and the loop ends after one answer.
      while (h.d.in_flight > 0) {
        const uint8_t* out = nullptr;
        std::string pending;
        for (ssize_t n; (n = nghttp2_session_mem_send(h.d.session, &out)) > 0;) {
          pending.append(reinterpret_cast<const char*>(out), static_cast<size_t>(n));
        }
        if (!pending.empty()) SSL_write(h.ssl, pending.data(), static_cast<int>(pending.size()));
        int n = SSL_read(h.ssl, tmp, sizeof tmp);
        if (n <= 0) break;
        nghttp2_session_mem_recv(h.d.session, reinterpret_cast<const uint8_t*>(tmp),
                                 static_cast<size_t>(n));
      }
      // The SETTINGS acknowledgement goes out too: then the client has nothing more to say.
      const uint8_t* out = nullptr;
      for (ssize_t n; (n = nghttp2_session_mem_send(h.d.session, &out)) > 0;) {
        SSL_write(h.ssl, out, static_cast<int>(n));
      }
      answered += static_cast<int>(h.d.done);
    }
    // The second reading comes two seconds after the last exchange, so it shows the server with
    // its connections idle.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    auto [rss1, threads1] = ProcStatus(child);
    state.counters["threads_before"] = static_cast<double>(threads0);
    state.counters["threads_held"] = static_cast<double>(threads1);
    // The growth is spread over all the slots, failed ones included: 20000 KiB more with 1000
    // slots gives 20. The "answered" counter tells how many of them really got a connection and an
    // answer.
    state.counters["kib_per_conn"] =
        static_cast<double>(rss1 - rss0) / static_cast<double>(held.size());
    state.counters["rss_before_mib"] = static_cast<double>(rss0) / 1024;
    state.counters["answered"] = answered;
    for (Held& h : held) {
      if (h.d.session != nullptr) nghttp2_session_del(h.d.session);
      if (h.ssl != nullptr) TLSBench::Release(h.ssl);
    }
  }
  // Closing the write end below ends the child's read loop. It has to come before waitpid, which
  // would otherwise wait forever.
  SSL_CTX_free(ctx);
  ::close(to_child[1]);
  ::waitpid(child, nullptr, 0);
  ::close(from_child[0]);
}

// One iteration each, because an iteration is a full one-second window; left to itself the library
// would choose the number of repetitions.
BENCHMARK(BM_ServerLayer)->Arg(1)->Arg(8)->Arg(64)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MinimalBeast)->Arg(1)->Arg(8)->Arg(64)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Https11Connections)->Arg(8)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Https2Streams)->Arg(1)->Arg(10)->Arg(100)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdleHttp2Connections)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
