/*
 * Checks the money arithmetic mostly through tables of cases, with the weight put on the ends of
 * the 64-bit range, on ties in rounding and on which error is reported. ThrownKind turns a thrown
 * Error into a pointer to its sentinel, so that a table row can hold either a wanted value or a
 * wanted error. Panics are checked apart from the tables, by EXPECT_THROW or by explicit catch
 * blocks.
 */
#include "money/cents.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <optional>

namespace vorlo::money {
namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// Runs f and returns the sentinel-free message of what it threw, or "" when it succeeded.
template <class F>
const Sentinel* ThrownKind(F f, std::string* message = nullptr) {
  // The result is the address of one of the header's sentinels, which lets callers compare
  // pointers; nullptr means that f returned. An Error of another kind fails the test and also
  // yields nullptr. The message is written only when an Error was caught.
  try {
    f();
  } catch (const Error& e) {
    if (message) *message = e.message();
    for (const Sentinel* s : {&kErrInvalidAmount, &kErrOverflow, &kErrInvalidAllocationWeights}) {
      if (errors::Is(e, *s)) return s;
    }
    ADD_FAILURE() << "unexpected error " << e.what();
  }
  return nullptr;
}

TEST(Cents, SumsNeverWrap) {
  struct Case {
    const char* what;
    std::function<Cents()> f;
    std::optional<int64_t> want;  // nullopt: an overflow
  };
  // The edges are asymmetric: -kMax fits, while -kMin would be 2^63, one past kMax. The compound
  // operators are covered too, since they assign the result of the checked sum or difference.
  const Case cases[] = {
      {"max + 0", [] { return Cents(kMax) + Cents(0); }, kMax},
      {"max + 1", [] { return Cents(kMax) + Cents(1); }, std::nullopt},
      {"min - 1", [] { return Cents(kMin) - Cents(1); }, std::nullopt},
      {"min + max", [] { return Cents(kMin) + Cents(kMax); }, -1},
      {"0 - min", [] { return Cents(0) - Cents(kMin); }, std::nullopt},
      {"-min", [] { return -Cents(kMin); }, std::nullopt},
      {"-max", [] { return -Cents(kMax); }, -kMax},
      {"+= past max", [] { Cents c(kMax - 5); c += Cents(6); return c; }, std::nullopt},
      {"-= within", [] { Cents c(kMin + 5); c -= Cents(5); return c; }, kMin},
  };
  for (const Case& c : cases) {
    std::optional<int64_t> got;
    // The assignment happens only if f returns, so got stays empty when the sum overflows.
    const Sentinel* kind = ThrownKind([&] { got = c.f().value(); });
    if (c.want) {
      EXPECT_EQ(kind, nullptr) << c.what;
      EXPECT_EQ(got, c.want) << c.what;
    } else {
      EXPECT_EQ(kind, &kErrOverflow) << c.what;
    }
  }
}

TEST(Cents, VATSplit) {
  struct Case { int64_t gross, rate, net, vat; };
  // One cent at 2200 shows the smallest split: 10000 / 12200 = 0.82 rounds to a net of 1 and
  // leaves no VAT. The negative row mirrors the first one, because rounding works on the
  // magnitude.
  const Case cases[] = {
      {12200, 2200, 10000, 2200},
      {100, 2200, 82, 18},   // 81.97 rounds up
      {1, 2200, 1, 0},
      {0, 2200, 0, 0},
      {-12200, 2200, -10000, -2200},
      {999, 0, 999, 0},
      {kMax, 2200, 7560141013815390006, kMax - 7560141013815390006},  // 128-bit intermediate,
  };
  for (const auto& c : cases) {
    VATParts p = VATSplit(Cents(c.gross), c.rate);
    EXPECT_EQ(p.net, Cents(c.net)) << c.gross << " at " << c.rate;
    EXPECT_EQ(p.vat, Cents(c.vat)) << c.gross << " at " << c.rate;
  }
  EXPECT_THROW(VATSplit(Cents(100), -1), Panic);
}

TEST(Cents, String) {
  struct Case { int64_t in; std::string_view want; };
  // Values below one unit need the padded zero and a sign of their own; kMin has a magnitude that
  // no positive int64_t can hold.
  const Case cases[] = {{0, "0.00"}, {5, "0.05"}, {-5, "-0.05"}, {100, "1.00"}, {-100, "-1.00"},
                        {123456, "1234.56"}, {kMin, "-92233720368547758.08"},
                        {kMax, "92233720368547758.07"}};
  for (const auto& c : cases) EXPECT_EQ(Cents(c.in).String(), c.want) << c.in;
}

TEST(Cents, Parse) {
  struct Case { std::string_view in; std::optional<int64_t> want; const Sentinel* err; };
  // The overflow rows fail at different steps. The 21-digit number overflows while its digits are
  // read; the 20-digit one fits in an unsigned 64-bit value and overflows when scaled by 10;
  // "92233720368547758.08" scales to exactly 2^63, which is valid only with a minus sign, as the
  // row above it shows.
  const Case cases[] = {
      {"12,5", 1250, nullptr},
      {"  7.10 ", 710, nullptr},
      {"+3", 300, nullptr},
      {"-0.05", -5, nullptr},
      {"-0", 0, nullptr},
      {"01.00", 100, nullptr},
      {"92233720368547758.07", kMax, nullptr},
      {"-92233720368547758.08", kMin, nullptr},
      {"92233720368547758.08", std::nullopt, &kErrOverflow},
      {"12345678901234567890", std::nullopt, &kErrOverflow},
      {"123456789012345678901", std::nullopt, &kErrOverflow},
      {"", std::nullopt, &kErrInvalidAmount},
      {"   ", std::nullopt, &kErrInvalidAmount},
      {"-", std::nullopt, &kErrInvalidAmount},
      {".", std::nullopt, &kErrInvalidAmount},
      {"1.", std::nullopt, &kErrInvalidAmount},
      {".5", std::nullopt, &kErrInvalidAmount},
      {"1.2.3", std::nullopt, &kErrInvalidAmount},
      {"1 000", std::nullopt, &kErrInvalidAmount},
      {"1e2", std::nullopt, &kErrInvalidAmount},
      {"--1", std::nullopt, &kErrInvalidAmount},
      {"1.2x", std::nullopt, &kErrInvalidAmount},
      {"1.234", std::nullopt, &kErrInvalidAmount},
  };
  for (const auto& c : cases) {
    std::optional<int64_t> got;
    const Sentinel* err = ThrownKind([&] { got = ParseCents(c.in).value(); });
    EXPECT_EQ(err, c.err) << c.in;
    EXPECT_EQ(got, c.want) << c.in;
  }
  // Too many decimals shares its sentinel with the other malformed inputs, so only the message
  // tells it apart.
  std::string message;
  ThrownKind([] { ParseCents("1.234"); }, &message);
  EXPECT_EQ(message, "money: invalid amount: more than two decimals");
}

TEST(Cents, MulRatRoundsHalfToEvenSymmetrically) {
  struct Case { int64_t a, b, c; std::optional<int64_t> want; };
  // The first rows are ties: 2.5 goes to 2, 3.5 to 4, and the negative ones mirror them. kMax * 3
  // / 2 still fits in an unsigned quotient and is refused only when the sign is applied. With
  // three kMin operands the signs combine to a negative result of magnitude 2^63, which is kMin
  // again.
  const Case cases[] = {
      {5, 1, 2, 2},      {15, 1, 10, 2},   {25, 1, 10, 2},   {35, 1, 10, 4},
      {-5, 1, 2, -2},    {-15, 1, 10, -2}, {7, 1, -2, -4},   {-7, 1, -2, 4},
      {5, -1, 2, -2},    {-1, 1, 3, 0},    {1, 1, -3, 0},    {2, 1, 3, 1},
      {kMax, 2, 1, std::nullopt}, {kMax, 3, 2, std::nullopt},
      {kMin, 1, 1, kMin}, {kMin, -1, 1, std::nullopt}, {kMax, kMax, kMax, kMax},
      {kMin, kMin, kMin, kMin},
  };
  for (const auto& c : cases) {
    std::optional<int64_t> got;
    const Sentinel* err = ThrownKind([&] { got = Cents(c.a).MulRatChecked(c.b, c.c).value(); });
    EXPECT_EQ(got, c.want) << c.a << "*" << c.b << "/" << c.c;
    EXPECT_EQ(err, c.want ? nullptr : &kErrOverflow);
  }
}

TEST(Cents, PercentAndPanics) {
  // 2.5 goes down to 2 and 7.5 up to 8, both to the even neighbour; a negative percentage gives
  // -123.4, hence -123.
  EXPECT_EQ(Cents(5).PercentBP(5000), Cents(2));
  EXPECT_EQ(Cents(15).PercentBP(5000), Cents(8));
  EXPECT_EQ(Cents(1001).PercentBP(2200), Cents(220));
  EXPECT_EQ(Cents(-1001).PercentBP(2200), Cents(-220));
  EXPECT_EQ(Cents(1234).PercentBP(0), Cents(0));
  EXPECT_EQ(Cents(1234).PercentBP(10000), Cents(1234));
  EXPECT_EQ(Cents(1234).PercentBP(-1000), Cents(-123));
  try {
    Cents(kMax).MulRat(2, 1);
    ADD_FAILURE();
  } catch (const Panic& p) {
    // The overflow must stay recognisable inside the Panic, as its cause.
    ASSERT_NE(p.cause(), nullptr);
    EXPECT_TRUE(errors::Is(*p.cause(), kErrOverflow));
  }
  // The unary plus turns both lambdas into the same function pointer type, which the braced list
  // needs. MulRatChecked panics here as well: only its overflow is an ordinary Error.
  for (auto f : {+[] { Cents(1).MulRat(1, 0); }, +[] { Cents(1).MulRatChecked(1, 0); }}) {
    try {
      f();
      ADD_FAILURE();
    } catch (const Panic& p) {
      EXPECT_STREQ(p.what(), "money: division by zero");
    }
  }
}

TEST(Cents, Allocate) {
  struct Case {
    int64_t total;
    std::vector<int64_t> weights;
    std::vector<int64_t> want;
    const Sentinel* err;
  };
  // For 5 over {3, 1, 1, 1} the shares start as 2, 0, 0, 0 with remainders 3, 5, 5, 5, so the
  // three cents left go to the small weights and not to the largest. The last three rows fix the
  // order of the checks: {kMax, 1, -1} overflows before the negative weight is reached, and {-1,
  // kMax, 1} is refused at once.
  const Case cases[] = {
      {100, {1, 1, 1}, {34, 33, 33}, nullptr},
      {-100, {1, 1, 1}, {-34, -33, -33}, nullptr},
      {10, {2, 1, 1}, {5, 3, 2}, nullptr},
      {100, {0, 1, 1}, {0, 50, 50}, nullptr},
      {1, {1, 1, 1}, {1, 0, 0}, nullptr},
      {0, {1, 2}, {0, 0}, nullptr},
      {7, {5}, {7}, nullptr},
      {kMin, {3}, {kMin}, nullptr},
      {kMax, {1, 1}, {4611686018427387904, 4611686018427387903}, nullptr},
      {100, {1, 0, 1, 1}, {34, 0, 33, 33}, nullptr},
      {5, {3, 1, 1, 1}, {2, 1, 1, 1}, nullptr},
      {100, {}, {}, &kErrInvalidAllocationWeights},
      {100, {1, -1}, {}, &kErrInvalidAllocationWeights},
      {100, {0, 0}, {}, &kErrInvalidAllocationWeights},
      {100, {kMax, 1}, {}, &kErrOverflow},
      {100, {kMax, 1, -1}, {}, &kErrOverflow},
      {100, {-1, kMax, 1}, {}, &kErrInvalidAllocationWeights},
  };
  for (const auto& c : cases) {
    std::vector<int64_t> got;
    const Sentinel* err = ThrownKind([&] {
      for (Cents s : Allocate(Cents(c.total), c.weights)) got.push_back(s.value());
    });
    EXPECT_EQ(err, c.err) << c.total;
    EXPECT_EQ(got, c.want) << c.total;
  }
}

TEST(Cents, AllocateAlwaysAddsUp) {
  std::vector<int64_t> weights;
  // Multiplying modulo the prime 101 gives 97 distinct weights in scrambled order: 41, 82, 22 and
  // so on.
  for (int i = 1; i <= 97; ++i) weights.push_back((i * 7919) % 101);
  for (int64_t total : {int64_t{0}, int64_t{1}, int64_t{-99999}, int64_t{123456789}, kMin, kMax}) {
    int64_t sum = 0;
    auto shares = Allocate(Cents(total), weights);
    for (size_t i = 0; i < shares.size(); ++i) {
      // A plain sum is enough even for kMin and kMax: the shares carry the sign of the total, so
      // partial sums stay between 0 and the total.
      sum += shares[i].value();
      if (weights[i] == 0) {
        EXPECT_EQ(shares[i], Cents(0));
      }
    }
    EXPECT_EQ(sum, total);
  }
}

}  // namespace
}  // namespace vorlo::money
