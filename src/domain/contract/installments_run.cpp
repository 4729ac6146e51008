// The office's issue and reminder requests, and the job that issues what fell due, notes the
// overdue instalments once and issues the berth-rights holder instalments.
#include "domain/contract/installments_run.h"

#include <algorithm>
#include <set>

#include "base/json.h"
#include "domain/auth/errors.h"
#include "domain/contract/errors.h"
#include "domain/contract/service.h"
#include "domain/event/outbox.h"
#include "domain/event/payloads.h"
#include "store/installments.h"

namespace vorlo::contract {
namespace {

// Per marina and run: at most this many issue transactions of kIssueBatch rows each.
constexpr int64_t kIssueBatch = 500;
// With full batches that makes 50000 instalments per marina in one run.
constexpr int64_t kIssueBatches = 100;
// Only one batch of overdue rows is handled per run; those beyond it are not marked and so remain
// for a later run.
constexpr int64_t kOverdueBatch = 500;
constexpr int64_t kHolderBatch = 500;

// Repeated ids count towards the limit, because the size is taken before duplicates are dropped.
void CheckInstallmentIDs(const std::vector<std::string>& ids) {
  auth::ValidationError v;
  if (ids.empty()) v.Add("ids", "required");
  if (static_cast<int64_t>(ids.size()) > kMaxInstallmentIDs) v.Add("ids", "too_many");
  v.ThrowIfAny();
}

int64_t DistinctCount(const std::vector<std::string>& ids) {
  return static_cast<int64_t>(std::set<std::string>(ids.begin(), ids.end()).size());
}

// Without a principal the result is a default Who, the same as the job uses.
Who RunWho(const auth::Principal* p) {
  Who who;
  if (p != nullptr) who.principal = *p;
  return who;
}

}  // namespace

// The whole request is one transaction: an instalment that cannot be issued by rule is counted as
// skipped, while an error undoes the ones issued before it.
IssueCounts Service::IssueInstallments(const Context& ctx, const auth::Principal* p,
                                       std::string_view marina_id,
                                       const std::vector<std::string>& ids) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, p, marina_id, auth::Permission::kContractsWrite);
  CheckInstallmentIDs(ids);
  Who who = RunWho(p);
  IssueCounts out;
  d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
    // Reset inside the body, so that the counts start from zero should the transaction run it
    // again.
    out = IssueCounts{};
    std::vector<store::Installment> rows = store::InstallmentsByIDs(cx, tx, scope, ids);
    // Working in id order makes two requests over the same instalments touch them in the same
    // order, so they do not block each other crosswise.
    std::sort(rows.begin(), rows.end(),
              [](const store::Installment& a, const store::Installment& b) { return a.id < b.id; });
    // Ids that were not found count as skipped, each once: for a, a, b, c with c unknown, three
    // distinct ids less two rows gives 1.
    out.skipped = DistinctCount(ids) - static_cast<int64_t>(rows.size());
    for (store::Installment& i : rows) {
      if (IssueOneTx(cx, tx, scope, who, i)) {
        ++out.issued;
      } else {
        ++out.skipped;
      }
    }
  });
  return out;
}

RemindCounts Service::RemindInstallments(const Context& ctx, const auth::Principal* p,
                                         std::string_view marina_id,
                                         const std::vector<std::string>& ids) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, p, marina_id, auth::Permission::kContractsWrite);
  CheckInstallmentIDs(ids);
  Who who = RunWho(p);
  // Taken once before the transaction, so all mails of a request carry the same day in their keys.
  std::string day = calendar::In(Now(), nullptr).String();
  RemindCounts out;
  d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
    out = RemindCounts{};
    std::vector<store::Installment> rows = store::InstallmentsByIDs(cx, tx, scope, ids);
    std::sort(rows.begin(), rows.end(),
              [](const store::Installment& a, const store::Installment& b) { return a.id < b.id; });
    out.skipped = DistinctCount(ids) - static_cast<int64_t>(rows.size());
    for (const store::Installment& i : rows) {
      // Only a fully open, issued instalment is reminded; a partially paid one is skipped too.
      if (i.status != "issued") {
        ++out.skipped;
        continue;
      }
      try {
        // The key holds the instalment and the day, so a second request on the same day builds the
        // same key.
        InstallmentMailTx(cx, tx, scope, i, "installment_reminder",
                          "installment:" + i.id + ":reminder:" + day);
      } catch (const Error& e) {
        // A customer without an email address is counted apart and gets neither audit entry nor
        // event. Any other error ends the request and rolls back the reminders before it.
        if (!errors::Is(e, kErrCustomerEmailMissing)) throw;
        ++out.skipped_no_email;
        continue;
      }
      ++out.queued;
      json::Writer w;
      w.BeginObject();
      w.Key("contract_id").String(i.contract_id);
      w.Key("seq").Int(i.seq);
      w.EndObject();
      WriteAudit(cx, tx, scope, who, "installment.remind", "installment", i.id, w.Take());
      event::InstallmentChangedData d;
      d.installment_id = i.id;
      d.contract_id = i.contract_id;
      d.change = "reminded";
      d.plan_version = i.plan_version;
      d_.outbox->Write(cx, tx, scope, "installment.changed", d);
    }
  });
  return out;
}

