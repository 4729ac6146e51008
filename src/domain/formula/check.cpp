// Kind checking of a parsed formula against the catalogue's declarations. The checker never
// stops early: every problem becomes an Issue, an operand's own issues before the issue about it,
// and a kind of kNone means "already reported" so that one fault is not reported twice.
#include <algorithm>

#include "domain/formula/formula.h"

namespace vorlo::formula {
namespace {

// Both bounds are inclusive argument counts.
struct FuncArity {
  std::string_view name;
  size_t min;
  size_t max;
};

// A name added here without its own branch in Call is treated like "min": all arguments numbers,
// result a number.
constexpr FuncArity kFunctions[] = {
    {"if", 3, 3}, {"min", 2, 8}, {"max", 2, 8}, {"ceil", 1, 1},
    {"floor", 1, 1}, {"round", 2, 2}, {"band", 2, 2},
};

// Matches the exact spelling and returns a pointer into the static table, or null for an unknown
// name.
const FuncArity* FindFunction(std::string_view name) {
  for (const auto& f : kFunctions) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

// A number literal holding a whole number from 0 to 3: the decimals of "round".
bool IsDigitsLiteral(const Node& n) {
  if (n.op != Op::kNumber) return false;
  // The value is in thousandths, so 2.000 is 2000 and passes while 1.5 is 1500 and fails. A minus
  // sign makes a kNeg node, so -1 already failed above.
  const int64_t v = n.num.value();
  return v == 0 || v == 1000 || v == 2000 || v == 3000;
}

// Walks the tree once, gathering issues as it goes. It keeps references to the declarations and
// tables and a view of the extra names, so all three must outlive it.
class Checker {
 public:
  Checker(const Decls& decls, const TableMap& tables, std::span<const std::string> extra)
      : decls_(decls), tables_(tables), extra_(extra) {}

  // Reads kids by index without checking their number, so unary nodes must have one kid and binary
  // nodes two. Only calls have their count checked.
  Kind KindOf(const Node& n) {
    switch (n.op) {
      case Op::kNumber: return Kind::kNumber;
      case Op::kString: return Kind::kString;
      case Op::kBool: return Kind::kBool;
      case Op::kVar: {
        // A declaration wins over an extra name. One declared with kNone counts as a number;
        // returned as it stands, it would pass for a fault already reported.
        if (auto it = decls_.find(n.name); it != decls_.end()) {
          return it->second.kind == Kind::kNone ? Kind::kNumber : it->second.kind;
        }
        if (std::find(extra_.begin(), extra_.end(), n.name) != extra_.end()) return Kind::kNumber;
        Add("unknown_variable", n.name, n.pos, {});
        return Kind::kNone;
      }
      case Op::kNeg: return Expect(*n.kids[0], Kind::kNumber) ? Kind::kNumber : Kind::kNone;
      case Op::kNot: return Expect(*n.kids[0], Kind::kBool) ? Kind::kBool : Kind::kNone;
      case Op::kAnd:
      case Op::kOr: {
        // Both sides are checked before they are combined. Joining the two calls with && would
        // skip the right side's issues whenever the left side fails.
        const bool l = Expect(*n.kids[0], Kind::kBool);
        const bool r = Expect(*n.kids[1], Kind::kBool);
        return l && r ? Kind::kBool : Kind::kNone;
      }
      case Op::kLess:
      case Op::kLessEq:
      case Op::kGreater:
      case Op::kGreaterEq: {
        const bool l = Expect(*n.kids[0], Kind::kNumber);
        const bool r = Expect(*n.kids[1], Kind::kNumber);
        return l && r ? Kind::kBool : Kind::kNone;
      }
      case Op::kEqual:
      case Op::kNotEqual: return Equality(n);
      case Op::kAdd:
      case Op::kSub:
      case Op::kMul:
      case Op::kDiv: {
        const bool l = Expect(*n.kids[0], Kind::kNumber);
        const bool r = Expect(*n.kids[1], Kind::kNumber);
        return l && r ? Kind::kNumber : Kind::kNone;
      }
      case Op::kCall: return Call(n);
    }
    return Kind::kNone;
  }

  // Public because CheckKind adds one issue about the root itself.
  void Add(std::string code, std::string ref, int pos, std::map<std::string, std::string> params) {
    issues_.push_back({std::move(code), std::move(ref), pos, std::move(params)});
  }

  // Moves the list out, so call it once, after the last Add.
  std::vector<Issue> TakeIssues() { return std::move(issues_); }
  bool HasIssues() const { return !issues_.empty(); }

 private:
  bool Expect(const Node& n, Kind want) {
    const Kind got = KindOf(n);
    // The operand has already been reported, so the caller only learns that it has no usable kind.
    if (got == Kind::kNone) return false;
    if (got == want) return true;
    Add("type_mismatch", "", n.pos,
        {{"want", std::string(KindName(want))}, {"got", std::string(KindName(got))}});
    return false;
  }

  Kind Equality(const Node& n) {
    const Kind l = KindOf(*n.kids[0]);
    const Kind r = KindOf(*n.kids[1]);
    if (l == Kind::kNone || r == Kind::kNone) return Kind::kNone;
    // A string is only good for comparison with an enum, so two strings are refused even though
    // their kinds agree.
    if (l == Kind::kString && r == Kind::kString) {
      Add("type_mismatch", "", n.pos, {{"want", "enum"}, {"got", "string"}});
      return Kind::kNone;
    }
    if (l == Kind::kEnum && r == Kind::kString) {
      // An unknown value is reported, but the comparison stays a bool, so the expression around it
      // is still checked as usual.
      EnumValue(*n.kids[0], *n.kids[1]);
      return Kind::kBool;
    }
    if (l == Kind::kString && r == Kind::kEnum) {
      EnumValue(*n.kids[1], *n.kids[0]);
      return Kind::kBool;
    }
    // Two enums pass here whatever values they declare.
    if (l != r) {
      Add("type_mismatch", "", n.pos,
          {{"want", std::string(KindName(l))}, {"got", std::string(KindName(r))}});
      return Kind::kNone;
    }
    return Kind::kBool;
  }

  // Checks a literal only against an enum variable that declares values. An enum from another
  // expression, such as an "if", or one with an empty list accepts any string. The issue names the
  // variable but points at the literal.
  void EnumValue(const Node& en, const Node& literal) {
    if (en.op != Op::kVar) return;
    auto it = decls_.find(en.name);
    if (it == decls_.end() || it->second.enum_values.empty()) return;
    const auto& values = it->second.enum_values;
    if (std::find(values.begin(), values.end(), literal.name) != values.end()) return;
    Add("enum_value_unknown", en.name, literal.pos, {{"value", literal.name}});
  }

  // Visits arguments only for their issues. The kNone result lets Call report a bad call and
  // return in one step.
  Kind Kids(const Node& n) {
    for (const auto& k : n.kids) KindOf(*k);
    return Kind::kNone;
  }

  Kind Call(const Node& n) {
    const FuncArity* f = FindFunction(n.name);
    if (f == nullptr) {
      Add("unknown_function", n.name, n.pos, {});
      return Kids(n);
    }
    if (n.kids.size() < f->min || n.kids.size() > f->max) {
      Add("arity", n.name, n.pos,
          {{"min", std::to_string(f->min)}, {"max", std::to_string(f->max)}});
      return Kids(n);
    }
    const auto& k = n.kids;
    if (n.name == "if") {
      const bool cond = Expect(*k[0], Kind::kBool);
      const Kind a = KindOf(*k[1]);
      const Kind b = KindOf(*k[2]);
      // Comes before the kNone test, so a string branch is reported even when the condition or the
      // other branch has failed.
      if (a == Kind::kString || b == Kind::kString) {
        Add("type_mismatch", "", n.pos, {{"got", "string"}});
        return Kind::kNone;
      }
      if (a == Kind::kNone || b == Kind::kNone || !cond) return Kind::kNone;
      if (a == b) return a;
      Add("type_mismatch", "", k[2]->pos,
          {{"want", std::string(KindName(a))}, {"got", std::string(KindName(b))}});
      return Kind::kNone;
    }
    if (n.name == "round") {
      const bool value = Expect(*k[0], Kind::kNumber);
      // The second argument skips KindOf, so an unknown variable there gives one issue about
      // digits and none about the name.
      if (!IsDigitsLiteral(*k[1])) {
        Add("type_mismatch", "round", k[1]->pos, {{"want", "digits_0_3"}});
        return Kind::kNone;
      }
      return value ? Kind::kNumber : Kind::kNone;
    }
    if (n.name == "band") {
      const bool value = Expect(*k[0], Kind::kNumber);
      // This name is looked up among the tables. Passed to KindOf, it would be taken for a
      // variable.
      if (k[1]->op != Op::kVar) {
        Add("type_mismatch", "band", k[1]->pos, {{"want", "table"}});
        return Kind::kNone;
      }
      if (!tables_.contains(k[1]->name)) {
        Add("unknown_table", k[1]->name, k[1]->pos, {});
        return Kind::kNone;
      }
      return value ? Kind::kNumber : Kind::kNone;
    }
    // min, max, ceil, floor: numbers in, a number out.
    bool all = true;
    // Expect stands left of && so that it runs for each argument; the other way round, the first
    // fault would hide the later ones.
    for (const auto& kid : k) all = Expect(*kid, Kind::kNumber) && all;
    return all ? Kind::kNumber : Kind::kNone;
  }

  const Decls& decls_;
  const TableMap& tables_;
  std::span<const std::string> extra_;
  std::vector<Issue> issues_;
};

}  // namespace

CheckResult CheckKind(const Program& p, const Decls& decls, const TableMap& tables,
                      std::span<const std::string> extra) {
  // Without a root there is nothing to walk, so a single syntax issue at position 0 stands for the
  // whole formula.
  if (p.Root() == nullptr) return {Kind::kNone, {Issue{"syntax", "", 0, {}}}};
  Checker c(decls, tables, extra);
  Kind k = c.KindOf(*p.Root());
  // A string cannot be the result of a formula, so one left at the root is reported here.
  if (k == Kind::kString) {
    c.Add("type_mismatch", "", p.Root()->pos, {});
    k = Kind::kNone;
  }
  return {k, c.TakeIssues()};
}

std::vector<Issue> Check(const Program& p, const Decls& decls, const TableMap& tables,
                         std::span<const std::string> extra) {
  return CheckKind(p, decls, tables, extra).issues;
}

// Stricter than the kind from CheckKind: a comparison with an unknown enum value is kBool there
// but kNone here, because it left an issue.
Kind ResultKind(const Program& p, const Decls& decls, const TableMap& tables,
                std::span<const std::string> extra) {
  CheckResult r = CheckKind(p, decls, tables, extra);
  return r.issues.empty() ? r.kind : Kind::kNone;
}

}  // namespace vorlo::formula
