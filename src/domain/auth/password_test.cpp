#include "domain/auth/password.h"

#include <gtest/gtest.h>

#include <string>

#include "domain/auth/errors.h"

namespace vorlo::auth {
namespace {

// Small parameters keep the tests fast; the format does not depend on them.
const Argon2Params kSmall{.memory_kib = 64, .iterations = 1, .parallelism = 1};

TEST(Hasher, HashVerifyAndRehash) {
  Hasher small(kSmall);
  std::string h = small.Hash("correct horse battery");
  EXPECT_TRUE(h.starts_with("$argon2id$v=19$m=64,t=1,p=1$")) << h;
  EXPECT_TRUE(small.Verify("correct horse battery", h));
  EXPECT_FALSE(small.Verify("correct horse batterY", h));
  EXPECT_NE(small.Hash("correct horse battery"), h);  // fresh salt
  EXPECT_FALSE(small.NeedsRehash(h));

  Hasher defaults;
  std::string d = defaults.Hash("pw");
  // 16 salt bytes and 32 key bytes: 22 and 43 characters.
  EXPECT_EQ(d.size(), std::string("$argon2id$v=19$m=65536,t=3,p=2$").size() + 22 + 1 + 43) << d;
  EXPECT_FALSE(defaults.NeedsRehash(d));
  // Old parameters keep verifying with a default hasher, which asks for a rehash.
  std::string old = Hasher({.memory_kib = 19456, .iterations = 2, .parallelism = 1}).Hash("pw");
  EXPECT_TRUE(defaults.Verify("pw", old));
  EXPECT_TRUE(defaults.NeedsRehash(old));
  EXPECT_TRUE(defaults.NeedsRehash(h));
  EXPECT_TRUE(defaults.NeedsRehash("garbage"));
}

// The decoy stands in for missing accounts: it must parse in the hasher's own parameters (so
// verifying it costs what a real verification costs) and match nothing.
TEST(Hasher, DecoyHasTheHashersFormAndMatchesNothing) {
  Hasher small(kSmall);
  std::string decoy = small.Decoy();
  EXPECT_TRUE(decoy.starts_with("$argon2id$v=19$m=64,t=1,p=1$")) << decoy;
  EXPECT_EQ(decoy.size(), small.Hash("x").size());
  EXPECT_FALSE(small.NeedsRehash(decoy));
  for (std::string_view pw : {"", "pw", "correct horse battery"}) {
    EXPECT_FALSE(small.Verify(pw, decoy)) << pw;
  }
  EXPECT_NE(small.Decoy(), decoy);
}

TEST(Hasher, MalformedHashesFailNeverMatch) {
  Hasher small(kSmall);
  std::string good = small.Hash("pw");
  std::string tail = good.substr(good.rfind("$", good.rfind("$") - 1));  // "$salt$key"
  struct Case {
    std::string encoded;
    std::string_view want;
  };
  const Case kCases[] = {
      {"$argon2i$v=19$m=64,t=1,p=1" + tail, "auth: unsupported password hash"},
      {"$2b$10$abcdefghijklmnopqrstuuABCDEFGHIJKLMNOPQRSTUVWXYZ01234", "auth: unsupported password hash"},
      {"", "auth: unsupported password hash"},
      {"$argon2id$v=16$m=64,t=1,p=1" + tail, "auth: unsupported argon2 version"},
      {"$argon2id$v=x$m=64,t=1,p=1" + tail, "auth: unsupported argon2 version"},
      {"$argon2id$v=19$m=64,t=1,p=0" + tail, "auth: malformed argon2 parameters"},
      {"$argon2id$v=19$m=64,t=1,p=256" + tail, "auth: malformed argon2 parameters"},
      {"$argon2id$v=19$m=0,t=1,p=1" + tail, "auth: malformed argon2 parameters"},
      {"$argon2id$v=19$m=64,t=-1,p=1" + tail, "auth: malformed argon2 parameters"},
      {"$argon2id$v=19$m=64,p=1" + tail, "auth: malformed argon2 parameters"},
      {"$argon2id$v=19$m=64,t=1,p=1$$" + good.substr(good.rfind('$') + 1), "auth: malformed salt"},
      {"$argon2id$v=19$m=64,t=1,p=1$!!$" + good.substr(good.rfind('$') + 1), "auth: malformed salt"},
      {good.substr(0, good.rfind('$') + 1), "auth: malformed hash"},
      {good + "=", "auth: malformed hash"},
  };
  for (const Case& c : kCases) {
    try {
      bool match = small.Verify("pw", c.encoded);
      ADD_FAILURE() << c.encoded << " gave " << match;
    } catch (const Error& e) {
      EXPECT_EQ(e.message(), c.want) << c.encoded;
    }
    EXPECT_TRUE(small.NeedsRehash(c.encoded)) << c.encoded;
  }
  // Characters after the last number of a piece are not examined.
  EXPECT_TRUE(small.Verify("pw", "$argon2id$v=19x$m=64,t=1,p=1x" + tail));
}

TEST(ValidatePassword, Table) {
  struct Case {
    std::string password;
    bool ok;
  };
  const Case kCases[] = {
      {"abcdefghijk", false},             // 11
      {"abcdefghijkl", true},             // 12
      {std::string(12, 'a'), false},      // one repeated character
      {std::string(11, 'a') + "b", true},
      {std::string(256, 'x') + "", false},
      {std::string(255, 'x') + "y", true},
      {std::string(256, 'x') + "y", false},   // 257
      {"àèìòùàèìòùàè", true},                 // 12 code points, 24 bytes
      {"àèìòùàèìòù", false},                  // 10 code points, 20 bytes
      {"abcdefghijk\xff", false},             // invalid UTF-8
      {"abcdefghijk\xc0\xaf", false},         // overlong
      {std::string(5000, 'x') + "y", false},  // refused before any decoding work
  };
  for (const Case& c : kCases) {
    if (c.ok) {
      EXPECT_NO_THROW(ValidatePassword(c.password)) << c.password;
    } else {
      try {
        ValidatePassword(c.password);
        ADD_FAILURE() << "accepted " << c.password;
      } catch (const Error& e) {
        EXPECT_TRUE(errors::Is(e, kErrWeakPassword));
      }
    }
  }
}

}  // namespace
}  // namespace vorlo::auth
