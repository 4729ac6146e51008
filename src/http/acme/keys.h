// Keys, certificates and signing requests for the certificate authority's protocol: P-256 keys,
// ES256 JSON web signatures, CSRs, the challenge certificate of tls-alpn-01 and reading the
// validity of an issued chain. OpenSSL stays inside keys.cpp.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/time.h"

namespace vorlo::http::acme {

inline constexpr Sentinel kErrKey{"acme: invalid key or certificate"};

// A P-256 private key.
class Key {
 public:
  static Key Generate();
  // Throws kErrKey for anything but a PEM P-256 private key.
  static Key FromPEM(std::string_view pem);
  std::string PEM() const;

  // The public JWK, members in the order of RFC 7638 (so it is also the thumbprint input).
  std::string JWK() const;
  // base64url(SHA-256(JWK())).
  std::string Thumbprint() const;
  // ES256 signature of `data`: r||s, 64 bytes, base64url.
  std::string SignES256(std::string_view data) const;

  // EVP_PKEY*, for the units of this directory.
  void* native() const { return key_.get(); }

 private:
  explicit Key(std::shared_ptr<void> key) : key_(std::move(key)) {}
  std::shared_ptr<void> key_;
};

// A DER certificate signing request for one DNS name, base64url.
std::string MakeCSR(const Key& key, const std::string& domain);

// The self-signed certificate (PEM) that answers a tls-alpn-01 challenge: the name as its
// only subject alternative name and the critical acmeIdentifier extension holding
// SHA-256(key_authorization).
std::string MakeChallengeCertificate(const Key& key, const std::string& domain,
                                     std::string_view key_authorization);

struct ChainInfo {
  Time not_before;
  Time not_after;
};
// Reads the first certificate of a PEM chain; throws kErrKey when it does not parse, does not
// match `key` or does not cover `domain`.
ChainInfo CheckChain(std::string_view chain_pem, const Key& key, const std::string& domain);

}  // namespace vorlo::http::acme
