/*
 * Makes and checks the key material of the ACME client through OpenSSL: account and certificate
 * keys, ES256 signatures, the CSR, the tls-alpn-01 challenge certificate and the check of an
 * issued chain. A Key holds a shared EVP_PKEY, which the functions here borrow through Pkey and do
 * not free. Generate and FromPEM yield P-256 keys only, and the fixed 32-byte sizes in JWK and
 * SignES256 rely on that. Failures are thrown as errors that KeyError builds.
 */
#include "http/acme/keys.h"

#include <openssl/bio.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstring>
#include <ctime>
#include <vector>

#include <fmt/format.h>

#include "base/base64.h"

namespace vorlo::http::acme {
namespace {

Error KeyError(std::string_view what) {
  // Reports the oldest queued OpenSSL error and clears the rest, so that a later failure does not
  // pick up leftovers. With an empty queue, as after a curve name mismatch, the text is `what`
  // alone.
  unsigned long e = ERR_get_error();
  char buf[256] = "";
  if (e != 0) ERR_error_string_n(e, buf, sizeof buf);
  ERR_clear_error();
  return errors::Detail(Error(kErrKey), buf[0] != '\0' ? fmt::format("{}: {}", what, buf)
                                                       : std::string(what));
}

EVP_PKEY* Pkey(const Key& k) { return static_cast<EVP_PKEY*>(k.native()); }

// F is part of the type, so the deleter holds no state. F must return void, which is why BIO goes
// with BIO_free_all and not BIO_free.
template <class T, void (*F)(T*)>
struct Free {
  void operator()(T* p) const { F(p); }
};
using BioPtr = std::unique_ptr<BIO, Free<BIO, BIO_free_all>>;
using X509Ptr = std::unique_ptr<X509, Free<X509, X509_free>>;
using ReqPtr = std::unique_ptr<X509_REQ, Free<X509_REQ, X509_REQ_free>>;
using ExtPtr = std::unique_ptr<X509_EXTENSION, Free<X509_EXTENSION, X509_EXTENSION_free>>;
using SigPtr = std::unique_ptr<ECDSA_SIG, Free<ECDSA_SIG, ECDSA_SIG_free>>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, Free<EVP_MD_CTX, EVP_MD_CTX_free>>;
using ObjPtr = std::unique_ptr<ASN1_OBJECT, Free<ASN1_OBJECT, ASN1_OBJECT_free>>;
using OctetPtr = std::unique_ptr<ASN1_OCTET_STRING, Free<ASN1_OCTET_STRING, ASN1_OCTET_STRING_free>>;

std::shared_ptr<void> Own(EVP_PKEY* k) {
  return std::shared_ptr<void>(k, [](void* p) { EVP_PKEY_free(static_cast<EVP_PKEY*>(p)); });
}

std::string B64(const unsigned char* data, std::size_t n) {
  return Base64Encode(std::span<const uint8_t>(data, n), kBase64RawURL);
}

std::string BioText(BIO* bio) {
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<std::size_t>(n));
}

Time FromASN1(const ASN1_TIME* t) {
  std::tm tm{};
  if (ASN1_TIME_to_tm(t, &tm) != 1) throw KeyError("certificate time");
  // ASN.1 times are UTC, so timegm is needed; mktime would shift the result by the local time
  // zone.
  return std::chrono::time_point_cast<std::chrono::microseconds>(
      std::chrono::system_clock::from_time_t(timegm(&tm)));
}

// Adds to `cert` when there is one and otherwise to `exts`, so a caller passes one of the two.
// X509_add_ext stores a copy and `ext` still frees its own; the stack keeps the pointer itself,
// hence the release().
void AddSAN(X509V3_CTX* ctx, STACK_OF(X509_EXTENSION) * exts, X509* cert, const std::string& domain) {
  std::string san = "DNS:" + domain;
  ExtPtr ext(X509V3_EXT_conf_nid(nullptr, ctx, NID_subject_alt_name, san.c_str()));
  if (!ext) throw KeyError("subject alternative name");
  if (cert != nullptr) {
    X509_add_ext(cert, ext.get(), -1);
  } else {
    sk_X509_EXTENSION_push(exts, ext.release());
  }
}

}  // namespace

