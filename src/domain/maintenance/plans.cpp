// Maintenance plans: the checklist forms, plan validation, the element check and the four plan
// operations.
#include <map>

#include <nlohmann/json.hpp>

#include "base/json.h"
#include "domain/audit/audit.h"
#include "domain/maintenance/internal.h"
#include "domain/maintenance/service.h"
#include "store/utility_meters.h"

namespace vorlo::maintenance {

using namespace internal;
using PlanJson = nlohmann::ordered_json;

namespace {

// Empty or unparsable text comes back as an empty array, so a damaged column reads as no entries
// instead of failing the request. Valid JSON of another shape passes through unchanged, which is
// why each caller tests is_array() itself.
PlanJson ParseStored(const store::JSON& stored) {
  if (stored.empty()) return PlanJson::array();
  try {
    return json::Parse(stored.bytes());
  } catch (const std::exception&) {
    return PlanJson::array();
  }
}

}  // namespace

// An entry without a string key is dropped, since the key identifies it. A label that is absent or
// not a string leaves c.label empty and the entry stays.
std::vector<ChecklistEntry> ChecklistOf(const store::JSON& stored) {
  std::vector<ChecklistEntry> out;
  PlanJson j = ParseStored(stored);
  if (!j.is_array()) return out;
  for (const auto& e : j) {
    if (!e.is_object() || !e.contains("key") || !e["key"].is_string()) continue;
    ChecklistEntry c;
    c.key = e["key"].get<std::string>();
    if (e.contains("label") && e["label"].is_string()) c.label = e["label"].get<std::string>();
    out.push_back(std::move(c));
  }
  return out;
}

// Reads back what ResultsJSON writes, with the same tolerance as ChecklistOf: no string key, no
// entry, while a done or note of the wrong type keeps the member's default.
std::vector<ChecklistResult> ResultsOf(const store::JSON& stored) {
  std::vector<ChecklistResult> out;
  PlanJson j = ParseStored(stored);
  if (!j.is_array()) return out;
  for (const auto& e : j) {
    if (!e.is_object() || !e.contains("key") || !e["key"].is_string()) continue;
    ChecklistResult r;
    r.key = e["key"].get<std::string>();
    if (e.contains("done") && e["done"].is_boolean()) r.done = e["done"].get<bool>();
    if (e.contains("note") && e["note"].is_string()) r.note = e["note"].get<std::string>();
    out.push_back(std::move(r));
  }
  return out;
}

// Schedule uses this list to leave the task's own allocations out of the conflict search, so the
// ids must be the ones it stored there. Items that are not strings are skipped.
std::vector<std::string> AllocationIDsOf(const store::MaintenanceTask& task) {
  std::vector<std::string> out;
  PlanJson j = ParseStored(task.allocation_ids);
  if (!j.is_array()) return out;
  for (const auto& e : j) {
    if (e.is_string()) out.push_back(e.get<std::string>());
  }
  return out;
}

store::JSON internal::ResultsJSON(const std::vector<ChecklistResult>& results) {
  PlanJson a = PlanJson::array();
  for (const ChecklistResult& r : results) {
    PlanJson o{{"key", r.key}, {"done", r.done}};
    // An empty note is left out, and ResultsOf accepts its absence, so the round trip gives the
    // same result.
    if (!r.note.empty()) o["note"] = r.note;
    a.push_back(std::move(o));
  }
  return store::JSON(a.dump());
}

namespace {

store::JSON ChecklistJSON(const std::vector<ChecklistEntry>& entries) {
  PlanJson a = PlanJson::array();
  for (const ChecklistEntry& e : entries) a.push_back({{"key", e.key}, {"label", e.label}});
  return store::JSON(a.dump());
}

// Trims and filters the entries, reporting problems into `v` rather than throwing. The returned
// list is fit to store only if `v` stays empty, which ApplyPlan ensures by calling ThrowIfAny
// before returning.
std::vector<ChecklistEntry> ValidateChecklist(const std::vector<ChecklistEntry>& entries,
                                              auth::ValidationError& v) {
  // The limit is 40 entries. With 41 the list goes back untouched and the entries are not checked
  // one by one.
  if (entries.size() > 40) {
    v.Add("checklist", "too_many");
    return entries;
  }
  std::vector<ChecklistEntry> kept;
  for (const ChecklistEntry& e : entries) {
    auto [key, key_ok] = Clean(e.key, 40);
    auto [label, label_ok] = Clean(e.label, 200);
    // Keys are compared after trimming, so "oil" and " oil " count as the same key and the second
    // is invalid. Only accepted entries are compared: a key whose first entry was rejected may
    // still be used by a later one.
    bool repeated = std::any_of(kept.begin(), kept.end(),
                                [&](const ChecklistEntry& k) { return k.key == key; });
    if (key.empty() || !key_ok || label.empty() || !label_ok || repeated) {
      v.Add("checklist", "invalid");
      continue;
    }
    kept.push_back({key, label});
  }
  return kept;
}

}  // namespace

// Groups the ids by type so that one ElementInfos call covers the whole list. A single unknown
// type or unresolved element fails the call, and the types are checked before the store is asked.
std::map<std::string, store::ElementInfo> Service::CheckElements(
    const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
    const std::vector<Element>& els) const {
  std::map<std::string, std::vector<std::string>> by_type;
  for (const Element& e : els) {
    if (!OneOf(e.type, kElementTypes)) throw Error(kErrElementInvalid);
    by_type[e.type].push_back(e.id);
  }
  auto infos = store::ElementInfos(ctx, r, scope, by_type);
  for (const Element& e : els) {
    // The result is keyed "type:id", for example "berth:" followed by the id. ScheduleMarina
    // builds the same key for its lookups.
    if (!infos.contains(e.type + ":" + e.id)) throw Error(kErrElementInvalid);
  }
  return infos;
}

// Copies the input onto `row` and validates it. A null `fields` applies every field, as CreatePlan
// does; otherwise only the named ones change. Checks that stand outside an applies() test run on
// the merged row, so a partial update cannot leave a bad combination. The returned flag tells
// whether targets were given, so that the caller knows whether to replace them. `row` is already
// modified when this throws.
std::pair<std::vector<store::MaintenancePlanTarget>, bool> Service::ApplyPlan(
    const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
    store::MaintenancePlan& row, const PlanInput& in,
    const std::set<std::string, std::less<>>* fields) const {
  auto applies = [&](std::string_view f) { return fields == nullptr || fields->contains(f); };
  auth::ValidationError v;
  if (applies("name")) {
    auto [name, ok] = Clean(in.name, 100);
    row.name = name;
    if (name.empty() || !ok) v.Add("name", "invalid");
  }
  if (applies("intervention")) row.intervention = in.intervention;
  if (applies("intervention_label")) {
    auto [label, ok] = Clean(in.intervention_label, 100);
    row.intervention_label = label;
    if (!ok) v.Add("intervention_label", "invalid");
  }
  if (!OneOf(row.intervention, kInterventions)) v.Add("intervention", "invalid");
  // This looks at the merged row: an update that only switches the intervention to "custom" fails
  // if the stored label is empty.
  if (row.intervention == "custom" && row.intervention_label.empty()) {
    v.Add("intervention_label", "required");
  }
  if (applies("periodicity")) {
    const due::Periodicity& p = in.periodicity;
    row.period_kind = p.kind;
    // Every period column is reset before the new kind fills its own. Without this, a plan moved
    // from "cycles" to "months" would keep its old meter id.
    row.period_month_day.clear();
    row.period_meter_id.clear();
    row.period_every.reset();
    row.period_starts_on = calendar::Date();
    if (p.kind == "cycles" || p.kind == "months") row.period_every = p.every;
    if (p.kind == "fixed_date") row.period_month_day = p.month_day;
    if (p.starts_on) row.period_starts_on = *p.starts_on;
    if (p.kind == "cycles") row.period_meter_id = in.meter_id;
    if (!p.Valid()) v.Add("periodicity", "invalid");
    if (p.kind == "cycles") {
      // A meter that does not exist is the caller's mistake and becomes a field error like a wrong
      // meter kind. Other store errors propagate.
      try {
        store::UtilityMeter m = store::GetUtilityMeter(ctx, r, scope, in.meter_id);
        if (m.kind != "hours" && m.kind != "cycles") v.Add("periodicity.meter_id", "invalid");
      } catch (const Error& e) {
        if (!errors::Is(e, store::kErrNotFound)) throw;
        v.Add("periodicity.meter_id", "invalid");
      }
    }
  }
  if (applies("lead_days")) row.lead_days = in.lead_days;
  // Both ends are allowed: 0 opens the task on the due day itself, 180 that many days earlier.
  if (row.lead_days < 0 || row.lead_days > 180) v.Add("lead_days", "invalid");
  if (applies("assignee_user_id")) {
    row.assignee_user_id = in.assignee_user_id;
    // An empty id is valid and leaves the plan without an assignee.
    if (!row.assignee_user_id.empty() && !IsUUID(row.assignee_user_id)) {
      v.Add("assignee_user_id", "invalid");
    }
  }
  if (applies("supplier_name")) {
    auto [s, ok] = Clean(in.supplier_name, 100);
    row.supplier_name = s;
    if (!ok) v.Add("supplier_name", "invalid");
  }
  if (applies("checklist")) row.checklist = ChecklistJSON(ValidateChecklist(in.checklist, v));
  if (applies("requires_free")) row.requires_free = in.requires_free;
  // Zero stands for not given and becomes one night, so it passes the range check of 1 to 60
  // below.
  if (applies("nights")) row.nights = in.nights == 0 ? 1 : in.nights;
  if (row.nights < 1 || row.nights > 60) v.Add("nights", "invalid");
  if (applies("active") && in.active) row.active = *in.active;
  std::vector<store::MaintenancePlanTarget> targets;
  bool given = applies("targets");
  if (given) {
    // The count is taken before duplicates are removed, so 501 targets are refused even if some
    // repeat.
    if (in.targets.empty() || in.targets.size() > 500) v.Add("targets", "count");
    std::set<std::pair<std::string, std::string>> seen;
    for (const Element& e : in.targets) {
      // A repeated type and id pair is dropped silently, unlike a repeated checklist key. The
      // order of first appearance is kept.
      if (!seen.insert({e.type, e.id}).second) continue;
      store::MaintenancePlanTarget t;
      t.plan_id = row.id;
      t.element_type = e.type;
      t.element_id = e.id;
      targets.push_back(std::move(t));
    }
  }
  // Field errors are thrown together here, before the elements are looked up, so the lookup only
  // sees a request that passed them.
  v.ThrowIfAny();
  if (given) {
    std::vector<Element> els;
    for (const auto& t : targets) els.push_back({t.element_type, t.element_id});
    CheckElements(ctx, r, scope, els);
  }
  return {std::move(targets), given};
}

namespace {

// A foreign key violation on the plan row is reported as an invalid element; the rest goes through
// VersionErr.
Error PlanWriteErr(const Error& e) {
  if (store::IsForeignKeyViolation(e)) return Error(kErrElementInvalid);
  return VersionErr(e);
}

}  // namespace

// Loads the targets of all rows in one query and hands them out by plan id. The views keep the
// order of `rows`, which pagination in ListPlans relies on, and a plan without targets gets an
// empty list.
std::vector<PlanView> Service::PlanViews(const Context& ctx, store::Runner& r,
                                         const store::MarinaScope& scope,
                                         std::vector<store::MaintenancePlan> rows) const {
  std::vector<std::string> ids;
  for (const auto& p : rows) ids.push_back(p.id);
  std::map<std::string, std::vector<store::MaintenancePlanTarget>> by_plan;
  if (!ids.empty()) {
    for (auto& t : store::MaintenancePlanTargets(ctx, r, scope, ids)) {
      by_plan[t.plan_id].push_back(std::move(t));
    }
  }
  std::vector<PlanView> out;
  for (auto& p : rows) {
    // The targets are taken out first because p.id is needed for the lookup and `p` is moved from
    // on the next line.
    std::vector<store::MaintenancePlanTarget> t = std::move(by_plan[p.id]);
    out.push_back(PlanView{std::move(p), std::move(t)});
  }
  return out;
}

std::pair<std::vector<PlanView>, std::string> Service::ListPlans(
    const Context& ctx, const Principal& p, std::string_view marina, std::optional<bool> active,
    std::string_view element_type, std::string_view cursor, int64_t limit) const {
  store::MarinaScope scope =
      p.Authorize(ctx, *d_.db, marina, auth::Permission::kMaintenanceManage);
  auto page = store::ListMaintenancePlans(ctx, *d_.db, scope, limit, active, element_type, cursor);
  return {PlanViews(ctx, *d_.db, scope, std::move(page.items)), page.next_cursor};
}

PlanView Service::GetPlan(const Context& ctx, const Principal& p, std::string_view marina,
                          std::string_view id) const {
  store::MarinaScope scope =
      p.Authorize(ctx, *d_.db, marina, auth::Permission::kMaintenanceManage);
  store::MaintenancePlan row;
  try {
    row = store::GetMaintenancePlan(ctx, *d_.db, scope, id);
  } catch (const Error& e) {
    throw VersionErr(e);
  }
  return PlanViews(ctx, *d_.db, scope, {std::move(row)}).front();
}

PlanView Service::CreatePlan(const Context& ctx, const Principal& p, std::string_view marina,
                             PlanInput in) const {
  store::MarinaScope scope =
      p.Authorize(ctx, *d_.db, marina, auth::Permission::kMaintenanceManage);
  // The id is made outside the transaction so that GetPlan can read the plan back after it.
  std::string id = store::NewID();
  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::MaintenancePlan row;
    row.id = id;
    row.active = true;
    row.created_at = row.updated_at = Now();
    PlanInput input = in;
    // Calendar periods need a day to count from, so today in the marina is the default. A "cycles"
    // plan counts from a meter and gets none.
    if (!input.periodicity.starts_on && input.periodicity.kind != "cycles") {
      input.periodicity.starts_on = Today(c, tx, scope);
    }
    auto [targets, given] = ApplyPlan(c, tx, scope, row, input, nullptr);
    try {
      store::InsertMaintenancePlan(c, tx, scope, row);
    } catch (const Error& e) {
      throw PlanWriteErr(e);
    }
    // The targets carry the plan's id, so the plan row is inserted first.
    store::ReplaceMaintenancePlanTargets(c, tx, scope, row.id, targets);
    PlanJson diff{{"intervention", row.intervention},
                  {"period_kind", row.period_kind},
                  {"targets", targets.size()}};
    Audit(c, tx, scope, p.Actor(), "maintenance_plan.create", "maintenance_plan", row.id,
          diff.dump());
    Changed(c, tx, scope, "plan", row.id, "", "", "");
  });
  return GetPlan(ctx, p, scope.ID(), id);
}

