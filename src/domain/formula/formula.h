// The yard's formula language: one typed expression over numbers, truth values and enumeration
// values, with seven built-in functions and no side effects ("round(loa * beam, 1)"). The office
// writes these formulas and the server runs them, so only this parser and evaluator ever touch
// them, and the size limits are checked before any recursion.
//
// Formulas are stored as text; a Program lives in memory only and callers parse again whenever
// they need it. Numbers are qty::Milli (signed 64-bit thousandths): all arithmetic is exact
// fixed point, rounded half to even, and never floating point. Positions are byte offsets into
// the text, counted from 0.
//
// Every function here is pure and may be called from several threads; a Program is immutable.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "money/cents.h"
#include "qty/milli.h"

namespace vorlo::formula {

using money::Cents;
using qty::Milli;

// The size limits of one formula.
inline constexpr size_t kMaxBytes = 500;
inline constexpr int kMaxNodes = 256;
inline constexpr int kMaxDepth = 32;
inline constexpr size_t kMaxNames = 32;
// The longest name or string literal content.
inline constexpr size_t kMaxNameLen = 32;

// The kind of a value or of an expression. kNone means "a problem was found and reported";
// kString is a string literal that has not met an enumeration (the checker's own kind).
enum class Kind : uint8_t { kNone = 0, kNumber = 1, kBool = 2, kEnum = 3, kString = 100 };

// "number", "bool", "enum", "string"; "unknown" for anything else (kNone included).
std::string_view KindName(Kind k);

enum class Op : uint8_t {
  kNumber = 1,
  kString,
  kBool,
  kVar,
  kNeg,
  kNot,
  kAnd,
  kOr,
  kLess,
  kLessEq,
  kGreater,
  kGreaterEq,
  kEqual,
  kNotEqual,
  kAdd,
  kSub,
  kMul,
  kDiv,
  kCall,
};

// One node of the syntax tree. `pos` is what errors and issues report: the literal, the name,
// the operator or keyword, or the function name of a call.
struct Node {
  Op op = Op::kNumber;
  int pos = 0;
  Milli num;
  bool b = false;
  std::string name;  // string content, variable name or function name
  std::vector<std::unique_ptr<Node>> kids;
};

// A parsed formula. A default-constructed Program has no root (it stands for "no program").
class Program {
 public:
  Program() = default;

  const std::string& Src() const { return src_; }
  const Node* Root() const { return root_.get(); }
  // The distinct names of the variables the formula reads, sorted by byte value.
  std::vector<std::string> Idents() const { return idents_; }
  // The distinct names of the band tables the formula reads, sorted by byte value.
  std::vector<std::string> Tables() const { return tables_; }

 private:
  friend Program NewProgram(std::string src, std::unique_ptr<Node> root);
  std::string src_;
  std::shared_ptr<const Node> root_;
  std::vector<std::string> idents_;
  std::vector<std::string> tables_;
};

// The payload of a parse failure. Codes: "syntax" and "formula_too_complex".
struct SyntaxError final : ErrorPayload {
  SyntaxError(int p, std::string c) : pos(p), code(std::move(c)) {}
  int pos = 0;
  std::string code;
  // "formula: " + code.
  std::string Message() const { return "formula: " + code; }
};

// Parses `src`. Throws an Error carrying a SyntaxError (message "formula: <code>") when the text
// is longer than 500 bytes, does not lex or parse, or exceeds the node, depth or name limits.
// Unknown variables and functions parse: the text alone is looked at.
Program Parse(std::string_view src);

// Builds the program of a parsed tree: collects the variable and table names.
Program NewProgram(std::string src, std::unique_ptr<Node> root);

// ---- Checking ----

struct VarDecl {
  std::string name;
  Kind kind = Kind::kNone;  // kNone is read as number
  std::string unit;
  std::string source;  // "vessel", "derived" or "job"
  std::optional<Milli> min;
  std::optional<Milli> max;
  std::optional<Milli> def;
  std::vector<std::string> enum_values;
};

struct Row {
  std::optional<Milli> up_to;  // absent: an open row
  Milli value;
};

struct Table {
  std::string name;
  std::vector<Row> rows;
};

using Decls = std::map<std::string, VarDecl, std::less<>>;
using TableMap = std::map<std::string, Table, std::less<>>;

// One problem found by the checker. Param names: "want", "got", "value", "min", "max"; an empty
// map means no parameters.
struct Issue {
  std::string code;
  std::string ref;
  int pos = 0;
  std::map<std::string, std::string> params;

  bool operator==(const Issue&) const = default;
};

// The issues of `p` against the declarations, the tables and the extra names (names accepted as
// numbers when undeclared), in the order found; empty when the formula is sound.
std::vector<Issue> Check(const Program& p, const Decls& decls, const TableMap& tables,
                         std::span<const std::string> extra);
// The formula's kind when it has no issue at all, else kNone.
Kind ResultKind(const Program& p, const Decls& decls, const TableMap& tables,
                std::span<const std::string> extra);

struct CheckResult {
  Kind kind = Kind::kNone;
  std::vector<Issue> issues;
};
// Both: the kind may be other than kNone while issues exist.
CheckResult CheckKind(const Program& p, const Decls& decls, const TableMap& tables,
                      std::span<const std::string> extra);

// ---- Evaluation ----

struct Value {
  Kind kind = Kind::kNumber;
  Milli num;
  bool b = false;
  std::string enum_text;

  bool operator==(const Value&) const = default;
};

Value Number(Milli m);
Value Enum(std::string text);
Value Bool(bool b);

struct Env {
  std::map<std::string, Value, std::less<>> vars;
  TableMap tables;
};

// The payload of an evaluation failure; the message is "formula: " + code, and the position and
// reference are read from the fields.
struct EvalError final : ErrorPayload {
  EvalError(std::string c, int p, std::string r) : code(std::move(c)), pos(p), ref(std::move(r)) {}
  std::string code;
  int pos = 0;
  std::string ref;
  std::string Message() const { return "formula: " + code; }
};

// The Error that carries `e`.
Error EvalFailure(std::string code, int pos = 0, std::string ref = {});

// Evaluates `p` over `env`. Throws an Error carrying an EvalError at the first problem met; parts
// not evaluated (a short-circuited operand, the branch of "if" not chosen) are not looked at.
Value Eval(const Program& p, const Env& env);

// The value of the first row of `t` whose bound is absent or at least `x`; nullopt when none.
std::optional<Value> BandValue(const Table& t, Milli x);

struct Derived {
  std::string name;
  std::string src;
};

// The names of `derived` in an order where each comes after every derived variable it reads,
// the smallest ready name first. Throws an EvalError Error: the syntax error of a text (with Ref
// the variable), or "derived_cycle" naming the first unplaced name.
std::vector<std::string> DerivedOrder(std::span<const Derived> derived);

// A quantity: a number at zero or above. "type_mismatch", "negative_quantity".
Milli Quantity(const Value& v);
// A price in thousandths of a euro to cents, half to even. "type_mismatch", "negative_price".
Cents PriceCents(const Value& v);
// Cents to a number of thousandths. "overflow".
Value EuroValue(Cents c);

}  // namespace vorlo::formula
