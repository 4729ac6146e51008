// libFuzzer harness for the HTTP/2 connection: the input is what a client sends after the
// connection preface (frames, HPACK blocks, bodies), fed over a socket pair to the connection
// that the server runs after ALPN chose "h2". Streams that open run a handler that reads the
// body and answers; the harness's side reads everything sent back until the connection ends.
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

#include "base/error.h"
#include "http/server/h2.h"

namespace {

using namespace vorlo::http::server;

void WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    data.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Options opt = [] {
    Options o;
    o.read_timeout = std::chrono::seconds(1);
    o.write_timeout = std::chrono::seconds(1);
    o.idle_timeout = std::chrono::seconds(1);
    o.max_header_bytes = 8192;
    return o;
  }();
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) std::abort();
  std::string input = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";
  input.append(reinterpret_cast<const char*>(data), size);
  std::thread client([fd = fds[1], &input] {
    WriteAll(fd, input);
    ::shutdown(fd, SHUT_WR);
    char buf[16384];
    while (::recv(fd, buf, sizeof buf, 0) > 0) {
    }
  });

  internal::Transport io(fds[0], nullptr);
  internal::H2Env env;
  env.io = &io;
  env.opt = &opt;
  env.remote = "192.0.2.1:4000";
  env.stopping = [] { return false; };
  env.set_busy = [](bool) {};
  env.run = [](const vorlo::Context&, Request& req, ResponseWriter& w) {
    std::string body;
    try {
      body = req.body().ReadAll();
    } catch (const vorlo::Error&) {
    }
    w.headers().Set("Content-Type", "text/plain");
    w.WriteHeader(body.empty() ? 204 : 200);
    if (!body.empty()) w.Write(body);
  };
  internal::ServeH2(env);
  ::close(fds[0]);
  client.join();
  ::close(fds[1]);
  return 0;
}
