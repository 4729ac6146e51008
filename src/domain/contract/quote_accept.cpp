// Quote actions: marking sent, declining, and accepting one option into a contract (mooring or
// transit) in one transaction with the release of the quote's holds.
#include <fmt/format.h>

#include "base/json.h"
#include "base/utf8.h"
#include "domain/auth/errors.h"
#include "domain/auth/principal.h"
#include "domain/contract/errors.h"
#include "domain/contract/quote.h"
#include "domain/contract/service.h"
#include "domain/occupancy/resources.h"
#include "domain/occupancy/service.h"

namespace vorlo::contract {

namespace {

// Writes the key even when `ids` is empty, so the audit record then shows an empty array instead
// of lacking the field.
void AcceptIDs(json::Writer& w, std::string_view key, const std::vector<std::string>& ids) {
  w.Key(key).BeginArray();
  for (const std::string& id : ids) w.String(id);
  w.EndArray();
}

// A null principal leaves `who.principal` unset. AcceptTx later turns the same optional back into
// a pointer, so a caller without a principal is null again there.
Who AcceptCaller(const auth::Principal* p) {
  Who who;
  if (p != nullptr) who.principal = *p;
  return who;
}

// Reports one field problem in the same form as the input checks. ThrowIfAny throws because a
// problem was just added; the last throw is there so that [[noreturn]] holds on every path.
[[noreturn]] void AcceptRefuse(std::string_view field, std::string_view code) {
  auth::ValidationError v;
  v.Add(std::string(field), std::string(code));
  v.ThrowIfAny();
  throw Error("contract: unreachable");
}

}  // namespace

QuoteDetail Service::MarkQuoteSent(const Context& ctx, const auth::Principal* p,
                                   std::string_view marina_id, std::string_view quote_id,
                                   int64_t expected) const {
  return QuoteAction(ctx, p, marina_id, quote_id, expected, "send", "");
}

QuoteDetail Service::DeclineQuote(const Context& ctx, const auth::Principal* p,
                                  std::string_view marina_id, std::string_view quote_id,
                                  int64_t expected, std::string_view reason) const {
  return QuoteAction(ctx, p, marina_id, quote_id, expected, "decline", reason);
}

// Carries out "send" and "decline": locks the quote, looks up the transition, changes the row,
// then writes the audit entry and emits the transition, all in one transaction. A failure at any
// step therefore leaves neither a changed quote nor cancelled holds behind.
QuoteDetail Service::QuoteAction(const Context& ctx, const auth::Principal* p,
                                 std::string_view marina_id, std::string_view quote_id,
                                 int64_t expected, std::string_view action,
                                 std::string_view reason) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, p, marina_id, auth::Permission::kContractsWrite);
  if (d_.occupancy == nullptr) throw Error("contract: occupancy service not wired");
  std::string why(TrimSpace(reason));
  // The length is counted after trimming and in runes, not bytes, so 500 accented letters pass
  // although they take more than 500 bytes.
  if (CountRunes(why) > kMaxQuoteReason) AcceptRefuse("reason", "too_long");
  d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
    store::Quote q = LockQuote(cx, tx, scope, expected, quote_id);
    Time now = Now();
    // A quote past its expiry is refused even while its stored status is still draft or sent,
    // because the expiry run may not have reached it yet.
    if (QuoteLapsed(q, now)) throw Error(kErrQuoteExpired);
    // The table gives the target status. The row is looked up before any hold is cancelled, and
    // `from` is copied because `q.status` is overwritten before the audit entry is written.
    const Transition& row = FindQuoteTransition(q.status, action);
    std::string from = q.status;
    std::string change;
    std::vector<std::string> cancelled;
    if (action == "decline") {
      QuoteHolds holds = ReadQuoteHolds(cx, tx, scope, q.id);
      // The empty option id spares no option, in contrast to AcceptTx, which passes the chosen
      // one. The cancelled ids are kept for the audit entry.
      for (const store::Allocation& a :
           CancelQuoteHolds(cx, tx, scope, holds, "", "cancelled", "cancel")) {
        cancelled.push_back(a.id);
      }
      q.decided_at = now;
      q.decline_reason = why;
      change = "declined";
    } else {
      q.sent_at = now;
    }
    q.status = std::string(row.to);
    UpdateQuoteTx(cx, tx, scope, q, now);
    json::Writer w;
    w.BeginObject();
    w.Key("from_status").String(from);
    w.Key("status").String(q.status);
    AcceptIDs(w, "cancelled_hold_ids", cancelled);
    w.EndObject();
    Who who = AcceptCaller(p);
    WriteAudit(cx, tx, scope, who, "quote." + std::string(action), "quote", q.id, w.Take());
    TransitionEmit e;
    e.row = &row;
    e.quote = &q;
    e.change = change;
    EmitTransition(cx, tx, scope, e);
  });
  // Read after the transaction has ended, so the caller gets the committed quote with its raised
  // version.
  return ReadQuoteDetail(ctx, *d_.db, scope, p, quote_id);
}

