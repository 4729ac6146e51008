// Renewal of mooring contracts: the next period, the successor's draft and creation, the
// proposal's creation (proposed, previewed or excluded), its view, the release of a successor
// no longer wanted and the desk's renewal.
#include <fmt/format.h>

#include <algorithm>

#include "base/json.h"
#include "domain/auth/errors.h"
#include "domain/auth/principal.h"
#include "domain/contract/errors.h"
#include "domain/contract/quote.h"
#include "domain/contract/service.h"
#include "domain/event/outbox.h"
#include "domain/event/payloads.h"
#include "domain/occupancy/errors.h"
#include "money/cents.h"
#include "store/customers.h"
#include "store/db/errors.h"
#include "store/occupancy_settings.h"
#include "store/vessels.h"

namespace vorlo::contract {

// Renews mooring contracts by turning a source contract into a priced draft for the next period
// and then, in a transaction, into a proposal with a successor contract. PrepareRenewal builds the
// draft from the source's lines and latest placements; ProposeTx locks the source, checks that it
// is still the version the draft was made from, inserts the proposal, creates the successor and
// links the two. ExcludeTx records a proposal without a successor, and ReleaseSuccessorTx cancels
// a successor that is no longer wanted. RenewContract runs the desk's whole sequence and returns
// the same view that the read call builds on.
Period NextPeriod(std::string_view term, calendar::Date source_start, calendar::Date source_end,
                  std::optional<calendar::Date> start) {
  Period out;
  // The end date is exclusive, so starting on it leaves neither gap nor overlap: an annual
  // contract ending 2025-04-01 renews from 2025-04-01 to 2026-04-01. A given start replaces only
  // the start; the length still follows the term.
  if (term == "annual" || term == "monthly") {
    out.starts = start ? *start : source_end;
    out.ends = AddMonthsClamped(out.starts, term == "annual" ? 12 : 1);
    return out;
  }
  // Other terms return twelve months after the source's start, not at its end: 2025-05-01 to
  // 2025-10-01 becomes 2026-05-01 to 2026-10-01.
  out.starts = start ? *start : AddMonthsClamped(source_start, 12);
  // The number of days is kept, not the calendar end. A source from 2023-11-01 to 2024-04-01 spans
  // 152 days because of the leap day, so its renewal from 2024-11-01 ends on 2025-04-02.
  out.ends = out.starts.AddDays(source_start.DaysUntil(source_end));
  return out;
}

// Prefers the line's active allocation that covers the night. Failing that, it falls back to the
// one with the latest last night whatever its status, except cancelled, so a lapsed or ended
// placement can still be carried over.
std::optional<store::Allocation> LatestAlloc(const std::vector<store::Allocation>& allocs,
                                             std::string_view line_id, calendar::Date night) {
  const store::Allocation* latest = nullptr;
  for (const store::Allocation& a : allocs) {
    if (a.contract_line_id != line_id || a.status == "cancelled") continue;
    // Both ends are inclusive: an allocation whose first or last night is the night asked for
    // covers it.
    if (a.status == "active" && !night.Before(a.first_night) && !a.last_night.Before(night)) {
      return a;
    }
    // The comparison is strict, so of two allocations ending on the same night the earlier in the
    // input stays.
    if (latest == nullptr || latest->last_night.Before(a.last_night)) latest = &a;
  }
  if (latest == nullptr) return std::nullopt;
  return *latest;
}

// Groups the two occupancy refusals, a resource already taken and a vessel that does not fit,
// under one answer.
bool IsTaken(const Error& err) {
  return errors::Is(err, occupancy::kErrResourceTaken) ||
         errors::Is(err, occupancy::kErrFitBlocked);
}

std::string FormatCents(int64_t cents) { return money::Cents(cents).String(); }

RenewalDraft Service::PrepareRenewal(const Context& ctx, store::Runner& runner,
                                     const store::MarinaScope& scope, const auth::Principal& p,
                                     const store::Contract& source,
                                     std::optional<calendar::Date> start,
                                     std::string_view price_list_id) const {
  RenewalDraft d;
  // The draft keeps the whole source row, including its version, which ProposeTx later compares
  // with the locked row.
  d.source = source;
  Period next = NextPeriod(source.term, source.starts_on, source.ends_on, start);
  d.starts = next.starts;
  d.ends = next.ends;
  std::vector<store::ContractLine> lines =
      store::LinesOfContracts(ctx, runner, scope, {source.id});
  // Line order matters beyond tidiness: it decides which placement counts as the last one below.
  std::sort(lines.begin(), lines.end(),
            [](const auto& a, const auto& b) { return a.seq < b.seq; });
  std::vector<store::Allocation> allocs = ContractAllocs(ctx, runner, scope, source.id);
  // The end date is exclusive, so the final night of a contract ending 2025-10-01 is 2025-09-30.
  const calendar::Date last_night = source.ends_on.AddDays(-1);
  for (const store::ContractLine& l : lines) {
    if (l.line_kind == "service") {
      d.services.push_back({l.item_id, l.qty_milli});
      continue;
    }
    // Land resources are carried over as extras with their pricing item; only the remaining lines
    // go on to become placements.
    if (l.resource_type == kResourceLandResource) {
      d.extras.push_back({l.resource_id, l.item_id});
      continue;
    }
    std::optional<store::Allocation> a = LatestAlloc(allocs, l.id, last_night);
    // A line with no allocation, or only cancelled ones, adds no placement.
    if (!a) continue;
    Segment s;
    s.resource_type = a->resource_type;
    s.resource_id = a->resource_id;
    s.x = a->x_cm;
    s.y = a->y_cm;
    s.rotation_dd = a->rotation_dd;
    s.first = d.starts;
    // Segments count nights inclusively while the draft's end is exclusive, hence the day taken
    // off.
    s.last = d.ends.AddDays(-1);
    d.segments.push_back(std::move(s));
  }
  // Without any placement there is nothing to put the vessel on, so the renewal is refused as a
  // transition.
  if (d.segments.empty()) throw MakeTransitionError(source.status, "renew");
  // Every segment built above spans the whole new period, so keeping several would place the
  // vessel in several spots at once. Only the last in line order stays: with placements A, B and C
  // the renewal is for C.
  if (d.segments.size() > 1) d.segments.erase(d.segments.begin(), d.segments.end() - 1);
  d.policy = DecodePolicy(source.policy.bytes());
  // The copied policy is stamped with the current version, whatever version the source stored.
  d.policy.version = kPolicyVersion;

  PriceRequest pr;
  pr.contract_type = std::string(QuotePriceType("mooring", source.term));
  pr.arrival = d.starts;
  pr.departure = d.ends;
  // Pricing uses the one placement left, so it has to follow the trimming above.
  pr.placement = d.segments.front();
  pr.vessel_id = source.vessel_id;
  pr.customer_id = source.customer_id;
  pr.channel = "desk";
  pr.services = d.services;
  d.price = Price(ctx, p, scope.ID(), pr);
  // The requested list does not steer the pricing; it is only compared with the list that pricing
  // resolved for the period. An empty id skips the comparison.
  if (!price_list_id.empty() && price_list_id != d.price->snapshot.resolved.price_list_id) {
    auth::ValidationError v;
    v.Add("price_list_id", "not_active_for_period");
    v.ThrowIfAny();
  }
  return d;
}

store::Contract Service::CreateSuccessorTx(const Context& ctx, store::Runner& tx,
                                           const store::MarinaScope& scope, const Who& who,
                                           const RenewalDraft& draft, Time hold_until,
                                           bool activate, std::string_view plan) const {
  store::OccupancySettings occ = store::ContractOccupancySettings(ctx, tx, scope, Now());
  NewContract n;
  n.who = who;
  n.kind = "mooring";
  n.term = draft.source.term;
  n.customer_id = draft.source.customer_id;
  n.billing_customer_id = draft.source.billing_customer_id;
  n.vessel_id = draft.source.vessel_id;
  n.starts_on = draft.starts;
  n.ends_on = draft.ends;
  n.channel = "desk";
  // This points into the caller's draft, which must stay alive until the creation below returns.
  n.priced = draft.price ? &*draft.price : nullptr;
  n.policy = draft.policy;
  n.segments = draft.segments;
  n.extras = draft.extras;
  n.services = draft.services;
  n.plan = std::string(plan);
  // Only a successor that is not activated at once gets a hold expiry; otherwise the field stays
  // zero, which means none.
  if (!activate) n.expires_at = hold_until;
  return CreateMooringTx(ctx, tx, scope, std::move(n), activate, occ);
}

std::map<std::string, Time> Service::SuccessorHolds(
    const Context& ctx, store::Runner& runner, const store::MarinaScope& scope,
    const std::vector<std::string>& contract_ids) const {
  std::map<std::string, Time> out;
  if (contract_ids.empty()) return out;
  std::vector<store::ContractAllocation> allocs;
  try {
    allocs = store::AllocationsOfContracts(ctx, runner, scope, contract_ids);
  } catch (const Error&) {
    // An Error while reading gives an empty map, so callers then show no hold time instead of
    // failing.
    return {};
  }
  for (const store::ContractAllocation& ca : allocs) {
    const store::Allocation& a = ca.allocation;
    // A zero expiry means none, so it is passed over before it can take part in the search for the
    // earliest time.
    if (a.kind != "hold" || a.status != "active" || a.expires_at == Time{}) continue;
    auto [it, inserted] = out.emplace(ca.contract_id, a.expires_at);
    // Keeps the earliest expiry per contract: holds until 10:00 and 08:00 give 08:00.
    if (!inserted && a.expires_at < it->second) it->second = a.expires_at;
  }
  return out;
}

namespace {

std::string CreatorID(const Who& who) {
  // Any other kind of principal, or none, leaves the creator empty.
  if (who.principal && who.principal->kind == auth::kKindUser) return who.principal->user_id;
  return "";
}

void InsertProposal(const Context& ctx, store::Runner& tx, const store::RenewalProposal& p) {
  try {
    store::InsertRenewalProposal(ctx, tx, p);
  } catch (const Error& err) {
    // A store conflict on insert is reported as an existing renewal, which also covers a proposal
    // made after a caller's own earlier check.
    if (errors::Is(err, store::kErrConflict)) throw Error(kErrRenewalExists);
    throw;
  }
}

}  // namespace

// Confirms under the lock that the source is still what the draft was made from. Status is tested
// before version, so a source cancelled meanwhile reports the refused transition and not a version
// mismatch.
void Service::LockSourceActive(const Context& ctx, store::Runner& tx,
                               const store::MarinaScope& scope, const store::Contract& read) const {
  store::Contract c = LockContract(ctx, tx, scope, 0, read.id, "mooring");
  if (c.status != kStatusActive) throw MakeTransitionError(c.status, "renew");
  // A draft read at version 7 is refused once the row is at 8, since its price and placement may
  // rest on old data.
  if (c.version != read.version) throw Error(kErrVersionMismatch);
}

store::RenewalProposal Service::ProposeTx(const Context& ctx, store::Runner& tx,
                                          const store::MarinaScope& scope, const Who& who,
                                          const RenewalDraft& draft, std::string_view campaign_id,
                                          calendar::Date deadline,
                                          std::string_view action) const {
  const Transition* row = nullptr;
  // Other actions leave the row null and are refused before anything is locked or written.
  if (action == "propose" || action == "preview") row = FindProposalRow("", action);
  if (row == nullptr) throw MakeTransitionError("", std::string(action));
  LockSourceActive(ctx, tx, scope, draft.source);
  Time now = Now();
  store::RenewalProposal p;
  p.id = store::NewID();
  p.marina_id = scope.ID();
  p.campaign_id = std::string(campaign_id);
  p.source_contract_id = draft.source.id;
  p.status = std::string(row->to);
  p.old_total_cents = draft.source.total_cents;
  p.new_total_cents = draft.price ? draft.price->snapshot.breakdown.total.value() : 0;
  p.deadline_on = deadline;
  p.created_by_user_id = CreatorID(who);
  p.version = 1;
  p.created_at = p.updated_at = now;
  // The insert comes before the successor is created, so a conflicting proposal stops the work
  // early. The new contract's id is not known yet and is filled in by the update below.
  InsertProposal(ctx, tx, p);
  auto zone = Location(ctx, tx, scope);
  // The successor is held, not activated, until the end of the deadline day in the marina's own
  // time zone.
  store::Contract successor = CreateSuccessorTx(ctx, tx, scope, who, draft,
                                                EndOfDay(deadline, zone.get()), false, "standard");
  p.new_contract_id = successor.id;
  // The 1 is the version the row was inserted with above.
  store::UpdateRenewalProposal(ctx, tx, scope, 1, p, now);

  json::Writer w;
  w.BeginObject();
  w.Key("status").String(p.status);
  w.Key("campaign_id").String(p.campaign_id);
  w.Key("source_contract_id").String(p.source_contract_id);
  w.Key("new_contract_id").String(p.new_contract_id);
  w.Key("old_total_cents").Int(p.old_total_cents);
  w.Key("new_total_cents").Int(p.new_total_cents.value_or(0));
  w.Key("deadline_on").String(p.deadline_on.String());
  w.EndObject();
  WriteAudit(ctx, tx, scope, who, "renewal_proposal.create", "renewal_proposal", p.id, w.Take());
  // Emitted after the link is stored, so the event carries the new contract's id.
  EmitProposal(ctx, tx, scope, row->events, p);
  return p;
}

// Records why a contract was left out of renewal. The proposal carries the reason and no new
// contract id, and no event is emitted.
store::RenewalProposal Service::ExcludeTx(const Context& ctx, store::Runner& tx,
                                          const store::MarinaScope& scope, const Who& who,
                                          const store::Contract& source,
                                          std::string_view campaign_id, calendar::Date deadline,
                                          std::string_view reason,
                                          std::optional<int64_t> new_total) const {
  Time now = Now();
  store::RenewalProposal p;
  p.id = store::NewID();
  p.marina_id = scope.ID();
  p.campaign_id = std::string(campaign_id);
  p.source_contract_id = source.id;
  p.status = std::string(kProposalExcluded);
  p.exclusion_reason = std::string(reason);
  p.old_total_cents = source.total_cents;
  // Stays absent when the caller has no new price, unlike ProposeTx, which writes 0 for a draft
  // without one.
  p.new_total_cents = new_total;
  p.deadline_on = deadline;
  p.created_by_user_id = CreatorID(who);
  p.version = 1;
  p.created_at = p.updated_at = now;
  InsertProposal(ctx, tx, p);
  json::Writer w;
  w.BeginObject();
  w.Key("status").String(p.status);
  w.Key("campaign_id").String(p.campaign_id);
  w.Key("source_contract_id").String(p.source_contract_id);
  w.Key("exclusion_reason").String(p.exclusion_reason);
  w.EndObject();
  WriteAudit(ctx, tx, scope, who, "renewal_proposal.create", "renewal_proposal", p.id, w.Take());
  return p;
}

void Service::EmitProposal(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                           const std::vector<std::string_view>& events,
                           const store::RenewalProposal& p) const {
  for (std::string_view type : events) {
    // The campaign event has its own payload, without the proposal's ids; the other types share
    // the one below.
    if (type == "renewal_campaign.changed") {
      event::RenewalCampaignData d;
      d.campaign_id = p.campaign_id;
      d.status = "draft";
      d_.outbox->Write(ctx, tx, scope, type, d);
      continue;
    }
    event::RenewalData d;
    d.proposal_id = p.id;
    d.campaign_id = p.campaign_id;
    d.source_contract_id = p.source_contract_id;
    d.new_contract_id = p.new_contract_id;
    d.status = p.status;
    // Written through the caller's transaction handle, the same one the proposal itself was stored
    // with.
    d_.outbox->Write(ctx, tx, scope, type, d);
  }
}

Proposal Service::ProposalView(const Context& ctx, store::Runner& runner,
                               const store::MarinaScope& scope,
                               std::string_view proposal_id) const {
  Proposal out;
  try {
    out.row = store::GetRenewalProposal(ctx, runner, scope, proposal_id);
  } catch (const Error& err) {
    throw VersionErr(err);
  }
  std::vector<std::string> ids{out.row.source_contract_id};
  if (!out.row.new_contract_id.empty()) ids.push_back(out.row.new_contract_id);
  // Source and successor are fetched together and told apart by id, so the order of the result
  // does not matter. A source that is not returned leaves the field empty, which
  // GetRenewalProposal tests for.
  for (store::Contract& c : store::ContractsByIDs(ctx, runner, scope, ids)) {
    if (c.id == out.row.source_contract_id) {
      out.source = c;
    } else {
      out.successor = std::move(c);
    }
  }
  // A proposal without a successor, such as an excluded one, has no hold to look up.
  if (!out.row.new_contract_id.empty()) {
    auto holds = SuccessorHolds(ctx, runner, scope, {out.row.new_contract_id});
    if (auto it = holds.find(out.row.new_contract_id); it != holds.end()) {
      out.hold_expires_at = it->second;
    }
  }
  return out;
}

Proposal Service::GetRenewalProposal(const Context& ctx, const auth::Principal* p,
                                     std::string_view marina_id,
                                     std::string_view proposal_id) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, p, marina_id, auth::Permission::kContractsRead);
  Proposal out = ProposalView(ctx, *d_.db, scope, proposal_id);
  if (out.source) {
    const bool names = Allowed(ctx, p, scope, auth::Permission::kCustomersRead);
    if (!out.source->customer_id.empty()) {
      auto parties = Parties(ctx, *d_.db, scope, names, {out.source->customer_id});
      auto it = parties.find(out.source->customer_id);
      // Without the customer read permission the map is empty and the party is the id with a blank
      // name.
      out.customer = it != parties.end() ? it->second : Party{out.source->customer_id, ""};
    }
    if (!out.source->vessel_id.empty()) {
      try {
        out.vessel = store::GetVessel(ctx, *d_.db, scope, out.source->vessel_id);
      } catch (const Error& err) {
        // A vessel that is not found leaves the field empty; other failures still reach the
        // caller.
        if (!errors::Is(err, store::kErrNotFound)) throw;
      }
    }
  }
  return out;
}

