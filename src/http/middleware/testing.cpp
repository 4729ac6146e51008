/*
 * Runs a real server on a loopback port and talks to it through a bare socket client, so a test
 * sees what crosses the wire. The constructor binds the listener, notes the port and starts a
 * thread that serves. Do then opens a connection per call, writes the request, reads until the
 * peer stops sending and parses what came back. The destructor closes the server before it joins,
 * since the thread ends when Serve returns.
 */
#include "http/middleware/testing.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

namespace vorlo::http::middleware {

TestServer::TestServer(server::Handler handler, server::Options options) {
  auto listener = server::Listener::Listen("127.0.0.1:0");
  // Must be read before the listener moves into the thread's lambda; the ":0" above asks the
  // system for a free port, known only once bound.
  port_ = listener->port();
  server_ = std::make_unique<server::Server>(std::move(handler), std::move(options));
  thread_ = std::thread([this, l = std::move(listener)]() mutable {
    try {
      server_->Serve(std::move(l));
    } catch (const std::exception&) {
      // Closed at the end of the test.
    }
  });
}

TestServer::~TestServer() {
  server_->Close();
  thread_.join();
}

TestServer::Response TestServer::Do(std::string_view method, std::string_view target,
                                    const HeaderList& headers, std::string_view body) const {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port_));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) std::abort();
  std::string out = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\n";
  bool has_host = false;
  bool chunked = false;
  for (const auto& [k, v] : headers) {
    has_host = has_host || server::EqualFold(k, "Host");
    chunked = chunked || server::EqualFold(k, "Transfer-Encoding");
    out += k + ": " + v + "\r\n";
  }
  if (!has_host) out += "Host: 127.0.0.1\r\n";
  if (!body.empty() && !chunked) out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  // Asks the server to end the connection after its answer. The read loop below runs until recv
  // gives 0 or an error, so a connection kept open would leave it waiting.
  out += "Connection: close\r\n\r\n";
  out += body;
  std::string_view rest = out;
  while (!rest.empty()) {
    ssize_t n = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
    if (n <= 0) break;
    rest.remove_prefix(static_cast<size_t>(n));
  }
  std::string in;
  char buf[65536];
  while (true) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    in.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);

  Response r;
  size_t end = in.find("\r\n\r\n");
  if (end == std::string::npos) return r;
  std::string_view head = std::string_view(in).substr(0, end);
  size_t line_end = head.find("\r\n");
  std::string_view status_line = head.substr(0, line_end);
  // In "HTTP/1.1 404 Not Found" the version and its space take 9 characters, so the code sits at 9
  // to 11 and the line needs at least 12.
  if (status_line.size() >= 12) r.status = std::atoi(std::string(status_line.substr(9, 3)).c_str());
  head = line_end == std::string_view::npos ? std::string_view() : head.substr(line_end + 2);
  bool is_chunked = false;
  while (!head.empty()) {
    size_t e = head.find("\r\n");
    std::string_view line = head.substr(0, e);
    size_t colon = line.find(':');
    if (colon != std::string_view::npos) {
      std::string_view v = line.substr(colon + 1);
      while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
      r.headers.Add(line.substr(0, colon), v);
      if (server::EqualFold(line.substr(0, colon), "Transfer-Encoding")) is_chunked = true;
    }
    head = e == std::string_view::npos ? std::string_view() : head.substr(e + 2);
  }
  std::string_view raw = std::string_view(in).substr(end + 4);
  if (!is_chunked) {
    r.body = std::string(raw);
    return r;
  }
  while (true) {
    size_t e = raw.find("\r\n");
    if (e == std::string_view::npos) break;
    // The size line is hexadecimal: "1a" announces 26 bytes. For "5", "hello", "0" on lines of
    // their own, the first round appends "hello" and the second stops at size 0.
    size_t size = std::strtoul(std::string(raw.substr(0, e)).c_str(), nullptr, 16);
    raw.remove_prefix(e + 2);
    if (size == 0 || raw.size() < size) break;
    r.body.append(raw.substr(0, size));
    raw.remove_prefix(size + 2);
  }
  return r;
}

}  // namespace vorlo::http::middleware
