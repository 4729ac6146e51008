/*
 * Seals and opens text with AES-256-GCM and derives further keys with HKDF, from one ordered list
 * of keys. ParseKeyRing decodes the list, and BuildKey gives each key its id and two cipher
 * contexts with the key already set; the list is then held through a pointer to const. Encrypt and
 * Decrypt work on a copy of the chosen context, so concurrent calls share no changing cipher
 * state. Order matters: the front key seals and the back key feeds DeriveStable, while Decrypt
 * picks a key by the id in the text.
 */
#include "crypto/keyring.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <array>
#include <cctype>
#include <optional>

#include <fmt/format.h>

#include "base/base64.h"
#include "base/hex.h"
#include "crypto/openssl_util.h"
#include "crypto/secret.h"

namespace vorlo::crypto {
namespace {

using internal::Bytes;
using internal::OpenSSLError;

constexpr size_t kKeySize = 32;
// This is OpenSSL's default IV length for GCM, so no call sets it; another size would have to be
// set on the context before the nonce is given.
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;
constexpr std::string_view kVersion = "v1";
// HKDF yields at most 255 blocks of the hash length, 32 bytes for SHA-256: 8160 bytes.
constexpr int kMaxDerived = 255 * 32;

struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

struct CipherFree {
  void operator()(EVP_CIPHER* c) const { EVP_CIPHER_free(c); }
};

// For OpenSSL failures that do not come from the input. It never returns, so callers go on to use
// their contexts without a further check.
[[noreturn]] void Fatal(std::string_view what) {
  throw Panic(fmt::format("crypto: {}: {}", what, OpenSSLError()));
}

// "v1." + id + "\0" + context.
std::vector<uint8_t> AssociatedData(std::string_view id, std::span<const uint8_t> context) {
  std::vector<uint8_t> ad;
  ad.reserve(kVersion.size() + 1 + id.size() + 1 + context.size());
  ad.insert(ad.end(), kVersion.begin(), kVersion.end());
  ad.push_back('.');
  ad.insert(ad.end(), id.begin(), id.end());
  // With an 8-character id the context starts at offset 12: 3 bytes of "v1.", 8 of id and this
  // zero. Changing this layout would make stored texts fail authentication.
  ad.push_back(0);
  ad.insert(ad.end(), context.begin(), context.end());
  return ad;
}

// `id` points into the text given to ParseCiphertext and must not outlive it; `payload` owns its
// bytes.
struct Parsed {
  std::string_view id;
  std::vector<uint8_t> payload;
};

// Step one of opening: the text form only, no key lookup.
std::optional<Parsed> ParseCiphertext(std::string_view text) {
  // Exactly two dots are accepted; neither hex digits nor base64url contain one.
  size_t a = text.find('.');
  if (a == std::string_view::npos) return std::nullopt;
  size_t b = text.find('.', a + 1);
  if (b == std::string_view::npos || text.find('.', b + 1) != std::string_view::npos) {
    return std::nullopt;
  }
  if (text.substr(0, a) != kVersion) return std::nullopt;
  std::string_view id = text.substr(a + 1, b - a - 1);
  // The decoded id is dropped: HexDecode serves as a check of the digits, and keys are later
  // compared as text.
  if (id.size() != 8 || !HexDecode(id)) return std::nullopt;
  auto payload = Base64Decode(text.substr(b + 1), kBase64RawURL);
  if (!payload) return std::nullopt;
  return Parsed{id, std::move(*payload)};
}

struct Key {
  std::string id;
  // Still needed after the contexts are set up, because DeriveFromKey reads it.
  std::array<uint8_t, kKeySize> raw{};
  // Contexts with the key schedule already set up; each call works on a copy.
  CipherCtx seal;
  CipherCtx open;

