// Catalogue validation: every formula is checked statically and tried on the test vessel, and a
// change of a variable or a band table validates the whole catalogue again inside the writing
// transaction, so that no saved change leaves a formula that no longer works.
#include "domain/yardquote/validator.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>

#include "base/json.h"
#include "calendar/date.h"
#include "domain/pricelist/service.h"
#include "store/catalog.h"
#include "store/yard_catalog.h"

namespace vorlo::yardquote {

namespace {

using VJson = nlohmann::ordered_json;

// Returns nothing for a missing or null key, so callers can tell "absent" from a stored 0. A value
// of another type throws.
std::optional<int64_t> VInt(const VJson& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end() || it->is_null()) return std::nullopt;
  if (!it->is_number_integer()) throw Error(json::kErrInvalidJSON);
  return it->get<int64_t>();
}

std::string VStr(const VJson& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end() || it->is_null()) return "";
  if (!it->is_string()) throw Error(json::kErrInvalidJSON);
  return it->get<std::string>();
}

// Throws on a wrong shape and leaves the outcome to the caller: DecodeTestCase drops the test
// case, DecodeLines stops reading.
TestCase TestCaseOf(const VJson& o) {
  if (!o.is_object()) throw Error(json::kErrInvalidJSON);
  TestCase t;
  if (auto it = o.find("vars"); it != o.end() && !it->is_null()) {
    if (!it->is_object()) throw Error(json::kErrInvalidJSON);
    for (auto v = it->begin(); v != it->end(); ++v) {
      if (!v->is_object()) throw Error(json::kErrInvalidJSON);
      // Read more leniently than its neighbours: a "bool" that is not a boolean counts as false,
      // whereas a wrong type in kind, num or enum throws.
      auto b = v->find("bool");
      t.vars[v.key()] = {VStr(*v, "kind"), qty::Milli(VInt(*v, "num").value_or(0)),
                         b != v->end() && b->is_boolean() && b->get<bool>(), VStr(*v, "enum")};
    }
  }
  if (auto q = VInt(o, "expect_qty_milli")) t.expect_qty = qty::Milli(*q);
  if (auto p = VInt(o, "expect_price_cents")) t.expect_price = money::Cents(*p);
  return t;
}

}  // namespace

// An empty, null or unreadable test case is treated as none, so the formulas are then tried with
// the test vessel's values alone.
std::optional<TestCase> DecodeTestCase(const store::JSON& stored) {
  if (stored.empty()) return std::nullopt;
  try {
    const VJson o = json::Parse(stored.bytes());
    if (o.is_null()) return std::nullopt;
    return TestCaseOf(o);
  } catch (const Error&) {
    return std::nullopt;
  }
}

// The counterpart of TestCaseOf: what is left out here is read back as 0, false or empty. An
// expectation of 0 is written, since a set expectation of 0 differs from having none.
std::string TestCaseJSON(const TestCase& t) {
  json::Writer w;
  w.BeginObject();
  if (!t.vars.empty()) {
    w.Key("vars").BeginObject();
    for (const auto& [name, v] : t.vars) {
      w.Key(name).BeginObject().Key("kind").String(v.kind);
      if (v.num.value() != 0) w.Key("num").Int(v.num.value());
      if (v.b) w.Key("bool").Bool(true);
      if (!v.enum_text.empty()) w.Key("enum").String(v.enum_text);
      w.EndObject();
    }
    w.EndObject();
  }
  if (t.expect_qty) w.Key("expect_qty_milli").Int(t.expect_qty->value());
  if (t.expect_price) w.Key("expect_price_cents").Int(t.expect_price->value());
  w.EndObject();
  return w.Take();
}

// Reading ends at the first line with a wrong shape, and the lines before it are kept. With three
// lines and a number as item_id in the second, the result holds one line.
std::vector<PackageLine> DecodeLines(const store::JSON& stored) {
  std::vector<PackageLine> out;
  if (stored.empty()) return out;
  try {
    const VJson a = json::Parse(stored.bytes());
    if (!a.is_array()) return out;
    for (const VJson& o : a) {
      if (!o.is_object()) return out;
      PackageLine l;
      l.seq = VInt(o, "seq").value_or(0);
      l.item_id = VStr(o, "item_id");
      l.work_type_id = VStr(o, "work_type_id");
      l.qty_formula = VStr(o, "qty_formula");
      l.price_formula = VStr(o, "price_formula");
      // The parts of a task are optional: an English title that is not a string and checklist
      // entries that are not strings are passed over. An Italian title of the wrong type throws
      // and so ends the reading.
      if (auto t = o.find("task"); t != o.end() && t->is_object()) {
        PackageTask task;
        if (auto title = t->find("title"); title != t->end() && title->is_object()) {
          task.title_it = VStr(*title, "it");
          if (auto en = title->find("en"); en != title->end() && en->is_string()) {
            task.title_en = en->get<std::string>();
          }
        }
        if (auto c = t->find("checklist"); c != t->end() && c->is_array()) {
          for (const VJson& e : *c) {
            if (e.is_string()) task.checklist.push_back(e.get<std::string>());
          }
        }
        l.task = std::move(task);
      }
      l.notes = VStr(o, "notes");
      if (auto tc = o.find("test_case"); tc != o.end() && !tc->is_null()) l.test_case = TestCaseOf(*tc);
      out.push_back(std::move(l));
    }
  } catch (const Error&) {
  }
  return out;
}

