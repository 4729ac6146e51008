#include "app/testing.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>

#include "base/error.h"

namespace vorlo::app::testing {

Response Get(std::string_view addr, std::string_view path, std::string_view host,
             std::chrono::seconds timeout) {
  size_t colon = addr.rfind(':');
  if (colon == std::string_view::npos) throw Error(fmt::format("testing: bad address {}", addr));
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(std::stoi(std::string(addr.substr(colon + 1)))));
  if (::inet_pton(AF_INET, std::string(addr.substr(0, colon)).c_str(), &sa.sin_addr) != 1) {
    throw Error(fmt::format("testing: bad address {}", addr));
  }
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw Error("testing: socket failed");
  timeval tv{static_cast<time_t>(timeout.count()), 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    ::close(fd);
    throw Error(fmt::format("testing: connect to {} failed", addr));
  }
  std::string request = fmt::format("GET {} HTTP/1.1\r\nHost: {}\r\nConnection: close\r\n\r\n",
                                    path, host.empty() ? addr : host);
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string raw;
  char buf[4096];
  for (;;) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    raw.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  size_t end = raw.find("\r\n\r\n");
  if (!raw.starts_with("HTTP/1.1 ") || end == std::string::npos || raw.size() < 12) {
    throw Error(fmt::format("testing: not an HTTP answer: {}", raw));
  }
  Response r;
  r.status = std::stoi(raw.substr(9, 3));
  r.head = raw.substr(0, end);
  r.body = raw.substr(end + 4);
  return r;
}

}  // namespace vorlo::app::testing
