// The text form of formulas: the lexer, the recursive-descent parser and the program's name
// lists. The parser stops at its first error, so it throws the SyntaxError where it is found.
#include <algorithm>
#include <set>

#include "domain/formula/formula.h"

namespace vorlo::formula {

std::string_view KindName(Kind k) {
  switch (k) {
    case Kind::kNumber: return "number";
    case Kind::kBool: return "bool";
    case Kind::kEnum: return "enum";
    case Kind::kString: return "string";
    default: return "unknown";
  }
}

namespace {

// kEnd marks the end of the text and also serves Lex as "no token recognised yet".
enum class Tok : uint8_t {
  kEnd,
  kNumber,
  kString,
  kName,
  kLParen,
  kRParen,
  kComma,
  kPlus,
  kMinus,
  kTimes,
  kDivide,
  kLess,
  kLessEq,
  kGreater,
  kGreaterEq,
  kEqual,
  kNotEqual,
  kAnd,
  kOr,
  kNot,
  kTrue,
  kFalse,
};

// `text` is filled for names, keywords and strings, `num` for numbers only; operators carry just
// their kind and position.
struct Token {
  Tok kind = Tok::kEnd;
  int pos = 0;
  std::string text;
  Milli num;
};

// The noreturn mark lets functions that must return a value end in a call to this, as the default
// case of ParseAtom does.
[[noreturn]] void SyntaxFail(int pos, std::string code) {
  auto payload = std::make_shared<SyntaxError>(pos, std::move(code));
  throw Error(payload->Message()).WithPayload(payload);
}

// Plain range tests do not depend on the locale and accept every char, including the negative ones
// that bytes above 127 become where char is signed.
bool IsLower(char c) { return c >= 'a' && c <= 'z'; }
bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsNameChar(char c) { return IsLower(c) || IsDigit(c) || c == '_'; }

// The comparison tokens and their operations.
std::optional<Op> CmpOp(Tok t) {
  switch (t) {
    case Tok::kLess: return Op::kLess;
    case Tok::kLessEq: return Op::kLessEq;
    case Tok::kGreater: return Op::kGreater;
    case Tok::kGreaterEq: return Op::kGreaterEq;
    case Tok::kEqual: return Op::kEqual;
    case Tok::kNotEqual: return Op::kNotEqual;
    default: return std::nullopt;
  }
}

// The whole text is split before parsing starts, so an unknown character wins over an earlier
// grammar error: "1 1 $" fails at 4, not at 2. The list always ends in a kEnd token, which the
// parser relies on to stop.
std::vector<Token> Lex(std::string_view s) {
  std::vector<Token> out;
  const size_t n = s.size();
  size_t i = 0;
  while (i < n) {
    const char c = s[i];
    const int start = static_cast<int>(i);
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      ++i;
      continue;
    }
    if (c == '"') {
      size_t j = i + 1;
      while (true) {
        // An unclosed string is reported at its opening quote, a forbidden character inside it at
        // that character.
        if (j >= n) SyntaxFail(start, "syntax");
        if (s[j] == '"') break;
        if (!IsNameChar(s[j])) SyntaxFail(static_cast<int>(j), "syntax");
        // Here j - i counts the content characters including the current one, so 32 pass and the
        // 33rd fails.
        if (j - i > kMaxNameLen) SyntaxFail(start, "syntax");
        ++j;
      }
      out.push_back({Tok::kString, start, std::string(s.substr(i + 1, j - i - 1)), Milli()});
      i = j + 1;
      continue;
    }
    if (IsDigit(c)) {
      size_t j = i;
      while (j < n && IsDigit(s[j])) ++j;
      if (j < n && s[j] == '.') {
        size_t k = j + 1;
        while (k < n && IsDigit(s[k])) ++k;
        // A point needs one to three digits after it, matching the thousandths: "1." and "1.2345"
        // both fail at the number's first digit.
        if (k - j - 1 < 1 || k - j - 1 > 3) SyntaxFail(start, "syntax");
        j = k;
      }
      // Without this, "2x" would become a number followed by a name and "1.2.3" would fail only at
      // its second point; both are refused at the start of the number.
      if (j < n && (IsNameChar(s[j]) || s[j] == '.')) SyntaxFail(start, "syntax");
      Milli value;
      try {
        value = qty::Parse(s.substr(i, j - i));
      } catch (const Error&) {
        SyntaxFail(start, "syntax");
      }
      out.push_back({Tok::kNumber, start, "", value});
      i = j;
      continue;
    }
    if (IsLower(c) || c == '_') {
      size_t j = i;
      while (j < n && IsNameChar(s[j])) ++j;
      // Names have no capitals. One that directly follows the word makes the whole word fail at
      // its start: "loA" is reported at the l.
      if (j - i > kMaxNameLen || (j < n && IsUpper(s[j]))) SyntaxFail(start, "syntax");
      std::string word(s.substr(i, j - i));
      Tok kind = Tok::kName;
      // The complete word is compared, so "order" stays a name although it begins with "or". The
      // five keywords can never name a variable.
      if (word == "and") kind = Tok::kAnd;
      else if (word == "or") kind = Tok::kOr;
      else if (word == "not") kind = Tok::kNot;
      else if (word == "true") kind = Tok::kTrue;
      else if (word == "false") kind = Tok::kFalse;
      out.push_back({kind, start, std::move(word), Milli()});
      i = j;
      continue;
    }
    // Two-character operators are tried first, otherwise "<=" would be read as "<" and then fail
    // on "=". A lone "=" or "!" matches nothing here and is refused by the switch below.
    if (i + 1 < n) {
      const std::string_view two = s.substr(i, 2);
      Tok kind = Tok::kEnd;
      if (two == "<=") kind = Tok::kLessEq;
      else if (two == ">=") kind = Tok::kGreaterEq;
      else if (two == "==") kind = Tok::kEqual;
      else if (two == "!=") kind = Tok::kNotEqual;
      if (kind != Tok::kEnd) {
        out.push_back({kind, start, "", Milli()});
        i += 2;
        continue;
      }
    }
    Tok kind = Tok::kEnd;
    switch (c) {
      case '(': kind = Tok::kLParen; break;
      case ')': kind = Tok::kRParen; break;
      case '*': kind = Tok::kTimes; break;
      case '+': kind = Tok::kPlus; break;
      case ',': kind = Tok::kComma; break;
      case '-': kind = Tok::kMinus; break;
      case '/': kind = Tok::kDivide; break;
      case '<': kind = Tok::kLess; break;
      case '>': kind = Tok::kGreater; break;
      default: SyntaxFail(start, "syntax");
    }
    out.push_back({kind, start, "", Milli()});
    ++i;
  }
  out.push_back({Tok::kEnd, static_cast<int>(n), "", Milli()});
  return out;
}

// One method per level of precedence, each calling the next tighter one: or, and, not, comparison,
// sum, product, minus sign, atom. ParseOr is also re-entered for parentheses and call arguments. A
// Parser serves one token list and is dropped after an error, so its counters need no repair then.
class Parser {
 public:
  explicit Parser(std::vector<Token> toks) : toks_(std::move(toks)) {}