// Errors while issuing come back in the result together with the counts of what was committed.
// Errors from finding the marina or its day are thrown, and the caller has to catch those.
IssueMarinaResult Service::IssueMarina(const Context& ctx, std::string_view marina_id) const {
  store::MarinaScope scope = store::SystemMarinaScope(ctx, *d_.db, marina_id);
  calendar::Date today = Today(ctx, *d_.db, scope);
  Who system;
  IssueMarinaResult out;
  // Each batch commits on its own, so a later failure does not undo the earlier ones.
  for (int64_t batch = 0; batch < kIssueBatches; ++batch) {
    int64_t read = 0;
    int64_t issued = 0;
    try {
      d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
        issued = 0;
        std::vector<store::Installment> rows =
            store::DueToIssue(cx, tx, scope, kIssueBatch, today);
        read = static_cast<int64_t>(rows.size());
        // Groups the rows by contract; being stable, the sort keeps the store's order within each
        // contract.
        std::stable_sort(rows.begin(), rows.end(),
                         [](const store::Installment& a, const store::Installment& b) {
                           return a.contract_id < b.contract_id;
                         });
        for (store::Installment& i : rows) {
          try {
            if (IssueOneTx(cx, tx, scope, system, i)) ++issued;
          } catch (const Error& e) {
            throw errors::Wrap("issue " + i.id, e);
          }
        }
      });
    } catch (const Error& e) {
      // The failed batch was rolled back, so its issued rows are not added. Returning here also
      // leaves out the overdue and holder steps for this marina.
      out.err = e;
      return out;
    }
    out.counts.issued += issued;
    // Looks at the rows read, not issued: 500 read with 480 issued goes on, while 499 read means
    // nothing more was due.
    if (read < kIssueBatch) break;
  }
  try {
    d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
      out.counts.overdue = 0;
      out.counts.holder = 0;
      Time now = Now();
      for (const store::Installment& i :
           store::OverdueToNotify(cx, tx, scope, kOverdueBatch, today)) {
        // Marking comes first, and only a row marked by this call is counted and announced, which
        // keeps the event to once per instalment.
        if (!store::MarkOverdueNotified(cx, tx, scope, i.id, now)) continue;
        ++out.counts.overdue;
        event::InstallmentOverdueData d;
        d.installment_id = i.id;
        d.contract_id = i.contract_id;
        d.seq = i.seq;
        d.due_on = i.due_on;
        d.amount_cents = i.amount_cents;
        d_.outbox->Write(cx, tx, scope, "installment.overdue", d);
      }
      if (d_.holders != nullptr) {
        try {
          // Shares the transaction with the overdue marks, so a failure here takes those marks and
          // their events back as well.
          out.counts.holder = d_.holders->IssueDueTx(cx, tx, scope, today, kHolderBatch);
        } catch (const Error& e) {
          throw errors::Wrap("holder instalments", e);
        }
      }
    });
  } catch (const Error& e) {
    // Nothing of this transaction was kept, so its counts go back to zero; the issued count stays,
    // as those batches are committed.
    out.counts.overdue = 0;
    out.counts.holder = 0;
    out.err = e;
  }
  return out;
}

IssueRun Service::RunInstallmentsIssueCount(const Context& ctx) const {
  IssueRun run;
  std::vector<Error> failed;
  std::string text;
  for (const std::string& id : store::MarinaIDsForJobs(ctx, *d_.db)) {
    IssueMarinaResult r;
    try {
      r = IssueMarina(ctx, id);
    } catch (const Error& e) {
      // Also catches what IssueMarina throws, so one marina's failure does not stop the others.
      r.err = e;
    }
    // Added before looking at the error, because a failed marina may have committed batches.
    run.totals += r.counts;
    if (r.err) {
      d_.log.Error("installments issue failed", {{"marina_id", id}, {"err", r.err->what()}});
      if (!text.empty()) text += "\n";
      text += r.err->what();
      failed.push_back(*r.err);
    }
  }
  // A single error is passed on as it is; several are joined, with their messages on separate
  // lines.
  if (failed.size() == 1) {
    run.err = failed.front();
  } else if (!failed.empty()) {
    run.err = errors::Join(text, std::move(failed));
  }
  return run;
}

void Service::RunInstallmentsIssue(const Context& ctx) const {
  IssueRun run = RunInstallmentsIssueCount(ctx);
  // Thrown only after all marinas had their turn, so the job reports failure without cutting the
  // work short.
  if (run.err) throw *run.err;
}

}  // namespace vorlo::contract
