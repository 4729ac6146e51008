// Test support for code that starts the server: one HTTP/1.1 exchange over loopback.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorlo::app::testing {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct Response {
  int status = 0;
  std::string head;    // the status line and header fields as received
  HeaderList headers;  // the header fields, names in lower case
  std::string body;    // de-chunked when the answer came in chunks

  // The first field of that name (any case), or "" when there is none.
  std::string Header(std::string_view name) const;
};

// Sends one request with "Connection: close" to `addr` ("127.0.0.1:port") and reads the whole
// answer. A body goes with its Content-Length. Throws when the connection fails or the answer is
// not HTTP; gives up after `timeout`.
Response Do(std::string_view addr, std::string_view method, std::string_view path,
            const HeaderList& headers = {}, std::string_view body = {},
            std::chrono::seconds timeout = std::chrono::seconds(30));

// A GET with `host` as the Host header (the address when empty).
Response Get(std::string_view addr, std::string_view path, std::string_view host = {},
             std::chrono::seconds timeout = std::chrono::seconds(10));

}  // namespace vorlo::app::testing
