// Formula variables, band tables and the formula check of the yard catalogue. Every write
// validates the whole catalogue with the change in place, inside the writing transaction, and is
// refused with every issue when anything would break.
#include "domain/yardquote/variables.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>

#include "base/json.h"
#include "calendar/date.h"
#include "domain/audit/audit.h"
#include "domain/auth/errors.h"
#include "domain/yardquote/catalog_env.h"
#include "domain/yardquote/service.h"
#include "domain/yardquote/validator.h"
#include "store/db/errors.h"
#include "store/vessels.h"
#include "store/yard_catalog.h"

namespace vorlo::yardquote {

// Italian and English labels, matched to kBuiltinVars by index alone: ListVariables reads row i
// for built-in variable i. A variable added, removed or moved there needs the same change here, or
// labels shift to the wrong variable or the read runs past the end.
const char* const kBuiltinLabels[13][2] = {
    {"Lunghezza fuori tutto", "Length overall"},
    {"Larghezza", "Beam"},
    {"Pescaggio", "Draft"},
    {"Altezza fuori acqua", "Air draft"},
    {"Lunghezza al galleggiamento", "Waterline length"},
    {"Dislocamento", "Displacement"},
    {"Numero motori", "Engines"},
    {"Potenza totale", "Total power"},
    {"Tipo di scafo", "Hull type"},
    {"Materiale dello scafo", "Hull material"},
    {"Età", "Age"},
    {"Quantità della riga", "Line quantity"},
    {"Prezzo di listino (euro)", "List price (euro)"},
};

// The cleaned texts of a bilingual field, with its field errors.
I18nText CheckI18n(auth::ValidationError& ve, const std::string& field, const I18nText& in,
                   size_t max) {
  I18nText out;
  // The Italian text is required, so one that is empty after cleaning is an error. The result is
  // returned even when errors were added, so callers must look at the collected errors before they
  // store it.
  auto [it, it_ok] = CleanText(in.it, max);
  if (!it_ok || it.empty()) ve.Add(field + ".it", "invalid");
  out.it = std::move(it);
  if (in.en) {
    auto [en, en_ok] = CleanText(*in.en, max);
    if (!en_ok) ve.Add(field + ".en", "invalid");
    // English is optional: a text that cleans to nothing is dropped, so it is stored as absent and
    // not as an empty string.
    if (!en.empty()) out.en = std::move(en);
  }
  return out;
}

store::JSON I18nJSON(const I18nText& t) {
  json::Writer w;
  w.BeginObject().Key("it").String(t.it);
  if (t.en) w.Key("en").String(*t.en);
  w.EndObject();
  return store::JSON(w.Take());
}

namespace {


// Goes through std::begin and std::end so that it takes the constant arrays as well as vectors.
template <class List>
bool Contains(const List& list, std::string_view s) {
  return std::find(std::begin(list), std::end(list), s) != std::end(list);
}

// Checks that the row's fields agree with each other, by source and then by kind. It does not look
// at what the expression says; that is left to CheckVariableInCatalogue.
void CheckVariable(auth::ValidationError& ve, const store::FormulaVariable& v) {
  if (!Contains(kUnits, v.unit)) ve.Add("unit", "invalid");
  if (v.source == "derived") {
    if (v.expression.empty()) ve.Add("expression", "required");
    // A derived variable gets its value from the expression, so bounds, defaults and enum values,
    // which describe an entered value, have no place on it.
    if (v.min_milli || v.max_milli || v.default_milli || !v.default_enum.empty() ||
        !v.enum_values.empty()) {
      ve.Add("expression", "derived_has_input_fields");
    }
    if (v.kind != "number" && v.kind != "bool") ve.Add("kind", "invalid");
    // The rules below are for job variables, so a derived one must leave here.
    return;
  }
  if (!v.expression.empty()) ve.Add("expression", "job_has_expression");
  if (v.kind == "bool") {
    // A bool default is kept in thousandths like a number, so 0 stands for false and 1000 for
    // true; 1 or 500 is refused.
    if (v.default_milli && *v.default_milli != 0 && *v.default_milli != 1000) {
      ve.Add("default_milli", "invalid");
    }
    if (v.min_milli || v.max_milli || !v.enum_values.empty() || !v.default_enum.empty()) {
      ve.Add("kind", "invalid");
    }
  } else if (v.kind == "enum") {
    if (v.enum_values.empty() || v.enum_values.size() > 32) ve.Add("enum_values", "invalid");
    std::set<std::string> seen;
    for (const std::string& e : v.enum_values) {
      // Validity is tested first, so a malformed value is not put in the set. For a repeated
      // value, as in "a", "b", "a", the second insert fails and the list is refused.
      if (!ValidEnumValue(e) || !seen.insert(e).second) ve.Add("enum_values", "invalid");
    }
    // An empty default means that there is none; otherwise it must be one of the listed values.
    if (!v.default_enum.empty() && !Contains(v.enum_values, v.default_enum)) {
      ve.Add("default_enum", "enum_value_unknown");
    }
    if (v.min_milli || v.max_milli || v.default_milli) ve.Add("kind", "invalid");
  } else if (v.kind == "number") {
    if (v.min_milli && v.max_milli && *v.max_milli < *v.min_milli) ve.Add("max_milli", "invalid");
    // Either bound may be missing and is then not tested, and a default equal to a bound is
    // accepted. With a minimum of 1000 and a maximum of 5000, a default of 5000 passes and 5001 is
    // out of range.
    if (v.default_milli && ((v.min_milli && *v.default_milli < *v.min_milli) ||
                            (v.max_milli && *v.default_milli > *v.max_milli))) {
      ve.Add("default_milli", "out_of_range");
    }
    if (!v.enum_values.empty() || !v.default_enum.empty()) ve.Add("enum_values", "invalid");
  } else {
    ve.Add("kind", "invalid");
  }
}

// Leaves the test value unset, since that needs an evaluated environment; ListVariables fills it
// in afterwards.
VariableView ViewOf(const store::FormulaVariable& v) {
  VariableView out;
  out.row = v;
  out.name = v.name;
  out.source = v.source;
  out.kind = v.kind;
  out.unit = v.unit;
  out.label = catalog::ReadI18nText(v.label);
  out.enum_values.assign(v.enum_values.begin(), v.enum_values.end());
  return out;
}

std::string VariableDiff(const store::FormulaVariable& v) {
  json::Writer w;
  w.BeginObject().Key("name").String(v.name).Key("source").String(v.source)
      .Key("kind").String(v.kind).Key("expression").String(v.expression).EndObject();
  return w.Take();
}

// Parses the text instead of searching it, so that "area" is not found inside "area2". An empty
// formula, or one that does not parse, counts as not naming the variable.
bool Names(std::string_view text, const std::string& name) {
  if (text.empty()) return false;
  try {
    const auto ids = formula::Parse(text).Idents();
    // The binary search relies on Idents returning the names in sorted order.
    return std::binary_search(ids.begin(), ids.end(), name);
  } catch (const Error&) {
    return false;
  }
}

// A table has 1 to 50 rows with strictly rising limits, and only the last row may be open, that
// is, without a limit. Limits of 5000, 10000, open are accepted; 5000, 5000 is not ascending.
void CheckRows(auth::ValidationError& ve, const std::vector<formula::Row>& rows) {
  if (rows.empty() || rows.size() > 50) {
    ve.Add("rows", "invalid");
    return;
  }
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].up_to) {
      // The previous row's limit is tested before it is read, because that row may be an open one.
      // Such a row has already been reported in its own turn, so the comparison is simply left
      // out.
      if (i > 0 && rows[i - 1].up_to && *rows[i - 1].up_to >= *rows[i].up_to) {
        ve.Add("rows", "not_ascending");
      }
    } else if (i + 1 < rows.size()) {
      ve.Add("rows", "open_row_not_last");
    }
  }
}

