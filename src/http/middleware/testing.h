// A real HTTP listener on 127.0.0.1 with a free port and a small blocking client, for tests of
// middleware and routers that must see what crosses the socket. Not for production use.
#pragma once

#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "http/server/server.h"

namespace vorlo::http::middleware {

class TestServer {
 public:
  struct Response {
    int status = 0;  // 0 when the connection ended without an answer
    server::Headers headers;
    std::string body;
  };
  using HeaderList = std::vector<std::pair<std::string, std::string>>;

  // Serves `handler` with `options` (listener tag, logger, …) until destroyed.
  explicit TestServer(server::Handler handler, server::Options options = {});
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  int port() const { return port_; }

  // One request on a fresh connection. A Host header is added unless `headers` has one; a
  // Content-Length is sent for a non-empty body unless `headers` sets Transfer-Encoding.
  Response Do(std::string_view method, std::string_view target, const HeaderList& headers = {},
              std::string_view body = {}) const;

 private:
  std::unique_ptr<server::Server> server_;
  std::thread thread_;
  int port_ = 0;
};

}  // namespace vorlo::http::middleware