  std::unique_ptr<Node> ParseOr() {
    // Counts one level for the formula itself, for each parenthesis and for each argument. Chains
    // like 1 + 1 + 1 loop without entering a level although their tree grows to the left, so the
    // node limit is what bounds the recursion over such trees.
    Enter(Peek().pos);
    auto left = ParseAnd();
    while (Peek().kind == Tok::kOr) {
      // The reference stays valid because the token list is not changed after construction.
      const Token& t = Next();
      auto right = ParseAnd();
      left = Binary(Op::kOr, t.pos, std::move(left), std::move(right));
    }
    Leave();
    return left;
  }

  const Token& Peek() const { return toks_[at_]; }

 private:
  // Never moves past the final kEnd, so Peek always has a token to look at.
  const Token& Next() {
    const Token& t = toks_[at_];
    if (t.kind != Tok::kEnd) ++at_;
    return t;
  }

  std::unique_ptr<Node> Mk(Op op, int pos) {
    if (nodes_ + 1 > kMaxNodes) SyntaxFail(pos, "formula_too_complex");
    ++nodes_;
    auto node = std::make_unique<Node>();
    node->op = op;
    node->pos = pos;
    return node;
  }

  // The left operand must be child 0 and the right one child 1: evaluation reads subtraction,
  // division and the comparisons in that order.
  std::unique_ptr<Node> Binary(Op op, int pos, std::unique_ptr<Node> l, std::unique_ptr<Node> r) {
    auto node = Mk(op, pos);
    node->kids.push_back(std::move(l));
    node->kids.push_back(std::move(r));
    return node;
  }