TableView TableViewOf(const store::FormulaTable& t) {
  return {t, catalog::ReadI18nText(t.label), TableRows(t.band_rows)};
}

// Records the number of rows and not their contents.
std::string TableDiff(const store::FormulaTable& t, size_t rows) {
  json::Writer w;
  w.BeginObject().Key("name").String(t.name).Key("rows").Int(static_cast<int64_t>(rows)).EndObject();
  return w.Take();
}

}  // namespace

// Applies to variables and to tables. Built-in names such as hull_type are refused so that a name
// in a formula cannot mean both a built-in and a catalogue entry. Whether another entry already
// has the name is not tested here.
bool ValidCatalogName(std::string_view name) {
  if (!ValidFormulaName(name) || Contains(kReservedWords, name)) return false;
  for (const BuiltinVar& b : kBuiltinVars) {
    if (name == b.name) return false;
  }
  return true;
}

VesselData VesselDataOf(const store::Vessel& v) {
  VesselData d;
  d.loa_cm = v.loa_cm;
  d.beam_cm = v.beam_cm;
  d.draft_cm = v.draft_cm;
  d.air_draft_cm = v.air_draft_cm;
  d.lwl_cm = v.lwl_cm;
  d.displacement_kg = v.displacement_kg;
  d.hull_type = v.hull_type;
  d.hull_material = v.hull_material;
  d.year_built = v.year_built;
  // Measured dimensions replace the declared ones field by field, and only where they are above
  // zero. With a measured length of 1180 and a measured beam of 0, the length becomes 1180 and the
  // declared beam stays. Waterline length and displacement keep their declared values.
  if (v.dimensions_source == "measured") {
    if (v.measured_loa_cm > 0) d.loa_cm = v.measured_loa_cm;
    if (v.measured_beam_cm > 0) d.beam_cm = v.measured_beam_cm;
    if (v.measured_draft_cm > 0) d.draft_cm = v.measured_draft_cm;
    if (v.measured_air_draft_cm > 0) d.air_draft_cm = v.measured_air_draft_cm;
  }
  // Engine data that cannot be parsed must not stop a calculation, so the error is dropped and the
  // vessel keeps its other data.
  try {
    const auto a = json::Parse(v.engines.bytes());
    if (a.is_array()) {
      for (const auto& e : a) {
        // Each array element counts as an engine, even when its power is missing or not an
        // integer. For [{"power_kw":100},{}] the count is 2 and the list of powers holds just 100.
        ++d.engines;
        if (!e.is_object()) continue;
        auto kw = e.find("power_kw");
        if (kw != e.end() && kw->is_number_integer()) d.engines_kw.push_back(kw->get<int64_t>());
      }
    }
  } catch (const Error&) {
  }
  return d;
}