// Works out the insurance warnings for an acceptance, checked against the quote's first day.
// Quotes that are not moorings, or that name no vessel, give an empty list. The store's not-found
// error becomes the auth one; other errors pass through unchanged.
std::vector<std::string> Service::QuoteInsurance(const Context& ctx, store::Runner& runner,
                                                 const store::MarinaScope& scope,
                                                 std::string_view quote_id) const {
  store::Quote q;
  try {
    q = store::GetQuote(ctx, runner, scope, quote_id);
  } catch (const Error& err) {
    if (errors::Is(err, store::kErrNotFound)) throw Error(auth::kErrNotFound);
    throw;
  }
  if (q.kind != "mooring" || q.vessel_id.empty()) return {};
  store::ContractSettings settings = SettingsTx(ctx, runner, scope);
  return CheckInsurance(ctx, runner, scope, settings, q.vessel_id, q.starts_on);
}

// Accepts on behalf of the office ("panel"). Input checks and insurance warnings come first,
// outside the transaction; AcceptTx then does the work under the quote's lock, and the results are
// read again after the commit. The warnings do not stop the acceptance, they are handed back with
// the result.
AcceptResult Service::AcceptQuoteM4(const Context& ctx, const auth::Principal* p,
                                    std::string_view marina_id, std::string_view quote_id,
                                    int64_t expected, AcceptInput in) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, p, marina_id, auth::Permission::kContractsWrite);
  if (d_.occupancy == nullptr) throw Error("contract: occupancy service not wired");
  if (in.confirm) {
    in.confirm->reference = std::string(TrimSpace(in.confirm->reference));
    if (CountRunes(in.confirm->reference) > kMaxConfirmationRef) {
      AcceptRefuse("confirm.reference", "too_long");
    }
  }
  ValidateSignatureInput(SignatureInput{"", in.signers, false});
  std::vector<std::string> warnings = QuoteInsurance(ctx, *d_.db, scope, quote_id);
  AcceptResult out;
  try {
    d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
      AcceptRequest r;
      r.who = AcceptCaller(p);
      r.quote = LockQuote(cx, tx, scope, expected, quote_id);
      r.in = in;
      r.via = "panel";
      out = AcceptTx(cx, tx, scope, std::move(r));
    });
  } catch (const Error& err) {
    // The transaction has failed by now, so the quote is read again just to learn its vessel for
    // WithAlternatives. If that read fails too, the error from the acceptance is reported, not the
    // one from the read.
    store::Quote q;
    try {
      q = store::GetQuote(ctx, *d_.db, scope, quote_id);
    } catch (const Error&) {
      throw err;
    }
    throw WithAlternatives(ctx, p, marina_id, q.vessel_id, err);
  }
  out.warnings = std::move(warnings);
  out.quote = ReadQuoteDetail(ctx, *d_.db, scope, p, quote_id);
  // AcceptTx leaves the quote detail unfilled and reads the contract inside the transaction; both
  // are read here from the committed state. The id comes from the detail AcceptTx returned.
  out.contract = ReadDetail(ctx, *d_.db, scope, p, out.contract.row.id);
  return out;
}

std::pair<QuoteDetail, Detail> Service::AcceptQuote(const Context& ctx, const auth::Principal* p,
                                                    std::string_view marina_id,
                                                    std::string_view quote_id, int64_t expected,
                                                    AcceptInput in) const {
  // Keeps the quote and the contract and drops the warnings, the signature request id and the
  // document id.
  AcceptResult r = AcceptQuoteM4(ctx, p, marina_id, quote_id, expected, std::move(in));
  return {std::move(r.quote), std::move(r.contract)};
}