// A syntax error knows only its position, an evaluation error also the name it concerns. Any other
// error is reported as "syntax" at position 0.
Issue IssueFrom(const Error& e, std::string_view field) {
  if (const auto* se = errors::As<formula::SyntaxError>(e)) {
    return {se->code, std::string(field), "", se->pos, {}};
  }
  if (const auto* ee = errors::As<formula::EvalError>(e)) {
    return {ee->code, std::string(field), ee->ref, ee->pos, {}};
  }
  return {"syntax", std::string(field), "", 0, {}};
}

// An issue that names no variable gets the reference last given to SetRef, so the reader can tell
// which package, item or variable it belongs to. For that reason SetRef has to come before the
// checks.
void Validator::Add(Issue issue) {
  if (issue.ref.empty()) issue.ref = ref_;
  issues_.push_back(std::move(issue));
}

// Issues are gathered first and turned into one error here, so a single answer lists them all.
// Nothing is thrown until the caller asks for the error.
std::optional<Error> Validator::Err() const {
  if (issues_.empty()) return std::nullopt;
  return MakeFormulaError(issues_);
}

// Parses the text, checks its names and kinds against the catalogue, then compares the resulting
// kind with the wanted one. A stage that finds a problem ends the check, so later stages do not
// add follow-on errors. A program comes back only when no issue was added, and callers rely on
// that before they evaluate. The extra names are allowed on top of the declared ones.
std::optional<formula::Program> Validator::Check(std::string_view field, std::string_view text,
                                                 formula::Kind want,
                                                 std::span<const std::string> extra) {
  formula::Program p;
  try {
    p = formula::Parse(text);
  } catch (const Error& e) {
    Add(IssueFrom(e, field));
    return std::nullopt;
  }
  formula::CheckResult r = formula::CheckKind(p, ce_.Decls(), ce_.Tables(), extra);
  if (!r.issues.empty()) {
    for (formula::Issue& i : r.issues) {
      Add(Issue{i.code, std::string(field), i.ref, i.pos, std::move(i.params)});
    }
    return std::nullopt;
  }
  if (r.kind != want) {
    const char* name = want == formula::Kind::kBool ? "bool"
                       : want == formula::Kind::kEnum ? "enum"
                                                      : "number";
    Add(Issue{"type_mismatch", std::string(field), "", 0, {{"want", name}}});
    return std::nullopt;
  }
  return p;
}

// Evaluates on the test vessel, with extra values taking the place of equally named ones. These go
// into a copy, so the values of one line's test case do not leak into the next line. An empty
// result means there is nothing to compare, not necessarily that an issue was added.
std::optional<formula::Value> Validator::Eval(std::string_view field, const formula::Program& p,
                                              const std::map<std::string, formula::Value>& extra) {
  try {
    if (extra.empty()) return formula::Eval(p, env_);
    formula::Env env;
    env.vars = env_.vars;
    for (const auto& [k, v] : extra) env.vars.insert_or_assign(k, v);
    env.tables = env_.tables;
    return formula::Eval(p, env);
  } catch (const Error& e) {
    const auto* ee = errors::As<formula::EvalError>(e);
    // A variable without a value on the test vessel is no fault of the formula: it has passed the
    // static check and simply cannot be tried.
    if (ee == nullptr || ee->code != "missing_variable") Add(IssueFrom(e, field));
    return std::nullopt;
  }
}

