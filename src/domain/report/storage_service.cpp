/*
 * Runs the storage report through Exec and returns only the result part of its outcome, completed
 * by Finish.
 */
#include "domain/report/frame.h"
#include "domain/report/service.h"
#include "domain/report/storage_run.h"

namespace vorlo::report {

calc::StorageResult Service::Storage(const Context& ctx, const auth::Principal* p,
                                     std::string_view marina_id, Params params) const {
  return Exec(ctx, *this, p, marina_id, "storage", std::move(params), false,
              [](Run& run, const Params& q) {
                calc::StorageOutcome out = RunStorage(run, q);
                // Finish changes the result in place, so it has to run before the move.
                Finish(out.result, run.today(), q);
                return std::move(out.result);
              });
}

}  // namespace vorlo::report
