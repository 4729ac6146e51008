/*
 * Speaks enough HTTP/1.1 over an IPv4 socket to send one request and take its answer apart. Get
 * builds a header list and passes it to Do, which connects, writes the request, reads until the
 * connection ends, and splits the bytes into status, fields and body. A chunked body is decoded as
 * the last step. Each call opens its own connection, so nothing is shared between calls.
 */
#include "app/testing.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>

#include <fmt/format.h>

#include "base/error.h"
#include "base/utf8.h"

namespace vorlo::app::testing {
namespace {

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // The casts matter: std::tolower is undefined for negative values other than EOF, which a
    // plain char can hold.
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// The body of a chunked answer, without its chunk sizes and trailer.
std::string Dechunk(std::string_view raw) {
  std::string out;
  for (;;) {
    size_t eol = raw.find("\r\n");
    if (eol == std::string_view::npos) throw Error("testing: truncated chunked body");
    // Sizes are hexadecimal, and stoul stops at the first other character, so a chunk extension is
    // ignored. For "5\r\nhello\r\n0\r\n\r\n", n is 5, "hello" is appended, the next size is 0 and
    // the loop returns.
    size_t n = std::stoul(std::string(raw.substr(0, eol)), nullptr, 16);
    raw.remove_prefix(eol + 2);
    if (n == 0) return out;
    if (raw.size() < n + 2) throw Error("testing: truncated chunk");
    out.append(raw.substr(0, n));
    raw.remove_prefix(n + 2);
  }
}

}  // namespace

std::string Response::Header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (SameName(k, name)) return v;
  }
  return "";
}

Response Do(std::string_view addr, std::string_view method, std::string_view path,
            const HeaderList& headers, std::string_view body, std::chrono::seconds timeout) {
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
  bool has_host = false;
  std::string request = fmt::format("{} {} HTTP/1.1\r\nConnection: close\r\n", method, path);
  for (const auto& [k, v] : headers) {
    has_host = has_host || SameName(k, "Host");
    request += fmt::format("{}: {}\r\n", k, v);
  }
  if (!has_host) request += fmt::format("Host: {}\r\n", addr);
  // These three methods state a length even for an empty body, so the server reads
  // "Content-Length: 0" instead of finding no length at all.
  if (!body.empty() || method == "POST" || method == "PUT" || method == "PATCH") {
    request += fmt::format("Content-Length: {}\r\n", body.size());
  }
  request += "\r\n";
  request += body;
  for (size_t sent = 0; sent < request.size();) {
    // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would end
    // the process. After an error the answer is still read, since a server may reply before taking
    // the whole body.
    ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  std::string raw;
  char buf[16384];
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
  // "HTTP/1.1 " is nine bytes long, so in "HTTP/1.1 200 OK" the digits sit at index 9 to 11, which
  // the 12-byte check above guarantees.
  r.status = std::stoi(raw.substr(9, 3));
  r.head = raw.substr(0, end);
  std::string_view fields(r.head);
  fields.remove_prefix(std::min(fields.size(), fields.find("\r\n") + 2));
  while (!fields.empty()) {
    size_t eol = fields.find("\r\n");
    std::string_view line = fields.substr(0, eol);
    fields.remove_prefix(eol == std::string_view::npos ? fields.size() : eol + 2);
    size_t c = line.find(':');
    if (c == std::string_view::npos) continue;
    r.headers.emplace_back(LowerASCII(std::string(line.substr(0, c))),
                           std::string(TrimSpace(line.substr(c + 1))));
  }
  r.body = raw.substr(end + 4);
  // Without the field Header returns "", which does not match, and the body stays as received.
  if (SameName(r.Header("Transfer-Encoding"), "chunked")) r.body = Dechunk(r.body);
  return r;
}

Response Get(std::string_view addr, std::string_view path, std::string_view host,
             std::chrono::seconds timeout) {
  HeaderList h;
  if (!host.empty()) h.emplace_back("Host", std::string(host));
  return Do(addr, "GET", path, h, {}, timeout);
}

}  // namespace vorlo::app::testing
