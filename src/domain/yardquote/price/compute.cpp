// Line pricing of a snapshot. Formula problems stay on their lines; only a derived cycle and
// arithmetic that does not fit end the whole computation, so that one bad line never hides the
// figures of the others.
#include <algorithm>
#include <set>

#include "domain/yardquote/price/snapshot.h"

namespace vorlo::yardquote::price {

// Any kind other than "bool" and "enum" counts as a number, including an empty one.
formula::Value ToValue(const VariableValue& v) {
  if (v.kind == "bool") return formula::Bool(v.b);
  if (v.kind == "enum") return formula::Enum(v.enum_text);
  return formula::Number(v.num);
}

// Fills only the field that belongs to the kind and leaves the others at their defaults, so values
// of the same kind and content compare equal.
VariableValue FromValue(const formula::Value& v) {
  switch (v.kind) {
    case formula::Kind::kBool: return VariableValue{"bool", Milli(), v.b, {}};
    case formula::Kind::kEnum: return VariableValue{"enum", Milli(), false, v.enum_text};
    default: return VariableValue{"number", v.num, false, {}};
  }
}

namespace {

// Signed overflow is undefined in C++, so the builtin detects it and the sum is refused instead of
// wrapping.
Cents AddCents(Cents a, Cents b) {
  int64_t out = 0;
  if (__builtin_add_overflow(a.value(), b.value(), &out)) throw Error(money::kErrOverflow);
  return Cents(out);
}

Cents SubCents(Cents a, Cents b) {
  int64_t out = 0;
  if (__builtin_sub_overflow(a.value(), b.value(), &out)) throw Error(money::kErrOverflow);
  return Cents(out);
}

// Turns a formula error into an issue on the given field. Only evaluation errors carry a
// reference, such as the missing name; an error of neither known type is reported as syntax at
// position 0.
LineIssue IssueOf(const Error& e, std::string_view field) {
  if (const auto* ee = errors::As<formula::EvalError>(e)) {
    return {ee->code, std::string(field), ee->pos, ee->ref};
  }
  if (const auto* se = errors::As<formula::SyntaxError>(e)) {
    return {se->code, std::string(field), se->pos, ""};
  }
  return {"syntax", std::string(field), 0, ""};
}

// Copies variables and tables into a fresh environment for one evaluation. That suits Env, whose
// variables grow between evaluations.
template <class Vars>
formula::Value EvalFormula(std::string_view src, const Vars& vars, const formula::TableMap& t) {
  formula::Env env;
  env.vars.insert(vars.begin(), vars.end());
  env.tables = t;
  return formula::Eval(formula::Parse(src), env);
}

// Evaluates with the environment's own maps, avoiding a copy where nothing is added.
formula::Value EvalIn(std::string_view src, const formula::Env& env) {
  return formula::Eval(formula::Parse(src), env);
}

// Works in a fixed order: look up item and price, work out quantity and unit, apply the override,
// then compute the money. Because overrides come after the formulas, a price formula sees the
// quantity from the line, not the overridden one: "qty" reads 1 if the line gives 1, even when the
// override sets 3.
Line ComputeLine(const formula::Env& env, const Snapshot& s, const LineSpec& spec,
                 const Override* ov) {
  ItemData item;
  if (auto it = s.items.find(spec.item_id); it != s.items.end()) item = it->second;
  const UnitPrice* price = nullptr;
  // An entry with found unset counts as no price at all.
  if (auto it = s.prices.find(spec.item_id); it != s.prices.end() && it->second.found) {
    price = &it->second;
  }

  Line line;
  line.spec = spec;
  line.qualification_id = item.qualification_id;
  line.unit_cost = item.cost_cents;
  line.vat_data = item.vat;
  if (price != nullptr) {
    // The rate and nature come from the item, but whether the amount includes VAT depends on the
    // price used.
    line.vat_data.price_includes_vat = price->price_includes_vat;
    line.price_list_id = price->price_list_id;
    line.rule_id = price->rule_id;
  }

  std::vector<LineIssue> qty_issues;
  if (spec.manual_qty) {
    line.qty = *spec.manual_qty;
  } else if (spec.qty_formula.empty()) {
    // Quantities are in thousandths, so an empty formula means exactly 1.
    line.qty = Milli(1000);
  } else {
    try {
      line.qty = formula::Quantity(EvalIn(spec.qty_formula, env));
    } catch (const Error& e) {
      // A failed formula prices the line at quantity 0, so it adds nothing to the totals while its
      // issue marks them as blocking.
      line.qty = Milli(0);
      qty_issues.push_back(IssueOf(e, "qty_formula"));
    }
  }

  std::vector<LineIssue> price_issues;
  const LineIssue no_price{"no_price", "unit_cents", 0, spec.item_id};
  // A unit set by hand wins over formula and list price, so an item without a price raises no
  // issue here.
  if (spec.manual_unit) {
    line.unit = *spec.manual_unit;
  } else if (spec.price_formula.empty()) {
    if (price != nullptr) {
      line.unit = price->unit_cents;
    } else {
      price_issues.push_back(no_price);
    }
  } else {
    // A copy per line, so that this line's qty and list_price do not reach the formulas of other
    // lines.
    formula::Env priced;
    priced.vars = env.vars;
    priced.vars.insert_or_assign("qty", formula::Number(line.qty));
    // A list price that does not fit in thousandths ends the computation.
    if (price != nullptr) priced.vars.insert_or_assign("list_price", formula::EuroValue(price->unit_cents));
    priced.tables = env.tables;
    try {
      line.unit = formula::PriceCents(EvalIn(spec.price_formula, priced));
    } catch (const Error& e) {
      line.unit = Cents(0);
      LineIssue issue = IssueOf(e, "price_formula");
      // For an item without a price, a formula reading list_price would complain of a missing
      // variable; the real cause is reported instead. Other missing names keep their own issue.
      if (price == nullptr && issue.code == "missing_variable" && issue.ref == "list_price") {
        issue = no_price;
      }
      price_issues.push_back(issue);
    }
  }

  if (ov != nullptr) {
    if (ov->qty) {
      line.qty = *ov->qty;
      line.qty_overridden = true;
      // The overridden quantity makes the failed formula irrelevant, so its issues go. Price
      // issues stay unless the unit is overridden too.
      qty_issues.clear();
    }
    if (ov->unit) {
      line.unit = *ov->unit;
      line.price_overridden = true;
      price_issues.clear();
    }
    // A discount of zero or less is ignored. A positive one marks the price as overridden but
    // clears no issue, since the unit is still unknown.
    if (ov->discount && ov->discount->value() > 0) {
      line.discount = *ov->discount;
      line.price_overridden = true;
    }
    // An empty text is a real override and blanks the description; only an unset one keeps it.
    if (ov->description) line.spec.description = *ov->description;
  }
  line.issues = std::move(qty_issues);
  line.issues.insert(line.issues.end(), price_issues.begin(), price_issues.end());
  // Set after the overrides, so hours follow the quantity finally charged.
  if (item.item_type == "labour") line.estimated_hours = line.qty;

  const Cents amount = line.qty.MulCents(line.unit);
  // The discount cannot exceed the amount: 999999 on a line of 2000 becomes 2000, leaving 0 to
  // tax.
  if (line.discount > amount) line.discount = amount;
  const Cents taxable = SubCents(amount, line.discount);
  const int64_t rate = line.vat_data.rate_bp;
  // With VAT included the taxable amount is the gross and is split: 12200 at 2200 gives net 10000
  // and VAT 2200. Otherwise it is the net and VAT goes on top: 1234 gives 271 and a gross of 1505.
  if (line.vat_data.price_includes_vat) {
    const money::VATParts parts = money::VATSplit(taxable, rate);
    line.gross = taxable;
    line.net = parts.net;
    line.vat = parts.vat;
  } else {
    line.net = taxable;
    line.vat = taxable.MulRatChecked(rate, 10000);
    line.gross = AddCents(line.net, line.vat);
  }
  return line;
}

// Adds up figures already rounded per line and does not work out VAT again on the sums, so buckets
// and totals agree with the lines to the cent.
Totals SumLines(const std::vector<Line>& lines, const Snapshot& s) {
  Totals t;
  std::map<std::pair<int64_t, std::string>, VATBucket> buckets;
  for (const Line& l : lines) {
    t.net = AddCents(t.net, l.net);
    t.vat = AddCents(t.vat, l.vat);
    t.gross = AddCents(t.gross, l.gross);
    if (!l.issues.empty()) t.blocking = true;
    // The negated rate makes the map run from the highest rate down; equal rates are ordered by
    // nature, the empty one first.
    VATBucket& b = buckets[{-l.vat_data.rate_bp, l.vat_data.nature}];
    b.rate_bp = l.vat_data.rate_bp;
    b.nature = l.vat_data.nature;
    b.net = AddCents(b.net, l.net);
    b.vat = AddCents(b.vat, l.vat);
    b.gross = AddCents(b.gross, l.gross);
    if (l.estimated_hours.value() > 0 && !l.qualification_id.empty()) {
      Milli& h = t.estimated_hours[l.qualification_id];
      h = h.Add(l.estimated_hours);
    }
  }
  for (auto& [key, b] : buckets) t.buckets.push_back(std::move(b));
  t.deposit = Deposit(t.gross, s.deposit_bp, s.deposit_cents);
  return t;
}

}  // namespace

// Builds the variables in layers where a later one replaces an earlier: vessel, vessel overrides,
// derived, job inputs. The order decides what derived formulas can see.
EvalEnv Env(const Snapshot& s) {
  EvalEnv env;
  for (const TableSnapshot& ts : s.tables) {
    formula::Table t{ts.name, {}};
    for (const TableRowSnapshot& r : ts.rows) t.rows.push_back({r.up_to, r.value});
    env.tables.insert_or_assign(ts.name, std::move(t));
  }
  for (const auto& [name, v] : s.vessel) env.vars.insert_or_assign(name, ToValue(v));
  for (const auto& [name, v] : s.vessel_overrides) env.vars.insert_or_assign(name, ToValue(v));

  std::vector<formula::Derived> derived;
  std::map<std::string, std::string> sources;  // a repeated name keeps its later text
  for (const DerivedSnapshot& d : s.derived) {
    derived.push_back({d.name, d.src});
    sources[d.name] = d.src;
  }
  std::vector<std::string> order;
  try {
    order = formula::DerivedOrder(derived);
  } catch (const Error& e) {
    const auto* ee = errors::As<formula::EvalError>(e);
    if (ee != nullptr && ee->code == "derived_cycle") throw Error(kErrDerivedCycle);
    // Some text does not parse: those that do are worked out in name order, and whatever reads
    // a missing one fails on its own line.
    order.clear();
    for (const auto& [name, src] : sources) {
      try {
        formula::Parse(src);
        order.push_back(name);
      } catch (const Error&) {
      }
    }
  }
  for (const std::string& name : order) {
    try {
      formula::Value v = EvalFormula(sources[name], env.vars, env.tables);
      // Stored at once so the next formula can read it: loa 12 gives "loa * 2" as 24, and "area *
      // 2" then gives 48.
      env.vars.insert_or_assign(name, std::move(v));
    } catch (const Error&) {
      // Left out: formulas reading it fail with "missing_variable".
    }
  }
  // Added last, so a job input cannot change a derived value, though it replaces one of the same
  // name for the line formulas.
  for (const auto& [name, v] : s.job_inputs) env.vars.insert_or_assign(name, ToValue(v));
  return env;
}

// Prices the lines in seq order and then sums them. The result depends on the snapshot alone.
Priced Compute(const Snapshot& s) {
  EvalEnv built = Env(s);
  formula::Env env;
  env.vars = std::move(built.vars);
  env.tables = std::move(built.tables);

  std::map<int64_t, const Override*> overrides;
  // The last override for a seq wins, and one whose seq matches no line has no effect. The
  // pointers refer into s, which outlives the map.
  for (const Override& o : s.overrides) overrides[o.seq] = &o;
  std::vector<LineSpec> specs = s.lines;
  std::stable_sort(specs.begin(), specs.end(),
                   [](const LineSpec& a, const LineSpec& b) { return a.seq < b.seq; });

  Priced out;
  for (const LineSpec& spec : specs) {
    auto it = overrides.find(spec.seq);
    const Override* ov = it == overrides.end() ? nullptr : it->second;
    // Skipped before pricing, so a removed line can neither raise an issue nor overflow.
    if (ov != nullptr && ov->remove) continue;
    out.lines.push_back(ComputeLine(env, s, spec, ov));
  }
  out.totals = SumLines(out.lines, s);
  return out;
}

Priced Recompute(const Snapshot& s) { return Compute(s); }

// A fixed amount takes precedence over the rate, and both are held between zero and the gross:
// 10050 at 3000 gives 3015, at 20000 the full 10050. A gross of zero or less needs no deposit.
Cents Deposit(Cents gross, std::optional<int64_t> bp, std::optional<Cents> amount) {
  if (gross.value() <= 0) return Cents(0);
  if (amount) return std::clamp(*amount, Cents(0), gross);
  if (!bp) return Cents(0);
  return gross.PercentBP(std::clamp<int64_t>(*bp, 0, 10000));
}

}  // namespace vorlo::yardquote::price