// ---- Variables ----

std::vector<VariableView> Service::ListVariables(const Context& ctx, const Principal& p,
                                                 std::string_view marina_id) const {
  const store::MarinaScope scope = ReadScope(ctx, p, marina_id);
  CatalogEnv ce = LoadCatalogEnv(ctx, *d_.db, scope);
  const store::YardSettings settings = SettingsTx(ctx, *d_.db, scope);
  const formula::Env env =
      ce.TestEnv(Today(ctx, *d_.db, scope).Year(), TestVesselOf(settings.test_vessel));
  // A variable may have no value on the test vessel, for example a job variable without a default;
  // its view then carries no test value.
  auto test_value = [&](const std::string& name) -> std::optional<price::VariableValue> {
    auto it = env.vars.find(name);
    if (it == env.vars.end()) return std::nullopt;
    return price::FromValue(it->second);
  };
  std::vector<VariableView> out;
  for (size_t i = 0; i < std::size(kBuiltinVars); ++i) {
    const BuiltinVar& b = kBuiltinVars[i];
    VariableView v;
    v.name = b.name;
    v.source = b.source;
    // The view knows only two kinds for built-ins: whatever is not an enum is shown as a number.
    v.kind = b.kind == formula::Kind::kEnum ? "enum" : "number";
    v.unit = b.unit;
    v.label = {kBuiltinLabels[i][0], std::string(kBuiltinLabels[i][1])};
    v.builtin = true;
    if (v.name == "hull_type") v.enum_values.assign(std::begin(kHullTypes), std::end(kHullTypes));
    // Built-ins from other sources depend on more than a vessel, so they are listed without a test
    // value.
    if (std::string_view(b.source) == "vessel") v.test_value = test_value(v.name);
    out.push_back(std::move(v));
  }
  for (const auto& [name, row] : ce.Vars()) {
    VariableView v = ViewOf(row);
    v.test_value = test_value(name);
    out.push_back(std::move(v));
  }
  return out;
}

