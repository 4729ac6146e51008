/*
 * Runs an HTTP server on a loopback port that plays the certificate authority for the ACME
 * client's tests. The constructor makes a self-signed CA and starts the serving thread; requests
 * then enter Handle, which answers the directory and nonce paths itself and passes others on to
 * Route once nonce, account and signature have been checked. Route walks an order from pending
 * through ready to valid, validating a challenge or issuing the certificate within the request
 * that asks for it. Nonces, accounts and orders share one non-recursive mutex, and Reply takes it,
 * so handlers must release it before answering.
 */
#include "http/acme/fake_authority_test.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/base64.h"
#include "http/client/client.h"

namespace vorlo::http::acme::testing {
namespace {

using Json = nlohmann::json;

std::string B64(const unsigned char* p, std::size_t n) {
  return Base64Encode(std::span<const uint8_t>(p, n), kBase64RawURL);
}
std::string Unb64(std::string_view s) {
  auto v = Base64Decode(s, kBase64RawURL);
  if (!v) throw std::runtime_error("bad base64url");
  return std::string(v->begin(), v->end());
}

std::string Pem(X509* x) {
  BIO* b = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(b, x);
  char* d = nullptr;
  long n = BIO_get_mem_data(b, &d);
  std::string s(d, static_cast<std::size_t>(n));
  BIO_free(b);
  return s;
}

void RandomSerial(X509* x) {
  unsigned char serial[16];
  RAND_bytes(serial, sizeof serial);
  // BN_bin2bn reads the bytes as an unsigned number. With the top bit clear the DER INTEGER needs
  // no leading zero octet and stays within 16 bytes: a first byte of 0x9c becomes 0x1c.
  serial[0] &= 0x7f;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(x));
  BN_free(bn);
}

// The public key of a JWK, for signature checks.
EVP_PKEY* KeyOfJWK(const Json& jwk) {
  // An uncompressed P-256 point is 0x04, then x, then y: 1 + 32 + 32 = 65 bytes. Bytes that are no
  // point on the curve leave `key` null, and the function throws. The caller frees the returned
  // key.
  std::string point = "\x04" + Unb64(jwk.at("x").get<std::string>()) + Unb64(jwk.at("y").get<std::string>());
  OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
  OSSL_PARAM_BLD_push_utf8_string(bld, OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0);
  OSSL_PARAM_BLD_push_octet_string(bld, OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size());
  OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(bld);
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
  EVP_PKEY* key = nullptr;
  EVP_PKEY_fromdata_init(ctx);
  EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_PUBLIC_KEY, params);
  EVP_PKEY_CTX_free(ctx);
  OSSL_PARAM_free(params);
  OSSL_PARAM_BLD_free(bld);
  if (key == nullptr) throw std::runtime_error("bad jwk");
  return key;
}

bool VerifyES256(const Json& jwk, const std::string& input, const std::string& raw_sig) {
  // A JWS carries an ES256 signature as r and s side by side, 32 bytes each, while
  // EVP_DigestVerify wants it in DER, so the halves are rebuilt into an ECDSA_SIG. The size check
  // has to come first, because the conversion reads exactly 64 bytes.
  if (raw_sig.size() != 64) return false;
  EVP_PKEY* key = KeyOfJWK(jwk);
  ECDSA_SIG* sig = ECDSA_SIG_new();
  ECDSA_SIG_set0(sig, BN_bin2bn(reinterpret_cast<const unsigned char*>(raw_sig.data()), 32, nullptr),
                 BN_bin2bn(reinterpret_cast<const unsigned char*>(raw_sig.data()) + 32, 32, nullptr));
  unsigned char* der = nullptr;
  int der_len = i2d_ECDSA_SIG(sig, &der);
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  bool ok = EVP_DigestVerifyInit(md, nullptr, EVP_sha256(), nullptr, key) == 1 &&
            EVP_DigestVerify(md, der, static_cast<std::size_t>(der_len),
                             reinterpret_cast<const unsigned char*>(input.data()), input.size()) == 1;
  EVP_MD_CTX_free(md);
  OPENSSL_free(der);
  ECDSA_SIG_free(sig);
  EVP_PKEY_free(key);
  return ok;
}

