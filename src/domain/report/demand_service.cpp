/*
 * Binds each report to its key and its run function. Exec authorises, checks key and period and
 * opens the read transaction; the step made by Entry then runs the report and cuts its records to
 * the page. Where a run function also returns daily facts, a small lambda keeps only the result.
 */
#include "domain/report/demand_run.h"
#include "domain/report/frame.h"
#include "domain/report/service.h"

namespace vorlo::report {

calc::ProductionResult Service::Production(const Context& ctx, const auth::Principal* p,
                                           std::string_view marina_id, Params params) const {
  return Exec(ctx, *this, p, marina_id, "production", std::move(params), true,
              Entry([](Run& run, const Params& q) { return RunProduction(run, q).first; }));
}

calc::CustomersResult Service::Customers(const Context& ctx, const auth::Principal* p,
                                         std::string_view marina_id, Params params) const {
  return Exec(ctx, *this, p, marina_id, "customers", std::move(params), true,
              Entry([](Run& run, const Params& q) { return RunCustomers(run, q).first; }));
}

calc::LostDemandResult Service::LostDemand(const Context& ctx, const auth::Principal* p,
                                           std::string_view marina_id, Params params) const {
  // `all_only` is false here and for presences, the two reports whose inputs carry the access
  // level.
  return Exec(ctx, *this, p, marina_id, "lost-demand", std::move(params), false,
              Entry([](Run& run, const Params& q) { return RunLostDemand(run, q).first; }));
}

calc::AccrualsResult Service::Accruals(const Context& ctx, const auth::Principal* p,
                                       std::string_view marina_id, Params params) const {
  // RunAccruals returns a plain result without facts, so it needs no lambda around it.
  return Exec(ctx, *this, p, marina_id, "accruals", std::move(params), true, Entry(RunAccruals));
}

calc::PresencesResult Service::Presences(const Context& ctx, const auth::Principal* p,
                                         std::string_view marina_id, Params params) const {
  return Exec(ctx, *this, p, marina_id, "presences", std::move(params), false,
              Entry([](Run& run, const Params& q) { return RunPresences(run, q).first; }));
}

}  // namespace vorlo::report
