// The catalogue formula environment: loaded in two statements, then only used in memory.
#include "domain/yardquote/catalog_env.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "base/json.h"
#include "base/utf8.h"

namespace vorlo::yardquote {

using formula::Kind;

// The strings must equal the keys that VesselVars writes, since declarations and values meet by
// name alone. The eleven "vessel" entries have a value there. The two "context" entries have none
// and are skipped by the CatalogEnv constructor.
const BuiltinVar kBuiltinVars[13] = {
    {"loa", "vessel", Kind::kNumber, "m"},
    {"beam", "vessel", Kind::kNumber, "m"},
    {"draft", "vessel", Kind::kNumber, "m"},
    {"air_draft", "vessel", Kind::kNumber, "m"},
    {"lwl", "vessel", Kind::kNumber, "m"},
    {"displacement", "vessel", Kind::kNumber, "t"},
    {"engines", "vessel", Kind::kNumber, "pcs"},
    {"kw_total", "vessel", Kind::kNumber, "kw"},
    {"hull_type", "vessel", Kind::kEnum, "none"},
    {"material", "vessel", Kind::kEnum, "none"},
    {"age", "vessel", Kind::kNumber, "years"},
    {"qty", "context", Kind::kNumber, "none"},
    {"list_price", "context", Kind::kNumber, "none"},
};

// Any other kind, "number" included, reads as a number.
formula::Kind KindOf(std::string_view kind) {
  if (kind == "bool") return Kind::kBool;
  if (kind == "enum") return Kind::kEnum;
  return Kind::kNumber;
}

namespace {

// Takes a value already in thousandths, so 12500 stands for 12.5.
price::VariableValue NumVal(int64_t m) { return {"number", qty::Milli(m), false, {}}; }

// a × b, or nothing when it does not fit.
std::optional<int64_t> CheckedMul(int64_t a, int64_t b) {
  int64_t out = 0;
  if (__builtin_mul_overflow(a, b, &out)) return std::nullopt;
  return out;
}

// Expects lower-case input: an ASCII capital would fall through to "_". So does any accented
// letter not listed, such as "ñ".
char FoldRune(char32_t r) {
  if ((r >= 'a' && r <= 'z') || (r >= '0' && r <= '9')) return static_cast<char>(r);
  switch (r) {
    case U'à': case U'á': case U'â': case U'ä': return 'a';
    case U'è': case U'é': case U'ê': case U'ë': return 'e';
    case U'ì': case U'í': case U'î': case U'ï': return 'i';
    case U'ò': case U'ó': case U'ô': case U'ö': return 'o';
    case U'ù': case U'ú': case U'û': case U'ü': return 'u';
    default: return '_';
  }
}

// A bool default is kept in default_milli, where any non-zero value means true. Without a default
// the result is empty and TestEnv leaves the variable out.
std::optional<formula::Value> JobDefault(const store::FormulaVariable& v) {
  if (v.kind == "bool") {
    if (!v.default_milli) return std::nullopt;
    return formula::Bool(*v.default_milli != 0);
  }
  if (v.kind == "enum") {
    if (v.default_enum.empty()) return std::nullopt;
    return formula::Enum(v.default_enum);
  }
  if (!v.default_milli) return std::nullopt;
  return formula::Number(qty::Milli(*v.default_milli));
}

}  // namespace

// "  Vetroresina (GRP) " becomes "vetroresina_grp": the inner space and "(" collapse into one "_",
// and the one left by ")" is dropped from the end. Text with no letter or digit gives an empty
// string.
std::string FoldMaterial(std::string_view text) {
  const std::string lower = LowerUnicode(TrimSpace(text));
  std::string out;
  // Starting as if a "_" had just been written makes the loop drop leading separators.
  char last = '_';
  for (size_t i = 0; i < lower.size();) {
    // DecodeRune moves i past the character it read; the loop header has no step of its own.
    const char c = FoldRune(DecodeRune(lower, i));
    if (c == '_' && last == '_') continue;
    out.push_back(c);
    last = c;
  }
  while (!out.empty() && out.back() == '_') out.pop_back();
  // The output is plain ASCII by now, so cutting by bytes cannot split a character.
  if (out.size() > 32) out.resize(32);
  return out;
}

price::Values VesselVars(int year, const VesselData& v) {
  price::Values out;
  const std::pair<const char*, int64_t> sizes[] = {{"loa", v.loa_cm},
                                                   {"beam", v.beam_cm},
                                                   {"draft", v.draft_cm},
                                                   {"air_draft", v.air_draft_cm},
                                                   {"lwl", v.lwl_cm}};
  for (const auto& [name, cm] : sizes) {
    if (cm <= 0) continue;
    // A centimetre is ten thousandths of a metre: 1250 cm gives 12500, which is 12.5 m.
    if (auto m = CheckedMul(cm, 10)) out[name] = NumVal(*m);
  }
  // Kilograms are already thousandths of a tonne, so nothing is multiplied: 8500 kg reads as 8.5
  // t.
  if (v.displacement_kg > 0) out["displacement"] = NumVal(v.displacement_kg);
  // Unlike the sizes, a count of zero is still a value and is written.
  if (auto m = CheckedMul(v.engines, 1000)) out["engines"] = NumVal(*m);
  int64_t kw = 0;
  bool fits = true;
  // Once a sum has overflowed, the short circuit stops further additions and kw_total is left out.
  for (int64_t e : v.engines_kw) fits = fits && !__builtin_add_overflow(kw, e, &kw);
  if (fits) {
    if (auto m = CheckedMul(kw, 1000)) out["kw_total"] = NumVal(*m);
  }
  // Both enum variables are present for every vessel: an empty hull type becomes "other", an empty
  // material stays an empty text.
  out["hull_type"] = {"enum", qty::Milli(), false, v.hull_type.empty() ? "other" : v.hull_type};
  out["material"] = {"enum", qty::Milli(), false, FoldMaterial(v.hull_material)};
  if (v.year_built > 0) {
    // A vessel built after the pricing year gets age 0, not a negative one. Without a build year
    // there is no age at all.
    if (auto m = CheckedMul(std::max<int64_t>(0, year - v.year_built), 1000)) out["age"] = NumVal(*m);
  }
  return out;
}

VesselData TestVesselData(const TestVessel& t) {
  VesselData v;
  v.loa_cm = t.loa_cm;
  v.beam_cm = t.beam_cm;
  v.draft_cm = t.draft_cm;
  v.air_draft_cm = t.air_draft_cm;
  v.lwl_cm = t.lwl_cm;
  v.displacement_kg = t.displacement_kg;
  v.engines_kw = t.engines_kw;
  // A test vessel lists only powers, so its engine count is the length of that list.
  v.engines = static_cast<int64_t>(t.engines_kw.size());
  v.hull_type = t.hull_type;
  v.hull_material = t.hull_material;
  v.year_built = t.year_built;
  return v;
}

// Decoding stops at the first malformed row and returns the rows before it, so the order of the
// bands is kept without gaps.
std::vector<formula::Row> TableRows(const store::JSON& stored) {
  std::vector<formula::Row> rows;
  if (stored.empty()) return rows;
  try {
    const auto a = json::Parse(stored.bytes());
    if (!a.is_array()) return rows;
    for (const auto& r : a) {
      if (!r.is_object()) return rows;
      formula::Row row;
      auto up = r.find("up_to_milli");
      // A missing or null limit leaves up_to empty, which RowsJSON writes back as null.
      if (up != r.end() && !up->is_null()) {
        if (!up->is_number_integer()) return rows;
        row.up_to = qty::Milli(up->get<int64_t>());
      }
      auto val = r.find("value_milli");
      if (val != r.end() && !val->is_null()) {
        if (!val->is_number_integer()) return rows;
        row.value = qty::Milli(val->get<int64_t>());
      }
      rows.push_back(row);
    }
  } catch (const Error&) {
  }
  return rows;
}

store::JSON RowsJSON(const std::vector<formula::Row>& rows) {
  // The ordered type keeps the keys as inserted, so rows decoded from stored JSON encode to the
  // same text again.
  nlohmann::ordered_json a = nlohmann::ordered_json::array();
  for (const auto& r : rows) {
    nlohmann::ordered_json o;
    o["up_to_milli"] = r.up_to ? nlohmann::ordered_json(r.up_to->value()) : nlohmann::ordered_json();
    o["value_milli"] = r.value.value();
    a.push_back(std::move(o));
  }
  return store::MustJSON(a);
}

CatalogEnv::CatalogEnv() {
  for (const BuiltinVar& b : kBuiltinVars) {
    // Context variables stay undeclared here, so Decls() does not contain qty or list_price.
    if (std::string_view(b.source) != "vessel") continue;
    formula::VarDecl d;
    d.name = b.name;
    d.kind = b.kind;
    d.unit = b.unit;
    d.source = b.source;
    // Only hull_type has a fixed list of values; material is folded from free text and declares
    // none.
    if (d.name == "hull_type") d.enum_values.assign(std::begin(kHullTypes), std::end(kHullTypes));
    decls_[d.name] = d;
  }
}

void CatalogEnv::SetVar(const store::FormulaVariable& v) {
  vars_[v.name] = v;
  formula::VarDecl d;
  d.name = v.name;
  d.kind = KindOf(v.kind);
  d.unit = v.unit;
  d.source = v.source;
  if (v.min_milli) d.min = qty::Milli(*v.min_milli);
  if (v.max_milli) d.max = qty::Milli(*v.max_milli);
  if (v.default_milli) d.def = qty::Milli(*v.default_milli);
  d.enum_values.assign(v.enum_values.begin(), v.enum_values.end());
  decls_[v.name] = std::move(d);
  // A replaced variable may have changed its source or expression, so the derived list is built
  // anew and not appended to.
  RebuildDerived();
}

void CatalogEnv::SetTable(const std::string& name, std::vector<formula::Row> rows) {
  tables_[name] = formula::Table{name, std::move(rows)};
}

// Walking the map gives name order whatever the order of the SetVar calls, with one entry per
// name.
void CatalogEnv::RebuildDerived() {
  derived_.clear();
  for (const auto& [name, v] : vars_) {
    if (v.source == "derived") derived_.push_back({name, v.expression});
  }
}

// The vessel values must already be in `env`, because the expressions read them from there.
void CatalogEnv::AddDerived(formula::Env& env) const {
  std::vector<std::string> order;
  try {
    order = formula::DerivedOrder(derived_);
  } catch (const Error&) {
    return;
  }
  for (const std::string& name : order) {
    try {
      // Each result goes into `env` at once, so that later variables in the order can read it. A
      // failure drops this variable and lets the loop go on.
      env.vars.insert_or_assign(name, formula::Eval(formula::Parse(vars_.at(name).expression), env));
    } catch (const Error&) {
      // Left out: readers meet "missing_variable".
    }
  }
}

formula::Env CatalogEnv::TestEnv(int year, const TestVessel& vessel) const {
  formula::Env env;
  env.tables = tables_;
  for (const auto& [name, v] : VesselVars(year, TestVesselData(vessel))) {
    env.vars.insert_or_assign(name, price::ToValue(v));
  }
  // Runs before the job defaults are added, so a derived variable that reads a job variable finds
  // no value and is left out here.
  AddDerived(env);
  for (const auto& [name, v] : vars_) {
    if (v.source != "job") continue;
    if (auto d = JobDefault(v)) env.vars.insert_or_assign(name, *d);
  }
  return env;
}

// Works through a list of formula texts, adding the expression of each derived variable it meets.
// The result holds the derived names themselves as well as what they read, and also names the
// catalogue does not know.
CatalogEnv::Closure CatalogEnv::ClosureOf(const std::vector<std::string>& formulas) const {
  Closure c;
  std::set<std::string> visited;
  std::vector<std::string> todo;
  for (const auto& f : formulas) {
    if (!f.empty()) todo.push_back(f);
  }
  while (!todo.empty()) {
    const std::string text = std::move(todo.back());
    todo.pop_back();
    formula::Program p;
    try {
      p = formula::Parse(text);
    } catch (const Error&) {
      // A formula that does not parse adds no names and does not stop the others.
      continue;
    }
    for (auto& t : p.Tables()) c.tables.insert(std::move(t));
    for (auto& name : p.Idents()) {
      auto it = vars_.find(name);
      // The insert comes last, so only derived names are recorded. Each expression is queued once,
      // which ends the loop even when variables refer to each other in a cycle.
      if (it != vars_.end() && it->second.source == "derived" && visited.insert(name).second) {
        todo.push_back(it->second.expression);
      }
      // The name is moved away here, so the lookups above must come first.
      c.vars.insert(std::move(name));
    }
  }
  return c;
}

CatalogEnv LoadCatalogEnv(const Context& ctx, store::Runner& r, const store::MarinaScope& scope) {
  std::vector<store::FormulaVariable> vars = store::ListFormulaVariables(ctx, r, scope);
  std::vector<store::FormulaTable> tables = store::ListFormulaTables(ctx, r, scope);
  CatalogEnv ce;
  for (const auto& v : vars) ce.SetVar(v);
  // A table whose rows do not decode still gets its entry, with the rows that were read.
  for (const auto& t : tables) ce.SetTable(t.name, TableRows(t.band_rows));
  return ce;
}

}  // namespace vorlo::yardquote
