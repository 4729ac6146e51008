// The life cycle of a contract after its creation: activation on paper and the activation step
// every way of activating ends in, cancellation before activation, suspension and resumption by
// hand, and early termination with its amount.
#include <fmt/format.h>

#include "base/json.h"
#include "base/utf8.h"
#include "domain/auth/errors.h"
#include "domain/contract/errors.h"
#include "domain/contract/policy.h"
#include "domain/contract/service.h"
#include "domain/event/outbox.h"
#include "domain/event/payloads.h"
#include "domain/occupancy/service.h"
#include "domain/signature/service.h"
#include "money/cents.h"
#include "store/contracts.h"
#include "store/db/errors.h"
#include "store/files.h"
#include "store/installments.h"

namespace vorlo::contract {

namespace {

// Counted in code points of the trimmed text, not in bytes: 500 two-byte letters pass although
// they take 1000 bytes.
constexpr size_t kMaxLifecycleReason = 500;

// An empty list is still written, as [], so a reader of the audit diff finds the key whether or
// not anything was touched.
void LifecycleIDs(json::Writer& w, std::string_view key, const std::vector<std::string>& ids) {
  w.Key(key).BeginArray();
  for (const std::string& id : ids) w.String(id);
  w.EndArray();
}

// The public methods call this before they open a transaction, so a service set up without
// occupancy fails before a contract is locked or changed.
void RequireLedger(const Deps& d) {
  if (d.occupancy == nullptr) throw Error("contract: occupancy service not wired");
}

// A null principal is allowed and leaves the default Who. Otherwise the principal is copied, so
// the result does not depend on how long p lives.
Who LifecycleWho(const auth::Principal* p) {
  Who who;
  if (p != nullptr) who.principal = *p;
  return who;
}

}  // namespace

// Returns penalty minus refund in cents, so a positive result is owed by the customer and a
// negative one goes back to them. With total 120000, 60000 paid, 100 of 365 days left, "pro_rata"
// and a penalty of 1000, the refund is 60000 × 100 / 365 = 16438, the penalty 3288, and the result
// -13150.
int64_t TerminationAmount(int64_t total, int64_t paid, int64_t contract_days,
                          int64_t remaining_days, std::string_view refund, int64_t penalty_bp) {
  // Without a term or without days left there is nothing to settle. The check also keeps a zero
  // divisor away from the divisions below.
  if (contract_days <= 0 || remaining_days <= 0) return 0;
  // Caps the share at the whole term, so no more than the paid sum can go back: 400 of 365 days is
  // treated as 365 of 365.
  if (remaining_days > contract_days) remaining_days = contract_days;
  int64_t back = 0;
  if (refund == "pro_rata" && paid > 0) {
    // Halves round to the even cent: 3 cents over 1 of 2 days give 2, 1 cent gives 0. With any
    // other refund value back stays 0.
    back = money::Cents(paid).MulRat(remaining_days, contract_days).value();
  }
  int64_t penalty = 0;
  if (penalty_bp > 0 && total > 0) {
    // The penalty is taken on the contract's total, whatever has been paid, and is rounded twice:
    // 120000 × 100 / 365 becomes 32877, and 1000 ten-thousandths of that become 3288. Rounding
    // once at the end could differ by a cent.
    money::Cents share = money::Cents(total).MulRat(remaining_days, contract_days);
    penalty = share.MulRat(penalty_bp, 10000).value();
  }
  return penalty - back;
}

// --- Activation.

Detail Service::ActivateContract(const Context& ctx, const auth::Principal* p,
                                 std::string_view marina_id, int64_t expected,
                                 std::string_view contract_id) const {
  // An empty file id stands for "no scan handed in"; ActivatePaperTx decides whether the marina
  // accepts that.
  return ActivateContractWith(ctx, p, marina_id, expected, contract_id, "");
}

// Permission and wiring are checked before the transaction. The lock and all writes happen inside
// it, so a throw at any step undoes status, allocations, instalment and events together. The
// detail is read only after the commit.
Detail Service::ActivateContractWith(const Context& ctx, const auth::Principal* p,
                                     std::string_view marina_id, int64_t expected,
                                     std::string_view contract_id,
                                     std::string_view scan_file_id) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, p, marina_id, auth::Permission::kContractsWrite);
  RequireLedger(d_);
  // Lives outside the lambda because the handler below needs it once the transaction is over. It
  // is still empty if locking the contract was what failed.
  std::string vessel_id;
  try {
    d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
      store::Contract c = LockContract(cx, tx, scope, expected, contract_id, "mooring");
      vessel_id = c.vessel_id;
      ActivatePaperTx(cx, tx, scope, LifecycleWho(p), c, scan_file_id);
    });
  } catch (const Error& err) {
    // Each Error from the transaction takes this way, a refused transition as well, so callers
    // must still be able to find the original kind in what is thrown here.
    throw WithAlternatives(ctx, p, marina_id, vessel_id, err);
  }
  return ReadDetail(ctx, *d_.db, scope, p, contract_id);
}