namespace {

// The catalogue check of a variable about to be saved, in the caller's transaction.
void CheckVariableInCatalogue(const Service& svc, const Context& ctx, store::Tx& tx,
                              const store::MarinaScope& scope, const store::FormulaVariable& row) {
  CatalogEnv ce = LoadCatalogEnv(ctx, tx, scope);
  // Puts the row in place in the loaded catalogue before anything is stored, so that the checks
  // see the state the write would produce.
  ce.SetVar(row);
  Validator v = svc.NewValidator(ctx, tx, scope, std::move(ce));
  if (row.source == "derived") {
    v.Derived("expression", row.name, row.expression,
              row.kind == "bool" ? formula::Kind::kBool : formula::Kind::kNumber);
    // Stops at the variable's own problems. Otherwise one bad expression could also raise issues
    // for the formulas that depend on it and hide the cause.
    if (auto err = v.Err()) throw *err;
    // Set only once the variable's own expression has passed; the name travels with the validator
    // into Revalidate.
    v.SetSkip(row.name);
  }
  // Job variables need this too: a changed default can make a formula fail that worked before,
  // such as a division by a variable that is now 0.
  svc.Revalidate(ctx, tx, scope, v);
  if (auto err = v.Err()) throw *err;
}

}  // namespace

VariableView Service::CreateVariable(const Context& ctx, const Principal& p,
                                     std::string_view marina_id, const VariableInput& in) const {
  const store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kYardManage);
  auth::ValidationError ve;
  if (!ValidCatalogName(in.name)) ve.Add("name", "invalid");
  // Tested here because CheckVariable treats every source other than "derived" as a job variable.
  if (in.source != "derived" && in.source != "job") ve.Add("source", "invalid");
  // Without a label the name itself serves as the Italian text.
  I18nText label{in.name, std::nullopt};
  if (in.label) label = CheckI18n(ve, "label", *in.label, 100);
  store::FormulaVariable row;
  row.id = store::NewID();
  row.name = in.name;
  row.source = in.source;
  row.kind = in.kind;
  row.unit = in.unit.empty() ? "none" : in.unit;
  row.expression = in.expression;
  row.min_milli = in.min_milli;
  row.max_milli = in.max_milli;
  row.default_milli = in.default_milli;
  row.default_enum = in.default_enum;
  row.enum_values.assign(in.enum_values.begin(), in.enum_values.end());
  row.label = I18nJSON(label);
  row.created_at = row.updated_at = Now();
  CheckVariable(ve, row);
  // Field errors are thrown before a transaction is opened; the catalogue is only loaded for a row
  // that is sound in itself.
  if (auto err = ve.Err()) throw *err;
  d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
    // The check runs in the transaction that inserts the row, so the catalogue is read and written
    // in one unit.
    CheckVariableInCatalogue(*this, cx, tx, scope, row);
    try {
      store::InsertFormulaVariable(cx, tx, scope, row);
    } catch (const Error& e) {
      throw WriteErr(e);
    }
    // Recorded in the same transaction as the insert, so that the change and its record belong
    // together.
    CatalogChanged(cx, tx, scope, auth::ActorOf(&p), "formula_variable.create", "variable",
                   row.id, VariableDiff(row));
  });
  return ViewOf(row);
}

