// The operator lists of the lifting machines, the cancellation of a cancelled work order's
// bookings, and the lift requests raised by berth moves between water and land.
#include <nlohmann/json.hpp>

#include "domain/audit/audit.h"
#include "domain/auth/errors.h"
#include "domain/lifting/service.h"
#include "store/db/errors.h"
#include "store/employees.h"
#include "store/lifting.h"

namespace vorlo::lifting {
namespace {

// Any other kind, an empty one included, counts as not on land.
bool isLand(std::string_view map_kind) { return map_kind == "yard" || map_kind == "shed"; }

// The allocation ids of an "occupancy.moved" payload that is not an undo; nothing for a
// payload that does not read as one.
std::vector<std::string> movedAllocationIDs(std::string_view data) {
  // With exceptions turned off, malformed text gives a discarded value, which is not an object and
  // so ends in the empty list.
  const nlohmann::json j = nlohmann::json::parse(data, nullptr, false);
  if (!j.is_object()) return {};
  // A payload without "undo" counts as an ordinary move; one where it is true or not a boolean
  // gives nothing.
  if (auto u = j.find("undo"); u != j.end()) {
    if (!u->is_boolean() || u->get<bool>()) return {};
  }
  auto ids = j.find("allocation_ids");
  if (ids == j.end() || !ids->is_array()) return {};
  std::vector<std::string> out;
  for (const auto& id : *ids) {
    // One entry that is not a string voids the whole list, so a payload is never handled in part.
    if (!id.is_string()) return {};
    out.push_back(id.get<std::string>());
  }
  return out;
}

}  // namespace

// Any one of the four read or manage permissions is enough. The machine is looked up first, so an
// unknown id is reported as not found, while a known machine without operators gives an empty
// list.
std::vector<std::string> Service::ListOperators(const Context& ctx, const Principal& p,
                                                std::string_view marina_id,
                                                std::string_view equipment_id) const {
  const store::MarinaScope scope =
      p.AuthorizeAny(ctx, *d_.db, marina_id,
                     {auth::Permission::kYardRead, auth::Permission::kYardManage,
                      auth::Permission::kStorageRead, auth::Permission::kStorageManage})
          .first;
  try {
    store::GetEquipment(ctx, *d_.db, scope, equipment_id);
  } catch (const Error& err) {
    if (errors::Is(err, store::kErrNotFound)) throw Error(auth::kErrNotFound);
    throw;
  }
  const std::string id(equipment_id);
  auto lists = store::EquipmentOperatorIDs(ctx, *d_.db, scope, std::vector<std::string>{id});
  auto it = lists.find(id);
  return it == lists.end() ? std::vector<std::string>{} : it->second;
}

// Replaces the whole list in one transaction: lock the machine, check that each employee exists,
// check that each is qualified, then write. An empty list passes both checks and reaches the
// replacement. The answer is read again after the commit by ListOperators, whose permissions
// include the one required here.
std::vector<std::string> Service::PutOperators(const Context& ctx, const Principal& p,
                                               std::string_view marina_id,
                                               std::string_view equipment_id,
                                               const std::vector<std::string>& employee_ids) const {
  const store::MarinaScope scope =
      p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kYardManage);
  const audit::Actor actor = p.Actor();
  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    try {
      store::LockEquipment(c, tx, scope, equipment_id);
    } catch (const Error& err) {
      if (errors::Is(err, store::kErrNotFound)) throw Error(auth::kErrNotFound);
      throw;
    }
    // Every id is read first: the qualification lookup then only sees well-formed ids.
    for (const std::string& e : employee_ids) {
      try {
        store::GetEmployee(c, tx, scope, e);
      } catch (const Error& err) {
        if (errors::Is(err, store::kErrNotFound)) {
          throw auth::MakeValidationError("employee_ids", "not_found");
        }
        throw;
      }
    }
    const std::map<std::string, bool> qualified =
        store::LiftOperatorQualified(c, tx, scope, employee_ids);
    for (const std::string& e : employee_ids) {
      // Being in the map is what counts; the value stored with the id is not read. The first id
      // that is absent ends the transaction before anything is replaced.
      if (!qualified.contains(e)) throw Error(kErrOperatorNotEnabled);
    }
    store::ReplaceEquipmentOperators(c, tx, scope, equipment_id, employee_ids);
    // Written in the same transaction as the list, so neither is kept without the other.
    d_.audit->Write(c, tx,
                    audit::InMarina(scope, actor, "equipment.operators", "equipment",
                                    equipment_id,
                                    nlohmann::json{{"employee_ids", employee_ids}}.dump()));
  });
  return ListOperators(ctx, p, marina_id, equipment_id);
}

// Runs entirely on the caller's runner and starts no transaction of its own, so the cancellations
// share the fate of the caller's change.
void Service::CancelForWorkOrderTx(const Context& ctx, store::Runner& r,
                                   const store::MarinaScope& scope, const audit::Actor& actor,
                                   std::string_view work_order_id, calendar::Date day) {
  for (const store::EquipmentBooking& open :
       store::OpenBookingsOfWorkOrder(ctx, r, scope, work_order_id, day)) {
    // The booking is read again under its lock, and that row is cancelled, not the copy from the
    // list.
    store::EquipmentBooking b = store::LockEquipmentBooking(ctx, r, scope, open.id);
    cancelTx(ctx, r, scope, actor, b, "");
  }
}

// Turns a move between water and land into a lift request. Other events, undone moves, unknown
// marinas and marinas with the setting off are passed over in silence; other store errors reach
// the caller.
void Service::Handle(const Context& ctx, const ext::Event& event) {
  if (event.type != "occupancy.moved" || event.marina_id.empty()) return;
  const std::vector<std::string> ids = movedAllocationIDs(event.data);
  if (ids.empty()) return;
  store::MarinaScope scope;
  try {
    scope = store::ResolveMarinaScope(ctx, *d_.db, event.marina_id);
  } catch (const Error& err) {
    if (errors::Is(err, store::kErrNotFound)) return;
    throw;
  }
  if (!store::GetLiftSettings(ctx, *d_.db, scope).request_on_move) return;
  for (const store::MovedAllocation& a : store::MovedAllocations(ctx, *d_.db, scope, ids)) {
    if (a.vessel_id.empty()) continue;
    std::string purpose;
    // From water to a yard is a haul-out and from a shed to water a launch. Yard to shed or water
    // to water leaves the purpose empty and is skipped.
    if (a.from_map_kind == "water" && isLand(a.map_kind)) purpose = "haul_out";
    if (isLand(a.from_map_kind) && a.map_kind == "water") purpose = "launch";
    if (purpose.empty()) continue;
    store::EquipmentBooking b;
    b.id = store::NewID();
    b.date = a.first_night;
    b.purpose = purpose;
    b.vessel_id = a.vessel_id;
    b.allocation_id = a.id;
    b.status = "requested";
    b.source = "move";
    b.created_at = b.updated_at = now();
    try {
      // Each allocation has its own transaction, so requests already made stay when a later one
      // fails. The catch sits outside it, so a duplicate is rolled back before it is ignored, and
      // as the insert comes first no audit entry or change notice is written for it.
      d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
        store::EquipmentBooking row = b;
        store::InsertEquipmentBooking(c, tx, scope, row);
        audit(c, tx, scope, audit::SystemActor(), "equipment_booking.request_on_move", row);
        changed(c, tx, scope, row);
      });
    } catch (const Error& err) {
      // The allocation already has its request: a redelivery writes nothing.
      if (!store::IsUniqueViolation(err)) throw;
    }
  }
}

}  // namespace vorlo::lifting
