// The one seam between the webhook deliverer and the network: the egress client that checks
// and sends outgoing calls. Production binds it to the egress client of http/client
// (ClientEgress); tests hand in a recording fake.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "http/client/client.h"

namespace vorlo::webhook {

struct PostRequest {
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  Duration timeout{};
  size_t excerpt_limit = 0;  // bytes of the response body kept
};
struct PostResponse {
  int status = 0;
  std::string excerpt;
};

// The egress client: posts under the policy (connect-time address check, no redirects, no
// proxy). Throws on a transport or policy error; any HTTP answer is a response.
class Egress {
 public:
  virtual ~Egress() = default;
  virtual PostResponse PostJSON(const Context& ctx, const PostRequest& request) = 0;
  // The error text made safe to store: no control characters, valid UTF-8, at most `max`
  // bytes.
  virtual std::string Sanitize(std::string_view text, size_t max) const = 0;
};

// The egress client of http/client under one policy: the URL is checked before each post and
// every address when connecting.
class ClientEgress final : public Egress {
 public:
  // `lookup` empty: the system resolver.
  ClientEgress(http::client::EgressPolicy policy, Duration timeout,
               http::client::LookupFunc lookup = {});
  PostResponse PostJSON(const Context& ctx, const PostRequest& request) override;
  std::string Sanitize(std::string_view text, size_t max) const override;

 private:
  http::client::Egress egress_;
};

// The policy of webhook endpoints: plain http and private targets only when the configuration
// allows private targets, both together.
inline http::client::EgressPolicy WebhookPolicy(bool allow_private) {
  return http::client::EgressPolicy{allow_private, allow_private};
}

}  // namespace vorlo::webhook
