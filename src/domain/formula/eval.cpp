// Evaluation of formulas on exact thousandths, and the conversions and the derived-variable order
// that line pricing and the catalogue share. Evaluation checks kinds, names and arities again as
// it meets them: it does not rely on a prior check.
#include <algorithm>
#include <set>

#include "domain/formula/formula.h"

namespace vorlo::formula {

Value Number(Milli m) { return Value{Kind::kNumber, m, false, {}}; }
Value Enum(std::string text) { return Value{Kind::kEnum, Milli(), false, std::move(text)}; }
Value Bool(bool b) { return Value{Kind::kBool, Milli(), b, {}}; }

// Returns the Error instead of throwing it, so each call site writes its own throw; catchers get
// the code, position and reference back with errors::As<EvalError>.
Error EvalFailure(std::string code, int pos, std::string ref) {
  auto payload = std::make_shared<EvalError>(std::move(code), pos, std::move(ref));
  return Error(payload->Message()).WithPayload(payload);
}

// Rows are tried in stored order and nothing sorts them. With bounds 10000 and 15000, x = 12000
// skips the first row and takes the second, while x = 10000 still takes the first because a bound
// includes itself. An open row matches every x and so hides the rows after it.
std::optional<Value> BandValue(const Table& t, Milli x) {
  for (const Row& r : t.rows) {
    if (!r.up_to || *r.up_to >= x) return Number(r.value);
  }
  return std::nullopt;
}

namespace {

// Runs one step of quantity arithmetic; its errors become "div_by_zero" or "overflow" at `pos`.
template <class F>
Milli Arith(int pos, F&& f) {
  // Every Error other than a division by zero is reported as an overflow, so `f` must hold
  // quantity arithmetic only. Callers evaluate the operands beforehand; inside `f`, an operand's
  // own error would lose its code and position.
  try {
    return f();
  } catch (const Error& e) {
    if (errors::Is(e, qty::kErrDivisionByZero)) throw EvalFailure("div_by_zero", pos);
    throw EvalFailure("overflow", pos);
  }
}

// Cut towards zero to whole units, then one step up (ceil) or down (floor) when that cut.
Milli ToInteger(Milli v, bool ceil, int pos) {
  // Integer division drops the fraction towards zero: 1001 gives 1000 and -1500 gives -1000.
  // Multiplying back cannot overflow, since the result is never further from zero than v.
  const int64_t cut = v.value() / 1000 * 1000;
  Milli r(cut);
  // Only a positive value needs the step up: 1001 is cut to 1000 and becomes 2000, while -1500 cut
  // to -1000 is already its ceiling. Near the top of the range the step itself can overflow.
  if (ceil && v.value() > 0 && cut != v.value()) return Arith(pos, [&] { return r.Add(Milli(1000)); });
  if (!ceil && v.value() < 0 && cut != v.value()) return Arith(pos, [&] { return r.Sub(Milli(1000)); });
  return r;
}

// The digit count of "round" must be a literal 0, 1, 2 or 3. A variable or a sum is refused even
// when its value would fit, because only the node is looked at.
bool IsWholeDigits(const Node& n) {
  if (n.op != Op::kNumber) return false;
  const int64_t v = n.num.value();
  return v == 0 || v == 1000 || v == 2000 || v == 3000;
}

// Walks the tree recursively, left operand before right, and leaves by throwing at the first
// problem. It keeps a reference to the Env, which must outlive it.
class Evaluator {
 public:
  explicit Evaluator(const Env& env) : env_(env) {}

