/*
 * Adapts calls made by the presence register to the contract service, whose reference is the only
 * state held here. The two Tx hooks pass on the caller's transaction, so their work commits or
 * rolls back with it. The walk-in hook first reshapes the register's input into a transit request,
 * then hands it over with the recorder callback.
 */
#include "domain/contract/presence_hooks.h"

#include "domain/contract/service.h"
#include "domain/contract/transit.h"

namespace vorlo::contract {

void PresenceHooks::OnArrivalTx(const Context& ctx, store::Runner& tx,
                                const store::MarinaScope& scope, const auth::Principal* p,
                                std::string_view contract_id) const {
  svc_.OnArrivalTx(ctx, tx, scope, p, contract_id);
}

void PresenceHooks::OnDepartureTx(const Context& ctx, store::Runner& tx,
                                  const store::MarinaScope& scope, const auth::Principal* p,
                                  std::string_view contract_id, calendar::Date night) const {
  svc_.OnDepartureTx(ctx, tx, scope, p, contract_id, night);
}

void PresenceHooks::UnexpectedTransit(const Context& ctx, const auth::Principal& p,
                                      std::string_view marina_id, const presence::WalkIn& in,
                                      const presence::WalkInRecorder& record) const {
  TransitInput t;
  t.vessel_id = in.vessel_id;
  if (in.new_vessel) {
    t.new_vessel = NewVesselInput{.name = in.new_vessel->name,
                                  .loa_cm = in.new_vessel->loa_cm,
                                  .beam_cm = in.new_vessel->beam_cm,
                                  .hull_type = in.new_vessel->hull_type,
                                  .draft_cm = in.new_vessel->draft_cm};
  }
  t.arrival = in.arrival;
  t.departure = in.departure;
  // The stay becomes one placement counted in nights, so its last night is the day before
  // departure: arrival on 10 July and departure on 12 July give first 10 July and last 11 July.
  t.placements = {Segment{.resource_type = in.target.resource_type,
                          .resource_id = in.target.resource_id,
                          .x = in.target.x,
                          .y = in.target.y,
                          .rotation_dd = in.target.rotation_dd,
                          .first = in.arrival,
                          .last = in.departure.AddDays(-1)}};
  t.channel = "desk";
  // The override is filled in only when the walk-in carries one; otherwise the request keeps it
  // unset.
  if (in.fit_override) t.fit_override = FitOverrideInput{*in.fit_override};
  svc_.UnexpectedTransit(ctx, &p, marina_id, record, std::move(t));
}

std::shared_ptr<const Detail> PresenceHooks::ContractDetail(const Context& ctx,
                                                            const auth::Principal& p,
                                                            std::string_view marina_id,
                                                            std::string_view contract_id) const {
  // The detail is built afresh on each call and shared as const, so holders cannot change it.
  return std::make_shared<const Detail>(svc_.GetContract(ctx, &p, marina_id, contract_id));
}

}  // namespace vorlo::contract