VariableView Service::UpdateVariable(const Context& ctx, const Principal& p,
                                     std::string_view marina_id, std::string_view id,
                                     int64_t version, const VariablePatch& patch) const {
  const store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kYardManage);
  return d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
    store::FormulaVariable row;
    try {
      row = store::GetFormulaVariable(cx, tx, scope, id);
    } catch (const Error& e) {
      throw VersionErr(e);
    }
    // Refuses an outdated edit before any work is done: a caller holding version 3 is turned away
    // once the row is at 4. The version is passed to the update as well.
    if (row.version != version) throw Error(kErrVersionMismatch);
    auth::ValidationError ve;
    // Name, source and kind cannot be patched, so a formula that reads the variable still finds it
    // under the same name and with the same kind.
    if (patch.unit) row.unit = *patch.unit;
    if (patch.expression) row.expression = *patch.expression;
    // The set flag tells "not mentioned" from "cleared": a field that is set but holds no value
    // removes the minimum, while an unset one leaves it alone.
    if (patch.min_milli.set) row.min_milli = patch.min_milli.v;
    if (patch.max_milli.set) row.max_milli = patch.max_milli.v;
    if (patch.default_milli.set) row.default_milli = patch.default_milli.v;
    if (patch.default_enum.set) row.default_enum = patch.default_enum.v;
    if (patch.enum_values) row.enum_values.assign(patch.enum_values->begin(), patch.enum_values->end());
    if (patch.label) row.label = I18nJSON(CheckI18n(ve, "label", *patch.label, 100));
    // The merged row is checked, not the patch, because rules link patched fields to stored ones.
    // With a stored minimum of 2000, a patch that only sets the maximum to 1000 is refused.
    CheckVariable(ve, row);
    if (auto err = ve.Err()) throw *err;
    CheckVariableInCatalogue(*this, cx, tx, scope, row);
    try {
      store::UpdateFormulaVariable(cx, tx, scope, row, version, Now());
    } catch (const Error& e) {
      throw WriteErr(e);
    }
    CatalogChanged(cx, tx, scope, auth::ActorOf(&p), "formula_variable.update", "variable",
                   row.id, VariableDiff(row));
    return ViewOf(row);
  });
}

void Service::DeleteVariable(const Context& ctx, const Principal& p, std::string_view marina_id,
                             std::string_view id, int64_t version) const {
  const store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kYardManage);
  // The search for uses and the delete share one transaction. Uses are looked for in derived
  // variables, then in work packages, then in item settings, and a single one is enough to refuse.
  d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
    store::FormulaVariable row;
    try {
      row = store::GetFormulaVariable(cx, tx, scope, id);
    } catch (const Error& e) {
      throw VersionErr(e);
    }
    if (row.version != version) throw Error(kErrVersionMismatch);
    const CatalogEnv ce = LoadCatalogEnv(cx, tx, scope);
    bool used = false;
    for (const auto& [name, v] : ce.Vars()) {
      // The variable's own expression is left out, so it cannot count as a use of itself.
      if (name != row.name && v.source == "derived" && Names(v.expression, row.name)) used = true;
    }
    for (const store::WorkPackage& pkg : store::AllWorkPackages(cx, tx, scope, false)) {
      if (used) break;
      // Without a current version there are no lines to look at. For the other packages only the
      // current version is read, so a use in an older version does not hold the variable back.
      if (pkg.current_version <= 0) continue;
      const store::WorkPackageVersion ver =
          store::GetWorkPackageVersion(cx, tx, scope, pkg.current_version, pkg.id);
      // A package version also lists its job variables, so a use is found there even when none of
      // its formulas names the variable.
      if (Contains(ver.job_vars, row.name)) used = true;
      for (const PackageLine& l : DecodeLines(ver.lines)) {
        if (Names(l.qty_formula, row.name) || Names(l.price_formula, row.name)) used = true;
      }
    }
    // Item settings are loaded only if no use has turned up yet.
    if (!used) {
      for (const store::YardItemSettings& s : store::AllYardItemSettings(cx, tx, scope)) {
        if (Names(s.qty_formula, row.name) || Names(s.price_formula, row.name)) used = true;
      }
    }
    if (used) throw Error(kErrInUse);
    try {
      store::DeleteFormulaVariable(cx, tx, scope, version, row.id);
    } catch (const Error& e) {
      throw VersionErr(e);
    }
    json::Writer diff;
    diff.BeginObject().Key("name").String(row.name).EndObject();
    CatalogChanged(cx, tx, scope, auth::ActorOf(&p), "formula_variable.delete", "variable",
                   row.id, diff.Take());
  });
}

// ---- Band tables ----

std::vector<TableView> Service::ListTables(const Context& ctx, const Principal& p,
                                           std::string_view marina_id) const {
  const store::MarinaScope scope = ReadScope(ctx, p, marina_id);
  std::vector<TableView> out;
  for (const store::FormulaTable& t : store::ListFormulaTables(ctx, *d_.db, scope)) {
    out.push_back(TableViewOf(t));
  }
  return out;
}