Key Key::Generate() {
  EVP_PKEY* k = EVP_EC_gen("P-256");
  if (k == nullptr) throw KeyError("generate");
  return Key(Own(k));
}

Key Key::FromPEM(std::string_view pem) {
  BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  EVP_PKEY* k = PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr);
  if (k == nullptr) throw KeyError("private key");
  // Ownership is taken before the curve check, so the key is freed when that check throws.
  // prime256v1 is OpenSSL's name for P-256.
  Key key(Own(k));
  char group[32] = "";
  std::size_t len = 0;
  if (EVP_PKEY_get_base_id(k) != EVP_PKEY_EC ||
      EVP_PKEY_get_utf8_string_param(k, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group, &len) != 1 ||
      std::strcmp(group, "prime256v1") != 0) {
    throw KeyError("not a P-256 key");
  }
  return key;
}

std::string Key::PEM() const {
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (PEM_write_bio_PrivateKey(bio.get(), Pkey(*this), nullptr, nullptr, 0, nullptr, nullptr) != 1) {
    throw KeyError("write key");
  }
  return BioText(bio.get());
}

std::string Key::JWK() const {
  unsigned char point[65];
  std::size_t len = 0;
  if (EVP_PKEY_get_octet_string_param(Pkey(*this), OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point,
                                      &len) != 1 ||
      len != 65 || point[0] != 0x04) {
    throw KeyError("public key");
  }
  // Thumbprint hashes this exact text, so the members must stay in alphabetical order without
  // spaces; a change here changes the key authorisation too.
  return fmt::format(R"({{"crv":"P-256","kty":"EC","x":"{}","y":"{}"}})", B64(point + 1, 32),
                     B64(point + 33, 32));
}

std::string Key::Thumbprint() const {
  std::string jwk = JWK();
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(jwk.data()), jwk.size(), digest);
  return B64(digest, sizeof digest);
}

std::string Key::SignES256(std::string_view data) const {
  MdCtxPtr md(EVP_MD_CTX_new());
  std::size_t len = 0;
  // The call with a null buffer only reports the largest DER size, 72 bytes for P-256. The second
  // call signs and sets `len` to the real size, often 70 or 71, so the parsing below goes by `len`
  // and not by der.size().
  if (EVP_DigestSignInit(md.get(), nullptr, EVP_sha256(), nullptr, Pkey(*this)) != 1 ||
      EVP_DigestSign(md.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(data.data()),
                     data.size()) != 1) {
    throw KeyError("sign");
  }
  std::vector<unsigned char> der(len);
  if (EVP_DigestSign(md.get(), der.data(), &len, reinterpret_cast<const unsigned char*>(data.data()),
                     data.size()) != 1) {
    throw KeyError("sign");
  }
  const unsigned char* p = der.data();
  SigPtr sig(d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(len)));
  if (!sig) throw KeyError("signature");
  unsigned char raw[64];
  // JWS wants r and s at 32 bytes each. BN_bn2binpad fills a shorter number with zeros on the
  // left: a 31-byte r gets one zero byte, without which s would start in the wrong place.
  if (BN_bn2binpad(ECDSA_SIG_get0_r(sig.get()), raw, 32) != 32 ||
      BN_bn2binpad(ECDSA_SIG_get0_s(sig.get()), raw + 32, 32) != 32) {
    throw KeyError("signature");
  }
  return B64(raw, sizeof raw);
}

