/*
 * Holds the fixed schedule of background jobs and turns the bound part of it into registrations on
 * a runner. A table row supplies the name, the interval, the start flag and whether a wake signal
 * applies, while the binding of the same name supplies the function and the signal. RegisterJobs
 * first checks all binding names against the table and only then walks the table to register. Of
 * the two descriptive texts in a row, it reads only `woken_by`, and only to see whether it is
 * empty.
 */
#include "jobs/table.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/quote.h"

namespace vorlo::jobs {
namespace {

using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;

}  // namespace

// clang-format off
const std::array<JobSpec, 39> kJobTable = {{
    {"outbox.dispatch",           seconds(1),  true,  "outbox writer",          "event dispatcher DispatchPending, limit 200"},
    {"webhooks.deliver",          seconds(5),  true,  "webhook service",        "webhook deliverer DeliverDue, limit 50"},
    {"email.deliver",             seconds(5),  true,  "mail service",           "mail service DeliverDue, limit 50"},
    {"sessions.cleanup",          hours(1),    true,  "",                       "accounts service CleanupExpired"},
    {"idempotency.cleanup",       hours(1),    true,  "",                       "DeleteExpiredIdempotencyKeys at the clock's now"},
    {"webhooks.retention",        hours(24),   false, "",                       "webhook service PurgeOld, 30 days"},
    {"contracts.expire",          minutes(1),  true,  "",                       "contract service RunExpiryCount"},
    {"installments.issue",        minutes(10), true,  "",                       "contract service RunInstallmentsIssue"},
    {"renewals.sync",             minutes(1),  true,  "",                       "contract service RunRenewalsSync"},
    {"mandates.accrue",           hours(1),    true,  "",                       "berth-rights service RunAccrual"},
    {"documents.render",          seconds(5),  true,  "document service",       "document service RunRenderJob"},
    {"signatures.sync",           minutes(5),  true,  "",                       "signature service RunSync"},
    {"comms.send",                minutes(1),  true,  "communications service", "communications service RunSend"},
    {"deadlines.sync",            minutes(15), true,  "",                       "deadline service RunSync"},
    {"deadlines.notify",          hours(1),    false, "",                       "deadline service RunNotify"},
    {"links.cleanup",             hours(24),   false, "",                       "access-link service Cleanup"},
    {"charges.backfill",          hours(1),    true,  "",                       "charge service RunBackfill"},
    {"charges.exporter",          minutes(1),  false, "",                       "charge service RunExporter"},
    {"payments.reminders",        hours(1),    true,  "",                       "collection service RunReminders"},
    {"payments.sepa_collect",     minutes(15), false, "",                       "collection service RunSEPACollect"},
    {"payments.reconcile",        minutes(15), false, "",                       "collection service RunReconcile"},
    {"payments.intents_expire",   minutes(1),  true,  "",                       "collection service RunIntentsExpire"},
    {"fiscal.issue",              seconds(30), false, "fiscal service",         "fiscal service RunIssue"},
    {"bookings.approval_expire",  minutes(1),  true,  "",                       "online booking service RunApprovalExpiry"},
    {"bookings.capture",          minutes(1),  false, "",                       "online booking service RunCaptureRetry"},
    {"channels.pull",             minutes(5),  false, "",                       "booking channel service RunPull"},
    {"channels.push",             minutes(1),  false, "",                       "booking channel service RunPush"},
    {"portal.cleanup",            hours(1),    false, "",                       "customer portal service Cleanup"},
    {"maintenance.schedule",      hours(1),    true,  "",                       "maintenance service RunSchedule"},
    {"utilities.charge",          hours(1),    false, "",                       "utilities service RunCharge"},
    {"yard.quotes_expire",        hours(1),    true,  "",                       "yard quote service RunExpire"},
    {"yard.timers_guard",         minutes(15), false, "",                       "work-order service RunTimersGuard"},
    {"rental.holds_expire",       minutes(1),  true,  "",                       "rental reservation service RunHoldsExpire"},
    {"rental.deposits",           minutes(1),  false, "",                       "rental handover service RunDeposits"},
    {"rental.identity_retention", hours(24),   false, "",                       "rental handover service RunIdentityRetention"},
    {"sensors.poll",              seconds(15), false, "",                       "sensor service RunPoll"},
    {"sensors.silence",           minutes(1),  false, "",                       "sensor service RunSilence"},
    {"sensors.retention",         hours(1),    true,  "",                       "sensor service RunRetention"},
    {"sensors.reconcile",         minutes(1),  false, "sensor watch service",   "sensor watch service RunReconcile"},
}};
// clang-format on

void RegisterJobs(Runner& runner,
                  const std::map<std::string, JobBinding, std::less<>>& bindings) {
  // This pass finishes before anything is registered, so an unknown name leaves the runner as it
  // was. Without it, a misspelt binding would be passed over in silence, since the loop below
  // looks only for names that the table has.
  for (const auto& entry : bindings) {
    const std::string& name = entry.first;
    // A linear search is enough for 39 rows.
    bool known = std::any_of(kJobTable.begin(), kJobTable.end(),
                             [&](const JobSpec& spec) { return spec.name == name; });
    if (!known) throw Panic(fmt::format("jobs: no job {} in the job table", Quote(name)));
  }
  // Walks the table and not the map, because the map is sorted by name: it would put
  // "charges.backfill" before "outbox.dispatch", which is the table's first row.
  for (const JobSpec& spec : kJobTable) {
    // The map's transparent comparison (std::less<>) lets a string_view be looked up without
    // building a std::string for each row.
    auto it = bindings.find(spec.name);
    // A row without a binding is normal: its service may not be set up.
    if (it == bindings.end()) continue;
    Job job;
    job.name = std::string(spec.name);
    job.every = spec.every;
    job.run_at_start = spec.run_at_start;
    // Copied, since the bindings are const and stay with the caller.
    job.run = it->second.run;
    // A signal bound to a job that the table does not mark is dropped here: "sessions.cleanup" has
    // an empty `woken_by`, so it keeps a null `wake` and runs by its timer and start flag alone.
    // For a marked job the pointer is taken as it is, even when null.
    if (!spec.woken_by.empty()) job.wake = it->second.wake;
    // If this throws, the rows before it stay registered and the rest are not tried; nothing is
    // rolled back.
    runner.Register(std::move(job));
  }
}

}  // namespace vorlo::jobs
