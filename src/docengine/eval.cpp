/*
 * Renders a parsed template against a tree of values, using an explicit stack instead of
 * recursion. Each blocks put a frame on a second stack, and path lookup reads the innermost frame
 * for `this` and the loop variables; conditions, loops and variables all resolve through that
 * lookup. Filters work on raw values and escaping comes last, while template text and directives
 * are written unescaped. All output goes through one size check, and loop steps are counted over
 * the whole render; passing either limit throws kErrLimits.
 */
#include "docengine/eval.h"

#include <utf8proc.h>

#include "docengine/escape.h"
#include "docengine/format.h"
#include "docengine/quoted.h"
#include "docengine/text.h"

namespace vorlo::docengine::tmpl {
namespace {

// Decides plain conditions and the default filter. Absent and null values, empty lists and texts,
// zero numbers and unset times are false; an object is true even without fields.
bool Truthy(const Value* v) {
  if (v == nullptr || v->null) return false;
  switch (v->type) {
    case Type::kNone: return false;
    case Type::kList: return !v->l.empty();
    case Type::kText:
    case Type::kNotes:
    case Type::kDate: return !v->s.empty();
    case Type::kBool: return v->b;
    case Type::kObject: return true;
    case Type::kDateTime: return !IsZero(v->t);
    default: return v->n != 0;
  }
}

bool IsNumberType(Type t) {
  return t == Type::kInt || t == Type::kCm || t == Type::kBP || t == Type::kCents ||
         t == Type::kMillis;
}

// Maps code point by code point, so accented letters change too: "è" becomes "È".
std::string CaseMap(std::string_view s, bool upper) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    char32_t r = DecodeRune(s, &i);
    auto c = static_cast<utf8proc_int32_t>(r);
    AppendRune(out, static_cast<char32_t>(upper ? utf8proc_toupper(c) : utf8proc_tolower(c)));
  }
  return out;
}

class Evaluator {
 public:
  Evaluator(const Template& t, std::string_view locale, std::string_view today,
            const Value& root)
      : t_(t), en_(IsEN(locale)), root_(root) {
    today_.type = Type::kDate;
    today_.s = std::string(today);
  }

  // Walks the tree with an explicit stack of node lists and running each blocks.
  std::string Run() {
    struct Work {
      const std::vector<int32_t>* list;  // nodes to evaluate, or the body of a running each
      size_t pos;
      const Value* elements;  // the list being iterated, or null for a plain node list
    };
    // `w` refers into this vector, so it must not be used after a push_back, which may move the
    // elements.
    std::vector<Work> stack{{&t_.nodes(), 0, nullptr}};
    while (!stack.empty()) {
      Work& w = stack.back();
      if (w.elements != nullptr) {
        // An each block: w.pos is the index of the next element.
        if (w.pos > 0) frames_.pop_back();
        if (w.pos == w.elements->l.size()) {
          stack.pop_back();
          continue;
        }
        // The count is never reset, so nested loops multiply towards the limit: 100 rows of 50
        // cells cost 100 steps outside and 5000 inside.
        if (++iterations_ > kMaxIterations) throw vorlo::Error(kErrLimits);
        size_t index = w.pos++;
        frames_.push_back({&w.elements->l[index], index, index + 1 == w.elements->l.size()});
        const std::vector<int32_t>* body = w.list;
        stack.push_back({body, 0, nullptr});
        continue;
      }
      if (w.pos == w.list->size()) {
        stack.pop_back();
        continue;
      }
      const Node& n = t_.node((*w.list)[w.pos++]);
      switch (n.kind) {
        case NodeKind::kText:
          Append(n.text);
          break;
        case NodeKind::kVariable:
          Append(Variable(n));
          break;
        case NodeKind::kEach: {
          const Value* v = Lookup(n.path);
          // Empty lists, missing paths and values that are not lists skip the block without an
          // error.
          if (v != nullptr && v->type == Type::kList && !v->l.empty()) {
            stack.push_back({&n.body, 0, v});
          }
          break;
        }
        case NodeKind::kIf:
          stack.push_back({Holds(n.cond) ? &n.body : &n.els, 0, nullptr});
          break;
        case NodeKind::kDirective:
          Directive(n);
          break;
      }
    }
    // out_ is a member, so it is copied unless moved explicitly; this leaves an Evaluator good for
    // one Run.
    return std::move(out_);
  }

 private:
  struct Frame {
    const Value* item;
    size_t index;
    bool last;
  };

  void Append(std::string_view piece) {
    if (out_.size() + piece.size() > kMaxOutput) throw vorlo::Error(kErrLimits);
    out_.append(piece);
  }

  // Page markers stay inline within the text; the other directives get blank lines around them so
  // that each stands as its own block.
  void Directive(const Node& n) {
    if (n.name == "page" || n.name == "pages") {
      Append("{{" + n.name + "}}");
    } else if (n.name == "signature") {
      Append("\n\n{{signature " + Quote(n.arg) + "}}\n\n");
    } else {
      Append("\n\n{{" + n.name + "}}\n\n");
    }
  }