std::string Thumbprint(const Json& jwk) {
  // A JWK thumbprint hashes the required members in alphabetical order without spaces, so the text
  // comes from a fixed pattern. Extra members are left out and a missing one makes at() throw. The
  // 32-byte digest becomes 43 base64url characters.
  std::string canonical = fmt::format(R"({{"crv":"{}","kty":"{}","x":"{}","y":"{}"}})",
                                      jwk.at("crv").get<std::string>(), jwk.at("kty").get<std::string>(),
                                      jwk.at("x").get<std::string>(), jwk.at("y").get<std::string>());
  unsigned char d[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(canonical.data()), canonical.size(), d);
  return B64(d, sizeof d);
}

}  // namespace

struct FakeAuthority::Impl {
  FakeAuthority* owner = nullptr;
  std::shared_ptr<server::Server> server;
  std::thread thread;
  int port = 0;
  EVP_PKEY* ca_key = nullptr;
  X509* ca_cert = nullptr;

  std::mutex mu;
  // Ids start at 1, so the 0 that Route gets from a path without a number never finds an order.
  int next_id = 1;
  std::map<std::string, bool> nonces;  // issued, unused
  std::map<std::string, Json> accounts;  // kid → jwk
  struct Order {
    std::string domain;
    std::string status = "pending";
    std::string authz_status = "pending";
    std::string token;
    // The kid of the account that placed the order; Route answers other accounts as if the order
    // did not exist.
    std::string account;
    std::string cert_pem;
  };
  std::map<int, Order> orders;

  std::string Base() const { return fmt::format("http://127.0.0.1:{}", port); }

  // Call with `mu` held, as this writes `nonces` without locking. 16 random bytes give a
  // 22-character nonce, which stays in the map until a request spends it.
  std::string NewNonce() {
    unsigned char b[16];
    RAND_bytes(b, sizeof b);
    std::string n = B64(b, sizeof b);
    nonces[n] = true;
    return n;
  }

  // Puts a fresh nonce on the answer, errors included, so a client can retry after badNonce
  // without asking /nonce again. The inner scope gives the lock back before the body is written.
  void Reply(server::ResponseWriter& w, int status, const std::string& body,
             const std::string& location = "") {
    {
      std::lock_guard lock(mu);
      w.headers().Set("Replay-Nonce", NewNonce());
    }
    if (!location.empty()) w.headers().Set("Location", location);
    w.headers().Set("Content-Type", "application/json");
    w.WriteHeader(status);
    w.Write(body);
  }

  void Problem(server::ResponseWriter& w, int status, const std::string& type, const std::string& detail) {
    Reply(w, status, Json{{"type", "urn:ietf:params:acme:error:" + type}, {"detail", detail}}.dump());
  }

  // An order and its single authorisation share one id: order 3 has /authz/3, /finalize/3 and,
  // once issued, /cert/3. Callers hold `mu` here, since the order may be the one in the map.
  Json OrderJSON(int id, const Order& o) {
    Json j{{"status", o.status},
           {"identifiers", Json::array({{{"type", "dns"}, {"value", o.domain}}})},
           {"authorizations", Json::array({fmt::format("{}/authz/{}", Base(), id)})},
           {"finalize", fmt::format("{}/finalize/{}", Base(), id)}};
    if (!o.cert_pem.empty()) j["certificate"] = fmt::format("{}/cert/{}", Base(), id);
    return j;
  }

  // Connects to the test's loopback listener whatever the domain is and names the domain in the
  // Host header instead. The body must equal the key authorisation byte for byte, so even a
  // trailing newline fails the challenge.
  bool ValidateHTTP(const Order& o, const std::string& key_auth) {
    client::ClientOptions opt;
    opt.allow_http = true;
    client::Client c(opt);
    client::Response r = c.Do(Context(),
                              {.url = fmt::format("http://127.0.0.1:{}/.well-known/acme-challenge/{}",
                                                  owner->http_port.load(), o.token),
                               .headers = {{"Host", o.domain}}},
                              4096);
    return r.status == 200 && r.body == key_auth;
  }

