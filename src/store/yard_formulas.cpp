#include "store/yard_formulas.h"

#include "store/db/errors.h"
#include "store/identity_sql.h"
#include "store/yard_common.h"

namespace vorlo::store {
namespace {

constexpr std::string_view kFormulaVariableColumns[] = {
    "id",        "marina_id",     "name",         "source",      "kind",
    "unit",      "expression",    "min_milli",    "max_milli",   "default_milli",
    "default_enum", "enum_values", "label",       "version",     "created_at",
    "updated_at"};

constexpr std::string_view kFormulaTableColumns[] = {"id",        "marina_id", "name",
                                                     "label",     "band_rows", "version",
                                                     "created_at", "updated_at"};

constexpr std::string_view kWorkPackageColumns[] = {
    "id",     "marina_id",       "code",    "name",       "work_type_id",
    "active", "current_version", "version", "created_at", "updated_at"};

constexpr std::string_view kPackageVersionColumns[] = {
    "id",    "marina_id", "package_id",         "version",   "language_version",
    "lines", "job_vars",  "created_by_user_id", "created_at"};

FormulaVariable ScanFormulaVariable(const Row& r) {
  FormulaVariable v;
  v.id = r.Text(0);
  v.marina_id = r.Text(1);
  v.name = r.Text(2);
  v.source = r.Text(3);
  v.kind = r.Text(4);
  v.unit = r.Text(5);
  v.expression = r.Text(6);
  v.min_milli = r.OptInt(7);
  v.max_milli = r.OptInt(8);
  v.default_milli = r.OptInt(9);
  v.default_enum = r.Text(10);
  v.enum_values = r.StringsAt(11);
  v.label = r.JsonAt(12);
  v.version = r.Int(13);
  v.created_at = r.TimeAt(14);
  v.updated_at = r.TimeAt(15);
  return v;
}

FormulaTable ScanFormulaTable(const Row& r) {
  FormulaTable t;
  t.id = r.Text(0);
  t.marina_id = r.Text(1);
  t.name = r.Text(2);
  t.label = r.JsonAt(3);
  t.band_rows = r.JsonAt(4);
  t.version = r.Int(5);
  t.created_at = r.TimeAt(6);
  t.updated_at = r.TimeAt(7);
  return t;
}

WorkPackage ScanWorkPackage(const Row& r) {
  WorkPackage p;
  p.id = r.Text(0);
  p.marina_id = r.Text(1);
  p.code = r.Text(2);
  p.name = r.JsonAt(3);
  p.work_type_id = r.Text(4);
  p.active = r.Bool(5);
  p.current_version = r.Int(6);
  p.version = r.Int(7);
  p.created_at = r.TimeAt(8);
  p.updated_at = r.TimeAt(9);
  return p;
}

WorkPackageVersion ScanPackageVersion(const Row& r) {
  WorkPackageVersion v;
  v.id = r.Text(0);
  v.marina_id = r.Text(1);
  v.package_id = r.Text(2);
  v.version = r.Int(3);
  v.language_version = r.Int(4);
  v.lines = r.JsonAt(5);
  v.job_vars = r.StringsAt(6);
  v.created_by_user_id = r.Text(7);
  v.created_at = r.TimeAt(8);
  return v;
}

}  // namespace

std::vector<FormulaVariable> ListFormulaVariables(const Context& ctx, Runner& runner,
                                                  const MarinaScope& scope) {
  Statement s = Select(kFormulaVariableColumns, "formula_variables");
  s.Where("marina_id = ?", {scope.ID()});
  s.Add(" ORDER BY name");
  return internal::QueryAll(ctx, runner, s, ScanFormulaVariable);
}

FormulaVariable GetFormulaVariable(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                   std::string_view id) {
  if (!ValidID(id)) throw Error(kErrNotFound);
  Statement s = Select(kFormulaVariableColumns, "formula_variables");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {id});
  return internal::QueryOne(ctx, runner, s, ScanFormulaVariable);
}

