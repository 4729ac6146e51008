// Move pricing: the ledger turns the allocations an operation moves into contract legs and asks
// the move pricer, before the operation's transaction and on committed data, what the move does
// to the contracts' totals. Without a pricer everything moves unpriced.
#include <algorithm>

#include "domain/occupancy/service.h"

namespace vorlo::occupancy {
namespace {

using calendar::Date;

}  // namespace

// Gives no leg when there is nothing to price: no contract line, not active, a stale version, the
// same resource or an empty range. None of these is an error here.
std::optional<MoveLeg> Service::LegOf(const store::Allocation& a, int64_t version,
                                      const Target& target, std::optional<Date> to, Date from) {
  if (a.contract_line_id.empty() || a.status != "active" || a.version != version) {
    return std::nullopt;
  }
  // A new position within the same resource does not change what a contract pays.
  if (target.resource_type == a.resource_type && target.resource_id == a.resource_id) {
    return std::nullopt;
  }
  Date end = a.last_night;
  // For a stay of 1 to 10 June moved from 4 June, a to of 7 June gives a leg of 4 to 7 June. A to
  // of 12 June is ignored and the leg runs to 10 June; the move itself rejects such a night.
  if (to && *to <= a.last_night) end = *to;
  // A to before the start leaves no nights to price, and a start before the first night does not
  // belong to this allocation.
  if (end < from || from < a.first_night) return std::nullopt;
  return MoveLeg{a.id, a.contract_line_id, a.resource_type, a.resource_id, target, from, end};
}

// The pricer is not called for an empty list. Without a price, Finish applies nothing and reports
// no price effect.
std::optional<MovePrice> Service::PriceLegs(const Context& ctx, const auth::Principal& p,
                                            std::string_view marina_id,
                                            const std::vector<MoveLeg>& legs,
                                            std::optional<bool> reprice) const {
  if (pricer_ == nullptr || legs.empty()) return std::nullopt;
  return pricer_->PriceMove(ctx, p, marina_id, legs, reprice);
}

std::optional<MovePrice> Service::PriceMove(const Context& ctx, const auth::Principal& p,
                                            const store::MarinaScope& scope,
                                            const MoveInput& in) const {
  if (pricer_ == nullptr) return std::nullopt;
  store::Allocation a;
  try {
    a = store::GetAllocation(ctx, *d_.db, scope, in.allocation_id);
  } catch (const Error&) {
    return std::nullopt;  // the move's transaction reports it
  }
  Date today = MarinaToday(ctx, *d_.db, scope, NowUTC());
  Date from;
  try {
    // MoveLocked calls FromNight again with the same input, so a bad night is reported from there
    // and here only means that no price is prepared.
    from = FromNight(a, in.from_night, today);
  } catch (const Error&) {
    return std::nullopt;
  }
  auto leg = LegOf(a, in.version, in.target, in.to_night, from);
  if (!leg) return std::nullopt;
  return PriceLegs(ctx, p, scope.ID(), {*leg}, in.reprice);
}

// Reads both allocations without locking them and builds up to two legs, each sending one boat to
// the other's place.
std::optional<MovePrice> Service::PriceSwap(const Context& ctx, const auth::Principal& p,
                                            const store::MarinaScope& scope,
                                            const SwapInput& in) const {
  if (pricer_ == nullptr) return std::nullopt;
  store::Allocation a, b;
  try {
    a = store::GetAllocation(ctx, *d_.db, scope, in.a.allocation_id);
    b = store::GetAllocation(ctx, *d_.db, scope, in.b.allocation_id);
  } catch (const Error&) {
    return std::nullopt;
  }
  Date today = MarinaToday(ctx, *d_.db, scope, NowUTC());
  // Both boats change on the same night, by default the latest of today and the two first nights.
  // With today 5 June and stays starting on 1 and 8 June, that is 8 June. A given night is not
  // checked here, but LegOf drops a leg whose stay does not contain it.
  Date from = in.from_night ? *in.from_night : std::max({today, a.first_night, b.first_night});
  auto target_of = [](const store::Allocation& x) {
    Target t{x.resource_type, x.resource_id, std::nullopt};
    // The other boat's stored position becomes the target placement, with a missing y or rotation
    // read as 0.
    if (x.x_cm) {
      t.placement = geo::Placement{*x.x_cm, x.y_cm.value_or(0),
                                   static_cast<geo::Angle>(x.rotation_dd.value_or(0))};
    }
    return t;
  };
  std::vector<MoveLeg> legs;
  // Each leg runs to the last night of its own stay, so the two may end on different days. If only
  // one boat has a contract line, only that leg is priced.
  if (auto leg = LegOf(a, in.a.version, target_of(b), std::nullopt, from)) legs.push_back(*leg);
  if (auto leg = LegOf(b, in.b.version, target_of(a), std::nullopt, from)) legs.push_back(*leg);
  return PriceLegs(ctx, p, scope.ID(), legs, std::nullopt);
}

}  // namespace vorlo::occupancy