// Does what only paper activation needs: checks the scan, withdraws an open signature request and
// marks the signature. It expects c to be locked in tx and changes it in place; ActivateTx does
// the saving.
void Service::ActivatePaperTx(const Context& ctx, store::Runner& tx,
                              const store::MarinaScope& scope, const Who& who, store::Contract& c,
                              std::string_view scan_file_id) const {
  // Looked up first, so a contract in the wrong status is refused as such before the scan is
  // considered.
  const Transition& row = FindContractTransition(c.status, kActionActivate);
  store::ContractSettings settings = SettingsTx(ctx, tx, scope);
  if (!scan_file_id.empty()) {
    try {
      // The row itself is not used. The read only proves that the file can be found for this
      // marina, and a failure is turned into an error on the field the user filled in.
      store::GetStoredFile(ctx, tx, scope, scan_file_id);
    } catch (const Error&) {
      auth::ValidationError v;
      v.Add("paper_scan_file_id", "invalid");
      v.ThrowIfAny();
    }
  } else if (settings.stored && settings.require_paper_scan) {
    // Both conditions count: a marina that has never saved its settings is not asked for a scan,
    // whatever the default of the flag.
    throw Error(kErrPaperScanRequired);
  }
  std::string cancelled_request;
  // A request still open with the customer must not remain signable next to a paper signature. Its
  // id goes into the audit only when it is cancelled here; for a draft the field is empty.
  if (c.status == kStatusAwaitingSignature && d_.signatures != nullptr) {
    d_.signatures->CancelTx(ctx, tx, scope, "contract", c.id);
    cancelled_request = c.signature_request_id;
  }
  // Set before ActivateTx, because its single update is what writes these fields to the database.
  c.signed_on_paper = true;
  c.signed_at = Now();
  ActivateTx(ctx, tx, scope, who, c, row, "contract.activate",
             {{"paper_scan_file_id", std::string(scan_file_id)},
              {"cancelled_signature_request_id", cancelled_request}},
             "");
}

// Runs inside the caller's transaction and relies on the caller for the lock and for a row that
// fits c's present status: the target status is taken from row without another check. The entries
// of diff come first in the audit object, ahead of the fields added here.
void Service::ActivateTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                         const Who& who, store::Contract& c, const Transition& row,
                         std::string_view audit_action, const AuditFields& diff,
                         std::string_view driver) const {
  RequireLedger(d_);
  Time now = Now();
  // Kept before the status is overwritten, since the audit names both the old and the new one.
  std::string from = c.status;
  // Comes before the contract is changed, so an error over the nights leaves c's status as it was.
  // The result keeps apart the allocations converted under their old id and those newly made.
  Reallocated re = ConvertOrReallocate(ctx, tx, scope, who, now, c,
                                       ContractAllocs(ctx, tx, scope, c.id), "contract");
  c.status = std::string(row.to);
  c.activated_at = now;
  // With the nights settled just above, an earlier loss of the hold no longer applies.
  c.hold_lost = false;
  // The version read under the lock goes in as the expected one.
  UpdateContractTx(ctx, tx, scope, c.version, c, now);
  std::optional<store::Installment> issued = IssueFirstTx(ctx, tx, scope, who, c);

  std::vector<std::string> reallocated;
  for (const store::Allocation& a : re.allocations) reallocated.push_back(a.id);
  json::Writer w;
  w.BeginObject();
  for (const auto& [key, value] : diff) w.Key(key).String(value);
  w.Key("from_status").String(from);
  w.Key("status").String(c.status);
  LifecycleIDs(w, "converted", re.converted);
  LifecycleIDs(w, "reallocated", reallocated);
  // When no instalment was issued the key is left out altogether, not written as an empty string.
  if (issued) w.Key("issued_installment_id").String(issued->id);
  w.EndObject();
  WriteAudit(ctx, tx, scope, who, audit_action, "contract", c.id, w.Take());

  TransitionEmit e;
  // The emit carries pointers to row and c, not copies, so both must live until EmitTransition
  // returns and c must already hold its new status.
  e.row = &row;
  e.contract = &c;
  e.driver = std::string(driver);
  EmitTransition(ctx, tx, scope, e);
  // Only newly made allocations are passed on here; the converted ones appear in the audit alone.
  EmitAllocated(ctx, tx, scope, re.allocations, c.id);
  OnSuccessorActivatedTx(ctx, tx, scope, who, c, issued ? &*issued : nullptr);
  if (d_.successors != nullptr) {
    // The collaborator's hook takes a store::Tx while this method is given the more general
    // Runner, so it is called only when the runner really is a transaction.
    if (auto* t = dynamic_cast<store::Tx*>(&tx)) {
      d_.successors->OnSuccessorActivatedTx(ctx, *t, scope, who, c);
    }
  }

  Mail m;
  m.template_name = "contract_activated";
  m.customer_id = c.customer_id;
  // Made of the contract's id and a fixed word, without a date, so the activation mail of a
  // contract has the same key whenever it is queued.
  m.dedupe_key = "contract:" + c.id + ":activated";
  m.values = {{"contract_code", ContractCode(CodeKind(c.kind), c.year, c.number)},
              {"starts_on", c.starts_on.String()},
              {"ends_on", c.ends_on.String()}};
  m.source_type = "contract";
  m.source_id = c.id;
  try {
    QueueMailTx(ctx, tx, scope, std::move(m));
  } catch (const Error& err) {
    // A customer without an email address does not stop the activation. Any other error is passed
    // on and takes the whole transaction with it.
    if (!errors::Is(err, kErrCustomerEmailMissing)) throw;
  }
}