void InsertFormulaVariable(const Context& ctx, Runner& runner, const MarinaScope& scope,
                           FormulaVariable& v) {
  v.marina_id = scope.ID();
  v.version = 1;
  runner.Exec(ctx, Insert("formula_variables", kFormulaVariableColumns,
                          {v.id, v.marina_id, v.name, v.source, v.kind, v.unit, v.expression,
                           v.min_milli, v.max_milli, v.default_milli,
                           Value::OrNull(v.default_enum), v.enum_values, v.label, v.version,
                           v.created_at, v.updated_at}));
}

void UpdateFormulaVariable(const Context& ctx, Runner& runner, const MarinaScope& scope,
                           FormulaVariable& v, int64_t expected_version, Time now) {
  if (!ValidID(v.id)) throw Error(kErrNotFound);
  v.updated_at = now;
  constexpr std::string_view kEditable[] = {"unit",         "expression",  "min_milli",
                                            "max_milli",    "default_milli", "default_enum",
                                            "enum_values",  "label",       "updated_at"};
  internal::YardVersionedUpdate(ctx, runner, scope, expected_version, "formula_variables", "id",
                                v.id, kEditable,
                                {v.unit, v.expression, v.min_milli, v.max_milli, v.default_milli,
                                 Value::OrNull(v.default_enum), v.enum_values, v.label,
                                 v.updated_at});
  v.version = expected_version + 1;
}

void DeleteFormulaVariable(const Context& ctx, Runner& runner, const MarinaScope& scope,
                           int64_t expected_version, std::string_view id) {
  internal::YardVersionedDelete(ctx, runner, scope, "formula_variables", expected_version, id);
}

std::vector<FormulaTable> ListFormulaTables(const Context& ctx, Runner& runner,
                                            const MarinaScope& scope) {
  Statement s = Select(kFormulaTableColumns, "formula_tables");
  s.Where("marina_id = ?", {scope.ID()});
  s.Add(" ORDER BY name");
  return internal::QueryAll(ctx, runner, s, ScanFormulaTable);
}

FormulaTable GetFormulaTable(const Context& ctx, Runner& runner, const MarinaScope& scope,
                             std::string_view id) {
  if (!ValidID(id)) throw Error(kErrNotFound);
  Statement s = Select(kFormulaTableColumns, "formula_tables");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {id});
  return internal::QueryOne(ctx, runner, s, ScanFormulaTable);
}

void InsertFormulaTable(const Context& ctx, Runner& runner, const MarinaScope& scope,
                        FormulaTable& t) {
  t.marina_id = scope.ID();
  t.version = 1;
  runner.Exec(ctx, Insert("formula_tables", kFormulaTableColumns,
                          {t.id, t.marina_id, t.name, t.label, t.band_rows, t.version,
                           t.created_at, t.updated_at}));
}

void UpdateFormulaTable(const Context& ctx, Runner& runner, const MarinaScope& scope,
                        FormulaTable& t, int64_t expected_version, Time now) {
  if (!ValidID(t.id)) throw Error(kErrNotFound);
  t.updated_at = now;
  constexpr std::string_view kEditable[] = {"label", "band_rows", "updated_at"};
  internal::YardVersionedUpdate(ctx, runner, scope, expected_version, "formula_tables", "id",
                                t.id, kEditable, {t.label, t.band_rows, t.updated_at});
  t.version = expected_version + 1;
}

Page<WorkPackage> ListWorkPackages(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                   int64_t limit, std::optional<bool> active,
                                   std::string_view work_type_id, std::string_view cursor) {
  std::string after = internal::DecodeCodeCursor(cursor);
  int lim = ClampLimit(limit);
  if (!work_type_id.empty() && !ValidID(work_type_id)) return {};
  Statement s = Select(kWorkPackageColumns, "work_packages");
  s.Where("marina_id = ?", {scope.ID()});
  if (active) s.Where("active = ?", {*active});
  if (!work_type_id.empty()) s.Where("work_type_id = ?", {work_type_id});
  if (!after.empty()) s.Where("code > ?", {after});
  s.Add(" ORDER BY code LIMIT ?", {lim + 1});
  std::vector<WorkPackage> rows = internal::QueryAll(ctx, runner, s, ScanWorkPackage);
  Page<WorkPackage> page;
  if (rows.size() > static_cast<size_t>(lim)) {
    rows.resize(static_cast<size_t>(lim));
    page.next_cursor = internal::EncodeCodeCursor(rows.back().code);
  }
  page.items = std::move(rows);
  return page;
}