  Value Eval(const Node& n) {
    switch (n.op) {
      case Op::kNumber: return Number(n.num);
      // A string literal becomes an enumeration value, which is what lets `hull == "sail"` compare
      // two values of the same kind.
      case Op::kString: return Enum(n.name);
      case Op::kBool: return Bool(n.b);
      case Op::kVar: {
        auto it = env_.vars.find(n.name);
        if (it == env_.vars.end()) throw EvalFailure("missing_variable", n.pos, n.name);
        return it->second;
      }
      case Op::kNeg: {
        const Milli v = Num(*n.kids[0]);
        // Subtracting from zero makes the negation of the smallest 64-bit value an "overflow"
        // error; it has no positive counterpart.
        return Number(Arith(n.pos, [&] { return Milli(0).Sub(v); }));
      }
      case Op::kNot: return Bool(!BoolOf(*n.kids[0]));
      // The C++ operators supply the short circuit: when the left side decides, the right one is
      // neither evaluated nor checked for its kind.
      case Op::kAnd: return Bool(BoolOf(*n.kids[0]) && BoolOf(*n.kids[1]));
      case Op::kOr: return Bool(BoolOf(*n.kids[0]) || BoolOf(*n.kids[1]));
      case Op::kLess:
      case Op::kLessEq:
      case Op::kGreater:
      case Op::kGreaterEq: {
        const Milli l = Num(*n.kids[0]);
        const Milli r = Num(*n.kids[1]);
        switch (n.op) {
          case Op::kLess: return Bool(l < r);
          case Op::kLessEq: return Bool(l <= r);
          case Op::kGreater: return Bool(l > r);
          default: return Bool(l >= r);
        }
      }
      case Op::kEqual:
      case Op::kNotEqual: {
        // Both sides are evaluated without a wanted kind, so a mismatch is reported at the
        // operator and not at one of the operands.
        const Value l = Eval(*n.kids[0]);
        const Value r = Eval(*n.kids[1]);
        if (l.kind != r.kind) throw EvalFailure("type_mismatch", n.pos);
        bool eq = false;
        switch (l.kind) {
          case Kind::kNumber: eq = l.num == r.num; break;
          case Kind::kBool: eq = l.b == r.b; break;
          case Kind::kEnum: eq = l.enum_text == r.enum_text; break;
          default: eq = false;
        }
        return Bool(n.op == Op::kEqual ? eq : !eq);
      }
      case Op::kAdd:
      case Op::kSub:
      case Op::kMul:
      case Op::kDiv: {
        const Milli l = Num(*n.kids[0]);
        const Milli r = Num(*n.kids[1]);
        return Number(Arith(n.pos, [&] {
          switch (n.op) {
            case Op::kAdd: return l.Add(r);
            case Op::kSub: return l.Sub(r);
            case Op::kMul: return l.Mul(r);
            default: return l.Div(r);
          }
        }));
      }
      case Op::kCall: return Call(n);
    }
    throw EvalFailure("syntax", n.pos);
  }

 private:
  // The returned reference points at the caller's temporary. Num and BoolOf copy one field out
  // within the same expression, and the reference must not be kept beyond that.
  const Value& Want(const Value& v, Kind k, int pos) {
    if (v.kind != k) throw EvalFailure("type_mismatch", pos);
    return v;
  }
  Milli Num(const Node& n) { return Want(Eval(n), Kind::kNumber, n.pos).num; }
  bool BoolOf(const Node& n) { return Want(Eval(n), Kind::kBool, n.pos).b; }

  void Arity(const Node& n, size_t min, size_t max) {
    if (n.kids.size() < min || n.kids.size() > max) throw EvalFailure("arity", n.pos, n.name);
  }

  Value Call(const Node& n) {
    const auto& k = n.kids;
    if (n.name == "if") {
      Arity(n, 3, 3);
      // Only the chosen branch is evaluated, so the two branches may differ in kind and the other
      // one may name a missing variable.
      return BoolOf(*k[0]) ? Eval(*k[1]) : Eval(*k[2]);
    }
    if (n.name == "min" || n.name == "max") {
      Arity(n, 2, 8);
      Milli best = Num(*k[0]);
      for (size_t i = 1; i < k.size(); ++i) {
        const Milli v = Num(*k[i]);
        if (n.name == "min" ? v < best : v > best) best = v;
      }
      return Number(best);
    }
    if (n.name == "ceil" || n.name == "floor") {
      Arity(n, 1, 1);
      return Number(ToInteger(Num(*k[0]), n.name == "ceil", n.pos));
    }
    if (n.name == "round") {
      Arity(n, 2, 2);
      // Checked before the first argument is evaluated, so a bad digit count is the error reported
      // even when that argument would fail too.
      if (!IsWholeDigits(*k[1])) throw EvalFailure("type_mismatch", k[1]->pos, "round");
      const Milli v = Num(*k[0]);
      return Number(v.Round(static_cast<int>(k[1]->num.value() / 1000)));
    }
    if (n.name == "band") {
      // The second argument parses as a variable but is never evaluated: its name is looked up
      // among the tables, so a table and a variable may share a name. Any other node there counts
      // as an arity error.
      if (k.size() != 2 || k[1]->op != Op::kVar) throw EvalFailure("arity", n.pos, n.name);
      const Milli x = Num(*k[0]);
      auto t = env_.tables.find(k[1]->name);
      if (t == env_.tables.end()) throw EvalFailure("unknown_table", k[1]->pos, k[1]->name);
      auto v = BandValue(t->second, x);
      if (!v) throw EvalFailure("band_no_row", n.pos, k[1]->name);
      return *v;
    }
    throw EvalFailure("unknown_function", n.pos, n.name);
  }