// --- Cancellation.

Detail Service::CancelContract(const Context& ctx, const auth::Principal* p,
                               std::string_view marina_id, int64_t expected,
                               std::string_view contract_id, std::string_view reason) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, p, marina_id, auth::Permission::kContractsWrite);
  RequireLedger(d_);
  // The reason is optional here, unlike in suspension and termination, so only its length is
  // checked, and that before any lock is taken.
  std::string trimmed(TrimSpace(reason));
  if (CountRunes(trimmed) > kMaxLifecycleReason) {
    auth::ValidationError v;
    v.Add("reason", "too_long");
    v.ThrowIfAny();
  }
  d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
    store::Contract c = LockContract(cx, tx, scope, expected, contract_id, "mooring");
    const Transition& row = FindContractTransition(c.status, kActionCancel);
    CancelContractTx(cx, tx, scope, LifecycleWho(p), c, row, trimmed);
  });
  return ReadDetail(ctx, *d_.db, scope, p, contract_id);
}

// Expects c locked and row found for its present status. Nights and plan are released first, then
// the contract is saved, then audit and events are written; those interested in the freed contract
// are told last, when the transaction already shows its final state.
void Service::CancelContractTx(const Context& ctx, store::Runner& tx,
                               const store::MarinaScope& scope, const Who& who,
                               store::Contract& c, const Transition& row,
                               std::string_view reason) const {
  std::vector<store::Allocation> allocs = ContractAllocs(ctx, tx, scope, c.id);
  if (c.status == kStatusAwaitingSignature && d_.signatures != nullptr) {
    d_.signatures->CancelTx(ctx, tx, scope, "contract", c.id);
  }
  std::vector<std::string> released;
  // Picked from the list as it was read before the cancellation, so the audit names the
  // allocations that were active until now and not those already closed.
  for (const store::Allocation& a : allocs) {
    if (a.status == "active") released.push_back(a.id);
  }
  CancelAllocs(ctx, tx, scope, allocs, "cancelled", "cancel");
  std::vector<std::string> cancelled = CancelPlanTx(ctx, tx, scope, c, true);
  std::string from = c.status;
  Time now = Now();
  c.status = std::string(row.to);
  c.cancelled_at = now;
  c.cancel_reason = std::string(reason);
  UpdateContractTx(ctx, tx, scope, c.version, c, now);
  json::Writer w;
  w.BeginObject();
  w.Key("from_status").String(from);
  w.Key("status").String(c.status);
  LifecycleIDs(w, "allocation_ids", released);
  LifecycleIDs(w, "installment_ids", cancelled);
  w.EndObject();
  WriteAudit(ctx, tx, scope, who, "contract.cancel", "contract", c.id, w.Take());
  TransitionEmit e;
  e.row = &row;
  e.contract = &c;
  e.change = "cancelled";
  EmitTransition(ctx, tx, scope, e);
  OnContractFreedTx(ctx, tx, scope, c);
  if (d_.successors != nullptr) {
    if (auto* t = dynamic_cast<store::Tx*>(&tx)) {
      d_.successors->OnContractFreedTx(ctx, *t, scope, who, c);
    }
  }
}

