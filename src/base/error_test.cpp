/*
 * Checks that identity and payload survive wrapping, and that a Panic passes by handlers meant for
 * Error. The trees are built with the errors functions and then searched from the outermost error.
 */
#include "base/error.h"

#include <gtest/gtest.h>

namespace vorlo {
namespace {

constexpr Sentinel kErrA{"pkg: a"};
constexpr Sentinel kErrB{"pkg: b"};

struct RetryAfter : ErrorPayload {
  explicit RetryAfter(int s) : seconds(s) {}
  int seconds;
};

TEST(Error, SentinelIdentityThroughWrapping) {
  // The sentinel converts implicitly to an Error, which Detail and then Wrap each put one level
  // deeper.
  Error wrapped = errors::Wrap("app: migrate", errors::Detail(kErrA, "more than two decimals"));
  EXPECT_EQ(wrapped.message(), "app: migrate: pkg: a: more than two decimals");
  EXPECT_TRUE(errors::Is(wrapped, kErrA));
  EXPECT_FALSE(errors::Is(wrapped, kErrB));

  // Two causes: both are found.
  Error joined = errors::Join("money: overflow: qty: overflow", {Error(kErrA), Error(kErrB)});
  EXPECT_TRUE(errors::Is(joined, kErrA));
  EXPECT_TRUE(errors::Is(joined, kErrB));

  // Identity is by address, not by text.
  constexpr Sentinel kSameText{"pkg: a"};
  EXPECT_FALSE(errors::Is(Error(kSameText), kErrA));
}

TEST(Error, PayloadFoundInTree) {
  Error inner = Error("rate limited").WithPayload(std::make_shared<RetryAfter>(7));
  // The payload sits on the inner error and the sentinel on the outer one, so As has to descend
  // while Is matches at the root.
  Error outer = errors::Wrap("http", inner).WithSentinel(kErrB);
  const auto* p = errors::As<RetryAfter>(outer);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->seconds, 7);
  EXPECT_TRUE(errors::Is(outer, kErrB));
  EXPECT_EQ(errors::As<RetryAfter>(Error("plain")), nullptr);
}

TEST(Error, PanicIsNotAnError) {
  bool caught_as_error = false;
  try {
    try {
      // The inner handler must not match; the panic has to reach the outer one with its cause
      // intact.
      throw Panic(Error(kErrA));
    } catch (const Error&) {
      caught_as_error = true;
    }
  } catch (const Panic& p) {
    ASSERT_NE(p.cause(), nullptr);
    EXPECT_TRUE(errors::Is(*p.cause(), kErrA));
  }
  EXPECT_FALSE(caught_as_error);
  // Selects the overload for std::exception, which must answer false for a foreign type.
  std::runtime_error other("x");
  EXPECT_FALSE(errors::Is(other, kErrA));
}

}  // namespace
}  // namespace vorlo
