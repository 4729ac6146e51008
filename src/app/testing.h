// Test support for code that starts the server: a plain HTTP/1.1 GET over loopback.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace vorlo::app::testing {

struct Response {
  int status = 0;
  std::string head;  // the status line and header fields as received
  std::string body;
};

// Sends "GET <path>" with "Connection: close" to `addr` ("127.0.0.1:port") and reads the whole
// answer. `host` is the Host header (the address when empty). Throws when the connection fails
// or the answer is not HTTP; gives up after `timeout`.
Response Get(std::string_view addr, std::string_view path, std::string_view host = {},
             std::chrono::seconds timeout = std::chrono::seconds(10));

}  // namespace vorlo::app::testing
