/*
 * Runs one OpenSSL digest context through its life: the constructor starts it, Update feeds it
 * piece by piece, and HexDigest closes it and returns the text.
 */
#include "crypto/sha256.h"

#include <array>
#include <cstdint>

#include <openssl/evp.h>

#include "base/error.h"
#include "base/hex.h"

namespace vorlo::crypto {

struct SHA256Hasher::Impl {
  EVP_MD_CTX* ctx = nullptr;
};

SHA256Hasher::SHA256Hasher() : impl_(std::make_unique<Impl>()) {
  impl_->ctx = EVP_MD_CTX_new();
  if (impl_->ctx == nullptr || EVP_DigestInit_ex(impl_->ctx, EVP_sha256(), nullptr) != 1) {
    // The destructor does not run when the constructor throws, so the context is released here;
    // EVP_MD_CTX_free accepts null, which covers a failed allocation.
    EVP_MD_CTX_free(impl_->ctx);
    throw Panic("crypto: sha256: init failed");
  }
}

SHA256Hasher::~SHA256Hasher() { EVP_MD_CTX_free(impl_->ctx); }

void SHA256Hasher::Update(std::string_view data) {
  if (data.empty()) return;
  if (EVP_DigestUpdate(impl_->ctx, data.data(), data.size()) != 1) {
    throw Panic("crypto: sha256: update failed");
  }
}

std::string SHA256Hasher::HexDigest() {
  std::array<uint8_t, 32> out{};
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(impl_->ctx, out.data(), &len) != 1) {
    throw Panic("crypto: sha256: final failed");
  }
  return HexEncode(out);
}

}  // namespace vorlo::crypto