  const Env& env_;
};

}  // namespace

Value Eval(const Program& p, const Env& env) {
  if (p.Root() == nullptr) throw EvalFailure("syntax", 0);
  return Evaluator(env).Eval(*p.Root());
}

std::vector<std::string> DerivedOrder(std::span<const Derived> derived) {
  std::map<std::string, Program> programs;
  for (const Derived& d : derived) {
    try {
      // Every text is parsed, even one that a later entry of the same name replaces, so a syntax
      // error in the earlier text still fails the whole call.
      programs.insert_or_assign(d.name, Parse(d.src));
    } catch (const Error& e) {
      const auto* se = errors::As<SyntaxError>(e);
      if (se == nullptr) throw;
      throw EvalFailure(se->code, se->pos, d.name);
    }
  }
  // Names in byte order (std::map), each with its open dependencies and its dependants.
  std::map<std::string, int> open;
  std::map<std::string, std::vector<std::string>> dependants;
  for (const auto& [name, prog] : programs) {
    int count = 0;
    for (const std::string& id : prog.Idents()) {
      // Names that are not derived themselves are plain inputs and put no constraint on the order.
      // Idents() lists each name once, so one count here matches one decrement below.
      if (!programs.contains(id)) continue;
      ++count;
      dependants[id].push_back(name);
    }
    open[name] = count;
  }
  std::set<std::string> ready;
  for (const auto& [name, count] : open) {
    if (count == 0) ready.insert(name);
  }
  std::vector<std::string> order;
  while (!ready.empty()) {
    // Copied before the erase, which destroys the set's element. Taking the smallest name makes
    // the order independent of the input order.
    std::string name = *ready.begin();
    ready.erase(ready.begin());
    order.push_back(name);
    auto it = dependants.find(name);
    if (it == dependants.end()) continue;
    std::vector<std::string> deps = it->second;
    std::sort(deps.begin(), deps.end());
    for (const std::string& d : deps) {
      if (--open[d] == 0) ready.insert(d);
    }
  }
  // Names are left over when they lie on a cycle or depend on one. The smallest is reported and
  // need not be on the cycle: if a reads x while x and y read each other, the error names a.
  if (order.size() < programs.size()) {
    for (const auto& [name, count] : open) {
      if (count > 0) throw EvalFailure("derived_cycle", 0, name);
    }
  }
  return order;
}

Milli Quantity(const Value& v) {
  // The kind comes first because `num` is zero in truth and enumeration values, which would
  // otherwise pass as a quantity of 0.
  if (v.kind != Kind::kNumber) throw EvalFailure("type_mismatch");
  if (v.num.value() < 0) throw EvalFailure("negative_quantity");
  return v.num;
}

Cents PriceCents(const Value& v) {
  if (v.kind != Kind::kNumber) throw EvalFailure("type_mismatch");
  if (v.num.value() < 0) throw EvalFailure("negative_price");
  // The Cents object briefly holds thousandths, and the factor 1/10 turns them into cents: 12345
  // is 1234.5 cents and gives 1234, 12355 is 1235.5 and gives 1236.
  return Cents(v.num.value()).MulRat(1, 10);
}

Value EuroValue(Cents c) {
  int64_t out = 0;
  if (__builtin_mul_overflow(c.value(), int64_t{10}, &out)) throw EvalFailure("overflow");
  return Number(Milli(out));
}

}  // namespace vorlo::formula
