/*
 * Signs a list of fields and checks a signature by signing again. The check builds the text it
 * expects with SignLink itself, so key derivation, joining and encoding cannot drift apart between
 * the two.
 */
#include "crypto/linksign.h"

#include <openssl/crypto.h>

#include <vector>

#include "base/base64.h"
#include "crypto/keyring.h"
#include "crypto/secret.h"

namespace vorlo::crypto {

std::string SignLink(const KeyRing& keys, std::string_view purpose,
                     std::initializer_list<std::string_view> fields) {
  std::vector<uint8_t> key = keys.Derive(purpose, 32);
  std::string message;
  bool first = true;
  for (std::string_view f : fields) {
    if (!first) message += '|';
    message += f;
    first = false;
  }
  auto mac = HmacSHA256(std::span<const uint8_t>(key),
                        std::span<const uint8_t>(
                            reinterpret_cast<const uint8_t*>(message.data()), message.size()));
  return Base64Encode(std::span<const uint8_t>(mac), kBase64RawURL);
}

bool LinkSignatureValid(const KeyRing& keys, std::string_view purpose,
                        std::initializer_list<std::string_view> fields, std::string_view sig) {
  std::string want = SignLink(keys, purpose, fields);
  // The size check keeps CRYPTO_memcmp, which reads want.size() bytes from both sides, inside
  // `sig`; a `sig` of 42 characters is refused here.
  if (sig.empty() || sig.size() != want.size()) return false;
  return CRYPTO_memcmp(want.data(), sig.data(), want.size()) == 0;
}

}  // namespace vorlo::crypto
