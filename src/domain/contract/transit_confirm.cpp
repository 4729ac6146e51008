// The confirmation of a transit (desk, manual confirmation at creation, payments and booking
// channels) and the arrival step that moves a confirmed transit whose vessel is in port.
#include <fmt/format.h>

#include "base/json.h"
#include "base/utf8.h"
#include "domain/auth/errors.h"
#include "domain/auth/principal.h"
#include "domain/contract/errors.h"
#include "domain/contract/service.h"
#include "domain/contract/transit_table.h"
#include "domain/occupancy/service.h"
#include "store/db/errors.h"
#include "store/presences.h"

namespace vorlo::contract {

namespace {

// Confirms a transit and, when its vessel already lies on one of its allocations, moves it on to
// arrival at once. ConfirmTransit is the desk's entry: it authorizes, checks the reference, locks
// the contract and calls ConfirmTx, which other callers use inside their own transactions.
// ConfirmTx and ArriveTx change the same contract by reference, so the arrival transition starts
// from the status the confirmation has just written. Each of them stores the contract before it
// writes the audit entry and emits the event.
void ConfirmIDs(json::Writer& w, std::string_view key, const std::vector<std::string>& ids) {
  w.Key(key).BeginArray();
  for (const std::string& id : ids) w.String(id);
  w.EndArray();
}

}  // namespace

// `expected` is passed to the lock along with the kind "transit", before anything is changed. The
// detail returned is read after the transaction, so it includes an arrival that followed directly.
Detail Service::ConfirmTransit(const Context& ctx, const auth::Principal* p,
                               std::string_view marina_id, std::string_view contract_id,
                               int64_t expected, std::string reference,
                               bool pay_at_departure) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, p, marina_id, auth::Permission::kTransitsDesk);
  if (d_.occupancy == nullptr) throw Error("contract: occupancy service not wired");
  // Trimmed before it is measured, so the limit applies to the text that gets stored.
  reference = std::string(TrimSpace(reference));
  if (CountRunes(reference) > kMaxConfirmationRef) {
    throw auth::MakeValidationError("reference", "too_long");
  }
  d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
    store::Contract c = LockContract(cx, tx, scope, expected, contract_id, "transit");
    Who who;
    if (p != nullptr) who.principal = *p;
    ConfirmTx(cx, tx, scope, who, c, "manual", reference, pay_at_departure);
  });
  return ReadDetail(ctx, *d_.db, scope, p, contract_id);
}

