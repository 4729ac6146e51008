/*
 * Carries the shared steps that contract operations run inside their own transaction: display
 * codes, error translation, the marina's day, audit entries, billing hooks and outbox events. The
 * constructor settles which mailer is used; after that these methods only read the wired
 * collaborators. EmitTransition is the centre: it walks the event names of a transition row and
 * builds each payload from the records the caller passes in, so those records must already carry
 * their new values. Nothing here commits, and a thrown error leaves the rollback to the caller.
 */
#include "domain/contract/service.h"

#include <fmt/format.h>

#include <algorithm>

#include "clock/clock.h"
#include "domain/audit/audit.h"
#include "domain/auth/errors.h"
#include "domain/contract/errors.h"
#include "domain/event/outbox.h"
#include "domain/event/payloads.h"
#include "domain/notify/service.h"
#include "domain/occupancy/errors.h"
#include "domain/occupancy/service.h"
#include "store/db/errors.h"
#include "store/deadlines.h"

namespace vorlo::contract {

namespace {

// A text shorter than the prefix is no match: substr stops at its end and the comparison then
// fails.
bool SvcStartsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// Writes the lapsed holds as one event; nothing when there are none.
void SvcEmitHoldExpired(const Context& ctx, store::Runner& tx, const event::Outbox& outbox,
                        const store::MarinaScope& scope, const TransitionEmit& e) {
  // Besides avoiding an empty event, this guards the front() calls below.
  if (e.expired.empty()) return;
  event::OccupancyHoldExpiredData data;
  // The event has room for one map, so the first hold's map stands for the whole group.
  data.map_id = e.expired.front().map_id;
  data.from = e.expired.front().first_night;
  data.to = e.expired.front().last_night;
  for (const store::Allocation& a : e.expired) {
    data.allocation_ids.push_back(a.id);
    data.resource_ids.push_back(a.resource_id);
    // Widens the range to span every hold: nights 3 to 5 and 1 to 4 give 1 to 5. The span can
    // include nights that no single hold covers, so readers needing exact nights must go by the
    // allocation ids.
    data.from = std::min(data.from, a.first_night);
    data.to = std::max(data.to, a.last_night);
  }
  if (e.contract != nullptr) data.contract_id = e.contract->id;
  if (e.quote != nullptr) data.quote_id = e.quote->id;
  outbox.Write(ctx, tx, scope, "occupancy.hold_expired", data);
}

[[noreturn]] void SvcMissing(std::string_view what, std::string_view type) {
  throw Error(fmt::format("contract: {} missing for event {}", what, type));
}

inline constexpr ContextKey<std::string> kGivingBackKey{"contract_giving_back"};

}  // namespace

Context GivingBack(const Context& ctx, std::string contract_id) {
  return ctx.WithValue(kGivingBackKey, std::move(contract_id));
}

// Compares the id and not just the presence of the mark, so another contract closed or repriced
// under the same context is not taken for the one being given back.
bool GivenBackByCaller(const Context& ctx, std::string_view contract_id) {
  const std::string* id = ctx.Value(kGivingBackKey);
  return id != nullptr && *id == contract_id;
}

// For the three kinds named here the result is a view of the caller's own text, which must outlive
// it; the fallback is a literal.
std::string_view CodeKind(std::string_view contract_kind) {
  if (contract_kind == "charter" || contract_kind == "storage" || contract_kind == "transit") {
    return contract_kind;
  }
  return "mooring";
}

// Four digits are a minimum width, not a limit: transit, 2025, 7 gives TRN-2025-0007, while number
// 12345 is printed whole. CodeKind never yields "quote", so a quote's code needs that kind passed
// directly.
std::string ContractCode(std::string_view kind, int64_t year, int64_t number) {
  std::string_view prefix = kind == "mooring"   ? "ORM"
                            : kind == "transit" ? "TRN"
                            : kind == "quote"   ? "PRV"
                            : kind == "charter" ? "CHR"
                            : kind == "storage" ? "RIM"
                                                : "CTR";
  return fmt::format("{}-{:04d}-{:04d}", prefix, year, number);
}

// The two matched errors are replaced by fresh ones, so any context wrapped around the store's
// error is dropped; others keep theirs.
Error VersionErr(const Error& err) {
  if (errors::Is(err, store::kErrVersionMismatch)) return Error(kErrVersionMismatch);
  if (errors::Is(err, store::kErrNotFound)) return Error(auth::kErrNotFound);
  return err;
}

std::string NotifyMailer::QueueCustomerMailTx(const Context& ctx, store::Runner& tx,
                                              const store::MarinaScope& scope, const Mail& mail) {
  notify::Mail m;
  m.template_name = mail.template_name;
  // The mail service call takes no scope, so the marina has to travel inside the message.
  m.marina_id = scope.ID();
  m.customer_id = mail.customer_id;
  m.to = mail.to;
  m.locale = mail.locale;
  m.dedupe_key = mail.dedupe_key;
  m.source_type = mail.source_type;
  m.source_id = mail.source_id;
  m.values = mail.values;
  for (const std::string& id : mail.document_ids) m.attachments.push_back({id, ""});
  return n_.QueueMailTx(ctx, tx, m).first;
}

// The body reads d_ and not deps, which has been moved from by then. With neither a mailer nor a
// mail service, mailer_ stays null.
Service::Service(Deps deps) : d_(std::move(deps)) {
  if (d_.mailer != nullptr) {
    mailer_ = d_.mailer;
  } else if (d_.notify != nullptr) {
    // The service owns this adapter because mailer_ is only a plain pointer to it.
    notify_mailer_ = std::make_unique<NotifyMailer>(*d_.notify);
    mailer_ = notify_mailer_.get();
  }
}

// Like the three hook wrappers after it, this catches nothing: an error from billing reaches the
// caller, so the contract change and its ledger effect fail together.
void Service::RepricedTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                         const Who& who, const store::Contract& c, std::string_view reason) const {
  if (d_.billing != nullptr) {
    d_.billing->OnContractRepricedTx(ctx, tx, scope, who.AuditActor(), c, reason);
  }
}