void Service::ReleaseSuccessorTx(const Context& ctx, store::Runner& tx,
                                 const store::MarinaScope& scope, const Who& who,
                                 const store::RenewalProposal& p, std::string_view reason) const {
  // Having nothing to release is no error: the call returns quietly when there is no successor,
  // when it cannot be found, or when its status has no cancel transition.
  if (p.new_contract_id.empty()) return;
  store::Contract c;
  try {
    c = LockContract(ctx, tx, scope, 0, p.new_contract_id, "");
  } catch (const Error& err) {
    if (errors::Is(err, auth::kErrNotFound)) return;
    throw;
  }
  const Transition* row = nullptr;
  // The transition table decides whether the successor can be cancelled, and its row is what
  // CancelContractTx is given.
  for (const Transition& t : ContractTransitions()) {
    if (t.from == c.status && t.action == kActionCancel) {
      row = &t;
      break;
    }
  }
  if (row == nullptr) return;
  CancelContractTx(ctx, tx, scope, who, c, *row, reason);
}

Proposal Service::RenewContract(const Context& ctx, const auth::Principal* p,
                                std::string_view marina_id, std::string_view contract_id,
                                int64_t expected, RenewInput in) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, p, marina_id, auth::Permission::kContractsWrite);
  if (d_.occupancy == nullptr) throw Error("contract: occupancy service not wired");
  store::Contract source;
  try {
    source = store::GetContract(ctx, *d_.db, scope, contract_id);
  } catch (const Error& err) {
    throw VersionErr(err);
  }
  if (source.kind != "mooring") throw Error(auth::kErrNotFound);
  // An expected version of 0 means the caller does not ask for the check.
  if (expected != 0 && expected != source.version) throw Error(kErrVersionMismatch);
  if (source.status != kStatusActive) throw MakeTransitionError(source.status, "renew");
  // Refuses early, before any pricing; the insert in ProposeTx still catches a proposal that
  // appears between here and the transaction.
  if (store::OpenProposalOfSource(ctx, *d_.db, scope, source.id)) throw Error(kErrRenewalExists);
  store::ContractSettings settings = SettingsTx(ctx, *d_.db, scope);
  calendar::Date today = Today(ctx, *d_.db, scope);
  calendar::Date deadline;
  if (in.deadline_on) {
    // Today in the marina's calendar is still accepted; only earlier days are refused.
    if (in.deadline_on->Before(today)) {
      auth::ValidationError v;
      v.Add("deadline_on", "in_past");
      v.ThrowIfAny();
    }
    deadline = *in.deadline_on;
  } else {
    // With a setting of 14 days, a renewal made on 2025-03-01 gets the deadline 2025-03-15.
    deadline = today.AddDays(settings.renewal_deadline_days);
  }
  // Prepared before the transaction opens, which is why ProposeTx has to compare the source's
  // version again under its lock.
  RenewalDraft draft = PrepareRenewal(ctx, *d_.db, scope, *p, source, in.starts_on,
                                      in.price_list_id);
  // These do not stop the renewal; they are kept aside and attached to the view at the end.
  std::vector<std::string> warnings =
      CheckInsurance(ctx, *d_.db, scope, settings, source.vessel_id, draft.starts);
  std::string id;
  try {
    d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
      Who who;
      who.principal = *p;
      // The empty campaign id marks a renewal made by the desk outside a campaign.
      store::RenewalProposal made = ProposeTx(cx, tx, scope, who, draft, "", deadline, "propose");
      // Sending shares the transaction with the creation, so a proposal is not left behind if its
      // sending throws.
      if (in.send) SendProposalTx(cx, tx, scope, who, made, true);
      id = made.id;
    });
  } catch (const Error& err) {
    // Errors from the transaction pass through here, so a refusal over the placement can be given
    // with alternatives for the vessel.
    throw WithAlternatives(ctx, p, marina_id, source.vessel_id, err);
  }
  // Read back after the transaction, so the view shows the stored state, including what sending
  // changed.
  Proposal out = ProposalView(ctx, *d_.db, scope, id);
  out.warnings = std::move(warnings);
  return out;
}

}  // namespace vorlo::contract
