/*
 * Parses template source into a flat tree of nodes and builds the error that lists what is wrong
 * with it. Run pulls pieces from Next; text is appended as it is, while Tag sorts each tag into a
 * closer, a block opener, a directive or a variable. The stack of open blocks decides which list
 * receives a new node. Problems are collected on the way and parsing carries on, so that one throw
 * at the end can report them together.
 */
#include "docengine/template.h"

#include <charconv>

#include <fmt/format.h>

#include "base/json.h"
#include "docengine/quoted.h"
#include "docengine/text.h"

namespace vorlo::docengine::tmpl {

bool IsIdentifier(std::string_view s) {
  if (s.empty() || (s[0] >= '0' && s[0] <= '9')) return false;
  for (char c : s) {
    if (!((c >= 'a' && c <= 'z') || c == '_' || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

bool IsValidPath(std::string_view path) {
  if (path == "@index" || path == "@first" || path == "@last") return true;
  size_t start = 0;
  while (true) {
    size_t dot = path.find('.', start);
    // An empty part fails here, which refuses "a..b", a trailing dot and an empty path.
    if (!IsIdentifier(path.substr(start, dot == std::string_view::npos ? dot : dot - start))) {
      return false;
    }
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

void AppendIssueJSON(std::string& out, const Issue& issue) {
  json::Writer w;
  w.BeginObject().Key("line").Int(issue.line).Key("col").Int(issue.col);
  w.Key("code").String(issue.code);
  if (!issue.path.empty()) w.Key("path").String(issue.path);
  w.EndObject();
  out += w.str();
}

vorlo::Error MakeError(std::vector<Issue> issues) {
  std::string message = "tmpl: invalid template";
  if (!issues.empty()) {
    message = fmt::format("tmpl: {} issue(s), first {} at {}:{}", issues.size(),
                          issues[0].code, issues[0].line, issues[0].col);
  }
  auto payload = std::make_shared<Error>();
  // Moved only after the message has read the first issue.
  payload->issues = std::move(issues);
  return vorlo::Error(std::move(message)).WithSentinel(kErrInvalid).WithPayload(payload);
}

const std::vector<Issue>& IssuesOf(const vorlo::Error& err) {
  // The result is a reference, so the empty case needs a list that outlives the call.
  static const std::vector<Issue> kNone;
  const Error* e = errors::As<Error>(err);
  return e ? e->issues : kNone;
}

namespace {

// Parses a condition; false when it is invalid (cond.path then holds the left part).
bool ParseCond(std::string_view text, Cond* cond) {
  text = TrimSpace(text);
  if (text.empty()) return false;
  // Equality is looked for first, so the > in a == ">" belongs to the compared text. There is no
  // >= operator: in "a >= 3" the > matches and leaves "= 3", which is not a number.
  for (std::string_view op : {"==", "!=", ">", "<"}) {
    size_t at = text.find(op);
    if (at == std::string_view::npos) continue;
    cond->op = std::string(op);
    cond->path = std::string(TrimSpace(text.substr(0, at)));
    std::string_view right = TrimSpace(text.substr(at + op.size()));
    bool ok = IsValidPath(cond->path);
    if (op == "==" || op == "!=") {
      auto s = UnquoteDouble(right);
      if (!s) return false;
      cond->str = std::move(*s);
    } else {
      // An optional sign and decimal digits that fit in 64 bits.
      std::string_view digits = right;
      if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
      if (digits.empty()) return false;
      for (char c : digits) {
        if (c < '0' || c > '9') return false;
      }
      // std::from_chars reads a minus sign but not a plus sign, so +5 is passed as 5.
      std::string_view number = right[0] == '+' ? digits : right;
      auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), cond->num);
      if (ec != std::errc() || end != number.data() + number.size()) return false;
    }
    return ok;
  }
  // Reached only when no operator was found, so ! cannot be combined with a comparison: !a == "x"
  // fails above, as !a is no path.
  if (text[0] == '!') {
    cond->negate = true;
    text = TrimSpace(text.substr(1));
  }
  cond->path = std::string(text);
  return IsValidPath(cond->path);
}

// Splits a variable tag's text at bars outside double quotes.
std::vector<std::string_view> SplitPipes(std::string_view s) {
  std::vector<std::string_view> pieces;
  bool quoted = false;
  size_t start = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '\\') {
      // Skips the escaped character, so \" does not end the quoted part.
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == '|' && !quoted) {
      pieces.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  // Added even when empty: Variable can rely on a first piece, and a trailing bar shows up as an
  // empty filter.
  pieces.push_back(s.substr(std::min(start, s.size())));
  return pieces;
}

}  // namespace

// The parser keeps one stack of open blocks instead of recursing, so the nesting depth of a
// source is bounded only by its size.
class Parser {
 public:
  explicit Parser(std::string_view src) : src_(src) {}

  // Good for one call, as it moves the issues or the tree out of the parser.
  Template Run() {
    while (true) {
      Piece p = Next();
      if (p.kind == Piece::kEnd) break;
      if (p.kind == Piece::kText) {
        Node n;
        n.text = std::string(p.text);
        Append(std::move(n));
        continue;
      }
      Tag(p.text, p.pos);
    }
    // Innermost first: every enclosing block reports its own unclosed_block.
    for (auto it = open_.rbegin(); it != open_.rend(); ++it) {
      const Node& n = t_.all_[static_cast<size_t>(it->node)];
      Report(n.pos, "unclosed_block", n.kind == NodeKind::kEach ? n.path : n.cond.path);
    }
    if (!issues_.empty()) throw MakeError(std::move(issues_));
    return std::move(t_);
  }

 private:
  struct Piece {
    enum Kind { kText, kTag, kEnd } kind;
    std::string_view text;
    Pos pos;
  };
  struct Open {
    // An index, since pointers into all_ would not survive its growth.
    int32_t node;
    bool in_else;
  };

  // Returns the text before a tag first and the tag itself on the following call, which then
  // starts at the braces.
  Piece Next() {
    size_t start = off_;
    while (off_ < src_.size()) {
      if (src_[off_] == '{' && off_ + 1 < src_.size() && src_[off_ + 1] == '{') break;
      // A backslash takes the next byte with it. In \{{x}} it covers the first brace, and the
      // second one is followed by x, so no tag opens.
      if (src_[off_] == '\\' && off_ + 1 < src_.size()) Advance(1);
      Advance(1);
    }
    if (off_ > start) return {Piece::kText, src_.substr(start, off_ - start), {}};
    if (off_ >= src_.size()) return {Piece::kEnd, {}, {}};
    Pos pos{line_, col_};
    size_t close = src_.find("}}", off_ + 2);
    if (close == std::string_view::npos) {
      Report(pos, "syntax", "");
      // Without a closing }} the rest of the source is dropped; Run sees the end and still lists
      // the open blocks.
      off_ = src_.size();
      return {Piece::kEnd, {}, {}};
    }
    std::string_view body = TrimSpace(src_.substr(off_ + 2, close - off_ - 2));
    // Goes through Advance so that line breaks inside the tag are counted.
    Advance(close + 2 - off_);
    return {Piece::kTag, body, pos};
  }

  // UTF-8 continuation bytes do not move the column: é is two bytes but one column.
  void Advance(size_t n) {
    for (size_t k = 0; k < n && off_ < src_.size(); ++k) {
      unsigned char c = static_cast<unsigned char>(src_[off_++]);
      if (c == '\n') {
        ++line_;
        col_ = 1;
      } else if ((c & 0xC0) != 0x80) {
        ++col_;
      }
    }
  }

  void Report(Pos pos, std::string code, std::string_view path) {
    issues_.push_back({pos.line, pos.col, std::move(code), std::string(path)});
  }

  // The list that receives new nodes: the innermost open block's, else the top level.
  std::vector<int32_t>& Current() {
    if (open_.empty()) return t_.top_;
    Node& n = t_.all_[static_cast<size_t>(open_.back().node)];
    return open_.back().in_else ? n.els : n.body;
  }

  int32_t Append(Node n) {
    auto index = static_cast<int32_t>(t_.all_.size());
    t_.all_.push_back(std::move(n));
    // Looked up after the push above, which can reallocate all_ and would leave an earlier
    // reference to a node's list dangling.
    Current().push_back(index);
    return index;
  }

  void Tag(std::string_view body, Pos pos) {
    if (body == "/each" || body == "/if" || body == "else") {
      Close(body, pos);
      return;
    }
    // No space is required, so {{#eachlines}} loops over lines.
    if (body.starts_with("#each")) {
      Node n;
      n.kind = NodeKind::kEach;
      n.pos = pos;
      n.path = std::string(TrimSpace(body.substr(5)));
      // The block is opened even when its path is bad; otherwise its closer would be reported as
      // well.
      if (!IsValidPath(n.path)) Report(pos, "syntax", n.path);
      // Append runs before the push, so the node joins the enclosing block and not itself.
      open_.push_back({Append(std::move(n)), false});
      return;
    }
    if (body.starts_with("#if")) {
      Node n;
      n.kind = NodeKind::kIf;
      n.pos = pos;
      if (!ParseCond(body.substr(3), &n.cond)) Report(pos, "syntax", "");
      open_.push_back({Append(std::move(n)), false});
      return;
    }
    size_t sp = body.find(' ');
    std::string_view name = body.substr(0, sp);
    std::string_view rest =
        sp == std::string_view::npos ? std::string_view() : TrimSpace(body.substr(sp + 1));
    // These names win over paths: a field called page cannot be inserted by its bare name.
    if (name == "logo" || name == "page" || name == "pages" || name == "pagebreak") {
      if (!rest.empty()) {
        Report(pos, "syntax", name);
        return;
      }
      Directive(pos, name, "");
      return;
    }
    if (name == "signature") {
      auto role = UnquoteDouble(rest);
      if (!role || !IsIdentifier(*role)) {
        Report(pos, "syntax", "signature");
        return;
      }
      Directive(pos, name, std::move(*role));
      return;
    }
    Variable(body, pos);
  }

  void Directive(Pos pos, std::string_view name, std::string arg) {
    Node n;
    n.kind = NodeKind::kDirective;
    n.pos = pos;
    n.name = std::string(name);
    n.arg = std::move(arg);
    Append(std::move(n));
  }

  void Variable(std::string_view body, Pos pos) {
    std::vector<std::string_view> pieces = SplitPipes(body);
    std::string_view path = TrimSpace(pieces[0]);
    if (!IsValidPath(path)) {
      Report(pos, "syntax", path);
      return;
    }
    Node n;
    n.kind = NodeKind::kVariable;
    n.pos = pos;
    n.path = std::string(path);
    // A bad filter is reported and skipped so that the ones after it are still checked; Run throws
    // in that case, so the shortened list is not returned.
    for (size_t i = 1; i < pieces.size(); ++i) {
      std::string_view piece = TrimSpace(pieces[i]);
      size_t sp = piece.find(' ');
      Filter f;
      f.name = std::string(piece.substr(0, sp));
      std::string_view arg =
          sp == std::string_view::npos ? std::string_view() : TrimSpace(piece.substr(sp + 1));
      if (!arg.empty()) {
        if (auto s = UnquoteDouble(arg)) {
          f.arg = std::move(*s);
        } else if (IsIdentifier(arg)) {
          f.arg = std::string(arg);
        } else {
          Report(pos, "filter_arg", f.name);
          continue;
        }
        // Tells default "" from default without an argument.
        f.has = true;
      }
      if (!IsIdentifier(f.name)) {
        Report(pos, "syntax", piece);
        continue;
      }
      n.filters.push_back(std::move(f));
    }
    Append(std::move(n));
  }

  // A closer is accepted only by the block it closes; anything else is reported and ignored.
  void Close(std::string_view closer, Pos pos) {
    if (!open_.empty()) {
      Open& top = open_.back();
      NodeKind kind = t_.all_[static_cast<size_t>(top.node)].kind;
      if (closer == "/each" && kind == NodeKind::kEach) {
        open_.pop_back();
        return;
      }
      if (closer == "/if" && kind == NodeKind::kIf) {
        open_.pop_back();
        return;
      }
      // A second else fails this test and is reported; the block stays open with its else part
      // still receiving nodes.
      if (closer == "else" && kind == NodeKind::kIf && !top.in_else) {
        top.in_else = true;
        return;
      }
    }
    Report(pos, "unexpected_close", closer);
  }

  std::string_view src_;
  size_t off_ = 0;
  int line_ = 1;
  int col_ = 1;
  std::vector<tmpl::Issue> issues_;
  std::vector<Open> open_;
  Template t_;
};

Template Parse(std::string_view source) { return Parser(source).Run(); }

}  // namespace vorlo::docengine::tmpl