namespace {

// A table has no formula of its own, so what can break is a formula that reads it: band(loa,
// hull_band) finds no row for a 12 m vessel once the last limit is 10 m.
void CheckTableInCatalogue(const Service& svc, const Context& ctx, store::Tx& tx,
                           const store::MarinaScope& scope, const std::string& name,
                           const std::vector<formula::Row>& rows) {
  CatalogEnv ce = LoadCatalogEnv(ctx, tx, scope);
  ce.SetTable(name, rows);
  Validator v = svc.NewValidator(ctx, tx, scope, std::move(ce));
  svc.Revalidate(ctx, tx, scope, v);
  if (auto err = v.Err()) throw *err;
}

}  // namespace

TableView Service::CreateTable(const Context& ctx, const Principal& p, std::string_view marina_id,
                               const TableInput& in) const {
  const store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kYardManage);
  auth::ValidationError ve;
  if (!ValidCatalogName(in.name)) ve.Add("name", "invalid");
  CheckRows(ve, in.rows);
  I18nText label{in.name, std::nullopt};
  if (in.label) label = CheckI18n(ve, "label", *in.label, 100);
  // Name, rows and label are checked together, so the caller gets all their errors at once and the
  // transaction starts only with sound input.
  if (auto err = ve.Err()) throw *err;
  store::FormulaTable row;
  row.id = store::NewID();
  row.name = in.name;
  row.label = I18nJSON(label);
  row.band_rows = RowsJSON(in.rows);
  row.created_at = row.updated_at = Now();
  d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
    // Must come before the insert: a table that breaks a formula is refused before its row is
    // written.
    CheckTableInCatalogue(*this, cx, tx, scope, row.name, in.rows);
    try {
      store::InsertFormulaTable(cx, tx, scope, row);
    } catch (const Error& e) {
      throw WriteErr(e);
    }
    CatalogChanged(cx, tx, scope, auth::ActorOf(&p), "formula_table.create", "table", row.id,
                   TableDiff(row, in.rows.size()));
  });
  return TableViewOf(row);
}

TableView Service::UpdateTable(const Context& ctx, const Principal& p, std::string_view marina_id,
                               std::string_view id, int64_t version,
                               const TablePatch& patch) const {
  const store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kYardManage);
  return d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
    store::FormulaTable row;
    try {
      row = store::GetFormulaTable(cx, tx, scope, id);
    } catch (const Error& e) {
      throw VersionErr(e);
    }
    if (row.version != version) throw Error(kErrVersionMismatch);
    auth::ValidationError ve;
    // Starts from the stored rows so that a patch of the label alone still has rows for the
    // catalogue check and the right count for the recorded change.
    std::vector<formula::Row> rows = TableRows(row.band_rows);
    if (patch.rows) {
      CheckRows(ve, *patch.rows);
      // The new rows replace the old list as a whole; nothing is merged. Errors found in them are
      // thrown below, before anything is written.
      rows = *patch.rows;
      row.band_rows = RowsJSON(rows);
    }
    if (patch.label) row.label = I18nJSON(CheckI18n(ve, "label", *patch.label, 100));
    if (auto err = ve.Err()) throw *err;
    CheckTableInCatalogue(*this, cx, tx, scope, row.name, rows);
    try {
      store::UpdateFormulaTable(cx, tx, scope, row, version, Now());
    } catch (const Error& e) {
      throw WriteErr(e);
    }
    CatalogChanged(cx, tx, scope, auth::ActorOf(&p), "formula_table.update", "table", row.id,
                   TableDiff(row, rows.size()));
    return TableViewOf(row);
  });
}

// ---- The formula check ----