// Turns the chosen option into a contract. The caller must have locked `r.quote` in this same
// `tx`. The order matters: holds are released before the contract is created, and the quote is
// updated after it because it stores the contract's id.
AcceptResult Service::AcceptTx(const Context& ctx, store::Tx& tx, const store::MarinaScope& scope,
                               AcceptRequest r) const {
  Time now = Now();
  store::OccupancySettings occ = store::ContractOccupancySettings(ctx, tx, scope, now);
  store::Quote& q = r.quote;
  // Tested before the transition lookup so that an expired quote reports kErrQuoteExpired, whether
  // its status was already changed or its time has merely passed.
  if (q.status == kQuoteExpired || QuoteLapsed(q, now)) throw Error(kErrQuoteExpired);
  const Transition& row = FindQuoteTransition(q.status, "accept");
  if ((q.kind == "transit" && r.in.activate) || (q.kind == "mooring" && r.in.confirm)) {
    AcceptRefuse("activate", "not_allowed");
  }
  if (!r.in.plan.empty() && r.in.plan != "standard" && r.in.plan != "early_payment") {
    AcceptRefuse("plan", "invalid");
  }
  QuoteHolds holds = ReadQuoteHolds(ctx, tx, scope, q.id);
  const store::QuoteOption* chosen = nullptr;
  for (const store::QuoteOption& o : holds.options) {
    if (o.id == r.in.option_id) chosen = &o;
  }
  if (chosen == nullptr) AcceptRefuse("option_id", "invalid");

  std::vector<std::string> cancelled;
  // The chosen option's id exempts its holds here. They are cancelled one by one below with the
  // reason "superseded", so the audit entry can tell replaced holds from those of the options not
  // taken.
  for (const store::Allocation& a :
       CancelQuoteHolds(ctx, tx, scope, holds, chosen->id, "cancelled", "cancel")) {
    cancelled.push_back(a.id);
  }
  std::vector<Segment> segments;
  std::vector<std::string> superseded;
  // Each placement of the chosen option becomes a contract segment with the same place and nights.
  // Its hold, if still active, is cancelled first so that the quote's own hold does not stand on
  // the ledger beside the contract's booking.
  for (const store::QuoteOptionPlacement& pl : holds.placements) {
    if (pl.option_id != chosen->id) continue;
    Segment s;
    s.resource_type = pl.resource_type;
    s.resource_id = pl.resource_id;
    s.x = pl.x_cm;
    s.y = pl.y_cm;
    s.rotation_dd = pl.rotation_dd;
    s.first = pl.first_night;
    s.last = pl.last_night;
    segments.push_back(std::move(s));
    auto it = pl.allocation_id.empty() ? holds.allocations.end()
                                       : holds.allocations.find(pl.allocation_id);
    if (it != holds.allocations.end() && it->second.status == "active") {
      d_.occupancy->CancelTx(ctx, tx, scope, it->first, "superseded");
      superseded.push_back(it->first);
    } else {
      // An empty id keeps `superseded` in step with `segments`. With two placements of which just
      // the second still has an active hold "a2", the list is "", "a2".
      superseded.emplace_back();
    }
  }
  std::optional<Priced> priced;
  std::vector<ServiceRequest> services;
  // With a readable snapshot the contract gets the quoted price, along with the exact stored
  // bytes, and the services named in the priced request. Without one, `priced` stays empty and the
  // service list too. The services are copied before the snapshot is moved from.
  if (std::optional<PriceSnapshot> snap = DecodeSnapshot(chosen->price_snapshot.bytes())) {
    for (const pricing::ServiceRequest& s : snap->request.services) {
      services.push_back({s.item_id, s.qty.value()});
    }
    priced = Priced{std::move(*snap), std::string(chosen->price_snapshot.bytes())};
  }
  std::optional<occupancy::FitOverride> fit;
  if (!chosen->fit_override.bytes().empty()) {
    fit = occupancy::DecodeFitOverride(chosen->fit_override.bytes());
  }
  Policy policy;
  bool policy_ok = false;
  try {
    policy = DecodePolicy(q.policy.bytes());
    // Version 0 counts as no policy. That case and a decoding error both lead to a policy built
    // from the current occupancy settings, so an unreadable policy does not block the acceptance.
    policy_ok = policy.version != 0;
  } catch (const Error&) {
    policy_ok = false;
  }
  if (!policy_ok) {
    policy = Policy{};
    policy.version = kPolicyVersion;
    policy.reprice_on_move = occ.reprice_on_move;
    policy.release_policy = occ.release_policy;
    policy.allow_segments = true;
  }
  // True when there are no placements or the first one had no active hold to replace. For "", "a2"
  // it is true; for "a1", "" it is false. The emptiness test must come first, since front() needs
  // an element.
  const bool arrival = segments.empty() || superseded.front().empty();

  store::Contract c;
  if (q.kind == "transit") {
    TransitInput ti;
    ti.vessel_id = q.vessel_id;
    ti.customer_id = q.customer_id;
    ti.arrival = q.starts_on;
    ti.departure = q.ends_on;
    ti.placements = segments;
    ti.channel = q.channel;
    ti.notes = q.notes;
    ti.services = services;
    ti.confirm = r.in.confirm;
    QuoteSource src{q.id, policy, fit};
    // The price is passed as a pointer to the local `priced`, which lives until AcceptTx returns;
    // null means the quote brought no price.
    c = CreateTransitTx(ctx, tx, scope, r.who, std::move(ti), priced ? &*priced : nullptr, occ,
                        arrival, &src);
  } else {
    NewContract n;
    n.who = r.who;
    n.kind = "mooring";
    n.term = q.term;
    n.customer_id = q.customer_id;
    n.vessel_id = q.vessel_id;
    n.starts_on = q.starts_on;
    n.ends_on = q.ends_on;
    n.channel = q.channel;
    n.quote_id = q.id;
    n.priced = priced ? &*priced : nullptr;
    n.policy = policy;
    n.notes = q.notes;
    n.segments = segments;
    n.services = services;
    n.arrival = arrival;
    n.fit_override = fit;
    n.plan = r.in.plan;
    n.skip_list_check = true;
    c = CreateMooringTx(ctx, tx, scope, std::move(n), r.in.activate, occ);
  }
  const auth::Principal* p = r.who.principal ? &*r.who.principal : nullptr;
  AcceptResult out;

  std::string from = q.status;
  q.status = std::string(row.to);
  q.accepted_option_id = chosen->id;
  q.contract_id = c.id;
  q.decided_at = now;
  q.accepted_via = r.via;
  UpdateQuoteTx(ctx, tx, scope, q, now);
  json::Writer w;
  w.BeginObject();
  w.Key("from_status").String(from);
  w.Key("status").String(q.status);
  w.Key("option_id").String(chosen->id);
  w.Key("contract_id").String(c.id);
  AcceptIDs(w, "superseded_hold_ids", superseded);
  AcceptIDs(w, "cancelled_hold_ids", cancelled);
  w.Key("via").String(r.via);
  w.Key("plan").String(r.in.plan.empty() ? "standard" : r.in.plan);
  w.EndObject();
  WriteAudit(ctx, tx, scope, r.who, "quote.accept", "quote", q.id, w.Take());
  TransitionEmit e;
  e.row = &row;
  e.quote = &q;
  EmitTransition(ctx, tx, scope, e);
  if (!q.inquiry_id.empty()) {
    LinkInquiryTx(ctx, tx, scope, r.who, q.inquiry_id, "booked", q.id, c.id);
  }
  if (q.kind == "mooring") {
    store::ContractSettings settings = SettingsTx(ctx, tx, scope);
    // A mooring not activated at once goes out for signature when the driver is not "paper" and a
    // signature service is wired. In the other mooring cases the contract document is composed
    // directly, so just one of the two ids is set. Transits pass this block by.
    if (!r.in.activate && settings.signature_driver != "paper" && d_.signatures != nullptr) {
      store::Contract locked = LockContract(ctx, tx, scope, 0, c.id, "mooring");
      SignatureInput si;
      si.signers = r.in.signers;
      out.signature_request_id = RequestContractSignatureTx(ctx, tx, scope, r.who, locked, si);
    } else {
      out.document_id = ComposeTx(ctx, tx, scope, r.who, ContractDocumentKind(c), "contract",
                                  c.id, false);
    }
  }
  // Read through `tx` because the new contract is not committed yet and would not be visible
  // outside it.
  out.contract = ReadDetail(ctx, tx, scope, p, c.id);
  return out;
}

}  // namespace vorlo::contract
