/*
 * Checks the formula parser through Parse and the Program it returns. The first test turns each
 * source text into one outcome string, either "ok" or an error code with its byte offset, and
 * compares it with a table, so limits and error positions are pinned together. The other tests
 * parse valid text and look inside the result: the scaled value of a number, the shape of the
 * tree, and the sorted lists of names and tables. Each case parses its own source, so no state
 * passes from one to the next.
 */
#include <gtest/gtest.h>

#include <string>

#include "domain/formula/formula.h"

namespace vorlo::formula {
namespace {

// "ok" or "<code>@<pos>".
std::string SyntaxOutcome(const std::string& src) {
  try {
    Parse(src);
    return "ok";
  } catch (const Error& e) {
    const auto* se = errors::As<SyntaxError>(e);
    // Any other Error becomes text too, so the case fails with a readable mismatch and the
    // remaining cases still run.
    if (se == nullptr) return std::string("other: ") + e.what();
    // Holds for each syntax failure in the table: the message is the code behind a fixed prefix.
    EXPECT_EQ(e.message(), "formula: " + se->code);
    return se->code + "@" + std::to_string(se->pos);
  }
}

std::string Repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(FormulaParse, Outcomes) {
  const std::string name32(32, 'a');
  const std::string name33(33, 'a');
  std::string many;  // 32 distinct names
  // Gives "v0+v1+...+v31"; the plus is left out before the first name only.
  for (int i = 0; i < 32; ++i) many += (i ? "+v" : "v") + std::to_string(i);
  struct Case {
    std::string src;
    std::string want;
  };
  // Offsets count from zero. In many + "+v0+v32" the repeated v0 is free and v32 is the 33rd name;
  // it starts four characters after many. The call name round takes no place among the 32.
  const Case cases[] = {
      {"round(loa * beam, 1)", "ok"},
      {std::string(500, ' ').replace(0, 1, "1"), "ok"},
      {std::string(501, ' '), "formula_too_complex@500"},
      {std::string(501, '\xff'), "formula_too_complex@500"},
      {"", "syntax@0"},
      {"   ", "syntax@3"},
      {"1.", "syntax@0"},
      {"1.2345", "syntax@0"},
      {"12a", "syntax@0"},
      {"1.2.3", "syntax@0"},
      {"1e3", "syntax@0"},
      {"abC", "syntax@0"},
      {".5", "syntax@0"},
      {"Loa", "syntax@0"},
      {"a = b", "syntax@2"},
      {"a ! b", "syntax@2"},
      {"1 + \xc3\xa9", "syntax@4"},
      {name32, "ok"},
      {name33, "syntax@0"},
      {"x == \"" + name32 + "\"", "ok"},
      {"x == \"" + name33 + "\"", "syntax@5"},
      {"x == \"\"", "ok"},
      {"x == \"abC\"", "syntax@8"},
      {"x == \"ab", "syntax@5"},
      {"1 < 2 < 3", "syntax@6"},
      {"(1 < 2) == (2 < 3)", "ok"},
      {"(1 + 2", "syntax@6"},
      {"1 + 2)", "syntax@5"},
      {"max(1, 2,)", "syntax@9"},
      {"f()", "ok"},
      {"f(1 2)", "syntax@4"},
      {"1 +", "syntax@3"},
      {"1 2", "syntax@2"},
      {"not not a < b and - - c > 1", "ok"},
      {"99999999999999999", "syntax@0"},
      {"9223372036854775.807", "ok"},
      {"9223372036854775.808", "syntax@0"},
      {Repeat("(", 31) + "x" + Repeat(")", 31), "ok"},
      {Repeat("(", 32) + "x" + Repeat(")", 32), "formula_too_complex@32"},
      {Repeat("-", 31) + "1", "ok"},
      {Repeat("-", 32) + "1", "formula_too_complex@31"},
      {"1" + Repeat("+1", 127), "ok"},
      {"1" + Repeat("+1", 128), "formula_too_complex@255"},
      {many, "ok"},
      {many + "+v0+v32", "formula_too_complex@" + std::to_string(many.size() + 4)},
      {many + "+band(v0, t)", "formula_too_complex@" + std::to_string(many.size() + 10)},
      {many + "+round(v0, 1)", "ok"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SyntaxOutcome(c.src), c.want) << "src: " << c.src;
  }
}

TEST(FormulaParse, Literals) {
  struct Case {
    std::string src;
    int64_t want;
  };
  // A literal is held in thousandths, so "12.34" gives 12340, and leading zeros change nothing.
  const Case cases[] = {{"1.5", 1500}, {"0.001", 1}, {"007", 7000}, {"12.34", 12340}};
  for (const auto& c : cases) {
    Program p = Parse(c.src);
    // Must stop the test on a mismatch, since num is read from this node next.
    ASSERT_EQ(p.Root()->op, Op::kNumber) << c.src;
    EXPECT_EQ(p.Root()->num.value(), c.want) << c.src;
  }
}

TEST(FormulaParse, TreeShapeAndPositions) {
  // "not" is looser than a comparison; unary minus is tighter than a product.
  Program p = Parse("not a < -b * c");
  const Node* root = p.Root();
  ASSERT_EQ(root->op, Op::kNot);
  EXPECT_EQ(root->pos, 0);
  const Node* cmp = root->kids[0].get();
  ASSERT_EQ(cmp->op, Op::kLess);
  // A comparison is placed at its operator, offset 6, and not at its left operand, offset 4.
  EXPECT_EQ(cmp->pos, 6);
  const Node* mul = cmp->kids[1].get();
  ASSERT_EQ(mul->op, Op::kMul);
  EXPECT_EQ(mul->kids[0]->op, Op::kNeg);
  EXPECT_EQ(mul->kids[0]->pos, 8);

  // Left-associative sums; a name followed by "(" is a call even with blanks between.
  Program q = Parse("a - b - f (c)");
  ASSERT_EQ(q.Root()->op, Op::kSub);
  // The first kid is itself a subtraction, so the text was read as (a - b) - f(c).
  EXPECT_EQ(q.Root()->kids[0]->op, Op::kSub);
  EXPECT_EQ(q.Root()->kids[1]->op, Op::kCall);
  EXPECT_EQ(q.Root()->kids[1]->name, "f");
}

TEST(FormulaParse, IdentsAndTables) {
  struct Case {
    std::string src;
    std::vector<std::string> idents;
    std::vector<std::string> tables;
  };
  // Names come back sorted and without repeats. The second argument of band counts as a table only
  // when the call has exactly two arguments and that one is a name; with three it is an ordinary
  // name.
  const Case cases[] = {
      {"band(loa, hull) + loa * beam + beam", {"beam", "loa"}, {"hull"}},
      {"band(loa)", {"loa"}, {}},
      {"band(loa, hull, x)", {"hull", "loa", "x"}, {}},
      {"band(loa, 2)", {"loa"}, {}},
      {"zeta + alpha + round(mid, 1)", {"alpha", "mid", "zeta"}, {}},
      {"unknown(a, b)", {"a", "b"}, {}},
      {"1", {}, {}},
  };
  for (const auto& c : cases) {
    Program p = Parse(c.src);
    EXPECT_EQ(p.Idents(), c.idents) << c.src;
    EXPECT_EQ(p.Tables(), c.tables) << c.src;
    EXPECT_EQ(p.Src(), c.src);
  }
  // A Program that was never parsed must answer these calls as well.
  EXPECT_TRUE(Program().Idents().empty());
  EXPECT_TRUE(Program().Tables().empty());
}

}  // namespace
}  // namespace vorlo::formula
