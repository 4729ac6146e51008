/*
 * Builds the API's quote, in full or as a list row, from the contract service's details. Quote
 * copies the stored row, then adds for each option the price breakdown of its snapshot, the fit
 * override and the placements, whose resources are looked up in the detail. Customer, vessel,
 * policy and breakdown go through the views of contracts and price lists. Empty texts and zero
 * times in the row stand for missing values and become absent members where the API allows it.
 */
#include "http/view/quotes.h"

#include "domain/occupancy/resources.h"
#include "http/view/contracts.h"
#include "http/view/contracts_m4.h"
#include "http/view/price_list.h"

namespace vorlo::http::view {

namespace {

std::optional<std::string> QuoteText(const std::string& v) {
  if (v.empty()) return std::nullopt;
  return v;
}

// A default time means that the step has not happened: a quote not yet sent or decided shows no
// such time. Creation and expiry do not pass through here and are always written.
std::optional<Time> QuoteTime(Time t) {
  if (t == Time{}) return std::nullopt;
  return t;
}

// Gives nothing in two cases: no stored bytes, tested first so that the decoder is never handed an
// empty text, and a decoder that finds no override.
std::optional<api::FitOverride> QuoteFit(const store::JSON& stored) {
  if (stored.bytes().empty()) return std::nullopt;
  std::optional<occupancy::FitOverride> f = occupancy::DecodeFitOverride(stored.bytes());
  if (!f) return std::nullopt;
  api::FitOverride out;
  out.user_id = f->user_id;
  out.reason = f->reason;
  for (const std::string& c : f->codes) out.codes.push_back(api::FitCode(c));
  return out;
}

api::QuotePlacement Placement(const contract::QuoteDetail& d,
                              const store::QuoteOptionPlacement& pl) {
  api::QuotePlacement out;
  out.allocation_id = QuoteText(pl.allocation_id);
  out.first_night = pl.first_night.String();
  out.last_night = pl.last_night.String();
  // A resource missing from the detail's map does not drop the placement. It is still shown with
  // its id, type and position, only without map and code.
  if (auto it = d.resources.find(pl.resource_id); it != d.resources.end()) {
    out.map_id = QuoteText(it->second.map_id);
    out.resource_code = QuoteText(it->second.code);
  }
  out.resource_id = pl.resource_id;
  out.resource_type = api::ResourceType(pl.resource_type);
  out.rotation_dd = pl.rotation_dd;
  out.seq = pl.seq;
  out.x_cm = pl.x_cm;
  out.y_cm = pl.y_cm;
  return out;
}

}  // namespace

api::Quote Quote(const contract::QuoteDetail& d) {
  const store::Quote& r = d.row;
  api::Quote out;
  out.accepted_option_id = QuoteText(r.accepted_option_id);
  out.channel = api::Channel(r.channel);
  out.code = d.code;
  out.contract_id = QuoteText(r.contract_id);
  out.created_at = r.created_at;
  // When the customer was not loaded, a party made of the row's customer id and an empty text
  // takes its place, so the quote still points to its customer.
  out.customer = CtrCustomerBrief(d.customer ? *d.customer : contract::Party{r.customer_id, ""});
  out.decided_at = QuoteTime(r.decided_at);
  out.decline_reason = QuoteText(r.decline_reason);
  out.ends_on = r.ends_on.String();
  out.expires_at = r.expires_at;
  out.id = r.id;
  out.inquiry_id = QuoteText(r.inquiry_id);
  out.kind = api::QuoteKind(r.kind);
  // Hidden notes look the same as no notes: the member is absent in both cases, and the reader is
  // not told which applies.
  if (d.show_notes) out.notes = QuoteText(r.notes);
  out.number = r.number;
  for (const contract::QuoteOptionDetail& o : d.options) {
    api::QuoteOption opt;
    // An option without a snapshot only lacks the breakdown. Total and deposit come from the
    // option's row, not from the snapshot, so they are shown either way.
    if (o.snapshot) opt.breakdown = PriceBreakdown(o.snapshot->breakdown, o.snapshot->resolved);
    opt.deposit_cents = o.row.deposit_cents;
    opt.engine_version = o.row.engine_version;
    opt.fit_override = QuoteFit(o.row.fit_override);
    opt.hold = o.row.hold;
    opt.id = o.row.id;
    opt.label = o.row.label;
    for (const store::QuoteOptionPlacement& pl : o.placements) {
      opt.placements.push_back(Placement(d, pl));
    }
    opt.price_list_id = QuoteText(o.row.price_list_id);
    opt.seq = o.row.seq;
    opt.total_cents = o.row.total_cents;
    out.options.push_back(std::move(opt));
  }
  out.policy = CtrPolicy(r.policy.bytes());
  out.sent_at = QuoteTime(r.sent_at);
  out.starts_on = r.starts_on.String();
  out.status = api::QuoteStatus(r.status);
  // Converted only when there is a text; an empty term leaves the member unset and is never turned
  // into a ContractTerm. The list rows below do the same.
  if (!r.term.empty()) out.term = api::ContractTerm(r.term);
  out.valid_until = r.valid_until.String();
  out.version = r.version;
  out.vessel = CtrVesselBrief(d.vessel);
  out.year = r.year;
  return out;
}

// Rows keep the order they come in. The lowest total and the number of options arrive ready from
// the service; no option is read here.
std::vector<api::QuoteSummary> QuoteSummaries(const std::vector<contract::QuoteSummary>& rows) {
  std::vector<api::QuoteSummary> out;
  out.reserve(rows.size());
  for (const contract::QuoteSummary& s : rows) {
    const store::Quote& r = s.row;
    api::QuoteSummary q;
    q.code = s.code;
    q.created_at = r.created_at;
    q.customer = CtrCustomerBrief(s.customer ? *s.customer : contract::Party{r.customer_id, ""});
    q.ends_on = r.ends_on.String();
    q.id = r.id;
    q.kind = api::QuoteKind(r.kind);
    q.min_total_cents = s.min_total_cents;
    q.options_count = s.options_count;
    q.starts_on = r.starts_on.String();
    q.status = api::QuoteStatus(r.status);
    if (!r.term.empty()) q.term = api::ContractTerm(r.term);
    q.valid_until = r.valid_until.String();
    q.version = r.version;
    q.vessel = CtrVesselBrief(s.vessel);
    out.push_back(std::move(q));
  }
  return out;
}

}  // namespace vorlo::http::view
