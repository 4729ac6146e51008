// The expiry run. A marina's holds, drafts and ended contracts are handled in one transaction,
// so a failure leaves nothing of that marina half done; the next run, a minute later, tries
// again from what is stored. Failing marinas do not stop the others.
#include "domain/contract/expiry.h"

#include "base/json.h"
#include "domain/contract/errors.h"
#include "domain/contract/service.h"
#include "domain/occupancy/service.h"
#include "store/contracts.h"
#include "store/renewals.h"

namespace vorlo::contract {

namespace {

// Adds one key with an array of ids to an object the caller has already opened; no allocations
// gives an empty array, not a missing key.
void ExpiryIDs(json::Writer& w, std::string_view key, const std::vector<store::Allocation>& as) {
  w.Key(key).BeginArray();
  for (const store::Allocation& a : as) w.String(a.id);
  w.EndArray();
}

// The row whose only event reports the holds a flagged draft lost.
const Transition& LostHoldRow() {
  // Static so that the address FlagLostDraftsTx puts in its event stays valid. The row goes from
  // draft to draft, so reporting the holds implies no change of status.
  static const Transition row{kStatusDraft, kActionUpdate, kStatusDraft,
                              {"occupancy.hold_expired"}};
  return row;
}

}  // namespace

// A counter added to ExpiryResult must be added here as well, or the totals of RunExpiryCount
// would leave it out.
ExpiryResult& ExpiryResult::operator+=(const ExpiryResult& o) {
  holds += o.holds;
  transits += o.transits;
  quotes += o.quotes;
  drafts_lost += o.drafts_lost;
  contracts += o.contracts;
  renewed += o.renewed;
  tacit += o.tacit;
  return *this;
}

// The pointer is not owned. ExpireMarina copies it under the same lock but calls it after letting
// go, so the hooks must outlive any run already under way.
void Service::SetExpiryHooks(ExpiryHooks* hooks) {
  std::lock_guard lock(hooks_mu_);
  expiry_hooks_ = hooks;
}

// Returns the holds that have ended: active ones are cancelled as "expired" here, ones already
// expired are passed through, and any other status is dropped.
std::vector<store::Allocation> Service::EndHoldsTx(const Context& ctx, store::Runner& tx,
                                                   const store::MarinaScope& scope,
                                                   std::vector<store::Allocation> allocs) const {
  std::vector<store::Allocation> out;
  Time now = Now();
  for (store::Allocation& a : allocs) {
    if (a.status == "active") {
      // Copied before the cancellation, so the returned row shows the hold as it was while active.
      store::Allocation before = a;
      d_.occupancy->CancelTx(ctx, tx, scope, a, "expired", now);
      out.push_back(before);
    } else if (a.status == "expired") {
      out.push_back(a);
    }
  }
  return out;
}

// Marks drafts whose hold ran out, one batch at a time, and audits each one. The draft stays a
// draft and its hold_lost flag is set even if no hold was left to end.
int64_t Service::FlagLostDraftsTx(const Context& ctx, store::Runner& tx,
                                  const store::MarinaScope& scope) const {
  Time now = Now();
  std::vector<store::Contract> drafts =
      store::DraftContractsLostHold(ctx, tx, scope, kExpiryBatch, now);
  for (store::Contract& c : drafts) {
    const Transition& row = FindContractTransition(c.status, kActionUpdate);
    std::vector<store::Allocation> holds;
    for (const store::Allocation& a : ContractAllocs(ctx, tx, scope, c.id)) {
      if (a.kind != "hold") continue;
      // Both forms count: holds an earlier step has already expired, and active ones whose time
      // has come. A hold that expires exactly at now is included.
      if (a.status == "expired" || (a.status == "active" && a.expires_at <= now)) {
        holds.push_back(a);
      }
    }
    std::vector<store::Allocation> ended = EndHoldsTx(ctx, tx, scope, holds);
    c.hold_lost = true;
    UpdateContractTx(ctx, tx, scope, c.version, c, now);
    json::Writer w;
    w.BeginObject();
    w.Key("fields").BeginArray().String("hold_lost").EndArray();
    w.Key("hold_lost").Bool(true);
    ExpiryIDs(w, "allocation_ids", ended);
    w.EndObject();
    WriteAudit(ctx, tx, scope, Who{}, "contract.update", "contract", c.id, w.Take());
    TransitionEmit e;
    e.row = &row;
    e.contract = &c;
    e.change = "updated";
    EmitTransition(ctx, tx, scope, e);
    // The second event goes out only when there are holds to name; the update event above goes out
    // for each draft.
    if (!ended.empty()) {
      TransitionEmit lost;
      lost.row = &LostHoldRow();
      lost.contract = &c;
      lost.expired = ended;
      EmitTransition(ctx, tx, scope, lost);
    }
  }
  return static_cast<int64_t>(drafts.size());
}

// Closes active contracts past their end. A signed successor decides the transition, the audit
// action and whether renewed_at is set. The pair is all handled, then those renewed: five ended
// contracts, two with a successor, give {5, 2}.
std::pair<int64_t, int64_t> Service::ExpireContractsTx(const Context& ctx, store::Runner& tx,
                                                       const store::MarinaScope& scope) const {
  calendar::Date today = Today(ctx, tx, scope);
  std::vector<store::Contract> ended =
      store::ActiveContractsEnded(ctx, tx, scope, kExpiryBatch, today);
  int64_t renewed = 0;
  for (store::Contract& c : ended) {
    std::optional<store::Contract> successor = store::SignedSuccessorOf(ctx, tx, scope, c.id);
    const Transition& row =
        FindContractTransition(c.status, successor ? kActionExpireRenewed : kActionExpire);
    Time now = Now();
    // Kept for the audit entry, because the next line overwrites the status.
    std::string from = c.status;
    c.status = std::string(row.to);
    if (successor) {
      c.renewed_at = now;
      ++renewed;
    }
    UpdateContractTx(ctx, tx, scope, c.version, c, now);
    json::Writer w;
    w.BeginObject();
    w.Key("from_status").String(from);
    w.Key("status").String(c.status);
    w.Key("ends_on").String(c.ends_on.String());
    if (successor) w.Key("successor_contract_id").String(successor->id);
    w.EndObject();
    WriteAudit(ctx, tx, scope, Who{}, successor ? "contract.renew" : "contract.expire", "contract",
               c.id, w.Take());
    TransitionEmit e;
    e.row = &row;
    e.contract = &c;
    e.change = "expired";
    if (successor) e.successor = successor->id;
    EmitTransition(ctx, tx, scope, e);
  }
  return {static_cast<int64_t>(ended.size()), renewed};
}

// Tacit renewals run first and outside the transaction below, so what they commit is there when
// ended contracts are handled and stays if the transaction fails. Without an occupancy service
// nothing runs and all counts are 0.
ExpiryResult Service::ExpireMarina(const Context& ctx, std::string_view marina_id) const {
  ExpiryResult out;
  if (d_.occupancy == nullptr) return out;
  store::MarinaScope scope = store::SystemMarinaScope(ctx, *d_.db, marina_id);
  ExpiryHooks* hooks = nullptr;
  {
    // Held just for the copy, so SetExpiryHooks does not wait for a whole marina's run.
    std::lock_guard lock(hooks_mu_);
    hooks = expiry_hooks_;
  }
  out.tacit = TacitRenewalsMarina(ctx, scope);
  if (hooks != nullptr) out.tacit += hooks->TacitRenewalsMarina(ctx, scope);
  d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
    // A retried attempt starts its counts again; the tacit renewals are already committed.
    int64_t tacit = out.tacit;
    out = ExpiryResult{};
    out.tacit = tacit;
    try {
      // Holds are expired before the drafts are examined, so FlagLostDraftsTx finds them with
      // status "expired".
      out.holds = static_cast<int64_t>(d_.occupancy->ExpireHoldsTx(cx, tx, scope, Now()).size());
    } catch (const Error& e) {
      throw errors::Wrap("expire holds", e);
    }
    out.transits = ExpireTransitsTx(cx, tx, scope);
    if (hooks != nullptr) out.quotes = hooks->ExpireQuotesTx(cx, tx, scope);
    out.drafts_lost = FlagLostDraftsTx(cx, tx, scope);
    auto [handled, renewed] = ExpireContractsTx(cx, tx, scope);
    out.contracts = handled;
    out.renewed = renewed;
  });
  return out;
}

// Handles the marinas one by one. A marina that throws is logged and adds nothing to the totals;
// its error is joined with the others in run.err, which stays unset when all succeed.
ExpiryRun Service::RunExpiryCount(const Context& ctx) const {
  ExpiryRun run;
  if (d_.occupancy == nullptr) return run;
  std::vector<std::string> marinas = store::MarinaIDsForJobs(ctx, *d_.db);
  std::vector<Error> failed;
  for (const std::string& id : marinas) {
    try {
      run.totals += ExpireMarina(ctx, id);
    } catch (const Error& e) {
      d_.log.Error("contracts expiry failed", {{"marina_id", id}, {"err", e.what()}});
      failed.push_back(e);
    }
  }
  if (!failed.empty()) run.err = errors::Join("contracts expiry", std::move(failed));
  return run;
}

// For callers that need no counts: the joined error is thrown only after every marina has had its
// turn.
void Service::RunExpiry(const Context& ctx) const {
  ExpiryRun run = RunExpiryCount(ctx);
  if (run.err) throw *run.err;
}

}  // namespace vorlo::contract