  // The proof is the certificate presented during the handshake; no application data is exchanged.
  // `ok` runs through the steps, so a failed check skips the later ones and still reaches the
  // shared cleanup, where a null `peer` is allowed.
  bool ValidateTLS(const Order& o, const std::string& key_auth) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(owner->tls_port.load()));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      close(fd);
      return false;
    }
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    // ALPN entries are length-prefixed: the 10 is the length of acme-tls/1, so another name would
    // need another first byte.
    static const unsigned char kAlpn[] = {10, 'a', 'c', 'm', 'e', '-', 't', 'l', 's', '/', '1'};
    SSL_CTX_set_alpn_protos(ctx, kAlpn, sizeof kAlpn);
    SSL* ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    SSL_set_tlsext_host_name(ssl, o.domain.c_str());
    bool ok = SSL_connect(ssl) == 1;
    if (ok) {
      const unsigned char* sel = nullptr;
      unsigned int sel_len = 0;
      SSL_get0_alpn_selected(ssl, &sel, &sel_len);
      ok = std::string_view(reinterpret_cast<const char*>(sel), sel_len) == "acme-tls/1";
    }
    X509* peer = ok ? SSL_get1_peer_certificate(ssl) : nullptr;
    ok = peer != nullptr && X509_check_host(peer, o.domain.data(), o.domain.size(), 0, nullptr) == 1;
    if (ok) {
      ASN1_OBJECT* oid = OBJ_txt2obj("1.3.6.1.5.5.7.1.31", 1);
      int idx = X509_get_ext_by_OBJ(peer, oid, -1);
      ASN1_OBJECT_free(oid);
      X509_EXTENSION* ext = idx >= 0 ? X509_get_ext(peer, idx) : nullptr;
      unsigned char d[SHA256_DIGEST_LENGTH];
      SHA256(reinterpret_cast<const unsigned char*>(key_auth.data()), key_auth.size(), d);
      // The expected value is the DER OCTET STRING of the digest: tag 0x04, length 0x20 and 32
      // bytes, 34 in all. The extension must be critical too, which is how
      // MakeChallengeCertificate creates it.
      std::string want = std::string("\x04\x20", 2) + std::string(reinterpret_cast<char*>(d), sizeof d);
      ok = ext != nullptr && X509_EXTENSION_get_critical(ext) == 1;
      if (ok) {
        ASN1_OCTET_STRING* v = X509_EXTENSION_get_data(ext);
        ok = std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(v)),
                         static_cast<std::size_t>(ASN1_STRING_length(v))) == want;
      }
    }
    X509_free(peer);
    SSL_free(ssl);
    SSL_CTX_free(ctx);
    close(fd);
    ERR_clear_error();
    return ok;
  }

  // Returns the leaf followed by the CA certificate, or an empty string when the CSR does not
  // parse or its signature does not match its own key; Route reports that as badCSR. Subject and
  // public key are copied from the CSR, but the DNS name comes from the order.
  std::string Issue(const std::string& csr_b64, const std::string& domain) {
    std::string der = Unb64(csr_b64);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    X509_REQ* req = d2i_X509_REQ(nullptr, &p, static_cast<long>(der.size()));
    if (req == nullptr) return "";
    EVP_PKEY* pub = X509_REQ_get_pubkey(req);
    bool ok = X509_REQ_verify(req, pub) == 1;
    X509* x = X509_new();
    X509_set_version(x, 2);
    RandomSerial(x);
    X509_gmtime_adj(X509_getm_notBefore(x), 0);
    X509_gmtime_adj(X509_getm_notAfter(x), owner->lifetime_seconds.load());
    X509_set_subject_name(x, X509_REQ_get_subject_name(req));
    X509_set_issuer_name(x, X509_get_subject_name(ca_cert));
    X509_set_pubkey(x, pub);
    std::string san = "DNS:" + domain;
    X509V3_CTX v3;
    X509V3_set_ctx(&v3, ca_cert, x, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &v3, NID_subject_alt_name, san.c_str());
    X509_add_ext(x, ext, -1);
    X509_EXTENSION_free(ext);
    // Signing comes last, because the signature covers the fields and extensions set above.
    X509_sign(x, ca_key, EVP_sha256());
    std::string out = ok ? Pem(x) + Pem(ca_cert) : "";
    X509_free(x);
    EVP_PKEY_free(pub);
    X509_REQ_free(req);
    return out;
  }

  void Handle(server::Request& req, server::ResponseWriter& w) {
    ++owner->requests;
    const std::string& path = req.path();
    if (path == "/dir") {
      int fault = owner->directory_fault.load();
      if (fault == 1) {
        w.headers().Set("Location", "https://elsewhere.example/dir");
        w.WriteHeader(302);
        return;
      }
      if (fault == 2) return Reply(w, 200, "{\"newNonce\": ");
      if (fault == 3) return Reply(w, 200, Json{{"newNonce", Base() + "/nonce"}}.dump());
      return Reply(w, 200,
                   Json{{"newNonce", Base() + "/nonce"},
                        {"newAccount", Base() + "/account"},
                        {"newOrder", Base() + "/order"}}
                       .dump());
    }
    if (path == "/nonce") {
      std::lock_guard lock(mu);
      w.headers().Set("Replay-Nonce", NewNonce());
      w.headers().Set("Cache-Control", "no-store");
      w.WriteHeader(200);
      return;
    }
    if (req.method() != "POST") return Problem(w, 405, "malformed", "POST only");
    if (req.headers().Get("Content-Type") != "application/jose+json") {
      return Problem(w, 415, "malformed", "content type");
    }
    // The JWS.
    Json jws, protected_header;
    std::string payload;
    try {
      jws = Json::parse(req.body().ReadAll());
      protected_header = Json::parse(Unb64(jws.at("protected").get<std::string>()));
      payload = Unb64(jws.at("payload").get<std::string>());
    } catch (const std::exception&) {
      return Problem(w, 400, "malformed", "bad JWS");
    }
    std::string url = protected_header.value("url", "");
    // The signed url must be the one the request arrived at, so a JWS made for /order is refused
    // at /account.
    if (url != Base() + path || protected_header.value("alg", "") != "ES256") {
      return Problem(w, 400, "malformed", "url or alg");
    }
    std::string nonce = protected_header.value("nonce", "");
    Json jwk;
    std::string kid;
    {
      std::lock_guard lock(mu);
      // exchange(false) makes the injected fault fire for a single request. When it does, || skips
      // the erase on the right, so the branch erases the nonce itself; otherwise erase returns 0
      // for an unknown or spent nonce. The nonce is used up here even if the signature check then
      // fails.
      if (owner->bad_nonce_once.exchange(false) || nonces.erase(nonce) == 0) {
        ++owner->bad_nonces_sent;
        nonces.erase(nonce);
        // The gotos leave the block so that the lock_guard releases `mu` before Problem locks it
        // again through Reply.
        goto bad_nonce;
      }
      // Only registration may bring its own key, as no kid exists before it. Other requests name a
      // kid, and the key stored for it checks their signature.
      if (protected_header.contains("jwk")) {
        if (path != "/account") goto malformed;
        jwk = protected_header["jwk"];
      } else {
        kid = protected_header.value("kid", "");
        if (!accounts.contains(kid)) goto unauthorized;
        jwk = accounts[kid];
      }
    }
    // The signature covers the two base64url texts as received, joined by a dot, not their decoded
    // bytes.
    if (!VerifyES256(jwk, jws.at("protected").get<std::string>() + "." + jws.at("payload").get<std::string>(),
                     Unb64(jws.at("signature").get<std::string>()))) {
      return Problem(w, 400, "malformed", "signature");
    }
    return Route(req, w, path, payload, jwk, kid);
  bad_nonce:
    return Problem(w, 400, "badNonce", "stale nonce");
  malformed:
    return Problem(w, 400, "malformed", "jwk outside newAccount");
  unauthorized:
    return Problem(w, 401, "accountDoesNotExist", "unknown kid");
  }

  void Route(server::Request&, server::ResponseWriter& w, const std::string& path,
             const std::string& payload, const Json& jwk, const std::string& kid) {
    // An empty payload is a plain read of a resource and leaves `body` null. With exceptions off,
    // bad JSON gives a discarded value, which is_object() refuses for /account.
    Json body = payload.empty() ? Json() : Json::parse(payload, nullptr, false);
    if (path == "/account") {
      if (!body.is_object() || body.value("termsOfServiceAgreed", false) != true) {
        return Problem(w, 400, "malformed", "terms");
      }
      // The id is derived from the key, so registering the same key again gives the same kid.
      std::string id = Base() + "/acct/" + Thumbprint(jwk);
      {
        std::lock_guard lock(mu);
        accounts[id] = jwk;
      }
      return Reply(w, 201, Json{{"status", "valid"}}.dump(), id);
    }
    if (path == "/order") {
      if (owner->malformed_order) return Reply(w, 201, "[1,2", Base() + "/order/0");
      std::string domain = body.at("identifiers").at(0).at("value").get<std::string>();
      std::lock_guard lock(mu);
      int id = next_id++;
      Order o;
      o.domain = domain;
      o.account = kid;
      unsigned char t[16];
      RAND_bytes(t, sizeof t);
      o.token = B64(t, sizeof t);
      orders[id] = o;
      Json j = OrderJSON(id, o);
      std::string text = j.dump();
      // Reply locks `mu`, which this thread still holds through the lock_guard, so the mutex is
      // released by hand for the call. It is taken again afterwards because the guard unlocks it
      // on leaving the scope.
      mu.unlock();
      Reply(w, 201, text, fmt::format("{}/order/{}", Base(), id));
      mu.lock();
      return;
    }
    int id = 0;
    std::string kind;
    // For /chall/7/http the second slash is at 6, `kind` is chall and `rest` is 7/http; atoi stops
    // at the slash and gives 7, and the suffix turns `kind` into challhttp. A path without a
    // second slash keeps id 0 and ends in the 404 below.
    std::size_t slash = path.find('/', 1);
    if (slash != std::string::npos) {
      kind = path.substr(1, slash - 1);
      std::string rest = path.substr(slash + 1);
      id = std::atoi(rest.c_str());
      if (kind == "chall") kind += rest.substr(rest.find('/') + 1);
    }
    std::unique_lock lock(mu);
    auto it = orders.find(id);
    if (it == orders.end() || it->second.account != kid) {
      lock.unlock();
      return Problem(w, 404, "malformed", "no such object");
    }
    // The reference stays good while the lock is released below: std::map does not move its
    // elements, and no order is ever erased.
    Order& o = it->second;
    std::string thumb = Thumbprint(jwk);
    if (kind == "order") {
      std::string text = OrderJSON(id, o).dump();
      lock.unlock();
      return Reply(w, 200, text);
    }
    if (kind == "authz") {
      Json j{{"status", o.authz_status},
             {"identifier", {{"type", "dns"}, {"value", o.domain}}},
             {"challenges",
              Json::array({{{"type", "http-01"}, {"url", fmt::format("{}/chall/{}/http", Base(), id)},
                            {"token", o.token}, {"status", o.authz_status}},
                           {{"type", "tls-alpn-01"}, {"url", fmt::format("{}/chall/{}/alpn", Base(), id)},
                            {"token", o.token}, {"status", o.authz_status}}})}};
      lock.unlock();
      return Reply(w, 200, j.dump());
    }
    if (kind == "challhttp" || kind == "challalpn") {
      // Validation connects back to the test's listeners, so it works on a copy with `mu`
      // released. The result is stored before the reply, so a poll that follows it finds a final
      // status.
      Order copy = o;
      lock.unlock();
      ++owner->validations;
      std::string key_auth = copy.token + "." + thumb;
      // fail_validation is tested first, so an injected failure counts as a validation but opens
      // no connection.
      bool ok = !owner->fail_validation &&
                (kind == "challhttp" ? ValidateHTTP(copy, key_auth) : ValidateTLS(copy, key_auth));
      lock.lock();
      o.authz_status = ok ? "valid" : "invalid";
      o.status = ok ? "ready" : "invalid";
      lock.unlock();
      return Reply(w, 200, Json{{"type", kind == "challhttp" ? "http-01" : "tls-alpn-01"},
                                {"status", ok ? "valid" : "invalid"}}
                               .dump());
    }
    if (kind == "finalize") {
      if (o.status != "ready") {
        lock.unlock();
        return Problem(w, 403, "orderNotReady", "not ready");
      }
      std::string domain = o.domain;
      lock.unlock();
      // Issue works on the copied domain without the lock. A refused CSR leaves the order ready,
      // so finalize can be tried again.
      std::string pem = Issue(body.value("csr", ""), domain);
      lock.lock();
      if (pem.empty()) {
        lock.unlock();
        return Problem(w, 400, "badCSR", "bad CSR");
      }
      o.cert_pem = pem;
      o.status = "valid";
      std::string text = OrderJSON(id, o).dump();
      lock.unlock();
      return Reply(w, 200, text);
    }
    if (kind == "cert") {
      std::string pem = o.cert_pem;
      lock.unlock();
      w.headers().Set("Content-Type", "application/pem-certificate-chain");
      {
        // The chain goes out as PEM and not through Reply, so the nonce has to be added here.
        std::lock_guard l2(mu);
        w.headers().Set("Replay-Nonce", NewNonce());
      }
      w.WriteHeader(200);
      w.Write(pem);
      return;
    }
    lock.unlock();
    Problem(w, 404, "malformed", "unknown path");
  }
};