void Service::ClosedTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                       const Who& who, const store::Contract& c, std::string_view change) const {
  if (d_.billing != nullptr) d_.billing->OnContractClosedTx(ctx, tx, scope, who.AuditActor(), c, change);
}

void Service::InstallmentIssuedTx(const Context& ctx, store::Runner& tx,
                                  const store::MarinaScope& scope, const Who& who,
                                  const store::Contract& c, const store::Installment& i) const {
  if (d_.billing != nullptr) {
    d_.billing->OnInstallmentIssuedTx(ctx, tx, scope, who.AuditActor(), c, i);
  }
}

void Service::TransitConfirmedTx(const Context& ctx, store::Runner& tx,
                                 const store::MarinaScope& scope, const Who& who,
                                 const store::Contract& c) const {
  if (d_.billing != nullptr) d_.billing->OnTransitConfirmedTx(ctx, tx, scope, who.AuditActor(), c);
}

Time Service::Now() const { return store::UTC(d_.clock->Now()); }

std::shared_ptr<const calendar::Location> Service::Location(const Context& ctx,
                                                            store::Runner& runner,
                                                            const store::MarinaScope& scope) const {
  try {
    return calendar::LoadLocation(store::MarinaTimezone(ctx, runner, scope));
  } catch (const Error&) {
    return nullptr;
  }
}

calendar::Date Service::Today(const Context& ctx, store::Runner& runner,
                              const store::MarinaScope& scope) const {
  // The local keeps the zone alive while its raw pointer is in use; a null pointer makes the day a
  // UTC one.
  auto zone = Location(ctx, runner, scope);
  return calendar::In(Now(), zone.get());
}

void Service::AuthorizeOverride(const Context& ctx, const auth::Principal* p,
                                std::string_view marina_id, const FitOverrideInput* input) const {
  // No input means no override was asked for, so no permission is needed.
  if (input == nullptr) return;
  try {
    auth::Authorize(ctx, *d_.db, p, marina_id, auth::Permission::kOccupancyOverrideFit);
  } catch (const Error& err) {
    // Only the refusal is renamed. The bare throw passes the original error on with its type and
    // chain intact.
    if (errors::Is(err, auth::kErrForbidden)) throw Error(occupancy::kErrFitOverrideForbidden);
    throw;
  }
}

Error Service::WithAlternatives(const Context& ctx, const auth::Principal* p,
                               std::string_view marina_id, std::string_view vessel_id,
                               const Error& err) const {
  const auto* conflict = errors::As<occupancy::ConflictError>(err);
  // Alternatives already present are kept, not searched again. The principal is checked because
  // the search below takes it by reference.
  if (conflict == nullptr || !conflict->alternatives.empty() || d_.occupancy == nullptr ||
      p == nullptr) {
    return err;
  }
  std::vector<occupancy::Solution> alternatives =
      d_.occupancy->Alternatives(ctx, *p, marina_id, vessel_id, conflict->from, conflict->to);
  if (alternatives.empty()) return err;
  // The conflict found is part of the caller's const error, so a copy is filled in. The error
  // returned is built from that copy alone, without any outer wrapping.
  occupancy::ConflictError filled = *conflict;
  filled.alternatives = std::move(alternatives);
  return occupancy::MakeConflictError(std::move(filled));
}

