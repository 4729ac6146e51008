/*
 * Runs a table of accepted and rejected slugs through Validate, checking both the sentinel and the
 * message text on each rejection.
 */
#include "domain/slug/slug.h"

#include <gtest/gtest.h>

#include <string>

namespace vorlo::slug {
namespace {

TEST(Validate, Table) {
  struct Case {
    std::string slug;
    bool ok;
  };
  // The lengths 63 and 64 sit on either side of the upper limit. The last row gives its length, 6,
  // explicitly, since a plain literal would stop at the NUL and become the valid "por".
  const Case kCases[] = {
      {"abc", true},
      {"porto-di-mare-2", true},
      {std::string(63, 'a'), true},
      {"ab", false},
      {std::string(64, 'a'), false},
      {"Porto", false},
      {"porto--mare", false},
      {"-porto", false},
      {"porto-", false},
      {"porto_mare", false},
      {"porto mare", false},
      {"admin", false},
      {"webhooks", false},
      {"healthz", false},
      {"api", false},
      {"apis", true},
      {std::string("por\0to", 6), false},
  };
  for (const Case& c : kCases) {
    if (c.ok) {
      EXPECT_NO_THROW(Validate(c.slug)) << c.slug;
    } else {
      try {
        Validate(c.slug);
        ADD_FAILURE() << "accepted " << c.slug;
      } catch (const Error& e) {
        EXPECT_TRUE(errors::Is(e, kErrInvalid));
        EXPECT_STREQ(e.what(), "slug: invalid");
      }
    }
  }
}

}  // namespace
}  // namespace vorlo::slug
