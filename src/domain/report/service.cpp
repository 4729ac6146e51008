/*
 * Each report method turns one request into a result by handing Exec the caller, a fixed report
 * key, the parameters, a flag and a step that computes the report inside a Run. The flag is true
 * where the report is refused without the full grant and false where the operational grant is
 * enough. Some run functions return extra figures beside the report, and their steps drop these
 * before the result leaves. Authorize decides who sees money, and Check reuses it without keeping
 * its answer.
 */
#include "domain/report/service.h"

#include "domain/auth/errors.h"
#include "domain/report/frame.h"
#include "domain/report/money_run.h"

namespace vorlo::report {

Access Service::Authorize(const Context& ctx, const auth::Principal* p,
                          std::string_view marina_id, bool all_only) const {
  // The wider permission is tried first because its success alone sets `full`; the second attempt
  // below can only yield a false one.
  try {
    return Access{auth::Authorize(ctx, *d_.db, p, marina_id, auth::Permission::kReportsAll),
                  true};
  } catch (const Error& e) {
    // With all_only set, even a forbidden error leaves here, so the operational permission is not
    // tried.
    if (all_only || !errors::Is(e, auth::kErrForbidden)) throw;
  }
  return Access{
      auth::Authorize(ctx, *d_.db, p, marina_id, auth::Permission::kReportsOperational), false};
}

// A refusal travels as the exception from Authorize, so the returned scope and money flag can be
// dropped.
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
    // Finish works on the report in place, so it has to run before the move below; anything else
    // fn returned is destroyed with `out`.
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

calc::ChargesResult Service::Charges(const Context& ctx, const auth::Principal* p,
                                     std::string_view marina_id, Params params) const {
  return Exec(ctx, *this, p, marina_id, "charges", std::move(params), true,
              Entry([](Run& run, const Params& q) { return RunCharges(run, q).first; }));
}

calc::RevenueClassesResult Service::RevenueClasses(const Context& ctx, const auth::Principal* p,
                                                   std::string_view marina_id,
                                                   Params params) const {
  return Exec(ctx, *this, p, marina_id, "revenue-classes", std::move(params), true,
              [](Run& run, const Params& q) {
                calc::RevenueClassesResult res = RunRevenueClasses(run, q);
                // PageOf takes the whole record list and returns the part to show while it writes
                // the page data into the envelope, so the records are moved out and assigned back.
                res.records = PageOf(res.envelope, run.today(), std::move(res.records), q);
                return res;
              });
}

calc::PaymentsResult Service::Payments(const Context& ctx, const auth::Principal* p,
                                       std::string_view marina_id, Params params) const {
  return Exec(ctx, *this, p, marina_id, "payments", std::move(params), true,
              Entry([](Run& run, const Params& q) { return RunPayments(run, q).first; }));
}

calc::ReceivablesResult Service::Receivables(const Context& ctx, const auth::Principal* p,
                                             std::string_view marina_id, Params params) const {
  return Exec(ctx, *this, p, marina_id, "receivables", std::move(params), true,
              Entry(RunReceivables));
}

calc::RightsResult Service::Rights(const Context& ctx, const auth::Principal* p,
                                   std::string_view marina_id, Params params) const {
  return Exec(ctx, *this, p, marina_id, "rights", std::move(params), true, Entry(RunRights));
}

}  // namespace vorlo::report
