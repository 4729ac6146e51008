/*
 * Parses short formulas, checks them against a small set of declarations, and compares the
 * resulting kind and the full list of issues. Issues are flattened to text, so one string per case
 * fixes their codes, names, positions, parameters and order. Positions count characters from 0; an
 * issue about an operator points at the operator, one about an operand at the operand. Each
 * formula also goes through ResultKind, which must agree with CheckKind when there are no issues.
 */
#include <gtest/gtest.h>

#include <string>

#include "domain/formula/formula.h"

namespace vorlo::formula {
namespace {

// Issues written compactly: "code ref@pos {k=v,...}".
std::string IssuesText(const std::vector<Issue>& issues) {
  std::string out;
  for (const Issue& i : issues) {
    if (!out.empty()) out += "; ";
    out += i.code + " " + i.ref + "@" + std::to_string(i.pos);
    if (!i.params.empty()) {
      out += " {";
      bool first = true;
      // The parameters come in key order, so "got" stands before "want" whatever order the checker
      // wrote them in.
      for (const auto& [k, v] : i.params) {
        out += (first ? "" : ",") + k + "=" + v;
        first = false;
      }
      out += "}";
    }
  }
  return out;
}

// Each declaration opens one path of the checker: "coats" has no kind and counts as a number,
// "free" is an enum without listed values, and "odd" holds a kind that prints as "unknown".
struct CheckFixture {
  Decls decls;
  TableMap tables;
  CheckFixture() {
    decls["loa"] = VarDecl{"loa", Kind::kNumber, "m", "vessel", {}, {}, {}, {}};
    decls["coats"] = VarDecl{"coats", Kind::kNone, "", "job", {}, {}, {}, {}};
    decls["hull"] = VarDecl{"hull", Kind::kEnum, "", "vessel", {}, {}, {}, {"sail", "motor"}};
    decls["free"] = VarDecl{"free", Kind::kEnum, "", "job", {}, {}, {}, {}};
    decls["heated"] = VarDecl{"heated", Kind::kBool, "", "job", {}, {}, {}, {}};
    decls["odd"] = VarDecl{"odd", static_cast<Kind>(7), "", "job", {}, {}, {}, {}};
    // The table has no bands, which is enough because the checker looks only at its name.
    tables["hull_band"] = Table{"hull_band", {}};
  }
};

TEST(FormulaCheck, Issues) {
  CheckFixture f;
  struct Case {
    std::string src;
    Kind kind;  // of CheckKind
    std::string issues;
  };
  // The kind and the issues are separate results: the "catamaran" case has an issue and is still
  // kBool. Where a call has the wrong number of arguments, the arity issue comes before those of
  // its arguments.
  const Case cases[] = {
      {"round(loa * coats, 1)", Kind::kNumber, ""},
      {"nope + nope > 1", Kind::kNone, "unknown_variable nope@0; unknown_variable nope@7"},
      {"hull == \"sail\"", Kind::kBool, ""},
      {"\"catamaran\" != hull", Kind::kBool, "enum_value_unknown hull@0 {value=catamaran}"},
      {"free == \"anything\"", Kind::kBool, ""},
      {"if(heated, hull, \"x\") == \"x\"", Kind::kNone, "type_mismatch @0 {got=string}"},
      {"\"a\" == \"b\"", Kind::kNone, "type_mismatch @4 {got=string,want=enum}"},
      {"loa == heated", Kind::kNone, "type_mismatch @4 {got=bool,want=number}"},
      {"loa == \"x\"", Kind::kNone, "type_mismatch @4 {got=string,want=number}"},
      {"if(heated, 1, 2)", Kind::kNumber, ""},
      {"if(heated, 1, heated)", Kind::kNone, "type_mismatch @14 {got=bool,want=number}"},
      {"if(loa, 1, 2)", Kind::kNone, "type_mismatch @3 {got=number,want=bool}"},
      {"round(loa, 0) + round(loa, 3) + round(loa, 2.000)", Kind::kNumber, ""},
      {"round(loa, -1)", Kind::kNone, "type_mismatch round@11 {want=digits_0_3}"},
      {"round(loa, 4)", Kind::kNone, "type_mismatch round@11 {want=digits_0_3}"},
      {"round(loa, 1.5)", Kind::kNone, "type_mismatch round@11 {want=digits_0_3}"},
      {"round(loa, coats)", Kind::kNone, "type_mismatch round@11 {want=digits_0_3}"},
      {"min(nope)", Kind::kNone, "arity min@0 {max=8,min=2}; unknown_variable nope@4"},
      {"max(1,2,3,4,5,6,7,8,9)", Kind::kNone, "arity max@0 {max=8,min=2}"},
      {"ceil(heated)", Kind::kNone, "type_mismatch @5 {got=bool,want=number}"},
      {"band(loa, hull_band)", Kind::kNumber, ""},
      {"band(loa, other)", Kind::kNone, "unknown_table other@10"},
      {"band(loa, 1)", Kind::kNone, "type_mismatch band@10 {want=table}"},
      {"frob(nope)", Kind::kNone, "unknown_function frob@0; unknown_variable nope@5"},
      {"\"alone\"", Kind::kNone, "type_mismatch @0"},
      {"loa > 1", Kind::kBool, ""},
      {"heated and not loa", Kind::kNone, "type_mismatch @15 {got=number,want=bool}"},
      {"-heated", Kind::kNone, "type_mismatch @1 {got=bool,want=number}"},
      {"odd + 1", Kind::kNone, "type_mismatch @0 {got=unknown,want=number}"},
  };
  for (const auto& c : cases) {
    Program p = Parse(c.src);
    CheckResult r = CheckKind(p, f.decls, f.tables, {});
    EXPECT_EQ(IssuesText(r.issues), c.issues) << c.src;
    EXPECT_EQ(r.kind, c.kind) << c.src;
    // Any issue must turn the kind into kNone here, even where CheckKind still gives one.
    EXPECT_EQ(ResultKind(p, f.decls, f.tables, {}), r.issues.empty() ? r.kind : Kind::kNone)
        << c.src;
  }
}

TEST(FormulaCheck, ExtraNamesAreNumbers) {
  CheckFixture f;
  Program p = Parse("round(quantity * list_price / 10, 2)");
  const std::vector<std::string> extra = {"quantity", "list_price"};
  EXPECT_TRUE(Check(p, f.decls, f.tables, extra).empty());
  EXPECT_EQ(ResultKind(p, f.decls, f.tables, extra), Kind::kNumber);
  // The same program without the extra names reports both in source order: "round(" takes six
  // characters, so quantity is at 6 and list_price at 17.
  EXPECT_EQ(IssuesText(Check(p, f.decls, f.tables, {})),
            "unknown_variable quantity@6; unknown_variable list_price@17");
}

TEST(FormulaCheck, NoProgramIsASyntaxIssue) {
  CheckFixture f;
  // A default Program has no root, so the checker reports without reading any node.
  EXPECT_EQ(IssuesText(Check(Program(), f.decls, f.tables, {})), "syntax @0");
  EXPECT_EQ(ResultKind(Program(), f.decls, f.tables, {}), Kind::kNone);
}

}  // namespace
}  // namespace vorlo::formula