void Service::WriteAudit(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                         const Who& who, std::string_view action, std::string_view entity_type,
                         std::string_view entity_id, std::string diff) const {
  audit::Entry entry;
  entry.organization_id = scope.OrgID();
  entry.marina_id = scope.ID();
  entry.actor = who.AuditActor();
  entry.action = std::string(action);
  entry.entity_type = std::string(entity_type);
  entry.entity_id = std::string(entity_id);
  entry.diff = std::move(diff);
  d_.audit->Write(ctx, tx, entry);
}

void Service::EmitTransition(const Context& ctx, store::Runner& tx,
                             const store::MarinaScope& scope, const TransitionEmit& e) const {
  const event::Outbox& outbox = *d_.outbox;
  const Transition& row = *e.row;
  // Events are written in the row's order. If a later one throws, the earlier ones are already in
  // the transaction, which is why the caller must roll back.
  for (std::string_view type : row.events) {
    const store::Contract* c = e.contract;
    // These checks come before the branches because those dereference the contract or quote
    // freely. "occupancy.hold_expired" passes both and copes with either being null.
    if ((SvcStartsWith(type, "contract.") || SvcStartsWith(type, "transit.")) && c == nullptr) {
      SvcMissing("contract", type);
    }
    if (SvcStartsWith(type, "quote.") && e.quote == nullptr) SvcMissing("quote", type);

    if (type == "contract.created" || type == "contract.activated" ||
        type == "contract.terminated") {
      event::ContractData d;
      d.contract_id = c->id;
      d.kind = c->kind;
      d.term = c->term;
      // Taken from the record, unlike the signed, transit and quote events, which report the row's
      // target status. The caller must have set the new status on the contract first.
      d.status = c->status;
      d.from = c->starts_on;
      // ends_on is the first day after the contract, while events carry the last night: an ends_on
      // of 2025-10-01 is sent as 2025-09-30.
      d.to = c->ends_on.AddDays(-1);
      outbox.Write(ctx, tx, scope, type, d);
    } else if (type == "contract.signed") {
      event::ContractSignedData d;
      d.contract_id = c->id;
      d.kind = c->kind;
      d.term = c->term;
      d.status = std::string(row.to);
      d.signature_request_id = c->signature_request_id;
      d.driver = e.driver.empty() ? "paper" : e.driver;
      outbox.Write(ctx, tx, scope, type, d);
    } else if (type == "contract.changed") {
      event::ContractChangedData d;
      d.contract_id = c->id;
      d.change = e.change;
      outbox.Write(ctx, tx, scope, type, d);
    } else if (type == "contract.renewed") {
      event::ContractRenewedData d;
      d.contract_id = c->id;
      d.successor_contract_id = e.successor;
      d.kind = c->kind;
      d.term = c->term;
      d.from = c->starts_on;
      d.to = c->ends_on.AddDays(-1);
      d.tacit = e.tacit;
      outbox.Write(ctx, tx, scope, type, d);
    } else if (type == "transit.held" || type == "transit.arrived" ||
               type == "transit.departed" || type == "transit.cancelled" ||
               type == "transit.confirmed") {
      event::TransitData d;
      d.contract_id = c->id;
      d.status = std::string(row.to);
      d.from = c->starts_on;
      d.to = c->ends_on.AddDays(-1);
      if (type == "transit.confirmed") d.confirmation_source = c->confirmation_source;
      outbox.Write(ctx, tx, scope, type, d);
    } else if (type == "transit.changed") {
      event::TransitChangedData d;
      d.contract_id = c->id;
      d.change = e.change;
      outbox.Write(ctx, tx, scope, type, d);
    } else if (type == "quote.sent" || type == "quote.expired" || type == "quote.accepted") {
      event::QuoteData d;
      d.quote_id = e.quote->id;
      d.status = std::string(row.to);
      // Read from the quote itself, so an acceptance must store the new contract's id on it before
      // emitting.
      d.contract_id = e.quote->contract_id;
      outbox.Write(ctx, tx, scope, type, d);
    } else if (type == "quote.changed") {
      event::QuoteChangedData d;
      d.quote_id = e.quote->id;
      d.change = e.change;
      outbox.Write(ctx, tx, scope, type, d);
    } else if (type == "occupancy.hold_expired") {
      // Writes nothing when no holds lapsed, so a row may list this event even if it does not
      // apply each time.
      SvcEmitHoldExpired(ctx, tx, outbox, scope, e);
    } else {
      // A new event name in a transition row needs a branch above, or the transition fails here.
      throw Error(fmt::format("contract: no payload for event {}", type));
    }
  }
}

}  // namespace vorlo::contract