  // The destructor suppresses the implicit moves, so they are declared, and the default
  // constructor with them. Moving copies the bytes of `raw`, so a moved-from Key still holds the
  // key until its own destructor wipes it.
  Key() = default;
  Key(Key&&) = default;
  Key& operator=(Key&&) = default;
  ~Key() { OPENSSL_cleanse(raw.data(), raw.size()); }
};

}  // namespace

// Once ParseKeyRing returns, the list is not empty and its ids differ. The methods below call
// front() and back() unchecked because of that.
struct KeyRing::Impl {
  std::vector<Key> keys;
};

namespace {

// `raw` must hold exactly kKeySize bytes: the copy into the fixed array checks nothing, and
// ParseKeyRing has tested the length before.
Key BuildKey(const std::vector<uint8_t>& raw) {
  Key k;
  std::copy(raw.begin(), raw.end(), k.raw.begin());
  std::array<uint8_t, 32> digest = SHA256(k.raw);
  k.id = HexEncode(std::span<const uint8_t>(digest.data(), 4));
  static const std::unique_ptr<EVP_CIPHER, CipherFree> cipher(
      EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr));
  if (!cipher) Fatal("fetch AES-256-GCM");
  k.seal.reset(EVP_CIPHER_CTX_new());
  k.open.reset(EVP_CIPHER_CTX_new());
  if (!k.seal || !k.open) Fatal("new cipher context");
  // The nonce is left null here; it is given per call on a copy of the context.
  if (EVP_EncryptInit_ex2(k.seal.get(), cipher.get(), k.raw.data(), nullptr, nullptr) != 1 ||
      EVP_DecryptInit_ex2(k.open.get(), cipher.get(), k.raw.data(), nullptr, nullptr) != 1) {
    Fatal("init AES-256-GCM");
  }
  return k;
}

// Setting a nonce and feeding data change a context, so the shared one is left untouched. The copy
// keeps cipher and key, which is why the later init calls pass null for both.
CipherCtx CopyOf(const CipherCtx& tmpl) {
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx || EVP_CIPHER_CTX_copy(ctx.get(), tmpl.get()) != 1) Fatal("copy cipher context");
  return ctx;
}

}  // namespace

