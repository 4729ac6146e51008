#include "domain/report/service.h"

#include "domain/auth/errors.h"
#include "domain/report/frame.h"

namespace vorlo::report {

Access Service::Authorize(const Context& ctx, const auth::Principal* p,
                          std::string_view marina_id, bool all_only) const {
  try {
    return Access{auth::Authorize(ctx, *d_.db, p, marina_id, auth::Permission::kReportsAll),
                  true};
  } catch (const Error& e) {
    if (all_only || !errors::Is(e, auth::kErrForbidden)) throw;
  }
  return Access{
      auth::Authorize(ctx, *d_.db, p, marina_id, auth::Permission::kReportsOperational), false};
}

void Service::Check(const Context& ctx, const auth::Principal* p,
                    std::string_view marina_id) const {
  (void)Authorize(ctx, p, marina_id, false);
}

calc::CashResult Service::Cash(const Context& ctx, const auth::Principal* p,
                               std::string_view marina_id, Params params) const {
  return Exec(ctx, *this, p, marina_id, "cash", std::move(params), true, Entry(RunCash));
}

namespace {

// The run entry of a report whose run also gives daily figures: the report is the result.
template <class Fn>
auto ResultEntry(Fn fn) {
  return [fn](Run& run, const Params& p) {
    auto out = fn(run, p);
    Finish(out.result, run.today(), p);
    return std::move(out.result);
  };
}

}  // namespace

calc::MaintenanceResult Service::Maintenance(const Context& ctx, const auth::Principal* p,
                                             std::string_view marina_id, Params params) const {
  return Exec(ctx, *this, p, marina_id, "maintenance", std::move(params), false,
              ResultEntry(RunMaintenance));
}

calc::UtilitiesResult Service::Utilities(const Context& ctx, const auth::Principal* p,
                                         std::string_view marina_id, Params params) const {
  return Exec(ctx, *this, p, marina_id, "utilities", std::move(params), false,
              ResultEntry(RunUtilities));
}

}  // namespace vorlo::report
