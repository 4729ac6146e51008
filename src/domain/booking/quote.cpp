// The online quote: the exact price of one category for a stay, vessel and services, with the
// amount due now and the cancellation terms. Writes nothing; the hold prices each placement it
// tries through the same steps.
#include <set>

#include "domain/booking/service.h"
#include "domain/contract/service.h"
#include "store/catalog.h"
#include "store/occupancy_reads.h"
#include "store/online_bookings.h"

namespace vorlo::booking {

namespace {

// Counts the entries of the request, so the same item listed twice counts twice.
constexpr size_t kMaxServices = 20;
constexpr int64_t kMaxQtyMilli = 1000000;

}  // namespace

// Turns a search result into the placement to be priced. Only the first segment is used, and at(0)
// throws on a solution without segments. Without a placement inside the segment, position and
// rotation keep the defaults of contract::Segment.
contract::Segment PlacementOf(const occupancy::Solution& s) {
  const occupancy::SolutionSegment& seg = s.segments.at(0);
  contract::Segment out;
  out.resource_type = seg.resource_type;
  out.resource_id = seg.resource_id;
  if (seg.placement) {
    out.x = seg.placement->x;
    out.y = seg.placement->y;
    out.rotation_dd = seg.placement->rotation;
  }
  out.first = seg.first;
  out.last = seg.last;
  return out;
}

// Describes the guest's vessel for pricing. The name is only a dash, as no name is taken from the
// input. A draft of 0 or less counts as not given and leaves draft_cm unset.
contract::NewVesselInput NewVesselOf(const booking::Vessel& v) {
  contract::NewVesselInput nv;
  nv.name = "—";
  nv.loa_cm = v.loa_cm;
  nv.beam_cm = v.beam_cm;
  nv.hull_type = v.hull_type;
  if (v.draft_cm > 0) nv.draft_cm = v.draft_cm;
  return nv;
}

// Accepts or refuses the list as a whole and returns it unchanged, with order and duplicates kept.
// Each item must be among the marina's online services, with a quantity from 1 to kMaxQtyMilli. An
// empty list returns before the store is read.
std::vector<ServiceRequest> Service::CheckServices(const Context& ctx,
                                                   const store::MarinaScope& scope,
                                                   const std::vector<ServiceRequest>& in) const {
  if (in.empty()) return {};
  if (in.size() > kMaxServices) ThrowRules("services", "too_many");
  std::set<std::string, std::less<>> offered;
  for (const store::Item& item : store::OnlineServiceItems(ctx, *d_.db, scope)) {
    offered.insert(item.id);
  }
  for (const ServiceRequest& r : in) {
    if (offered.count(r.item_id) == 0 || r.qty_milli < 1 || r.qty_milli > kMaxQtyMilli) {
      ThrowRules("services", "invalid");
    }
  }
  return in;
}

// Gathers the stay, placement, vessel, services and promo code into one input and leaves the
// calculation to the contract service. It throws when that service is not wired, since no price
// can be given without it.
contract::OnlinePrice Service::PriceStay(const Context& ctx, const MarinaCtx& mc,
                                         std::string_view channel, calendar::Date arrival,
                                         calendar::Date departure, const booking::Vessel& v,
                                         const occupancy::Solution& s,
                                         const std::vector<ServiceRequest>& services,
                                         std::string_view promo_code) const {
  if (d_.contracts == nullptr) throw Error("booking: contract service not wired");
  contract::OnlinePriceInput in;
  in.channel = std::string(channel);
  in.arrival = arrival;
  in.departure = departure;
  in.placement = PlacementOf(s);
  in.vessel = NewVesselOf(v);
  in.services = services;
  in.promo_code = std::string(promo_code);
  return d_.contracts->PriceOnline(ctx, mc.scope, in);
}

// Prices one solution and turns the breakdown into what the guest sees. It returns the contract
// service's price beside the quote, so a caller can go on with the very figures that were shown;
// GetQuote keeps only the quote.
std::pair<booking::Quote, contract::OnlinePrice> Service::QuoteOf(
    const Context& ctx, const MarinaCtx& mc, std::string_view channel, calendar::Date arrival,
    calendar::Date departure, const booking::Vessel& v, const occupancy::Solution& s,
    std::string_view category, const std::vector<ServiceRequest>& services,
    std::string_view promo_code) const {
  contract::OnlinePrice price =
      PriceStay(ctx, mc, channel, arrival, departure, v, s, services, promo_code);
  pricing::Breakdown b = price.Breakdown();
  booking::Quote q;
  q.category = std::string(category);
  q.nights = b.nights;
  q.total_cents = b.total.value();
  q.net_cents = b.net.value();
  q.vat_cents = b.vat.value();
  // A code that brought no discount is reported as not applied, so the guest can see it had no
  // effect.
  q.promo_applied = !promo_code.empty() && b.discount_total.value() != 0;
  q.payment_mode = mc.set.payment_mode;
  for (const onlineconf::Tier& t : mc.set.cancellation_tiers) {
    q.cancellation_tiers.push_back(policy::Tier{t.min_days_before, t.refund_bp});
  }
  q.currency = mc.m.currency.empty() ? "EUR" : mc.m.currency;
  // The breakdown's own deposit wins when it is above 0; otherwise the marina's rate applies. In
  // mode "deposit", a total of 20000 at 3000 basis points gives 6000 due now.
  q.due_now_cents =
      policy::Deposit(mc.set.payment_mode, mc.set.deposit_bp, b.total, b.deposit).value();
  std::vector<std::string> ids;
  for (const pricing::Line& l : b.lines) {
    // Lines without an item ID have nothing to look up and keep the default label.
    if (!l.item_id.empty()) ids.push_back(l.item_id);
  }
  std::map<std::string, Name> labels;
  if (!ids.empty()) {
    try {
      for (const store::Item& item : store::ItemsByIDs(ctx, *d_.db, mc.scope, ids)) {
        labels[item.id] = NameOf(item.name.bytes());
      }
    } catch (const Error&) {
      // Labels are a courtesy: the price stands without them.
      labels.clear();
    }
  }
  for (const pricing::Line& l : b.lines) {
    PriceLine pl;
    // The guest sees two kinds only: whatever is not "berth" is shown as a service.
    pl.kind = l.kind == "berth" ? "berth" : "service";
    if (auto it = labels.find(l.item_id); it != labels.end()) pl.label = it->second;
    pl.item_id = l.item_id;
    pl.qty_milli = l.qty.value();
    pl.total_cents = l.gross.value();
    q.lines.push_back(std::move(pl));
  }
  return {std::move(q), std::move(price)};
}

// Checks the vessel, the stay and the services before searching, so a refused request costs no
// search. It then prices the first solution found for the category and adds whether approval is
// needed.
booking::Quote Service::GetQuote(const Context& ctx, std::string_view slug,
                                 const QuoteInput& in) const {
  MarinaCtx mc = Resolve(ctx, slug, false);
  CheckVessel(in.vessel);
  std::string rule = BlockReason(ctx, mc, in.arrival, in.departure);
  if (!rule.empty()) ThrowRules("arrival", rule);
  std::vector<ServiceRequest> services = CheckServices(ctx, mc.scope, in.services);
  Catalogue cat = LoadCatalogue(ctx, *d_.db, mc.scope);
  auto by_cat =
      ByCategory(cat, Search(ctx, mc.scope, "online", in.arrival, in.departure, in.vessel));
  auto it = by_cat.find(in.category);
  if (it == by_cat.end() || it->second.empty()) {
    // The error carries the categories that still have room for the same stay and vessel, in
    // catalogue order, so the guest can be offered another one.
    std::vector<std::string> free;
    for (const Category& c : cat.categories) {
      if (auto f = by_cat.find(c.code); f != by_cat.end() && !f->second.empty()) {
        free.push_back(c.code);
      }
    }
    throw MakeUnavailable(std::move(free));
  }
  // Price and approval must rest on the same solution, because the resource's groups can decide
  // the approval.
  const occupancy::Solution& first = it->second.front();
  booking::Quote q = QuoteOf(ctx, mc, "online", in.arrival, in.departure, in.vessel, first,
                             in.category, services, in.promo_code)
                         .first;
  std::map<std::string, std::vector<std::string>> groups =
      store::GroupsOfResources(ctx, *d_.db, mc.scope, "");
  // Worked out for a possible placement only. StartPayment decides again from the resource
  // actually held and the stored vessel, so its answer may differ.
  q.approval_required = NeedsApproval(mc.set, in.vessel.loa_cm, first, groups);
  return q;
}

}  // namespace vorlo::booking
