// The renewals sync job: marina by marina, as the system, it proposes and sends the proposals of
// launched campaigns, opens a campaign once all are sent, expires proposals past their
// deadline, moves accepted and signed proposals on once their successor runs and is paid, and
// closes campaigns the day after their deadline.
#include <fmt/format.h>

#include "base/json.h"
#include "domain/contract/errors.h"
#include "domain/contract/service.h"
#include "store/installments.h"
#include "store/renewals.h"

namespace vorlo::contract {

namespace {

// Passed as the row limit of the proposal listings, so one run handles at most 200 proposals per
// campaign being sent, 200 expiries and 200 per reconciled status in a marina. What is over the
// limit stays as it is for a later run.
constexpr int64_t kSyncBatch = 200;

}  // namespace

// One marina's Error is logged and collected, and the loop goes on with the next marina. Other
// exception types are not caught here and end the run. Without an occupancy dependency nothing is
// done and the result is empty.
SyncRun Service::RunRenewalsSyncCount(const Context& ctx) const {
  SyncRun run;
  if (d_.occupancy == nullptr) return run;
  std::vector<Error> failed;
  std::string text;
  for (const std::string& id : store::MarinaIDsForJobs(ctx, *d_.db)) {
    SyncResult done;
    try {
      // The counts are written straight into done, so work committed before a throw still reaches
      // the totals. If five proposals were sent and the expiry step then failed, those five are
      // added below.
      SyncRenewalsMarina(ctx, id, &done);
    } catch (const Error& e) {
      d_.log.Error("renewals sync failed", {{"marina_id", id}, {"err", e.what()}});
      if (!text.empty()) text += "\n";
      text += e.what();
      failed.push_back(e);
    }
    run.totals += done;
  }
  // A single failure is handed on unchanged, while several are joined under their texts, one per
  // line.
  if (failed.size() == 1) {
    run.err = failed.front();
  } else if (!failed.empty()) {
    run.err = errors::Join(text, std::move(failed));
  }
  return run;
}

// Throws only after every marina has had its turn, so an exception here does not mean that nothing
// was committed.
void Service::RunRenewalsSync(const Context& ctx) const {
  SyncRun run = RunRenewalsSyncCount(ctx);
  if (run.err) throw *run.err;
}

// The steps commit in many small transactions, so an error ends this marina's run but keeps what
// earlier ones did. Campaigns are listed once at the start, and both the sending loop and the
// closing loop work from that list, so their statuses can be stale by the time they are used.
SyncResult Service::SyncRenewalsMarina(const Context& ctx, std::string_view marina_id,
                                       SyncResult* out) const {
  SyncResult local;
  SyncResult& r = out != nullptr ? *out : local;
  const Who system;
  store::MarinaScope scope = store::SystemMarinaScope(ctx, *d_.db, marina_id);
  calendar::Date today = Today(ctx, *d_.db, scope);
  std::vector<store::RenewalCampaign> campaigns =
      store::CampaignsInStatus(ctx, *d_.db, scope, {"sending", "open"});

  for (const store::RenewalCampaign& c : campaigns) {
    if (c.status != "sending") continue;
    // Proposing comes before the listing below, so that proposals made by this call can be sent in
    // the same run.
    r.proposed += ProposeCampaign(ctx, scope, c.id, system);
    for (const store::RenewalProposal& listed : store::ProposalsOfCampaign(
             ctx, *d_.db, scope, kSyncBatch, c.id, {std::string(kProposalProposed)})) {
      // A proposal whose deadline day is over can no longer get a link: the expiry step below
      // ends it, and the close follows, instead of every later run stopping here.
      if (listed.deadline_on.Before(today)) continue;
      try {
        bool sent = false;
        // Each proposal gets its own transaction and its status is read again under the lock,
        // because the listing was made without one. The send is counted after RunInTx returns, so
        // a rolled back send does not count.
        d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
          sent = false;
          store::RenewalProposal p = store::LockRenewalProposal(cx, tx, scope, listed.id);
          if (p.status != kProposalProposed) return;
          SendProposalTx(cx, tx, scope, system, p, false);
          sent = true;
        });
        if (sent) ++r.sent;
      } catch (const Error& err) {
        // A version mismatch leaves this proposal for a later run and goes on with the next one.
        // Any other error stops the marina, with the proposal's id added to its text.
        if (errors::Is(err, kErrVersionMismatch)) continue;
        throw errors::Wrap(fmt::format("send {}", listed.id), err);
      }
    }
    // One row is enough to show that work is left, hence the limit of 1. A proposal skipped above
    // for its deadline is still proposed and so keeps the campaign from opening in this pass.
    if (store::ProposalsOfCampaign(ctx, *d_.db, scope, 1, c.id,
                                   {std::string(kProposalPreviewed),
                                    std::string(kProposalProposed)})
            .empty()) {
      d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
        store::RenewalCampaign locked = LockCampaign(cx, tx, scope, c.id, 0);
        if (locked.status != "sending") return;
        MoveCampaignTx(cx, tx, scope, system, locked, "open", nullptr);
        ++r.opened;
      });
    }
  }

  for (const store::RenewalProposal& listed :
       store::ProposalsPastDeadline(ctx, *d_.db, scope, kSyncBatch, today)) {
    try {
      d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
        store::RenewalProposal p = store::LockRenewalProposal(cx, tx, scope, listed.id);
        // The deadline day itself still counts: a deadline of 10 June expires from 11 June on.
        // Deadline and status are checked again under the lock, since the proposal may have
        // changed after the listing.
        if (!p.deadline_on.Before(today) || FindProposalRow(p.status, "expire") == nullptr) return;
        // An accepted proposal is spared while its successor contract awaits signature, even when
        // the deadline is over.
        if (p.status == kProposalAccepted && !p.new_contract_id.empty()) {
          try {
            store::Contract s = store::GetContract(cx, tx, scope, p.new_contract_id);
            if (s.status == kStatusAwaitingSignature) return;
          } catch (const Error&) {
            // Unreadable successor: the proposal still expires.
          }
        }
        ExpireProposalTx(cx, tx, scope, system, p);
        ++r.expired;
      });
    } catch (const Error& err) {
      throw errors::Wrap(fmt::format("expire {}", listed.id), err);
    }
  }

  for (std::string_view status : {kProposalAccepted, kProposalSigned}) {
    for (const store::RenewalProposal& listed :
         store::ProposalsInStatus(ctx, *d_.db, scope, kSyncBatch, status)) {
      d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
        r.reconciled += ReconcileProposalTx(cx, tx, scope, listed.id);
      });
    }
  }

  for (const store::RenewalCampaign& c : campaigns) {
    if (!c.deadline_on.Before(today)) continue;
    try {
      CloseCampaign(ctx, scope, c.id, system, 0);
    } catch (const Error& err) {
      // The campaign may have moved on since the list was read, so a refused transition does not
      // stop the closing of the others.
      if (!errors::Is(err, kErrInvalidTransition)) throw;
    }
    ++r.closed;
  }
  return r;
}