FakeAuthority::FakeAuthority() : impl_(std::make_shared<Impl>()) {
  impl_->owner = this;
  impl_->ca_key = EVP_EC_gen("P-256");
  X509* ca = X509_new();
  X509_set_version(ca, 2);
  RandomSerial(ca);
  X509_gmtime_adj(X509_getm_notBefore(ca), -3600);
  X509_gmtime_adj(X509_getm_notAfter(ca), 3650L * 24 * 3600);
  X509_NAME* name = X509_get_subject_name(ca);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Test ACME CA"),
                             -1, -1, 0);
  // An issuer equal to the subject and a signature by its own key make this a root. CA:TRUE lets a
  // verifier accept it as the issuer of the leaves from Issue.
  X509_set_issuer_name(ca, name);
  X509_set_pubkey(ca, impl_->ca_key);
  X509V3_CTX v3;
  X509V3_set_ctx(&v3, ca, ca, nullptr, nullptr, 0);
  X509_EXTENSION* bc = X509V3_EXT_conf_nid(nullptr, &v3, NID_basic_constraints, "critical,CA:TRUE");
  X509_add_ext(ca, bc, -1);
  X509_EXTENSION_free(bc);
  X509_sign(ca, impl_->ca_key, EVP_sha256());
  impl_->ca_cert = ca;
  ca_pem_ = Pem(ca);

  std::shared_ptr<Impl> impl = impl_;
  impl->server = std::make_shared<server::Server>(
      [impl](const Context&, server::Request& req, server::ResponseWriter& w) { impl->Handle(req, w); },
      server::Options{});
  auto listener = server::Listener::Listen("127.0.0.1:0");
  // The system picks a free port for the 0 above. It is stored before the thread starts, because
  // Base() puts it into the URLs that handlers send and directory_url() returns.
  impl->port = listener->port();
  impl->thread = std::thread([impl, l = std::move(listener)]() mutable {
    try {
      impl->server->Serve(std::move(l));
    } catch (const std::exception&) {
    }
  });
}

FakeAuthority::~FakeAuthority() {
  // Close comes first because the thread sits in Serve; join then waits for Serve to return before
  // the server, the CA certificate and its key are released.
  impl_->server->Close();
  impl_->thread.join();
  impl_->server.reset();  // its handler holds impl_: break the cycle
  X509_free(impl_->ca_cert);
  EVP_PKEY_free(impl_->ca_key);
}

std::string FakeAuthority::directory_url() const { return impl_->Base() + "/dir"; }

}  // namespace vorlo::http::acme::testing