// --- Suspension and resumption.

Detail Service::SimpleTransition(const Context& ctx, const auth::Principal* p,
                                 std::string_view marina_id, int64_t expected,
                                 std::string_view contract_id, Action action,
                                 std::string_view audit_action, std::string_view change,
                                 const std::function<void(store::Contract&, Time)>& apply) const {
  // Serves changes that concern the contract row alone and touch neither nights nor instalments,
  // which is why RequireLedger is not called.
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, p, marina_id, auth::Permission::kContractsWrite);
  d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
    store::Contract c = LockContract(cx, tx, scope, expected, contract_id, "mooring");
    const Transition& row = FindContractTransition(c.status, action);
    Time now = Now();
    // Runs after the status check, so a wrong status is reported before a bad reason, and before
    // the save, so an error thrown here leaves nothing written. The status is not for apply to
    // set: it is overwritten from row below.
    apply(c, now);
    std::string from = c.status;
    c.status = std::string(row.to);
    UpdateContractTx(cx, tx, scope, c.version, c, now);
    json::Writer w;
    w.BeginObject();
    w.Key("from_status").String(from);
    w.Key("status").String(c.status);
    w.EndObject();
    WriteAudit(cx, tx, scope, LifecycleWho(p), audit_action, "contract", c.id, w.Take());
    TransitionEmit e;
    e.row = &row;
    e.contract = &c;
    e.change = std::string(change);
    EmitTransition(cx, tx, scope, e);
  });
  return ReadDetail(ctx, *d_.db, scope, p, contract_id);
}

// The reason is trimmed here but judged in the callback, which runs under the lock. Checking it up
// front would turn the answer for a draft with an empty reason from a refused transition into a
// missing field.
Detail Service::SuspendContract(const Context& ctx, const auth::Principal* p,
                                std::string_view marina_id, int64_t expected,
                                std::string_view contract_id, std::string_view reason) const {
  std::string trimmed(TrimSpace(reason));
  return SimpleTransition(ctx, p, marina_id, expected, contract_id, kActionSuspend,
                          "contract.suspend", "suspended", [&](store::Contract& c, Time now) {
                            auth::ValidationError v;
                            if (trimmed.empty()) v.Add("reason", "required");
                            if (CountRunes(trimmed) > kMaxLifecycleReason) {
                              v.Add("reason", "too_long");
                            }
                            v.ThrowIfAny();
                            c.suspended_at = now;
                            c.suspend_reason = trimmed;
                          });
}

Detail Service::ResumeContract(const Context& ctx, const auth::Principal* p,
                               std::string_view marina_id, int64_t expected,
                               std::string_view contract_id) const {
  return SimpleTransition(ctx, p, marina_id, expected, contract_id, kActionResume,
                          "contract.resume", "resumed", [](store::Contract& c, Time) {
                            // Time and reason are cleared together, so an active contract shows no
                            // trace of its last suspension.
                            c.suspended_at = Time{};
                            c.suspend_reason.clear();
                          });
}

// --- Termination.

int64_t Service::TerminationAmountTx(const Context& ctx, store::Runner& tx,
                                     const store::MarinaScope& scope, const store::Contract& c,
                                     calendar::Date effective_on) const {
  // The refund rule and the penalty come from the policy stored on the contract taken together
  // with the marina's settings, not from the settings alone.
  store::ContractSettings settings = SettingsTx(ctx, tx, scope);
  Policy policy = DecodePolicy(c.policy.bytes());
  CancellationPolicy clause = Effective(policy, &settings).cancellation;
  int64_t paid = 0;
  for (const store::Installment& i : store::InstallmentsOfContracts(ctx, tx, scope, true, {c.id})) {
    // An instalment issued but not yet paid has brought in no money, so it adds nothing to a
    // refund.
    if (i.status != "paid") continue;
    // The sum is checked because a signed overflow is undefined in C++; a wrong total would
    // otherwise flow into the stored amount.
    if (__builtin_add_overflow(paid, i.amount_cents, &paid)) {
      throw Error(fmt::format("contract: paid sum overflows on contract {}", c.id));
    }
  }
  // Both spans run to ends_on, the day after the last night: 2025-07-01 to 2026-07-01 is 365 days,
  // and ending on 2026-01-01 leaves 181.
  return TerminationAmount(c.total_cents, paid, c.starts_on.DaysUntil(c.ends_on),
                           effective_on.DaysUntil(c.ends_on), clause.refund, clause.penalty_bp);
}

