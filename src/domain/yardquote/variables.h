// Records of the formula catalogue operations: variables, band tables and the formula check.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "domain/auth/errors.h"
#include "domain/catalog/service.h"
#include "domain/formula/formula.h"
#include "domain/yardquote/errors.h"
#include "domain/yardquote/price/snapshot.h"
#include "store/yard_formulas.h"

namespace vorlo::yardquote {

using catalog::I18nText;

// The nine units a stored variable may carry.
inline constexpr const char* kUnits[] = {"m", "m2", "t", "kw", "h", "pcs", "l", "pct", "none"};

// The words no variable or band table may be named.
inline constexpr const char* kReservedWords[] = {"and", "or",  "not",   "true", "false", "if",
                                                 "min", "max", "round", "ceil", "floor", "band"};

struct VariableInput {
  std::string name;
  std::string source;  // "derived" or "job"
  std::string kind;    // "number", "bool" or "enum"
  std::string unit;    // empty: "none"
  std::string expression;
  std::optional<int64_t> min_milli;
  std::optional<int64_t> max_milli;
  std::optional<int64_t> default_milli;
  std::string default_enum;
  std::vector<std::string> enum_values;
  std::optional<I18nText> label;
};

// A field that can be cleared: `set` with no value clears it.
struct OptInt64 {
  bool set = false;
  std::optional<int64_t> v;
};
struct OptString {
  bool set = false;
  std::string v;
};

// Name, source and kind never change.
struct VariablePatch {
  std::optional<std::string> unit;
  std::optional<std::string> expression;
  OptInt64 min_milli;
  OptInt64 max_milli;
  OptInt64 default_milli;
  OptString default_enum;
  std::optional<std::vector<std::string>> enum_values;
  std::optional<I18nText> label;
};

struct VariableView {
  std::optional<store::FormulaVariable> row;  // absent for built-ins
  std::string name;
  std::string source;
  std::string kind;
  std::string unit;
  I18nText label;
  bool builtin = false;
  std::vector<std::string> enum_values;
  std::optional<price::VariableValue> test_value;
};

struct TableInput {
  std::string name;
  std::optional<I18nText> label;
  std::vector<formula::Row> rows;
};

struct TablePatch {
  std::optional<I18nText> label;
  std::optional<std::vector<formula::Row>> rows;
};

struct TableView {
  store::FormulaTable row;
  I18nText label;
  std::vector<formula::Row> rows;
};

// A formula tried out without saving: "quantity" (also when empty), "price", "derived" or
// "boolean".
struct ValidateInput {
  std::string formula;
  std::string purpose;
  std::string vessel_id;  // empty: the test vessel
  price::Values vars;
  std::string item_id;          // price: whose list price is "list_price"
  std::optional<qty::Milli> qty;  // price: "qty", one unit when absent
};

struct ValidateResult {
  bool valid = false;
  std::vector<Issue> issues;
  std::vector<std::string> idents;
  std::optional<price::VariableValue> value;
  std::optional<qty::Milli> qty;
  std::optional<money::Cents> price;
};

// The Italian and English labels of the built-in variables, in the order of kBuiltinVars.
extern const char* const kBuiltinLabels[13][2];

// The cleaned texts of a bilingual field (each trimmed, at most `max` characters, the Italian
// one required; an English one empty after trimming dropped), adding "<field>.it" or
// "<field>.en" with "invalid" to `ve`.
I18nText CheckI18n(auth::ValidationError& ve, const std::string& field, const I18nText& in,
                   size_t max);
// The stored JSON of a bilingual text, "en" left out when absent.
store::JSON I18nJSON(const I18nText& t);

// The name rule shared by variables and band tables.
bool ValidCatalogName(std::string_view name);

}  // namespace vorlo::yardquote
