/*
 * Builds the answer records for inquiries, waiting-list entries and charter fleets out of domain
 * views. Each conversion starts from a blank record, copies the plain columns, and sets an
 * optional member only when the row or view holds something for it. The nested customer and vessel
 * come from the shared brief helpers. No state survives between calls.
 */
#include "http/view/sales.h"

#include "http/view/contracts.h"

namespace vorlo::http::view {

namespace {

// Rows keep a missing text as "", the record as nullopt; without this step an unset quote_id would
// be answered as an empty string.
std::optional<std::string> SalesText(const std::string& v) {
  if (v.empty()) return std::nullopt;
  return v;
}

}  // namespace

api::Inquiry Inquiry(const contract::InquiryView& v) {
  const store::Inquiry& r = v.row;
  api::Inquiry out;
  out.arrival = r.arrival.String();
  out.beam_cm = r.beam_cm;
  out.channel = api::Channel(r.channel);
  out.contract_id = SalesText(r.contract_id);
  out.created_at = r.created_at;
  if (v.customer) out.customer = CtrCustomerBrief(*v.customer);
  out.departure = r.departure.String();
  // A draft of 0 counts as not given and stays unset, while 180 is answered as 180.
  if (r.draft_cm > 0) out.draft_cm = r.draft_cm;
  out.id = r.id;
  out.loa_cm = r.loa_cm;
  // Two conditions apply: show_note must be set, and SalesText still drops notes that are empty.
  if (v.show_note) out.notes = SalesText(r.notes);
  out.outcome = api::InquiryOutcome(r.outcome);
  out.purpose = api::SearchPurpose(r.purpose);
  out.quote_id = SalesText(r.quote_id);
  out.source = api::InquirySource(r.source);
  if (!r.term.empty()) out.term = api::ContractTerm(r.term);
  out.version = r.version;
  if (v.vessel) out.vessel = CtrVesselBrief(*v.vessel);
  return out;
}

api::WaitlistEntry WaitlistEntry(const contract::WaitlistRow& r) {
  const store::WaitlistEntry& e = r.entry;
  api::WaitlistEntry out;
  out.id = e.id;
  // The entry's own customer id goes in first, so the brief has an id even when the row carries no
  // party; a party with an id then replaces the whole brief.
  out.customer = api::CustomerBrief{.id = e.customer_id};
  if (!r.customer.id.empty()) out.customer = CtrCustomerBrief(r.customer);
  if (r.vessel) out.vessel = CtrVesselBrief(*r.vessel);
  out.loa_cm = e.loa_cm;
  out.beam_cm = e.beam_cm;
  if (e.draft_cm > 0) out.draft_cm = e.draft_cm;
  out.term = api::ContractTerm(e.term);
  out.group_ids = std::vector<std::string>(e.group_ids.begin(), e.group_ids.end());
  out.requested_from = e.requested_from.String();
  out.priority = e.priority;
  out.status = api::WaitlistStatus(e.status);
  out.offered_quote_id = SalesText(e.offered_quote_id);
  // A default-constructed Time stands for an entry without an offer time.
  if (e.offered_at != Time{}) out.offered_at = e.offered_at;
  if (!r.customer.id.empty() && !r.customer.name.empty()) out.notes = e.notes;
  out.created_at = e.created_at;
  out.version = e.version;
  return out;
}

api::CharterFleet CharterFleet(const contract::Fleet& f) {
  api::CharterFleet out;
  out.id = f.row.id;
  out.customer = api::CustomerBrief{.id = f.row.customer_id};
  if (!f.customer.id.empty()) out.customer = CtrCustomerBrief(f.customer);
  out.name = f.row.name;
  out.vessels.reserve(f.vessels.size());
  for (const store::CharterFleetVessel& m : f.vessels) {
    api::CharterFleetVessel item;
    item.active = m.active;
    // A member missing from the names map still gets its item, so the answer has as many vessels
    // as the fleet, in the same order.
    auto it = f.names.find(m.vessel_id);
    if (it != f.names.end()) {
      item.vessel = CtrVesselBrief(it->second);
    } else {
      item.vessel.id = m.vessel_id;
    }
    out.vessels.push_back(std::move(item));
  }
  out.created_at = f.row.created_at;
  out.version = f.row.version;
  return out;
}

}  // namespace vorlo::http::view
