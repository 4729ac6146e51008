// Work packages: bundles of priced lines that a quote selects as one choice. Every save writes a
// complete new version, checked against the catalogue, and points the package at it; versions
// are never changed afterwards.
#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "base/json.h"
#include "domain/audit/audit.h"
#include "domain/auth/errors.h"
#include "domain/yardquote/catalog.h"
#include "domain/yardquote/catalog_env.h"
#include "domain/yardquote/service.h"
#include "domain/yardquote/variables.h"
#include "store/db/errors.h"

namespace vorlo::yardquote {

// Serialises lines in the order given, for InsertVersion to store. Optional parts that are empty
// or unset leave no key at all, so a minimal line becomes
// {"seq":1,"item_id":"a","qty_formula":"2"}. The quantity formula is written even when empty;
// CheckPackageLines rejects that case before anything is stored.
std::string LinesJSON(const std::vector<PackageLine>& lines) {
  json::Writer w;
  w.BeginArray();
  for (const PackageLine& l : lines) {
    w.BeginObject().Key("seq").Int(l.seq).Key("item_id").String(l.item_id);
    if (!l.work_type_id.empty()) w.Key("work_type_id").String(l.work_type_id);
    w.Key("qty_formula").String(l.qty_formula);
    if (!l.price_formula.empty()) w.Key("price_formula").String(l.price_formula);
    if (l.task) {
      w.Key("task").BeginObject().Key("title").BeginObject().Key("it").String(l.task->title_it);
      if (l.task->title_en) w.Key("en").String(*l.task->title_en);
      w.EndObject();
      // An empty checklist leaves no key, unlike the title, which is written for any line that has
      // a task.
      if (!l.task->checklist.empty()) {
        w.Key("checklist").BeginArray();
        for (const std::string& c : l.task->checklist) w.String(c);
        w.EndArray();
      }
      w.EndObject();
    }
    if (!l.notes.empty()) w.Key("notes").String(l.notes);
    // Raw puts the text in as it stands, so TestCaseJSON has to return one complete JSON value.
    if (l.test_case) w.Key("test_case").Raw(TestCaseJSON(*l.test_case));
    w.EndObject();
  }
  w.EndArray();
  return w.Take();
}

namespace {

// The limit is inclusive: 100 lines pass, 101 are refused.
constexpr size_t kMaxPackageLines = 100;
constexpr size_t kMaxChecklist = 40;

// Builds the change details handed to CatalogChanged: the code, the content version and how many
// lines it has, not the lines themselves. The version is a parameter because it means the content
// number, not the row's own version field.
std::string PackageDiff(const store::WorkPackage& p, int64_t version, size_t lines) {
  json::Writer w;
  w.BeginObject()
      .Key("code").String(p.code)
      .Key("version").Int(version)
      .Key("lines").Int(static_cast<int64_t>(lines))
      .EndObject();
  return w.Take();
}

// Result of CheckPackageLines and the input of InsertVersion. The lines are sorted by seq, and
// job_vars is sorted and free of duplicates.
struct CheckedLines {
  std::vector<PackageLine> lines;
  std::vector<std::string> job_vars;
};

// Works in two stages. Field, item and work type problems are gathered over the whole list and
// thrown together; formulas are checked only once those are gone, because that stage relies on
// known items and non-empty quantity formulas. Takes the lines by value, since it sorts and
// rewrites them before returning them.
CheckedLines CheckPackageLines(const Service& svc, const Context& ctx, store::Tx& tx,
                               const store::MarinaScope& scope, std::vector<PackageLine> lines,
                               const std::vector<std::string>& job_vars) {
  // An empty or oversized list is refused at once, before any line is looked at.
  if (lines.empty() || lines.size() > kMaxPackageLines) {
    throw auth::MakeValidationError("lines", "invalid");
  }
  // Sorting comes first, so the index in an error path is the place after sorting: with seq 20
  // sent before seq 10, a problem in 20 is reported as lines[1]. Lines with equal seq keep the
  // order sent, so the later one is reported as the duplicate.
  std::stable_sort(lines.begin(), lines.end(),
                   [](const PackageLine& a, const PackageLine& b) { return a.seq < b.seq; });
  auth::ValidationError ve;
  std::set<int64_t> seen;
  for (size_t i = 0; i < lines.size(); ++i) {
    PackageLine& l = lines[i];
    const std::string prefix = fmt::format("lines[{}]", i);
    // Sequence numbers must be positive and unique, but gaps are fine: 10, 20, 30 passes.
    if (l.seq < 1 || !seen.insert(l.seq).second) ve.Add(prefix + ".seq", "invalid");
    if (l.qty_formula.empty()) ve.Add(prefix + ".qty_formula", "required");
    auto [notes, notes_ok] = CleanText(l.notes, 500);
    // The cleaned text replaces the original only when it was accepted; otherwise the line keeps
    // its notes and the error stops the save later.
    if (notes_ok) {
      l.notes = std::move(notes);
    } else {
      ve.Add(prefix + ".notes", "invalid");
    }
    if (l.task) {
      // CheckI18n records its own errors in ve under this path, and the title it returns is
      // written back so that the stored version holds the checked one.
      const I18nText title = CheckI18n(ve, prefix + ".task.title",
                                       I18nText{l.task->title_it, l.task->title_en}, 200);
      l.task->title_it = title.it;
      l.task->title_en = title.en;
      // A checklist that is too long gives one error for the whole list, and its entries are then
      // not checked one by one.
      if (l.task->checklist.size() > kMaxChecklist) {
        ve.Add(prefix + ".task.checklist", "invalid");
      } else {
        for (size_t k = 0; k < l.task->checklist.size(); ++k) {
          auto [entry, ok] = CleanText(l.task->checklist[k], 200);
          if (!ok || entry.empty()) {
            ve.Add(fmt::format("{}.task.checklist[{}]", prefix, k), "invalid");
          }
        }
      }
    }
  }
  // Two lines may name the same item, so this list can hold repeats. It is used again below to
  // fetch the prices.
  std::vector<std::string> ids;
  for (const PackageLine& l : lines) ids.push_back(l.item_id);
  std::map<std::string, store::Item> items;
  for (store::Item& it : store::ItemsByIDs(ctx, tx, scope, ids)) items[it.id] = std::move(it);
  std::set<std::string> work_types;
  for (const store::WorkType& t : store::ListWorkTypes(ctx, tx, scope, std::nullopt)) {
    work_types.insert(t.id);
  }
  // Runs over the same sorted list as the first loop, so the indexes in both sets of errors agree.
  for (size_t i = 0; i < lines.size(); ++i) {
    const PackageLine& l = lines[i];
    const std::string prefix = fmt::format("lines[{}]", i);
    auto it = items.find(l.item_id);
    if (it == items.end()) {
      ve.Add(prefix + ".item_id", "not_found");
    } else if (!IsYardItemType(it->second.item_type)) {
      // An item that exists but is of the wrong type gets its own code, so the caller can tell it
      // from an unknown id.
      ve.Add(prefix + ".item_id", "not_yard_item");
    }
    if (!l.work_type_id.empty() && !work_types.contains(l.work_type_id)) {
      ve.Add(prefix + ".work_type_id", "not_found");
    }
  }
  // Ends the first stage. Past this point the items are known yard items and the quantity formulas
  // are not empty.
  if (auto err = ve.Err()) throw *err;
  CatalogEnv ce = LoadCatalogEnv(ctx, tx, scope);
  for (const std::string& name : job_vars) {
    auto v = ce.Vars().find(name);
    // A declared variable must exist in the catalogue and have the source "job". One with another
    // source is reported as unknown too, and the first bad name ends the check.
    if (v == ce.Vars().end() || v->second.source != "job") {
      throw MakeFormulaError({Issue{"unknown_variable", "job_vars", name, 0, {}}});
    }
  }
  std::vector<std::string> formulas;
  for (const PackageLine& l : lines) {
    formulas.push_back(l.qty_formula);
    if (!l.price_formula.empty()) formulas.push_back(l.price_formula);
  }
  // Computed before ce is moved into the validator below, as is the loop over its variables;
  // neither may be placed after that move.
  const CatalogEnv::Closure closure = ce.ClosureOf(formulas);
  std::set<std::string> vars(job_vars.begin(), job_vars.end());
  for (const std::string& name : closure.vars) {
    auto v = ce.Vars().find(name);
    // Job variables found in the closure join the declared ones, so a caller need not list them.
    // With "b" declared and a closure of "a" (source "job") and "loa" (another source), the result
    // is "a", "b".
    if (v != ce.Vars().end() && v->second.source == "job") vars.insert(name);
  }
  Validator v = svc.NewValidator(ctx, tx, scope, std::move(ce));
  const auto prices = svc.ListPrices(ctx, tx, scope, ids);
  for (size_t i = 0; i < lines.size(); ++i) {
    const PackageLine& l = lines[i];
    std::optional<money::Cents> price;
    // An item without a price leaves this unset rather than zero, so the validator can tell "no
    // price" from a price of 0.
    if (auto it = prices.find(l.item_id); it != prices.end()) price = it->second;
    v.LineFormulas(fmt::format("lines[{}].", i), l.qty_formula, l.price_formula, l.test_case,
                   price);
  }
  // Asked only after the loop, so the lines have all been given to the validator before anything
  // is thrown.
  if (auto err = v.Err()) throw *err;
  return {std::move(lines), std::vector<std::string>(vars.begin(), vars.end())};
}

// Writes one content version under a number chosen by the caller: 1 for a new package,
// current_version + 1 for a later save. It does not touch the package row; the caller sets
// current_version.
void InsertVersion(const Context& ctx, store::Tx& tx, const store::MarinaScope& scope,
                   const Principal& p, const store::WorkPackage& pkg, int64_t number,
                   const CheckedLines& c, Time now) {
  store::WorkPackageVersion v;
  v.id = store::NewID();
  v.marina_id = scope.ID();
  v.package_id = pkg.id;
  v.version = number;
  v.language_version = 1;
  v.lines = store::JSON(LinesJSON(c.lines));
  v.job_vars = store::Strings(c.job_vars);
  v.created_by_user_id = p.user_id;
  v.created_at = now;
  try {
    store::InsertWorkPackageVersion(ctx, tx, scope, v);
  } catch (const Error& e) {
    throw WriteErr(e);
  }
}

// Reads a package with one content version and its version list. Version 0 asks for the current
// one; a package whose current_version is also 0 comes back with no content and no lines.
PackageView PackageOf(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                      std::string_view id, int64_t version) {
  PackageView out;
  try {
    out.row = store::GetWorkPackage(ctx, r, scope, false, id);
  } catch (const Error& e) {
    throw VersionErr(e);
  }
  // Example: with current_version 3, a request for 0 reads version 3, while a request for 2 reads
  // version 2.
  if (version == 0) version = out.row.current_version;
  if (version >= 1) {
    try {
      out.content = store::GetWorkPackageVersion(ctx, r, scope, version, out.row.id);
    } catch (const Error& e) {
      throw VersionErr(e);
    }
    out.lines = DecodeLines(out.content->lines);
  }
  out.versions = store::ListWorkPackageVersions(ctx, r, scope, out.row.id);
  return out;
}

// Reads the package inside the caller's transaction and refuses with kErrVersionMismatch if
// row.version differs from the version the caller last saw. That number belongs to the row and is
// separate from current_version, which numbers the content.
store::WorkPackage LockedPackage(const Context& ctx, store::Tx& tx,
                                 const store::MarinaScope& scope, std::string_view id,
                                 int64_t version) {
  store::WorkPackage row;
  try {
    row = store::GetWorkPackage(ctx, tx, scope, true, id);
  } catch (const Error& e) {
    throw VersionErr(e);
  }
  if (row.version != version) throw Error(kErrVersionMismatch);
  return row;
}

}  // namespace

// Reads one page of packages and then, row by row, the current content of each that has any. The
// versions list of the views stays empty here; PackageOf fills it for a single package.
PackagePage Service::ListPackages(const Context& ctx, const Principal& p,
                                  std::string_view marina_id, const PackageFilter& filter,
                                  std::string_view cursor, int64_t limit) const {
  const store::MarinaScope scope = ReadScope(ctx, p, marina_id);
  store::Page<store::WorkPackage> page = store::ListWorkPackages(
      ctx, *d_.db, scope, limit, filter.active, filter.work_type_id, cursor);
  PackagePage out;
  out.next_cursor = std::move(page.next_cursor);
  for (store::WorkPackage& row : page.items) {
    PackageView v;
    if (row.current_version >= 1) {
      v.content = store::GetWorkPackageVersion(ctx, *d_.db, scope, row.current_version, row.id);
      v.lines = DecodeLines(v.content->lines);
    }
    // Moved last, because the content lookup above still needs the row's id and current_version.
    v.row = std::move(row);
    out.items.push_back(std::move(v));
  }
  return out;
}

// Needs read scope only. Version 0 returns the current content, a higher number that particular
// version.
PackageView Service::GetPackage(const Context& ctx, const Principal& p,
                                std::string_view marina_id, std::string_view id,
                                int64_t version) const {
  const store::MarinaScope scope = ReadScope(ctx, p, marina_id);
  return PackageOf(ctx, *d_.db, scope, id, version);
}

// Checks code, name and work type before opening the transaction, and the lines inside it. The
// package row and its version 1 are written in the same transaction, so a package made here does
// not exist without content.
PackageView Service::CreatePackage(const Context& ctx, const Principal& p,
                                   std::string_view marina_id, const PackageInput& in) const {
  const store::MarinaScope scope =
      p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kYardManage);
  auth::ValidationError ve;
  if (!ValidUpperCode(in.code)) ve.Add("code", "invalid");
  const I18nText name = CheckI18n(ve, "name", in.name, 100);
  try {
    // The row itself is not used: a failed lookup joins the other field errors, so the caller sees
    // them together.
    store::GetWorkType(ctx, *d_.db, scope, in.work_type_id);
  } catch (const Error&) {
    ve.Add("work_type_id", "not_found");
  }
  if (auto err = ve.Err()) throw *err;
  store::WorkPackage row;
  row.id = store::NewID();
  row.marina_id = scope.ID();
  row.code = in.code;
  row.name = I18nJSON(name);
  row.work_type_id = in.work_type_id;
  row.active = in.active.value_or(true);
  // Points at the version inserted further down; the two numbers must agree.
  row.current_version = 1;
  row.created_at = row.updated_at = Now();
  d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
    // Comes before the inserts, so bad lines are reported before anything is written.
    const CheckedLines checked = CheckPackageLines(*this, cx, tx, scope, in.lines, in.job_vars);
    try {
      store::InsertWorkPackage(cx, tx, scope, row);
    } catch (const Error& e) {
      throw WriteErr(e);
    }
    InsertVersion(cx, tx, scope, p, row, 1, checked, row.created_at);
    CatalogChanged(cx, tx, scope, auth::ActorOf(&p), "work_package.create", "package", row.id,
                   PackageDiff(row, 1, checked.lines.size()));
  });
  // Read back after the transaction; 0 selects the version just written.
  return PackageOf(ctx, *d_.db, scope, row.id, 0);
}