std::string MakeCSR(const Key& key, const std::string& domain) {
  ReqPtr req(X509_REQ_new());
  X509_REQ_set_version(req.get(), 0);
  X509_NAME* name = X509_REQ_get_subject_name(req.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(domain.c_str()), -1, -1, 0);
  X509_REQ_set_pubkey(req.get(), Pkey(key));
  STACK_OF(X509_EXTENSION)* exts = sk_X509_EXTENSION_new_null();
  AddSAN(nullptr, exts, nullptr, domain);
  // The stack is encoded into the request here, so it can be freed with its elements right after.
  // This has to precede signing, which covers the extensions.
  X509_REQ_add_extensions(req.get(), exts);
  sk_X509_EXTENSION_pop_free(exts, X509_EXTENSION_free);
  if (X509_REQ_sign(req.get(), Pkey(key), EVP_sha256()) <= 0) throw KeyError("sign CSR");
  unsigned char* der = nullptr;
  int n = i2d_X509_REQ(req.get(), &der);
  if (n <= 0) throw KeyError("encode CSR");
  std::string out = B64(der, static_cast<std::size_t>(n));
  OPENSSL_free(der);
  return out;
}

std::string MakeChallengeCertificate(const Key& key, const std::string& domain,
                                     std::string_view key_authorization) {
  X509Ptr cert(X509_new());
  X509_set_version(cert.get(), 2);
  unsigned char serial[16];
  RAND_bytes(serial, sizeof serial);
  serial[0] &= 0x7f;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
  BN_free(bn);
  // Only the authority's validation looks at this certificate, within minutes of its making.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -24 * 3600);
  // With the start set a day back, the window spans eight days, and a validator whose clock runs
  // somewhat behind still finds the certificate valid.
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7 * 24 * 3600);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(domain.c_str()), -1, -1, 0);
  X509_set_issuer_name(cert.get(), name);
  X509_set_pubkey(cert.get(), Pkey(key));
  X509V3_CTX ctx;
  X509V3_set_ctx(&ctx, cert.get(), cert.get(), nullptr, nullptr, 0);
  AddSAN(&ctx, nullptr, cert.get(), domain);

  // id-pe-acmeIdentifier: its value is the DER OCTET STRING of the 32-byte digest.
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(key_authorization.data()), key_authorization.size(),
         digest);
  // ASN1_OCTET_STRING_set below wraps these 34 bytes once more, as an extension's value is an
  // octet string itself. Passing the bare digest would lose the inner tag and length that a
  // validator compares.
  unsigned char der[2 + SHA256_DIGEST_LENGTH] = {0x04, SHA256_DIGEST_LENGTH};
  std::memcpy(der + 2, digest, sizeof digest);
  ObjPtr oid(OBJ_txt2obj("1.3.6.1.5.5.7.1.31", 1));
  OctetPtr value(ASN1_OCTET_STRING_new());
  ASN1_OCTET_STRING_set(value.get(), der, sizeof der);
  // The 1 marks the extension critical, which tls-alpn-01 validation requires.
  ExtPtr ext(X509_EXTENSION_create_by_OBJ(nullptr, oid.get(), 1, value.get()));
  if (!ext || X509_add_ext(cert.get(), ext.get(), -1) != 1) throw KeyError("acmeIdentifier");
  if (X509_sign(cert.get(), Pkey(key), EVP_sha256()) <= 0) throw KeyError("sign certificate");
  BioPtr bio(BIO_new(BIO_s_mem()));
  PEM_write_bio_X509(bio.get(), cert.get());
  return BioText(bio.get());
}

// Reads only the first certificate of the PEM, so the leaf has to come first. It must match the
// private key and cover the domain before its validity times are returned; a time that cannot be
// parsed throws as well.
ChainInfo CheckChain(std::string_view chain_pem, const Key& key, const std::string& domain) {
  BioPtr bio(BIO_new_mem_buf(chain_pem.data(), static_cast<int>(chain_pem.size())));
  X509Ptr leaf(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
  if (!leaf) throw KeyError("certificate chain");
  if (X509_check_private_key(leaf.get(), Pkey(key)) != 1) throw KeyError("certificate key mismatch");
  if (X509_check_host(leaf.get(), domain.data(), domain.size(), 0, nullptr) != 1) {
    throw KeyError("certificate does not cover " + domain);
  }
  return {FromASN1(X509_get0_notBefore(leaf.get())), FromASN1(X509_get0_notAfter(leaf.get()))};
}

}  // namespace vorlo::http::acme
