// The certificate authority's protocol (RFC 8555): account registration with the terms
// accepted, orders for one DNS name, authorisations solved by http-01 or tls-alpn-01,
// finalisation with a CSR and the chain download. Requests are ES256-signed with the account
// key; every answer's Replay-Nonce is kept for the next request, and a badNonce refusal is
// retried once with the fresh nonce.
//
// The directory URL is the system's own, not a tenant's: requests go through the HTTP client
// wrapper without the egress address check, never through a proxy, and never follow a
// redirect (a redirected request fails the order).
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "http/acme/keys.h"
#include "http/client/client.h"

namespace vorlo::http::acme {

inline constexpr Sentinel kErrACME{"acme: request failed"};
inline constexpr char kLetsEncryptDirectory[] = "https://acme-v02.api.letsencrypt.org/directory";

// Makes a challenge answerable while the authority validates it.
class Solver {
 public:
  virtual ~Solver() = default;
  // The challenge types this solver can answer, preferred first ("tls-alpn-01", "http-01").
  virtual std::vector<std::string> Types() const = 0;
  virtual void Present(const std::string& domain, const std::string& type, const std::string& token,
                       const std::string& key_authorization) = 0;
  virtual void CleanUp(const std::string& domain, const std::string& type,
                       const std::string& token) = 0;
};

struct ClientOptions {
  std::string directory_url = kLetsEncryptDirectory;
  // Trust roots of the authority (PEM); empty: the system's.
  std::string ca_pem;
  // Plain-HTTP directories, for a test authority on loopback.
  bool allow_http = false;
  std::chrono::milliseconds request_timeout{std::chrono::seconds(30)};
  // Longest wait for an authorisation or an order to leave "pending"/"processing".
  std::chrono::milliseconds poll_limit{std::chrono::minutes(2)};
};

class Client {
 public:
  Client(ClientOptions options, Key account_key);

  // token "." thumbprint of the account key.
  std::string KeyAuthorization(const std::string& token) const;

  // Registers (or finds) the account, orders a certificate for `domain` on `cert_key`,
  // solves its authorisations and returns the PEM chain. Throws kErrACME.
  std::string Obtain(const Context& ctx, const std::string& domain, const Key& cert_key,
                     Solver& solver);

 private:
  struct Answer {
    int status = 0;
    std::string location;
    std::string body;
    std::string content_type;
    std::string retry_after;
  };
  void Discover(const Context& ctx);
  std::string Nonce(const Context& ctx);
  void KeepNonce(const client::Response& r);
  Answer Post(const Context& ctx, const std::string& url, const std::optional<std::string>& payload,
              bool use_jwk = false);
  void Register(const Context& ctx);
  void Authorize(const Context& ctx, const std::string& domain, const std::string& authz_url,
                 Solver& solver);
  std::string PollUntil(const Context& ctx, const std::string& url, const std::string& wanted,
                        const std::string& what);

  ClientOptions options_;
  Key key_;
  std::unique_ptr<client::Client> http_;
  std::mutex mu_;  // one order at a time per account: nonces and registration are shared
  std::string new_nonce_url_, new_account_url_, new_order_url_;
  std::string kid_;
  std::vector<std::string> nonces_;
};

}  // namespace vorlo::http::acme