// Needs a contract loaded in the caller's transaction. The refusals for status, customer and
// source come before the first write.
void Service::ConfirmTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                        const Who& who, store::Contract& c, std::string_view source,
                        std::string_view reference, bool pay_at_departure) const {
  Action action = kActionConfirm;
  // An expired transit can be confirmed only by a payment provider and only on the "online"
  // channel. A desk confirmation of the same transit gets a transition error instead.
  if (c.status == kTransitExpired) {
    if (source != "provider" || c.channel != "online") {
      throw MakeTransitionError(c.status, std::string(kActionConfirmLate));
    }
    action = kActionConfirmLate;
  }
  const Transition& row = FindTransitTransition(c.status, action);
  if (c.customer_id.empty()) throw Error(kErrCustomerRequired);
  // "channel" is accepted only for transits whose channel is "external"; "manual" and "provider"
  // have no such tie. An unknown source is a caller's mistake and gets a plain error.
  if (source == "channel") {
    if (c.channel != "external") {
      throw Error("contract: channel confirmation of a non-channel transit");
    }
  } else if (source != "manual" && source != "provider") {
    throw Error("contract: unknown confirmation source");
  }

  // The nights given back when an online transit expired are claimed again before they are
  // allocated again.
  if (action == kActionConfirmLate) ReclaimQuotaTx(ctx, tx, scope, c);
  Time now = Now();
  std::vector<store::Allocation> allocs = ContractAllocs(ctx, tx, scope, c.id);
  // Done while the contract still has its old status. The result separates the ids of converted
  // allocations from the allocations made anew, and only the new ones are announced by
  // EmitAllocated below.
  Reallocated re = ConvertOrReallocate(ctx, tx, scope, who, now, c, allocs, "transit");

  // Copied before the status is overwritten, since the audit entry needs both.
  const std::string from = c.status;
  c.status = std::string(row.to);
  c.confirmed_at = now;
  // Only a principal of kind "user" is recorded by id; without a principal, or with another kind,
  // the field is emptied.
  c.confirmed_by_user_id =
      who.principal && who.principal->kind == "user" ? who.principal->user_id : "";
  c.confirmation_source = std::string(source);
  c.confirmation_ref = std::string(reference);
  c.pay_at_departure = pay_at_departure;
  UpdateContractTx(ctx, tx, scope, c.version, c, now);

  std::vector<std::string> reallocated;
  for (const store::Allocation& a : re.allocations) reallocated.push_back(a.id);
  json::Writer w;
  w.BeginObject();
  w.Key("from_status").String(from);
  w.Key("status").String(c.status);
  w.Key("confirmation_source").String(c.confirmation_source);
  w.Key("pay_at_departure").Bool(c.pay_at_departure);
  ConfirmIDs(w, "converted", re.converted);
  ConfirmIDs(w, "reallocated", reallocated);
  w.EndObject();
  WriteAudit(ctx, tx, scope, who, "transit.confirm", "transit", c.id, w.Take());
  TransitionEmit e;
  e.row = &row;
  e.contract = &c;
  EmitTransition(ctx, tx, scope, e);
  EmitAllocated(ctx, tx, scope, re.allocations, c.id);
  TransitConfirmedTx(ctx, tx, scope, who, c);
  // Desk and "api" transits skip both the inquiry update and the hooks. Hooks() may return null,
  // in which case only the inquiry is updated.
  if (c.channel == "online" || c.channel == "external") {
    OnlineInquiryTx(ctx, tx, scope, c, "booked");
    if (OnlineHooks* hooks = Hooks()) hooks->OnOnlineConfirmedTx(ctx, tx, scope, c);
  }

  store::VesselPresence vp;
  try {
    vp = store::GetVesselPresence(ctx, tx, scope, c.vessel_id);
  } catch (const Error& err) {
    // Having no presence record is normal for a vessel not yet seen: the transit stays confirmed,
    // and returning here keeps all the work above.
    if (errors::Is(err, store::kErrNotFound)) return;
    throw;
  }
  if (vp.state != "in_port" || vp.allocation_id.empty()) return;
  // Both lists are searched: `allocs` was read before the conversion, `re.allocations` holds the
  // replacements. A vessel lying on old allocation A still counts when the confirmation has just
  // made B. A vessel in port on another contract's allocation does not trigger the arrival.
  bool ours = false;
  for (const store::Allocation& a : allocs) ours = ours || a.id == vp.allocation_id;
  for (const store::Allocation& a : re.allocations) ours = ours || a.id == vp.allocation_id;
  if (ours) ArriveTx(ctx, tx, scope, who, c);
}

// The caller's contract is updated too, so its status after the call is the arrived one. The
// transition is looked up from the current status, so the confirmation must be set on `c` before
// this runs.
void Service::ArriveTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                       const Who& who, store::Contract& c) const {
  const Transition& row = FindTransitTransition(c.status, kActionArrive);
  const std::string from = c.status;
  c.status = std::string(row.to);
  UpdateContractTx(ctx, tx, scope, c.version, c, Now());
  json::Writer w;
  w.BeginObject();
  w.Key("from_status").String(from);
  w.Key("status").String(c.status);
  w.EndObject();
  WriteAudit(ctx, tx, scope, who, "transit.arrive", "transit", c.id, w.Take());
  TransitionEmit e;
  e.row = &row;
  e.contract = &c;
  EmitTransition(ctx, tx, scope, e);
}

}  // namespace vorlo::contract