PlanView Service::UpdatePlan(const Context& ctx, const Principal& p, std::string_view marina,
                             std::string_view id, int64_t version, PlanInput in,
                             const std::set<std::string, std::less<>>& fields) const {
  store::MarinaScope scope =
      p.Authorize(ctx, *d_.db, marina, auth::Permission::kMaintenanceManage);
  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::MaintenancePlan row;
    try {
      row = store::GetMaintenancePlan(c, tx, scope, id);
    } catch (const Error& e) {
      throw VersionErr(e);
    }
    // Refuses a stale edit before any validation. The version also goes to UpdateMaintenancePlan,
    // which covers a change made after this read.
    if (row.version != version) throw Error(kErrVersionMismatch);
    PlanInput input = in;
    if (fields.contains("periodicity")) {
      // ApplyPlan clears the period columns, so a start day or meter the caller left out is
      // carried over from the stored row first. Otherwise changing only the interval would lose
      // the start day.
      if (!input.periodicity.starts_on && !row.period_starts_on.IsZero() &&
          input.periodicity.kind != "cycles") {
        input.periodicity.starts_on = row.period_starts_on;
      }
      if (input.periodicity.kind == "cycles" && input.meter_id.empty()) {
        input.meter_id = row.period_meter_id;
      }
    }
    auto [targets, given] = ApplyPlan(c, tx, scope, row, input, &fields);
    try {
      store::UpdateMaintenancePlan(c, tx, scope, row, version, Now());
    } catch (const Error& e) {
      throw PlanWriteErr(e);
    }
    // Without this test, an update that does not name targets would replace the stored ones with
    // an empty list.
    if (given) store::ReplaceMaintenancePlanTargets(c, tx, scope, row.id, targets);
    PlanJson names = PlanJson::array();
    // Walking kPlanFields gives the audit entry a fixed order and leaves out names that are not
    // plan fields.
    for (std::string_view f : kPlanFields) {
      if (fields.contains(f)) names.push_back(f);
    }
    Audit(c, tx, scope, p.Actor(), "maintenance_plan.update", "maintenance_plan", row.id,
          PlanJson{{"fields", names}}.dump());
    Changed(c, tx, scope, "plan", row.id, "", "", "");
  });
  return GetPlan(ctx, p, scope.ID(), id);
}

}  // namespace vorlo::maintenance