  void Enter(int pos) {
    if (depth_ + 1 > kMaxDepth) SyntaxFail(pos, "formula_too_complex");
    ++depth_;
  }
  void Leave() { --depth_; }

  // Only distinct names count, and the 33rd fails. Table names count too, since the second
  // argument of "band" is parsed as a variable; function names do not.
  void Ident(const std::string& name, int pos) {
    if (names_.contains(name)) return;
    if (names_.size() + 1 > kMaxNames) SyntaxFail(pos, "formula_too_complex");
    names_.insert(name);
  }

  std::unique_ptr<Node> ParseAnd() {
    auto left = ParseNot();
    while (Peek().kind == Tok::kAnd) {
      const Token& t = Next();
      auto right = ParseNot();
      left = Binary(Op::kAnd, t.pos, std::move(left), std::move(right));
    }
    return left;
  }

  // "not" binds looser than a comparison, so "not a == b" negates the whole comparison. Each
  // repeated "not" recurses and therefore counts as a level.
  std::unique_ptr<Node> ParseNot() {
    if (Peek().kind != Tok::kNot) return ParseCmp();
    const Token& t = Next();
    Enter(t.pos);
    auto operand = ParseNot();
    Leave();
    auto node = Mk(Op::kNot, t.pos);
    node->kids.push_back(std::move(operand));
    return node;
  }

  std::unique_ptr<Node> ParseCmp() {
    auto left = ParseSum();
    auto op = CmpOp(Peek().kind);
    if (!op) return left;
    const Token& t = Next();
    auto right = ParseSum();
    auto node = Binary(*op, t.pos, std::move(left), std::move(right));
    // Comparisons do not chain: "1 < 2 < 3" fails at its second operator, byte 6. Parentheses
    // around the first comparison make it an ordinary operand.
    if (CmpOp(Peek().kind)) SyntaxFail(Peek().pos, "syntax");
    return node;
  }

  std::unique_ptr<Node> ParseSum() {
    auto left = ParseProd();
    while (Peek().kind == Tok::kPlus || Peek().kind == Tok::kMinus) {
      const Token& t = Next();
      auto right = ParseProd();
      // Folding into `left` makes the operators left-associative: 5 - 2 - 1 is (5 - 2) - 1 = 2.
      left = Binary(t.kind == Tok::kPlus ? Op::kAdd : Op::kSub, t.pos, std::move(left),
                    std::move(right));
    }
    return left;
  }

  std::unique_ptr<Node> ParseProd() {
    auto left = ParseUnary();
    while (Peek().kind == Tok::kTimes || Peek().kind == Tok::kDivide) {
      const Token& t = Next();
      auto right = ParseUnary();
      left = Binary(t.kind == Tok::kTimes ? Op::kMul : Op::kDiv, t.pos, std::move(left),
                    std::move(right));
    }
    return left;
  }

  // The sign binds tighter than "*" and "/", so "-0.003 * 0.5" negates first and then multiplies.
  // Number tokens carry no sign, so every negative literal comes through here.
  std::unique_ptr<Node> ParseUnary() {
    if (Peek().kind != Tok::kMinus) return ParseAtom();
    const Token& t = Next();
    Enter(t.pos);
    auto operand = ParseUnary();
    Leave();
    auto node = Mk(Op::kNeg, t.pos);
    node->kids.push_back(std::move(operand));
    return node;
  }