// Returns 1 if the proposal was moved and 0 if it must wait, which the caller sums up. It moves
// only when the successor contract exists and is active.
int64_t Service::ReconcileProposalTx(const Context& ctx, store::Runner& tx,
                                     const store::MarinaScope& scope,
                                     std::string_view proposal_id) const {
  store::RenewalProposal p = store::LockRenewalProposal(ctx, tx, scope, proposal_id);
  if (p.new_contract_id.empty()) return 0;
  store::Contract s = store::GetContract(ctx, tx, scope, p.new_contract_id);
  if (s.status != kStatusActive) return 0;
  // Finds the earliest instalment that is not cancelled, by plan version and then by sequence:
  // version 1 seq 2 comes before version 2 seq 1. It stays empty when there is none, and both
  // branches below then complete the proposal.
  std::optional<store::Installment> first;
  for (store::Installment& i : store::InstallmentsOfContracts(ctx, tx, scope, true, {s.id})) {
    if (i.status == "cancelled") continue;
    if (!first || i.plan_version < first->plan_version ||
        (i.plan_version == first->plan_version && i.seq < first->seq)) {
      first = std::move(i);
    }
  }
  std::string_view action;
  if (p.status == kProposalSigned) {
    if (first && first->status != "paid") return 0;
    action = "complete";
  } else if (p.status == kProposalAccepted) {
    // An accepted proposal skips the signed stage if nothing is owed up front. A first instalment
    // of 5000 cents still unpaid gives "sign", while one that is paid or amounts to 0 gives
    // "complete".
    action = first && first->amount_cents > 0 && first->status != "paid" ? "sign" : "complete";
  } else {
    return 0;
  }
  MoveProposalTx(ctx, tx, scope, Who{}, p, action,
                 action == "sign" ? "renewal_proposal.sign" : "renewal_proposal.complete",
                 [](json::Writer& w) { w.Key("reconciled").Bool(true); }, nullptr);
  return 1;
}

}  // namespace vorlo::contract
