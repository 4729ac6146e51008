// The quote build and the functions around it. The build reads the catalogue in batches (one
// read per selected item, two per selected package, then one each for all items, their yard
// settings, the qualifications and the work types, and one price lookup), checks everything
// behind four gates, freezes what the formulas need into the snapshot and prices it. It writes
// nothing.
#include "domain/yardquote/build.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "domain/auth/errors.h"
#include "domain/pricelist/service.h"
#include "domain/yardquote/catalog.h"
#include "domain/yardquote/catalog_env.h"
#include "domain/yardquote/service.h"
#include "domain/yardquote/variables.h"
#include "store/catalog.h"
#include "store/customers.h"
#include "store/db/errors.h"
#include "store/vessels.h"

namespace vorlo::yardquote {

namespace {

// Kinds other than bool and enum read as "number", the same three-way split that KindFits uses, so
// the two must change together.
std::string KindText(formula::Kind k) {
  switch (k) {
    case formula::Kind::kBool:
      return "bool";
    case formula::Kind::kEnum:
      return "enum";
    default:
      return "number";
  }
}

// "bool" needs "bool", "enum" needs "enum", every other kind a number.
bool KindFits(std::string_view decl, const price::VariableValue& v) {
  if (decl == "bool") return v.kind == "bool";
  if (decl == "enum") return v.kind == "enum";
  return v.kind == "number";
}

// The Italian text is stored even when empty, while "en" is present only if the catalogue has one.
// Readers can therefore take a missing "en" as no translation.
price::Texts TextsOf(const catalog::I18nText& t) {
  price::Texts out{{"it", t.it}};
  if (t.en) out["en"] = *t.en;
  return out;
}

// Throws the faults collected so far as one error and does nothing when there are none. A stage of
// the build can thus report several faults together, and the next stage can rely on what was
// checked.
void Gate(auth::ValidationError& ve) {
  if (auto err = ve.Err()) throw *err;
}

price::JobVar JobVarOf(const store::FormulaVariable& v) {
  price::JobVar j{.name = v.name, .kind = v.kind, .unit = v.unit,
                  .label = TextsOf(catalog::ReadI18nText(v.label))};
  // A missing bound stays unset and means no limit, while a stored 0 is a real bound.
  if (v.min_milli) j.min = qty::Milli(*v.min_milli);
  if (v.max_milli) j.max = qty::Milli(*v.max_milli);
  if (v.kind == "bool") {
    // A bool default shares the numeric column: 0 is false and any other value is true.
    if (v.default_milli) j.def = price::VariableValue{.kind = "bool", .b = *v.default_milli != 0};
  } else if (v.kind == "enum") {
    // An empty enum default counts as none. The variable then has no default and is asked for as
    // required unless the request supplies it.
    if (!v.default_enum.empty()) {
      j.def = price::VariableValue{.kind = "enum", .enum_text = v.default_enum};
    }
  } else if (v.default_milli) {
    j.def = price::VariableValue{.kind = "number", .num = qty::Milli(*v.default_milli)};
  }
  j.enum_values.assign(v.enum_values.begin(), v.enum_values.end());
  return j;
}

}  // namespace

// ---- The build ----

Built Service::Build(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                     const BuildInput& in) const {
  // Bounded before anything is read: the lists come from one request body.
  {
    // Uses its own collector and throws at once, so an oversized list never reaches the loops or
    // the database. A list of exactly the maximum size passes.
    auth::ValidationError ve;
    if (in.selections.size() > kMaxSelections) ve.Add("selections", "invalid");
    if (in.manual_lines.size() > kMaxManualLines) ve.Add("manual_lines", "invalid");
    if (in.overrides.size() > kMaxOverrides) ve.Add("overrides", "invalid");
    Gate(ve);
  }
  auth::ValidationError ve;
  store::Customer customer;
  store::Vessel vessel;
  // The two lookups are caught separately, so a request with a wrong customer and a wrong vessel
  // gets both errors in one answer.
  try {
    customer = store::GetCustomer(ctx, r, scope, in.customer_id);
  } catch (const Error&) {
    ve.Add("customer_id", "not_found");
  }
  try {
    vessel = store::GetVessel(ctx, r, scope, in.vessel_id);
  } catch (const Error&) {
    ve.Add("vessel_id", "not_found");
  }
  if (in.selections.empty() && in.manual_lines.empty()) ve.Add("selections", "required");
  // Must stop here, because the code below reads the customer's locale and category and the
  // vessel's data without checking them again.
  Gate(ve);

  const CatalogEnv ce = LoadCatalogEnv(ctx, r, scope);
  std::vector<price::LineSpec> specs;
  // Taken from the first selected package that has a work type, in selection order. Lines that
  // name none themselves, manual ones included, fall back to it.
  std::string default_work_type;
  // Job variables that the chosen package versions ask for by name. They end up in the snapshot
  // even if no formula mentions them.
  std::set<std::string> asked;
  for (size_t i = 0; i < in.selections.size(); ++i) {
    const price::Selection& s = in.selections[i];
    const std::string path = fmt::format("selections[{}]", i);
    // The two tests are equal when both ids are set or both are empty, so this demands exactly one
    // of them.
    if (s.package_id.empty() == s.item_id.empty()) {
      ve.Add(path, "invalid");
      continue;
    }
    if (!s.item_id.empty()) {
      std::optional<store::YardItemSettings> settings;
      try {
        settings = store::GetYardItemSettings(ctx, r, scope, s.item_id);
      } catch (const Error&) {
      }
      // An item without yard settings and one with the yard switched off get the same answer.
      if (!settings || !settings->yard_enabled) {
        ve.Add(path + ".item_id", "not_yard_item");
        continue;
      }
      // A directly selected item takes its formulas from its yard settings, while a package line
      // below brings its own.
      specs.push_back(price::LineSpec{.source = "item",
                                      .item_id = s.item_id,
                                      .qty_formula = settings->qty_formula,
                                      .price_formula = settings->price_formula});
      continue;
    }
    std::optional<store::WorkPackage> pkg;
    try {
      pkg = store::GetWorkPackage(ctx, r, scope, false, s.package_id);
    } catch (const Error&) {
    }
    // A current_version of 0 is treated as not found, so the version read further down always has
    // a number to ask for.
    if (!pkg || pkg->current_version == 0) {
      ve.Add(path + ".package_id", "not_found");
      continue;
    }
    // An inactive package has its own error code, and a caller can let it through with
    // allow_inactive.
    if (!pkg->active && !in.allow_inactive) {
      ve.Add(path + ".package_id", "inactive");
      continue;
    }
    const store::WorkPackageVersion ver =
        store::GetWorkPackageVersion(ctx, r, scope, pkg->current_version, pkg->id);
    if (default_work_type.empty() && !pkg->work_type_id.empty()) {
      default_work_type = pkg->work_type_id;
    }
    asked.insert(ver.job_vars.begin(), ver.job_vars.end());
    for (const PackageLine& l : DecodeLines(ver.lines)) {
      // The version number is kept on the line, so the quote records which state of the package it
      // was built from. The line's own work type wins over the package's; if both are empty the
      // default is filled in later.
      price::LineSpec spec{.source = "package",
                           .package_id = pkg->id,
                           .package_version = ver.version,
                           .package_line_seq = l.seq,
                           .item_id = l.item_id,
                           .work_type_id = l.work_type_id.empty() ? pkg->work_type_id
                                                                  : l.work_type_id,
                           .qty_formula = l.qty_formula,
                           .price_formula = l.price_formula};
      if (l.task) {
        price::TaskSpec task{.title = {{"it", l.task->title_it}},
                             .checklist = l.task->checklist};
        if (l.task->title_en) task.title["en"] = *l.task->title_en;
        spec.task = std::move(task);
      }
      specs.push_back(std::move(spec));
    }
  }
  for (size_t i = 0; i < in.manual_lines.size(); ++i) {
    const ManualLine& m = in.manual_lines[i];
    const std::string path = fmt::format("manual_lines[{}]", i);
    // Zero is accepted for the three amounts and only negative values are refused.
    if (m.qty.Sign() < 0 || m.unit.value() < 0 || m.discount.value() < 0) ve.Add(path, "invalid");
    auto [description, ok] = CleanText(m.description, 500);
    if (!ok) ve.Add(path + ".description", "invalid");
    // Pushed even after a fault was recorded, since the gate below discards everything anyway.
    // This keeps one spec per manual line at the tail of the list, which first_manual relies on.
    specs.push_back(price::LineSpec{.source = "manual",
                                    .item_id = m.item_id,
                                    .work_type_id = m.work_type_id,
                                    .description = std::move(description),
                                    .manual_qty = m.qty,
                                    .manual_unit = m.unit});
  }
  Gate(ve);

  // No chosen package supplied a work type, so the first active one in list order is used. If
  // there is none either, lines without their own fail with "required".
  if (default_work_type.empty()) {
    for (const store::WorkType& t : store::ListWorkTypes(ctx, r, scope, std::nullopt)) {
      if (t.active) {
        default_work_type = t.id;
        break;
      }
    }
  }
  // Each item once: repeats would only lengthen the statements.
  std::vector<std::string> item_ids;
  {
    std::set<std::string> seen;
    for (const price::LineSpec& s : specs) {
      if (seen.insert(s.item_id).second) item_ids.push_back(s.item_id);
    }
  }
  std::map<std::string, store::Item> items;
  // Ids that match no item are simply absent from the map, and the line loop below reports them as
  // "not_found".
  for (store::Item& it : store::ItemsByIDs(ctx, r, scope, item_ids)) items[it.id] = std::move(it);
  const std::map<std::string, store::YardItemSettings> settings =
      store::YardItemSettingsByIDs(ctx, r, scope, item_ids);
  std::map<std::string, const store::YardQualification*> qual_of_item;
  const std::vector<store::YardQualification> quals =
      store::ListYardQualifications(ctx, r, scope, std::nullopt);
  // The map points into quals, so that vector must not change while the map is in use. If two
  // qualifications share a labour item, the later one in the list wins.
  for (const store::YardQualification& q : quals) qual_of_item[q.labour_item_id] = &q;
  std::set<std::string> work_types;
  for (const store::WorkType& t : store::ListWorkTypes(ctx, r, scope, std::nullopt)) {
    // Filled without looking at the active flag, so a line may name an inactive work type,
    // although the fallback above picks only an active one.
    work_types.insert(t.id);
  }

  price::Snapshot snap;
  for (size_t k = 0; k < specs.size(); ++k) {
    price::LineSpec& spec = specs[k];
    // Numbers start at 1 and follow list order, with manual lines last. Overrides refer to a line
    // by this number, while error paths count from 0: the third line has seq 3 but is reported as
    // "lines[2]".
    spec.seq = static_cast<int64_t>(k) + 1;
  }
  for (size_t k = 0; k < specs.size(); ++k) {
    price::LineSpec& spec = specs[k];
    const std::string path = fmt::format("lines[{}]", k);
    auto found = items.find(spec.item_id);
    if (found == items.end() || !IsYardItemType(found->second.item_type)) {
      ve.Add(path + ".item_id", "not_found");
      // Skips the rest for this line, since without a usable item there is no name, type or VAT
      // data to read.
      continue;
    }
    const store::Item& item = found->second;
    if (spec.work_type_id.empty()) spec.work_type_id = default_work_type;
    if (spec.work_type_id.empty() || !work_types.contains(spec.work_type_id)) {
      ve.Add(path + ".work_type_id", "required");
    }
    const catalog::I18nText name = catalog::ReadI18nText(item.name);
    // Fixes the text in the customer's language at build time. A manual line that came with a
    // description keeps it.
    if (spec.description.empty()) spec.description = Localized(name.it, name.en, customer.locale);
    // Labour from an item or a package always gets a task: its own if the package defined one,
    // otherwise one titled with the item's name. Manual labour lines get none.
    if (item.item_type == "labour" && !spec.task && spec.source != "manual") {
      spec.task = price::TaskSpec{.title = TextsOf(name)};
    }
    // Several lines can share an item, whose data is frozen once.
    if (!snap.items.contains(item.id)) {
      price::ItemData data{.item_id = item.id,
                           .code = item.code,
                           .item_type = item.item_type,
                           .unit = item.unit,
                           .vat = {.rate_bp = item.vat_rate_bp,
                                   .nature = item.vat_nature,
                                   .price_includes_vat = item.price_includes_vat}};
      if (auto s = settings.find(item.id); s != settings.end()) {
        data.cost_cents = money::Cents(s->second.cost_cents);
      }
      if (item.item_type == "labour") {
        // Runs after the item's own cost was set and replaces it. With 3000 in the settings and
        // 3500 on the qualification, the snapshot holds 3500.
        if (auto q = qual_of_item.find(item.id); q != qual_of_item.end()) {
          data.qualification_id = q->second->id;
          data.cost_cents = money::Cents(q->second->default_cost_cents);
        }
      }
      snap.items[item.id] = std::move(data);
    }
  }
  Gate(ve);

  std::vector<std::string> formulas;
  for (const price::LineSpec& s : specs) {
    if (!s.qty_formula.empty()) formulas.push_back(s.qty_formula);
    if (!s.price_formula.empty()) formulas.push_back(s.price_formula);
  }
  // Decides which derived variables, tables and job variables enter the snapshot, so it holds what
  // these formulas need rather than the whole catalogue.
  const CatalogEnv::Closure closure = ce.ClosureOf(formulas);
  snap.language_version = 1;
  snap.quoted_on = in.quoted_on.String();
  snap.vessel = VesselVars(in.quoted_on.Year(), VesselDataOf(vessel));
  snap.customer_category = customer.category;
  snap.selections = in.selections;
  std::vector<formula::Derived> derived = ce.DerivedList();
  // Sorting by name makes the snapshot's order independent of the order in which the catalogue
  // lists them.
  std::sort(derived.begin(), derived.end(),
            [](const formula::Derived& a, const formula::Derived& b) { return a.name < b.name; });
  for (const formula::Derived& d : derived) {
    // The empty third field is the value, which ComputeBuilt fills in later.
    if (closure.vars.contains(d.name)) snap.derived.push_back({d.name, d.src, {}});
  }
  for (const std::string& t : closure.tables) {
    auto table = ce.Tables().find(t);
    if (table == ce.Tables().end()) continue;
    price::TableSnapshot ts{.name = t};
    for (const formula::Row& row : table->second.rows) ts.rows.push_back({row.up_to, row.value});
    snap.tables.push_back(std::move(ts));
  }
  // Joins the variables the packages ask for with those the formulas reach. Being a set, it lists
  // a name found in both once, and in name order.
  std::set<std::string> job_names = asked;
  for (const std::string& name : closure.vars) {
    auto v = ce.Vars().find(name);
    if (v != ce.Vars().end() && v->second.source == "job") job_names.insert(name);
  }
  for (const std::string& name : job_names) {
    auto v = ce.Vars().find(name);
    if (v != ce.Vars().end()) snap.job_vars.push_back(JobVarOf(v->second));
  }
  std::vector<Issue> issues = JobInputIssues(snap.job_vars, in.job_inputs);
  for (Issue& i : VesselOverrideIssues(in.vessel_overrides)) issues.push_back(std::move(i));
  // Input problems are thrown as a formula error, apart from the field errors in ve, with job and
  // vessel issues in one list.
  if (!issues.empty()) throw MakeFormulaError(std::move(issues));
  for (const price::JobVar& j : snap.job_vars) {
    // A given value wins over the default. With neither, no entry is made, and AsksOf later
    // reports the variable as required instead of the build failing here.
    if (auto given = in.job_inputs.find(j.name); given != in.job_inputs.end()) {
      snap.job_inputs[j.name] = given->second;
    } else if (j.def) {
      snap.job_inputs[j.name] = *j.def;
    }
  }
  snap.vessel_overrides = in.vessel_overrides;

  std::set<int64_t> seqs;
  for (const price::LineSpec& s : specs) seqs.insert(s.seq);
  for (size_t i = 0; i < in.overrides.size(); ++i) {
    price::Override o = in.overrides[i];
    const std::string path = fmt::format("overrides[{}]", i);
    // With three lines the valid numbers are 1 to 3, so an override for seq 4 is refused.
    if (!seqs.contains(o.seq)) ve.Add(path + ".seq", "not_found");
    // Unset parts mean "leave as computed" and are skipped, while zero is a valid override.
    if ((o.qty && o.qty->Sign() < 0) || (o.unit && o.unit->value() < 0) ||
        (o.discount && o.discount->value() < 0)) {
      ve.Add(path, "invalid");
    }
    if (o.description) {
      // Kept trimmed: the trimmed text is what fits the stored line's limit.
      auto [description, ok] = CleanText(*o.description, 500);
      if (!ok) ve.Add(path + ".description", "invalid");
      o.description = std::move(description);
    }
    snap.overrides.push_back(std::move(o));
  }
  Gate(ve);
  // Manual lines are the tail of specs. With five specs and two manual lines this is 3, so the
  // manual lines sit at indexes 3 and 4 and carry seq 4 and 5.
  const size_t first_manual = specs.size() - in.manual_lines.size();
  for (size_t i = 0; i < in.manual_lines.size(); ++i) {
    if (in.manual_lines[i].discount.value() > 0) {
      // A line spec is given no discount of its own, so a manual line's discount travels as an
      // extra override. It goes after the caller's overrides, and ManualLinesOf reads it back from
      // there.
      snap.overrides.push_back(price::Override{.seq = specs[first_manual + i].seq,
                                               .discount = in.manual_lines[i].discount});
    }
  }
  // A fixed amount takes precedence over a rate when both are given.
  if (in.deposit_cents) {
    snap.deposit_cents = money::Cents(*in.deposit_cents);
  } else if (in.deposit_bp) {
    snap.deposit_bp = in.deposit_bp;
  }
  // Moved only now, because the override checks and the manual discounts above still read specs.
  snap.lines = std::move(specs);
  if (d_.prices != nullptr) {
    std::vector<std::string> ids;
    for (const price::LineSpec& s : snap.lines) ids.push_back(s.item_id);
    for (const auto& [id, lookup] : d_.prices->UnitPricesTx(ctx, r, scope.ID(), scope.OrgID(), ids,
                                                            in.quoted_on,
                                                            snap.customer_category)) {
      // Items without a price are left out, so a missing entry in the snapshot means that no price
      // was found. Without a price service the map stays empty.
      if (!lookup.found) continue;
      snap.prices[id] = price::UnitPrice{.item_id = id,
                                         .unit_cents = lookup.price.unit_cents,
                                         .price_list_id = lookup.price.price_list_id,
                                         .rule_id = lookup.price.rule_id,
                                         .price_includes_vat = lookup.price.price_includes_vat,
                                         .found = true};
    }
  }
  return ComputeBuilt(std::move(snap));
}

std::map<std::string, store::YardQualification> Service::QualMap(
    const Context& ctx, store::Runner& r, const store::MarinaScope& scope) const {
  std::map<std::string, store::YardQualification> out;
  for (store::YardQualification& q : store::ListYardQualifications(ctx, r, scope, std::nullopt)) {
    // The id is copied before the move, because the order in which emplace's arguments are
    // evaluated is not fixed and q.id could already be emptied.
    std::string id = q.id;
    out.emplace(std::move(id), std::move(q));
  }
  return out;
}

// Runs the same build inside the caller's transaction and hands back only the lines and the
// snapshot, dropping the totals. It passes no manual lines, so empty selections fail as
// "required".
PricedOrderLines Service::PriceOrderLinesTx(const Context& ctx, store::Tx& tx,
                                            const store::MarinaScope& scope,
                                            std::string_view customer_id,
                                            std::string_view vessel_id, calendar::Date day,
                                            const std::vector<price::Selection>& selections,
                                            const price::Values& job_inputs) const {
  BuildInput in{.customer_id = std::string(customer_id),
                .vessel_id = std::string(vessel_id),
                .selections = selections,
                .job_inputs = job_inputs,
                .quoted_on = day,
                .deposit_bp = 0};
  Built b = Build(ctx, tx, scope, in);
  return {std::move(b.lines), std::move(b.snap)};
}

// ---- Around the build ----

Built ComputeBuilt(price::Snapshot snap) {
  try {
    const price::EvalEnv env = price::Env(snap);
    for (price::DerivedSnapshot& d : snap.derived) {
      auto v = env.vars.find(d.name);
      // A derived variable that could not be evaluated gets an empty value instead of keeping an
      // old one.
      d.value = v != env.vars.end() ? price::FromValue(v->second) : price::VariableValue{};
    }
  } catch (const Error&) {
  }
  price::Priced priced;
  try {
    priced = price::Compute(snap);
  } catch (const Error& e) {
    // A cycle among derived variables becomes a formula issue the caller can show. Other errors
    // are rethrown unchanged, with their original type.
    if (errors::Is(e, price::kErrDerivedCycle)) {
      throw MakeFormulaError({Issue{"derived_cycle", "derived", "", 0, {}}});
    }
    throw;
  }
  return {std::move(snap), std::move(priced.lines), std::move(priced.totals)};
}

// Joins priced lines with the item data frozen in the snapshot, gathers the issues of the lines
// into one list, and adds the open variables and the labour cost per qualification.
Preview PreviewOf(const std::vector<price::Line>& lines,
                  const std::map<std::string, store::YardQualification>& quals,
                  const price::Snapshot& snap, const price::Totals& totals) {
  Preview out;
  for (const price::Line& l : lines) {
    LineView v{.line = l};
    if (auto it = snap.items.find(l.spec.item_id); it != snap.items.end()) {
      v.item_code = it->second.code;
      v.item_type = it->second.item_type;
      v.item_unit = it->second.unit;
    }
    for (const price::LineIssue& i : l.issues) out.issues.push_back(i);
    out.lines.push_back(std::move(v));
  }
  out.totals = totals;
  out.variables = AsksOf(snap);
  out.blocking = totals.blocking;
  // The totals may already block the quote; a single required variable without a value blocks it
  // too.
  for (const VariableAsk& a : out.variables) out.blocking |= a.required;
  for (const auto& [qual, hours] : totals.estimated_hours) {
    // Hours times the qualification's default cost: 2.5 hours at 3000 cents give 7500. The cost
    // stays zero when the qualification is not in the map or the product cannot be computed, and
    // the hours are listed either way.
    money::Cents cost;
    if (auto q = quals.find(qual); q != quals.end()) {
      try {
        cost = hours.MulCents(money::Cents(q->second.default_cost_cents));
      } catch (const Error&) {
        cost = money::Cents();
      }
    }
    out.hours.push_back({qual, hours, cost});
  }
  return out;
}

// Lists the job variables of the snapshot first, then the vessel variables that a formula uses but
// the vessel has no value for. Entries already answered are listed too, with their value.
std::vector<VariableAsk> AsksOf(const price::Snapshot& snap) {
  std::vector<VariableAsk> out;
  for (const price::JobVar& j : snap.job_vars) {
    VariableAsk a{.name = j.name, .source = "job", .kind = j.kind, .unit = j.unit,
                  .min = j.min, .max = j.max, .def = j.def, .enum_values = j.enum_values};
    if (auto it = j.label.find("it"); it != j.label.end()) a.label.it = it->second;
    if (auto en = j.label.find("en"); en != j.label.end() && !en->second.empty()) {
      a.label.en = en->second;
    }
    if (auto v = snap.job_inputs.find(j.name); v != snap.job_inputs.end()) a.value = v->second;
    // Build has already copied defaults into job_inputs, so for its snapshots this means neither
    // the request nor a default gave a value.
    a.required = !a.value;
    out.push_back(std::move(a));
  }
  std::set<std::string> in_use;
  // Collects the names a formula mentions. One that does not parse adds nothing, so a single bad
  // formula does not stop the listing.
  auto use = [&](const std::string& src) {
    if (src.empty()) return;
    try {
      for (const std::string& id : formula::Parse(src).Idents()) in_use.insert(id);
    } catch (const Error&) {
    }
  };
  for (const price::LineSpec& s : snap.lines) {
    use(s.qty_formula);
    use(s.price_formula);
  }
  // A vessel variable may be reached only through a derived one, so those sources are searched as
  // well.
  for (const price::DerivedSnapshot& d : snap.derived) use(d.src);
  // Walks by index because kBuiltinLabels is read at the same position. The two tables must keep
  // the same order and length.
  for (size_t i = 0; i < std::size(kBuiltinVars); ++i) {
    const BuiltinVar& b = kBuiltinVars[i];
    if (std::string_view(b.source) != "vessel" || !in_use.contains(b.name) ||
        snap.vessel.contains(b.name)) {
      continue;
    }
    VariableAsk a{.name = b.name, .source = "vessel", .kind = KindText(b.kind), .unit = b.unit,
                  .label = {kBuiltinLabels[i][0], std::string(kBuiltinLabels[i][1])}};
    if (a.name == "hull_type") a.enum_values.assign(std::begin(kHullTypes), std::end(kHullTypes));
    // An override answers the question, so the variable stays visible but is no longer required.
    if (auto v = snap.vessel_overrides.find(a.name); v != snap.vessel_overrides.end()) {
      a.value = v->second;
    }
    a.required = !a.value;
    out.push_back(std::move(a));
  }
  return out;
}

// Checks only the inputs that were given, with at most one issue per input. A declared variable
// without an input is no issue here; AsksOf reports it.
std::vector<Issue> JobInputIssues(const std::vector<price::JobVar>& decls,
                                  const price::Values& inputs) {
  std::map<std::string, const price::JobVar*> by_name;
  for (const price::JobVar& j : decls) by_name[j.name] = &j;
  std::vector<Issue> out;
  for (const auto& [name, v] : inputs) {
    const std::string field = "job_inputs." + name;
    auto d = by_name.find(name);
    if (d == by_name.end()) {
      out.push_back({"unknown_variable", field, name, 0, {}});
      continue;
    }
    const price::JobVar& j = *d->second;
    // The kind is tested first, because the number or the enum text is meaningful only when the
    // value is of that kind.
    if (!KindFits(j.kind, v)) {
      out.push_back({"type_mismatch", field, name, 0, {}});
    } else if (j.kind == "number" && ((j.min && *j.min > v.num) || (j.max && *j.max < v.num))) {
      // Both bounds are inclusive: with a minimum of 1 and a maximum of 10, 10 passes and 10.001
      // does not.
      out.push_back({"out_of_range", field, name, 0, {}});
    } else if (j.kind == "enum" && !j.enum_values.empty() &&
               std::find(j.enum_values.begin(), j.enum_values.end(), v.enum_text) ==
                   j.enum_values.end()) {
      // Reached only if the declaration lists its values; an empty list accepts any text.
      out.push_back({"enum_value_unknown", field, name, 0, {}});
    }
  }
  return out;
}

std::vector<Issue> VesselOverrideIssues(const price::Values& overrides) {
  std::vector<Issue> out;
  for (const auto& [name, v] : overrides) {
    const std::string field = "vessel_overrides." + name;
    const BuiltinVar* b = nullptr;
    for (const BuiltinVar& bv : kBuiltinVars) {
      // The source must match too, so a built-in variable that does not come from the vessel is
      // reported as unknown.
      if (name == bv.name && std::string_view(bv.source) == "vessel") b = &bv;
    }
    if (b == nullptr) {
      out.push_back({"unknown_variable", field, name, 0, {}});
      continue;
    }
    const std::string kind = KindText(b->kind);
    if (!KindFits(kind, v)) {
      out.push_back({"type_mismatch", field, name, 0, {}});
    } else if (kind == "number" && v.num.Sign() < 0) {
      // Vessel numbers have no declared bounds here; the one rule is that they may not be
      // negative, and zero passes.
      out.push_back({"out_of_range", field, name, 0, {}});
    } else if (name == "hull_type" &&
               std::find(std::begin(kHullTypes), std::end(kHullTypes), v.enum_text) ==
                   std::end(kHullTypes)) {
      out.push_back({"enum_value_unknown", field, name, 0, {}});
    }
  }
  return out;
}

// Names a line by where it came from rather than by its number, so it can be found again after a
// rebuild. The item id is part of a package key, so a package line that now holds another item no
// longer matches. Manual lines have only their position among the manual ones.
std::string LineKey(int64_t manual_before, const price::LineSpec& spec) {
  if (spec.source == "manual") return "manual|" + std::to_string(manual_before);
  if (spec.source == "package") {
    return fmt::format("package|{}|{}|{}", spec.package_id, spec.package_line_seq, spec.item_id);
  }
  return "item|" + spec.item_id;
}

std::map<int64_t, std::string> LineKeys(const std::vector<price::LineSpec>& specs) {
  std::map<int64_t, std::string> out;
  int64_t manual = 0;
  for (const price::LineSpec& s : specs) {
    out[s.seq] = LineKey(manual, s);
    // Counted after the key is made, so the first manual line is "manual|0", however many other
    // lines stand before it.
    if (s.source == "manual") ++manual;
  }
  return out;
}

// Carries overrides from one list of lines to another by key. If the old lines were items A and B
// and the new list holds only B, an override on seq 2 moves to seq 1 and one on seq 1 is dropped.
std::vector<price::Override> RemapOverrides(const std::vector<price::Override>& overrides,
                                            const std::vector<price::LineSpec>& old_specs,
                                            const std::vector<price::LineSpec>& new_specs) {
  const std::map<int64_t, std::string> old_keys = LineKeys(old_specs);
  std::map<std::string, int64_t> new_seq;
  // LineKeys is ordered by seq and emplace ignores a key it already has, so the first line with a
  // key keeps it.
  for (const auto& [seq, key] : LineKeys(new_specs)) new_seq.emplace(key, seq);  // lowest seq
  std::vector<price::Override> out;
  for (const price::Override& o : overrides) {
    auto key = old_keys.find(o.seq);
    if (key == old_keys.end()) continue;
    auto to = new_seq.find(key->second);
    if (to == new_seq.end()) continue;
    price::Override moved = o;
    moved.seq = to->second;
    out.push_back(std::move(moved));
  }
  return out;
}

// Turns the manual lines of a snapshot back into build input. Only the discount is taken from the
// overrides; quantity and unit price come from the line as it was entered.
std::vector<ManualLine> ManualLinesOf(const price::Snapshot& snap) {
  std::map<int64_t, money::Cents> discounts;
  for (const price::Override& o : snap.overrides) {
    // A later override for the same line replaces an earlier one. Build appends the manual line's
    // own discount last, so that one wins.
    if (o.discount) discounts[o.seq] = *o.discount;
  }
  std::vector<ManualLine> out;
  for (const price::LineSpec& s : snap.lines) {
    // Quantity and unit are dereferenced below, so a line lacking either is skipped.
    if (s.source != "manual" || !s.manual_qty || !s.manual_unit) continue;
    ManualLine m{.item_id = s.item_id, .work_type_id = s.work_type_id,
                 .description = s.description, .qty = *s.manual_qty, .unit = *s.manual_unit};
    if (auto d = discounts.find(s.seq); d != discounts.end()) m.discount = d->second;
    out.push_back(std::move(m));
  }
  return out;
}

}  // namespace vorlo::yardquote
