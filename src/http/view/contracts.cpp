/*
 * Turns contract records into API answers of three sizes: the full contract, the list row and the
 * short brief. The full conversion copies the row field by field, then walks the lines,
 * allocations, releases and presences, wrapping the last three in the view structs that the
 * occupancy and presence converters take. Resource codes are looked up in a map the detail
 * carries, so nothing is loaded here. Private text is gated by flags on the detail, and optional
 * text or times that are empty or zero are left out of the answer.
 */
#include "http/view/contracts.h"

#include "domain/contract/policy.h"
#include "domain/contract/service.h"
#include "domain/occupancy/allocation_views.h"
#include "domain/presence/service.h"
#include "http/view/occupancy.h"
#include "http/view/occupancy_day.h"
#include "http/view/presence.h"
#include "http/view/price_list.h"

namespace vorlo::http::view {
namespace {

std::optional<std::string> CtrText(const std::string& v) {
  if (v.empty()) return std::nullopt;
  return v;
}

// A default Time stands for "not happened", so it becomes an absent field instead of a made-up
// moment.
std::optional<Time> CtrTime(Time t) {
  if (t == Time{}) return std::nullopt;
  return t;
}

// Uses find because the map is const and a missing id must not fail the answer. An unknown or
// empty id normally gives empty text; lines then drop the code through CtrText, while allocations
// and releases carry the empty text on.
std::string CtrCode(const std::map<std::string, store::ResourceRef>& refs, const std::string& id) {
  auto it = refs.find(id);
  return it == refs.end() ? "" : it->second.code;
}

}  // namespace

api::VesselBrief CtrVesselBrief(const store::Vessel& vessel) {
  return DayVessel(occupancy::VesselBriefOf(vessel));
}

api::CustomerBrief CtrCustomerBrief(const contract::Party& p) {
  return api::CustomerBrief{.display_name = CtrText(p.name), .id = p.id};
}

// Fills only the version and three flags; PolicyM4 is the variant that adds the payment, renewal
// and cancellation clauses.
std::optional<api::ContractPolicy> CtrPolicy(std::string_view stored) {
  contract::Policy p;
  try {
    p = contract::DecodePolicy(stored);
  } catch (const Error&) {
    // A policy that cannot be decoded hides only itself, so the rest of the contract can still be
    // answered. Exceptions other than Error pass through to the caller.
    return std::nullopt;
  }
  if (p.version == 0) return std::nullopt;
  api::ContractPolicy out;
  out.version = api::ContractPolicyVersion(p.version);
  out.reprice_on_move = p.reprice_on_move;
  out.release_policy = api::ReleasePolicy(p.release_policy);
  out.allow_segments = p.allow_segments;
  return out;
}

// Accepts null, so a caller without a contract can pass its pointer on and get no brief.
std::optional<api::ContractBrief> ContractBrief(const store::Contract* c) {
  if (c == nullptr) return std::nullopt;
  api::ContractBrief b{.code = contract::Code(*c),
                       .id = c->id,
                       .kind = api::ContractKind(c->kind),
                       .status = api::ContractStatus(c->status)};
  // A contract may have no term, and the enum must then stay unset instead of wrapping empty text.
  if (!c->term.empty()) b.term = api::ContractTerm(c->term);
  return b;
}

api::Contract Contract(const contract::Detail& d) {
  const store::Contract& r = d.row;
  api::Contract out;
  out.id = r.id;
  out.code = d.code;
  out.kind = api::ContractKind(r.kind);
  if (!r.term.empty()) out.term = api::ContractTerm(r.term);
  out.status = api::ContractStatus(r.status);
  out.number = r.number;
  out.year = r.year;
  if (d.customer) out.customer = CtrCustomerBrief(*d.customer);
  if (d.billing_customer) out.billing_customer = CtrCustomerBrief(*d.billing_customer);
  out.vessel = CtrVesselBrief(d.vessel);
  out.starts_on = r.starts_on.String();
  out.ends_on = r.ends_on.String();
  out.channel = api::Channel(r.channel);
  out.quote_id = CtrText(r.quote_id);
  out.price_list_id = CtrText(r.price_list_id);
  out.engine_version = r.engine_version;
  out.total_cents = r.total_cents;
  out.deposit_cents = r.deposit_cents;
  // The breakdown exists only with a price snapshot, and both arguments come from that same
  // snapshot, so the amounts match the terms they were resolved from.
  if (d.snapshot) out.breakdown = PriceBreakdown(d.snapshot->breakdown, d.snapshot->resolved);
  out.policy = CtrPolicy(r.policy.bytes());
  out.expected_arrival_time = CtrText(r.expected_arrival_time);
  out.expected_departure_time = CtrText(r.expected_departure_time);
  // Notes need the caller's flag as well as text. A hidden note and an empty one look the same in
  // the answer. The confirmation reference below has its own separate flag.
  if (d.show_notes) out.notes = CtrText(r.notes);
  out.hold_lost = r.hold_lost;
  // The hold expiry comes from the detail, not from the contract row as the times below do.
  out.hold_expires_at = CtrTime(d.hold_expires_at);
  out.activated_at = CtrTime(r.activated_at);
  out.signed_on_paper = r.signed_on_paper;
  out.confirmed_at = CtrTime(r.confirmed_at);
  if (!r.confirmation_source.empty()) {
    out.confirmation_source = api::ContractConfirmationSource(r.confirmation_source);
  }
  if (d.show_ref) out.confirmation_ref = CtrText(r.confirmation_ref);
  out.pay_at_departure = r.pay_at_departure;
  out.cancelled_at = CtrTime(r.cancelled_at);
  out.cancel_reason = CtrText(r.cancel_reason);
  // Dates are tested before printing, since a zero date would otherwise reach the client as text.
  if (!r.terminated_on.IsZero()) out.terminated_on = r.terminated_on.String();
  out.terminate_reason = CtrText(r.terminate_reason);
  out.version = r.version;
  out.created_at = r.created_at;

  out.lines.reserve(d.lines.size());
  for (const store::ContractLine& l : d.lines) {
    api::ContractLine line;
    line.id = l.id;
    line.seq = l.seq;
    line.line_kind = api::ContractLineKind(l.line_kind);
    line.item_id = CtrText(l.item_id);
    if (!l.resource_type.empty()) line.resource_type = api::ResourceType(l.resource_type);
    line.resource_id = CtrText(l.resource_id);
    line.resource_code = CtrText(CtrCode(d.resources, l.resource_id));
    line.qty_milli = l.qty_milli;
    line.amount_cents = l.amount_cents;
    out.lines.push_back(std::move(line));
  }
  out.allocations.reserve(d.allocations.size());
  for (const store::Allocation& a : d.allocations) {
    occupancy::AllocationView v;
    v.row = a;
    v.contract_id = r.id;
    v.resource_code = CtrCode(d.resources, a.resource_id);
    // Scans all releases for each allocation and keeps the active ones that name it. With
    // allocation a1 and releases active/a1, revoked/a1 and active/a2, one range is added. The full
    // list further down still shows all three.
    for (const store::Release& rel : d.releases) {
      if (rel.allocation_id == a.id && rel.status == "active") {
        v.released.push_back({rel.from_night, rel.to_night});
      }
    }
    out.allocations.push_back(Allocation(v));
  }
  out.releases.reserve(d.releases.size());
  for (const store::Release& rel : d.releases) {
    occupancy::ReleaseView v;
    v.row = rel;
    v.resource_code = CtrCode(d.resources, rel.resource_id);
    v.show_notes = d.show_notes && !rel.notes.empty();
    out.releases.push_back(Release(v));
  }
  out.presences.reserve(d.presences.size());
  for (const store::Presence& p : d.presences) {
    presence::View v;
    v.row = p;
    // Clears the notes on the view's own copy of the row, so the detail passed in stays unchanged.
    if (!d.show_notes) v.row.notes.clear();
    v.vessel = d.vessel;
    v.has_photo = !p.photo_file_id.empty();
    out.presences.push_back(Presence(v));
  }
  return out;
}

// Gives one row for each input in the same order, repeats included. The rows carry no notes or
// confirmation reference, so no show flags are needed here.
std::vector<api::ContractSummary> ContractSummaries(const std::vector<contract::Summary>& rows) {
  std::vector<api::ContractSummary> out;
  out.reserve(rows.size());
  for (const contract::Summary& s : rows) {
    const store::Contract& r = s.row;
    api::ContractSummary o;
    o.id = r.id;
    o.code = s.code;
    o.kind = api::ContractKind(r.kind);
    if (!r.term.empty()) o.term = api::ContractTerm(r.term);
    o.status = api::ContractStatus(r.status);
    o.vessel = CtrVesselBrief(s.vessel);
    if (s.customer) o.customer = CtrCustomerBrief(*s.customer);
    o.starts_on = r.starts_on.String();
    o.ends_on = r.ends_on.String();
    o.total_cents = r.total_cents;
    o.hold_lost = r.hold_lost;
    o.hold_expires_at = CtrTime(s.hold_expires_at);
    // No presence state leaves the field absent; an enum of empty text would be a different
    // answer.
    if (!s.presence_state.empty()) o.presence_state = api::PresenceState(s.presence_state);
    o.resources.reserve(s.resources.size());
    for (const store::ResourceRef& ref : s.resources) {
      o.resources.push_back(api::ContractSummaryResource{.code = ref.code,
                                                         .map_id = CtrText(ref.map_id),
                                                         .resource_id = ref.id,
                                                         .resource_type =
                                                             api::ResourceType(ref.type)});
    }
    o.version = r.version;
    o.created_at = r.created_at;
    out.push_back(std::move(o));
  }
  return out;
}

}  // namespace vorlo::http::view