KeyRing ParseKeyRing(std::string_view text) {
  auto impl = std::make_shared<KeyRing::Impl>();
  int piece_no = 0;
  size_t start = 0;
  for (;;) {
    size_t comma = text.find(',', start);
    // After a trailing comma `start` equals text.size(), which substr accepts, giving an empty
    // last piece.
    std::string_view piece =
        text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    ++piece_no;
    while (!piece.empty() && std::isspace(static_cast<unsigned char>(piece.front()))) {
      piece.remove_prefix(1);
    }
    while (!piece.empty() && std::isspace(static_cast<unsigned char>(piece.back()))) {
      piece.remove_suffix(1);
    }
    if (!piece.empty()) {
      std::optional<std::vector<uint8_t>> raw;
      // The form is found by trying: a 32-byte key has 44 characters with fill or 43 without, in
      // either alphabet.
      for (Base64Form form : {kBase64Std, kBase64RawStd, kBase64URL, kBase64RawURL}) {
        raw = Base64Decode(piece, form);
        if (raw) break;
      }
      // The sentinel travels as a cause, so callers can match it whatever the detail says.
      auto invalid = [&](std::string_view detail) {
        return Error(fmt::format("{}: key {}: {}", kErrInvalidKey.text(), piece_no, detail),
                     {Error(kErrInvalidKey), Error(std::string(detail))});
      };
      if (!raw) throw invalid("not base64");
      if (raw->size() != kKeySize) {
        size_t got = raw->size();
        // A key of the wrong length may still be secret, and the vector's destructor would free it
        // unwiped.
        OPENSSL_cleanse(raw->data(), raw->size());
        throw invalid(fmt::format("decoded length {}, want {}", got, kKeySize));
      }
      Key key = BuildKey(*raw);
      OPENSSL_cleanse(raw->data(), raw->size());
      // Ids must be unique because Decrypt takes the first match. One key written in two base64
      // forms gives one id and is refused here.
      for (const Key& earlier : impl->keys) {
        if (earlier.id == key.id) {
          throw Error(fmt::format("{}: key {} is a duplicate", kErrInvalidKey.text(), piece_no),
                      {Error(kErrInvalidKey)});
        }
      }
      impl->keys.push_back(std::move(key));
    }
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  if (impl->keys.empty()) throw Error(kErrNoKeys);
  return KeyRing(std::move(impl));
}

std::string GenerateKey() {
  std::vector<uint8_t> raw = RandomBytes(kKeySize);
  std::string key = Base64Encode(raw, kBase64Std);
  OPENSSL_cleanse(raw.data(), raw.size());
  return key;
}

const std::string& KeyRing::ActiveKeyID() const { return impl_->keys.front().id; }

size_t KeyRing::size() const { return impl_->keys.size(); }

// For 5 bytes of plaintext `out` has 33: nonce at 0 to 11, sealed text at 12 to 16, tag at 17 to
// 32. That makes 44 base64 characters after the 12-character head.
std::string KeyRing::Encrypt(std::span<const uint8_t> plaintext,
                             std::span<const uint8_t> context) const {
  const Key& key = impl_->keys.front();
  std::vector<uint8_t> nonce = RandomBytes(kNonceSize);
  std::vector<uint8_t> ad = AssociatedData(key.id, context);
  std::vector<uint8_t> out(kNonceSize + plaintext.size() + kTagSize);
  std::copy(nonce.begin(), nonce.end(), out.begin());
  CipherCtx ctx = CopyOf(key.seal);
  int len = 0;
  // The order is fixed: nonce, associated data, then plaintext. A null output pointer marks the
  // input as associated data.
  if (EVP_EncryptInit_ex2(ctx.get(), nullptr, nullptr, nonce.data(), nullptr) != 1 ||
      EVP_EncryptUpdate(ctx.get(), nullptr, &len, ad.data(), static_cast<int>(ad.size())) != 1) {
    Fatal("seal");
  }
  int written = 0;
  if (!plaintext.empty()) {
    if (EVP_EncryptUpdate(ctx.get(), out.data() + kNonceSize, &len, plaintext.data(),
                          static_cast<int>(plaintext.size())) != 1) {
      Fatal("seal");
    }
    written = len;
  }
  // The tag exists only after the final step, which adds no bytes in GCM.
  if (EVP_EncryptFinal_ex(ctx.get(), out.data() + kNonceSize + written, &len) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize),
                          out.data() + kNonceSize + plaintext.size()) != 1) {
    Fatal("seal");
  }
  return fmt::format("{}.{}.{}", kVersion, key.id, Base64Encode(out, kBase64RawURL));
}

std::string KeyRing::EncryptString(std::string_view plaintext, std::string_view context) const {
  return Encrypt(Bytes(plaintext), Bytes(context));
}

