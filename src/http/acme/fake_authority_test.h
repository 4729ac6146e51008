// A small certificate authority speaking the ACME protocol on loopback, for tests: it checks
// every JWS signature and nonce, validates http-01 and tls-alpn-01 by connecting to the
// test's own listeners, and issues certificates from a CA of its own.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "http/server/server.h"

namespace vorlo::http::acme::testing {

class FakeAuthority {
 public:
  FakeAuthority();
  ~FakeAuthority();

  std::string directory_url() const;
  // The CA certificate (PEM): the trust root of issued chains.
  const std::string& ca_pem() const { return ca_pem_; }

  // Where validation connects (the names all resolve to 127.0.0.1 here).
  std::atomic<int> http_port{0};
  std::atomic<int> tls_port{0};
  // Lifetime of issued certificates.
  std::atomic<int> lifetime_seconds{90 * 24 * 3600};
  // Faults to inject.
  std::atomic<bool> bad_nonce_once{false};
  std::atomic<bool> fail_validation{false};
  std::atomic<int> directory_fault{0};  // 1: redirect, 2: malformed JSON, 3: members missing
  std::atomic<bool> malformed_order{false};

  // Every request received.
  std::atomic<int> requests{0};
  std::atomic<int> validations{0};
  std::atomic<int> bad_nonces_sent{0};

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
  std::string ca_pem_;
};

}  // namespace vorlo::http::acme::testing
