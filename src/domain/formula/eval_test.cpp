/*
 * Checks formula evaluation, the ordering of derived variables and the money and quantity
 * conversions, mostly through tables of inputs and expected results. Helpers turn each outcome,
 * value or error, into one short text, so a row can state the code, the reference and the byte
 * position together. The evaluation table and the randomized test share one environment, which
 * holds values at both ends of the 64-bit range and band tables of different shapes. The
 * randomized test feeds raw bytes and generated expressions through parsing, checking and
 * evaluation, and accepts only the documented kinds of error.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <random>
#include <string>

#include "domain/formula/formula.h"

namespace vorlo::formula {
namespace {

constexpr int64_t kI64Max = std::numeric_limits<int64_t>::max();

// The value as text ("n:1500", "b:true", "e:sail") or the error as "code ref@pos".
std::string EvalText(const std::string& src, const Env& env) {
  try {
    Value v = Eval(Parse(src), env);
    switch (v.kind) {
      case Kind::kNumber: return "n:" + std::to_string(v.num.value());
      case Kind::kBool: return v.b ? "b:true" : "b:false";
      default: return "e:" + v.enum_text;
    }
  } catch (const Error& e) {
    const auto* ee = errors::As<EvalError>(e);
    // A parse failure carries a SyntaxError and ends up here, so a mistyped formula in a table
    // shows as "other: ..." and cannot match an expected evaluation error.
    if (ee == nullptr) return std::string("other: ") + e.what();
    // Checks the message on every failing row, so the rows need to list only the code, reference
    // and position.
    EXPECT_EQ(e.message(), "formula: " + ee->code);
    return ee->code + " " + ee->ref + "@" + std::to_string(ee->pos);
  }
}

Env SampleEnv() {
  Env env;
  env.vars["loa"] = Number(Milli(12000));
  env.vars["beam"] = Number(Milli(4250));
  // The two ends of the range make a single thousandth, or one negation, enough to overflow.
  env.vars["big"] = Number(Milli(kI64Max));
  env.vars["low"] = Number(Milli(std::numeric_limits<int64_t>::min()));
  env.vars["hull"] = Enum("sail");
  env.vars["heated"] = Bool(true);
  // The last row is bounded, so 15.001 finds no row at all while 10 exactly still belongs to the
  // first.
  env.tables["hull_band"] = Table{"hull_band", {{Milli(10000), Milli(100000)},
                                                {Milli(15000), Milli(150000)}}};
  // The open row stands first to show that row order decides: 999 takes 7000 and the second row is
  // never reached.
  env.tables["open_first"] = Table{"open_first", {{std::nullopt, Milli(7000)},
                                                  {Milli(1000), Milli(1)}}};
  env.tables["empty"] = Table{"empty", {}};
  return env;
}

// Values are in thousandths and positions are those of the failing node. In "loa / (beam - 4.25)"
// the divisor is 4250 - 4250 = 0 and the error sits on the slash at byte 4. "-big - 0.001" lands
// exactly on the smallest value and must not overflow. Ties go to the even digit: 1.005 at two
// digits gives 1000, 1.015 gives 1020.
TEST(FormulaEval, Table) {
  const Env env = SampleEnv();
  struct Case {
    std::string src;
    std::string want;
  };
  const Case cases[] = {
      {"loa * beam", "n:51000"},
      {"0.001 * 0.5", "n:0"},      // half a thousandth: to even
      {"0.003 * 0.5", "n:2"},      // one and a half: to even
      {"-0.003 * 0.5", "n:-2"},    // symmetric around zero
      {"1 / 3", "n:333"},
      {"2 / 3", "n:667"},
      {"loa / (beam - 4.25)", "div_by_zero @4"},
      {"big + 0.001", "overflow @4"},
      {"big * 2", "overflow @4"},
      {"-low", "overflow @0"},
      {"-big - 0.001", "n:" + std::to_string(-kI64Max - 1)},
      {"false and missing", "b:false"},
      {"true or missing", "b:true"},
      {"true and missing", "missing_variable missing@9"},
      {"loa and true", "type_mismatch @0"},
      {"if(heated, loa, missing)", "n:12000"},
      {"if(loa > 20, missing, hull)", "e:sail"},
      {"hull == \"sail\"", "b:true"},
      {"hull != \"motor\"", "b:true"},
      {"hull == \"catamaran\"", "b:false"},
      {"loa == heated", "type_mismatch @4"},
      {"round(2.5, 0)", "n:2000"},
      {"round(3.5, 0)", "n:4000"},
      {"round(-2.5, 0)", "n:-2000"},
      {"round(1.25, 1)", "n:1200"},
      {"round(1.005, 2)", "n:1000"},
      {"round(1.015, 2)", "n:1020"},
      {"round(1.234, 3)", "n:1234"},
      {"round(loa, loa)", "type_mismatch round@11"},
      {"round(loa)", "arity round@0"},
      {"ceil(1.001)", "n:2000"},
      {"ceil(-1.5)", "n:-1000"},
      {"floor(1.999)", "n:1000"},
      {"floor(-1.001)", "n:-2000"},
      {"ceil(3) + floor(3)", "n:6000"},
      {"ceil(big)", "overflow @0"},
      {"min(3, 1, 2)", "n:1000"},
      {"max(3, 1, 2)", "n:3000"},
      {"max(1)", "arity max@0"},
      {"min(1, heated)", "type_mismatch @7"},
      {"band(loa, hull_band)", "n:150000"},
      {"band(10, hull_band)", "n:100000"},
      {"band(15.001, hull_band)", "band_no_row hull_band@0"},
      {"band(999, open_first)", "n:7000"},
      {"band(1, empty)", "band_no_row empty@0"},
      {"band(1, nowhere)", "unknown_table nowhere@8"},
      {"band(1, 2)", "arity band@0"},
      {"frob(1)", "unknown_function frob@0"},
      {"\"sail\"", "e:sail"},
      {"missing + 1", "missing_variable missing@0"},
      {"-heated", "type_mismatch @1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EvalText(c.src, env), c.want) << c.src;
  }
  EXPECT_EQ(EvalText("1", env), "n:1000");
  try {
    // A default-constructed Program has no root, which evaluation reports as "syntax" and does not
    // dereference.
    Eval(Program(), env);
    ADD_FAILURE() << "no program evaluated";
  } catch (const Error& e) {
    EXPECT_EQ(errors::As<EvalError>(e)->code, "syntax");
  }
}

// Joins the order with commas, or gives the error in the same "code ref@pos" form as EvalText.
std::string OrderText(std::vector<Derived> d) {
  try {
    std::string out;
    for (const auto& n : DerivedOrder(d)) out += (out.empty() ? "" : ",") + n;
    return out;
  } catch (const Error& e) {
    const auto* ee = errors::As<EvalError>(e);
    return ee->code + " " + ee->ref + "@" + std::to_string(ee->pos);
  }
}

TEST(FormulaDerivedOrder, Table) {
  // None of the three reads another (loa is not derived), so the result is plain byte order.
  EXPECT_EQ(OrderText({{"c", "1"}, {"a", "loa"}, {"b", "2"}}), "a,b,c");
  EXPECT_EQ(OrderText({{"a", "zed + 1"}, {"zed", "loa"}}), "zed,a");
  // Placing a leaves b with no open dependency and c with one; b then frees c, and c frees aa.
  // That is why aa comes last although it sorts before b.
  EXPECT_EQ(OrderText({{"b", "a"}, {"c", "a + b"}, {"a", "1"}, {"aa", "c"}}), "a,b,c,aa");
  EXPECT_EQ(OrderText({{"x", "y"}, {"y", "x"}}), "derived_cycle x@0");
  // A variable that reads itself waits for its own placement, so its count never reaches zero;
  // "ok" is placed first and is not blamed.
  EXPECT_EQ(OrderText({{"ok", "1"}, {"self", "self + 1"}}), "derived_cycle self@0");
  // The missing operand is noticed at the end of the three-byte text, hence position 3, and the
  // reference names the variable whose text failed.
  EXPECT_EQ(OrderText({{"a", "1"}, {"b", "1 +"}}), "syntax b@3");
  EXPECT_EQ(OrderText({{"a", std::string(501, '1')}}), "formula_too_complex a@500");
  // A band table of a derived variable's name is not a dependency; a repeated name keeps the
  // later text.
  EXPECT_EQ(OrderText({{"a", "band(1, b)"}, {"b", "a"}}), "a,b");
  // With its first text a would wait for b and the order would be b,a. The later text "2" removes
  // that dependency.
  EXPECT_EQ(OrderText({{"a", "b"}, {"b", "1"}, {"a", "2"}}), "a,b");
  EXPECT_EQ(OrderText({}), "");
}

TEST(FormulaConversions, Table) {
  EXPECT_EQ(PriceCents(Number(Milli(0))), Cents(0));
  // Half a cent goes to the even neighbour: 5 thousandths are 0.5 cents and give 0, while 15 are
  // 1.5 cents and give 2.
  EXPECT_EQ(PriceCents(Number(Milli(5))), Cents(0));
  EXPECT_EQ(PriceCents(Number(Milli(15))), Cents(2));
  EXPECT_EQ(PriceCents(Number(Milli(12345))), Cents(1234));
  EXPECT_EQ(PriceCents(Number(Milli(12355))), Cents(1236));
  EXPECT_EQ(EuroValue(Cents(1234)), Number(Milli(12340)));
  EXPECT_EQ(Quantity(Number(Milli(0))), Milli(0));
  EXPECT_EQ(Quantity(Number(Milli(1500))), Milli(1500));
  struct Case {
    std::function<void()> f;
    std::string code;
  };
  // Each call is wrapped in a function so that the loop can run it inside its own try block. The
  // last one passes the smallest cent amount whose tenfold no longer fits 64 bits.
  const Case cases[] = {
      {[] { PriceCents(Number(Milli(-1))); }, "negative_price"},
      {[] { PriceCents(Bool(true)); }, "type_mismatch"},
      {[] { Quantity(Number(Milli(-1))); }, "negative_quantity"},
      {[] { Quantity(Enum("x")); }, "type_mismatch"},
      {[] { EuroValue(Cents(kI64Max / 10 + 1)); }, "overflow"},
  };
  for (const auto& c : cases) {
    try {
      c.f();
      ADD_FAILURE() << "no error, want " << c.code;
    } catch (const Error& e) {
      const auto* ee = errors::As<EvalError>(e);
      // Must be the asserting form, which leaves the test before the null pointer would be read
      // below.
      ASSERT_NE(ee, nullptr) << c.code;
      EXPECT_EQ(ee->code, c.code);
      // Conversions have no formula text to point into, so position and reference keep the
      // defaults of EvalFailure.
      EXPECT_EQ(ee->pos, 0);
      EXPECT_EQ(ee->ref, "");
    }
  }
}

// A random expression of formula pieces: literals, names, operators and calls, depth-limited
// only loosely so that some exceed the parser's limits.
std::string RandomExpr(std::mt19937_64& rng, int depth) {
  // Atoms of every kind are mixed without regard to types, together with an undefined name and the
  // largest number that a literal can hold, so evaluation meets mismatches and overflows as well
  // as results.
  static const char* const kAtoms[] = {"loa", "beam", "hull", "heated", "missing", "1", "0.5",
                                       "9223372036854775.807", "0", "\"sail\"", "true", "false",
                                       "big", "low"};
  static const char* const kOps[] = {" + ", " - ", " * ", " / ", " < ", " >= ", " == ", " != ",
                                     " and ", " or "};
  static const char* const kFuncs[] = {"if", "min", "max", "round", "ceil", "floor", "band",
                                       "frob"};
  // Past depth 40 only atoms are produced, which ends the recursion. The bound lies above
  // kMaxDepth, so nesting beyond the parser's limit can still occur.
  const uint64_t pick = depth > 40 ? 0 : rng() % 6;
  switch (pick) {
    case 0:
    case 1: return kAtoms[rng() % std::size(kAtoms)];
    case 2: return RandomExpr(rng, depth + 1) + kOps[rng() % std::size(kOps)] +
                   RandomExpr(rng, depth + 1);
    case 3: return (rng() % 2 ? "-" : "not ") + RandomExpr(rng, depth + 1);
    case 4: return "(" + RandomExpr(rng, depth + 1) + ")";
    default: {
      std::string out = std::string(kFuncs[rng() % std::size(kFuncs)]) + "(";
      // Zero to three arguments, whatever the function, so wrong arities turn up as often as right
      // ones.
      const size_t args = rng() % 4;
      for (size_t a = 0; a < args; ++a) {
        out += (a ? ", " : "") +
               (rng() % 4 == 0 ? std::string("hull_band") : RandomExpr(rng, depth + 1));
      }
      return out + ")";
    }
  }
}

// Any byte string gives a program or a syntax error inside the text, and checking and evaluating
// whatever parses returns (with a value or an error) instead of crashing or recursing unbounded.
TEST(FormulaProperty, RandomTextsParseCheckAndEvaluate) {
  // The fixed seed gives the same number sequence on every run.
  std::mt19937_64 rng(20261218);
  const Env env = SampleEnv();
  Decls decls;
  // Only three names are declared, so the checker reports issues for others, such as beam, that
  // evaluation can still read from the environment.
  decls["loa"] = VarDecl{"loa", Kind::kNumber, "", "vessel", {}, {}, {}, {}};
  decls["hull"] = VarDecl{"hull", Kind::kEnum, "", "vessel", {}, {}, {}, {"sail"}};
  decls["heated"] = VarDecl{"heated", Kind::kBool, "", "job", {}, {}, {}, {}};
  int parsed = 0;
  for (int i = 0; i < 3000; ++i) {
    std::string text;
    if (i % 3 == 0) {
      // Lengths run from 0 to 600 and so fall on both sides of the 500-byte limit.
      const size_t len = rng() % 601;
      for (size_t j = 0; j < len; ++j) text.push_back(static_cast<char>(rng() % 256));
    } else {
      // A random expression, often well-formed and of any kind; every other one has one byte
      // replaced so that the errors land anywhere.
      text = RandomExpr(rng, 0);
      if (i % 3 == 2 && !text.empty()) text[rng() % text.size()] = static_cast<char>(rng() % 128);
      // Trimmed to 600 and not to 500, so that texts over the parser's limit remain among the
      // samples.
      if (text.size() > 600) text.resize(600);
    }
    Program p;
    try {
      p = Parse(text);
    } catch (const Error& e) {
      const auto* se = errors::As<SyntaxError>(e);
      ASSERT_NE(se, nullptr) << text;
      ASSERT_GE(se->pos, 0) << text;
      // Equality is allowed: an error at the end of the text has the text's length as its
      // position.
      ASSERT_LE(static_cast<size_t>(se->pos), text.size()) << text;
      ASSERT_TRUE(se->code == "syntax" || se->code == "formula_too_complex") << text;
      continue;
    }
    ++parsed;
    ASSERT_LE(text.size(), kMaxBytes);
    CheckResult r = CheckKind(p, decls, env.tables, {});
    for (const Issue& is : r.issues) {
      ASSERT_GE(is.pos, 0);
      ASSERT_LE(static_cast<size_t>(is.pos), text.size());
    }
    try {
      Eval(p, env);
    } catch (const Error& e) {
      // The value itself does not matter here; a failure must carry an EvalError, and an error of
      // another type would fail the test.
      ASSERT_NE(errors::As<EvalError>(e), nullptr) << text;
    }
  }
  // Guards against passing emptily: if almost nothing parsed, the checks after parsing would
  // hardly run.
  EXPECT_GT(parsed, 1000);
}

}  // namespace
}  // namespace vorlo::formula