std::vector<uint8_t> KeyRing::Decrypt(std::string_view ciphertext,
                                      std::span<const uint8_t> context) const {
  std::optional<Parsed> parsed = ParseCiphertext(ciphertext);
  if (!parsed) throw Error(kErrMalformedCiphertext);
  const Key* key = nullptr;
  for (const Key& k : impl_->keys) {
    if (k.id == parsed->id) {
      key = &k;
      break;
    }
  }
  if (key == nullptr) throw Error(kErrUnknownKey);
  const std::vector<uint8_t>& payload = parsed->payload;
  // Must precede the subtraction, which would wrap round for 27 bytes; 28 is an empty plaintext.
  // Coming after the key lookup, it lets a short payload with an unknown id report kErrUnknownKey.
  if (payload.size() < kNonceSize + kTagSize) throw Error(kErrMalformedCiphertext);
  size_t n = payload.size() - kNonceSize - kTagSize;
  std::vector<uint8_t> ad = AssociatedData(parsed->id, context);
  std::vector<uint8_t> plain(n);
  // Copied because the control call takes a non-const pointer and `payload` is const.
  std::array<uint8_t, kTagSize> tag{};
  std::copy(payload.end() - kTagSize, payload.end(), tag.begin());
  CipherCtx ctx = CopyOf(key->open);
  int len = 0;
  if (EVP_DecryptInit_ex2(ctx.get(), nullptr, nullptr, payload.data(), nullptr) != 1 ||
      EVP_DecryptUpdate(ctx.get(), nullptr, &len, ad.data(), static_cast<int>(ad.size())) != 1) {
    Fatal("open");
  }
  int written = 0;
  if (n > 0) {
    // These bytes are not authenticated yet and must not leave the function before the final step
    // succeeds.
    if (EVP_DecryptUpdate(ctx.get(), plain.data(), &len, payload.data() + kNonceSize,
                          static_cast<int>(n)) != 1) {
      Fatal("open");
    }
    written = len;
  }
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize),
                          tag.data()) != 1) {
    Fatal("open");
  }
  // Failure here is an ordinary outcome, not a Fatal one. The error queue is cleared so that a
  // later OpenSSLError on this thread does not report it, and the unverified plaintext is wiped.
  if (EVP_DecryptFinal_ex(ctx.get(), plain.data() + written, &len) != 1) {
    ERR_clear_error();
    OPENSSL_cleanse(plain.data(), plain.size());
    throw Error(kErrDecryptionFailed);
  }
  return plain;
}

std::string KeyRing::DecryptString(std::string_view ciphertext, std::string_view context) const {
  std::vector<uint8_t> plain = Decrypt(ciphertext, Bytes(context));
  std::string out(plain.begin(), plain.end());
  OPENSSL_cleanse(plain.data(), plain.size());
  return out;
}

bool KeyRing::NeedsRotation(std::string_view ciphertext) const {
  // Nothing is decrypted and the payload length is not checked; the id alone decides.
  std::optional<Parsed> parsed = ParseCiphertext(ciphertext);
  return parsed && parsed->id != ActiveKeyID();
}

namespace {

std::vector<uint8_t> DeriveFromKey(const Key& key, std::string_view purpose, int n) {
  if (purpose.empty()) throw Error("crypto: empty derivation purpose");
  if (n < 1 || n > kMaxDerived) throw Error(fmt::format("crypto: invalid derived key length {}", n));
  EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
  if (kdf == nullptr) Fatal("fetch HKDF");
  EVP_KDF_CTX* kctx = EVP_KDF_CTX_new(kdf);
  // The context keeps its own reference to the algorithm.
  EVP_KDF_free(kdf);
  if (kctx == nullptr) Fatal("new HKDF context");
  std::unique_ptr<EVP_KDF_CTX, void (*)(EVP_KDF_CTX*)> guard(kctx, EVP_KDF_CTX_free);
  char digest[] = "SHA256";
  // The parameters hold non-const pointers into `digest`, `ikm` and `info`, so these local copies
  // must live until the derivation is done.
  std::array<uint8_t, kKeySize> ikm = key.raw;
  std::string info(purpose);
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, ikm.data(), ikm.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, info.data(), info.size()),
      OSSL_PARAM_construct_end(),
  };
  std::vector<uint8_t> out(static_cast<size_t>(n));
  int ok = EVP_KDF_derive(kctx, out.data(), out.size(), params);
  // Wiped before the result is tested, so that both outcomes leave no copy.
  OPENSSL_cleanse(ikm.data(), ikm.size());
  if (ok != 1) throw Error("crypto: derive: " + OpenSSLError());
  return out;
}

}  // namespace

std::vector<uint8_t> KeyRing::Derive(std::string_view purpose, int n) const {
  return DeriveFromKey(impl_->keys.front(), purpose, n);
}

// When the ring "A" becomes "B,A", back() is still A, while Derive moves from A to B. With a
// single key the two methods agree.
std::vector<uint8_t> KeyRing::DeriveStable(std::string_view purpose, int n) const {
  return DeriveFromKey(impl_->keys.back(), purpose, n);
}

}  // namespace vorlo::crypto