  std::unique_ptr<Node> ParseAtom() {
    const Token& t = Next();
    switch (t.kind) {
      case Tok::kNumber: {
        auto node = Mk(Op::kNumber, t.pos);
        node->num = t.num;
        return node;
      }
      case Tok::kString: {
        auto node = Mk(Op::kString, t.pos);
        node->name = t.text;
        return node;
      }
      case Tok::kTrue:
      case Tok::kFalse: {
        auto node = Mk(Op::kBool, t.pos);
        node->b = t.kind == Tok::kTrue;
        return node;
      }
      case Tok::kName: {
        // A name is a function only when "(" is the next token, spaces allowed. Whether such a
        // function exists is left to checking and evaluation.
        if (Peek().kind == Tok::kLParen) return ParseCall(t);
        Ident(t.text, t.pos);
        auto node = Mk(Op::kVar, t.pos);
        node->name = t.text;
        return node;
      }
      case Tok::kLParen: {
        auto inner = ParseOr();
        if (Peek().kind != Tok::kRParen) SyntaxFail(Peek().pos, "syntax");
        Next();
        // Parentheses leave no node of their own: they use up depth but not the node budget.
        return inner;
      }
      default:
        SyntaxFail(t.pos, "syntax");
    }
  }

  std::unique_ptr<Node> ParseCall(const Token& name) {
    Next();  // "("
    auto call = Mk(Op::kCall, name.pos);
    call->name = name.text;
    // An empty list parses, leaving arity to later stages. A trailing comma does not, because
    // ParseOr then meets ")" where it needs an operand.
    if (Peek().kind != Tok::kRParen) {
      while (true) {
        call->kids.push_back(ParseOr());
        if (Peek().kind == Tok::kRParen) break;
        if (Peek().kind != Tok::kComma) SyntaxFail(Peek().pos, "syntax");
        Next();
      }
    }
    Next();  // ")"
    return call;
  }

  std::vector<Token> toks_;
  size_t at_ = 0;
  int nodes_ = 0;
  int depth_ = 0;
  std::set<std::string, std::less<>> names_;
};

void Collect(const Node& n, std::set<std::string>& idents, std::set<std::string>& tables) {
  if (n.op == Op::kVar) {
    idents.insert(n.name);
    return;
  }
  // The test has the same shape as the evaluator's rule for "band", so a table name is not listed
  // as a variable and creates no dependency in DerivedOrder. In any other shape, such as band(1, b
  // + 1), b is recorded as a variable.
  if (n.op == Op::kCall && n.name == "band" && n.kids.size() == 2 && n.kids[1]->op == Op::kVar) {
    tables.insert(n.kids[1]->name);
    Collect(*n.kids[0], idents, tables);
    return;
  }
  for (const auto& k : n.kids) Collect(*k, idents, tables);
}

}  // namespace

Program NewProgram(std::string src, std::unique_ptr<Node> root) {
  Program p;
  p.src_ = std::move(src);
  std::set<std::string> idents, tables;
  if (root) Collect(*root, idents, tables);
  p.idents_.assign(idents.begin(), idents.end());
  p.tables_.assign(tables.begin(), tables.end());
  // The tree is handed over only after the names were collected from it. Copies of the Program
  // then share this one tree.
  p.root_ = std::move(root);
  return p;
}

Program Parse(std::string_view src) {
  // Comes before the lexer, so no token list is built for a long text and every position fits an
  // int.
  if (src.size() > kMaxBytes) SyntaxFail(static_cast<int>(kMaxBytes), "formula_too_complex");
  Parser parser(Lex(src));
  auto root = parser.ParseOr();
  // ParseOr stops at the first token it cannot use; without this check "1 2" would silently
  // evaluate as 1.
  if (parser.Peek().kind != Tok::kEnd) SyntaxFail(parser.Peek().pos, "syntax");
  return NewProgram(std::string(src), std::move(root));
}

}  // namespace vorlo::formula
