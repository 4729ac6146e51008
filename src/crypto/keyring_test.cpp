/*
 * Checks the key ring through its public functions. Fixed vectors pin the stored text form and the
 * derived bytes, round trips cover fresh encryptions, and tables pair refused input with the
 * expected error. Rotation is played out with two rings that share one key, and a last test runs
 * one ring from several threads. Several tests cut a sealed text after 12 characters, the length
 * of "v1.", the id and a dot.
 */
#include "crypto/keyring.h"

#include <gtest/gtest.h>

#include "base/base64.h"
#include "base/hex.h"
#include "crypto/secret.h"

namespace vorlo::crypto {
namespace {

// The bytes 0..31, and a second, unrelated key.
constexpr std::string_view kKeyA = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";
// Must stay the id of kKeyA: it is an expected value and also builds texts that reach the right
// key.
constexpr std::string_view kKeyAID = "630dcd29";
const std::string kKeyB = Base64Encode(std::string(32, 'b'), kBase64Std);

// Matches the sentinel, not the message. An exception that is not an Error passes through to
// GoogleTest, which fails the test.
void ExpectFails(const std::function<void()>& f, const Sentinel& want, std::string_view label) {
  try {
    f();
    ADD_FAILURE() << label << ": no error";
  } catch (const Error& e) {
    EXPECT_TRUE(errors::Is(e, want)) << label << ": " << e.what();
  }
}

// A round trip would still pass if sealing and opening changed together, for example in the
// associated data or the place of the nonce. These constants would not, so a failure here means
// that stored texts no longer open.
TEST(KeyRing, OpensFixedVectorsSealedElsewhere) {
  KeyRing ring = ParseKeyRing(kKeyA);
  EXPECT_EQ(ring.ActiveKeyID(), kKeyAID);
  const std::string ctx = "customer.iban:0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b";
  EXPECT_EQ(ring.DecryptString("v1.630dcd29.ZGVmZ2hpamtsbW5vAU_oViHZY6oMWm7Z61VbzXLyNjq7XcFBk-"
                               "SaVt1PHsZVCKzhkvMpBGOj7Q",
                               ctx),
            "IT60X0542811101000000123456");
  // The smallest valid payload: 38 characters are 28 bytes, the nonce and the tag with nothing
  // between.
  EXPECT_EQ(ring.DecryptString("v1.630dcd29.ZGVmZ2hpamtsbW5v4hukDaOHDlWLHKun4JRZfw", ""), "");
  // The HKDF output for this key and purpose, computed independently.
  EXPECT_EQ(HexEncode(ring.Derive("links.download", 32)),
            "261989bda548d2da7ed9bdcb8706da613b0e52ca63e9151e4653c4ef72b46271");
}

TEST(KeyRing, RoundTripAndContextBinding) {
  KeyRing ring = ParseKeyRing(kKeyA);
  // The last value needs its explicit length of 8, because a plain literal would end at the
  // leading zero byte.
  for (std::string_view plain : {std::string_view(""), std::string_view("secret"),
                                 std::string_view("\0binary\xff", 8)}) {
    for (std::string_view ctx : {"", "webhook.secret:42"}) {
      std::string sealed = ring.EncryptString(plain, ctx);
      // 28 is nonce plus tag, and adding 2 before dividing by 3 rounds up. For "secret" that is (4
      // * 34 + 2) / 3 = 46, plus 12 for the head: 58.
      EXPECT_EQ(sealed.size(), 12 + (4 * (28 + plain.size()) + 2) / 3) << sealed;
      EXPECT_EQ(sealed.substr(0, 12), "v1." + std::string(kKeyAID) + ".");
      EXPECT_EQ(ring.DecryptString(sealed, ctx), plain);
      EXPECT_NE(ring.EncryptString(plain, ctx), sealed) << "nonce must be fresh";
      // The added letter makes a wrong context even when the right one is empty.
      ExpectFails([&] { ring.DecryptString(sealed, std::string(ctx) + "x"); },
                  kErrDecryptionFailed, "other context");
    }
  }
  // A value moved to another row does not open.
  std::string row1 = ring.EncryptString("IT60X", "iban:row-1");
  ExpectFails([&] { ring.DecryptString(row1, "iban:row-2"); }, kErrDecryptionFailed, "moved");
}

TEST(KeyRing, TamperedPayloadFails) {
  KeyRing ring = ParseKeyRing(kKeyA);
  std::string sealed = ring.EncryptString("pay me", "ctx");
  std::string head = sealed.substr(0, 12);
  std::vector<uint8_t> payload = *Base64Decode(sealed.substr(12), kBase64RawURL);
  // The payload has 34 bytes, so the flipped bit visits the nonce (0 to 11), the sealed text (12
  // to 17) and the tag (18 to 33). Encoding again keeps the text well-formed, so the refusal has
  // to come from authentication and not from parsing.
  for (size_t i = 0; i < payload.size(); ++i) {
    std::vector<uint8_t> changed = payload;
    changed[i] ^= 0x01;
    ExpectFails([&] { ring.DecryptString(head + Base64Encode(changed, kBase64RawURL), "ctx"); },
                kErrDecryptionFailed, "byte " + std::to_string(i));
  }
}

TEST(KeyRing, RotationOldKeyStillOpens) {
  KeyRing old_ring = ParseKeyRing(kKeyA);
  // The new key goes first and the old one stays behind it, as in a real rotation.
  KeyRing rotated = ParseKeyRing(kKeyB + "," + std::string(kKeyA));
  ASSERT_EQ(rotated.size(), 2u);
  EXPECT_NE(rotated.ActiveKeyID(), kKeyAID);

  std::string old_text = old_ring.EncryptString("legacy", "c");
  EXPECT_EQ(rotated.DecryptString(old_text, "c"), "legacy");
  EXPECT_TRUE(rotated.NeedsRotation(old_text));
  EXPECT_FALSE(old_ring.NeedsRotation(old_text));

  std::string new_text = rotated.EncryptString("fresh", "c");
  // Skips "v1." and takes the 8 digits of the id.
  EXPECT_EQ(new_text.substr(3, 8), rotated.ActiveKeyID());
  EXPECT_FALSE(rotated.NeedsRotation(new_text));
  EXPECT_FALSE(rotated.NeedsRotation("garbage"));
  // NeedsRotation does not ask whether the key is in the ring.
  EXPECT_TRUE(old_ring.NeedsRotation(new_text));
  // A ring without the new key cannot open what it sealed.
  ExpectFails([&] { old_ring.DecryptString(new_text, "c"); }, kErrUnknownKey, "removed key");
  // Derived keys follow the active key.
  EXPECT_NE(old_ring.Derive("p", 32), rotated.Derive("p", 32));
}

TEST(KeyRing, MalformedCiphertexts) {
  KeyRing ring = ParseKeyRing(kKeyA);
  std::string good = ring.EncryptString("x", "c");
  std::string payload = good.substr(12);
  // One byte below the minimum of 28.
  std::string short_payload = Base64Encode(std::string(27, 'p'), kBase64RawURL);
  struct Case {
    std::string text;
    const Sentinel* want;
  };
  // Each text departs from a good one in a chosen place, so the expected error can be tied to it.
  // The payload for "x" is 29 bytes, or 39 characters: one "=" would be its correct fill, yet the
  // form without fill refuses it, and "+" brings the length to 40 but is not in the URL alphabet.
  const Case cases[] = {
      {"v1." + std::string(kKeyAID), &kErrMalformedCiphertext},  // two parts
      {good + ".x", &kErrMalformedCiphertext},                   // four parts
      {"v2." + std::string(kKeyAID) + "." + payload, &kErrMalformedCiphertext},
      {"v1.630dcd2." + payload, &kErrMalformedCiphertext},    // 7-character id
      {"v1.630dcd2g." + payload, &kErrMalformedCiphertext},   // not hexadecimal
      {good + "=", &kErrMalformedCiphertext},                 // fill
      {"v1.630dcd29." + payload + "+", &kErrMalformedCiphertext},
      {"v1.630dcd29." + short_payload, &kErrMalformedCiphertext},
      {"", &kErrMalformedCiphertext},
      {"v1.00000000." + payload, &kErrUnknownKey},
      {"v1.630DCD29." + payload, &kErrUnknownKey},  // upper case is never found
      {"v1.00000000." + short_payload, &kErrUnknownKey},  // the key is looked up first
  };
  for (const auto& c : cases) {
    ExpectFails([&] { ring.DecryptString(c.text, "c"); }, *c.want, c.text);
  }
}

TEST(ParseKeyRing, AcceptedForms) {
  // The bytes are picked for their base64 digits: 0xfb repeated gives "+" and "/", 0xfc gives "_"
  // and 0xf8 gives "-". Each alphabet is thus really exercised, which the two ASSERT lines partly
  // guard. Being different, the three keys are not refused as duplicates.
  std::string raw(32, '\xfb');
  std::string std_pad = Base64Encode(raw, kBase64Std);
  std::string std_raw = Base64Encode(raw, kBase64RawStd);
  std::string url_pad = Base64Encode(std::string(32, '\xfc'), kBase64URL);
  std::string url_raw = Base64Encode(std::string(32, '\xf8'), kBase64RawURL);
  ASSERT_NE(std_pad.find('+'), std::string::npos);
  ASSERT_NE(url_raw.find('-'), std::string::npos);
  // Five pieces, of which the first and third are blank, leave three keys.
  KeyRing ring = ParseKeyRing(" , " + std_pad + " ,," + url_pad + "\t, " + url_raw);
  EXPECT_EQ(ring.size(), 3u);
  EXPECT_EQ(ParseKeyRing(std_raw).ActiveKeyID(), ParseKeyRing(std_pad).ActiveKeyID());
  // Line breaks inside a key are skipped.
  EXPECT_EQ(ParseKeyRing(std_pad.substr(0, 20) + "\n" + std_pad.substr(20)).ActiveKeyID(),
            ParseKeyRing(std_pad).ActiveKeyID());
}

TEST(ParseKeyRing, RefusalsNameThePieceNeverTheKey) {
  std::string short_key = Base64Encode(std::string(16, 'k'), kBase64Std);
  struct Case {
    std::string text;
    std::string_view message;
    const Sentinel* want;
  };
  // Blank pieces count in the numbers: in ",A,A" the first is empty, so the repeated key is number
  // 3.
  const Case cases[] = {
      {short_key, "crypto: invalid key: key 1: decoded length 16, want 32", &kErrInvalidKey},
      {std::string(kKeyA) + ",,not*base64", "crypto: invalid key: key 3: not base64",
       &kErrInvalidKey},
      {"," + std::string(kKeyA) + "," + std::string(kKeyA), "crypto: invalid key: key 3 is a duplicate",
       &kErrInvalidKey},
      // The same key in another base64 form is still the same key.
      {std::string(kKeyA) + ",AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8",
       "crypto: invalid key: key 2 is a duplicate", &kErrInvalidKey},
      {"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh9=", "crypto: invalid key: key 1: not base64",
       &kErrInvalidKey},  // non-zero leftover bits
      {" , ,\t,", "crypto: no keys", &kErrNoKeys},
      {"", "crypto: no keys", &kErrNoKeys},
  };
  for (const auto& c : cases) {
    try {
      ParseKeyRing(c.text);
      ADD_FAILURE() << c.text;
    } catch (const Error& e) {
      // Comparing the whole message also proves that no key text has slipped into it.
      EXPECT_EQ(e.message(), c.message) << c.text;
      EXPECT_TRUE(errors::Is(e, *c.want)) << c.text;
    }
  }
}

TEST(KeyRing, DeriveBounds) {
  KeyRing ring = ParseKeyRing(kKeyA);
  // The largest length accepted, 255 * 32; the table below tries 8161, one more.
  EXPECT_EQ(ring.Derive("p", 8160).size(), 8160u);
  EXPECT_EQ(ring.Derive("p", 1).size(), 1u);
  EXPECT_EQ(ring.Derive("links.pay", 32), ring.Derive("links.pay", 32));
  EXPECT_NE(ring.Derive("links.pay", 32), ring.Derive("links.download", 32));
  struct Case {
    std::string_view purpose;
    int n;
    std::string_view message;
  };
  // Each row has one fault: the empty purpose comes with a valid length, and the bad lengths with
  // a valid purpose. A negative length must be refused before it is converted to an unsigned size.
  const Case cases[] = {
      {"", 32, "crypto: empty derivation purpose"},
      {"p", 0, "crypto: invalid derived key length 0"},
      {"p", 8161, "crypto: invalid derived key length 8161"},
      {"p", -1, "crypto: invalid derived key length -1"},
  };
  for (const auto& c : cases) {
    try {
      ring.Derive(c.purpose, c.n);
      ADD_FAILURE() << c.n;
    } catch (const Error& e) {
      EXPECT_EQ(e.message(), c.message);
    }
  }
}

TEST(GenerateKey, ParsesAsOneKey) {
  std::string key = GenerateKey();
  // 32 bytes are ten groups of three and two bytes over: 40 characters, then three more and one
  // "=".
  EXPECT_EQ(key.size(), 44u);
  EXPECT_EQ(key.back(), '=');
  EXPECT_EQ(ParseKeyRing(key).size(), 1u);
  EXPECT_NE(GenerateKey(), key);
}

}  // namespace
}  // namespace vorlo::crypto

namespace vorlo::crypto {
namespace {

// Four threads make 800 round trips on the same key, so they start from the same cipher contexts;
// if calls worked on those directly, their nonces and data would mix.
TEST(KeyRing, SharedBetweenThreads) {
  KeyRing ring = ParseKeyRing(kKeyA);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // `t` is captured by value because the loop goes on changing it. Failures are counted in an
    // atomic and checked after the joins; an exception leaving a thread would end the whole test
    // program.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        std::string ctx = "row:" + std::to_string(t) + ":" + std::to_string(i);
        if (ring.DecryptString(ring.EncryptString(ctx, ctx), ctx) != ctx) ++failures;
      }
    });
  }
  // The threads hold references to `ring` and `failures`, so they must finish before either is
  // destroyed.
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace vorlo::crypto
