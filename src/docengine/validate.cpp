/*
 * Checks a parsed template by field types alone and collects the problems found. Run visits the
 * nodes from an explicit stack; Variable, Each and If ask Resolve for the type of a path, and
 * Resolve reads the scopes that Each pushes and Run pops. Problems go through Report into one
 * list, which Run throws at the end, so a single pass can show an author several mistakes. Filter
 * rules sit in a table, which lets Variable follow a chain from type to type.
 */
#include "docengine/validate.h"

#include <algorithm>
#include <initializer_list>
#include <optional>

namespace vorlo::docengine::tmpl {
namespace {

enum class ArgRule { kNone, kRequired, kOptional };
// How a filter changes the type that the next filter in the chain sees.
enum class After { kUnchanged, kText, kInt };

struct FilterSpec {
  std::string_view name;
  std::initializer_list<Type> accepts;  // empty: every type but list and object
  ArgRule arg;
  After after;
};

// A filter marked kUnchanged can precede one that needs the original type: cents through "default"
// are still cents, so "money" accepts them. After "money" the value is text, so a second "money"
// is refused.
const FilterSpec kFilters[] = {
    {"default", {}, ArgRule::kRequired, After::kUnchanged},
    {"meters", {Type::kCm}, ArgRule::kNone, After::kText},
    {"cm", {Type::kCm}, ArgRule::kNone, After::kText},
    {"money", {Type::kCents}, ArgRule::kNone, After::kText},
    {"date", {Type::kDate, Type::kDateTime}, ArgRule::kOptional, After::kText},
    {"upper", {Type::kText, Type::kNotes}, ArgRule::kNone, After::kUnchanged},
    {"lower", {Type::kText, Type::kNotes}, ArgRule::kNone, After::kUnchanged},
    {"bp", {Type::kBP}, ArgRule::kNone, After::kText},
    {"millis", {Type::kMillis}, ArgRule::kNone, After::kText},
    {"count", {Type::kList}, ArgRule::kNone, After::kInt},
};

const FilterSpec* FindFilter(std::string_view name) {
  for (const FilterSpec& f : kFilters) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

bool Accepts(const FilterSpec& f, Type t) {
  // An empty list means any scalar, so "default" cannot be applied to a list or an object.
  if (f.accepts.size() == 0) return t != Type::kList && t != Type::kObject;
  return std::find(f.accepts.begin(), f.accepts.end(), t) != f.accepts.end();
}

bool OneOf(Type t, std::initializer_list<Type> types) {
  return std::find(types.begin(), types.end(), t) != types.end();
}

class Validator {
 public:
  Validator(const Template& t, const Schema& schema, Section section,
            const std::vector<std::string>& roles)
      : t_(t), schema_(schema), section_(section), roles_(roles) {}

  void Run() {
    // Tasks are node indexes; -1 pops the innermost scope. Children are pushed in reverse so
    // that they are visited in document order.
    std::vector<int32_t> stack(t_.nodes().rbegin(), t_.nodes().rend());
    while (!stack.empty()) {
      int32_t task = stack.back();
      stack.pop_back();
      if (task < 0) {
        scopes_.pop_back();
        continue;
      }
      const Node& n = t_.node(task);
      switch (n.kind) {
        case NodeKind::kText:
          break;
        case NodeKind::kVariable:
          Variable(n);
          break;
        case NodeKind::kEach:
          if (Each(n)) {
            // The marker goes in below the body, so it surfaces once the whole body, nested blocks
            // included, has been visited. Each must have pushed exactly one scope whenever it
            // returns true, or this pop would remove the wrong one.
            stack.push_back(-1);
            stack.insert(stack.end(), n.body.rbegin(), n.body.rend());
          }
          break;
        case NodeKind::kIf:
          If(n);
          // The else branch goes in first so that the body, on top of it, is visited first. Both
          // branches are checked, since no data exists to choose between them.
          stack.insert(stack.end(), n.els.rbegin(), n.els.rend());
          stack.insert(stack.end(), n.body.rbegin(), n.body.rend());
          break;
        case NodeKind::kDirective:
          Directive(n);
          break;
      }
    }
    // Throwing only after the walk lets the error carry the issues from the whole template.
    if (!issues_.empty()) throw MakeError(std::move(issues_));
  }

 private:
  void Report(const Node& n, std::string code, std::string_view path) {
    issues_.push_back({n.pos.line, n.pos.col, std::move(code), std::string(path)});
  }

  static bool IsThis(std::string_view path) {
    // The dot is part of the prefix, so a field such as "thistle" is not mistaken for a scope
    // path.
    return path == "this" || path.starts_with("this.");
  }

  // The type of `path` in the current scopes, or nullopt after reporting why there is none.
  std::optional<Type> Resolve(const Node& n, std::string_view path) {
    // These loop names have a type only inside an each block. They are handled before the schema
    // lookup, as is "today", so a schema field of the same name would not be reached.
    if (path == "@first" || path == "@last" || path == "@index") {
      if (scopes_.empty()) {
        Report(n, "this_outside_each", path);
        return std::nullopt;
      }
      return path == "@index" ? Type::kInt : Type::kBool;
    }
    if (path == "today") return Type::kDate;
    std::string key;
    if (IsThis(path)) {
      if (scopes_.empty()) {
        Report(n, "this_outside_each", path);
        return std::nullopt;
      }
      if (path == "this") return Type::kObject;
      // Dropping the four letters of "this" keeps the dot: within the scope "items", "this.name"
      // becomes "items.name".
      key = scopes_.back() + std::string(path.substr(4));
    } else {
      key = std::string(path);
    }
    auto it = schema_.find(key);
    if (it == schema_.end()) {
      Report(n, "unknown_path", path);
      return std::nullopt;
    }
    return it->second.type;
  }

  void Variable(const Node& n) {
    std::optional<Type> resolved = Resolve(n, n.path);
    // Resolve has already reported the problem, so a second issue for the same path is avoided.
    if (!resolved) return;
    Type cur = *resolved;
    for (const Filter& f : n.filters) {
      const FilterSpec* spec = FindFilter(f.name);
      if (spec == nullptr) {
        Report(n, "filter_unknown", n.path);
        // The type after a failed filter is unknown, so the rest of the chain is not checked.
        break;
      }
      if (!Accepts(*spec, cur)) {
        Report(n, "filter_type", n.path);
        break;
      }
      // An argument must be absent for kNone and present for kRequired. "date" may omit it, but if
      // given it must be "long" or "short".
      if ((spec->arg == ArgRule::kNone && f.has) || (spec->arg == ArgRule::kRequired && !f.has) ||
          (spec->name == "date" && f.has && f.arg != "long" && f.arg != "short")) {
        Report(n, "filter_arg", n.path);
        break;
      }
      if (spec->after == After::kText) cur = Type::kText;
      if (spec->after == After::kInt) cur = Type::kInt;
    }
    // Tested on the type at the end of the chain: a bare list is reported, while a list through
    // "count" has become an integer and passes.
    if (cur == Type::kList || cur == Type::kObject) Report(n, "not_scalar", n.path);
  }

  // Returns whether the body is to be checked (a scope was pushed).
  bool Each(const Node& n) {
    std::optional<Type> resolved = Resolve(n, n.path);
    if (!resolved) {
      // A placeholder scope is pushed even though the path failed, so that "this" in the body is
      // not reported as outside an each block and the marker in Run has a scope to pop.
      scopes_.push_back("?");
      return true;
    }
    if (*resolved != Type::kList) {
      Report(n, "each_not_list", n.path);
      return false;
    }
    // The size counts the enclosing blocks, so with a limit of 4 the fifth nested block is
    // reported and its body skipped.
    if (scopes_.size() >= kMaxEachNesting) {
      Report(n, "nesting_too_deep", n.path);
      return false;
    }
    if (IsThis(n.path)) {
      // Scopes hold full schema paths: "this.parts" inside "items" pushes "items.parts". A bare
      // "this" does not get here, because it resolves to an object and fails the list test.
      scopes_.push_back(scopes_.back() + n.path.substr(4));
    } else {
      scopes_.push_back(n.path);
    }
    return true;
  }

  void If(const Node& n) {
    std::optional<Type> resolved = Resolve(n, n.cond.path);
    if (!resolved) return;
    const std::string& op = n.cond.op;
    // Stays true when there is no comparison operator, so a plain condition may name a value of
    // any type, lists included.
    bool ok = true;
    if (op == ">" || op == "<") {
      ok = OneOf(*resolved, {Type::kBP, Type::kCm, Type::kInt, Type::kCents, Type::kMillis});
    } else if (op == "==" || op == "!=") {
      // Equality is limited to these types, so "==" on an integer or an amount in cents is
      // reported as compare_type.
      ok = OneOf(*resolved, {Type::kBool, Type::kDate, Type::kText, Type::kNotes});
    }
    if (!ok) Report(n, "compare_type", n.cond.path);
  }

  void Directive(const Node& n) {
    bool furniture = n.name == "page" || n.name == "pages";
    bool body_only = n.name == "pagebreak" || n.name == "signature";
    // A directive in neither group passes in any section.
    if ((furniture && section_ != Section::kHeaderFooter) ||
        (body_only && section_ != Section::kBody)) {
      Report(n, "directive_context", n.name);
      // Returning here keeps a misplaced signature from also being reported for its role.
      return;
    }
    if (n.name == "signature" && section_ == Section::kBody &&
        std::find(roles_.begin(), roles_.end(), n.arg) == roles_.end()) {
      Report(n, "unknown_role", n.arg);
    }
  }

  const Template& t_;
  const Schema& schema_;
  Section section_;
  const std::vector<std::string>& roles_;
  // Schema paths of the open each blocks, innermost last.
  std::vector<std::string> scopes_;
  std::vector<Issue> issues_;
};

}  // namespace

void Validate(const Template& t, const Schema& schema, Section section,
              const std::vector<std::string>& roles) {
  Validator(t, schema, section, roles).Run();
}

}  // namespace vorlo::docengine::tmpl
