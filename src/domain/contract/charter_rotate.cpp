// The rotation of a charter: fleet vessels take over contract lines from a night on. Every
// changed allocation ends the night before (or is cancelled when it starts on or after that
// night) and a new allocation with the new vessel covers the rest of its nights; lines, total and
// instalments stay as they are.
#include <algorithm>
#include <set>
#include <utility>

#include "base/json.h"
#include "domain/auth/errors.h"
#include "domain/auth/principal.h"
#include "domain/contract/charter.h"
#include "domain/contract/errors.h"
#include "domain/contract/service.h"
#include "domain/occupancy/service.h"
#include "store/db/errors.h"

namespace vorlo::contract {

namespace {

// Writes the key even when the list is empty, so a rotation that moves nothing is audited with []
// rather than null or a missing key.
void RotationIDs(json::Writer& w, std::string_view key, const std::vector<std::string>& ids) {
  w.Key(key).BeginArray();
  for (const std::string& id : ids) w.String(id);
  w.EndArray();
}

}  // namespace

// Plans first and writes after: the checks and the list of moves come before any allocation is
// touched, all in one transaction on the locked contract. The detail is read once that transaction
// is done, so it shows the stored result.
Detail Service::RotateCharter(const Context& ctx, const auth::Principal* p,
                              std::string_view marina_id, std::string_view contract_id,
                              int64_t expected, calendar::Date from_night,
                              const std::vector<RotationAssignment>& assignments) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, p, marina_id, auth::Permission::kContractsWrite);
  if (d_.occupancy == nullptr) throw Error("contract: occupancy service not wired");
  Who who;
  if (p != nullptr) who.principal = *p;

  d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
    store::Contract c = LockContract(cx, tx, scope, expected, contract_id, "charter");
    if (c.kind != "charter") throw Error(auth::kErrNotFound);
    // These checks are collected and reported together; the range check waits until after them
    // because it needs a night that is set.
    auth::ValidationError v;
    if (from_night.IsZero()) v.Add("from_night", "required");
    if (assignments.empty() || assignments.size() > kMaxRotationAssignments) {
      v.Add("assignments", "invalid");
    }
    v.ThrowIfAny();
    const Transition& row = FindContractTransition(c.status, kActionUpdate);
    // The departure day has no night: a stay from 1 July to 8 July accepts 1 to 7 July.
    if (from_night.Before(c.starts_on) || !from_night.Before(c.ends_on)) {
      throw auth::MakeValidationError("from_night", "outside_contract");
    }

    store::CharterContract charter;
    try {
      charter = store::GetCharterContract(cx, tx, scope, c.id);
    } catch (const Error& err) {
      if (errors::Is(err, store::kErrNotFound)) throw Error(auth::kErrNotFound);
      throw;
    }
    std::set<std::string> active;
    for (const store::CharterFleetVessel& m :
         store::FleetVessels(cx, tx, scope, {charter.fleet_id})) {
      // Vessels that left the fleet keep an inactive row, so the rows alone don't prove
      // membership.
      if (m.active) active.insert(m.vessel_id);
    }
    // Every step works on the allocations as they were before the rotation.
    const std::vector<store::Allocation> allocs = ContractAllocs(cx, tx, scope, c.id);

    // The pointers lead into allocs, which must stay alive and unchanged until the last new
    // allocation is made.
    std::vector<std::pair<const store::Allocation*, std::string>> moves;
    for (const RotationAssignment& as : assignments) {
      if (!active.contains(as.vessel_id)) throw Error(kErrVesselNotInFleet);
      bool matched = false;
      for (const store::Allocation& a : allocs) {
        if (a.status != "active" || a.contract_line_id != as.line_id) continue;
        // last_night is inclusive, so an allocation whose last night is from_night still has one
        // night to move.
        if (a.last_night.Before(from_night)) continue;
        // Set before the vessels are compared: naming the vessel already on the line is valid and
        // simply yields no move.
        matched = true;
        if (a.vessel_id != as.vessel_id) moves.emplace_back(&a, as.vessel_id);
      }
      if (!matched) throw auth::MakeValidationError("assignments.line_id", "invalid");
    }

    std::vector<std::string> truncated;
    // The old allocations all end before the first new one is made, because old and new claim the
    // same place on the same nights.
    for (const auto& [a, vessel] : moves) {
      // From 4 July, an allocation of 1 to 7 July keeps 1 to 3; one starting on the 4th would keep
      // no night, so it is cancelled.
      if (a->first_night.Before(from_night)) {
        d_.occupancy->TruncateTx(cx, tx, scope, a->id, from_night);
      } else {
        d_.occupancy->CancelTx(cx, tx, scope, a->id, "cancelled");
      }
      truncated.push_back(a->id);
    }
    Time now = Now();
    std::vector<store::Allocation> created;
    std::vector<std::string> allocated;
    for (const auto& [a, vessel] : moves) {
      LineRequest req;
      req.line_id = a->contract_line_id;
      req.vessel_id = vessel;
      req.kind = a->kind;
      req.seg.resource_type = a->resource_type;
      req.seg.resource_id = a->resource_id;
      req.seg.x = a->x_cm;
      req.seg.y = a->y_cm;
      req.seg.rotation_dd = a->rotation_dd;
      // A piece of 4 to 7 July rotated from 1 July starts again on the 4th; the nights before it
      // belong to another allocation.
      req.seg.first = std::max(a->first_night, from_night);
      req.seg.last = a->last_night;
      // A replaced hold keeps its old deadline, so rotating does not extend it.
      if (a->kind == "hold") req.expires_at = a->expires_at;
      created.push_back(AllocateLine(cx, tx, scope, who, now, req));
      allocated.push_back(created.back().id);
    }

    // Runs without moves too, so each successful rotation raises the version.
    UpdateContractTx(cx, tx, scope, c.version, c, now);
    json::Writer w;
    w.BeginObject();
    w.Key("from_night").String(from_night.String());
    RotationIDs(w, "truncated", truncated);
    RotationIDs(w, "allocated", allocated);
    w.EndObject();
    WriteAudit(cx, tx, scope, who, "charter.rotate", "contract", c.id, w.Take());
    TransitionEmit e;
    e.row = &row;
    e.contract = &c;
    e.change = "rotated";
    EmitTransition(cx, tx, scope, e);
    EmitAllocated(cx, tx, scope, created, c.id);
  });
  return ReadDetail(ctx, *d_.db, scope, p, contract_id);
}

}  // namespace vorlo::contract