ValidateResult Service::ValidateFormula(const Context& ctx, const Principal& p,
                                        std::string_view marina_id,
                                        const ValidateInput& in) const {
  const store::MarinaScope scope = ReadScope(ctx, p, marina_id);
  store::Runner& r = *d_.db;
  CatalogEnv ce = LoadCatalogEnv(ctx, r, scope);
  // The catalogue is copied, not moved, because its variables are still needed below when another
  // vessel is chosen.
  Validator v = NewValidator(ctx, r, scope, ce);
  // A working copy: the changes below affect the evaluation in this method and not the validator's
  // own environment.
  formula::Env env = v.TestEnvironment();
  if (!in.vessel_id.empty()) {
    store::Vessel vessel;
    try {
      vessel = store::GetVessel(ctx, r, scope, in.vessel_id);
    } catch (const Error& e) {
      throw VersionErr(e);
    }
    // Built anew instead of overwriting the test values: if the chosen vessel has no draft, for
    // example, the test vessel's draft must not remain and pass for its own.
    formula::Env fresh;
    // Tables do not depend on the vessel. They have to be there before the derived variables are
    // computed, as an expression may read a band.
    fresh.tables = env.tables;
    for (const auto& [name, val] : VesselVars(Today(ctx, r, scope).Year(), VesselDataOf(vessel))) {
      fresh.vars.insert_or_assign(name, price::ToValue(val));
    }
    // Job values are not vessel data, so those of the test environment are carried over. Derived
    // values are not, since they were computed for the test vessel.
    for (const auto& [name, row] : ce.Vars()) {
      if (row.source != "job") continue;
      if (auto it = env.vars.find(name); it != env.vars.end()) fresh.vars.insert_or_assign(name, it->second);
    }
    // Comes after the vessel's values, from which the derived variables are computed.
    ce.AddDerived(fresh);
    env = std::move(fresh);
  }
  const std::string purpose = in.purpose.empty() ? "quantity" : in.purpose;
  ValidateResult out;
  // The names are returned for any formula that parses, even if a name is unknown or the kind is
  // wrong. A syntax error is passed over here because Check below reports it.
  try {
    out.idents = formula::Parse(in.formula).Idents();
  } catch (const Error&) {
  }
  static const char* const kPurposes[] = {"quantity", "price", "derived", "boolean"};
  // An unknown purpose is an error of the request and is thrown, whereas problems of the formula
  // are returned as issues.
  if (!Contains(kPurposes, purpose)) throw auth::MakeValidationError("purpose", "invalid");
  // These two names exist only for a price formula; in a formula for any other purpose they are
  // not offered as extra names.
  static const std::vector<std::string> kPriceNames = {"qty", "list_price"};
  const bool is_price = purpose == "price";
  auto program = v.Check("formula", in.formula,
                         purpose == "boolean" ? formula::Kind::kBool : formula::Kind::kNumber,
                         is_price ? std::span<const std::string>(kPriceNames)
                                  : std::span<const std::string>());
  // With a static problem there is no program, so nothing is evaluated and the result carries the
  // issues without a value.
  if (program) {
    for (const auto& [name, val] : in.vars) env.vars.insert_or_assign(name, price::ToValue(val));
    if (is_price) {
      // The quantity comes from its own input field, or is 1 (1000 thousandths) when left out, and
      // replaces a qty among the given values.
      env.vars.insert_or_assign("qty", formula::Number(in.qty.value_or(qty::Milli(1000))));
      // A list price given by the caller wins; the item's stored price is looked up only without
      // one. It enters in euros, so 1250 cents become 12.5.
      if (!in.vars.contains("list_price") && !in.item_id.empty()) {
        const auto prices = ListPrices(ctx, r, scope, {in.item_id});
        if (auto it = prices.find(in.item_id); it != prices.end()) {
          try {
            env.vars.insert_or_assign("list_price", formula::EuroValue(it->second));
          } catch (const Error&) {
          }
        }
      }
    }
    // Evaluates directly instead of through Validator::Eval, which passes over a variable without
    // a value; here every evaluation error becomes an issue, so the caller learns why there is no
    // result.
    try {
      const formula::Value value = formula::Eval(*program, env);
      out.value = price::FromValue(value);
      // The inner try keeps the raw value: if it cannot be turned into a price or a quantity, the
      // result still shows it next to the issue. The purposes "derived" and "boolean" return the
      // raw value alone.
      try {
        if (is_price) out.price = formula::PriceCents(value);
        if (purpose == "quantity") out.qty = formula::Quantity(value);
      } catch (const Error& e) {
        v.Add(IssueFrom(e, "formula"));
      }
    } catch (const Error& e) {
      v.Add(IssueFrom(e, "formula"));
    }
  }
  out.issues = v.Issues();
  // Valid means that neither the static check nor the evaluation left an issue.
  out.valid = out.issues.empty();
  return out;
}

}  // namespace vorlo::yardquote