  // The value at `path`, or null when it cannot be found. Loop variables are synthesised into
  // scratch_, which lives until the next lookup.
  const Value* Lookup(std::string_view path) {
    if (!frames_.empty() && (path == "@last" || path == "@first" || path == "@index")) {
      const Frame& f = frames_.back();
      if (path == "@index") {
        // Stored from 0 but shown from 1.
        scratch_ = Value::Int(static_cast<int64_t>(f.index) + 1);
      } else {
        scratch_ = Value::Bool(path == "@last" ? f.last : f.index == 0);
      }
      return &scratch_;
    }
    if (path == "today") return &today_;
    const Value* cur = &root_;
    size_t start = 0;
    // `this` is the innermost loop's element, and outside a loop it finds nothing. For "this.name"
    // the walk starts at offset 5, just after the dot.
    if (path == "this" || path.starts_with("this.")) {
      if (frames_.empty()) return nullptr;
      cur = frames_.back().item;
      if (path.size() == 4) return cur;
      start = 5;
    }
    while (true) {
      size_t dot = path.find('.', start);
      std::string_view seg =
          path.substr(start, dot == std::string_view::npos ? dot : dot - start);
      // Only a non-null object can be stepped into. With "boat.owner.name", a null owner ends the
      // walk as not found, but a null name is returned as a value.
      if (cur->type != Type::kObject || cur->null) return nullptr;
      auto it = cur->o.find(seg);
      if (it == cur->o.end()) return nullptr;
      cur = &it->second;
      if (dot == std::string_view::npos) return cur;
      start = dot + 1;
    }
  }

  // An absent value fails both < and >, so neither branch test can stand for the other's opposite.
  // For == and != it counts as empty text, except that a null boolean counts as "false".
  bool Holds(const Cond& c) {
    const Value* v = Lookup(c.path);
    bool present = v != nullptr && v->type != Type::kNone && !v->null;
    if (c.op == "<") return present && v->n < c.num;
    if (c.op == ">") return present && v->n > c.num;
    if (c.op == "==" || c.op == "!=") {
      std::string text;
      if (v != nullptr && v->type == Type::kBool) {
        text = (present && v->b) ? "true" : "false";
      } else if (present) {
        text = v->s;
      }
      return (text == c.str) == (c.op == "==");
    }
    return Truthy(v) != c.negate;
  }

  std::string Plain(const Value* v) const {
    if (v == nullptr || v->null) return "";
    switch (v->type) {
      case Type::kNone: return "";
      case Type::kText:
      case Type::kNotes: return v->s;
      case Type::kCents: return FormatMoney(v->n, en_);
      case Type::kBP: return FormatBP(v->n, en_);
      case Type::kMillis: return Fixed(v->n, 3, true, en_);
      case Type::kBool: return v->b ? (en_ ? "yes" : "sì") : "no";
      case Type::kDate: return v->s.empty() ? "" : FormatDate(v->s, false, en_);
      case Type::kDateTime: return FormatDateTime(v->t, v->zone.get(), false, en_);
      case Type::kList: return std::to_string(v->l.size());
      case Type::kObject: return "";
      default: return std::to_string(v->n);
    }
  }

  std::string Variable(const Node& n) {
    const Value* v = Lookup(n.path);
    Value held;  // a synthesised loop variable must survive further lookups
    if (v == &scratch_) {
      held = scratch_;
      v = &held;
    }
    bool present = v != nullptr && !v->null;
    static const Value kAbsent;
    const Value& x = v != nullptr ? *v : kAbsent;
    bool notes = x.type == Type::kNotes;
    bool produced = false;
    std::string text;
    for (const Filter& f : n.filters) {
      if (f.name == "upper" || f.name == "lower") {
        if (!produced) text = Plain(v);
        produced = true;
        text = CaseMap(text, f.name == "upper");
        continue;
      }
      if (f.name == "default") {
        // Numbers are exempt, so a zero is printed rather than replaced. The replacement is no
        // longer notes, so its line breaks become spaces.
        if (!produced && !IsNumberType(x.type) && !Truthy(v)) {
          text = f.arg;
          produced = true;
          notes = false;
        }
        continue;
      }
      // The first filter to produce text wins over later formatting filters: default "n/a"
      // followed by money keeps "n/a". It also means default must come before a formatting filter
      // to take effect, while upper and lower work on whatever text exists.
      if (produced) continue;
      // A value that is absent prints nothing whatever formatting filter follows.
      int64_t num = present ? x.n : 0;
      if (f.name == "money") {
        text = present ? FormatMoney(num, en_) : "";
      } else if (f.name == "cm") {
        text = present ? std::to_string(num) + " cm" : "";
      } else if (f.name == "meters") {
        text = present ? Fixed(num, 2, false, en_) + " m" : "";
      } else if (f.name == "bp") {
        text = present ? FormatBP(num, en_) : "";
      } else if (f.name == "millis") {
        text = present ? Fixed(num, 0, false, en_) + " ‰" : "";
      } else if (f.name == "date") {
        bool long_form = f.arg == "long";
        if (!present) {
          text = "";
        } else if (x.type == Type::kDateTime) {
          text = FormatDateTime(x.t, x.zone.get(), long_form, en_);
        } else {
          text = x.s.empty() ? "" : FormatDate(x.s, long_form, en_);
        }
      } else if (f.name == "count") {
        text = present ? std::to_string(x.l.size()) : "";
      } else {
        text = "";
      }
      produced = true;
    }
    if (!produced) text = Plain(v);
    // Escaping after the filters keeps the backslashes out of their input and covers the default
    // text as well.
    return Escape(text, notes);
  }

  // The template and the root are held by reference and must outlive the evaluator; loop frames
  // point into the root.
  const Template& t_;
  bool en_;
  const Value& root_;
  Value today_;
  Value scratch_;
  std::string out_;
  int64_t iterations_ = 0;
  std::vector<Frame> frames_;
};

}  // namespace

std::string Eval(const Template& t, std::string_view locale, std::string_view today,
                 const Value& root) {
  return Evaluator(t, locale, today, root).Run();
}

}  // namespace vorlo::docengine::tmpl