// effective_on is the first day the contract no longer covers: the nights before it stay, those
// from it onwards are given up. Allocations, amount, plan and contract change in one transaction.
Detail Service::TerminateContract(const Context& ctx, const auth::Principal* p,
                                  std::string_view marina_id, int64_t expected,
                                  std::string_view contract_id, calendar::Date effective_on,
                                  std::string_view reason) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, p, marina_id, auth::Permission::kContractsWrite);
  RequireLedger(d_);
  std::string trimmed(TrimSpace(reason));
  {
    // Collects the faults that can be seen without the contract and reports them in one go;
    // whether the day lies in the term has to wait for the lock.
    auth::ValidationError v;
    if (trimmed.empty()) v.Add("reason", "required");
    if (CountRunes(trimmed) > kMaxLifecycleReason) v.Add("reason", "too_long");
    if (effective_on.IsZero()) v.Add("effective_on", "required");
    v.ThrowIfAny();
  }
  Who who = LifecycleWho(p);
  d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
    store::Contract c = LockContract(cx, tx, scope, expected, contract_id, "mooring");
    const Transition& row = FindContractTransition(c.status, kActionTerminate);
    // Accepts starts_on up to the day before ends_on. The first day is allowed and gives up the
    // whole term; on ends_on there would be no night left to free.
    if (effective_on < c.starts_on || !(effective_on < c.ends_on)) {
      auth::ValidationError v;
      v.Add("effective_on", "outside_contract");
      v.ThrowIfAny();
    }
    std::vector<std::string> alloc_ids;
    for (const store::Allocation& a : ContractAllocs(cx, tx, scope, c.id)) {
      // last_night is inclusive, so an allocation whose last night is 2025-12-31 is over by
      // 2026-01-01 and is left as it is.
      if (a.status != "active" || a.last_night < effective_on) continue;
      // An allocation already begun is cut so that its last night is the day before effective_on.
      // One that starts on that day or later has no night to keep and is cancelled whole.
      if (a.first_night < effective_on) {
        d_.occupancy->TruncateTx(cx, tx, scope, a.id, effective_on);
      } else {
        d_.occupancy->CancelTx(cx, tx, scope, a.id, "cancelled");
      }
      alloc_ids.push_back(a.id);
      event::OccupancyReleasedData d;
      d.allocation_ids = {a.id};
      d.resource_ids = {a.resource_id};
      d.map_id = a.map_id;
      // Announces only the freed nights. a still holds the dates from before the cut, so
      // 2025-07-01 to 2026-06-30 ended on 2026-01-01 gives 2026-01-01 to 2026-06-30.
      d.from = a.first_night < effective_on ? effective_on : a.first_night;
      d.to = a.last_night;
      d_.outbox->Write(cx, tx, scope, "occupancy.released", d);
    }
    Time now = Now();
    std::vector<std::string> release_ids =
        store::CloseReleasesFrom(cx, tx, scope, c.id, effective_on, now);
    // Worked out from the instalments as they stand before the plan is cancelled.
    int64_t amount = TerminationAmountTx(cx, tx, scope, c, effective_on);
    std::vector<std::string> cancelled = CancelPlanTx(cx, tx, scope, c, false);
    std::string from = c.status;
    c.status = std::string(row.to);
    c.terminated_on = effective_on;
    c.terminate_reason = trimmed;
    c.termination_amount_cents = amount;
    UpdateContractTx(cx, tx, scope, c.version, c, now);
    json::Writer w;
    w.BeginObject();
    w.Key("from_status").String(from);
    w.Key("status").String(c.status);
    w.Key("effective_on").String(effective_on.String());
    LifecycleIDs(w, "allocation_ids", alloc_ids);
    LifecycleIDs(w, "release_ids", release_ids);
    w.Key("termination_amount_cents").Int(amount);
    LifecycleIDs(w, "installment_ids", cancelled);
    w.EndObject();
    WriteAudit(cx, tx, scope, who, "contract.terminate", "contract", c.id, w.Take());
    TransitionEmit e;
    e.row = &row;
    e.contract = &c;
    EmitTransition(cx, tx, scope, e);
    ClosedTx(cx, tx, scope, who, c, "terminated");
    OnContractFreedTx(cx, tx, scope, c);
    // tx is a store::Tx here, so the hook needs no cast as it does in CancelContractTx.
    if (d_.successors != nullptr) d_.successors->OnContractFreedTx(cx, tx, scope, who, c);
  });
  return ReadDetail(ctx, *d_.db, scope, p, contract_id);
}

}  // namespace vorlo::contract
