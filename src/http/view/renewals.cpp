/*
 * Converts renewal proposals and campaigns from the domain into API records, and the campaign
 * filter in both directions. A proposal or campaign pairs a stored row with data loaded beside it;
 * the row is copied, and the loaded parts fill their members only when present. On the way out,
 * empty lists and texts turn into absent members. On the way in, absent lists turn back into empty
 * ones, and a date that does not parse is reported through a flag instead of an exception.
 */
#include "http/view/renewals.h"

#include "http/view/contracts.h"
#include "http/view/view.h"

namespace vorlo::http::view {

namespace {

// An empty list means no restriction, and the API says that by leaving the member out instead of
// sending [].
std::optional<std::vector<std::string>> List(const std::vector<std::string>& v) {
  if (v.empty()) return std::nullopt;
  return v;
}

// Missing and empty text both mean no date and leave `ok` alone. A text such as "2025-02-30" makes
// the parser throw, which is turned into a cleared flag. The flag is never set to true here, so
// one failure survives later calls that succeed.
std::optional<calendar::Date> DateIn(const std::optional<std::string>& text, bool& ok) {
  if (!text || text->empty()) return std::nullopt;
  try {
    return calendar::Parse(*text);
  } catch (const Error&) {
    ok = false;
    return std::nullopt;
  }
}

}  // namespace

api::RenewalProposal RenewalProposal(const contract::Proposal& p) {
  const store::RenewalProposal& r = p.row;
  api::RenewalProposal out;
  out.id = r.id;
  out.campaign_id = OptionalText(r.campaign_id);
  if (p.source) {
    // The dereference relies on ContractBrief giving a value whenever it gets a non-null pointer,
    // as it does here.
    out.source_contract = *ContractBrief(&*p.source);
    api::CustomerBrief c;
    // The id comes from the source contract, so the customer can be named by id even when the
    // party itself was not loaded.
    c.id = p.source->customer_id;
    if (p.customer) c.display_name = OptionalText(p.customer->name);
    out.customer = std::move(c);
  } else {
    // The row still knows which contract it renews, so the id is given even without the contract's
    // details.
    out.source_contract.id = r.source_contract_id;
  }
  // These members describe the new contract, so a hold expiry on a proposal without a successor is
  // not passed on.
  if (p.successor) {
    out.new_contract = ContractBrief(&*p.successor);
    out.new_starts_on = OptionalDate(p.successor->starts_on);
    out.new_ends_on = OptionalDate(p.successor->ends_on);
    out.hold_expires_at = OptionalTime(p.hold_expires_at);
    out.signature_request_id = OptionalText(p.successor->signature_request_id);
  }
  if (p.vessel) {
    api::VesselBrief v;
    v.id = p.vessel->id;
    v.name = p.vessel->name;
    v.loa_cm = p.vessel->loa_cm;
    v.beam_cm = p.vessel->beam_cm;
    v.hull_type = api::HullType(p.vessel->hull_type);
    out.vessel = std::move(v);
  }
  out.status = api::RenewalProposalStatus(r.status);
  // An empty text is no value of the enum; the test leaves the member absent instead of building
  // one from it.
  if (!r.exclusion_reason.empty()) {
    out.exclusion_reason = api::RenewalExclusionReason(r.exclusion_reason);
  }
  out.included_reason = OptionalText(r.included_reason);
  out.old_total_cents = r.old_total_cents;
  out.new_total_cents = r.new_total_cents;
  out.deadline_on = r.deadline_on.String();
  out.sent_at = OptionalTime(r.sent_at);
  out.sent_count = r.sent_count;
  out.accepted_at = OptionalTime(r.accepted_at);
  if (!r.accepted_via.empty()) out.accepted_via = api::RenewalProposalAcceptedVia(r.accepted_via);
  if (!r.accepted_plan.empty()) out.accepted_plan = api::PlanChoice(r.accepted_plan);
  out.decided_at = OptionalTime(r.decided_at);
  out.decline_reason = OptionalText(r.decline_reason);
  out.created_at = r.created_at;
  out.version = r.version;
  return out;
}

std::vector<api::RenewalProposal> RenewalProposals(const std::vector<contract::Proposal>& ps) {
  std::vector<api::RenewalProposal> out;
  out.reserve(ps.size());
  for (const contract::Proposal& p : ps) out.push_back(RenewalProposal(p));
  return out;
}

api::RenewalFilter RenewalFilter(const contract::CampaignFilter& f) {
  api::RenewalFilter out;
  out.groups = List(f.groups);
  out.structures = List(f.structures);
  // Converted by hand because each term becomes an enum value; the empty case still leaves the
  // member out, as List does.
  if (!f.terms.empty()) {
    std::vector<api::ContractTerm> terms;
    for (const std::string& t : f.terms) terms.push_back(api::ContractTerm(t));
    out.terms = std::move(terms);
  }
  if (f.ends_from) out.ends_from = OptionalDate(*f.ends_from);
  if (f.ends_to) out.ends_to = OptionalDate(*f.ends_to);
  out.customer_categories = List(f.customer_categories);
  out.contract_ids = List(f.contract_ids);
  return out;
}

api::RenewalCampaign RenewalCampaign(const contract::Campaign& c) {
  const store::RenewalCampaign& r = c.row;
  api::RenewalCampaign out;
  out.id = r.id;
  out.name = r.name;
  out.filter = RenewalFilter(c.filter);
  out.price_list_id = OptionalText(r.price_list_id);
  out.target_starts_rule = api::RenewalCampaignTargetStartsRule(r.target_starts_rule);
  out.target_starts_on = OptionalDate(r.target_starts_on);
  out.deadline_on = r.deadline_on.String();
  out.status = api::RenewalCampaignStatus(r.status);
  out.message = r.message;
  out.counts = c.counts;
  out.launched_at = OptionalTime(r.launched_at);
  out.closed_at = OptionalTime(r.closed_at);
  out.created_at = r.created_at;
  out.version = r.version;
  return out;
}

// Inverse of RenewalFilter, except that a missing list and an empty one become the same. The
// caller must set `ok` to true first and look at it before using the filter: a date that failed to
// parse leaves its bound empty, which looks like no bound at all.
contract::CampaignFilter CampaignFilterIn(const api::RenewalFilter& f, bool& ok) {
  contract::CampaignFilter out;
  out.groups = f.groups.value_or(std::vector<std::string>{});
  out.structures = f.structures.value_or(std::vector<std::string>{});
  if (f.terms) {
    for (const api::ContractTerm& t : *f.terms) out.terms.push_back(std::string(t.value()));
  }
  out.ends_from = DateIn(f.ends_from, ok);
  out.ends_to = DateIn(f.ends_to, ok);
  out.customer_categories = f.customer_categories.value_or(std::vector<std::string>{});
  out.contract_ids = f.contract_ids.value_or(std::vector<std::string>{});
  return out;
}

}  // namespace vorlo::http::view
