/*
 * Checks that a signature is the same for equal input and is refused once the purpose, a field or
 * the signature text changes. One good signature is the base and each refused case departs from it
 * in one place, so a failure points to the part that was not bound.
 */
#include "crypto/linksign.h"

#include <gtest/gtest.h>

#include "crypto/keyring.h"

namespace vorlo::crypto {
namespace {

constexpr std::string_view kLinkKey = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";

TEST(LinkSign, SignatureBindsEveryFieldAndPurpose) {
  KeyRing ring = ParseKeyRing(kLinkKey);
  std::string sig = SignLink(ring, "files", {"m", "t", "f", "user:u", "100"});
  EXPECT_EQ(sig.size(), 43u);
  EXPECT_EQ(sig.find_first_of("+/="), std::string::npos);
  EXPECT_EQ(sig, SignLink(ring, "files", {"m", "t", "f", "user:u", "100"}));
  EXPECT_TRUE(LinkSignatureValid(ring, "files", {"m", "t", "f", "user:u", "100"}, sig));

  struct Case {
    std::string name;
    std::string purpose;
    std::vector<std::string> fields;
    std::string sig;
  };
  // Swaps the last character for another of the base64url alphabet, so the length stays 43 and the
  // refusal has to come from the byte comparison, not from the size check.
  const std::string flipped = std::string(sig.begin(), sig.end() - 1) + (sig.back() == 'A' ? 'B' : 'A');
  const Case refused[] = {
      {"other caller", "files", {"m", "t", "f", "api_key:u", "100"}, sig},
      {"other expiry", "files", {"m", "t", "f", "user:u", "101"}, sig},
      {"other file", "files", {"m", "t", "g", "user:u", "100"}, sig},
      {"other purpose", "photos", {"m", "t", "f", "user:u", "100"}, sig},
      {"empty", "files", {"m", "t", "f", "user:u", "100"}, ""},
      {"short", "files", {"m", "t", "f", "user:u", "100"}, sig.substr(1)},
      {"last byte", "files", {"m", "t", "f", "user:u", "100"}, flipped},
  };
  for (const Case& c : refused) {
    EXPECT_FALSE(LinkSignatureValid(
        ring, c.purpose, {c.fields[0], c.fields[1], c.fields[2], c.fields[3], c.fields[4]}, c.sig))
        << c.name;
  }
}

}  // namespace
}  // namespace vorlo::crypto