// Replaces the whole list of lines by a new version, while name and work type change only if
// given. The version parameter is the row version checked by LockedPackage, not the content
// number: a package at current_version 3 gets content version 4, and version 3 stays as it was.
PackageView Service::SaveVersion(const Context& ctx, const Principal& p,
                                 std::string_view marina_id, std::string_view id,
                                 int64_t version, const VersionInput& in) const {
  const store::MarinaScope scope =
      p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kYardManage);
  std::string package_id;
  d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
    store::WorkPackage row = LockedPackage(cx, tx, scope, id, version);
    auth::ValidationError ve;
    if (in.name) row.name = I18nJSON(CheckI18n(ve, "name", *in.name, 100));
    if (in.work_type_id) {
      try {
        store::GetWorkType(cx, tx, scope, *in.work_type_id);
      } catch (const Error&) {
        ve.Add("work_type_id", "not_found");
      }
      // Assigned even if the lookup failed, which has no effect: the error recorded above is
      // thrown before the row is written.
      row.work_type_id = *in.work_type_id;
    }
    if (auto err = ve.Err()) throw *err;
    const CheckedLines checked = CheckPackageLines(*this, cx, tx, scope, in.lines, in.job_vars);
    const Time now = Now();
    const int64_t number = row.current_version + 1;
    // The new version is inserted before the package is pointed at it, so current_version does not
    // name a row that is yet to be written.
    InsertVersion(cx, tx, scope, p, row, number, checked, now);
    row.current_version = number;
    try {
      // The version the caller saw is passed on again, together with the changed row.
      store::UpdateWorkPackage(cx, tx, scope, row, version, now);
    } catch (const Error& e) {
      throw WriteErr(e);
    }
    CatalogChanged(cx, tx, scope, auth::ActorOf(&p), "work_package.version", "package", row.id,
                   PackageDiff(row, number, checked.lines.size()));
    package_id = row.id;
  });
  return PackageOf(ctx, *d_.db, scope, package_id, 0);
}

// Changes the active flag alone: current_version stays and the lines are not checked again.
// Setting the value it already has still writes the row and records a change.
PackageView Service::SetPackageActive(const Context& ctx, const Principal& p,
                                      std::string_view marina_id, std::string_view id,
                                      int64_t version, bool active) const {
  const store::MarinaScope scope =
      p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kYardManage);
  std::string package_id;
  d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
    store::WorkPackage row = LockedPackage(cx, tx, scope, id, version);
    row.active = active;
    try {
      store::UpdateWorkPackage(cx, tx, scope, row, version, Now());
    } catch (const Error& e) {
      throw WriteErr(e);
    }
    json::Writer w;
    w.BeginObject().Key("active").Bool(active).EndObject();
    CatalogChanged(cx, tx, scope, auth::ActorOf(&p), "work_package.active", "package", row.id,
                   w.Take());
    package_id = row.id;
  });
  return PackageOf(ctx, *d_.db, scope, package_id, 0);
}

}  // namespace vorlo::yardquote