// Checks and tries both formulas of one line, the quantity first because the price formula may use
// its result. The prefix leads the field name, as in "packages.X.lines[0].qty_formula".
void Validator::LineFormulas(std::string_view prefix, std::string_view qty_formula,
                             std::string_view price_formula,
                             const std::optional<TestCase>& test_case,
                             std::optional<money::Cents> list_price) {
  std::map<std::string, formula::Value> test_values;
  if (test_case) {
    for (const auto& [k, v] : test_case->vars) test_values[k] = price::ToValue(v);
  }
  const std::string qty_field = std::string(prefix) + "qty_formula";
  // Stands for a quantity of 1, counted in thousandths. It is the result when there is no quantity
  // formula, and the stand-by for the price formula when the quantity could not be worked out;
  // settled tells the two apart.
  qty::Milli quantity(1000);
  bool settled = false;
  if (qty_formula.empty()) {
    settled = true;
  } else if (auto p = Check(qty_field, qty_formula, formula::Kind::kNumber, {})) {
    if (auto v = Eval(qty_field, *p, test_values)) {
      try {
        quantity = formula::Quantity(*v);
        settled = true;
      } catch (const Error& e) {
        Add(IssueFrom(e, qty_field));
      }
    }
  }
  // Compared only when the quantity is settled, so a formula that failed or could not be tried
  // brings no second issue. Without a formula the quantity is 1, and a test case that expects 2 is
  // reported.
  if (test_case && test_case->expect_qty && settled && *test_case->expect_qty != quantity) {
    Add(Issue{"test_case_mismatch", qty_field, "", 0,
              {{"expected", test_case->expect_qty->String()}, {"got", quantity.String()}}});
  }
  if (price_formula.empty()) return;
  const std::string price_field = std::string(prefix) + "price_formula";
  // Only price formulas are offered these names; the quantity check above passes no extra ones.
  static const std::vector<std::string> kPriceNames = {"qty", "list_price"};
  auto p = Check(price_field, price_formula, formula::Kind::kNumber, kPriceNames);
  if (!p) return;
  std::map<std::string, formula::Value> values;
  // The order decides which value wins: a "qty" in the test case replaces the computed quantity,
  // while a known list price further down replaces a "list_price" from the test case.
  values["qty"] = formula::Number(quantity);
  for (const auto& [k, v] : test_values) values[k] = v;
  bool have_list = false;
  if (list_price) {
    try {
      values["list_price"] = formula::EuroValue(*list_price);
      // Reached only if the conversion worked. A price that EuroValue refuses is treated like a
      // missing one and adds no issue.
      have_list = true;
    } catch (const Error&) {
    }
  }
  // Without a list price the value from the test case stays, and failing that 0 is used, so a
  // formula that names list_price can still be tried.
  if (!have_list && !values.contains("list_price")) values["list_price"] = formula::Number(qty::Milli(0));
  auto v = Eval(price_field, *p, values);
  if (!v) return;
  try {
    // The comparison is made in whole cents after the conversion. The conversion can itself throw,
    // and then the issue falls on the price field.
    const money::Cents cents = formula::PriceCents(*v);
    if (test_case && test_case->expect_price && *test_case->expect_price != cents) {
      Add(Issue{"test_case_mismatch", price_field, "", 0,
                {{"expected", std::to_string(test_case->expect_price->value())},
                 {"got", std::to_string(cents.value())}}});
    }
  } catch (const Error& e) {
    Add(IssueFrom(e, price_field));
  }
}

// Besides the usual check, a derived variable must draw only on vessel and derived variables and
// must fit into an evaluation order with the others.
void Validator::Derived(std::string_view field, std::string_view name,
                        std::string_view expression, formula::Kind kind) {
  auto p = Check(field, expression, kind, {});
  if (!p) return;
  // The loop goes on after a find, so every forbidden variable is reported, not just the first.
  for (const std::string& id : p->Idents()) {
    auto it = ce_.Decls().find(id);
    if (it == ce_.Decls().end()) continue;
    if (it->second.source != "vessel" && it->second.source != "derived") {
      Add(Issue{"unknown_variable", std::string(field), id, 0, {{"reason", "not_vessel_or_derived"}}});
    }
  }
  try {
    // Called only for the error it may throw; the order itself is not kept. The error may come
    // without a name, so this variable's name is filled in before Add would use the current
    // reference. Without a valid order the trial below is skipped.
    formula::DerivedOrder(ce_.DerivedList());
  } catch (const Error& e) {
    Issue issue = IssueFrom(e, field);
    if (issue.ref.empty()) issue.ref = name;
    Add(std::move(issue));
    return;
  }
  // The value is dropped; the call is made for the issues it may add.
  Eval(field, *p, {});
}

