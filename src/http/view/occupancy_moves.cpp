#include "http/view/occupancy_moves.h"

#include "http/view/occupancy.h"

namespace vorlo::http::view {

api::PriceEffect PriceEffect(const occupancy::PriceEffect& e) {
  return api::PriceEffect{.applied = e.applied,
                          .delta_cents = e.delta_cents,
                          .new_total_cents = e.new_total_cents,
                          .old_total_cents = e.old_total_cents};
}

api::MoveResult MoveResult(const occupancy::MoveResult& r) {
  api::MoveResult out;
  out.allocations = Allocations(r.allocations);
  out.undo_id = r.undo_id;
  out.undo_until = r.undo_until;
  if (r.price_effect) out.price_effect = PriceEffect(*r.price_effect);
  return out;
}

}  // namespace vorlo::http::view
