// Formula variables, band tables and work packages of the yard, with the numbered versions of a
// package's content. A version, once written, never changes (the database refuses it with
// "work_package_version_immutable"), so a quote priced with it can always be recomputed.
//
// Every function filters by the scope's marina first, runs on the runner it is given and opens
// no transaction of its own. A malformed id reads as a missing row without a statement.
// Database errors come back unchanged. Safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "store/db/runner.h"
#include "store/db/types.h"

namespace vorlo::store {

// A row of "formula_variables".
struct FormulaVariable {
  std::string id;
  std::string marina_id;
  std::string name;    // the identifier used in formulas; never changes
  std::string source;  // "derived" (with an expression) or "job"
  std::string kind;    // "number", "bool" or "enum"
  std::string unit = "none";
  std::string expression;
  std::optional<int64_t> min_milli;
  std::optional<int64_t> max_milli;
  std::optional<int64_t> default_milli;
  std::string default_enum;  // empty is NULL
  Strings enum_values;
  JSON label;
  int64_t version = 1;
  Time created_at;
  Time updated_at;
};

// A row of "formula_tables": bands that formulas look values up in.
struct FormulaTable {
  std::string id;
  std::string marina_id;
  std::string name;
  JSON label;
  JSON band_rows;
  int64_t version = 1;
  Time created_at;
  Time updated_at;
};

// A row of "work_packages". current_version is the number of the version in use (0 while none
// was saved), distinct from the row's own version.
struct WorkPackage {
  std::string id;
  std::string marina_id;
  std::string code;
  JSON name;
  std::string work_type_id;
  bool active = true;
  int64_t current_version = 0;
  int64_t version = 1;
  Time created_at;
  Time updated_at;
};

// A row of "work_package_versions".
struct WorkPackageVersion {
  std::string id;
  std::string marina_id;
  std::string package_id;
  int64_t version = 1;
  int64_t language_version = 1;
  JSON lines;
  Strings job_vars;
  std::string created_by_user_id;  // empty is NULL
  Time created_at;
};

// One entry of a package's version history.
struct WorkPackageVersionBrief {
  int64_t version = 0;
  Time created_at;
};

std::vector<FormulaVariable> ListFormulaVariables(const Context& ctx, Runner& runner,
                                                  const MarinaScope& scope);
FormulaVariable GetFormulaVariable(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                   std::string_view id);
void InsertFormulaVariable(const Context& ctx, Runner& runner, const MarinaScope& scope,
                           FormulaVariable& v);
// Writes unit, expression, bounds, defaults, enum values and label (name, source and kind stay).
void UpdateFormulaVariable(const Context& ctx, Runner& runner, const MarinaScope& scope,
                           FormulaVariable& v, int64_t expected_version, Time now);
void DeleteFormulaVariable(const Context& ctx, Runner& runner, const MarinaScope& scope,
                           int64_t expected_version, std::string_view id);

std::vector<FormulaTable> ListFormulaTables(const Context& ctx, Runner& runner,
                                            const MarinaScope& scope);
FormulaTable GetFormulaTable(const Context& ctx, Runner& runner, const MarinaScope& scope,
                             std::string_view id);
void InsertFormulaTable(const Context& ctx, Runner& runner, const MarinaScope& scope,
                        FormulaTable& t);
// Writes label and bands (the name stays).
void UpdateFormulaTable(const Context& ctx, Runner& runner, const MarinaScope& scope,
                        FormulaTable& t, int64_t expected_version, Time now);

// A page of packages by code; a malformed work type id gives an empty page without a statement.
Page<WorkPackage> ListWorkPackages(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                   int64_t limit, std::optional<bool> active,
                                   std::string_view work_type_id, std::string_view cursor);
std::vector<WorkPackage> AllWorkPackages(const Context& ctx, Runner& runner,
                                         const MarinaScope& scope, bool active_only);
// With `lock` the row stays locked (PostgreSQL) until the caller's transaction ends; saving a
// version reads the package this way first.
WorkPackage GetWorkPackage(const Context& ctx, Runner& runner, const MarinaScope& scope,
                           bool lock, std::string_view id);
void InsertWorkPackage(const Context& ctx, Runner& runner, const MarinaScope& scope,
                       WorkPackage& p);
// Writes name, work type, active and current_version (the code stays).
void UpdateWorkPackage(const Context& ctx, Runner& runner, const MarinaScope& scope,
                       WorkPackage& p, int64_t expected_version, Time now);

// Inserts a version as given (the caller numbers it); two saves racing for one number meet the
// unique (package, version).
void InsertWorkPackageVersion(const Context& ctx, Runner& runner, const MarinaScope& scope,
                              WorkPackageVersion& v);
WorkPackageVersion GetWorkPackageVersion(const Context& ctx, Runner& runner,
                                         const MarinaScope& scope, int64_t version,
                                         std::string_view package_id);
// The package's versions, newest first.
std::vector<WorkPackageVersionBrief> ListWorkPackageVersions(const Context& ctx, Runner& runner,
                                                             const MarinaScope& scope,
                                                             std::string_view package_id);

}  // namespace vorlo::store
