/*
 * Takes one map of capacity three through filling, replacing, overflowing and erasing, then tries
 * a map of capacity zero. The steps build on one another, so each expected size depends on the
 * calls before it.
 */
#include "domain/auth/session_principals.h"

#include <gtest/gtest.h>

#include <string>

namespace vorlo::auth {
namespace {

// Only session_id differs between entries, so it shows which Put a later Find returns.
SessionPrincipals::Entry EntryOf(std::string session_id) {
  SessionPrincipals::Entry e;
  e.session_id = std::move(session_id);
  e.access_stamp = "stamp";
  e.principal.kind = std::string(kKindUser);
  return e;
}

TEST(SessionPrincipals, BoundedReplacedAndErased) {
  SessionPrincipals kept(3);
  for (int i = 0; i < 3; ++i) kept.Put("h" + std::to_string(i), EntryOf("s" + std::to_string(i)));
  EXPECT_EQ(kept.size(), 3u);
  kept.Put("h1", EntryOf("s1-again"));  // a replacement does not count against the bound
  EXPECT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept.Find("h1")->session_id, "s1-again");

  kept.Put("h3", EntryOf("s3"));  // past the bound: only the newest stays
  EXPECT_EQ(kept.size(), 1u);
  EXPECT_FALSE(kept.Find("h0"));
  EXPECT_EQ(kept.Find("h3")->session_id, "s3");

  kept.Erase("h3");
  kept.Erase("never-kept");
  EXPECT_FALSE(kept.Find("h3"));
  EXPECT_EQ(kept.size(), 0u);

  SessionPrincipals none(0);
  none.Put("h", EntryOf("s"));
  EXPECT_FALSE(none.Find("h"));
}

}  // namespace
}  // namespace vorlo::auth
