// The formula catalogue of one marina, loaded for one operation: the declarations of every
// variable a formula may read (the built-in vessel variables and the stored derived and job
// variables), the derived variables in name order and the band tables. Also the values of the
// built-in variables for a vessel, and the test environment on the settings' test vessel.
// An environment belongs to one operation and is never shared between threads.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "domain/formula/formula.h"
#include "domain/yardquote/price/snapshot.h"
#include "domain/yardquote/service.h"
#include "store/vessels.h"
#include "store/yard_formulas.h"

namespace vorlo::yardquote {

// One built-in variable. Source "vessel" is declared to every formula, "context" only offered
// to price formulas.
struct BuiltinVar {
  const char* name;
  const char* source;
  formula::Kind kind;
  const char* unit;
};
extern const BuiltinVar kBuiltinVars[13];

// The part of a vessel the built-in variables read. Sizes in centimetres, the displacement in
// kilograms, engine powers in kW.
struct VesselData {
  int64_t loa_cm = 0;
  int64_t beam_cm = 0;
  int64_t draft_cm = 0;
  int64_t air_draft_cm = 0;
  int64_t lwl_cm = 0;
  int64_t displacement_kg = 0;
  std::vector<int64_t> engines_kw;  // of the engines with a known power
  int64_t engines = 0;              // every engine
  std::string hull_type;
  std::string hull_material;
  int64_t year_built = 0;
};

// The built-in vessel variables for a vessel priced in `year`. A size that is not recorded, or
// whose thousandths do not fit, leaves its variable out.
price::Values VesselVars(int year, const VesselData& v);
VesselData TestVesselData(const TestVessel& v);
// The vessel data of a registry vessel: declared sizes, measured ones where measured.
VesselData VesselDataOf(const store::Vessel& v);
// Lower case, accents folded, every other character a single "_", at most 32 characters.
std::string FoldMaterial(std::string_view text);

// Band rows: the stored JSON array of {"up_to_milli", "value_milli"}. Undecodable rows give what
// decoded.
std::vector<formula::Row> TableRows(const store::JSON& stored);
store::JSON RowsJSON(const std::vector<formula::Row>& rows);

formula::Kind KindOf(std::string_view kind);

class CatalogEnv {
 public:
  CatalogEnv();

  // Puts or replaces a stored (or not yet saved) variable and its declaration.
  void SetVar(const store::FormulaVariable& v);
  void SetTable(const std::string& name, std::vector<formula::Row> rows);

  // The evaluation environment on the test vessel: vessel values, derived values, then job
  // defaults.
  formula::Env TestEnv(int year, const TestVessel& vessel) const;
  // Evaluates the derived variables into `env` (nothing when they cannot be ordered).
  void AddDerived(formula::Env& env) const;

  struct Closure {
    std::set<std::string> vars;
    std::set<std::string> tables;
  };
  // The names the formulas read, directly or through derived variables.
  Closure ClosureOf(const std::vector<std::string>& formulas) const;

  const formula::Decls& Decls() const { return decls_; }
  const formula::TableMap& Tables() const { return tables_; }
  const std::map<std::string, store::FormulaVariable>& Vars() const { return vars_; }
  const std::vector<formula::Derived>& DerivedList() const { return derived_; }

 private:
  void RebuildDerived();

  formula::Decls decls_;
  std::map<std::string, store::FormulaVariable> vars_;
  std::vector<formula::Derived> derived_;
  formula::TableMap tables_;
};

// The marina's catalogue in two statements: its variables and its band tables.
CatalogEnv LoadCatalogEnv(const Context& ctx, store::Runner& r, const store::MarinaScope& scope);

}  // namespace vorlo::yardquote
