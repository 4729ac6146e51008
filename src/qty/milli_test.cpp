/*
 * Pins the behaviour of a signed quantity held as an int64 count of thousandths, so that 1.5 is
 * 1500. Tables of cases drive parsing, text output, rounding and arithmetic, and Outcome turns a
 * thrown Error into its message so that failures can be compared like results. Rounding ties go to
 * the even neighbour, and the rows at kMax and kMin hold the edges of the int64 range. The last
 * tests cover the crossing into money, JSON, database values and text, which do not share one
 * notation.
 */
#include "qty/milli.h"

#include <gtest/gtest.h>

#include <limits>

namespace vorlo::qty {
namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// The message of what f threw, or "ok".
template <class F>
std::string Outcome(F f) {
  // Only Error becomes text; an exception of another type leaves Outcome and fails the test.
  try {
    f();
    return "ok";
  } catch (const Error& e) {
    return e.message();
  }
}

TEST(Milli, Parse) {
  struct Case { std::string_view in; int64_t want; std::string_view err; };
  const Case cases[] = {
      {"1.5", 1500, ""},
      {"1,5", 1500, ""},
      {" 0,001 ", 1, ""},
      {"-0", 0, ""},
      {"+2", 2000, ""},
      {"9223372036854775.807", kMax, ""},
      {"-9223372036854775.808", kMin, ""},
      {"9223372036854775.808", 0, "qty: overflow"},
      {"99999999999999999999", 0, "qty: overflow"},
      {"", 0, "qty: invalid quantity: empty"},
      {"  ", 0, "qty: invalid quantity: empty"},
      {",", 0, "qty: invalid quantity: separator without decimals"},
      {"1,", 0, "qty: invalid quantity: separator without decimals"},
      {".5", 0, "qty: invalid quantity"},
      {"+", 0, "qty: invalid quantity"},
      {"-", 0, "qty: invalid quantity"},
      {"1.2.3", 0, "qty: invalid quantity"},
      {"1e3", 0, "qty: invalid quantity"},
      {"1.2345", 0, "qty: more than three decimals"},
  };
  for (const auto& c : cases) {
    // Assigned only after Parse returns, so a row that expects an error also expects 0 here.
    int64_t got = 0;
    std::string outcome = Outcome([&] { got = Parse(c.in).value(); });
    EXPECT_EQ(outcome, c.err.empty() ? "ok" : c.err) << c.in;
    EXPECT_EQ(got, c.want) << c.in;
  }
  // Too many decimals is a kind of its own: a caller that tests for kErrInvalidQuantity does not
  // catch it.
  try {
    Parse("1.2345");
  } catch (const Error& e) {
    EXPECT_FALSE(errors::Is(e, kErrInvalidQuantity));
    EXPECT_TRUE(errors::Is(e, kErrMoreThanThreeDecimals));
  }
  try {
    Parse("");
  } catch (const Error& e) {
    EXPECT_TRUE(errors::Is(e, kErrInvalidQuantity));
  }
}

TEST(Milli, TextForms) {
  struct Case { int64_t in; std::string_view str, two, zero; };
  const Case cases[] = {
      {0, "0", "0,00", "0"},           {1500, "1.5", "1,50", "2"},
      {1000, "1", "1,00", "1"},        {-250, "-0.25", "-0,25", "0"},
      {1, "0.001", "0,00", "0"},       {1245, "1.245", "1,24", "1"},
      {1235, "1.235", "1,24", "1"},    {2500, "2.5", "2,50", "2"},
      {3500, "3.5", "3,50", "4"},      {1234567, "1234.567", "1234,57", "1235"},
      {-999, "-0.999", "-1,00", "-1"}, {-1, "-0.001", "0,00", "0"},
      {kMin, "-9223372036854775.808", "-9223372036854775,80", "-9223372036854775"},
  };
  // Ties go to even: 1245 is 124.5 hundredths and prints 1,24, while 1235 is 123.5 and also prints
  // 1,24. A negative value that rounds to zero loses its sign, as -1 does. kMin would round to a
  // value beyond int64, so its extra digits are cut off instead.
  for (const auto& c : cases) {
    Milli m(c.in);
    EXPECT_EQ(m.String(), c.str) << c.in;
    EXPECT_EQ(m.Format(2, ','), c.two) << c.in;
    EXPECT_EQ(m.Format(0, ','), c.zero) << c.in;
  }
  // Decimals outside 0 to 3 act as the nearest bound: -1 prints like 0, and 5 prints three digits.
  EXPECT_EQ(Milli(1500).Format(-1, ','), "2");
  EXPECT_EQ(Milli(1500).Format(5, ','), "1,500");
}

TEST(Milli, Round) {
  struct Case { int64_t in; int decimals; int64_t want; };
  const Case cases[] = {
      {2500, 0, 2000},  {3500, 0, 4000},  {-2500, 0, -2000}, {-3500, 0, -4000},
      {1250, 1, 1200},  {1350, 1, 1400},  {1255, 2, 1260},   {1234, 3, 1234},
      {kMax, 0, 9223372036854775000}, {kMin, 0, -9223372036854775000},
      {kMax, 2, 9223372036854775800}, {1500, 9, 1500},
  };
  // With two decimals 1255 is 125.5 steps of 10 and goes to the even 126, so 1260. Rounding kMax
  // up would overflow, so it falls to the step below, ending in 5000 or 5800. Three or more
  // decimals change nothing.
  for (const auto& c : cases) EXPECT_EQ(Milli(c.in).Round(c.decimals).value(), c.want) << c.in;
}

TEST(Milli, Arithmetic) {
  // Each operation is stored as a callable, so that it throws inside Outcome and not while the
  // table is built.
  struct Case { std::string name; std::function<Milli()> op; std::string want; };
  const Case cases[] = {
      {"mul", [] { return Milli(1500).Mul(Milli(2500)); }, "3.75"},
      {"mul tiny", [] { return Milli(1).Mul(Milli(1)); }, "0"},
      {"div third", [] { return Milli(1000).Div(Milli(3000)); }, "0.333"},
      {"div two thirds", [] { return Milli(2000).Div(Milli(3000)); }, "0.667"},
      {"div zero", [] { return Milli(1).Div(Milli(0)); }, "qty: division by zero"},
      {"divint zero", [] { return Milli(1).DivInt(0); }, "qty: division by zero"},
      {"divint", [] { return Milli(2500).DivInt(2); }, "1.25"},
      {"add max", [] { return Milli(kMax).Add(Milli(1)); }, "qty: overflow"},
      {"add min", [] { return Milli(kMin).Add(Milli(-1)); }, "qty: overflow"},
      {"sub min", [] { return Milli(kMin).Sub(Milli(1)); }, "qty: overflow"},
      {"sub max", [] { return Milli(kMax).Sub(Milli(-1)); }, "qty: overflow"},
      {"add ok", [] { return Milli(kMax).Add(Milli(-1)); }, "9223372036854775.806"},
      {"mulint", [] { return Milli(1500).MulInt(-3); }, "-4.5"},
      {"mulint overflow", [] { return Milli(kMax).MulInt(2); }, "qty: overflow"},
      {"mulint min", [] { return Milli(kMin).MulInt(1); }, "-9223372036854775.808"},
  };
  // Mul divides the raw product by 1000: 1500 * 2500 = 3750000 gives 3750, shown as 3.75. Div
  // scales up first: 2000 * 1000 / 3000 = 666.7 rounds to 667.
  for (const auto& c : cases) {
    std::string got;
    std::string outcome = Outcome([&] { got = c.op().String(); });
    EXPECT_EQ(outcome == "ok" ? got : outcome, c.want) << c.name;
  }
}

TEST(Milli, MulCents) {
  // 1500 * 199 / 1000 is 298.5 cents, a tie that goes to the even 298; the negative case mirrors
  // it.
  EXPECT_EQ(Milli(1500).MulCents(money::Cents(199)), money::Cents(298));
  EXPECT_EQ(Milli(333).MulCents(money::Cents(100)), money::Cents(33));
  EXPECT_EQ(Milli(-1500).MulCents(money::Cents(199)), money::Cents(-298));
  try {
    Milli(kMax).MulCents(money::Cents(kMax));
    // Reached only when nothing was thrown, which would otherwise let the test pass.
    ADD_FAILURE();
  } catch (const Error& e) {
    // One error must match both kinds, so that callers can test for the money overflow or the
    // quantity one.
    EXPECT_TRUE(errors::Is(e, money::kErrOverflow));
    EXPECT_TRUE(errors::Is(e, kErrOverflow));
  }
}

TEST(Milli, JSONAndDatabase) {
  EXPECT_EQ(MarshalJSON(Milli(1500)), "1500");
  EXPECT_EQ(UnmarshalJSON("1500"), Milli(1500));
  EXPECT_EQ(UnmarshalJSON("-9223372036854775808"), Milli(kMin));
  EXPECT_EQ(UnmarshalOptionalJSON("null"), std::nullopt);
  // JSON carries whole thousandths, so decimal, quoted and exponent forms are refused. Null passes
  // only through the optional variant, and 9223372036854775808 is one above kMax.
  for (std::string_view bad : {"1.5", "\"1500\"", "1e3", "null", "9223372036854775808", "01", "-",
                               ""}) {
    EXPECT_EQ(Outcome([&] { UnmarshalJSON(bad); }),
              "qty: invalid quantity: JSON quantity must be an integer of milli units")
        << bad;
  }
  EXPECT_EQ(Scan(int64_t{1500}), Milli(1500));
  // Database text is a count of thousandths as well: "1500" is 1.5, whereas UnmarshalText below
  // reads decimal notation.
  EXPECT_EQ(Scan(std::string("1500")), Milli(1500));
  EXPECT_EQ(Outcome([] { Scan(std::string("1.5")); }), "qty: invalid quantity: cannot scan \"1.5\"");
  EXPECT_EQ(Outcome([] { Scan(std::monostate{}); }), "qty: invalid quantity: cannot scan <nil>");
  EXPECT_EQ(Outcome([] { Scan(1.5); }), "qty: invalid quantity: cannot scan float64");
  EXPECT_EQ(UnmarshalText("1,5"), Milli(1500));
  EXPECT_EQ(MarshalText(Milli(1500)), "1.5");
}

}  // namespace
}  // namespace vorlo::qty
