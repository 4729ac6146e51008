/*
 * Checks the public profile page's If-None-Match comparison and its rewriting of an HTML head, on
 * plain strings and with no server running.
 */
#include "http/public/profile_handlers.h"

#include <gtest/gtest.h>

namespace vorlo::http::publicapi {
namespace {

TEST(PublicProfileTags, IfNoneMatch) {
  struct Case {
    const char* header;
    bool want;
  } cases[] = {{"", false},
               {"\"p1\"", true},
               {"W/\"p1\"", true},
               {"\"x\", \"p1\"", true},
               {"*", true},
               {"\"p2\"", false},
               {"p1", false}};
  for (const Case& c : cases) EXPECT_EQ(etagMatch(c.header, "\"p1\""), c.want) << c.header;
  // The weak mark is ignored on the stored tag too, not just in the header.
  EXPECT_TRUE(etagMatch("\"p1\"", "W/\"p1\""));
}

TEST(PublicProfilePage, InjectHead) {
  std::string doc =
      "<!doctype html><html lang=\"it\"><head><TITLE>Old</Title>\n  <title>x</title><meta a>"
      "</HEAD><body></body></html>";
  EXPECT_EQ(injectHead(doc, "<title>New</title>\n", "en"),
            "<!doctype html><html lang=\"en\"><head><meta a><title>New</title>\n</HEAD><body>"
            "</body></html>");
  // The doctype takes the first 15 characters, so finding the tag at offset 15 shows that asking
  // for fr left lang="it" as it was.
  EXPECT_EQ(injectHead(doc, "H", "fr").find("<html lang=\"it\""), 15u);
  // Without a head the titles still go, and nothing is put in.
  EXPECT_EQ(injectHead("<p><title>t</title> x</p>", "H", "it"), "<p>x</p>");
  EXPECT_EQ(FallbackIndex().size(), 127u);
}

}  // namespace
}  // namespace vorlo::http::publicapi
