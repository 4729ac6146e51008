// The presence register's hooks: a transit follows its vessel in and out of the marina.
#include "base/json.h"
#include "domain/contract/service.h"
#include "domain/contract/transit_table.h"
#include "domain/event/outbox.h"
#include "domain/event/payloads.h"
#include "domain/occupancy/service.h"

namespace vorlo::contract {

namespace {

// A null principal leaves Who at its default, the same value the expiry of transits passes to its
// audit entries.
Who PresenceWho(const auth::Principal* p) {
  Who who;
  if (p != nullptr) who.principal = *p;
  return who;
}

}  // namespace

// Runs inside the caller's transaction. An empty id yields nullopt, while a contract of another
// kind or status comes back locked but unchanged, so a returned contract is no proof that an
// arrival was recorded.
std::optional<store::Contract> Service::OnArrivalTx(const Context& ctx, store::Runner& tx,
                                                    const store::MarinaScope& scope,
                                                    const auth::Principal* p,
                                                    std::string_view contract_id) const {
  if (contract_id.empty()) return std::nullopt;
  store::Contract c = LockContract(ctx, tx, scope, 0, contract_id, "");
  if (c.kind == "transit" && c.status == kTransitConfirmed) {
    ArriveTx(ctx, tx, scope, PresenceWho(p), c);
  }
  return c;
}

std::optional<store::Contract> Service::OnDepartureTx(const Context& ctx, store::Runner& tx,
                                                      const store::MarinaScope& scope,
                                                      const auth::Principal* p,
                                                      std::string_view contract_id,
                                                      calendar::Date night) const {
  if (contract_id.empty()) return std::nullopt;
  store::Contract c = LockContract(ctx, tx, scope, 0, contract_id, "");
  // A departure is recorded only from the arrived status; any other contract is handed back before
  // anything is written.
  if (c.kind != "transit" || c.status != kTransitArrived) return c;
  const Transition& row = FindTransitTransition(c.status, kActionDepart);
  if (d_.occupancy == nullptr) throw Error("contract: occupancy service not wired");

  std::vector<std::string> freed;
  for (const store::Allocation& a : ContractAllocs(ctx, tx, scope, c.id)) {
    // The argument night is the first night given back. With night 3 July, an allocation of 1 to 5
    // July is truncated and its event runs from 3 to 5 July; one of 4 to 5 July is cancelled whole
    // and its event starts on 4 July; one ending on 2 July is skipped.
    if (a.status != "active" || a.last_night.Before(night)) continue;
    if (a.first_night.Before(night)) {
      d_.occupancy->TruncateTx(ctx, tx, scope, a.id, night);
    } else {
      d_.occupancy->CancelTx(ctx, tx, scope, a.id, "cancelled");
    }
    freed.push_back(a.id);
    event::OccupancyReleasedData d;
    d.allocation_ids = {a.id};
    d.resource_ids = {a.resource_id};
    d.map_id = a.map_id;
    d.from = a.first_night.Before(night) ? night : a.first_night;
    d.to = a.last_night;
    d.reason = "truncate";
    d_.outbox->Write(ctx, tx, scope, "occupancy.released", d);
  }
  // Copied before the overwrite below, because the audit entry records both statuses.
  const std::string from = c.status;
  c.status = std::string(row.to);
  // Only the status differs from the row read under the lock; the agreed dates and the total stay
  // as they were.
  UpdateContractTx(ctx, tx, scope, c.version, c, Now());
  json::Writer w;
  w.BeginObject();
  w.Key("from_status").String(from);
  w.Key("status").String(c.status);
  w.Key("night").String(night.String());
  w.Key("freed").BeginArray();
  for (const std::string& id : freed) w.String(id);
  w.EndArray();
  w.EndObject();
  WriteAudit(ctx, tx, scope, PresenceWho(p), "transit.depart", "transit", c.id, w.Take());
  TransitionEmit e;
  // The emit structure holds pointers to row and c, so both must stay alive until EmitTransition
  // returns.
  e.row = &row;
  e.contract = &c;
  EmitTransition(ctx, tx, scope, e);
  return c;
}

}  // namespace vorlo::contract
