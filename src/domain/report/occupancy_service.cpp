/*
 * Offers the occupancy-side run steps as Service methods. Each passes Exec the report's name, the
 * moved parameters and an Entry around the run step, so loading and calculation stay in the run
 * functions and an exception from them is not caught here. Steps that return a pair go through a
 * lambda that keeps the result alone.
 */
#include "domain/report/frame.h"
#include "domain/report/occupancy_run.h"
#include "domain/report/service.h"

namespace vorlo::report {

calc::OccupancyResult Service::Occupancy(const Context& ctx, const auth::Principal* p,
                                         std::string_view marina_id, Params params) const {
  // The lambda narrows the pair to its first half, so the return type is the plain result this
  // method declares.
  return Exec(ctx, *this, p, marina_id, "occupancy", std::move(params), false,
              Entry([](Run& run, const Params& q) { return RunOccupancy(run, q).first; }));
}

calc::EfficiencyResult Service::Efficiency(const Context& ctx, const auth::Principal* p,
                                           std::string_view marina_id, Params params) const {
  return Exec(ctx, *this, p, marina_id, "efficiency", std::move(params), false,
              Entry([](Run& run, const Params& q) { return RunEfficiency(run, q).first; }));
}

calc::VesselsResult Service::Vessels(const Context& ctx, const auth::Principal* p,
                                     std::string_view marina_id, Params params) const {
  // RunVessels already returns a bare result, so it is wrapped directly without a lambda.
  return Exec(ctx, *this, p, marina_id, "vessels", std::move(params), false, Entry(RunVessels));
}

calc::BerthRevenueResult Service::BerthRevenue(const Context& ctx, const auth::Principal* p,
                                               std::string_view marina_id, Params params) const {
  return Exec(ctx, *this, p, marina_id, "berth-revenue", std::move(params), true,
              Entry([](Run& run, const Params& q) { return RunBerthRevenue(run, q).first; }));
}

calc::WasteResult Service::AllocationWaste(const Context& ctx, const auth::Principal* p,
                                           std::string_view marina_id, Params params) const {
  return Exec(ctx, *this, p, marina_id, "allocation-waste", std::move(params), false,
              Entry(RunWaste));
}

}  // namespace vorlo::report
