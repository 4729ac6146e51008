/*
 * Compiles text with {{...}} actions into a node tree and renders it against a Data object. Parse
 * builds the tree and, in HTML mode, walks it once with a small HTML scanner that marks each
 * action with the escaping its place calls for. Execute evaluates the nodes in order and goes by
 * those marks without looking at the HTML again. Syntax mistakes and misplaced actions therefore
 * surface in Parse with a line number, while an unknown field shows only when Execute reaches it.
 * In text mode the marks stay kNone and values go out as they are.
 */
#include "templating/template.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

namespace vorlo::templating {
namespace {

// Counted in bytes: a source of exactly 1048576 passes, one more is refused.
constexpr size_t kMaxSource = 1 << 20;
// Parser, Contexts and Run all recurse once per nested if, so this limit bounds the stack for the
// three of them. The outermost if stands at depth 0, so 64 levels pass and the 65th fails.
constexpr int kMaxDepth = 64;

// Contexts picks the value while parsing and Run applies it. The two URL cases differ because a
// scheme can stand only at the start of an address.
enum class Escape { kNone, kText, kAttr, kURLStart, kURL };

struct Arg {
  bool field = false;  // .Name; else a text literal
  std::string text;
};

struct Expr {
  std::string func;  // empty: a single argument
  std::vector<Arg> args;
};

enum class NodeKind { kText, kAction, kIf };

// The kind decides which members count: text for kText, expr and escape for kAction, and expr as
// the condition with both branches for kIf. Without an else, els stays empty.
struct Node {
  NodeKind kind = NodeKind::kText;
  int line = 0;
  std::string text;
  Expr expr;
  Escape escape = Escape::kNone;
  std::vector<Node> then;
  std::vector<Node> els;
};

[[noreturn]] void Fail(std::string_view name, int line, std::string_view what) {
  // kErrParse travels as the cause, which tells these errors from those of Execute, which carry
  // kErrExecute.
  throw Error(fmt::format("template {}:{}: {}", name, line, what), {Error(kErrParse)});
}

bool IsIdent(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

class Parser {
 public:
  Parser(std::string_view name, std::string_view src, std::span<const std::string_view> funcs)
      : name_(name), src_(src), funcs_(funcs) {}

  std::vector<Node> Run() {
    std::vector<Node> nodes;
    std::string_view stop = Block(nodes, 0);
    // The outermost block has no if to close, so a returned "else" or "end" is a stray one.
    // Doubled braces are literal in fmt, so the message reads, for example, unexpected {{end}}.
    if (!stop.empty()) Fail(name_, line_, fmt::format("unexpected {{{{{}}}}}", stop));
    return nodes;
  }

 private:
  // Parses nodes until the end of the source or an "else"/"end" action, which it returns.
  std::string_view Block(std::vector<Node>& out, int depth) {
    while (pos_ < src_.size()) {
      size_t open = src_.find("{{", pos_);
      // Also true when no further action exists (npos); the text node then takes the rest of the
      // source.
      if (open != pos_) {
        size_t end = open == std::string_view::npos ? src_.size() : open;
        Node n;
        n.line = line_;
        n.text = std::string(src_.substr(pos_, end - pos_));
        line_ += static_cast<int>(std::count(n.text.begin(), n.text.end(), '\n'));
        pos_ = end;
        out.push_back(std::move(n));
        continue;
      }
      // The first }} closes the action even inside a text literal or a comment, so neither can
      // contain it.
      size_t close = src_.find("}}", open + 2);
      if (close == std::string_view::npos) Fail(name_, line_, "unclosed action");
      std::string_view body = src_.substr(open + 2, close - open - 2);
      // Kept before the newlines of the body are counted, so errors name the line on which the
      // action opens.
      int line = line_;
      line_ += static_cast<int>(std::count(body.begin(), body.end(), '\n'));
      pos_ = close + 2;
      body = Trim(body);
      if (body.starts_with("/*")) {
        if (!body.ends_with("*/")) Fail(name_, line, "unclosed comment");
        // A comment leaves no node behind; the text on both sides is output without a gap.
        continue;
      }
      if (body == "else" || body == "end") return body;
      // The blank after "if" matters: {{iffy .A}} is a call of the function iffy, not a condition.
      if (body.starts_with("if") && (body.size() == 2 || IsSpace(body[2]))) {
        if (depth >= kMaxDepth) Fail(name_, line, "too deeply nested");
        Node n;
        n.kind = NodeKind::kIf;
        n.line = line;
        n.expr = ParseExpr(Trim(body.substr(2)), line);
        std::string_view stop = Block(n.then, depth + 1);
        // Only one else is taken. A second one comes back as the stop of the else branch, is not
        // "end" and fails, as does reaching the end of the source.
        if (stop == "else") stop = Block(n.els, depth + 1);
        if (stop != "end") Fail(name_, line, "if without end");
        out.push_back(std::move(n));
        continue;
      }
      Node n;
      n.kind = NodeKind::kAction;
      n.line = line;
      n.expr = ParseExpr(body, line);
      out.push_back(std::move(n));
    }
    return {};
  }

  // Splits an action into an optional function name and its arguments. For example, {{join .Name
  // ", "}} gives the function join with one field and one literal, provided join is in funcs_.
  Expr ParseExpr(std::string_view s, int line) {
    std::vector<Arg> words;
    std::string func;
    bool first = true;
    while (!(s = Trim(s)).empty()) {
      if (s.front() == '"') {
        std::string lit;
        size_t i = 1;
        for (; i < s.size() && s[i] != '"'; ++i) {
          if (s[i] == '\\') {
            // A backslash as the last character leaves i at the end, which the check after the
            // loop reports as unterminated.
            if (++i == s.size()) break;
            char c = s[i];
            // Besides \n and \t a backslash yields the next character itself, so \" puts a quote
            // into the literal.
            lit += c == 'n' ? '\n' : c == 't' ? '\t' : c;
          } else {
            lit += s[i];
          }
        }
        if (i >= s.size()) Fail(name_, line, "unterminated text literal");
        words.push_back({false, std::move(lit)});
        s.remove_prefix(i + 1);
      } else if (s.front() == '.') {
        size_t i = 1;
        while (i < s.size() && IsIdent(s[i])) ++i;
        if (i == 1) Fail(name_, line, "a field needs a name");
        words.push_back({true, std::string(s.substr(1, i - 1))});
        s.remove_prefix(i);
      } else if (first && IsIdent(s.front())) {
        size_t i = 0;
        while (i < s.size() && IsIdent(s[i])) ++i;
        // A bare word counts as a function only in first place. Names are checked here, so a
        // misspelt function fails in Parse and not during rendering.
        func = std::string(s.substr(0, i));
        if (std::find(funcs_.begin(), funcs_.end(), func) == funcs_.end()) {
          Fail(name_, line, fmt::format("function \"{}\" not defined", func));
        }
        s.remove_prefix(i);
      } else {
        Fail(name_, line, fmt::format("unexpected \"{}\" in action", s.substr(0, 1)));
      }
      // Also rules out chained fields: in .A.B the second dot follows without a blank.
      if (!s.empty() && !IsSpace(s.front())) Fail(name_, line, "arguments must be separated by blanks");
      first = false;
    }
    // Eval relies on this when it takes the front argument of an expression without a function. An
    // empty {{}} ends here too.
    if (func.empty() && words.size() != 1) Fail(name_, line, "an action needs one value");
    return {std::move(func), std::move(words)};
  }

  // These are views into the caller's strings, so a Parser must not outlive the call that made it.
  // Nodes copy their text and are free of that limit.
  std::string_view name_;
  std::string_view src_;
  std::span<const std::string_view> funcs_;
  size_t pos_ = 0;
  int line_ = 1;
};

// Where the HTML scanner stands between two actions.
enum class St {
  kText, kLt, kBang, kBangDash, kComment, kDecl, kEndOpen, kTagName, kInTag, kAttrName,
  kAfterAttr, kBeforeValue, kValue, kUnquoted, kRaw
};

// Copied at each if so that both branches start from the same place.
struct HState {
  St st = St::kText;
  char quote = 0;
  bool url = false;
  // True while nothing of the quoted value has been seen yet.
  bool start = false;
  int dashes = 0;
  bool closing = false;
  bool rcdata = false;  // in title or textarea: text without markup, values escaped as text
  std::string tag;
  std::string attr;
  std::string raw;  // the tail of a raw-text element, to find its end tag

  // In element text the last tag no longer matters, so a branch holding <b>x</b> matches an empty
  // one.
  bool Same(const HState& o) const {
    return st == o.st && quote == o.quote && url == o.url && rcdata == o.rcdata &&
           (st == St::kText || tag == o.tag);
  }
};

bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Expects the name in lower case, as Scan stores it.
bool IsURLAttr(std::string_view a) {
  static constexpr std::string_view kURL[] = {"href", "src", "action", "formaction", "cite",
                                              "background", "poster", "data", "longdesc",
                                              "usemap", "manifest", "xmlns", "codebase"};
  return std::find(std::begin(kURL), std::end(kURL), a) != std::end(kURL);
}

// Called at the ">" of a tag. Opening one of the listed elements switches to raw text, where "<"
// starts no tag until the element's own end tag; other tags lead back to element text.
void EndTag(HState& h) {
  if (!h.closing && (h.tag == "script" || h.tag == "style" || h.tag == "textarea" ||
                     h.tag == "title" || h.tag == "xmp" || h.tag == "iframe" ||
                     h.tag == "noscript" || h.tag == "noembed" || h.tag == "noframes")) {
    h.st = St::kRaw;
    h.rcdata = h.tag == "title" || h.tag == "textarea";
    h.raw.clear();
  } else {
    h.st = St::kText;
  }
}

// Works character by character and keeps its place in h, so a tag or value may be spread over
// several text nodes with actions between them.
void Scan(HState& h, std::string_view text) {
  for (char c : text) {
    switch (h.st) {
      case St::kText:
        if (c == '<') h.st = St::kLt;
        break;
      case St::kLt:
        if (IsAlpha(c)) {
          h.st = St::kTagName;
          h.closing = false;
          h.tag.assign(1, Lower(c));
        } else if (c == '/') {
          h.st = St::kEndOpen;
        } else if (c == '!') {
          h.st = St::kBang;
        } else if (c != '<') {
          // A lone "<" as in "a < b" is plain text. A second "<" stays in this state, since it may
          // itself open a tag.
          h.st = St::kText;
        }
        break;
      case St::kEndOpen:
        if (IsAlpha(c)) {
          h.st = St::kTagName;
          h.closing = true;
          h.tag.assign(1, Lower(c));
        } else {
          h.st = St::kDecl;  // a bogus comment up to ">"
        }
        break;
      case St::kBang:
        h.st = c == '-' ? St::kBangDash : (c == '>' ? St::kText : St::kDecl);
        break;
      case St::kBangDash:
        if (c == '-') {
          h.st = St::kComment;
          h.dashes = 0;
        } else {
          h.st = c == '>' ? St::kText : St::kDecl;
        }
        break;
      case St::kComment:
        // Tested before the counter changes, so it sees the dashes just ahead of ">". Both "-->"
        // and "--->" close the comment; "->" does not.
        if (c == '>' && h.dashes >= 2) h.st = St::kText;
        h.dashes = c == '-' ? h.dashes + 1 : 0;
        break;
      case St::kDecl:
        if (c == '>') h.st = St::kText;
        break;
      case St::kTagName:
        if (IsSpace(c) || c == '/') {
          h.st = St::kInTag;
        } else if (c == '>') {
          EndTag(h);
        } else {
          h.tag += Lower(c);
        }
        break;
      case St::kInTag:
        if (c == '>') {
          EndTag(h);
        } else if (!IsSpace(c) && c != '/') {
          h.st = St::kAttrName;
          h.attr.assign(1, Lower(c));
        }
        break;
      case St::kAttrName:
        if (c == '=') {
          h.st = St::kBeforeValue;
        } else if (IsSpace(c) || c == '/') {
          h.st = St::kAfterAttr;
        } else if (c == '>') {
          EndTag(h);
        } else {
          h.attr += Lower(c);
        }
        break;
      case St::kAfterAttr:
        if (c == '=') {
          h.st = St::kBeforeValue;
        } else if (c == '>') {
          EndTag(h);
        } else if (!IsSpace(c) && c != '/') {
          h.st = St::kAttrName;
          h.attr.assign(1, Lower(c));
        }
        break;
      case St::kBeforeValue:
        if (c == '"' || c == '\'') {
          h.st = St::kValue;
          h.quote = c;
          // Names are lower-cased while read, so HREF is recognised as an address as well.
          h.url = IsURLAttr(h.attr);
          h.start = true;
        } else if (c == '>') {
          EndTag(h);
        } else if (!IsSpace(c)) {
          h.st = St::kUnquoted;
        }
        break;
      case St::kValue:
        if (c == h.quote) {
          h.st = St::kInTag;
          h.quote = 0;
          h.url = false;
        } else {
          h.start = false;
        }
        break;
      case St::kUnquoted:
        if (IsSpace(c)) {
          h.st = St::kInTag;
        } else if (c == '>') {
          EndTag(h);
        }
        break;
      case St::kRaw: {
        h.raw += Lower(c);
        std::string end = "</" + h.tag;
        // Keeps just as many characters as the end tag's opening has, eight for "</script", so the
        // comparison sees a sliding window and raw stays short.
        if (h.raw.size() > end.size()) h.raw.erase(0, h.raw.size() - end.size());
        if (h.raw == end) {
          h.st = St::kTagName;
          // h.tag still holds the element's name, and closing makes EndTag return to element text
          // instead of entering raw text again.
          h.closing = true;
        }
        break;
      }
    }
  }
}

// Carries one HTML state through the nodes in output order; text moves it on and an action reads
// it.
void Contexts(std::string_view name, std::vector<Node>& nodes, HState& h) {
  for (Node& n : nodes) {
    switch (n.kind) {
      case NodeKind::kText:
        Scan(h, n.text);
        break;
      case NodeKind::kAction:
        if (h.st == St::kText) {
          n.escape = Escape::kText;
        } else if (h.st == St::kRaw && h.rcdata) {
          n.escape = Escape::kAttr;  // never trusted markup: it would show as text anyway
        } else if (h.st == St::kValue) {
          // In title="{{.T}}" the value gets kAttr. In href="{{.U}}" it gets kURLStart, and in
          // href="/p/{{.U}}" kURL, because text came before it.
          n.escape = !h.url ? Escape::kAttr : h.start ? Escape::kURLStart : Escape::kURL;
          h.start = false;
        } else {
          // Covers, among others, tag names, comments, scripts and unquoted values: <a
          // href={{.U}}> fails here.
          Fail(name, n.line, "action in an unsupported place of the HTML (only element text "
                             "and quoted attribute values take values)");
        }
        break;
      case NodeKind::kIf: {
        // Only one branch will run, but what follows is marked once, so both must end in the same
        // place. With no else, the untouched copy stands for the empty branch.
        HState other = h;
        Contexts(name, n.then, h);
        Contexts(name, n.els, other);
        // For example, a branch that opens href=" without a matching else ends inside a value
        // while the other is still inside the tag.
        if (!h.Same(other)) Fail(name, n.line, "the branches of if end in different HTML contexts");
        h.start = h.start && other.start;
        break;
      }
    }
  }
}

}  // namespace

struct Template::Impl {
  std::string name;
  Mode mode = Mode::kText;
  std::vector<Node> nodes;
};

Template Template::Parse(std::string_view name, std::string_view source, Mode mode,
                         std::span<const std::string_view> funcs) {
  if (source.size() > kMaxSource) Fail(name, 1, "template too large");
  auto impl = std::make_shared<Impl>();
  impl->name = std::string(name);
  impl->mode = mode;
  impl->nodes = Parser(name, source, funcs).Run();
  // Runs on the finished tree, so a syntax error is reported before a misplaced action. Text mode
  // skips it and leaves the marks at kNone.
  if (mode == Mode::kHTML) {
    HState h;
    Contexts(name, impl->nodes, h);
  }
  return Template(std::move(impl));
}

const std::string& Template::name() const { return impl_->name; }

namespace {

Value EvalArg(const std::string& tname, const Data& data, const Arg& a) {
  // A literal is not marked as html, so in HTML mode it is escaped like other values.
  if (!a.field) return Value{a.text, false};
  std::optional<Value> v = data.Field(a.text);
  if (!v) {
    // A missing field is an error in conditions too; optional data has to be present with an empty
    // text.
    throw Error(fmt::format("template {}: unknown field \"{}\"", tname, a.text), {Error(kErrExecute)});
  }
  return *std::move(v);
}

Value Eval(const std::string& tname, const Data& data, const Expr& e) {
  if (e.func.empty()) return EvalArg(tname, data, e.args.front());
  std::vector<Value> args;
  args.reserve(e.args.size());
  // Arguments are evaluated from left to right before the call; a missing field stops it from
  // being made.
  for (const Arg& a : e.args) args.push_back(EvalArg(tname, data, a));
  return data.Call(e.func, args);
}

void Run(const std::string& tname, const Data& data, const std::vector<Node>& nodes,
         std::string& out) {
  for (const Node& n : nodes) {
    switch (n.kind) {
      case NodeKind::kText:
        out += n.text;
        break;
      case NodeKind::kIf:
        // A condition holds when its text is not empty, so "0" and "false" count as true.
        Run(tname, data, Eval(tname, data, n.expr).text.empty() ? n.els : n.then, out);
        break;
      case NodeKind::kAction: {
        Value v = Eval(tname, data, n.expr);
        switch (n.escape) {
          case Escape::kNone:
            out += v.text;
            break;
          case Escape::kText:
            // Markup passes unchanged only in element text. In attributes the html mark is
            // ignored, as a quote in the markup would end the value.
            out += v.html ? v.text : EscapeHTML(v.text);
            break;
          case Escape::kAttr:
            out += EscapeHTML(v.text);
            break;
          case Escape::kURLStart:
            // The URL filter keeps "&" and the single quote, so HTML escaping has to follow: a"b&c
            // becomes a%22b&c and then a%22b&amp;c.
            out += EscapeHTML(FilterURL(v.text));
            break;
          case Escape::kURL:
            // Past the start of the address no scheme can begin: only encode.
            out += EscapeHTML(FilterURL("x/" + v.text).substr(2));
            break;
        }
        break;
      }
    }
  }
}

bool Keep(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  // "%" is on the list so that an address already encoded is not encoded twice: "%20" stays "%20".
  return std::string_view("-._~:/?#[]@!$&'()*+,;=%").find(static_cast<char>(c)) !=
         std::string_view::npos;
}

}  // namespace

std::string Template::Execute(const Data& data) const {
  std::string out;
  // Output is gathered in a local string, so an error on the way leaves the caller without partial
  // text.
  Run(impl_->name, data, impl_->nodes, out);
  return out;
}

// Replaces both kinds of quote as well, so the result fits element text and attribute values in
// either quoting.
std::string EscapeHTML(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&#34;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string FilterURL(std::string_view url) {
  // A colon ends a scheme only if it comes before "/", "?" and "#". In "/a:b" the slash comes
  // first, so no scheme is checked.
  size_t end = url.find_first_of(":/?#");
  if (end != std::string_view::npos && url[end] == ':') {
    std::string scheme;
    // Blanks around the scheme and its case are ignored for the comparison only; the output still
    // comes from url as given.
    for (char c : Trim(url.substr(0, end))) scheme += Lower(c);
    // Works as a list of what is allowed, so an unknown or empty scheme is replaced as well:
    // "javascript:x" gives about:invalid#blocked.
    if (scheme != "http" && scheme != "https" && scheme != "mailto" && scheme != "tel") {
      return "about:invalid#blocked";
    }
  }
  std::string out;
  out.reserve(url.size());
  // Going through unsigned char gives bytes above 127 two plain hex digits: "é" in UTF-8 becomes
  // %C3%A9.
  for (unsigned char c : url) {
    if (Keep(c)) {
      out += static_cast<char>(c);
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

}  // namespace vorlo::templating