// Takes the catalogue by value, so a caller can pass one that already contains its unsaved change.
// The settings are read through the given runner, and a marina that never saved any is tried with
// the default vessel.
Validator Service::NewValidator(const Context& ctx, store::Runner& r,
                                const store::MarinaScope& scope, CatalogEnv ce) const {
  const store::YardSettings settings = SettingsTx(ctx, r, scope);
  const TestVessel vessel = TestVesselOf(settings.test_vessel);
  const int year = Today(ctx, r, scope).Year();
  // Must be built before the next line moves ce away.
  formula::Env env = ce.TestEnv(year, vessel);
  return Validator(std::move(ce), std::move(env));
}

// Looks up prices on a best-effort basis: without a price service or any ids the map is empty, and
// an item without a price is left out. A failed lookup therefore does not block a catalogue
// change.
std::map<std::string, money::Cents> Service::ListPrices(
    const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
    const std::vector<std::string>& item_ids) const {
  std::map<std::string, money::Cents> out;
  if (d_.prices == nullptr || item_ids.empty()) return out;
  try {
    for (const auto& [id, lookup] : d_.prices->UnitPricesTx(ctx, r, scope.ID(), scope.OrgID(),
                                                            item_ids, Today(ctx, r, scope), "")) {
      if (lookup.found) out[id] = lookup.price.unit_cents;
    }
  } catch (const Error&) {
    out.clear();  // without list prices, price formulas are tried with 0
  }
  return out;
}

// Tries the derived variables, then the package lines, then the formulas of single items. Problems
// are gathered in v and not thrown, so the caller has to look at v.Err() before it lets the change
// through.
void Service::Revalidate(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                         Validator& v) const {
  for (const formula::Derived& d : v.Env().DerivedList()) {
    // Passes over the variable named by Skip(); the others, and the formulas that use it, are
    // still tried.
    if (d.name == v.Skip()) continue;
    v.SetRef(d.name);
    v.Derived("variables." + d.name, d.name, d.src, v.Env().Decls().at(d.name).kind);
  }
  struct PackageLines {
    std::string code;
    std::vector<PackageLine> lines;
  };
  std::vector<PackageLines> packages;
  for (const store::WorkPackage& p : store::AllWorkPackages(ctx, r, scope, true)) {
    // Only the current version of a package is tried, so older versions may hold formulas that no
    // longer work. A package without a positive current version has no lines to try.
    if (p.current_version <= 0) continue;
    store::WorkPackageVersion ver = store::GetWorkPackageVersion(ctx, r, scope, p.current_version, p.id);
    packages.push_back({p.code, DecodeLines(ver.lines)});
  }
  std::vector<store::YardItemSettings> settings;
  for (store::YardItemSettings& s : store::AllYardItemSettings(ctx, r, scope)) {
    if (!s.qty_formula.empty() || !s.price_formula.empty()) settings.push_back(std::move(s));
  }
  // The set removes duplicates, so an item used in several packages is priced once, and one
  // ListPrices call serves packages and items alike.
  std::set<std::string> ids;
  for (const auto& p : packages) {
    for (const auto& l : p.lines) ids.insert(l.item_id);
  }
  for (const auto& s : settings) ids.insert(s.item_id);
  const auto prices = ListPrices(ctx, r, scope, std::vector<std::string>(ids.begin(), ids.end()));
  auto price_of = [&](const std::string& id) -> std::optional<money::Cents> {
    auto it = prices.find(id);
    // Nothing, rather than 0, for an unknown price, so that LineFormulas can still fall back on
    // the value from the test case.
    if (it == prices.end()) return std::nullopt;
    return it->second;
  };
  for (const auto& p : packages) {
    v.SetRef(p.code);
    for (size_t i = 0; i < p.lines.size(); ++i) {
      const PackageLine& l = p.lines[i];
      v.LineFormulas("packages." + p.code + ".lines[" + std::to_string(i) + "].", l.qty_formula,
                     l.price_formula, l.test_case, price_of(l.item_id));
    }
  }
  if (!settings.empty()) {
    std::vector<std::string> item_ids;
    for (const auto& s : settings) item_ids.push_back(s.item_id);
    // Codes are needed only for field names and references. An item that is not returned gets an
    // empty code, and its formulas are tried all the same.
    std::map<std::string, std::string> codes;
    for (const store::Item& it : store::ItemsByIDs(ctx, r, scope, item_ids)) codes[it.id] = it.code;
    for (const auto& s : settings) {
      const std::string code = codes.contains(s.item_id) ? codes[s.item_id] : "";
      v.SetRef(code);
      v.LineFormulas("items." + code + ".", s.qty_formula, s.price_formula,
                     DecodeTestCase(s.test_case), price_of(s.item_id));
    }
  }
  // Cleared so that issues added later do not carry the code of the last item.
  v.SetRef("");
}

}  // namespace vorlo::yardquote
