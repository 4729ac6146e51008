// Outgoing HTTP: the one libcurl wrapper of the system.
//
// Calls to addresses that tenants or outside parties choose (webhook endpoints, polled
// sensors, a custom payment API) go through an egress Client: its URLs pass CheckURL, and
// every address it connects to passes CheckAddr, at connect time, for every candidate of a
// host name, so a name that resolves to a private address is refused as well. Callers with a
// URL fixed by the system itself (the certificate authority's directory) build a Client
// without the address check (ClientOptions::address_check left empty).
//
// A Client never follows redirects (a 3xx answer reaches the caller unchanged), never uses a
// proxy, and gives up connecting (TCP and TLS) after the connect timeout.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/netip.h"
#include "base/url.h"

namespace vorlo::http::client {

inline constexpr Sentinel kErrDestinationURL{"event: destination URL not allowed"};
inline constexpr Sentinel kErrDestinationAddress{"event: destination address not allowed"};
// A transfer that failed without an answer: connection, TLS, timeout, cancellation.
inline constexpr Sentinel kErrTransport{"http client: transfer failed"};

struct EgressPolicy {
  // Addresses in the blocked networks and the host names "localhost" are allowed.
  bool allow_private = false;
  // Plain "http" URLs are allowed besides "https".
  bool allow_http = false;
};

// The blocked networks, parsed once.
const std::vector<IPPrefix>& BlockedPrefixes();

// Throws kErrDestinationAddress when the policy refuses the address.
void CheckAddr(const EgressPolicy& policy, const IPAddr& addr);
// Throws kErrDestinationURL (or kErrDestinationAddress for an address or "localhost") when
// the policy refuses the URL; a host name passes, its addresses are checked when connecting.
void CheckURL(const EgressPolicy& policy, const URL* url);

// Resolves a host name to its addresses (IPv4 and IPv6); throws on failure.
using LookupFunc = std::function<std::vector<IPAddr>(const Context&, const std::string& host)>;
// The system resolver.
std::vector<IPAddr> SystemLookup(const Context& ctx, const std::string& host);

// Throws when the address must not be connected to.
using AddressCheck = std::function<void(const IPAddr&)>;

struct ClientOptions {
  // The whole exchange, connect to last body byte; the context's deadline applies as well.
  std::chrono::milliseconds timeout{std::chrono::seconds(10)};
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(5)};
  // Applied to every candidate address before it is connected to; empty: no check.
  AddressCheck address_check;
  // Used for host names when address_check is set; empty: SystemLookup.
  LookupFunc lookup;
  // Accept plain "http" URLs (the URL policy is the caller's; this only limits what libcurl
  // may speak).
  bool allow_http = false;
  // Extra trust roots (PEM) replacing the system's; empty: the system's store.
  std::string ca_pem;
};

struct Header {
  std::string name;
  std::string value;
};

struct Request {
  std::string method = "GET";
  std::string url;
  std::vector<Header> headers;
  std::string body;
};

struct Response {
  int status = 0;
  std::vector<Header> headers;  // of the final answer, names as sent
  std::string body;             // at most the limit given
  bool truncated = false;       // the body was longer than the limit

  // The first value of a header, compared case-insensitively, or empty.
  std::string Get(std::string_view name) const;
  // Every value of a header.
  std::vector<std::string> Values(std::string_view name) const;
};

class Client {
 public:
  explicit Client(ClientOptions options);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Sends the request and reads at most `limit` bytes of the answer's body, then discards at
  // most 64 KiB more. Throws kErrDestinationAddress when no allowed address is left,
  // kErrTransport (wrapping the context's error when it ended the call) for other failures.
  Response Do(const Context& ctx, const Request& request, std::size_t limit) const;

  const ClientOptions& options() const { return options_; }

 private:
  ClientOptions options_;
};

// A policy and the client built for it; shared by every thread of its user.
class Egress {
 public:
  Egress(EgressPolicy policy, std::chrono::milliseconds timeout, LookupFunc lookup = {});
  const EgressPolicy& policy() const { return policy_; }
  const Client& client() const { return *client_; }

 private:
  EgressPolicy policy_;
  std::unique_ptr<Client> client_;
};

// An egress client: connect timeout 5 s, CheckAddr on every address connected to.
std::unique_ptr<Client> NewEgressClient(bool allow_private, bool allow_http,
                                        std::chrono::milliseconds timeout, LookupFunc lookup);

struct PostResult {
  int status = 0;
  std::string excerpt;
};

// POSTs a JSON body to a URL that the policy allows; the headers replace "Content-Type:
// application/json" and each other under their canonical names. Returns the status and the
// sanitised first `limit` bytes of the answer. Throws the refusal or the transport error.
PostResult PostJSON(const Egress& egress, const Context& ctx, std::string_view url,
                    const std::vector<std::pair<std::string, std::string>>& headers,
                    std::string_view body, std::size_t limit);

// Valid UTF-8 of at most `max` bytes: invalid bytes become "?", control characters other
// than line feed and tab a blank; stops before the first character that does not fit.
std::string Sanitize(std::string_view bytes, std::size_t max);

// "content-type" → "Content-Type", as HTTP/1.1 writes header names.
std::string CanonicalHeaderName(std::string_view name);

}  // namespace vorlo::http::client
