// The frame of the maintenance service (time in the marina's zone, authorisation over the two
// permissions, error mapping, audit and events, the out-of-service rule), the transition table
// and the equipment register.
#include "domain/maintenance/service.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "base/utf8.h"
#include "calendar/location.h"
#include "clock/clock.h"
#include "domain/audit/audit.h"
#include "domain/event/outbox.h"
#include "domain/event/payloads.h"
#include "domain/maintenance/internal.h"
#include "store/closures.h"
#include "store/db/errors.h"
#include "store/deadlines.h"

namespace vorlo::maintenance {

using Json = nlohmann::ordered_json;
using namespace internal;

// "done" and "cancelled" never stand in the from column, so nothing leaves them. "scheduled" leads
// to itself on "schedule", which lets a task be moved to other dates. "complete" has a row only
// for "in_progress".
const Transition kTransitions[8] = {
    {"open", "schedule", "scheduled"},      {"scheduled", "schedule", "scheduled"},
    {"open", "start", "in_progress"},       {"scheduled", "start", "in_progress"},
    {"in_progress", "complete", "done"},    {"open", "cancel", "cancelled"},
    {"scheduled", "cancel", "cancelled"},   {"in_progress", "cancel", "cancelled"},
};

// A linear scan for the pair: ("open", "start") gives "in_progress", while ("done", "cancel")
// matches no row and throws. The returned view points at a literal in the static table, so it
// stays valid after the call.
std::string_view Apply(std::string_view from, std::string_view event) {
  for (const Transition& t : kTransitions) {
    if (t.from == from && t.event == event) return t.to;
  }
  throw Error(kErrInvalidTransition);
}

// The conflicts travel as the error's payload, so a caller can match the plain code or take the
// list out with errors::As<ConflictsError>.
Error MakeConflictsError(std::vector<Conflict> conflicts) {
  auto payload = std::make_shared<ConflictsError>();
  payload->conflicts = std::move(conflicts);
  return Error(kErrOccupancyConflicts).WithPayload(payload);
}

Service::Service(Deps deps) : d_(std::move(deps)) {}

std::unique_ptr<Service> NewService(Deps deps) { return std::make_unique<Service>(std::move(deps)); }

Time Service::Now() const { return store::UTC(d_.clock->Now()); }

// The day depends on the marina's zone: 23:30 UTC on 14 June is already 15 June in a zone two
// hours ahead. The zone handle stays in a local because In only gets its raw pointer.
calendar::Date Service::Today(const Context& ctx, store::Runner& r,
                              const store::MarinaScope& scope) const {
  auto zone = store::MarinaLocation(ctx, r, scope);
  return calendar::In(Now(), zone.get());
}

// Either permission lets the caller in; manager is true only when the one reported back is
// kMaintenanceManage.
Service::Access Service::AuthorizeAny(const Context& ctx, const Principal& p,
                                      std::string_view marina) const {
  auto [scope, perm] = p.AuthorizeAny(
      ctx, *d_.db, marina,
      {auth::Permission::kMaintenanceManage, auth::Permission::kMaintenanceReport});
  return Access{scope, perm == auth::Permission::kMaintenanceManage};
}

// Writes through the runner it is given, so inside a transaction the entry commits or rolls back
// together with the row it describes.
void Service::Audit(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                    const audit::Actor& actor, std::string_view action, std::string_view entity,
                    std::string_view entity_id, std::string diff) const {
  if (d_.audit == nullptr) return;
  d_.audit->Write(ctx, r,
                  audit::InMarina(scope, actor, action, entity, entity_id, std::move(diff)));
}

// Uses the caller's runner for the same reason as Audit, so no event outlives a write that was
// rolled back.
void Service::Changed(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                      std::string_view entity, std::string_view id,
                      std::string_view element_type, std::string_view element_id,
                      std::string_view status) const {
  if (d_.outbox == nullptr) return;
  event::MaintenanceStatusChangedData data;
  data.entity = entity;
  data.entity_id = id;
  data.element_type = element_type;
  data.element_id = element_id;
  data.status = status;
  d_.outbox->Write(ctx, r, scope, "maintenance.status_changed", data);
}

// Entries are keyed "type:id", for example "equipment:" followed by the row's ID. Two tasks that
// block one element collapse into one entry.
std::set<std::string, std::less<>> Service::OutOfServiceSet(const Context& ctx,
                                                            store::Runner& r,
                                                            const store::MarinaScope& scope,
                                                            calendar::Date day) const {
  std::set<std::string, std::less<>> out;
  for (const store::MaintenanceTask& t : store::LiveTasksWithElement(ctx, r, scope)) {
    if (IsOutOfService(t, day)) out.insert(t.element_type + ":" + t.element_id);
  }
  return out;
}

// ---- Equipment ----

namespace {

// Cleans code and name in place, so it has to run before the row is written. Failures are
// collected and thrown together: kind "boat" with 20 minutes reports both kind and
// default_minutes.
void ValidateEquipment(store::Equipment& e) {
  auth::ValidationError v;
  auto [code, code_ok] = Clean(e.code, 32);
  e.code = code;
  if (e.code.empty() || !code_ok) v.Add("code", "invalid");
  auto [name, name_ok] = Clean(e.name, 100);
  e.name = name;
  if (e.name.empty() || !name_ok) v.Add("name", "invalid");
  if (!OneOf(e.kind, kEquipmentKinds)) v.Add("kind", "invalid");
  // A position is both coordinates or neither, and it needs a map. With x alone and no map, both
  // this error and the next are reported.
  if (e.x_cm.has_value() != e.y_cm.has_value()) v.Add("x_cm", "position_incomplete");
  if (e.x_cm && e.map_id.empty()) v.Add("map_id", "required");
  if (e.capacity_kg && *e.capacity_kg < 1) v.Add("capacity_kg", "invalid");
  // Quarter-hour steps from 15 to 1440: 20 fails on the remainder, while 1440 is 96 steps and
  // passes.
  if (e.default_minutes < 15 || e.default_minutes > 1440 || e.default_minutes % 15 != 0) {
    v.Add("default_minutes", "invalid");
  }
  v.ThrowIfAny();
}

// Only decides the default of bookable for new equipment; an explicit value in the input wins over
// it.
bool LiftingKind(std::string_view kind) {
  return kind == "travel_lift" || kind == "crane" || kind == "forklift" || kind == "trailer";
}

}  // namespace

// Builds the out-of-service set once for the whole page instead of once per row. An empty page
// returns before any query is made.
std::vector<EquipmentView> Service::EquipmentViews(const Context& ctx,
                                                   const store::MarinaScope& scope,
                                                   std::vector<store::Equipment> rows) const {
  std::vector<EquipmentView> out;
  if (rows.empty()) return out;
  auto off = OutOfServiceSet(ctx, *d_.db, scope, Today(ctx, *d_.db, scope));
  out.reserve(rows.size());
  for (store::Equipment& e : rows) {
    // Looked up before the row is moved into the view, because the move may leave e.id empty.
    bool oos = off.contains("equipment:" + e.id);
    out.push_back(EquipmentView{std::move(e), oos});
  }
  return out;
}

std::pair<std::vector<EquipmentView>, std::string> Service::ListEquipment(
    const Context& ctx, const Principal& p, std::string_view marina, std::string_view kind,
    std::optional<bool> active, std::string_view cursor, int64_t limit) const {
  Access a = AuthorizeAny(ctx, p, marina);
  // An empty kind means no filter; an unknown one is an error rather than an empty page.
  if (!kind.empty() && !OneOf(kind, kEquipmentKinds)) {
    throw auth::MakeValidationError("kind", "invalid");
  }
  store::Page<store::Equipment> page =
      store::ListEquipment(ctx, *d_.db, a.scope, kind, active, std::nullopt, cursor, limit);
  return {EquipmentViews(ctx, a.scope, std::move(page.items)), page.next_cursor};
}

EquipmentView Service::GetEquipment(const Context& ctx, const Principal& p,
                                    std::string_view marina, std::string_view id) const {
  Access a = AuthorizeAny(ctx, p, marina);
  store::Equipment row;
  try {
    row = store::GetEquipment(ctx, *d_.db, a.scope, id);
  } catch (const Error& e) {
    throw VersionErr(e);
  }
  // One row in gives one view out, so front() always has an element here.
  return EquipmentViews(ctx, a.scope, {std::move(row)}).front();
}

// Ends by reading the row back through GetEquipment, because WriteEquipment works on a copy and
// the caller's row would not show what the store set.
EquipmentView Service::CreateEquipment(const Context& ctx, const Principal& p,
                                       std::string_view marina, const EquipmentInput& in) const {
  store::MarinaScope scope =
      p.Authorize(ctx, *d_.db, marina, auth::Permission::kMaintenanceManage);
  store::Equipment row;
  row.id = store::NewID();
  row.code = in.code;
  row.name = in.name;
  row.kind = in.kind;
  row.map_id = in.map_id;
  row.x_cm = in.x;
  row.y_cm = in.y;
  row.capacity_kg = in.capacity_kg;
  row.active = in.active.value_or(true);
  // A crane defaults to bookable and a vehicle does not. An unknown kind gets false here and is
  // then refused by ValidateEquipment.
  row.bookable = in.bookable.value_or(LiftingKind(in.kind));
  row.default_minutes = in.default_minutes.value_or(30);
  row.created_at = row.updated_at = Now();
  ValidateEquipment(row);
  WriteEquipment(ctx, scope, p, row, 0, "equipment.create");
  return GetEquipment(ctx, p, scope.ID(), row.id);
}

// The patch is merged into the stored row and the result is validated as a whole. The version is
// compared here first and is also passed on to the store's update.
EquipmentView Service::UpdateEquipment(const Context& ctx, const Principal& p,
                                       std::string_view marina, std::string_view id,
                                       int64_t version, const EquipmentPatch& patch) const {
  store::MarinaScope scope =
      p.Authorize(ctx, *d_.db, marina, auth::Permission::kMaintenanceManage);
  store::Equipment row;
  try {
    row = store::GetEquipment(ctx, *d_.db, scope, id);
  } catch (const Error& e) {
    throw VersionErr(e);
  }
  if (row.version != version) throw Error(kErrVersionMismatch);
  if (patch.code) row.code = *patch.code;
  if (patch.name) row.name = *patch.name;
  if (patch.kind) row.kind = *patch.kind;
  if (patch.map_id) row.map_id = *patch.map_id;
  // Clearing comes before the new values, so a value beats the flag. The flag with only x set
  // leaves y empty, which validation refuses.
  if (patch.clear_position) {
    row.x_cm.reset();
    row.y_cm.reset();
  }
  if (patch.x) row.x_cm = patch.x;
  if (patch.y) row.y_cm = patch.y;
  if (patch.clear_capacity) row.capacity_kg.reset();
  if (patch.capacity_kg) row.capacity_kg = patch.capacity_kg;
  if (patch.active) row.active = *patch.active;
  if (patch.bookable) row.bookable = *patch.bookable;
  if (patch.default_minutes) row.default_minutes = *patch.default_minutes;
  // Checks the merged row, not the patch: emptying map_id while a position remains fails with
  // map_id required.
  ValidateEquipment(row);
  WriteEquipment(ctx, scope, p, row, version, "equipment.update");
  return GetEquipment(ctx, p, scope.ID(), row.id);
}

// Version 0 means insert and any other value means update. The map check, the write, the audit
// entry and the event share one transaction, so a throw in any of them undoes all.
void Service::WriteEquipment(const Context& ctx, const store::MarinaScope& scope,
                             const Principal& p, store::Equipment& row, int64_t version,
                             std::string_view action) const {
  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    if (!row.map_id.empty() && !store::ClosureScopeExists(c, tx, scope, "map", row.map_id, "")) {
      throw Error(kErrElementInvalid);
    }
    store::Equipment w = row;
    try {
      if (version == 0) {
        store::InsertEquipment(c, tx, scope, w);
      } else {
        store::UpdateEquipment(c, tx, scope, w, version, Now());
      }
    } catch (const Error& e) {
      // A second row with a code already in use ends here as kErrCodeTaken; other store errors go
      // through VersionErr.
      if (store::IsUniqueViolation(e)) throw Error(kErrCodeTaken);
      throw VersionErr(e);
    }
    // Only these three fields reach the audit diff; a changed name or position does not appear in
    // it.
    Json diff{{"code", w.code}, {"kind", w.kind}, {"active", w.active}};
    Audit(c, tx, scope, p.Actor(), action, "equipment", w.id, diff.dump());
    // Equipment is its own element, so the ID is passed twice, and it has no status to report.
    Changed(c, tx, scope, "equipment", w.id, "equipment", w.id, "");
  });
}

}  // namespace vorlo::maintenance