std::vector<WorkPackage> AllWorkPackages(const Context& ctx, Runner& runner,
                                         const MarinaScope& scope, bool active_only) {
  Statement s = Select(kWorkPackageColumns, "work_packages");
  s.Where("marina_id = ?", {scope.ID()});
  if (active_only) s.Where("active = ?", {true});
  s.Add(" ORDER BY code");
  return internal::QueryAll(ctx, runner, s, ScanWorkPackage);
}

WorkPackage GetWorkPackage(const Context& ctx, Runner& runner, const MarinaScope& scope,
                           bool lock, std::string_view id) {
  if (!ValidID(id)) throw Error(kErrNotFound);
  Statement s = Select(kWorkPackageColumns, "work_packages");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {id});
  if (lock && IsPostgres(runner)) s.Add(" FOR UPDATE");
  return internal::QueryOne(ctx, runner, s, ScanWorkPackage);
}

void InsertWorkPackage(const Context& ctx, Runner& runner, const MarinaScope& scope,
                       WorkPackage& p) {
  p.marina_id = scope.ID();
  p.version = 1;
  runner.Exec(ctx, Insert("work_packages", kWorkPackageColumns,
                          {p.id, p.marina_id, p.code, p.name, p.work_type_id, p.active,
                           p.current_version, p.version, p.created_at, p.updated_at}));
}

void UpdateWorkPackage(const Context& ctx, Runner& runner, const MarinaScope& scope,
                       WorkPackage& p, int64_t expected_version, Time now) {
  if (!ValidID(p.id)) throw Error(kErrNotFound);
  p.updated_at = now;
  constexpr std::string_view kEditable[] = {"name", "work_type_id", "active", "current_version",
                                            "updated_at"};
  internal::YardVersionedUpdate(ctx, runner, scope, expected_version, "work_packages", "id", p.id,
                                kEditable,
                                {p.name, p.work_type_id, p.active, p.current_version,
                                 p.updated_at});
  p.version = expected_version + 1;
}

void InsertWorkPackageVersion(const Context& ctx, Runner& runner, const MarinaScope& scope,
                              WorkPackageVersion& v) {
  v.marina_id = scope.ID();
  runner.Exec(ctx, Insert("work_package_versions", kPackageVersionColumns,
                          {v.id, v.marina_id, v.package_id, v.version, v.language_version,
                           v.lines, v.job_vars, Value::OrNull(v.created_by_user_id),
                           v.created_at}));
}

WorkPackageVersion GetWorkPackageVersion(const Context& ctx, Runner& runner,
                                         const MarinaScope& scope, int64_t version,
                                         std::string_view package_id) {
  if (!ValidID(package_id)) throw Error(kErrNotFound);
  Statement s = Select(kPackageVersionColumns, "work_package_versions");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("package_id = ?", {package_id});
  s.Where("version = ?", {version});
  return internal::QueryOne(ctx, runner, s, ScanPackageVersion);
}

std::vector<WorkPackageVersionBrief> ListWorkPackageVersions(const Context& ctx, Runner& runner,
                                                             const MarinaScope& scope,
                                                             std::string_view package_id) {
  if (!ValidID(package_id)) return {};
  Statement s("SELECT version, created_at FROM work_package_versions");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("package_id = ?", {package_id});
  s.Add(" ORDER BY version DESC");
  return internal::QueryAll(ctx, runner, s, [](const Row& r) {
    return WorkPackageVersionBrief{r.Int(0), r.TimeAt(1)};
  });
}

}  // namespace vorlo::store
