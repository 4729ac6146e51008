/*
 * Converts the outcome of ledger operations into API records: fit checks, price effects and move
 * results. Blocking issues and warnings go through the same issue conversion and keep their order,
 * and a move's allocations use the shared Allocations view.
 */
#include "http/view/occupancy_moves.h"

#include "http/view/occupancy.h"

namespace vorlo::http::view {

namespace {

std::vector<api::FitIssue> FitIssuesOf(const std::vector<geo::fit::Issue>& issues) {
  std::vector<api::FitIssue> out;
  for (const geo::fit::Issue& i : issues) {
    api::FitIssue x;
    x.code = api::FitCode(i.code);
    // Two zeros mean the issue has no measurements. One nonzero value is enough to write both:
    // limit 0 with actual 450 gives limit_cm 0 and actual_cm 450.
    if (i.limit != 0 || i.actual != 0) {
      x.limit_cm = i.limit;
      x.actual_cm = i.actual;
    }
    out.push_back(std::move(x));
  }
  return out;
}

}  // namespace

api::FitResult FitResultOf(const geo::fit::Result& r) {
  return api::FitResult{.blocking = FitIssuesOf(r.blocking),
                        .fill_bp = r.fill_bp,
                        .ok = r.ok,
                        .overridable = r.overridable,
                        .warnings = FitIssuesOf(r.warnings)};
}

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
  // An unpriced move has no effect at all, while a priced one with a delta of 0 is still written.
  if (r.price_effect) out.price_effect = PriceEffect(*r.price_effect);
  return out;
}

}  // namespace vorlo::http::view
